/*
 * Lets the user browse one side of the books, sales or purchases, as a filtered list of documents
 * or of money received or paid. The constructor builds the filter row, the buttons, the two paged
 * lists and the activity pane, and connects them last. kind_ decides which list is in use: a
 * document kind, or empty for receipts and payments. load() refills the party and status choices
 * and ends in filter(), which turns the widgets into a ListQuery through query() and gives the
 * model in use a new source to read pages and totals from. Choosing a row then refreshes the
 * activity pane and the actions.
 */
#include "src/windows/pages/documents_page.hpp"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/access/operations.hpp"
#include "shared/database/document_rules.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;
using database::Document;
using database::DocumentKind;
using database::ListQuery;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// ISO text (yyyy-MM-dd) of the local date; both the overdue test in the status column and query()
// take today from here, so the two agree.
QString today() { return QDate::currentDate().toString(Qt::ISODate); }

// The order of the lists' columns in the core's terms.
constexpr ListQuery::Order DOCUMENT_ORDER[] = {ListQuery::Order::number, ListQuery::Order::date,
                                               ListQuery::Order::party,  ListQuery::Order::due,
                                               ListQuery::Order::currency, ListQuery::Order::total,
                                               ListQuery::Order::outstanding, ListQuery::Order::status};
// Indexed by column position, so the entries must keep the sequence of MoneyColumn. The Invoice or
// Bill column, index 3, is sent as Order::status; On Account, index 8, has no entry and is sorted
// by date.
constexpr ListQuery::Order MONEY_ORDER[] = {ListQuery::Order::number,    ListQuery::Order::date,
                                            ListQuery::Order::party,     ListQuery::Order::status,
                                            ListQuery::Order::reference, ListQuery::Order::method,
                                            ListQuery::Order::currency,  ListQuery::Order::total};

// A page of what the filter chooses, sorted by a column of the list.
template <std::size_t N>
ListQuery page_of(ListQuery query, const ListQuery::Order (&orders)[N], std::size_t offset, std::size_t limit,
                  int column, Qt::SortOrder order) {
    // A column without an entry falls back to the date: -1, or column 8 of the money list, where N
    // is 8.
    query.order = column >= 0 && static_cast<std::size_t>(column) < N ? orders[column] : ListQuery::Order::date;
    query.descending = order == Qt::DescendingOrder;
    query.offset = offset;
    query.limit = limit;
    return query;
}
}  // namespace

// Nothing is read from the books here: the models get their first source when filter() runs. The
// change flags given to Page name what this page depends on: documents, parties and closings.
DocumentsPage::DocumentsPage(BooksSession& session, database::PartyKind side, QWidget* parent)
    : Page(session, BooksSession::Change::documents | BooksSession::Change::parties | BooksSession::Change::closings,
           parent),
      side_(side),
      feature_(side == database::PartyKind::customer ? access::Feature::sales : access::Feature::purchases) {
    const bool sales = side == database::PartyKind::customer;
    const QString prefix = sales ? QStringLiteral("sales") : QStringLiteral("purchases");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buildFilters(prefix, sales));
    layout->addLayout(buildToolbar(prefix, sales));
    // Must come before the splitter is filled, as it creates stack_.
    buildLists(prefix, sales);
    QWidget* activity = buildActivityPane(prefix);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(stack_);
    split->addWidget(activity);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    // Needs the filter widgets and both views, so it follows all the build steps.
    connectFilters();
    // The first entry is a document kind, because buildFilters adds the receipts or payments entry
    // last. kind_ is set directly rather than through showKind(), which would refresh the page
    // during construction.
    kind_ = static_cast<DocumentKind>(kinds_->itemData(0).toInt());
    enableActions();
}

