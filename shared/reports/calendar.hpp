// The calendar of the books: their financial years, the period the windows
// and the reports open on, and the next year end to close.
#pragma once

#include <chrono>
#include <string>

#include "shared/database.hpp"

namespace tamsadle::reports {

// The day a YYYY-MM-DD text names; throws ReportRefused (reports.hpp) when it
// names none.
std::chrono::year_month_day parse_date(const std::string& text);

struct FinancialYear {
    std::string first_day;
    std::string last_day;
};
// The books' financial year containing the day, from the company profile's
// year end (31 December when it has none).
FinancialYear financial_year(database::DatabaseService& books, const std::string& day);

// The period the dashboard and the reports open on: the financial year
// containing today, with figures to today; when the books' latest entry lies
// before that year (books kept behind, sample books), the year of that entry
// with figures to its end.
struct ReportingPeriod {
    FinancialYear year;
    std::string to;
    bool behind = false;
};
ReportingPeriod reporting_period(database::DatabaseService& books, const std::string& today);

// The year end the Year End page offers to close: the one after the latest
// closing (the year before today's when none is closed), but never a year
// that has not ended by today: then the latest year that has.
std::string year_end_to_close(database::DatabaseService& books, const std::string& today);

// The periods a report may be asked for by name. The current month, quarter
// and year run to today (an "as at" report then stands on today, never on a
// day to come); the last ones run to their last day. Quarters and years are
// those of the financial year.
enum class PeriodChoice { this_month, last_month, this_quarter, last_quarter, this_year, last_year };
inline constexpr PeriodChoice ALL_PERIOD_CHOICES[] = {PeriodChoice::this_month,   PeriodChoice::last_month,
                                                      PeriodChoice::this_quarter, PeriodChoice::last_quarter,
                                                      PeriodChoice::this_year,    PeriodChoice::last_year};
// "This month", "Last quarter"...
const char* period_choice_title(PeriodChoice choice);
// The first and last day of the period chosen, seen from today.
FinancialYear period_of(database::DatabaseService& books, PeriodChoice choice, const std::string& today);

// What the main window's pages open on when books are opened: the reports on
// the reporting period (its financial year to today, or to that year's end
// for books kept behind), the journals on that year and the one before it,
// and the Year End page on the year end to close.
struct OpeningPeriods {
    FinancialYear reports;  // first_day and the day the reports run to
    FinancialYear journals;
    std::string year_end;
};
OpeningPeriods opening_periods(database::DatabaseService& books, const std::string& today);

}  // namespace tamsadle::reports
