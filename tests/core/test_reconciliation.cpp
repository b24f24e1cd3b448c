// Bank statements agreed with the books: three months of a sterling and a
// euro account (lines typed, imported and written by a receipt), what a
// finished reconciliation locks, the finder of a difference, undo, and the
// report.
#include "tests/support/store_fixture.hpp"

#include <algorithm>

#include "shared/bank/reconciliation.hpp"
#include "shared/bank/statement_import.hpp"
#include "shared/ledger/entries.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "shared/trade/trade.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

class Reconciling : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        store = open();
        ASSERT_TRUE(trade::set_books_vat_code(*store, "").success);
        gbp = *ledger::save_bank_account(*store, {"Current", "Harbour", "1", "GBP", "5001"}, std::nullopt).record_id;
        eur = *ledger::save_bank_account(*store, {"Euro", "Harbour", "2", "EUR", "5002"}, std::nullopt).record_id;
        ASSERT_TRUE(ledger::set_exchange_rate(*store, "EUR", "2025-01-01", 0.85).success);
    }
    std::int64_t line(std::int64_t account, const std::string& date, double amount, const std::string& text = "Line",
                      const std::string& nominal = "1400") {
        const auto r = ledger::add_bank_line(*store, {account, date, text, amount, nominal});
        EXPECT_TRUE(r.success) << r.error.value_or("");
        return r.record_id.value_or(0);
    }
    // Starts the statement, ticks every line to its date and finishes it.
    std::int64_t reconcile(std::int64_t account, const std::string& date, double closing) {
        const auto started = bank::start_reconciliation(*store, account, date, closing);
        EXPECT_TRUE(started.success) << started.error.value_or("");
        std::vector<std::int64_t> ids;
        for (const auto& l : bank::reconciling_lines(*store, account)) {
            if (l.date <= date) ids.push_back(l.id);
        }
        EXPECT_TRUE(bank::clear_lines(*store, account, ids, true).success);
        const auto finished = bank::finish_reconciliation(*store, account);
        EXPECT_TRUE(finished.success) << finished.error.value_or("");
        return started.record_id.value_or(0);
    }
    double own(std::int64_t account, const std::string& date) {
        return money::round2(ledger::bank_own_balances(*store, date)[account]);
    }
    std::unique_ptr<database::DatabaseService> store;
    std::int64_t gbp = 0, eur = 0;
};

