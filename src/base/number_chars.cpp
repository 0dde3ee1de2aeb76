#include "base/number_chars.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

// libc++ before 17 has no floating-point from_chars, nor to_chars with a precision.
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000
#define MORVENIX_C_NUMBER_CHARS 1
#endif

namespace morvenix {

namespace {

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool starts_with_word(const char* p, const char* last, const char* word) {
    for (; *word != '\0'; ++p, ++word) {
        if (p == last) return false;
        const char c = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
        if (c != *word) return false;
    }
    return true;
}

// Where the subject sequence of from_chars's general format ends: digits with at most one
// point (at least one digit), then an exponent only when it has digits. Null when there is
// none; `nonzero` tells whether a digit other than 0 came.
const char* decimal_end(const char* p, const char* last, bool& nonzero) {
    nonzero = false;
    bool any_digit = false;
    for (; p != last && is_digit(*p); ++p) {
        any_digit = true;
        nonzero = nonzero || *p != '0';
    }
    if (p != last && *p == '.') {
        for (++p; p != last && is_digit(*p); ++p) {
            any_digit = true;
            nonzero = nonzero || *p != '0';
        }
    }
    if (!any_digit) return nullptr;
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q != last && (*q == '+' || *q == '-')) ++q;
        if (q != last && is_digit(*q)) {
            while (q != last && is_digit(*q)) ++q;
            p = q;
        }
    }
    return p;
}

// strtod over [first, end), which the text need not end at.
double c_read(const char* first, const char* end) {
    const auto size = static_cast<std::size_t>(end - first);
    char small[64];
    std::string large;
    char* copy = small;
    if (size >= sizeof small) {
        large.assign(first, size);
        copy = large.data();
    } else {
        std::memcpy(small, first, size);
        small[size] = '\0';
    }
    return std::strtod(copy, nullptr);
}

}  // namespace

std::from_chars_result read_general_c(const char* first, const char* last, double& value) {
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;
    bool nonzero = false;
    if (const char* end = decimal_end(p, last, nonzero); end != nullptr) {
        const double result = c_read(first, end);
        // Out of range: a value too large for a double, or one that is not zero and rounds
        // to zero; the value is then left as it was.
        if (std::isinf(result) || (nonzero && result == 0.0))
            return {end, std::errc::result_out_of_range};
        value = result;
        return {end, std::errc{}};
    }
    const char* end = nullptr;
    if (starts_with_word(p, last, "infinity")) {
        end = p + 8;
    } else if (starts_with_word(p, last, "inf")) {
        end = p + 3;
    } else if (starts_with_word(p, last, "nan")) {
        end = p + 3;
        // nan(n-char-sequence), where the sequence is letters, digits and underscores.
        if (end != last && *end == '(') {
            const char* q = end + 1;
            while (q != last && (is_digit(*q) || (*q >= 'a' && *q <= 'z') ||
                                 (*q >= 'A' && *q <= 'Z') || *q == '_'))
                ++q;
            if (q != last && *q == ')') end = q + 1;
        }
        value = negative ? -std::nan("") : std::nan("");
        return {end, std::errc{}};
    }
    if (end == nullptr) return {first, std::errc::invalid_argument};
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return {end, std::errc{}};
}

std::to_chars_result write_general_c(char* first, char* last, double value, int precision) {
    // The longest form: sign, the digits, a point, "e-308" and the terminator.
    char buffer[max_general_precision + 16];
    const int length = std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
    if (length < 0 || length > last - first) return {last, std::errc::value_too_large};
    std::memcpy(first, buffer, static_cast<std::size_t>(length));
    return {first + length, std::errc{}};
}

#ifdef MORVENIX_C_NUMBER_CHARS

std::from_chars_result read_general(const char* first, const char* last, double& value) {
    return read_general_c(first, last, value);
}

std::to_chars_result write_general(char* first, char* last, double value, int precision) {
    return write_general_c(first, last, value, precision);
}

#else

std::from_chars_result read_general(const char* first, const char* last, double& value) {
    return std::from_chars(first, last, value, std::chars_format::general);
}

std::to_chars_result write_general(char* first, char* last, double value, int precision) {
    return std::to_chars(first, last, value, std::chars_format::general, precision);
}

#endif

}  // namespace morvenix
