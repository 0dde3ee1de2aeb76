// The strict number tests of add, sub and the comparisons. Each is one left-to-right pass
// over the text and allocates nothing: they run for every operand of those opcodes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/value_rules.h"

namespace morvenix {

namespace {

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_space(char c) {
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

}  // namespace

bool small_integer(const char* text, std::int16_t& value) {
    const char* p = text;
    while (is_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p == '\0') return false;
    // The bound test comes before the step, so 3275 may still take a digit: magnitudes up
    // to 32759 pass, and no accepted value can overflow 16 bits.
    int v = 0;
    for (; *p != '\0'; ++p) {
        if (!is_digit(*p)) return false;
        if (v > 3275) return false;
        v = v * 10 + (*p - '0');
    }
    value = static_cast<std::int16_t>(negative ? -v : v);
    return true;
}

bool numeric_text(const char* text, double& value) {
    const char* p = text;
    while (is_space(*p)) ++p;
    float sign = 1.0f;
    if (*p == '-') {
        sign = -1.0f;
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
        value = static_cast<double>(sign) * static_cast<double>(static_cast<float>(whole));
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
        // Once the scale reaches infinity or zero further steps leave it there, so a huge
        // exponent count costs no more than the steps that still change it.
        for (std::int16_t i = 0; i < k && s != 0.0f && !std::isinf(s); ++i)
            s = negative_exponent ? tenth_of(s) : static_cast<float>(static_cast<double>(s) * 10.0);
    }
    if (*p != '\0') return false;
    const float m = digits_read.value();
    // A zero mantissa is zero whatever the scale (0e99 must not become 0 times infinity).
    const float product =
        m == 0.0f ? 0.0f : static_cast<float>(static_cast<double>(m) * static_cast<double>(s));
    value = static_cast<double>(sign) * static_cast<double>(product);
    return true;
}

int compare_values(const char* x, const char* y) {
    std::int16_t xi = 0, yi = 0;
    if (small_integer(x, xi) && small_integer(y, yi)) return xi < yi ? -1 : (xi > yi ? 1 : 0);
    double xd = 0.0, yd = 0.0;
    if (numeric_text(x, xd) && numeric_text(y, yd)) return xd < yd ? -1 : (xd > yd ? 1 : 0);
    const auto* a = reinterpret_cast<const unsigned char*>(x);
    const auto* b = reinterpret_cast<const unsigned char*>(y);
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

}  // namespace morvenix