// What is listed: kind, status, party, dates, text.
QHBoxLayout* DocumentsPage::buildFilters(const QString& prefix, bool sales) {
    auto* filters = new QHBoxLayout;
    kinds_ = new QComboBox(this);
    kinds_->setObjectName(prefix + QStringLiteral("Kind"));
    // Only the kinds whose party is on this page's side are offered, so one class serves both
    // sales and purchases.
    for (const auto kind : database::ALL_DOCUMENT_KINDS) {
        if (database::kind_info(kind).party == side_) {
            kinds_->addItem(q(std::string(database::kind_info(kind).title)) + QLatin1Char('s'), static_cast<int>(kind));
        }
    }
    // -1 stands for "no document kind"; showKind() looks for the same value, and the handler in
    // connectFilters() turns any negative value into an empty kind.
    kinds_->addItem(sales ? tr("Receipts") : tr("Payments"), -1);
    status_ = new QComboBox(this);
    status_->setObjectName(prefix + QStringLiteral("Status"));
    status_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    party_ = new QComboBox(this);
    party_->setObjectName(prefix + QStringLiteral("Party"));
    // Making the box editable is what gives it a completer, so this must come before the
    // completer() calls below. NoInsert keeps typed text from becoming an entry, and MatchContains
    // finds a party by any part of its code or name.
    party_->setEditable(true);
    party_->setInsertPolicy(QComboBox::NoInsert);
    party_->completer()->setCompletionMode(QCompleter::PopupCompletion);
    party_->completer()->setFilterMode(Qt::MatchContains);
    party_->setMinimumContentsLength(18);
    // A null date leaves this end of the range open; query() sends a bound only for a valid date.
    from_ = new DateField(QDate(), this);
    from_->setObjectName(prefix + QStringLiteral("From"));
    to_ = new DateField(QDate(), this);
    to_->setObjectName(prefix + QStringLiteral("To"));
    from_->lineEdit()->setPlaceholderText(tr("From"));
    to_->lineEdit()->setPlaceholderText(tr("To"));
    search_ = new QLineEdit(this);
    search_->setObjectName(prefix + QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    search_->setPlaceholderText(tr("Search number, %1 or reference").arg(sales ? tr("customer") : tr("supplier")));
    filters->addWidget(kinds_);
    filters->addWidget(status_);
    filters->addWidget(party_);
    filters->addWidget(new QLabel(tr("Dates"), this));
    filters->addWidget(from_);
    filters->addWidget(to_);
    filters->addWidget(search_, 1);
    return filters;
}

// What can be done: the buttons and the More menu, each wired to its action.
QHBoxLayout* DocumentsPage::buildToolbar(const QString& prefix, bool sales) {
    auto* bar = new QHBoxLayout;
    auto* add = new QPushButton(tr("&New..."), this);
    auto* open = new QPushButton(tr("&Open..."), this);
    issue_ = new QPushButton(tr("&Issue"), this);
    pay_ = new QPushButton(sales ? tr("Record &Receipt...") : tr("Record &Payment..."), this);
    void_ = new QPushButton(tr("&Void"), this);
    more_ = new QToolButton(this);
    more_->setText(tr("&More"));
    more_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more_);
    convert_ = menu->addAction(tr("&Convert..."));
    accept_ = menu->addAction(sales ? tr("Acc&ept") : tr("Mark Recei&ved"));
    decline_ = menu->addAction(sales ? tr("Dec&line") : tr("Cance&l Order"));
    duplicate_ = menu->addAction(tr("D&uplicate..."));
    credit_ = menu->addAction(sales ? tr("&Credit Note...") : tr("&Debit Note..."));
    attach_ = menu->addAction(tr("&Attach File..."));
    open_attachment_ = menu->addAction(tr("Open A&ttachment"));
    menu->addSeparator();
    pdf_ = menu->addAction(tr("Save as P&DF..."));
    print_ = menu->addAction(tr("Pri&nt..."));
    email_ = menu->addAction(tr("&E-mail..."));
    reminders_ = menu->addAction(tr("Send &Reminders..."));
    delete_money_ = menu->addAction(tr("De&lete"));
    allocate_ = menu->addAction(tr("&Allocate..."));
    allocate_->setObjectName(prefix + QStringLiteral("Allocate"));
    allocate_->setToolTip(tr("Set what is on account against an open document"));
    more_->setMenu(menu);
    for (auto* b : {add, open, issue_, pay_, void_}) bar->addWidget(b);
    // New does not depend on what is chosen in the list, so its right is attached once here.
    requireRight(add, needOf(access::Operation::add_document));
    bar->addWidget(more_);
    bar->addStretch(1);

    connect(add, &QPushButton::clicked, this, &DocumentsPage::newDocument);
    connect(open, &QPushButton::clicked, this, &DocumentsPage::openSelected);
    connect(issue_, &QPushButton::clicked, this, &DocumentsPage::issueSelected);
    connect(pay_, &QPushButton::clicked, this, &DocumentsPage::recordMoney);
    connect(void_, &QPushButton::clicked, this, &DocumentsPage::voidSelected);
    connect(convert_, &QAction::triggered, this, &DocumentsPage::convertSelected);
    // Wrapped in a lambda because triggered() carries a checked flag of its own: connected
    // directly, that flag would arrive as the answer, and it is false for an action that is not
    // checkable.
    connect(accept_, &QAction::triggered, this, [this] { answerSelected(true); });
    connect(decline_, &QAction::triggered, this, [this] { answerSelected(false); });
    connect(duplicate_, &QAction::triggered, this, &DocumentsPage::duplicateSelected);
    connect(credit_, &QAction::triggered, this, &DocumentsPage::creditSelected);
    // The lambda drops the checked flag and lets the default empty file name apply, which makes
    // attachToSelected() ask for a file. savePdf() below is wrapped for the same reason.
    connect(attach_, &QAction::triggered, this, [this] { attachToSelected(); });
    connect(open_attachment_, &QAction::triggered, this, &DocumentsPage::openAttachment);
    connect(delete_money_, &QAction::triggered, this, &DocumentsPage::deleteMoney);
    connect(allocate_, &QAction::triggered, this, &DocumentsPage::allocateSelected);
    connect(pdf_, &QAction::triggered, this, [this] { savePdf(); });
    connect(print_, &QAction::triggered, this, &DocumentsPage::printSelected);
    connect(email_, &QAction::triggered, this, &DocumentsPage::emailSelected);
    connect(reminders_, &QAction::triggered, this, &DocumentsPage::sendReminders);
    return bar;
}

