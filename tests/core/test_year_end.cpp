// Exchange differences, the year-end closing and its reversal, journal
// maintenance and control accounts.
#include <functional>
#include <SQLiteCpp/SQLiteCpp.h>

#include "shared/money.hpp"
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::FxAdjustment;
using database::Rows;

namespace {

// Drives year-end closing and its neighbours through the public service and compares whole results
// with hand-worked figures. A test seeds the ledger through the shared builder, or by raw SQL
// where it needs rows or schema changes of its own, then calls the service on the same open store
// and checks both the returned values and the rows read back. Amounts in journals are given as
// account, debit, credit, and balances come out as debit less credit, so income normally shows as
// negative. Tests of a refused or failed call take a text dump before and after it, which must
// match exactly.
class YearEnd : public StoreTest {
protected:
    void SetUp() override {
        // The order counts: the base class is set up before the store is opened, and the builder
        // takes a reference to that store, so it can only be made once the store exists.
        StoreTest::SetUp();
        store = open();
        b = std::make_unique<LedgerBuilder>(*store);
    }
    // Lines of the closing journal as "account debit credit description".
    std::vector<std::string> closing_lines(std::int64_t journal_id) {
        // Sorting by id makes the order of posting part of what the tests assert, not only the set
        // of lines.
        std::vector<std::string> out;
        for (const auto& r : sql_rows(*store, "SELECT account_code, debit, credit, description FROM journal_entry_lines "
                                          "WHERE journal_entry_id = ? ORDER BY id",
                                          {journal_id})) {
            // The format %g keeps six significant digits and drops trailing zeros: 875.5 stays
            // "875.5" and 1000 stays "1000", but 1000000 would print as "1e+06". Expected amounts
            // must fit that. Each column is dereferenced unchecked, so the lines read here must
            // have no NULL in them.
            char buffer[256];
            std::snprintf(buffer, sizeof buffer, "%s %g %g %s", r.text("account_code")->c_str(), *r.real("debit"),
                          *r.real("credit"), r.text("description")->c_str());
            out.push_back(buffer);
        }
        return out;
    }
    // Flattens each row of the three tables a closing writes to into text, so that one string
    // comparison shows any change to them. Changes to other tables, such as accounts or exchange
    // rates, do not show up.
    std::string dump() {
        std::string out;
        for (const char* table : {"journal_entries", "journal_entry_lines", "year_end_closings"}) {
            for (const auto& row : sql_rows(*store, std::string("SELECT * FROM ") + table)) {
                // NULL is written out as a word so that a column going from NULL to an empty
                // string still changes the dump.
                for (const auto& [c, v] : row.columns()) out += v.as_text().value_or("NULL") + "|";
                out += "\n";
            }
        }
        return out;
    }
    // Declared before the builder on purpose to be kept: members are destroyed in reverse order,
    // so the builder goes before the store it refers to.
    std::unique_ptr<database::DatabaseService> store;
    std::unique_ptr<LedgerBuilder> b;
};

// ---- Exchange differences -------------------------------------------------------------

TEST_F(YearEnd, UnrealisedLossOfADollarAccount) {
    b->rate("USD", "2024-01-01", 0.80);
    b->rate("USD", "2024-12-31", 0.78);
    const auto usd = b->bank_account("Dollar Account", "5003", "USD");
    // The line has no rate of its own day and takes the latest earlier one, 0.80 of 1 January:
    // 1000 dollars are booked at 800. At the report date the same dollars are worth 1000 x 0.78 =
    // 780, hence the difference of -20.
    b->bank_line(usd, "2024-01-10", 1000, "1000");
    auto fx = store->calculate_unrealized_fx_adjustments("2024-12-31");
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].first, "5003");
    EXPECT_EQ(fx[0].second, (FxAdjustment{-20.0, "Dollar Account", "USD", 1000.0, 800.0, 780.0}));

    sql_run(*store, "UPDATE exchange_rates SET rate_to_default = 0.7812 WHERE effective_date = '2024-12-31'");
    fx = store->calculate_unrealized_fx_adjustments("2024-12-31");
    // 1000 x 0.7812 = 781.20, less 800 gives -18.80. In binary floating point that subtraction
    // leaves a small tail, so this exact comparison holds only if the service rounds the
    // difference.
    EXPECT_EQ(fx[0].second.adjustment, -18.8);
    // No rate on or before the report date: skipped.
    EXPECT_TRUE(store->calculate_unrealized_fx_adjustments("2023-12-31").empty());
}

