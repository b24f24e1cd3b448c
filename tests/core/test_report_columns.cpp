// Reports in columns, budgets against actual figures, the statement of cash
// flows and the cash forecast, on two years of varied books with a foreign
// bank account and a closed year: every column equals the report of its own
// days, to the bit.
#include <fstream>
#include <random>
#include <set>

#include "shared/database/records.hpp"
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/reports/budgets.hpp"
#include "shared/reports/cash_flow.hpp"
#include "shared/reports/columns.hpp"
#include "shared/reports/reports.hpp"
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using reports::Cell;
using reports::ColumnLayout;
using reports::ColumnStep;
using reports::Comparison;
using reports::ReportKind;
using reports::ReportTable;

namespace {

// Builds two years of books from a random but repeatable sequence, then closes the first year. The
// tests seldom state amounts outright: they compare one report with another on the same books,
// using the helpers below to turn a column into a map from label to figure.
class ReportColumns : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        LedgerBuilder b(*store);
        // The fixed seed gives the same amounts on every run with one standard library. Another
        // library may draw others, since the distribution's method is not laid down, so tests must
        // not expect particular values from it.
        std::mt19937 random(40);
        // Draws whole pence and divides by 100, giving 0.01 up to the limit in pounds, so that no
        // amount has a fraction of a penny.
        auto amount = [&](int most) { return std::uniform_int_distribution<int>(1, most * 100)(random) / 100.0; };
        const std::int64_t current = b.bank_account("Current", "5001");
        const std::int64_t euro = b.bank_account("Euro", "5002", "EUR");
        // After the opening rate, the rate changes once inside each year, in July 2024 and March
        // 2025.
        b.rate("EUR", "2024-01-01", 0.86);
        b.rate("EUR", "2024-07-01", 0.84);
        b.rate("EUR", "2025-03-01", 0.87);
        // Dated before the first year reported, so it gives opening balances without adding to
        // either year's movement. The debits of 20,000 and 15,000 meet the credit of 35,000.
        b.journal("2023-12-31", "OPEN", {{"5001", 20000, 0}, {"4000", 15000, 0}, {"7000", 0, 35000}});
        for (int year : {2024, 2025}) {
            for (int month = 1; month <= 12; ++month) {
                char day[16];
                // These days exist in every month, February included.
                for (int d : {3, 11, 19, 28}) {
                    std::snprintf(day, sizeof day, "%d-%02d-%02d", year, month, d);
                    // The order of these draws fixes every later amount. Adding, removing or
                    // moving one changes the books for all the tests in this class.
                    const double sale = amount(900), cost = amount(400), rent = amount(300);
                    b.journal(day, "S", {{"5500", sale, 0}, {"1000", 0, sale}});
                    b.journal(day, "P", {{"1500", cost, 0}, {"6000", 0, cost}});
                    // A negative amount is money out of the bank, and the code at the end is the
                    // account on the other side.
                    b.bank_line(current, day, -rent, "2050");
                    b.bank_line(current, day, amount(500), "5500");
                    b.bank_line(euro, day, amount(200), "1010");
                }
                std::snprintf(day, sizeof day, "%d-%02d-15", year, month);
                // Depreciation: a cost that moves no cash, which the cash flow statement has to
                // add back.
                b.journal(day, "DEP", {{"2500", 125, 0}, {"4500", 0, 125}});
                b.journal(day, "LOAN", {{"5001", 300, 0}, {"6500", 0, 300}});
                const double tax = amount(50);
                b.journal(day, "TAX", {{"3500", tax, 0}, {"6090", 0, tax}});
            }
        }
        // An entry that balances only to within rounding.
        b.journal("2025-06-30", "FX", {{"5001", 10.1, 0}, {"2044", 0, 10.1}});
        // The closing prints as it works. Its output is captured and dropped, and the capture has
        // to be ended before another can begin.
        testing::internal::CaptureStdout();
        // Run after all of 2024 is posted, and with 2025's entries already in the books, so later
        // reports cross a closed year end.
        const auto closing = store->perform_year_end_closing("2024-12-31");
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(closing.success) << closing.error.value_or("");
    }

    // The figures of a column of a table, by its row's label (a line's code
    // and name, a subtotal's name).
    static std::map<std::string, double> column(const ReportTable& t, std::size_t index) {
        // Keys join the first two text cells, with a bar after each: an account gives
        // "2050|Rent|", a subtotal with no second text gives "Net Assets|", and one with an empty
        // second text gives "Total||". A row with no number in the column is left out, and a
        // repeated key keeps its last figure.
        std::map<std::string, double> out;
        t.for_each_row([&](const reports::ReportRow& row) {
            std::string key;
            for (std::size_t i = 0; i < 2 && i < row.cells.size(); ++i) {
                if (const auto* text = std::get_if<std::string>(&row.cells[i])) key += *text + "|";
            }
            // The net profit's row is named by its sign, which differs between columns.
            if (key.starts_with("Net Profit") || key.starts_with("Net Loss")) key = "Net|";
            // Rows may have fewer cells than the table has columns.
            if (index < row.cells.size()) {
                if (const auto* amount = std::get_if<double>(&row.cells[index])) out[key] = *amount;
            }
        });
        return out;
    }
    static std::size_t column_titled(const ReportTable& t, const std::string& title) {
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            if (t.columns[i].title == title) return i;
        }
        // A missing title is recorded as a failure, and column 0 is returned because the function
        // must return something; the comparison that follows then uses the wrong column.
        ADD_FAILURE() << "no column " << title;
        return 0;
    }
    // The figures of a column with the accounts that stand at zero there left
    // out: a report of one period leaves out the lines it has no figure for.
    static std::map<std::string, double> nonzero(std::map<std::string, double> figures,
                                                 const std::map<std::string, double>& shown) {
        // Drops a label only when its figure is zero and the other report lacks it. A figure that
        // is not zero stays even when the other report has no such line, so the comparison fails
        // instead of hiding it. erase returns the next position, which keeps the loop valid.
        for (auto it = figures.begin(); it != figures.end();) {
            it = shown.count(it->first) || it->second != 0.0 ? std::next(it) : figures.erase(it);
        }
        return figures;
    }

    std::unique_ptr<database::DatabaseService> store;
};

