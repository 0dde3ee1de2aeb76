// Assignment, input-output and data statements. Nearly all compile to pushes of their
// operands and one call of a built-in; COMMON, DATA and CLEAR act while they are compiled.
#include "compiler/statements.h"

#include <cstring>

#include "base/builtin_names.h"
#include "base/errors.h"
#include "base/host.h"
#include "base/symbol_table.h"
#include "compiler/expression.h"
#include "compiler/lexer.h"
#include "compiler/pcode.h"
#include "engine/arrays.h"
#include "engine/fused_steps.h"

namespace morvenix {

namespace {

// The built-ins that the statements call.
constexpr std::int16_t close_row = builtin_row("close");
constexpr std::int16_t dim_row = builtin_row("dim");
constexpr std::int16_t erase_row = builtin_row("erase");
constexpr std::int16_t finput_row = builtin_row("finput");
constexpr std::int16_t fprint_row = builtin_row("fprint");
constexpr std::int16_t input_row = builtin_row("input");
constexpr std::int16_t open_row = builtin_row("open");
constexpr std::int16_t parse_row = builtin_row("parse");
constexpr std::int16_t print_row = builtin_row("print");
constexpr std::int16_t read_row = builtin_row("read");
constexpr std::int16_t resume_row = builtin_row("resume");
constexpr std::int16_t screen_row = builtin_row("screen");
constexpr std::int16_t store_row = builtin_row("store");
constexpr std::int16_t suspend_row = builtin_row("suspend");
constexpr std::int16_t swap_row = builtin_row("swap");

std::int16_t constant(const char* text, std::uint8_t kind) {
    return intern_symbol(text, static_cast<std::int16_t>(std::strlen(text)), kind);
}

void push(std::int16_t symbol) {
    emit(opcode::push, symbol, 0, 0);
}
void call(std::int16_t row, std::int16_t result, std::int16_t count) {
    emit_call(row, result, count);
}

void expect(token& t, std::uint8_t type) {
    if (next_token(t) != type) report_error(error_syntax);
}

// After an item of a list: a separator continues it; the end of the statement, handed back
// for the statement's end check, ends it; anything else (ELSE included) is an error.
bool list_continues(token& t, std::uint8_t type) {
    if (type == separator) return true;
    if (type != end_of_statement) report_error(error_syntax);
    push_back_token(t);
    return false;
}

// file_number -> '#' (variable | number) separator, with the '#' already read. No
// expression: the slot is named by a variable or a number only.
void push_file_number(token& t) {
    const std::uint8_t type = next_token(t);
    if (type != identifier && type != number_literal) report_error(error_syntax);
    push(t.value);
    expect(t, separator);
}

struct call_form {
    std::int16_t row;
    std::int16_t count;  // arguments already pushed
};

// source -> ['#' file_number]: the console's built-in, or the file's with its number.
call_form input_source(token& t) {
    if (next_token(t) == hash_sign) {
        push_file_number(t);
        return {finput_row, 1};
    }
    push_back_token(t);
    return {input_row, 0};
}

// target -> variable ['(' expr {sep expr} ')'], with the variable already read; stores v
// there and returns the type of the token that follows the target.
std::uint8_t store_into(token& t, std::int16_t variable, std::int16_t v) {
    if (next_token(t) != left_paren) {
        emit_move(variable, v);
        return t.type;
    }
    push(v);
    push(variable);
    compile_argument_list(t, store_row, 2);
    return next_token(t);
}

// place -> variable ['(' expr {sep expr} ')']; returns the number of arguments pushed.
std::int16_t push_place(token& t) {
    push(expect_variable(t));
    std::int16_t count = 1;
    if (next_token(t) != left_paren) {
        push_back_token(t);
        return count;
    }
    for (;;) {
        push(compile_expression(t));
        ++count;
        const std::uint8_t type = next_token(t);
        if (type == right_paren) return count;
        if (type != separator) report_error(error_missing_comma);
    }
}

}  // namespace

// let_statement -> [LET] target = expr
// The value is compiled before the target's subscripts: the target is read afterwards from
// a copy of the record that stayed at it.
void compile_let(token& t) {
    token target = t;
    for (;;) {
        if (next_token(t) == end_of_statement) report_error(error_syntax);
        if (is_equals(t)) break;
    }
    const std::int16_t v = compile_expression(t);
    store_into(target, expect_variable(target), v);
    if (!is_equals(target)) report_error(error_syntax);
}

// print_statement -> PRINT ['#' file_number] {expr [sep]}
// A "," adds a tab item; a list that ends with a separator ends without a new line.
void compile_print(token& t) {
    std::int16_t row = print_row;
    std::int16_t count = 0;
    if (next_token(t) == hash_sign) {
        push_file_number(t);
        row = fprint_row;
        count = 1;
    } else {
        push_back_token(t);
    }
    bool newline = false;
    for (;;) {
        const std::int16_t item = optional_expression(t);
        if (item < 0) {
            newline = count == 0;
            break;
        }
        push(item);
        ++count;
        if (next_token(t) != separator) {
            if (t.type != end_of_statement) push_back_token(t);
            newline = true;
            break;
        }
        if (t.value == comma_separator) {
            push(constant("\t", kind_string));
            ++count;
        }
    }
    if (newline) {
        push(constant("\n", kind_string));
        ++count;
    }
    call(row, 0, count);
}

// input_statement -> INPUT ['#' file_number] target {sep target}
// One line is read, then each target takes the next field of it.
void compile_input(token& t) {
    const call_form form = input_source(t);
    const std::int16_t line = new_temporary();
    const std::int16_t field = new_temporary();
    call(form.row, line, form.count);
    for (;;) {
        push(line);
        call(parse_row, field, 1);
        const std::int16_t variable = expect_variable(t);
        if (!list_continues(t, store_into(t, variable, field))) return;
    }
}

// line_input_statement -> LINE INPUT ['#' file_number] target; the whole line, unsplit
void compile_line_input(token& t) {
    next_token(t);
    if (!is_keyword(t, row_input)) report_error(error_syntax);
    const call_form form = input_source(t);
    const std::int16_t variable = expect_variable(t);
    const std::int16_t line = new_temporary();
    call(form.row, line, form.count);
    if (store_into(t, variable, line) != end_of_statement) report_error(error_syntax);
    push_back_token(t);
}

// read_statement -> READ target {sep target}
void compile_read(token& t) {
    const std::int16_t item = new_temporary();
    for (;;) {
        const std::int16_t variable = expect_variable(t);
        call(read_row, item, 0);
        if (!list_continues(t, store_into(t, variable, item))) return;
    }
}

// open_statement -> OPEN '#' expr sep expr sep expr (number, mode, name)
void compile_open(token& t) {
    expect(t, hash_sign);
    push(compile_expression(t));
    expect(t, separator);
    push(compile_expression(t));
    expect(t, separator);
    push(compile_expression(t));
    call(open_row, 0, 3);
}

// close_statement -> CLOSE '#' expr
void compile_close(token& t) {
    expect(t, hash_sign);
    push(compile_expression(t));
    call(close_row, 0, 1);
}

// screen_statement -> SCREEN expr {sep expr}
void compile_screen(token& t) {
    std::int16_t count = 0;
    do {
        push(compile_expression(t));
        ++count;
    } while (list_continues(t, next_token(t)));
    call(screen_row, 0, count);
}

// suspend_statement -> SUSPEND [expr {sep expr}]
void compile_suspend(token& t) {
    std::int16_t count = 0;
    for (std::int16_t item = optional_expression(t); item >= 0; item = optional_expression(t)) {
        push(item);
        ++count;
        if (!list_continues(t, next_token(t))) break;
    }
    call(suspend_row, 0, count);
}

// swap_statement -> SWAP place sep place
// The built-in splits the arguments again by the arrays' dimension counts.
void compile_swap(token& t) {
    const std::int16_t first = push_place(t);
    expect(t, separator);
    const std::int16_t second = push_place(t);
    call(swap_row, 0, static_cast<std::int16_t>(first + second));
}

// dim_statement -> DIM variable '(' extents ')' {sep variable '(' extents ')'}
void compile_dim(token& t) {
    do {
        push(expect_variable(t));
        expect(t, left_paren);
        compile_argument_list(t, dim_row, 1);
    } while (list_continues(t, next_token(t)));
}

// erase_statement -> ERASE variable {sep variable}
void compile_erase(token& t) {
    std::int16_t count = 0;
    do {
        push(expect_variable(t));
        ++count;
    } while (list_continues(t, next_token(t)));
    call(erase_row, 0, count);
}

// common_statement -> COMMON variable {sep variable}
// Marked at once and no code: the mark is what survives a chain.
void compile_common(token& t) {
    do {
        mark_symbol(expect_variable(t), state_common);
    } while (list_continues(t, next_token(t)));
}

// data_statement -> DATA literal {sep literal}
// Items are collected in program order as the lines compile; a minus sign is an operator,
// so -5 is not an item.
void compile_data(token& t) {
    do {
        // Token types double as symbol kinds: the literals carry the constant bit.
        if ((next_token(t) & kind_constant_bit) == 0) report_error(error_syntax);
        data_append(t.value);
    } while (list_continues(t, next_token(t)));
}

// clear_statement -> CLEAR; the reset happens now, while the statement compiles, and
// emits nothing
void compile_clear(token&) {
    the_host().clear();
}

// resume_statement -> RESUME [NEXT | number | variable]
// 0 resumes the failing statement, -1 the one after it, else the line named.
void compile_resume(token& t) {
    std::int16_t operand = 0;
    switch (next_token(t)) {
        case end_of_statement:
            push_back_token(t);
            operand = constant("0", kind_number);
            break;
        case number_literal:
        case identifier:
            operand = t.value;
            break;
        default:
            if (!is_keyword(t, row_next)) report_error(error_syntax);
            operand = constant("-1", kind_number);
            break;
    }
    push(operand);
    call(resume_row, 0, 1);
}

}  // namespace morvenix
