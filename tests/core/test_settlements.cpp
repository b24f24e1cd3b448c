// Receipts and payments: each settles its document, shows on the bank
// account's statement, and counts exactly once in every figure, in the books'
// currency and in a foreign one.
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::AccountTotals;
using database::DocumentDraft;
using database::DocumentKind;
using database::MoneyDraft;
using database::MoneyKind;
using database::PartyKind;

namespace {

class Settlements : public StoreTest {
protected:
    // Runs before each test, and the tests count on empty books: they expect the first invoice to
    // be INV-0001 and the first receipt RCP-0001. An ASSERT that fails here keeps the test body
    // from running.
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        ASSERT_TRUE(trade::set_books_vat_code(*store, "").success);  // the figures without VAT
        customer = *trade::save_party(*store, PartyKind::customer, {"C001", "Acme Ltd"}, std::nullopt).record_id;
        // The last field puts this customer in EUR, so its money has to go through the euro
        // account. C001 is given no currency and is dealt with in GBP.
        euro_customer = *trade::save_party(*store, PartyKind::customer, {"C002", "Zeta GmbH", "", "", "", "", "", "EUR"},
                                           std::nullopt).record_id;
        supplier = *trade::save_party(*store, PartyKind::supplier, {"S001", "Paper Co"}, std::nullopt).record_id;
        gbp = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
        eur = *ledger::save_bank_account(*store, {"Euro", "Harbour", "2", "EUR", "5002"}, std::nullopt).record_id;
        // A rate holds from its date until the next one: 2025-03-10 takes 0.85 and 2025-06-15
        // takes 0.9.
        ASSERT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2025-01-01", 0.85).success);
        ASSERT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2025-06-01", 0.9).success);
    }
    // Saves a draft with one line on account 1000, then issues it. The amount is in the party's
    // own currency, so 1000 for the euro customer means 1,000 EUR. The check is an EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    std::int64_t invoice(std::int64_t party, double amount, const std::string& date = "2025-03-10") {
        const auto saved = trade::save_document(*store, 
            DocumentKind::invoice, {party, date, "", "", "", std::nullopt, {{"Goods", std::nullopt, 1, amount, "1000"}}},
            std::nullopt);
        EXPECT_TRUE(trade::issue_document(*store, DocumentKind::invoice, *saved.record_id).success);
        return *saved.record_id;
    }
    // Hands the result back unchecked, so that a test can expect a refusal as well as a success.
    // With no doc the money stays on the party's account.
    database::ResultRecord receive(std::int64_t party, std::optional<std::int64_t> doc, std::int64_t bank, double amount,
                                   const std::string& date = "2025-06-15") {
        return trade::record_money(*store, MoneyKind::receipt, MoneyDraft{party, doc, bank, date, amount});
    }
    // Debits and credits come back as separate sums, not netted, so a settled account (1,000.00 on
    // both sides) can be told from an untouched one.
    AccountTotals totals(const std::string& code) { return store->get_trial_balance("2025-01-01", "2025-12-31").totals(code); }
    // Reads the document again at each call, so the same id shows the status before and after a
    // settlement. The id must belong to an invoice in the store.
    std::string status(std::int64_t id) { return trade::find_document(*store, DocumentKind::invoice, id)->status; }
    std::unique_ptr<database::DatabaseService> store;
    std::int64_t customer = 0, euro_customer = 0, supplier = 0, gbp = 0, eur = 0;
};

