#include "src/windows/pages/vat_page.hpp"

#include <QDesktopServices>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <atomic>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "shared/database/results.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "src/windows/books_session.hpp"
#include "src/windows/long_work.hpp"
#include "shared/listing/listings.hpp"
#include "src/windows/dialogs/bank_line_dialog.hpp"
#include "src/windows/dialogs/journal_dialog.hpp"
#include "src/windows/dialogs/vat_settings_dialog.hpp"
#include "src/windows/widgets/list_view.hpp"

using namespace tamsadle;
using Period = vat::PeriodStatus;
using Line = vat::PreparedLine;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QVariant line_key(const Line& l) {
    return q(vat::source_name(l.line.source) + " " + std::to_string(l.line.id) + " " + std::to_string(l.line.posting_id));
}

QString stagger_title(vat::Stagger stagger) {
    switch (stagger) {
        case vat::Stagger::mar_jun_sep_dec: return VatPage::tr("quarters ending March, June, September, December");
        case vat::Stagger::jan_apr_jul_oct: return VatPage::tr("quarters ending January, April, July, October");
        case vat::Stagger::feb_may_aug_nov: return VatPage::tr("quarters ending February, May, August, November");
        case vat::Stagger::monthly: return VatPage::tr("monthly");
    }
    return {};
}

}  // namespace

