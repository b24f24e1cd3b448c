// The VAT schemes (cash accounting and the flat rate scheme) against worked
// answers, and corrections of errors found after a return was filed.
#include "tests/support/store_fixture.hpp"

#include <array>

#include "shared/ledger/entries.hpp"
#include "shared/reports/reports.hpp"
#include "shared/trade/trade.hpp"
#include "shared/vat/periods.hpp"
#include "shared/vat/schemes.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::DocumentKind;
using database::MoneyKind;
using database::PartyKind;
using Boxes = std::array<double, 9>;

namespace {

constexpr Boxes NOTHING{};
const vat::VatPeriod Q1{"2025-01-01", "2025-03-31"}, Q2{"2025-04-01", "2025-06-30"};

// Books on a scheme from 2025 on, with a customer, a supplier and a bank.
struct Books {
    explicit Books(std::unique_ptr<database::DatabaseService> opened, vat::SchemeChoice scheme,
                   std::optional<std::string> registered_on = "2015-01-01")
        : store(std::move(opened)) {
        vat::VatSettings settings;
        settings.first_period_start = "2025-01-01";
        settings.registered_on = std::move(registered_on);
        EXPECT_TRUE(vat::save_vat_settings(*store, settings).success);
        EXPECT_TRUE(vat::set_vat_scheme(*store, scheme).success);
        customer = *trade::save_party(*store, PartyKind::customer, {"C001", "Acme Ltd"}, std::nullopt).record_id;
        supplier = *trade::save_party(*store, PartyKind::supplier, {"S001", "Paper Co"}, std::nullopt).record_id;
        bank = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", std::nullopt}, std::nullopt).record_id;
    }
    std::int64_t document(DocumentKind kind, const std::string& date, double price, const std::string& account,
                          const std::string& code = "S") {
        const bool sale = kind == DocumentKind::invoice || kind == DocumentKind::credit_note;
        const auto saved = trade::save_document(
            *store, kind, {sale ? customer : supplier, date, "", "", "", std::nullopt, {{"Work", std::nullopt, 1, price, account, code}}},
            std::nullopt);
        EXPECT_TRUE(saved.success) << saved.error.value_or("");
        EXPECT_TRUE(trade::issue_document(*store, kind, *saved.record_id).success);
        return *saved.record_id;
    }
    std::int64_t money(MoneyKind kind, std::optional<std::int64_t> document, const std::string& date, double amount) {
        database::MoneyDraft d{kind == MoneyKind::receipt ? customer : supplier, document, bank, date, amount};
        const auto done = trade::record_money(*store, kind, d);
        EXPECT_TRUE(done.success) << done.error.value_or("");
        return done.record_id.value_or(0);
    }
    Boxes boxes(const vat::VatPeriod& p) { return vat::prepare_return(*store, p).boxes; }