// Pays 1,000.00 as 400.00 and 600.00. A receipt writes both a journal and a bank line, so a figure
// that added the two together would show 2,000.00 where 1,000.00 is expected.
TEST_F(Settlements, AReceiptSettlesItsInvoiceAndCountsOnce) {
    const auto inv = invoice(customer, 1000);
    auto r = receive(customer, inv, gbp, 400);
    ASSERT_TRUE(r.success) << r.error.value_or("");
    EXPECT_EQ(status(inv), "Partly paid");
    EXPECT_EQ(trade::outstanding(*store, DocumentKind::invoice, inv), 600.0);
    ASSERT_TRUE(receive(customer, inv, gbp, 600, "2025-06-20").success);
    EXPECT_EQ(status(inv), "Paid");
    // The paid date is that of the receipt that clears the invoice, not that of the first part
    // payment.
    EXPECT_EQ(sql_rows(*store, "SELECT paid_date FROM sales_invoices").front().text("paid_date"), "2025-06-20");
    EXPECT_EQ(trade::list_money(*store, MoneyKind::receipt).back().number, "RCP-0002");

    // Once in the trial balance, the balances and the statement.
    EXPECT_EQ(totals("5500"), (AccountTotals{1000.0, 1000.0}));
    EXPECT_EQ(totals("5001"), (AccountTotals{1000.0, 0.0}));
    EXPECT_EQ(store->get_account_balance("5001", "2025-12-31"), 1000.0);
    EXPECT_EQ(store->get_account_balance("5500", "2025-12-31"), 0.0);
    const auto lines = listing::list_bank_lines(*store, gbp);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.back().description, "Receipt RCP-0002 INV-0001");
    EXPECT_EQ(lines.back().amount, 600.0);

    // More than is outstanding is refused, and writes nothing.
    r = receive(customer, inv, gbp, 0.01);
    EXPECT_EQ(r.error.value_or(""), "More than is outstanding on INV-0001 (0.00 GBP).");
    EXPECT_EQ(trade::list_money(*store, MoneyKind::receipt).size(), 2u);
    // A bank charge of the same day still counts.
    ASSERT_TRUE(ledger::add_bank_line(*store, {gbp, "2025-06-20", "Bank charges", -2.5, "3000"}).success);
    // 1,000.00 - 2.50 = 997.50. The charge shares its date and account with the second receipt, so
    // leaving out lines by date alone would lose it.
    EXPECT_EQ(store->get_account_balance("5001", "2025-12-31"), 997.5);
    EXPECT_EQ(totals("5001"), (AccountTotals{1000.0, 2.5}));
}

// A receipt numbered under a prefix of the user's choosing counts its money
// once, as one under the default prefix does.
TEST_F(Settlements, AChangedReceiptPrefixCountsTheMoneyOnce) {
    const auto inv = invoice(customer, 1000);
    // Set before the money is recorded, because the receipt takes its number under the prefix in
    // force at that moment.
    ASSERT_TRUE(store->set_app_setting("document_prefix.receipt", "REC-"));
    ASSERT_TRUE(receive(customer, inv, gbp, 400).success);
    EXPECT_EQ(trade::list_money(*store, MoneyKind::receipt).back().number, "REC-0001");
    // The trial balance, the account balance, the statement and the bank's own balance must all
    // give 400.00. A figure that knew receipts by the default prefix could take the journal and
    // the bank line for separate money and show 800.00.
    EXPECT_EQ(totals("5001"), (AccountTotals{400.0, 0.0}));
    EXPECT_EQ(totals("5500"), (AccountTotals{1000.0, 400.0}));
    EXPECT_EQ(store->get_account_balance("5001", "2025-12-31"), 400.0);
    EXPECT_EQ(listing::list_bank_lines(*store, gbp).back().running_balance, 400.0);
    EXPECT_EQ(ledger::bank_own_balances(*store, "2025-12-31").at(gbp), 400.0);
}

