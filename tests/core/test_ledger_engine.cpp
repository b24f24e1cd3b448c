// Balances, the general ledger, the trial balance, net income and retained
// earnings.
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::AccountTotals;
using database::PostingRecord;

namespace {

// Posts journals and bank lines to a ledger and compares the figures read back with sums worked
// out by hand. SetUp opens the store and puts a builder on it. A test writes through the builder,
// changes rows with raw SQL where it needs another state, then asks the same store for its
// figures. Rows stay until a test deletes them, so later expectations include earlier postings. A
// bank line can count on two sides, its bank account's own code and the nominal code it is posted
// to, with opposite signs once converted.
class Engine : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        b = std::make_unique<LedgerBuilder>(*store);
    }
    // The defaults are the full converted balance at the end of 2024. `exclude` leaves out
    // year-end closing journals, `convert` set to false takes bank amounts in their own currency,
    // and `bank_side` set to false drops what the account gets from its own bank lines.
    double balance(const std::string& code, const std::string& date = "2024-12-31", bool exclude = false,
                   bool convert = true, bool bank_side = true) {
        return store->get_account_balance(code, date, exclude, convert, bank_side);
    }
    std::unique_ptr<database::DatabaseService> store;
    // Declared after the store it is built on, so it is destroyed first.
    std::unique_ptr<LedgerBuilder> b;
};

// ---- Balances -------------------------------------------------------------------

TEST_F(Engine, JournalPartOfTheBalance) {
    EXPECT_EQ(balance("1000"), 0.0);
    b->journal("2024-03-01", "J1", {{"5500", 100, 0}, {"1000", 0, 100}});
    // A line with a null on one side counts for nothing at all in a balance, not even its 100.
    // That is why 5500 stands at 100 + 7 + 1 = 108 on 3 March and not at 208.
    b->journal("2024-03-02", "J2", {{"5500", 100, std::nullopt}, {"1000", std::nullopt, 100}});  // nulls add nothing
    b->journal("2024-03-03", std::nullopt, {{"5500", 7, 0}, {"1000", 0, 7}});
    b->journal("2024-03-03", "YEAR-END-CLOSING", {{"5500", 1, 0}, {"1000", 0, 1}});
    EXPECT_EQ(balance("5500", "2024-03-01"), 100.0);
    EXPECT_EQ(balance("5500", "2024-02-29"), 0.0);
    EXPECT_EQ(balance("5500", "2024-03-03"), 108.0);
    // The closing journal is known by its reference here, as no year-end flag is passed: 108 less
    // its 1 leaves 107.
    EXPECT_EQ(balance("5500", "2024-03-03", true), 107.0);
    EXPECT_EQ(balance("1000", "2024-03-03", true), -107.0);
}

TEST_F(Engine, DoubleCountExclusionOnTheNominalSide) {
    const auto bank = b->bank_account("Current", "5001");
    b->bank_line(bank, "2024-03-05", 120, "5500", "Receipt 42");
    b->journal("2024-03-05", "RCP-0001", {{"5001", 120, 0}, {"5500", 0, 120}});
    // Counting the bank line as well would give -240. The journal stands in for it although
    // "Receipt 42" and RCP-0001 carry different numbers.
    EXPECT_EQ(balance("5500"), -120.0);  // only the journal's credit

    // The journal's lines on other accounts: the bank line counts as well.
    sql_run(*store, "UPDATE journal_entry_lines SET account_code = '1000' WHERE account_code = '5500'");
    // The receipt journal no longer touches 5500, so it can't stand in for the bank line there,
    // and the line's own -120 comes back.
    EXPECT_EQ(balance("5500"), -120.0);
    EXPECT_EQ(balance("1000"), -120.0);

    // Letter case plays no part.
    sql_run(*store, "DELETE FROM journal_entry_lines");
    sql_run(*store, "DELETE FROM journal_entries");
    sql_run(*store, "UPDATE bank_transactions SET description = 'payment x'");
    // The journal line is zero on both sides, so it adds nothing itself. A balance of 0 therefore
    // proves that the bank line was left out; otherwise it would be -120.
    b->journal("2024-03-05", "pay-77", {{"5500", 0, 0}});
    EXPECT_EQ(balance("5500"), 0.0);
    // The pay-77 journal is still there, yet none of these descriptions is taken as its
    // counterpart, so the bank line counts.
    for (const char* description : {"Receipts 12", "Receipt", "Bank charges"}) {
        sql_run(*store, "UPDATE bank_transactions SET description = ?", {description});
        EXPECT_EQ(balance("5500"), -120.0) << description;
    }
    // A null description must count as no match, not make the line vanish from the balance.
    sql_run(*store, "UPDATE bank_transactions SET description = NULL");
    EXPECT_EQ(balance("5500"), -120.0);
    // Without conversion the nominal side is added and nothing is excluded.
    sql_run(*store, "UPDATE bank_transactions SET description = 'Receipt 1'");
    EXPECT_EQ(balance("5500", "2024-12-31", false, false), 120.0);
}

