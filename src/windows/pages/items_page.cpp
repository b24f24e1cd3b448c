/*
 * Lists the items with their price, account and status, and passes adding, changing and switching
 * them on or off to the session with the right needed. Saves announce a change of parties, which
 * is one of the changes the page is registered for. load() then reads the list again and puts the
 * selection back by id.
 */
#include "src/windows/pages/items_page.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/windows/dialogs/item_dialog.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;
using Item = database::ItemListing;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

ItemsPage::ItemsPage(BooksSession& session, QWidget* parent)
    : Page(session, BooksSession::Change::parties | BooksSession::Change::accounts, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("itemSearch"));
    search->setPlaceholderText(tr("Search items"));
    auto* add = new QPushButton(tr("&New Item..."), this);
    auto* edit = new QPushButton(tr("&Open..."), this);
    auto* active = new QPushButton(tr("&Activate / Deactivate"), this);
    // New and Activate are tied to their rights here. Open is not, and its dialog is run with the
    // right to change instead.
    requireRight(add, access::Operation::add_item);
    requireRight(active, access::Operation::change_item);
    bar->addWidget(search, 1);
    bar->addWidget(add);
    bar->addWidget(edit);
    bar->addWidget(active);
    layout->addLayout(bar);
    items_ = new RecordModel<Item>(
        {{tr("Code"), CellKind::text, [](const Item& i) { return q(i.code); }},
         {tr("Name"), CellKind::text, [](const Item& i) { return q(i.name); }},
         {tr("Type"), CellKind::text, [](const Item& i) { return q(i.type); }},
         {tr("Description"), CellKind::text, [](const Item& i) { return q(i.description); }},
         {tr("Unit price"), CellKind::money, [](const Item& i) { return i.unit_price; }},
         {tr("Account"), CellKind::text, [](const Item& i) { return q(i.account_code); }},
         {tr("Status"), CellKind::text, [](const Item& i) { return i.active ? tr("Active") : tr("Inactive"); }}},
        [](const Item& i) { return QVariant::fromValue<qlonglong>(i.id); }, this);
    view_ = new ListView(items_, this, search);
    view_->setObjectName(QStringLiteral("itemsView"));
    // The Column values are used as positions, so they must follow the order of the columns given
    // to the model above.
    view_->sortByColumn(static_cast<int>(Column::code), Qt::AscendingOrder);
    view_->setStretchColumn(static_cast<int>(Column::description));
    layout->addWidget(view_, 1);
    connect(view_, &ListView::opened, this, &ItemsPage::editSelected);
    connect(add, &QPushButton::clicked, this, &ItemsPage::newItem);
    connect(edit, &QPushButton::clicked, this, &ItemsPage::editSelected);
    connect(active, &QPushButton::clicked, this, &ItemsPage::toggleActive);
}

void ItemsPage::load() {
    if (!session_.isOpen()) return;
    // Remembered before the rows are replaced. If that item is no longer listed,
    // selectFirstWhenNone() provides for a current row.
    const QVariant current = view_->currentId();
    items_->setRecords(trade::list_items(session_.store()));
    view_->selectId(current);
    view_->selectFirstWhenNone();
}

void ItemsPage::newItem() {
    if (!session_.isOpen()) return;
    ItemDialog dialog(session_.store(), this);
    if (session_.runDialog(dialog, access::Operation::add_item, BooksSession::Change::parties)) {
        // Done after runDialog() has returned true, when there is a saved id to select.
        view_->selectId(QVariant::fromValue<qlonglong>(dialog.savedId()));
    }
}

void ItemsPage::editSelected() {
    const QVariant id = view_->currentId();
    if (!id.isValid()) return;
    ItemDialog dialog(session_.store(), this, id.toLongLong());
    session_.runDialog(dialog, access::Operation::change_item, BooksSession::Change::parties);
}

void ItemsPage::toggleActive() {
    const QVariant id = view_->currentId();
    if (!id.isValid()) return;
    // The item is read again from the store, so the switch reverses its stored state and not the
    // one the list happened to show. An item that is gone is left at that.
    const auto item = trade::find_item(session_.store(), id.toLongLong());
    if (!item) return;
    session_.change(access::Operation::change_item, BooksSession::Change::parties, [&] { return trade::set_item_active(session_.store(), item->id, !item->active); });
}