// The same money entered by hand, as journals and bank lines, gives the same
// figures as the documents do.
TEST_F(Settlements, AForeignReceiptRealisesTheDifferenceAsByHand) {
    const auto inv = invoice(euro_customer, 1000);  // at 0.85: 850.00
    ASSERT_TRUE(receive(euro_customer, inv, eur, 1000).success);  // at 0.9: 900.00
    // The receipt clears the invoice at the rate the invoice was booked at: 5500 is credited with
    // 850.00, the bank is debited with 900.00, and the 50.00 between them goes to 2044.
    EXPECT_EQ(totals("5500"), (AccountTotals{850.0, 850.0}));
    EXPECT_EQ(totals("5002"), (AccountTotals{900.0, 0.0}));
    EXPECT_EQ(totals("2044"), (AccountTotals{0.0, 50.0}));  // a gain
    // The euros in the account are revalued at the year end: 1,000 EUR at
    // 0.92 against the 900.00 booked.
    ASSERT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2025-12-01", 0.92).success);
    const auto fx = store->calculate_unrealized_fx_adjustments("2025-12-31");
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0].second.foreign_balance, 1000.0);
    EXPECT_EQ(fx[0].second.balance_in_default, 900.0);
    EXPECT_EQ(fx[0].second.adjustment, 20.0);

    // By hand, on other books: the journals and a plain bank line.
    auto hand = open("hand.db");
    LedgerBuilder b(*hand);
    const auto euro = b.bank_account("Euro", "5002", "EUR");
    ASSERT_TRUE(ledger::set_exchange_rate(*hand, "EUR", "2025-01-01", 0.85).success);
    ASSERT_TRUE(ledger::set_exchange_rate(*hand, "EUR", "2025-06-01", 0.9).success);
    // Each line gives account, debit and credit in the books' currency. J1 stands for the invoice
    // and J2 for the receipt, where credits of 850.00 and 50.00 meet the 900.00 debit.
    b.journal("2025-03-10", "J1", {{"5500", 850, 0}, {"1000", 0, 850}});
    b.journal("2025-06-15", "J2", {{"5500", 0, 850}, {"2044", 0, 50}, {"5002", 900, 0}});
    (void)euro;
    const auto by_hand = hand->get_trial_balance("2025-01-01", "2025-12-31");
    // The net of each account is compared, so the two books may split it differently between debit
    // and credit.
    for (const char* code : {"1000", "5500", "2044", "5002"}) {
        const auto a = totals(code), h = by_hand.totals(code);
        EXPECT_EQ(a.debit - a.credit, h.debit - h.credit) << code;
    }
    ASSERT_TRUE(store->perform_year_end_closing("2025-12-31").success);
    // 850.00 of sales, 50.00 of realised gain and 20.00 from the year-end revaluation make 920.00.
    EXPECT_EQ(store->get_latest_year_end_closing()->real("net_profit_loss"), 920.0);
}

TEST_F(Settlements, AForeignInvoicePaidInPartsLeavesNoPennyOnTheControlAccount) {
    // Three lines of 33.33 EUR at 0.857 book 28.56 each, 85.68 in all, while
    // the 50.00 and 49.99 EUR received at the same rate are worth 42.85 and
    // 42.84, 85.69: the last receipt takes off only what is left.
    ASSERT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2025-03-01", 0.857).success);
    const auto saved = trade::save_document(*store, DocumentKind::invoice,
                                            {euro_customer, "2025-03-10", "", "", "", std::nullopt,
                                             {{"A", std::nullopt, 1, 33.33, "1000"},
                                              {"B", std::nullopt, 1, 33.33, "1000"},
                                              {"C", std::nullopt, 1, 33.33, "1000"}}},
                                            std::nullopt);
    ASSERT_TRUE(trade::issue_document(*store, DocumentKind::invoice, *saved.record_id).success);
    ASSERT_TRUE(receive(euro_customer, *saved.record_id, eur, 50.0, "2025-03-20").success);
    ASSERT_TRUE(receive(euro_customer, *saved.record_id, eur, 49.99, "2025-03-21").success);
    EXPECT_EQ(status(*saved.record_id), "Paid");
    // Ordering by line id gives the entries as they were written: the invoice, the first receipt,
    // the second receipt.
    const auto on_control = sql_rows(*store, 
        "SELECT j.reference, l.debit, l.credit FROM journal_entry_lines l JOIN journal_entries j "
        "ON j.id = l.journal_entry_id WHERE l.account_code = '5500' ORDER BY l.id");
    ASSERT_EQ(on_control.size(), 3u);
    EXPECT_EQ(on_control[0].real("debit"), 85.68);
    EXPECT_EQ(on_control[1].real("credit"), 42.85);
    // 85.68 - 42.85 = 42.83, although 49.99 EUR at 0.857 rounds to 42.84.
    EXPECT_EQ(on_control[2].real("credit"), 42.83);
    // The bank holds what came in at the day's rate; the 0.01 the last
    // receipt is worth over what it settles is a realised gain.
    EXPECT_EQ(totals("2044"), (AccountTotals{0.0, 0.01}));
}

