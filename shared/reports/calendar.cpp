/*
 * Works out the books' financial years and the periods that reports and windows start from, taking
 * and giving days as YYYY-MM-DD texts and turning them into calendar dates for arithmetic.
 * financial_year is the base: functions that need a year ask it, and reach a neighbouring year by
 * asking for the day before its first day or after its last. Texts are compared as strings, which
 * is date order as long as they keep that form.
 */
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
    // A missing profile, a missing year end and one that does not parse all end here as 31
    // December.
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
    // Both tests are needed: a text that is no date could still sort before the first day and
    // would mark the books as kept behind. An entry inside or after today's year leaves the period
    // as it stands.
    if (dates::parse_iso(last) && last < period.year.first_day) {
        period.behind = true;
        period.year = financial_year(books, last);
        period.to = period.year.last_day;
    }
    return period;
}

// With years ending on 31 December and today 2025-06-15, the latest ended year is 2024-12-31. A
// closing at 2022-12-31 gives 2023-12-31; one at 2024-12-31 leads to 2025-12-31, which is still to
// come, so 2024-12-31 is returned.
std::string year_end_to_close(DatabaseService& books, const std::string& today) {
    const FinancialYear current = financial_year(books, today);
    const std::string latest_ended = dates::to_iso(dates::day_before(parse_date(current.first_day)));
    const auto closings = listing::list_closings(books);
    if (closings.empty()) return latest_ended;
    // The first closing in the list is taken as the latest, so this relies on the order
    // list_closings gives.
    const auto closed = dates::parse_iso(closings.front().year_end_date);
    if (!closed) return latest_ended;
    const std::string next = financial_year(books, dates::to_iso(dates::day_after(*closed))).last_day;
    return next <= today ? next : latest_ended;
}

const char* period_choice_title(PeriodChoice choice) {
    switch (choice) {
        case PeriodChoice::this_month: return "This month";
        case PeriodChoice::last_month: return "Last month";
        case PeriodChoice::this_quarter: return "This quarter";
        case PeriodChoice::last_quarter: return "Last quarter";
        case PeriodChoice::this_year: return "This year";
        case PeriodChoice::last_year: return "Last year";
    }
    return "";
}

namespace {

using namespace std::chrono;

// The day some months after a day, on the same day of the month or, in a
// shorter month, on its last day.
year_month_day months_after(const year_month_day& day, int count) {
    // Adding to the year and month alone keeps the day out of the sum: 31 January and one month
    // gives February, where day 31 fails ok() and the month's last day is taken.
    const year_month month = year_month(day.year(), day.month()) + months(count);
    const year_month_day same = month / day.day();
    return same.ok() ? same : year_month_day(month / last);
}

}  // namespace

FinancialYear period_of(DatabaseService& books, PeriodChoice choice, const std::string& today) {
    const year_month_day now = parse_date(today);
    const bool current =
        choice == PeriodChoice::this_month || choice == PeriodChoice::this_quarter || choice == PeriodChoice::this_year;
    year_month_day first{}, next{};
    switch (choice) {
        case PeriodChoice::this_month:
        case PeriodChoice::last_month: {
            first = now.year() / now.month() / 1;
            if (!current) first = months_after(first, -1);
            next = months_after(first, 1);
            break;
        }
        case PeriodChoice::this_year:
        case PeriodChoice::last_year: {
            FinancialYear year = financial_year(books, today);
            if (!current) year = financial_year(books, dates::to_iso(dates::day_before(parse_date(year.first_day))));
            first = parse_date(year.first_day);
            next = dates::day_after(parse_date(year.last_day));
            break;
        }
        case PeriodChoice::this_quarter:
        case PeriodChoice::last_quarter: {
            const year_month_day year_start = parse_date(financial_year(books, today).first_day);
            // Becomes the number of quarters completed before today, 0 to 3. In a year from
            // 2025-04-01, 20 May gives 0; for the last quarter that turns into -1, and the period
            // is 2025-01-01 to 2025-03-31, in the year before.
            int quarter = 0;
            while (quarter < 3 && months_after(year_start, 3 * (quarter + 1)) <= now) ++quarter;
            if (!current) --quarter;
            first = months_after(year_start, 3 * quarter);
            next = months_after(year_start, 3 * (quarter + 1));
            break;
        }
    }
    const std::string last = dates::to_iso(dates::day_before(next));
    return {dates::to_iso(first), current && today < last ? today : last};
}

OpeningPeriods opening_periods(DatabaseService& books, const std::string& today) {
    OpeningPeriods out;
    const ReportingPeriod period = reporting_period(books, today);
    out.reports = {period.year.first_day, period.to};
    out.journals = period.year;
    // The calendar begins at 0001-01-01: a year starting then has none before it.
    const auto first_day = parse_date(out.reports.first_day);
    if (first_day > std::chrono::year_month_day{std::chrono::year{1}, std::chrono::January, std::chrono::day{1}}) {
        // Moves just the start back by a year; the journals still end on the year's last day, not
        // on the day the reports run to.
        out.journals.first_day = financial_year(books, dates::to_iso(dates::day_before(first_day))).first_day;
    }
    out.year_end = year_end_to_close(books, today);
    return out;
}

}  // namespace tamsadle::reports