// Columns 0 and 1 hold the code and name, 2 to 13 the months, and 14 the total.
TEST_F(ReportColumns, EachMonthOfTheProfitAndLossIsThatMonthsReportAndTheTotalTheYears) {
    const ReportTable months = reports::report_in_columns(*store, ReportKind::profit_and_loss, "2025-01-01",
                                                          "2025-12-31", {.step = ColumnStep::month});
    ASSERT_EQ(months.columns.size(), 2u + 12 + 1);
    EXPECT_EQ(months.columns[2].title, "Jan 2025");
    EXPECT_EQ(months.columns[13].title, "Dec 2025");
    for (int m = 1; m <= 12; ++m) {
        char from[16], to[16];
        std::snprintf(from, sizeof from, "2025-%02d-01", m);
        // The calendar gives the month's last day, 28 for February 2025, so the single report
        // covers the same days as the column.
        const auto last = std::chrono::year_month_day_last(std::chrono::year{2025} / std::chrono::month(m) /
                                                           std::chrono::last);
        std::snprintf(to, sizeof to, "2025-%02d-%02u", m, static_cast<unsigned>(last.day()));
        const auto single = reports::profit_and_loss(*store, from, to);
        const auto expected = column(single, 2);
        // Month m stands in column 1 + m. Comparing the maps compares the doubles exactly, with no
        // tolerance, so a column must add up its figures in a way that gives the same bits as the
        // single report.
        EXPECT_EQ(nonzero(column(months, 1 + m), expected), expected) << from;
    }
    const auto year = column(reports::profit_and_loss(*store, "2025-01-01", "2025-12-31"), 2);
    EXPECT_EQ(nonzero(column(months, 14), year), year);
    // The months add up to the year, to the penny.
    for (const auto& [label, figure] : year) {
        double sum = 0.0;
        // A label that a month lacks counts as zero, because indexing the map adds it with that
        // value.
        for (int m = 0; m < 12; ++m) sum += column(months, 2 + m)[label];
        // Twelve figures added in another order can differ in their last bits, so both sides are
        // rounded to pence first.
        EXPECT_EQ(money::round2(sum), money::round2(figure)) << label;
    }
}

