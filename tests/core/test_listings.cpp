// What the windows list and the bank accounts they make, read and written
// through the store.
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

// Runs the ledger's writing calls and the listing's reading calls against one store, which SetUp
// opens before each test. The first test takes a bank account from creation through lines, refused
// edits and deletion; the second gets one by saving a chart account alone; the third asks for
// journals by range, order, page and text, then closes a year. The expected codes, sums and
// messages build on the calls made earlier in the same test, so a step moved or added changes what
// follows.
class Listings : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
    }
    std::unique_ptr<database::DatabaseService> store;
};

TEST_F(Listings, BankAccountsAreMadeUsedAndKept) {
    // Without a chart account, one is made in Bank & Cash.
    auto saved = ledger::save_bank_account(*store, {"Savings", "Harbour Bank", "12345678", "EUR", std::nullopt}, std::nullopt);
    ASSERT_TRUE(saved.success) << saved.error.value_or("");
    // The draft named no chart account, so the ledger chose the code itself; here that is 5005,
    // and the chart account takes the bank account's name.
    const auto account = listing::find_account(*store, "5005");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->name, "Savings");
    EXPECT_EQ(account->category, "Bank & Cash");
    auto banks = listing::list_bank_accounts(*store);
    ASSERT_EQ(banks.size(), 1u);
    EXPECT_EQ(banks[0].id, *saved.record_id);
    EXPECT_EQ(banks[0].coa_code, "5005");
    EXPECT_EQ(banks[0].currency, "EUR");

    // The February line is entered before the January one, so finding the deposit first shows that
    // lines are listed by date and not by entry.
    ASSERT_TRUE(ledger::add_bank_line(*store, {*saved.record_id, "2025-02-01", "Interest", 10.25, "1000"}).success);
    ASSERT_TRUE(ledger::add_bank_line(*store, {*saved.record_id, "2025-01-01", "Deposit", 100, "7000"}).success);
    const auto lines = listing::list_bank_lines(*store, *saved.record_id);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].description, "Deposit");
    // The balance runs in date order: 100 after the deposit, then 100 + 10.25 = 110.25.
    EXPECT_EQ(lines[1].running_balance, 110.25);

    // Gives the refusal's text, or "saved" when there is none. An id edits that bank account;
    // nullopt makes a new one.
    const auto refused = [&](const database::BankAccountDraft& draft, std::optional<std::int64_t> id) {
        return ledger::save_bank_account(*store, draft, id).error.value_or("saved");
    };
    EXPECT_EQ(refused({"Savings", "", "", "GBP", "5005"}, *saved.record_id),
              "The bank account has lines in EUR; its currency cannot change.");
    EXPECT_EQ(refused({"Other", "", "", "GBP", "5005"}, std::nullopt),
              "The account 5005 already belongs to the bank account Savings.");
    EXPECT_EQ(refused({"Other", "", "", "GBP", "1000"}, std::nullopt), "The account 1000 is not in Bank & Cash.");
    EXPECT_EQ(refused({"Other", "", "", "XXX", std::nullopt}, std::nullopt), "Choose the bank account's currency.");
    EXPECT_EQ(refused({" ", "", "", "GBP", std::nullopt}, std::nullopt), "Enter the bank account's name.");
    // The currency still matches the lines, and an account's own 5005 does not count as taken, so
    // the new name goes through.
    EXPECT_EQ(refused({"Savings account", "Harbour", "", "EUR", "5005"}, *saved.record_id), "saved");
    EXPECT_EQ(listing::list_bank_accounts(*store)[0].name, "Savings account");

    EXPECT_EQ(ledger::delete_bank_account(*store, *saved.record_id).error,
              "The bank account Savings account has 2 lines and stays in the books.");
    // An existing Bank & Cash account may be chosen; one without lines goes.
    saved = ledger::save_bank_account(*store, {"Petty cash", "", "", "GBP", "5010"}, std::nullopt);
    ASSERT_TRUE(saved.success) << saved.error.value_or("");
    // saved was reassigned, so this id is the petty cash account's.
    EXPECT_TRUE(ledger::delete_bank_account(*store, *saved.record_id).success);
    EXPECT_EQ(listing::list_bank_accounts(*store).size(), 1u);
}

