#pragma once
// Everything the virtual machine keeps between calls, in one record: its registers, the
// p-code program, the GOSUB stack, the error trap, the DATA list and the random generator.
#include <array>
#include <cstdint>

namespace morvenix {

struct instruction;
using opcode_handler = void (*)(std::int16_t a, std::int16_t b, std::int16_t c);

struct run_registers {
    std::int16_t program_counter = 0;
    std::int16_t current_line = -1;  // line for messages; -1 for none
    std::int16_t trace_flag = 0;
    std::int16_t last_traced_line = -1;
    std::int16_t cont_point = -1;
    std::int16_t run_depth = 0;       // active run_program activations
    std::int16_t argument_base = -1;  // argument stack top when the innermost run began
};

// Fixed-size instructions in one array, written by the compiler and run by the run loop.
struct pcode_state {
    instruction* code = nullptr;  // capacity entries, allocated once at start-up
    // Per index, what the run loop calls: the opcode's handler, or one that runs a common
    // sequence starting there in one go (set for the code emitted so far).
    opcode_handler* handlers = nullptr;
    std::int16_t capacity = 0;
    std::int16_t count = 0;
    std::int16_t run_start = -1;
    std::int16_t program_end = 0;
};

// Return addresses of jsr, the innermost at top.
struct gosub_stack_state {
    std::array<std::int16_t, 16> returns{};
    std::int16_t top = -1;
};

// The ON ERROR handler armed, and what the last error left for erl, erm, err and resume.
struct error_trap_state {
    std::int16_t error_number = 0;
    std::int16_t handler_line = 0;
    std::int16_t in_handler = 0;
    std::int16_t error_line = -1;
    std::int16_t resume_point = -1;
    // Breaks the handler has taken in this run: only the first, so that a handler which
    // resumes cannot keep Ctrl-C from ever stopping the program.
    std::int16_t breaks_trapped = 0;
};

// The DATA list: the compiler appends, read takes them in turn.
struct data_items_state {
    std::int16_t* items = nullptr;  // symbol indexes of DATA constants
    std::int16_t capacity = 0;
    std::int16_t last = -1;
    std::int16_t read_position = -1;
};

struct random_state {
    std::uint32_t seed = 1;
};

struct engine_state {
    run_registers run;
    pcode_state code;
    gosub_stack_state gosubs;
    error_trap_state trap;
    data_items_state data;
    random_state random;
};
extern engine_state engine;

// Registers, stacks, trap and generator back to their start; the code stays.
void engine_reset();
// No RETURN has anywhere to go back to.
inline void empty_gosub_stack() {
    engine.gosubs.top = -1;
}
// Code compiled afresh is no longer inside a handler: resume has nothing to go back to.
inline void leave_error_handler() {
    engine.trap.in_handler = 0;
}

}  // namespace morvenix
