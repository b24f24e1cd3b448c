// Calendar dates written as YYYY-MM-DD text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tamsadle::dates {

// The date, when the text is exactly YYYY-MM-DD and names a real day.
std::optional<std::chrono::year_month_day> parse_iso(std::string_view text);
std::string to_iso(const std::chrono::year_month_day& date);
// DD/MM/YYYY.
std::string to_day_month_year(const std::chrono::year_month_day& date);

}  // namespace tamsadle::dates
