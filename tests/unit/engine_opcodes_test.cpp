// The opcodes on value texts, the two stacks and the calling convention.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "engine/arithmetic.h"
#include "fixture.h"

namespace morvenix {
namespace {

using testing::error_of;

// Runs single opcodes through their handlers, with no compiled program and no run loop, and checks
// what they leave behind. Operands are symbols made from texts; a result is read back as the
// destination's text, from the program counter, or from the gosub and argument stacks. Failures
// arrive as exceptions that error_of turns into a number, with 0 for a normal return. The fixture
// rebuilds console, symbol table and engine before each of its tests, so stack depths start from
// empty. The power test needs none of that state and compares plain doubles.
class engine_opcodes : public testing::engine_test {
protected:
    // The opcode's numeric value is its row in opcode_table. What a, b and c mean depends on the
    // opcode: value opcodes take the destination in a and sources in b and c, jumps take the
    // target in a, and call takes the built-in's row, the destination and the argument count.
    static void run(opcode op, std::int16_t a, std::int16_t b, std::int16_t c) {
        opcode_table[static_cast<std::size_t>(op)].handler(a, b, c);
    }
    static std::int16_t builtin_index(std::string_view name) {
        for (std::size_t i = 0; i < builtin_table.size(); ++i)
            if (name == builtin_table[i].name) return static_cast<std::int16_t>(i);
        // No row has this index, so a caller must rule out -1 before passing the result to call.
        return -1;
    }
};

// Opcodes with one source, such as not_b and not_l, carry an empty text in c.
struct opcode_case {
    opcode op;
    const char* b;
    const char* c;
    const char* expected;  // the destination's text, or "error N"
};

TEST_F(engine_opcodes, value_opcodes_compute_and_write_their_text_forms) {
    const opcode_case cases[] = {
        {opcode::idiv, "7", "2", "3"},
        {opcode::idiv, "-7", "2", "-3"},
        {opcode::mod, "-7", "2", "-1"},
        {opcode::mod, "7", "-2", "1"},
        {opcode::div, "7", "2", "3.5"},
        {opcode::pow, "2", "10", "1024"},
        {opcode::mul, "1000", "1000", "1e+006"},
        {opcode::add, "32759", "1", "32760"},
        {opcode::add, "32760", "1", "32761"},
        {opcode::add, "30000", "30000", "60000"},
        {opcode::add, "100000", "0.25", "100000"},
        {opcode::add, "1.5", "1", "2.5"},
        {opcode::add, "abc", "1", "abc1"},
        {opcode::add, "12", "ab", "12ab"},
        {opcode::add, "1 ", "2", "1 2"},  // a trailing blank makes a text
        {opcode::add, "", "", ""},
        {opcode::sub, "abc", "1", "-1"},
        {opcode::sub, "12abc", "2", "10"},
        {opcode::sub, "-32759", "32759", "-65518"},
        {opcode::mul, "3", "abc", "0"},
        {opcode::and_b, "40000", "1", "0"},  // 40000 reads as -25536
        {opcode::or_b, "4", "1", "5"},
        {opcode::xor_b, "6", "3", "5"},
        {opcode::not_b, "0", "", "-1"},
        {opcode::eq, "1.50", "1.5", "1"},
        {opcode::eq, "1e2", "100", "1"},
        {opcode::lt, "10", "9a", "1"},
        {opcode::gt, "10", "9", "1"},
        {opcode::le, "abc", "abd", "1"},
        {opcode::ge, "abc", "abd", "0"},
        {opcode::ne, " 5", "5", "0"},
        {opcode::and_l, "1", "", "1"},  // the empty text is true
        {opcode::or_l, "0", "0", "0"},
        {opcode::not_l, "0", "", "1"},
        {opcode::not_l, "0.0", "", "0"},
        // The one 16-bit quotient that overflows wraps; its remainder is 0.
        {opcode::idiv, "-32768", "-1", "-32768"},
        {opcode::mod, "-32768", "-1", "0"},
        // Faults that no signal reports: division by zero and results beyond a double.
        {opcode::div, "1", "0", "error 33"},
        {opcode::div, "0", "0", "error 33"},
        {opcode::idiv, "1", "0", "error 33"},
        {opcode::mod, "1", "abc", "error 33"},
        {opcode::pow, "0", "-1", "error 33"},
        {opcode::pow, "-8", "0.5", "error 33"},
        {opcode::mul, "1e300", "1e300", "error 33"},
        {opcode::add, "1e308", "1e308", "error 33"},
        {opcode::sub, "-1e308", "1e308", "error 33"},
    };
    for (const auto& c : cases) {
        // No case expects "?", so a handler that returns without writing its destination fails the
        // comparison.
        const std::int16_t d = variable("d", "?");
        std::string got;
        // The result is read inside the lambda: when the handler raises an error, get_text is
        // skipped and the number replaces the text in got.
        const std::int16_t error = error_of([&] {
            run(c.op, d, constant(c.b), constant(c.c));
            got = get_text(d);
        });
        if (error != 0) {
            got = "error " + std::to_string(error);
            EXPECT_STREQ(get_text(d), "?") << "a failed opcode left a partial result";
        }
        EXPECT_EQ(got, c.expected) << opcode_table[static_cast<std::size_t>(c.op)].mnemonic << " \""
                                   << c.b << "\" \"" << c.c << '"';
    }
}

// A square taken as a product must be the very number pow gives: over significands of 26
// bits and fewer (the product's exact ones), 27 bits (left to pow), and every scale.
TEST(engine_power, a_square_is_exactly_what_pow_gives) {
    // A fixed seed repeats the same operands on each run, so a failure can be reproduced.
    std::mt19937_64 random(20261231);
    for (int n = 0; n < 2'000'000; ++n) {
        // Gives 20 to 27 bits, which puts cases on both sides of the 26-bit limit.
        const int bits = 20 + static_cast<int>(random() % 8);
        // Shifting right by 64 - bits keeps that many random bits. Setting the lowest bit makes
        // the number odd, so trailing zeros can't shorten the significand.
        const auto significand = static_cast<double>((random() >> (64 - bits)) | 1);
        // Scales run from -550 to 549, enough for squares to overflow to infinity at one end and
        // to sink into subnormals or zero at the other.
        const int scale = static_cast<int>(random() % 1100) - 550;
        const double x = std::ldexp((random() & 1) != 0 ? -significand : significand, scale);
        const double expected = std::pow(x, 2.0);
        ASSERT_EQ(power(x, 2.0), expected) << std::hexfloat << x;
    }
    // Covers the powers of two from the smallest subnormal to the largest finite one. The square
    // first overflows at e = 512, and at e = -538 the exact 2^-1076 rounds to 0.
    for (int e = -1074; e <= 1023; ++e) {
        const double x = std::ldexp(1.0, e);
        ASSERT_EQ(power(x, 2.0), std::pow(x, 2.0)) << std::hexfloat << x;
    }
}

// A handler that wrote to d before it had finished reading its sources would spoil them. With d =
// "ab" and form 1, "xyz" must go in front of a text that sits in the same buffer.
TEST_F(engine_opcodes, a_destination_that_is_also_a_source_gets_the_whole_result) {
    struct alias_case {
        opcode op;
        const char* start;
        int form;  // 0: d = d op k, 1: d = k op d, 2: d = d op d
        const char* k;
        const char* expected;
    };
    const alias_case cases[] = {
        {opcode::add, "ab", 0, "xyz", "abxyz"},
        {opcode::add, "ab", 1, "xyz", "xyzab"},
        {opcode::add, "ab", 2, "", "abab"},
        {opcode::add, "5", 0, "-1", "4"},  // NEXT's step in place
        {opcode::sub, "7", 2, "", "0"},
        {opcode::mul, "1.5", 2, "", "2.25"},
        {opcode::lt, "3", 0, "4", "1"},
    };
    int fresh = 0;
    for (const auto& c : cases) {
        for (const bool roomy : {false, true}) {
            // A roomy destination already owns a buffer big enough, so the result is
            // built in place; otherwise it moves to a new one.
            std::string name = "d";
            // A new name for each combination keeps a buffer grown by an earlier case from serving
            // a later one.
            name += std::to_string(fresh++);
            const std::int16_t d =
                variable(name.c_str(), roomy ? "a value long enough for any result" : "");
            set_text(d, c.start);
            const std::int16_t k = constant(c.k);
            const std::int16_t b = c.form == 1 ? k : d;
            const std::int16_t s = c.form == 0 ? k : d;
            // Taken after set_text, so that only the opcode itself can account for a change of
            // buffer.
            const char* buffer = symbol_at(d).value;
            run(c.op, d, b, s);
            EXPECT_STREQ(get_text(d), c.expected)
                << opcode_table[static_cast<std::size_t>(c.op)].mnemonic << " form " << c.form
                << (roomy ? " roomy" : "");
            if (roomy) {
                EXPECT_EQ(symbol_at(d).value, buffer) << "a buffer that fits is reused";
            }
        }
    }
}

// Reading unset raises error_uninitialized, which makes it a probe for whether the second operand
// was touched.
TEST_F(engine_opcodes, logical_operators_do_not_read_an_operand_that_cannot_matter) {
    const std::int16_t unset = variable("unset");
    const std::int16_t d = variable("d", "?");
    EXPECT_EQ(error_of([&] { run(opcode::and_l, d, constant("0"), unset); }), error_internal);
    EXPECT_STREQ(get_text(d), "0");
    EXPECT_EQ(error_of([&] { run(opcode::or_l, d, constant("x"), unset); }), error_internal);
    EXPECT_STREQ(get_text(d), "1");
    // Here the first operand leaves the result open: "1" for and_l, "0" for or_l. The second must
    // be read, and its error comes through.
    EXPECT_EQ(error_of([&] { run(opcode::and_l, d, constant("1"), unset); }), error_uninitialized);
    EXPECT_EQ(error_of([&] { run(opcode::or_l, d, constant("0"), unset); }), error_uninitialized);
}

// A jump not taken leaves the counter at 5, one taken sets it to 20. jeq jumps on a false
// condition and jne on a true one, so "00" and "-0", being true, give opposite outcomes.
TEST_F(engine_opcodes, conditional_jumps_treat_only_the_text_0_as_false) {
    const struct {
        opcode op;
        const char* condition;
        std::int16_t expected_pc;
    } cases[] = {
        {opcode::jeq, "0", 20}, {opcode::jeq, "", 5},  {opcode::jeq, "00", 5},
        {opcode::jne, "0", 5},  {opcode::jne, "", 20}, {opcode::jne, "-0", 20},
    };
    for (const auto& c : cases) {
        engine.run.program_counter = 5;
        run(c.op, 20, constant(c.condition), 0);
        EXPECT_EQ(engine.run.program_counter, c.expected_pc)
            << opcode_table[static_cast<std::size_t>(c.op)].mnemonic << " \"" << c.condition << '"';
    }
}

TEST_F(engine_opcodes, an_unresolved_line_target_fails_when_taken) {
    engine.run.program_counter = 7;
    EXPECT_EQ(error_of([] { run(opcode::jmp, unresolved_target, 100, 0); }), error_undefined_line);
    EXPECT_EQ(error_of([] { run(opcode::jsr, unresolved_target, 100, 0); }), error_undefined_line);
    // The target is checked before the return address is pushed; otherwise the failed jsr would
    // leave an entry for a later ret to find.
    EXPECT_EQ(engine.gosubs.top, -1);
    run(opcode::jmp, 3, 0, 0);
    EXPECT_EQ(engine.run.program_counter, 3);
}

TEST_F(engine_opcodes, the_argument_stack_holds_forty_entries) {
    const std::int16_t x = constant("x");
    for (int i = 0; i < 40; ++i) ASSERT_EQ(error_of([&] { run(opcode::push, x, 0, 0); }), 0);
    EXPECT_EQ(error_of([&] { run(opcode::push, x, 0, 0); }), error_too_many_calls);
}

TEST_F(engine_opcodes, gosub_nests_sixteen_deep_and_returns_in_order) {
    for (std::int16_t i = 0; i < 16; ++i) {
        // A different counter for each level, 100 to 115, lets the returns show which entry they
        // popped.
        engine.run.program_counter = static_cast<std::int16_t>(100 + i);
        ASSERT_EQ(error_of([] { run(opcode::jsr, 2, 0, 0); }), 0);
        EXPECT_EQ(engine.run.program_counter, 2);
    }
    EXPECT_EQ(error_of([] { run(opcode::jsr, 2, 0, 0); }), error_too_many_gosubs);
    // The refused seventeenth jsr leaves the sixteen entries, 0 to 15, as they were.
    EXPECT_EQ(engine.gosubs.top, 15);
    for (std::int16_t i = 15; i >= 0; --i) {
        run(opcode::ret, 0, 0, 0);
        EXPECT_EQ(engine.run.program_counter, 100 + i);
    }
    EXPECT_EQ(error_of([] { run(opcode::ret, 0, 0, 0); }), error_return_without_gosub);
}

TEST_F(engine_opcodes, call_hands_the_top_entries_to_the_builtin_and_pops_them) {
    const std::int16_t len = builtin_index("len");
    // The index is later used as a table row, so the test stops here if the name was not found.
    ASSERT_GE(len, 0);
    const std::int16_t outer = constant("outer");
    const std::int16_t d = variable("d", "?");
    run(opcode::push, outer, 0, 0);  // an enclosing call's argument stays below
    run(opcode::push, constant("abcd"), 0, 0);
    run(opcode::call, len, d, 1);
    EXPECT_STREQ(get_text(d), "4");
    // Two entries put the top at 1; popping the one argument of len brings it to 0, where outer
    // still lies.
    EXPECT_EQ(base.calls.argument_top, 0);
    EXPECT_EQ(base.calls.argument_stack[0], outer);
    // A count the built-in refuses is reported before any argument is read.
    const std::int16_t abs_row = builtin_index("abs");
    // With outer below it, this makes two entries for the count of 2. Reading the unset one first
    // would give error_uninitialized instead of error_syntax.
    run(opcode::push, variable("unset"), 0, 0);
    EXPECT_EQ(error_of([&] { run(opcode::call, abs_row, d, 2); }), error_syntax);
}

TEST_F(engine_opcodes, an_untrapped_error_empties_the_argument_stack) {
    run(opcode::push, constant("x"), 0, 0);
    // report_error leaves by throwing, so the checks below see the state after its clean-up.
    EXPECT_EQ(error_of([] { report_error(error_out_of_data); }), error_out_of_data);
    EXPECT_EQ(base.calls.argument_top, -1);
    EXPECT_EQ(engine.run.current_line, -1);
}

}  // namespace
}  // namespace morvenix
