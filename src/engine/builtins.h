#pragma once
// Built-ins of the engine: error trapping, mathematics, strings, system, the process, stop.
// Their handlers are declared with the list of built-ins; here are the helpers they share.
#include <cstdint>

#include "base/builtin_names.h"
#include "engine/state.h"

namespace morvenix {

// The run-time library's generator: s = s * 214013 + 2531011, bits 16..30.
std::int16_t draw_random();
// Based-integer reading (0x.. hexadecimal, 0 then 0-7 octal, else decimal), clamped.
std::int32_t read_based_integer(const char* text);
std::int32_t based_reading(std::int16_t index);  // read_based_integer of the symbol's value

}  // namespace morvenix