TEST_F(YearEnd, AccountsLeftOutOfTheRevaluation) {
    // Each account here drops out for a different reason: one is in pounds, the currency of the
    // books, one has money but no ledger code to post to, and one has a foreign balance below a
    // cent.
    b->rate("EUR", "2024-01-01", 0.9);
    b->bank_account("Pounds", "5001", "GBP");
    const auto no_code = b->bank_account("No code", std::nullopt, "EUR");
    b->bank_line(no_code, "2024-02-01", 500, "1000");
    const auto tiny = b->bank_account("Tiny", "5002", "EUR");
    b->bank_line(tiny, "2024-02-01", 0.004, "1000");
    // (A receipt's journal: a journal entered by hand on the code would be
    // money of the account, in its foreign balance too.)
    sql_run(*store, "INSERT INTO journal_entries (id, entry_date, reference) VALUES (50, '2024-02-01', 'RCP-9')");
    // Gives 5002 a booked value of 999 against 0.004 euros. Were the booked value enough to bring
    // an account in, this would appear as a loss of nearly 999; the empty result shows that the
    // foreign balance decides.
    sql_run(*store, "INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) VALUES (50, '5002', 999, 0)");
    EXPECT_TRUE(store->calculate_unrealized_fx_adjustments("2024-12-31").empty());

    // A receipt its RCP journal carries in pounds is still euros in the
    // account: the 100 euros booked at 90 are worth 100 at the year end.
    const auto eur = b->bank_account("Euro", "5004", "EUR");
    b->bank_line(eur, "2024-03-01", 100, "5500", "Receipt 5");
    // The journal carries the same receipt as the bank line above, 100 euros at 0.9. It must count
    // once, so the booked value is 90 and not 180, while the foreign balance still takes the 100
    // euros from the bank line.
    b->journal("2024-03-01", "RCP-1", {{"5004", 90, 0}, {"5500", 0, 90}});
    b->bank_line(eur, "2024-03-02", 10, "1000", "Sale");
    // Dated after both bank lines, so they keep their booking rate of 0.9 and only the revaluation
    // at the report date uses 1.0.
    b->rate("EUR", "2024-12-01", 1.0);
    const auto fx = store->calculate_unrealized_fx_adjustments("2024-12-31");
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].second.foreign_balance, 110.0);
    // The receipt's 90 comes from its journal and the sale's 9 from converting 10 euros at 0.9.
    // The foreign total of 110 at a rate of 1.0 then leaves a gain of 11.
    EXPECT_EQ(fx[0].second.balance_in_default, 90.0 + 9.0);
    EXPECT_EQ(fx[0].second.adjustment, 110.0 - 99.0);

    // Without a default currency there is nothing to convert into, and the call answers with an
    // empty list instead of failing.
    sql_run(*store, "UPDATE company_settings SET default_currency = NULL");
    EXPECT_TRUE(store->calculate_unrealized_fx_adjustments("2024-12-31").empty());
}

// ---- Closing -------------------------------------------------------------------------

