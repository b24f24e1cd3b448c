// tamsadle-cli budgets and recurring: a budget filled and set against the
// profit and loss, a budget file refused with its line and column, and
// repeating entries made once per date when two tools run at once.
#include <thread>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;

namespace {

class CliPlanning : public CliBooksTest {
protected:
    void SetUp() override {
        CliBooksTest::SetUp();
        write("INSERT INTO journal_entries(id, entry_date, reference, description) VALUES (1, '2025-01-31', 'RENT', 'Rent');"
              "INSERT INTO journal_entry_lines(journal_entry_id, account_code, debit, credit) VALUES "
              "(1, '2050', 900, 0), (1, '5001', 0, 900);"
              "INSERT INTO journal_entries(id, entry_date, reference, description) VALUES (2, '2025-02-10', 'SALE', 'Sale');"
              "INSERT INTO journal_entry_lines(journal_entry_id, account_code, debit, credit) VALUES "
              "(2, '5001', 5000, 0), (2, '1000', 0, 5000);");
    }
};

TEST_F(CliPlanning, ABudgetIsFilledAndSetAgainstTheProfitAndLoss) {
    ASSERT_EQ(run("budgets add 'Plan 2025' --year 2025-06-30").status, 0);
    ASSERT_EQ(run("budgets set 'Plan 2025' 2050 --yearly 12000").status, 0);
    ASSERT_EQ(run("budgets set 'Plan 2025' 1000 --month 2025-02 --amount 4000").status, 0);
    const auto shown = run("--format json budgets show 'Plan 2025'");
    ASSERT_EQ(shown.status, 0) << shown.err;
    const auto rows = json_of(shown);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["account"], "2050");
    EXPECT_EQ(rows[1]["2025-01"], 1000.0);
    EXPECT_EQ(rows[1]["total"], 12000.0);

    const auto report = run("--format json report profit-and-loss --from 2025-02-01 --to 2025-02-28 --budget 'plan 2025'");
    ASSERT_EQ(report.status, 0) << report.err;
    const auto table = json_of(report);
    EXPECT_EQ(table["title"], "Budget against Actual");
    EXPECT_EQ(table["columns"][5]["title"], "Variance %");
    EXPECT_EQ(table["columns"][5]["type"], "percent");
    // Sales of 5,000 against 4,000: 1,000 over, 25 per cent.
    bool seen = false;
    for (const auto& row : table["rows"]) {
        if (row["cells"][0] != "1000") continue;
        seen = true;
        EXPECT_EQ(row["cells"][2], 5000.0);
        EXPECT_EQ(row["cells"][3], 4000.0);
        EXPECT_EQ(row["cells"][4], 1000.0);
        EXPECT_EQ(row["cells"][5], 25.0);
    }
    EXPECT_TRUE(seen);
    const auto text = run("report profit-and-loss --from 2025-02-01 --to 2025-02-28 --budget 'Plan 2025'");
    EXPECT_NE(text.out.find("25.0%"), std::string::npos) << text.out;

    // A file that cannot be read: its line and column, and nothing written.
    write_file(tmp / "plan.csv", "Account,2025-01,2025-02\n2050,100,lots\n");
    const auto bad = run("budgets import 'Plan 2025' '" + (tmp / "plan.csv").string() + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "tamsadle-cli: plan.csv, line 2, column 3: \"lots\" is not an amount\n");
    EXPECT_EQ(json_of(run("--format json budgets show 'Plan 2025'"))[1]["2025-01"], 1000.0);

    ASSERT_EQ(run("budgets delete 'Plan 2025'").status, 0);
    EXPECT_EQ(json_of(run("--format json budgets list")).size(), 0u);
}

TEST_F(CliPlanning, TwoToolsRunningAtOnceMakeEachDateOnce) {
    const auto added = run("--format json recurring add Rent --journal 1 --every month --day last --start 2025-01-31");
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(json_of(added)["next"], "2025-01-31");
    // A schedule that names no day, and an entry the program wrote.
    EXPECT_EQ(run("recurring add Bad --journal 1 --every month --day 32 --start 2025-01-31").status, 2);
    EXPECT_EQ(run("recurring add Other --journal 99 --every month --start 2025-01-31").status, 1);

    ProcessResult a, b;
    std::thread first([&] { a = run("--format json recurring run --as-of 2026-12-31"); });
    std::thread second([&] { b = run("--format json recurring run --as-of 2026-12-31"); });
    first.join();
    second.join();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // 24 month ends, the first of them the journal it was made from's day.
    EXPECT_EQ(json_of(a)["made"].size() + json_of(b)["made"].size(), 24u);
    SQLite::Database db(books().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM journal_entries WHERE reference = 'RENT'").getInt(), 25);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(DISTINCT entry_date) FROM journal_entries WHERE reference = 'RENT'").getInt(),
              24);
    EXPECT_EQ(db.execAndGet("SELECT MAX(entry_date) FROM journal_entries").getString(), "2026-12-31");
    const auto list = json_of(run("--format json recurring list"));
    EXPECT_EQ(list[0]["made"], 24);
    EXPECT_EQ(list[0]["next"], "2027-01-31");
    ASSERT_EQ(run("recurring remove rent").status, 0);
    EXPECT_EQ(json_of(run("--format json recurring list")).size(), 0u);
}

}  // namespace
