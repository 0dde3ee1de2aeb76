#pragma once
// The text rules for numbers: the atoi and atof readings and the "%d", "%ld" and "%g"
// writings, with the exponent written with a sign and at least three digits (1e+006).
// Every place that converts a value uses these.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace morvenix {

// Blanks and tabs, one sign, decimal digits accumulated in 32 bits; low 16 bits kept.
std::int16_t atoi_rule(const char* text);
// 32-bit form of the same reading (atol), for addresses.
std::int32_t atol_rule(const char* text);
// White space, then the longest prefix that is a decimal number; 0.0 for none.
double atof_rule(const char* text);

// The largest magnitude of a small integer: the sum or difference of two always fits 16 bits.
constexpr std::int16_t small_integer_limit = 32759;
// The strict tests of add, sub and the comparisons: a plain integer of magnitude at most
// small_integer_limit, and a whole text that is a decimal number, read in single precision.
bool small_integer(const char* text, std::int16_t& value);
bool numeric_text(const char* text, double& value);

// What numeric_text reads from a text of `digits` decimal digits (leading zeros dropped,
// magnitude below 2^24, so exact as a float) of which the last `fraction_digits` follow
// the point.
double strict_decimal(float digits, int fraction_digits, bool negative);
// A number that "%g" writes as the plain decimal digits*10^-fraction_digits and that is
// itself what that text reads as: a non-whole number of at most six significant digits,
// from 0.0001 up, fraction_digits 1 to 6 and digits without a trailing zero.
bool short_decimal(double value, std::int32_t& digits, int& fraction_digits);
// The same for a text in exponent form: digits times 10^exponent.
double strict_scientific(std::int32_t digits, int fraction_digits, int exponent, bool negative);

inline constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A number from 0 to below 2^51 rounded to the nearest whole number, and kept a double:
// adding and taking away 1.5 * 2^52 leaves no fraction bits between, in two additions
// where a conversion to an integer and back, or a truncation without SSE4.1, takes more.
[[gnu::always_inline]] inline double nearest_whole(double x) {
    constexpr double rounding = 6755399441055744.0;
    return (x + rounding) - rounding;
}

// The six digits of a number scaled to lie from 1e5 to below 1e6, rounded to nearest (999999.5
// becoming 100000 of the next exponent); false where the scaling missed that range or the
// digits are too near a rounding tie to be sure of.
[[gnu::always_inline]] inline bool rounded_six_digits(double scaled, double& rounded,
                                                      int& exponent) {
    if (!(scaled >= 1e5 && scaled < 1e6)) return false;
    // The digits stay a double: a quotient of them waits for no conversion.
    rounded = nearest_whole(scaled);
    if (std::fabs(std::fabs(scaled - rounded) - 0.5) < 1e-7) return false;
    if (rounded == 1e6) {
        rounded = 1e5;
        ++exponent;
    }
    return true;
}
[[gnu::always_inline]] inline bool rounded_six_digits(double scaled, std::uint32_t& six_digits,
                                                      int& exponent) {
    double rounded = 0.0;
    if (!rounded_six_digits(scaled, rounded, exponent)) return false;
    six_digits = static_cast<std::uint32_t>(rounded);
    return true;
}

// floor(log2) from the bits, times 78913 / 2^18, just below log10(2): the decimal exponent
// of a magnitude, or one below it.
[[gnu::always_inline]] inline int estimated_exponent(double magnitude) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const auto binary_exponent = static_cast<int>(bits >> 52) - 1023;
    return (binary_exponent * 78913) >> 18;
}

// What "%g" writes for value, as its six significant digits (100000 to 999999) and the
// decimal exponent of the first; false where a rounding tie or the range leaves it uncertain.
// A number whose decimal exponent lies between -17 and 27 is brought to its six significant
// digits before the point by a single multiplication or division by an exact power of ten,
// with an error below 1e-10; only digits too near a rounding tie to be sure of are left to
// the general conversion. Every number written comes here, so it is inline.
inline bool general_digits(double value, std::uint32_t& six_digits, int& exponent) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-17 && magnitude < 1e27)) return false;
    exponent = estimated_exponent(magnitude);
    const auto scaled_by = [magnitude](int shift) {  // magnitude * 10^shift
        return shift >= 0 ? magnitude * exact_powers_of_ten[shift]
                          : magnitude / exact_powers_of_ten[-shift];
    };
    if (5 - exponent < -21 || 5 - exponent > 22) return false;
    double scaled = scaled_by(5 - exponent);
    if (scaled >= 1e6) scaled = scaled_by(5 - ++exponent);
    return rounded_six_digits(scaled, six_digits, exponent);
}

// The same, found the same way, for a number from 1e-5 to a million, which takes a
// multiplication: most numbers a program computes. The digits come as a double, ready to
// divide. False leaves the others to general_digits.
[[gnu::always_inline]] inline bool plain_digits(double value, double& six_digits, int& exponent) {
    const double magnitude = std::fabs(value);
    int estimate = estimated_exponent(magnitude);
    if (estimate < -5 || estimate > 5) return false;
    double scaled = magnitude * exact_powers_of_ten[5 - estimate];
    if (scaled >= 1e6) {
        if (estimate == 5) return false;
        ++estimate;
        scaled = magnitude * exact_powers_of_ten[5 - estimate];
    }
    if (!rounded_six_digits(scaled, six_digits, estimate)) return false;
    exponent = estimate;
    return true;
}

// Whole numbers below a million are written by "%g" as their plain digits; -0 is not.
[[gnu::always_inline]] inline bool written_whole(double value, std::int32_t& whole) {
    if (!(value > -1e6 && value < 1e6)) return false;
    whole = static_cast<std::int32_t>(value);
    return whole == value && (whole != 0 || !std::signbit(value));
}

constexpr int number_text_size = 32;
// Each writes a NUL-terminated text into out (number_text_size bytes) and returns its length.
int format_int(char* out, std::int16_t value);
int format_long(char* out, std::int32_t value);
int format_double(char* out, double value);

}  // namespace morvenix
