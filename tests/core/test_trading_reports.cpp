// Aged debtors and creditors, statements, sales by customer and the VAT
// return, on books whose debtors are documents alone.
#include "tests/support/store_fixture.hpp"

#include <random>

#include "tests/support/raw_sql.hpp"
#include "shared/trade/report_reads.hpp"

#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "shared/reports/trading.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/trade/trade.hpp"
#include "shared/trade/vat_invoice.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::DocumentDraft;
using database::DocumentKind;
using database::MoneyDraft;
using database::MoneyKind;
using database::PartyKind;
using reports::Cell;

namespace {

// These tests set up a small set of books and check the aged balances, customer statement, sales
// by customer and VAT return against figures worked out by hand or read another way. SetUp posts
// the parties, documents and receipts through the trade and ledger calls, so the reports read
// journals made in the ordinary way. Tests then either read those books as they stand or add
// documents through issue first. Many expected figures depend on every SetUp posting, so a changed
// amount or date there moves totals in several tests.
class TradingReports : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        // Document lines that name no VAT code rely on this default, so it is set before anything
        // is issued. In 2025 it adds 20%: the first invoice, 1,000 net, comes to 1,200.
        ASSERT_TRUE(store->set_app_setting(database::DEFAULT_VAT_CODE_SETTING, "S"));
        c1 = *trade::save_party(*store, PartyKind::customer, {"C001", "Acme Ltd", "", "", "", "", "Net 30"}, std::nullopt).record_id;
        // The last field puts this customer in euros, so its documents reach the books converted
        // at the rate set below.
        c2 = *trade::save_party(*store, PartyKind::customer, {"C002", "Zeta GmbH", "", "", "", "", "Net 30", "EUR"}, std::nullopt)
                  .record_id;
        s1 = *trade::save_party(*store, PartyKind::supplier, {"S001", "Paper Co"}, std::nullopt).record_id;
        bank = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
        // The rate has to stand before the euro invoice is issued. It starts on 1 January 2025 and
        // so covers every euro document dated in that year.
        ASSERT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2025-01-01", 0.85).success);

        // Under Net 30 this falls due on 1 July 2025. The 500 received later leaves 700 owing, far
        // enough overdue by December for the oldest band.
        const auto inv1 = issue(DocumentKind::invoice, {c1, "2025-06-01", "", "", "", std::nullopt, {{"Build", std::nullopt, 1, 1000.0, "1000"}}});
        receive(inv1, 500.0, "2025-07-15");
        const auto inv2 = issue(DocumentKind::invoice, {c1, "2025-11-15", "", "PO 9", "", std::nullopt, {{"Fix", std::nullopt, 1, 100.0, "1000"}}});
        DocumentDraft credit{c1, "2025-12-01", "", "", "", std::nullopt, {{"Refund", std::nullopt, 1, 50.0, "1000"}}};
        // Setting the note against the second invoice brings that invoice down from 120 to 60,
        // where otherwise it would still show 120 owing.
        credit.settles = inv2;
        issue(DocumentKind::credit_note, credit);
        // No document is named, so the 30 stays on account: it lowers the customer's balance but
        // no invoice's.
        ASSERT_TRUE(trade::record_money(*store, MoneyKind::receipt, MoneyDraft{c1, std::nullopt, bank, "2025-12-10", 30.0}).success);
        issue(DocumentKind::invoice, {c2, "2025-12-20", "", "", "", std::nullopt, {{"Export", std::nullopt, 1, 1000.0, "1000"}}});
        // The first line takes the default code and the second names O, which carries no VAT. The
        // bill is therefore 200 + 40 + 30 = 270.
        issue(DocumentKind::bill, {s1, "2025-11-01", "", "", "", std::nullopt,
                                   {{"Paper", std::nullopt, 1, 200.0, "2000"}, {"Fine", std::nullopt, 1, 30.0, "2000", "O"}}});
    }
    // Saves a draft, then issues it, and returns the record id so that a later note or receipt can
    // point to it. The checks are EXPECT because a fatal gtest assertion can't be used in a
    // function that returns a value.
    std::int64_t issue(DocumentKind kind, const DocumentDraft& draft) {
        const auto saved = trade::save_document(*store, kind, draft, std::nullopt);
        EXPECT_TRUE(saved.success) << saved.error.value_or("");
        EXPECT_TRUE(trade::issue_document(*store, kind, *saved.record_id).success);
        return *saved.record_id;
    }
    // Always takes the money from the first customer into the sterling account, so the invoice
    // passed in must be one of that customer's.
    void receive(std::int64_t invoice, double amount, const std::string& date) {
        ASSERT_TRUE(trade::record_money(*store, MoneyKind::receipt, MoneyDraft{c1, invoice, bank, date, amount}).success);
    }
    std::unique_ptr<database::DatabaseService> store;
    std::int64_t c1 = 0, c2 = 0, s1 = 0, bank = 0;
};

