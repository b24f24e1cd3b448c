// New books started as a bookkeeper starts them: opening balances for the
// banks, the customers' and suppliers' open items and everything else; a
// quarter of trading with receipts and payments as banks make them; then
// every view of the books agrees, and the year closes only once it has ended.
#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "shared/reports/trading.hpp"
#include "tests/support/store_fixture.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::Allocation;
using database::DocumentDraft;
using database::DocumentKind;
using database::MoneyDraft;
using database::MoneyKind;
using database::OpeningBalances;
using database::PartyKind;

namespace {

// Starts books from opening balances, trades for a quarter and checks that documents, bank
// statements, aged balances, ledger and year-end result agree. SetUp creates the parties, bank
// accounts, rates and year end; a test that needs opening figures then calls
// enter_opening_balances before it trades. Invoices here carry VAT and are issued as they are
// saved. The later tests guard the links between documents and the entries they wrote, spread a
// credit note over two invoices, and read a journal made directly on a bank account's code.
class StartingBooks : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        // Sets a year end of 31 March, written day first here, while the other dates are year
        // first. The closing checks rely on it.
        ASSERT_TRUE(ledger::save_company_profile(*store, {{"business_name", std::string("Oak & Dovetail Joinery")},
                                                 {"year_end", std::string("31/03/2026")}})
                        .success);
        customer = *trade::save_party(*store, PartyKind::customer, {"C001", "Hale Builders"}, std::nullopt).record_id;
        supplier = *trade::save_party(*store, PartyKind::supplier, {"S001", "Timber Yard"}, std::nullopt).record_id;
        gbp = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
        eur = *ledger::save_bank_account(*store, {"Euro", "Harbour", "2", "EUR", "5002"}, std::nullopt).record_id;
        // Three rates for three moments: 0.85 values the opening euros, 0.86 the cash sale in May
        // and 0.87 the balance at the year end.
        ASSERT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2025-03-31", 0.85).success);
        ASSERT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2025-05-01", 0.86).success);
        ASSERT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2026-03-31", 0.87).success);
    }
    // Enters figures that balance to the penny. Debits are 12,000.00 in sterling, 2,000 EUR at
    // 0.85 = 1,700.00, invoices of 2,512.00 and machinery of 8,000.00, together 24,212.00. Credits
    // are the bill of 630.00 and 900.00, 5,000.00, 100.00 and 17,582.00, the same total. Changing
    // one amount means changing another, or the check for balance fails.
    void enter_opening_balances() {
        OpeningBalances o;
        o.start_date = "2025-04-01";
        o.bank_balances = {{gbp, 12000.0}, {eur, 2000.0}};
        o.items = {{DocumentKind::invoice, customer, "OLD-101", "2025-02-15", "2025-03-17", 1200.0},
                   {DocumentKind::invoice, customer, "OLD-102", "2025-03-10", "2025-04-09", 1312.0},
                   {DocumentKind::bill, supplier, "B-77", "2025-03-20", "2025-04-19", 630.0}};
        o.journal_lines = std::vector<database::JournalLineDraft>{{"4020", 8000, 0, "Workshop machinery"},
                                                                  {"6040", 0, 900, "VAT owed"},
                                                                  {"6500", 0, 5000, "Bank loan"},
                                                                  {"7000", 0, 100, "Share capital"},
                                                                  {"7001", 0, 17582, "Retained earnings"}};
        const auto saved = trade::save_opening_balances(*store, o);
        // An ASSERT in a helper leaves the helper alone, so after a failure here the calling test
        // still goes on.
        ASSERT_TRUE(saved.success) << saved.error.value_or("");
    }
    // Takes the amount before VAT; code S adds a fifth, so 1000 is owed as 1,200.00. The final
    // true issues the invoice in the same call, so it can be paid at once.
    std::int64_t invoice(double net, const std::string& date) {
        const auto saved = trade::save_document(*store, 
            DocumentKind::invoice, {customer, date, "", "", "", std::nullopt, {{"Joinery", std::nullopt, 1, net, "1000", "S"}}},
            std::nullopt, true);
        EXPECT_TRUE(saved.success) << saved.error.value_or("");
        return *saved.record_id;
    }
    // Looks a document up by its printed number, which must exist. Opening items keep the numbers
    // they are entered with, so the first new invoice is still INV-0001.
    std::int64_t id_of(DocumentKind kind, const std::string& number) { return trade::find_document_by_number(*store, kind, number)->id; }
    std::string status(DocumentKind kind, const std::string& number) {
        return trade::find_document_by_number(*store, kind, number)->status;
    }
    // Adds up both columns of the trial balance from the earliest date, so that the opening
    // entries are included. The sums are rounded before they are compared, because adding many
    // decimal amounts in binary leaves tiny remainders.
    void expect_balanced(const std::string& to) {
        double debit = 0, credit = 0;
        const auto balance = store->get_trial_balance("0001-01-01", to, false);
        for (const auto& [code, t] : balance.entries()) {
            debit += t.debit;
            credit += t.credit;
        }
        EXPECT_DOUBLE_EQ(money::round2(debit), money::round2(credit));
    }
    std::unique_ptr<database::DatabaseService> store;
    std::int64_t customer = 0, supplier = 0, gbp = 0, eur = 0;
};

