// The trial balance and the profit and loss as report tables.
#include "shared/reports/reports.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "shared/dates.hpp"
#include "shared/money.hpp"

namespace tamsadle::reports {

namespace {

using database::AccountTotals;
using database::DatabaseService;
using database::TrialBalance;

constexpr const char* FX_ACCOUNT = "2044";

struct ChartAccount {
    std::string name;
    std::string category;
    bool active = false;
};

std::map<std::string, ChartAccount> chart(DatabaseService& books) {
    std::map<std::string, ChartAccount> out;
    for (const auto& row : books.query("SELECT code, name, category, is_active FROM chart_of_accounts")) {
        const auto code = row.text("code");
        if (!code) continue;
        out[*code] = {row.text("name").value_or(""), row.text("category").value_or(""),
                      row.integer("is_active").value_or(0) == 1};
    }
    return out;
}

ReportTable headed(DatabaseService& books, ReportKind kind, std::string title, std::string period) {
    ReportTable table;
    table.kind = kind;
    table.title = std::move(title);
    table.period = std::move(period);
    if (const auto profile = books.get_company_settings()) {
        table.company = profile->text("business_name").value_or("");
        table.currency = profile->text("default_currency").value_or("GBP");
    } else {
        table.currency = "GBP";
    }
    return table;
}

// The same date a year earlier (29 February goes to 28 February).
std::string a_year_before(const std::string& date) {
    const auto d = dates::parse_iso(date);
    if (!d) return date;
    std::chrono::year_month_day earlier = *d - std::chrono::years{1};
    if (!earlier.ok()) earlier = earlier.year() / earlier.month() / std::chrono::last;
    return dates::to_iso(earlier);
}

}  // namespace

ReportTable trial_balance(DatabaseService& books, const std::string& from, const std::string& to, bool cumulative) {
    ReportTable table = headed(books, cumulative ? ReportKind::cumulative_trial_balance : ReportKind::trial_balance,
                               cumulative ? "Trial Balance (from the beginning of the books)" : "Trial Balance",
                               cumulative ? "up to " + to : from + " to " + to);
    table.columns = {{"Code"}, {"Account"}, {"Debit", ColumnType::money}, {"Credit", ColumnType::money},
                     {"Balance Dr", ColumnType::money}, {"Balance Cr", ColumnType::money}};
    const TrialBalance tb = books.get_trial_balance(from, to, !cumulative);
    const auto accounts = chart(books);
    std::vector<database::TrialBalance::Entry> entries = tb.entries();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double debit = 0, credit = 0, balance_dr = 0, balance_cr = 0;
    for (const auto& [code, totals] : entries) {
        const auto account = accounts.find(code);
        const double net = totals.debit - totals.credit;
        ReportRow row{RowKind::line,
                      {code, account == accounts.end() ? std::string("(not in the chart)") : account->second.name,
                       totals.debit, totals.credit, net > 0 ? Cell(net) : Cell(), net < 0 ? Cell(-net) : Cell()}};
        table.rows.push_back(std::move(row));
        debit += totals.debit;
        credit += totals.credit;
        (net > 0 ? balance_dr : balance_cr) += std::abs(net);
    }
    table.rows.push_back({RowKind::total, {std::string("Total"), Cell(), debit, credit, balance_dr, balance_cr}});
    const double difference = money::round2(debit - credit);
    table.notes.push_back(difference == 0.0 ? "Debits equal credits."
                                            : "Debits and credits differ by " + money::format_2f(difference) + ".");
    return table;
}

ReportTable profit_and_loss(DatabaseService& books, const std::string& from, const std::string& to) {
    const std::string before_from = a_year_before(from), before_to = a_year_before(to);
    ReportTable table = headed(books, ReportKind::profit_and_loss, "Profit and Loss", from + " to " + to);
    table.columns = {{"Code"}, {"Account"}, {from + " to " + to, ColumnType::money},
                     {before_from + " to " + before_to, ColumnType::money}};
    const TrialBalance now = books.get_trial_balance(from, to, true, true, true);
    const TrialBalance before = books.get_trial_balance(before_from, before_to, true, true, true);
    const auto accounts = chart(books);

    struct Section {
        const char* heading;
        std::vector<std::string> categories;
        bool credit_side;  // income and exchange gains count credit minus debit
    };
    // Adds the section's accounts and returns its totals for the two periods.
    auto section = [&](const Section& s, bool fx_only) -> std::pair<double, double> {
        std::vector<ReportRow> lines;
        double total_now = 0, total_before = 0;
        for (const auto& entry : accounts) {
            const std::string& code = entry.first;
            const ChartAccount& account = entry.second;
            if (!account.active) continue;
            const bool is_fx = code == FX_ACCOUNT;
            if (fx_only != is_fx) continue;
            if (!fx_only && std::find(s.categories.begin(), s.categories.end(), account.category) == s.categories.end()) {
                continue;
            }
            auto amount = [&](const TrialBalance& tb) {
                const AccountTotals t = tb.totals(code);
                return s.credit_side ? t.credit - t.debit : t.debit - t.credit;
            };
            const double a = amount(now), b = amount(before);
            if (a == 0.0 && b == 0.0) continue;
            lines.push_back({RowKind::line, {code, account.name, a, b}});
            total_now += a;
            total_before += b;
        }
        if (lines.empty()) return {0.0, 0.0};
        table.rows.push_back({RowKind::heading, {Cell(), std::string(s.heading), Cell(), Cell()}});
        for (auto& line : lines) table.rows.push_back(std::move(line));
        table.rows.push_back(
            {RowKind::subtotal, {Cell(), std::string("Total ") + s.heading, total_now, total_before}});
        return {total_now, total_before};
    };
    auto subtotal = [&](const char* title, double a, double b) {
        table.rows.push_back({RowKind::subtotal, {Cell(), std::string(title), a, b}});
    };

    const auto income = section({"Income", {"Income"}, true}, false);
    const auto cost_of_sales = section({"Cost of Sales", {"Cost of Sale"}, false}, false);
    const double gross_now = income.first - cost_of_sales.first, gross_before = income.second - cost_of_sales.second;
    subtotal("Gross Profit", gross_now, gross_before);
    const auto expenses =
        section({"Expenses", {"Admin Expenses", "Depreciation(P&L)", "Finance Cost"}, false}, false);
    const auto exchange = section({"Exchange Differences", {}, true}, true);
    const auto taxation = section({"Taxation", {"Taxation(P&L)"}, false}, false);
    const double net_now = gross_now - expenses.first + exchange.first - taxation.first;
    const double net_before = gross_before - expenses.second + exchange.second - taxation.second;
    table.rows.push_back({RowKind::total, {Cell(), std::string(net_now < 0 ? "Net Loss" : "Net Profit"), net_now, net_before}});
    table.notes.push_back("Closing journals are left out; exchange gains are positive, losses negative.");
    return table;
}

}  // namespace tamsadle::reports
