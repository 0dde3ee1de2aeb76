// The text rules for numbers: every value in the interpreter passes through these.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/values.h"

namespace morvenix {
namespace {

// Pins down how numbers are read from text and written back, mostly through tables of input and
// expected result. The three readers take the longest valid prefix and give zero when there is
// none; they differ in width and in which leading white space they skip. The writers fill a
// caller's buffer of `number_text_size` characters and return the length without the terminator.
// `format_double` is also compared with the C library over a large set of values, because a short
// table cannot reach its rounding borders.
TEST(compiler_values, atoi_rule_reads_a_wrapping_16_bit_prefix) {
    struct row {
        const char* text;
        std::int16_t expected;
    };
    // Blanks and tabs are skipped but a line feed is not, and one sign at most is taken. The low
    // 16 bits are read as signed, so 40000 becomes 40000 - 65536 = -25536. For 99999999999 the
    // 32-bit remainder is 1215752191, whose low 16 bits are 59391, and 59391 - 65536 = -6145.
    const row rows[] = {
        {"0", 0},
        {"12", 12},
        {"-12", -12},
        {"+7", 7},
        {" \t 42", 42},
        {"12abc", 12},
        {"3.9", 3},
        {"1e3", 1},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"--1", 0},
        {"+-1", 0},
        {"\n5", 0},
        {"40000", -25536},
        {"32767", 32767},
        {"32768", -32768},
        {"-32768", -32768},
        {"65536", 0},
        {"65537", 1},
        // The accumulation is 32-bit: its overflow wraps before the low 16 bits are taken.
        {"99999999999", -6145},
        {"4294967296", 0},
    };
    for (const row& r : rows) EXPECT_EQ(atoi_rule(r.text), r.expected) << '"' << r.text << '"';
}

TEST(compiler_values, atol_rule_keeps_32_bits) {
    struct row {
        const char* text;
        std::int32_t expected;
    };
    // The smallest value is written as a subtraction because 2147483648 does not fit in a 32-bit
    // int before the minus sign is applied. One past the largest value wraps round to it.
    const row rows[] = {
        {"40000", 40000},
        {" -2147483648", -2147483647 - 1},
        {"2147483648", -2147483647 - 1},
        {"0x10", 0},
    };
    for (const row& r : rows) EXPECT_EQ(atol_rule(r.text), r.expected) << '"' << r.text << '"';
}

TEST(compiler_values, atof_rule_reads_only_decimal_forms) {
    struct row {
        const char* text;
        double expected;
    };
    // An exponent counts only if it has digits: "1e", "1e+" and "2e+x" keep just the part before
    // the e. At least one digit is needed before it, so "-.e1" is zero.
    const row rows[] = {
        {"1.5", 1.5},
        {"  -2.25xyz", -2.25},
        {"+.5", 0.5},
        {"1.", 1.0},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"2e+x", 2.0},
        {".", 0.0},
        {"-.e1", 0.0},
        {"", 0.0},
        {"abc", 0.0},
        {"\t7", 7.0},
        // Unlike the integer reading, every white-space character is skipped.
        {"\n5", 5.0},
        {"\r\n 2.5", 2.5},
        {"\v\f-3", -3.0},
        // Spellings the C library accepts but a BASIC number is not.
        {"0x10", 0.0},
        {"inf", 0.0},
        {"-nan", 0.0},
        {"infinity", 0.0},
        {"1e-400", 0.0},
    };
    for (const row& r : rows) EXPECT_EQ(atof_rule(r.text), r.expected) << '"' << r.text << '"';
    // The bound accepts infinity as well as a huge finite number; what matters is that overflow
    // does not wrap or turn into zero.
    EXPECT_GT(atof_rule("1e400"), 1e308);
    EXPECT_LT(atof_rule("-1e400"), -1e308);
}

