// Reports built in the core: their figures agree with the engine's, and one
// renderer writes them as CSV and HTML.
#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using reports::Cell;
using reports::RowKind;

namespace {

class Reports : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        LedgerBuilder b(*store);
        b.journal("2024-05-01", "INV-1", {{"5500", 800, 0}, {"1000", 0, 800}});
        b.journal("2025-02-01", "INV-2", {{"5500", 1500, 0}, {"1000", 0, 1500}});
        b.journal("2025-02-02", "CN-1", {{"1010", 100, 0}, {"5500", 0, 100}});  // returns
        b.journal("2025-03-01", "BILL-1", {{"1500", 400, 0}, {"6000", 0, 400}});
        b.journal("2025-03-02", "BILL-2", {{"2050", 1200.5, 0}, {"6000", 0, 1200.5}});
        b.journal("2025-04-01", "FX", {{"5001", 30, 0}, {"2044", 0, 30}});
        b.journal("2025-12-31", "TAX", {{"3500", 50, 0}, {"6090", 0, 50}});
    }
    // The rows of a report as text, amounts with two decimals.
    static std::vector<std::string> lines(const reports::ReportTable& t) {
        std::vector<std::string> out;
        for (const auto& row : t.rows) {
            std::string line;
            for (const auto& cell : row.cells) {
                if (!line.empty()) line += "|";
                if (const auto* text = std::get_if<std::string>(&cell)) line += *text;
                if (const auto* amount = std::get_if<double>(&cell)) line += money::format_2f(*amount);
            }
            out.push_back(line);
        }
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
    EXPECT_EQ(std::get<double>(pl.rows.back().cells[2]), net);
}

TEST_F(Reports, TrialBalanceWithNetBalancesAndTotals) {
    const auto tb = reports::trial_balance(*store, "2025-01-01", "2025-12-31", false);
    const auto rows = lines(tb);
    EXPECT_EQ(rows.front(), "1000|Sales - Goods UK|0.00|1500.00||1500.00");
    EXPECT_EQ(rows[1], "1010|Sales - Goods EU|100.00|0.00|100.00|");
    EXPECT_EQ(rows.back(), "Total||3280.50|3280.50|3180.50|3180.50");
    EXPECT_EQ(tb.rows.back().kind, RowKind::total);
    EXPECT_EQ(tb.notes, std::vector<std::string>{"Debits equal credits."});
    const auto cumulative = reports::trial_balance(*store, "2025-01-01", "2025-12-31", true);
    EXPECT_EQ(lines(cumulative).front(), "1000|Sales - Goods UK|0.00|2300.00||2300.00");
    EXPECT_EQ(cumulative.period, "up to 2025-12-31");
}

TEST(ReportRendering, CsvAndHtml) {
    reports::ReportTable t;
    t.title = "Trial Balance";
    t.company = "Smith, Jones & \"Co\"";
    t.period = "2025-01-01 to 2025-12-31";
    t.currency = "GBP";
    t.columns = {{"Account"}, {"Amount", reports::ColumnType::money}};
    t.rows = {{RowKind::line, {std::string("<Sales>"), 1234567.891}}, {RowKind::total, {std::string("Total"), -0.004}}};
    t.notes = {"Debits equal credits."};
    EXPECT_EQ(reports::to_csv(t),
              "Trial Balance\r\n\"Smith, Jones & \"\"Co\"\"\"\r\n2025-01-01 to 2025-12-31\r\nCurrency: GBP\r\n"
              "Account,Amount\r\n<Sales>,1234567.89\r\nTotal,-0.00\r\nDebits equal credits.\r\n");
    const std::string html = reports::to_html(t);
    EXPECT_NE(html.find("<td>&lt;Sales&gt;</td><td class=\"money\">1,234,567.89</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<tr class=\"total\">"), std::string::npos);
    EXPECT_NE(html.find("Smith, Jones &amp; &quot;Co&quot;"), std::string::npos);
    EXPECT_EQ(reports::report_kind("profit-and-loss"), reports::ReportKind::profit_and_loss);
    EXPECT_FALSE(reports::report_kind("balance"));
}

}  // namespace