TEST_F(TradingReports, AgedDebtorsAgreeWithTradeDebtors) {
    const auto aged = reports::aged_balances(*store, PartyKind::customer, "2025-12-31");
    ASSERT_EQ(aged.parties.size(), 2u);
    EXPECT_EQ(aged.parties[0].code, "C001");
    // The first band is what is not yet due. The second invoice fell due on 15 December and its 60
    // is 16 days late, in the next band, while the 700 due since July is in the last.
    EXPECT_EQ(aged.parties[0].bands, (std::array<double, 5>{0.0, 60.0, 0.0, 0.0, 700.0}));
    // Money on account is negative and kept out of the bands: 60 + 700 - 30 = 730.
    EXPECT_EQ(aged.parties[0].on_account, -30.0);
    EXPECT_EQ(aged.parties[0].total, 730.0);
    EXPECT_EQ(aged.parties[1].bands, (std::array<double, 5>{1020.0, 0.0, 0.0, 0.0, 0.0}));  // 1,200 EUR at 0.85
    EXPECT_EQ(aged.total, 1750.0);
    // Overdue adds the late bands alone, 60 + 700, without taking off the 30 on account.
    EXPECT_EQ(aged.overdue, 760.0);
    // Every posting in SetUp falls in 2025, so the year's movement on the debtors' control account
    // 5500 is its whole balance.
    const auto t = store->get_trial_balance("2025-01-01", "2025-12-31").totals("5500");
    EXPECT_EQ(money::round2(t.debit - t.credit), aged.total);

    // Earlier, before the receipts: the whole first invoice, not yet due.
    const auto june = reports::aged_balances(*store, PartyKind::customer, "2025-06-30");
    EXPECT_EQ(june.total, 1200.0);
    EXPECT_EQ(june.bands[0], 1200.0);

    const auto creditors = reports::aged_balances(*store, PartyKind::supplier, "2025-12-31");
    EXPECT_EQ(creditors.total, 270.0);  // 200 + 40 VAT + 30 outside the scope
    const auto table = reports::build_report(*store, {reports::ReportKind::aged_creditors, "", "2025-12-31"});
    // The last cell of the last row is the report's grand total.
    EXPECT_EQ(std::get<double>(table.rows.back().cells.back()), 270.0);
}

