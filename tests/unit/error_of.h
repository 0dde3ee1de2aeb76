// What a test needs to see an error: the number that report_error was given.
#pragma once

#include <cstdint>

#include "base/errors.h"

namespace morvenix::test_errors {

// The error number f raises through report_error, or 0 when it returns normally.
template <class F>
std::int16_t error_of(F&& f) {
    engine.trap.error_number = 0;
    try {
        f();
    } catch (const command_return&) {
        return engine.trap.error_number;
    }
    return 0;
}

}  // namespace morvenix::test_errors
