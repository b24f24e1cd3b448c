// Sales and purchase documents: drafts, issue with their number and journal,
// edits, voids, and every refusal writing nothing.
#include <SQLiteCpp/Exception.h>

#include <cmath>
#include <limits>

#include "tests/support/store_fixture.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::AccountTotals;
using database::DocumentDraft;
using database::DocumentKind;
using database::PartyKind;

namespace {

// Each test gets its own store with a customer on 30 days' terms, a supplier and one service item.
// Documents are made through the trade functions, and the results are checked in three places: the
// document read back, the account totals and the raw table rows. Because the books' VAT code is
// empty, totals equal the plain sums of the lines unless a test sets a code.
class Documents : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        // Lines charge VAT here only where they name a code.
        ASSERT_TRUE(trade::set_books_vat_code(*store, "").success);
        customer = *trade::save_party(*store, PartyKind::customer, {"C001", "Acme Ltd", "", "", "", "", "Net 30"}, std::nullopt)
                        .record_id;
        supplier = *trade::save_party(*store, PartyKind::supplier, {"S001", "Paper Co"}, std::nullopt).record_id;
        consulting = *trade::save_item(*store, {"SRV", "Consulting", "Service", "Consulting, per day", 450.0, "1030"},
                                       std::nullopt).record_id;
    }
    // The usual draft has one line of each sort. The first names the item and leaves description,
    // price and account to it: 2.5 x 450.00 = 1125.00. The second is typed in full: 1 x 63.333
    // becomes 63.33. Together they make 1188.33, the figure many checks below rest on.
    DocumentDraft invoice(const std::string& date = "2025-03-10") {
        return {customer, date, "", "PO 77", "", std::nullopt,
                {{"", consulting, 2.5, std::nullopt, ""}, {"Travel", std::nullopt, 1, 63.333, "1040"}}};
    }
    // Saves and issues in two calls, so the draft exists for a moment before it gets its number
    // and journal. Returns the record id, which later calls need.
    std::int64_t issued(DocumentKind kind, const DocumentDraft& draft) {
        const auto saved = trade::save_document(*store, kind, draft, std::nullopt);
        EXPECT_TRUE(saved.success) << saved.error.value_or("");
        const auto done = trade::issue_document(*store, kind, *saved.record_id);
        EXPECT_TRUE(done.success) << done.error.value_or("");
        return *saved.record_id;
    }
    // The period starts on 2025-01-01, so the amounts checked through this helper come from
    // documents dated in 2025.
    AccountTotals totals(const std::string& code, const std::string& to = "2025-12-31") {
        return store->get_trial_balance("2025-01-01", to).totals(code);
    }
    // A table name cannot be bound as an SQL parameter, so it is joined into the text; the callers
    // pass literals.
    std::int64_t count(const std::string& table) {
        return *sql_rows(*store, "SELECT COUNT(*) AS n FROM " + table).front().integer("n");
    }
    std::unique_ptr<database::DatabaseService> store;
    std::int64_t customer = 0, supplier = 0, consulting = 0;
};

TEST_F(Documents, AnInvoicePostsWhenIssuedNotAsADraft) {
    const auto saved = trade::save_document(*store, DocumentKind::invoice, invoice(), std::nullopt);
    ASSERT_TRUE(saved.success) << saved.error.value_or("");
    auto doc = *trade::find_document(*store, DocumentKind::invoice, *saved.record_id);
    // A draft is named after its record id and takes nothing from the invoice sequence, so a draft
    // that is given up leaves no gap.
    EXPECT_EQ(doc.number, "DRAFT-" + std::to_string(doc.id));
    EXPECT_EQ(doc.status, "Draft");
    EXPECT_EQ(doc.due_date, "2025-04-09");  // Net 30
    ASSERT_EQ(doc.lines.size(), 2u);
    EXPECT_EQ(doc.lines[0].description, "Consulting, per day");  // from the item
    EXPECT_EQ(doc.lines[0].account_code, "1030");
    EXPECT_EQ(doc.lines[0].total, 1125.0);
    EXPECT_EQ(doc.lines[1].total, 63.33);  // round2(1 x 63.333)
    EXPECT_EQ(doc.total, 1188.33);
    EXPECT_EQ(count("journal_entries"), 0);

    ASSERT_TRUE(trade::issue_document(*store, DocumentKind::invoice, doc.id).success);
    // doc is a copy, so it has to be read again to show what issuing changed.
    doc = *trade::find_document(*store, DocumentKind::invoice, doc.id);
    EXPECT_EQ(doc.number, "INV-0001");
    EXPECT_EQ(doc.status, "Issued");
    // The debtor account takes the total in one debit, and each line credits its own account:
    // 1125.00 + 63.33 = 1188.33.
    EXPECT_EQ(totals("5500"), (AccountTotals{1188.33, 0.0}));
    EXPECT_EQ(totals("1030"), (AccountTotals{0.0, 1125.0}));
    EXPECT_EQ(totals("1040"), (AccountTotals{0.0, 63.33}));
    // One journal for the whole document, marked as the system's own, with the document's number
    // as its reference and the document's date, not the day of issue.
    const auto journal = sql_rows(*store, "SELECT reference, is_system, entry_date FROM journal_entries");
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].text("reference"), "INV-0001");
    EXPECT_EQ(journal[0].integer("is_system"), 1);
    EXPECT_EQ(journal[0].text("entry_date"), "2025-03-10");
    // A second issue would post the invoice twice, so it is refused.
    EXPECT_EQ(trade::issue_document(*store, DocumentKind::invoice, doc.id).error.value_or(""), "INV-0001 is already issued.");
}

