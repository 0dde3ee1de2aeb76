#pragma once
// The settings chosen by the command-line options, and the kept argument vector.
#include <cstddef>
#include <cstdint>

namespace morvenix {

// How the process lives: a session at the console, a script run with -r, or a program
// linked into its own executable. A script and a linked program end with their run's status.
enum class run_mode : std::uint8_t { session, script, linked };

struct settings_state {
    std::int16_t data_capacity = 100;
    std::int16_t pcode_capacity = 750;
    std::int16_t symbol_capacity = 175;
    std::int16_t numbered_mode = 1;
    std::int16_t trap_debug = 0;
    run_mode mode = run_mode::session;
    // The argument vector, for argc and argv: a script's own (its file, then its arguments).
    int saved_argc = 0;
    char** saved_argv = nullptr;
};
extern settings_state settings;

constexpr std::size_t path_size = 128;

}  // namespace morvenix
