// Reports built in the core: their figures agree with the engine's, and one
// renderer writes them as CSV and HTML.
#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using reports::Cell;
using reports::RowKind;
using reports::ReportRow;

namespace {

// Posts a small set of balanced journals for 2024 and 2025, then checks the figures, wording and
// dates of the reports drawn from them. SetUp opens the store and posts the entries; most tests
// build a table or a period from that store, and several flatten tables with lines() to compare
// them. Some tests then change the books by a year-end closing or raw SQL, so the order of steps
// within them matters. The rendering test fills its table by hand and needs no store.
class Reports : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        LedgerBuilder b(*store);
        // Each line gives account, debit and credit. This is the only entry before 2025, so its
        // 800.00 alone supplies the prior-year column, the balance brought forward on 1000 and the
        // unclosed profit of earlier years.
        b.journal("2024-05-01", "INV-1", {{"5500", 800, 0}, {"1000", 0, 800}});
        b.journal("2025-02-01", "INV-2", {{"5500", 1500, 0}, {"1000", 0, 1500}});
        b.journal("2025-02-02", "CN-1", {{"1010", 100, 0}, {"5500", 0, 100}});  // returns
        b.journal("2025-03-01", "BILL-1", {{"1500", 400, 0}, {"6000", 0, 400}});
        b.journal("2025-03-02", "BILL-2", {{"2050", 1200.5, 0}, {"6000", 0, 1200.5}});
        b.journal("2025-04-01", "FX", {{"5001", 30, 0}, {"2044", 0, 30}});
        // Dated on the last day of the year, so its 50.00 in the reports shows that the end date
        // is included. It is also the latest entry, which the tests of reporting periods rely on.
        b.journal("2025-12-31", "TAX", {{"3500", 50, 0}, {"6090", 0, 50}});
    }
    // The rows of a report as text, amounts with two decimals.
    static std::vector<std::string> lines(const reports::ReportTable& t) {
        std::vector<std::string> out;
        // The separator goes in before the cell is looked at, but only once the line has text.
        // Empty cells at the start therefore vanish while later ones leave a bar: an empty code, a
        // name and two empty amounts come out as "Income||".
        t.for_each_row([&](const ReportRow& row) {
            std::string line;
            for (const auto& cell : row.cells) {
                if (!line.empty()) line += "|";
                if (const auto* text = std::get_if<std::string>(&cell)) line += *text;
                if (const auto* amount = std::get_if<double>(&cell)) line += money::format_2f(*amount);
            }
            out.push_back(line);
        });
        return out;
    }
    std::unique_ptr<database::DatabaseService> store;
};

TEST_F(Reports, ProfitAndLossBesideTheYearBefore) {
    const auto pl = reports::profit_and_loss(*store, "2025-01-01", "2025-12-31");
    EXPECT_EQ(pl.title, "Profit and Loss");
    EXPECT_EQ(pl.company, "My Company");
    EXPECT_EQ(pl.currency, "GBP");
    EXPECT_EQ(pl.columns[3].title, "2024-01-01 to 2024-12-31");
    EXPECT_EQ(lines(pl), (std::vector<std::string>{
                             "Income||",
                             "1000|Sales - Goods UK|1500.00|800.00",
                             "1010|Sales - Goods EU|-100.00|0.00",
                             "Total Income|1400.00|800.00",
                             "Cost of Sales||",
                             "1500|Purchases - Goods for Resale|400.00|0.00",
                             "Total Cost of Sales|400.00|0.00",
                             "Gross Profit|1000.00|800.00",
                             "Expenses||",
                             "2050|Rent|1200.50|0.00",
                             "Total Expenses|1200.50|0.00",
                             "Exchange Differences||",
                             "2044|Foreign Exchange Gains and Losses|30.00|0.00",
                             "Total Exchange Differences|30.00|0.00",
                             "Taxation||",
                             "3500|Corporation Tax|50.00|0.00",
                             "Total Taxation|50.00|0.00",
                             "Net Loss|-220.50|800.00",
                         }));
    testing::internal::CaptureStdout();
    const double net = store->calculate_net_income("2025-01-01", "2025-12-31").net_income;
    testing::internal::GetCapturedStdout();
    // Compared as exact doubles and not as rounded text, so the report has to reach the very value
    // the engine computes. Cell 2 is the current period, cell 3 the year before.
    EXPECT_EQ(std::get<double>(pl.rows.back().cells[2]), net);
}