TEST_F(Engine, ForeignBankAccountOnBothSides) {
    // The bank line is dated months later, so the last rate before it applies: 100 × 0.85 = 85,
    // debited to 5001 and credited to 1000.
    b->rate("EUR", "2024-01-01", 0.85);
    const auto euro = b->bank_account("Euro", "5001", "EUR");
    b->bank_line(euro, "2024-06-30", 100, "1000");
    EXPECT_EQ(balance("1000"), -85.0);
    EXPECT_EQ(balance("5001"), 85.0);
    EXPECT_EQ(balance("5001", "2024-12-31", false, true, false), 0.0);
    EXPECT_EQ(balance("1000", "2024-12-31", false, false), 100.0);

    // An interbank transfer from another account onto 5001's nominal code.
    const auto other = b->bank_account("Other", "5002");
    // The nominal side reverses the sign, so -30 paid out of the other account adds 30 to 5001.
    b->bank_line(other, "2024-07-01", -30, "5001");
    EXPECT_EQ(balance("5001"), 85.0 + 30.0);
    EXPECT_EQ(balance("5002"), 0.0);  // the transfer line stays off the bank-account side
}

TEST_F(Engine, PeriodBalances) {
    b->journal("2024-01-01", "A", {{"5500", 10, 0}});
    b->journal("2024-01-02", "B", {{"5500", 5, 0}});
    const auto p = store->get_account_period_balance("5500", "2024-01-01", "2024-01-31");
    // The opening balance includes the from date itself: journal A, dated 1 January, is in the 10
    // and not in the period's debit.
    EXPECT_EQ(p.opening, 10.0);
    EXPECT_EQ(p.debit, 5.0);
    EXPECT_EQ(p.credit, 0.0);
    EXPECT_EQ(p.closing, 15.0);

    b->journal("2024-02-01", "C", {{"6000", 0.1, 0}});
    b->journal("2024-02-02", "D", {{"6000", 0.2, 0}});
    const auto q = store->get_account_period_balance("6000", "2024-02-01", "2024-02-02");
    // The movement is closing less opening, not a sum of the period's lines. In doubles 0.3 - 0.1
    // gives 0.19999999999999998, and the comparison is exact.
    EXPECT_EQ(q.debit, 0.19999999999999998);
    b->journal("2024-02-03", "E", {{"6000", 0, 1}});
    const auto r = store->get_account_period_balance("6000", "2024-02-02", "2024-02-03");
    // The net movement goes to one side: from 0.3 to -0.7 is -1, shown as a credit of 1 with no
    // debit.
    EXPECT_EQ(r.credit, 1.0);
    EXPECT_EQ(r.debit, 0.0);
}

// ---- General ledger and trial balance -------------------------------------------------