TEST_F(Documents, EachKindPostsToItsSide) {
    const DocumentDraft purchase{supplier, "2025-05-01", "", "", "", std::nullopt, {{"Paper", std::nullopt, 10, 4.5, "2000"}}};
    issued(DocumentKind::bill, purchase);
    // 10 x 4.50 = 45.00: a bill debits the line's account and credits the creditors on 6000.
    EXPECT_EQ(totals("2000"), (AccountTotals{45.0, 0.0}));
    EXPECT_EQ(totals("6000"), (AccountTotals{0.0, 45.0}));
    issued(DocumentKind::debit_note, {supplier, "2025-05-02", "", "", "", std::nullopt, {{"Returned", std::nullopt, 1, 5, "2000"}}});
    // Debits and credits are summed apart and not netted: after the note of 5.00 the account shows
    // 5.00 against 45.00, not 40.00. A debit note thus mirrors a bill, and the credit note below
    // mirrors an invoice.
    EXPECT_EQ(totals("6000"), (AccountTotals{5.0, 45.0}));
    issued(DocumentKind::credit_note, {customer, "2025-05-03", "", "", "", std::nullopt, {{"Refund", std::nullopt, 1, 20, "1030"}}});
    EXPECT_EQ(totals("5500"), (AccountTotals{0.0, 20.0}));
    EXPECT_EQ(totals("1030"), (AccountTotals{20.0, 0.0}));
    // Estimates and orders post nothing.
    issued(DocumentKind::estimate, {customer, "2025-05-04", "", "", "", std::nullopt, {{"Plan", std::nullopt, 1, 99, "1030"}}});
    issued(DocumentKind::order, purchase);
    // The three journals are those of the bill, the debit note and the credit note.
    EXPECT_EQ(count("journal_entries"), 3);
    // Each kind counts its records and its numbers by itself, so the first of every kind tested
    // here has id 1 and number 0001 under its own prefix.
    EXPECT_EQ(trade::find_document(*store, DocumentKind::bill, 1)->number, "BILL-0001");
    EXPECT_EQ(trade::find_document(*store, DocumentKind::estimate, 1)->number, "EST-0001");
    EXPECT_EQ(trade::find_document(*store, DocumentKind::order, 1)->number, "PO-0001");
    EXPECT_EQ(trade::find_document(*store, DocumentKind::credit_note, 1)->number, "CN-0001");
    EXPECT_EQ(trade::find_document(*store, DocumentKind::debit_note, 1)->number, "DN-0001");
}

TEST_F(Documents, AForeignInvoicePostsAtItsRate) {
    // The rate is pounds per euro and dated before the invoice: the invoice of 2025-03-10 still
    // finds it, as the latest one set.
    ASSERT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2025-01-01", 0.85).success);
    auto draft = invoice();
    draft.currency = "EUR";
    issued(DocumentKind::invoice, draft);
    // The item's £450 a day is 529.41 EUR at the invoice's rate; each line
    // converted back and rounded; the debtor takes their sum.
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, 1)->lines.front().unit_price, 529.41);
    // The cent lost comes from rounding in two steps: a line of 1323.52 EUR x 0.85 = 1124.992,
    // posted as 1124.99. The travel line gives 63.33 x 0.85 = 53.8305, posted as 53.83. The debtor
    // gets 1124.99 + 53.83 = 1178.82, so the journal balances by construction.
    EXPECT_EQ(totals("1030"), (AccountTotals{0.0, 1124.99}));
    EXPECT_EQ(totals("1040"), (AccountTotals{0.0, 53.83}));
    EXPECT_EQ(totals("5500"), (AccountTotals{1178.82, 0.0}));
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, 1)->exchange_rate, 0.85);

    // A rate on the draft stands before the stored one. 450.00 / 0.9 = 500.00 EUR, times 2.5 is
    // 1250.00 EUR, and back at 0.9 exactly 1125.00.
    draft.exchange_rate = 0.9;  // the user's own rate
    draft.date = "2025-03-11";
    issued(DocumentKind::invoice, draft);
    EXPECT_EQ(totals("1030"), (AccountTotals{0.0, 1124.99 + 1125.0}));
    draft.currency = "USD";
    // The rate of the draft must be cleared, or the 0.9 would serve for USD as well and the
    // missing rate would not be noticed.
    draft.exchange_rate.reset();
    EXPECT_EQ(trade::save_document(*store, DocumentKind::invoice, draft, std::nullopt).error.value_or(""),
              "There is no rate for USD on 2025-03-11; enter one.");
}