// What each document owes, as one query of that document alone adds it up:
// its journals' control lines, the money and notes set against it, less
// what was allocated to it.
std::vector<std::pair<std::int64_t, double>> owed_one_by_one(database::DatabaseService& store, bool sales, const std::string& as_of) {
    const std::string control = sales ? "5500" : "6000";
    const std::string money = sales ? "(SELECT receipt_number AS number, invoice_id AS settles FROM sales_receipts)"
                                    : "(SELECT payment_number AS number, bill_id AS settles FROM purchase_payments)";
    const std::string notes = sales ? "(SELECT credit_note_number AS number, invoice_id AS settles FROM sales_credit_notes "
                                      "WHERE IFNULL(status, 'Draft') NOT IN ('Draft', 'Void'))"
                                    : "(SELECT debit_note_number AS number, bill_id AS settles FROM purchase_debit_notes "
                                      "WHERE IFNULL(status, 'Draft') NOT IN ('Draft', 'Void'))";
    // Completes the FROM of either subquery above, whose columns are named number and settles for
    // this purpose. In SQLite CROSS JOIN also fixes the order of the joins, here from the document
    // to its journals and then to their lines.
    const std::string posted = " x CROSS JOIN journal_entries j CROSS JOIN journal_entry_lines l WHERE j.reference = x.number "
                               "AND l.journal_entry_id = j.id AND l.account_code = ?1 AND j.is_system = 1 AND j.entry_date <= ?2";
    const std::string table = sales ? "sales_invoices" : "purchase_bills";
    const std::string number = sales ? "invoice_number" : "bill_number";
    const std::string date = sales ? "invoice_date" : "bill_date";
    // Each part is wrapped in IFNULL because SUM over no rows is NULL, and a single NULL would
    // turn the whole balance into NULL. Allocations are subtracted for sales and added for
    // purchases, since a bill's balance is a credit and so negative here.
    const std::string sql =
        "SELECT d." + std::string(sales ? "customer_id" : "supplier_id") + " AS party, IFNULL((SELECT SUM(l.debit - l.credit) FROM journal_entries j CROSS JOIN journal_entry_lines l "
        "WHERE j.reference = d." + number + " AND l.journal_entry_id = j.id AND l.account_code = ?1 AND j.is_system = 1 "
        "AND j.entry_date <= ?2), 0) + IFNULL((SELECT SUM(l.debit - l.credit) FROM " + money + posted +
        " AND x.settles = d.id), 0) + IFNULL((SELECT SUM(l.debit - l.credit) FROM " + notes + posted +
        " AND x.settles = d.id), 0) " + (sales ? "-" : "+") + " IFNULL((SELECT SUM(a.booked) FROM " +
        (sales ? "sales_allocations a WHERE a.invoice_id" : "purchase_allocations a WHERE a.bill_id") +
        " = d.id AND a.allocation_date <= ?2), 0) AS booked FROM " + table + " d WHERE IFNULL(d.status, 'Draft') NOT IN "
        "('Draft', 'Void') AND d." + date + " <= ?2";
    std::vector<std::pair<std::int64_t, double>> out;
    for (const auto& r : sql_rows(store, sql, {control, as_of})) {
        // Purchases are turned round so that a debt is positive on both sides. A bill of 270 sums
        // to -270 on the control account and comes out as 270.
        const double owed = money::round2((sales ? 1.0 : -1.0) * r.real("booked").value_or(0.0));
        // Settled documents are left out, and rounding comes first so that a stray fraction of a
        // penny does not count as a debt.
        if (owed != 0.0) out.emplace_back(*r.integer("party"), owed);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(TradingReports, WhatEachDocumentOwesIsWhatItsOwnQueryGives) {
    // Awkward amounts, part payments, money on account allocated later,
    // notes, and a system journal written by hand under an invoice's number
    // whose lines' ids run backwards.
    std::mt19937 rng(7);
    const auto euro = ledger::save_bank_account(*store, {"Euro", "Harbour", "2", "EUR", "5002"}, std::nullopt);
    ASSERT_TRUE(euro.success) << euro.error.value_or("");
    std::vector<std::int64_t> invoices, bills;
    for (int i = 0; i < 30; ++i) {
        const std::string day = "2025-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10);
        // Dividing by three gives prices that rarely come out even, from 0.03 up to 3,333.30.
        const double price = money::round2(0.1 * static_cast<double>(1 + rng() % 99999) / 3.0);
        // Every third invoice goes to the euro customer, ten of the thirty, and the rest to the
        // first customer.
        const auto customer = i % 3 ? c1 : c2;
        invoices.push_back(issue(DocumentKind::invoice, {customer, day, "", "", "", std::nullopt, {{"Work", std::nullopt, 1, price, "1000"}}}));
        bills.push_back(issue(DocumentKind::bill, {s1, day, "", "", "", std::nullopt, {{"Stock", std::nullopt, 3, price, "2000"}}}));
        if (i % 2) {
            // Both amounts are part payments. With 20% VAT the invoice is 1.2 times the price
            // against a receipt of a seventh of it, and the bill is 3.6 times against a payment of
            // 1.1.
            for (const auto& [kind, party, document, amount] :
                 {std::tuple{MoneyKind::receipt, customer, invoices.back(), money::round2(price / 7.0)},
                  std::tuple{MoneyKind::payment, s1, bills.back(), money::round2(price * 1.1)}}) {
                // Euro receipts go through the euro account and everything else through the
                // sterling one.
                const auto through = party == c2 ? *euro.record_id : bank;
                const auto recorded = trade::record_money(*store, kind, MoneyDraft{party, document, through, day, amount});
                ASSERT_TRUE(recorded.success) << recorded.error.value_or("");
            }
        }
        if (i % 5 == 0) {
            DocumentDraft credit{customer, day, "", "", "", std::nullopt, {{"Back", std::nullopt, 1, price / 9.0, "1000"}}};
            credit.settles = invoices.back();
            issue(DocumentKind::credit_note, credit);
        }
    }
    // Many invoices of a third customer, so that the second's are few of the
    // books' (read by their keys) and the first's many (read with the whole).
    const auto c3 = *trade::save_party(*store, PartyKind::customer, {"C003", "Many Ltd"}, std::nullopt).record_id;
    for (int i = 0; i < 130; ++i) {
        issue(DocumentKind::invoice, {c3, "2025-02-0" + std::to_string(1 + i % 9), "", "", "", std::nullopt,
                                      {{"Small", std::nullopt, 1, 1.0 + i, "1000"}}});
    }
    const auto on_account = trade::record_money(*store, MoneyKind::receipt, MoneyDraft{c1, std::nullopt, bank, "2025-03-03", 333.33});
    ASSERT_TRUE(on_account.success);
    // Dated 4 April, this counts at the August and December dates but not at the end of March. The
    // next one, of 4 October, counts only in December.
    ASSERT_TRUE(trade::allocate_money(*store, MoneyKind::receipt, *on_account.record_id, {invoices[4], 0.37}, "2025-04-04").success);
    ASSERT_TRUE(trade::allocate_money(*store, MoneyKind::receipt, *on_account.record_id, {invoices[7], 0.07}, "2025-10-04").success);
    // The sixth invoice already has a receipt and a credit note against it, so the journal below
    // adds a further kind of posting to the same document.
    const auto number = sql_rows(*store, "SELECT invoice_number FROM sales_invoices WHERE id = ?", {invoices[5]})[0].text("invoice_number");
    // The reference query finds a document's journals by reference and is_system, so this row
    // counts towards the invoice from 5 May.
    sql_run(*store, "INSERT INTO journal_entries (id, entry_date, reference, is_system) VALUES (900000, '2025-05-05', ?, 1)", {*number});
    // The debits come to 0.30 once rounded. Floating-point sums can differ in their last bits with
    // the order of adding, and the readings below are compared exactly.
    sql_run(*store, "INSERT INTO journal_entry_lines (id, journal_entry_id, account_code, debit, credit) VALUES "
                    "(800003, 900000, '5500', 0.1, 0), (800002, 900000, '5500', 0.2, 0), (800001, 900000, '5500', 1e-9, 0)");

    for (const char* as_of : {"2025-03-31", "2025-08-15", "2025-12-31"}) {
        for (const bool sales : {true, false}) {
            std::vector<std::pair<std::int64_t, double>> owed;
            for (const auto& r : trade::owed_documents(*store, sales ? PartyKind::customer : PartyKind::supplier, as_of)) {
                owed.emplace_back(r.party, r.owed);
            }
            std::sort(owed.begin(), owed.end());
            EXPECT_EQ(owed, owed_one_by_one(*store, sales, as_of)) << as_of << (sales ? " sales" : " purchases");
            // A few parties' alone (a page of a list): each figure as the whole reading gives it.
            const PartyKind kind = sales ? PartyKind::customer : PartyKind::supplier;
            const auto whole = reports::aged_balances(*store, kind, as_of);
            for (const std::int64_t party : sales ? std::vector<std::int64_t>{c1, c2} : std::vector<std::int64_t>{s1}) {
                std::vector<std::pair<std::int64_t, double>> theirs, chosen;
                for (const auto& o : owed) {
                    if (o.first == party) theirs.push_back(o);
                }
                // The id 999 must add nothing, because the result is compared with the one party's
                // documents alone.
                for (const auto& r : trade::owed_documents(*store, kind, as_of, std::vector<std::int64_t>{party, 999})) {
                    chosen.emplace_back(r.party, r.owed);
                }
                std::sort(chosen.begin(), chosen.end());
                EXPECT_EQ(chosen, theirs) << as_of << " " << party;
                const auto alone = reports::aged_balances(*store, kind, as_of, std::vector<std::int64_t>{party});
                for (const auto& p : whole.parties) {
                    if (p.id != party) continue;
                    ASSERT_EQ(alone.parties.size(), 1u);
                    EXPECT_EQ(alone.parties[0].code, p.code);
                    EXPECT_EQ(alone.parties[0].bands, p.bands);
                    EXPECT_EQ(alone.parties[0].on_account, p.on_account);
                    EXPECT_EQ(alone.parties[0].total, p.total);
                }
            }
        }
    }
}

TEST_F(TradingReports, AStatementRunsFromTheBalanceBroughtForward) {
    // The period opens after the first invoice but before its receipt, so the statement must start
    // from 1,200 brought forward.
    reports::ReportRequest request{reports::ReportKind::customer_statement, "2025-07-01", "2025-12-31"};
    request.party = "C001";
    const auto table = reports::build_report(*store, request);
    std::vector<std::string> numbers;
    std::vector<double> balances;
    for (const auto& row : table.rows) {
        // The opening and closing rows carry no document number and are recorded as empty strings,
        // which keeps the two lists in step.
        numbers.push_back(std::holds_alternative<std::string>(row.cells[2]) ? std::get<std::string>(row.cells[2]) : "");
        balances.push_back(std::get<double>(row.cells[6]));
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"", "RCP-0001", "INV-0002", "CN-0001", "RCP-0002", ""}));
    // From 1,200 the balance runs less 500, plus 120, less 60 and less 30 to 730, and the closing
    // row repeats it.
    EXPECT_EQ(balances, (std::vector<double>{1200.0, 700.0, 820.0, 760.0, 730.0, 730.0}));
    EXPECT_EQ(table.title, "Customer Statement: C001 Acme Ltd");

    // A statement needs a customer that exists: an unknown code is refused, and so is a request
    // naming nobody.
    request.party = "C999";
    EXPECT_THROW(reports::build_report(*store, request), reports::ReportRefused);
    request.party.reset();
    EXPECT_THROW(reports::build_report(*store, request), reports::ReportRefused);
}

