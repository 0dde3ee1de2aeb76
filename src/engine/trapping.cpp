// ON ERROR handlers: arming the trap, reading the last error, raising one, and leaving the
// handler. The diversion itself happens in report_error.
#include "compiler/symbol_table.h"
#include "engine/builtins.h"
#include "engine/errors.h"
#include "engine/instructions.h"
#include "engine/run_loop.h"
#include "shell/program_text.h"

namespace morvenix {

namespace {

}  // namespace

// The line is not looked up here: a handler line that is missing when an error comes
// simply lets the error be reported.
void builtin_erh(std::int16_t first, std::int16_t end, std::int16_t) {
    require_arguments(first, end, 1);
    error_trap.handler_line = get_int(argument_symbol(first));
}

void builtin_erl(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 0);
    set_int(result, error_trap.error_line);
}

void builtin_erm(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 0);
    set_text(result, error_message(error_trap.error_number));
}

void builtin_err(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 0);
    set_int(result, error_trap.error_number);
}

void builtin_error(std::int16_t first, std::int16_t end, std::int16_t) {
    require_arguments(first, end, 1);
    report_error(get_int(argument_symbol(first)));
}

// -1 continues after the failing instruction, 0 runs the failing line again, any other
// value goes to that line. in_handler is still 1 while error 25 is raised here, so that
// error is never diverted back into the handler.
void builtin_resume(std::int16_t first, std::int16_t end, std::int16_t) {
    require_arguments(first, end, 1);
    if (error_trap.in_handler == 0 || is_modified() != 0) report_error(error_cannot_continue);
    const std::int16_t v = get_int(argument_symbol(first));
    if (v == -1) {
        engine.program_counter = error_trap.resume_point;
    } else {
        const source_line* line = find_line(v == 0 ? error_trap.error_line : v);
        if (line == nullptr) report_error(error_cannot_continue);
        engine.program_counter = line->tag;
        // A line starts with no call under way: what the failing statement had pushed is
        // dropped, or every retry would leave it behind until pushes fail. The call of
        // resume removes its own argument when it returns.
        vm_stacks.argument_top = static_cast<std::int16_t>(engine.argument_base + (end - first));
    }
    error_trap.in_handler = 0;
}

}  // namespace morvenix
