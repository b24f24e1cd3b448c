// What the page does to the chosen document, receipt or payment, and which
// of those actions the chosen one's status and the user's rights allow.
#include "src/windows/pages/documents_page.hpp"

#include <QAction>
#include <QDate>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include "shared/access/operations.hpp"
#include "shared/database/document_rules.hpp"
#include "src/rendering/document_pdf.hpp"
#include "src/rendering/document_printer.hpp"
#include "src/windows/dialogs/document_dialog.hpp"
#include "src/windows/dialogs/email_dialogs.hpp"
#include "src/windows/dialogs/money_dialog.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "shared/trade/sides.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;
using database::Document;
using database::DocumentKind;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// Gives the date as ISO text, year first, so 5 March 2024 becomes 2024-03-05.
QString today() { return QDate::currentDate().toString(Qt::ISODate); }

// The right that sending an e-mail needs.
const BooksSession::Need SEND_EMAIL{access::Operation::send_email};

// Maps the kind of list shown to the owner its attachments are stored under. An empty kind equals
// none of the three, so the receipts and payments list falls through to no owner, as do invoices
// and notes. The callers take an empty result to mean that attaching does not apply here.
std::optional<database::AttachmentOwner> attachment_owner(std::optional<DocumentKind> kind) {
    if (kind == DocumentKind::estimate) return database::AttachmentOwner::estimate;
    if (kind == DocumentKind::bill) return database::AttachmentOwner::bill;
    if (kind == DocumentKind::order) return database::AttachmentOwner::order;
    return std::nullopt;
}
}  // namespace

// Works in two layers: what is visible follows from the kind of list and its side, what is enabled
// mostly from the chosen row. The loops over the user's rights come last and can only switch
// things off, so moving them up would let the status tests switch a forbidden action on again.
void DocumentsPage::enableActions() {
    const auto d = selected();
    // An empty kind_ means the page lists receipts or payments instead of documents.
    const bool documents = kind_.has_value();
    const bool settles = kind_ == DocumentKind::invoice || kind_ == DocumentKind::bill;
    // False when nothing is chosen, so a test that starts with issued may go on to read *d.
    const bool issued = d && database::is_issued(*d);
    issue_->setVisible(documents);
    void_->setVisible(documents);
    pay_->setVisible(settles || !documents);
    convert_->setVisible(kind_ == DocumentKind::estimate || kind_ == DocumentKind::order);
    credit_->setVisible(settles);
    duplicate_->setVisible(documents);
    attach_->setVisible(attachment_owner(kind_).has_value());
    open_attachment_->setVisible(attachment_owner(kind_).has_value());
    pdf_->setVisible(documents);
    print_->setVisible(documents);
    delete_money_->setVisible(!documents);
    const bool mailable = kind_ == DocumentKind::invoice || kind_ == DocumentKind::estimate ||
                          kind_ == DocumentKind::credit_note;
    const bool receipts = !documents && side_ == database::PartyKind::customer;
    email_->setVisible(mailable || receipts);
    // An issued document or a chosen receipt will do, but the right to send is needed in both
    // cases.
    email_->setEnabled((issued ||
                        (receipts && money_view_->currentId().isValid())) &&
                       session_.may(SEND_EMAIL));
    reminders_->setVisible(kind_ == DocumentKind::invoice);
    // Needs no chosen row, because sendReminders() does not work on a single invoice.
    reminders_->setEnabled(session_.may(SEND_EMAIL));
    // These ask for a chosen document and nothing about its status, so a draft can be printed or
    // duplicated too.
    for (QAction* a : {duplicate_, pdf_, print_, attach_}) a->setEnabled(d.has_value());
    open_attachment_->setEnabled(d && !d->attachment_path.empty());
    delete_money_->setEnabled(!documents && money_view_->currentId().isValid());
    const bool note = kind_ == DocumentKind::credit_note || kind_ == DocumentKind::debit_note;
    allocate_->setVisible(!documents || note);
    if (documents) {
        // The order of the tests matters: issued proves that d is set, and the store is asked for
        // the note's unallocated amount only after the tests on the row have passed.
        allocate_->setEnabled(issued && note && !d->settles &&
                              database::is_money_left(trade::unallocated_note(session_.store(), *kind_, d->id)));
    } else {
        const auto m = selectedMoney();
        allocate_->setEnabled(m && database::is_money_left(m->unallocated));
    }
    issue_->setEnabled(d && database::is_draft(*d));
    void_->setEnabled(d && database::may_void(*d));
    convert_->setEnabled(d && database::may_convert(*d));
    const bool answered = kind_ == DocumentKind::estimate || kind_ == DocumentKind::order;
    convert_->setVisible(answered);
    accept_->setVisible(answered);
    decline_->setVisible(answered);
    // answerOf() turns yes or no into the status meant for this side, so one pair of actions
    // serves both estimates and orders.
    accept_->setEnabled(d && database::may_answer(*d, answerOf(true)));
    decline_->setEnabled(d && database::may_answer(*d, answerOf(false)));
    credit_->setEnabled(issued && database::is_money_left(d->outstanding));
    // With receipts or payments listed, the button works without a choice, since recordMoney()
    // then starts from no document. In a document list it needs a chosen one with money
    // outstanding.
    pay_->setEnabled(!documents || (d && database::is_money_left(d->outstanding)));
    // What the signed-in user may not do stays off, and says why.
    const std::pair<QPushButton*, access::Operation> needs[] = {
        {issue_, access::Operation::issue_document}, {void_, access::Operation::void_document},
        {pay_, access::Operation::record_money}};
    // A button the user may use keeps the state worked out above. Its tooltip is set to empty,
    // which clears a reason left from an earlier call.
    for (const auto& [button, operation] : needs) {
        const bool may = session_.may(needOf(operation));
        if (!may) button->setEnabled(false);
        button->setToolTip(may ? QString() : session_.whyNot(needOf(operation)));
    }
    const std::pair<QAction*, access::Operation> actions[] = {
        {convert_, access::Operation::convert_document}, {duplicate_, access::Operation::add_document},
        {accept_, access::Operation::answer_document},   {decline_, access::Operation::answer_document},
        {credit_, access::Operation::add_document},      {attach_, access::Operation::attach_file},
        {delete_money_, access::Operation::delete_money}, {allocate_, access::Operation::allocate}};
    // The same for the menu actions, but without a tooltip giving the reason.
    for (const auto& [action, operation] : actions) {
        if (!session_.may(needOf(operation))) action->setEnabled(false);
    }
}

