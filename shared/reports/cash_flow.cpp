// The statement of cash flows, the cash forecast and the cash balances
// (cash_flow.hpp).
#include "shared/reports/cash_flow.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "shared/database/account_classes.hpp"
#include "shared/dates.hpp"
#include "shared/listing/listings.hpp"
#include "shared/money.hpp"
#include "shared/recurring/recurring.hpp"
#include "shared/reports/report_support.hpp"
#include "shared/trade/report_reads.hpp"

namespace tamsadle::reports {

using namespace support;
using database::DatabaseService;
using database::TrialBalance;

namespace {

// The bank and cash accounts: the category's, and every bank account's code.
std::set<std::string> cash_codes(DatabaseService& books, const std::map<std::string, ChartAccount>& accounts) {
    // A set, so a bank account whose code is also in the cash category is held, and later summed,
    // once.
    std::set<std::string> out;
    for (const auto& [code, account] : accounts) {
        const database::AccountClass* c = database::account_class(account.category);
        if (c && c->cash_activity == database::CashActivity::cash) out.insert(code);
    }
    for (const auto& bank : listing::list_bank_accounts(books)) {
        if (bank.coa_code && !bank.coa_code->empty()) out.insert(*bank.coa_code);
    }
    return out;
}

// Debits less credits, so money held is positive and an overdrawn account negative.
double cash_in(const TrialBalance& tb, const std::set<std::string>& codes) {
    double sum = 0.0;
    for (const auto& [code, totals] : tb.entries()) {
        if (codes.count(code)) sum += totals.debit - totals.credit;
    }
    return sum;
}

}  // namespace

// Turns the dates into touching ranges, sums the cash movement in each and carries a running
// total, then answers in the caller's order, repeated dates included. For 2025-03-31 and
// 2025-01-31, movements of 500 to the end of January and -120 after it give balances of 500 and
// 380, returned as 380, 500. No dates give no balances.
std::vector<double> cash_balances(DatabaseService& books, const std::vector<std::string>& dates) {
    // Checks every date before the books are read; a text that is no date throws here. The sort
    // below relies on text order being date order.
    for (const auto& d : dates) parse_date(d);
    const auto codes = cash_codes(books, chart(books));
    // The movement between each date and the one before, from one reading
    // (each posting counted once), added up date by date.
    std::vector<std::string> sorted = dates;
    std::sort(sorted.begin(), sorted.end());
    // A repeated date would make a range that starts the day after it ends.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<DatabaseService::DateRange> ranges;
    std::string from = BEGINNING_OF_BOOKS;
    for (const auto& d : sorted) {
        ranges.push_back({from, d});
        from = dates::to_iso(dates::day_after(parse_date(d)));
    }
    auto tbs = books.get_trial_balances(ranges, {});
    if (!sorted.empty()) {
        for (const auto& c : books.get_year_end_postings(BEGINNING_OF_BOOKS, sorted.back())) {
            // The first date not before the posting ends the range it falls in: with 2025-01-31
            // and 2025-03-31, a posting of 2025-02-10 goes to the second. tbs must therefore stay
            // in step with sorted.
            const auto at = std::lower_bound(sorted.begin(), sorted.end(), c.date);
            if (at != sorted.end()) tbs[static_cast<std::size_t>(at - sorted.begin())].add(c.account_code, c.debit, c.credit);
        }
    }
    std::map<std::string, double> at_date;
    double running = 0.0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        running += cash_in(tbs[i], codes);
        at_date[sorted[i]] = running;
    }
    std::vector<double> out;
    for (const auto& d : dates) out.push_back(at_date[d]);
    return out;
}