// After the name come total debits and credits, then the net balance on its own side with the
// other side empty. Account 5500 has 1500.00 debit and 100.00 credit but 1400.00 net, which is why
// the net totals are 100.00 below the gross ones.
TEST_F(Reports, TrialBalanceWithNetBalancesAndTotals) {
    const auto tb = reports::trial_balance(*store, "2025-01-01", "2025-12-31", false);
    const auto rows = lines(tb);
    EXPECT_EQ(rows.front(), "1000|Sales - Goods UK|0.00|1500.00||1500.00");
    EXPECT_EQ(rows[1], "1010|Sales - Goods EU|100.00|0.00|100.00|");
    EXPECT_EQ(rows.back(), "Total||3280.50|3280.50|3180.50|3180.50");
    EXPECT_EQ(tb.rows.back().kind, RowKind::total);
    EXPECT_EQ(tb.notes.front(), "Debits equal credits.");
    EXPECT_EQ(tb.balanced, true);
    // With the last argument true the start date no longer cuts off 2024: account 1000 shows
    // 800.00 + 1500.00 = 2300.00, and the period names only the end date.
    const auto cumulative = reports::trial_balance(*store, "2025-01-01", "2025-12-31", true);
    EXPECT_EQ(lines(cumulative).front(), "1000|Sales - Goods UK|0.00|2300.00||2300.00");
    EXPECT_EQ(cumulative.period, "up to 2025-12-31");
}

// Balances run as debit less credit, so sales are negative: -800.00 brought forward and a credit
// of 1500.00 give -2300.00. Closing 2024 moves its sales out of the account, so 2025 then starts
// at 0.00 and ends at -1500.00.
TEST_F(Reports, GeneralLedgerOpensAClosedYearAtZero) {
    auto ledger = reports::general_ledger(*store, "2025-01-01", "2025-12-31", "1000");
    EXPECT_EQ(ledger.period, "2025-01-01 to 2025-12-31, account 1000 Sales - Goods UK");
    EXPECT_EQ(lines(ledger), (std::vector<std::string>{
                                 "1000|||Sales - Goods UK|||",
                                 "1000|2025-01-01||Balance brought forward|||-800.00",
                                 "1000|2025-02-01|INV-2|journal||1500.00|-2300.00",
                                 "1000|2025-12-31||Balance carried forward|0.00|1500.00|-2300.00",
                             }));

    testing::internal::CaptureStdout();
    ASSERT_TRUE(store->perform_year_end_closing("2024-12-31").success);
    testing::internal::GetCapturedStdout();
    ledger = reports::general_ledger(*store, "2025-01-01", "2025-12-31", "1000");
    EXPECT_EQ(lines(ledger)[1], "1000|2025-01-01||Balance brought forward|||0.00");
    EXPECT_EQ(lines(ledger).back(), "1000|2025-12-31||Balance carried forward|0.00|1500.00|-1500.00");
    // The closing itself is in the year it closes, under its reference.
    ledger = reports::general_ledger(*store, "2024-01-01", "2024-12-31", "1000");
    // Row 3 comes after the heading, the balance brought forward and INV-1, whose 800.00 credit
    // this debit cancels.
    EXPECT_EQ(lines(ledger)[3],
              "1000|2024-12-31|YEAR-END-CLOSING|Close Sales - Goods UK to Income Summary|800.00||0.00");

    // All accounts: each with a balance or postings, in the order of their codes.
    const auto all = reports::general_ledger(*store, "2025-01-01", "2025-12-31");
    std::vector<std::string> headings;
    all.for_each_row([&](const ReportRow& row) {
        if (row.kind == RowKind::heading) headings.push_back(std::get<std::string>(row.cells[0]));
    });
    // 7001 has no posting in 2025; it is listed for its balance, the 2024 profit that the closing
    // above carried into it.
    EXPECT_EQ(headings, (std::vector<std::string>{"1000", "1010", "1500", "2044", "2050", "3500", "5001", "5500",
                                                  "6000", "6090", "7001"}));
    EXPECT_THROW(reports::general_ledger(*store, "2025-01-01", "2025-12-31", "9999"), reports::ReportRefused);
}

