// The comparison of two values: as integers, as numbers, or byte by byte.
#include <cstdint>

#include "engine/value_rules.h"

namespace morvenix {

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
