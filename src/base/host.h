#pragma once
// The one way a layer reaches the layers above it. The shell implements the host once and
// installs it at start-up; until then, and in the unit tests of the lower layers, a plain
// host stands in, so that a call through it always finds something to call.
#include <cstdint>

#include "base/calls.h"
#include "platform/platform.h"

namespace morvenix {

struct token;

struct builtin_entry {
    const char* name;
    builtin_handler handler;
};

struct host {
    // What the platform needs, the end of standard input among it: given to it on install.
    platform_host machine;
    // Errors. Where messages go (the console), the line they name (-1: none), the error
    // recorded and taken to an armed ON ERROR handler (which then throws exec_return) or
    // returning, a compile under way dropped, and the clean-up once a message is out (out of
    // any handler, no line, no call).
    void (*write)(const char* text);
    std::int16_t (*current_line)();
    void (*divert_error)(std::int16_t number);
    void (*abandon_compile)();
    void (*unwind_after_error)();
    // The built-ins' handlers by row of builtin_names: only the shell sees every layer's.
    const builtin_entry* builtins;
    // Compiling: a command runs while its line is compiled (`row` is its word's row), and
    // CLEAR resets everything the shell composes, now.
    void (*run_command)(token& t, std::int16_t row);
    void (*clear)();
    // Whether a program runs (closing the graphics window then stops it as Ctrl-C does).
    bool (*program_running)();
    // Whether the line editor shows what is typed (not for a script writing to a stream).
    bool (*echo_typing)();
    // The shell's prompt on the console, for each pop-up.
    void (*console_session)();
    // The session ends with this status (quit, the end of input, memory run out); the
    // process then exits, unless this does not return.
    void (*session_ending)(int status);
};

// The host in use, never null: the installed one, or the plain one before that, whose
// messages go to standard output, which names no line, traps nothing and has built-ins that
// raise "Internal error".
extern const host* installed_host;
inline const host& the_host() {
    return *installed_host;
}
void install_host(const host& h);
const host& plain_host();

}  // namespace morvenix
