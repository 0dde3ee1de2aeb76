// The system built-ins: the clock, the environment, running a host command, and trace.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "compiler/symbol_table.h"
#include "console/screen.h"
#include "engine/builtins.h"
#include "engine/errors.h"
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

bool start(const char* program, const char* command, pid_t& child) {
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>("-c"),
                          const_cast<char*>(command), nullptr};
    return posix_spawnp(&child, program, nullptr, nullptr, argv, environ) == 0;
}

// The command processor is COMSPEC's program when it can be started, else the system
// shell. Its exit status, and a failure to start it at all, are not the program's concern.
void run_host_command(const char* command) {
    pid_t child = 0;
    const char* comspec = std::getenv("COMSPEC");
    bool started = comspec != nullptr && *comspec != '\0' && start(comspec, command, child);
    if (!started) started = start("/bin/sh", command, child);
    if (!started) return;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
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
    {
        // The terminal belongs to the command while it runs, and comes back on every way out.
        const host_command_scope terminal;
        run_host_command(command);
    }
    // The command wrote past the tracked cursor; output goes on below what it printed.
    registers regs;
    regs.ax = 0x0300;
    regs.bx = registers::pair(console.display_page, 0);
    interrupt(0x10, regs);
    set_cursor(regs.dh(), regs.dl());
}

void builtin_troff(std::int16_t, std::int16_t, std::int16_t) {
    engine.trace_flag = 0;
}

void builtin_tron(std::int16_t, std::int16_t, std::int16_t) {
    engine.trace_flag = 1;
}

}  // namespace morvenix
