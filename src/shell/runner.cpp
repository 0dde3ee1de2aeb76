// Compiling the whole program, the resets that decide what survives a run, and the ways a
// run starts: run, cont, chain and execute.
#include "shell/runner.h"

#include <cstring>
#include <string>

#include "base/calls.h"
#include "base/errors.h"
#include "base/program_text.h"
#include "base/symbol_table.h"
#include "compiler/lexer.h"
#include "compiler/pcode.h"
#include "compiler/statements.h"
#include "console/files.h"
#include "engine/arrays.h"
#include "engine/instructions.h"
#include "engine/program_code.h"
#include "engine/run_loop.h"
#include "shell/command_loop.h"
#include "shell/commands.h"
#include "shell/shell_support.h"

namespace morvenix {

namespace {

// What an abandoned compile leaves the token reading: nothing more of released text.
constexpr char empty_line[] = "\n";

// The walk's flags belong to one compile_program activation; a nested one (from a file
// read while the outer one runs) must not leave them changed.
class compile_walk {
public:
    compile_walk()
        : m_compiling(shell.runner.compiling_program, true),
          m_abandoned(shell.runner.compile_abandoned, false),
          m_depth(shell.runner.compile_depth,
                  static_cast<std::int16_t>(shell.runner.compile_depth + 1)) {}

private:
    saved_value<bool> m_compiling;
    saved_value<bool> m_abandoned;
    saved_value<std::int16_t> m_depth;
};

// The program's instructions were thrown away by a command during the walk: what remains
// is a program that ends at once, and it must be compiled again before it can run.
void finish_abandoned_compile() {
    forget_cursor();
    empty_for_stack();
    empty_pcode();
    emit(opcode::jmp, end_index(), 0, 0);
    mark_program_end();
    leave_error_handler();
    set_modified(1);
}

// A jump to a line is checked everywhere only when the run starts inside the program.
bool runs_whole_program() {
    return engine.code.run_start < engine.code.program_end;
}

}  // namespace

void compile_program() {
    const compile_walk walk;
    if (rewind_program() != 0) {
        while (line_text() != nullptr) {
            set_line_tag(engine.code.count);
            set_current_line(display_number());
            token t;
            start_token(t, line_text());
            compile_line(t);
            if (shell.runner.compile_abandoned) break;
            // A block IF leaves the cursor on its END IF line: the walk goes on after it.
            advance();
        }
    }
    if (shell.runner.compile_abandoned) {
        finish_abandoned_compile();
        return;
    }
    emit(opcode::jmp, end_index(), 0, 0);
    // An open FOR fails the run that follows; the program stays modified so that every
    // later run compiles it again and reports the loop again.
    set_modified(compiler.for_stack.for_level >= 0 ? 1 : 0);
    leave_error_handler();
    mark_program_end();
}

void run_state_reset() {
    empty_for_stack();
    empty_gosub_stack();
    empty_argument_stack();
    forget_cont_point();
    // Last: a file whose data did not land raises error 29, and the reset is complete by then.
    close_all_files();
}

void full_reset() {
    clear_values(true);
    free_temporaries();
    empty_pcode();
    data_empty();
    set_modified(1);
    run_state_reset();
}

void value_reset() {
    clear_values(false);
    free_temporaries();
    data_rewind();
    run_state_reset();
}

void chain_reset() {
    keep_common();
    empty_pcode();
    data_empty();
    empty_for_stack();
    // The argument stack is left alone: the chain call itself is still under way on it.
    empty_gosub_stack();
    // A stop of the old program names an instruction of code that is gone: cont after a
    // chain would resume in the middle of some line of the new program.
    forget_cont_point();
}

void new_program() {
    clear_program();
    full_reset();
}

void refuse_jumps_into_changed_program() {
    if (is_modified() == 0) return;
    for (std::int16_t i = engine.code.program_end; i < engine.code.count; ++i) {
        const instruction& jump = engine.code.code[static_cast<std::size_t>(i)];
        if ((jump.op == opcode::jmp || jump.op == opcode::jsr) && jump.a == unresolved_target &&
            find_line(jump.b) != nullptr)
            report_error(error_cannot_continue);
    }
}

std::int16_t start_immediate_code() {
    if (engine.code.run_start == -1) return -1;
    check_open_loops();
    refuse_jumps_into_changed_program();
    resolve_line_targets(runs_whole_program());
    return engine.code.run_start;
}

void check_open_loops() {
    const std::int16_t level = compiler.for_stack.for_level;
    if (level < 0) return;
    set_current_line(compiler.for_stack.entries[static_cast<std::size_t>(level)].line);
    report_error(error_missing_next);
}

void run_command_while_compiling(token& t, std::int16_t row) {
    // The command may move the cursor or change the program text under a whole-program
    // compile; what is left valid is sorted out after it.
    source_line* const cursor_before = base.program_text.cursor;
    const std::uint32_t revision_before = base.program_text.revision;
    command_table[static_cast<std::size_t>(row)].handler(t);
    const bool text_changed = base.program_text.revision != revision_before;
    if (shell.runner.compiling_program && (text_changed || shell.runner.compile_abandoned)) {
        start_token(t, empty_line);
        shell.runner.compile_abandoned = true;
        return;
    }
    // A listing or saving walk ends without a cursor; the line being compiled goes on
    // from where it stood.
    if (!text_changed) base.program_text.cursor = cursor_before;
}

void compile_modified_program() {
    const std::int16_t line = get_current_line();
    full_reset();
    compile_program();
    // The compile left the last program line as the current one; messages about the rest
    // of the command's own line must name that line instead.
    set_current_line(line);
}

// run [line]: executed while its line is being compiled; run_immediate starts the run.
void command_run(token& t) {
    // Met while the program is being compiled (in a stored line, or in a file that a
    // stored line reads): resetting and compiling again from here would never end.
    if (shell.runner.compile_depth == 0) {
        if (is_modified() != 0)
            compile_modified_program();
        else
            value_reset();
    }
    char word[argument_size];
    if (read_argument(t, word) == 0) {
        engine.code.run_start = 0;
        shell.runner.program_started = true;
        return;
    }
    if (seek_line(decimal_value(word)) == 0) report_error(error_undefined_line);
    engine.code.run_start = line_tag();
    shell.runner.program_started = true;
}

void builtin_cont(std::int16_t, std::int16_t, std::int16_t) {
    if (engine.run.cont_point == -1 || is_modified() != 0) report_error(error_cannot_continue);
    engine.run.program_counter = engine.run.cont_point;
    engine.run.cont_point = -1;
}

void builtin_chain(std::int16_t first, std::int16_t end, std::int16_t) {
    require_arguments(first, end, 1);
    char path[host_path_size];
    if (!program_path(path, get_text(argument_symbol(first)))) report_error(error_cannot_open_file);
    file_handle file = open_for_reading(path);
    if (!file) report_error(error_cannot_open_file);
    clear_program();
    process_file(path, file.get());
    file.reset();
    chain_reset();
    compile_program();
    check_open_loops();
    resolve_line_targets(true);
    engine.run.program_counter = 0;
    shell.runner.program_started = true;
}

void builtin_execute(std::int16_t first, std::int16_t end, std::int16_t) {
    require_arguments(first, end, 1);
    // A command in the text (new, chain...) may release the symbol that holds it; the
    // compile reads a copy.
    const std::string text = get_text(argument_symbol(first));
    token t;
    start_token(t, text.c_str());
    discard_immediate_code();
    compile_line(t);
    if (get_current_line() != -1) emit(opcode::jmp, engine.run.program_counter, 0, 0);
    const std::int16_t start = start_immediate_code();
    if (start != -1) engine.run.program_counter = start;
}

}  // namespace morvenix