TEST_F(StartingBooks, OpeningBalancesReachEveryViewAndTheYearClosesOnTheRealResult) {
    enter_opening_balances();
    EXPECT_TRUE(trade::check_opening_balances(*store).balanced) << trade::check_opening_balances(*store).left;
    // Opening items owe what they owe, carry no revenue or VAT.
    EXPECT_EQ(status(DocumentKind::invoice, "OLD-101"), "Issued");
    EXPECT_TRUE(trade::find_document_by_number(*store, DocumentKind::invoice, "OLD-101")->is_opening);
    // The opening entries stand on the day before the start date: 1,200.00 + 1,312.00 = 2,512.00
    // owed by customers. What is owed to suppliers is a credit and so shows as negative.
    EXPECT_EQ(store->get_account_balance("5500", "2025-03-31"), 2512.0);
    EXPECT_EQ(store->get_account_balance("6000", "2025-03-31"), -630.0);
    EXPECT_EQ(store->get_account_balance("1000", "2025-03-31"), 0.0);

    // A quarter of trading.
    const auto inv1 = invoice(1000, "2025-04-10");  // 1,200.00 with VAT
    // One transfer paying two invoices.
    auto r = trade::record_money(*store, MoneyKind::receipt,
                                 MoneyDraft{customer, std::nullopt, gbp, "2025-04-20", 2400, "BACS", "", std::nullopt,
                                            {{id_of(DocumentKind::invoice, "OLD-101"), 1200}, {inv1, 1200}}});
    ASSERT_TRUE(r.success) << r.error.value_or("");
    EXPECT_EQ(status(DocumentKind::invoice, "OLD-101"), "Paid");
    EXPECT_EQ(status(DocumentKind::invoice, "INV-0001"), "Paid");
    // An overpayment stays on account, and is set against a later invoice.
    r = trade::record_money(*store, MoneyKind::receipt,
                            MoneyDraft{customer, std::nullopt, gbp, "2025-04-25", 1400, "", "", std::nullopt,
                                       {{id_of(DocumentKind::invoice, "OLD-102"), 1312}}});
    ASSERT_TRUE(r.success) << r.error.value_or("");
    // Kept because r is used again for the next payment, while this receipt is still needed below.
    const auto overpaid = *r.record_id;
    EXPECT_EQ(status(DocumentKind::invoice, "OLD-102"), "Paid");
    EXPECT_EQ(trade::unallocated_money(*store, MoneyKind::receipt, overpaid), 88.0);
    const auto inv2 = invoice(200, "2025-05-05");  // 240.00
    // 100 is within the invoice's 240.00 but above the 88.00 the receipt has left, so the receipt
    // sets the limit. Setting the 88.00 then leaves 240.00 - 88.00 = 152.00 outstanding.
    EXPECT_EQ(trade::allocate_money(*store, MoneyKind::receipt, overpaid, {inv2, 100}, "2025-05-06").error.value_or(""),
              "RCP-0002 has 88.00 GBP on account.");
    ASSERT_TRUE(trade::allocate_money(*store, MoneyKind::receipt, overpaid, {inv2, 88}, "2025-05-06").success);
    EXPECT_EQ(trade::outstanding(*store, DocumentKind::invoice, inv2), 152.0);
    EXPECT_EQ(status(DocumentKind::invoice, "INV-0002"), "Partly paid");
    EXPECT_EQ(trade::unallocated_money(*store, MoneyKind::receipt, overpaid), 0.0);
    // A payment with the bank's charge on top.
    r = trade::record_money(*store, MoneyKind::payment, MoneyDraft{supplier, id_of(DocumentKind::bill, "B-77"), gbp, "2025-05-10",
                                                          630, "", "", std::nullopt, {}, 5.0});
    ASSERT_TRUE(r.success) << r.error.value_or("");
    EXPECT_EQ(status(DocumentKind::bill, "B-77"), "Paid");
    EXPECT_EQ(listing::list_bank_lines(*store, gbp).back().amount, -635.0);
    // A prompt-payment discount, its VAT taken back through a credit note.
    const auto inv3 = invoice(500, "2025-05-12");  // 600.00
    // 588.00 received and 12.00 of discount clear the 600.00 together. The discount becomes credit
    // note CN-0001, split as 10.00 net and 2.00 VAT, and the net part is what 1050 shows.
    r = trade::record_money(*store, MoneyKind::receipt, MoneyDraft{customer, inv3, gbp, "2025-06-01", 588, "", "", std::nullopt,
                                                          {}, 0.0, 12.0});
    ASSERT_TRUE(r.success) << r.error.value_or("");
    EXPECT_EQ(status(DocumentKind::invoice, "INV-0003"), "Paid");
    const auto note = trade::find_document_by_number(*store, DocumentKind::credit_note, "CN-0001");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->subtotal, 10.0);
    EXPECT_EQ(note->vat, 2.0);
    EXPECT_EQ(store->get_account_balance("1050", "2025-06-30"), 10.0);
    // Euros received straight into the euro account.
    ASSERT_TRUE(ledger::add_bank_line(*store, {eur, "2025-05-15", "Cash sale", 1000, "1000"}).success);

    // Aged balances agree with the control accounts.
    const auto debtors = reports::aged_balances(*store, PartyKind::customer, "2025-06-30");
    const auto creditors = reports::aged_balances(*store, PartyKind::supplier, "2025-06-30");
    EXPECT_EQ(debtors.total, store->get_account_balance("5500", "2025-06-30"));
    EXPECT_EQ(debtors.total, 152.0);
    EXPECT_EQ(creditors.total, -store->get_account_balance("6000", "2025-06-30"));
    EXPECT_EQ(creditors.total, 0.0);

    // One bank balance everywhere: the register, the dashboard's two columns,
    // the ledger.
    const auto banks = reports::bank_balances(*store, "2025-06-30");
    ASSERT_EQ(banks.size(), 2u);
    // Comes to 15,753.00: the opening balance, the two transfers, the payment with its charge, and
    // the discounted receipt at what was really received. The checks below want this same figure
    // from different sources.
    const double gbp_money = 12000 + 2400 + 1400 - 635 + 588;
    EXPECT_EQ(banks[0].own_balance, gbp_money);
    EXPECT_EQ(*banks[0].booked, gbp_money);
    EXPECT_EQ(listing::list_bank_lines(*store, gbp).back().running_balance, gbp_money);
    EXPECT_EQ(store->get_account_balance("5001", "2025-06-30"), gbp_money);
    EXPECT_EQ(banks[1].own_balance, 3000.0);
    EXPECT_EQ(listing::list_bank_lines(*store, eur).back().running_balance, 3000.0);
    // The ledger holds the euro account in sterling, each amount at its own day's rate, while the
    // statement above holds 3,000 EUR.
    EXPECT_EQ(store->get_account_balance("5002", "2025-06-30"), 1700.0 + 860.0);

    // The euro account gained 3,000 x 0.87 - 2,560 = 50.00 by the year end.
    const auto fx = store->calculate_unrealized_fx_adjustments("2026-03-31");
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx.front().second.adjustment, 50.0);
    expect_balanced("2026-03-31");

    // The dashboard's lines add up to its net income.
    const auto income = store->net_income_figures("2025-04-01", "2026-03-31");
    EXPECT_DOUBLE_EQ(income.total_revenue - income.total_expenses + income.foreign_exchange - income.taxation,
                     income.net_income);
    // Sales before VAT, less the discount and the bank charge, plus the euro sale: 2,545.00. The
    // opening invoices and bill add nothing, and the unrealised 50.00 on the euro account is not
    // in it yet.
    EXPECT_EQ(money::round2(income.net_income), 1000 + 200 + 500 - 10 - 5 + 860);

    // A year that has not ended is not closed; the one that has closes on the
    // profit and loss plus the real exchange difference.
    const auto refused = store->perform_year_end_closing("2099-03-31");
    EXPECT_EQ(refused.error.value_or(""),
              "The year ending 2099-03-31 has not ended yet; it can be closed from 2099-04-01.");
    EXPECT_TRUE(listing::list_closings(*store).empty());
    EXPECT_EQ(reports::year_end_to_close(*store, "2026-12-16"), "2026-03-31");
    const auto closed = store->perform_year_end_closing("2026-03-31");
    ASSERT_TRUE(closed.success) << closed.error.value_or("");
    // 2,545.00 + 50.00 = 2,595.00: closing brings in the exchange difference that the income
    // figures left out.
    EXPECT_EQ(money::round2(*closed.net_profit), money::round2(income.net_income + 50.0));
    // The same date gives the same answer as before the closing, so the result follows the date
    // asked about and not whether that year is closed. A date just past the next 31 March moves it
    // on a year.
    EXPECT_EQ(reports::year_end_to_close(*store, "2026-12-16"), "2026-03-31");
    EXPECT_EQ(reports::year_end_to_close(*store, "2027-04-02"), "2027-03-31");
    // Opening balances are for books whose first year is still open.
    EXPECT_TRUE(trade::opening_balances_refusal(*store).has_value());
}