TEST_F(YearEnd, ClosingAProfit) {
    b->journal("2024-03-01", "S", {{"5500", 1000, 0}, {"1000", 0, 1000}});
    b->journal("2024-04-01", "E", {{"2050", 600, 0}, {"6000", 0, 600}});
    // Credits an income account two days before the year begins; if the window reached back too
    // far, revenue would come out as 1077.
    b->journal("2023-12-30", "OLD", {{"1010", 0, 77}, {"5500", 77, 0}});  // outside the window
    const auto result = store->perform_year_end_closing("2024-12-31");
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.net_profit, 400.0);
    EXPECT_EQ(result.total_revenue, 1000.0);
    EXPECT_EQ(result.total_expenses, 600.0);
    // Each account is closed by a pair of lines against 7002, and the result then moves on to
    // 7001. The account 7002 is only passed through: credited 1000, debited 600 and 400, it ends
    // at zero.
    EXPECT_EQ(closing_lines(*result.journal_entry_id),
              (std::vector<std::string>{"1000 1000 0 Close Sales - Goods UK to Income Summary",
                                        "7002 0 1000 Transfer Sales - Goods UK to Income Summary",
                                        "2050 0 600 Close Rent to Income Summary",
                                        "7002 600 0 Transfer Rent to Income Summary",
                                        "7002 400 0 Transfer profit to Retained Earnings",
                                        "7001 0 400 Net profit for year"}));
    const Rows header = sql_rows(*store, "SELECT * FROM journal_entries WHERE id = ?", {*result.journal_entry_id});
    EXPECT_EQ(header[0].text("entry_date"), "2024-12-31");
    EXPECT_EQ(header[0].text("reference"), "YEAR-END-CLOSING");
    EXPECT_EQ(header[0].text("description"), "Year-End Closing for 31/12/2024");
    EXPECT_EQ(header[0].integer("is_year_end"), 1);
    const auto latest = store->get_latest_year_end_closing();
    EXPECT_EQ(latest->text("year_end_date"), "2024-12-31");
    EXPECT_EQ(latest->real("net_profit_loss"), 400.0);
    EXPECT_EQ(latest->integer("journal_entry_id"), result.journal_entry_id);

    // The closing journal stays out of the trial balance and the profit.
    EXPECT_FALSE(store->get_trial_balance("2024-01-01", "2024-12-31").contains("7002"));
    EXPECT_EQ(store->get_account_balance("1000", "2024-12-31"), 0.0);
    // The last argument leaves the closing journal out. The sale alone gives -1000; with the
    // closing's debit of 1000 the balance above is 0.
    EXPECT_EQ(store->get_account_balance("1000", "2024-12-31", true), -1000.0);

    // Taken after the first closing, so the comparison shows that the second attempt neither adds
    // a journal nor touches the existing record. The refusal arrives in the result, not as an
    // exception.
    const std::string before = dump();
    const auto again = store->perform_year_end_closing("2024-12-31");
    EXPECT_FALSE(again.success);
    EXPECT_EQ(again.error, "Year ending 2024-12-31 has already been closed.");
    EXPECT_EQ(dump(), before);
}

// Each profit-and-loss account is closed by its signed balance: returns on an
// income account and a refund on an expense account are closed the other
// way, and a loss debits Retained Earnings.
TEST_F(YearEnd, ClosingALossAndWrongSidedBalances) {
    b->journal("2024-03-01", "S", {{"5500", 300, 0}, {"1000", 0, 300}});
    b->journal("2024-03-02", "R", {{"1010", 50, 0}, {"5500", 0, 50}});   // returns: income in debit
    b->journal("2024-04-01", "E", {{"2050", 500, 0}, {"6000", 0, 500}});
    b->journal("2024-04-02", "F", {{"6000", 20, 0}, {"2060", 0, 20}});   // a refund: an expense in credit
    const auto result = store->perform_year_end_closing("2024-12-31");
    ASSERT_TRUE(result.success) << result.error.value_or("");
    // Returns reduce revenue and refunds reduce expenses instead of changing sides: 300 - 50 = 250
    // and 500 - 20 = 480, so the result is 250 - 480 = -230.
    EXPECT_EQ(result.total_revenue, 250.0);
    EXPECT_EQ(result.total_expenses, 480.0);
    EXPECT_EQ(result.net_profit, -230.0);
    // Amounts are never posted as negatives; a balance on the unusual side swaps debit and credit
    // instead. The account 7002 still clears: credits of 300, 20 and 230 equal debits of 50 and
    // 500.
    EXPECT_EQ(closing_lines(*result.journal_entry_id),
              (std::vector<std::string>{"1000 300 0 Close Sales - Goods UK to Income Summary",
                                        "7002 0 300 Transfer Sales - Goods UK to Income Summary",
                                        "1010 0 50 Close Sales - Goods EU to Income Summary",
                                        "7002 50 0 Transfer Sales - Goods EU to Income Summary",
                                        "2050 0 500 Close Rent to Income Summary",
                                        "7002 500 0 Transfer Rent to Income Summary",
                                        "2060 20 0 Close Business Rates to Income Summary",
                                        "7002 0 20 Transfer Business Rates to Income Summary",
                                        "7001 230 0 Net loss for year",
                                        "7002 0 230 Transfer loss to Retained Earnings"}));
    EXPECT_EQ(store->get_latest_year_end_closing()->real("net_profit_loss"), -230.0);
    // The year's profit and loss says the same, and every account is closed.
    EXPECT_EQ(store->calculate_net_income("2024-01-01", "2024-12-31").net_income, -230.0);
    for (const char* code : {"1000", "1010", "2050", "2060", "7002"}) {
        EXPECT_EQ(store->get_account_balance(code, "2024-12-31"), 0.0) << code;
    }
    // Positive because balances are debit less credit: a loss leaves Retained Earnings in debit.
    EXPECT_EQ(store->get_account_balance("7001", "2024-12-31"), 230.0);
}

