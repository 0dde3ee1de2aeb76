// The number rules against the C library: the atof reading of any text agrees with strtod
// on the longest decimal prefix, the atoi reading with a wrapping strtoll, and "%g" writing
// agrees with snprintf (exponent widened to three digits) and reads back to itself.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/values.h"

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// What the atof rule reads: white space, sign, digits with at most one point (at least one
// digit), then an exponent only when a digit follows its sign.
std::string decimal_prefix(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    bool any = false;
    while (digit(*p)) ++p, any = true;
    if (*p == '.') {
        ++p;
        while (digit(*p)) ++p, any = true;
    }
    if (!any) return {};
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (digit(*q)) {
            while (digit(*q)) ++q;
            p = q;
        }
    }
    return std::string(start, p);
}

void check_atof(const char* text) {
    const double got = morvenix::atof_rule(text);
    const std::string prefix = decimal_prefix(text);
    const double want = prefix.empty() ? 0.0 : std::strtod(prefix.c_str(), nullptr);
    if (std::isnan(got)) std::abort();
    // Below the normal range the library may keep a subnormal that the rule reads as 0.
    if (std::fabs(want) < DBL_MIN && (got == 0.0 || got == want)) return;
    if (got != want) std::abort();
}

void check_atoi(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    // Other white space is not skipped by the rule, and strtoll would skip it.
    if (*p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') {
        if (morvenix::atoi_rule(text) != 0) std::abort();
        return;
    }
    if (*p == ' ' || *p == '\t') return;
    errno = 0;
    const long long value = std::strtoll(p, nullptr, 10);
    if (errno == ERANGE) return;
    const auto wrapped = static_cast<std::uint32_t>(static_cast<unsigned long long>(value));
    if (morvenix::atol_rule(text) != static_cast<std::int32_t>(wrapped)) std::abort();
    if (morvenix::atoi_rule(text) != static_cast<std::int16_t>(wrapped)) std::abort();
}

void check_format(double value) {
    char got[morvenix::number_text_size];
    const int length = morvenix::format_double(got, value);
    if (length <= 0 || length >= morvenix::number_text_size ||
        std::strlen(got) != static_cast<std::size_t>(length))
        std::abort();
    char library[64];
    std::snprintf(library, sizeof library, "%g", value);
    std::string want = library;
    if (const std::size_t e = want.find('e'); e != std::string::npos && want.size() - e - 2 < 3)
        want.insert(e + 2, 3 - (want.size() - e - 2), '0');
    if (std::isnan(value)) return;  // the sign of a NaN is not kept in every path
    if (want != got) std::abort();
    // Six digits read back are the same six digits, where a double holds six digits: not
    // below the normal range, where 1e-318 is stored as 9.99999e-319.
    if (!std::isfinite(value) || std::fabs(value) < DBL_MIN) return;
    char again[morvenix::number_text_size];
    morvenix::format_double(again, morvenix::atof_rule(got));
    if (std::strcmp(again, got) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_atof(text.c_str());
    check_atoi(text.c_str());
    check_format(morvenix::atof_rule(text.c_str()));
    if (size >= sizeof(double)) {
        double bits = 0.0;
        std::memcpy(&bits, data, sizeof bits);
        check_format(bits);
    }
    return 0;
}
