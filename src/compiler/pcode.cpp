// Writing the p-code program (whose instruction array the engine holds): the emitter,
// line-target resolution, the statement loop, and the tables that map statement words to
// their compilers.
#include "compiler/pcode.h"

#include <algorithm>
#include <string_view>

#include "base/builtin_names.h"
#include "base/errors.h"
#include "base/host.h"
#include "base/program_text.h"
#include "base/symbol_table.h"
#include "compiler/expression.h"
#include "compiler/lexer.h"
#include "compiler/statements.h"
#include "engine/fused_steps.h"
#include "engine/run_loop.h"

namespace morvenix {

namespace {

template <std::size_t n, class Row>
constexpr bool sorted_by_name(const std::array<Row, n>& rows) {
    return std::is_sorted(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::string_view(a.name) < std::string_view(b.name);
    });
}

// The statement form of a built-in: exactly the row's number of arguments, separated by
// "," or ";", without parentheses (locate 5, 10).
void compile_builtin_statement(token& t, const statement_builtin_row& row) {
    for (std::int16_t i = 0; i < row.argument_count; ++i) {
        if (i > 0 && next_token(t) != separator) report_error(error_syntax);
        emit(opcode::push, compile_expression(t), 0, 0);
    }
    emit_call(row.builtin, new_temporary(), row.argument_count);
}

}  // namespace

// The compilers test some words by row number, so the order is fixed (and sorted, because
// the lexer bisects it).
constexpr std::array<statement_row, 28> statement_rows = std::to_array<statement_row>({
    {"clear", compile_clear},     {"close", compile_close},   {"common", compile_common},
    {"data", compile_data},       {"dim", compile_dim},       {"else", compile_delimiter},
    {"end", compile_end},         {"erase", compile_erase},   {"for", compile_for},
    {"gosub", compile_gosub},     {"goto", compile_goto},     {"if", compile_if},
    {"input", compile_input},     {"let", compile_let},       {"line", compile_line_input},
    {"next", compile_next},       {"on", compile_on},         {"open", compile_open},
    {"print", compile_print},     {"read", compile_read},     {"resume", compile_resume},
    {"return", compile_return},   {"screen", compile_screen}, {"step", compile_delimiter},
    {"suspend", compile_suspend}, {"swap", compile_swap},     {"then", compile_delimiter},
    {"to", compile_delimiter},
});
static_assert(sorted_by_name(statement_rows));
static_assert(std::string_view(statement_rows[row_else].name) == "else" &&
              std::string_view(statement_rows[row_line].name) == "line" &&
              std::string_view(statement_rows[row_step].name) == "step" &&
              std::string_view(statement_rows[row_then].name) == "then" &&
              std::string_view(statement_rows[row_to].name) == "to");
const std::array<statement_row, 28> statement_table = statement_rows;

// The built-ins that have a statement form, in the order of builtin_names (so sorted too),
// each with its built-in's row for the call.
constexpr auto statement_builtin_rows = [] {
    std::array<statement_builtin_row, statement_builtin_count> rows{};
    std::size_t next = 0;
    for (std::int16_t row = 0; row < builtin_count; ++row) {
        const builtin_word& word = builtin_names[static_cast<std::size_t>(row)];
        if (word.statement_arguments != no_statement_form)
            rows[next++] = {word.name, word.statement_arguments, row};
    }
    return rows;
}();
static_assert(sorted_by_name(statement_builtin_rows));
static_assert(
    [] {
        for (const statement_builtin_row& r : statement_builtin_rows)
            if (r.argument_count < 0) return false;
        return true;
    }(),
    "a statement built-in has a negative argument count");
const std::array<statement_builtin_row, statement_builtin_count> statement_builtin_table =
    statement_builtin_rows;

namespace {

bool operation_into_temporary(const instruction& i) {
    return i.op >= opcode::pow && i.op <= opcode::sub && i.a >= 1 && i.a <= temporary_count;
}

}  // namespace

