// The number readings a value keeps beside its text: whatever way a value was written,
// each reading must be what reading its text would give, and the text the one written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/symbol_table.h"
#include "base/values.h"
#include "fixture.h"

namespace morvenix {
namespace {

// Holds the one check the tests below share: it reads a symbol in five ways, then compares each
// result with the plain text rule for the expected text.
class readings_test : public testing::engine_test {
protected:
    // Every reading of index, taken before its text is looked at, against the readings of
    // the text itself.
    static void expect_readings_of(std::int16_t index, const std::string& text) {
        std::int16_t small = 0, small_expected = 0;
        double strict = 0.0, strict_expected = 0.0;
        const bool is_small = small_reading(index, small);
        const bool is_strict = strict_reading(index, strict);
        const std::int16_t atoi_value = get_int(index);
        const double atof_value = get_double(index);
        const bool truth = truth_reading(index);
        EXPECT_EQ(get_text(index), text);
        EXPECT_EQ(is_small, small_integer(text.c_str(), small_expected)) << text;
        // Whether the reading succeeds must agree in any case; the number is compared only on
        // success, so a text such as "abc" passes when both sides refuse it.
        if (is_small) {
            EXPECT_EQ(small, small_expected) << text;
        }
        EXPECT_EQ(is_strict, numeric_text(text.c_str(), strict_expected)) << text;
        if (is_strict) {
            // The comparison is exact on purpose. Where format_double shortens a number such as
            // 1.0 / 3, the reading must be the shortened value and not the double that was set.
            EXPECT_EQ(strict, strict_expected) << text;
        }
        EXPECT_EQ(atoi_value, atoi_rule(text.c_str())) << text;
        EXPECT_EQ(atof_value, atof_rule(text.c_str())) << text;
        // Only the text "0" is false, so "-0", "012" and the empty text are expected to be true.
        EXPECT_EQ(truth, text != "0") << text;
    }
};

std::vector<double> sample_numbers() {
    std::vector<double> numbers = {
        0.5,   -0.5,     1.5,     12.5,    0.1,      0.3,      -0.0001, 0.0001,  0.00012,
        1e-5,  999999.5, 99999.9, 123456,  -123456,  999999,   1e6,     -1e6,    1234567,
        0.0,   -0.0,     1.0 / 3, 2.0 / 3, 1e100,    -1e-100,  32759,   32760,   -32760,
        65518, 0.25,     0.125,   1.0625,  0.999999, 0.123456, 1.23456, 12345.6, -7.25};
    for (int k = -2000; k <= 2000; k += 7) {
        numbers.push_back(k / 2.0);
        numbers.push_back(k / 8.0);
        numbers.push_back(k * 0.1);
        numbers.push_back(k * 0.01);
        numbers.push_back(k / 3.0);
        numbers.push_back(k * 1.0001);
    }
    return numbers;
}

TEST_F(readings_test, numbers_written_read_as_their_texts) {
    const std::int16_t a = variable("A");
    // The same variable takes one number after another, so a reading left over from the previous
    // number would show up as a mismatch.
    for (const double number : sample_numbers()) {
        char text[number_text_size];
        format_double(text, number);
        set_double(a, number);
        expect_readings_of(a, text);
    }
}

// Millions of numbers over every shape "%g" writes (whole, fractions, exponents from
// 1e-017 to 1e+026, digits next to a rounding tie): the readings kept at the write must be
// the text's, found without writing it.
TEST_F(readings_test, random_numbers_keep_their_texts_readings) {
    const std::int16_t a = variable("A");
    std::mt19937_64 random(20261231);
    std::uniform_real_distribution<double> unit(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-19, 28);
    std::uniform_int_distribution<std::int32_t> six(100000, 999999);
    int failures = 0;
    for (int n = 0; n < 2'000'000 && failures < 10; ++n) {
        double number = 0.0;
        switch (n % 4) {
            case 0:  // anything
                number = unit(random) * std::pow(10.0, exponent(random));
                break;
            case 1:  // six digits and a half, the ties and their neighbours
                number = (six(random) + 0.5) * std::pow(10.0, exponent(random) - 5);
                number = std::nextafter(number, (n & 8) != 0 ? 0.0 : 1e300);
                if ((n & 16) != 0)
                    number = (six(random) + 0.5) * std::pow(10.0, exponent(random) - 5);
                break;
            case 2:  // short decimals, the usual program's
                number = six(random) / std::pow(10.0, n % 9);
                break;
            default:  // exact text in exponent form
                number = six(random) * std::pow(10.0, exponent(random) - 5);
        }
        if ((n & 32) != 0) number = -number;
        char text[number_text_size];
        format_double(text, number);
        set_double(a, number);
        std::int16_t small = 0, small_expected = 0;
        double strict = 0.0, strict_expected = 0.0;
        const bool is_small = small_reading(a, small);
        const bool is_strict = strict_reading(a, strict);
        const std::int16_t atoi_value = get_int(a);
        const double atof_value = get_double(a);
        const bool same = std::string(get_text(a)) == text &&
                          is_small == small_integer(text, small_expected) &&
                          (!is_small || small == small_expected) &&
                          is_strict == numeric_text(text, strict_expected) &&
                          (!is_strict || strict == strict_expected) &&
                          atoi_value == atoi_rule(text) && atof_value == atof_rule(text);
        if (!same) {
            ++failures;
            ADD_FAILURE() << text << " from " << number;
        }
    }
}

TEST_F(readings_test, integers_written_read_as_their_texts) {
    const std::int16_t a = variable("A");
    for (const std::int32_t number :
         {0, 1, -1, 32759, -32759, 32760, -32760, 65518, -65518, 9999999, -9999999, 10000000,
          -10000000, 2147483647, -2147483647 - 1}) {
        char text[number_text_size];
        format_long(text, number);
        set_long(a, number);
        expect_readings_of(a, text);
    }
    for (const std::int16_t number : {std::int16_t{0}, std::int16_t{-32768}, std::int16_t{32767}}) {
        char text[number_text_size];
        format_int(text, number);
        set_int(a, number);
        expect_readings_of(a, text);
    }
}

TEST_F(readings_test, texts_read_once_are_read_alike_again) {
    const std::int16_t a = variable("A");
    for (const char* text : {"12", " 12", "+12", "012", "-0", "0", "1.50", "1e2", "abc", "",
                             "32759", "32760", "-7", "\n5", "5 ",
                             // What a number may start with, and what it may not.
                             "\t-3", "\v5", "\f5", "\r5", ".5", "-.5", "e5", "E", "x1",
                             "\x80"
                             "7",
                             "/9"}) {
        set_text(a, text);
        expect_readings_of(a, text);
        // The second time the kept readings answer.
        expect_readings_of(a, text);
        const std::int16_t c = constant(text);
        expect_readings_of(c, text);
        expect_readings_of(c, text);
    }
}

TEST_F(readings_test, a_copy_or_a_new_text_carries_the_right_readings) {
    const std::int16_t a = variable("A");
    const std::int16_t b = variable("B");
    for (const double number : {2.5, 7.0, 1.0 / 3}) {
        char text[number_text_size];
        format_double(text, number);
        set_double(a, number);
        // Both sides are checked after the copy: b must have the right readings and a must keep
        // its own.
        copy_value(b, a);
        expect_readings_of(b, text);
        expect_readings_of(a, text);
    }
    set_double(a, 1.5);
    // The readings of 1.5 must not survive the new text, or x would still pass for a number.
    set_text(a, "x");
    expect_readings_of(a, "x");
    // A text that moves to another place by pointer is written first.
    set_int(a, 7);
    detach_readings(a);
    expect_readings_of(a, "7");
}

}  // namespace
}  // namespace morvenix
