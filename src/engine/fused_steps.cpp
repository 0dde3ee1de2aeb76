// Fused sequences. A fused handler does exactly what its instructions would do
// one by one (the same temporaries written, the same jump taken, the same line left for
// messages); where it cannot be sure of that without reading texts, it runs only the
// first instruction's own handler and leaves the rest to the run loop.
#include "engine/fused_steps.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <span>

#include "base/builtin_names.h"
#include "base/calls.h"
#include "base/symbol_table.h"
#include "console/keyboard.h"
#include "engine/arithmetic.h"
#include "engine/arrays.h"
#include "engine/instructions.h"
#include "engine/program_code.h"
#include "engine/run_loop.h"
#include "engine/value_rules.h"

namespace morvenix {

namespace {

constexpr int longest_sequence = 8;

opcode_handler own_handler(opcode op) {
    return opcode_table[static_cast<std::size_t>(op)].handler;
}

bool is_temporary(std::int16_t index) {
    return index >= 1 && index <= temporary_count;
}

bool compare_holds(opcode op, int order) {
    switch (op) {
        case opcode::eq:
            return order == 0;
        case opcode::le:
            return order <= 0;
        case opcode::lt:
            return order < 0;
        case opcode::ge:
            return order >= 0;
        case opcode::gt:
            return order > 0;
        default:
            return order != 0;
    }
}
bool is_compare(opcode op) {
    return op == opcode::eq || op == opcode::le || op == opcode::lt || op == opcode::ge ||
           op == opcode::gt || op == opcode::ne;
}

// Every temporary of the test is written: what it held before is not needed.
[[gnu::always_inline]] inline void make_room_for_truths(symbol& first, symbol& second,
                                                        symbol& both) {
    if (first.value_capacity >= number_text_capacity &&
        second.value_capacity >= number_text_capacity &&
        both.value_capacity >= number_text_capacity) [[likely]]
        return;
    reserve_number_text(first);
    reserve_number_text(second);
    reserve_number_text(both);
}

// The FOR test, for a positive and then a negative step:
//   ge A,S,Z  gt B,V,T  and.l C,A,B  jne X,C  lt A,S,Z  lt B,V,T  and.l C,A,B  jne Y,C
// with A, B and C three temporaries that are none of the operands.
bool is_for_test(const instruction* i, int) {
    const std::int16_t a = i[0].a, b = i[1].a, c = i[2].a;
    const std::int16_t s = i[0].b, z = i[0].c, v = i[1].b, t = i[1].c;
    if (i[0].op != opcode::ge || i[1].op != opcode::gt || i[2].op != opcode::and_l ||
        i[3].op != opcode::jne || i[4].op != opcode::lt || i[5].op != opcode::lt ||
        i[6].op != opcode::and_l || i[7].op != opcode::jne)
        return false;
    if (i[2].b != a || i[2].c != b || i[3].b != c || i[4].a != a || i[4].b != s || i[4].c != z ||
        i[5].a != b || i[5].b != v || i[5].c != t || i[6].a != c || i[6].b != a || i[6].c != b ||
        i[7].b != c)
        return false;
    if (!is_temporary(a) || !is_temporary(b) || !is_temporary(c) || a == b || a == c || b == c)
        return false;
    for (const std::int16_t operand : {s, z, v, t})
        if (operand == a || operand == b || operand == c) return false;
    return true;
}

// The step, zero, the variable and the limit, as numbers.
struct test_values {
    double step, zero, variable, limit;
};

// Whether the test ends the loop: past the limit going up, or below it going down.
bool loop_ends(const test_values& n) {
    return (n.step >= n.zero && n.variable > n.limit) || (n.step < n.zero && n.variable < n.limit);
}

// What the test at `at` leaves for these values: its temporaries, its line, and the
// counter on the exit or on the body behind it.
[[gnu::always_inline]] inline void settle_test(const instruction* test, std::int16_t at,
                                               const test_values& n, symbol& first, symbol& second,
                                               symbol& both) {
    if (n.step >= n.zero && n.variable > n.limit) {
        first.readings = truth_readings[1];
        second.readings = truth_readings[1];
        both.readings = truth_readings[1];
        engine.run.current_line = test[3].line;
        engine.run.program_counter = test[3].a;
        return;
    }
    const bool down = n.step < n.zero, below = n.variable < n.limit;
    first.readings = truth_readings[down ? 1 : 0];
    second.readings = truth_readings[below ? 1 : 0];
    both.readings = truth_readings[down && below ? 1 : 0];
    engine.run.current_line = test[7].line;
    engine.run.program_counter = down && below ? test[7].a : static_cast<std::int16_t>(at + 8);
}

// Whether the strict number test is known to pass on every one of the values: a
// comparison of two such values is of their strict readings (small integers read the same
// either way).
constexpr auto strict_known_number =
    static_cast<std::uint8_t>(reading_strict_known | reading_strict);
bool strict_numbers(std::uint8_t bits_of_all) {
    return (bits_of_all & strict_known_number) == strict_known_number;
}

// On numbers no instruction of the test can fail or read a text: each comparison is of
// the two numbers, and each and.l of two truths just written. False when the test must run
// instruction by instruction; i is the test's first instruction, at index at.
bool for_test(const instruction* i, std::int16_t at) {
    const symbol& step = symbol_at(i[0].b);
    const symbol& zero = symbol_at(i[0].c);
    const symbol& variable = symbol_at(i[1].b);
    const symbol& limit = symbol_at(i[1].c);
    symbol& first = symbol_at(i[0].a);
    symbol& second = symbol_at(i[1].a);
    symbol& both = symbol_at(i[2].a);
    const auto all_bits = [&] {
        return static_cast<std::uint8_t>(step.readings.bits & zero.readings.bits &
                                         variable.readings.bits & limit.readings.bits);
    };
    if (!strict_numbers(all_bits())) {
        // Readings not yet found (a limit computed by sqr, a start copied from a text) are
        // found as the comparisons would find them.
        double ignored = 0.0;
        for (const std::int16_t index : {i[0].b, i[0].c, i[1].b, i[1].c})
            if (!strict_reading(index, ignored)) return false;
        if (!strict_numbers(all_bits())) return false;
    }
    make_room_for_truths(first, second, both);
    settle_test(i, at,
                {step.readings.strict, zero.readings.strict, variable.readings.strict,
                 limit.readings.strict},
                first, second, both);
    return true;
}

void run_for_test(std::int16_t a, std::int16_t b, std::int16_t c) {
    const std::int16_t at = static_cast<std::int16_t>(engine.run.program_counter - 1);
    const instruction* i = engine.code.code + at;
    if (!for_test(i, at)) own_handler(i[0].op)(a, b, c);
}

// The start of a FOR loop: the variable, the limit and the step set, then the test.
bool is_for_start(const instruction* i, int) {
    return i[0].op == opcode::mov && i[1].op == opcode::mov && i[2].op == opcode::mov &&
           i[3].op == opcode::ge && i[3].b == i[2].a;
}

// Each move is made as the run loop would make it; the test then runs at once when it is
// the loop's own and can.
void run_for_start(std::int16_t a, std::int16_t b, std::int16_t) {
    const auto at = static_cast<std::int16_t>(engine.run.program_counter - 1);
    const instruction* i = engine.code.code + at;
    copy_value(a, b);
    for (int k = 1; k < 3; ++k) {
        engine.run.current_line = i[k].line;
        engine.run.program_counter = static_cast<std::int16_t>(at + k + 1);
        copy_value(i[k].a, i[k].b);
    }
    const auto test_at = static_cast<std::int16_t>(at + 3);
    engine.run.program_counter = test_at;
    const instruction* test = i + 3;
    if (engine.code.handlers[test_at] == run_for_test && test[1].b == i[0].a &&
        test[1].c == i[1].a) {
        engine.run.current_line = test[0].line;
        engine.run.program_counter = static_cast<std::int16_t>(test_at + 1);
        if (!for_test(test, test_at)) engine.run.program_counter = test_at;
    }
}

// The end of a FOR loop: the step added to the variable, and a jump back to the test.
bool is_next(const instruction* i, int) {
    return i[0].op == opcode::add && i[1].op == opcode::jmp && i[0].a == i[0].b && i[0].a != 0;
}

// The test of the loop whose end is at i, when it is the usual one: right behind the jump
// and testing the same variable against the same step.
const instruction* own_test(const instruction* i) {
    const std::int16_t target = i[1].a;
    if (target < 0 || target >= engine.code.count || engine.code.handlers[target] != run_for_test)
        return nullptr;
    const instruction* test = engine.code.code + target;
    return test[0].b == i[0].c && test[1].b == i[0].a ? test : nullptr;
}

// A small variable and step, a numeric limit and room in the temporaries: the variable
// steps on and the test decides at once, as both would one instruction after another.
// With `own`, the compiler has found the jump's target to be the loop's own test: the code
// behind a compiled loop does not change.
template <bool own>
bool next_and_test(const instruction* i, std::int16_t next_at) {
    symbol& variable = symbol_at(i[0].a);
    const symbol& step = symbol_at(i[0].c);
    if ((variable.readings.bits & step.readings.bits & reading_small) == 0) return false;
    const instruction* test = own ? engine.code.code + i[1].a : own_test(i);
    if (test == nullptr) return false;
    const symbol& zero = symbol_at(test[0].c);
    const symbol& limit = symbol_at(test[1].c);
    symbol& first = symbol_at(test[0].a);
    symbol& second = symbol_at(test[1].a);
    symbol& both = symbol_at(test[2].a);
    if (!strict_numbers(zero.readings.bits & limit.readings.bits)) return false;
    make_room_for_truths(first, second, both);
    if (variable.value_capacity < number_text_capacity) reserve_number_text(variable);
    const std::int16_t at = i[1].a;
    const std::int32_t step_value = step.readings.small;
    std::int32_t sum = variable.readings.small + step_value;
    test_values n{static_cast<double>(step_value), zero.readings.strict, static_cast<double>(sum),
                  limit.readings.strict};
    // Nothing runs between the passes of a loop with nothing inside while no break check
    // has anything to look at: they go on here, and only the last pass's values are
    // written, as the last pass would leave them.
    if (at + 8 == next_at)
        while (!loop_ends(n) && sum >= -small_integer_limit && sum <= small_integer_limit &&
               break_watch_idle()) {
            --break_watch.poll_countdown;
            sum += step_value;
            n.variable = sum;
        }
    know_whole(variable, sum, reading_text_stale);
    settle_test(test, at, n, first, second, both);
    return true;
}

// The add is the first instruction, so its errors leave everything as its own handler
// would; the jump fails only on a line that was missing, and then as jmp does. The test
// it leads to runs at once when it can. A loop with nothing inside comes straight back
// here: each pass takes the break check the run loop would make, and goes on in place.
template <bool own>
void run_next(std::int16_t a, std::int16_t b, std::int16_t c) {
    const std::int16_t at = static_cast<std::int16_t>(engine.run.program_counter - 1);
    const instruction* i = engine.code.code + at;
    while (next_and_test<own>(i, at)) {
        if (engine.run.program_counter != at) return;
        break_check();
        engine.run.current_line = i[0].line;
        engine.run.program_counter = static_cast<std::int16_t>(at + 1);
    }
    own_handler(opcode::add)(a, b, c);
    const std::int16_t target = i[1].a;
    engine.run.current_line = i[1].line;
    engine.run.program_counter = static_cast<std::int16_t>(at + 2);
    if (target == unresolved_target) return own_handler(opcode::jmp)(target, i[1].b, i[1].c);
    engine.run.program_counter = target;
    if (target >= 0 && target < engine.code.count && engine.code.handlers[target] == run_for_test)
        for_test(engine.code.code + target, target);
}

// The handler of a NEXT: the one that need not look for its test when its jump leads to the
// loop's own.
opcode_handler next_handler(const instruction* i, int) {
    return own_test(i) != nullptr ? run_next<true> : run_next<false>;
}

// A comparison into a temporary that the next instruction, a conditional jump, tests.
bool is_compare_branch(const instruction* i, int) {
    return is_compare(i[0].op) && (i[1].op == opcode::jeq || i[1].op == opcode::jne) &&
           i[1].b == i[0].a && is_temporary(i[0].a) && i[0].a != i[0].b && i[0].a != i[0].c;
}

// The conditional jump at index `jump` on a truth just written: taken, or passed; and then
// IF ... THEN GOTO, the condition holding, takes the jump behind it at once.
[[gnu::always_inline]] inline void branch_on(std::int16_t jump, bool truth) {
    const instruction* i = engine.code.code + jump;
    engine.run.current_line = i[0].line;
    if (truth == (i[0].op == opcode::jne)) {
        engine.run.program_counter = i[0].a;
        return;
    }
    engine.run.program_counter = static_cast<std::int16_t>(jump + 1);
    if (jump + 1 < engine.code.count && i[1].op == opcode::jmp && i[1].a != unresolved_target) {
        engine.run.current_line = i[1].line;
        engine.run.program_counter = i[1].a;
    }
}

// The comparison is the first instruction, so its errors leave everything as the plain
// handler would; the jump after it reads only the truth just written.
void run_compare_branch(std::int16_t a, std::int16_t b, std::int16_t c) {
    const auto at = static_cast<std::int16_t>(engine.run.program_counter - 1);
    const bool holds = compare_holds(engine.code.code[at].op, compare_symbols(b, c));
    set_truth(a, holds);
    branch_on(static_cast<std::int16_t>(at + 1), holds);
}

constexpr std::int16_t store_row = builtin_row("store");
constexpr std::int16_t load_row = builtin_row("load");

// The arguments of a built-in pushed one after another, then its call.
bool is_arguments_and_call(const instruction* i, int available) {
    int pushes = 0;
    while (pushes < available && i[pushes].op == opcode::push) ++pushes;
    return pushes > 0 && pushes < available && i[pushes].op == opcode::call;
}

// Every push of the sequence and its call, as the run loop would make them one by one.
void push_arguments_and_call(const instruction* i, std::int16_t at, int pushes) {
    push_argument(i[0].a);
    for (int j = 1; j < pushes; ++j) {
        engine.run.current_line = i[j].line;
        engine.run.program_counter = static_cast<std::int16_t>(at + j + 1);
        push_argument(i[j].a);
    }
    const instruction& call = i[pushes];
    engine.run.current_line = call.line;
    engine.run.program_counter = static_cast<std::int16_t>(at + pushes + 1);
    own_handler(opcode::call)(call.a, call.b, call.c);
}

// The sequence at the counter, as the run loop would run it; the index of its call.
std::int16_t run_sequence_of_pushes_and_call() {
    const auto at = static_cast<std::int16_t>(engine.run.program_counter - 1);
    const instruction* i = engine.code.code + at;
    int k = 1;
    while (i[k].op == opcode::push) ++k;
    push_arguments_and_call(i, at, k);
    return static_cast<std::int16_t>(at + k);
}

void run_arguments_and_call(std::int16_t, std::int16_t, std::int16_t) {
    run_sequence_of_pushes_and_call();
}

// The move of a call's result into a variable, right behind the call at index `call_at`,
// as the run loop would run it next: unless the call went elsewhere (a built-in that ends
// or jumps), and from the code as it is now (one that runs a text may have moved it).
void move_after_call(std::int16_t call_at) {
    if (engine.run.program_counter != call_at + 1) return;
    const instruction& move = engine.code.code[call_at + 1];
    engine.run.current_line = move.line;
    engine.run.program_counter = static_cast<std::int16_t>(call_at + 2);
    copy_value(move.a, move.b);
}

void run_arguments_call_and_move(std::int16_t, std::int16_t, std::int16_t) {
    move_after_call(run_sequence_of_pushes_and_call());
}

// An element stored or loaded where nothing can fail needs no call: its `count` arguments
// are those pushed before the sequence (a computed subscript) and the sequence's own
// `pushes`, taken as the call would take them, and the element is taken or set at once.
// With room on the stack no push can fail either; every other case has each push made as
// the run loop would make it. The handler is chosen for the written sequence, so the
// counts are known here, and whether a move of the loaded element follows.
template <bool load, int count, int pushes, bool move = false>
void run_element_access(std::int16_t, std::int16_t, std::int16_t) {
    constexpr int earlier = count - pushes;
    constexpr auto stack_size = static_cast<int>(argument_stack_state{}.argument_stack.size());
    const auto at = static_cast<std::int16_t>(engine.run.program_counter - 1);
    const instruction* i = engine.code.code + at;
    const int top = base.calls.argument_top;
    const auto call_at = static_cast<std::int16_t>(at + pushes);
    bool done = false;
    if (earlier <= top + 1 && top + pushes < stack_size) {
        std::array<std::int16_t, static_cast<std::size_t>(count)> arguments;
        const std::int16_t* const stack = base.calls.argument_stack.data() + top + 1 - earlier;
        for (int j = 0; j < earlier; ++j) arguments[static_cast<std::size_t>(j)] = stack[j];
        for (int j = 0; j < pushes; ++j) arguments[static_cast<std::size_t>(earlier + j)] = i[j].a;
        const instruction& call = i[pushes];
        if (load ? load_element_directly(arguments, call.b) : store_element_directly(arguments)) {
            base.calls.argument_top = static_cast<std::int16_t>(top - earlier);
            engine.run.current_line = call.line;
            engine.run.program_counter = static_cast<std::int16_t>(call_at + 1);
            done = true;
        }
    }
    if (!done) push_arguments_and_call(i, at, pushes);
    if constexpr (move) move_after_call(call_at);
}

// The element accesses of one and two subscripts, each with every split of its arguments
// between earlier pushes and the sequence's own.
struct element_access_row {
    std::int16_t builtin;
    int count;
    int pushes;
    opcode_handler handler;
    opcode_handler handler_and_move;  // a load whose element is then moved into a variable
};
constexpr element_access_row element_access_rows[] = {
    {load_row, 2, 1, run_element_access<true, 2, 1>, run_element_access<true, 2, 1, true>},
    {load_row, 2, 2, run_element_access<true, 2, 2>, run_element_access<true, 2, 2, true>},
    {load_row, 3, 1, run_element_access<true, 3, 1>, run_element_access<true, 3, 1, true>},
    {load_row, 3, 2, run_element_access<true, 3, 2>, run_element_access<true, 3, 2, true>},
    {load_row, 3, 3, run_element_access<true, 3, 3>, run_element_access<true, 3, 3, true>},
    {store_row, 3, 1, run_element_access<false, 3, 1>, nullptr},
    {store_row, 3, 2, run_element_access<false, 3, 2>, nullptr},
    {store_row, 3, 3, run_element_access<false, 3, 3>, nullptr},
    {store_row, 4, 1, run_element_access<false, 4, 1>, nullptr},
    {store_row, 4, 2, run_element_access<false, 4, 2>, nullptr},
    {store_row, 4, 3, run_element_access<false, 4, 3>, nullptr},
    {store_row, 4, 4, run_element_access<false, 4, 4>, nullptr},
};

// The handler of a built-in call sequence of `length` instructions, pushes and the call.
opcode_handler arguments_and_call_handler(const instruction* i, int length) {
    const instruction& call = i[length - 1];
    for (const element_access_row& row : element_access_rows)
        if (row.builtin == call.a && row.count == call.c && row.pushes == length - 1)
            return row.handler;
    return run_arguments_and_call;
}

// A built-in's pushed arguments, its call, and the move of its result into a variable:
// x = sin(y), x = a(i).
bool is_arguments_call_and_move(const instruction* i, int length) {
    const instruction& call = i[length - 2];
    const instruction& move = i[length - 1];
    return length >= 3 && call.op == opcode::call && move.op == opcode::mov && move.b == call.b &&
           is_temporary(call.b) && is_arguments_and_call(i, length - 1);
}

opcode_handler arguments_call_and_move_handler(const instruction* i, int length) {
    const instruction& call = i[length - 2];
    for (const element_access_row& row : element_access_rows)
        if (row.builtin == call.a && row.count == call.c && row.pushes == length - 2 &&
            row.handler_and_move != nullptr)
            return row.handler_and_move;
    return run_arguments_call_and_move;
}

// An assignment: an operation into a temporary, then its move into the variable.
bool is_operation_and_move(const instruction* i, int) {
    const opcode op = i[0].op;
    return op >= opcode::pow && op <= opcode::sub && i[1].op == opcode::mov && i[1].b == i[0].a &&
           is_temporary(i[0].a);
}

void run_operation_and_move(std::int16_t a, std::int16_t b, std::int16_t c) {
    const auto at = static_cast<std::int16_t>(engine.run.program_counter - 1);
    const instruction* i = engine.code.code + at;
    if (!operation_at_once(i[0].op, a, b, c)) own_handler(i[0].op)(a, b, c);
    engine.run.current_line = i[1].line;
    engine.run.program_counter = static_cast<std::int16_t>(at + 2);
    copy_value(i[1].a, a);
}

// An expression of several operations, each into a temporary, and the move of its value
// into a variable: x = a * b + c / d.
bool is_expression_and_move(const instruction* i, int length) {
    if (length < 3 || i[length - 1].op != opcode::mov || i[length - 1].b != i[length - 2].a)
        return false;
    for (int k = 0; k + 1 < length; ++k)
        if (i[k].op < opcode::pow || i[k].op > opcode::sub || !is_temporary(i[k].a)) return false;
    return true;
}

// Each operation as its own handler runs it, with the line and counter the run loop would
// leave, so that an error is met exactly where it would be; only the trips through the run
// loop are saved.
void run_expression_and_move(std::int16_t a, std::int16_t b, std::int16_t c) {
    const auto at = static_cast<std::int16_t>(engine.run.program_counter - 1);
    const instruction* i = engine.code.code + at;
    if (!operation_at_once(i[0].op, a, b, c)) own_handler(i[0].op)(a, b, c);
    int k = 1;
    for (; i[k].op != opcode::mov; ++k) {
        engine.run.current_line = i[k].line;
        engine.run.program_counter = static_cast<std::int16_t>(at + k + 1);
        if (!operation_at_once(i[k].op, i[k].a, i[k].b, i[k].c))
            own_handler(i[k].op)(i[k].a, i[k].b, i[k].c);
    }
    engine.run.current_line = i[k].line;
    engine.run.program_counter = static_cast<std::int16_t>(at + k + 1);
    copy_value(i[k].a, i[k].b);
}

// A comparison whose truth is combined with another by and.l or or.l, and the conditional
// jump that tests the combination: IF a < b AND c < d THEN.
bool is_compare_logic_branch(const instruction* i, int) {
    const bool logic = i[1].op == opcode::and_l || i[1].op == opcode::or_l;
    return is_compare(i[0].op) && logic && (i[1].b == i[0].a || i[1].c == i[0].a) &&
           (i[2].op == opcode::jeq || i[2].op == opcode::jne) && i[2].b == i[1].a &&
           is_temporary(i[0].a) && is_temporary(i[1].a) && i[0].a != i[0].b && i[0].a != i[0].c &&
           i[1].a != i[0].a;
}

// Each instruction as its own handler runs it, without the trips through the run loop; the
// logic operation reads both truths as it always does.
void run_compare_logic_branch(std::int16_t a, std::int16_t b, std::int16_t c) {
    const auto at = static_cast<std::int16_t>(engine.run.program_counter - 1);
    const instruction* i = engine.code.code + at;
    set_truth(a, compare_holds(i[0].op, compare_symbols(b, c)));
    engine.run.current_line = i[1].line;
    engine.run.program_counter = static_cast<std::int16_t>(at + 2);
    own_handler(i[1].op)(i[1].a, i[1].b, i[1].c);
    branch_on(static_cast<std::int16_t>(at + 2), truth_reading(i[1].a));
}

// The one table of sequences: the shape the compiler writes under each name (its first
// opcode standing for one or more where the row says so), the operands it must relate, and
// the handler.
struct sequence_row {
    sequence_name name;
    std::array<opcode, longest_sequence> shape;
    int length;
    bool first_repeats;
    bool (*operands_fit)(const instruction* i, int length);
    opcode_handler handler;
    // Where the written operands settle more than the shape, the handler made for them.
    opcode_handler (*handler_for)(const instruction* i, int length) = nullptr;
};
constexpr opcode compare = opcode::eq;     // any comparison
constexpr opcode operation = opcode::add;  // any arithmetic operation
constexpr opcode jump_if = opcode::jeq;    // jeq or jne
constexpr sequence_row sequence_rows[] = {
    {sequence_name::for_test,
     {opcode::ge, opcode::gt, opcode::and_l, opcode::jne, opcode::lt, opcode::lt, opcode::and_l,
      opcode::jne},
     8,
     false,
     is_for_test,
     run_for_test},
    {sequence_name::for_start,
     {opcode::mov, opcode::mov, opcode::mov, opcode::ge},
     4,
     false,
     is_for_start,
     run_for_start},
    {sequence_name::loop_next,
     {opcode::add, opcode::jmp},
     2,
     false,
     is_next,
     run_next<false>,
     next_handler},
    {sequence_name::compare_branch,
     {compare, jump_if},
     2,
     false,
     is_compare_branch,
     run_compare_branch},
    {sequence_name::compare_logic_branch,
     {compare, opcode::and_l, jump_if},
     3,
     false,
     is_compare_logic_branch,
     run_compare_logic_branch},
    {sequence_name::arguments_and_call,
     {opcode::push, opcode::call},
     2,
     true,
     is_arguments_and_call,
     run_arguments_and_call,
     arguments_and_call_handler},
    {sequence_name::arguments_call_and_move,
     {opcode::push, opcode::call, opcode::mov},
     3,
     true,
     is_arguments_call_and_move,
     run_arguments_call_and_move,
     arguments_call_and_move_handler},
    {sequence_name::operation_and_move,
     {operation, opcode::mov},
     2,
     false,
     is_operation_and_move,
     run_operation_and_move},
    {sequence_name::expression_and_move,
     {operation, opcode::mov},
     2,
     true,
     is_expression_and_move,
     run_expression_and_move},
};
static_assert(
    [] {
        for (std::size_t k = 0; k < std::size(sequence_rows); ++k)
            if (static_cast<std::size_t>(sequence_rows[k].name) != k) return false;
        return true;
    }(),
    "the sequence rows are in the order of their names");

// What a shape's opcode admits at one place.
bool admits(opcode shape, opcode written) {
    if (shape == compare) return is_compare(written);
    if (shape == operation) return written >= opcode::pow && written <= opcode::sub;
    if (shape == jump_if) return written == opcode::jeq || written == opcode::jne;
    if (shape == opcode::and_l) return written == opcode::and_l || written == opcode::or_l;
    return written == shape;
}

// How many of the written instructions the row's shape takes from their start, a push in
// the shape taking every push there; 0 when they do not have it.
int shape_length(const sequence_row& row, const instruction* i, int written) {
    int at = 0;
    for (int k = 0; k < row.length; ++k) {
        const opcode shape = row.shape[static_cast<std::size_t>(k)];
        if (at >= written || !admits(shape, i[at].op)) return 0;
        ++at;
        if (k == 0 && row.first_repeats)
            while (at < written && admits(shape, i[at].op)) ++at;
    }
    return at;
}

}  // namespace

std::optional<sequence_name> sequence_at(std::int16_t index) {
    const opcode_handler handler = engine.code.handlers[index];
    const instruction* i = engine.code.code + index;
    for (const sequence_row& row : sequence_rows) {
        if (handler == row.handler) return row.name;
        if (row.handler_for == nullptr) continue;
        const int length = shape_length(row, i, engine.code.count - index);
        if (length > 0 && handler == row.handler_for(i, length)) return row.name;
    }
    return std::nullopt;
}

void note_emitted(std::int16_t index) {
    engine.code.handlers[index] = own_handler(engine.code.code[index].op);
}

void name_sequence(std::int16_t start, sequence_name name) {
    const int written = engine.code.count - start;
    if (!base.shortcuts.fused_steps || start < 0 || written < 1) return;
    const sequence_row& row = sequence_rows[static_cast<std::size_t>(name)];
    const instruction* i = engine.code.code + start;
    const int length = shape_length(row, i, written);
    const bool fits = length > 0 && row.operands_fit(i, length);
    assert(fits && "the compiler names a sequence it did not write");
    if (fits)
        engine.code.handlers[start] =
            row.handler_for != nullptr ? row.handler_for(i, length) : row.handler;
}

}  // namespace morvenix