// A line given no VAT code takes its party's (a customer abroad), else its
// item's (zero-rated goods), else the books' default; a code on the line
// stands over all three. Bought, an item comes at its purchase price into
// its purchase account.
TEST_F(Documents, ALineTakesTheVatOfItsPartyItsItemOrTheBooks) {
    // The default is set here through the company profile, and books_vat_code reads the same
    // setting back.
    ASSERT_TRUE(ledger::save_company_profile(*store, {{"default_vat_code", std::string("S")}}).success);
    EXPECT_EQ(trade::books_vat_code(*store), "S");
    database::ItemDraft food{"FOOD", "Biscuits", "Product", "", 10.0, "1000"};
    // The item has two sides: 10.00 into 1000 when sold, 6.00 into 2000 when bought. The bill
    // further down depends on the second pair.
    food.vat_code = "Z";
    food.purchase_price = 6.0;
    food.purchase_account_code = "2000";
    const auto biscuits = *trade::save_item(*store, food, std::nullopt).record_id;
    database::PartyDraft abroad{"C002", "Outre Mer SARL"};
    abroad.vat_code = "O";
    const auto overseas = *trade::save_party(*store, PartyKind::customer, abroad, std::nullopt).record_id;

    struct Case {
        std::int64_t party;
        std::int64_t item;
        std::optional<std::string> line_code;
        const char* code;
        double vat;
    };
    // The cases go up the order of precedence. With no code on party or item the books' S applies:
    // 450.00 x 20% = 90.00. The biscuits bring Z, and the customer abroad brings O, which also
    // beats the item's Z. Last, R on the line itself gives 450.00 x 5% = 22.50.
    for (const Case& c : {Case{customer, consulting, std::nullopt, "S", 90.0}, Case{customer, biscuits, std::nullopt, "Z", 0.0},
                          Case{overseas, consulting, std::nullopt, "O", 0.0}, Case{overseas, biscuits, std::nullopt, "O", 0.0},
                          Case{customer, consulting, std::string("R"), "R", 22.5}}) {
        DocumentDraft d{c.party, "2025-03-10", "", "", "", std::nullopt, {{"", c.item, 1, std::nullopt, ""}}};
        d.lines[0].vat_code = c.line_code;
        database::Document doc;
        // The worked-out document comes back through the last argument, so each case can be
        // checked without saving an invoice.
        ASSERT_TRUE(trade::preview_document(*store, DocumentKind::invoice, d, doc).success);
        EXPECT_EQ(doc.lines[0].vat_code, c.code);
        EXPECT_EQ(doc.vat, c.vat) << c.code;
    }

    // 100 x 6.00 = 600.00. At the selling price it would be 1000.00, so the total also shows which
    // price was taken. The zero-rated item adds no VAT.
    const auto bill = issued(DocumentKind::bill, {supplier, "2025-03-11", "", "", "", std::nullopt, {{"", biscuits, 100, std::nullopt, ""}}});
    const auto bought = *trade::find_document(*store, DocumentKind::bill, bill);
    EXPECT_EQ(bought.lines[0].unit_price, 6.0);
    EXPECT_EQ(bought.lines[0].account_code, "2000");
    EXPECT_EQ(totals("2000"), (AccountTotals{600.0, 0.0}));

    // Codes that the books do not hold are refused, and nothing is written.
    abroad.code = "C003";
    abroad.vat_code = "Q";
    EXPECT_EQ(trade::save_party(*store, PartyKind::customer, abroad, std::nullopt).error, "There is no VAT code Q.");
    EXPECT_EQ(ledger::save_company_profile(*store, {{"default_vat_code", std::string("Q")}}).error,
              "There is no VAT code Q.");
    // The refused profile change leaves the earlier default in force, and the customer count stays
    // at C001 and C002.
    EXPECT_EQ(trade::books_vat_code(*store), "S");
    EXPECT_EQ(count("customers"), 2);
}

// An estimate's line names its item as an invoice's does, and the invoice
// it becomes keeps it; such an item stays in the books.
TEST_F(Documents, AnEstimatesItemGoesOverToItsInvoice) {
    const auto estimate = issued(DocumentKind::estimate, invoice());
    // The id is compared because a matching description alone would not show that the line still
    // points to the item.
    EXPECT_EQ(trade::find_document(*store, DocumentKind::estimate, estimate)->lines[0].item_id, consulting);
    const auto converted = trade::convert_document(*store, DocumentKind::estimate, estimate, "2025-03-12");
    ASSERT_TRUE(converted.success) << converted.error.value_or("");
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, *converted.record_id)->lines[0].item_id, consulting);
    EXPECT_FALSE(trade::delete_item(*store, consulting).success);
}

