// Number <-> text rules. Conversions run on the hot path of the whole interpreter (a
// variable keeps the readings of its text, but every new text is read here): no
// allocation, no locale, one pass over the text.
#include "base/values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/number_chars.h"

namespace morvenix {

namespace {

constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
// The real reading skips all white space, the integer reading only blanks and tabs.
constexpr bool is_white_space(char c) {
    return is_blank(c) || (c >= '\n' && c <= '\r');
}
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Shared by the 16- and 32-bit readings: the accumulation wraps in 32 bits, as the
// run-time library's atol does on this machine's long.
std::uint32_t accumulate_decimal(const char* text) {
    while (is_blank(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    std::uint32_t value = 0;
    while (is_digit(*text)) value = value * 10u + static_cast<std::uint32_t>(*text++ - '0');
    return negative ? 0u - value : value;
}

// Writes the decimal digits of magnitude backwards, ending just before `end`.
char* write_digits_backwards(char* end, std::uint32_t magnitude) {
    do {
        *--end = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    return end;
}

int write_signed(char* out, std::int32_t value) {
    char digits[12];
    char* const end = digits + sizeof digits;
    const bool negative = value < 0;
    // The magnitude of the most negative value only fits unsigned.
    const std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char* start = write_digits_backwards(end, magnitude);
    if (negative) *--start = '-';
    const auto length = end - start;
    std::memcpy(out, start, static_cast<std::size_t>(length));
    out[length] = '\0';
    return static_cast<int>(length);
}

}  // namespace

std::int16_t atoi_rule(const char* text) {
    return static_cast<std::int16_t>(accumulate_decimal(text));
}

std::int32_t atol_rule(const char* text) {
    return static_cast<std::int32_t>(accumulate_decimal(text));
}

double atof_rule(const char* text) {
    while (is_white_space(*text)) ++text;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* const number = p;
    // Whole numbers of up to 15 digits are exact in a double: the common case needs no
    // general conversion.
    {
        std::uint64_t whole = 0;
        const char* q = p;
        while (is_digit(*q) && q - p < 15)
            whole = whole * 10u + static_cast<std::uint64_t>(*q++ - '0');
        if (q != p && !is_digit(*q) && *q != '.' && *q != 'e' && *q != 'E') {
            const auto value = static_cast<double>(whole);
            return negative ? -value : value;
        }
    }
    // Only digits, one point and a decimal exponent are a number here: the C library's
    // hexadecimal, infinity and NaN spellings are not.
    std::int32_t integer_digits = 0;  // significant digits before the point
    bool any_digit = false;
    bool leading = true;
    while (is_digit(*p)) {
        any_digit = true;
        if (*p != '0') leading = false;
        if (!leading && integer_digits < 100000) ++integer_digits;
        ++p;
    }
    std::int32_t fraction_zeros = 0;  // zeros after the point before the first other digit
    if (*p == '.') {
        ++p;
        while (is_digit(*p)) {
            any_digit = true;
            if (leading) {
                if (*p == '0') {
                    if (fraction_zeros < 100000) ++fraction_zeros;
                } else {
                    leading = false;
                }
            }
            ++p;
        }
    }
    if (!any_digit) return 0.0;
    std::int32_t exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool exponent_negative = false;
        if (*q == '+' || *q == '-') exponent_negative = *q++ == '-';
        if (is_digit(*q)) {
            while (is_digit(*q)) {
                if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
                ++q;
            }
            if (exponent_negative) exponent = -exponent;
            p = q;
        }
    }
    double value = 0.0;
    const auto [ptr, error] = read_general(number, p, value);
    if (error == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the decimal magnitude.
        const std::int32_t magnitude =
            integer_digits > 0 ? integer_digits + exponent : exponent - fraction_zeros;
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc{} || ptr != p) {
        value = 0.0;
    }
    return negative ? -value : value;
}

int format_int(char* out, std::int16_t value) {
    return write_signed(out, value);
}

int format_long(char* out, std::int32_t value) {
    return write_signed(out, value);
}

namespace {

// "%g" written from the digits general_digits finds.
bool write_general_directly(char* out, double value, int& length) {
    std::uint32_t digits = 0;
    int exponent = 0;
    if (!general_digits(value, digits, exponent)) return false;
    char d[6];
    for (int k = 5; k >= 0; --k) {
        d[k] = static_cast<char>('0' + digits % 10u);
        digits /= 10u;
    }
    int significant = 6;
    while (significant > 1 && d[significant - 1] == '0') --significant;
    char* o = out;
    if (value < 0) *o++ = '-';
    if (exponent >= -4 && exponent < 6) {
        if (exponent >= 0) {
            for (int k = 0; k <= exponent; ++k) *o++ = k < significant ? d[k] : '0';
            if (significant > exponent + 1) {
                *o++ = '.';
                for (int k = exponent + 1; k < significant; ++k) *o++ = d[k];
            }
        } else {
            *o++ = '0';
            *o++ = '.';
            for (int k = -1; k > exponent; --k) *o++ = '0';
            for (int k = 0; k < significant; ++k) *o++ = d[k];
        }
    } else {
        *o++ = d[0];
        if (significant > 1) {
            *o++ = '.';
            for (int k = 1; k < significant; ++k) *o++ = d[k];
        }
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        const int e = exponent < 0 ? -exponent : exponent;
        *o++ = static_cast<char>('0' + e / 100);
        *o++ = static_cast<char>('0' + e / 10 % 10);
        *o++ = static_cast<char>('0' + e % 10);
    }
    *o = '\0';
    length = static_cast<int>(o - out);
    return true;
}

}  // namespace

int format_double(char* out, double value) {
    if (std::int32_t whole = 0; written_whole(value, whole)) return write_signed(out, whole);
    if (int length = 0; write_general_directly(out, value, length)) return length;
    // "%g" with six significant digits; the exponent then gets at least three digits, as
    // the run-time library this format follows writes it (1e+006).
    char buffer[number_text_size];
    const auto [end, error] = write_general(buffer, buffer + sizeof buffer - 1, value, 6);
    if (error != std::errc{}) {
        out[0] = '0';
        out[1] = '\0';
        return 1;
    }
    char* e = static_cast<char*>(std::memchr(buffer, 'e', static_cast<std::size_t>(end - buffer)));
    if (e == nullptr) {
        const auto length = end - buffer;
        std::memcpy(out, buffer, static_cast<std::size_t>(length));
        out[length] = '\0';
        return static_cast<int>(length);
    }
    // buffer holds mantissa, 'e', sign, then two or three digits.
    const auto head = (e - buffer) + 2;
    const auto digits = end - (e + 2);
    std::memcpy(out, buffer, static_cast<std::size_t>(head));
    char* o = out + head;
    for (auto pad = digits; pad < 3; ++pad) *o++ = '0';
    std::memcpy(o, e + 2, static_cast<std::size_t>(digits));
    o += digits;
    *o = '\0';
    return static_cast<int>(o - out);
}

namespace {

constexpr bool is_strict_space(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Every step of the reading is rounded to single precision: that is what lets 1.50 equal
// 1.5 and 1e2 equal 100, and what makes 16777217 equal 16777216. The exact value of each
// step fits a double, so forming it there and narrowing once rounds it exactly once.
float times_ten_plus(float m, char digit) {
    return static_cast<float>(static_cast<double>(m) * 10.0 + (digit - '0'));
}

// The mantissa is accumulated as an integer while it stays below 2^24, where single
// precision holds every whole number exactly and the rounding changes nothing; only longer
// digit strings pay for a rounding per digit.
class mantissa {
public:
    void add(char digit) {
        if (!m_rounded) {
            const std::uint32_t next = m_exact * 10u + static_cast<std::uint32_t>(digit - '0');
            if (next < (1u << 24)) {
                m_exact = next;
                return;
            }
            m_value = static_cast<float>(m_exact);
            m_rounded = true;
        }
        m_value = times_ten_plus(m_value, digit);
    }
    float value() const { return m_rounded ? m_value : static_cast<float>(m_exact); }

private:
    std::uint32_t m_exact = 0;
    float m_value = 0.0f;
    bool m_rounded = false;
};

constexpr float tenth_of(float s) {
    return static_cast<float>(static_cast<double>(s) / 10.0);
}

// The scale after n fraction digits is always the same chain of roundings from 1, so the
// common lengths are looked up instead of divided out digit by digit.
constexpr auto fraction_scales = [] {
    std::array<float, 48> scales{};
    scales[0] = 1.0f;
    for (std::size_t n = 1; n < scales.size(); ++n) scales[n] = tenth_of(scales[n - 1]);
    return scales;
}();

// Each step of a decimal exponent is rounded too. Once the scale reaches infinity or zero
// further steps leave it there, so a huge exponent count costs no more than the steps that
// still change it.
float scaled_by_exponent(float s, std::int16_t count, bool negative) {
    for (std::int16_t i = 0; i < count && s != 0.0f && !std::isinf(s); ++i)
        s = negative ? tenth_of(s) : static_cast<float>(static_cast<double>(s) * 10.0);
    return s;
}

// A zero mantissa is zero whatever the scale (0e99 must not become 0 times infinity).
double signed_product(float m, float s, bool negative) {
    const float product =
        m == 0.0f ? 0.0f : static_cast<float>(static_cast<double>(m) * static_cast<double>(s));
    return static_cast<double>(negative ? -1.0f : 1.0f) * static_cast<double>(product);
}

}  // namespace

double strict_scientific(std::int32_t digits, int fraction_digits, int exponent, bool negative) {
    const float s = scaled_by_exponent(
        fraction_scales[static_cast<std::size_t>(fraction_digits)],
        static_cast<std::int16_t>(exponent < 0 ? -exponent : exponent), exponent < 0);
    return signed_product(static_cast<float>(digits), s, negative);
}

bool short_decimal(double value, std::int32_t& digits, int& fraction_digits) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4 && magnitude < 1e6)) return false;
    // One product tells most numbers apart; one it misses by rounding just takes the
    // general way, and the quotient back below makes sure of every one it lets through.
    const double millionths = magnitude * 1e6;
    // Each product is below 1e12, where nearest_whole holds.
    if (nearest_whole(millionths) != millionths) return false;
    for (int f = 1; f <= 6; ++f) {
        const double scaled = magnitude * exact_powers_of_ten[f];
        if (nearest_whole(scaled) != scaled) continue;
        if (scaled >= 1e6 || scaled / exact_powers_of_ten[f] != magnitude) return false;
        digits = static_cast<std::int32_t>(scaled);
        // The first whole product is the shortest: its digits end in no zero.
        fraction_digits = f;
        return digits % 10 != 0;
    }
    return false;
}

double strict_decimal(float digits, int fraction_digits, bool negative) {
    return signed_product(digits, fraction_scales[static_cast<std::size_t>(fraction_digits)],
                          negative);
}

bool small_integer(const char* text, std::int16_t& value) {
    const char* p = text;
    while (is_strict_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p == '\0') return false;
    // The bound test comes before the step, so a tenth of the limit may still take a digit:
    // magnitudes up to small_integer_limit pass, and no accepted value can overflow 16 bits.
    int v = 0;
    for (; *p != '\0'; ++p) {
        if (!is_digit(*p)) return false;
        if (v > small_integer_limit / 10) return false;
        v = v * 10 + (*p - '0');
    }
    value = static_cast<std::int16_t>(negative ? -v : v);
    return true;
}

bool numeric_text(const char* text, double& value) {
    const char* p = text;
    while (is_strict_space(*p)) ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    // Whole numbers of up to seven digits, the common operands, are exact in single
    // precision: every rounding of the general reading below would leave them unchanged.
    std::uint32_t whole = 0;
    const char* q = p;
    for (; is_digit(*q) && q - p < 7; ++q)
        whole = whole * 10u + static_cast<std::uint32_t>(*q - '0');
    if (*q == '\0' && q != p) {
        value = static_cast<double>(negative ? -1.0f : 1.0f) *
                static_cast<double>(static_cast<float>(whole));
        return true;
    }
    mantissa digits_read;
    int digits = 0;
    for (; is_digit(*p); ++p, ++digits) digits_read.add(*p);
    if (*p == '.') ++p;
    std::size_t fraction_digits = 0;
    for (; is_digit(*p); ++p, ++fraction_digits) digits_read.add(*p);
    digits += static_cast<int>(fraction_digits);
    float s = fraction_scales[std::min(fraction_digits, fraction_scales.size() - 1)];
    for (std::size_t n = fraction_scales.size() - 1; n < fraction_digits; ++n) s = tenth_of(s);
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negative_exponent = false;
        if (*p == '-') {
            negative_exponent = true;
            ++p;
        } else if (*p == '+') {
            ++p;
        }
        std::int16_t k = 0;
        for (; is_digit(*p); ++p) k = static_cast<std::int16_t>(k * 10 + (*p - '0'));
        s = scaled_by_exponent(s, k, negative_exponent);
    }
    if (*p != '\0') return false;
    value = signed_product(digits_read.value(), s, negative);
    return true;
}

}  // namespace morvenix