VatPage::VatPage(BooksSession& session, QWidget* parent)
    : Page(session, BooksSession::Changes(BooksSession::Change::everything), parent) {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    settings_ = new QLabel(this);
    settings_->setObjectName(QStringLiteral("vatSettingsSummary"));
    auto* edit = new QPushButton(tr("VAT &Settings..."), this);
    scheme_ = new QPushButton(tr("S&cheme..."), this);
    scheme_->setObjectName(QStringLiteral("vatSchemeButton"));
    auto* correct = new QPushButton(tr("C&orrection..."), this);
    correct->setObjectName(QStringLiteral("vatCorrectionButton"));
    file_ = new QPushButton(tr("&File Return..."), this);
    file_->setObjectName(QStringLiteral("fileVatReturn"));
    connect_ = new QPushButton(tr("Connect to &HMRC..."), this);
    connect_->setObjectName(QStringLiteral("connectHmrc"));
    auto* obligations = new QPushButton(tr("HMRC &Obligations"), this);
    obligations->setObjectName(QStringLiteral("hmrcObligations"));
    auto* held = new QPushButton(tr("HMRC's Fi&gures"), this);
    held->setObjectName(QStringLiteral("hmrcFigures"));
    submit_ = new QPushButton(tr("S&ubmit to HMRC..."), this);
    submit_->setObjectName(QStringLiteral("submitToHmrc"));
    requireRight(connect_, access::Operation::change_settings);
    requireRight(submit_, access::Operation::file_vat_return);
    hmrc_ = new QLabel(this);
    hmrc_->setObjectName(QStringLiteral("hmrcState"));
    hmrc_->setWordWrap(true);
    openBrowser = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    requireRight(edit, access::Operation::change_settings);
    requireRight(scheme_, access::Operation::change_settings);
    requireRight(correct, access::Operation::file_vat_return);
    requireRight(file_, access::Operation::file_vat_return);
    bar->addWidget(settings_, 1);
    bar->addWidget(edit);
    bar->addWidget(scheme_);
    bar->addWidget(correct);
    bar->addWidget(file_);
    layout->addLayout(bar);
    auto* hmrc_bar = new QHBoxLayout;
    hmrc_bar->addWidget(hmrc_, 1);
    hmrc_bar->addWidget(connect_);
    hmrc_bar->addWidget(obligations);
    hmrc_bar->addWidget(held);
    hmrc_bar->addWidget(submit_);
    layout->addLayout(hmrc_bar);

    periods_ = new RecordModel<Period>(
        {{tr("From"), CellKind::text, [](const Period& p) { return q(p.period.start); }},
         {tr("To"), CellKind::text, [](const Period& p) { return q(p.period.end); }},
         {tr("Return"), CellKind::text, [](const Period& p) { return p.filed ? tr("Filed") : tr("Open"); }},
         {tr("Filed at"), CellKind::text, [](const Period& p) { return p.filed ? q(p.filed->filed_at) : QString(); }},
         {tr("Filed by"), CellKind::text, [](const Period& p) { return p.filed ? q(p.filed->filed_by) : QString(); }},
         {tr("HMRC"), CellKind::text,
          [this](const Period& p) {
              const auto found = obligations_.find(p.period.start);
              if (found == obligations_.end() || found->second.end != p.period.end) return QString();
              return tr("%1 %2").arg(q(found->second.period_key),
                                     found->second.fulfilled ? tr("fulfilled") : tr("open, due %1").arg(q(found->second.due)));
          }}},
        [](const Period& p) { return q(p.period.start); }, this);
    periodsView_ = new ListView(periods_, this);
    periodsView_->setObjectName(QStringLiteral("vatPeriodsView"));
    periodsView_->keepModelOrder();

    boxes_ = new RecordModel<Box>(
        {{tr("Box"), CellKind::text, [](const Box& b) { return QVariant(b.number); }},
         {tr("Description"), CellKind::text, [](const Box& b) { return q(b.description); }},
         {tr("Amount"), CellKind::money, [](const Box& b) { return b.amount; }}},
        [](const Box& b) { return QVariant(b.number); }, this);
    boxesView_ = new ListView(boxes_, this);
    boxesView_->setObjectName(QStringLiteral("vatBoxesView"));
    boxesView_->keepModelOrder();
    boxesView_->setStretchColumn(1);

    lines_ = new RecordModel<Line>(
        {{tr("Date"), CellKind::text, [](const Line& l) { return q(l.line.date); }},
         {tr("Entry"), CellKind::text, [](const Line& l) { return q(vat::source_name(l.line.source)); }},
         {tr("Number or description"), CellKind::text, [](const Line& l) { return q(l.line.number); }},
         {tr("VAT code"), CellKind::text, [](const Line& l) { return q(l.line.code); }},
         {tr("Net"), CellKind::money, [](const Line& l) { return l.line.net; }},
         {tr("VAT"), CellKind::money, [](const Line& l) { return l.line.vat; }},
         {tr("Late"), CellKind::text, [](const Line& l) { return l.late ? tr("Late item") : QString(); }}},
        line_key, this);
    linesView_ = new ListView(lines_, this);
    linesView_->setObjectName(QStringLiteral("vatLinesView"));
    linesView_->keepModelOrder();
    linesView_->setStretchColumn(2);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("vatReturnStatus"));
    status_->setWordWrap(true);
    auto* right = new QWidget(this);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->addWidget(status_);
    right_layout->addWidget(boxesView_, 1);
    right_layout->addWidget(new QLabel(tr("The entries behind the chosen box:"), right));
    right_layout->addWidget(linesView_, 1);
    auto* split = new QSplitter(this);
    split->addWidget(periodsView_);
    split->addWidget(right);
    split->setStretchFactor(1, 2);
    split->setSizes({440, 740});  // the periods whole, with who filed them and when
    layout->addWidget(split, 1);

    connect(edit, &QPushButton::clicked, this, &VatPage::editSettings);
    connect(scheme_, &QPushButton::clicked, this, &VatPage::editScheme);
    connect(correct, &QPushButton::clicked, this, &VatPage::addCorrection);
    connect(file_, &QPushButton::clicked, this, [this] { fileReturn(true); });
    connect(periodsView_, &ListView::currentChanged, this, &VatPage::showPeriod);
    connect(boxesView_, &ListView::currentChanged, this, &VatPage::showBox);
    connect(linesView_, &ListView::opened, this, &VatPage::openLine);
    connect(connect_, &QPushButton::clicked, this, &VatPage::connectHmrc);
    connect(obligations, &QPushButton::clicked, this, &VatPage::showObligations);
    connect(held, &QPushButton::clicked, this, &VatPage::showHmrcReturn);
    connect(submit_, &QPushButton::clicked, this, [this] { submitToHmrc(true); });
}

