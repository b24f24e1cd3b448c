/*
 * Shows the stored opening balances in three tables and turns the edited tables back into one
 * draft for the trade functions to save. The constructor builds the widgets and ends in load(),
 * which fills them from the store; save() reads the cells, stops at the first one it cannot use,
 * and calls load() again once the store has taken the draft. Both rely on saved_items_, which
 * splits the invoice and bill table into rows already stored and rows still to be sent. Cells hold
 * plain text, so amounts, codes and kinds are worked out again on the way back.
 */
#include "src/windows/dialogs/opening_balances_dialog.hpp"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "shared/money.hpp"
#include "src/windows/dialogs/entry_dialog.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/money_field.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;

namespace {

// Columns take the width of their contents and the last one fills what is left. The object name
// lets the table be looked up from outside the dialog.
QTableWidget* table(QWidget* parent, const QStringList& headings, const QString& name) {
    auto* t = new QTableWidget(0, headings.size(), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headings);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->setVisible(false);
    return t;
}

// A cell that was never given an item, as in a row just inserted, has a null item; it reads as
// empty text, the same as a cell left blank.
QString cell(const QTableWidget* t, int row, int column) {
    const auto* item = t->item(row, column);
    return item ? item->text().trimmed() : QString();
}

// The table owns the item and deletes the one it replaces, so load() can write over rows that are
// already filled. Clearing the editable flag leaves the cell selectable.
void set_cell(QTableWidget* t, int row, int column, const QString& text, bool editable = true) {
    auto* item = new QTableWidgetItem(text);
    if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    t->setItem(row, column, item);
}

QString amount_text(double x) { return QString::fromStdString(money::format_amount(x)); }

// An amount typed in a cell: empty as zero; absent when it is no amount.
std::optional<double> amount_in(const QString& text) { return amount_from_text(text); }

}  // namespace

// The tables, the start date and the balance label must exist before the closing load(), which
// writes to them without a check.
OpeningBalancesDialog::OpeningBalancesDialog(database::DatabaseService& store, QWidget* parent)
    : BooksDialog(parent), store_(store) {
    setWindowTitle(tr("Opening Balances"));
    resize(860, 640);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    start_ = new DateField({}, this);
    start_->setObjectName(QStringLiteral("startDate"));
    form->addRow(tr("The books &start on"), start_);
    layout->addLayout(form);
    layout->addWidget(new QLabel(tr("<b>Bank accounts</b>: the balance on the day before the start, in each "
                                    "account's own currency, as its statement shows it."),
                                 this));
    banks_ = table(this, {tr("Bank account"), tr("Currency"), tr("Balance")}, QStringLiteral("openingBanks"));
    layout->addWidget(banks_);
    layout->addWidget(new QLabel(tr("<b>Customers and suppliers</b>: each invoice or bill still owed, with what is "
                                    "still owed on it; they are settled later like any other."),
                                 this));
    items_ = table(this, {tr("Invoice or bill"), tr("Customer or supplier code"), tr("Number"), tr("Date"),
                          tr("Due date"), tr("Owed"), tr("Currency"), tr("Rate")},
                   QStringLiteral("openingItems"));
    layout->addWidget(items_);
    auto* add_item = new QPushButton(tr("Add &invoice or bill"), this);
    connect(add_item, &QPushButton::clicked, this, &OpeningBalancesDialog::addItemRow);
    layout->addWidget(add_item, 0, Qt::AlignLeft);
    layout->addWidget(new QLabel(tr("<b>Everything else</b>: assets, loans, VAT, capital, retained earnings."), this));
    lines_ = table(this, {tr("Account"), tr("Description"), tr("Debit"), tr("Credit")}, QStringLiteral("openingLines"));
    layout->addWidget(lines_);
    auto* add_line = new QPushButton(tr("Add &line"), this);
    connect(add_line, &QPushButton::clicked, this, &OpeningBalancesDialog::addLineRow);
    layout->addWidget(add_line, 0, Qt::AlignLeft);
    balance_ = new QLabel(this);
    balance_->setObjectName(QStringLiteral("openingBalance"));
    layout->addWidget(balance_);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("openingProblem"));
    problem_->setStyleSheet(QStringLiteral("color: #b00020"));
    problem_->setWordWrap(true);
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("saveOpening"));
    // The text from save() decides what happens: a problem is shown in red and the dialog stays
    // open with what was typed, while an empty text clears the old message and closes the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        const QString problem = throughDoor([this] { return save(); });
        problem_->setText(problem);
        if (problem.isEmpty()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    load();
}

