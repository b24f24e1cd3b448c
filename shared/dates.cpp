/*
 * Reads and writes calendar dates as text and works out the bounds of financial years. Both
 * parsers end in the checks of parse_iso, so a date they return is a real day. Steps of days go
 * through a plain day count, steps of months and years through year and month fields, with the day
 * fitted to the month afterwards. The financial-year functions rest on same_day_in_year, which
 * keeps a month end a month end.
 */
#include "shared/dates.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tamsadle::dates {

std::optional<std::chrono::year_month_day> parse_iso(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // Takes digits only, so signs and blanks are refused; the length check above keeps the indexes
    // in range.
    auto number = [&](std::size_t from, std::size_t len) -> std::optional<int> {
        int n = 0;
        for (std::size_t i = from; i < from + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
    // The calendar starts at 0001-01-01, the beginning of the books.
    if (!y || !m || !d || *y == 0) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                                           std::chrono::day{static_cast<unsigned>(*d)}};
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<std::chrono::year_month_day> parse_day_month_year(std::string_view text) {
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
    std::string iso;
    // Reorders the parts for parse_iso: 31/12/2024 becomes 2024-12-31.
    iso.append(text.substr(6, 4)).append("-").append(text.substr(3, 2)).append("-").append(text.substr(0, 2));
    return parse_iso(iso);
}

std::string to_iso(const std::chrono::year_month_day& date) {
    char buffer[16];
    // The zero padding lets four-digit years compare as text in date order, which the year-end
    // closing and the period lock rely on.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

std::string today_iso() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
    return buffer;
}

std::string to_day_month_year(const std::chrono::year_month_day& date) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02u/%02u/%04d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
    return buffer;
}

std::chrono::year_month_day day_before(const std::chrono::year_month_day& date) {
    return std::chrono::sys_days{date} - std::chrono::days{1};
}

std::chrono::year_month_day day_after(const std::chrono::year_month_day& date) {
    return std::chrono::sys_days{date} + std::chrono::days{1};
}

bool is_month_end(const std::chrono::year_month_day& date) {
    return std::chrono::year_month_day_last(date.year() / date.month() / std::chrono::last).day() == date.day();
}

std::chrono::year_month_day add_months(const std::chrono::year_month_day& date, int months) {
    using namespace std::chrono;
    // Adding to a year_month carries into the year and leaves the day aside: 30 November 2024 and
    // three months gives February 2025, whose last day then caps 30 to 28.
    const year_month ym = year_month(date.year(), date.month()) + std::chrono::months{months};
    const day last_day = year_month_day_last(ym.year() / ym.month() / last).day();
    return ym.year() / ym.month() / std::min(date.day(), last_day);
}

namespace {

// The same day and month (a month end: the month's last day) in another year. A year end that is no
// month's last day is a valid day in every year.
std::chrono::year_month_day same_day_in_year(const std::chrono::year_month_day& year_end, std::chrono::year year) {
    using namespace std::chrono;
    if (is_month_end(year_end)) return year_month_day(year / year_end.month() / last);
    return year / year_end.month() / year_end.day();
}

}  // namespace

std::chrono::year_month_day a_year_before(const std::chrono::year_month_day& date) {
    return same_day_in_year(date, date.year() - std::chrono::years{1});
}

// For 31 March 2025 the previous year end is 31 March 2024, so the year starts on 1 April 2024.
std::chrono::year_month_day first_day_of_year_ending(const std::chrono::year_month_day& end) {
    return day_after(a_year_before(end));
}

std::chrono::year_month_day year_end_containing(const std::chrono::year_month_day& year_end,
                                                const std::chrono::year_month_day& day) {
    const std::chrono::year_month_day this_year = same_day_in_year(year_end, day.year());
    // With a 31 March year end, 15 May 2024 is past this year's end and falls in the year to 31
    // March 2025; 31 March 2024 itself still belongs to the year it ends.
    return this_year >= day ? this_year : same_day_in_year(year_end, day.year() + std::chrono::years{1});
}

}  // namespace tamsadle::dates