void VatPage::load() {
    if (!session_.isOpen()) return;
    auto& store = session_.store();
    const auto settings = vat::vat_settings(store);
    settings_->setText(tr("VAT registration number: %1; returns %2.")
                           .arg(settings.registration_number.empty() ? tr("none yet") : q(settings.registration_number),
                                stagger_title(settings.stagger)));
    const QVariant chosen = periodsView_->currentId();
    auto periods = vat::vat_periods(store, dates::today_iso());
    // Newest first: the period to file now is at the top.
    std::reverse(periods.begin(), periods.end());
    periods_->setRecords(std::move(periods));
    if (chosen.isValid()) periodsView_->selectId(chosen);
    if (!periodsView_->currentId().isValid()) {
        // The return to file now: the oldest open period that has ended.
        const std::string today = dates::today_iso();
        for (int row = periods_->rowCount() - 1; row >= 0; --row) {
            const Period* p = periods_->record(row);
            if (p && !p->filed && p->period.end < today) {
                periodsView_->selectId(q(p->period.start));
                break;
            }
        }
    }
    periodsView_->selectFirstWhenNone();
    showHmrcState();
    showPeriod(periodsView_->currentId());
}

void VatPage::showHmrcState() {
    auto& store = session_.store();
    const auto settings = mtd::mtd_settings(store);
    const auto status = mtd::connection_status(store);
    hmrc_->setText(status.connected ? tr("HMRC (%1): connected.").arg(q(mtd::environment_name(settings.environment)))
                                    : tr("HMRC (%1): not connected.").arg(q(mtd::environment_name(settings.environment))));
    connect_->setText(status.connected ? tr("Disconnect from &HMRC") : tr("Connect to &HMRC..."));
}

mtd::Display VatPage::display() const {
    // Recorded each time HMRC is called, for the tool to send too (it has
    // no window).
    mtd::Display d;
    for (QScreen* screen : QGuiApplication::screens()) {
        const qreal ratio = screen->devicePixelRatio();
        d.screens.push_back({static_cast<int>(screen->geometry().width() * ratio),
                             static_cast<int>(screen->geometry().height() * ratio), ratio, screen->depth()});
    }
    if (const QWidget* w = window()) d.window = mtd::WindowSize{w->width(), w->height()};
    mtd::record_display(d);
    return d;
}

void VatPage::connectHmrc() {
    if (!session_.isOpen()) return;
    auto& store = session_.store();
    if (mtd::connection_status(store).connected) {
        if (QMessageBox::question(this, tr("Disconnect from HMRC"),
                                  tr("Forget the connection to HMRC? Filing will need connecting again.")) != QMessageBox::Yes) {
            return;
        }
        session_.change(access::Operation::change_settings, BooksSession::Change::company,
                        [&] { return mtd::disconnect(store); });
        return;
    }
    display();
    mtd::Authorisation a;
    session_.change(access::Operation::change_settings, BooksSession::Change::company, [&] {
        const auto begun = mtd::begin_connect(store, a);
        if (!begun.success) return begun;
        openBrowser(q(a.address));
        database::ResultRecord finished;
        std::atomic<bool> cancel{false};
        run_long_work(this, tr("Waiting for HMRC: sign in in the browser and allow Tamsadle..."),
                      [&] { finished = mtd::finish_connect(store, a, 300, &cancel); }, [&] { cancel = true; });
        return finished;
    });
}

