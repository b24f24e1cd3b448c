// Journals, accounts, bank lines and rates entered by hand.
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"
#include "shared/ledger/entries.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::AccountDraft;
using database::BankLineDraft;
using database::JournalDraft;

namespace {

// Runs the ledger's entry functions against a store opened anew for each test, then checks the
// returned result and, through SQL or balance queries, what reached the books. Refusals are
// compared by their full message, so rewording one in the ledger code breaks a test here. Each
// test is one sequence on a single store: later expectations rest on the rows, closings and
// deletions of earlier lines, so statements cannot be reordered freely.
class ManualEntry : public StoreTest {
protected:
    // GoogleTest calls only this override, so the base set-up has to be called by hand, before the
    // store is opened.
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
    }
    std::unique_ptr<database::DatabaseService> store;
};

TEST_F(ManualEntry, JournalsAreCheckedBeforeTheyAreWritten) {
    struct Case {
        JournalDraft draft;
        std::string error;
    };
    const Case cases[] = {
        {{"2024-02-30", "J", "", {{"5500", 1, 0, ""}, {"1000", 0, 1, ""}}},
         "The date '2024-02-30' is not a calendar date of the form YYYY-MM-DD."},
        {{"2024-02-01", "J", "", {{"5500", 1, 0, ""}}}, "A journal needs at least two lines."},
        {{"2024-02-01", "J", "", {{"5500", 1, 0, ""}, {"1000", 0, 0.99, ""}}},
         "Debits (1.00) and credits (0.99) do not balance."},
        {{"2024-02-01", "J", "", {{"5500", 1, 1, ""}, {"1000", 0, 0, ""}}}, "Line 1: enter either a debit or a credit."},
        {{"2024-02-01", "J", "", {{"5500", -1, 0, ""}, {"1000", 0, 1, ""}}}, "Line 1: amounts cannot be negative."},
        {{"2024-02-01", "J", "", {{"5500", 1, 0, ""}, {"0000", 0, 1, ""}}}, "Line 2: there is no account 0000."},
    };
    for (const auto& c : cases) {
        const auto result = ledger::post_journal(*store, c.draft);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error, c.error);
    }
    sql_run(*store, "UPDATE chart_of_accounts SET is_active = 0 WHERE code = '1010'");
    EXPECT_EQ(ledger::post_journal(*store, {"2024-02-01", "J", "", {{"5500", 1, 0, ""}, {"1010", 0, 1, ""}}}).error,
              "Line 2: the account 1010 is inactive.");
    // None of the seven refusals above may leave a journal header behind.
    EXPECT_TRUE(sql_rows(*store, "SELECT 1 FROM journal_entries").empty());

    // 0.1 + 0.2 against 0.3 balances to the penny.
    const auto ok = ledger::post_journal(*store, {"2024-02-01", "J", "Split", {{"5500", 0.1, 0, ""}, {"5500", 0.2, 0, ""}, {"1000", 0, 0.3, ""}}});
    // An exact comparison of doubles would refuse this draft, as 0.1 + 0.2 gives
    // 0.30000000000000004. ASSERT stops the test on failure, because the id is dereferenced below.
    ASSERT_TRUE(ok.success);
    EXPECT_EQ(sql_rows(*store, "SELECT COUNT(*) AS n FROM journal_entry_lines WHERE journal_entry_id = ?", {*ok.journal_entry_id})[0].integer("n"), 3);

    // The closing covers both 2024-02-01 and 2024-06-01, so it blocks deleting the old journal as
    // well as posting a new one, until it is reversed.
    ASSERT_TRUE(store->perform_year_end_closing("2024-12-31").success);
    EXPECT_EQ(ledger::delete_journal(*store, *ok.journal_entry_id).error, "The date 2024-02-01 lies in a closed financial year.");
    EXPECT_FALSE(ledger::post_journal(*store, {"2024-06-01", "J", "", {{"5500", 1, 0, ""}, {"1000", 0, 1, ""}}}).success);
    ASSERT_TRUE(store->reverse_year_end_closing("2024-12-31").success);
    EXPECT_TRUE(ledger::delete_journal(*store, *ok.journal_entry_id).success);
    // The empty table shows that a journal's lines go with it and that the reversed closing left
    // no lines of its own.
    EXPECT_TRUE(sql_rows(*store, "SELECT 1 FROM journal_entry_lines").empty());
}