TEST_F(Documents, NumbersHaveNoGapsAndAreNeverReused) {
    // Saved first but issued last, this draft ends up with INV-0004: the number is taken at issue,
    // in the order of issuing.
    const auto draft_only = trade::save_document(*store, DocumentKind::invoice, invoice(), std::nullopt);
    const auto first = issued(DocumentKind::invoice, invoice());
    // Voiding removes the journal but keeps the record and its number, so INV-0001 is not given
    // out again.
    ASSERT_TRUE(trade::void_document(*store, DocumentKind::invoice, first).success);
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, first)->status, "Void");
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, first)->number, "INV-0001");  // kept
    EXPECT_EQ(count("journal_entries"), 0);
    // A number taken by hand (an imported invoice) is passed over.
    sql_run(*store, "INSERT INTO sales_invoices (invoice_number, customer_id, invoice_date, due_date, status) "
                   "VALUES ('INV-0002', ?, '2025-01-01', '2025-01-01', 'Issued')",
                   {customer});
    const auto second = issued(DocumentKind::invoice, invoice());
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, second)->number, "INV-0003");
    ASSERT_TRUE(trade::issue_document(*store, DocumentKind::invoice, *draft_only.record_id).success);
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, *draft_only.record_id)->number, "INV-0004");
    // The prefix is a setting of the books.
    store->set_app_setting("document_prefix.invoice", "AC-");
    // Changing the prefix does not restart the count: after INV-0004 comes AC-0005.
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, issued(DocumentKind::invoice, invoice()))->number, "AC-0005");
}

TEST_F(Documents, EditingAnIssuedDocumentRewritesItsJournal) {
    const auto id = issued(DocumentKind::invoice, invoice());
    auto draft = invoice("2025-04-02");
    // Dropping the travel line leaves 1125.00 for the consulting, so 1040 must fall back to zero.
    draft.lines.pop_back();
    // Passing the id changes that document instead of making a new one; an issued invoice may be
    // edited this way and stays issued.
    ASSERT_TRUE(trade::save_document(*store, DocumentKind::invoice, draft, id).success);
    // The old journal is replaced, not reversed by a second one. A reversal would leave amounts on
    // both sides of 5500, where the next check expects 1125.00 against 0.00.
    EXPECT_EQ(count("journal_entries"), 1);
    EXPECT_EQ(totals("5500"), (AccountTotals{1125.0, 0.0}));
    EXPECT_EQ(totals("1040"), (AccountTotals{0.0, 0.0}));
    EXPECT_EQ(sql_rows(*store, "SELECT entry_date FROM journal_entries").front().text("entry_date"), "2025-04-02");
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, id)->status, "Issued");
    EXPECT_EQ(count("document_activity_log"), 3);  // created, issued, changed
}

TEST_F(Documents, AClosedYearIsNotChanged) {
    // This invoice has to be issued before the closing, since its date is refused afterwards.
    const auto old = issued(DocumentKind::invoice, invoice("2024-11-05"));
    ASSERT_TRUE(store->perform_year_end_closing("2024-12-31").success);
    const std::string closed = "The date 2024-12-05 lies in a closed financial year.";
    EXPECT_EQ(trade::save_document(*store, DocumentKind::invoice, invoice("2024-12-05"), std::nullopt).error.value_or(""), closed);
    // The new date is open, but the stored one is not. Both are checked, because moving the
    // invoice to 2025 would take its amounts out of the closed year.
    EXPECT_EQ(trade::save_document(*store, DocumentKind::invoice, invoice("2025-01-05"), old).error.value_or(""),
              "The date 2024-11-05 lies in a closed financial year.");
    EXPECT_EQ(trade::void_document(*store, DocumentKind::invoice, old).error.value_or(""),
              "The date 2024-11-05 lies in a closed financial year.");
}

