// Aged debtors and creditors, statements, sales by customer and the VAT
// return, on books whose debtors are documents alone.
#include "tests/support/store_fixture.hpp"

#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "shared/reports/trading.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/trade/trade.hpp"

using namespace tamsadle;
using namespace tamsadle::test;
using database::DocumentDraft;
using database::DocumentKind;
using database::MoneyDraft;
using database::MoneyKind;
using database::PartyKind;
using reports::Cell;

namespace {

class TradingReports : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        ASSERT_TRUE(store->set_app_setting(database::DEFAULT_VAT_CODE_SETTING, "S"));
        c1 = *trade::save_party(*store, PartyKind::customer, {"C001", "Acme Ltd", "", "", "", "", "Net 30"}, std::nullopt).record_id;
        c2 = *trade::save_party(*store, PartyKind::customer, {"C002", "Zeta GmbH", "", "", "", "", "Net 30", "EUR"}, std::nullopt)
                  .record_id;
        s1 = *trade::save_party(*store, PartyKind::supplier, {"S001", "Paper Co"}, std::nullopt).record_id;
        bank = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
        ASSERT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2025-01-01", 0.85).success);

        const auto inv1 = issue(DocumentKind::invoice, {c1, "2025-06-01", "", "", "", std::nullopt, {{"Build", std::nullopt, 1, 1000.0, "1000"}}});
        receive(inv1, 500.0, "2025-07-15");
        const auto inv2 = issue(DocumentKind::invoice, {c1, "2025-11-15", "", "PO 9", "", std::nullopt, {{"Fix", std::nullopt, 1, 100.0, "1000"}}});
        DocumentDraft credit{c1, "2025-12-01", "", "", "", std::nullopt, {{"Refund", std::nullopt, 1, 50.0, "1000"}}};
        credit.settles = inv2;
        issue(DocumentKind::credit_note, credit);
        ASSERT_TRUE(trade::record_money(*store, MoneyKind::receipt, MoneyDraft{c1, std::nullopt, bank, "2025-12-10", 30.0}).success);
        issue(DocumentKind::invoice, {c2, "2025-12-20", "", "", "", std::nullopt, {{"Export", std::nullopt, 1, 1000.0, "1000"}}});
        issue(DocumentKind::bill, {s1, "2025-11-01", "", "", "", std::nullopt,
                                   {{"Paper", std::nullopt, 1, 200.0, "2000"}, {"Fine", std::nullopt, 1, 30.0, "2000", "O"}}});
    }
    std::int64_t issue(DocumentKind kind, const DocumentDraft& draft) {
        const auto saved = trade::save_document(*store, kind, draft, std::nullopt);
        EXPECT_TRUE(saved.success) << saved.error.value_or("");
        EXPECT_TRUE(trade::issue_document(*store, kind, *saved.record_id).success);
        return *saved.record_id;
    }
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
    EXPECT_EQ(aged.parties[0].bands, (std::array<double, 5>{0.0, 60.0, 0.0, 0.0, 700.0}));
    EXPECT_EQ(aged.parties[0].on_account, -30.0);
    EXPECT_EQ(aged.parties[0].total, 730.0);
    EXPECT_EQ(aged.parties[1].bands, (std::array<double, 5>{1020.0, 0.0, 0.0, 0.0, 0.0}));  // 1,200 EUR at 0.85
    EXPECT_EQ(aged.total, 1750.0);
    EXPECT_EQ(aged.overdue, 760.0);
    const auto t = store->get_trial_balance("2025-01-01", "2025-12-31").totals("5500");
    EXPECT_EQ(money::round2(t.debit - t.credit), aged.total);

    // Earlier, before the receipts: the whole first invoice, not yet due.
    const auto june = reports::aged_balances(*store, PartyKind::customer, "2025-06-30");
    EXPECT_EQ(june.total, 1200.0);
    EXPECT_EQ(june.bands[0], 1200.0);

    const auto creditors = reports::aged_balances(*store, PartyKind::supplier, "2025-12-31");
    EXPECT_EQ(creditors.total, 270.0);  // 200 + 40 VAT + 30 outside the scope
    const auto table = reports::build_report(*store, {reports::ReportKind::aged_creditors, "", "2025-12-31"});
    EXPECT_EQ(std::get<double>(table.rows.back().cells.back()), 270.0);
}

TEST_F(TradingReports, AStatementRunsFromTheBalanceBroughtForward) {
    reports::ReportRequest request{reports::ReportKind::customer_statement, "2025-07-01", "2025-12-31"};
    request.party = "C001";
    const auto table = reports::build_report(*store, request);
    std::vector<std::string> numbers;
    std::vector<double> balances;
    for (const auto& row : table.rows) {
        numbers.push_back(std::holds_alternative<std::string>(row.cells[2]) ? std::get<std::string>(row.cells[2]) : "");
        balances.push_back(std::get<double>(row.cells[6]));
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"", "RCP-0001", "INV-0002", "CN-0001", "RCP-0002", ""}));
    EXPECT_EQ(balances, (std::vector<double>{1200.0, 700.0, 820.0, 760.0, 730.0, 730.0}));
    EXPECT_EQ(table.title, "Customer Statement: C001 Acme Ltd");

    request.party = "C999";
    EXPECT_THROW(reports::build_report(*store, request), reports::ReportRefused);
    request.party.reset();
    EXPECT_THROW(reports::build_report(*store, request), reports::ReportRefused);
}

TEST_F(TradingReports, SalesByCustomerAndTheVatReturnAreAsPosted) {
    const auto sales = reports::build_report(*store, {reports::ReportKind::sales_by_customer, "2025-01-01", "2025-12-31"});
    ASSERT_EQ(sales.rows.size(), 3u);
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
    EXPECT_EQ(vat.boxes, (std::array<double, 9>{180.0, 0.0, 180.0, 40.0, 140.0, 900.0, 200.0, 0.0, 0.0}));
    const auto q4 = store->get_trial_balance("2025-10-01", "2025-12-31");
    EXPECT_EQ(money::round2(q4.totals("6040").credit - q4.totals("6040").debit), vat.boxes[0]);
    EXPECT_EQ(money::round2(q4.totals("5560").debit - q4.totals("5560").credit), vat.boxes[3]);
}

}  // namespace