// Runs when the dialog is built and after each successful save, so rows just saved come back as
// stored ones.
void OpeningBalancesDialog::load() {
    const auto opening = trade::read_opening_balances(store_);
    start_->setDate(QDate::fromString(QString::fromStdString(opening.start_date), Qt::ISODate));
    const auto accounts = listing::list_bank_accounts(store_);
    banks_->setRowCount(static_cast<int>(accounts.size()));
    for (int row = 0; row < static_cast<int>(accounts.size()); ++row) {
        const auto& a = accounts[static_cast<std::size_t>(row)];
        set_cell(banks_, row, static_cast<int>(BankColumn::account), QString::fromStdString(a.name), false);
        // The visible columns do not carry the account's id, so it rides on the name cell, where
        // save() reads it. That cell has an item only after the set_cell above, so the order
        // matters.
        banks_->item(row, 0)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(a.id));
        set_cell(banks_, row, static_cast<int>(BankColumn::currency), QString::fromStdString(a.currency), false);
        // Several entries for one account are added up: 100 and 50 show as 150. A total of zero
        // leaves the cell blank, which save() reads back as zero.
        double balance = 0.0;
        for (const auto& b : opening.bank_balances) {
            if (b.bank_account_id == a.id) balance += b.amount;
        }
        set_cell(banks_, row, static_cast<int>(BankColumn::balance), balance != 0.0 ? amount_text(balance) : QString());
    }
    // Emptied first because the rows below are appended; otherwise a second load() would list the
    // stored items twice.
    items_->setRowCount(0);
    for (const auto& item : opening.items) {
        const int row = items_->rowCount();
        items_->insertRow(row);
        // An invoice's party is looked up among the customers and a bill's among the suppliers, so
        // the document's kind has to be settled before the id is used.
        const auto kind = item.kind == database::DocumentKind::invoice ? database::PartyKind::customer
                                                                        : database::PartyKind::supplier;
        const auto party = trade::find_party(store_, kind, item.party_id);
        // The order here must follow ItemColumn, as the cells are placed by position. A party that
        // is not found gives an empty code, and an absent rate an empty cell. The rate shows at
        // most six significant digits, 1.234567 as 1.23457; save() does not read these rows back.
        const QStringList cells{item.kind == database::DocumentKind::invoice ? tr("Invoice") : tr("Bill"),
                                party ? QString::fromStdString(party->code) : QString(),
                                QString::fromStdString(item.number), QString::fromStdString(item.date),
                                QString::fromStdString(item.due_date), amount_text(item.amount),
                                QString::fromStdString(item.currency),
                                item.exchange_rate ? QString::number(*item.exchange_rate) : QString()};
        for (int c = 0; c < cells.size(); ++c) set_cell(items_, row, c, cells[c], false);
    }
    // Taken once the stored items are in and before a row can be added by hand: with three stored
    // items it is 3, and save() starts at row index 3, the fourth row.
    saved_items_ = items_->rowCount();
    lines_->setRowCount(0);
    // Absent lines count as an empty list. Unlike the stored items, these rows stay editable and
    // are sent again in full by save().
    for (const auto& line : opening.journal_lines.value_or(std::vector<database::JournalLineDraft>{})) {
        const int row = lines_->rowCount();
        lines_->insertRow(row);
        set_cell(lines_, row, static_cast<int>(LineColumn::account), QString::fromStdString(line.account_code));
        set_cell(lines_, row, static_cast<int>(LineColumn::description), QString::fromStdString(line.description));
        set_cell(lines_, row, static_cast<int>(LineColumn::debit), line.debit != 0.0 ? amount_text(line.debit) : QString());
        set_cell(lines_, row, static_cast<int>(LineColumn::credit), line.credit != 0.0 ? amount_text(line.credit) : QString());
    }
    balance_->setText(balanceText());
}

// Only the kind gets an item; the other cells have none until something is typed in them, which
// cell() allows for.
void OpeningBalancesDialog::addItemRow() {
    const int row = items_->rowCount();
    items_->insertRow(row);
    set_cell(items_, row, static_cast<int>(ItemColumn::kind), tr("Invoice"));
}

void OpeningBalancesDialog::addLineRow() { lines_->insertRow(lines_->rowCount()); }

// Checks what the store holds, so figures typed but not yet saved do not count. The sign of what
// is left picks the side: -250 is shown as 250 credit, 250 as 250 debit.
QString OpeningBalancesDialog::balanceText() const {
    const auto check = trade::check_opening_balances(store_);
    const QString currency = QString::fromStdString(listing::default_currency(store_));
    if (check.balanced) return tr("The opening balances balance: nothing is left on %1.").arg(QString::fromStdString(check.account_code));
    return tr("Left on %1: %2 %3 (%4); the opening balances do not balance yet.")
        .arg(QString::fromStdString(check.account_code), amount_text(std::abs(check.left)), currency,
             check.left > 0 ? tr("debit") : tr("credit"));
}