// Rests on double entry: when every entry balances, the net debit on the cash accounts equals the
// net credit on all the others. Profit and loss accounts enter through the net profit, the rest as
// lines, and the sum is then checked against the cash balances. For a credit sale of 500 with 200
// collected, the profit of 500 and the 300 rise in debtors give 200 of cash.
ReportTable cash_flow_statement(DatabaseService& books, const std::string& from, const std::string& to) {
    const auto first = parse_date(from);
    if (first > parse_date(to)) throw ReportRefused("The period from " + from + " to " + to + " ends before it starts.");
    ReportTable table = report_heading(books, ReportKind::cash_flow, from + " to " + to);
    table.columns = {{"Code"}, {"Item"}, {"Amount", ColumnType::money}};
    const auto accounts = chart(books);
    const auto codes = cash_codes(books, accounts);

    // The period's movements as the profit and loss reads them, and the
    // bank and cash balances either side of it as the balance sheet stands.
    const TrialBalance movement =
        books.get_trial_balances({{from, to}}, {.exclude_year_end_closing = true}).front();
    // Balances stand at the end of a day, so the opening is that of the day before; postings on
    // the first day belong to the movement.
    const std::string before = dates::to_iso(dates::day_before(first));
    const auto balances = cash_balances(books, {before, to});
    const double opening = balances[0], closing = balances[1];
    // The movement was read without year-end closings, while the balances include them. What they
    // posted on cash accounts is summed here, or it would turn up as unexplained.
    double closing_fx = 0.0;
    for (const auto& c : books.get_year_end_postings(from, to)) {
        if (codes.count(c.account_code)) closing_fx += c.debit - c.credit;
    }

    struct Line {
        std::string code;
        std::string name;
        double amount;
    };
    std::vector<Line> depreciation, working_capital, investing, financing;
    std::vector<std::pair<std::string, database::AccountTotals>> entries = movement.entries();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [code, totals] : entries) {
        // Cash accounts are the change being explained; a line for them would count it twice.
        if (codes.count(code)) continue;
        const ChartAccount* account = find_account(accounts, code);
        if (side_of(code, account) == Side::profit_and_loss) continue;  // in the net profit
        // Credit less debit, the reverse of cash_in: a loan credited with 1000 brings cash in,
        // +1000, and debtors debited with 300 hold it back, -300.
        const double cash_effect = totals.credit - totals.debit;
        if (cash_effect == 0.0) continue;
        const std::string name = account ? account->name : "(not in the chart)";
        const database::AccountClass* c = account ? database::account_class(account->category) : nullptr;
        // Current assets and liabilities, and accounts of no class, are working capital.
        switch (c ? c->cash_activity : database::CashActivity::operating) {
            case database::CashActivity::depreciation: depreciation.push_back({code, name, cash_effect}); break;
            case database::CashActivity::investing: investing.push_back({code, name, cash_effect}); break;
            case database::CashActivity::financing: financing.push_back({code, name, cash_effect}); break;
            default: working_capital.push_back({code, name, cash_effect}); break;
        }
    }

    const double net_profit = books.net_income_figures(movement).net_income;
    // Adds to the total it is given and does not reset it, which lets operating start from the net
    // profit.
    auto add_lines = [&](const std::vector<Line>& lines, double& total) {
        for (const auto& l : lines) {
            table.rows.push_back({RowKind::line, {l.code, l.name, l.amount}});
            total += l.amount;
        }
    };
    auto heading = [&](const char* text) { table.rows.push_back({RowKind::heading, {Cell(), std::string(text), Cell()}}); };
    auto subtotal = [&](const char* text, double amount) {
        table.rows.push_back({RowKind::subtotal, {Cell(), std::string(text), amount}});
    };

    heading("Operating activities");
    double operating = net_profit;
    table.rows.push_back({RowKind::line, {Cell(), std::string(net_profit < 0 ? "Net loss" : "Net profit"), net_profit}});
    if (!depreciation.empty()) {
        heading("Depreciation added back");
        add_lines(depreciation, operating);
    }
    if (!working_capital.empty()) {
        heading("Changes in working capital");
        add_lines(working_capital, operating);
    }
    subtotal("Net cash from operating activities", operating);
    heading("Investing activities");
    double investing_total = 0.0;
    add_lines(investing, investing_total);
    subtotal("Net cash from investing activities", investing_total);
    heading("Financing activities");
    double financing_total = 0.0;
    add_lines(financing, financing_total);
    subtotal("Net cash from financing activities", financing_total);

    const double activities = operating + investing_total + financing_total;
    double net_movement = activities;
    // Tested after rounding, so a residue of adding doubles below half a penny prints no line. It
    // then stays out of net_movement too, which keeps the printed rows and their sum in agreement.
    if (money::round2(closing_fx) != 0.0) {
        table.rows.push_back(
            {RowKind::line, {Cell(), std::string("Exchange differences on foreign currency cash"), closing_fx}});
        net_movement += closing_fx;
    }
    // With an opening of 1000, a closing of 1450 and a net movement of 400, 50 is unexplained.
    // Rounding to the penny keeps tiny floating-point differences from marking the statement
    // unbalanced.
    const double unexplained = money::round2(closing - opening - net_movement);
    if (unexplained != 0.0) {
        table.rows.push_back(
            {RowKind::line, {Cell(), std::string("Movement not explained by balanced entries"), unexplained}});
    }
    // Adding the unexplained part makes this row the change from opening to closing even when the
    // books do not balance.
    table.rows.push_back({RowKind::subtotal,
                          {Cell(), std::string("Net increase or decrease in cash"), net_movement + unexplained}});
    table.rows.push_back({RowKind::line, {Cell(), "Cash at " + before, opening}});
    table.rows.push_back({RowKind::total, {Cell(), "Cash at " + to, closing}});
    table.balanced = unexplained == 0.0;
    table.notes.push_back("Cash is the bank and cash accounts. Amounts are cash in, positive, or out, negative.");
    table.notes.push_back(unexplained == 0.0
                              ? "The net movement equals the change in the bank and cash balances."
                              : "The books hold entries that do not balance: " + money::format_amount(unexplained) +
                                    " of the change in cash is not explained.");
    return table;
}