TEST_F(Documents, BadInputIsRefusedAndWritesNothing) {
    ASSERT_TRUE(ledger::set_account_active(*store, "1450", false).success);
    // The item is saved while active and then switched off, so it exists and is refused for its
    // state alone.
    const auto sleeping = *trade::save_item(*store, {"OLD", "Old", "Product", "", 1, "1000"}, std::nullopt).record_id;
    ASSERT_TRUE(trade::set_item_active(*store, sleeping, false).success);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        DocumentDraft draft;
        const char* message;
    };
    // Each draft is sound but for one fault, so the message shows which check caught it. Some pass
    // the single values and fail on the result: 1e7 x 1e7 = 1e14 is above the limit of 1e12, and
    // 9e11 EUR is allowed on a line but not once multiplied by a rate of 999999. A quantity of
    // 1e308 is finite yet refused, and -1 x 51 brings the total to -51.00. The last date leaves no
    // room for 30 days' terms.
    const Case cases[] = {
        {{999, "2025-03-10", "", "", "", std::nullopt, {{"x", std::nullopt, 1, 1, "1000"}}}, "Choose the customer."},
        {{customer, "10/03/2025", "", "", "", std::nullopt, {{"x", std::nullopt, 1, 1, "1000"}}},
         "Write the date as YYYY-MM-DD."},
        {{customer, "2025-03-10", "", "", "", std::nullopt, {}}, "Add at least one line."},
        {{customer, "2025-03-10", "", "", "", std::nullopt, {{"x", std::nullopt, nan, 1, "1000"}}},
         "Line 1: the quantity must be a number."},
        {{customer, "2025-03-10", "", "", "", std::nullopt, {{"x", std::nullopt, 1, INFINITY, "1000"}}},
         "Line 1: the unit price must be an amount."},
        {{customer, "2025-03-10", "", "", "", std::nullopt, {{"x", std::nullopt, 1, 1, "1000"}, {"y", std::nullopt, 1, 1, "9999"}}},
         "Line 2: there is no account 9999 in the chart of accounts."},
        {{customer, "2025-03-10", "", "", "", std::nullopt, {{"x", std::nullopt, 1, 1, "1450"}}},
         "Line 1: the account 1450 is inactive."},
        {{customer, "2025-03-10", "", "", "", std::nullopt, {{"", sleeping, 1, std::nullopt, ""}}},
         "Line 1: the item OLD is inactive."},
        {{customer, "2025-03-10", "", "", "XYZ", std::nullopt, {{"x", std::nullopt, 1, 1, "1000"}}},
         "The currency XYZ is not one of the books' currencies."},
        {{customer, "2025-03-10", "", "", "", -2.0, {{"x", std::nullopt, 1, 1, "1000"}}},
         "The exchange rate must be a number above zero and below 1,000,000."},
        // Values that would overflow into infinities, or post the control
        // account against itself, or owe below zero, or date past the calendar.
        {{customer, "2025-03-10", "", "", "", 1e308, {{"x", std::nullopt, 1, 1, "1000"}}},
         "The exchange rate must be a number above zero and below 1,000,000."},
        {{customer, "2025-03-10", "", "", "", std::nullopt, {{"x", std::nullopt, 1e7, 1e7, "1000"}}},
         "Line 1: it comes to more than the books take (1,000,000,000,000.00)."},
        {{customer, "2025-03-10", "", "", "", std::nullopt, {{"x", std::nullopt, 1e308, 1, "1000"}}},
         "Line 1: the quantity must be a number."},
        {{customer, "2025-03-10", "", "", "EUR", 999999.0, {{"x", std::nullopt, 1, 9e11, "1000"}}},
         "The total comes to more than the books take (1,000,000,000,000.00)."},
        {{customer, "2025-03-10", "", "", "", std::nullopt, {{"x", std::nullopt, 1, 1, "5500"}}},
         "Line 1: the account 5500 is a control account; a document posts to it by itself."},
        {{customer, "2025-03-10", "", "", "", std::nullopt, {{"x", std::nullopt, -1, 51, "1000"}}},
         "The total (-51.00 GBP) is below zero; a credit note is the way to take off what is owed."},
        {{customer, "9999-12-31", "", "", "", std::nullopt, {{"x", std::nullopt, 1, 1, "1000"}}},
         "The due date would fall after 9999-12-31."},
    };
    for (const auto& c : cases) {
        // A save that wrongly succeeds has no error, so it shows up here as an empty text against
        // the expected message.
        EXPECT_EQ(trade::save_document(*store, DocumentKind::invoice, c.draft, std::nullopt).error.value_or(""), c.message);
    }
    // Counted after the whole run, so a row written by whichever case would show, be it header,
    // line or log.
    EXPECT_EQ(count("sales_invoices"), 0);
    EXPECT_EQ(count("sales_invoice_lines"), 0);
    EXPECT_EQ(count("document_activity_log"), 0);
}

// A discount line takes off what another charges; the counter of numbers
// cannot be set past what it can count to, nor run over.
TEST_F(Documents, DiscountLinesAndCountersThatCannotOverflow) {
    // The last argument asks for saving and issuing in one call. A negative quantity is accepted
    // on a line while the total stays at or above zero: 2 x 100.00 - 1 x 20.00 = 180.00.
    const auto saved = trade::save_document(*store, 
        DocumentKind::invoice,
        {customer, "2025-03-10", "", "", "", std::nullopt, {{"Work", std::nullopt, 2, 100, "1000"}, {"Discount", std::nullopt, -1, 20, "1000"}}},
        std::nullopt, true);
    ASSERT_TRUE(saved.success) << saved.error.value_or("");
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, *saved.record_id)->subtotal, 180.0);
    // The setting is checked when written: too large a number and a hexadecimal one are turned
    // down by returning false. The next call shows that 999999999, the last number allowed, is
    // still taken.
    EXPECT_FALSE(store->set_app_setting("document_next.invoice", "9223372036854775807"));
    EXPECT_FALSE(store->set_app_setting("document_next.invoice", "0x10"));
    EXPECT_TRUE(store->set_app_setting("document_next.invoice", "999999999"));
    // The last number can be used once, and the invoice gets it in full length, beyond the usual
    // four digits.
    EXPECT_TRUE(trade::issue_document(*store, DocumentKind::invoice, *trade::save_document(*store, DocumentKind::invoice, invoice(), std::nullopt).record_id).success);
    EXPECT_EQ(trade::list_documents(*store, DocumentKind::invoice).back().number, "INV-999999999");
    // Books changed by other means: the next issue is refused, nothing written.
    sql_run(*store, "UPDATE app_settings SET setting_value = '9223372036854775807' WHERE setting_key = 'document_next.invoice'");
    const auto draft = *trade::save_document(*store, DocumentKind::invoice, invoice(), std::nullopt).record_id;
    // This refusal arrives as an exception and not as a result with an error, so a plain return
    // must be counted as a failure.
    try {
        trade::issue_document(*store, DocumentKind::invoice, draft);
        ADD_FAILURE() << "issued past the counter's end";
    } catch (const database::Refusal& e) {
        EXPECT_STREQ(e.what(), "The next number of the invoice sequence (setting document_next.invoice) must be from 1 to 999999999.");
    }
    // The draft is unchanged after the exception, so it can be issued once the counter is put
    // right.
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, draft)->status, "Draft");
}

