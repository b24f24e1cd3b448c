/*
 * Edits the books' mail settings and templates, and sends e-mails one at a time or as a batch of
 * overdue reminders. The test e-mail, the single e-mail and the reminders all go through
 * send_drafts(), and its callers match results to drafts by position. The settings are read from
 * the books at the time of sending, so edited ones must be saved before they take effect. The two
 * sending dialogs keep their drafts as composed and report the outcome in the dialog, so a failed
 * e-mail can be tried again.
 */
#include "src/windows/dialogs/email_dialogs.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "shared/mail/templates.hpp"
#include "src/windows/long_work.hpp"
#include "shared/mail/mail_store.hpp"

using namespace tamsadle;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

// Puts the names in braces, as they stand in a template: customer and number become "{customer},
// {number}".
QString names_of(const std::vector<std::string>& names) {
    QStringList out;
    for (const auto& n : names) out << QStringLiteral("{%1}").arg(q(n));
    return out.join(QStringLiteral(", "));
}

// Sends on a worker thread with progress and Cancel; what the server said.
std::vector<mail::SendResult> send_drafts(BooksSession& session, QWidget* parent, const std::vector<mail::Draft>& drafts,
                                          std::optional<std::size_t> cancel_after = std::nullopt) {
    std::vector<mail::SendResult> results;
    // Atomic because the Cancel callback sets it while the sending thread reads it. The lambdas
    // refer to this flag and to results on the stack, so run_long_work() must not return before
    // the work has ended.
    std::atomic<bool> cancel{false};
    try {
        run_long_work(
            parent, QObject::tr("Sending e-mail..."),
            [&] {
                results = mail::send_all(session.store(), email_mode(session), drafts, &cancel, [&](std::size_t done) {
                    // Stops the batch at a chosen point as if Cancel had been pressed: with
                    // cancel_after 2 the flag goes up once the progress callback reports 2 done.
                    if (cancel_after && done >= *cancel_after) cancel = true;
                });
            },
            [&] { cancel = true; });
    } catch (const std::exception& e) {
        // An exception replaces whatever results there were with one failure for each draft, so
        // callers can still take front() or go by index.
        results.assign(drafts.size(), mail::SendResult{false, e.what(), {}});
    }
    return results;
}
}  // namespace

// ---- Settings ---------------------------------------------------------------------------

EmailSettingsDialog::EmailSettingsDialog(BooksSession& session, QWidget* parent)
    : EntryDialog(tr("E-mail Settings"), parent), session_(session) {
    setShowsRecord(true);
    server = new QLineEdit(this);
    server->setPlaceholderText(QStringLiteral("smtp.example.com"));
    port = new QSpinBox(this);
    port->setRange(1, 65535);
    // The port of 587 and the ticked TLS box are starting values for books without stored
    // settings; stored ones overwrite them below.
    port->setValue(587);
    username = new QLineEdit(this);
    password = new QLineEdit(this);
    password->setEchoMode(QLineEdit::Password);
    use_tls = new QCheckBox(tr("Use TLS (STARTTLS on 587, TLS from the start on 465)"), this);
    use_tls->setChecked(true);
    skip_verify = new QCheckBox(tr("Do not verify the server's certificate (unsafe: anyone on the way could read the "
                                   "password and the e-mail)"),
                                this);
    skip_verify->setStyleSheet(QStringLiteral("color: #b00020"));
    from_email = new QLineEdit(this);
    from_name = new QLineEdit(this);
    form_->addRow(tr("Mail &server"), server);
    form_->addRow(tr("&Port"), port);
    form_->addRow(tr("&Username"), username);
    form_->addRow(tr("Pass&word"), password);
    form_->addRow(use_tls);
    form_->addRow(skip_verify);
    form_->addRow(tr("&From address"), from_email);
    form_->addRow(tr("From &name"), from_name);
    auto* test = new QPushButton(tr("Send a &Test E-mail..."), this);
    form_->addRow(test);
    connect(test, &QPushButton::clicked, this, [this] { sendTest(); });
    if (const auto s = mail::email_settings(session_.store(), email_mode(session_))) {
        server->setText(q(s->server));
        port->setValue(static_cast<int>(s->port));
        username->setText(q(s->username));
        use_tls->setChecked(s->use_tls);
        skip_verify->setChecked(s->skip_ssl_verify);
        from_email->setText(q(s->from_email));
        from_name->setText(q(s->from_name));
        // The stored password is not put into the field; the placeholder says that there is one.
        // An empty field therefore means no change, which save() relies on.
        if (s->password) password->setPlaceholderText(tr("kept; type to change it"));
        if (!s->password_problem.empty()) showProblem(q(s->password_problem));
    }
    watchFields();
}