// An empty reason from whyNot() means the right is there and the dialog is left as it is.
// Otherwise the dialog gets the reason. Call it before the dialog runs, as it has no effect on one
// already closed.
void DocumentsPage::mayIssueFrom(DocumentDialog& dialog) {
    if (const QString why = session_.whyNot(needOf(access::Operation::issue_document)); !why.isEmpty()) {
        dialog.forbidIssue(why);
    }
}

// Shared by new and duplicated documents, which both end as a new record in the list now shown.
// The list is brought up to date before selectId(), because the saved document's row has to be
// there to be found.
void DocumentsPage::runDocumentDialog(DocumentDialog& dialog) {
    mayIssueFrom(dialog);
    if (session_.runDialog(dialog, needOf(access::Operation::add_document), BooksSession::Change::documents | BooksSession::Change::journals)) {
        bringUpToDate();
        documents_view_->selectId(QVariant::fromValue<qlonglong>(dialog.savedId()));
    }
}

void DocumentsPage::newDocument() {
    if (!session_.isOpen()) return;
    // Without a document kind the page lists money, so "new" means a new receipt or payment.
    if (!kind_) return recordMoney();
    DocumentDialog dialog(session_.store(), *kind_, this);
    runDocumentDialog(dialog);
}

// Also the last step of convertSelected(), which selects the new draft first and relies on this
// method to read the selection.
void DocumentsPage::openSelected() {
    const auto d = selected();
    if (!d) return;
    DocumentDialog dialog(session_.store(), d->kind, this, d->id);
    // A void document, or an estimate or order converted into its invoice or
    // bill, is shown as it stands.
    if (!database::may_change(*d)) {
        // The message knows two reasons: a document that may not change and is not void is taken
        // to be converted. The dialog runs through exec() and not through the session, so viewing
        // needs no right to change and announces no change.
        dialog.showReadOnly(database::is_void(*d) ? tr("%1 is void and stays as it is.").arg(q(d->number))
                                                  : tr("%1 is converted and stays as it is.").arg(q(d->number)));
        dialog.exec();
        return;
    }
    mayIssueFrom(dialog);
    session_.runDialog(dialog, needOf(access::Operation::change_document), BooksSession::Change::documents | BooksSession::Change::journals);
}