TEST_F(Documents, VoidIsRefusedWhileMoneyIsSetAgainstIt) {
    const auto id = issued(DocumentKind::invoice, invoice());
    // The receipt is written by raw SQL and posts no journal of its own, so the count of one below
    // is the invoice's journal, still there after the refused void.
    sql_run(*store, "INSERT INTO sales_receipts (receipt_number, invoice_id, customer_id, receipt_date, amount) "
                   "VALUES ('RCP-0001', ?, ?, '2025-03-20', 100)",
                   {id, customer});
    EXPECT_EQ(trade::void_document(*store, DocumentKind::invoice, id).error.value_or(""),
              "INV-0001 has receipts, payments or credits set against it; remove those first.");
    EXPECT_EQ(count("journal_entries"), 1);
}

TEST_F(Documents, AFailureHalfWayLeavesTheBooksAsTheyWere) {
    const auto saved = trade::save_document(*store, DocumentKind::invoice, invoice(), std::nullopt);
    // The trigger stops the debtor's line, so the failure comes in the middle of issuing, when
    // part of the work may already be done. It must be in place before the file is read, as
    // creating it changes the file.
    sql_run(*store, "CREATE TRIGGER no_debtors BEFORE INSERT ON journal_entry_lines WHEN NEW.account_code = '5500' "
                   "BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END");
    const std::string before = read_file(file());
    // The database error passes through to the caller as an exception; it is not turned into a
    // result with a message.
    EXPECT_THROW(trade::issue_document(*store, DocumentKind::invoice, *saved.record_id), SQLite::Exception);
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print two whole database files.
    EXPECT_TRUE(read_file(file()) == before);  // byte for byte
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, *saved.record_id)->status, "Draft");
}

TEST_F(Documents, SavedAndIssuedTogetherOrNotAtAll) {
    const auto made = trade::save_document(*store, DocumentKind::invoice, invoice(), std::nullopt, true);
    ASSERT_TRUE(made.success) << made.error.value_or("");
    EXPECT_EQ(trade::find_document(*store, DocumentKind::invoice, *made.record_id)->number, "INV-0001");
    EXPECT_NE(totals("5500").debit, 0.0);

    // A note for more than is owed, and a date in a closed year: refused
    // before a draft is written.
    DocumentDraft note = invoice();
    // The note is set against the invoice of 1188.33. Ten days make 4500.00, and with 63.33 for
    // travel the note comes to 4563.33, more than is owed.
    note.settles = made.record_id;
    note.lines[0].quantity = 10;
    // The first 35 characters end just before the invoice number's last digit, so the amounts that
    // may follow are not tied down here.
    EXPECT_EQ(trade::save_document(*store, DocumentKind::credit_note, note, std::nullopt, true).error.value_or("").substr(0, 35),
              "More than is outstanding on INV-000");
    ASSERT_TRUE(store->perform_year_end_closing("2024-12-31").success);
    // Counted after the closing, so that journals the closing itself may write do not disturb the
    // comparison.
    const auto journals = count("journal_entries");
    EXPECT_EQ(trade::save_document(*store, DocumentKind::invoice, invoice("2024-06-01"), std::nullopt, true).error.value_or(""),
              "The date 2024-06-01 lies in a closed financial year.");
    EXPECT_EQ(count("sales_credit_notes"), 0);
    EXPECT_EQ(count("sales_invoices"), 1);
    EXPECT_EQ(count("journal_entries"), journals);
    // Without the last argument this call would be an ordinary edit of an issued invoice, which is
    // allowed. Asking to issue it as well is what gets refused.
    EXPECT_EQ(trade::save_document(*store, DocumentKind::invoice, invoice(), made.record_id, true).error.value_or(""),
              "INV-0001 is already issued.");
}

