#pragma once
// The instruction set: opcode handlers, the argument and GOSUB stacks, the value rules
// shared by arithmetic and comparison, and the built-in calling convention.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "compiler/pcode.h"

namespace morvenix {

// Every built-in: arguments are argument_stack[first] .. argument_stack[end - 1] (symbol
// indexes, in source order); result is the symbol for its value (0 drops it).
using builtin_handler = void (*)(std::int16_t first, std::int16_t end, std::int16_t result);
struct builtin_row {
    const char* name;
    builtin_handler handler;
};
// The handler of the row built-in shares the name builtin_row; where both are visible the
// type is written with its class key.
extern const std::array<struct builtin_row, 120> builtin_table;

using opcode_handler = void (*)(std::int16_t a, std::int16_t b, std::int16_t c);
struct opcode_row {
    opcode op;
    const char* mnemonic;
    opcode_handler handler;
};
extern const std::array<opcode_row, 29> opcode_table;

struct vm_stacks_state {
    std::array<std::int16_t, 40> argument_stack{};
    std::int16_t argument_top = -1;
    std::array<std::int16_t, 16> gosub_stack{};
    std::int16_t gosub_top = -1;
};
extern vm_stacks_state vm_stacks;

inline std::int16_t argument_symbol(std::int16_t position) {
    return vm_stacks.argument_stack[static_cast<std::size_t>(position)];
}
// Raises error 1 "Syntax error" unless end - first == count.
void require_arguments(std::int16_t first, std::int16_t end, std::int16_t count);

// Strict tests used by add, sub and the comparisons.
bool small_integer(const char* text, std::int16_t& value);
bool numeric_text(const char* text, double& value);
int compare_values(const char* x, const char* y);   // -1, 0 or 1
inline bool is_true(const char* text) { return !(text[0] == '0' && text[1] == '\0'); }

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
void store_pieces(std::int16_t index, std::span<const text_piece> pieces);

}  // namespace morvenix