void VatPage::showObligations() {
    if (!session_.isOpen()) return;
    auto& store = session_.store();
    mtd::Obligations listed;
    // From the oldest period not filed in the books, a year at most (as
    // HMRC answers); else the year to today.
    const std::string today = dates::today_iso();
    std::string from = dates::to_iso(dates::a_year_before(*dates::parse_iso(today)));
    for (int row = periods_->rowCount() - 1; row >= 0; --row) {
        const Period* p = periods_->record(row);
        if (p && !p->filed) {
            from = p->period.start;
            break;
        }
    }
    const std::string year_on = dates::to_iso(dates::day_before(*dates::parse_iso(from) + std::chrono::years{1}));
    const std::string to = std::min(today, year_on);
    const auto shown = display();
    run_long_work(this, tr("Reading HMRC's obligations..."), [&] { listed = mtd::obligations(store, from, to, shown); },
                  [] {});
    if (listed.problem) {
        QMessageBox::warning(this, tr("HMRC Obligations"), q(*listed.problem));
        return;
    }
    obligations_.clear();
    for (auto& o : listed.obligations) obligations_[o.start] = o;
    load();
}

void VatPage::showHmrcReturn() {
    if (!session_.isOpen() || !shown_) return;
    auto& store = session_.store();
    const vat::VatPeriod period = shown_->period;
    const auto shown = display();
    mtd::PeriodObligation due;
    mtd::HmrcReturn held;
    mtd::Liabilities owed;
    mtd::Payments paid;
    run_long_work(this, tr("Reading what HMRC holds..."), [&] {
        due = mtd::obligation_for(store, period, shown);
        if (!due.obligation) return;
        held = mtd::hmrc_return(store, due.obligation->period_key, shown);
        owed = mtd::liabilities(store, period.start, period.end, shown);
        paid = mtd::payments(store, period.start, period.end, shown);
    }, [] {});
    QString text;
    if (due.problem || held.problem) {
        text = q(due.problem ? *due.problem : *held.problem);
    } else if (!held.boxes) {
        text = tr("HMRC holds no return for %1 to %2.").arg(q(period.start), q(period.end));
    } else {
        text = tr("Box\tHMRC\tBooks\n");
        for (std::size_t i = 0; i < 9; ++i) {
            text += tr("%1\t%2\t%3%4\n")
                        .arg(i + 1)
                        .arg(q(money::format_amount((*held.boxes)[i])), q(money::format_amount(shown_->boxes[i])),
                             (*held.boxes)[i] == shown_->boxes[i] ? QString() : tr("  (differs)"));
        }
        for (const auto& l : owed.liabilities) {
            text += tr("\nOwed: %1 (%2), due %3%4").arg(q(money::format_amount(l.original)), q(l.type), q(l.due),
                                                       l.outstanding ? tr(", outstanding %1").arg(q(money::format_amount(*l.outstanding)))
                                                                     : QString());
        }
        for (const auto& p : paid.payments) {
            text += tr("\nPaid: %1 on %2").arg(q(money::format_amount(p.amount)), q(p.received));
        }
        for (const auto* problem : {&owed.problem, &paid.problem}) {
            if (*problem) text += QStringLiteral("\n") + q(**problem);
        }
    }
    QMessageBox box(QMessageBox::Information, tr("HMRC's Figures"), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("hmrcFiguresBox"));
    box.exec();
}

void VatPage::submitToHmrc(bool confirm) {
    if (!session_.isOpen() || !shown_) return;
    const vat::VatPeriod period = shown_->period;
    if (confirm) {
        QString text = tr("Submit the VAT return for %1 to %2 to HMRC?\n\n").arg(q(period.start), q(period.end));
        for (int i = 0; i < 9; ++i) {
            text += tr("Box %1: %2\n").arg(i + 1).arg(q(money::format_amount(shown_->boxes[static_cast<std::size_t>(i)])));
        }
        text += QStringLiteral("\n") + q(mtd::DECLARATION) + tr("\n\nYes confirms this declaration.");
        if (QMessageBox::question(this, tr("Submit to HMRC"), text) != QMessageBox::Yes) return;
    }
    auto& store = session_.store();
    const auto shown = display();
    session_.change(access::Operation::file_vat_return, BooksSession::Change::everything, [&] {
        mtd::Submitted sent;
        run_long_work(this, tr("Sending the return to HMRC..."),
                      [&] { sent = mtd::submit_return(store, period, true, dates::today_iso(), shown); }, [] {});
        return sent.success ? database::done() : database::refused(sent.error.value_or(""));
    });
}

