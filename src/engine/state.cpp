// The virtual machine's one record, and its reset.
#include "engine/state.h"

namespace morvenix {

engine_state engine;

void engine_reset() {
    // The program's code and the DATA list keep their storage: their own init remakes them.
    engine.run = run_registers{};
    engine.gosubs = gosub_stack_state{};
    engine.trap = error_trap_state{};
    engine.random = random_state{};
}

}  // namespace morvenix
