#pragma once
// What report_error asks of the engine, registered with it at start-up.
#include <cstdint>

namespace morvenix {

// An armed ON ERROR handler takes the error: the run goes on at the handler's first
// instruction (throws exec_return). Returns when no handler may take it.
void divert_to_handler(std::int16_t number);
// After an untrapped error's message: no line for messages, no call under way.
void unwind_after_error();

}  // namespace morvenix
