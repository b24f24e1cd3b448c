// The default currency, rates in force and conversion.
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

class Currency : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
    }
    std::unique_ptr<database::DatabaseService> store;
};

TEST_F(Currency, DefaultCurrencyWithoutAProfileIsGbp) {
    store->execute("DELETE FROM company_settings");
    EXPECT_EQ(store->convert_to_default_currency(2.675, "GBP"), 2.67);
    EXPECT_EQ(store->convert_to_default_currency(0.125, "GBP"), 0.12);
    EXPECT_EQ(store->get_exchange_rate_to_default("GBP"), 1.0);
    EXPECT_EQ(store->get_exchange_rate_to_default(std::nullopt), 1.0);
    EXPECT_EQ(store->get_exchange_rate_to_default(""), 1.0);
    EXPECT_EQ(store->convert_to_default_currency(std::nullopt, "EUR"), 0.0);
}

TEST_F(Currency, RateInForceOnTheDate) {
    LedgerBuilder b(*store);
    b.rate("EUR", "2024-01-01", 0.85);
    b.rate("EUR", "2024-07-01", 0.86);
    EXPECT_EQ(store->get_exchange_rate_to_default("EUR", "2024-06-30"), 0.85);
    EXPECT_EQ(store->get_exchange_rate_to_default("EUR", "2024-07-01"), 0.86);
    EXPECT_EQ(store->get_exchange_rate_to_default("EUR"), 0.86);
    EXPECT_EQ(store->get_exchange_rate_to_default("EUR", ""), 0.86);
    EXPECT_EQ(store->convert_to_default_currency(100, "EUR", "2024-06-30"), 85.0);
    EXPECT_FALSE(store->get_exchange_rate_to_default("EUR", "2023-12-31"));
    EXPECT_EQ(store->convert_to_default_currency(100, "EUR", "2023-12-31"), 100.0);
    EXPECT_EQ(store->convert_to_default_currency(0, "EUR", "2024-06-30"), 0.0);

    b.rate("USD", "2024-01-01", 1.1655);
    EXPECT_EQ(store->convert_to_default_currency(10, "USD", "2024-02-01"), 11.65);
    b.rate("USD", "2024-03-01", 0);
    EXPECT_FALSE(store->get_exchange_rate_to_default("USD", "2024-03-02"));
    EXPECT_EQ(store->convert_to_default_currency(10, "USD", "2024-03-02"), 10.0);
}

TEST_F(Currency, CodesAreExactText) {
    LedgerBuilder b(*store);
    store->execute("INSERT INTO currencies (code, name, country) VALUES ('gbp', 'lower', 'x')");
    EXPECT_FALSE(store->get_exchange_rate_to_default("gbp", "2024-01-01"));
    b.rate("gbp", "2024-01-01", 2.0);
    EXPECT_EQ(store->convert_to_default_currency(10, "gbp", "2024-01-02"), 20.0);
}

TEST_F(Currency, NullDefaultCurrencyMakesEveryCodeForeign) {
    store->execute("UPDATE company_settings SET default_currency = NULL");
    EXPECT_FALSE(store->get_exchange_rate_to_default("GBP", "2024-01-01"));
    EXPECT_EQ(store->convert_to_default_currency(12.345, "GBP", "2024-01-01"), 12.35);  // 12.345 lies above the half
    LedgerBuilder(*store).rate("GBP", "2024-01-01", 0.5);
    EXPECT_EQ(store->convert_to_default_currency(10, "GBP", "2024-01-01"), 5.0);
}

TEST_F(Currency, OtherDefaultCurrency) {
    store->execute("UPDATE company_settings SET default_currency = 'EUR'");
    EXPECT_EQ(store->get_exchange_rate_to_default("EUR", "2024-01-01"), 1.0);
    EXPECT_FALSE(store->get_exchange_rate_to_default("GBP", "2024-01-01"));
}

}  // namespace