TEST_F(ReportColumns, ComparativesAreTheReportsOfThosePeriods) {
    // After the two label columns, column 2 is the period itself. Each comparison then takes three
    // columns, the earlier figure, the difference and the percentage: 3 to 5 for the previous
    // quarter and 6 to 8 for last year. The year to date comes last, at 9.
    const auto t = reports::report_in_columns(*store, ReportKind::profit_and_loss, "2025-04-01", "2025-06-30",
                                              {.compare = {Comparison::previous_period, Comparison::last_year},
                                               .year_to_date = true});
    EXPECT_EQ(t.columns[2].title, "Apr-Jun 2025");
    EXPECT_EQ(t.columns[3].title, "Jan-Mar 2025");
    EXPECT_EQ(t.columns[6].title, "Apr-Jun 2024");
    EXPECT_EQ(t.columns[9].title, "Year to date");
    const std::pair<std::size_t, std::pair<const char*, const char*>> cases[] = {
        {2, {"2025-04-01", "2025-06-30"}},
        {3, {"2025-01-01", "2025-03-31"}},
        {6, {"2024-04-01", "2024-06-30"}},
        {9, {"2025-01-01", "2025-06-30"}},
    };
    for (const auto& [index, period] : cases) {
        const auto expected = column(reports::profit_and_loss(*store, period.first, period.second), 2);
        EXPECT_EQ(nonzero(column(t, index), expected), expected) << t.columns[index].title;
    }
    // The difference and its percentage, row by row.
    const auto now = column(t, 2), before = column(t, 3), difference = column(t, 4), percent = column(t, 5);
    EXPECT_EQ(t.columns[5].type, reports::ColumnType::percent);
    for (const auto& [label, figure] : now) {
        // at() throws when a label is missing, so this also checks that the compared columns have
        // a figure on every row of the current one.
        EXPECT_EQ(difference.at(label), figure - before.at(label)) << label;
        // There is no percentage to check where the earlier figure rounds to zero. Elsewhere the
        // divisor loses its sign, so the percentage takes the sign of the change: from -100 to -50
        // is +50%, not -50%.
        if (money::round2(before.at(label)) != 0.0) {
            EXPECT_DOUBLE_EQ(percent.at(label), (figure - before.at(label)) / std::fabs(before.at(label)) * 100.0);
        }
    }
    EXPECT_EQ(reports::cell_text(Cell(12.345), reports::ColumnType::percent, true), "12.3%");
    // A small negative that rounds to zero is written without a minus sign.
    EXPECT_EQ(reports::cell_text(Cell(-0.04), reports::ColumnType::percent, true), "0.0%");
}

// A balance sheet column stands at its period's last day and is compared with the report for that
// date. A trial balance column covers its period's movement and is compared with the report for
// those days.
TEST_F(ReportColumns, BalanceSheetAndTrialBalanceColumnsAreTheirReportsAtEachDate) {
    // Across the closed year end: each quarter's end, as the balance sheet stands then.
    const auto t = reports::report_in_columns(*store, ReportKind::balance_sheet, "2024-10-01", "2025-09-30",
                                              {.step = ColumnStep::quarter, .compare = {Comparison::last_year}});
    ASSERT_TRUE(t.balanced && *t.balanced) << t.notes.front();
    const char* const ends[] = {"2024-12-31", "2025-03-31", "2025-06-30", "2025-09-30"};
    for (std::size_t q = 0; q < 4; ++q) {
        const auto single = reports::balance_sheet(*store, ends[q]);
        // Found by title and not by position, because the comparison with last year adds columns
        // to the table as well.
        const std::size_t index = column_titled(t, std::string("at ") + ends[q]);
        // Labels of the year's profit name its first day in one report; compare figures by code and total.
        auto expected = column(single, 2), got = column(t, index);
        for (auto* m : {&expected, &got}) {
            // The rows beginning with "Profit" are taken out of both maps, so the totals are what
            // still covers the profit here.
            for (auto it = m->begin(); it != m->end();) it = it->first.starts_with("Profit") ? m->erase(it) : std::next(it);
        }
        EXPECT_EQ(nonzero(got, expected), expected) << ends[q];
    }
    // 30 September 2024 is a year before the range's last day. It is also the day before the range
    // starts, so the figure comes from outside the days asked for. Totals alone are compared,
    // which avoids the labels that differ.
    const auto year_before = column(reports::balance_sheet(*store, "2024-09-30"), 2);
    auto got = column(t, column_titled(t, "at 2024-09-30"));
    EXPECT_EQ(got["Total Equity|"], year_before.at("Total Equity|"));
    EXPECT_EQ(got["Net Assets|"], year_before.at("Net Assets|"));

    const auto tb = reports::report_in_columns(*store, ReportKind::trial_balance, "2025-01-01", "2025-03-31",
                                               {.step = ColumnStep::month});
    ASSERT_TRUE(tb.balanced && *tb.balanced);
    // This report has debits and credits in separate cells, where the column has one net figure.
    const auto feb = reports::trial_balance(*store, "2025-02-01", "2025-02-28", false);
    std::map<std::string, double> expected;
    feb.for_each_row([&](const reports::ReportRow& row) {
        // Headings and totals are passed over, so the map holds accounts alone.
        if (row.kind != reports::RowKind::line) return;
        const auto* dr = std::get_if<double>(&row.cells[2]);
        const auto* cr = std::get_if<double>(&row.cells[3]);
        // Debit less credit, under a key built in the same form as column() builds it.
        expected[std::get<std::string>(row.cells[0]) + "|" + std::get<std::string>(row.cells[1]) + "|"] = *dr - *cr;
    });
    // Column 2 is January, so February is column 3.
    auto february = column(tb, 3);
    // The expected figures were built from account lines, so the column's total has nothing to
    // match and is removed.
    february.erase("Total||");
    EXPECT_EQ(nonzero(february, expected), expected);
}

