/*
 * Brings together bank accounts, the lines of the chosen account and exchange rates. Choosing an
 * account, or a pause in typing a search, leads to showLines, which gives the paged model a new
 * source for that account and search text; load refills the accounts and rates and ends in the
 * same place. The reconciliation dates of the lines sit in a map shared between the page and a
 * column of the lines model. Changes go through the session with an access operation, or through
 * dialogs that are given the session itself.
 */
#include "src/windows/pages/banking_page.hpp"

#include <QGroupBox>
#include <cmath>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "src/windows/books_session.hpp"
#include "src/windows/dialogs/bank_account_dialog.hpp"
#include "src/windows/dialogs/bank_line_dialog.hpp"
#include "src/windows/dialogs/bank_rules_dialog.hpp"
#include "src/windows/dialogs/rate_dialog.hpp"
#include "src/windows/dialogs/reconcile_dialog.hpp"
#include "src/windows/dialogs/statement_import_dialog.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"

using namespace tamsadle;
using Bank = database::BankAccountListing;
using Line = database::BankLineListing;
using Rate = database::RateListing;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

// Puts the list above a row of buttons inside a titled box. The list takes the spare height, and
// the stretch at the end of the row keeps the buttons to the left. The layouts also make the box
// the parent of the list and the buttons, whatever parent they were created with.
QWidget* group(const QString& title, QWidget* list, const QList<QPushButton*>& buttons, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    for (auto* button : buttons) row->addWidget(button);
    row->addStretch(1);
    layout->addLayout(row);
    return box;
}
}  // namespace

