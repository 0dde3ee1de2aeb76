#pragma once
// Start-up: the settings chosen by options, the kept argument vector, and the entry point.
#include <cstddef>
#include <cstdint>

namespace morvenix {

struct settings_state {
    std::int16_t data_capacity = 100;
    std::int16_t pcode_capacity = 750;
    std::int16_t symbol_capacity = 175;
    std::int16_t numbered_mode = 1;
    std::int16_t trap_debug = 0;
    int saved_argc = 0;
    char** saved_argv = nullptr;
    // Called with the exit status where the session ends (quit, the end of input) before the
    // process exits; a harness that runs many sessions in one process ends them here.
    void (*session_end)(int status) = nullptr;
};
extern settings_state settings;

constexpr std::size_t path_size = 128;
// Appends the extension when the last path component ('/' or '\' separated) has no '.'.
// Never writes past `capacity` bytes (an over-long name keeps what fits).
void add_default_extension(char* name, std::size_t capacity, const char* extension);
// Brings up the screen and the three tables with the current settings.
void initialise_tables();
void load_file_argument(const char* name);
// The interpreter as start-up leaves it before the banner, built afresh in this process:
// program, values, files and the machine. For harnesses that run one session after another.
void interpreter_reset();
// The whole life of the interpreter; returns the exit status.
int interpreter_main(int argc, char** argv);

}  // namespace morvenix
