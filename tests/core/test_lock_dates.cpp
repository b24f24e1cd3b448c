// The lock dates: who may pass them, the one wording every changing
// operation refuses with, and the record of who moved them.
#include "tests/support/store_fixture.hpp"

#include "shared/ledger/entries.hpp"
#include "shared/ledger/lock_dates.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

// Sets the lock date and the hard lock date on one store and tries entries, deletions and a
// journal around them while switching the acting user between an administrator and a standard
// user. SetUp makes a bank account and one early line before a lock exists, so that there is
// something old to try to delete. The single test is one sequence: each expected message depends
// on the dates set and the user chosen just before it.
class LockDates : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        bank = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", std::nullopt}, std::nullopt).record_id;
        early = *ledger::add_bank_line(*store, {bank, "2025-03-10", "Early", -50.0, "2000"}).record_id;
    }
    void act_as(access::Role role, const std::string& name) { StoreTest::act_as(*store, role, name); }
    // An empty string means that the line was entered.
    std::string add_line(const std::string& date) {
        return ledger::add_bank_line(*store, {bank, date, "Line", -10.0, "2000"}).error.value_or("");
    }
    std::unique_ptr<database::DatabaseService> store;
    std::int64_t bank = 0, early = 0;
};

TEST_F(LockDates, NothingOnOrBeforeThemChangesButWhereTheyAllow) {
    act_as(access::Role::administrator, "anna");
    ASSERT_TRUE(ledger::set_lock_date(*store, "2025-03-31").success);

    // An administrator passes the lock date; another user does not, whatever
    // the change: an entry, a change, a deletion, a journal.
    EXPECT_EQ(add_line("2025-03-31"), "");
    act_as(access::Role::standard, "sam");
    const std::string locked = "The date 2025-03-31 is on or before the books' lock date 2025-03-31: nothing dated then "
                               "can be entered, changed or deleted but by an administrator.";
    EXPECT_EQ(add_line("2025-03-31"), locked);
    // The lock date itself is locked: 31 March is refused and 1 April is the first free day.
    EXPECT_EQ(add_line("2025-04-01"), "");
    EXPECT_NE(ledger::delete_bank_line(*store, early).error.value_or("").find("lock date 2025-03-31"), std::string::npos);
    EXPECT_NE(ledger::post_journal(*store, {"2025-01-02", "J1", "", {{"2000", 5, 0, ""}, {"6020", 0, 5, ""}}})
                  .error.value_or("")
                  .find("lock date 2025-03-31"),
              std::string::npos);
    EXPECT_EQ(ledger::set_lock_date(*store, "2025-01-31").error.value_or(""),
              "Only an administrator may move the lock dates.");

    // The hard lock date stops everyone until it is moved.
    act_as(access::Role::administrator, "anna");
    // The hard lock date must not pass the lock date: 30 June is later than 31 March, so it is
    // refused and the hard lock stays unset.
    EXPECT_EQ(ledger::set_hard_lock_date(*store, "2025-06-30").error.value_or(""),
              "The hard lock date (2025-06-30) lies on or before the lock date (2025-03-31).");
    ASSERT_TRUE(ledger::set_hard_lock_date(*store, "2025-02-28").success);
    EXPECT_EQ(add_line("2025-02-01"), "The date 2025-02-01 is on or before the books' hard lock date 2025-02-28: nothing "
                                      "dated then can be entered, changed or deleted until an administrator moves it.");
    EXPECT_EQ(add_line("2025-03-01"), "");  // between the two: an administrator passes
    ASSERT_TRUE(ledger::set_hard_lock_date(*store, std::nullopt).success);
    // With the hard lock gone, the date refused above is open to an administrator again.
    EXPECT_EQ(add_line("2025-02-01"), "");

    const auto changes = ledger::lock_date_changes(*store);
    // Three moves succeeded: the lock date set, the hard one set, the hard one removed. The two
    // refused attempts leave no record. The newest comes first, so index 0 is the removal, whose
    // new date is empty.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].kind, "hard");
    EXPECT_EQ(changes[0].from, "2025-02-28");
    EXPECT_EQ(changes[0].to, std::nullopt);
    EXPECT_EQ(changes[0].changed_by, "anna");
    EXPECT_EQ(changes[2].kind, "lock");
    EXPECT_EQ(changes[2].to, "2025-03-31");
    EXPECT_EQ(ledger::lock_dates(*store).lock_date, "2025-03-31");
}

}  // namespace
