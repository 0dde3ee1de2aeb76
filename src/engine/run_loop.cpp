// The run loop: fetch, trace, poll for a break, dispatch. The loop body runs once per
// instruction of every program, so it reads the state it needs directly and calls nothing
// it does not have to.
#include "engine/run_loop.h"

#include <cstdio>

#include "base/errors.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "engine/builtins.h"
#include "engine/instructions.h"
#include "engine/program_code.h"

namespace morvenix {

engine_state engine;

namespace {

// Ending an activation, normally or by an error passing through to a command loop,
// disarms the trap: a handler belongs to the run that set it. A suspended program is not
// ended, so it keeps its handler for the pop-up that resumes it.
class run_activation {
public:
    run_activation() : m_argument_base(engine.argument_base) {
        ++engine.run_depth;
        engine.argument_base = vm_stacks.argument_top;
    }
    ~run_activation() {
        if (!m_suspended) {
            error_trap.handler_line = 0;
            error_trap.in_handler = 0;
            if (engine.run_depth == 1) error_trap.breaks_trapped = 0;
        }
        // However the program stops, ends or is interrupted, its speaker goes quiet.
        if (engine.run_depth == 1) speaker_off();
        engine.argument_base = m_argument_base;
        --engine.run_depth;
    }
    run_activation(const run_activation&) = delete;
    run_activation& operator=(const run_activation&) = delete;
    void suspended() { m_suspended = true; }

private:
    std::int16_t m_argument_base;
    bool m_suspended = false;
};

inline void dispatch(std::int16_t index) {
    const instruction& i = pcode_program.code[index];
    engine.current_line = i.line;
    opcode_table[static_cast<std::size_t>(i.op)].handler(i.a, i.b, i.c);
}

// A line is announced when control reaches it from another line, however many
// instructions it has.
void trace_step(std::int16_t index) {
    const std::int16_t line = pcode_program.code[index].line;
    if (line != engine.last_traced_line) {
        engine.last_traced_line = line;
        if (line != -1) console_printf("[%d] ", line);
    }
    std::fflush(stdout);
}

// Code behind the stored program (an immediate line, an executed text) is replaced by the
// next immediate line, the cont itself. A run can only be continued when neither the stop
// nor any pending RETURN leads back into that code, or cont would run the new line's
// instructions from the middle.
bool continuable(std::int16_t resume_at) {
    const std::int16_t program_end = pcode_program.program_end;
    if (resume_at >= program_end) return false;
    for (std::int16_t i = 0; i <= vm_stacks.gosub_top; ++i)
        if (vm_stacks.gosub_stack[static_cast<std::size_t>(i)] >= program_end) return false;
    return true;
}

}  // namespace

void engine_reset() {
    engine = engine_state{};
    vm_stacks = vm_stacks_state{};
    error_trap = error_trap_state{};
    random_generator = random_state{};
}

std::int16_t end_index() {
    return pcode_program.capacity;
}

void run_program() {
    run_activation activation;
    engine.program_counter = pcode_program.run_start;
    for (;;) {
        try {
            // The count is read afresh: execute appends code while the run goes on. The
            // unsigned comparison also ends the run at a negative counter, which no jump
            // should produce but which must never index before the array.
            // A break is looked for where the run starts and wherever control goes back (a
            // loop, a RETURN, a handler): a run that does not end soon passes there.
            break_check();
            while (static_cast<std::uint16_t>(engine.program_counter) <
                   static_cast<std::uint16_t>(pcode_program.count)) {
                const std::int16_t index = engine.program_counter;
                if (engine.trace_flag != 0) {
                    trace_step(index);
                    break_check();
                    engine.program_counter = static_cast<std::int16_t>(index + 1);
                    dispatch(index);
                    continue;
                }
                const instruction& i = pcode_program.code[index];
                engine.current_line = i.line;
                engine.program_counter = static_cast<std::int16_t>(index + 1);
                pcode_program.handlers[index](i.a, i.b, i.c);
                if (engine.program_counter <= index) break_check();
            }
            return;
        } catch (const exec_return&) {
            // report_error has pointed the counter at the handler's first instruction.
        } catch (const popup_return&) {
            activation.suspended();
            throw;
        }
    }
}

void execute_instruction(std::int16_t index) {
    dispatch(index);
}

void builtin_stop(std::int16_t, std::int16_t, std::int16_t) {
    print_with_line("Stop");
    engine.cont_point =
        continuable(engine.program_counter) ? engine.program_counter : std::int16_t{-1};
    engine.program_counter = end_index();
}

}  // namespace morvenix