TEST_F(Documents, ListsChooseSortAndReadAPageAtATime) {
    const auto other = *trade::save_party(*store, PartyKind::customer, {"C002", "Bolt & Nut"}, std::nullopt).record_id;
    auto for_party = [&](std::int64_t party, const std::string& date, const std::string& reference) {
        DocumentDraft d = invoice(date);
        d.party_id = party;
        d.reference = reference;
        return d;
    };
    const auto march = issued(DocumentKind::invoice, for_party(customer, "2025-03-10", "PO 77"));   // INV-0001, due 04-09
    const auto may = issued(DocumentKind::invoice, for_party(other, "2025-05-02", "Spring"));       // INV-0002, due at once
    const auto june = issued(DocumentKind::invoice, for_party(customer, "2025-06-20", "PO 90"));    // INV-0003, due 07-20
    // The one draft among the four: it has the latest date but owes nothing, which sets it apart
    // in the filters and the sorting below.
    const auto draft = *trade::save_document(*store, DocumentKind::invoice, for_party(other, "2025-07-01", ""), std::nullopt).record_id;
    const auto gbp = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
    const double june_total = trade::find_document(*store, DocumentKind::invoice, june)->total;
    // Paying the whole total turns the June invoice to Paid with 0.00 outstanding, so it differs
    // from the draft, which has no outstanding amount at all.
    ASSERT_TRUE(trade::record_money(*store, database::MoneyKind::receipt, {customer, june, gbp, "2025-07-01", june_total}).success);

    using Q = database::ListQuery;
    // Runs a query and returns the ids in order. The day is fixed at 2025-06-30 unless the query
    // names one, so that overdue does not depend on the clock. Each call also checks that the
    // count agrees with the list.
    auto ids = [&](Q q) {
        if (q.today.empty()) q.today = "2025-06-30";
        std::vector<std::int64_t> out;
        for (const auto& d : trade::list_documents(*store, DocumentKind::invoice, q)) out.push_back(d.id);
        EXPECT_EQ(trade::count_documents(*store, DocumentKind::invoice, q), out.size());
        return out;
    };
    // Starts from a default query and lets the caller change the fields that matter, so each check
    // below shows its own choice.
    auto with = [](auto set) {
        Q q;
        set(q);
        return q;
    };
    using V = std::vector<std::int64_t>;
    EXPECT_EQ(ids({}), (V{draft, june, may, march}));  // newest first
    EXPECT_EQ(ids(with([](Q& q) { q.state = Q::State::outstanding; })), (V{may, march}));
    // On 2025-06-30 the due dates 2025-04-09 and 2025-05-02 have both passed. On 2025-04-01, in
    // the next check, neither has, so the list is empty.
    EXPECT_EQ(ids(with([](Q& q) { q.state = Q::State::overdue; })), (V{may, march}));
    EXPECT_EQ(ids(with([](Q& q) { q.state = Q::State::overdue; q.today = "2025-04-01"; })), V{});
    EXPECT_EQ(ids(with([](Q& q) { q.status = "Draft"; })), (V{draft}));
    EXPECT_EQ(ids(with([&](Q& q) { q.party_id = other; })), (V{draft, may}));
    // Both ends of the range belong to it: the two invoices found are dated exactly on them.
    EXPECT_EQ(ids(with([](Q& q) { q.from = "2025-05-02"; q.to = "2025-06-20"; })), (V{june, may}));
    EXPECT_EQ(ids(with([](Q& q) { q.search = "inv-0002"; })), (V{may}));
    EXPECT_EQ(ids(with([](Q& q) { q.search = "bolt &"; })), (V{draft, may}));
    EXPECT_EQ(ids(with([](Q& q) { q.search = "po "; })), (V{june, march}));
    EXPECT_EQ(ids(with([](Q& q) { q.search = "%"; })), V{});  // typed text, not a pattern
    // The numbers sort as text, so the draft's DRAFT- comes before INV-.
    EXPECT_EQ(ids(with([](Q& q) { q.order = Q::Order::number; q.descending = false; })), (V{draft, march, may, june}));
    // Acme comes before Bolt, and within one party the earlier invoice comes first.
    EXPECT_EQ(ids(with([](Q& q) { q.order = Q::Order::party; q.descending = false; })), (V{march, june, may, draft}));

    // Paging: the chosen rows in their order, a page at a time.
    Q page;
    // Sorting is descending unless told otherwise, so the two unpaid invoices fill the first page.
    // The second holds June with 0.00 and then the draft, as a missing amount sorts after zero.
    page.order = Q::Order::outstanding;
    page.limit = 2;
    EXPECT_EQ(trade::list_documents(*store, DocumentKind::invoice, page).size(), 2u);
    page.offset = 2;
    const auto rest = trade::list_documents(*store, DocumentKind::invoice, page);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[1].outstanding, std::nullopt);  // the draft owes nothing
    EXPECT_EQ(rest[0].id, june);                   // paid: 0.00
    EXPECT_EQ(*rest[0].outstanding, 0.0);
    // The count ignores limit and offset and gives the whole number of rows chosen, 4, as a pager
    // needs.
    EXPECT_EQ(trade::count_documents(*store, DocumentKind::invoice, page), 4u);
    EXPECT_EQ(trade::document_statuses(*store, DocumentKind::invoice), (std::vector<std::string>{"Draft", "Issued", "Paid"}));

    // Receipts likewise, with their party and invoice.
    Q money;
    money.search = "INV-0003";
    const auto receipts = trade::list_money(*store, database::MoneyKind::receipt, money);
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0].party_name, "Acme Ltd");
    EXPECT_EQ(receipts[0].document_number, "INV-0003");
    EXPECT_EQ(trade::count_money(*store, database::MoneyKind::receipt, money), 1u);
    // Bolt & Nut has invoices but no receipt, so a search among receipts finds nothing.
    money.search = "Bolt";
    EXPECT_EQ(trade::count_money(*store, database::MoneyKind::receipt, money), 0u);
}

