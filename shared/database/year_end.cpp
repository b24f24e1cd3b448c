// Closing a financial year into one closing journal and a closing record,
// reversing it, and telling which dates a closing has locked.
//
// The closing closes: every profit-and-loss account is closed by its signed
// balance for the year as the trial balance gives it (bank lines converted at
// their own date's rate, less what receipt and payment journals carry), the
// year-end exchange differences are posted and closed too, and the result
// reaches Retained Earnings with its sign.
//
// A closing or a reversal runs in one transaction: it is posted whole or not
// at all, also when the program is stopped half-way.

#include "shared/diagnostics.hpp"
#include "shared/database.hpp"
#include "shared/money.hpp"
#include "shared/database/account_classes.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/results.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/database/schema_info.hpp"
#include "shared/database/statement.hpp"
#include "shared/dates.hpp"

namespace tamsadle::database {

namespace {

constexpr const char* CLOSING_REFERENCE = "YEAR-END-CLOSING";
constexpr const char* INCOME_SUMMARY = INCOME_SUMMARY_CODE;
constexpr const char* RETAINED_EARNINGS = RETAINED_EARNINGS_CODE;

struct Account {
    std::string code;
    std::string name;
};

std::vector<Account> active_accounts(SQLite::Database& db, const std::vector<std::string>& categories) {
    std::vector<Account> out;
    RawStatement q(db, "SELECT code, name FROM chart_of_accounts WHERE is_active = 1 AND category IN (" +
                           placeholders(categories.size()) + ") ORDER BY rowid");
    q.bind(Params(categories.begin(), categories.end()));
    while (q.step()) out.push_back({std::string(q.text(0)), std::string(q.text(1))});
    return out;
}

// The account the exchange differences are posted to: 2044, or the first
// account named for foreign exchange.
Account exchange_account(SQLite::Database& db) {
    RawStatement q(db, "SELECT code, name FROM chart_of_accounts WHERE code = '2044' OR name LIKE '%Foreign Exchange%' "
                       "OR name LIKE '%FX%' ORDER BY rowid LIMIT 1");
    if (q.step() && !q.is_null(0)) return {std::string(q.text(0)), std::string(q.text(1))};
    return {EXCHANGE_DIFFERENCES_CODE, "Foreign Exchange"};
}


}  // namespace

DatabaseService::ClosingPlan DatabaseService::plan_year_end_closing(const std::chrono::year_month_day& year_end) {
    SQLite::Database& db = connection();
    const BasicsScope basics(*this, db);  // one reading of the rates for the trial balance and the revaluation
    ClosingPlan plan;
    YearEndFigures& f = plan.figures;
    const std::string last_day = dates::to_iso(year_end);
    f.first_day = dates::to_iso(dates::first_day_of_year_ending(year_end));

    // Each profit-and-loss account is closed by its signed balance for the
    // year, as the trial balance gives it, so that it stands at zero after.
    const TrialBalance tb = get_trial_balance(f.first_day, last_day, {.exclude_year_end_closing = true});
    auto close = [&plan](const std::string& code, const std::string& name, double balance) {
        if (balance == 0.0) return;
        const std::string close_text = "Close " + name + " to Income Summary";
        const std::string transfer_text = "Transfer " + name + " to Income Summary";
        if (balance > 0) {
            plan.lines.push_back({code, 0.0, balance, close_text});
            plan.lines.push_back({INCOME_SUMMARY, balance, 0.0, transfer_text});
        } else {
            plan.lines.push_back({code, -balance, 0.0, close_text});
            plan.lines.push_back({INCOME_SUMMARY, 0.0, -balance, transfer_text});
        }
    };
    const auto income = categories_where([](const AccountClass& c) { return c.section == AccountSection::income; });
    // Every other profit-and-loss category, and older charts' expenses.
    auto spending = categories_where([](const AccountClass& c) {
        return c.profit_and_loss() && c.section != AccountSection::income;
    });
    spending.emplace_back(OLDER_EXPENSES_CATEGORY);
    for (const auto& account : active_accounts(db, income)) {
        const AccountTotals t = tb.totals(account.code);
        f.total_revenue += t.credit - t.debit;
        close(account.code, account.name, t.debit - t.credit);
    }
    for (const auto& account : active_accounts(db, spending)) {
        const AccountTotals t = tb.totals(account.code);
        f.total_expenses += t.debit - t.credit;
        close(account.code, account.name, t.debit - t.credit);
    }
    f.profit_and_loss = f.total_revenue - f.total_expenses;

    // The unrealised exchange differences at the year end, posted against
    // the exchange account and closed from it in turn.
    const Account fx_account = exchange_account(db);
    for (const auto& [coa_code, record] : calculate_unrealized_fx_adjustments(last_day)) {
        if (std::abs(record.adjustment) < 0.01) continue;
        const std::string which = record.account_name + " (" + record.currency + ")";
        if (record.adjustment > 0) {
            plan.lines.push_back({coa_code, record.adjustment, 0.0, "Year-End FX Adjustment - " + which});
            plan.lines.push_back({fx_account.code, 0.0, record.adjustment, "Year-End FX Gain - " + which});
        } else {
            const double loss = std::abs(record.adjustment);
            plan.lines.push_back({fx_account.code, loss, 0.0, "Year-End FX Loss - " + which});
            plan.lines.push_back({coa_code, 0.0, loss, "Year-End FX Adjustment - " + which});
        }
        f.exchange_difference += record.adjustment;
    }
    close(fx_account.code, fx_account.name, -f.exchange_difference);

    // The result goes to Retained Earnings with its sign.
    f.net_profit = f.profit_and_loss + f.exchange_difference;
    if (f.net_profit > 0) {
        plan.lines.push_back({INCOME_SUMMARY, f.net_profit, 0.0, "Transfer profit to Retained Earnings"});
        plan.lines.push_back({RETAINED_EARNINGS, 0.0, f.net_profit, "Net profit for year"});
    } else if (f.net_profit < 0) {
        plan.lines.push_back({RETAINED_EARNINGS, -f.net_profit, 0.0, "Net loss for year"});
        plan.lines.push_back({INCOME_SUMMARY, 0.0, -f.net_profit, "Transfer loss to Retained Earnings"});
    }
    return plan;
}

std::optional<YearEndFigures> DatabaseService::preview_year_end_closing(const std::string& year_end_date) {
    const auto end = dates::parse_iso(year_end_date);
    if (!end) return std::nullopt;
    _ensure_connection();
    return plan_year_end_closing(*end).figures;
}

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
        // A year is closed once it has ended: closing one still running
        // would lock the days still to come.
        if (year_end_date > dates::today_iso()) {
            return refused("The year ending " + year_end_date + " has not ended yet; it can be closed from " +
                           dates::to_iso(dates::day_after(*end)) + ".");
        }

        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (!sql::query(db, "SELECT 1 FROM year_end_closings WHERE year_end_date = ?", {year_end_date}).empty()) {
            return refused("Year ending " + year_end_date + " has already been closed.");
        }
        const ClosingPlan plan = plan_year_end_closing(*end);
        // Books written by other means may hold an amount no figure can be
        // made of (an infinity): the year does not close on it. The plan's
        // lines show it; only then are the entries read to name it.
        bool sound = true;
        for (const JournalLineDraft& line : plan.lines) {
            sound = sound && money::is_amount(line.debit) && money::is_amount(line.credit);
        }
        if (!sound) {
            const Rows beyond = sql::query(
                db,
                "SELECT 'The journal ' || IFNULL(NULLIF(j.reference, ''), '#' || j.id) || ' of ' || j.entry_date AS what "
                "FROM journal_entry_lines l JOIN journal_entries j ON j.id = l.journal_entry_id WHERE j.entry_date <= ?1 AND "
                "(abs(IFNULL(l.debit, 0)) >= ?2 OR abs(IFNULL(l.credit, 0)) >= ?2) UNION ALL "
                "SELECT 'The bank line ' || bt.id || ' of ' || bt.transaction_date FROM bank_transactions bt "
                "WHERE bt.transaction_date <= ?1 AND abs(IFNULL(bt.amount, 0)) >= ?2 LIMIT 1",
                {year_end_date, money::AMOUNT_LIMIT});
            return refused((beyond.empty() ? std::string("An entry") : beyond.front().text("what").value_or("An entry")) +
                           " holds an amount of " + money::format_amount(money::AMOUNT_LIMIT) +
                           " or more, or no number; correct it first.");
        }
        sql::run(db, "INSERT INTO journal_entries (entry_date, reference, description, is_year_end) VALUES (?, ?, ?, 1)",
                 {year_end_date, CLOSING_REFERENCE, "Year-End Closing for " + dates::to_day_month_year(*end)});
        const std::int64_t journal_id = db.getLastInsertRowid();
        for (const JournalLineDraft& line : plan.lines) {
            sql::add_journal_line(db, journal_id, line.account_code, line.debit, line.credit, line.description);
        }

        if (has_column(column_names(db, "journal_entries"), "is_locked")) {
            try {
                sql::run(db,
                         "UPDATE journal_entries SET is_locked = 1, locked_at = datetime('now'), locked_by = 'System' "
                         "WHERE entry_date <= ? AND (is_locked IS NULL OR is_locked = 0)",
                         {year_end_date});
            } catch (const SQLite::Exception& e) {
                diagnostics::say("Warning: Could not lock journal entries: ", e.what());
            }
        }

        const YearEndFigures& f = plan.figures;
        sql::run(db, "INSERT INTO year_end_closings (year_end_date, journal_entry_id, net_profit_loss) VALUES (?, ?, ?)",
                 {year_end_date, journal_id, f.net_profit});
        tx.commit();

        ResultRecord result;
        result.success = true;
        result.net_profit = f.net_profit;
        result.total_revenue = f.total_revenue;
        result.total_expenses = f.total_expenses;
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
        SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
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
                diagnostics::say("Warning: Could not unlock journal entries: ", e.what());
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
