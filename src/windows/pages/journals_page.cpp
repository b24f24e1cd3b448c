/*
 * Shows the journals of a period, with the lines of the current one below. load() does not fetch
 * the list itself: it gives the model two functions, one that reads a page in a given order and
 * one that counts the matches, and the model calls them through the page's reading runner. Changes
 * to the dates refresh at once, while typing in the search field goes through a timer. New,
 * changed and deleted journals go through the session with the right each needs.
 */
#include "src/windows/pages/journals_page.hpp"

#include <map>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "src/windows/books_session.hpp"
#include "src/windows/dialogs/journal_dialog.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"

using namespace tamsadle;
using Journal = database::JournalListing;
using Line = database::JournalLineListing;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

JournalsPage::JournalsPage(BooksSession& session, QWidget* parent)
    : Page(session, BooksSession::Change::journals | BooksSession::Change::closings | BooksSession::Change::accounts, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    const QDate today = QDate::currentDate();
    // The period starts as last year and this year in full: opened in 2024, it runs from 1 January
    // 2023 to 31 December 2024.
    from_ = new DateField(QDate(today.year() - 1, 1, 1), this);
    from_->setObjectName(QStringLiteral("journalsFrom"));
    to_ = new DateField(QDate(today.year(), 12, 31), this);
    to_->setObjectName(QStringLiteral("journalsTo"));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("journalSearch"));
    search_->setClearButtonEnabled(true);
    search_->setPlaceholderText(tr("Search id, date, reference, description or amount"));
    auto* add = new QPushButton(tr("&New Journal..."), this);
    auto* edit = new QPushButton(tr("&Open..."), this);
    auto* remove = new QPushButton(tr("De&lete"), this);
    requireRight(add, access::Operation::post_journal);
    requireRight(remove, access::Operation::delete_journal);
    remove->setObjectName(QStringLiteral("deleteJournal"));
    bar->addWidget(new QLabel(tr("From"), this));
    bar->addWidget(from_);
    bar->addWidget(new QLabel(tr("To"), this));
    bar->addWidget(to_);
    bar->addWidget(search_, 1);
    bar->addWidget(add);
    bar->addWidget(edit);
    bar->addWidget(remove);
    layout->addLayout(bar);

    // Handed to the model so that the pages it fetches later also go through read(), with the same
    // message as any other reading on this page.
    const auto runner = [this](const std::function<void()>& work) { return read(tr("Reading the journals..."), work); };
    journals_ = new PagedModel<Journal>(
        {{tr("Id"), CellKind::text, [](const Journal& j) { return QVariant::fromValue<qlonglong>(j.id); }},
         {tr("Date"), CellKind::text, [](const Journal& j) { return q(j.date); }},
         {tr("Reference"), CellKind::text, [](const Journal& j) { return q(j.reference); }},
         {tr("Description"), CellKind::text, [](const Journal& j) { return q(j.description); }},
         {tr("Amount"), CellKind::money, [](const Journal& j) { return j.debits; }},
         {tr("Closing"), CellKind::text, [](const Journal& j) { return j.year_end ? tr("Closing") : QString(); }}},
        [](const Journal& j) { return QVariant::fromValue<qlonglong>(j.id); }, runner, this);
    // The model and the view are given the same column and direction, so that the order shown in
    // the header matches the order of the rows read.
    journals_->setOrder(static_cast<int>(Column::date), Qt::DescendingOrder);
    view_ = new ListView(journals_, this);
    view_->setObjectName(QStringLiteral("journalsView"));
    view_->sortInModel(static_cast<int>(Column::date), Qt::DescendingOrder);
    view_->setStretchColumn(static_cast<int>(Column::description));
    // A zero amount becomes an empty value, so a line with debit 100 and credit 0 shows 100 and a
    // blank cell.
    lines_ = new RecordModel<Line>(
        {{tr("Account"), CellKind::text, [](const Line& l) { return q(l.account_code + "  " + l.account_name); }},
         {tr("Debit"), CellKind::money, [](const Line& l) { return l.debit != 0.0 ? QVariant(l.debit) : QVariant(); }},
         {tr("Credit"), CellKind::money,
          [](const Line& l) { return l.credit != 0.0 ? QVariant(l.credit) : QVariant(); }},
         {tr("Description"), CellKind::text, [](const Line& l) { return q(l.description); }}},
        [](const Line& l) { return q(l.account_code); }, this);
    auto* lines_view = new ListView(lines_, this);
    lines_view->setObjectName(QStringLiteral("journalLinesView"));
    lines_view->keepModelOrder();
    lines_view->setStretchColumn(3);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(view_);
    split->addWidget(lines_view);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    // Typing waits for a pause before the list is read again.
    typing_ = new QTimer(this);
    // Starting a running timer begins its wait anew. Four keys typed 100 ms apart therefore cause
    // one refresh, 250 ms after the last of them.
    typing_->setSingleShot(true);
    typing_->setInterval(250);
    connect(typing_, &QTimer::timeout, this, &JournalsPage::refresh);
    connect(search_, &QLineEdit::textChanged, typing_, qOverload<>(&QTimer::start));
    connect(from_, &DateField::dateChanged, this, &JournalsPage::refresh);
    connect(to_, &DateField::dateChanged, this, &JournalsPage::refresh);
    connect(view_, &ListView::currentChanged, this, &JournalsPage::showLines);
    connect(view_, &ListView::opened, this, &JournalsPage::editSelected);
    connect(add, &QPushButton::clicked, this, &JournalsPage::newJournal);
    connect(edit, &QPushButton::clicked, this, &JournalsPage::editSelected);
    connect(remove, &QPushButton::clicked, this, &JournalsPage::deleteSelected);
}