// Registers the page for banking, rates and closings, then builds the models and views before the
// splitters that hold them. The signals of the views are connected last, when the members that the
// slots use have been set.
BankingPage::BankingPage(BooksSession& session, QWidget* parent)
    : Page(session, BooksSession::Change::banking | BooksSession::Change::rates | BooksSession::Change::closings, parent) {
    accounts_ = new RecordModel<Bank>(
        {{tr("Name"), CellKind::text, [](const Bank& b) { return q(b.name); }},
         {tr("Bank"), CellKind::text, [](const Bank& b) { return q(b.bank_name); }},
         {tr("Account number"), CellKind::text, [](const Bank& b) { return q(b.account_number); }},
         {tr("Currency"), CellKind::text, [](const Bank& b) { return q(b.currency); }},
         {tr("Chart account"), CellKind::text, [](const Bank& b) { return q(b.coa_code.value_or("")); }},
         {tr("Lines"), CellKind::text, [](const Bank& b) { return QVariant::fromValue<qlonglong>(b.line_count); }},
         {tr("Balance"), CellKind::money, [this](const Bank& b) {
              // Empty, not zero, when no balance was read for the account. load clears the map
              // before reading, so a reading that does not finish leaves gaps here and not
              // yesterday's or another company's figures.
              const auto found = bankBalances_.find(b.id);
              return found == bankBalances_.end() ? QVariant() : QVariant(found->second);
          }}},
        [](const Bank& b) { return QVariant::fromValue<qlonglong>(b.id); }, this);
    accountsView_ = new ListView(accounts_, this);
    accountsView_->setObjectName(QStringLiteral("bankAccountsView"));
    accountsView_->keepModelOrder();
    accountsView_->setStretchColumn(0);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("bankLinesSearch"));
    search_->setClearButtonEnabled(true);
    search_->setPlaceholderText(tr("Search the lines: date, description, nominal code or amount"));
    // Handed to the paged model so that its reading of lines runs through the page's own read,
    // with this message.
    const auto runner = [this](const std::function<void()>& work) { return read(tr("Reading the bank lines..."), work); };
    lines_ = new PagedModel<Line>(
        {{tr("Date"), CellKind::text, [](const Line& l) { return q(l.date); }},
         {tr("Description"), CellKind::text, [](const Line& l) { return q(l.description); }},
         {tr("In"), CellKind::money, [](const Line& l) { return l.amount > 0 ? QVariant(l.amount) : QVariant(); }},
         {tr("Out"), CellKind::money, [](const Line& l) { return l.amount < 0 ? QVariant(-l.amount) : QVariant(); }},
         {tr("Nominal"), CellKind::text, [](const Line& l) { return q(l.nominal_code); }},
         {tr("Balance"), CellKind::money, [](const Line& l) { return l.running_balance; }},
         {tr("Reconciled"), CellKind::text,
          [held = reconciled_](const Line& l) {
              // held is a copy of the shared pointer, so this looks into the very map that
              // showLines refills. The page must therefore change the contents of that map and
              // never point reconciled_ at a new one, or this column would go on showing the old
              // dates.
              const auto found = held->find(l.id);
              return found == held->end() ? QVariant() : QVariant(q(found->second));
          }},
         // The line's VAT code and the VAT in its amount.
         {tr("VAT"), CellKind::text, [](const Line& l) {
              // The VAT is shown without its sign, so a line with VAT of -20 shows its code
              // followed by 20. The In and Out columns already tell the direction. A line without
              // a VAT code has an empty cell.
              return l.vat_code ? QVariant(q(*l.vat_code + " " + money::format_amount(std::abs(l.vat)))) : QVariant();
          }}},
        [](const Line& l) { return QVariant::fromValue<qlonglong>(l.id); }, runner, this);
    // Newest first, as a bank shows them; the date's heading turns the order round.
    lines_->setOrder(static_cast<int>(LineColumn::date), Qt::DescendingOrder);
    linesView_ = new ListView(lines_, this);
    linesView_->setObjectName(QStringLiteral("bankLinesView"));
    // Only the date heading is offered for sorting. The page function in showLines ignores the
    // column number it is given and looks at the direction alone, so another sortable column would
    // need support there first.
    linesView_->sortInModel(static_cast<int>(LineColumn::date), Qt::DescendingOrder, {static_cast<int>(LineColumn::date)});
    linesView_->setStretchColumn(static_cast<int>(LineColumn::description));
    // Typing waits for a pause before the lines are read again.
    typing_ = new QTimer(this);
    // Each change of the text starts the timer afresh, so showLines runs once, 250 ms after the
    // last key. The empty qOverload picks the start() without an argument, which keeps the
    // interval set here.
    typing_->setSingleShot(true);
    typing_->setInterval(250);
    connect(typing_, &QTimer::timeout, this, &BankingPage::showLines);
    connect(search_, &QLineEdit::textChanged, typing_, qOverload<>(&QTimer::start));
    // A rate has no number of its own, so its id is the currency and the starting date joined by a
    // bar, as in USD|date. deleteExchangeRate takes the id apart again, so the two must agree on
    // the bar and the order of the parts.
    rates_ = new RecordModel<Rate>(
        {{tr("Currency"), CellKind::text, [](const Rate& r) { return q(r.currency); }},
         {tr("From"), CellKind::text, [](const Rate& r) { return q(r.effective_date); }},
         {tr("Rate"), CellKind::text, [](const Rate& r) { return QString::number(r.rate, 'f', 6); }},
         {tr("Source"), CellKind::text, [](const Rate& r) { return q(r.source); }}},
        [](const Rate& r) { return q(r.currency + "|" + r.effective_date); }, this);
    ratesView_ = new ListView(rates_, this);
    ratesView_->setObjectName(QStringLiteral("ratesView"));
    ratesView_->sortByColumn(1, Qt::DescendingOrder);
    ratesView_->setStretchColumn(3);

    // The Open and Edit buttons only show what the user may not change.
    auto button = [this](const QString& text, void (BankingPage::*slot)(),
                         std::optional<access::Operation> operation = std::nullopt) {
        // The button starts as a child of the page and moves into its box when group lays it out.
        // Without an operation no right is asked for, and the slot or the dialog it opens has to
        // deal with rights.
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, slot);
        if (operation) requireRight(b, *operation);
        return b;
    };
    auto* lines_box = new QWidget(this);
    auto* lines_layout = new QVBoxLayout(lines_box);
    lines_layout->setContentsMargins(0, 0, 0, 0);
    lines_layout->addWidget(search_);
    lines_layout->addWidget(group(tr("Lines of the chosen account"), linesView_,
                                  {button(tr("New &Bank Line..."), &BankingPage::newBankLine, access::Operation::add_bank_line),
                                   button(tr("&Open Line..."), &BankingPage::editBankLine),
                                   button(tr("Delete Line"), &BankingPage::deleteBankLine, access::Operation::delete_bank_line),
                                   button(tr("&Import Statement..."), &BankingPage::importStatement,
                                          access::Operation::import_statement),
                                   button(tr("Imports..."), &BankingPage::showImports),
                                   button(tr("Bank R&ules..."), &BankingPage::showBankRules)},
                                  this),
                            1);
    auto* top = new QSplitter(Qt::Horizontal, this);
    top->addWidget(group(tr("Bank accounts"), accountsView_,
                         {button(tr("New Bank &Account..."), &BankingPage::newBankAccount, access::Operation::add_bank_account),
                          button(tr("Edit..."), &BankingPage::editBankAccount),
                          button(tr("Remove"), &BankingPage::deleteBankAccount, access::Operation::delete_bank_account),
                          button(tr("Re&concile..."), &BankingPage::reconcile),
                          button(tr("Reconciliations..."), &BankingPage::showReconciliations)},
                         this));
    top->addWidget(group(tr("Exchange rates"), ratesView_,
                         {button(tr("New &Rate..."), &BankingPage::newExchangeRate, access::Operation::set_exchange_rate),
                          button(tr("Delete Rate"), &BankingPage::deleteExchangeRate, access::Operation::delete_exchange_rate)},
                         this));
    // Stretch factors share out the spare room: 3 to 2 across between accounts and rates, and
    // further down 2 to 3 between this upper part and the lines, which get the larger share.
    top->setStretchFactor(0, 3);
    top->setStretchFactor(1, 2);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(lines_box);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);

    // Another account shows its lines at once, without the wait that typing has.
    connect(accountsView_, &ListView::currentChanged, this, &BankingPage::showLines);
    connect(accountsView_, &ListView::opened, this, &BankingPage::editBankAccount);
    connect(linesView_, &ListView::opened, this, &BankingPage::editBankLine);
}

