#pragma once
// The text rules for numbers: the atoi and atof readings and the "%d", "%ld" and "%g"
// writings, with the exponent written with a sign and at least three digits (1e+006).
// Every place that converts a value uses these.
#include <cstdint>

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
// magnitude below 2^24) of which the last `fraction_digits` follow the point.
double strict_decimal(std::int32_t digits, int fraction_digits, bool negative);
// The same for a text in exponent form: digits times 10^exponent.
double strict_scientific(std::int32_t digits, int fraction_digits, int exponent, bool negative);
// What "%g" writes for value, as its six significant digits (100000 to 999999) and the
// decimal exponent of the first; false where a rounding tie or the range leaves it uncertain.
bool general_digits(double value, std::uint32_t& six_digits, int& exponent);

constexpr int number_text_size = 32;
// Each writes a NUL-terminated text into out (number_text_size bytes) and returns its length.
int format_int(char* out, std::int16_t value);
int format_long(char* out, std::int32_t value);
int format_double(char* out, double value);

}  // namespace morvenix
