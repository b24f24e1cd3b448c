// tamsadle-cli: the figures of the ledger engine.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {


// Works out the ledger figures of a small set of books and checks that the tool prints them, as
// JSON, table and CSV. The fixture seeds one euro bank line and two journals before each of its
// tests. The last test leaves the fixture for a copy of the sample books and compares the formats
// with each other: the JSON postings are read first, and their count, debit total and descriptions
// are what the later runs must match.
class CliEngine : public CliBooksTest {
protected:
    void SetUp() override {
        CliBooksTest::SetUp();
        // The sale of 100 EUR at 0.85 becomes 85.00 in the ledger; the journals add 0.10 and 0.20.
        // A changed row here moves many of the expected figures below.
        write(R"(
            INSERT INTO exchange_rates (currency_code, rate_to_default, effective_date) VALUES ('EUR', 0.85, '2024-01-01');
            INSERT INTO bank_accounts (id, name, coa_code, currency) VALUES (1, 'Euro', '5002', 'EUR');
            INSERT INTO bank_transactions (bank_account_id, transaction_date, description, amount, nominal_code)
                VALUES (1, '2024-06-30', 'Card sale', 100, '1000');
            INSERT INTO journal_entries (id, entry_date, reference) VALUES (1, '2024-02-01', 'INV-1');
            INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit, description) VALUES
                (1, '5500', 0.1, 0, NULL), (1, '1000', 0, 0.1, 'Sale');
            INSERT INTO journal_entries (id, entry_date, reference) VALUES (2, '2024-03-01', 'BILL-1');
            INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) VALUES
                (2, '2050', 0.2, 0), (2, '6000', 0, 0.2);
        )");
    }
};

TEST_F(CliEngine, JsonFigures) {
    EXPECT_EQ(json_of(run("--format json rate EUR --date 2024-06-30"))["rate"], 0.85);
    // The only rate starts on 2024-01-01, so an earlier date has none and gives null, not zero.
    EXPECT_TRUE(json_of(run("--format json rate EUR --date 2023-06-30"))["rate"].is_null());
    EXPECT_EQ(json_of(run("--format json convert 10 EUR --date 2024-06-30"))["converted"], 8.5);
    // Credits count as negative: -0.1 from the journal and -85 from the converted sale make -85.1.
    // Without conversion the bank amount enters as it is stored, 100 - 0.1 = 99.9.
    EXPECT_EQ(json_of(run("--format json balance 1000 --as-of 2024-12-31"))["balance"], -85.1);
    EXPECT_EQ(json_of(run("--format json balance 1000 --as-of 2024-12-31 --no-convert"))["balance"], 99.9);
    // No journal line posts to 5002; its only movement is the bank account's own side of the sale,
    // so leaving that out gives zero.
    EXPECT_EQ(json_of(run("--format json balance 5002 --as-of 2024-12-31 --no-bank-side"))["balance"], 0.0);
    EXPECT_EQ(json_of(run("--format json period-balance 2050 --from 2024-02-01 --to 2024-03-31")),
              Json::parse(R"({"opening":0.0,"debit":0.2,"credit":0.0,"closing":0.2})"));

    const Json gl = json_of(run("--format json gl --from 2024-01-01 --to 2024-12-31"));
    // Four journal lines, then two postings for the one bank line.
    ASSERT_EQ(gl.size(), 6u);
    // This line was stored without a description, so the journal's reference stands in.
    EXPECT_EQ(gl[0], Json::parse(R"({"date":"2024-02-01","source":"journal","source_id":1,"account_code":"5500",
                                     "debit":0.1,"credit":0.0,"description":"INV-1"})"));
    EXPECT_EQ(gl[4]["source"], "bank");
    EXPECT_EQ(gl[5]["credit"], 85.0);

    // With --cumulative, 5500 still appears although its only posting, on 2024-02-01, is before
    // the start date.
    const Json tb = json_of(run("--format json trial-balance --from 2024-03-01 --to 2024-12-31 --cumulative"));
    std::vector<std::string> codes;
    for (const auto& [code, totals] : tb.items()) codes.push_back(code);
    // Accounts come in the order they are first posted to, not by code; this shows only because
    // Json keeps keys in the order they were read.
    EXPECT_EQ(codes, (std::vector<std::string>{"5500", "1000", "2050", "6000", "5002"}));
    EXPECT_EQ(tb["1000"], Json::parse(R"({"debit":0.0,"credit":85.1})"));

    // The DEBUG lines come on standard output ahead of the JSON, so the whole result is kept and
    // both parts are checked.
    auto ni = run("--format json net-income --from 2024-01-01 --to 2024-12-31");
    EXPECT_TRUE(ni.out.starts_with("DEBUG calculate_net_income expenses breakdown: 2050: debit=0.20, credit=0.00, "
                                   "expense=0.20\nDEBUG calculate_net_income total_expenses=0.20\n"))
        << ni.out;
    const double profit = 85.1 - 0.2;  // 84.89999999999999: the figure is not rounded
    EXPECT_EQ(json_of(ni), (Json{{"net_income", profit}, {"total_revenue", 85.1}, {"total_expenses", 0.2}}));
    EXPECT_NE(ni.out.find("\"net_income\":84.89999999999999,"), std::string::npos);  // shortest round-trip form
    EXPECT_EQ(json_of(run("--format json retained-earnings --as-of 2024-12-31")),
              (Json{{"as_of", "2024-12-31"}, {"retained_earnings", profit}, {"account", "7001"}}));
}

