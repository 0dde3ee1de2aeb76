#pragma once
// The built-ins' calling convention: the argument stack the call instruction fills, read by
// every built-in, and the GOSUB stack kept beside it.
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/errors.h"

namespace morvenix {

// Every built-in: arguments are argument_stack[first] .. argument_stack[end - 1] (symbol
// indexes, in source order); result is the symbol for its value (0 drops it).
using builtin_handler = void (*)(std::int16_t first, std::int16_t end, std::int16_t result);

struct vm_stacks_state {
    std::array<std::int16_t, 40> argument_stack{};
    std::int16_t argument_top = -1;
    std::array<std::int16_t, 16> gosub_stack{};
    std::int16_t gosub_top = -1;
};
extern vm_stacks_state vm_stacks;

// No RETURN has anywhere to go back to.
inline void empty_gosub_stack() {
    vm_stacks.gosub_top = -1;
}
// No call's arguments are pending.
inline void empty_argument_stack() {
    vm_stacks.argument_top = -1;
}
// No RETURN pending and no call under way: a run starts with both stacks empty.
inline void empty_call_stacks() {
    empty_gosub_stack();
    empty_argument_stack();
}

// What push does: error 17 when the stack is full.
inline void push_argument(std::int16_t symbol_index) {
    if (vm_stacks.argument_top + 1 >= static_cast<std::int16_t>(vm_stacks.argument_stack.size()))
        report_error(error_too_many_calls);
    ++vm_stacks.argument_top;
    vm_stacks.argument_stack[static_cast<std::size_t>(vm_stacks.argument_top)] = symbol_index;
}

inline std::int16_t argument_symbol(std::int16_t position) {
    return vm_stacks.argument_stack[static_cast<std::size_t>(position)];
}
// Raises error 1 "Syntax error" unless end - first == count.
void require_arguments(std::int16_t first, std::int16_t end, std::int16_t count);

}  // namespace morvenix