// The last argument of save_account tells a new account (true) from a change to an existing one
// (false). With true a code already in the chart is refused; with false the same code is updated.
TEST_F(ManualEntry, AccountsStayInsideTheirCategoryRange) {
    EXPECT_EQ(ledger::save_account(*store, {"1600", "Freight", "Income", true}, true).error,
              "Accounts of Income take codes from 1000 to 1499.");
    EXPECT_EQ(ledger::save_account(*store, {"12a", "X", "Income", true}, true).error, "The account code must be a whole number.");
    EXPECT_EQ(ledger::save_account(*store, {"1000", "Again", "Income", true}, true).error, "There is already an account 1000.");
    // The refused draft must not be stored, since the next call creates 1490 as a new account.
    EXPECT_EQ(ledger::save_account(*store, {"1490", "", "Income", true}, true).error, "Enter the account's name.");
    ASSERT_TRUE(ledger::save_account(*store, {"1490", "Consulting", "Income", true}, true).success);
    const auto row = sql_rows(*store, "SELECT type, category, is_active FROM chart_of_accounts WHERE code = '1490'");
    // The draft names only the category; the type Revenue is derived from Income.
    EXPECT_EQ(row[0].text("type"), "Revenue");
    EXPECT_TRUE(ledger::save_account(*store, {"1490", "Consulting fees", "Income", false}, false).success);
    EXPECT_EQ(sql_rows(*store, "SELECT is_active FROM chart_of_accounts WHERE code = '1490'")[0].integer("is_active"), 0);

    // 1020 is locked by hand to show that the flag alone is enough for a refusal; the other five
    // codes in the loop need no preparation here.
    sql_run(*store, "UPDATE chart_of_accounts SET is_locked = 1 WHERE code = '1020'");
    for (const char* code : {"7001", "7002", "2044", "5500", "6000", "1020"}) {
        EXPECT_EQ(ledger::set_account_active(*store, code, false).error,
                  "The account " + std::string(code) + " is one the books rely on and stays active.");
    }
    // 1490 was saved as inactive above, so this call really switches it back on.
    EXPECT_TRUE(ledger::set_account_active(*store, "1490", true).success);
    EXPECT_TRUE(ledger::set_account_active(*store, "1000", false).success);  // an account of the standard chart
}

// Follows one bank line through adding, replacing, a closed year and deletion, with the exchange
// rates tested in between.
TEST_F(ManualEntry, BankLinesAndRates) {
    LedgerBuilder b(*store);
    const auto bank = b.bank_account("Current", "5001");
    EXPECT_TRUE(ledger::add_bank_line(*store, {bank, "2024-03-01", "Card sale", 25.5, "1000"}).success);
    EXPECT_EQ(ledger::add_bank_line(*store, {bank, "2024-03-01", "x", 0, "1000"}).error, "Enter the money in or out.");
    // Only one bank account is created here, so bank + 9 is an id that none has.
    EXPECT_EQ(ledger::add_bank_line(*store, {bank + 9, "2024-03-01", "x", 1, "1000"}).error, "Choose the bank account.");
    EXPECT_EQ(ledger::add_bank_line(*store, {bank, "2024-03-01", "x", 1, "0000"}).error, "Choose an active nominal account.");
    // Money in is a credit to the nominal account and so counts as negative. Had the refused line
    // of 1 on account 1000 been kept, this would be -26.5.
    EXPECT_EQ(store->get_account_balance("1000", "2024-12-31"), -25.5);

    EXPECT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2024-01-01", 0.85).success);
    // A second rate for the same currency and date replaces the first. The lookup for February
    // then finds the rate in force since January.
    EXPECT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2024-01-01", 0.86).success);
    EXPECT_EQ(store->get_exchange_rate_to_default("EUR", "2024-02-01"), 0.86);
    // Both bounds are exclusive: 0 and 1,000,000 themselves are refused.
    for (const double wrong : {0.0, 1e6, 1e308}) {
        EXPECT_EQ(ledger::set_exchange_rate(*store, "EUR", "2024-01-01", wrong).error,
                  "The rate must be a number above 0 and below 1,000,000.");
    }
    EXPECT_EQ(ledger::set_exchange_rate(*store, "XYZ", "2024-01-01", 1).error, "There is no currency XYZ.");
    EXPECT_TRUE(ledger::delete_exchange_rate(*store, "EUR", "2024-01-01").success);
    // One deletion must leave no rate at all; if the second save had added a row, 0.85 could still
    // be found here.
    EXPECT_FALSE(store->get_exchange_rate_to_default("EUR", "2024-02-01"));
    EXPECT_EQ(ledger::delete_exchange_rate(*store, "EUR", "2024-01-01").error, "There is no rate of EUR from 2024-01-01.");
    const auto line = sql_rows(*store, "SELECT id FROM bank_transactions")[0].integer("id");
    EXPECT_TRUE(ledger::replace_bank_line(*store, *line, {bank, "2024-03-02", "Card sale", 30, "1010"}).success);
    // The replacement moves the whole amount: 1000 returns to zero and 1010 takes the new 30, with
    // nothing left of the old 25.5.
    EXPECT_EQ(store->get_account_balance("1000", "2024-12-31"), 0.0);
    EXPECT_EQ(store->get_account_balance("1010", "2024-12-31"), -30.0);
    EXPECT_EQ(ledger::replace_bank_line(*store, *line, {bank, "2024-03-02", "x", 0, "1010"}).error, "Enter the money in or out.");
    ASSERT_TRUE(store->perform_year_end_closing("2024-12-31").success);
    // The new date lies in open 2025, but the message names the stored date. A line cannot be
    // moved out of a closed year, so the old date has to be checked too.
    EXPECT_EQ(ledger::replace_bank_line(*store, *line, {bank, "2025-01-02", "x", 5, "1010"}).error,
              "The date 2024-03-02 lies in a closed financial year.");
    EXPECT_EQ(ledger::delete_bank_line(*store, *line).error, "The date 2024-03-02 lies in a closed financial year.");
    ASSERT_TRUE(store->reverse_year_end_closing("2024-12-31").success);
    EXPECT_TRUE(ledger::delete_bank_line(*store, *line).success);
}

}  // namespace

