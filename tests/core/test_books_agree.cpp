// The books agree with themselves: on random books with foreign bank
// accounts, receipts and payments, returns and refunds and a year with a
// loss, the trial balance balances, a closing closes every profit-and-loss
// account and records the year's profit and loss plus the exchange
// difference it posts, and a reversal restores every figure exactly.
#include <random>

#include "shared/money.hpp"
#include "shared/reports/reports.hpp"
#include "tests/support/ledger_builder.hpp"
#include "tests/support/store_fixture.hpp"
#include "tests/support/raw_sql.hpp"

using namespace tamsadle;
using namespace tamsadle::test;

namespace {

class BooksAgree : public StoreTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // Every account's balance at a date, closing journals included.
    std::map<std::string, double> balances(const std::string& as_of) {
        std::map<std::string, double> out;
        for (const auto& row : sql_rows(*store, "SELECT code FROM chart_of_accounts")) {
            const std::string code = *row.text("code");
            out[code] = store->get_account_balance(code, as_of);
        }
        return out;
    }
    std::vector<std::string> profit_and_loss_accounts() {
        std::vector<std::string> out;
        for (const auto& row : sql_rows(*store, 
                 "SELECT code FROM chart_of_accounts WHERE is_active = 1 AND category IN ('Income', 'Cost of Sale', "
                 "'Admin Expenses', 'Depreciation(P&L)', 'Finance Cost', 'Taxation(P&L)')")) {
            out.push_back(*row.text("code"));
        }
        return out;
    }
    double net_income(const std::string& from, const std::string& to) {
        testing::internal::CaptureStdout();
        const double n = store->calculate_net_income(from, to).net_income;
        testing::internal::GetCapturedStdout();
        return n;
    }
    // The balance sheet balances, and shows each bank account at the balance
    // the dashboard, the exchange report and the ledger give it; its retained
    // earnings are Retained Earnings plus the profit not yet closed.
    void check_agreement(const std::string& as_of) {
        SCOPED_TRACE("at " + as_of);
        const auto sheet = reports::balance_sheet(*store, as_of);
        EXPECT_EQ(sheet.balanced, true) << sheet.notes.front();
        std::map<std::string, double> on_sheet;
        double retained_on_sheet = 0.0;
        for (const auto& row : sheet.rows) {
            const auto* code = std::get_if<std::string>(&row.cells[0]);
            const auto* amount = std::get_if<double>(&row.cells[2]);
            if (row.kind == reports::RowKind::line && code && amount) on_sheet[*code] = *amount;
            if (std::get_if<std::string>(&row.cells[1]) &&
                std::get<std::string>(row.cells[1]) == "Total Retained Earnings") {
                retained_on_sheet = *amount;
            }
        }
        const auto penny = [](double x) { return money::round2(x); };
        for (const auto& bank : reports::bank_balances(*store, as_of)) {
            ASSERT_TRUE(bank.coa_code && bank.booked);
            EXPECT_EQ(penny(*bank.booked), penny(on_sheet[*bank.coa_code])) << bank.name;
            EXPECT_EQ(penny(*bank.booked), store->get_account_balance(*bank.coa_code, as_of)) << bank.name;
        }
        for (const auto& [code, record] : store->calculate_unrealized_fx_adjustments(as_of)) {
            EXPECT_EQ(penny(record.balance_in_default), penny(on_sheet[code])) << code;
        }
        const auto year = reports::financial_year(*store, as_of);
        const double retained = -store->get_account_balance("7001", as_of) - store->get_account_balance("7002", as_of);
        const auto earnings = reports::retained_earnings(*store, as_of);
        EXPECT_EQ(penny(earnings.total()), penny(retained_on_sheet));
        EXPECT_NEAR(earnings.brought_forward, retained, 0.01);
        // Before the year end is closed, the year's profit is the profit and loss's.
        if (as_of != year.last_day || !store->is_period_locked(as_of)) {
            const auto pl = reports::profit_and_loss(*store, year.first_day, as_of);
            EXPECT_NEAR(earnings.profit_for_year, std::get<double>(pl.rows.back().cells[2]), 1e-6);
        }
    }
    std::unique_ptr<database::DatabaseService> store;
};

std::string random_day(std::mt19937& rng, int year) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, 1 + static_cast<int>(rng() % 12),
                  1 + static_cast<int>(rng() % 28));
    return buffer;
}

