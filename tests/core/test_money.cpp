// round2 and the two-decimal format.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "shared/money.hpp"

using tamsadle::money::format_2f;
using tamsadle::money::round2;

namespace {

// Checks rounding to pennies and the reading and writing of amounts as text. Fixed cases state the
// expected values, and a seeded random run compares round2 with the C library's own two-decimal
// output.
TEST(Round2, ExactBinaryValueHalfToEven) {
    struct Case {
        double in;
        double out;
    };
    // 2.675 is stored slightly below the half and gives 2.67. 0.125 and 0.375 are stored exactly,
    // so they are true ties and go to the even digit: 0.12 and 0.38.
    const Case cases[] = {
        {2.675, 2.67},  {1.005, 1.0},   {0.125, 0.12},   {0.375, 0.38},   {-2.675, -2.67},
        {-0.125, -0.12}, {10 * 1.1655, 11.65}, {2.5, 2.5}, {0.0, 0.0},    {1e-9, 0.0},
        {99.995, 100.0}, {0.015, 0.01}, {0.045, 0.04},   {1234567.891, 1234567.89},
    };
    for (const auto& c : cases) EXPECT_EQ(round2(c.in), c.out) << c.in;
    // -0.0 equals 0.0 in a comparison, so the kept sign needs its own check.
    EXPECT_TRUE(std::signbit(round2(-0.001)));
    EXPECT_EQ(format_2f(2.675), "2.67");
    EXPECT_EQ(format_2f(0.125), "0.12");
    EXPECT_EQ(format_2f(1234.5), "1234.50");
    EXPECT_EQ(format_2f(-0.375), "-0.38");
}

TEST(Round2, AgreesWithExactDecimalRoundingEverywhere) {
    std::mt19937_64 rng(20261215);
    std::uniform_real_distribution<double> wide(-1e7, 1e7);
    std::uniform_int_distribution<long long> cents(-100000000, 100000000);
    auto exact = [](double x) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%.2f", x);
        return std::strtod(buffer, nullptr);
    };
    for (int i = 0; i < 200000; ++i) {
        // Values near a half cent are where a shortcut would go wrong.
        const double near_half = static_cast<double>(cents(rng)) / 100.0 + 0.005;
        const double product = static_cast<double>(cents(rng)) / 100.0 * (1.0 + static_cast<double>(i % 997) / 10000.0);
        // The two neighbours of near_half are the closest doubles on either side of it.
        for (double x : {wide(rng), near_half, std::nextafter(near_half, 0.0), std::nextafter(near_half, 1e9), product}) {
            ASSERT_EQ(round2(x), exact(x)) << std::hexfloat << x;
        }
    }
}

}  // namespace

TEST(MoneyAsTyped, AmountsWithSeparatorsAndWhatIsRefused) {
    using tamsadle::money::format_amount;
    using tamsadle::money::parse_amount;
    // Commas must separate full groups of three, so 1,00 and 1,0000 fail. Parsing does not round:
    // 1,234,567.891 keeps its third decimal.
    const std::vector<std::pair<const char*, std::optional<double>>> cases{
        {"1,000.00", 1000.0}, {"1000", 1000.0},    {" -5 ", -5.0},       {"1,234,567.891", 1234567.891},
        {".5", 0.5},          {"12.", 12.0},       {"+3", 3.0},          {"", std::nullopt},
        {"1,00", std::nullopt}, {"1,0000", std::nullopt}, {"12a", std::nullopt}, {"1.2.3", std::nullopt},
        {"nan", std::nullopt}, {"0x10", std::nullopt}, {"-", std::nullopt}, {"1e5", std::nullopt},
        {",100", std::nullopt}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_amount(text), expected) << text;
    EXPECT_EQ(format_amount(-1234.5), "-1,234.50");
    // Unlike round2, the formatted text drops the sign of a negative zero.
    EXPECT_EQ(format_amount(-0.004), "0.00");
    EXPECT_EQ(format_amount(1234.5, false), "1234.50");
}
