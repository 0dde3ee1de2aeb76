#pragma once
// The virtual machine's run loop: program counter, trace mode, stop and cont point.
#include <cstdint>

namespace morvenix {

struct engine_state {
    std::int16_t program_counter = 0;
    std::int16_t current_line = -1;  // line for messages; -1 for none
    std::int16_t trace_flag = 0;
    std::int16_t last_traced_line = -1;
    std::int16_t cont_point = -1;
    std::int16_t run_depth = 0;       // active run_program activations
    std::int16_t argument_base = -1;  // argument stack top when the innermost run began
};
extern engine_state engine;
// The stopped run cannot be continued.
inline void forget_cont_point() {
    engine.cont_point = -1;
}

void engine_reset();
std::int16_t end_index();  // the p-code capacity: a jump there ends a run
void run_program();
void execute_instruction(std::int16_t index);
inline std::int16_t get_current_line() {
    return engine.current_line;
}
inline void set_current_line(std::int16_t line) {
    engine.current_line = line;
}

}  // namespace morvenix
