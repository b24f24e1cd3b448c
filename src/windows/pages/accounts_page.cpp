/*
 * Shows the chart of accounts with today's balances and lets the user search and change it. load
 * reads the balances and then the accounts; the Debit and Credit columns join the two by account
 * code when a cell is asked for. Adding, editing and toggling act on the account chosen in view_
 * and go through the session, which is told the access operation and the kinds of data changed.
 */
#include "src/windows/pages/accounts_page.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "src/windows/books_session.hpp"
#include "src/windows/dialogs/account_dialog.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/dates.hpp"
#include "shared/reports/reports.hpp"

using namespace tamsadle;
using Account = database::AccountListing;

AccountsPage::AccountsPage(BooksSession& session, QWidget* parent)
    : Page(session, BooksSession::Change::accounts, parent) {
    auto* layout = new QVBoxLayout(this);
    auto* search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("accountSearch"));
    search->setPlaceholderText(tr("Search code, name or category"));
    layout->addWidget(search);
    // The Active and System columns take a copy of this lambda, because their functions are kept
    // in the model and run long after the constructor has returned.
    const auto yes_no = [](bool b) { return b ? tr("Yes") : tr("No"); };
    model_ = new RecordModel<Account>(
        {{tr("Code"), CellKind::text, [](const Account& a) { return QString::fromStdString(a.code); }},
         {tr("Name"), CellKind::text, [](const Account& a) { return QString::fromStdString(a.name); }},
         {tr("Category"), CellKind::text, [](const Account& a) { return QString::fromStdString(a.category); }},
         {tr("Type"), CellKind::text, [](const Account& a) { return QString::fromStdString(a.type.value_or("")); }},
         {tr("Active"), CellKind::text, [yes_no](const Account& a) { return yes_no(a.active); }},
         {tr("System"), CellKind::text, [yes_no](const Account& a) { return yes_no(a.system); }},
         // The balance today, its closings included, on its side as a
         // trial balance shows it.
         {tr("Debit"), CellKind::money, [this](const Account& a) {
              // One signed balance feeds both money columns: 150 shows as 150 under Debit, and -80
              // shows as 80 under Credit. A zero balance, or an account that is not in the map,
              // leaves both cells empty.
              const auto found = balances_.find(a.code);
              return found == balances_.end() || found->second <= 0.0 ? QVariant() : QVariant(found->second);
          }},
         {tr("Credit"), CellKind::money, [this](const Account& a) {
              const auto found = balances_.find(a.code);
              return found == balances_.end() || found->second >= 0.0 ? QVariant() : QVariant(-found->second);
          }}},
        [](const Account& a) { return QString::fromStdString(a.code); }, this);
    view_ = new ListView(model_, this, search);
    view_->setObjectName(QStringLiteral("accountsView"));
    // The Column values are used as positions in the column list given to the model above, so the
    // enum and that list must be kept in the same order.
    view_->sortByColumn(static_cast<int>(Column::code), Qt::AscendingOrder);
    view_->setStretchColumn(static_cast<int>(Column::name));
    layout->addWidget(view_);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(tr("&New Account..."), this);
    auto* edit = new QPushButton(tr("&Edit..."), this);
    auto* toggle = new QPushButton(tr("Activate / &Deactivate"), this);
    requireRight(add, access::Operation::add_account);
    // Without the right to change, Edit shows the account read-only.
    requireRight(toggle, access::Operation::change_account);
    buttons->addWidget(add);
    buttons->addWidget(edit);
    buttons->addWidget(toggle);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &AccountsPage::newAccount);
    connect(edit, &QPushButton::clicked, this, &AccountsPage::editSelected);
    connect(view_, &ListView::opened, this, &AccountsPage::editSelected);
    connect(toggle, &QPushButton::clicked, this, &AccountsPage::toggleSelected);
}

// Remembers the chosen code before the records are replaced and selects it again afterwards.
// balances_ is filled before setRecords because the money columns look into it as soon as the new
// rows are drawn or compared.
void AccountsPage::load() {
    if (!session_.isOpen()) return;
    const QVariant current = view_->currentId();
    balances_ = reports::account_balances(session_.store(), dates::today_iso());
    model_->setRecords(listing::list_accounts(session_.store()));
    view_->selectId(current);
}

void AccountsPage::newAccount() {
    // Names banking as changed as well as accounts, whereas an edit in editSelected names accounts
    // only.
    AccountDialog dialog(session_.store(), {}, this);
    session_.runDialog(dialog, access::Operation::add_account, BooksSession::Change::accounts | BooksSession::Change::banking);
}

void AccountsPage::editSelected() {
    const QString code = view_->currentId().toString();
    // With no row chosen the id is an invalid variant, which turns into an empty string, so the
    // slot ends here without opening a dialog.
    if (code.isEmpty()) return;
    AccountDialog dialog(session_.store(), code, this);
    session_.runDialog(dialog, access::Operation::change_account, BooksSession::Change::accounts);
}

// Looks the account up in the store again and flips the state found there, not the one the list
// happens to show. An account that can no longer be found is left alone. The lambda holds code and
// account by reference, so the change has to run before the slot returns.
void AccountsPage::toggleSelected() {
    const std::string code = view_->currentId().toString().toStdString();
    if (code.empty()) return;
    const auto account = listing::find_account(session_.store(), code);
    if (!account) return;
    session_.change(access::Operation::change_account, BooksSession::Change::accounts,
                    [&] { return ledger::set_account_active(session_.store(), code, !account->active); });
}