// Every amount of an account opens the general ledger behind it, whose
// movement is that amount to the penny; totals and differences open nothing.
TEST_F(ReportColumns, DrillingDownOpensThePostingsThatMakeTheFigure) {
    // Two tables in columns and two plain ones, so that drilling is checked on period figures, on
    // balances at a date, and on separate debit and credit columns.
    const ReportTable tables[] = {
        reports::report_in_columns(*store, ReportKind::profit_and_loss, "2024-10-01", "2025-03-31",
                                   {.step = ColumnStep::quarter, .compare = {Comparison::last_year}}),
        reports::report_in_columns(*store, ReportKind::balance_sheet, "2024-07-01", "2025-06-30",
                                   {.step = ColumnStep::quarter}),
        reports::profit_and_loss(*store, "2024-01-01", "2024-12-31"),
        reports::trial_balance(*store, "2024-01-01", "2024-12-31", false),
    };
    int drilled = 0;
    for (const auto& t : tables) {
        for (std::size_t r = 0; r < t.row_count(); ++r) {
            const auto row = t.row(r);
            // The first two columns are the code and name, which hold no amounts.
            for (std::size_t c = 2; c < t.columns.size(); ++c) {
                const auto request = reports::drill_down(t, r, c);
                const auto* amount = std::get_if<double>(&row.cells[c]);
                // What ought to open a ledger: a number on a line that has an account's code,
                // outside a difference column.
                const bool account_line = row.kind == reports::RowKind::line && amount &&
                                          std::holds_alternative<std::string>(row.cells[0]) &&
                                          t.columns[c].title != "Difference";
                if (!request) {
                    // A cell that opens nothing must not be an account's amount. Balance sheet
                    // lines are excepted, so a line there may decline without failing the test.
                    EXPECT_FALSE(account_line && t.kind != ReportKind::balance_sheet) << t.title << " " << r << "," << c;
                    continue;
                }
                // The other direction: whatever does open must be an account's amount.
                ASSERT_TRUE(account_line);
                const auto ledger = reports::build_report(*store, *request);
                // The carried-forward row: the account's debits and credits and its balance.
                const auto last = ledger.row(ledger.row_count() - 1);
                // A cell with no number in it counts as zero.
                const double debit = std::get_if<double>(&last.cells[4]) ? std::get<double>(last.cells[4]) : 0.0;
                const double credit = std::get_if<double>(&last.cells[5]) ? std::get<double>(last.cells[5]) : 0.0;
                // A balance sheet shows what an account stands at, so it is set against the
                // ledger's closing balance. The other reports show a period's movement, so they
                // are set against debits less credits.
                const double figure = t.kind == ReportKind::balance_sheet ? std::get<double>(last.cells[6])
                                                                          : debit - credit;
                const double expected = *amount;
                // Signs are ignored because a report may show income as positive while the ledger
                // has it as a credit: sales of 500 give a movement of -500. A trial balance amount
                // may instead match the ledger's total debits or total credits.
                const bool matches = money::round2(std::fabs(figure)) == money::round2(std::fabs(expected)) ||
                                     (t.kind == ReportKind::trial_balance &&
                                      (money::round2(debit) == money::round2(expected) ||
                                       money::round2(credit) == money::round2(expected)));
                EXPECT_TRUE(matches) << t.title << " " << t.columns[c].title << " " << std::get<std::string>(row.cells[0])
                                     << ": " << figure << " against " << expected;
                ++drilled;
            }
        }
    }
    // Guards the loops themselves: were drill_down to return nothing for the balance sheet, or the
    // tables to come out empty, the checks above could pass without comparing much.
    EXPECT_GT(drilled, 100);
    // Each posting of the ledger opens its journal or bank line.
    const auto ledger = reports::general_ledger(*store, "2025-01-01", "2025-01-31", std::string("5001"));
    std::set<reports::EntryRef::Kind> kinds;
    for (std::size_t r = 0; r < ledger.row_count(); ++r) {
        if (const auto entry = ledger.entry(r)) kinds.insert(entry->kind);
    }
    // January's rent and receipts on this account are bank lines, and the loan of the 15th is a
    // journal, so both kinds must appear.
    EXPECT_EQ(kinds.size(), 2u);
    EXPECT_FALSE(ledger.entry(0));  // the account's heading
}

