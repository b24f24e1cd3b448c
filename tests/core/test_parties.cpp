// Customers, suppliers and items: entered as a user would, refused with one
// clear message when wrong, never deleted once documents name them.
#include "tests/support/store_fixture.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::ItemDraft;
using database::PartyDraft;
using database::PartyKind;

namespace {

class Parties : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
    }
    std::int64_t count(const std::string& table) {
        return *sql_rows(*store, "SELECT COUNT(*) AS n FROM " + table).front().integer("n");
    }
    std::unique_ptr<database::DatabaseService> store;
};

TEST_F(Parties, ACustomerIsEnteredEditedAndListed) {
    PartyDraft acme{" C001 ", "Acme Ltd", "Jo Bloggs", "jo@acme.test", "0117 496 0000", "1 High St", "Net 30", "", 5000.0};
    const auto added = trade::save_party(*store, PartyKind::customer, acme, std::nullopt);
    ASSERT_TRUE(added.success) << added.error.value_or("");
    auto found = trade::find_party_by_code(*store, PartyKind::customer, "C001");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, *added.record_id);
    EXPECT_EQ(found->currency, "GBP");  // the books' currency when none is given
    EXPECT_EQ(found->credit_limit, 5000.0);

    acme.name = "Acme Trading Ltd";
    acme.currency = "EUR";
    ASSERT_TRUE(trade::save_party(*store, PartyKind::customer, acme, found->id).success);
    found = trade::find_party(*store, PartyKind::customer, found->id);
    EXPECT_EQ(found->name, "Acme Trading Ltd");
    EXPECT_EQ(found->currency, "EUR");

    ASSERT_TRUE(trade::save_party(*store, PartyKind::customer, {"A002", "Able & Co"}, std::nullopt).success);
    const auto all = trade::list_parties(*store, PartyKind::customer);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].code, "A002");  // in the order of their codes

    // Suppliers keep no credit limit.
    ASSERT_TRUE(trade::save_party(*store, PartyKind::supplier, {"S1", "Paper Co", "", "", "", "", "Due on receipt"}, std::nullopt)
                    .success);
    EXPECT_FALSE(trade::list_parties(*store, PartyKind::supplier).front().credit_limit);
}

TEST_F(Parties, ListsChooseSortAndReadAPageAtATime) {
    for (const PartyDraft& d : std::vector<PartyDraft>{{"C3", "bolt & nut", "Ann Lee", "ann@bolt.test", "0117 2"},
                                                       {"C1", "Zeta GmbH", "", "", "", "", "", "EUR"},
                                                       {"C2", "Acme Ltd", "Jo Bloggs", "jo@acme.test", "0117 1"},
                                                       {"C4", "Café Ünïon", "Zoë"}}) {
        ASSERT_TRUE(trade::save_party(*store, PartyKind::customer, d, std::nullopt).success);
    }
    using Q = database::PartyQuery;
    auto codes = [&](Q q) {
        std::vector<std::string> out;
        for (const auto& p : trade::list_parties(*store, PartyKind::customer, q)) out.push_back(p.code);
        q.offset = 0;
        q.limit.reset();
        EXPECT_EQ(trade::count_parties(*store, PartyKind::customer, q),
                  trade::list_parties(*store, PartyKind::customer, q).size());
        return out;
    };
    auto with = [](auto set) {
        Q q;
        set(q);
        return q;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(codes({}), (V{"C1", "C2", "C3", "C4"}));
    EXPECT_EQ(codes(with([](Q& q) { q.order = Q::Order::name; })), (V{"C2", "C3", "C4", "C1"}));  // case aside
    EXPECT_EQ(codes(with([](Q& q) { q.order = Q::Order::name; q.descending = true; q.limit = 2; })), (V{"C1", "C4"}));
    EXPECT_EQ(codes(with([](Q& q) { q.offset = 3; })), (V{"C4"}));
    EXPECT_EQ(codes(with([](Q& q) { q.order = Q::Order::currency; q.limit = 1; })), (V{"C1"}));
    // Search in the code, name, contact, e-mail and phone.
    EXPECT_EQ(codes(with([](Q& q) { q.search = "BOLT"; })), (V{"C3"}));
    EXPECT_EQ(codes(with([](Q& q) { q.search = "jo b"; })), (V{"C2"}));
    EXPECT_EQ(codes(with([](Q& q) { q.search = "0117"; })), (V{"C2", "C3"}));
    EXPECT_EQ(codes(with([](Q& q) { q.search = "Ünï"; })), (V{"C4"}));
    EXPECT_EQ(codes(with([](Q& q) { q.search = "c"; })), (V{"C1", "C2", "C3", "C4"}));
    EXPECT_EQ(codes(with([](Q& q) { q.search = "_"; })), V{});  // typed text, not a pattern
}

TEST_F(Parties, WrongEntriesAreRefusedAndWriteNothing) {
    ASSERT_TRUE(trade::save_party(*store, PartyKind::customer, {"C001", "Acme"}, std::nullopt).success);
    struct Case {
        PartyDraft draft;
        const char* message;
    };
    const Case cases[] = {
        {{"", "No code"}, "Enter the customer's code."},
        {{"C002", "  "}, "Enter the customer's name."},
        {{"C001", "Again"}, "Customer code C001 is already taken."},
        {{"C003", "Mail", "", "not-an-address"}, "The e-mail address not-an-address is not one."},
        {{"C004", "Terms", "", "", "", "", "thirty days"},
         "Write the payment terms as \"Net 30\" (days to pay) or \"Due on receipt\"."},
        {{"C005", "Money", "", "", "", "", "", "XYZ"}, "The currency XYZ is not one of the books' currencies."},
        {{"C006", "Limit", "", "", "", "", "", "", -1.0}, "The credit limit must be an amount of zero or more."},
    };
    for (const auto& c : cases) {
        const auto r = trade::save_party(*store, PartyKind::customer, c.draft, std::nullopt);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error.value_or(""), c.message);
    }
    EXPECT_EQ(count("customers"), 1);
}