// The documents of the kind shown, and the receipts or payments, a page at a time.
void DocumentsPage::buildLists(const QString& prefix, bool sales) {
    // Both models do their reading through this, so a page fetched later, while scrolling for
    // example, goes through read() just as load() does.
    const auto runner = [this](const std::function<void()>& work) { return read(tr("Reading the list..."), work); };
    // The columns must stay in the sequence of Column and DOCUMENT_ORDER: the clicked column's
    // index is what page_of() looks up. A document without an outstanding amount shows an empty
    // cell, not zero.
    documents_ = new PagedModel<Document>(
        {{tr("Number"), CellKind::text, [](const Document& d) { return q(d.number); }},
         {tr("Date"), CellKind::text, [](const Document& d) { return q(d.date); }},
         {sales ? tr("Customer") : tr("Supplier"), CellKind::text, [](const Document& d) { return q(d.party_name); }},
         {tr("Due"), CellKind::text, [](const Document& d) { return q(d.due_date); }},
         {tr("Currency"), CellKind::text, [](const Document& d) { return q(d.currency); }},
         {tr("Total"), CellKind::money, [](const Document& d) { return d.total; }},
         {tr("Outstanding"), CellKind::money,
          [](const Document& d) { return d.outstanding ? QVariant(*d.outstanding) : QVariant(); }},
         {tr("Status"), CellKind::text, [](const Document& d) {
              // Overdue is worked out from the document and today's date when the cell is asked
              // for; otherwise the stored status is shown as it is.
              return database::is_overdue(d, today().toStdString()) ? tr("Overdue") : q(d.status);
          }}},
        [](const Document& d) { return QVariant::fromValue<qlonglong>(d.id); }, runner, this);
    // The model and the view below are given the same starting order, newest first, so what is
    // read matches what the view sorts by.
    documents_->setOrder(static_cast<int>(Column::date), Qt::DescendingOrder);
    documents_view_ = new ListView(documents_, this);
    documents_view_->setObjectName(prefix + QStringLiteral("DocumentsView"));
    documents_view_->sortInModel(static_cast<int>(Column::date), Qt::DescendingOrder);
    documents_view_->setStretchColumn(static_cast<int>(Column::party));
    using Money = database::MoneyRecord;
    // Here too the sequence must match MoneyColumn and MONEY_ORDER. Money not tied to a document
    // shows "On account" in the fourth column, while the last column shows what is still
    // unallocated and stays empty when nothing is left.
    money_ = new PagedModel<Money>(
        {{tr("Number"), CellKind::text, [](const Money& m) { return q(m.number); }},
         {tr("Date"), CellKind::text, [](const Money& m) { return q(m.date); }},
         {sales ? tr("Customer") : tr("Supplier"), CellKind::text, [](const Money& m) { return q(m.party_name); }},
         {sales ? tr("Invoice") : tr("Bill"), CellKind::text,
          [](const Money& m) { return m.document_id ? q(m.document_number) : tr("On account"); }},
         {tr("Reference"), CellKind::text, [](const Money& m) { return q(m.reference); }},
         {tr("Method"), CellKind::text, [](const Money& m) { return q(m.method); }},
         {tr("Currency"), CellKind::text, [](const Money& m) { return q(m.currency); }},
         {tr("Amount"), CellKind::money, [](const Money& m) { return m.amount; }},
         {tr("On Account"), CellKind::money,
          [](const Money& m) { return database::is_money_left(m.unallocated) ? QVariant(m.unallocated) : QVariant(); }}},
        [](const Money& m) { return QVariant::fromValue<qlonglong>(m.id); }, runner, this);
    money_->setOrder(static_cast<int>(MoneyColumn::date), Qt::DescendingOrder);
    money_view_ = new ListView(money_, this);
    money_view_->setObjectName(prefix + QStringLiteral("MoneyView"));
    money_view_->sortInModel(static_cast<int>(MoneyColumn::date), Qt::DescendingOrder);
    money_view_->setStretchColumn(static_cast<int>(MoneyColumn::party));
    // The sequence of the two widgets matters: load() shows index 0 for documents and index 1 for
    // money.
    stack_ = new QStackedWidget(this);
    stack_->addWidget(documents_view_);
    stack_->addWidget(money_view_);
}

