#include "shared/money.hpp"

#include <algorithm>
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

bool is_amount(double x) { return std::isfinite(x) && std::fabs(x) < AMOUNT_LIMIT; }

void assign_2f(std::string& out, double x) {
    // Books written by other means may hold an infinity or NaN: shown as
    // such, never as "inf" or "nan" in a figure.
    if (!std::isfinite(x)) {
        out.assign("n/a");
        return;
    }
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, "%.2f", x);
    out.assign(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

std::string format_2f(double x) {
    std::string out;
    assign_2f(out, x);
    return out;
}

std::string format_amount(double x, bool thousands) {
    if (!std::isfinite(x)) return format_2f(x);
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

std::optional<double> parse_amount(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::string plain;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) plain += text[i++];
    // The whole part: plain digits, or groups of three after commas.
    const std::size_t whole_start = i;
    std::size_t digits_in_group = 0;
    bool grouped = false;
    for (; i < text.size() && text[i] != '.'; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            plain += c;
            ++digits_in_group;
        } else if (c == ',') {
            const bool first_group_ok = !grouped ? digits_in_group >= 1 && digits_in_group <= 3 : digits_in_group == 3;
            if (!first_group_ok) return std::nullopt;
            grouped = true;
            digits_in_group = 0;
        } else {
            return std::nullopt;
        }
    }
    if (grouped && digits_in_group != 3) return std::nullopt;
    const bool has_whole = i > whole_start;
    if (i < text.size()) {  // the decimals
        plain += '.';
        ++i;
        const std::size_t decimals_start = i;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            plain += text[i];
        }
        if (!has_whole && i == decimals_start) return std::nullopt;
    } else if (!has_whole) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(plain.c_str(), &end);
    if (end != plain.c_str() + plain.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace tamsadle::money
