// VAT on document lines, estimates and orders answered and converted, and
// files attached to documents.
#include <fstream>

#include "tests/support/store_fixture.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::AccountTotals;
using database::AttachmentOwner;
using database::DocumentAnswer;
using database::DocumentDraft;
using database::DocumentKind;
using database::PartyKind;

namespace {

// Each test gets its own store with one customer, one supplier and S as the VAT code of lines that
// name none. The tests act through the trade functions and read the effect back from the stored
// documents, the trial balance, the activity log and the attachments folder.
class DocumentFlow : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        customer = *trade::save_party(*store, PartyKind::customer, {"C001", "Acme Ltd", "", "", "", "", "Net 30"}, std::nullopt)
                        .record_id;
        supplier = *trade::save_party(*store, PartyKind::supplier, {"S001", "Paper Co"}, std::nullopt).record_id;
        // The tests' sums rest on this default: a line of 100.00 that names no code is charged
        // 20.00 on a date in 2025.
        ASSERT_TRUE(store->set_app_setting(database::DEFAULT_VAT_CODE_SETTING, "S"));
    }
    // Takes a draft through both steps, save and then issue, and returns the record id, not the
    // printed number. A refusal is reported with its message, but the helper runs on and still
    // reads the id.
    std::int64_t issued(DocumentKind kind, const DocumentDraft& draft) {
        const auto saved = trade::save_document(*store, kind, draft, std::nullopt);
        EXPECT_TRUE(saved.success) << saved.error.value_or("");
        const auto done = trade::issue_document(*store, kind, *saved.record_id);
        EXPECT_TRUE(done.success) << done.error.value_or("");
        return *saved.record_id;
    }
    // The period starts in 2000 so that documents with old dates are counted too. The pair
    // compared in the tests is debit first, then credit, each added up on its own.
    AccountTotals totals(const std::string& code) {
        return store->get_trial_balance("2000-01-01", "2025-12-31").totals(code);
    }
    std::string file_text(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::unique_ptr<database::DatabaseService> store;
    std::int64_t customer = 0, supplier = 0;
};

TEST_F(DocumentFlow, VatIsAddedPerLineAndPostedToTheVatAccounts) {
    // VAT is rounded line by line: 20.00 + 6.67 + 0.00 + 0.50 = 27.17. The net is 100.00 + 33.33 +
    // 40.00 + 10.00 = 183.33, and both together make 210.50.
    const auto inv = issued(DocumentKind::invoice,
                            {customer, "2025-03-10", "", "", "", std::nullopt,
                             {{"Design", std::nullopt, 1, 100.0, "1000"},
                              {"Prints", std::nullopt, 3, 11.11, "1000"},        // 33.33, VAT 6.67 (6.666)
                              {"Books", std::nullopt, 1, 40.0, "1000", "Z"},     // zero rated
                              {"Fuel", std::nullopt, 1, 10.0, "1000", "R"}}});  // 5%: 0.50
    const auto doc = *trade::find_document(*store, DocumentKind::invoice, inv);
    EXPECT_EQ(doc.subtotal, 183.33);
    EXPECT_EQ(doc.vat, 27.17);
    EXPECT_EQ(doc.total, 210.5);
    EXPECT_EQ(doc.lines[1].vat_code, "S");
    EXPECT_EQ(doc.lines[1].vat, 6.67);
    EXPECT_EQ(doc.lines[2].vat, 0.0);
    // The journal balances: 5500 is debited with the gross 210.50, while 6040 is credited with the
    // VAT of 27.17 and 1000 with the net 183.33.
    EXPECT_EQ(totals("5500"), (AccountTotals{210.5, 0.0}));
    EXPECT_EQ(totals("6040"), (AccountTotals{0.0, 27.17}));
    EXPECT_EQ(totals("1000"), (AccountTotals{0.0, 100.0 + 33.33 + 40.0 + 10.0}));

    // A bill runs the other way: the net 50.00 goes to 2000, its VAT of 10.00 is a debit on 5560,
    // and the supplier's 60.00 is a credit on 6000.
    issued(DocumentKind::bill, {supplier, "2025-03-11", "", "", "", std::nullopt, {{"Paper", std::nullopt, 1, 50.0, "2000"}}});
    EXPECT_EQ(totals("5560"), (AccountTotals{10.0, 0.0}));
    EXPECT_EQ(totals("6000"), (AccountTotals{0.0, 60.0}));

    // A document keeps the rate of its day: 17.5% in 2010, 15% in 2009.
    const auto old = issued(DocumentKind::invoice, {customer, "2010-06-01", "", "", "", std::nullopt,
                                                    {{"Old work", std::nullopt, 1, 100.0, "1000"}}});
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, old)->vat, 17.5);
    // A new rate starts at its own date. The invoice of 2025 still reads 27.17 afterwards, and a
    // lookup by date finds 15% in 2009 and 25% from 2026 on.
    ASSERT_TRUE(trade::set_vat_rate(*store, {"S", "Standard rate", 25.0, "2026-01-01"}).success);
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, inv)->vat, 27.17);
    EXPECT_EQ(trade::vat_rate_on(*store, "S", "2009-06-30")->rate, 15.0);
    EXPECT_EQ(trade::vat_rate_on(*store, "S", "2026-02-01")->rate, 25.0);

    const auto refused = trade::save_document(*store, DocumentKind::invoice,
                                              {customer, "2025-03-10", "", "", "", std::nullopt,
                                               {{"X", std::nullopt, 1, 1.0, "1000", "Q"}}},
                                              std::nullopt);
    EXPECT_EQ(refused.error.value_or(""), "Line 1: there is no VAT code Q in force on 2025-03-10.");
}