// What happened to the chosen document.
QWidget* DocumentsPage::buildActivityPane(const QString& prefix) {
    using Activity = database::DocumentActivity;
    activity_ = new RecordModel<Activity>(
        {{tr("When"), CellKind::text, [](const Activity& a) { return q(a.when); }},
         {tr("What"), CellKind::text, [](const Activity& a) { return q(a.type); }},
         {tr("Details"), CellKind::text, [](const Activity& a) { return q(a.description); }},
         {tr("By"), CellKind::text, [](const Activity& a) { return q(a.user); }}},
        [](const Activity& a) { return q(a.when); }, this);
    auto* activity_view = new ListView(activity_, this);
    activity_view->setObjectName(prefix + QStringLiteral("ActivityView"));
    // Entries stay in the sequence list_document_activity() returns them.
    activity_view->keepModelOrder();
    // Column 2 is Details, the longest text.
    activity_view->setStretchColumn(2);
    return activity_view;
}

// The filters read the list again when changed; choosing in a list shows
// what the choice allows.
void DocumentsPage::connectFilters() {
    // Typing waits for a pause before the list is read again.
    typing_ = new QTimer(this);
    // Each start() restarts the running countdown, so letters typed 100 ms apart cause one read,
    // 250 ms after the last of them.
    typing_->setSingleShot(true);
    typing_->setInterval(250);
    connect(typing_, &QTimer::timeout, this, &DocumentsPage::filter);
    connect(search_, &QLineEdit::textChanged, typing_, qOverload<>(&QTimer::start));
    for (auto* field : {from_, to_}) {
        connect(field->lineEdit(), &QLineEdit::textChanged, this, [this, field] {
            // A half-typed date starts no read; the list waits until the text is a valid date or
            // the field is empty again.
            if (field->lineEdit()->text().trimmed().isEmpty() || field->date().isValid()) typing_->start();
        });
    }
    // activated is emitted for the user's choices only, so the setCurrentIndex() calls in load(),
    // showKind() and filterBy() do not come back here or to the two connections below and read the
    // list again.
    connect(kinds_, qOverload<int>(&QComboBox::activated), this, [this] {
        const int value = kinds_->currentData().toInt();
        showKind(value < 0 ? std::nullopt : std::optional(static_cast<DocumentKind>(value)));
    });
    connect(status_, qOverload<int>(&QComboBox::activated), this, &DocumentsPage::filter);
    connect(party_, qOverload<int>(&QComboBox::activated), this, &DocumentsPage::filter);
    // Emptying the party box by hand emits no activated signal, so this puts it back on the "All"
    // entry and reads the list without a party.
    connect(party_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (party_->currentText().trimmed().isEmpty()) {
            party_->setCurrentIndex(0);
            filter();
        }
    });
    // Documents have an activity pane to update as well; the money list below has none, so only
    // its actions follow the choice.
    connect(documents_view_, &ListView::currentChanged, this, [this] {
        showActivity();
        enableActions();
    });
    connect(money_view_, &ListView::currentChanged, this, &DocumentsPage::enableActions);
    connect(documents_view_, &ListView::opened, this, &DocumentsPage::openSelected);
}

// Used by the kind box and by callers outside the page, so it also moves the box to the kind asked
// for when that differs.
void DocumentsPage::showKind(std::optional<DocumentKind> kind) {
    kind_ = kind;
    const int index = kinds_->findData(kind ? static_cast<int>(*kind) : -1);
    if (index != kinds_->currentIndex()) kinds_->setCurrentIndex(index);
    // Statuses belong to a kind. The reset must come before the refresh, because load() carries
    // the chosen status over by its text.
    status_->setCurrentIndex(0);
    refresh();
}

