// The 29 opcodes, the argument and GOSUB stacks, and the built-in calling convention.
// Operands are symbols whose values are texts: each handler reads its sources, builds the
// whole result, and only then replaces the destination, which may be one of the sources.
#include "engine/instructions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "base/errors.h"
#include "base/symbol_table.h"
#include "console/screen.h"
#include "engine/arithmetic.h"
#include "engine/run_loop.h"
#include "engine/value_rules.h"

namespace morvenix {

namespace {

constexpr auto gosub_capacity = static_cast<std::int16_t>(gosub_stack_state{}.returns.size());

void op_nop(std::int16_t, std::int16_t, std::int16_t) {
    console_printf("nop at %d\n", engine.run.program_counter - 1);
}

void op_pow(std::int16_t a, std::int16_t b, std::int16_t c) {
    if (operation_at_once(opcode::pow, a, b, c)) return;
    const double x = get_double(b);
    const double y = get_double(c);
    set_double(a, checked_result(power(x, y)));
}

// The bitwise operators work on the 16-bit integer readings; the results are 16 bits too.
void op_and_b(std::int16_t a, std::int16_t b, std::int16_t c) {
    const std::int16_t x = get_int(b);
    set_int(a, static_cast<std::int16_t>(x & get_int(c)));
}

void op_or_b(std::int16_t a, std::int16_t b, std::int16_t c) {
    const std::int16_t x = get_int(b);
    set_int(a, static_cast<std::int16_t>(x | get_int(c)));
}

void op_xor_b(std::int16_t a, std::int16_t b, std::int16_t c) {
    const std::int16_t x = get_int(b);
    set_int(a, static_cast<std::int16_t>(x ^ get_int(c)));
}

void op_not_b(std::int16_t a, std::int16_t b, std::int16_t) {
    set_int(a, static_cast<std::int16_t>(~get_int(b)));
}

void op_mul(std::int16_t a, std::int16_t b, std::int16_t c) {
    if (operation_at_once(opcode::mul, a, b, c)) return;
    const double x = get_double(b);
    set_double(a, checked_result(x * get_double(c)));
}

void op_div(std::int16_t a, std::int16_t b, std::int16_t c) {
    if (operation_at_once(opcode::div, a, b, c)) return;
    const double x = get_double(b);
    const double y = get_double(c);
    if (y == 0.0) report_error(error_floating_point);
    set_double(a, checked_result(x / y));
}

// Integer division by 0 is the same fault as the floating one. The operands are promoted
// to int, so -32768 \ -1 is 32768 there and wraps back to -32768 in 16 bits, and
// -32768 mod -1 is 0: the one quotient that does not fit takes the 16-bit wrap instead of
// trapping.
void op_idiv(std::int16_t a, std::int16_t b, std::int16_t c) {
    if (operation_at_once(opcode::idiv, a, b, c)) return;
    const std::int16_t x = get_int(b);
    const std::int16_t y = get_int(c);
    if (y == 0) report_error(error_floating_point);
    set_double(a, static_cast<double>(static_cast<std::int16_t>(x / y)));
}

void op_mod(std::int16_t a, std::int16_t b, std::int16_t c) {
    if (operation_at_once(opcode::mod, a, b, c)) return;
    const std::int16_t x = get_int(b);
    const std::int16_t y = get_int(c);
    if (y == 0) report_error(error_floating_point);
    set_double(a, static_cast<double>(static_cast<std::int16_t>(x % y)));
}

// Both operands are read before either is tested, so an operand without a value raises
// its error in operand order whatever the other holds.
// A number's text not yet written stays unwritten unless the texts are joined.
[[gnu::noinline]] void add_readings(std::int16_t a, std::int16_t b, std::int16_t c) {
    std::int16_t xi = 0, yi = 0;
    const bool x_small = small_reading(b, xi);
    if (small_reading(c, yi) && x_small) {
        set_long(a, static_cast<std::int32_t>(xi) + yi);
        return;
    }
    double xd = 0.0, yd = 0.0;
    if (strict_reading(b, xd) && strict_reading(c, yd)) {
        set_double(a, checked_result(xd + yd));
        return;
    }
    const std::string_view x = get_text_view(b);
    const std::string_view y = get_text_view(c);
    const text_piece pieces[] = {{x.data(), x.size()}, {y.data(), y.size()}};
    store_pieces(a, pieces);
}

void op_add(std::int16_t a, std::int16_t b, std::int16_t c) {
    if (!operation_at_once(opcode::add, a, b, c)) add_readings(a, b, c);
}

// There is no text form of subtraction: a text that is not a number counts as its numeric
// prefix, or 0.
[[gnu::noinline]] void subtract_readings(std::int16_t a, std::int16_t b, std::int16_t c) {
    std::int16_t xi = 0, yi = 0;
    const bool x_small = small_reading(b, xi);
    if (small_reading(c, yi) && x_small) {
        set_long(a, static_cast<std::int32_t>(xi) - yi);
        return;
    }
    const double xd = get_double(b);
    set_double(a, checked_result(xd - get_double(c)));
}

void op_sub(std::int16_t a, std::int16_t b, std::int16_t c) {
    if (!operation_at_once(opcode::sub, a, b, c)) subtract_readings(a, b, c);
}

void op_eq(std::int16_t a, std::int16_t b, std::int16_t c) {
    set_truth(a, compare_symbols(b, c) == 0);
}
void op_le(std::int16_t a, std::int16_t b, std::int16_t c) {
    set_truth(a, compare_symbols(b, c) <= 0);
}
void op_lt(std::int16_t a, std::int16_t b, std::int16_t c) {
    set_truth(a, compare_symbols(b, c) < 0);
}
void op_ge(std::int16_t a, std::int16_t b, std::int16_t c) {
    set_truth(a, compare_symbols(b, c) >= 0);
}
void op_gt(std::int16_t a, std::int16_t b, std::int16_t c) {
    set_truth(a, compare_symbols(b, c) > 0);
}
void op_ne(std::int16_t a, std::int16_t b, std::int16_t c) {
    set_truth(a, compare_symbols(b, c) != 0);
}

// The second operand is not read when the first decides: a FOR test relies on it, and an
// unassigned variable there raises no error.
void op_and_l(std::int16_t a, std::int16_t b, std::int16_t c) {
    set_truth(a, truth_reading(b) && truth_reading(c));
}

void op_or_l(std::int16_t a, std::int16_t b, std::int16_t c) {
    set_truth(a, truth_reading(b) || truth_reading(c));
}

void op_not_l(std::int16_t a, std::int16_t b, std::int16_t) {
    set_truth(a, !truth_reading(b));
}

void op_push(std::int16_t a, std::int16_t, std::int16_t) {
    push_argument(a);
}

void op_call(std::int16_t a, std::int16_t b, std::int16_t c) {
    const std::int16_t top = base.calls.argument_top;
    // The compiler pushes every argument it counts; only a stack emptied under a running
    // expression could hold fewer, and then the built-in sees what is there.
    const auto first = static_cast<std::int16_t>(std::max(0, top - c + 1));
    try {
        the_host().builtins[a].handler(first, static_cast<std::int16_t>(top + 1), b);
    } catch (const exec_return&) {
        // A trapped error leaves the call as if it had returned: RESUME NEXT goes on with
        // the enclosing expression, which expects only its own entries below.
        base.calls.argument_top = static_cast<std::int16_t>(std::max(-1, top - c));
        throw;
    }
    // A built-in may have emptied the stack itself (run inside execute does).
    base.calls.argument_top = static_cast<std::int16_t>(std::max(-1, base.calls.argument_top - c));
}

// A GOTO or GOSUB whose line was missing when the targets were resolved keeps the -1 that
// marks it, and fails only when it is taken.
void jump_to(std::int16_t target) {
    if (target == unresolved_target) report_error(error_undefined_line);
    engine.run.program_counter = target;
}

void op_jmp(std::int16_t a, std::int16_t, std::int16_t) {
    jump_to(a);
}

void op_jeq(std::int16_t a, std::int16_t b, std::int16_t) {
    if (!truth_reading(b)) engine.run.program_counter = a;
}

void op_jne(std::int16_t a, std::int16_t b, std::int16_t) {
    if (truth_reading(b)) engine.run.program_counter = a;
}

void op_jsr(std::int16_t a, std::int16_t, std::int16_t) {
    if (a == unresolved_target) report_error(error_undefined_line);
    if (engine.gosubs.top + 1 >= gosub_capacity) report_error(error_too_many_gosubs);
    ++engine.gosubs.top;
    engine.gosubs.returns[static_cast<std::size_t>(engine.gosubs.top)] = engine.run.program_counter;
    engine.run.program_counter = a;
}

void op_ret(std::int16_t, std::int16_t, std::int16_t) {
    if (engine.gosubs.top < 0) report_error(error_return_without_gosub);
    engine.run.program_counter = engine.gosubs.returns[static_cast<std::size_t>(engine.gosubs.top)];
    --engine.gosubs.top;
}

void op_mov(std::int16_t a, std::int16_t b, std::int16_t) {
    copy_value(a, b);
}

// clang-format off
constexpr auto opcode_rows = std::to_array<opcode_row>({
    {opcode::nop, "nop", op_nop},
    {opcode::pow, "pow", op_pow},
    {opcode::and_b, "and.b", op_and_b},
    {opcode::or_b, "or.b", op_or_b},
    {opcode::xor_b, "xor.b", op_xor_b},
    {opcode::not_b, "not.b", op_not_b},
    {opcode::mul, "mul", op_mul},
    {opcode::div, "div", op_div},
    {opcode::idiv, "idiv", op_idiv},
    {opcode::mod, "mod", op_mod},
    {opcode::add, "add", op_add},
    {opcode::sub, "sub", op_sub},
    {opcode::eq, "eq", op_eq},
    {opcode::le, "le", op_le},
    {opcode::lt, "lt", op_lt},
    {opcode::ge, "ge", op_ge},
    {opcode::gt, "gt", op_gt},
    {opcode::ne, "ne", op_ne},
    {opcode::and_l, "and.l", op_and_l},
    {opcode::or_l, "or.l", op_or_l},
    {opcode::not_l, "not.l", op_not_l},
    {opcode::push, "push", op_push},
    {opcode::call, "call", op_call},
    {opcode::jmp, "jmp", op_jmp},
    {opcode::jeq, "jeq", op_jeq},
    {opcode::jne, "jne", op_jne},
    {opcode::jsr, "jsr", op_jsr},
    {opcode::ret, "ret", op_ret},
    {opcode::mov, "mov", op_mov},
});
// clang-format on
static_assert(opcode_rows.size() == 29);
// The run loop indexes this table by the opcode byte without a check; a row out of place
// would run the wrong handler.
static_assert([] {
    for (std::size_t i = 0; i < opcode_rows.size(); ++i)
        if (static_cast<std::size_t>(opcode_rows[i].op) != i) return false;
    return true;
}());

}  // namespace

const std::array<opcode_row, 29> opcode_table = opcode_rows;

double checked_result(double value) {
    if (!std::isfinite(value)) report_error(error_floating_point);
    return value;
}

void store_pieces_anywhere(std::int16_t index, std::span<const text_piece> pieces) {
    if (index == 0) return;
    std::size_t total = 0;
    for (const text_piece& p : pieces) total += p.length;
    // Value capacities are 32-bit; a longer text cannot be held however much memory exists.
    if (total >= static_cast<std::size_t>(INT32_MAX)) allocation_failure(total + 1);
    const auto size = static_cast<std::int32_t>(total + 1);

    const symbol& destination = symbol_at(index);
    const char* const begin = destination.value;
    // A piece lies in the destination's buffer when its offset from the buffer's start,
    // taken unsigned, is below the capacity (a piece before the start wraps far above).
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const auto capacity = static_cast<std::uintptr_t>(destination.value_capacity);
    bool overlap = false;
    bool all_at_start = true;
    for (const text_piece& p : pieces) {
        if (p.length != 0 && reinterpret_cast<std::uintptr_t>(p.text) - start < capacity) {
            overlap = true;
            if (p.text != begin) all_at_start = false;
        }
    }
    if (!overlap) {
        char* out = value_buffer(index, size);
        for (const text_piece& p : pieces) {
            std::memcpy(out, p.text, p.length);
            out += p.length;
        }
        *out = '\0';
        value_written(index, total);
        return;
    }
    if (pieces.size() == 1) {
        set_text_length(index, pieces[0].text, pieces[0].length);
        return;
    }
    if (all_at_start && destination.value_capacity >= size) {
        // Written from the last piece back: a piece placed at offset o never reaches below
        // o, while every earlier piece that is the destination's own text reads only the
        // bytes below its own length, which is at most o.
        char* out = value_buffer(index, size);
        out[total] = '\0';
        std::size_t offset = total;
        for (auto p = pieces.rbegin(); p != pieces.rend(); ++p) {
            offset -= p->length;
            std::memmove(out + offset, p->text, p->length);
        }
        value_written(index, total);
        return;
    }
    std::string joined;
    joined.reserve(total);
    for (const text_piece& p : pieces) joined.append(p.text, p.length);
    set_text_length(index, joined.data(), joined.size());
}

}  // namespace morvenix