TEST_F(TradingReports, SalesByCustomerAndTheVatReturnAreAsPosted) {
    const auto sales = reports::build_report(*store, {reports::ReportKind::sales_by_customer, "2025-01-01", "2025-12-31"});
    ASSERT_EQ(sales.rows.size(), 3u);
    // The count is of invoices only, but the credit note still lowers the amounts: 1,000 + 100 -
    // 50 = 1,050 net.
    EXPECT_EQ(sales.rows[0].cells, (std::vector<Cell>{std::string("C001"), std::string("Acme Ltd"), std::string("2"),
                                                       1050.0, 210.0, 1260.0}));
    EXPECT_EQ(sales.rows[1].cells, (std::vector<Cell>{std::string("C002"), std::string("Zeta GmbH"), std::string("1"),
                                                       850.0, 170.0, 1020.0}));
    EXPECT_EQ(sales.rows[2].cells, (std::vector<Cell>{std::string("Total"), Cell(), std::string("3"), 1900.0, 380.0,
                                                       2280.0}));
    // The sales' net agrees with the income account they posted to.
    const auto income = store->get_trial_balance("2025-01-01", "2025-12-31").totals("1000");
    EXPECT_EQ(money::round2(income.credit - income.debit), 1900.0);

    const auto vat = reports::vat_return(*store, "2025-10-01", "2025-12-31");
    // Box 1 is 20 - 10 + 170 = 180 and box 6 is 100 - 50 + 850 = 900, with the euro invoice in
    // sterling. Box 5 is 180 - 40. The June invoice falls outside the quarter.
    EXPECT_EQ(vat.boxes, (std::array<double, 9>{180.0, 0.0, 180.0, 40.0, 140.0, 900.0, 200.0, 0.0, 0.0}));
    const auto q4 = store->get_trial_balance("2025-10-01", "2025-12-31");
    // Boxes 1 and 4 must match the quarter's movement on the two VAT accounts, 6040 for sales and
    // 5560 for purchases.
    EXPECT_EQ(money::round2(q4.totals("6040").credit - q4.totals("6040").debit), vat.boxes[0]);
    EXPECT_EQ(money::round2(q4.totals("5560").debit - q4.totals("5560").credit), vat.boxes[3]);
}

