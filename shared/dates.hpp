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
// DD/MM/YYYY.
std::string to_day_month_year(const std::chrono::year_month_day& date);

}  // namespace tamsadle::dates