// Until the years are closed, 7001 stands at 0.00 while net assets are 579.50. The report fills
// the gap with rows for the profit not yet closed: 800.00 from earlier years and -220.50 from this
// one make 579.50.
TEST_F(Reports, BalanceSheetBalancesWithTheProfitNotYetClosed) {
    // Trade debtors are 800 + 1500 - 100 = 2200.00, since balances count from the first entry and
    // not from the start of the year. These fourteen rows end with the equity heading; the rows
    // after it are the ones that closing 2024 changes.
    const std::vector<std::string> expected_assets{
        "Bank & Cash|",    "5001|Current Account GBP|30.00", "Total Bank & Cash|30.00",
        "Current Assets|", "5500|Trade Debtors|2200.00", "Total Current Assets|2200.00",
        "Total Assets|2230.00",
        "Current Liabilities|", "6000|Trade Creditors|1600.50", "6090|Corporation Tax Payable|50.00",
        "Total Current Liabilities|1650.50", "Total Liabilities|1650.50", "Net Assets|579.50",
        "Retained Earnings|"};
    auto sheet = reports::balance_sheet(*store, "2025-12-31");
    auto rows = lines(sheet);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 14), expected_assets);
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 14, rows.end()),
              (std::vector<std::string>{"7001|Retained earnings brought forward|0.00",
                                        "Profit of years before 2025-01-01 not yet closed|800.00",
                                        "Profit for the year from 2025-01-01|-220.50",
                                        "Total Retained Earnings|579.50", "Total Equity|579.50"}));
    EXPECT_EQ(sheet.balanced, true);
    EXPECT_EQ(sheet.period, "at 2025-12-31");

    testing::internal::CaptureStdout();
    ASSERT_TRUE(store->perform_year_end_closing("2024-12-31").success);
    testing::internal::GetCapturedStdout();
    // The closing moves 800.00 into 7001 and the row for unclosed earlier years disappears, so
    // that profit is not counted twice and equity stays at 579.50.
    rows = lines(reports::balance_sheet(*store, "2025-12-31"));
    EXPECT_EQ(std::vector<std::string>(rows.begin() + 14, rows.end()),
              (std::vector<std::string>{"7001|Retained earnings brought forward|800.00",
                                        "Profit for the year from 2025-01-01|-220.50",
                                        "Total Retained Earnings|579.50", "Total Equity|579.50"}));

    // A balance sheet that does not balance says so and by how much.
    sql_run(*store, "INSERT INTO journal_entries (id, entry_date, reference) VALUES (90, '2025-06-01', 'ODD')");
    // A single debit with no matching credit, written straight into the table. It raises trade
    // debtors, and so net assets, by 1234.50 while equity stays as it was.
    sql_run(*store, "INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) "
                   "VALUES (90, '5500', 1234.5, 0)");
    sheet = reports::balance_sheet(*store, "2025-12-31");
    EXPECT_EQ(sheet.balanced, false);
    EXPECT_EQ(sheet.notes.front(), "The balance sheet is out by 1,234.50: net assets less equity.");
}