std::int16_t emit_move(std::int16_t variable, std::int16_t value) {
    const std::int16_t move = engine.code.count;
    const std::int16_t end = emit(opcode::mov, variable, value, 0);
    const instruction* code = engine.code.code;
    // A built-in's result: its pushes, its call and the move go as one.
    if (move > 1 && code[move - 1].op == opcode::call && code[move - 1].b == value && value >= 1 &&
        value <= temporary_count && code[move - 2].op == opcode::push) {
        std::int16_t start = static_cast<std::int16_t>(move - 2);
        while (start > 0 && code[start - 1].op == opcode::push) --start;
        name_sequence(start, sequence_name::arguments_call_and_move);
        return end;
    }
    if (move == 0 || code[move - 1].a != value || !operation_into_temporary(code[move - 1]))
        return end;
    // The operations of the expression before it: a statement never ends in one, so those
    // right before the move are all this expression's.
    std::int16_t start = static_cast<std::int16_t>(move - 1);
    while (start > 0 && operation_into_temporary(code[start - 1])) --start;
    name_sequence(start, start + 1 == move ? sequence_name::operation_and_move
                                           : sequence_name::expression_and_move);
    return end;
}

std::int16_t emit_call(std::int16_t row, std::int16_t result, std::int16_t count) {
    std::int16_t start = engine.code.count;
    while (start > 0 && engine.code.code[start - 1].op == opcode::push) --start;
    const std::int16_t end = emit(opcode::call, row, result, count);
    if (start < end - 1) name_sequence(start, sequence_name::arguments_and_call);
    return end;
}

std::int16_t emit(opcode op, std::int16_t a, std::int16_t b, std::int16_t c) {
    // The last slot stays empty, so a program holds at most capacity - 1 instructions.
    if (engine.code.count + 1 >= engine.code.capacity) report_error(error_program_too_long);
    instruction& i = engine.code.code[engine.code.count];
    i.op = op;
    i.a = a;
    i.b = b;
    i.c = c;
    i.line = display_number();
    if (engine.code.run_start == -1) engine.code.run_start = engine.code.count;
    note_emitted(engine.code.count);
    return ++engine.code.count;
}

void patch_target(std::int16_t index, std::int16_t target) {
    if (target == -1 || index < 0 || index >= engine.code.count) return;
    engine.code.code[index].a = target;
}

void resolve_line_targets(bool whole_program) {
    for (std::int16_t i = 0; i < engine.code.count; ++i) {
        instruction& jump = engine.code.code[i];
        if ((jump.op != opcode::jmp && jump.op != opcode::jsr) || jump.a != unresolved_target)
            continue;
        // find_line leaves the shared cursor where it is.
        if (const source_line* line = find_line(jump.b)) {
            jump.a = line->tag;
            jump.b = 0;
            jump.c = 0;
            continue;
        }
        // A program jump that is not about to run stays unresolved and fails only when it
        // is taken, so immediate lines keep working after such a program failed.
        if (whole_program || i >= engine.code.program_end) {
            set_current_line(jump.line);
            report_error(error_undefined_line);
        }
    }
}

void compile_line(token& t) {
    do {
        reset_temporaries();
        compile_statement(t);
    } while (next_statement(t) == 1);
}

void compile_statement(token& t) {
    const std::uint8_t type = next_token(t);
    if (type == statement_keyword || type == statement_builtin || type == builtin_name) {
        // A keyword cannot be assigned to; look one token ahead on a copy.
        token ahead = t;
        next_token(ahead);
        if (is_equals(ahead)) report_error(error_keyword_as_variable);
    }
    switch (type) {
        case statement_keyword:
            statement_table[static_cast<std::size_t>(t.value)].compile(t);
            break;
        case statement_builtin:
            compile_builtin_statement(t,
                                      statement_builtin_table[static_cast<std::size_t>(t.value)]);
            break;
        case command_word:
            // The command runs now, during compilation.
            the_host().run_command(t, t.value);
            break;
        case end_of_statement:
            return;
        default:
            push_back_token(t);
            compile_let(t);
            break;
    }
    const std::uint8_t end = next_token(t);
    if (end == statement_keyword && t.value == row_else) {
        push_back_token(t);
        return;
    }
    if (end != end_of_statement) report_error(error_syntax);
}

}  // namespace morvenix