void VatPage::showPeriod(const QVariant& start) {
    shown_.reset();
    if (!session_.isOpen() || !start.isValid()) {
        boxes_->setRecords({});
        lines_->setRecords({});
        return;
    }
    auto& store = session_.store();
    // The period as listed (a filed one with its own dates, whatever the
    // stagger says now), prepared once.
    std::optional<vat::VatPeriod> period;
    for (int row = 0; row < periods_->rowCount() && !period; ++row) {
        const Period* p = periods_->record(row);
        if (p && q(p->period.start) == start.toString()) period = p->period;
    }
    shown_ = vat::prepare_return(
        store, period.value_or(vat::period_of(vat::vat_settings(store).stagger, start.toString().toStdString())));
    std::vector<Box> boxes;
    for (int i = 0; i < 9; ++i) boxes.push_back({i + 1, vat::box_description(i + 1), shown_->boxes[static_cast<std::size_t>(i)]});
    const QVariant box = boxesView_->currentId();
    boxes_->setRecords(std::move(boxes));
    if (box.isValid()) boxesView_->selectId(box);
    boxesView_->selectFirstWhenNone();
    const int late = static_cast<int>(std::count_if(shown_->lines.begin(), shown_->lines.end(), [](const Line& l) { return l.late; }));
    QString text = tr("%1. ").arg(q(shown_->scheme));
    text += shown_->filed ? tr("Filed on %1%2: its figures and entries are kept as filed, and nothing dated in "
                                      "its period can be changed.")
                                       .arg(q(shown_->filed->filed_at),
                                            shown_->filed->filed_by.empty() ? QString() : tr(" by %1").arg(q(shown_->filed->filed_by)))
                                 : tr("Open: the figures as the books stand now. Box 5 is VAT to %1.")
                                       .arg(shown_->boxes[2] >= shown_->boxes[3] ? tr("pay") : tr("reclaim"));
    if (late > 0) text += tr(" %n late item(s) from earlier periods.", nullptr, late);
    if (const auto receipt = mtd::receipt_for(store, shown_->period)) {
        if (receipt->status == "accepted") {
            text += tr(" Submitted to HMRC on %1: form bundle %2, receipt %3%4.")
                        .arg(q(receipt->processing_date), q(receipt->form_bundle_number), q(receipt->receipt_id),
                             receipt->charge_ref_number.empty() ? QString()
                                                                : tr(", charge reference %1").arg(q(receipt->charge_ref_number)));
        } else if (receipt->status == "duplicate") {
            text += tr(" HMRC already held this return; what it holds is kept with it.");
        } else {
            text += tr(" Sent to HMRC without an answer: HMRC may have it. Submitting again reads it back first.");
        }
    }
    status_->setText(text);
    file_->setEnabled(!shown_->filed && shown_->period.end < dates::today_iso() &&
                      session_.may(access::Operation::file_vat_return));
    const auto receipt = mtd::receipt_for(store, shown_->period);
    submit_->setEnabled(shown_->period.end < dates::today_iso() && session_.may(access::Operation::file_vat_return) &&
                        !(receipt && (receipt->status == "accepted" || receipt->status == "duplicate")));
    showBox(boxesView_->currentId());
}

void VatPage::showBox(const QVariant& number) {
    std::vector<Line> lines;
    if (shown_ && number.isValid()) {
        const int box = number.toInt();
        for (const Line& l : shown_->lines) {
            if (vat::makes_box(l.line, box)) lines.push_back(l);
        }
    }
    lines_->setRecords(std::move(lines));
}

