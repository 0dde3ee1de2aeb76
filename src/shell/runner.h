#pragma once
// Compiling and running the whole program: the three resets, run, cont, chain, execute.
#include <cstdint>

#include "base/builtin_names.h"  // declares the handlers of cont, chain and execute
#include "shell/state.h"

namespace morvenix {

struct token;
struct source_line;

void compile_program();
void full_reset();
void value_reset();
void chain_reset();
void run_state_reset();
// What `new` does: every line released, then full_reset.
void new_program();
void check_open_loops();
// After an immediate line or an executed text is compiled behind the program: when it
// marked a run start, open loops and jumps into a changed program are refused and the
// jumps resolved. Returns the instruction to start at, or -1 when nothing is to run.
std::int16_t start_immediate_code();
// A line's tag names its first instruction only while the program is compiled: a jump from
// immediate code into a changed program would land in the code of some other line, or in
// its own, and is refused with error 25.
void refuse_jumps_into_changed_program();
// For run and dis: full_reset and compile_program, then current_line as it was before.
void compile_modified_program();
// A command word met by compile_statement: its handler runs now, and compile_program's walk
// is kept valid when the command moved the cursor or changed the program text.
void run_command_while_compiling(token& t, std::int16_t row);

void command_run(token& t);

}  // namespace morvenix