TEST_F(Reconciling, ThreeMonthsOfTwoAccountsAgreeAndLockWhatTheyAgreed) {
    // Typed lines in both accounts, a receipt's line and an imported statement.
    for (const auto account : {gbp, eur}) {
        line(account, "2025-01-03", 1000.0, "Capital");
        line(account, "2025-01-20", -120.5, "Rent", "2050");
        line(account, "2025-02-14", -45.99, "Stationery", "2230");
    }
    const auto acme = *trade::save_party(*store, database::PartyKind::customer, {"C001", "Acme Ltd"}, std::nullopt).record_id;
    const auto invoice = trade::save_document(
        *store, database::DocumentKind::invoice,
        {acme, "2025-02-01", "", "", "", std::nullopt, {{"Work", std::nullopt, 1, 300.0, "1000"}}}, std::nullopt);
    ASSERT_TRUE(trade::issue_document(*store, database::DocumentKind::invoice, *invoice.record_id).success);
    const auto receipt = trade::record_money(*store, database::MoneyKind::receipt,
                                             database::MoneyDraft{acme, *invoice.record_id, gbp, "2025-02-20", 300.0});
    ASSERT_TRUE(receipt.success);
    write_file(tmp / "march.qif", "!Type:Bank\nD2025-03-05\nT-60.00\nPWater Board\n^\nD2025-03-28\nT250.00\nPRefund\n^\n");
    auto preview = bank::preview_import(*store, gbp, tmp / "march.qif", {}, std::string("2230"));
    const auto imported = bank::import_statement(*store, preview);
    ASSERT_TRUE(imported.success);
    line(eur, "2025-03-10", 80.0, "Interest", "1300");
    line(gbp, "2025-04-02", 10.0, "After March");  // on no statement yet

    // Each month's statement agrees; each opens at the last one's closing.
    for (const auto account : {gbp, eur}) {
        for (const char* month_end : {"2025-01-31", "2025-02-28", "2025-03-31"}) {
            reconcile(account, month_end, own(account, month_end));
        }
        const auto kept = bank::list_reconciliations(*store, account);
        ASSERT_EQ(kept.size(), 3u);
        EXPECT_EQ(kept[0].statement_date, "2025-03-31");
        EXPECT_EQ(kept[0].opening_balance, kept[1].closing_balance);
        EXPECT_EQ(kept[2].opening_balance, 0.0);
        EXPECT_TRUE(kept[0].finished());
    }
    EXPECT_EQ(bank::list_reconciliations(*store, eur)[0].currency, "EUR");
    EXPECT_EQ(bank::list_reconciliations(*store, eur)[0].closing_balance, 1000.0 - 120.5 - 45.99 + 80.0);

    // What a finished reconciliation agreed cannot change; its description can.
    const auto january = bank::list_reconciliations(*store, gbp)[2];
    const auto lines = sql_rows(*store, "SELECT id FROM bank_transactions WHERE bank_account_id = ? AND description = 'Rent'", {gbp});
    const std::int64_t rent_line = *lines.front().integer("id");
    const std::string held = "The bank line " + std::to_string(rent_line) + " is reconciled in reconciliation " +
                             std::to_string(january.id) +
                             " of Current (the statement of 2025-01-31); undo that reconciliation first.";
    EXPECT_EQ(ledger::replace_bank_line(*store, rent_line, {gbp, "2025-01-20", "Rent", -125.5, "2050"}).error, held);
    EXPECT_EQ(ledger::delete_bank_line(*store, rent_line).error, held);
    EXPECT_TRUE(ledger::replace_bank_line(*store, rent_line, {gbp, "2025-01-20", "Rent for January", -120.5, "2050"}).success);
    EXPECT_NE(trade::delete_money(*store, database::MoneyKind::receipt, *receipt.record_id).error.value_or("").find(
                  "is reconciled in reconciliation"),
              std::string::npos);
    EXPECT_NE(bank::undo_import(*store, *imported.record_id).error.value_or("").find("The import cannot be undone: The bank line"),
              std::string::npos);
    EXPECT_EQ(bank::start_reconciliation(*store, gbp, "2025-03-31", 0.0).error,
              "The statement's date must come after 2025-03-31, the date of the last reconciliation of Current.");

    // Undone latest first: January's line changes only once March, February
    // and January are open again.
    ASSERT_TRUE(bank::undo_reconciliation(*store, gbp).success);
    EXPECT_NE(bank::undo_reconciliation(*store, gbp).error.value_or("").find("is in progress: finish or cancel it"),
              std::string::npos);
    ASSERT_TRUE(bank::cancel_reconciliation(*store, gbp).success);
    ASSERT_TRUE(bank::undo_reconciliation(*store, gbp).success);
    ASSERT_TRUE(bank::cancel_reconciliation(*store, gbp).success);
    ASSERT_TRUE(bank::undo_reconciliation(*store, gbp).success);
    EXPECT_TRUE(ledger::replace_bank_line(*store, rent_line, {gbp, "2025-01-20", "Rent", -125.5, "2050"}).success);
    const auto status = bank::reconciliation_status(*store, gbp);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->difference, 5.0);  // the line now says 5.00 more went out than the statement shows
    EXPECT_EQ(bank::finish_reconciliation(*store, gbp).error,
              "The opening balance and the cleared lines come to 874.50; the statement's closing balance is 879.50: a "
              "difference of 5.00 remains.");
}