// Builds one opening entry, one invoice and one receipt, tries to change what they wrote through
// the ordinary journal and bank calls, and then alters it in the database to see that the check
// notices.
TEST_F(StartingBooks, SystemEntriesChangeOnlyThroughWhatWroteThem) {
    enter_opening_balances();
    invoice(1000, "2025-04-10");
    ASSERT_TRUE(trade::record_money(*store, MoneyKind::receipt, MoneyDraft{customer, id_of(DocumentKind::invoice, "INV-0001"),
                                                                   gbp, "2025-04-20", 1200})
                    .success);
    // The check must find nothing at this point; otherwise the two differences expected at the end
    // would prove little.
    EXPECT_TRUE(ledger::check_system_entries(*store).empty());
    // Finds a journal's id by its reference, which is the number of the document or receipt that
    // wrote it. A journal with that reference must exist.
    auto journal_of = [&](const std::string& reference) {
        return *sql_rows(*store, "SELECT id FROM journal_entries WHERE reference = ?", {reference}).front().integer("id");
    };
    // Balanced and well formed, so the refusal comes from who owns the journal and not from the
    // draft.
    const database::JournalDraft changed{"2025-04-10", "INV-0001", "", {{"5500", 10, 0, ""}, {"1000", 0, 10, ""}}};
    EXPECT_EQ(ledger::replace_journal(*store, journal_of("INV-0001"), changed).error.value_or(""),
              "INV-0001's journal changes only through the invoice.");
    EXPECT_EQ(ledger::delete_journal(*store, journal_of("RCP-0001")).error.value_or(""),
              "RCP-0001's journal changes only through the receipt.");
    EXPECT_EQ(ledger::delete_journal(*store, journal_of("OPENING-BALANCES")).error.value_or(""),
              "The opening journal changes only through Opening Balances.");
    // Two lines are expected, the opening balance first and the receipt after it; the checks below
    // pick them by position.
    const auto lines = listing::list_bank_lines(*store, gbp);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines.front().is_opening);
    EXPECT_EQ(ledger::delete_bank_line(*store, lines.front().id).error.value_or(""),
              "The opening balance of Current changes only through Opening Balances.");
    EXPECT_EQ(ledger::replace_bank_line(*store, lines.back().id, {gbp, "2025-04-20", "Receipt", 700, "5500"}).error.value_or(""),
              "RCP-0001's bank line changes only through the receipt.");
    // The journal can be traced back to the kind of document that wrote it, which the refusals use
    // to say where the change belongs.
    const auto owner = ledger::journal_owner(*store, journal_of("INV-0001"));
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->document_kind, DocumentKind::invoice);

    // Money in a bank account is entered on its lines, never by journal.
    EXPECT_EQ(ledger::post_journal(*store, {"2025-04-30", "J1", "", {{"5001", 10, 0, ""}, {"1000", 0, 10, ""}}}).error.value_or(""),
              "Line 1: the account 5001 is the bank account Current; enter its money as a bank line on the Banking page.");

    // Books whose system entries were changed by other means are found out.
    sql_run(*store, "UPDATE journal_entry_lines SET credit = 10 WHERE account_code = '6040' AND journal_entry_id = ?",
                   {journal_of("INV-0001")});
    sql_run(*store, "UPDATE bank_transactions SET amount = 700 WHERE description LIKE 'Receipt RCP-0001%'");
    // The invoice's VAT is 200.00, a credit and so negative, against the 10.00 now in its journal.
    // The receipt was for 1,200.00 and its line now says 700.00. The invoice is listed before the
    // receipt.
    const auto differences = ledger::check_system_entries(*store);
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(differences[0].owner, "INV-0001");
    EXPECT_EQ(differences[0].difference, "6040: -200.00 on the invoice, -10.00 in its journal (debit positive)");
    EXPECT_EQ(differences[1].owner, "RCP-0001");
    EXPECT_EQ(differences[1].difference, "bank line: 1,200.00 on the receipt, 700.00 on the bank line");
}