// Signals are held back while both dates are set, otherwise the first would start a reading with
// one new and one old end. This method does not refresh, so the list shows the new period only
// after a later refresh.
void JournalsPage::setPeriod(const QDate& from, const QDate& to) {
    const QSignalBlocker block_from(from_), block_to(to_);
    from_->setDate(from);
    to_->setDate(to);
}

void JournalsPage::load() {
    // This reading already uses the search text as it stands, so a waiting timer would only repeat
    // it.
    typing_->stop();
    // While a date is invalid the list stays as it was.
    if (!session_.isOpen() || !from_->date().isValid() || !to_->date().isValid()) return;
    const QVariant current = view_->currentId();
    listing::JournalQuery chosen;
    chosen.from = from_->isoText().toStdString();
    chosen.to = to_->isoText().toStdString();
    chosen.search = search_->text().trimmed().toStdString();
    auto& store = session_.store();
    // The functions are used after load() has returned, so they hold their own copy of the query.
    // The store is held by reference and has to live as long as the model may call them.
    journals_->setSource(
        [&store, chosen](std::size_t offset, std::size_t limit, int column, Qt::SortOrder order) {
            using Order = listing::JournalQuery::Order;
            static const std::map<Column, Order> BY_COLUMN{{Column::id, Order::id},
                                                           {Column::date, Order::date},
                                                           {Column::reference, Order::reference},
                                                           {Column::description, Order::description},
                                                           {Column::debits, Order::amount}};
            listing::JournalQuery page = chosen;
            const auto found = BY_COLUMN.find(static_cast<Column>(column));
            // The Closing column has no counterpart among the query's orders, so sorting by it
            // falls back to the date.
            page.order = found == BY_COLUMN.end() ? Order::date : found->second;
            page.descending = order == Qt::DescendingOrder;
            page.offset = offset;
            page.limit = limit;
            return listing::list_journals(store, page);
        },
        [&store, chosen] { return listing::count_journals(store, chosen); });
    view_->selectId(current);
    view_->selectFirstWhenNone();
    // Called even when the same journal stays current, because its lines may have changed while no
    // signal was sent.
    showLines();
}

void JournalsPage::showLines() {
    const QVariant id = view_->currentId();
    // Without a current journal the lines are emptied, so those of the previous one do not remain.
    lines_->setRecords(id.isValid() ? listing::list_journal_lines(session_.store(), id.toLongLong())
                                    : std::vector<database::JournalLineListing>{});
}

void JournalsPage::newJournal() {
    if (!session_.isOpen()) return;
    JournalDialog dialog(session_.store(), this);
    if (session_.runDialog(dialog, access::Operation::post_journal, BooksSession::Change::journals)) view_->selectId(QVariant::fromValue<qlonglong>(dialog.savedJournalId()));
}

void JournalsPage::editSelected() {
    const QVariant id = view_->currentId();
    if (!id.isValid()) return;
    JournalDialog dialog(session_.store(), this, id.toLongLong());
    session_.runDialog(dialog, access::Operation::change_journal, BooksSession::Change::journals);
    // The user may have asked in the dialog for the record that owns this journal. The signal is
    // sent after the dialog has finished, and only when there is an owner to pass on.
    if (dialog.ownerAsked() && dialog.owner()) emit ownerAsked(*dialog.owner());
}

void JournalsPage::deleteSelected() {
    const QVariant id = view_->currentId();
    if (!id.isValid()) return;
    // The question names the journal by id, and the same id is used for the deletion, whatever row
    // is current by then.
    if (QMessageBox::question(this, tr("Delete Journal"), tr("Delete journal %1 and all its lines?").arg(id.toLongLong())) !=
        QMessageBox::Yes) {
        return;
    }
    session_.change(access::Operation::delete_journal, BooksSession::Change::journals, [&] { return ledger::delete_journal(session_.store(), id.toLongLong()); });
}
