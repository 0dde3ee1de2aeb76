#pragma once
// Statement compilers: the rows of statement_table.
#include <array>
#include <cstdint>

#include "compiler/state.h"

namespace morvenix {

struct token;

// control flow
void compile_if(token& t);
void compile_for(token& t);
void compile_next(token& t);
void compile_goto(token& t);
void compile_gosub(token& t);
void compile_return(token& t);
void compile_end(token& t);
void compile_on(token& t);
void compile_delimiter(token& t);  // else, step, then, to: error 1
// assignment, input-output and data
void compile_let(token& t);
void compile_print(token& t);
void compile_input(token& t);
void compile_line_input(token& t);
void compile_read(token& t);
void compile_open(token& t);
void compile_close(token& t);
void compile_screen(token& t);
void compile_suspend(token& t);
void compile_swap(token& t);
void compile_dim(token& t);
void compile_erase(token& t);
void compile_common(token& t);
void compile_data(token& t);
void compile_clear(token& t);
void compile_resume(token& t);

}  // namespace morvenix