TEST_P(BooksAgree, ClosingsCloseAndReversalsRestore) {
    std::mt19937 rng(GetParam());
    store = open();
    LedgerBuilder b(*store);
    auto money = [&](int most) { return static_cast<double>(1 + rng() % (most * 100)) / 100.0; };

    for (const char* currency : {"EUR", "USD"}) {
        for (int year : {2024, 2025}) {
            for (int month = 1; month <= 12; ++month) {
                char date[16];
                std::snprintf(date, sizeof date, "%04d-%02d-01", year, month);
                b.rate(currency, date, 0.6 + static_cast<double>(rng() % 6000) / 10000.0);
            }
        }
        b.rate(currency, "2024-12-31", 0.6 + static_cast<double>(rng() % 6000) / 10000.0);
        b.rate(currency, "2025-12-31", 0.6 + static_cast<double>(rng() % 6000) / 10000.0);
    }
    const std::vector<std::pair<std::int64_t, std::string>> banks{{b.bank_account("Current", "5001", "GBP"), "5001"},
                                                                  {b.bank_account("Euro", "5002", "EUR"), "5002"},
                                                                  {b.bank_account("Dollar", "5003", "USD"), "5003"}};
    const std::vector<std::string> income{"1000", "1010", "1020"};
    const std::vector<std::string> expenses{"1500", "2050", "2060", "2044", "3500"};
    const bool loss_in_2025 = GetParam() % 2 == 1;
    int receipts = 0;
    for (int year : {2024, 2025}) {
        for (int i = 0; i < 60; ++i) {
            const std::string date = random_day(rng, year);
            const double amount = money(year == 2025 && loss_in_2025 ? 500 : 2000);
            switch (rng() % 7) {
                case 0:  // a sale on account
                    b.journal(date, "INV-" + std::to_string(i), {{"5500", amount, 0}, {income[rng() % 3], 0, amount}});
                    break;
                case 1:  // returns: an income account in debit
                    b.journal(date, "CN-" + std::to_string(i), {{"1010", amount / 4, 0}, {"5500", 0, amount / 4}});
                    break;
                case 2:  // a bill
                    b.journal(date, "BILL-" + std::to_string(i), {{expenses[rng() % 5], amount, 0}, {"6000", 0, amount}});
                    break;
                case 3:  // a refund: an expense account in credit
                    b.journal(date, "DN-" + std::to_string(i), {{"6000", amount / 5, 0}, {"2050", 0, amount / 5}});
                    break;
                case 4: {  // a receipt, carried by its journal and its statement line
                    const auto& [bank, code] = banks[rng() % 2];
                    const std::string ref = "RCP-" + std::to_string(++receipts);
                    b.journal(date, ref, {{code, amount, 0}, {"5500", 0, amount}});
                    b.bank_line(bank, date, amount, "5500", "Receipt " + ref);
                    break;
                }
                default: {  // a statement line straight to profit and loss, in any currency
                    const auto& [bank, code] = banks[rng() % 3];
                    const bool in = rng() % 2;
                    b.bank_line(bank, date, in ? amount : -amount, in ? income[rng() % 3] : expenses[rng() % 4]);
                    break;
                }
            }
        }
    }
    if (loss_in_2025) b.journal("2025-11-30", "BILL-BIG", {{"2050", 90000, 0}, {"6000", 0, 90000}});

    const auto tb = store->get_trial_balance("0001-01-01", "2025-12-31", false);
    double debit = 0, credit = 0;
    for (const auto& [code, t] : tb.entries()) {
        debit += t.debit;
        credit += t.credit;
    }
    EXPECT_NEAR(debit, credit, 1e-6);
    if (loss_in_2025) {
        EXPECT_LT(net_income("2025-01-01", "2025-12-31"), 0.0);
    }

    for (const char* day : {"2024-12-31", "2025-06-30", "2025-12-31"}) check_agreement(day);
    // The dashboard shows the profit and loss, the retained earnings and the
    // bank balances of the reports.
    const auto board = reports::dashboard(*store, "2026-12-15");
    EXPECT_EQ(board.period.year.first_day, "2025-01-01");
    EXPECT_EQ(board.income.net_income, std::get<double>(
                                           reports::profit_and_loss(*store, "2025-01-01", "2025-12-31").rows.back().cells[2]));
    EXPECT_EQ(board.retained.total(), reports::retained_earnings(*store, "2025-12-31").total());
    EXPECT_EQ(board.banks.size(), 3u);

    const auto open_books = balances("2025-12-31");
    for (const char* year_end : {"2024-12-31", "2025-12-31"}) {
        SCOPED_TRACE(year_end);
        const std::string first = std::string(year_end).substr(0, 4) + "-01-01";
        testing::internal::CaptureStdout();
        const auto preview = store->preview_year_end_closing(year_end);
        const auto closing = store->perform_year_end_closing(year_end);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(closing.success) << closing.error.value_or("");
        EXPECT_EQ(closing.net_profit, preview->net_profit);
        EXPECT_EQ(store->get_latest_year_end_closing()->real("net_profit_loss"), preview->net_profit);
        // The closing records the year's profit and loss plus the exchange difference it posts.
        EXPECT_NEAR(preview->profit_and_loss, net_income(first, year_end), 1e-6);
        EXPECT_NEAR(closing.net_profit.value(), preview->profit_and_loss + preview->exchange_difference, 1e-9);
        // Every profit-and-loss account, Income Summary and the exchange account stand at zero.
        for (const auto& code : profit_and_loss_accounts()) {
            EXPECT_NEAR(store->get_account_balance(code, year_end), 0.0, 1e-6) << code;
        }
        EXPECT_NEAR(store->get_account_balance("7002", year_end), 0.0, 1e-6);
        check_agreement(year_end);
        EXPECT_EQ(money::round2(reports::retained_earnings(*store, year_end).profit_for_year), 0.0);
        // Nothing is left to revalue at the year end.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(store->calculate_unrealized_fx_adjustments(year_end).empty());
        testing::internal::GetCapturedStdout();
    }
    // Retained Earnings hold the two years' results (an account's balance is
    // given to the penny; returns of a quarter leave fractions of a penny).
    const double both = *sql_rows(*store, "SELECT SUM(net_profit_loss) AS n FROM year_end_closings")[0].real("n");
    EXPECT_NEAR(store->get_account_balance("7001", "2025-12-31"), -both, 0.005);

    // Reversing both closings restores every figure exactly.
    ASSERT_TRUE(store->reverse_year_end_closing("2025-12-31").success);
    ASSERT_TRUE(store->reverse_year_end_closing("2024-12-31").success);
    EXPECT_EQ(balances("2025-12-31"), open_books);
    check_agreement("2025-12-31");
    EXPECT_EQ(store->get_trial_balance("0001-01-01", "2025-12-31", false), tb);
}

INSTANTIATE_TEST_SUITE_P(Seeds, BooksAgree, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
