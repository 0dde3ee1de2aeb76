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

// store and load of an element of an array at subscripts whose readings are known and in
// range, one per dimension, of a value that can be read, into a result that can be
// written: nothing of it can fail. The symbols are the built-in's arguments. False, having
// done nothing, for every other case, which the built-in itself then takes.
bool store_element_directly(std::span<const std::int16_t> value_array_and_subscripts);
bool load_element_directly(std::span<const std::int16_t> array_and_subscripts, std::int16_t result);

}  // namespace morvenix