// A new row of the outside-the-scope code keeps it off the return unless
// told, and leaves earlier returns as they were whatever it says.
TEST_F(TradingReports, ANewRateOfACodeLeavesEarlierReturnsAlone) {
    // Taken before any rate is added, so the comparison at the end shows whether the new rows
    // reached back into 2025.
    const auto before = reports::vat_return(*store, "2025-10-01", "2025-12-31").boxes;
    ASSERT_TRUE(trade::set_vat_rate(*store, {"O", "Outside the scope of VAT", 0.0, "2026-01-01"}).success);
    // February lies between the two new rows, so this reads the January one, which left the flag
    // unset.
    EXPECT_FALSE(trade::vat_rate_on(*store, "O", "2026-02-01")->in_return);
    ASSERT_TRUE(trade::set_vat_rate(*store, {"O", "Outside the scope of VAT", 0.0, "2026-06-01", true}).success);
    EXPECT_TRUE(trade::vat_rate_on(*store, "O", "2026-07-01")->in_return);
    EXPECT_EQ(reports::vat_return(*store, "2025-10-01", "2025-12-31").boxes, before);
    EXPECT_EQ(before[6], 200.0);  // the fine, outside the scope, is not among the purchases
}

// A note of 20 January 2011 for a supply of December 2010 takes back VAT at
// the 17.5% its invoice charged, not the 20% in force from 4 January 2011
// (as its PDF says); a debit note likewise.
TEST_F(TradingReports, ANoteAcrossAChangeOfRateTakesItsDocumentsRate) {
    const auto invoice = issue(DocumentKind::invoice, {c1, "2010-12-15", "", "", "", std::nullopt, {{"Desk", std::nullopt, 1, 200.0, "1000"}}});
    DocumentDraft credit{c1, "2011-01-20", "", "", "", std::nullopt, {{"Desk returned", std::nullopt, 1, 200.0, "1000"}}};
    credit.settles = invoice;
    const auto note = issue(DocumentKind::credit_note, credit);
    const auto issued = trade::find_document(*store, DocumentKind::credit_note, note);
    // 17.5% of 200 is 35, where the rate on the note's own date would give 40.
    EXPECT_EQ(issued->vat, 35.0);
    EXPECT_EQ(trade::vat_statement(*store, *issued).by_rate.at(0).label, "17.5%");
    // Only the note falls in this quarter, so boxes 1, 3 and 6 are negative. Box 5 holds the size
    // of the difference without its sign, hence 35.
    EXPECT_EQ(reports::vat_return(*store, "2011-01-01", "2011-03-31").boxes,
              (std::array<double, 9>{-35.0, 0.0, -35.0, 0.0, 35.0, -200.0, 0.0, 0.0, 0.0}));  // box 5 to reclaim

    const auto bill = issue(DocumentKind::bill, {s1, "2010-12-20", "", "", "", std::nullopt, {{"Chair", std::nullopt, 1, 100.0, "2000"}}});
    DocumentDraft debit{s1, "2011-01-25", "", "", "", std::nullopt, {{"Chair returned", std::nullopt, 1, 100.0, "2000"}}};
    debit.settles = bill;
    // At the bill's rate 100 carries 17.5 of VAT, not 20.
    EXPECT_EQ(trade::find_document(*store, DocumentKind::debit_note, issue(DocumentKind::debit_note, debit))->vat, 17.5);
}

}  // namespace
