// Reports > Budgets and Journals > Repeating Entries through their dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <fstream>

#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "src/windows/dialogs/planning_dialogs.hpp"
#include "src/windows/widgets/date_field.hpp"
#include "src/windows/widgets/list_view.hpp"
#include "tests/windows/window_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

using PlanningWindows = BooksWindows;

// Enters a budget in its grid and makes a journal repeat, working on the dialogs directly and then
// reading the stored result back. Grid rows are found through row_of by the account code kept in
// the row header's user data, with -1 when no row has it. Columns 0 to 11 are the months and
// column 12 is the total. The repeating entry goes from a posted journal through the form for new
// entries to the list that makes the due ones.
int row_of(QTableWidget* grid, const QString& code) {
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (grid->verticalHeaderItem(r)->data(Qt::UserRole).toString() == code) return r;
    }
    return -1;
}

TEST_F(PlanningWindows, ABudgetIsEnteredInItsGrid) {
    BudgetsDialog dialog(window->session(), window.get());
    // The date only picks the financial year: June 2025 gives columns that start at 2025-01.
    ASSERT_TRUE(dialog.addBudget("Plan", QDate(2025, 6, 1), std::nullopt));
    ASSERT_EQ(dialog.grid->columnCount(), 13);
    EXPECT_EQ(dialog.grid->horizontalHeaderItem(0)->text(), "2025-01");
    const int rent = row_of(dialog.grid, "2050");
    ASSERT_GE(rent, 0);
    dialog.grid->item(rent, 0)->setText("1,000");
    dialog.grid->item(rent, 1)->setText("250.5");
    ASSERT_TRUE(dialog.saveGrid());
    auto amounts = reports::budget_amounts(*window->store(), reports::find_budget(*window->store(), "Plan")->id);
    EXPECT_EQ(amounts.at("2050").at("2025-01"), 1000.0);
    EXPECT_EQ(amounts.at("2050").at("2025-02"), 250.5);
    // The row is looked up again rather than reusing rent, so the check holds even if saving
    // refills the grid. The total is 1,000 + 250.50.
    EXPECT_EQ(dialog.grid->item(row_of(dialog.grid, "2050"), 12)->text(), "1,250.50");  // the year's total
    // Text where an amount belongs: nothing is written.
    dialog.grid->item(row_of(dialog.grid, "2050"), 2)->setText("lots");
    EXPECT_FALSE(dialog.saveGrid());
    // Read again from the books, because the earlier map would not show a wrongly written March
    // amount.
    amounts = reports::budget_amounts(*window->store(), reports::find_budget(*window->store(), "Plan")->id);
    EXPECT_FALSE(amounts.at("2050").count("2025-03"));
    // A yearly amount spread, and a file imported.
    ASSERT_TRUE(dialog.spread("2070", 1200));
    // 1200 over twelve months is 100.00 in each; column 5 is June.
    EXPECT_EQ(dialog.grid->item(row_of(dialog.grid, "2070"), 5)->text(), "100.00");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is imported.
    std::ofstream(tmp / "plan.csv") << "Account,2025-03\n1000,5000\n";
    ASSERT_TRUE(dialog.importFile(QString::fromStdString((tmp / "plan.csv").string())));
    // Month cells show no thousands separator, unlike the total column.
    EXPECT_EQ(dialog.grid->item(row_of(dialog.grid, "1000"), 2)->text(), "5000.00");
    ASSERT_TRUE(dialog.deleteChosen());
    EXPECT_EQ(dialog.budgets->count(), 0);
}

TEST_F(PlanningWindows, AJournalIsMadeToRepeat) {
    const auto rent = ledger::post_journal(*window->store(),
                                           {"2025-01-31", "RENT", "Rent", {{"2050", 700, 0, ""}, {"5001", 0, 700, ""}}});
    ASSERT_TRUE(rent.success);
    RecurringDialog dialog(window->session(), window.get());
    {
        // The inner block destroys both forms before the list is opened again.
        NewRecurringDialog add(window->session(), &dialog);
        add.name->setText("Rent");
        add.source->setText(QString::number(*rent.journal_entry_id));
        // The series runs on the last day of the month, which 28 February 2025 is.
        add.last_day->setChecked(true);
        add.start->setDate(QDate(2025, 2, 28));
        add.count->setValue(2);
        add.accept();
        ASSERT_EQ(add.problem(), QString());
        // The same name again is refused in the dialog, which stays open.
        NewRecurringDialog again(window->session(), &dialog);
        // Differs from the first name only in its capital letter, so names are compared without
        // regard to case.
        again.name->setText("rent");
        again.source->setText(QString::number(*rent.journal_entry_id));
        again.accept();
        EXPECT_NE(again.problem().indexOf("already"), -1) << again.problem().toStdString();
    }
    // A new dialog, so that the entry it lists comes from the books.
    RecurringDialog listed(window->session(), window.get());
    ASSERT_EQ(listed.entries().size(), 1u);
    EXPECT_EQ(listed.entries()[0].next_date, "2025-02-28");
    EXPECT_EQ(listed.makeDue(), 2);
    // Both entries of the count of 2 have been made, so a second run adds nothing.
    EXPECT_EQ(listed.makeDue(), 0);
    // The original journal and the two made from it.
    EXPECT_EQ(listing::journal_titles(*window->store(), "2025-01-01", "2025-12-31").size(), 3u);
    // removeChosen works on the selected row, so the entry is selected by its id first.
    listed.view->selectId(QVariant::fromValue<qlonglong>(listed.entries()[0].id));
    ASSERT_TRUE(listed.removeChosen());
    EXPECT_TRUE(listed.entries().empty());
}

}  // namespace
