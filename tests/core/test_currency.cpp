// The default currency, rates in force and conversion.
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"
#include "shared/ledger/entries.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

// Tests share one open store through the fixture. The base SetUp has to run before open(), because
// the store is opened on what the base class prepares.
class Currency : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
    }
    std::unique_ptr<database::DatabaseService> store;
};

TEST_F(Currency, DefaultCurrencyWithoutAProfileIsGbp) {
    // With no settings row at all, GBP is still taken as the default currency. A row that holds a
    // null currency behaves differently, as NullDefaultCurrencyMakesEveryCodeForeign shows.
    sql_run(*store, "DELETE FROM company_settings");
    // The double nearest to 2.675 lies slightly below it, so it rounds down to 2.67. 0.125 is
    // exact in binary and therefore a true tie, which goes to the even digit: 0.12.
    EXPECT_EQ(store->convert_to_default_currency(2.675, "GBP"), 2.67);
    EXPECT_EQ(store->convert_to_default_currency(0.125, "GBP"), 0.12);
    EXPECT_EQ(store->get_exchange_rate_to_default("GBP"), 1.0);
    // A null or empty code stands for the default currency and gives the rate 1.0, not a missing
    // rate.
    EXPECT_EQ(store->get_exchange_rate_to_default(std::nullopt), 1.0);
    EXPECT_EQ(store->get_exchange_rate_to_default(""), 1.0);
    // A missing amount converts to 0.0 even though EUR has no rate here.
    EXPECT_EQ(store->convert_to_default_currency(std::nullopt, "EUR"), 0.0);
}

TEST_F(Currency, RateInForceOnTheDate) {
    LedgerBuilder b(*store);
    b.rate("EUR", "2024-01-01", 0.85);
    b.rate("EUR", "2024-07-01", 0.86);
    // A rate holds from its effective date, that day included, until the next one starts: 30 June
    // still gets 0.85 and 1 July gets 0.86. Without a date, or with an empty one, the later rate
    // applies.
    EXPECT_EQ(store->get_exchange_rate_to_default("EUR", "2024-06-30"), 0.85);
    EXPECT_EQ(store->get_exchange_rate_to_default("EUR", "2024-07-01"), 0.86);
    EXPECT_EQ(store->get_exchange_rate_to_default("EUR"), 0.86);
    EXPECT_EQ(store->get_exchange_rate_to_default("EUR", ""), 0.86);
    EXPECT_EQ(store->convert_to_default_currency(100, "EUR", "2024-06-30"), 85.0);
    // Before the first rate there is no value to return, and the conversion hands back the amount
    // unconverted (100 stays 100) instead of failing. Callers who must tell the two apart have to
    // ask for the rate itself.
    EXPECT_FALSE(store->get_exchange_rate_to_default("EUR", "2023-12-31"));
    EXPECT_EQ(store->convert_to_default_currency(100, "EUR", "2023-12-31"), 100.0);
    EXPECT_EQ(store->convert_to_default_currency(0, "EUR", "2024-06-30"), 0.0);

    b.rate("USD", "2024-01-01", 1.1655);
    // The product is nominally 11.655, but the cent follows the binary value, which falls below
    // the half and gives 11.65.
    EXPECT_EQ(store->convert_to_default_currency(10, "USD", "2024-02-01"), 11.65);
    // A stored zero hides the earlier 1.1655 from its date on. It then counts as no rate, without
    // falling back to the older one, so 10 comes back as 10.
    b.rate("USD", "2024-03-01", 0);
    EXPECT_FALSE(store->get_exchange_rate_to_default("USD", "2024-03-02"));
    EXPECT_EQ(store->convert_to_default_currency(10, "USD", "2024-03-02"), 10.0);
}

TEST_F(Currency, CodesAreExactText) {
    LedgerBuilder b(*store);
    // The lower-case code is a currency of its own. It does not match the default GBP, so it has
    // no rate until one is entered, and then converts like a foreign currency: 10 × 2.0 = 20.
    sql_run(*store, "INSERT INTO currencies (code, name, country) VALUES ('gbp', 'lower', 'x')");
    EXPECT_FALSE(store->get_exchange_rate_to_default("gbp", "2024-01-01"));
    b.rate("gbp", "2024-01-01", 2.0);
    EXPECT_EQ(store->convert_to_default_currency(10, "gbp", "2024-01-02"), 20.0);
}

TEST_F(Currency, NullDefaultCurrencyMakesEveryCodeForeign) {
    // The settings row stays but names no currency, so even GBP needs a stored rate.
    sql_run(*store, "UPDATE company_settings SET default_currency = NULL");
    EXPECT_FALSE(store->get_exchange_rate_to_default("GBP", "2024-01-01"));
    // An amount without a rate is not converted but is still rounded to two decimals.
    EXPECT_EQ(store->convert_to_default_currency(12.345, "GBP", "2024-01-01"), 12.35);  // 12.345 lies above the half
    LedgerBuilder(*store).rate("GBP", "2024-01-01", 0.5);
    EXPECT_EQ(store->convert_to_default_currency(10, "GBP", "2024-01-01"), 5.0);
}

TEST_F(Currency, OtherDefaultCurrency) {
    sql_run(*store, "UPDATE company_settings SET default_currency = 'EUR'");
    EXPECT_EQ(store->get_exchange_rate_to_default("EUR", "2024-01-01"), 1.0);
    EXPECT_FALSE(store->get_exchange_rate_to_default("GBP", "2024-01-01"));
}