TEST(compiler_values, format_double_writes_six_digits_and_a_three_digit_exponent) {
    struct row {
        double value;
        const char* expected;
    };
    // The form is chosen after rounding to six digits: 999999.0 stays plain, but 999999.5 rounds
    // up to a million and switches to an exponent. At the small end 0.0001 is still plain and
    // 0.00001 is not.
    const row rows[] = {
        {0.0, "0"},
        {1.0 / 3.0, "0.333333"},
        {2.5, "2.5"},
        {-2.5, "-2.5"},
        {100000.0, "100000"},
        {100000.25, "100000"},
        {999999.0, "999999"},
        {999999.5, "1e+006"},
        {1e6, "1e+006"},
        {1234567.0, "1.23457e+006"},
        {-1234567.0, "-1.23457e+006"},
        {0.0001, "0.0001"},
        {0.00001, "1e-005"},
        {1e-6, "1e-006"},
        {-1e-6, "-1e-006"},
        {1e100, "1e+100"},
        {1.5e-300, "1.5e-300"},
        {1024.0, "1024"},
        {3.5, "3.5"},
    };
    for (const row& r : rows) {
        char out[number_text_size];
        const int length = format_double(out, r.value);
        EXPECT_STREQ(out, r.expected) << r.value;
        EXPECT_EQ(length, static_cast<int>(std::string(r.expected).size()));
    }
}

// The C library's "%.6g" with the exponent widened to three digits, as an independent
// writer to hold every fast path against.
std::string library_general(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    std::string text = buffer;
    const auto e = text.find('e');
    // e + 2 skips the letter and the sign, so the rest is the count of exponent digits. In "1e+06"
    // that is 2, and one zero goes in at index 3 to give "1e+006"; "1e+100" is left alone.
    if (e != std::string::npos && text.size() - (e + 2) < 3)
        text.insert(e + 2, 3 - (text.size() - (e + 2)), '0');
    return text;
}

TEST(compiler_values, format_double_agrees_with_the_c_library_on_every_kind_of_number) {
    // These values sit near rounding carries and the borders between plain and exponent form, with
    // the smallest and largest positive doubles. For -0.0 the library keeps the sign, so the
    // writer must too.
    std::vector<double> values = {1.234565,
                                  1.2345650000000001,
                                  0.0001234565,
                                  999999.5,
                                  99999.95,
                                  9.999995,
                                  9.9999949999,
                                  0.000099999949,
                                  0.0000999995,
                                  123456.5,
                                  123457.5,
                                  2.5e-17,
                                  9.99999e26,
                                  1e27,
                                  -0.0,
                                  5e-324,
                                  1.7976931348623157e308,
                                  0.1,
                                  0.7,
                                  1.0 / 7};
    // A fixed seed makes a failing run repeatable.
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-25, 32);
    for (int n = 0; n < 200000; ++n) {
        const double v = mantissa(random) * std::pow(10.0, exponent(random));
        values.push_back(n % 2 == 0 ? v : -v);
    }
    // Six-digit ties and their neighbours, where the rounding is decided by the last bits.
    for (int n = 100000; n < 1000000; n += 997) {
        for (int k = -8; k <= 8; ++k) {
            const double tie = (n + 0.5) * std::pow(10.0, k);
            values.push_back(tie);
            // The doubles just below and just above must round away from the tie, which a writer
            // that loses the last bits would get wrong.
            values.push_back(std::nextafter(tie, 0.0));
            values.push_back(std::nextafter(tie, 1e300));
        }
    }
    for (const double v : values) {
        char out[number_text_size];
        const int length = format_double(out, v);
        // ASSERT stops at the first mismatch instead of reporting thousands, and the hexadecimal
        // form shows the exact double to reproduce it.
        ASSERT_EQ(std::string(out), library_general(v)) << std::hexfloat << v;
        ASSERT_EQ(length, static_cast<int>(std::strlen(out)));
    }
}

TEST(compiler_values, integer_formats_cover_their_whole_range) {
    char out[number_text_size];
    struct row {
        std::int32_t value;
        const char* expected;
    };
    // The smallest value is the hard one: its positive counterpart does not fit in 32 bits, so a
    // plain negation before writing the digits would overflow.
    const row longs[] = {
        {0, "0"},
        {-1, "-1"},
        {60000, "60000"},
        {2147483647, "2147483647"},
        {-2147483647 - 1, "-2147483648"},
    };
    for (const row& r : longs) {
        EXPECT_EQ(format_long(out, r.value), static_cast<int>(std::string(r.expected).size()));
        EXPECT_STREQ(out, r.expected);
    }
    format_int(out, -32768);
    EXPECT_STREQ(out, "-32768");
    format_int(out, 32767);
    EXPECT_STREQ(out, "32767");
}

}  // namespace
}  // namespace morvenix