TEST_F(Settlements, AReceiptEnteredInErrorIsRemovedWithItsJournalAndBankLine) {
    const auto inv = invoice(customer, 100);
    ASSERT_TRUE(receive(customer, inv, gbp, 100).success);
    const auto other = invoice(customer, 50);
    ASSERT_TRUE(receive(customer, other, gbp, 50).success);
    EXPECT_EQ(status(inv), "Paid");
    // The front of the list is the earlier receipt, RCP-0001 for 100.00. The copy keeps its id for
    // the second attempt at the end.
    const auto receipt = trade::list_money(*store, MoneyKind::receipt).front();
    ASSERT_TRUE(trade::delete_money(*store, MoneyKind::receipt, receipt.id).success);
    EXPECT_EQ(status(inv), "Issued");
    EXPECT_EQ(status(other), "Paid");
    // Both invoices still stand as debits, 100.00 + 50.00. The first receipt is taken out, not
    // reversed: a reversing entry would leave 150.00 and 100.00 on 5001 instead of 50.00 and
    // nothing.
    EXPECT_EQ(totals("5500"), (AccountTotals{150.0, 50.0}));
    EXPECT_EQ(totals("5001"), (AccountTotals{50.0, 0.0}));
    // Reads the table itself, to show that the row is gone. The other receipt keeps its number,
    // RCP-0002.
    const auto lines = sql_rows(*store, "SELECT description FROM bank_transactions");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text("description"), "Receipt RCP-0002 INV-0002");
    ASSERT_TRUE(trade::void_document(*store, DocumentKind::invoice, inv).success);  // nothing set against it now
    EXPECT_EQ(trade::delete_money(*store, MoneyKind::receipt, receipt.id).error.value_or(""), "There is no such receipt.");
}

TEST_F(Settlements, PaymentsMirrorReceipts) {
    const auto bill = trade::save_document(*store, 
        DocumentKind::bill, {supplier, "2025-04-01", "", "", "", std::nullopt, {{"Paper", std::nullopt, 1, 300, "2000"}}},
        std::nullopt);
    ASSERT_TRUE(trade::issue_document(*store, DocumentKind::bill, *bill.record_id).success);
    const auto r = trade::record_money(*store, MoneyKind::payment, {supplier, *bill.record_id, gbp, "2025-04-20", 300});
    ASSERT_TRUE(r.success) << r.error.value_or("");
    EXPECT_EQ(trade::find_document(*store, DocumentKind::bill, *bill.record_id)->status, "Paid");
    // The sides are swapped compared with a receipt: the bill credits 6000, the payment debits it,
    // and the bank goes down by 300.00.
    EXPECT_EQ(totals("6000"), (AccountTotals{300.0, 300.0}));
    EXPECT_EQ(store->get_account_balance("5001", "2025-12-31"), -300.0);
    EXPECT_EQ(listing::list_bank_lines(*store, gbp).front().description, "Payment PAY-0001 BILL-0001");
    // A bill with a payment against it cannot be voided; the payment has to be deleted first.
    EXPECT_EQ(trade::void_document(*store, DocumentKind::bill, *bill.record_id).error.value_or(""),
              "BILL-0001 has receipts, payments or credits set against it; remove those first.");
}

