// The comparison of two values: as integers, as numbers, or byte by byte.
#include "engine/value_rules.h"

#include <cstdint>

namespace morvenix {

namespace {

int compare_bytes(const char* x, const char* y) {
    const auto* a = reinterpret_cast<const unsigned char*>(x);
    const auto* b = reinterpret_cast<const unsigned char*>(y);
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

}  // namespace

int compare_values(const char* x, const char* y) {
    std::int16_t xi = 0, yi = 0;
    if (small_integer(x, xi) && small_integer(y, yi)) return xi < yi ? -1 : (xi > yi ? 1 : 0);
    double xd = 0.0, yd = 0.0;
    if (numeric_text(x, xd) && numeric_text(y, yd)) return xd < yd ? -1 : (xd > yd ? 1 : 0);
    return compare_bytes(x, y);
}

// Both operands are read before either is tested, so an operand without a value raises
// its error in operand order whatever the other holds.
int compare_readings(std::int16_t x, std::int16_t y) {
    std::int16_t xi = 0, yi = 0;
    const bool x_small = small_reading(x, xi);
    if (small_reading(y, yi) && x_small) return xi < yi ? -1 : (xi > yi ? 1 : 0);
    double xd = 0.0, yd = 0.0;
    if (strict_reading(x, xd) && strict_reading(y, yd)) return three_way(xd, yd);
    // The readings have said that the two are not both numbers.
    const char* a = get_text(x);
    return compare_bytes(a, get_text(y));
}

}  // namespace morvenix