TEST_F(Parties, OneThatDocumentsNameIsDeactivatedNotDeleted) {
    const auto customer = *trade::save_party(*store, PartyKind::customer, {"C001", "Acme"}, std::nullopt).record_id;
    const auto item = *trade::save_item(*store, {"SRV", "Consulting", "Service", "", 95.0, "1030"}, std::nullopt).record_id;
    sql_run(*store, "INSERT INTO sales_invoices (invoice_number, customer_id, invoice_date, due_date) "
                   "VALUES ('INV-0001', ?, '2025-01-10', '2025-02-09')",
                   {customer});
    sql_run(*store, "INSERT INTO sales_invoice_lines (invoice_id, inventory_item_id, description, unit_price, total) "
                   "VALUES (1, ?, 'Consulting', 95, 95)",
                   {item});

    auto r = trade::delete_party(*store, PartyKind::customer, customer);
    EXPECT_EQ(r.error.value_or(""), "Customer C001 is named on documents and stays in the books; deactivate it instead.");
    r = trade::delete_item(*store, item);
    EXPECT_EQ(r.error.value_or(""), "Item SRV is named on documents and stays in the books; deactivate it instead.");
    ASSERT_TRUE(trade::set_party_active(*store, PartyKind::customer, customer, false).success);
    ASSERT_TRUE(trade::set_item_active(*store, item, false).success);
    EXPECT_FALSE(trade::find_party(*store, PartyKind::customer, customer)->active);
    EXPECT_FALSE(trade::find_item(*store, item)->active);

    // One that nothing names goes.
    const auto spare = *trade::save_party(*store, PartyKind::supplier, {"S1", "Spare"}, std::nullopt).record_id;
    EXPECT_TRUE(trade::delete_party(*store, PartyKind::supplier, spare).success);
    EXPECT_TRUE(trade::list_parties(*store, PartyKind::supplier).empty());
}

TEST_F(Parties, ItemsPostToAnActiveAccountOfTheChart) {
    const auto r = trade::save_item(*store, {"WID", "Widget", "Product", "Blue widget", 12.5, "1000"}, std::nullopt);
    ASSERT_TRUE(r.success);
    EXPECT_EQ(trade::find_item_by_code(*store, "WID")->unit_price, 12.5);
    ASSERT_TRUE(ledger::set_account_active(*store, "1450", false).success);
    struct Case {
        ItemDraft draft;
        const char* message;
    };
    const Case cases[] = {
        {{"X1", "Odd", "product", "", 1.0, "1000"}, "An item is a Product or a Service."},
        {{"X2", "Nowhere", "Product", "", 1.0, "9999"}, "There is no account 9999 in the chart of accounts."},
        {{"X3", "Sleeping", "Product", "", 1.0, "1450"}, "The account 1450 is inactive."},
        {{"X5", "Homeless", "Product", "", 1.0, ""}, "Choose the account the item's lines post to."},
        {{"X4", "Priceless", "Product", "", std::numeric_limits<double>::quiet_NaN(), "1000"},
         "The item's price must be an amount."},
        {{"WID", "Twin", "Product", "", 1.0, "1000"}, "Item code WID is already taken."},
    };
    for (const auto& c : cases) EXPECT_EQ(trade::save_item(*store, c.draft, std::nullopt).error.value_or(""), c.message);
    EXPECT_EQ(trade::list_items(*store).size(), 1u);
}

TEST(PaymentTerms, DaysToPay) {
    EXPECT_EQ(database::payment_terms_days("Net 30"), 30);
    EXPECT_EQ(database::payment_terms_days("net 7"), 7);
    EXPECT_EQ(database::payment_terms_days("Due on receipt"), 0);
    EXPECT_EQ(database::payment_terms_days(""), 0);
    EXPECT_FALSE(database::payment_terms_days("Net"));
    EXPECT_FALSE(database::payment_terms_days("30 days"));
}

}  // namespace
