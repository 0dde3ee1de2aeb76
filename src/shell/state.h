#pragma once
// Everything the shell keeps: the command loop's file nesting and the runner's compile.
#include <cstdint>

namespace morvenix {

struct command_loop_state {
    std::int16_t file_depth = 0;  // process_file activations in progress
    bool at_file_start = false;   // the next line read is a file's first
};

struct runner_state {
    bool compiling_program = false;  // the innermost activation is compile_program's walk
    bool compile_abandoned = false;  // a command changed the program text during the walk
    std::int16_t compile_depth = 0;  // compile_program walks in progress, nested ones included
    bool program_started = false;    // a run or chain has started the stored program
};

struct shell_state {
    command_loop_state command_loop;
    runner_state runner;
};
extern shell_state shell;

}  // namespace morvenix