// Only the day and month of the stored year end count. Either 28 or 29 February means the last day
// of that month: 28/02 ends a year on 2024-02-29, and 29/02 ends one on 2026-02-28. The day after
// a year end already belongs to the next year, as 2025-04-01 shows for 31 March.
TEST_F(Reports, FinancialYearsFollowTheCompanyYearEnd) {
    struct Case {
        const char* year_end;
        const char* day;
        const char* first;
        const char* last;
    };
    for (const auto& c : {Case{"31/12/2024", "2025-06-30", "2025-01-01", "2025-12-31"},
                          Case{"31/03/2024", "2025-03-31", "2024-04-01", "2025-03-31"},
                          Case{"31/03/2024", "2025-04-01", "2025-04-01", "2026-03-31"},
                          Case{"28/02/2023", "2024-02-29", "2023-03-01", "2024-02-29"},
                          Case{"29/02/2024", "2025-03-01", "2025-03-01", "2026-02-28"},
                          Case{"05/04/2024", "2025-04-06", "2025-04-06", "2026-04-05"}}) {
        sql_run(*store, "UPDATE company_settings SET year_end = ?", {c.year_end});
        const auto year = reports::financial_year(*store, c.day);
        EXPECT_EQ(year.first_day, c.first) << c.year_end << " " << c.day;
        EXPECT_EQ(year.last_day, c.last) << c.year_end << " " << c.day;
    }
    // Without a stored year end the calendar year applies, and it stays in force for the checks of
    // reporting_period below.
    sql_run(*store, "UPDATE company_settings SET year_end = NULL");
    EXPECT_EQ(reports::financial_year(*store, "2025-06-30").first_day, "2025-01-01");

    // Books kept behind open on the year of their latest entry, to its end.
    auto period = reports::reporting_period(*store, "2026-12-15");
    EXPECT_TRUE(period.behind);
    EXPECT_EQ(period.year.first_day, "2025-01-01");
    EXPECT_EQ(period.to, "2025-12-31");
    period = reports::reporting_period(*store, "2025-12-15");
    EXPECT_FALSE(period.behind);
    EXPECT_EQ(period.to, "2025-12-15");
}

// Reports cover one year, while the journals window starts a year earlier and runs to the end of
// the reporting year. The year end to close is the latest one already reached: on 2025-12-15 the
// year 2025 is still running, so it is 2024-12-31; on 2026-12-15 it is 2025-12-31.
TEST_F(Reports, TheWindowsOpenOnTheReportingYear) {
    struct Case {
        const char* year_end;
        const char* today;
        const char* reports_from;
        const char* reports_to;  // today, never a day to come; a year's end for books kept behind
        const char* journals_from;
        const char* journals_to;
        const char* year_end_to_close;
    };
    // The books' latest entry is on 2025-12-31; none of their years is closed.
    for (const auto& c :
         {Case{"31/12/2024", "2026-12-15", "2025-01-01", "2025-12-31", "2024-01-01", "2025-12-31", "2025-12-31"},
          Case{"31/12/2024", "2025-12-15", "2025-01-01", "2025-12-15", "2024-01-01", "2025-12-31", "2024-12-31"},
          Case{"31/03/2024", "2025-06-01", "2025-04-01", "2025-06-01", "2024-04-01", "2026-03-31", "2025-03-31"},
          // The year before one starting on 28 February 2025 starts on
          // 28 February 2024, not on the 29th.
          Case{"27/02/2024", "2025-03-10", "2025-02-28", "2025-03-10", "2024-02-28", "2026-02-27", "2025-02-27"}}) {
        sql_run(*store, "UPDATE company_settings SET year_end = ?", {c.year_end});
        const auto periods = reports::opening_periods(*store, c.today);
        EXPECT_EQ(periods.reports.first_day, c.reports_from) << c.year_end << " " << c.today;
        EXPECT_EQ(periods.reports.last_day, c.reports_to) << c.year_end << " " << c.today;
        EXPECT_EQ(periods.journals.first_day, c.journals_from) << c.year_end << " " << c.today;
        EXPECT_EQ(periods.journals.last_day, c.journals_to) << c.year_end << " " << c.today;
        EXPECT_EQ(periods.year_end, c.year_end_to_close) << c.year_end << " " << c.today;
    }
}