// The chosen row is a listing, so the document is read in full from the store before it is copied.
// The dialog gets no id, which makes the copy a new document and leaves the first one alone. If
// the document can no longer be found, nothing happens.
void DocumentsPage::duplicateSelected() {
    const auto d = selected();
    if (!d) return;
    const auto whole = trade::find_document(session_.store(), d->kind, d->id);
    if (!whole) return;
    DocumentDialog dialog(session_.store(), d->kind, this);
    dialog.fill(*whole);
    runDocumentDialog(dialog);
}

// Starts a note against the chosen invoice or bill, of the note kind that belongs to the same
// side. It does not use runDocumentDialog(), because the saved note belongs in a different list
// from the one shown.
void DocumentsPage::creditSelected() {
    const auto d = selected();
    if (!d || (d->kind != DocumentKind::invoice && d->kind != DocumentKind::bill)) return;
    const auto whole = trade::find_document(session_.store(), d->kind, d->id);
    if (!whole) return;
    const DocumentKind note = trade::side_of(d->kind).note;
    DocumentDialog dialog(session_.store(), note, this);
    dialog.creditFor(*whole);
    mayIssueFrom(dialog);
    if (session_.runDialog(dialog, needOf(access::Operation::add_document), BooksSession::Change::documents | BooksSession::Change::journals)) {
        // Switch to the list of notes first: the new id has no row in the list of invoices or
        // bills.
        showKind(note);
        documents_view_->selectId(QVariant::fromValue<qlonglong>(dialog.savedId()));
    }
}

// The common path for actions on the chosen document: without a choice nothing runs, otherwise the
// session gets the needed right, the kinds of change to announce and the action itself. The inner
// function holds d and action by reference, so it must not be kept after this call.
void DocumentsPage::act(access::Operation operation, const std::function<database::ResultRecord(std::int64_t)>& action) {
    const auto d = selected();
    if (!d) return;
    session_.change(needOf(operation), BooksSession::Change::documents | BooksSession::Change::journals,
                    [&] { return action(d->id); });
}

void DocumentsPage::issueSelected() {
    act(access::Operation::issue_document, [this](std::int64_t id) { return trade::issue_document(session_.store(), *kind_, id); });
}

void DocumentsPage::voidSelected() {
    const auto d = selected();
    // The selection is read here for the number in the question, and again by act() once the user
    // has agreed.
    if (!d || QMessageBox::question(this, tr("Void"), tr("Void %1? Its journal is removed; its number stays.")
                                                         .arg(q(d->number))) != QMessageBox::Yes) {
        return;
    }
    act(access::Operation::void_document, [this](std::int64_t id) { return trade::void_document(session_.store(), *kind_, id); });
}

// A customer's estimate is accepted or declined, while an order to a supplier is received or
// cancelled. For example, yes on the supplier side gives received. enableActions() and
// answerSelected() both go through here, so the answer tested is the answer stored.
database::DocumentAnswer DocumentsPage::answerOf(bool yes) const {
    if (side_ == database::PartyKind::customer) return yes ? database::DocumentAnswer::accepted : database::DocumentAnswer::declined;
    return yes ? database::DocumentAnswer::received : database::DocumentAnswer::cancelled;
}

void DocumentsPage::answerSelected(bool yes) {
    act(access::Operation::answer_document,
        [this, yes](std::int64_t id) { return trade::answer_document(session_.store(), *kind_, id, answerOf(yes)); });
}

