// The system built-ins: the clock, the environment, running a host command, and trace.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/errors.h"
#include "base/symbol_table.h"
#include "console/screen.h"
#include "engine/builtins.h"
#include "engine/instructions.h"
#include "engine/run_loop.h"
#include "platform/platform.h"

namespace morvenix {

namespace {

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm calendar{};
    localtime_r(&now, &calendar);
    return calendar;
}

// The command processor is COMSPEC's program when it can be started, else the system
// shell. Its exit status, and a failure to start it at all, are not the program's concern.
void run_host_command(const char* command) {
    const char* comspec = std::getenv("COMSPEC");
    if (comspec != nullptr && *comspec != '\0' && run_shown_command(comspec, command)) return;
    run_shown_command("/bin/sh", command);
}

}  // namespace

void builtin_date(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 0);
    const std::tm now = local_now();
    char text[40];
    std::snprintf(text, sizeof text, "%.2d/%.2d/%.2d", now.tm_mon + 1, now.tm_mday, now.tm_year);
    set_text(result, text);
}

void builtin_time(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 0);
    const std::tm now = local_now();
    char text[40];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", now.tm_hour, now.tm_min, now.tm_sec);
    set_text(result, text);
}

void builtin_environ(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 1);
    const char* value = std::getenv(get_text(argument_symbol(first)));
    set_text(result, value != nullptr ? value : "");
}

// DOS counts as busy only in a pop-up over a DOS call, which needs the interpreter to be
// resident; a command started from a plain run always goes ahead.
void builtin_shell(std::int16_t first, std::int16_t end, std::int16_t) {
    require_arguments(first, end, 1);
    if (dos_busy()) report_error(error_dos_busy);
    const char* command = get_text(argument_symbol(first));
    // The command's output starts at the cursor (in dos mode the BIOS one is already right),
    // and output goes on below what it printed.
    if (console.screen.output_mode != mode_dos)
        set_cursor(console.screen.cursor_row, console.screen.cursor_column);
    run_host_command(command);
    std::int16_t row = 0, column = 0;
    hardware_cursor(row, column);
    set_cursor(row, column);
}

void builtin_troff(std::int16_t, std::int16_t, std::int16_t) {
    engine.run.trace_flag = 0;
}

void builtin_tron(std::int16_t, std::int16_t, std::int16_t) {
    engine.run.trace_flag = 1;
}

}  // namespace morvenix