TEST_F(Reconciling, TheFinderNamesWhatUsuallyExplainsADifference) {
    const auto deposit = line(gbp, "2025-01-02", 500.0, "Deposit");
    const auto refund = line(gbp, "2025-01-05", 50.0, "Refund to Smith");  // the bank paid it out
    const auto charge = line(gbp, "2025-01-09", -12.0, "Bank charge", "3000");
    const auto later = line(gbp, "2025-02-03", 7.0, "February");
    auto has = [&](bank::HintKind kind, std::int64_t line_id) {
        for (const auto& h : bank::find_discrepancies(*store, gbp)) {
            if (h.kind == kind && std::find(h.lines.begin(), h.lines.end(), line_id) != h.lines.end()) return true;
        }
        return false;
    };
    auto set = [&](std::int64_t id, double amount) {
        auto draft = *listing::bank_line_draft(*store, id);
        draft.amount = amount;
        ASSERT_TRUE(ledger::replace_bank_line(*store, id, draft).success);
    };
    // The statement: 500.00 in, 50.00 and 12.00 out.
    ASSERT_TRUE(bank::start_reconciliation(*store, gbp, "2025-01-31", 438.0).success);
    ASSERT_TRUE(bank::clear_lines(*store, gbp, {deposit, refund, charge, later}, true).success);
    EXPECT_TRUE(has(bank::HintKind::after_statement, later));
    ASSERT_TRUE(bank::clear_lines(*store, gbp, {later}, false).success);
    EXPECT_EQ(bank::reconciliation_status(*store, gbp)->difference, -100.0);
    EXPECT_TRUE(has(bank::HintKind::wrong_sign, refund));
    set(refund, -50.0);
    EXPECT_EQ(bank::reconciliation_status(*store, gbp)->difference, 0.0);
    ASSERT_TRUE(bank::cancel_reconciliation(*store, gbp).success);

    // The cleaner took 46.50; the books say 45.60.
    const auto cleaner = line(gbp, "2025-01-07", -45.6, "Cleaner", "2080");
    ASSERT_TRUE(bank::start_reconciliation(*store, gbp, "2025-01-31", 391.5).success);
    ASSERT_TRUE(bank::clear_lines(*store, gbp, {deposit, refund, charge, cleaner}, true).success);
    EXPECT_EQ(bank::reconciliation_status(*store, gbp)->difference, -0.9);
    EXPECT_TRUE(has(bank::HintKind::transposed, cleaner));
    set(cleaner, -46.5);

    // The charge the statement shows, not yet ticked.
    ASSERT_TRUE(bank::clear_lines(*store, gbp, {charge}, false).success);
    EXPECT_TRUE(has(bank::HintKind::not_ticked, charge));
    ASSERT_TRUE(bank::clear_lines(*store, gbp, {charge}, true).success);
    EXPECT_TRUE(bank::find_discrepancies(*store, gbp).empty());
    EXPECT_TRUE(bank::finish_reconciliation(*store, gbp).success);
}

TEST_F(Reconciling, TheReportSetsTheBooksBesideTheBank) {
    line(gbp, "2025-01-02", 500.0, "Deposit");
    line(gbp, "2025-01-30", -80.0, "Cheque 101", "2230");  // not yet through the bank
    const auto id = bank::start_reconciliation(*store, gbp, "2025-01-31", 500.0).record_id.value_or(0);
    ASSERT_TRUE(bank::clear_lines(*store, gbp, {bank::reconciling_lines(*store, gbp)[0].id}, true).success);
    ASSERT_TRUE(bank::finish_reconciliation(*store, gbp).success);
    reports::ReportRequest request;
    request.kind = reports::ReportKind::bank_reconciliation;
    request.reconciliation = id;
    const auto table = reports::build_report(*store, request);
    EXPECT_EQ(table.title, "Bank Reconciliation: Current");
    EXPECT_EQ(table.currency, "GBP");
    ASSERT_TRUE(table.balanced);
    EXPECT_TRUE(*table.balanced);
    auto figure = [&](const std::string& text) -> std::optional<double> {
        for (const auto& r : table.rows) {
            if (r.cells.size() == 4 && std::get_if<std::string>(&r.cells[2]) && std::get<std::string>(r.cells[2]) == text) {
                if (const auto* a = std::get_if<double>(&r.cells[3])) return *a;
            }
        }
        return std::nullopt;
    };
    EXPECT_EQ(figure("Balance in the books at 2025-01-31"), 420.0);
    EXPECT_EQ(figure("Not on the statement"), -80.0);
    EXPECT_EQ(figure("Balance at the bank"), 500.0);
    EXPECT_EQ(figure("The statement's closing balance"), 500.0);
    request.reconciliation = 99;
    EXPECT_THROW(reports::build_report(*store, request), reports::ReportRefused);
}

}  // namespace
