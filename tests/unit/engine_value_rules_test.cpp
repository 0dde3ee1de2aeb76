// The strict number tests and the value comparison that add, sub and the six comparison
// opcodes are built on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/value_rules.h"

namespace morvenix {
namespace {

struct small_integer_case {
    const char* text;
    std::optional<std::int16_t> value;  // nullopt: not a small integer
};

TEST(engine_value_rules, small_integer_accepts_only_plain_integers_below_the_bound) {
    const small_integer_case cases[] = {
        {"0", 0},
        {"32759", 32759},
        {"-32759", -32759},
        {"+12", 12},
        {" \t\n7", 7},
        {"-0", 0},
        {"007", 7},
        {"32760", std::nullopt},
        {"32767", std::nullopt},
        {"-32760", std::nullopt},
        {"100000", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"  ", std::nullopt},
        {"5 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e2", std::nullopt},
        {"12abc", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : cases) {
        std::int16_t value = -1;
        const bool accepted = small_integer(c.text, value);
        EXPECT_EQ(accepted, c.value.has_value()) << '"' << c.text << '"';
        if (accepted && c.value) {
            EXPECT_EQ(value, *c.value) << '"' << c.text << '"';
        }
    }
}

struct numeric_case {
    const char* text;
    std::optional<double> value;
};

TEST(engine_value_rules, numeric_text_reads_whole_numbers_in_single_precision) {
    const numeric_case cases[] = {
        {"1.5", 1.5},
        {"1.50", 1.5},  // both round to the same single-precision value
        {"1e2", 100.0},
        {"1E+2", 100.0},
        {"25e-1", 2.5},
        {".5", 0.5},
        {"5.", 5.0},
        {" -3", -3.0},
        {"16777217", 16777216.0},  // beyond the 24-bit mantissa
        {"+9999999", 9999999.0},   // the longest whole number read directly
        {"12345678", 12345678.0},  // one digit more takes the general reading
        {"0007", 7.0},
        {"0.1", static_cast<double>(0.1f)},
        {"0e99", 0.0},
        {"1e", 1.0},  // an exponent without digits counts as 0
        {"", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"e5", std::nullopt},
        {"1.5 ", std::nullopt},
        {"9a", std::nullopt},
        {"1.2.3", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : cases) {
        double value = -1.0;
        const bool accepted = numeric_text(c.text, value);
        EXPECT_EQ(accepted, c.value.has_value()) << '"' << c.text << '"';
        if (accepted && c.value) {
            EXPECT_EQ(value, *c.value) << '"' << c.text << '"';
        }
    }
}

TEST(engine_value_rules, numeric_text_survives_huge_exponents) {
    double value = 0.0;
    EXPECT_TRUE(numeric_text("1e32767", value));
    EXPECT_TRUE(std::isinf(value));
    EXPECT_TRUE(numeric_text("1e-32767", value));
    EXPECT_EQ(value, 0.0);
}

struct compare_case {
    const char* x;
    const char* y;
    int expected;
};

TEST(engine_value_rules, compare_values_tries_integers_then_numbers_then_bytes) {
    const compare_case cases[] = {
        {"10", "9", 1},  // as numbers, not texts
        {" 5", "5", 0},
        {"1.50", "1.5", 0},
        {"1e2", "100", 0},
        {"16777217", "16777216", 0},
        {"-1", "1", -1},
        {"32760", "32759", 1},  // the number path beyond the small-integer
                                // bound
        {"10", "9a", -1},       // one side is not a number: bytes decide
        {"abc", "abd", -1},
        {"abc", "ab", 1},  // a prefix is the smaller
        {"", "", 0},
        {"", "a", -1},
        {"\x82", "a", 1},  // bytes compare unsigned
        {"5 ", "5", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_values(c.x, c.y), c.expected) << '"' << c.x << "\" vs \"" << c.y << '"';
}

TEST(engine_value_rules, only_the_text_0_is_false) {
    EXPECT_FALSE(is_true("0"));
    for (const char* text : {"", "00", "0.0", "-0", " 0", "1", "abc"})
        EXPECT_TRUE(is_true(text)) << '"' << text << '"';
}

}  // namespace
}  // namespace morvenix