void DocumentsPage::convertSelected() {
    const auto d = selected();
    if (!d || !kind_) return;
    const BooksSession::Need need = needOf(access::Operation::convert_document);
    // Tested before the date is asked, so that a user without the right does not fill in a dialog
    // for nothing.
    if (!session_.may(need)) {
        emit session_.problem(session_.whyNot(need));
        return;
    }
    // The date of the invoice or bill it becomes, asked; then the new draft
    // opens for review.
    QDialog ask(this);
    ask.setObjectName(QStringLiteral("convertDate"));
    // The kind the new document will have, which decides the date's label here and the list to
    // show afterwards.
    const DocumentKind into = trade::side_of(*kind_).document;
    ask.setWindowTitle(tr("Convert %1").arg(q(d->number)));
    auto* form = new QFormLayout(&ask);
    auto* date = new DateField(QDate::currentDate(), &ask);
    form->addRow(into == DocumentKind::invoice ? tr("Invoice &date") : tr("Bill &date"), date);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    // OK with an invalid date ends the conversion just as Cancel does.
    if (ask.exec() != QDialog::Accepted || !date->date().isValid()) return;
    // Filled only when the conversion succeeds, so after the session's call an empty value means
    // that no draft exists and the page stays where it is.
    std::optional<std::int64_t> made;
    session_.change(need, BooksSession::Change::documents | BooksSession::Change::journals, [&] {
        auto r = trade::convert_document(session_.store(), *kind_, d->id, date->isoText().toStdString());
        if (r.success) made = r.record_id;
        return r;
    });
    if (!made) return;
    // The order counts: show the list the new draft is in, select its row, then open what is
    // selected.
    showKind(into);
    documents_view_->selectId(QVariant::fromValue<qlonglong>(*made));
    openSelected();
}

// A given file is attached straight away; an empty one brings up the file dialog, and cancelling
// that leaves the document unchanged.
void DocumentsPage::attachToSelected(const QString& file) {
    const auto d = selected();
    const auto owner = attachment_owner(kind_);
    if (!d || !owner) return;
    QString path = file;
    if (path.isEmpty()) {
        path = QFileDialog::getOpenFileName(this, tr("Attach a File to %1").arg(q(d->number)),
                                            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        if (path.isEmpty()) return;
    }
    // Announces documents alone, as an attachment does not alter a journal.
    session_.change(needOf(access::Operation::attach_file), BooksSession::Change::documents,
                    [&] { return trade::attach_file(session_.store(), *owner, d->id, path.toStdString()); });
}

void DocumentsPage::openAttachment() {
    const auto d = selected();
    const auto owner = attachment_owner(kind_);
    if (!d || !owner) return;
    // The path is turned into a file URL and opened with the program the desktop has set for that
    // type. An empty result is reported to the user.
    if (const auto file = trade::attached_file(session_.store(), *owner, d->id)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file->string())));
    } else {
        emit session_.problem(tr("%1 has no file attached.").arg(q(d->number)));
    }
}

void DocumentsPage::recordMoney() {
    if (!session_.isOpen()) return;
    // From a document list the chosen document's id goes to the dialog; from the money list, or
    // with nothing chosen, the dialog starts without one.
    const auto d = kind_ ? selected() : std::nullopt;
    MoneyDialog dialog(session_.store(),
                       side_ == database::PartyKind::customer ? database::MoneyKind::receipt : database::MoneyKind::payment,
                       this, d ? std::optional<std::int64_t>(d->id) : std::nullopt);
    // Banking is announced as well as documents and journals, as it is in deleteMoney().
    session_.runDialog(dialog, needOf(access::Operation::record_money), BooksSession::Change::documents | BooksSession::Change::journals |
                                   BooksSession::Change::banking);
}