TEST_F(CliEngine, TablesForPeople) {
    const auto tb = run("trial-balance --from 2024-01-01 --to 2024-12-31");
    EXPECT_NE(tb.out.find("1000           0.00   85.10\n"), std::string::npos) << tb.out;
    // Debits are 0.10 + 0.20 + 85.00 and credits are the same three amounts, so both sides reach
    // 85.30.
    EXPECT_NE(tb.out.find("Total         85.30   85.30\n"), std::string::npos) << tb.out;
    const auto csv = run("--format csv trial-balance --from 2024-01-01 --to 2024-12-31");
    EXPECT_TRUE(csv.out.starts_with("account_code,debit,credit\r\n5500,0.10,0.00\r\n")) << csv.out;
    EXPECT_NE(csv.out.find("Total,85.30,85.30\r\n"), std::string::npos);
}

TEST_F(CliEngine, BadInputIsAUsageError) {
    for (const std::string args : {"balance 1000 --as-of 2024-02-30", "balance 1000 --as-of 31/12/2024",
                                   "gl --from 2024-01-01", "convert ten EUR", "trial-balance --from x --to y",
                                   "rate EUR --date 2024-13-01"}) {
        const auto r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
        EXPECT_TRUE(r.out.empty()) << args;
    }
}

// Two years of the sample books, more than the table holds in memory before
// it waits in a temporary file: every posting once in each format, the
// columns of the table as wide as their widest cell, and the totals last.
TEST(CliGeneralLedger, LongPeriodsAreWrittenWholeInEachFormat) {
    TempDir tmp;
    const fs::path books = tmp / "books.db";
    fs::copy_file(fs::path(TAMSADLE_PUBLICATION) / "bookkeeping_demo_default.db", books);
    const std::string gl = std::string(TAMSADLE_CLI) + " --db '" + books.string() + "' --format ";
    const std::string range = " gl --from 2024-01-01 --to 2025-12-31";

    const auto json = run_process(gl + "json" + range);
    ASSERT_EQ(json.status, 0) << json.err;
    const Json postings = json_of(json);
    ASSERT_GT(postings.size(), 10000u);
    double debit = 0.0;
    for (const auto& p : postings) debit += p["debit"].get<double>();

    const auto csv = run_process(gl + "csv" + range);
    ASSERT_EQ(csv.status, 0) << csv.err;
    // One line break per posting, plus the header and the totals; this holds only while no
    // description contains a line break.
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv.out.begin(), csv.out.end(), '\n')), postings.size() + 2);
    EXPECT_TRUE(csv.out.starts_with("date,source,source_id,account_code,debit,credit,description\r\n"));

    const auto table = run_process(gl + "table" + range);
    ASSERT_EQ(table.status, 0) << table.err;
    ASSERT_GT(table.out.size(), 1u << 20);
    std::vector<std::string> lines;
    std::istringstream in(table.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Header, rule and totals are the three extra lines, so table line i shows posting i - 2.
    ASSERT_EQ(lines.size(), postings.size() + 3);
    const std::size_t description_at = lines[1].rfind(' ') + 1;  // after the rule's last gap
    // Every 997th row is compared, at least eleven of them given the 10000 postings asserted
    // above; the condition stops before the totals.
    for (std::size_t i = 2; i + 1 < lines.size(); i += 997) {
        EXPECT_EQ(lines[i].substr(0, 10), postings[i - 2]["date"].get<std::string>());
        // A row with an empty description may end before that column starts, and substr throws
        // when its start is past the end.
        const std::string description = lines[i].size() > description_at ? lines[i].substr(description_at) : "";
        EXPECT_EQ(description, postings[i - 2]["description"].get<std::string>()) << i;
    }
    char total[64];
    std::snprintf(total, sizeof total, "%.2f", debit);
    EXPECT_TRUE(lines.back().starts_with("Total")) << lines.back();
    EXPECT_NE(lines.back().find(total), std::string::npos) << lines.back() << " " << total;

    const auto empty = run_process(gl + "json gl --from 1990-01-01 --to 1990-12-31");
    EXPECT_EQ(empty.out, "[]\n");
}

}  // namespace