// Refills the page and keeps the user's place. The balances are read before the accounts are set,
// since the Balance column looks them up by account id. The rates stand apart from the chosen
// account, and the lines come last because they depend on it.
void BankingPage::load() {
    if (!session_.isOpen()) return;
    const QVariant current = accountsView_->currentId();
    bankBalances_.clear();
    // Each account's own balance today, in its currency (its booked value is not shown here).
    read(tr("Reading the balances..."), [&] { bankBalances_ = ledger::bank_own_balances(session_.store(), dates::today_iso()); });
    accounts_->setRecords(listing::list_bank_accounts(session_.store()));
    if (current.isValid()) accountsView_->selectId(current);
    // When nothing was chosen before, or the account chosen has gone, the first row is taken, so
    // the lines below belong to some account whenever there is one.
    if (!accountsView_->currentId().isValid() && accounts_->rowCount() > 0) accountsView_->selectRow(0);
    rates_->setRecords(listing::list_exchange_rates(session_.store()));
    // Called outright, so the lines are read again even when the same account is still chosen and
    // only its contents have changed.
    showLines();
}

void BankingPage::showLines() {
    // A search still waiting for its pause is covered by this reading; left running, the timer
    // would read the same lines a second time.
    typing_->stop();
    const QVariant id = accountsView_->currentId();
    if (!id.isValid() || !session_.isOpen()) {
        lines_->clear();
        return;
    }
    // The account's index of lines is read once, by the count; the pages
    // read their lines from it.
    auto& store = session_.store();
    // Both functions given to setSource share this holder, and it lives as long as they do, beyond
    // the end of showLines. The count fills it and the pages read from it. Each call makes a new
    // one, so functions of an earlier account or search cannot touch the index of this one.
    auto index = std::make_shared<std::optional<listing::BankLineIndex>>();
    const std::int64_t account = id.toLongLong();
    // Spaces around the text do not count, so " rent " searches for "rent". The string is copied
    // into the count function, and later typing does not alter a search already set up.
    const std::string search = search_->text().trimmed().toStdString();
    auto held = std::make_shared<std::map<std::int64_t, std::string>>();
    lines_->setSource(
        [&store, index](std::size_t offset, std::size_t limit, int, Qt::SortOrder order) {
            // Without a count there is no index yet, and a page asked for then is simply empty.
            if (!*index) return std::vector<Line>{};
            return (*index)->page(store, offset, limit, order == Qt::DescendingOrder);
        },
        [&store, index, account, search, held] {
            // Builds the index inside the shared holder, replacing one that an earlier count left
            // there.
            index->emplace(store, account, search);
            // Which reconciliation holds each line, by its statement's date.
            std::map<std::int64_t, std::string> dates;
            for (const auto& r : bank::list_reconciliations(store, account)) dates.emplace(r.id, r.statement_date);
            for (const auto& [line, reconciliation] : bank::reconciled_lines(store, account)) {
                held->emplace(line, dates[reconciliation]);
            }
            return (*index)->size();
        });
    *reconciled_ = std::move(*held);
    // By now the dates have been moved into the map that the Reconciled column shares, which
    // relies on the count having run within setSource. They were gathered in held first so that
    // the column does not meet a half-filled map. The view then goes back to the top, as the old
    // scroll position means nothing among the new lines.
    linesView_->scrollToTop();
}