// Each case breaks one rule and names a part of the message expected. The empty layout asks for no
// step, comparison or budget, so there are no columns to make.
TEST_F(ReportColumns, RangesAndLayoutsThatCannotBeMadeAreRefusedWithTheReason) {
    const struct {
        ReportKind kind;
        const char* from;
        const char* to;
        ColumnLayout layout;
        const char* says;
    } cases[] = {
        {ReportKind::profit_and_loss, "1970-01-01", "2025-12-31", {.step = ColumnStep::year}, "more than fifty years"},
        {ReportKind::profit_and_loss, "2025-12-31", "2025-01-01", {.step = ColumnStep::month}, "ends before it starts"},
        {ReportKind::profit_and_loss, "2025-01-01", "2025-12-31", {}, "Choose the columns"},
        {ReportKind::general_ledger, "2025-01-01", "2025-12-31", {.step = ColumnStep::month}, "Columns are for"},
        {ReportKind::balance_sheet, "2025-01-01", "2025-12-31", {.budget = "Plan"}, "set against the profit and loss"},
        {ReportKind::balance_sheet, "2025-01-01", "2025-12-31", {.year_to_date = true}, "stands at a date"},
        {ReportKind::profit_and_loss, "2025-01-01", "2025-12-31", {.budget = "None"}, "There is no budget"},
    };
    for (const auto& c : cases) {
        try {
            reports::report_in_columns(*store, c.kind, c.from, c.to, c.layout);
            // Reached when nothing was thrown. An exception of another type is not caught here and
            // fails the test too.
            ADD_FAILURE() << c.says;
        } catch (const reports::ReportRefused& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // Fifty years less a day is a range still.
    EXPECT_EQ(reports::column_periods("1976-01-01", "2025-12-31", ColumnStep::year).size(), 50u);
}

TEST_F(ReportColumns, ABudgetAgainstTheActualFigures) {
    // The date may be any day of the budget's year: 5 May gives a first day of 1 January. The last
    // value is the percentage added to last year's actual figures.
    ASSERT_TRUE(reports::add_budget(*store, {"2025 plan", "2025-05-05", 10.0}).success);
    EXPECT_FALSE(reports::add_budget(*store, {"2025 PLAN", "2025-01-01", std::nullopt}).success);  // its name is taken
    // 1,000 over twelve months is 83.33 a month. Eleven of those make 916.63, which leaves 83.37
    // for December.
    ASSERT_TRUE(reports::spread_budget(*store, "2025 plan", "2050", 1000.0).success);
    const auto budget = *reports::find_budget(*store, "2025 plan");
    EXPECT_EQ(budget.first_day, "2025-01-01");
    const auto amounts = reports::budget_amounts(*store, budget.id);
    // A yearly figure spread to the penny, the last month taking what is left.
    EXPECT_EQ(amounts.at("2050").at("2025-01"), 83.33);
    EXPECT_EQ(amounts.at("2050").at("2025-12"), 83.37);
    // From last year's actual sales, ten per cent up.
    const auto june_2024 = column(reports::profit_and_loss(*store, "2024-06-01", "2024-06-30"), 2);
    EXPECT_EQ(amounts.at("1000").at("2025-06"), money::round2(june_2024.at("1000|Sales - Goods UK|") * 1.1));

    const auto t = reports::report_in_columns(*store, ReportKind::profit_and_loss, "2025-06-01", "2025-06-30",
                                              {.budget = "2025 plan"});
    EXPECT_EQ(t.title, "Budget against Actual");
    const auto june = column(reports::profit_and_loss(*store, "2025-06-01", "2025-06-30"), 2);
    EXPECT_EQ(nonzero(column(t, column_titled(t, "Actual")), june), june);
    const auto ytd = column(reports::profit_and_loss(*store, "2025-01-01", "2025-06-30"), 2);
    EXPECT_EQ(nonzero(column(t, column_titled(t, "Year to date Actual")), ytd), ytd);
    const auto budgeted = column(t, column_titled(t, "Budget"));
    EXPECT_EQ(budgeted.at("2050|Rent|"), 83.33);
    // Six months to June at 83.33 each. The sum is rounded because adding the doubles may not give
    // exactly 499.98.
    EXPECT_EQ(money::round2(column(t, column_titled(t, "Year to date Budget")).at("2050|Rent|")), 499.98);
    // Variance is actual less budget, so on a cost account a positive figure means more was spent
    // than planned.
    EXPECT_EQ(column(t, column_titled(t, "Variance")).at("2050|Rent|"), june.at("2050|Rent|") - 83.33);

    // A budget is by whole months.
    EXPECT_THROW(reports::report_in_columns(*store, ReportKind::profit_and_loss, "2025-06-02", "2025-06-30",
                                            {.budget = "2025 plan"}),
                 reports::ReportRefused);
    EXPECT_FALSE(reports::set_budget_amount(*store, "2025 plan", "5500", "2025-01", 5).success);  // not P&L
    EXPECT_FALSE(reports::set_budget_amount(*store, "2025 plan", "2050", "2026-01", 5).success);  // another year
    ASSERT_TRUE(reports::delete_budget(*store, "2025 plan").success);
    // Deleting a budget takes its monthly amounts with it.
    EXPECT_EQ(count(*store, "budget_amounts"), 0);
}

TEST_F(ReportColumns, ABudgetFileThatCannotBeReadIsRefusedWithItsLineAndColumnAndWritesNothing) {
    ASSERT_TRUE(reports::add_budget(*store, {"Plan", "2025-01-01", std::nullopt}).success);
    // This amount is the witness: after all the refused files it must still be the one row stored.
    ASSERT_TRUE(reports::set_budget_amount(*store, "Plan", "2050", "2025-03", 99).success);
    auto write = [&](const std::string& name, const std::string& text) {
        const fs::path path = tmp / name;
        // Binary mode keeps the line endings exactly as the cases give them. The stream is a
        // temporary that closes at the end of this statement, so the file is complete before its
        // path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"Code,2025-01\r\n2050,10\r\n", "line 1, column 1: the first column must be headed Account"},
        {"Account,Jan 2025,Smarch 2025\r\n2050,1,2\r\n", "line 1, column 3: \"Smarch 2025\" is not a month"},
        {"Account,2026-01\r\n2050,1\r\n", "line 1, column 2: 2026-01 is not in the budget's year"},
        {"Account,2025-01,2025-02\r\n2050,10,20\r\n9999,1,2\r\n", "line 3, column 1: Account 9999 is not"},
        {"Account,2025-01,2025-02\r\n2050,10,ten\r\n", "line 2, column 3: \"ten\" is not an amount"},
        {"Account,2025-01,2025-02\r\n2050,10\r\n", "line 2, column 3: the line has 2 columns where the header has 3"},
        {"Account,2025-01\r\n2050,1\r\n2050,2\r\n", "line 3, column 1: account 2050 is given twice"},
        {"Account,2025-01\r\n\"2050,1\r\n", "line 2, column 2: the line has 1 column where"},
    };
    for (const auto& c : cases) {
        const auto r = reports::import_budget(*store, "Plan", write("plan.csv", c.text));
        // Fatal, because the next line reads the error, which a successful import need not have.
        ASSERT_FALSE(r.success) << c.says;
        EXPECT_NE(r.error->find(c.says), std::string::npos) << *r.error;
    }
    std::string huge = "Account,2025-01\r\n";
    while (huge.size() <= reports::MAX_BUDGET_FILE_BYTES) huge += "2050,1\r\n";
    // Its repeated account would be refused too, so expecting the message about size shows that
    // the size is checked before the contents.
    const auto big = reports::import_budget(*store, "Plan", write("big.csv", huge));
    ASSERT_FALSE(big.success);
    EXPECT_NE(big.error->find("larger than a budget file can be"), std::string::npos);
    // Nothing written: the one amount set stands alone.
    EXPECT_EQ(count(*store, "budget_amounts"), 1);

    // Months may be headed in any of three forms, mixed in one header, and a quoted amount may
    // have a comma for thousands.
    const auto ok = reports::import_budget(
        *store, "Plan", write("good.csv", "Account,Jan 2025,2025-02,March 2025\r\n1000,\"1,200.50\",1300,\r\n2050,500,500,500\r\n"));
    ASSERT_TRUE(ok.success) << ok.error.value_or("");
    const auto amounts = reports::budget_amounts(*store, reports::find_budget(*store, "Plan")->id);
    EXPECT_EQ(amounts.at("1000").at("2025-01"), 1200.5);
    // An empty cell stores no amount at all, which differs from storing zero.
    EXPECT_FALSE(amounts.at("1000").count("2025-03"));
    // The import replaces the 99 set by hand at the start.
    EXPECT_EQ(amounts.at("2050").at("2025-03"), 500.0);
}

TEST_F(ReportColumns, TheCashFlowStatementExplainsTheChangeInCash) {
    // The closed year, the open year, and three months inside a year.
    for (const auto& [from, to] : {std::pair("2024-01-01", "2024-12-31"), std::pair("2025-01-01", "2025-12-31"),
                                   std::pair("2025-03-01", "2025-05-31")}) {
        const auto t = reports::cash_flow_statement(*store, from, to);
        ASSERT_TRUE(t.balanced && *t.balanced) << from << ": " << t.notes.back();
        const auto figures = column(t, 2);
        // Cash at the start is the balance at the end of the day before: for 2025-01-01 that is
        // 2024-12-31. Using the first day itself would leave that day's movements out of the
        // change.
        const auto start = reports::cash_balances(*store, {dates::to_iso(dates::day_before(*dates::parse_iso(from)))});
        const auto end = reports::cash_balances(*store, {to});
        const double movement = figures.at("Net increase or decrease in cash|");
        EXPECT_EQ(money::round2(movement), money::round2(end[0] - start[0])) << from;
        // The net profit is the profit and loss's.
        const auto pl = column(reports::profit_and_loss(*store, from, to), 2);
        // column() shortens "Net Profit" and "Net Loss" to "Net|", but the statement's label has a
        // small p and keeps its own name, hence the two keys.
        EXPECT_EQ(figures.at("Net profit|"), pl.at("Net|"));
        // Depreciation credits this account by 125 a month without touching cash, so it must
        // appear as a positive adjustment to profit.
        EXPECT_EQ(figures.at("4500|Acc. Depreciation - Freehold Property|") > 0, true);
        // The cash at the end is the balance sheet's bank and cash.
        const auto sheet = column(reports::balance_sheet(*store, to), 2);
        EXPECT_EQ(money::round2(figures.at("Cash at " + std::string(to) + "|")),
                  money::round2(sheet.at("Total Bank & Cash|")));
    }
    // An entry that does not balance is shown, not hidden.
    LedgerBuilder(*store).journal("2025-07-01", "BAD", {{"5001", 5, 0}});
    // The entry just added debits the bank by 5 with no credit anywhere, so cash rises by 5 that
    // no other account accounts for. It is added after the loop so that the periods above stay
    // balanced.
    const auto t = reports::cash_flow_statement(*store, "2025-01-01", "2025-12-31");
    EXPECT_FALSE(*t.balanced);
    EXPECT_EQ(column(t, 2).at("Movement not explained by balanced entries|"), 5.0);
}

}  // namespace