void DocumentsPage::forgetChoices() {
    search_->clear();
    from_->lineEdit()->clear();
    to_->lineEdit()->clear();
    party_->setCurrentIndex(0);
    status_->setCurrentIndex(0);
    // Clearing the text fields above starts the typing timer through their textChanged signals;
    // stopping it last prevents a delayed read.
    typing_->stop();
}

// The id kept as item data identifies the party, and one already listed is not added twice. The
// text must tell parties apart too, since query() finds the entry by its text.
void DocumentsPage::addPartyChoice(const database::PartyListing& p) {
    if (party_->findData(QVariant::fromValue<qlonglong>(p.id)) < 0) {
        party_->addItem(q(p.code + "  " + p.name), QVariant::fromValue<qlonglong>(p.id));
    }
}

// Rebuilds the choices, restores what was chosen, then reads the list. Does nothing while no books
// are open.
void DocumentsPage::load() {
    if (!session_.isOpen()) return;
    stack_->setCurrentIndex(kind_ ? 0 : 1);
    // Receipts and payments are not filtered by status, so the box is hidden for them.
    status_->setVisible(kind_.has_value());
    // The parties and statuses to choose from, the choices kept.
    const QVariant chosen_party = party_->currentData();
    // Kept as text, because the same status may stand at another index once the box is refilled.
    const QString chosen_status = status_->currentText();
    std::vector<database::PartyListing> parties;
    std::vector<std::string> statuses;
    // Everything is read into local lists first. If reading fails, the function returns before the
    // boxes are cleared, so the old choices stay.
    if (!read(tr("Reading the list..."), [&] {
            // The first parties by code to choose from (the search box finds
            // any party's documents by its code or name), and the one chosen.
            database::PartyQuery first;
            first.limit = PARTY_CHOICES;
            parties = trade::list_parties(session_.store(), side_, first);
            // Only a full list can have left the chosen party out. With 1,999 parties returned,
            // all are there; with exactly PARTY_CHOICES the chosen one is looked up as well, and
            // addPartyChoice() drops it if it was already listed.
            if (chosen_party.isValid() && parties.size() == PARTY_CHOICES) {
                if (auto p = trade::find_party(session_.store(), side_, chosen_party.toLongLong())) parties.push_back(*p);
            }
            if (kind_) statuses = trade::document_statuses(session_.store(), *kind_);
        })) {
        return;
    }
    party_->clear();
    // The "All" entry must be at index 0 and carries no id: query() treats index 0 as no party
    // filter.
    party_->addItem(side_ == database::PartyKind::customer ? tr("All customers") : tr("All suppliers"));
    for (const auto& p : parties) addPartyChoice(p);
    // findData() gives -1 for a party that is gone, and max() turns that into 0, the "All" entry.
    // The status below is restored the same way.
    party_->setCurrentIndex(std::max(0, party_->findData(chosen_party)));
    status_->clear();
    status_->addItem(tr("All statuses"));
    // These two are computed states rather than stored statuses; query() recognises them by the
    // same translated text and sends them as a State.
    if (kind_ == DocumentKind::invoice || kind_ == DocumentKind::bill) {
        status_->addItem(tr("Outstanding"));
        status_->addItem(tr("Overdue"));
    }
    for (const auto& s : statuses) status_->addItem(q(s));
    status_->setCurrentIndex(std::max(0, status_->findText(chosen_status)));
    filter();
}

// Reads the widgets as they stand into the core's terms. A filter that is empty or incomplete is
// left out, which widens the list instead of emptying it.
ListQuery DocumentsPage::query() const {
    ListQuery query;
    query.today = today().toStdString();
    query.search = search_->text().trimmed().toStdString();
    if (from_->date().isValid()) query.from = from_->isoText().toStdString();
    if (to_->date().isValid()) query.to = to_->isoText().toStdString();
    // Looked up by text because typing in an editable box does not move its current index. A
    // half-typed name gives -1 and "All" gives 0, and neither sets a party.
    const int party = party_->findText(party_->currentText());
    if (party > 0) query.party_id = party_->itemData(party).toLongLong();
    if (status_->currentIndex() > 0) {
        const QString status = status_->currentText();
        if (status == tr("Outstanding")) {
            query.state = ListQuery::State::outstanding;
        } else if (status == tr("Overdue")) {
            query.state = ListQuery::State::overdue;
        } else {
            query.status = status.toStdString();
        }
    }
    return query;
}

