#include "shared/reports/calendar.hpp"

#include <optional>

#include "shared/dates.hpp"
#include "shared/reports/reports.hpp"
#include "shared/listing/listings.hpp"

namespace tamsadle::reports {

using database::DatabaseService;

std::chrono::year_month_day parse_date(const std::string& text) {
    const auto date = dates::parse_iso(text);
    if (!date) throw ReportRefused("\"" + text + "\" is not a date; write it YYYY-MM-DD.");
    return *date;
}

FinancialYear financial_year(DatabaseService& books, const std::string& day) {
    using namespace std::chrono;
    const year_month_day date = parse_date(day);
    std::optional<year_month_day> year_end;
    if (const auto profile = books.get_company_settings()) {
        year_end = dates::parse_day_month_year(profile->text("year_end").value_or(""));
    }
    const year_month_day last_day = dates::year_end_containing(year_end.value_or(year{2000} / December / 31), date);
    return {dates::to_iso(dates::first_day_of_year_ending(last_day)), dates::to_iso(last_day)};
}

ReportingPeriod reporting_period(DatabaseService& books, const std::string& today) {
    ReportingPeriod period;
    period.year = financial_year(books, today);
    period.to = today;
    // Opening balances stand on the day before the books' first year; they
    // belong to that year's start, not to a year of their own.
    const std::string last = listing::latest_entry_date(books).value_or("");
    if (dates::parse_iso(last) && last < period.year.first_day) {
        period.behind = true;
        period.year = financial_year(books, last);
        period.to = period.year.last_day;
    }
    return period;
}

std::string year_end_to_close(DatabaseService& books, const std::string& today) {
    const FinancialYear current = financial_year(books, today);
    const std::string latest_ended = dates::to_iso(dates::day_before(parse_date(current.first_day)));
    const auto closings = listing::list_closings(books);
    if (closings.empty()) return latest_ended;
    const auto closed = dates::parse_iso(closings.front().year_end_date);
    if (!closed) return latest_ended;
    const std::string next = financial_year(books, dates::to_iso(dates::day_after(*closed))).last_day;
    return next <= today ? next : latest_ended;
}

OpeningPeriods opening_periods(DatabaseService& books, const std::string& today) {
    OpeningPeriods out;
    out.reports = reporting_period(books, today).year;
    out.journals = out.reports;
    // The calendar begins at 0001-01-01: a year starting then has none before it.
    const auto first_day = parse_date(out.reports.first_day);
    if (first_day > std::chrono::year_month_day{std::chrono::year{1}, std::chrono::January, std::chrono::day{1}}) {
        out.journals.first_day = financial_year(books, dates::to_iso(dates::day_before(first_day))).first_day;
    }
    out.year_end = year_end_to_close(books, today);
    return out;
}

}  // namespace tamsadle::reports