// The year runs from the day after the previous year end, so no day lies in
// two years; bank lines count as the trial balance counts them: converted at
// their own date's rate, less the receipts that journals already carry.
TEST_F(YearEnd, TheYearAndItsBankLinesAsTheTrialBalanceHasThem) {
    b->rate("EUR", "2022-01-01", 0.85);
    const auto eur = b->bank_account("Euro Account", "5002", "EUR");
    b->bank_line(eur, "2024-01-01", 100, "1020");
    b->bank_line(eur, "2023-12-31", 10, "1020");  // the previous year end: 2023 only
    // The description names the receipt whose journal follows, with 40 euros at 0.85 = 34.
    // Counting both the line and the journal would raise the 2024 revenue from 119 to 153.
    b->bank_line(eur, "2024-03-05", 40, "1020", "Receipt RCP-0001");
    b->journal("2024-03-05", "RCP-0001", {{"5002", 34, 0}, {"1020", 0, 34}});
    // The February cases show that a month end is matched with a month end. The year before 28
    // February 2025 ended on 29 February 2024, so it starts on 1 March; going back by the same day
    // number would put 29 February into two years.
    for (const auto& [end, first] : std::vector<std::pair<std::string, std::string>>{
             {"2024-12-31", "2024-01-01"}, {"2025-03-31", "2024-04-01"}, {"2024-02-29", "2023-03-01"},
             {"2025-02-28", "2024-03-01"}}) {
        EXPECT_EQ(store->preview_year_end_closing(end)->first_day, first) << end;
    }
    // A date that is not in the calendar gives no preview at all, where the closing itself returns
    // an error text.
    EXPECT_FALSE(store->preview_year_end_closing("2024-02-30"));

    auto result = store->perform_year_end_closing("2024-12-31");
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.total_revenue, 85.0 + 34.0);  // 100 EUR at 0.85, and the receipt's journal
    // An earlier year can still be closed after a later one, and it takes in only its own window:
    // the 10 euros of 31 December 2023, at 0.85, are 8.50.
    result = store->perform_year_end_closing("2023-12-31");
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.total_revenue, 8.5);
    // Reaches zero only with both closings in place: they debit 119 and 8.50 against the 127.50
    // credited over the two years.
    EXPECT_EQ(store->get_account_balance("1020", "2024-12-31"), 0.0);
}

// With no balances to close there are no lines, but the journal header and the closing record are
// still written. The record matters beyond this test: an empty closed year locks its period just
// as a busy one does.
TEST_F(YearEnd, EmptyYearStillGetsItsRecord) {
    const auto result = store->perform_year_end_closing("2024-12-31");
    ASSERT_TRUE(result.success);
    EXPECT_TRUE(closing_lines(*result.journal_entry_id).empty());
    EXPECT_EQ(result.net_profit, 0.0);
    EXPECT_TRUE(store->get_latest_year_end_closing().has_value());
}

