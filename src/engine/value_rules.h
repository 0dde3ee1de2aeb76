#pragma once
// The value rules shared by arithmetic and comparison, and the joining store of texts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/symbol_table.h"
#include "base/values.h"

namespace morvenix {

int compare_values(const char* x, const char* y);  // -1, 0 or 1

inline int three_way(double x, double y) {
    return x < y ? -1 : (x > y ? 1 : 0);
}
// compare_values on two symbols' values, from their readings where they are known.
int compare_readings(std::int16_t x, std::int16_t y);
inline int compare_symbols(std::int16_t x, std::int16_t y) {
    const symbol& a = symbol_at(x);
    const symbol& b = symbol_at(y);
    // Two whole numbers compare as numbers whichever test decides.
    const auto both = static_cast<std::uint8_t>(a.readings.bits & b.readings.bits);
    if ((both & reading_whole) != 0) return three_way(a.readings.atof, b.readings.atof);
    // Two numbers not both small integers, their readings found already: as compare_readings
    // would, by their strict readings.
    constexpr auto numbers =
        static_cast<std::uint8_t>(reading_small_known | reading_strict_known | reading_strict);
    if ((both & numbers) == numbers && (both & reading_small) == 0)
        return three_way(a.readings.strict, b.readings.strict);
    return compare_readings(x, y);
}

inline bool is_true(const char* text) {
    return !(text[0] == '0' && text[1] == '\0');
}

// A floating result that is infinite or not a number raises error 33: no signal reports
// overflow or division by zero, so every arithmetic result is checked before it is stored.
double checked_result(double value);

// Stores the pieces, joined in order, as the value of index (0 drops it). A piece may be
// the destination's own value, or lie inside it; the destination's buffer is reused
// without allocating when it is big enough.
struct text_piece {
    const char* text;
    std::size_t length;
};
void store_pieces_anywhere(std::int16_t index, std::span<const text_piece> pieces);
// The common case inline, where the caller's piece count is known: a buffer that holds the
// joined text and none of the pieces (a piece's offset from its start, taken unsigned, is
// at least the capacity) is written in place.
inline void store_pieces(std::int16_t index, std::span<const text_piece> pieces) {
    symbol& destination = symbol_at(index);
    const auto start = reinterpret_cast<std::uintptr_t>(destination.value);
    const auto capacity = static_cast<std::uintptr_t>(destination.value_capacity);
    std::size_t total = 0;
    bool apart = index != 0;
    for (const text_piece& p : pieces) {
        total += p.length;
        apart = apart && reinterpret_cast<std::uintptr_t>(p.text) - start >= capacity;
    }
    if (!apart || total >= capacity) return store_pieces_anywhere(index, pieces);
    char* out = destination.value;
    for (const text_piece& p : pieces) {
        std::memcpy(out, p.text, p.length);
        out += p.length;
    }
    *out = '\0';
    value_written(destination, total);
}

}  // namespace morvenix