void VatPage::openLine() {
    if (!session_.isOpen()) return;
    const QVariant id = linesView_->currentId();
    const Line* chosen = nullptr;
    for (const Line& l : lines_->records()) {
        if (line_key(l) == id) chosen = &l;
    }
    if (!chosen) return;
    const vat::VatLine& l = chosen->line;
    using database::DocumentKind;
    using database::SystemOwner;
    switch (l.source) {
        case vat::VatSource::journal: {
            JournalDialog dialog(session_.store(), this, l.id);
            session_.runDialog(dialog, access::Operation::change_journal, BooksSession::Change::journals);
            return;
        }
        case vat::VatSource::bank_line: {
            const auto draft = listing::bank_line_draft(session_.store(), l.id);
            if (!draft) return;
            BankLineDialog dialog(session_.store(), draft->bank_account_id, this, l.id);
            session_.runDialog(dialog, access::Operation::change_bank_line, BooksSession::Change::banking);
            return;
        }
        case vat::VatSource::receipt:
        case vat::VatSource::payment: {
            SystemOwner owner{SystemOwner::Kind::money, std::nullopt,
                              l.source == vat::VatSource::receipt ? database::MoneyKind::receipt : database::MoneyKind::payment,
                              l.id, l.number.substr(0, l.number.find(" for "))};
            emit ownerAsked(owner);
            return;
        }
        case vat::VatSource::adjustment: return;
        default: break;
    }
    const DocumentKind kind = l.source == vat::VatSource::invoice       ? DocumentKind::invoice
                              : l.source == vat::VatSource::credit_note ? DocumentKind::credit_note
                              : l.source == vat::VatSource::bill        ? DocumentKind::bill
                                                                        : DocumentKind::debit_note;
    emit ownerAsked(SystemOwner{SystemOwner::Kind::document, kind, std::nullopt, l.id, l.number});
}

void VatPage::editSettings() {
    if (!session_.isOpen()) return;
    VatSettingsDialog dialog(session_.store(), this);
    session_.runDialog(dialog, access::Operation::change_settings, BooksSession::Change::company);
}

void VatPage::editScheme() {
    if (!session_.isOpen()) return;
    // From the chosen period on (an open one), else from the next to file.
    const QString from = shown_ && !shown_->filed
                             ? q(shown_->period.start)
                             : q(vat::period_of(vat::vat_settings(session_.store()).stagger, dates::today_iso()).start);
    VatSchemeDialog dialog(session_.store(), from, this);
    session_.runDialog(dialog, access::Operation::change_settings, BooksSession::Change::everything);
}

void VatPage::addCorrection() {
    if (!session_.isOpen()) return;
    VatCorrectionDialog dialog(session_.store(), this);
    session_.runDialog(dialog, access::Operation::file_vat_return, BooksSession::Change::everything);
}

void VatPage::fileReturn(bool confirm) {
    if (!session_.isOpen() || !shown_ || shown_->filed) return;
    const vat::VatPeriod period = shown_->period;
    if (confirm) {
        QString text = tr("File the VAT return for %1 to %2?\n\n").arg(q(period.start), q(period.end));
        for (int i = 0; i < 9; ++i) {
            text += tr("Box %1: %2\n").arg(i + 1).arg(q(money::format_amount(shown_->boxes[static_cast<std::size_t>(i)])));
        }
        text += tr("\nIts figures and entries will be kept as they are now, and nothing dated from %1 to %2 can be "
                   "entered, changed or deleted afterwards.")
                    .arg(q(period.start), q(period.end));
        if (QMessageBox::question(this, tr("File VAT Return"), text) != QMessageBox::Yes) return;
    }
    session_.change(access::Operation::file_vat_return, BooksSession::Change::everything,
                    [&] { return vat::file_return(session_.store(), period, dates::today_iso()); });
}