void DocumentsPage::allocateSelected() {
    if (!session_.isOpen()) return;
    // Held by pointer because the dialog is built in one of two ways: from a chosen receipt or
    // payment, or from a chosen credit or debit note. Any other choice leaves it null and nothing
    // opens.
    std::unique_ptr<AllocateDialog> dialog;
    if (const auto m = selectedMoney()) {
        dialog = std::make_unique<AllocateDialog>(session_.store(), *m, this);
    } else if (const auto d = selected(); d && (d->kind == DocumentKind::credit_note || d->kind == DocumentKind::debit_note)) {
        dialog = std::make_unique<AllocateDialog>(session_.store(), *d, this);
    }
    if (!dialog) return;
    session_.runDialog(*dialog, needOf(access::Operation::allocate), BooksSession::Change::documents | BooksSession::Change::journals);
}

void DocumentsPage::deleteMoney() {
    const QVariant id = money_view_->currentId();
    if (!id.isValid()) return;
    if (QMessageBox::question(this, tr("Delete"), tr("Delete this record with its journal and its bank line?")) !=
        QMessageBox::Yes) {
        return;
    }
    session_.change(needOf(access::Operation::delete_money), BooksSession::Change::documents | BooksSession::Change::journals | BooksSession::Change::banking,
                    [&] {
                        // The id alone does not say which kind of record it is, so the page's side
                        // supplies it: customer means receipt, otherwise payment.
                        return trade::delete_money(session_.store(), side_ == database::PartyKind::customer
                                                                 ? database::MoneyKind::receipt
                                                                 : database::MoneyKind::payment,
                                                             id.toLongLong());
                    });
}

// A given path is written to without asking. Otherwise the dialog suggests the document's number
// in the documents folder, so number 1042 is offered as 1042.pdf.
void DocumentsPage::savePdf(const QString& file) {
    const auto d = selected();
    if (!d) return;
    QString path = file;
    if (path.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        path = QFileDialog::getSaveFileName(this, tr("Save as PDF"), folder + QLatin1Char('/') + q(d->number) +
                                                                         QStringLiteral(".pdf"),
                                            tr("PDF files (*.pdf)"));
        if (path.isEmpty()) return;
    }
    // The returned text is the problem, and empty text means the file was saved.
    if (const QString problem = save_document_pdf(session_.store(), d->kind, d->id, path); !problem.isEmpty()) {
        emit session_.problem(problem);
    }
}

// Stands before each of the three e-mail actions on this page and tells the user the reason when
// the right is missing, so the callers just return.
bool DocumentsPage::mayEmail() {
    if (session_.may(SEND_EMAIL)) return true;
    emit session_.problem(session_.whyNot(SEND_EMAIL));
    return false;
}

void DocumentsPage::emailSelected() {
    if (!kind_ && side_ == database::PartyKind::customer) return emailReceipt();
    const auto d = selected();
    if (!d || !session_.isOpen()) return;
    if (!mayEmail()) return;
    // The draft is put together inside the function handed to the preview, with the PDF made from
    // the stored document and named after its number. Document lists are told of a change only
    // when previewEmail() returns true.
    const bool shown = previewEmail(
        session_,
        [&] {
            auto draft = mail::compose_document(session_.store(), d->kind, d->id);
            draft.message.attachments.push_back({d->number + ".pdf", "application/pdf",
                                                 document_pdf(session_.store(), d->kind, d->id)});
            return draft;
        },
        this);
    if (shown) emit session_.changed(BooksSession::Change::documents);
}

void DocumentsPage::emailReceipt() {
    const QVariant id = money_view_->currentId();
    if (!id.isValid() || !session_.isOpen()) return;
    if (!mayEmail()) return;
    std::string number;
    // The view knows the receipt by id but the e-mail is composed by number, so the number is
    // looked up among the records already loaded.
    for (const auto& m : money_->records()) {
        if (m.id == id.toLongLong()) number = m.number;
    }
    previewEmail(session_, [&] { return mail::compose_receipt(session_.store(), number); }, this);
}

void DocumentsPage::sendReminders() {
    if (!session_.isOpen()) return;
    if (!mayEmail()) return;
    RemindersDialog dialog(session_, today(), this);
    dialog.exec();
}

void DocumentsPage::printSelected() {
    const auto d = selected();
    if (!d) return;
    // The dialog writes the user's choices into this printer, which print_document() then draws
    // on, so both must use the same object.
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    print_document(session_.store(), d->kind, d->id, printer);
}