// The exchange differences at the year end are posted, closed in turn and
// reach the result: the exchange account stands at zero after the closing.
TEST_F(YearEnd, ExchangeDifferencesArePostedAndClosed) {
    b->rate("EUR", "2024-01-01", 0.85);
    b->rate("EUR", "2024-12-31", 0.8755);
    const auto eur = b->bank_account("Euro Account", "5002", "EUR");
    b->bank_line(eur, "2024-02-01", 1000, "1010");  // booked 850, worth 875.50 at the year end
    // The preview keeps the booked result and the pending exchange difference apart, 850 and
    // 25.50. The closing below must arrive at their sum, 875.50.
    const auto preview = store->preview_year_end_closing("2024-12-31");
    EXPECT_EQ(preview->profit_and_loss, 850.0);
    EXPECT_EQ(preview->exchange_difference, 25.5);
    EXPECT_EQ(preview->net_profit, 875.5);
    auto result = store->perform_year_end_closing("2024-12-31");
    ASSERT_TRUE(result.success);
    // The order carries the logic: the exchange pair gives 2044 its balance, so 2044 can be closed
    // only after it, and the transfer to 7001 comes last to include the gain. A gain debits the
    // bank account's code and credits 2044.
    EXPECT_EQ(closing_lines(*result.journal_entry_id),
              (std::vector<std::string>{
                  "1010 850 0 Close Sales - Goods EU to Income Summary",
                  "7002 0 850 Transfer Sales - Goods EU to Income Summary",
                  "5002 25.5 0 Year-End FX Adjustment - Euro Account (EUR)",
                  "2044 0 25.5 Year-End FX Gain - Euro Account (EUR)",
                  "2044 25.5 0 Close Foreign Exchange Gains and Losses to Income Summary",
                  "7002 0 25.5 Transfer Foreign Exchange Gains and Losses to Income Summary",
                  "7002 875.5 0 Transfer profit to Retained Earnings",
                  "7001 0 875.5 Net profit for year"}));
    EXPECT_EQ(result.net_profit, 875.5);
    EXPECT_EQ(store->get_latest_year_end_closing()->real("net_profit_loss"), 875.5);
    for (const char* code : {"1010", "2044", "7002"}) {
        EXPECT_EQ(store->get_account_balance(code, "2024-12-31"), 0.0) << code;
    }
    // The posted difference is part of the booked value: nothing is left to revalue.
    EXPECT_TRUE(store->calculate_unrealized_fx_adjustments("2024-12-31").empty());

    // Reversal deletes the closing journal and with it the posted difference of 25.50, so the
    // account is back at its booked 850 and the next closing values it afresh. It also removes the
    // journal lines that named 2044 before that code is changed.
    ASSERT_TRUE(store->reverse_year_end_closing("2024-12-31").success);
    // At the new rate 1000 euros are worth 824.50, which turns the gain into a loss of the same
    // 25.50 and lets the test check the mirrored posting.
    sql_run(*store, "UPDATE exchange_rates SET rate_to_default = 0.8245 WHERE effective_date = '2024-12-31'");
    sql_run(*store, "UPDATE chart_of_accounts SET code = '2045' WHERE code = '2044'");
    // With both code and name changed, the closing has to find the exchange account in its new
    // place and quote its current name in the line texts.
    sql_run(*store, "UPDATE chart_of_accounts SET name = 'Realised FX differences' WHERE code = '2045'");
    result = store->perform_year_end_closing("2024-12-31");
    ASSERT_TRUE(result.success) << *result.error;
    const auto loss = closing_lines(*result.journal_entry_id);
    // Stops the test here if the count is wrong, as the checks below index into the vector
    // directly.
    ASSERT_EQ(loss.size(), 8u);
    EXPECT_EQ(loss[2], "2045 25.5 0 Year-End FX Loss - Euro Account (EUR)");
    EXPECT_EQ(loss[3], "5002 0 25.5 Year-End FX Adjustment - Euro Account (EUR)");
    EXPECT_EQ(loss[4], "2045 0 25.5 Close Realised FX differences to Income Summary");
    EXPECT_EQ(loss[5], "7002 25.5 0 Transfer Realised FX differences to Income Summary");
    EXPECT_EQ(result.net_profit, 824.5);
}

TEST_F(YearEnd, MissingIncomeSummaryLeavesNothingBehind) {
    b->journal("2024-03-01", "S", {{"5500", 1000, 0}, {"1000", 0, 1000}});
    // The sale does not touch 7002, so the account can be removed. The closing then runs into the
    // foreign key as it posts to 7002.
    sql_run(*store, "DELETE FROM chart_of_accounts WHERE code = '7002'");
    const std::string before = dump();
    const auto result = store->perform_year_end_closing("2024-12-31");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "FOREIGN KEY constraint failed");
    // Lines and header written before the failure must be rolled back too; a journal without its
    // counterpart lines would leave the books out of balance.
    EXPECT_EQ(dump(), before);
    EXPECT_FALSE(store->get_latest_year_end_closing());
}

