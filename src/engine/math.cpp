// The mathematical built-ins, the based-integer reading they share with chr, and the
// run-time library's random generator.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/symbol_table.h"
#include "engine/builtins.h"
#include "engine/instructions.h"
#include "engine/value_rules.h"

namespace morvenix {

namespace {

constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

double floating_argument(std::int16_t first, std::int16_t end) {
    require_arguments(first, end, 1);
    return get_double(argument_symbol(first));
}

using double_function = double (*)(double);

// Out-of-domain arguments (log of 0 or less, sqr of a negative number) and overflow give
// an infinite or undefined result, which is reported like any floating-point fault.
void store_function(std::int16_t first, std::int16_t end, std::int16_t result, double_function f) {
    const double x = floating_argument(first, end);
    set_double_unread(result, checked_result(f(x)));
}

// The conversion to 32 bits: a value that does not fit takes the processor's "integer
// indefinite" 80000000h, so its 16-bit result is 0; in range it wraps to 16 bits.
std::int16_t low_word(double whole) {
    if (!(whole >= -2147483648.0 && whole < 2147483648.0)) return 0;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(whole));
}

std::int32_t based_argument(std::int16_t first, std::int16_t end) {
    require_arguments(first, end, 1);
    return based_reading(argument_symbol(first));
}

void store_unsigned(std::int16_t result, const char* format, std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, format,
                  static_cast<unsigned long>(static_cast<std::uint32_t>(value)));
    set_text(result, text);
}

void seed_generator(std::uint16_t value) {
    engine.random.seed = value;
}

}  // namespace

std::int16_t draw_random() {
    engine.random.seed = engine.random.seed * 214013u + 2531011u;
    return static_cast<std::int16_t>((engine.random.seed >> 16) & 0x7FFFu);
}

// A whole number's text has no base prefix and no leading zero: it reads as itself.
std::int32_t based_reading(std::int16_t index) {
    const symbol& s = symbol_at(index);
    if ((s.readings.bits & reading_whole) != 0) return static_cast<std::int32_t>(s.readings.atof);
    return read_based_integer(get_text(index));
}

std::int32_t read_based_integer(const char* text) {
    const char* p = text;
    while (is_blank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0' && p[1] >= '0' && p[1] <= '7') {
        base = 8;
        ++p;
    }
    // Accumulated with headroom and clamped once it passes the 32-bit maximum.
    std::int64_t magnitude = 0;
    for (int d = digit_value(*p); d < base; d = digit_value(*++p))
        if (magnitude <= INT32_MAX) magnitude = magnitude * base + d;
    if (magnitude > INT32_MAX) magnitude = INT32_MAX;
    const auto value = static_cast<std::int32_t>(magnitude);
    return negative ? -value : value;
}

void builtin_abs(std::int16_t first, std::int16_t end, std::int16_t result) {
    store_function(first, end, result, [](double x) { return std::fabs(x); });
}

void builtin_atn(std::int16_t first, std::int16_t end, std::int16_t result) {
    store_function(first, end, result, [](double x) { return std::atan(x); });
}

void builtin_cint(std::int16_t first, std::int16_t end, std::int16_t result) {
    store_function(first, end, result, [](double x) { return std::ceil(x); });
}

void builtin_cos(std::int16_t first, std::int16_t end, std::int16_t result) {
    store_function(first, end, result, [](double x) { return std::cos(x); });
}

void builtin_exp(std::int16_t first, std::int16_t end, std::int16_t result) {
    store_function(first, end, result, [](double x) { return std::exp(x); });
}

void builtin_log(std::int16_t first, std::int16_t end, std::int16_t result) {
    store_function(first, end, result, [](double x) { return std::log(x); });
}

void builtin_sin(std::int16_t first, std::int16_t end, std::int16_t result) {
    store_function(first, end, result, [](double x) { return std::sin(x); });
}

void builtin_sqr(std::int16_t first, std::int16_t end, std::int16_t result) {
    store_function(first, end, result, [](double x) { return std::sqrt(x); });
}

// Near an odd multiple of a right angle the library gives a large finite value, which is
// stored as it is.
void builtin_tan(std::int16_t first, std::int16_t end, std::int16_t result) {
    store_function(first, end, result, [](double x) { return std::tan(x); });
}

void builtin_fix(std::int16_t first, std::int16_t end, std::int16_t result) {
    set_int(result, low_word(std::trunc(floating_argument(first, end))));
}

void builtin_int(std::int16_t first, std::int16_t end, std::int16_t result) {
    set_int(result, low_word(std::floor(floating_argument(first, end))));
}

void builtin_sgn(std::int16_t first, std::int16_t end, std::int16_t result) {
    const double x = floating_argument(first, end);
    set_int(result, static_cast<std::int16_t>(x < 0.0 ? -1 : (x == 0.0 ? 0 : 1)));
}

void builtin_dec(std::int16_t first, std::int16_t end, std::int16_t result) {
    set_long(result, based_argument(first, end));
}

void builtin_hex(std::int16_t first, std::int16_t end, std::int16_t result) {
    store_unsigned(result, "%lx", based_argument(first, end));
}

void builtin_oct(std::int16_t first, std::int16_t end, std::int16_t result) {
    store_unsigned(result, "%lo", based_argument(first, end));
}

void builtin_randomize(std::int16_t, std::int16_t, std::int16_t) {
    seed_generator(static_cast<std::uint16_t>(std::time(nullptr) & 0xFFFF));
}

// Always "." and six digits: each draw adds its digits after the first, and the text is
// cut at seven characters. One argument seeds first, so rnd(n) repeats from run to run.
void builtin_rnd(std::int16_t first, std::int16_t end, std::int16_t result) {
    if (end - first == 1)
        seed_generator(static_cast<std::uint16_t>(get_int(argument_symbol(first))));
    char text[16] = ".";
    int length = 1;
    while (length < 7) {
        char digits[8];
        const int count = std::snprintf(digits, sizeof digits, "%d", draw_random());
        for (int i = 1; i < count; ++i) text[length++] = digits[i];
    }
    text[7] = '\0';
    set_text(result, text);
}

}  // namespace morvenix