TEST_F(StartingBooks, ACreditNoteOnAccountIsSetAgainstSeveralInvoicesInParts) {
    const auto first = invoice(100, "2025-04-10");   // 120.00
    const auto second = invoice(200, "2025-04-11");  // 240.00
    // Saved and issued without naming an invoice, so the whole note, 250.00 plus 50.00 VAT, waits
    // on account.
    const auto saved = trade::save_document(*store, 
        DocumentKind::credit_note,
        {customer, "2025-04-12", "", "", "", std::nullopt, {{"Returned doors", std::nullopt, 1, 250, "1000", "S"}}},
        std::nullopt, true);
    ASSERT_TRUE(saved.success) << saved.error.value_or("");
    const auto note = *saved.record_id;
    EXPECT_EQ(trade::unallocated_note(*store, DocumentKind::credit_note, note), 300.0);
    // The note could cover 150.00, but the first invoice owes just 120.00, so here the invoice
    // sets the limit.
    EXPECT_EQ(trade::allocate_note(*store, DocumentKind::credit_note, note, first, "2025-04-12", 150).error.value_or(""),
              "More than is outstanding on INV-0001 (120.00 GBP).");
    ASSERT_TRUE(trade::allocate_note(*store, DocumentKind::credit_note, note, first, "2025-04-12", 120).success);
    // The rest, all it still has.
    ASSERT_TRUE(trade::allocate_note(*store, DocumentKind::credit_note, note, second, "2025-04-13").success);
    EXPECT_EQ(status(DocumentKind::invoice, "INV-0001"), "Paid");
    EXPECT_EQ(trade::outstanding(*store, DocumentKind::invoice, second), 60.0);
    EXPECT_EQ(trade::unallocated_note(*store, DocumentKind::credit_note, note), 0.0);
    EXPECT_EQ(trade::allocate_note(*store, DocumentKind::credit_note, note, second, "2025-04-13").error.value_or(""),
              "CN-0001 has nothing left on account.");
    // Invoices of 360.00 less the note of 300.00 leave 60.00, in the aged list as on the control
    // account.
    EXPECT_EQ(reports::aged_balances(*store, PartyKind::customer, "2025-04-30").total, 60.0);
    EXPECT_EQ(store->get_account_balance("5500", "2025-04-30"), 60.0);
    expect_balanced("2025-04-30");
}

