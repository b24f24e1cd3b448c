/*
 * Lists the customers or the suppliers of the open books and shows a statement for the chosen one.
 * A refresh hands the paged model three functions: one reads a page of rows, one counts the
 * matches, one fills in what the rows' parties owe. Choosing a row rebuilds the statement below
 * it, and the PDF, print and e-mail actions build theirs for the same party and period. Edits go
 * through the session with the right they need and the kind of change they make. The party kind is
 * fixed at construction and passed to each query.
 */
#include "src/windows/pages/parties_page.hpp"

#include <QDate>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "shared/reports/reports.hpp"
#include "shared/reports/trading.hpp"
#include "src/rendering/document_pdf.hpp"
#include "src/rendering/document_printer.hpp"
#include "src/windows/dialogs/party_dialog.hpp"
#include "src/windows/models/report_model.hpp"
#include "src/windows/dialogs/email_dialogs.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "shared/money.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// The page refreshes after changes to parties, documents or closings, since documents alter what
// is owed and closings can alter the statement's period. The kind decides the captions and the
// prefix of the object names, so the customers page and the supplier page have distinct names.
PartiesPage::PartiesPage(BooksSession& session, database::PartyKind kind, QWidget* parent)
    : Page(session, BooksSession::Change::parties | BooksSession::Change::documents | BooksSession::Change::closings,
           parent),
      kind_(kind) {
    const bool customers = kind == database::PartyKind::customer;
    const QString prefix = customers ? QStringLiteral("customer") : QStringLiteral("supplier");
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(prefix + QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    search_->setPlaceholderText(tr("Search code, name, contact, e-mail or phone"));
    auto* add = new QPushButton(customers ? tr("&New Customer...") : tr("&New Supplier..."), this);
    auto* edit = new QPushButton(tr("&Open..."), this);
    auto* active = new QPushButton(tr("&Activate / Deactivate"), this);
    // This registers the button; Page enables or disables it at each refresh, according to the
    // signed-in user.
    requireRight(add, access::Operation::add_party);
    requireRight(active, access::Operation::change_party);
    active->setObjectName(prefix + QStringLiteral("Active"));
    auto* documents = new QPushButton(tr("&Documents"), this);
    // The statement shown below, as the party receives it.
    auto* statement = new QToolButton(this);
    statement->setText(tr("&More"));
    statement->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(statement);
    QAction* pdf = menu->addAction(tr("Statement as P&DF..."));
    QAction* print = menu->addAction(tr("&Print Statement..."));
    QAction* email = menu->addAction(tr("&E-mail Statement..."));
    QAction* welcome = menu->addAction(tr("E-mail &Welcome..."));
    // Both e-mail actions are for customers; the supplier page hides them, and their methods check
    // the kind again because they are public slots.
    for (QAction* a : {email, welcome}) {
        a->setVisible(customers);
        requireRight(a, access::Operation::send_email);
    }
    statement->setMenu(menu);
    bar->addWidget(search_, 1);
    for (auto* b : {add, edit, active, documents}) bar->addWidget(b);
    bar->addWidget(statement);
    layout->addLayout(bar);

    using Row = PartyRow;
    // The model does its reading through Page::read, which reports a failure or a stop in the
    // status bar and returns false instead of letting the exception out into the view.
    const auto runner = [this](const std::function<void()>& work) { return read(tr("Reading what is owed..."), work); };
    // The columns must stand in the order of the Column enum, because load casts a column number
    // back to it: the second entry, Name, is number 1 and so Column::name. An amount not yet
    // worked out gives an empty QVariant, so the cell is blank rather than zero. The party's id
    // identifies the row.
    parties_ = new PagedModel<Row>(
        {{tr("Code"), CellKind::text, [](const Row& r) { return q(r.party.code); }},
         {tr("Name"), CellKind::text, [](const Row& r) { return q(r.party.name); }},
         {tr("Contact"), CellKind::text, [](const Row& r) { return q(r.party.contact_name); }},
         {tr("E-mail"), CellKind::text, [](const Row& r) { return q(r.party.email); }},
         {tr("Phone"), CellKind::text, [](const Row& r) { return q(r.party.phone); }},
         {tr("Terms"), CellKind::text, [](const Row& r) { return q(r.party.payment_terms); }},
         {tr("Currency"), CellKind::text, [](const Row& r) { return q(r.party.currency); }},
         {customers ? tr("Owes us") : tr("We owe"), CellKind::money,
          [](const Row& r) { return r.owed ? QVariant(*r.owed) : QVariant(); }},
         {tr("Overdue"), CellKind::money, [](const Row& r) { return r.overdue ? QVariant(*r.overdue) : QVariant(); }},
         {tr("Status"), CellKind::text, [](const Row& r) { return r.party.active ? tr("Active") : tr("Inactive"); }}},
        [](const Row& r) { return QVariant::fromValue<qlonglong>(r.party.id); }, runner, this);
    parties_->setOrder(static_cast<int>(Column::code), Qt::AscendingOrder);
    view_ = new ListView(parties_, this);
    view_->setObjectName(prefix + QStringLiteral("sView"));
    // What is owed is worked out for the rows shown, so the list does not sort by it.
    QList<int> sortable;
    for (const Column c : {Column::code, Column::name, Column::contact, Column::email, Column::phone, Column::terms,
                           Column::currency, Column::status}) {
        sortable.push_back(static_cast<int>(c));
    }
    view_->sortInModel(static_cast<int>(Column::code), Qt::AscendingOrder, sortable);
    view_->setStretchColumn(static_cast<int>(Column::name));

    auto* lower = new QWidget(this);
    auto* lower_layout = new QVBoxLayout(lower);
    lower_layout->setContentsMargins(0, 0, 0, 0);
    heading_ = new QLabel(lower);
    heading_->setObjectName(prefix + QStringLiteral("StatementHeading"));
    statement_ = new ReportTableModel(this);
    auto* statement_view = new ListView(statement_, lower);
    statement_view->setObjectName(prefix + QStringLiteral("StatementView"));
    statement_view->keepModelOrder();
    lower_layout->addWidget(heading_);
    lower_layout->addWidget(statement_view, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(view_);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    // Typing waits for a pause before the list is read again.
    typing_ = new QTimer(this);
    typing_->setSingleShot(true);
    typing_->setInterval(250);
    connect(typing_, &QTimer::timeout, this, &PartiesPage::refresh);
    // Each keystroke restarts the timer. Keys at 0, 100 and 200 ms therefore cause one refresh, at
    // 450 ms, instead of three.
    connect(search_, &QLineEdit::textChanged, typing_, qOverload<>(&QTimer::start));
    connect(view_, &ListView::currentChanged, this, &PartiesPage::showStatement);
    connect(view_, &ListView::opened, this, &PartiesPage::editSelected);
    connect(add, &QPushButton::clicked, this, &PartiesPage::newParty);
    connect(edit, &QPushButton::clicked, this, &PartiesPage::editSelected);
    connect(active, &QPushButton::clicked, this, &PartiesPage::toggleActive);
    // The lambda lets the default argument apply, so the menu command passes no file and the user
    // is asked for one.
    connect(pdf, &QAction::triggered, this, [this] { saveStatementPdf(); });
    connect(print, &QAction::triggered, this, &PartiesPage::printStatement);
    connect(email, &QAction::triggered, this, &PartiesPage::emailStatement);
    connect(welcome, &QAction::triggered, this, &PartiesPage::emailWelcome);
    connect(documents, &QPushButton::clicked, this, [this] {
        if (const auto* row = selected()) emit documentsAsked(kind_, row->party.id);
    });
}

// Looks the current id up among the records the model holds. The result is null when no row is
// current or its record is not there, so callers test it first. It points at the model's record,
// not at a copy, and is good for as long as the model keeps that record.
const PartyRow* PartiesPage::selected() const {
    const QVariant id = view_->currentId();
    if (!id.isValid()) return nullptr;
    for (const auto& r : parties_->records()) {
        if (r.party.id == id.toLongLong()) return &r;
    }
    return nullptr;
}

// Screen, PDF, print and e-mail take their dates from here, so a statement sent out covers the
// same days as the one shown.
std::pair<std::string, std::string> PartiesPage::statementPeriod() {
    // The period the dashboard and the reports open on: the financial year
    // to today (to its end for books kept behind), never to a day to come.
    const auto period =
        reports::reporting_period(session_.store(), QDate::currentDate().toString(Qt::ISODate).toStdString());
    return {period.year.first_day, period.to};
}

// A given file name skips the dialog. An empty name coming back from the dialog means the user
// cancelled, and nothing is written.
void PartiesPage::saveStatementPdf(const QString& file) {
    const PartyRow* row = selected();
    if (!row || !session_.isOpen()) return;
    QString path = file;
    if (path.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        path = QFileDialog::getSaveFileName(this, tr("Save the Statement as PDF"),
                                            folder + QStringLiteral("/Statement %1.pdf").arg(q(row->party.code)),
                                            tr("PDF files (*.pdf)"));
        if (path.isEmpty()) return;
    }
    const auto [from, to] = statementPeriod();
    // This call returns its problem as text, empty on success, so it is tested rather than caught.
    if (const QString problem = save_statement_pdf(session_.store(), kind_, row->party.code, from, to, path);
        !problem.isEmpty()) {
        emit session_.problem(problem);
    }
}

// The message is composed as at the last day of the period, while the attached PDF runs from the
// first day to the last.
void PartiesPage::emailStatement() {
    const PartyRow* row = selected();
    if (!row || !session_.isOpen() || kind_ != database::PartyKind::customer) return;
    const auto [from, to] = statementPeriod();
    previewEmail(
        session_,
        [&] {
            auto draft = mail::compose_statement(session_.store(), row->party.id, to);
            draft.message.attachments.push_back({"Statement " + row->party.code + ".pdf", "application/pdf",
                                                 statement_pdf(session_.store(), kind_, row->party.code, from, to)});
            return draft;
        },
        this);
}

void PartiesPage::emailWelcome() {
    const PartyRow* row = selected();
    if (!row || !session_.isOpen() || kind_ != database::PartyKind::customer) return;
    previewEmail(session_, [&] { return mail::compose_welcome(session_.store(), row->party.id); }, this);
}

void PartiesPage::printStatement() {
    const PartyRow* row = selected();
    if (!row || !session_.isOpen()) return;
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const auto [from, to] = statementPeriod();
    // Printing reports failure by an exception, which becomes a message here so that it does not
    // escape into Qt's event loop.
    try {
        print_statement(session_.store(), kind_, row->party.code, from, to, printer);
    } catch (const std::exception& e) {
        emit session_.problem(QString::fromUtf8(e.what()));
    }
}

// Sets up the reading for the current search, then restores the selection and the statement.
void PartiesPage::load() {
    // This refresh already takes in the text typed so far, so one still pending would read the
    // list a second time.
    typing_->stop();
    if (!session_.isOpen()) return;
    // Remembered before the source is replaced, so that the same party can be chosen again
    // afterwards.
    const QVariant current = view_->currentId();
    database::PartyQuery chosen;
    chosen.search = search_->text().trimmed().toStdString();
    auto& store = session_.store();
    const auto kind = kind_;
    const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    // The functions hold copies of the search, kind and date, so pages fetched later, while the
    // user scrolls, match the first page even if the search box has changed since. For column 1,
    // descending, offset 200 and limit 100, the first one asks for the parties by name from the
    // end of the alphabet, skips 200 and returns up to 100.
    parties_->setSource(
        [&store, chosen, kind](std::size_t offset, std::size_t limit, int column, Qt::SortOrder order) {
            using Order = database::PartyQuery::Order;
            // Built once and shared by later calls. The two amount columns are missing because the
            // query cannot order by them; a column not found here falls back to the code.
            static const std::map<Column, Order> BY_COLUMN{
                {Column::code, Order::code},   {Column::name, Order::name},         {Column::contact, Order::contact},
                {Column::email, Order::email}, {Column::phone, Order::phone},       {Column::terms, Order::terms},
                {Column::currency, Order::currency}, {Column::status, Order::status}};
            database::PartyQuery page = chosen;
            const auto found = BY_COLUMN.find(static_cast<Column>(column));
            page.order = found == BY_COLUMN.end() ? Order::code : found->second;
            page.descending = order == Qt::DescendingOrder;
            page.offset = offset;
            page.limit = limit;
            std::vector<PartyRow> rows;
            // The amounts stay unset here, which keeps the page quick to read; the last function
            // fills them in.
            for (auto& p : trade::list_parties(store, kind, page)) rows.push_back({std::move(p)});
            // Fewer rows than the limit, or none, is a normal result at the end of the list.
            return rows;
        },
        [&store, chosen, kind] { return trade::count_parties(store, kind, chosen); },
        // What the rows' parties owe, as aged debtors or creditors give it.
        [this, kind, today](std::vector<PartyRow>& rows) {
            // This step can come after the rows are shown, and the books may have been closed by
            // then.
            if (!session_.isOpen()) return;
            std::vector<std::int64_t> ids;
            // The balances are asked for just these ids, so the work follows the size of the page
            // and not the number of parties.
            for (const PartyRow& r : rows) ids.push_back(r.party.id);
            std::map<std::int64_t, std::pair<double, double>> owed;
            for (const auto& a : reports::aged_balances(session_.store(), kind, today, ids).parties) {
                double overdue = 0.0;
                // Starts at band 1 because band 0 holds what is not yet overdue. With bands of
                // 100, 50 and 25 and the rest zero, the overdue amount is 75. The sum is rounded
                // below, as adding doubles can leave stray fractions of a cent.
                for (std::size_t b = 1; b < reports::AGE_BANDS; ++b) overdue += a.bands[b];
                owed[a.id] = {a.total, money::round2(overdue)};
            }
            for (PartyRow& r : rows) {
                const auto f = owed.find(r.party.id);
                // A party without an entry in the aged balances has nothing open, so it gets 0.0.
                // Leaving it unset would look as if the amount were still to come.
                r.owed = f == owed.end() ? 0.0 : f->second.first;
                r.overdue = f == owed.end() ? 0.0 : f->second.second;
            }
        });
    // The earlier party is chosen again if it is still listed; otherwise the first row is.
    view_->selectId(current);
    view_->selectFirstWhenNone();
    // Called outright, because the same party may be chosen as before while its documents or the
    // period have changed.
    showStatement();
}

// Leaves the statement and its heading in step on every path: both cleared without a party, the
// error text over an empty table on failure, both filled on success.
void PartiesPage::showStatement() {
    const PartyRow* row = selected();
    if (!row || !session_.isOpen()) {
        statement_->setTable({});
        heading_->clear();
        return;
    }
    const auto [from, to] = statementPeriod();
    reports::ReportTable table;
    try {
        table = reports::party_statement(session_.store(), kind_, row->party.code, from, to);
    } catch (const std::exception& e) {
        // The error goes into the heading, where the statement would be, so moving through the
        // list does not raise a message for each party.
        heading_->setText(QString::fromUtf8(e.what()));
        statement_->setTable({});
        return;
    }
    heading_->setText(tr("Statement of %1, %2, in %3")
                          .arg(q(row->party.code + " " + row->party.name), q(table.period), q(table.currency)));
    // Moved last, since the heading above still reads the period and currency from the table.
    statement_->setTable(std::move(table));
}

void PartiesPage::newParty() {
    if (!session_.isOpen()) return;
    PartyDialog dialog(session_.store(), kind_, this);
    // When the dialog has saved, the new party becomes the current row by the id it was given,
    // wherever the sort order puts it.
    if (session_.runDialog(dialog, access::Operation::add_party, BooksSession::Change::parties)) {
        view_->selectId(QVariant::fromValue<qlonglong>(dialog.savedId()));
    }
}

// Serves both the Open button and the list's opened signal. The id goes to the dialog, not the
// listed row, which may be older than the books.
void PartiesPage::editSelected() {
    const QVariant id = view_->currentId();
    if (!id.isValid()) return;
    PartyDialog dialog(session_.store(), kind_, this, id.toLongLong());
    session_.runDialog(dialog, access::Operation::change_party, BooksSession::Change::parties);
}

void PartiesPage::toggleActive() {
    const QVariant id = view_->currentId();
    if (!id.isValid()) return;
    // Read again from the books, so the switch turns round the status stored there and not the one
    // listed. Nothing happens when the party is no longer found.
    const auto party = trade::find_party(session_.store(), kind_, id.toLongLong());
    if (!party) return;
    session_.change(access::Operation::change_party, BooksSession::Change::parties,
                    [&] { return trade::set_party_active(session_.store(), kind_, party->id, !party->active); });
}
