// tamsadle-cli: the year end and journal maintenance.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/cli_support.hpp"

using namespace tamsadle::test;
using Json = nlohmann::ordered_json;

namespace {


class CliYearEnd : public CliBooksTest {
protected:
    void SetUp() override {
        CliBooksTest::SetUp();
        write(R"(
            INSERT INTO journal_entries (id, entry_date, reference) VALUES (1, '2024-02-01', 'INV-1');
            INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) VALUES
                (1, '5500', 1000, 0), (1, '1000', 0, 1000);
        )");
    }
};

TEST_F(CliYearEnd, CloseReverseAndLocks) {
    auto r = run("--format json close-year 2024-12-31");
    ASSERT_EQ(r.status, 0) << r.err;
    const Json closed = json_of(r);
    EXPECT_EQ(closed["success"], true);
    EXPECT_EQ(closed["net_profit"], 1000.0);
    EXPECT_EQ(closed["total_revenue"], 1000.0);
    EXPECT_EQ(closed["total_expenses"], 0.0);
    EXPECT_TRUE(closed["journal_entry_id"].is_number_integer());

    r = run("--format json close-year 2024-12-31");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(json_of(r), Json({{"success", false}, {"error", "Year ending 2024-12-31 has already been closed."}}));
    EXPECT_EQ(json_of(run("--format json period-locked 2024-06-30"))["locked"], true);
    EXPECT_EQ(json_of(run("--format json latest-closing"))["year_end_date"], "2024-12-31");
    EXPECT_EQ(run("--format json reverse-close 2024-12-31").status, 0);
    r = run("--format json reverse-close 2024-12-31");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(json_of(r)["error"], "No closing found for 2024-12-31");
    EXPECT_TRUE(json_of(run("--format json latest-closing")).is_null());
    EXPECT_EQ(run("close-year 2024-02-30").status, 2);
}

// The lock dates set, shown with who moved them, and the hard one holding
// even the owner's entries.
TEST_F(CliYearEnd, LockDates) {
    auto r = run("--format json lock-date set 2024-06-30");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json_of(r)["lock_date"], "2024-06-30");
    r = run("lock-date set-hard 2024-07-31");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("lies on or before the lock date (2024-06-30)"), std::string::npos) << r.err;
    ASSERT_EQ(run("lock-date set-hard 2024-03-31").status, 0);
    write_file(tmp / "j.json", R"({"date": "2024-03-01", "reference": "J", "lines": [{"account": "2000", "debit": 5},
                                   {"account": "6020", "credit": 5}]})");
    r = run("journals add --json '" + (tmp / "j.json").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("hard lock date 2024-03-31"), std::string::npos) << r.err;
    const Json shown = json_of(run("--format json lock-date show"));
    EXPECT_EQ(shown["hard_lock_date"], "2024-03-31");
    ASSERT_EQ(shown["changes"].size(), 2u);
    EXPECT_EQ(shown["changes"][0]["kind"], "hard");
    ASSERT_EQ(run("lock-date set-hard none").status, 0);
    EXPECT_EQ(run("journals add --json '" + (tmp / "j.json").string() + "'").status, 0);
    EXPECT_EQ(run("lock-date set 2024-02-31").status, 1);
}

TEST_F(CliYearEnd, JournalsAndControlAccounts) {
    EXPECT_EQ(json_of(run("--format json move-journals INV-1 --from 2024-02-01 --to 2024-03-01"))["moved"], 1);
    EXPECT_EQ(json_of(run("--format json delete-journals INV-1"))["deleted"], 1);
    EXPECT_EQ(json_of(run("--format json control-account 5500"))["control"], true);
    EXPECT_EQ(json_of(run("--format json control-account 1000"))["control"], false);
    EXPECT_TRUE(json_of(run("--format json fx-revaluation --as-of 2024-12-31")).empty());
}

}  // namespace
