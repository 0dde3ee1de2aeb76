// The C library's reading and "%g" writing of doubles, which the web build uses, must give
// exactly what std::from_chars and std::to_chars give: the same value, the same end, the
// same error, the same bytes.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/number_chars.h"

namespace morvenix {
namespace {

constexpr double unset = 12345.678;  // what an out-of-range reading must leave alone

// Both readers start from the same unset value, so a text that yields no number must leave it in
// place on both sides to pass.
void expect_same_reading(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    double expected = unset, got = unset;
    const auto want = std::from_chars(first, last, expected, std::chars_format::general);
    const auto have = read_general_c(first, last, got);
    EXPECT_EQ(have.ptr - first, want.ptr - first) << '"' << text << '"';
    EXPECT_EQ(have.ec, want.ec) << '"' << text << '"';
    // NaNs are held only to the same sign, since their payload bits may differ between the two
    // readers.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got)) << text;
        EXPECT_EQ(std::signbit(got), std::signbit(expected)) << text;
    } else {
        // Comparing bits tells -0.0 from 0.0, which == would call equal, and allows no rounding
        // difference.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
            << '"' << text << '"';
    }
}

void expect_same_writing(double value, int precision) {
    char want[128], have[128];
    const auto w =
        std::to_chars(want, want + sizeof want, value, std::chars_format::general, precision);
    const auto h = write_general_c(have, have + sizeof have, value, precision);
    // A failed ASSERT leaves only this helper, before strings are built from the end pointers; the
    // calling test goes on with its next value.
    ASSERT_EQ(w.ec, std::errc{});
    ASSERT_EQ(h.ec, std::errc{});
    EXPECT_EQ(std::string(have, h.ptr), std::string(want, w.ptr))
        << std::bit_cast<std::uint64_t>(value) << " at precision " << precision;
}

TEST(number_chars, readings_of_edge_texts_match_from_chars) {
    // Several of these are texts strtod takes further than from_chars does: "+1" and " 1" must
    // fail with nothing consumed, and "0x1A" must read as 0 and stop at the x. The two 2.47e-324
    // texts lie on either side of half the smallest subnormal, so one rounds to zero and the other
    // up to 4.94e-324.
    const std::vector<std::string> texts = {
        // plain and partial forms, and where the subject sequence stops
        "0", "-0", "1", "-1", "5.", ".5", "-.5", ".", "-", "", "+1", " 1", "1e", "1e+", "1e-x",
        "1E5", "1.5e-3x", "12abc", "e5", "..5", "1..2", "0x1A", "-0x10", "00012.5000",
        // overflow, underflow, the subnormal range and its edge, long mantissas
        "1e308", "1.7976931348623157e308", "1.7976931348623159e308", "1e309", "-1e400",
        "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9406564584124654e-324",
        "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-324", "1e-400", "0e999999",
        "0.000000000000000000000000000000000000001e-300", "123456789012345678901234567890",
        "9007199254740993", "9007199254740992.5000000000000000000000000001", std::string(400, '9'),
        "0." + std::string(400, '0') + "1", std::string(70, '1') + "e-10",
        // the spellings of infinity and NaN
        "inf", "-inf", "INF", "infinity", "-Infinity", "infin", "nan", "-nan", "NaN", "nan()",
        "nan(123abc_)", "nan(1", "nan(-)", "in", "na"};
    for (const std::string& text : texts) expect_same_reading(text);
}

TEST(number_chars, readings_of_many_numbers_match_from_chars) {
    std::mt19937_64 random(20240611);
    char text[64];
    const char* const formats[] = {"%.17g", "%.6g", "%.3e", "%.20f", "%.1g", "%.25e"};
    for (int i = 0; i < 40000; ++i) {
        // Random bits spread the values over the whole exponent range; the few patterns that are
        // infinity or NaN are skipped.
        const double value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        // "%.20f" of a value near 1e300 needs over 300 characters, so it is cut to 63; what
        // remains is still a number for both readers.
        std::snprintf(text, sizeof text, formats[i % 6], value);
        expect_same_reading(text);
    }
    // Digit strings of every length with points and exponents, near the rounding ties.
    std::uniform_int_distribution<int> digit(0, 9), length(1, 30), exponent(-340, 320);
    for (int i = 0; i < 40000; ++i) {
        std::string s;
        const int n = length(random);
        for (int k = 0; k < n; ++k) s += static_cast<char>('0' + digit(random));
        // A single digit gets the point in front, as in ".5"; seven digits get it after the third.
        if (i % 3 == 0) s.insert(static_cast<std::size_t>(n / 2), ".");
        if (i % 2 == 0) s += "e" + std::to_string(exponent(random));
        // With an even i the tail follows the exponent, so "7e12" becomes
        // "7e125000000000000000001", far beyond any range; with an odd i it lengthens the digits
        // instead.
        if (i % 5 == 0) s += "5000000000000000001";
        expect_same_reading(s);
    }
}

TEST(number_chars, general_writing_matches_to_chars) {
    // Some sit where the form changes: 999999.5 at precision 6 rounds up to a seventh digit and
    // becomes "1e+06", while 2.5 at precision 1 is an exact tie and goes to the even "2".
    const double specials[] = {0.0,      -0.0,      1.0,          -1.0,
                               0.5,      1e6,       999999.5,     9999995,
                               1e-5,     1e-4,      0.0001,       123456.5,
                               1e100,    1e-310,    5e-324,       1.7976931348623157e308,
                               HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan(""),
                               2.5,      3.5,       0.15,         1e21,
                               1e22,     1e23};
    for (const double value : specials)
        for (int precision = 1; precision <= 17; ++precision) expect_same_writing(value, precision);
    std::mt19937_64 random(7);
    for (int i = 0; i < 100000; ++i) {
        // Infinities and NaNs are not filtered out here, as writing must agree on them too.
        const double value = std::bit_cast<double>(random());
        expect_same_writing(value, 6);
        // Every tenth value also takes a precision that cycles from 1 to 17: i = 160 gives 17 and
        // i = 170 starts again at 1.
        if (i % 10 == 0) expect_same_writing(value, 1 + i / 10 % 17);
    }
    // Values of a few digits, where "%g" rounds ties: the interpreter's usual numbers.
    for (int i = -200000; i <= 200000; i += 7) {
        // Eighths are exact in binary, so these ties are real: i = 8033 gives 1004.125, which six
        // digits round to the even 1004.12.
        expect_same_writing(i / 8.0, 6);
        expect_same_writing(i / 1000.0, 6);
        expect_same_writing(i * 1e-7, 6);
        expect_same_writing(i * 12345.0, 6);
    }
}

TEST(number_chars, writing_into_too_small_a_buffer_fails_as_to_chars_does) {
    for (const double value : {123456.0, 1234.0, -1e-300, 12.5}) {
        // Four bytes hold "1234" and "12.5" exactly, with no room for a terminating zero, and both
        // must still succeed; "123456" and "-1e-300" must fail.
        char want[4], have[4];
        const auto w = std::to_chars(want, want + 4, value, std::chars_format::general, 6);
        const auto h = write_general_c(have, have + 4, value, 6);
        EXPECT_EQ(h.ec, w.ec) << value;
        // to_chars returns the end of the buffer when the text does not fit, so the offset is 4 in
        // the failing cases as well.
        EXPECT_EQ(h.ptr - have, w.ptr - want) << value;
    }
}

}  // namespace
}  // namespace morvenix
