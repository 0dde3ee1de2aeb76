#pragma once
// Dimensioned arrays, the DATA item table, and their built-ins (declared with the others).
#include <cstdint>
#include <span>

#include "base/builtin_names.h"
#include "base/symbol_table.h"
#include "engine/state.h"

namespace morvenix {

void data_items_init(std::int16_t capacity);
void data_append(std::int16_t symbol_index);  // error 15 when full
inline void data_empty() {
    engine.data.last = engine.data.read_position = -1;
}
inline void data_rewind() {
    engine.data.read_position = -1;
}

inline array_descriptor* descriptor_of(std::int16_t index) {
    return reinterpret_cast<array_descriptor*>(symbol_at(index).value);
}
// A user symbol that is an array with its storage (not erased).
inline bool has_storage(std::int16_t index) {
    if (index < first_user_symbol || index >= base.symbol_table.capacity) return false;
    const symbol& s = symbol_at(index);
    return (s.state & state_array) != 0 && s.value != nullptr;
}

// The element the array and its subscripts name, or null when the plain case does not
// hold: an array with one subscript per dimension, each reading known and in range.
[[gnu::always_inline]] inline value_cell* plain_element(
    std::span<const std::int16_t> array_and_subscripts) {
    const std::int16_t array = array_and_subscripts[0];
    if (!has_storage(array)) return nullptr;
    const array_descriptor& d = *descriptor_of(array);
    if (static_cast<std::size_t>(d.dimension_count) + 1 != array_and_subscripts.size())
        return nullptr;
    std::int32_t e = 0;
    for (std::size_t k = 1; k < array_and_subscripts.size(); ++k) {
        const symbol& s = symbol_at(array_and_subscripts[k]);
        if ((s.readings.bits & reading_atoi_known) == 0) return nullptr;
        const std::int16_t subscript = s.readings.atoi;
        const std::int16_t extent = d.extents[k - 1];
        if (subscript < 0 || subscript >= extent) return nullptr;
        e = subscript + extent * e;
    }
    return &d.cells[e];
}

// store and load of an element of an array at subscripts whose readings are known and in
// range, one per dimension, of a value that can be read, into a result that can be
// written: nothing of it can fail. The symbols are the built-in's arguments. False, having
// done nothing, for every other case, which the built-in itself then takes.
[[gnu::always_inline]] inline bool store_element_directly(
    std::span<const std::int16_t> value_array_and_subscripts) {
    if (value_array_and_subscripts.size() < 2) return false;
    value_cell* cell = plain_element(value_array_and_subscripts.subspan(1));
    const std::int16_t value = value_array_and_subscripts[0];
    if (cell == nullptr) return false;
    const symbol& v = symbol_at(value);
    if (value != 0 && (v.value == nullptr || (v.state & state_array) != 0)) return false;
    store_cell(*cell, value);
    return true;
}
[[gnu::always_inline]] inline bool load_element_directly(
    std::span<const std::int16_t> array_and_subscripts, std::int16_t result) {
    if (array_and_subscripts.empty()) return false;
    value_cell* cell = plain_element(array_and_subscripts);
    if (cell == nullptr || cell->text == nullptr) return false;
    const symbol& r = symbol_at(result);
    if ((r.state & state_array) != 0 || (r.kind & kind_constant_bit) != 0) return false;
    load_cell(result, *cell);
    return true;
}

}  // namespace morvenix