// Books written before journals on a bank account's code were refused keep
// one balance: the journal is money of the account, in its currency at the
// journal's rate, and shows no exchange difference of its own.
TEST_F(StartingBooks, AnEarlierJournalOnABankCodeIsMoneyOfTheAccount) {
    // Written by SQL because post_journal refuses a line on a bank account's code. The fixed id
    // 900 ties the two lines to their journal and lets the bank line be traced to it below.
    sql_run(*store, "INSERT INTO journal_entries (id, entry_date, reference, description) VALUES (900, '2025-03-31', 'OB', 'Opening')");
    sql_run(*store, "INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit) VALUES "
                   "(900, '5002', 1700, 0), (900, '7100', 0, 1700)");
    ASSERT_TRUE(ledger::add_bank_line(*store, {eur, "2025-04-15", "Fees", -20, "3000"}).success);
    const auto lines = listing::list_bank_lines(*store, eur);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.front().journal_entry_id, 900);
    // The journal holds 1,700.00 in sterling; at 0.85, the rate on its date, that is 2,000 EUR.
    // The 20 EUR fee then brings the running balance to 1,980.
    EXPECT_EQ(lines.front().amount, 2000.0);
    EXPECT_EQ(lines.back().running_balance, 1980.0);
    EXPECT_EQ(ledger::bank_own_balances(*store, "2025-04-30").at(eur), 1980.0);
    // 1,980 x 0.85 = 1,683.00, booked 1,700 - 17 (the fee at 0.85): no difference.
    EXPECT_TRUE(store->calculate_unrealized_fx_adjustments("2025-04-30").empty());
    // By this date the rate is 0.86, so the same 1,980 EUR is worth 1,702.80 against the 1,683.00
    // booked.
    const auto fx = store->calculate_unrealized_fx_adjustments("2025-05-31");
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx.front().second.adjustment, 19.8);  // 1,980 x (0.86 - 0.85)
}

}  // namespace