// Periods by name: the current ones run to today, the last ones to their
// end; quarters and years are the financial year's.
TEST_F(Reports, PeriodsByName) {
    using reports::PeriodChoice;
    struct Case {
        const char* year_end;
        const char* today;
        PeriodChoice choice;
        const char* from;
        const char* to;
    };
    // With a year end of 31 March the quarters start in April, July, October and January, so on
    // 2026-04-02 the last quarter lies in the previous financial year. The 2026 dates stand
    // although the latest entry is from 2025: a period chosen by name does not fall back to the
    // year of the books.
    for (const auto& c : {Case{"31/12/2024", "2026-12-16", PeriodChoice::this_month, "2026-12-01", "2026-12-16"},
                          Case{"31/12/2024", "2026-03-10", PeriodChoice::last_month, "2026-02-01", "2026-02-28"},
                          Case{"31/12/2024", "2026-01-05", PeriodChoice::last_month, "2025-12-01", "2025-12-31"},
                          Case{"31/03/2024", "2026-12-16", PeriodChoice::this_quarter, "2026-10-01", "2026-12-16"},
                          Case{"31/03/2024", "2026-12-16", PeriodChoice::last_quarter, "2026-07-01", "2026-09-30"},
                          Case{"31/03/2024", "2026-04-02", PeriodChoice::last_quarter, "2026-01-01", "2026-03-31"},
                          Case{"31/03/2024", "2026-12-16", PeriodChoice::this_year, "2026-04-01", "2026-12-16"},
                          Case{"31/03/2024", "2026-12-16", PeriodChoice::last_year, "2025-04-01", "2026-03-31"},
                          Case{"31/12/2024", "2026-12-31", PeriodChoice::this_year, "2026-01-01", "2026-12-31"}}) {
        sql_run(*store, "UPDATE company_settings SET year_end = ?", {c.year_end});
        const auto period = reports::period_of(*store, c.choice, c.today);
        EXPECT_EQ(period.first_day, c.from) << reports::period_choice_title(c.choice) << " on " << c.today;
        EXPECT_EQ(period.last_day, c.to) << reports::period_choice_title(c.choice) << " on " << c.today;
    }
}

TEST_F(Reports, RequestsThatCannotBeMade) {
    // Turns both outcomes into text, the message of a refusal or "made", so that one comparison
    // covers either.
    const auto refused = [&](reports::ReportRequest request) {
        try {
            reports::build_report(*store, request);
        } catch (const reports::ReportRefused& e) {
            return std::string(e.what());
        }
        return std::string("made");
    };
    EXPECT_EQ(refused({reports::ReportKind::trial_balance, "2025-12-31", "2025-01-01", std::nullopt}),
              "The period from 2025-12-31 to 2025-01-01 ends before it starts.");
    // The text has the right shape but names a day that does not exist, so the check has to know
    // the calendar and not just the pattern.
    EXPECT_EQ(refused({reports::ReportKind::balance_sheet, "", "2025-02-30", std::nullopt}),
              "\"2025-02-30\" is not a date; write it YYYY-MM-DD.");
    // A cumulative trial balance counts from the first entry, so an empty start date is accepted.
    EXPECT_EQ(refused({reports::ReportKind::cumulative_trial_balance, "", "2025-12-31", std::nullopt}), "made");
}

TEST(ReportRendering, CsvAndHtml) {
    reports::ReportTable t;
    t.title = "Trial Balance";
    t.company = "Smith, Jones & \"Co\"";
    t.period = "2025-01-01 to 2025-12-31";
    t.currency = "GBP";
    t.columns = {{"Account"}, {"Amount", reports::ColumnType::money}};
    // Values at the edges: text that looks like a tag, an amount with a third decimal that is
    // large enough for thousands separators, and a small negative that must round to 0.00 without
    // a minus sign.
    t.rows = {{RowKind::line, {std::string("<Sales>"), 1234567.891}}, {RowKind::total, {std::string("Total"), -0.004}}};
    t.notes = {"Debits equal credits."};
    // A field is quoted only where it needs to be: the company name holds a comma and quotes, so
    // it is wrapped and its inner quotes are doubled. Amounts carry no thousands separators here,
    // unlike in the HTML, so they need no quoting.
    EXPECT_EQ(reports::to_csv(t),
              "Trial Balance\r\n\"Smith, Jones & \"\"Co\"\"\"\r\n2025-01-01 to 2025-12-31\r\nCurrency: GBP\r\n"
              "Account,Amount\r\n<Sales>,1234567.89\r\nTotal,0.00\r\nDebits equal credits.\r\n");
    const std::string html = reports::to_html(t);
    // A single word, like an amount, is laid out whole on paper.
    EXPECT_NE(html.find("<td class=\"word\">&lt;Sales&gt;</td><td class=\"money\" align=\"right\">1,234,567.89</td>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<tr class=\"total\">"), std::string::npos);
    EXPECT_NE(html.find("Smith, Jones &amp; &quot;Co&quot;"), std::string::npos);
    EXPECT_EQ(reports::report_kind("profit-and-loss"), reports::ReportKind::profit_and_loss);
    EXPECT_FALSE(reports::report_kind("balance"));
}

}  // namespace
