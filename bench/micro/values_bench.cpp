// Reading values as numbers, writing numbers as texts, and comparing values: the texts are
// those the classic benchmarks' variables hold (counters, %g results, letters).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "base/values.h"
#include "bench_setup.h"
#include "engine/value_rules.h"

namespace morvenix {
namespace {

// A reading of a text that returns its number, and one that says whether the text passes.
template <auto reading>
void read_text(benchmark::State& state, const char* text) {
    for (auto _ : state) {
        // Makes the compiler treat the pointer as used and the memory behind it as possibly
        // changed. Without it a reading of a constant text could be worked out once and the loop
        // would time nothing.
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(reading(text));
    }
}
template <typename Number, auto test>
void test_text(benchmark::State& state, const char* text) {
    for (auto _ : state) {
        // Starts from zero in each pass, so the value handed on below is defined even where a test
        // rejects the text and leaves the number alone.
        Number value{};
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(test(text, value));
        benchmark::DoNotOptimize(value);
    }
}

// The macro builds the reported name from the function's name and the case, here
// atoi_rule_text/counter, so each reading gets a plain function of its own around the template.
void atoi_rule_text(benchmark::State& state, const char* text) {
    read_text<atoi_rule>(state, text);
}
BENCHMARK_CAPTURE(atoi_rule_text, counter, "1000");
BENCHMARK_CAPTURE(atoi_rule_text, negative, "-32759");
BENCHMARK_CAPTURE(atoi_rule_text, decimal, "1498.5");

void atof_rule_text(benchmark::State& state, const char* text) {
    read_text<atof_rule>(state, text);
}
BENCHMARK_CAPTURE(atof_rule_text, counter, "1000");
BENCHMARK_CAPTURE(atof_rule_text, decimal, "6.90776");
BENCHMARK_CAPTURE(atof_rule_text, exponent, "1e+006");

void small_integer_text(benchmark::State& state, const char* text) {
    // The wrapper is needed here: the comma between the template arguments would split them into
    // two arguments if they were written inside BENCHMARK_CAPTURE.
    test_text<std::int16_t, small_integer>(state, text);
}
BENCHMARK_CAPTURE(small_integer_text, counter, "1000");
BENCHMARK_CAPTURE(small_integer_text, decimal, "1498.5");
BENCHMARK_CAPTURE(small_integer_text, letters, "ABCDE");

void numeric_text_text(benchmark::State& state, const char* text) {
    test_text<double, numeric_text>(state, text);
}
BENCHMARK_CAPTURE(numeric_text_text, counter, "1000");
BENCHMARK_CAPTURE(numeric_text_text, decimal, "1498.5");
BENCHMARK_CAPTURE(numeric_text_text, exponent, "1e+006");
BENCHMARK_CAPTURE(numeric_text_text, letters, "ABCDE");

// A symbol's readings are taken once and kept until its value is written: these read the
// kept ones, as every later use of a value does.
void get_double_kept(benchmark::State& state, const char* text) {
    bench::fresh_engine();
    // The text is stored once, before the loop, and not written again, so only the first pass can
    // have to read it; the later passes find the kept reading.
    const std::int16_t k = bench::variable("k", text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(k);
        benchmark::DoNotOptimize(get_double(k));
    }
}
BENCHMARK_CAPTURE(get_double_kept, counter, "1000");
BENCHMARK_CAPTURE(get_double_kept, decimal, "6.90776");

void small_reading_kept(benchmark::State& state, const char* text) {
    bench::fresh_engine();
    const std::int16_t k = bench::variable("k", text);
    for (auto _ : state) {
        // A fresh zero in each pass, so no pass can lean on the number the previous one left.
        std::int16_t value = 0;
        benchmark::DoNotOptimize(k);
        benchmark::DoNotOptimize(small_reading(k, value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK_CAPTURE(small_reading_kept, counter, "1000");
BENCHMARK_CAPTURE(small_reading_kept, decimal, "1498.5");

void format_double_value(benchmark::State& state, double value) {
    char out[number_text_size];
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(format_double(out, value));
        // The characters go into out, which nothing here reads. This makes the compiler assume
        // that they are read, so it cannot drop the writes.
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(format_double_value, whole, 1500.0);
BENCHMARK_CAPTURE(format_double_value, half, 1498.5);
// To the six digits of %g this is 6.90776, the text that the decimal cases above read back.
BENCHMARK_CAPTURE(format_double_value, six_digits, 6.907755278982137);
// %g changes to exponent form once the exponent reaches its precision of six, so 1e6 takes that
// path while 1500 and 1498.5 are written plainly.
BENCHMARK_CAPTURE(format_double_value, exponent, 1e6);

void format_long_value(benchmark::State& state, std::int32_t value) {
    char out[number_text_size];
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(format_long(out, value));
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(format_long_value, counter, 1000);
// Below -32768, so it needs the 32-bit parameter and would not fit a 16-bit value.
BENCHMARK_CAPTURE(format_long_value, large, -65518);

void compare_values_texts(benchmark::State& state, const char* x, const char* y) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(compare_values(x, y));
    }
}
// As numbers 999 comes before 1000, but as texts it comes after, since '9' sorts above '1'. The
// decimals and letters have the same order either way.
BENCHMARK_CAPTURE(compare_values_texts, counters, "999", "1000");
BENCHMARK_CAPTURE(compare_values_texts, decimals, "1498.5", "1499");
BENCHMARK_CAPTURE(compare_values_texts, letters, "ABC", "ABD");

void compare_symbols_values(benchmark::State& state, const char* x, const char* y) {
    bench::fresh_engine();
    // A variable on the left and a constant on the right, as in IF K<1000. Unlike compare_values,
    // which gets bare texts, compare_symbols gets indexes and can use readings kept with the
    // symbols.
    const std::int16_t a = bench::variable("a", x);
    const std::int16_t b = bench::constant(y);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(compare_symbols(a, b));
    }
}
BENCHMARK_CAPTURE(compare_symbols_values, counters, "999", "1000");
BENCHMARK_CAPTURE(compare_symbols_values, decimals, "1498.5", "1499");
BENCHMARK_CAPTURE(compare_symbols_values, letters, "ABC", "ABD");

// A whole number stored by arithmetic: its readings are known and its text is not written.
void compare_symbols_whole(benchmark::State& state) {
    bench::fresh_engine();
    const std::int16_t a = bench::variable("a", "0000000000000000");
    // Has to follow variable(), whose set_text would otherwise replace the number. The operands
    // equal those of the counters case above, so the two times differ by how 999 was stored.
    set_whole(a, 999);
    const std::int16_t b = bench::constant("1000");
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(compare_symbols(a, b));
    }
}
BENCHMARK(compare_symbols_whole);

}  // namespace
}  // namespace morvenix
