#pragma once
// Everything the compiler keeps between lines: the compile-time FOR stack, which ties each
// NEXT to its FOR.
#include <array>
#include <cstdint>

namespace morvenix {

struct for_entry {
    std::int16_t variable, loop_start, term, step, exit_jump_1, exit_jump_2, line;
};
struct for_stack_state {
    std::array<for_entry, 16> entries{};
    std::int16_t for_level = -1;
};

struct compiler_state {
    for_stack_state for_stack;
};
extern compiler_state compiler;

inline void empty_for_stack() {
    compiler.for_stack.for_level = -1;
}
// No FOR open: the compiler starts afresh.
inline void compiler_reset() {
    compiler = compiler_state{};
}

}  // namespace morvenix
