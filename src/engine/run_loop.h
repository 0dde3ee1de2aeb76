#pragma once
// The virtual machine's run loop: program counter, trace mode, stop and cont point.
#include <cstdint>

#include "engine/state.h"

namespace morvenix {

// The stopped run cannot be continued.
inline void forget_cont_point() {
    engine.run.cont_point = -1;
}

std::int16_t end_index();  // the p-code capacity: a jump there ends a run
void run_program();
void execute_instruction(std::int16_t index);
inline std::int16_t get_current_line() {
    return engine.run.current_line;
}
inline void set_current_line(std::int16_t line) {
    engine.run.current_line = line;
}

}  // namespace morvenix