TEST_F(Engine, GeneralLedgerPostings) {
    b->rate("EUR", "2024-01-01", 0.85);
    const auto je = b->journal("2024-01-01", "INV-7", {{"5500", std::nullopt, 50}, {"1000", 50, 0, "Sale"}});
    b->journal("2024-01-31", std::nullopt, {{"2000", 1, 0}});
    b->journal("2024-02-01", "LATE", {{"2000", 1, 0}});
    b->journal("2024-01-15", "YEAR-END-CLOSING", {{"7001", 1, 0}}, /*is_year_end=*/true);
    const auto gbp = b->bank_account("Current", "5001");
    const auto eur = b->bank_account("Euro", "5002", "EUR");
    const auto loose = b->bank_account("Loose", std::nullopt);
    const auto charge = b->bank_line(gbp, "2024-01-10", -40, "2000", "Card");
    const auto sale = b->bank_line(eur, "2024-01-11", 100, "1000");
    // Without a nominal code the line gives no posting, not even on its bank account's 5001.
    b->bank_line(gbp, "2024-01-12", 5, std::nullopt, "Transfer without nominal");
    // The reverse case: this bank account has no code of its own, so just the nominal posting
    // appears.
    const auto loose_line = b->bank_line(loose, "2024-01-13", 7, "5001");

    const auto postings = store->get_gl_postings("2024-01-01", "2024-01-31");
    // Journals come first, then bank lines, so 31 January stands before 10 January. A bank line
    // gives its bank posting before the nominal one. The description is the line's own ("Sale"),
    // else the journal's ("INV-7"), else empty. The closing journal of 15 January is absent.
    const std::vector<PostingRecord> expected{
        {"2024-01-01", "journal", je, "5500", 0.0, 50.0, "INV-7"},
        {"2024-01-01", "journal", je, "1000", 50.0, 0.0, "Sale"},
        {"2024-01-31", "journal", je + 1, "2000", 1.0, 0.0, ""},
        {"2024-01-10", "bank", charge, "5001", 0.0, 40.0, "Card"},
        {"2024-01-10", "bank_nominal", charge, "2000", 40.0, 0.0, "Card"},
        {"2024-01-11", "bank", sale, "5002", 85.0, 0.0, ""},
        {"2024-01-11", "bank_nominal", sale, "1000", 0.0, 85.0, ""},
        {"2024-01-13", "bank_nominal", loose_line, "5001", 0.0, 7.0, ""},
    };
    EXPECT_EQ(postings, expected);

    const auto tb = store->get_trial_balance("2024-01-01", "2024-01-31");
    std::vector<std::string> codes;
    for (const auto& [code, totals] : tb.entries()) codes.push_back(code);
    // Codes keep the order of their first posting and are not sorted.
    EXPECT_EQ(codes, (std::vector<std::string>{"5500", "1000", "2000", "5001", "5002"}));
    EXPECT_EQ(tb.totals("1000"), (AccountTotals{50.0, 85.0}));
    // 40 from the card payment and 7 from the loose account's line, both credits.
    EXPECT_EQ(tb.totals("5001"), (AccountTotals{0.0, 47.0}));
    EXPECT_EQ(tb.totals("9999"), (AccountTotals{0.0, 0.0}));
    EXPECT_TRUE(store->get_gl_postings("2030-01-01", "2030-12-31").empty());
    EXPECT_EQ(store->get_trial_balance("2030-01-01", "2030-12-31").size(), 0u);

    // From the beginning of the books: the from date plays no part.
    EXPECT_EQ(store->get_trial_balance("2024-01-20", "2024-02-28", false),
              store->get_trial_balance("1999-01-01", "2024-02-28", false));
    // Unconverted.
    EXPECT_EQ(store->get_trial_balance("2024-01-01", "2024-01-31", true, false, false).totals("5002"),
              (AccountTotals{100.0, 0.0}));
}

// A receipt journal keeps out the bank line of the same receipt, and only
// that: bank charges on the same day stay in the ledger, as in the balance.
TEST_F(Engine, MatchingJournalDropsOnlyTheReceiptLine) {
    const auto bank = b->bank_account("Current", "5001");
    b->bank_line(bank, "2024-03-05", 10, "5500", "Receipt RCP-0001");
    b->bank_line(bank, "2024-03-05", -12, "3000", "Bank charges");
    b->journal("2024-03-05", "RCP-0001", {{"5001", 10, 0}, {"5500", 0, 10}});
    const auto postings = store->get_gl_postings("2024-03-01", "2024-03-31");
    // The receipt's bank line is gone from both sides. Had it stayed, 5001 would show a debit of
    // 20 below.
    ASSERT_EQ(postings.size(), 4u);  // two journal lines, and the bank charges
    EXPECT_EQ(postings[3].account_code, "3000");
    const auto tb = store->get_trial_balance("2024-03-01", "2024-03-31");
    EXPECT_EQ(tb.totals("5001"), (AccountTotals{10.0, 12.0}));
    EXPECT_EQ(store->get_account_balance("5001", "2024-03-31"), -2.0);
}

TEST_F(Engine, TrialBalanceTrimsCodes) {
    sql_run(*store, "INSERT INTO chart_of_accounts (code, name) VALUES (' 1000 ', 'Spaced')");
    b->journal("2024-01-01", "J", {{" 1000 ", 5, 0}, {"1000", 0, 5}});
    const auto tb = store->get_trial_balance("2024-01-01", "2024-01-31");
    // Both spellings fall under one trimmed code, with debit and credit kept apart, not netted to
    // zero.
    ASSERT_EQ(tb.size(), 1u);
    EXPECT_EQ(tb.totals("1000"), (AccountTotals{5.0, 5.0}));
}

// ---- Profit and retained earnings --------------------------------------------------------

