// Rounding and printing amounts of money.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamsadle::money {

// The largest amount the books take, in any currency: every amount entered
// or worked out (a line, its VAT, a total, a converted value) is below it,
// so that no overflow, infinity or NaN ever reaches the ledger.
inline constexpr double AMOUNT_LIMIT = 1e12;
// Whether x is a finite amount below the limit either side of zero.
bool is_amount(double x);
// Exchange rates to the books' currency are above zero and below this.
inline constexpr double RATE_LIMIT = 1e6;
// What still counts as money: an amount owed, left on account or over what
// is owed by less than half a penny is nothing (the sums of doubles drift
// by less than that).
inline constexpr double HALF_PENNY = 0.005;

// Rounds to two decimal places: the exact binary value of x is rounded to
// two decimals, an exact half going to the even digit, and the result is the
// double nearest to that decimal (2.675 gives 2.67, 0.125 gives 0.12).
double round2(double x);

// x in fixed point with two decimals, rounded the same way (as printf's
// "%.2f" does on glibc, which works from the exact binary value).
std::string format_2f(double x);
// The same written into out, keeping its buffer (for long lists).
void assign_2f(std::string& out, double x);

// An amount as a user reads it: two decimals rounded as format_2f does, with
// thousands separated by commas when asked (1234567.891 as "1,234,567.89"),
// and never "-0.00" for an amount that rounds to nothing.
std::string format_amount(double x, bool thousands = true);

// An amount as a user types it: digits with an optional sign, decimal point
// and commas between groups of three ("1,000.00", "-5", "1000.5"); absent for
// anything else, empty text included.
std::optional<double> parse_amount(std::string_view text);

}  // namespace tamsadle::money
