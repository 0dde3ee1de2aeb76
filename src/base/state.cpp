// The base layer's one record.
#include "base/state.h"

#include "base/program_text.h"

namespace morvenix {

base_state base;

void base_reset() {
    clear_program();
    base.calls = argument_stack_state{};
}

}  // namespace morvenix
