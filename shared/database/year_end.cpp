// Closing a financial year into one closing journal and a closing record,
// reversing it, and telling which dates a closing has locked.
//
// A closing or a reversal runs in one transaction: it is posted whole or not
// at all, also when the program is stopped half-way.
#include <iostream>
#include <unordered_map>

#include "shared/database.hpp"
#include "shared/database/results.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/database/schema_info.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"

namespace tamsadle::database {

namespace {

constexpr const char* CLOSING_REFERENCE = "YEAR-END-CLOSING";
constexpr const char* INCOME_SUMMARY = "7002";
constexpr const char* RETAINED_EARNINGS = "7001";

// Window balances of all accounts: journal lines of non-year-end entries and
// bank lines by nominal code (minus their amounts, unconverted), each summed
// in the order of the lines as SQLite's SUM would.
struct WindowBalances {
    std::unordered_map<std::string, double> journal;
    std::unordered_map<std::string, double> bank;
    double of(const std::string& code) const {
        const auto j = journal.find(code);
        const auto b = bank.find(code);
        return (j == journal.end() ? 0.0 : j->second) + (b == bank.end() ? 0.0 : b->second);
    }
};

WindowBalances window_balances(SQLite::Database& db, const std::string& start, const std::string& end) {
    WindowBalances w;
    RawStatement journal(db, "SELECT jel.account_code, jel.debit - jel.credit FROM journal_entry_lines jel "
                             "JOIN journal_entries je ON jel.journal_entry_id = je.id "
                             "WHERE je.entry_date BETWEEN ? AND ? AND (je.is_year_end IS NULL OR je.is_year_end = 0) "
                             "ORDER BY jel.id");
    journal.bind({start, end});
    while (journal.step()) {
        if (journal.is_null(1)) continue;
        w.journal[std::string(journal.text(0))] += journal.real(1);
    }
    RawStatement bank(db, "SELECT nominal_code, amount FROM bank_transactions NOT INDEXED "
                          "WHERE transaction_date BETWEEN ? AND ? AND nominal_code IS NOT NULL ORDER BY id");
    bank.bind({start, end});
    while (bank.step()) {
        if (bank.is_null(1)) continue;
        w.bank[std::string(bank.text(0))] += -bank.real(1);
    }
    return w;
}

struct Account {
    std::string code;
    std::string name;
};

std::vector<Account> active_accounts(SQLite::Database& db, const std::string& categories_sql) {
    std::vector<Account> out;
    RawStatement q(db, "SELECT code, name FROM chart_of_accounts WHERE is_active = 1 AND category IN (" +
                           categories_sql + ") ORDER BY rowid");
    while (q.step()) out.push_back({std::string(q.text(0)), std::string(q.text(1))});
    return out;
}

void add_line(SQLite::Database& db, std::int64_t journal_id, const std::string& account, double debit, double credit,
              const std::string& description) {
    sql::run(db,
             "INSERT INTO journal_entry_lines (journal_entry_id, account_code, debit, credit, description) "
             "VALUES (?, ?, ?, ?, ?)",
             {journal_id, account, debit, credit, description});
}

}  // namespace

ResultRecord DatabaseService::perform_year_end_closing(const std::string& year_end_date) {
    try {
        _ensure_connection();
        SQLite::Database& db = connection();
        if (!query("SELECT 1 FROM year_end_closings WHERE year_end_date = ?", {year_end_date}).empty()) {
            return refused("Year ending " + year_end_date + " has already been closed.");
        }
        const auto end = dates::parse_iso(year_end_date);
        if (!end) {
            return refused("The year-end date '" + year_end_date +
                                           "' is not a calendar date of the form YYYY-MM-DD.");
        }
        const std::string start =
            dates::to_iso(std::chrono::year_month_day{std::chrono::sys_days{*end} - std::chrono::days{365}});
        const std::string formatted = dates::to_day_month_year(*end);

        sql::Transaction tx(db);
        sql::run(db, "INSERT INTO journal_entries (entry_date, reference, description, is_year_end) VALUES (?, ?, ?, 1)",
                 {year_end_date, CLOSING_REFERENCE, "Year-End Closing for " + formatted});
        const std::int64_t journal_id = db.getLastInsertRowid();

        const WindowBalances window = window_balances(db, start, year_end_date);
        double total_revenue = 0.0;
        for (const auto& account : active_accounts(db, "'Income'")) {
            const double balance = window.of(account.code);
            if (balance == 0.0) continue;
            const double amount = std::abs(balance);
            total_revenue += amount;
            add_line(db, journal_id, account.code, amount, 0, "Close " + account.name + " to Income Summary");
            add_line(db, journal_id, INCOME_SUMMARY, 0, amount, "Transfer " + account.name + " to Income Summary");
        }
        double total_expenses = 0.0;
        for (const auto& account : active_accounts(db, "'Cost of Sale', 'Admin Expenses', 'Depreciation(P&L)', "
                                                       "'Finance Cost', 'Taxation(P&L)', 'Expenses'")) {
            const double balance = window.of(account.code);
            if (balance == 0.0) continue;
            const double amount = std::abs(balance);
            total_expenses += amount;
            add_line(db, journal_id, account.code, 0, amount, "Close " + account.name + " to Income Summary");
            add_line(db, journal_id, INCOME_SUMMARY, amount, 0, "Transfer " + account.name + " to Income Summary");
        }

        const FxAdjustments fx = calculate_unrealized_fx_adjustments(year_end_date);
        std::string fx_account = "2044";
        {
            RawStatement q(db, "SELECT code FROM chart_of_accounts WHERE code = '2044' OR name LIKE '%Foreign Exchange%' "
                               "OR name LIKE '%FX%' ORDER BY rowid LIMIT 1");
            if (q.step() && !q.is_null(0)) fx_account = std::string(q.text(0));
        }
        for (const auto& [coa_code, record] : fx) {
            if (std::abs(record.adjustment) < 0.01) continue;
            const std::string which = record.account_name + " (" + record.currency + ")";
            if (record.adjustment > 0) {
                add_line(db, journal_id, coa_code, record.adjustment, 0, "Year-End FX Adjustment - " + which);
                add_line(db, journal_id, fx_account, 0, record.adjustment, "Year-End FX Gain - " + which);
            } else {
                const double loss = std::abs(record.adjustment);
                add_line(db, journal_id, fx_account, loss, 0, "Year-End FX Loss - " + which);
                add_line(db, journal_id, coa_code, 0, loss, "Year-End FX Adjustment - " + which);
            }
        }

        const double net_profit = total_revenue - total_expenses;
        if (net_profit != 0.0) {
            const double amount = std::abs(net_profit);
            add_line(db, journal_id, INCOME_SUMMARY, amount, 0, "Transfer profit to Retained Earnings");
            add_line(db, journal_id, RETAINED_EARNINGS, 0, amount, "Net profit for year");
        }

        if (has_column(column_names(db, "journal_entries"), "is_locked")) {
            try {
                sql::run(db,
                         "UPDATE journal_entries SET is_locked = 1, locked_at = datetime('now'), locked_by = 'System' "
                         "WHERE entry_date <= ? AND (is_locked IS NULL OR is_locked = 0)",
                         {year_end_date});
            } catch (const SQLite::Exception& e) {
                std::cout << "Warning: Could not lock journal entries: " << e.what() << std::endl;
            }
        }

        sql::run(db, "INSERT INTO year_end_closings (year_end_date, journal_entry_id, net_profit_loss) VALUES (?, ?, ?)",
                 {year_end_date, journal_id, net_profit});
        tx.commit();

        ResultRecord result{true, std::nullopt};
        result.net_profit = net_profit;
        result.total_revenue = total_revenue;
        result.total_expenses = total_expenses;
        result.journal_entry_id = journal_id;
        return result;
    } catch (const std::exception& e) {
        return refused(std::string(e.what()));
    }
}

ResultRecord DatabaseService::reverse_year_end_closing(const std::string& year_end_date) {
    try {
        _ensure_connection();
        SQLite::Database& db = connection();
        sql::Transaction tx(db);
        const Rows closing = sql::query(db, "SELECT * FROM year_end_closings WHERE year_end_date = ?", {year_end_date});
        if (closing.empty()) return refused("No closing found for " + year_end_date);
        const Value journal_id = closing.front()["journal_entry_id"];
        sql::run(db, "DELETE FROM year_end_closings WHERE year_end_date = ?", {year_end_date});
        sql::run(db, "DELETE FROM journal_entry_lines WHERE journal_entry_id = ?", {journal_id});
        sql::run(db, "DELETE FROM journal_entries WHERE id = ?", {journal_id});
        if (has_column(column_names(db, "journal_entries"), "is_locked")) {
            try {
                sql::run(db,
                         "UPDATE journal_entries SET is_locked = 0, locked_at = NULL, locked_by = NULL "
                         "WHERE entry_date <= ?",
                         {year_end_date});
            } catch (const SQLite::Exception& e) {
                std::cout << "Warning: Could not unlock journal entries: " << e.what() << std::endl;
            }
        }
        tx.commit();
        return done();
    } catch (const std::exception& e) {
        return refused(std::string(e.what()));
    }
}

std::optional<Row> DatabaseService::get_latest_year_end_closing() {
    Rows rows = query("SELECT * FROM year_end_closings ORDER BY year_end_date DESC LIMIT 1");
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

bool DatabaseService::is_period_locked(const std::string& date) {
    const auto latest = get_latest_year_end_closing();
    if (!latest) return false;
    const auto end = latest->text("year_end_date");
    return end && date <= *end;
}

}  // namespace tamsadle::database