TEST_F(Settlements, ACreditNoteLowersWhatIsOwed) {
    const auto inv = invoice(customer, 100);
    // The last field, inv, sets the note against that invoice. It takes effect when the note is
    // issued, not when it is saved.
    const auto note = trade::save_document(*store, 
        DocumentKind::credit_note,
        {customer, "2025-03-20", "", "", "", std::nullopt, {{"Returned", std::nullopt, 1, 100, "1000"}}, inv},
        std::nullopt);
    ASSERT_TRUE(note.success) << note.error.value_or("");
    EXPECT_EQ(status(inv), "Issued");  // a draft note counts for nothing
    ASSERT_TRUE(trade::issue_document(*store, DocumentKind::credit_note, *note.record_id).success);
    EXPECT_EQ(status(inv), "Paid");
    EXPECT_EQ(store->get_account_balance("5500", "2025-12-31"), 0.0);
    // Voiding the note frees the 100.00 it had settled, so the invoice is owed in full again.
    ASSERT_TRUE(trade::void_document(*store, DocumentKind::credit_note, *note.record_id).success);
    EXPECT_EQ(status(inv), "Issued");
    EXPECT_EQ(trade::outstanding(*store, DocumentKind::invoice, inv), 100.0);

    // A second note for more than is left is refused, and stays a draft.
    ASSERT_TRUE(receive(customer, inv, gbp, 60).success);
    // 100.00 - 60.00 leaves 40.00, and this note is for 50.00. Saving accepts it, because the
    // limit is applied on issue.
    const auto more = trade::save_document(*store, 
        DocumentKind::credit_note,
        {customer, "2025-07-01", "", "", "", std::nullopt, {{"Goodwill", std::nullopt, 1, 50, "1000"}}, inv},
        std::nullopt);
    EXPECT_EQ(trade::issue_document(*store, DocumentKind::credit_note, *more.record_id).error.value_or(""),
              "More than is outstanding on INV-0001 (40.00 GBP); set the note against no document to leave it on "
              "account.");
    EXPECT_EQ(trade::find_document(*store, DocumentKind::credit_note, *more.record_id)->status, "Draft");
}

TEST_F(Settlements, WrongMoneyIsRefused) {
    const auto inv = invoice(euro_customer, 50);
    const auto draft_only = trade::save_document(*store, 
        DocumentKind::invoice, {customer, "2025-03-10", "", "", "", std::nullopt, {{"x", std::nullopt, 1, 5, "1000"}}},
        std::nullopt);
    struct Case {
        MoneyDraft draft;
        const char* message;
    };
    // The drafts reach different checks. The second uses the sterling account so that the currency
    // matches C001 and the invoice's owner is what fails. 1e-9 rounds to 0.00. 9e11 EUR is within
    // the limit itself, but at a rate of 10 it becomes 9e12 GBP. The value after the two empty
    // strings is the exchange rate, given by hand in place of the stored one.
    const Case cases[] = {
        {{euro_customer, inv, gbp, "2025-06-15", 10},
         "Money in EUR goes through a bank account in EUR; Current is in GBP."},
        {{customer, inv, gbp, "2025-06-15", 10}, "The invoice is not one of C001's."},
        {{customer, *draft_only.record_id, gbp, "2025-06-15", 5}, "DRAFT-2 is not issued."},
        {{euro_customer, inv, eur, "2025-06-15", -3}, "The amount must be above zero."},
        {{euro_customer, inv, eur, "15/06/2025", 3}, "Write the date as YYYY-MM-DD."},
        {{euro_customer, inv, 999, "2025-06-15", 3}, "Choose the bank account."},
        {{999, inv, eur, "2025-06-15", 3}, "Choose the customer."},
        // What rounds to nothing is nothing; what overflows is refused.
        {{euro_customer, inv, eur, "2025-06-15", 1e-9}, "The amount must be above zero."},
        {{euro_customer, std::nullopt, eur, "2025-06-15", 1e308, "", "", 10.0},
         "The amount must be below 1,000,000,000,000.00."},
        {{euro_customer, std::nullopt, eur, "2025-06-15", 9e11, "", "", 10.0},
         "The amount in GBP must be below 1,000,000,000,000.00."},
        {{euro_customer, std::nullopt, eur, "2025-06-15", 1, "", "", 1e308},
         "The exchange rate must be a number above zero and below 1,000,000."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trade::record_money(*store, MoneyKind::receipt, c.draft).error.value_or(""), c.message);
    }
    // After all the refusals there must be no receipt and no line on the euro account.
    EXPECT_TRUE(trade::list_money(*store, MoneyKind::receipt).empty());
    EXPECT_TRUE(listing::list_bank_lines(*store, eur).empty());
    // On account: no invoice, the customer's currency.
    ASSERT_TRUE(receive(euro_customer, std::nullopt, eur, 20).success);
    EXPECT_EQ(totals("5500"), (AccountTotals{42.5, 18.0}));  // 50 at 0.85 owed, 20 at 0.9 received
}

}  // namespace