// The status is matched against the entries now in the box, so the wanted kind must be shown and
// loaded first; an unknown status falls back to all.
void DocumentsPage::filterBy(const QString& status, std::optional<std::int64_t> party, const QDate& from,
                             const QDate& to) {
    status_->setCurrentIndex(std::max(0, status_->findText(status)));
    // A party beyond the first PARTY_CHOICES has no entry yet, so it is fetched and added before
    // it can be chosen.
    if (party && party_->findData(QVariant::fromValue<qlonglong>(*party)) < 0 && session_.isOpen()) {
        if (auto p = trade::find_party(session_.store(), side_, *party)) addPartyChoice(*p);
    }
    party_->setCurrentIndex(party ? std::max(0, party_->findData(QVariant::fromValue<qlonglong>(*party))) : 0);
    from_->setDate(from);
    to_->setDate(to);
    // An invalid date means an open end, so the field's text is emptied to show none.
    if (!from.isValid()) from_->lineEdit()->clear();
    if (!to.isValid()) to_->lineEdit()->clear();
    // Reads at once, and stops the typing timer that the date changes above may have started, so
    // the list is not read a second time.
    filter();
}

std::size_t DocumentsPage::listed() const { return kind_ ? documents_->total() : money_->total(); }

// Gives the model in use a new source built from the present filter; the other model keeps its old
// one until its list is shown.
void DocumentsPage::filter() {
    typing_->stop();
    if (!session_.isOpen()) return;
    auto& store = session_.store();
    // Copied into the sources below, because pages are fetched later, when the widgets may already
    // say something else. Every page and the total thus follow the same filter. The store is held
    // by reference and must outlive the source.
    const ListQuery chosen = query();
    if (!kind_) {
        const auto money = side_ == database::PartyKind::customer ? database::MoneyKind::receipt
                                                                  : database::MoneyKind::payment;
        money_->setSource(
            [&store, chosen, money](std::size_t offset, std::size_t limit, int column, Qt::SortOrder order) {
                return trade::list_money(store, money, page_of(chosen, MONEY_ORDER, offset, limit, column, order));
            },
            [&store, chosen, money] { return trade::count_money(store, money, chosen); });
        money_view_->selectFirstWhenNone();
        // Money has no activity, so entries left from a document are removed.
        activity_->setRecords({});
        enableActions();
        return;
    }
    // Taken before the source is replaced, so the same document can be chosen again afterwards; if
    // none is chosen then, the first row is.
    const QVariant current = documents_view_->currentId();
    const DocumentKind kind = *kind_;
    documents_->setSource(
        [&store, chosen, kind](std::size_t offset, std::size_t limit, int column, Qt::SortOrder order) {
            return trade::list_documents(store, kind, page_of(chosen, DOCUMENT_ORDER, offset, limit, column, order));
        },
        [&store, chosen, kind] { return trade::count_documents(store, kind, chosen); });
    documents_view_->selectId(current);
    documents_view_->selectFirstWhenNone();
    // Called directly so that the pane and the actions match the new list whether or not the view
    // reported a change of row.
    showActivity();
    enableActions();
}

BooksSession::Need DocumentsPage::needOf(access::Operation operation) const { return {operation, side_}; }

// Empty while documents are shown, even if a row is still current in the hidden money list. The
// search covers the records the model holds, and the result is a copy that outlasts a new reading
// of the list.
std::optional<database::MoneyRecord> DocumentsPage::selectedMoney() {
    const QVariant id = money_view_->currentId();
    if (kind_ || !id.isValid()) return std::nullopt;
    for (const auto& m : money_->records()) {
        if (m.id == id.toLongLong()) return m;
    }
    return std::nullopt;
}

// The counterpart of selectedMoney(): empty while receipts or payments are shown, so a document
// action cannot act on a row of the hidden list.
std::optional<Document> DocumentsPage::selected() {
    const QVariant id = documents_view_->currentId();
    if (!kind_ || !id.isValid()) return std::nullopt;
    for (const auto& d : documents_->records()) {
        if (d.id == id.toLongLong()) return d;
    }
    return std::nullopt;
}

// With no document chosen the pane is emptied. The kind is passed along with the id to name the
// document.
void DocumentsPage::showActivity() {
    const auto d = selected();
    activity_->setRecords(d ? trade::list_document_activity(session_.store(), d->kind, d->id)
                            : std::vector<database::DocumentActivity>{});
}