QString EmailSettingsDialog::save() {
    database::EmailSettings s;
    s.mode = email_mode(session_);
    s.server = server->text().trimmed().toStdString();
    s.port = port->value();
    s.username = username->text().trimmed().toStdString();
    s.use_tls = use_tls->isChecked();
    s.skip_ssl_verify = skip_verify->isChecked();
    s.from_email = from_email->text().trimmed().toStdString();
    s.from_name = from_name->text().trimmed().toStdString();
    // No value, as opposed to an empty string, tells the store that no new password was typed.
    // Unlike the other text fields the password is not trimmed, as spaces may belong to it.
    const std::optional<std::string> secret =
        password->text().isEmpty() ? std::nullopt : std::optional<std::string>(password->text().toStdString());
    const auto saved = mail::save_email_settings(session_.store(), session_.user(), s, secret);
    if (!saved.success) return error_of(saved);
    if (saved.notice) {
        // Saved, but the password is gone: the dialog stays open for it to be typed again.
        password->setPlaceholderText(tr("forgotten; type it again"));
        password->setFocus();
        // A non-empty return is how save() reports a problem, so the notice goes the same way
        // although the settings are stored. sendTest() stops on it as well.
        return q(*saved.notice);
    }
    return {};
}

void EmailSettingsDialog::sendTest(const QString& to) {
    // Saving comes first because sending reads the settings from the books and not from these
    // fields. They stay saved even if the address prompt is then cancelled.
    if (const QString problem = save(); !problem.isEmpty()) return showProblem(problem);
    QString address = to;
    // A caller that passes an address skips the prompt, which otherwise suggests the From address.
    if (address.isEmpty()) {
        bool ok = false;
        address = QInputDialog::getText(this, tr("Send a Test E-mail"), tr("Send it to:"), QLineEdit::Normal,
                                        from_email->text(), &ok);
        if (!ok || address.trimmed().isEmpty()) return;
    }
    mail::Draft draft;
    draft.message.to = {address.trimmed().toStdString()};
    draft.message.subject = "Test e-mail from Tamsadle";
    draft.message.body = "This is a test e-mail: the e-mail settings of the books work.";
    const auto results = send_drafts(session_, this, {draft});
    // One draft went in, and front() relies on at least one result coming back.
    if (results.front().sent) {
        showNote(tr("The test e-mail went to %1.").arg(address));
    } else {
        showProblem(q(results.front().message));
    }
}

// ---- Templates ----------------------------------------------------------------------------

EmailTemplatesDialog::EmailTemplatesDialog(BooksSession& session, QWidget* parent)
    : EntryDialog(tr("E-mail Templates"), parent), session_(session) {
    setShowsRecord(true);
    setMinimumWidth(640);
    templates_ = mail::list_email_templates(session_.store());
    type = new QComboBox(this);
    // The entries are added in the order of templates_, so the box's index is also the index into
    // that list. show_template() and save() depend on this, so the box must not be sorted or
    // filtered.
    for (const auto& t : templates_) type->addItem(q(mail::template_title(t.type)), q(t.type));
    subject = new QLineEdit(this);
    body = new QPlainTextEdit(this);
    body->setMinimumHeight(240);
    placeholders = new QLabel(this);
    placeholders->setWordWrap(true);
    form_->addRow(tr("&Template"), type);
    form_->addRow(tr("&Subject"), subject);
    form_->addRow(tr("&Body"), body);
    form_->addRow(placeholders);
    connect(type, qOverload<int>(&QComboBox::currentIndexChanged), this, &EmailTemplatesDialog::show_template);
    // The first entry became current while the box was being filled, before the signal was
    // connected, so the first template has to be shown by hand.
    show_template();
    watchFields();
    // Connected after the first show_template(), so that putting in the body at opening does not
    // count as a change.
    connect(body, &QPlainTextEdit::textChanged, this, &EntryDialog::markChanged);
}