    std::unique_ptr<database::DatabaseService> store;
    std::int64_t customer = 0, supplier = 0, bank = 0;
};

class VatSchemes : public StoreTest {
protected:
    std::unique_ptr<database::DatabaseService> fresh() { return open("case" + std::to_string(++cases) + ".db"); }
    int cases = 0;
};

// Cash accounting: VAT counts when the money comes in or goes out, a part
// payment carrying its share of the document's VAT and net.
TEST_F(VatSchemes, CashAccountingCountsEachPaymentsShare) {
    struct Money {
        const char* date;
        double amount;
    };
    struct Case {
        const char* what;
        DocumentKind kind;
        double price;
        const char* code;
        std::vector<Money> money;
        Boxes q1, q2;
    };
    const Case cases[] = {
        {"paid in full in the quarter", DocumentKind::invoice, 1000, "S", {{"2025-03-01", 1200}},
         {200, 0, 200, 0, 200, 1000, 0, 0, 0}, NOTHING},
        {"paid in halves across the quarter's end", DocumentKind::invoice, 1000, "S", {{"2025-03-25", 600}, {"2025-04-10", 600}},
         {100, 0, 100, 0, 100, 500, 0, 0, 0}, {100, 0, 100, 0, 100, 500, 0, 0, 0}},
        {"paid in thirds: the last share takes what is left", DocumentKind::invoice, 100, "S",
         {{"2025-03-01", 40}, {"2025-04-01", 40}, {"2025-05-01", 40}},
         {6.67, 0, 6.67, 0, 6.67, 33, 0, 0, 0}, {13.33, 0, 13.33, 0, 13.33, 66, 0, 0, 0}},
        {"not paid: nothing counts", DocumentKind::invoice, 1000, "S", {}, NOTHING, NOTHING},
        {"a zero-rated sale paid", DocumentKind::invoice, 500, "Z", {{"2025-02-01", 500}}, {0, 0, 0, 0, 0, 500, 0, 0, 0}, NOTHING},
        {"a bill paid in the next quarter", DocumentKind::bill, 500, "S", {{"2025-04-05", 600}},
         NOTHING, {0, 0, 0, 100, 100, 0, 500, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Books books(fresh(), {"2025-01-01", vat::Scheme::cash});
        const bool sale = c.kind == DocumentKind::invoice;
        const auto doc = books.document(c.kind, "2025-02-10", c.price, sale ? "1000" : "1500", c.code);
        for (const Money& m : c.money) books.money(sale ? MoneyKind::receipt : MoneyKind::payment, doc, m.date, m.amount);
        EXPECT_EQ(books.boxes(Q1), c.q1);
        EXPECT_EQ(books.boxes(Q2), c.q2);
    }
}

TEST_F(VatSchemes, CashAccountingFollowsMoneySetAgainstLaterAndNotes) {
    Books books(fresh(), {"2025-01-01", vat::Scheme::cash});
    // Money on account counts when it is set against the invoice.
    const auto invoice = books.document(DocumentKind::invoice, "2025-02-10", 1000, "1000");
    const auto receipt = books.money(MoneyKind::receipt, std::nullopt, "2025-03-01", 1200);
    EXPECT_EQ(books.boxes(Q1), NOTHING);
    ASSERT_TRUE(trade::allocate_money(*books.store, MoneyKind::receipt, receipt, {invoice, 1200}, "2025-04-02").success);
    EXPECT_EQ(books.boxes(Q2), (Boxes{200, 0, 200, 0, 200, 1000, 0, 0, 0}));

    // A credit note lowers what is paid, and so the VAT: 1,080 of 1,200
    // paid is 180 of its 200.
    const auto second = books.document(DocumentKind::invoice, "2025-04-10", 1000, "1000");
    const auto note = trade::save_document(*books.store, DocumentKind::credit_note,
                                           {books.customer, "2025-04-12", "", "", "", std::nullopt,
                                            {{"Refund", std::nullopt, 1, 100, "1000", "S"}}, second},
                                           std::nullopt);
    ASSERT_TRUE(note.success) << note.error.value_or("");
    ASSERT_TRUE(trade::issue_document(*books.store, DocumentKind::credit_note, *note.record_id).success);
    books.money(MoneyKind::receipt, second, "2025-05-01", 1080);
    EXPECT_EQ(books.boxes(Q2), (Boxes{380, 0, 380, 0, 380, 1900, 0, 0, 0}));

    // Each payment is a line of the return, naming its document.
    const auto lines = vat::prepare_return(*books.store, Q2).lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].line.source, vat::VatSource::receipt);
    EXPECT_EQ(lines[1].line.vat, 180.0);
    EXPECT_NE(lines[1].line.number.find("for INV-"), std::string::npos);
    EXPECT_EQ(vat::prepare_return(*books.store, Q2).scheme, "Cash accounting");
}

// Leaving cash accounting: what is unpaid then counts in the first period
// after it, and later money on it no more.
TEST_F(VatSchemes, LeavingCashAccountingCountsWhatIsUnpaid) {
    Books books(fresh(), {"2025-01-01", vat::Scheme::cash});
    ASSERT_TRUE(vat::set_vat_scheme(*books.store, {"2025-04-01", vat::Scheme::standard}).success);
    const auto invoice = books.document(DocumentKind::invoice, "2025-02-10", 1000, "1000");
    books.document(DocumentKind::invoice, "2025-03-10", 100, "1000");  // unpaid
    books.money(MoneyKind::receipt, invoice, "2025-03-20", 300);        // a quarter of 1,200.00
    books.money(MoneyKind::receipt, invoice, "2025-04-20", 900);
    books.document(DocumentKind::invoice, "2025-05-01", 500, "1000");
    EXPECT_EQ(books.boxes(Q1), (Boxes{50, 0, 50, 0, 50, 250, 0, 0, 0}));
    // 150.00 + 20.00 left from the first quarter, 100.00 of May's invoice.
    EXPECT_EQ(books.boxes(Q2), (Boxes{270, 0, 270, 0, 270, 1350, 0, 0, 0}));
    EXPECT_EQ(books.boxes({"2025-07-01", "2025-09-30"}), NOTHING);
}

// The flat rate scheme: box 1 the percentage of the VAT-inclusive turnover,
// box 6 that turnover; the limited-cost rate where goods are under 2% of
// turnover or £250 a quarter; one point less in the first year.
TEST_F(VatSchemes, FlatRateGivesThePublishedFigures) {
    struct Entry {
        DocumentKind kind;
        const char* date;
        double price;
        const char* account;
        const char* code;
    };
    const Entry sale{DocumentKind::invoice, "2025-02-01", 10000, "1000", "S"};       // 12,000 with VAT
    const Entry goods{DocumentKind::bill, "2025-02-02", 500, "1500", "S"};           // 600 of goods
    struct Case {
        const char* what;
        double rate;
        const char* registered;
        std::vector<Entry> entries;
        Boxes boxes;
        const char* scheme;
    };
    const Case cases[] = {
        {"the sector's percentage of the turnover with VAT", 12.5, "2015-01-01", {sale, goods},
         {1500, 0, 1500, 0, 1500, 12000, 0, 0, 0}, "Flat rate 12.5%"},
        {"no goods: a limited-cost business", 12.5, "2015-01-01", {sale},
         {1980, 0, 1980, 0, 1980, 12000, 0, 0, 0}, "Flat rate 12.5% (limited-cost business: 16.5%)"},
        {"goods above 2% of turnover but under 250.00", 12.5, "2015-01-01",
         {{DocumentKind::invoice, "2025-02-01", 1000, "1000", "S"}, {DocumentKind::bill, "2025-02-02", 200, "1500", "Z"}},
         {198, 0, 198, 0, 198, 1200, 0, 0, 0}, "Flat rate 12.5% (limited-cost business: 16.5%)"},
        {"goods above 250.00 but under 2% of turnover", 12.5, "2015-01-01",
         {{DocumentKind::invoice, "2025-02-01", 100000, "1000", "S"}, {DocumentKind::bill, "2025-02-02", 1500, "1500", "S"}},
         {19800, 0, 19800, 0, 19800, 120000, 0, 0, 0}, "Flat rate 12.5% (limited-cost business: 16.5%)"},
        {"first year of registration: one point less", 12.5, "2024-06-01", {sale, goods},
         {1380, 0, 1380, 0, 1380, 12000, 0, 0, 0},
         "Flat rate 12.5%, one point less in the first year of registration (until 2025-06-01)"},
        {"first year and limited cost: 15.5%", 12.5, "2024-06-01", {sale},
         {1860, 0, 1860, 0, 1860, 12000, 0, 0, 0},
         "Flat rate 12.5% (limited-cost business: 16.5%), one point less in the first year of registration (until 2025-06-01)"},
        {"the first year ends within the period", 12.5, "2024-02-15",
         {sale, goods, {DocumentKind::invoice, "2025-03-01", 10000, "1000", "S"}},
         {2880, 0, 2880, 0, 2880, 24000, 0, 0, 0},
         "Flat rate 12.5%, one point less in the first year of registration (until 2025-02-15)"},
        {"capital goods of 2,000.00 or more: VAT reclaimed", 12.5, "2015-01-01",
         {sale, goods, {DocumentKind::bill, "2025-03-01", 2000, "4020", "S"}},
         {1500, 0, 1500, 400, 1100, 12000, 2000, 0, 0}, "Flat rate 12.5%"},
        {"capital goods under 2,000.00: nothing reclaimed", 12.5, "2015-01-01",
         {sale, goods, {DocumentKind::bill, "2025-03-01", 1500, "4020", "S"}},
         {1500, 0, 1500, 0, 1500, 12000, 0, 0, 0}, "Flat rate 12.5%"},
        {"zero-rated and exempt sales are turnover, sales outside the scope are not", 10, "2015-01-01",
         {{DocumentKind::invoice, "2025-02-01", 1000, "1000", "Z"}, {DocumentKind::invoice, "2025-02-01", 1000, "1000", "E"},
          {DocumentKind::invoice, "2025-02-01", 1000, "1000", "O"}, goods},
         {200, 0, 200, 0, 200, 2000, 0, 0, 0}, "Flat rate 10%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Books books(fresh(), {"2025-01-01", vat::Scheme::flat_rate, c.rate}, c.registered);
        for (const Entry& e : c.entries) books.document(e.kind, e.date, e.price, e.account, e.code);
        const auto prepared = vat::prepare_return(*books.store, Q1);
        EXPECT_EQ(prepared.boxes, c.boxes);
        EXPECT_EQ(prepared.scheme, c.scheme);
    }
}

TEST_F(VatSchemes, SchemesApplyFromAPeriodAndFiledReturnsKeepTheirs) {
    Books books(fresh(), {"2025-04-01", vat::Scheme::cash});
    const auto invoice = books.document(DocumentKind::invoice, "2025-03-10", 1000, "1000");
    books.document(DocumentKind::invoice, "2025-04-10", 500, "1000");
    books.money(MoneyKind::receipt, invoice, "2025-04-20", 1200);
    // An invoice of the standard period counted on its day, not again when paid.
    EXPECT_EQ(books.boxes(Q1), (Boxes{200, 0, 200, 0, 200, 1000, 0, 0, 0}));
    EXPECT_EQ(books.boxes(Q2), NOTHING);
    EXPECT_EQ(vat::prepare_return(*books.store, Q1).scheme, "Standard (invoice basis)");

    const auto refused = [&](const vat::SchemeChoice& c) { return vat::set_vat_scheme(*books.store, c).error.value_or(""); };
    EXPECT_EQ(refused({"2025-05-01", vat::Scheme::standard}),
              "A scheme applies from the first day of a VAT period (2025-04-01, for example).");
    EXPECT_EQ(refused({"2025-07-01", vat::Scheme::flat_rate}),
              "The flat rate scheme needs the percentage for the business's sector, above 0 and below 100.");

    ASSERT_TRUE(vat::file_return(*books.store, Q1, "2025-08-01").success);
    ASSERT_TRUE(vat::file_return(*books.store, Q2, "2025-08-01").success);
    EXPECT_EQ(refused({"2025-04-01", vat::Scheme::standard}),
              "The returns up to 2025-06-30 are filed: a scheme can apply only from a later period.");
    EXPECT_EQ(vat::remove_vat_scheme(*books.store, "2025-04-01").error.value_or(""),
              "The returns up to 2025-06-30 are filed under the scheme from 2025-04-01: it stays.");
    // A later scheme leaves the filed returns as they were.
    ASSERT_TRUE(vat::set_vat_scheme(*books.store, {"2025-07-01", vat::Scheme::flat_rate, 12.5}).success);
    EXPECT_EQ(vat::prepare_return(*books.store, Q2).scheme, "Cash accounting");
    EXPECT_EQ(books.boxes(Q1), (Boxes{200, 0, 200, 0, 200, 1000, 0, 0, 0}));
    ASSERT_EQ(vat::vat_schemes(*books.store).size(), 2u);
}

TEST_F(VatSchemes, CorrectionsGoInTheOpenReturnUpToTheThreshold) {
    Books books(fresh(), {"2025-01-01", vat::Scheme::standard});
    books.document(DocumentKind::invoice, "2025-02-10", 1000, "1000");
    ASSERT_TRUE(vat::file_return(*books.store, Q1, "2025-04-02").success);
    // An error of the first quarter corrected in the second.
    vat::Adjustment a{0, "2025-03-31", vat::VatSide::sales, 500, 100, "Q1 sale left out", "2025-Q1"};
    EXPECT_NE(vat::add_adjustment(*books.store, a).error.value_or("").find("filed on"), std::string::npos);
    a.date = "2025-04-15";
    const auto added = vat::add_adjustment(*books.store, a);
    ASSERT_TRUE(added.success) << added.error.value_or("");
    EXPECT_EQ(books.boxes(Q2), (Boxes{100, 0, 100, 0, 100, 500, 0, 0, 0}));
    const auto lines = vat::prepare_return(*books.store, Q2).lines;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].line.source, vat::VatSource::adjustment);
    EXPECT_EQ(lines[0].line.number, "Q1 sale left out");

