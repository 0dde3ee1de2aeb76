// One instruction of each common kind, called through opcode_table as the run loop calls it,
// on operands like those of the classic benchmarks (K=K+1, A=K/2*3+4-5, IF K<1000 ...).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/calls.h"
#include "bench_setup.h"
#include "engine/instructions.h"
#include "shell/builtin_table.h"

namespace morvenix {
namespace {

// The opcode's number is the index, with no range check, so opcode_table must keep its rows in the
// order of the opcode values. The benchmarks call this before their loops, which keeps the lookup
// out of the timed part.
opcode_handler handler_of(opcode op) {
    return opcode_table[static_cast<std::size_t>(op)].handler;
}

// destination = b op c, the destination a variable apart from both operands.
void value_instruction(benchmark::State& state, opcode op, const char* b, const char* c) {
    // Comes before any symbol is made, because it sets up the symbol table anew and d, x and y are
    // indexes into that table.
    bench::fresh_engine();
    const opcode_handler handler = handler_of(op);
    const std::int16_t d = bench::variable("d", "");
    const std::int16_t x = bench::variable("x", b);
    const std::int16_t y = bench::constant(c);
    for (auto _ : state) {
        // The loop writes nothing to x and y itself, so each pass meets the same operands and
        // stores its result over the last one in d.
        handler(d, x, y);
        benchmark::DoNotOptimize(symbol_at(d).readings);
    }
}
// The numbers are steps of K/2*3+4-5. For K = 1000 they run 500*3 = 1500, 1500+4 = 1504, 1504-5 =
// 1499; for K = 999 they run 499.5*3 = 1498.5, 1498.5+4 = 1502.5, 1502.5-5 = 1497.5, which gives
// the decimal cases.
BENCHMARK_CAPTURE(value_instruction, add_counter, opcode::add, "999", "1");
BENCHMARK_CAPTURE(value_instruction, add_decimal, opcode::add, "1498.5", "4");
BENCHMARK_CAPTURE(value_instruction, add_letters, opcode::add, "ABCDE", "F");
BENCHMARK_CAPTURE(value_instruction, sub_counter, opcode::sub, "1504", "5");
BENCHMARK_CAPTURE(value_instruction, sub_decimal, opcode::sub, "1502.5", "5");
BENCHMARK_CAPTURE(value_instruction, mul, opcode::mul, "500", "3");
BENCHMARK_CAPTURE(value_instruction, div, opcode::div, "999", "2");
BENCHMARK_CAPTURE(value_instruction, eq, opcode::eq, "999", "1000");
BENCHMARK_CAPTURE(value_instruction, lt, opcode::lt, "999", "1000");
BENCHMARK_CAPTURE(value_instruction, lt_letters, opcode::lt, "ABC", "ABD");
BENCHMARK_CAPTURE(value_instruction, and_l, opcode::and_l, "1", "1");

// The same on operands that arithmetic stored: readings known, text not yet written.
void value_instruction_whole(benchmark::State& state, opcode op, std::int32_t b, const char* c) {
    bench::fresh_engine();
    const opcode_handler handler = handler_of(op);
    const std::int16_t d = bench::variable("d", "");
    const std::int16_t x = bench::variable("x", "0000000000000000");
    // variable() ends with set_text, so the number has to be stored after it; in the other order
    // the text would replace the number.
    set_whole(x, b);
    const std::int16_t y = bench::constant(c);
    for (auto _ : state) {
        handler(d, x, y);
        benchmark::DoNotOptimize(symbol_at(d).readings);
    }
}
BENCHMARK_CAPTURE(value_instruction_whole, add, opcode::add, 999, "1");
BENCHMARK_CAPTURE(value_instruction_whole, lt, opcode::lt, 999, "1000");

void mov(benchmark::State& state, const char* text) {
    bench::fresh_engine();
    const opcode_handler handler = handler_of(opcode::mov);
    const std::int16_t d = bench::variable("d", "");
    const std::int16_t x = bench::variable("x", text);
    for (auto _ : state) {
        handler(d, x, 0);
        benchmark::DoNotOptimize(symbol_at(d).value);
    }
}
BENCHMARK_CAPTURE(mov, counter, "1499");
BENCHMARK_CAPTURE(mov, letters, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");

void jump(benchmark::State& state, opcode op, const char* condition) {
    bench::fresh_engine();
    const opcode_handler handler = handler_of(op);
    const std::int16_t k = bench::variable("k", condition);
    for (auto _ : state) {
        // Set again in each pass, so that a jump taken in one pass does not change where the next
        // one starts.
        engine.run.program_counter = 5;
        handler(20, k, 0);
        benchmark::DoNotOptimize(engine.run.program_counter);
    }
}
BENCHMARK_CAPTURE(jump, jmp, opcode::jmp, "0");
BENCHMARK_CAPTURE(jump, jne_taken, opcode::jne, "1");
BENCHMARK_CAPTURE(jump, jne_not_taken, opcode::jne, "0");

// push then call: a built-in with one argument, as len(S$) compiles.
void push_call(benchmark::State& state, std::string_view name, const char* argument) {
    bench::fresh_engine();
    std::int16_t row = -1;
    // A row's position is the number that a call instruction carries. It is searched for once,
    // before the timing; an unknown name leaves row at -1, which must not reach the call below.
    for (std::size_t i = 0; i < builtin_table.size(); ++i)
        if (name == builtin_table[i].name) row = static_cast<std::int16_t>(i);
    if (row < 0) {
        state.SkipWithError("no such built-in");
        return;
    }
    const opcode_handler push = handler_of(opcode::push);
    const opcode_handler call = handler_of(opcode::call);
    const std::int16_t d = bench::variable("d", "");
    const std::int16_t x = bench::variable("x", argument);
    empty_gosub_stack();
    empty_argument_stack();
    for (auto _ : state) {
        // Each pass pushes one argument and calls with a count of 1. The call has to take that
        // argument off again: if one stayed behind per pass, the stack would fill and push would
        // end in error_too_many_calls.
        push(x, 0, 0);
        call(row, d, 1);
        benchmark::DoNotOptimize(symbol_at(d).readings);
    }
}
BENCHMARK_CAPTURE(push_call, len, "len", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
BENCHMARK_CAPTURE(push_call, abs, "abs", "-1499");

}  // namespace
}  // namespace morvenix
