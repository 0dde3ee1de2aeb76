// ON ERROR handlers: arming the trap, reading the last error, raising one, and leaving the
// handler. The diversion itself happens in report_error.
#include "engine/trapping.h"

#include "base/errors.h"
#include "base/host.h"
#include "base/program_text.h"
#include "base/settings.h"
#include "base/symbol_table.h"
#include "console/screen.h"
#include "engine/builtins.h"
#include "engine/instructions.h"
#include "engine/run_loop.h"

namespace morvenix {

namespace {

// The handler is taken only while the compiled code matches the text (its line tags are
// valid) and a run is there to continue in; the handler line is looked up without moving
// the program text's shared cursor, which a compile or a listing may be using.
const source_line* trap_target(std::int16_t number) {
    const error_trap_state& trap = engine.trap;
    if (trap.handler_line == 0 || trap.in_handler == 1) return nullptr;
    if (number == error_break && trap.breaks_trapped > 0) return nullptr;
    if (engine.run.run_depth <= 0 || is_modified() != 0) return nullptr;
    return find_line(trap.handler_line);
}

}  // namespace

void divert_to_handler(std::int16_t number) {
    engine.trap.error_number = number;
    const source_line* handler = trap_target(number);
    if (handler == nullptr) return;
    if (number == error_break) ++engine.trap.breaks_trapped;
    engine.trap.in_handler = 1;
    engine.trap.error_line = engine.run.current_line;
    engine.trap.resume_point = engine.run.program_counter;
    engine.run.program_counter = handler->tag;
    // A compile under way (an executed text) is abandoned with the instruction; a FOR it
    // left open would otherwise fail the next line compiled with "Missing NEXT".
    the_host().abandon_compile();
    if (base.settings.trap_debug == 1) {
        // The recovery point is the innermost run_program, found by its depth; the
        // handler's first instruction is where it resumes.
        // Through the console like all other output, so that the terminal's screen and
        // the stream transcript both keep track of it.
        console_printf(
            "Jumping to exec_return sp=%#x pc=%#x.\n", static_cast<unsigned>(engine.run.run_depth),
            static_cast<unsigned>(static_cast<std::uint16_t>(engine.run.program_counter)));
    }
    throw exec_return{};
}

void unwind_after_error() {
    leave_error_handler();
    engine.run.current_line = -1;
    // The failed call's arguments would otherwise stay behind after every untrapped error
    // until pushes fail; a trapped error keeps them, since RESUME NEXT may continue an
    // enclosing call that still needs the entries below.
    empty_argument_stack();
}

// The line is not looked up here: a handler line that is missing when an error comes
// simply lets the error be reported.
void builtin_erh(std::int16_t first, std::int16_t end, std::int16_t) {
    require_arguments(first, end, 1);
    engine.trap.handler_line = get_int(argument_symbol(first));
}

void builtin_erl(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 0);
    set_int(result, engine.trap.error_line);
}

void builtin_erm(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 0);
    set_text(result, error_message(engine.trap.error_number));
}

void builtin_err(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 0);
    set_int(result, engine.trap.error_number);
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
    if (engine.trap.in_handler == 0 || is_modified() != 0) report_error(error_cannot_continue);
    const std::int16_t v = get_int(argument_symbol(first));
    if (v == -1) {
        engine.run.program_counter = engine.trap.resume_point;
    } else {
        const source_line* line = find_line(v == 0 ? engine.trap.error_line : v);
        if (line == nullptr) report_error(error_cannot_continue);
        engine.run.program_counter = line->tag;
        // A line starts with no call under way: what the failing statement had pushed is
        // dropped, or every retry would leave it behind until pushes fail. The call of
        // resume removes its own argument when it returns.
        base.calls.argument_top =
            static_cast<std::int16_t>(engine.run.argument_base + (end - first));
    }
    engine.trap.in_handler = 0;
}

}  // namespace morvenix