void EmailTemplatesDialog::show_template() {
    const int i = type->currentIndex();
    if (i < 0 || i >= static_cast<int>(templates_.size())) return;
    const auto& t = templates_[static_cast<std::size_t>(i)];
    subject->setText(q(t.subject));
    body->setPlainText(q(t.body));
    // The subject's names come first, then those of the body that are not yet listed: a subject
    // with {a} and a body with {a} and {b} give {a}, {b}. The names come from the template as last
    // loaded or saved, not from the text being typed.
    auto names = mail::placeholders(t.subject);
    for (const auto& n : mail::placeholders(t.body)) {
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
    placeholders->setText(tr("Filled in when sent: %1. A placeholder the document cannot fill is shown before sending.")
                              .arg(names_of(names)));
}

QString EmailTemplatesDialog::save() {
    const int i = type->currentIndex();
    // Without any templates the index is -1: there is nothing to save, and that is no problem.
    if (i < 0) return {};
    auto& t = templates_[static_cast<std::size_t>(i)];
    database::EmailTemplate changed{t.type, subject->text().toStdString(), body->toPlainText().toStdString()};
    const auto r = mail::save_email_template(session_.store(), session_.user(), changed);
    // The copy in memory follows only a successful save, so choosing another template and coming
    // back shows what the books hold.
    if (r.success) t = changed;
    return error_of(r);
}

// ---- One e-mail ---------------------------------------------------------------------------

SendEmailDialog::SendEmailDialog(BooksSession& session, mail::Draft draft, QWidget* parent)
    : QDialog(parent), session_(session), draft_(std::move(draft)) {
    setWindowTitle(tr("Send E-mail"));
    setMinimumSize(620, 480);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    QStringList to_list, cc_list;
    for (const auto& a : draft_.message.to) to_list << q(a);
    for (const auto& a : draft_.message.cc) cc_list << q(a);
    to = new QLineEdit(to_list.join(QStringLiteral(", ")), this);
    cc = new QLineEdit(cc_list.join(QStringLiteral(", ")), this);
    subject = new QLineEdit(q(draft_.message.subject), this);
    body = new QPlainTextEdit(q(draft_.message.body), this);
    form->addRow(tr("&To"), to);
    form->addRow(tr("&Cc"), cc);
    form->addRow(tr("&Subject"), subject);
    layout->addLayout(form);
    layout->addWidget(body, 1);
    QStringList files;
    for (const auto& a : draft_.message.attachments) files << q(a.file_name);
    // The attachments are only listed. They go out with the copy of draft_ that send() makes.
    if (!files.isEmpty()) layout->addWidget(new QLabel(tr("Attached: %1").arg(files.join(QStringLiteral(", "))), this));
    warning = new QLabel(this);
    warning->setObjectName(QStringLiteral("emailWarning"));
    warning->setStyleSheet(QStringLiteral("color: #b00020"));
    warning->setWordWrap(true);
    // Placeholders without a value give a warning but do not block sending, since the user can
    // still edit the text.
    if (!draft_.unfilled.empty()) {
        warning->setText(tr("The books could not fill %1; it stays as it is in the e-mail unless you change it.")
                             .arg(names_of(draft_.unfilled)));
    }
    layout->addWidget(warning);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    send_button_ = buttons->addButton(tr("&Send"), QDialogButtonBox::AcceptRole);
    send_button_->setObjectName(QStringLiteral("sendEmail"));
    layout->addWidget(buttons);
    // Send is tied to send() by the button's own signal, and the button box's accepted signal is
    // left unconnected. The dialog thus closes on Send only when send() calls accept().
    connect(send_button_, &QPushButton::clicked, this, &SendEmailDialog::send);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SendEmailDialog::send() {
    auto split = [](const QString& text) {
        std::vector<std::string> out;
        // Commas and semicolons both separate addresses. SkipEmptyParts drops empty pieces and the
        // trimmed test drops those of spaces only, so "a; b, ,c" gives a, b and c.
        for (const QString& part : text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
            if (!part.trimmed().isEmpty()) out.push_back(part.trimmed().toStdString());
        }
        return out;
    };
    // The fields are written to a copy, which keeps the attachments and leaves draft_ as composed
    // for another try.
    mail::Draft draft = draft_;
    draft.message.to = split(to->text());
    draft.message.cc = split(cc->text());
    draft.message.subject = subject->text().toStdString();
    draft.message.body = body->toPlainText().toStdString();
    const auto results = send_drafts(session_, this, {draft});
    const auto& r = results.front();
    sent_ = r.sent;
    result_ = sent_ ? tr("Sent to %1.").arg(to->text()) : q(r.message);
    if (sent_ && !r.warning.empty()) {
        // It went: the dialog stays to say what the books could not record,
        // and cannot send it again.
        result_ += QStringLiteral(" ") + q(r.warning);
        send_button_->setEnabled(false);
        warning->setText(result_);
    } else if (sent_) {
        accept();
    } else {
        // Not sent: the dialog stays open with the reason, and Send stays enabled for another try.
        warning->setText(result_);
    }
}

// ---- Reminders ----------------------------------------------------------------------------

bool previewEmail(BooksSession& session, const std::function<mail::Draft()>& compose, QWidget* parent) {
    mail::Draft draft;
    try {
        draft = compose();
    } catch (const std::exception& e) {
        emit session.problem(QString::fromUtf8(e.what()));
        return false;
    }
    SendEmailDialog dialog(session, std::move(draft), parent);
    dialog.exec();
    return true;
}

RemindersDialog::RemindersDialog(BooksSession& session, const QString& today, QWidget* parent)
    : QDialog(parent), session_(session) {
    setWindowTitle(tr("Send Reminders"));
    setMinimumSize(1250, 420);
    // The drafts are composed once, and table row n stands for drafts_[n]. send() reads them back
    // by row number, so the table must not be sorted or lose rows.
    drafts_ = mail::compose_reminders(session_.store(), today.toStdString());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Customers with invoices overdue on %1, one e-mail each:").arg(today), this));
    list = new QTableWidget(static_cast<int>(drafts_.size()), 6, this);
    list->setObjectName(QStringLiteral("remindersList"));
    list->setHorizontalHeaderLabels({tr("Send"), tr("Customer"), tr("To"), tr("Overdue"), tr("Amount"), tr("Subject")});
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->horizontalHeader()->setStretchLastSection(true);
    list->verticalHeader()->hide();
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < list->rowCount(); ++row) {
        const auto& d = drafts_[static_cast<std::size_t>(row)];
        auto* check = new QTableWidgetItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // A customer without an address starts unticked. The box can still be ticked, so send()
        // tests for an address again.
        check->setCheckState(d.message.to.empty() ? Qt::Unchecked : Qt::Checked);
        list->setItem(row, 0, check);
        list->setItem(row, 1, new QTableWidgetItem(q(d.party_name)));
        // Only the first recipient is shown, even when the draft has more.
        list->setItem(row, 2, new QTableWidgetItem(d.message.to.empty() ? tr("(no address)") : q(d.message.to.front())));
        list->setItem(row, 3, new QTableWidgetItem(q(d.invoices)));
        auto* amount = new QTableWidgetItem(q(d.amount));
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        list->setItem(row, 4, amount);
        list->setItem(row, 5, new QTableWidgetItem(q(d.message.subject)));
    }
    outcome = new QLabel(this);
    outcome->setWordWrap(true);
    layout->addWidget(list, 1);
    layout->addWidget(outcome);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* go = buttons->addButton(tr("&Send"), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    // The lambda keeps the bool that clicked() carries from being taken as cancel_after.
    connect(go, &QPushButton::clicked, this, [this] { send(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void RemindersDialog::send(std::optional<std::size_t> cancel_after) {
    std::vector<mail::Draft> chosen;
    // Holds the table row of each chosen draft, because results follow the chosen list and not the
    // table: with rows 0 and 2 ticked, the result at index 1 belongs to row 2.
    std::vector<int> rows;
    for (int row = 0; row < list->rowCount(); ++row) {
        const auto& d = drafts_[static_cast<std::size_t>(row)];
        if (list->item(row, 0)->checkState() == Qt::Checked && !d.message.to.empty()) {
            chosen.push_back(d);
            rows.push_back(row);
        }
    }
    const auto results = send_drafts(session_, this, chosen, cancel_after);
    int sent = 0;
    QStringList problems;
    // Going by index needs the results in the order of chosen, and no more of them than were
    // chosen.
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].sent) {
            ++sent;
            // Sent: not chosen again by a second Send.
            list->item(rows[i], 0)->setCheckState(Qt::Unchecked);
            if (!results[i].warning.empty()) problems << q(chosen[i].message.to.front() + ": " + results[i].warning);
        } else {
            // A failed reminder keeps its tick, so the next Send tries it again.
            problems << q(chosen[i].message.to.front() + ": " + results[i].message);
        }
    }
    outcome->setText(tr("%1 of %2 sent.").arg(sent).arg(results.size()) +
                     (problems.isEmpty() ? QString() : QStringLiteral("\n") + problems.join(QStringLiteral("\n"))));
    // Emitted once after the whole batch, whatever the outcome, and not for each e-mail.
    emit session_.changed(BooksSession::Change::documents);
}