// Nothing is written until the whole form has been read, so a problem in one row leaves the stored
// balances as they were.
QString OpeningBalancesDialog::save() {
    database::OpeningBalances opening;
    if (!start_->date().isValid()) return tr("Write the start date as YYYY-MM-DD.");
    opening.start_date = start_->isoText().toStdString();
    for (int row = 0; row < banks_->rowCount(); ++row) {
        // A blank balance counts as zero and is still sent, so every listed account has an entry
        // in the draft.
        const auto amount = amount_in(cell(banks_, row, static_cast<int>(BankColumn::balance)));
        if (!amount) return tr("%1: type the balance as an amount.").arg(cell(banks_, row, 0));
        opening.bank_balances.push_back({banks_->item(row, 0)->data(Qt::UserRole).toLongLong(), *amount});
    }
    for (int row = saved_items_; row < items_->rowCount(); ++row) {
        database::OpeningItem item;
        // Text that begins with the translated word for a bill, in upper or lower case, makes a
        // bill; other text, an empty cell included, makes an invoice. The choice also decides
        // whether the code is looked up among suppliers or customers.
        const bool bill = cell(items_, row, static_cast<int>(ItemColumn::kind)).startsWith(tr("Bill"), Qt::CaseInsensitive);
        item.kind = bill ? database::DocumentKind::bill : database::DocumentKind::invoice;
        const std::string code = cell(items_, row, static_cast<int>(ItemColumn::party)).toStdString();
        const auto party = trade::find_party_by_code(store_, bill ? database::PartyKind::supplier : database::PartyKind::customer, code);
        if (!party) return tr("Row %1 of the invoices and bills: there is no %2 %3.").arg(row + 1).arg(bill ? tr("supplier") : tr("customer"), QString::fromStdString(code));
        item.party_id = party->id;
        item.number = cell(items_, row, static_cast<int>(ItemColumn::number)).toStdString();
        // Both dates go on as typed, as do the number and the currency; of the cells after the
        // party, only the amount and the rate are parsed here.
        item.date = cell(items_, row, static_cast<int>(ItemColumn::date)).toStdString();
        item.due_date = cell(items_, row, static_cast<int>(ItemColumn::due)).toStdString();
        const auto amount = amount_in(cell(items_, row, static_cast<int>(ItemColumn::amount)));
        if (!amount) return tr("Row %1 of the invoices and bills: type what is owed as an amount.").arg(row + 1);
        item.amount = *amount;
        item.currency = cell(items_, row, static_cast<int>(ItemColumn::currency)).toStdString();
        const QString rate = cell(items_, row, static_cast<int>(ItemColumn::rate));
        // An empty rate leaves exchange_rate unset, which is not the same as a rate of zero.
        if (!rate.isEmpty()) {
            bool ok = false;
            item.exchange_rate = rate.toDouble(&ok);
            if (!ok) return tr("Row %1 of the invoices and bills: type the rate as a number.").arg(row + 1);
        }
        opening.items.push_back(std::move(item));
    }
    // Engaged even when no row follows, so the draft then holds an empty list and not an absent
    // one.
    opening.journal_lines.emplace();
    for (int row = 0; row < lines_->rowCount(); ++row) {
        const QString account = cell(lines_, row, static_cast<int>(LineColumn::account));
        const auto debit = amount_in(cell(lines_, row, static_cast<int>(LineColumn::debit)));
        const auto credit = amount_in(cell(lines_, row, static_cast<int>(LineColumn::credit)));
        // An absent amount does not compare equal to 0.0, so a row without an account but with
        // "abc" as its debit is not skipped here and reaches the message below. A row holding only
        // a description is skipped.
        if (account.isEmpty() && debit == 0.0 && credit == 0.0) continue;
        if (!debit || !credit) return tr("Line %1: type the amounts as numbers.").arg(row + 1);
        // The account may be typed as a code followed by a name: "1200 Bank" gives "1200". cell()
        // has already trimmed leading spaces, which would otherwise make the first section empty.
        opening.journal_lines->push_back({account.section(QLatin1Char(' '), 0, 0).toStdString(), *debit, *credit,
                                          cell(lines_, row, static_cast<int>(LineColumn::description)).toStdString()});
    }
    const QString problem = error_of(trade::save_opening_balances(store_, opening));
    // Moves saved_items_ past the items just stored; without it another save() on the same dialog
    // would send them again.
    if (problem.isEmpty()) load();
    return problem;
}