    // Net errors above 10,000.00 (box 6 being small) go to HMRC on VAT652;
    // nothing is written.
    const auto refused = vat::add_adjustment(*books.store, {0, "2025-04-20", vat::VatSide::sales, 0, 9900.01, "More"});
    EXPECT_EQ(refused.error.value_or(""),
              "The errors corrected in the return for 2025-04-01 to 2025-06-30 would come to 10,000.01 net, above the "
              "10,000.00 a return may correct (10,000.00, or 1% of box 6 up to 50,000.00): tell HMRC of them on form "
              "VAT652 instead.");
    EXPECT_EQ(vat::adjustments(*books.store, Q2.start, Q2.end).size(), 1u);
    // Input and output errors net off; 1% of a large box 6 raises the limit.
    EXPECT_TRUE(vat::add_adjustment(*books.store, {0, "2025-04-20", vat::VatSide::purchases, 0, 5000, "Input"}).success);
    EXPECT_TRUE(vat::add_adjustment(*books.store, {0, "2025-04-20", vat::VatSide::sales, 0, 14900, "Output"}).success);
    books.document(DocumentKind::invoice, "2025-05-01", 3000000, "1000", "Z");
    EXPECT_TRUE(vat::add_adjustment(*books.store, {0, "2025-05-02", vat::VatSide::sales, 0, 20000, "Big"}).success);
    EXPECT_FALSE(vat::add_adjustment(*books.store, {0, "2025-05-02", vat::VatSide::sales, 0, 5.01, "Over"}).success);

    ASSERT_TRUE(vat::remove_adjustment(*books.store, *added.record_id).success);
    EXPECT_EQ(vat::adjustments(*books.store, Q2.start, Q2.end).size(), 3u);
}

}  // namespace