TEST_F(Listings, ABankAndCashAccountOfTheChartBecomesABankAccount) {
    ASSERT_TRUE(ledger::save_account(*store, {"5100", "Cash Box", "Bank & Cash", true}, true).success);
    const auto banks = listing::list_bank_accounts(*store);
    ASSERT_EQ(banks.size(), 1u);
    EXPECT_EQ(banks[0].name, "Cash Box");
    EXPECT_EQ(banks[0].coa_code, "5100");
    EXPECT_EQ(banks[0].currency, "GBP");
}

TEST_F(Listings, JournalsNewestFirstWithTheirTotalsAndLines) {
    LedgerBuilder b(*store);
    b.journal("2025-01-05", "J-1", {{"5500", 120, 0}, {"1000", 0, 120, "Sale"}});
    b.journal("2025-03-01", "J-2", {{"2050", 40.5, 0}, {"6000", 0, 40.5}});
    b.journal("2024-12-31", "OLD", {{"2050", 1, 0}, {"6000", 0, 1}});
    // OLD is dated one day before the range and stays out. Newest first, index 0 is J-2 and index
    // 1 is J-1.
    const auto journals = listing::list_journals(*store, "2025-01-01", "2025-12-31");
    ASSERT_EQ(journals.size(), 2u);
    EXPECT_EQ(journals[0].reference, "J-2");
    EXPECT_EQ(journals[0].debits, 40.5);
    EXPECT_EQ(journals[1].credits, 120.0);
    // A page, another order, a search in the books, and how many each finds.
    b.journal("2025-02-01", "Rent Feb", {{"2050", 900, 0}, {"6000", 0, 900}});
    using Order = listing::JournalQuery::Order;
    const auto refs = [&](const listing::JournalQuery& q) {
        std::vector<std::string> out;
        for (const auto& j : listing::list_journals(*store, q)) out.push_back(j.reference);
        return out;
    };
    // Newest first the range holds J-2, Rent Feb, J-1; a page of one that skips one leaves Rent
    // Feb.
    EXPECT_EQ(refs({"2025-01-01", "2025-12-31", "", Order::date, true, 1, 1}), std::vector<std::string>{"Rent Feb"});
    // Ascending by amount: 40.5, 120, 900.
    EXPECT_EQ(refs({"2025-01-01", "2025-12-31", "", Order::amount, false}), (std::vector<std::string>{"J-2", "J-1", "Rent Feb"}));
    EXPECT_EQ(refs({"2025-01-01", "2025-12-31", "rent"}), std::vector<std::string>{"Rent Feb"});
    // The search also matches amounts, written with two decimals: 40.5 is found as 40.50.
    EXPECT_EQ(refs({"2024-01-01", "2025-12-31", "40.50"}), std::vector<std::string>{"J-2"});
    EXPECT_EQ(listing::count_journals(*store, {"2024-01-01", "2025-12-31"}), 4u);
    EXPECT_EQ(listing::count_journals(*store, {"2024-01-01", "2025-12-31", "j-"}), 2u);
    // journals was read before Rent Feb was added, so index 1 is still J-1.
    const auto lines = listing::list_journal_lines(*store, journals[1].id);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].account_name, "Sales - Goods UK");
    EXPECT_EQ(lines[1].description, "Sale");

    EXPECT_EQ(listing::date_problem(*store, "2025-02-30"),
              "The date '2025-02-30' is not a calendar date of the form YYYY-MM-DD.");
    EXPECT_EQ(listing::date_problem(*store, "2024-06-30"), std::nullopt);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(store->perform_year_end_closing("2024-12-31").success);
    testing::internal::GetCapturedStdout();
    // The same date was accepted a few lines above; closing 2024 is what turns it into a refusal.
    EXPECT_EQ(listing::date_problem(*store, "2024-06-30"), "The date 2024-06-30 lies in a closed financial year.");
    EXPECT_EQ(listing::list_closings(*store).front().year_end_date, "2024-12-31");
}

}  // namespace
