// New books started through the windows: the opening balances form from the
// File menu, the bank accounts' registers and the dashboard after it, and a
// system journal that opens to be read.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "src/windows/dialogs/journal_dialog.hpp"
#include "src/windows/dialogs/opening_balances_dialog.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "tests/windows/window_fixture.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

// Takes new books from the opening balances form to the bank register, the ledger and the
// dashboard, then opens the journal the form made. The customer and bank account are saved first
// because the form refers to them, and the dialog's answer is registered before the menu action
// that opens it. The type helper puts a new item in a cell; the table owns it and deletes the one
// it replaces.
void type(QTableWidget* table, int row, int column, const QString& text) {
    table->setItem(row, column, new QTableWidgetItem(text));
}

TEST_F(BooksWindows, OpeningBalancesEnteredThroughTheFormReachEveryView) {
    auto& store = *window->store();
    ASSERT_TRUE(trade::save_party(store, database::PartyKind::customer, {"C001", "Hale Builders"}, std::nullopt).success);
    const auto bank = *ledger::save_bank_account(store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
    window->refresh();

    QString shown_balance;
    // Only registers the answer; the lambda runs when the action below opens the form. The cast to
    // a reference throws if a different dialog appears.
    answerNextDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<OpeningBalancesDialog&>(d);
        dialog.startDate()->setDate(QDate(2025, 4, 1));
        // Row 0 is already there for the bank account saved above, while the other two tables need
        // a row added first. Without one, setItem has no cell to fill and the text is lost.
        type(dialog.banks(), 0, static_cast<int>(OpeningBalancesDialog::BankColumn::balance), "12,000.00");
        dialog.addItemRow();
        using Item = OpeningBalancesDialog::ItemColumn;
        type(dialog.items(), 0, static_cast<int>(Item::party), "C001");
        type(dialog.items(), 0, static_cast<int>(Item::number), "OLD-101");
        type(dialog.items(), 0, static_cast<int>(Item::date), "2025-02-15");
        type(dialog.items(), 0, static_cast<int>(Item::amount), "1,200.00");
        dialog.addLineRow();
        using Line = OpeningBalancesDialog::LineColumn;
        type(dialog.lines(), 0, static_cast<int>(Line::account), "7000");
        // Leaves the form unbalanced on purpose: debits of 12,000 and 1,200 make 13,200 against a
        // credit of 13,000, so 200 remains as a credit on 7100.
        type(dialog.lines(), 0, static_cast<int>(Line::credit), "13,000.00");
        // An empty string means saved, so a remaining difference does not prevent saving.
        EXPECT_EQ(dialog.save(), QString());
        shown_balance = dialog.balanceText();
        dialog.accept();
    });
    auto* action = window->findChild<QAction*>("actionOpeningBalances");
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_EQ(shown_balance, "Left on 7100: 200.00 GBP (credit); the opening balances do not balance yet.");

    // The register and the ledger show the same money.
    const auto lines = listing::list_bank_lines(store, bank);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().running_balance, 12000.0);
    // The start date is 1 April 2025, and the balances already stand on the day before it.
    EXPECT_EQ(store.get_account_balance("5001", "2025-03-31"), 12000.0);
    EXPECT_EQ(store.get_account_balance("5500", "2025-03-31"), 1200.0);
    EXPECT_TRUE(dashboard().contains("12,000.00 GBP"));

    // The opening journal opens to be read, with the way to the form.
    const auto journal = *sql_rows(store, "SELECT id FROM journal_entries WHERE reference = 'OPENING-BALANCES'").front().integer("id");
    // Opened directly by the journal's id, since it is the dialog itself that must refuse editing.
    JournalDialog dialog(store, window.get(), journal);
    EXPECT_TRUE(dialog.isReadOnly());
    EXPECT_EQ(dialog.findChild<QLabel*>("journalProblem")->text(), "The opening journal changes only through Opening Balances.");
    EXPECT_NE(dialog.findChild<QPushButton*>("openOwner"), nullptr);
}

}  // namespace
