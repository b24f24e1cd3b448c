// Reports in columns (columns.hpp): the periods of the columns, and the
// profit and loss, balance sheet and trial balance laid out in them.
#include "shared/reports/columns.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "shared/dates.hpp"
#include "shared/money.hpp"
#include "shared/reports/report_support.hpp"

namespace tamsadle::reports {

using namespace support;
using database::DatabaseService;
using database::TrialBalance;
using reports::ColumnDays;
using std::chrono::year_month_day;

namespace {

// Indexed by month number less one, so the order must stay that of the calendar.
constexpr std::array<const char*, 12> MONTH_NAMES = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Counted from the first day: a range from 2000-01-01 may end on 2049-12-31, while 2050-01-01 is
// refused. By month that allows at most 600 columns.
constexpr int LONGEST_RANGE_YEARS = 50;

// Needs a month from 1 to 12; a month of 0 would wrap below zero as an unsigned index and read
// outside the array.
std::string month_title(const year_month_day& d) {
    return std::string(MONTH_NAMES[static_cast<unsigned>(d.month()) - 1]) + " " +
           std::to_string(static_cast<int>(d.year()));
}

// "Jan 2025", "Jan-Mar 2025", "2025", "Apr 2025-Mar 2026"; else the days.
std::string period_title(const year_month_day& from, const year_month_day& to) {
    // The short titles are only for whole calendar months. A range such as 2025-04-06 to
    // 2025-07-05 fails here and is titled by its two days, so a short title never hides a cut
    // month.
    if (from.day() == std::chrono::day{1} && dates::is_month_end(to)) {
        if (from.year() == to.year() && from.month() == to.month()) return month_title(from);
        // Tested before the general same-year case below, which would otherwise title a calendar
        // year "Jan-Dec 2025".
        if (from.year() == to.year() && from.month() == std::chrono::January && to.month() == std::chrono::December) {
            return std::to_string(static_cast<int>(from.year()));
        }
        // The year is written once, by the closing month: 2025-01-01 to 2025-03-31 gives "Jan-Mar
        // 2025".
        if (from.year() == to.year()) {
            return std::string(MONTH_NAMES[static_cast<unsigned>(from.month()) - 1]) + "-" + month_title(to);
        }
        return month_title(from) + "-" + month_title(to);
    }
    return dates::to_iso(from) + " to " + dates::to_iso(to);
}

// The title is worked out from the days and the days go back to ISO text, the form in which the
// ledger ranges take them.
ColumnPeriod make_period(const year_month_day& from, const year_month_day& to) {
    return {period_title(from, to), dates::to_iso(from), dates::to_iso(to)};
}

// The range's two days, refused when it ends before it starts or spans more than fifty years.
std::pair<year_month_day, year_month_day> checked_range(const std::string& from, const std::string& to) {
    const year_month_day first = parse_date(from), last = parse_date(to);
    if (first > last) throw ReportRefused("The period from " + from + " to " + to + " ends before it starts.");
    // Whole years are counted as months from the first day, so leap days do not move the limit.
    // The test is "at or after" because the day fifty years on would already begin the fifty-first
    // year.
    if (last >= dates::add_months(first, 12 * LONGEST_RANGE_YEARS)) {
        throw ReportRefused("The period from " + from + " to " + to +
                            " spans more than fifty years; choose a shorter one.");
    }
    return {first, last};
}

int step_months(ColumnStep step) {
    switch (step) {
        case ColumnStep::month: return 1;
        case ColumnStep::quarter: return 3;
        case ColumnStep::year: return 12;
    }
    // Reached only by a value outside the three steps; it keeps the step above zero, without which
    // the loop in column_periods would not move on.
    return 1;
}

// Looks at the two ends only: 2025-01-01 to 2025-03-31 passes, 2025-01-02 to 2025-03-31 does not.
// It does not check that the days are in order, which is left to checked_range.
bool whole_months(const year_month_day& from, const year_month_day& to) {
    return from.day() == std::chrono::day{1} && dates::is_month_end(to);
}

// The columns of figures a layout asks for, each a period, and how they
// are shown: the base periods, their comparatives, totals and year to date.
struct Plan {
    // The position in this list is the column's identity: the date ranges, the trial balances and
    // the values of each row follow the same order.
    std::vector<ColumnPeriod> periods;  // the columns of figures
    // A shown column refers to figures by their index in periods. A value uses one index; a
    // difference or percentage uses two and needs no reading of its own.
    std::vector<ShownColumn> shown;     // the table's columns made of them
};

// Gives back the index and not a reference, since the list goes on growing and may move its
// elements.
std::size_t add_period(Plan& plan, ColumnPeriod period) {
    plan.periods.push_back(std::move(period));
    return plan.periods.size() - 1;
}

ColumnPeriod compared(Comparison c, const ColumnPeriod& base) {
    return c == Comparison::previous_period ? previous_period(base.from, base.to)
                                            : period_a_year_before(base.from, base.to);
}

// For a period report: the base columns (with a total of several), each
// beside its comparatives, then the year to date.
Plan period_plan(DatabaseService& books, const std::string& from, const std::string& to, const ColumnLayout& layout) {
    // The result is not needed, only the refusal: without a step the range goes straight to
    // make_period, which does not check the order of its days.
    checked_range(from, to);
    Plan plan;
    // Without a step the whole range is one base column.
    const auto bases = layout.step ? column_periods(from, to, *layout.step)
                                   : std::vector<ColumnPeriod>{make_period(parse_date(from), parse_date(to))};
    // Decided by the number of columns and not by the step: January 2025 by month also gives one
    // column, and so gets the differences and no total.
    const bool single = bases.size() == 1;
    for (const auto& base : bases) {
        const std::size_t b = add_period(plan, base);
        plan.shown.push_back({base.title, ShownColumn::Kind::value, b});
        // With one base and both comparisons the figures are 0 for the base, 1 for the previous
        // period and 2 for last year. Shown are 0, then 1 with its difference and percentage from
        // (0, 1), then 2 with those from (0, 2).
        for (const Comparison c : layout.compare) {
            const std::size_t other = add_period(plan, compared(c, base));
            plan.shown.push_back({plan.periods[other].title, ShownColumn::Kind::value, other});
            // Several base columns show their comparatives without differences and percentages;
            // these would double the columns added by each comparison.
            if (single) {
                plan.shown.push_back({"Difference", ShownColumn::Kind::difference, b, other});
                plan.shown.push_back({"%", ShownColumn::Kind::percent, b, other});
            }
        }
    }
    // The total is a period of its own over the whole range, not a sum of the columns. In a
    // cumulative trial balance each column is a running balance, so adding them would count the
    // same postings repeatedly.
    if (!single) {
        const std::size_t total = add_period(plan, {"Total", from, to});
        plan.shown.push_back({"Total", ShownColumn::Kind::value, total});
    }
    if (layout.year_to_date) {
        // The financial year is taken from the range's last day, so this column may begin before
        // or after the range does.
        const std::size_t ytd = add_period(plan, {"Year to date", financial_year(books, to).first_day, to});
        plan.shown.push_back({"Year to date", ShownColumn::Kind::value, ytd});
    }
    return plan;
}

// Each column's days: a column of figures has its period's (a cumulative
// one from the beginning of the books); a difference has none.
void set_days(ReportTable& table, const std::vector<ShownColumn>& shown,
              const std::function<std::optional<ColumnDays>(std::size_t figures)>& days_of) {
    // The two empty entries stand for the Code and Account columns, so that the days line up with
    // the table's columns. A column added in front of the figures has to be counted here too.
    table.column_days.assign(2, std::nullopt);
    for (const auto& column : shown) {
        // The index passed on is that of the figures, not of the shown column; the two part as
        // soon as a difference or percentage is shown.
        table.column_days.push_back(column.kind == ShownColumn::Kind::value ? days_of(column.a) : std::nullopt);
    }
}

// Keeps the order of the periods, on which the callers rely when they match a trial balance to its
// period by index.
std::vector<DatabaseService::DateRange> ranges_of(const Plan& plan) {
    std::vector<DatabaseService::DateRange> ranges;
    for (const auto& p : plan.periods) ranges.push_back({p.from, p.to});
    return ranges;
}

std::string heading_period(const std::string& from, const std::string& to, const ColumnLayout& layout) {
    std::string period = from + " to " + to;
    if (layout.step) {
        // Gives, for example, "2025-01-01 to 2025-12-31, by month". A budget report adds the
        // budget's name after this.
        period += layout.step == ColumnStep::month     ? ", by month"
                  : layout.step == ColumnStep::quarter ? ", by quarter"
                                                       : ", by year";
    }
    return period;
}

ReportTable profit_and_loss_columns(DatabaseService& books, const std::string& from, const std::string& to,
                                    const ColumnLayout& layout) {
    ReportTable table = report_heading(books, ReportKind::profit_and_loss, heading_period(from, to, layout));
    table.columns = {{"Code"}, {"Account"}};
    if (!layout.budget) {
        const Plan plan = period_plan(books, from, to, layout);
        // Asks for all the periods in one call, one trial balance to each range. The result has to
        // outlive the rows below, because the sources point into it.
        const auto tbs = books.get_trial_balances(ranges_of(plan), {.exclude_year_end_closing = true});
        std::vector<PnlSource> sources;
        for (const auto& tb : tbs) sources.push_back({&tb});
        lay_out(table, profit_and_loss_rows(books, chart(books), sources), plan.shown);
        // One index serves the periods, the trial balances and the sources here; the budget report
        // below has two sources to a period and must convert.
        set_days(table, plan.shown, [&](std::size_t i) {
            return ColumnDays{plan.periods[i].from, plan.periods[i].to, false};
        });
        table.notes.push_back("Closing journals are left out; exchange gains are positive, losses negative.");
        return table;
    }

    // Against a budget: each period's actual figures, the budget for its
    // months, the variance and its percentage; then the year to date.
    if (!layout.compare.empty()) {
        // Refused before any budget is looked up, since the layout below has no place for
        // comparatives and would drop them silently.
        throw ReportRefused("A budget report sets the actual figures against the budget; ask for comparisons "
                            "in a report of their own.");
    }
    const auto budget = find_budget(books, *layout.budget);
    if (!budget) throw ReportRefused("There is no budget \"" + *layout.budget + "\".");
    const auto [first, last] = checked_range(from, to);
    // Both ends are tested, but the columns may still be any step: within whole months, every
    // month, quarter or year column starts on a first and ends on a month end, as the budget's
    // months need.
    if (!whole_months(first, last)) {
        throw ReportRefused("A budget is set by month: choose a period from the first day of a month to the last "
                            "day of a month.");
    }
    // Has to live until the rows are laid out: every budget source holds a pointer to it.
    const BudgetAmounts amounts = budget_amounts(books, budget->id);
    Plan plan;
    const auto bases = layout.step ? column_periods(from, to, *layout.step)
                                   : std::vector<ColumnPeriod>{make_period(first, last)};
    const bool single = bases.size() == 1;
    std::vector<PnlSource> sources;
    std::vector<ColumnPeriod> actual_periods;
    // Adds two sources for a period, the actual figures at an even index and the budget at the odd
    // one after it. The lines that fill in the trial balances and find the days depend on this
    // pairing.
    auto add_pair = [&](const ColumnPeriod& period, const std::string& prefix, bool with_percent) {
        // Read before anything is pushed, so it is the index the actual source is about to take.
        const std::size_t actual = sources.size();
        actual_periods.push_back(period);
        sources.push_back({});  // its trial balance is filled in below
        sources.push_back({nullptr, &amounts, period.from, period.to});
        plan.shown.push_back({prefix + "Actual", ShownColumn::Kind::value, actual});
        plan.shown.push_back({prefix + "Budget", ShownColumn::Kind::value, actual + 1});
        // The actual figure comes first, so the variance is actual less budget: 120 against a
        // budget of 100 gives 20.
        plan.shown.push_back({prefix + "Variance", ShownColumn::Kind::difference, actual, actual + 1});
        if (with_percent) plan.shown.push_back({prefix + "Variance %", ShownColumn::Kind::percent, actual, actual + 1});
    };
    // One period has plain titles; several carry their period, as in "Jan 2025 Actual". January to
    // March by month gives three columns for each month and four for the year to date, thirteen
    // shown from eight sources.
    for (const auto& base : bases) add_pair(base, single ? std::string() : base.title + " ", single);
    // Added whether or not the layout asks for the year to date, and always with its percentage.
    // There is no total column in this report.
    add_pair({"Year to date", financial_year(books, to).first_day, to}, "Year to date ", true);
    std::vector<DatabaseService::DateRange> ranges;
    for (const auto& p : actual_periods) ranges.push_back({p.from, p.to});
    const auto tbs = books.get_trial_balances(ranges, {.exclude_year_end_closing = true});
    // Done only when every pair is in place and the trial balances have been read. The i-th range
    // belongs to source 2i, so the third period, i = 2, fills source 4 and leaves its budget at 5
    // alone.
    for (std::size_t i = 0; i < tbs.size(); ++i) sources[2 * i].tb = &tbs[i];
    table.title = "Budget against Actual";
    table.period += ", budget " + budget->name;
    lay_out(table, profit_and_loss_rows(books, chart(books), sources), plan.shown);
    set_days(table, plan.shown, [&](std::size_t i) -> std::optional<ColumnDays> {
        // Odd indexes are budget sources: their figures come from no postings, so the column has
        // no days. Halving an even index gives its period: source 4 is period 2.
        if (i % 2 != 0) return std::nullopt;  // a budget's column
        return ColumnDays{actual_periods[i / 2].from, actual_periods[i / 2].to, false};
    });
    table.notes.push_back("The variance is the actual figure less the budget: above the budget for income, "
                          "over it for expenses.");
    table.notes.push_back("Closing journals are left out; exchange gains are positive, losses negative.");
    return table;
}

// Both kinds share the layout. The flag changes the heading, whether the balances are of the
// period only, and the first day given to each column.
ReportTable trial_balance_columns(DatabaseService& books, bool cumulative, const std::string& from,
                                  const std::string& to, const ColumnLayout& layout) {
    ReportTable table = report_heading(books, cumulative ? ReportKind::cumulative_trial_balance : ReportKind::trial_balance,
                                       heading_period(from, to, layout));
    table.columns = {{"Code"}, {"Account"}};
    const Plan plan = period_plan(books, from, to, layout);
    // A cumulative column runs from the beginning of the books to its end.
    const auto tbs = books.get_trial_balances(ranges_of(plan), {.period_balances_only = !cumulative});
    const auto accounts = chart(books);
    // An account may have entries in one column and none in another, so the rows are the union of
    // the codes over all columns, each code once and in the order of its text.
    std::vector<std::string> codes;
    for (const auto& tb : tbs) {
        for (const auto& [code, totals] : tb.entries()) codes.push_back(code);
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    std::vector<FigureRow> rows;
    std::vector<double> totals(tbs.size(), 0.0);
    for (const auto& code : codes) {
        std::vector<double> values(tbs.size());
        for (std::size_t i = 0; i < tbs.size(); ++i) {
            const auto t = tbs[i].totals(code);
            // Signed as debit less credit: debits of 500 and credits of 120 give 380, and the
            // reverse gives -380.
            values[i] = t.debit - t.credit;
            totals[i] += values[i];
        }
        // A code with entries that the chart does not hold is still listed, since leaving it out
        // would make the rows disagree with the total.
        const ChartAccount* account = find_account(accounts, code);
        rows.push_back({RowKind::line, code, account ? account->name : "(not in the chart)", std::move(values)});
    }
    // The totals are copied, not moved, because the balance check below still reads them.
    rows.push_back({RowKind::total, std::string("Total"), "", totals});
    lay_out(table, rows, plan.shown);
    set_days(table, plan.shown, [&](std::size_t i) {
        return ColumnDays{cumulative ? BEGINNING_OF_BOOKS : plan.periods[i].from, plan.periods[i].to, false};
    });
    // Rounded to pence before the comparison, as sums of doubles can leave a trace such as 0.1 +
    // 0.2 - 0.3, which is not exactly zero. Comparatives, total and year to date are tested as
    // well as the base columns.
    table.balanced = std::all_of(totals.begin(), totals.end(), [](double t) { return money::round2(t) == 0.0; });
    table.notes.push_back("Each column shows the balance of the period's postings: debits positive, credits negative.");
    table.notes.push_back(*table.balanced ? "Debits equal credits in every column."
                                          : "Debits and credits differ in a column: its total is not zero.");
    table.notes.push_back("Year-end closing journals are left out.");
    return table;
}

ReportTable balance_sheet_columns(DatabaseService& books, const std::string& from, const std::string& to,
                                  const ColumnLayout& layout) {
    // Refused and not ignored, so that a request for it does not come back as a table without the
    // column.
    if (layout.year_to_date) {
        throw ReportRefused("The balance sheet stands at a date: year to date is for the profit and loss and the "
                            "trial balance.");
    }
    // A column at the end of each period, or at the date alone; the one
    // before a column stands on the day before its period starts.
    std::vector<ColumnPeriod> bases;
    if (layout.step) {
        if (from.empty()) throw ReportRefused("Give the first day of the period the columns divide.");
        bases = column_periods(from, to, *layout.step);
    } else {
        // Called for its check alone. The first day may be left out when there is no step, and the
        // range is then checked only if it is given.
        parse_date(to);
        if (!from.empty()) checked_range(from, to);
        bases.push_back({"at " + to, from, to});
    }
    // The list shares its name with the dates namespace. A name before the double colon is looked
    // up among namespaces and types only, so the calls below still reach the namespace.
    std::vector<std::string> dates;
    std::vector<ShownColumn> shown;
    const bool single = bases.size() == 1;
    for (const auto& base : bases) {
        dates.push_back(base.to);
        // The index of the base's own date, kept because the comparatives push further dates
        // before the differences are made.
        const std::size_t b = dates.size() - 1;
        shown.push_back({"at " + base.to, ShownColumn::Kind::value, b});
        for (const Comparison c : layout.compare) {
            std::string other;
            if (c == Comparison::last_year) {
                other = dates::to_iso(dates::a_year_before(parse_date(base.to)));
            } else {
                // Only this comparison needs the period's first day; last year's is found from the
                // date alone.
                if (base.from.empty()) {
                    throw ReportRefused("Give the period's first day to set the balance sheet beside the one before it.");
                }
                // A column for February 2025 stands at 2025-02-28 and its period starts on
                // 2025-02-01, so the one before stands at 2025-01-31.
                other = dates::to_iso(dates::day_before(parse_date(base.from)));
            }
            // The same date may be listed twice, as when February's comparative is also January's
            // column. Each entry keeps its own index and position, so the shown columns need no
            // search for a match.
            dates.push_back(other);
            shown.push_back({"at " + other, ShownColumn::Kind::value, dates.size() - 1});
            if (single) {
                shown.push_back({"Difference", ShownColumn::Kind::difference, b, dates.size() - 1});
                shown.push_back({"%", ShownColumn::Kind::percent, b, dates.size() - 1});
            }
        }
    }
    ReportTable table = report_heading(books, ReportKind::balance_sheet,
                                       layout.step ? "at the end of each " +
                                                         std::string(layout.step == ColumnStep::month     ? "month"
                                                                     : layout.step == ColumnStep::quarter ? "quarter"
                                                                                                          : "year") +
                                                         " from " + from + " to " + to
                                                   : "at " + to);
    table.columns = {{"Code"}, {"Account"}};
    const auto accounts = chart(books);
    // Returns one position for each date in the same order, duplicates included, so the indexes in
    // the shown columns fit the positions too.
    const auto positions = positions_at(books, dates, accounts);
    // Points into the positions, which must stay unmoved until the rows are laid out.
    std::vector<const Position*> at;
    for (const auto& p : positions) at.push_back(&p);
    // Passed to balance_sheet_rows and then read by add_balance_notes, so the rows have to be made
    // before the notes.
    std::vector<double> out_by;
    lay_out(table, balance_sheet_rows(accounts, at, out_by), shown);
    // Every column starts at the beginning of the books, because a balance at a date is made of
    // all the postings up to it.
    set_days(table, shown, [&](std::size_t i) { return ColumnDays{BEGINNING_OF_BOOKS, dates[i], true}; });
    add_balance_notes(table, out_by, dates);
    return table;
}

}  // namespace

// The match is exact, capitals included. An unknown name gives nothing and is not refused, which
// leaves the answer to the caller.
std::optional<ColumnStep> column_step(const std::string& name) {
    if (name == "month") return ColumnStep::month;
    if (name == "quarter") return ColumnStep::quarter;
    if (name == "year") return ColumnStep::year;
    return std::nullopt;
}

// Takes "last-year" with a hyphen; any other spelling gives nothing.
std::optional<Comparison> comparison(const std::string& name) {
    if (name == "previous") return Comparison::previous_period;
    if (name == "last-year") return Comparison::last_year;
    return std::nullopt;
}

std::vector<ColumnPeriod> column_periods(const std::string& from, const std::string& to, ColumnStep step) {
    const auto [first, last] = checked_range(from, to);
    std::vector<ColumnPeriod> out;
    const int months = step_months(step);
    // The order check above makes the first start no later than the last day, so there is always
    // at least one column. The callers rely on that when they test for a single one.
    for (int k = 0;; ++k) {
        // Counted from the range's first day each time and not from the start before it, so an
        // adjustment made for a short month does not carry into the later columns.
        const year_month_day start = dates::add_months(first, k * months);
        if (start > last) break;
        const year_month_day next = dates::add_months(first, (k + 1) * months);
        // Quarters from 2025-04-06 to 2025-12-31 end on 2025-07-05, 2025-10-05 and, cut at the
        // range's end, 2025-12-31.
        const year_month_day end = std::min(dates::day_before(next), last);
        out.push_back(make_period(start, end));
    }
    return out;
}

ColumnPeriod previous_period(const std::string& from, const std::string& to) {
    const year_month_day first = parse_date(from), last = parse_date(to);
    if (whole_months(first, last)) {
        // Both end months count, hence the one added: November 2024 to January 2025 is 12 + 1 - 11
        // + 1 = 3 months, and the period before runs from 2024-08-01 to 2024-10-31.
        const int months = (static_cast<int>(last.year()) - static_cast<int>(first.year())) * 12 +
                           static_cast<int>(static_cast<unsigned>(last.month())) -
                           static_cast<int>(static_cast<unsigned>(first.month())) + 1;
        return make_period(dates::add_months(first, -months), dates::day_before(first));
    }
    // Both end days count: 2025-04-06 to 2025-04-15 is ten days, so the period before is
    // 2025-03-27 to 2025-04-05. The sums are done on day counts, which cross month ends correctly.
    const auto days = std::chrono::sys_days{last} - std::chrono::sys_days{first} + std::chrono::days{1};
    return make_period(std::chrono::sys_days{first} - days, dates::day_before(first));
}

ColumnPeriod period_a_year_before(const std::string& from, const std::string& to) {
    const year_month_day first = parse_date(from), last = parse_date(to);
    // The first of a month stays the first, a month end stays a month end.
    return make_period(dates::add_months(first, -12), dates::a_year_before(last));
}

ReportTable report_in_columns(DatabaseService& books, ReportKind kind, const std::string& from, const std::string& to,
                              const ColumnLayout& layout) {
    // Checked first, for every kind: without it an empty layout would give a table of one plain
    // column.
    if (layout.empty()) throw ReportRefused("Choose the columns: by month, quarter or year, a comparison, the year to date or a budget.");
    // Only the profit and loss reads the budget; the other layouts would pass over it without a
    // word.
    if (layout.budget && kind != ReportKind::profit_and_loss) {
        throw ReportRefused("A budget is set against the profit and loss.");
    }
    switch (kind) {
        case ReportKind::profit_and_loss: return profit_and_loss_columns(books, from, to, layout);
        case ReportKind::trial_balance: return trial_balance_columns(books, false, from, to, layout);
        case ReportKind::cumulative_trial_balance:
            // A cumulative report may come without a first day. The last day then stands in for
            // it, so the range passes its checks as a single day; the figures still run from the
            // beginning of the books. For 2025-03-31 alone, the previous period is the one day
            // before, 2025-03-30.
            return trial_balance_columns(books, true, from.empty() ? to : from, to, layout);
        case ReportKind::balance_sheet: return balance_sheet_columns(books, from, to, layout);
        // Kinds without a column layout leave the switch and are refused below by their title.
        default: break;
    }
    throw ReportRefused("Columns are for the profit and loss, the balance sheet and the trial balance; the " +
                        report_title(kind) + " has its own.");
}

}  // namespace tamsadle::reports