// Lays out the weeks, drops each expected amount into the week of its date, and only then runs the
// balance forward, since the amounts arrive by source and not by week. From 2025-01-31 the first
// week is 2025-02-01 to 2025-02-07.
CashForecast cash_forecast(DatabaseService& books, const std::string& as_of, int weeks, std::optional<double> opening) {
    const auto day = parse_date(as_of);
    CashForecast f;
    f.as_of = as_of;
    f.opening = opening ? *opening : cash_balances(books, {as_of}).front();
    std::chrono::sys_days start = std::chrono::sys_days{day} + std::chrono::days{1};
    for (int w = 0; w < weeks; ++w) {
        const auto week_end = start + std::chrono::days{6};
        f.weeks.push_back({dates::to_iso(std::chrono::year_month_day{start}),
                           dates::to_iso(std::chrono::year_month_day{week_end})});
        start = week_end + std::chrono::days{1};
    }
    // With weeks at zero or below there is just the opening; front() and back() further down need
    // at least one week.
    if (f.weeks.empty()) return f;
    // The week a day falls in; days before the first week count in it.
    auto week_of = [&](const std::string& date) -> ForecastWeek* {
        // Weeks are in date order without gaps, so the first whose end is not before the date is
        // the one. A date after the last week gives null, and its amount is left out of the
        // forecast.
        for (auto& w : f.weeks) {
            if (date <= w.to) return &w;
        }
        return nullptr;
    };
    for (const auto& d : trade::owed_documents(books, database::PartyKind::customer, as_of)) {
        if (auto* w = week_of(d.due)) w->receipts += d.owed;
    }
    for (const auto& d : trade::owed_documents(books, database::PartyKind::supplier, as_of)) {
        if (auto* w = week_of(d.due)) w->payments -= d.owed;
    }
    for (const auto& u : recurring::upcoming(books, f.weeks.front().from, f.weeks.back().to)) {
        if (auto* w = week_of(u.date)) w->repeating += u.cash;
    }
    double balance = f.opening;
    for (auto& w : f.weeks) {
        // Payments are already negative, so all three are added: an opening of 1000 with receipts
        // 400, payments -250 and repeating -100 closes the week at 1050, where the next one
        // starts.
        balance += w.receipts + w.payments + w.repeating;
        w.closing = balance;
    }
    return f;
}

ReportTable cash_forecast_report(DatabaseService& books, const std::string& as_of) {
    const CashForecast f = cash_forecast(books, as_of);
    ReportTable table = report_heading(books, ReportKind::cash_forecast,
                                       "13 weeks from " + as_of);
    table.columns = {{"Week"},
                     {"From", ColumnType::date},
                     {"To", ColumnType::date},
                     {"Customers pay", ColumnType::money},
                     {"Suppliers paid", ColumnType::money},
                     {"Repeating entries", ColumnType::money},
                     {"Net", ColumnType::money},
                     {"Cash at the end", ColumnType::money}};
    table.rows.push_back({RowKind::line, {std::string("Now"), Cell(), as_of, Cell(), Cell(), Cell(), Cell(), f.opening}});
    double receipts = 0, payments = 0, repeating = 0;
    for (std::size_t i = 0; i < f.weeks.size(); ++i) {
        const ForecastWeek& w = f.weeks[i];
        table.rows.push_back({RowKind::line,
                              {std::to_string(i + 1), w.from, w.to, w.receipts, w.payments, w.repeating,
                               w.receipts + w.payments + w.repeating, w.closing}});
        receipts += w.receipts;
        payments += w.payments;
        repeating += w.repeating;
    }
    // The three flows are summed over the weeks, but the cash column is a balance: it takes the
    // last week's closing.
    table.rows.push_back({RowKind::total,
                          {std::string("Total"), Cell(), Cell(), receipts, payments, repeating,
                           receipts + payments + repeating, f.weeks.empty() ? f.opening : f.weeks.back().closing}});
    table.notes.push_back("From the bank and cash balance at " + as_of +
                          ": open invoices and bills by their due dates (those already due in the first week), and "
                          "the repeating entries on their dates.");
    return table;
}

}  // namespace tamsadle::reports