TEST_F(YearEnd, FailureOfTheLastInsertLeavesTheBooksAsTheyWere) {
    b->journal("2024-03-01", "S", {{"5500", 1000, 0}, {"1000", 0, 1000}});
    // The trigger lets the closing journal be written and refuses only the closing record, so the
    // rollback has to undo work that had already succeeded. The trigger's text comes back as the
    // error.
    sql_run(*store, "CREATE TRIGGER refuse BEFORE INSERT ON year_end_closings BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
    const std::string before = dump();
    const auto result = store->perform_year_end_closing("2024-12-31");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "disk gone");
    EXPECT_EQ(dump(), before);
    // The store is closed first so that the second, read-only connection checks the file as it was
    // left on disk, not through the service's own connection.
    store->close();
    SQLite::Database check(file().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(check.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

TEST_F(YearEnd, InvalidDatesAreRefused) {
    // Four ways to be wrong: right form but no such day, another date order, a month without its
    // leading zero, and nothing at all. The message repeats the input as given, even when it is
    // empty.
    for (const char* date : {"2024-02-30", "31/12/2024", "2024-1-31", ""}) {
        const auto result = store->perform_year_end_closing(date);
        EXPECT_FALSE(result.success) << date;
        EXPECT_EQ(result.error, "The year-end date '" + std::string(date) +
                                    "' is not a calendar date of the form YYYY-MM-DD.");
    }
    EXPECT_EQ(sql_rows(*store, "SELECT COUNT(*) AS n FROM journal_entries")[0].integer("n"), 0);
}

TEST_F(YearEnd, ReverseAndCloseAgainAndLocks) {
    EXPECT_FALSE(store->is_period_locked("2020-01-01"));
    const auto missing = store->reverse_year_end_closing("2023-12-31");
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.error, "No closing found for 2023-12-31");

    b->journal("2023-03-01", "S", {{"5500", 10, 0}, {"1000", 0, 10}});
    // The year 2022 has no postings. It is closed so that an older lock remains once 2023 is
    // reversed.
    ASSERT_TRUE(store->perform_year_end_closing("2022-12-31").success);
    const auto closing = store->perform_year_end_closing("2023-12-31");
    ASSERT_TRUE(closing.success);
    // The lock covers every date up to the latest closed year end, including 2021, which was never
    // closed itself. The year end is locked and the day after it is open.
    EXPECT_TRUE(store->is_period_locked("2021-05-01"));
    EXPECT_TRUE(store->is_period_locked("2023-12-31"));
    EXPECT_FALSE(store->is_period_locked("2024-01-01"));

    const auto reversed = store->reverse_year_end_closing("2023-12-31");
    ASSERT_TRUE(reversed.success);
    EXPECT_FALSE(reversed.error);
    EXPECT_TRUE(sql_rows(*store, "SELECT 1 FROM journal_entries WHERE id = ?", {*closing.journal_entry_id}).empty());
    EXPECT_TRUE(sql_rows(*store, "SELECT 1 FROM journal_entry_lines WHERE journal_entry_id = ?", {*closing.journal_entry_id}).empty());
    // After the reversal the lock falls back to the previous closing: dates in 2023 are open again
    // while 31 December 2022 stays locked.
    EXPECT_FALSE(store->is_period_locked("2023-06-30"));
    EXPECT_TRUE(store->is_period_locked("2022-12-31"));
    EXPECT_TRUE(store->perform_year_end_closing("2023-12-31").success);
}

TEST_F(YearEnd, LockingColumnsWhenTheBooksHaveThem) {
    // The columns are added here because the store is created without them, so closing and
    // reversal must work with and without them; the other tests cover books that lack them.
    sql_run(*store, "ALTER TABLE journal_entries ADD COLUMN is_locked INTEGER");
    sql_run(*store, "ALTER TABLE journal_entries ADD COLUMN locked_at TEXT");
    sql_run(*store, "ALTER TABLE journal_entries ADD COLUMN locked_by TEXT");
    b->journal("2024-03-01", "S", {{"5500", 10, 0}, {"1000", 0, 10}});
    b->journal("2025-01-02", "LATER", {{"5500", 10, 0}, {"1000", 0, 10}});
    ASSERT_TRUE(store->perform_year_end_closing("2024-12-31").success);
    // Ordered by id, row 0 is the 2024 sale and row 1 the 2025 journal. The closing journal
    // follows and is not checked here.
    const Rows locked = sql_rows(*store, "SELECT reference, is_locked, locked_by FROM journal_entries ORDER BY id");
    EXPECT_EQ(locked[0].integer("is_locked"), 1);
    EXPECT_EQ(locked[0].text("locked_by"), "System");
    // The added column has no default, so a journal that was left alone holds NULL, which counts
    // as not locked.
    EXPECT_FALSE(locked[1].integer("is_locked").value_or(0));
    ASSERT_TRUE(store->reverse_year_end_closing("2024-12-31").success);
    EXPECT_EQ(sql_rows(*store, "SELECT is_locked FROM journal_entries WHERE reference = 'S'")[0].integer("is_locked"), 0);
}

// Books written by other means that hold an infinity: the reports show no
// "inf", and the year does not close on it.
TEST_F(YearEnd, AnAmountBeyondAnyFigureStopsTheClosing) {
    b->journal("2024-03-01", "S", {{"5500", 1000, 0}, {"1000", 0, 1000}});
    sql_run(*store, "INSERT INTO journal_entries (id, entry_date, reference, description) VALUES (77, '2024-05-01', 'ODD', 'x')");
    // SQLite reads 9e999 as infinity. It stands on both sides, so the journal looks balanced by
    // comparison, yet sums over it would give infinity or no number; hence the closing checks the
    // amounts themselves and names the journal to correct.
    sql_run(*store, "INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) VALUES "
                   "(77, '2050', 9e999, 0), (77, '5500', 0, 9e999)");
    const std::string before = dump();
    EXPECT_EQ(store->perform_year_end_closing("2024-12-31").error.value_or(""),
              "The journal ODD of 2024-05-01 holds an amount of 1,000,000,000,000.00 or more, or no number; correct it first.");
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(money::format_amount(store->get_account_balance("2050", "2024-12-31")), "n/a");
}

// ---- Journal maintenance ----------------------------------------------------------------

TEST_F(YearEnd, DeleteJournalsOfAReference) {
    for (int i = 0; i < 3; ++i) b->journal("2024-01-0" + std::to_string(i + 1), "INV-1", {{"5500", 1, 0}, {"1000", 0, 1}});
    b->journal("2024-01-01", "inv-1", {{"5500", 1, 0}});
    // The count is of journals, not of their six lines. Matching is exact in case, so "inv-1" and
    // its single line remain.
    EXPECT_EQ(store->delete_journals_for_reference("INV-1"), 3);
    EXPECT_EQ(sql_rows(*store, "SELECT reference FROM journal_entries").size(), 1u);
    EXPECT_EQ(sql_rows(*store, "SELECT COUNT(*) AS n FROM journal_entry_lines")[0].integer("n"), 1);
    EXPECT_EQ(store->delete_journals_for_reference("NONE"), 0);
    EXPECT_EQ(store->delete_journals_for_reference(""), 0);
    // A missing or empty reference matches nothing, so such a call cannot sweep away a group of
    // journals.
    EXPECT_EQ(store->delete_journals_for_reference(std::nullopt), 0);

    // A closing record refers to one of them: nothing is deleted.
    b->journal("2024-02-01", "YEAR-END-CLOSING", {{"5500", 1, 0}});
    b->journal("2024-02-02", "YEAR-END-CLOSING", {{"5500", 2, 0}});
    // Ties the closing record to the later of the two journals only. The other one could be
    // deleted by itself, but the call is all or nothing and must keep both.
    sql_run(*store, "INSERT INTO year_end_closings (year_end_date, journal_entry_id) "
                   "SELECT '2024-02-02', MAX(id) FROM journal_entries");
    const std::string before = dump();
    EXPECT_THROW(store->delete_journals_for_reference("YEAR-END-CLOSING"), database::Refusal);
    EXPECT_EQ(dump(), before);
}

// Journals that a document or a closing owns, and those of a closed year,
// are not reached by maintenance by reference: the books are left as they were.
TEST_F(YearEnd, JournalMaintenanceLeavesOwnedAndClosedJournals) {
    b->journal("2024-03-01", "S", {{"5500", 1000, 0}, {"1000", 0, 1000}});
    // Lies after the year end closed below, so it stays free to move and serves as the
    // counterexample to the refused cases.
    b->journal("2025-02-01", "LOOSE", {{"5500", 5, 0}, {"1000", 0, 5}});
    ASSERT_TRUE(store->perform_year_end_closing("2024-12-31").success);
    const auto customer = *trade::save_party(*store, database::PartyKind::customer, {"C1", "Acme"}, std::nullopt).record_id;
    ASSERT_TRUE(trade::save_document(*store, database::DocumentKind::invoice,
                                     {customer, "2025-03-01", "", "", "", std::nullopt, {{"Work", std::nullopt, 1, 100, "1000", ""}}},
                                     std::nullopt, true)
                    .success);
    const std::string before = dump();
    // The texts for a closed year come from the same function that the rest of the program can ask
    // about a date, so they follow its wording. It is dereferenced, which needs the year to be
    // closed already when this table is built.
    const struct {
        std::function<void()> act;
        std::string refusal;
    } cases[] = {
        {[&] { store->delete_journals_for_reference("INV-0001"); }, "INV-0001's journal changes only through the invoice."},
        {[&] { store->update_system_journal_date("INV-0001", "2025-03-01", "2025-03-02"); },
         "INV-0001's journal changes only through the invoice."},
        {[&] { store->delete_journals_for_reference("S"); }, *listing::date_problem(*store, "2024-03-01")},
        {[&] { store->update_system_journal_date("LOOSE", "2025-02-01", "2024-06-30"); }, *listing::date_problem(*store, "2024-06-30")},
    };
    for (const auto& c : cases) {
        try {
            c.act();
            // Reached only when the call returns normally. Just the refusal type is caught, so any
            // other exception also fails the test.
            ADD_FAILURE() << "not refused: " << c.refusal;
        } catch (const database::Refusal& e) {
            EXPECT_EQ(e.what(), c.refusal);
        }
    }
    EXPECT_EQ(dump(), before);
    // The same journal moves freely between two open dates, which shows that the refusal above
    // came from the target date.
    EXPECT_EQ(store->update_system_journal_date("LOOSE", "2025-02-01", "2025-02-03"), 1);
}

TEST_F(YearEnd, MoveJournalsToANewDate) {
    // The rows differ in one respect each: letter case, a longer reference with the same
    // beginning, another date, and the reference appearing only in the description.
    sql_run(*store, R"(INSERT INTO journal_entries (entry_date, reference, description) VALUES
        ('2024-01-05', 'INV-1', 'x'), ('2024-01-05', 'inv-1', 'x'), ('2024-01-05', 'INV-10', 'x'),
        ('2024-01-06', 'INV-1', 'x'), ('2024-01-05', 'BT-9', '[System] Bank line for INV-1'),
        ('2024-01-05', 'OTHER', '[System] other document'), ('2024-01-05', 'OTHER2', 'Note on INV-1'))");
    EXPECT_EQ(store->update_system_journal_date("INV-1", "2024-01-05", "2024-01-05"), 0);
    // The three are INV-1, inv-1 and INV-10 of 5 January. Unlike deletion by reference, the move
    // ignores case and accepts references that merely begin with the given one; INV-1 of 6 January
    // stays because its date differs.
    EXPECT_EQ(store->update_system_journal_date("INV-1", "2024-01-05", "2024-02-01"), 3);
    const Rows moved = sql_rows(*store, "SELECT reference FROM journal_entries WHERE entry_date = '2024-02-01' ORDER BY id");
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[2].text("reference"), "INV-10");
    // Puts the three back so that the second move starts from the same rows; the description given
    // there brings in one journal more, 4 instead of 3.
    sql_run(*store, "UPDATE journal_entries SET entry_date = '2024-01-05' WHERE entry_date = '2024-02-01'");
    EXPECT_EQ(store->update_system_journal_date("INV-1", "2024-01-05", "2024-02-01", "Invoice INV-1"), 4);
    // Four journals do stand on 1 February at this point, so the zero shows that an empty
    // reference does not match all of them.
    EXPECT_EQ(store->update_system_journal_date("", "2024-02-01", "2024-03-01"), 0);
}

TEST_F(YearEnd, ControlAccounts) {
    // The names test loose matching: odd spacing and lower case, a missing type, and the word
    // "control" inside an unrelated name or only in the type. "Bank and Cash" is the near miss
    // that must not count.
    sql_run(*store, R"(INSERT INTO chart_of_accounts (code, name, type) VALUES
        ('9001', 'trade    payables', 'Liability'), ('9002', 'Purchase Ledger', NULL),
        ('9003', 'Quality Control Costs', 'Expense'), ('9004', 'Bank and Cash', 'Asset'),
        ('9005', 'Plain', 'Sub-Control account'), ('9006', 'Trade Receivables', NULL))");
    struct Case {
        const char* code;
        bool control;
    };
    for (const auto& c : {Case{"5500", true}, Case{"6000", true}, Case{"5000", true}, Case{"9001", true},
                          Case{"9002", true}, Case{"9003", true}, Case{"9004", false}, Case{"9005", true},
                          Case{"9006", true}, Case{"1000", false}, Case{"9999", false}, Case{"", false}}) {
        EXPECT_EQ(store->is_control_account(std::string(c.code)), c.control) << c.code;
    }
    sql_run(*store, "DELETE FROM chart_of_accounts WHERE code = '5000'");
    // A well-known code is not enough by itself: once 5000 is gone from the chart it is no control
    // account.
    EXPECT_FALSE(store->is_control_account(std::string("5000")));
    sql_run(*store, "UPDATE chart_of_accounts SET name = 'Debtors' WHERE code = '5500'");
    // Renaming the account does not take its standing away.
    EXPECT_TRUE(store->is_control_account(std::string("5500")));
}

}  // namespace