namespace {

// A replacement keeps the journal's id and swaps its date, texts and lines together.
TEST_F(ManualEntry, JournalsAreReplacedWholeOutsideClosedYears) {
    const auto posted = ledger::post_journal(*store, {"2025-02-01", "J1", "First", {{"5500", 10, 0, ""}, {"1000", 0, 10, ""}}});
    ASSERT_TRUE(posted.success);
    const auto id = *posted.journal_entry_id;
    // The refused replacement is out by 1.00.
    EXPECT_EQ(ledger::replace_journal(*store, id, {"2025-02-02", "J1", "Out", {{"5500", 10, 0, ""}, {"1000", 0, 9, ""}}}).error,
              "Debits (10.00) and credits (9.00) do not balance.");
    ASSERT_TRUE(ledger::replace_journal(*store, id, {"2025-02-03", "J1b", "Changed", {{"5500", 12, 0, ""}, {"1010", 0, 12, ""}}}).success);
    EXPECT_EQ(store->get_account_balance("1010", "2025-12-31"), -12.0);
    // The old line on 1000 must be gone; if the new lines were merely added, -10 would remain
    // here.
    EXPECT_EQ(store->get_account_balance("1000", "2025-12-31"), 0.0);
    EXPECT_EQ(sql_rows(*store, "SELECT entry_date FROM journal_entries WHERE id = ?", {id})[0].text("entry_date"), "2025-02-03");

    ASSERT_TRUE(store->perform_year_end_closing("2024-12-31").success);
    // The reverse of the bank line case: the stored date is open, and it is the new date in 2024
    // that is refused.
    EXPECT_EQ(ledger::replace_journal(*store, id, {"2024-06-01", "J1", "", {{"5500", 1, 0, ""}, {"1000", 0, 1, ""}}}).error,
              "The date 2024-06-01 lies in a closed financial year.");
    // The closing has a journal of its own. The draft is dated in open 2025, so the refusal comes
    // from what the journal is and not from the draft's date.
    const auto closing = store->get_latest_year_end_closing()->integer("journal_entry_id");
    EXPECT_EQ(ledger::replace_journal(*store, *closing, {"2025-06-01", "J", "", {{"5500", 1, 0, ""}, {"1000", 0, 1, ""}}}).error,
              "A closing journal is changed by reversing its year-end closing.");
}

}  // namespace
