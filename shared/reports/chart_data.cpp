/*
 * Gathers the dashboard's chart series from the functions behind the reports. dashboard_charts
 * fixes the reporting period first, since the months, the cash dates and the forecast's start all
 * follow from it; monthly_figures turns each month's trial balance into income and expenses. The
 * forecast line carries on from the last cash point.
 */
#include "shared/reports/chart_data.hpp"

#include "shared/dates.hpp"
#include "shared/reports/calendar.hpp"
#include "shared/reports/cash_flow.hpp"
#include "shared/reports/columns.hpp"
#include "shared/reports/reports.hpp"

namespace tamsadle::reports {

using database::DatabaseService;

std::vector<MonthFigures> monthly_figures(DatabaseService& books, const std::string& from, const std::string& to) {
    const auto periods = column_periods(from, to, ColumnStep::month);
    std::vector<DatabaseService::DateRange> ranges;
    for (const auto& p : periods) ranges.push_back({p.from, p.to});
    // Closings are left out, because one that clears the income and expense accounts would distort
    // the month it falls in.
    const auto tbs = books.get_trial_balances(ranges, {.exclude_year_end_closing = true});
    std::vector<MonthFigures> out;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const auto figures = books.net_income_figures(tbs[i]);
        out.push_back({periods[i].title.substr(0, 3), figures.total_revenue, figures.total_expenses + figures.taxation});
    }
    return out;
}

DashboardCharts dashboard_charts(DatabaseService& books, const std::string& today) {
    // Held to the end of the function, so it spans every read below.
    const database::ReadSnapshot snapshot(books);
    DashboardCharts c;
    const ReportingPeriod period = reporting_period(books, today);
    const auto first = parse_date(period.year.first_day);
    const std::string last_year_first = dates::to_iso(dates::add_months(first, -12));
    const std::string last_year_last = dates::to_iso(dates::day_before(first));
    c.year_title = period.year.first_day.substr(0, 4);
    c.last_year_title = last_year_first.substr(0, 4);
    // Both years' months from one reading.
    const auto months = monthly_figures(books, last_year_first, period.to);
    const std::size_t last_year_months = column_periods(last_year_first, last_year_last, ColumnStep::month).size();
    // For a year from 2025-01-01 read to 2025-03-20, months holds 15 entries: the first 12 are
    // last year's, the other 3 this year's.
    c.last_year.assign(months.begin(), months.begin() + static_cast<std::ptrdiff_t>(last_year_months));
    c.this_year.assign(months.begin() + static_cast<std::ptrdiff_t>(last_year_months), months.end());

    std::vector<std::string> ends;
    for (const auto& p : column_periods(period.year.first_day, period.to, ColumnStep::month)) ends.push_back(p.to);
    const auto balances = cash_balances(books, ends);
    for (std::size_t i = 0; i < ends.size(); ++i) c.cash.push_back({ends[i], balances[i]});
    // The forecast starts from the last balance read, the period's end.
    const CashForecast forecast = cash_forecast(
        books, period.to, FORECAST_WEEKS,
        !c.cash.empty() && c.cash.back().date == period.to ? std::optional(c.cash.back().value) : std::nullopt);
    for (const auto& w : forecast.weeks) c.forecast.push_back({w.to, w.closing});
    c.debtors = aged_balances(books, database::PartyKind::customer, today).bands;
    return c;
}

}  // namespace tamsadle::reports