// Each account counts with its sign: returns on an income account lower the
// revenue, a refund on an expense account the expenses.
TEST_F(Engine, NetIncomeCountsEachAccountWithItsSign) {
    b->journal("2024-02-01", "S", {{"5500", 1000, 0}, {"1000", 0, 1000}});
    b->journal("2024-02-02", "R", {{"1010", 150, 0}, {"1010", 0, 100}});  // returns: income in debit, -50
    b->journal("2024-02-03", "E", {{"2050", 300.456, 0}, {"6000", 0, 300.456}});
    b->journal("2024-02-04", "E2", {{"2060", 0.01, 0}, {"6000", 0, 0.01}});
    b->journal("2024-02-05", "C", {{"2100", 0, 20}, {"5500", 20, 0}});  // a refund: -20
    b->journal("2024-02-06", "FX", {{"2044", 30, 150}, {"5001", 120, 0}});
    b->journal("2024-02-07", "T", {{"3500", 50, 0}, {"6090", 0, 50}});
    // If this counted, revenue would be 950 - 999 = -49.
    b->journal("2024-02-08", "YEAR-END-CLOSING", {{"1000", 999, 0}});

    // The calculation prints to standard output, so it is captured before the call and the text
    // compared exactly.
    testing::internal::CaptureStdout();
    const auto ni = store->calculate_net_income("2024-01-01", "2024-12-31");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DEBUG calculate_net_income expenses breakdown: 2050: debit=300.46, credit=0.00, expense=300.46\n"
              "DEBUG calculate_net_income total_expenses=280.47\n");
    // 2060's 0.01 and 2100's -20 are missing from the printed breakdown but belong to the total:
    // 280.466, printed as 280.47 and returned unrounded.
    const double expenses = 300.456 + 0.01 - 20.0;
    EXPECT_EQ(ni.total_revenue, 950.0);
    EXPECT_EQ(ni.total_expenses, expenses);
    // Exchange on 2044 adds 150 - 30 = 120 and the 50 on 3500 is taken off, both outside revenue
    // and expenses.
    EXPECT_EQ(ni.net_income, 950.0 - expenses + 120.0 - 50.0);

    // Inactive 2044 counts nothing.
    sql_run(*store, "UPDATE chart_of_accounts SET is_active = 0 WHERE code = '2044'");
    testing::internal::CaptureStdout();
    EXPECT_EQ(store->calculate_net_income("2024-01-01", "2024-12-31").net_income, 950.0 - expenses - 50.0);
    testing::internal::GetCapturedStdout();

    // An active 2044 under "Income" counts twice: as revenue and as exchange.
    sql_run(*store, "UPDATE chart_of_accounts SET is_active = 1, category = 'Income' WHERE code = '2044'");
    testing::internal::CaptureStdout();
    const auto twice = store->calculate_net_income("2024-01-01", "2024-12-31");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(twice.total_revenue, 950.0 + 120.0);
    EXPECT_EQ(twice.net_income, 1070.0 - expenses + 120.0 - 50.0);
}

TEST_F(Engine, PeriodWithOnlyAClosingJournal) {
    b->journal("2024-12-31", "YEAR-END-CLOSING", {{"1000", 100, 0}, {"7002", 0, 100}});
    testing::internal::CaptureStdout();
    const auto ni = store->calculate_net_income("2024-01-01", "2024-12-31");
    // With no expenses to list, the breakdown line isn't printed at all.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DEBUG calculate_net_income total_expenses=0.00\n");
    EXPECT_EQ(ni.net_income, 0.0);
    EXPECT_EQ(ni.total_revenue, 0.0);
    EXPECT_EQ(ni.total_expenses, 0.0);
}

TEST_F(Engine, RetainedEarningsFromTheBeginning) {
    b->journal("2023-05-01", "S1", {{"5500", 500, 0}, {"1000", 0, 500}});
    b->journal("2024-12-31", "S2", {{"5500", 100, 0}, {"1000", 0, 100}});
    b->journal("2025-01-01", "S3", {{"5500", 1, 0}, {"1000", 0, 1}});
    b->journal("2024-12-31", "YEAR-END-CLOSING", {{"1000", 600, 0}, {"7001", 0, 600}});
    // 500 from 2023 plus 100 from the last day itself. Counting the closing journal would bring
    // this to 0, and S3 falls a day too late.
    EXPECT_EQ(store->calculate_retained_earnings("2024-12-31"), 600.0);
    EXPECT_EQ(store->calculate_retained_earnings("2024-12-30"), 500.0);
}

TEST_F(Engine, RetainedEarningsAccount) {
    EXPECT_EQ(store->get_retained_earnings_account(), "7001");
    sql_run(*store, "INSERT INTO chart_of_accounts (code, name) VALUES ('6999', 'retained earnings brought forward')");
    // The new row is chosen over 7001 although its name is in lower case and runs on past
    // "retained earnings".
    EXPECT_EQ(store->get_retained_earnings_account(), "6999");
    sql_run(*store, "DELETE FROM chart_of_accounts");
    // An empty chart still yields an account code, the fallback 7001.
    EXPECT_EQ(store->get_retained_earnings_account(), "7001");
}

}  // namespace
