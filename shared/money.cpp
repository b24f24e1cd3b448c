#include "shared/money.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tamsadle::money {

namespace {

// Exact, through glibc's correctly rounded conversions.
double round2_exact(double x) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.2f", x);
    return std::strtod(buffer, nullptr);
}

}  // namespace

double round2(double x) {
    if (!std::isfinite(x)) return x;
    const double t = x * 100.0;
    if (std::fabs(t) < 1e15) {
        // t is x*100 to within half an ulp; away from a half the rounding
        // direction is therefore certain and k/100 is the nearest double.
        const double whole = std::floor(t);
        const double fraction = t - whole;  // exact for |t| < 2^52
        const double margin = std::fabs(t) * 1e-14 + 1e-9;
        if (std::fabs(fraction - 0.5) > margin) {
            const double k = fraction > 0.5 ? whole + 1.0 : whole;
            if (k == 0.0) return std::copysign(0.0, x);
            return k / 100.0;
        }
    }
    return round2_exact(x);
}

std::string format_2f(double x) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.2f", x);
    return buffer;
}

std::string format_amount(double x, bool thousands) {
    const std::string plain = format_2f(x);
    const bool negative = !plain.empty() && plain[0] == '-' && plain != "-0.00";
    const std::string digits = plain.substr(plain[0] == '-' ? 1 : 0);
    if (!thousands || !std::isfinite(x)) return (negative ? "-" : "") + digits;
    const auto point = digits.find('.');
    const std::string whole = digits.substr(0, point);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    return (negative ? "-" : "") + grouped + digits.substr(point);
}

}  // namespace tamsadle::money