// The rates a changed default currency leaves behind: code, date, rate.
using RateRow = std::tuple<std::string, std::string, double>;
// Ordering by code and date gives a fixed sequence, so the tests can compare whole vectors. The
// rates are compared as exact doubles, which is why expected values are written as the same
// divisions. A null in one of the three columns would be dereferenced here.
std::vector<RateRow> rates_on_disk(database::DatabaseService& store) {
    std::vector<RateRow> out;
    for (const auto& r : sql_rows(store, "SELECT currency_code, effective_date, rate_to_default FROM exchange_rates "
                                     "ORDER BY currency_code, effective_date")) {
        out.emplace_back(*r.text("currency_code"), *r.text("effective_date"), *r.real("rate_to_default"));
    }
    return out;
}

TEST_F(Currency, ChangingTheDefaultCurrencyRestatesTheRates) {
    LedgerBuilder b(*store);
    b.rate("EUR", "2024-01-01", 0.8);
    b.rate("EUR", "2024-03-01", 0.9);
    b.rate("USD", "2024-02-01", 0.75);
    b.rate("GBP", "2023-06-01", 2.0);  // meaningless while GBP is the default
    // Taken before the change as the reference value: 100 USD at 0.75 is 75 pounds.
    const double usd_in_gbp = store->convert_to_default_currency(100, "USD", "2024-03-15");

    ASSERT_TRUE(ledger::change_default_currency(*store, "EUR").success);
    // Old rates are divided by the EUR rate in force. GBP becomes 1 / 0.8 = 1.25 in January and 1
    // / 0.9 in March, and USD starts at 0.75 / 0.8 = 0.9375. USD also gains a row for 2024-03-01,
    // because its worth in euros moves when the EUR rate does, though its own rate did not change.
    // The EUR rows and the old GBP row of 2023 are gone.
    EXPECT_EQ(rates_on_disk(*store), (std::vector<RateRow>{{"GBP", "2024-01-01", 1.0 / 0.8},
                                                           {"GBP", "2024-03-01", 1.0 / 0.9},
                                                           {"USD", "2024-02-01", 0.75 / 0.8},
                                                           {"USD", "2024-03-01", 0.75 / 0.9}}));
    // The default is recorded twice, in the company settings and as a flag on the currency, and
    // both have to move together.
    EXPECT_EQ(store->get_company_settings()->text("default_currency"), "EUR");
    EXPECT_EQ(sql_rows(*store, "SELECT code FROM currencies WHERE is_default = 1")[0].text("code"), "EUR");
    // The same dollars are worth the same in euros as they were in pounds.
    EXPECT_EQ(store->convert_to_default_currency(100, "USD", "2024-03-15"), 83.33);
    EXPECT_EQ(usd_in_gbp, 75.0);
    EXPECT_EQ(store->convert_to_default_currency(75, "GBP", "2024-03-15"), 83.33);
    // And back: the pound rates restate the euro and the dollar again.
    ASSERT_TRUE(ledger::change_default_currency(*store, "GBP").success);
    // Written as two divisions because that is how the rate came about; the result need not be the
    // same double as 0.9.
    EXPECT_EQ(store->get_exchange_rate_to_default("EUR", "2024-03-15"), 1.0 / (1.0 / 0.9));
    EXPECT_EQ(store->convert_to_default_currency(100, "USD", "2024-03-15"), 75.0);
}

TEST_F(Currency, DefaultCurrencyChangesAreRefusedWhenTheyWouldAlterFigures) {
    struct Case {
        std::vector<RateRow> rates;
        bool with_journal;
        std::string currency;
        std::string error;
    };
    // The third case fails because USD has a rate in January, when there is no EUR rate yet to
    // divide it by. In the fourth, USD has no rate either, but the unusable zero for EUR is what
    // gets reported. List the rates by code and date, since they are compared with the sorted rows
    // on disk.
    const Case cases[] = {
        {{}, false, "XYZ", "There is no currency XYZ."},
        {{{"USD", "2024-02-01", 0.75}}, false, "EUR",
         "There is no rate for EUR to restate the stored exchange rates with; enter one first."},
        {{{"EUR", "2024-02-01", 0.8}, {"USD", "2024-01-01", 0.75}}, false, "EUR",
         "The rate of USD from 2024-01-01 is older than the first rate for EUR (2024-02-01), so it cannot be "
         "restated in EUR."},
        {{{"EUR", "2024-02-01", 0.0}}, false, "USD",
         "The rate of EUR from 2024-02-01 is not a usable rate; correct or delete it first."},
        {{}, true, "EUR",
         "The books already hold journals or bank lines stated in GBP, so their default currency can no longer change."},
    };
    for (const auto& c : cases) {
        // The cases share one store, so what the previous one left has to go first. Otherwise its
        // rates would alter which refusal comes up.
        sql_run(*store, "DELETE FROM exchange_rates");
        sql_run(*store, "DELETE FROM journal_entries");
        for (const auto& [code, date, rate] : c.rates) {
            // The placeholders take the rate before the date, unlike the order in RateRow.
            sql_run(*store, "INSERT INTO exchange_rates (currency_code, rate_to_default, effective_date) VALUES (?, ?, ?)",
                           {code, rate, date});
        }
        // One balanced journal, 10 against 10, is enough to block the change.
        if (c.with_journal) LedgerBuilder(*store).journal("2024-01-05", "J1", {{"1000", 10, 0}, {"4000", 0, 10}});
        const auto result = ledger::change_default_currency(*store, c.currency);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error, c.error);
        // A refusal must leave no partial work: the rates and the default currency are as they
        // were before the call.
        EXPECT_EQ(rates_on_disk(*store), c.rates);
        EXPECT_EQ(store->get_company_settings()->text("default_currency"), "GBP");
    }
}

}  // namespace
