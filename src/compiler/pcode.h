#pragma once
// The compiler's side of the p-code program: the emitter, the statement loop and the tables
// that map statement words to their compilers.
#include <array>
#include <cstdint>

#include "base/builtin_names.h"
#include "engine/program_code.h"

namespace morvenix {

struct token;

std::int16_t emit(opcode op, std::int16_t a, std::int16_t b, std::int16_t c);
// A move into a variable, run together with the operation that made the value just before.
std::int16_t emit_move(std::int16_t variable, std::int16_t value);
// A built-in's call, run together with the pushes of its last arguments right before it.
std::int16_t emit_call(std::int16_t row, std::int16_t result, std::int16_t count);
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
    row_clear = 0,
    row_close,
    row_common,
    row_data,
    row_dim,
    row_else,
    row_end,
    row_erase,
    row_for,
    row_gosub,
    row_goto,
    row_if,
    row_input,
    row_let,
    row_line,
    row_next,
    row_on,
    row_open,
    row_print,
    row_read,
    row_resume,
    row_return,
    row_screen,
    row_step,
    row_suspend,
    row_swap,
    row_then,
    row_to,
};

struct statement_builtin_row {
    const char* name;
    std::int16_t argument_count;
    std::int16_t builtin;  // row of builtin_table
};
inline constexpr auto statement_builtin_count = static_cast<std::size_t>(std::count_if(
    builtin_names.begin(), builtin_names.end(),
    [](const builtin_word& w) { return w.statement_arguments != no_statement_form; }));
extern const std::array<statement_builtin_row, statement_builtin_count> statement_builtin_table;

}  // namespace morvenix
