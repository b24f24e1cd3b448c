// Calendar dates written as YYYY-MM-DD text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tamsadle::dates {

// The date, when the text is exactly YYYY-MM-DD and names a real day from
// 0001-01-01 on.
std::optional<std::chrono::year_month_day> parse_iso(std::string_view text);
// The date, when the text is exactly DD/MM/YYYY (the company profile's year
// end) and names a real day.
std::optional<std::chrono::year_month_day> parse_day_month_year(std::string_view text);
std::string to_iso(const std::chrono::year_month_day& date);
// Today on this computer's calendar, as YYYY-MM-DD.
std::string today_iso();
// DD/MM/YYYY.
std::string to_day_month_year(const std::chrono::year_month_day& date);

// The day before and the day after.
std::chrono::year_month_day day_before(const std::chrono::year_month_day& date);
std::chrono::year_month_day day_after(const std::chrono::year_month_day& date);

// The same day a year earlier; a month's last day goes to that month's last
// day (29 February 2024 and 28 February 2025 both to the February before's).
std::chrono::year_month_day a_year_before(const std::chrono::year_month_day& date);

// Whether the day is its month's last.
bool is_month_end(const std::chrono::year_month_day& date);
// The same day some months later (or earlier, for a negative count); a day
// the month lacks is its last day (31 January and a month: 28 or 29 February).
std::chrono::year_month_day add_months(const std::chrono::year_month_day& date, int months);

// Financial years. A year ends on the same day and month every year; a year
// end on a month's last day ends on that month's last day every year (28 or
// 29 February alike). So no day lies in two years.
// The first day of the financial year ending on `end`: the day after the
// previous year end.
std::chrono::year_month_day first_day_of_year_ending(const std::chrono::year_month_day& end);
// The last day of the financial year that contains `day`, for books whose
// years end like `year_end` (any year's year end).
std::chrono::year_month_day year_end_containing(const std::chrono::year_month_day& year_end,
                                                const std::chrono::year_month_day& day);

}  // namespace tamsadle::dates
