#pragma once
// The p-code program: fixed-size instructions in one array, the emitter, the statement loop
// and the tables that map statement words to their compilers.
#include <array>
#include <cstdint>

namespace morvenix {

struct token;

// The run loop and the listing index opcode_table by this number.
enum class opcode : std::uint8_t {
    nop, pow, and_b, or_b, xor_b, not_b, mul, div, idiv, mod, add, sub, eq, le, lt, ge, gt,
    ne, and_l, or_l, not_l, push, call, jmp, jeq, jne, jsr, ret, mov,
};

struct instruction {
    opcode op = opcode::nop;
    std::uint8_t mark = 0;
    std::int16_t a = 0, b = 0, c = 0, line = -1;
};
static_assert(sizeof(instruction) == 10);

constexpr std::int16_t unresolved_target = -1;

struct pcode_state {
    instruction* code = nullptr;   // capacity entries, allocated once at start-up
    std::int16_t capacity = 0;
    std::int16_t count = 0;
    std::int16_t run_start = -1;
    std::int16_t program_end = 0;
};
extern pcode_state pcode_program;

void pcode_init(std::int16_t capacity);
inline void empty_pcode() { pcode_program.count = pcode_program.program_end = 0; }
std::int16_t emit(opcode op, std::int16_t a, std::int16_t b, std::int16_t c);
void patch_target(std::int16_t index, std::int16_t target);
// Turns line-number targets into instruction indexes. Immediate code (from program_end on)
// must resolve; so must the program when `whole_program` is set (it is about to run from
// its start). Otherwise an unresolved program jump stays and fails when it is taken.
void resolve_line_targets(bool whole_program);
void compile_line(token& t);
void compile_statement(token& t);

using statement_compiler = void (*)(token& t);
struct statement_row {
    const char* name;
    statement_compiler compile;
};
extern const std::array<statement_row, 28> statement_table;
enum statement_rows : std::int16_t {
    row_clear = 0, row_close, row_common, row_data, row_dim, row_else, row_end, row_erase,
    row_for, row_gosub, row_goto, row_if, row_input, row_let, row_line, row_next, row_on,
    row_open, row_print, row_read, row_resume, row_return, row_screen, row_step, row_suspend,
    row_swap, row_then, row_to,
};

struct statement_builtin_row {
    const char* name;
    std::int16_t argument_count;
    std::int16_t builtin;   // row of builtin_table
};
extern const std::array<statement_builtin_row, 57> statement_builtin_table;

}  // namespace morvenix