void BankingPage::newBankAccount() {
    BankAccountDialog dialog(session_.store(), std::nullopt, this);
    // A dialog can end without a saved account, so both the result and the saved id are checked
    // before the new account is chosen. Selecting it by id works only if the list already holds it
    // when runDialog returns. The selection then brings up its lines through currentChanged.
    if (session_.runDialog(dialog, access::Operation::add_bank_account, BooksSession::Change::banking | BooksSession::Change::accounts) && dialog.savedId()) {
        accountsView_->selectId(QVariant::fromValue<qlonglong>(*dialog.savedId()));
    }
}

void BankingPage::editBankAccount() {
    const QVariant id = accountsView_->currentId();
    if (!id.isValid()) return;
    BankAccountDialog dialog(session_.store(), id.toLongLong(), this);
    session_.runDialog(dialog, access::Operation::change_bank_account, BooksSession::Change::banking | BooksSession::Change::accounts);
}

// Once the account is gone, the next load cannot find its id and falls back to the first row.
void BankingPage::deleteBankAccount() {
    const QVariant id = accountsView_->currentId();
    if (!id.isValid()) return;
    session_.change(access::Operation::delete_bank_account, BooksSession::Change::banking,
                    [&] { return ledger::delete_bank_account(session_.store(), id.toLongLong()); });
}

void BankingPage::newBankLine() {
    const QVariant account = accountsView_->currentId();
    // Says what is missing instead of doing nothing, because the button can be pressed before the
    // books have a bank account. Once there is one, load keeps a row chosen.
    if (!account.isValid()) {
        emit session_.problem(tr("Make a bank account first: New Bank Account."));
        return;
    }
    BankLineDialog dialog(session_.store(), account.toLongLong(), this);
    session_.runDialog(dialog, access::Operation::add_bank_line, BooksSession::Change::banking);
}

