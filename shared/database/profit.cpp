// Net income of a period and retained earnings at a date, read off the
// trial balance so that they always agree with it. Each account counts with
// its sign: an income account in debit (returns, refunds) lowers revenue.

#include "shared/diagnostics.hpp"
#include "shared/database.hpp"
#include "shared/database/account_classes.hpp"
#include "shared/database/engine_support.hpp"
#include "shared/database/raw_statement.hpp"
#include "shared/money.hpp"

namespace tamsadle::database {

namespace {

// Sorts the active accounts of the chart into revenue, expenses, exchange differences and taxation
// by category, and takes each one's debits and credits from a trial balance. One shared routine
// gathers these four figures; the net income and retained earnings calls differ in the trial
// balance they hand it and in whether it prints diagnostics. They then combine the parts the same
// way, as revenue less expenses plus exchange less taxation. The lookup of the retained earnings
// account stands apart and reads only the chart.
constexpr const char* FX_ACCOUNT = EXCHANGE_DIFFERENCES_CODE;

}  // namespace

// Walks the chart rather than the trial balance, so a posting to a code that is inactive or absent
// from the chart reaches no figure. An account without postings adds zero. The four parts are left
// uncombined: revenue 1000, expenses 600, an exchange gain of 20 and taxation of 80 give the
// callers 340.
DatabaseService::ProfitFigures DatabaseService::profit_figures(const TrialBalance& tb, bool print_diagnostics) {
    SQLite::Database& db = connection();
    ProfitFigures f;
    {
        const auto income = categories_where([](const AccountClass& c) { return c.section == AccountSection::income; });
        RawStatement revenue(db, "SELECT code FROM chart_of_accounts WHERE category IN (" + placeholders(income.size()) +
                                     ") AND is_active = 1 AND code IS NOT NULL AND code != '' ORDER BY rowid");
        revenue.bind(Params(income.begin(), income.end()));
        while (revenue.step()) {
            const AccountTotals t = tb.totals(revenue.text(0));
            f.revenue += t.credit - t.debit;
        }
    }
    std::string breakdown;
    {
        // Taxation stands outside the net income.
        const auto spending = categories_where([](const AccountClass& c) {
            return c.section == AccountSection::cost_of_sales || c.section == AccountSection::expenses;
        });
        RawStatement expenses(db, "SELECT code FROM chart_of_accounts WHERE category IN (" +
                                      placeholders(spending.size()) +
                                      ") AND is_active = 1 AND code IS NOT NULL AND code != '' ORDER BY rowid");
        expenses.bind(Params(spending.begin(), spending.end()));
        while (expenses.step()) {
            const std::string_view code = expenses.text(0);
            const AccountTotals t = tb.totals(code);
            // Exchange differences are kept out of expenses and take the opposite sign, a gain
            // being positive: debit 30 and credit 50 give +20 here, where an expense would be -20.
            // Without the continue they would count twice in the result.
            if (code == FX_ACCOUNT) {
                f.foreign_exchange = t.credit - t.debit;
                continue;
            }
            const double expense = t.debit - t.credit;
            f.expenses += expense;
            // Only the printed breakdown leaves out accounts in credit or within a penny of zero;
            // their amounts are already in the total, so the listed items need not add up to it.
            if (print_diagnostics && expense > 0.01) {
                if (!breakdown.empty()) breakdown += ", ";
                breakdown += std::string(code) + ": debit=" + money::format_2f(t.debit) +
                             ", credit=" + money::format_2f(t.credit) + ", expense=" + money::format_2f(expense);
            }
        }
    }
    if (print_diagnostics) {
        if (!breakdown.empty()) diagnostics::say("DEBUG calculate_net_income expenses breakdown: ", breakdown);
        diagnostics::say("DEBUG calculate_net_income total_expenses=", money::format_2f(f.expenses));
    }
    {
        // Catches an exchange account whose category lies outside the spending sections, which the
        // loop above never meets. The figure is assigned, not added, so reading an account again
        // that the loop did find changes nothing.
        RawStatement fx(db, "SELECT 1 FROM chart_of_accounts WHERE code = ? AND is_active = 1 LIMIT 1");
        fx.bind({FX_ACCOUNT});
        if (fx.step() && std::abs(f.foreign_exchange) < 0.01) {
            const AccountTotals t = tb.totals(FX_ACCOUNT);
            f.foreign_exchange = t.credit - t.debit;
        }
    }
    {
        RawStatement taxation(db, "SELECT code FROM chart_of_accounts WHERE category = 'Taxation(P&L)' "
                                  "AND is_active = 1 AND code IS NOT NULL AND code != '' ORDER BY rowid");
        while (taxation.step()) {
            const AccountTotals t = tb.totals(taxation.text(0));
            f.taxation += t.debit - t.credit;
        }
    }
    return f;
}

NetIncome DatabaseService::calculate_net_income(const std::string& from_date, const std::string& to_date) {
    // Year-end closing journals are left out because they move the result to retained earnings,
    // which would cancel the very balances being measured.
    const TrialBalance tb = get_trial_balance(from_date, to_date, {.exclude_year_end_closing = true});
    const ProfitFigures f = profit_figures(tb, true);
    return NetIncome{f.revenue - f.expenses + f.foreign_exchange - f.taxation, f.revenue, f.expenses,
                     f.foreign_exchange, f.taxation};
}

NetIncome DatabaseService::net_income_figures(const std::string& from_date, const std::string& to_date) {
    return net_income_figures(get_trial_balance(from_date, to_date, {.exclude_year_end_closing = true}));
}

// For a caller that already holds the trial balance; it must have been read without closing
// journals, since nothing here can filter them out.
NetIncome DatabaseService::net_income_figures(const TrialBalance& period_without_closings) {
    const ProfitFigures f = profit_figures(period_without_closings, false);
    return NetIncome{f.revenue - f.expenses + f.foreign_exchange - f.taxation, f.revenue, f.expenses,
                     f.foreign_exchange, f.taxation};
}

double DatabaseService::calculate_retained_earnings(const std::string& as_of_date) {
    // Takes everything up to the date, so the results of all years accumulate, closed ones
    // included.
    const TrialBalance tb = get_trial_balance("0001-01-01", as_of_date, {.period_balances_only = false, .exclude_year_end_closing = true});
    const ProfitFigures f = profit_figures(tb, false);
    return f.revenue - f.expenses + f.foreign_exchange - f.taxation;
}

std::string DatabaseService::get_retained_earnings_account() {
    _ensure_connection();
    // When several accounts match, the lowest code wins, even ahead of 7001; inactive accounts
    // match too. With no match the standard code is returned, whether or not the chart has it.
    RawStatement q(connection(), "SELECT code FROM chart_of_accounts WHERE code = '7001' "
                                 "OR name LIKE '%Retained Earnings%' ORDER BY code ASC LIMIT 1");
    if (q.step() && !q.is_null(0)) return std::string(q.text(0));
    return RETAINED_EARNINGS_CODE;
}

}  // namespace tamsadle::database
