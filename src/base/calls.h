#pragma once
// The built-ins' calling convention: the argument stack the call instruction fills, read by
// every built-in.
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "base/state.h"

namespace morvenix {

// Every built-in: arguments are argument_stack[first] .. argument_stack[end - 1] (symbol
// indexes, in source order); result is the symbol for its value (0 drops it).
using builtin_handler = void (*)(std::int16_t first, std::int16_t end, std::int16_t result);

// No call's arguments are pending.
inline void empty_argument_stack() {
    base.calls.argument_top = -1;
}

// What push does: error 17 when the stack is full.
inline void push_argument(std::int16_t symbol_index) {
    if (base.calls.argument_top + 1 >= static_cast<std::int16_t>(base.calls.argument_stack.size()))
        report_error(error_too_many_calls);
    ++base.calls.argument_top;
    base.calls.argument_stack[static_cast<std::size_t>(base.calls.argument_top)] = symbol_index;
}

inline std::int16_t argument_symbol(std::int16_t position) {
    return base.calls.argument_stack[static_cast<std::size_t>(position)];
}
// Raises error 1 "Syntax error" unless end - first == count.
void require_arguments(std::int16_t first, std::int16_t end, std::int16_t count);

}  // namespace morvenix