TEST_F(DocumentFlow, AnAcceptedEstimateBecomesAnInvoiceOnce) {
    const auto est = issued(DocumentKind::estimate, {customer, "2025-02-01", "", "", "", std::nullopt,
                                                     {{"Website", std::nullopt, 1, 1200.0, "1000"}}});
    EXPECT_EQ(trade::find_document(*store, DocumentKind::estimate, est)->number, "EST-0001");
    EXPECT_EQ(totals("1000"), (AccountTotals{0.0, 0.0}));  // estimates post nothing
    // Which answers are open depends on the kind: received belongs to orders. The refusal leaves
    // the estimate as it was, so it can still be accepted below.
    EXPECT_EQ(trade::answer_document(*store, DocumentKind::estimate, est, DocumentAnswer::received).error.value_or(""),
              "An estimate is accepted or declined.");
    ASSERT_TRUE(trade::answer_document(*store, DocumentKind::estimate, est, DocumentAnswer::accepted).success);
    EXPECT_EQ(trade::find_document(*store, DocumentKind::estimate, est)->status, "Accepted");

    // Conversion makes a draft, not an issued invoice. It takes the date given here and the
    // customer's terms, so 2025-02-10 plus 30 days is due on 2025-03-12, and it carries the
    // estimate's number as its reference.
    const auto made = trade::convert_document(*store, DocumentKind::estimate, est, "2025-02-10");
    ASSERT_TRUE(made.success) << made.error.value_or("");
    const auto inv = *trade::find_document(*store, DocumentKind::invoice, *made.record_id);
    EXPECT_EQ(inv.status, "Draft");
    EXPECT_EQ(inv.date, "2025-02-10");
    EXPECT_EQ(inv.due_date, "2025-03-12");
    EXPECT_EQ(inv.reference, "EST-0001");
    EXPECT_EQ(inv.total, 1440.0);  // with VAT
    // The link runs both ways: the invoice holds the estimate's id, and the estimate the
    // invoice's.
    EXPECT_EQ(inv.converted, est);
    const auto estimate = *trade::find_document(*store, DocumentKind::estimate, est);
    EXPECT_EQ(estimate.status, "Converted");
    EXPECT_EQ(estimate.converted, inv.id);

    // Converted is a final state: a second conversion, a void and a new answer are each refused.
    // The date is left empty here, yet the message speaks of the earlier conversion.
    EXPECT_EQ(trade::convert_document(*store, DocumentKind::estimate, est, "").error.value_or(""),
              "EST-0001 is already converted.");
    EXPECT_EQ(trade::void_document(*store, DocumentKind::estimate, est).error.value_or(""),
              "EST-0001 is converted and stays as it is.");
    EXPECT_EQ(trade::answer_document(*store, DocumentKind::estimate, est, DocumentAnswer::declined).error.value_or(""),
              "EST-0001 is Converted; it cannot become Declined.");

    const auto declined = issued(DocumentKind::estimate, {customer, "2025-02-01", "", "", "", std::nullopt,
                                                          {{"Logo", std::nullopt, 1, 300.0, "1000"}}});
    ASSERT_TRUE(trade::answer_document(*store, DocumentKind::estimate, declined, DocumentAnswer::declined).success);
    EXPECT_EQ(trade::convert_document(*store, DocumentKind::estimate, declined, "2025-02-10").error.value_or(""),
              "EST-0002 is Declined and cannot be converted.");
}