// Uses the same dialog as newBankLine; the line id passed at the end is what makes it an edit. The
// account is needed as well, so both lists must have a current row.
void BankingPage::editBankLine() {
    const QVariant account = accountsView_->currentId(), line = linesView_->currentId();
    if (!account.isValid() || !line.isValid()) return;
    BankLineDialog dialog(session_.store(), account.toLongLong(), this, line.toLongLong());
    session_.runDialog(dialog, access::Operation::change_bank_line, BooksSession::Change::banking);
}

void BankingPage::deleteBankLine() {
    // The id is taken before the question is put, so the line deleted is the one that was chosen
    // when the user was asked.
    const QVariant line = linesView_->currentId();
    if (!line.isValid()) return;
    if (QMessageBox::question(this, tr("Delete Bank Line"), tr("Delete the chosen bank line?")) != QMessageBox::Yes) {
        return;
    }
    session_.change(access::Operation::delete_bank_line, BooksSession::Change::banking,
                    [&] { return ledger::delete_bank_line(session_.store(), line.toLongLong()); });
}

void BankingPage::importStatement() {
    const QVariant account = accountsView_->currentId();
    if (!account.isValid()) {
        emit session_.problem(tr("Make a bank account first: New Bank Account."));
        return;
    }
    StatementImportDialog dialog(session_.store(), account.toLongLong(), this);
    // A bank rule can be kept from within the import. It runs through the session as an operation
    // of its own, keep_bank_rule, so the right to import statements does not stand in for the
    // right to keep rules. The dialog is local to this slot, so the captured page outlives it.
    dialog.setRuleRunner([this](BankRuleDialog& rule) {
        return session_.runDialog(rule, access::Operation::keep_bank_rule, BooksSession::Change::banking);
    });
    session_.runDialog(dialog, access::Operation::import_statement, BooksSession::Change::banking);
}

void BankingPage::showImports() {
    if (!session_.isOpen()) return;
    // This dialog, like those for rules and reconciliations, is given the session and not just the
    // store, and is run with exec. No access operation is named here, so the changes it makes have
    // to go through the session from inside the dialog.
    StatementImportsDialog dialog(session_, this);
    dialog.exec();
}

void BankingPage::showBankRules() {
    if (!session_.isOpen()) return;
    BankRulesDialog dialog(session_, this);
    dialog.exec();
}

void BankingPage::reconcile() {
    const QVariant account = accountsView_->currentId();
    // Reconciling needs an account, and the user is told so; showReconciliations below only
    // returns quietly in the same case.
    if (!account.isValid() || !session_.isOpen()) {
        emit session_.problem(tr("Choose the bank account to reconcile."));
        return;
    }
    ReconcileDialog dialog(session_, account.toLongLong(), this);
    dialog.exec();
}

void BankingPage::showReconciliations() {
    const QVariant account = accountsView_->currentId();
    if (!account.isValid() || !session_.isOpen()) return;
    ReconciliationsDialog dialog(session_, account.toLongLong(), this);
    dialog.exec();
}

void BankingPage::newExchangeRate() {
    RateDialog dialog(session_.store(), this);
    session_.runDialog(dialog, access::Operation::set_exchange_rate, BooksSession::Change::rates);
}

void BankingPage::deleteExchangeRate() {
    // The id has the form currency, bar, date, as the rates model builds it. section 0 gives the
    // currency and section 1 the date, and the two together name the rate to delete. With no rate
    // chosen the id is empty and nothing happens.
    const QString id = ratesView_->currentId().toString();
    if (id.isEmpty()) return;
    const std::string currency = id.section(QLatin1Char('|'), 0, 0).toStdString();
    const std::string date = id.section(QLatin1Char('|'), 1, 1).toStdString();
    session_.change(access::Operation::delete_exchange_rate, BooksSession::Change::rates,
                    [&] { return ledger::delete_exchange_rate(session_.store(), currency, date); });
}