// The search indexes only narrow what a search reads: every search finds
// what reading every row finds, after edits, deletions and rows written
// by other software, and in any case or script.
TEST_F(Documents, SearchesThroughTheIndexFindWhatAScanFinds) {
    const auto cafe = *trade::save_party(*store, PartyKind::customer, {"C002", "Café Ünïon"}, std::nullopt).record_id;
    auto drafted = [&](std::int64_t party, const std::string& reference) {
        DocumentDraft d = invoice("2025-04-01");
        d.party_id = party;
        d.reference = reference;
        return d;
    };
    // The double quotes in the reference matter because they have a meaning of their own in a
    // full-text query; the search must take them as typed text.
    const auto acme = issued(DocumentKind::invoice, drafted(customer, "PO \"77\""));
    issued(DocumentKind::invoice, drafted(cafe, "Spring Order"));
    const auto draft = *trade::save_document(*store, DocumentKind::invoice, drafted(cafe, "Old words"), std::nullopt).record_id;
    // The edit replaces the reference, so "old words" must find nothing and "new word" must find
    // the draft. An index that kept the old text would differ from the scan.
    ASSERT_TRUE(trade::save_document(*store, DocumentKind::invoice, drafted(cafe, "New wording"), draft).success);
    const auto gone = *trade::save_party(*store, PartyKind::customer, {"R1", "Removed Ltd"}, std::nullopt).record_id;
    ASSERT_TRUE(trade::delete_party(*store, PartyKind::customer, gone).success);
    // The invoice itself is not touched, yet it must now be found under the new name, because
    // invoices are searched by their party's name too.
    ASSERT_TRUE(trade::save_party(*store, PartyKind::customer, {"C001", "Acme Renamed Ltd"}, customer).success);
    // Written past the trade functions, as other software would do it. The index has to take in
    // the new row all the same.
    sql_run(*store, "INSERT INTO customers (code, name) VALUES ('W9', 'Written Elsewhere')");
    const auto bank = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
    ASSERT_TRUE(trade::record_money(*store, database::MoneyKind::receipt, {cafe, std::nullopt, bank, "2025-04-02", 10.0}).success);

    // Besides ordinary words there are texts of one and two characters, quotes, wildcards and
    // accented letters, where an index lookup and a plain comparison are most likely to part ways.
    const char* const texts[] = {"inv-000", "ACME RENAMED", "renamed", "café", "CAFÉ", "ünï", "\"77\"", "po \"",
                                 "spring", "old words", "new word", "removed", "elsewhere", "w9", "rc", "0", "%_%", "rec-"};
    // Flattens one search into a list of numbers: the count of invoices, the count of receipts,
    // then the invoice ids and last the customer ids. The first number tells where the invoice ids
    // end.
    auto found = [&](const std::string& text) {
        database::ListQuery q;
        q.search = text;
        std::vector<std::size_t> out{trade::count_documents(*store, DocumentKind::invoice, q),
                                     trade::count_money(*store, database::MoneyKind::receipt, q)};
        for (const auto& d : trade::list_documents(*store, DocumentKind::invoice, q)) out.push_back(static_cast<std::size_t>(d.id));
        database::PartyQuery p;
        p.search = text;
        for (const auto& c : trade::list_parties(*store, PartyKind::customer, p)) out.push_back(static_cast<std::size_t>(c.id));
        return out;
    };
    std::vector<std::vector<std::size_t>> indexed;
    // These results must be gathered before the indexes are dropped, as they are what the later
    // scan is held against.
    for (const char* t : texts) indexed.push_back(found(t));
    // One invoice, no receipt, then the invoice's id and the customer's. This fixed answer guards
    // against both ways of searching agreeing on a wrong one.
    EXPECT_EQ(indexed[1], (std::vector<std::size_t>{1, 0, static_cast<std::size_t>(acme), static_cast<std::size_t>(customer)}));
    EXPECT_EQ(indexed[4], (std::vector<std::size_t>{0, 0}));  // É is not é to the search, as before

    // The same books searched without their indexes.
    for (const auto& r : sql_rows(*store, "SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE '%fts5%'")) {
        // Dropping an FTS5 table also removes the helper tables SQLite keeps for it, so the names
        // found by the query are enough.
        sql_run(*store, "DROP TABLE " + *r.text("name"));
    }
    // The same searches now have to read the rows themselves, and must give the same counts and
    // the same ids in the same order. A failure prints the text searched for.
    for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(found(texts[i]), indexed[i]) << texts[i];
}

}  // namespace