TEST_F(DocumentFlow, AReceivedOrderBecomesABill) {
    const auto po = issued(DocumentKind::order, {supplier, "2025-04-01", "", "", "", std::nullopt,
                                                 {{"Toner", std::nullopt, 4, 25.0, "2000"}}});
    ASSERT_TRUE(trade::answer_document(*store, DocumentKind::order, po, DocumentAnswer::received).success);
    EXPECT_EQ(trade::answer_document(*store, DocumentKind::order, po, DocumentAnswer::cancelled).error.value_or(""),
              "PO-0001 is Received; it cannot become Cancelled.");
    // The bill also starts as a draft and has to be issued before it posts. Then 4 x 25.00 =
    // 100.00 plus 20.00 VAT puts 120.00 on the credit side of 6000.
    const auto made = trade::convert_document(*store, DocumentKind::order, po, "2025-04-05");
    ASSERT_TRUE(made.success) << made.error.value_or("");
    ASSERT_TRUE(trade::issue_document(*store, DocumentKind::bill, *made.record_id).success);
    const auto bill = *trade::find_document(*store, DocumentKind::bill, *made.record_id);
    EXPECT_EQ(bill.number, "BILL-0001");
    EXPECT_EQ(bill.converted, po);
    EXPECT_EQ(trade::find_document(*store, DocumentKind::order, po)->status, "Billed");
    EXPECT_EQ(totals("6000"), (AccountTotals{0.0, 120.0}));
    // The filter on the order's type keeps out the bill's own events, and sorting by id gives the
    // order of writing. The refused cancellation left no event behind.
    const auto log = sql_rows(*store, "SELECT activity_type FROM document_activity_log WHERE document_type = 'order' "
                                  "ORDER BY id");
    std::vector<std::string> events;
    for (const auto& r : log) events.push_back(*r.text("activity_type"));
    EXPECT_EQ(events, (std::vector<std::string>{"created", "issued", "received", "converted"}));
}

TEST_F(DocumentFlow, AnAttachedFileIsCopiedIntoTheBooksFolder) {
    const auto po = issued(DocumentKind::order, {supplier, "2025-04-01", "", "", "", std::nullopt,
                                                 {{"Toner", std::nullopt, 4, 25.0, "2000"}}});
    // The names test how the copy is named: an extension in capitals, dots with no usable
    // extension, and spaces and a semicolon. Nothing of the given name survives in the copy's name
    // except a plain extension in lower case.
    for (const std::string name : {"quote.PDF", "..evil..", "a b;rm -rf.sh"}) {
        const auto original = tmp / "elsewhere" / name;
        std::filesystem::create_directories(original.parent_path());
        std::ofstream(original) << "scan of " << name;
        ASSERT_TRUE(trade::attach_file(*store, AttachmentOwner::order, po, original).success);
        // The source is removed before the copy is read, so a stored path or a link to it would
        // fail here.
        std::filesystem::remove(original);
        const auto copy = trade::attached_file(*store, AttachmentOwner::order, po);
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(copy->parent_path(), folder() / "attachments");
        EXPECT_EQ(file_text(*copy), "scan of " + name);
    }
    // The lookup returns the file attached last, the third of this order. Earlier copies stay in
    // the folder, as the next two checks show.
    EXPECT_EQ(trade::attached_file(*store, AttachmentOwner::order, po)->filename(), "order-1-3.sh");
    EXPECT_TRUE(std::filesystem::exists(folder() / "attachments" / "order-1-1.pdf"));
    EXPECT_TRUE(std::filesystem::exists(folder() / "attachments" / "order-1-2"));  // no plain extension
    EXPECT_EQ(trade::attach_file(*store, AttachmentOwner::order, po, tmp / "missing.pdf").error.value_or(""),
              "There is no file " + (tmp / "missing.pdf").string() + ".");
    // The path given is a folder, but the missing bill is what the message names.
    EXPECT_EQ(trade::attach_file(*store, AttachmentOwner::bill, 99, tmp.path()).error.value_or(""), "There is no such bill.");
}

}  // namespace
