// Control-flow statements: IF in both forms, FOR and NEXT, GOTO, GOSUB, RETURN, END and
// ON ERROR GOTO. Everything is resolved at compile time into jumps: forward jumps are
// patched as soon as their target is reached, line numbers by resolve_line_targets later.
#include <cstring>
#include <iterator>

#include "base/builtin_names.h"
#include "base/errors.h"
#include "base/program_text.h"
#include "base/symbol_table.h"
#include "compiler/expression.h"
#include "compiler/lexer.h"
#include "compiler/pcode.h"
#include "compiler/statements.h"
#include "engine/fused_steps.h"
#include "engine/run_loop.h"

namespace morvenix {

// Open FOR loops; they may span lines, so the stack lives outside any one compile call.

namespace {

constexpr std::int16_t erh_row = builtin_row("erh");  // the handler setter

void expect_keyword(token& t, std::int16_t row, std::int16_t error) {
    next_token(t);
    if (!is_keyword(t, row)) report_error(error);
}

std::int16_t number_constant(const char* text) {
    return intern_symbol(text, static_cast<std::int16_t>(std::strlen(text)), kind_number);
}
std::int16_t here() {
    return engine.code.count;
}

// The single-line form's statements end at the end of the line or at an ELSE; the nearest
// IF takes the first ELSE, so a nested IF inside THEN gets it before this one does.
void compile_single_line_if(token& t, std::int16_t skip) {
    compile_line(t);
    if (next_token(t) == end_of_statement) {
        push_back_token(t);
        patch_target(skip, here());
        return;
    }
    if (!is_keyword(t, row_else)) report_error(error_syntax);
    const std::int16_t leave = here();
    emit(opcode::jmp, 0, 0, 0);
    patch_target(skip, here());
    compile_line(t);
    patch_target(leave, here());
}

// Each line of a block keeps its first instruction (for GOTO) and reports its own number.
void enter_next_line(token& t) {
    if (advance() == 0) report_error(error_missing_end_if);
    set_line_tag(here());
    set_current_line(display_number());
    start_token(t, line_text());
}

// END IF at the start of the line; the record stays after it when found.
bool at_end_if(token& t) {
    token ahead = t;
    next_token(ahead);
    if (is_keyword(ahead, row_end)) {
        next_token(ahead);
        if (is_keyword(ahead, row_if)) {
            t = ahead;
            return true;
        }
    }
    return false;
}

// Compiles the following lines up to END IF, or up to a line that begins with ELSE when
// `stop_at_else` is set (the rest of that line is not compiled); true when ELSE ended it.
bool compile_block_lines(token& t, bool stop_at_else) {
    for (;;) {
        enter_next_line(t);
        if (at_end_if(t)) return false;
        if (stop_at_else) {
            next_token(t);
            if (is_keyword(t, row_else)) return true;
            push_back_token(t);
        }
        compile_line(t);
    }
}

// block_if -> IF expr <end> / THEN / lines [/ ELSE / lines] / END IF
// Nothing after THEN or ELSE on their own lines is compiled; after END IF the statement's
// end check runs on the END IF line, so ":" and more statements may follow there.
void compile_block_if(token& t, std::int16_t skip) {
    enter_next_line(t);
    expect_keyword(t, row_then, error_missing_then);
    if (!compile_block_lines(t, true)) {
        patch_target(skip, here());
        return;
    }
    const std::int16_t leave = here();
    emit(opcode::jmp, 0, 0, 0);
    patch_target(skip, here());
    compile_block_lines(t, false);
    patch_target(leave, here());
}

// step -> STEP expr | <end>, which counts by 1
std::int16_t step_value(token& t) {
    if (next_token(t) == end_of_statement) {
        push_back_token(t);
        return number_constant("1");
    }
    if (!is_keyword(t, row_step)) report_error(error_syntax);
    return compile_expression(t);
}

// The test at the top of the loop: leave when counting up past the limit, then when
// counting down past it. NEXT jumps back here and patches both exits.
void emit_loop_tests(for_entry& loop) {
    const std::int16_t zero = number_constant("0");
    const std::int16_t t1 = new_temporary();
    const std::int16_t t2 = new_temporary();
    const std::int16_t t3 = new_temporary();
    loop.loop_start = here();
    emit(opcode::ge, t1, loop.step, zero);
    emit(opcode::gt, t2, loop.variable, loop.term);
    emit(opcode::and_l, t3, t1, t2);
    loop.exit_jump_1 = here();
    emit(opcode::jne, 0, t3, 0);
    emit(opcode::lt, t1, loop.step, zero);
    emit(opcode::lt, t2, loop.variable, loop.term);
    emit(opcode::and_l, t3, t1, t2);
    loop.exit_jump_2 = here();
    emit(opcode::jne, 0, t3, 0);
    name_sequence(loop.loop_start, sequence_name::for_test);
}

bool is_comparison(const instruction& i) {
    return i.op >= opcode::eq && i.op <= opcode::ne;
}

// A condition that ends in a comparison, or in and.l or or.l of one, runs together with the
// jump that tests it.
void name_condition_jump(std::int16_t jump, std::int16_t condition) {
    const instruction* code = engine.code.code;
    if (jump >= 1 && is_comparison(code[jump - 1]) && code[jump - 1].a == condition) {
        name_sequence(static_cast<std::int16_t>(jump - 1), sequence_name::compare_branch);
        return;
    }
    if (jump >= 2 && is_comparison(code[jump - 2]) &&
        (code[jump - 1].op == opcode::and_l || code[jump - 1].op == opcode::or_l) &&
        code[jump - 1].a == condition &&
        (code[jump - 1].b == code[jump - 2].a || code[jump - 1].c == code[jump - 2].a))
        name_sequence(static_cast<std::int16_t>(jump - 2), sequence_name::compare_logic_branch);
}

std::int16_t line_number_operand(token& t) {
    if (next_token(t) != number_literal) report_error(error_syntax);
    // The constant's text read by the atoi rule: goto 1e2 goes to line 1.
    return get_int(t.value);
}

}  // namespace

// if_statement -> IF expr THEN statements [ELSE statements] | IF expr <end> block_if
void compile_if(token& t) {
    const std::int16_t condition = compile_expression(t);
    const std::int16_t skip = here();
    emit(opcode::jeq, 0, condition, 0);
    name_condition_jump(skip, condition);
    if (next_token(t) == end_of_statement) {
        compile_block_if(t, skip);
        return;
    }
    if (!is_keyword(t, row_then)) report_error(error_missing_then);
    compile_single_line_if(t, skip);
}

// for_statement -> FOR variable = expr TO expr [STEP expr]
// The limit and the step are copied once into the loop's own variables; the test stands at
// the top, so a loop already beyond its limit runs its body zero times.
void compile_for(token& t) {
    // The level rises only once the entry exists: an error trapped by a running program
    // does not empty the stack, and it must never point past its last entry.
    if (compiler.for_stack.for_level + 1 >= std::ssize(compiler.for_stack.entries))
        report_error(error_for_too_deep);
    ++compiler.for_stack.for_level;
    for_entry& loop =
        compiler.for_stack.entries[static_cast<std::size_t>(compiler.for_stack.for_level)];
    loop.variable = expect_variable(t);
    next_token(t);
    if (!is_equals(t)) report_error(error_syntax);
    const std::int16_t start = compile_expression(t);
    const std::int16_t first_move = here();
    emit_move(loop.variable, start);
    expect_keyword(t, row_to, error_syntax);
    const std::int16_t limit = compile_expression(t);
    loop.term = named_temporary("term", loop.variable);
    // With a limit and a step that need no code, the three moves and the test run as one.
    const bool moves_together = here() == first_move + 1;
    emit_move(loop.term, limit);
    const std::int16_t before_step = here();
    const std::int16_t step = step_value(t);
    loop.step = named_temporary("step", loop.variable);
    emit_move(loop.step, step);
    emit_loop_tests(loop);
    if (moves_together && here() == before_step + 9)
        name_sequence(first_move, sequence_name::for_start);
    loop.line = display_number();
}

// next_statement -> NEXT variable
void compile_next(token& t) {
    if (compiler.for_stack.for_level < 0) report_error(error_missing_for);
    const for_entry& loop =
        compiler.for_stack.entries[static_cast<std::size_t>(compiler.for_stack.for_level)];
    const std::int16_t variable = expect_variable(t);
    if (variable != loop.variable) {
        // The loop left open is the fault, so the message names the FOR's line.
        set_current_line(loop.line);
        report_error(error_missing_next);
    }
    const std::int16_t step = here();
    emit(opcode::add, variable, variable, loop.step);
    emit(opcode::jmp, loop.loop_start, 0, 0);
    name_sequence(step, sequence_name::loop_next);
    patch_target(loop.exit_jump_1, here());
    patch_target(loop.exit_jump_2, here());
    --compiler.for_stack.for_level;
}

// goto_statement -> GOTO number
void compile_goto(token& t) {
    emit(opcode::jmp, unresolved_target, line_number_operand(t), 0);
}

// gosub_statement -> GOSUB number
void compile_gosub(token& t) {
    emit(opcode::jsr, unresolved_target, line_number_operand(t), 0);
}

// return_statement -> RETURN
void compile_return(token&) {
    emit(opcode::ret, 0, 0, 0);
}

// end_statement -> END; a jump to the capacity ends the run
void compile_end(token&) {
    emit(opcode::jmp, end_index(), 0, 0);
}

// on_statement -> ON word GOTO number (the word, ERROR, is not examined)
void compile_on(token& t) {
    next_token(t);
    expect_keyword(t, row_goto, error_syntax);
    if (next_token(t) != number_literal) report_error(error_syntax);
    emit(opcode::push, t.value, 0, 0);
    emit_call(erh_row, 0, 1);
}

// ELSE, STEP, THEN and TO are read by IF and FOR; they cannot begin a statement.
void compile_delimiter(token&) {
    report_error(error_syntax);
}

}  // namespace morvenix
