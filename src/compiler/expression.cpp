// The expression compiler: one routine per precedence level, emitting while it parses.
// Every operator, call and element read leaves its result in a fresh temporary of the
// statement; a constant or a plain variable needs no code, its own symbol is the result.
#include "compiler/expression.h"

#include <cstring>

#include "base/builtin_names.h"
#include "base/errors.h"
#include "base/symbol_table.h"
#include "compiler/lexer.h"
#include "compiler/pcode.h"

namespace morvenix {

namespace {

constexpr std::int16_t load_row = builtin_row("load");  // the element read

std::int16_t number_constant(const char* text) {
    return intern_symbol(text, static_cast<std::int16_t>(std::strlen(text)), kind_number);
}

std::int16_t emit_temporary(opcode op, std::int16_t left, std::int16_t right) {
    const std::int16_t result = new_temporary();
    emit(op, result, left, right);
    return result;
}

using level = std::int16_t (*)(token& t);
using joins = bool (*)(const token& t);

// A left-associative binary level: operand {operator operand}. The temporary is taken after
// both operands, so the inner operations of an operand get the lower numbers.
std::int16_t binary_level(token& t, level operand, joins is_operator_of_level) {
    std::int16_t left = operand(t);
    for (;;) {
        next_token(t);
        if (!is_operator_of_level(t)) {
            push_back_token(t);
            return left;
        }
        const opcode op = operator_opcode(t);
        const std::int16_t right = operand(t);
        left = emit_temporary(op, left, right);
    }
}

std::int16_t unary_level(token& t);

// element -> variable ['(' expr {sep expr} ')']
std::int16_t variable_or_element(token& t) {
    const std::int16_t variable = t.value;
    const token after_name = t;
    if (next_token(t) == left_paren) {
        emit(opcode::push, variable, 0, 0);
        return compile_argument_list(t, load_row, 1);
    }
    // The caller reads the token after the name again.
    t = after_name;
    return variable;
}

// primary -> constant | element | builtin '(' [args] ')' | '(' expr ')'
std::int16_t primary_level(token& t) {
    switch (next_token(t)) {
        case number_literal:
        case string_literal:
            return t.value;
        case identifier:
            return variable_or_element(t);
        case builtin_name:
            return compile_call(t, t.value);
        case statement_builtin:
            // The statement built-ins are functions too, called with parentheses.
            return compile_call(t,
                                statement_builtin_table[static_cast<std::size_t>(t.value)].builtin);
        case left_paren: {
            const std::int16_t inner = compile_expression(t);
            if (next_token(t) != right_paren) report_error(error_missing_right_paren);
            return inner;
        }
        default:
            report_error(error_missing_factor);
    }
}

// power -> primary {'^' unary}; the right operand comes from the unary level, so a^b^c is
// a^(b^c) and a^-b is allowed.
std::int16_t power_level(token& t) {
    std::int16_t left = primary_level(t);
    for (;;) {
        next_token(t);
        if (t.type != power_operator) {
            push_back_token(t);
            return left;
        }
        const std::int16_t right = unary_level(t);
        left = emit_temporary(opcode::pow, left, right);
    }
}

// unary -> '~' unary | '+' unary | '-' unary | NOT expr | power
// Here the temporary is taken before the operand is compiled.
std::int16_t unary_level(token& t) {
    next_token(t);
    if (is_operator(t, bitwise_operator, opcode::not_b)) {
        const std::int16_t result = new_temporary();
        emit(opcode::not_b, result, unary_level(t), 0);
        return result;
    }
    if (is_operator(t, additive_operator, opcode::add)) return unary_level(t);
    if (is_operator(t, additive_operator, opcode::sub)) {
        const std::int16_t result = new_temporary();
        const std::int16_t zero = number_constant("0");
        emit(opcode::sub, result, zero, unary_level(t));
        return result;
    }
    if (is_operator(t, logical_operator, opcode::not_l)) {
        // NOT takes the whole rest of the expression: not a = b or c is not ((a = b) or c).
        const std::int16_t result = new_temporary();
        emit(opcode::not_l, result, compile_expression(t), 0);
        return result;
    }
    push_back_token(t);
    return power_level(t);
}

// bitwise -> unary {('&' | '|' | '`') unary}; a "~" after an operand ends the expression.
std::int16_t bitwise_level(token& t) {
    return binary_level(t, unary_level, [](const token& op) {
        return op.type == bitwise_operator && operator_opcode(op) != opcode::not_b;
    });
}

// multiplicative -> bitwise {('*' | '/' | '\' | MOD) bitwise}
std::int16_t multiplicative_level(token& t) {
    return binary_level(t, bitwise_level,
                        [](const token& op) { return op.type == multiplicative_operator; });
}

// additive -> multiplicative {('+' | '-') multiplicative}
std::int16_t additive_level(token& t) {
    return binary_level(t, multiplicative_level,
                        [](const token& op) { return op.type == additive_operator; });
}

// relational -> additive {('=' | '<>' | '<' | '<=' | '>' | '>=') additive}
std::int16_t relational_level(token& t) {
    return binary_level(t, additive_level,
                        [](const token& op) { return op.type == relational_operator; });
}

}  // namespace

// expr -> relational {(AND | OR) relational}; a NOT after an operand ends the expression.
std::int16_t compile_expression(token& t) {
    return binary_level(t, relational_level, [](const token& op) {
        return op.type == logical_operator && operator_opcode(op) != opcode::not_l;
    });
}

// optional_expr -> [expr], absent at the end of the statement or before a keyword (ELSE)
std::int16_t optional_expression(token& t) {
    const std::uint8_t type = next_token(t);
    push_back_token(t);
    if (type == end_of_statement || type == statement_keyword) return -1;
    return compile_expression(t);
}

// call -> '(' [expr {sep expr}] ')'
std::int16_t compile_call(token& t, std::int16_t builtin_row) {
    if (next_token(t) != left_paren) report_error(error_missing_left_paren);
    if (next_token(t) == right_paren) {
        const std::int16_t result = new_temporary();
        emit_call(builtin_row, result, 0);
        return result;
    }
    push_back_token(t);
    return compile_argument_list(t, builtin_row, 0);
}

// args -> expr {sep expr} ')'; ";" separates arguments as well as ","
std::int16_t compile_argument_list(token& t, std::int16_t builtin_row, std::int16_t count) {
    for (;;) {
        ++count;
        emit(opcode::push, compile_expression(t), 0, 0);
        const std::uint8_t type = next_token(t);
        if (type == right_paren) break;
        if (type != separator) report_error(error_missing_comma);
    }
    const std::int16_t result = new_temporary();
    emit_call(builtin_row, result, count);
    return result;
}

}  // namespace morvenix
