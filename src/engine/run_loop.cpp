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

namespace {

// Ending an activation, normally or by an error passing through to a command loop,
// disarms the trap: a handler belongs to the run that set it. A suspended program is not
// ended, so it keeps its handler for the pop-up that resumes it.
class run_activation {
public:
    run_activation() : m_argument_base(engine.run.argument_base) {
        ++engine.run.run_depth;
        engine.run.argument_base = base.calls.argument_top;
    }
    ~run_activation() {
        if (!m_suspended) {
            engine.trap.handler_line = 0;
            engine.trap.in_handler = 0;
            if (engine.run.run_depth == 1) engine.trap.breaks_trapped = 0;
        }
        // However the program stops, ends or is interrupted, its speaker goes quiet.
        if (engine.run.run_depth == 1) speaker_off();
        engine.run.argument_base = m_argument_base;
        --engine.run.run_depth;
    }
    run_activation(const run_activation&) = delete;
    run_activation& operator=(const run_activation&) = delete;
    void suspended() { m_suspended = true; }

private:
    std::int16_t m_argument_base;
    bool m_suspended = false;
};

inline void dispatch(std::int16_t index) {
    const instruction& i = engine.code.code[index];
    engine.run.current_line = i.line;
    opcode_table[static_cast<std::size_t>(i.op)].handler(i.a, i.b, i.c);
}

// A line is announced when control reaches it from another line, however many
// instructions it has.
void trace_step(std::int16_t index) {
    const std::int16_t line = engine.code.code[index].line;
    if (line != engine.run.last_traced_line) {
        engine.run.last_traced_line = line;
        if (line != -1) console_printf("[%d] ", line);
    }
    std::fflush(stdout);
}

// Code behind the stored program (an immediate line, an executed text) is replaced by the
// next immediate line, the cont itself. A run can only be continued when neither the stop
// nor any pending RETURN leads back into that code, or cont would run the new line's
// instructions from the middle.
bool continuable(std::int16_t resume_at) {
    const std::int16_t program_end = engine.code.program_end;
    if (resume_at >= program_end) return false;
    for (std::int16_t i = 0; i <= engine.gosubs.top; ++i)
        if (engine.gosubs.returns[static_cast<std::size_t>(i)] >= program_end) return false;
    return true;
}

}  // namespace

std::int16_t end_index() {
    return engine.code.capacity;
}

void run_program() {
    run_activation activation;
    engine.run.program_counter = engine.code.run_start;
    for (;;) {
        try {
            // The count is read afresh: execute appends code while the run goes on. The
            // unsigned comparison also ends the run at a negative counter, which no jump
            // should produce but which must never index before the array.
            // A break is looked for where the run starts and wherever control goes back (a
            // loop, a RETURN, a handler): a run that does not end soon passes there.
            break_check();
            while (static_cast<std::uint16_t>(engine.run.program_counter) <
                   static_cast<std::uint16_t>(engine.code.count)) {
                const std::int16_t index = engine.run.program_counter;
                if (engine.run.trace_flag != 0) {
                    trace_step(index);
                    break_check();
                    engine.run.program_counter = static_cast<std::int16_t>(index + 1);
                    dispatch(index);
                    continue;
                }
                const instruction& i = engine.code.code[index];
                engine.run.current_line = i.line;
                engine.run.program_counter = static_cast<std::int16_t>(index + 1);
                engine.code.handlers[index](i.a, i.b, i.c);
                if (engine.run.program_counter <= index) break_check();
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
    engine.run.cont_point =
        continuable(engine.run.program_counter) ? engine.run.program_counter : std::int16_t{-1};
    engine.run.program_counter = end_index();
}

}  // namespace morvenix
