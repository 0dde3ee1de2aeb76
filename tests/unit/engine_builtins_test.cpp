// The math and string built-ins at their edges, and the random generator's sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/lexer.h"
#include "engine/builtins.h"
#include "fixture.h"

namespace morvenix {
namespace {

using testing::call_builtin;

// Runs built-in handlers one at a time and compares the text they leave, or the error they raise,
// with expected values. Argument texts become constants, call_builtin lays them on the argument
// stack, and the handler writes its answer into a result symbol. The fixture sets up machine,
// symbols and engine before a test, but inside a test state runs on: the random generator keeps
// its position and parse keeps shortening its variable.
struct builtin_case {
    builtin_handler handler;
    const char* name;
    std::vector<const char*> arguments;  // each becomes a constant with this text
    const char* expected;                // the result's text, or "error N"
};

class engine_builtins : public testing::engine_test {
protected:
    // The result starts as "?" to catch a handler that returns without storing: chr of 0 must
    // store the empty text, not leave r alone.
    std::string call(const builtin_case& c) {
        std::vector<std::int16_t> symbols;
        for (const char* text : c.arguments) symbols.push_back(constant(text));
        return call_builtin(c.handler, symbols, variable("r", "?"));
    }
    // EXPECT lets later rows run after a mismatch, so the label has to name the failing row.
    void check(const std::vector<builtin_case>& cases) {
        for (const auto& c : cases) {
            std::string shown = c.name;
            for (const char* a : c.arguments) shown += std::string(" \"") + a + '"';
            EXPECT_EQ(call(c), c.expected) << shown;
        }
    }
};

// Fills a case's first two fields from one bare name: CASE(abs) becomes builtin_abs, "abs".
#define CASE(f) builtin_##f, #f

// On -2.7 fix cuts toward zero to -2, int goes down to -3 and cint goes up to -2. Keeping 16 bits
// turns 40000 into 40000 - 65536 = -25536, and -32769 into -32769 + 65536 = 32767.
TEST_F(engine_builtins, math_functions_and_their_faults) {
    check({
        {CASE(abs), {"-3"}, "3"},
        {CASE(abs), {"abc"}, "0"},
        {CASE(sqr), {"2"}, "1.41421"},
        {CASE(exp), {"1"}, "2.71828"},
        {CASE(atn), {"1"}, "0.785398"},
        {CASE(cos), {"0"}, "1"},
        {CASE(log), {"1"}, "0"},
        {CASE(fix), {"-2.7"}, "-2"},
        {CASE(int), {"-2.7"}, "-3"},
        {CASE(int), {"-2.5"}, "-3"},
        {CASE(cint), {"-2.7"}, "-2"},
        {CASE(cint), {"2.0"}, "2"},
        {CASE(cint), {"2.1"}, "3"},
        {CASE(fix), {"40000"}, "-25536"},  // 16 bits kept
        {CASE(int), {"-32769"}, "32767"},
        {CASE(fix), {"1e10"}, "0"},  // beyond 32 bits
        {CASE(sgn), {"-0.001"}, "-1"},
        {CASE(sgn), {""}, "0"},
        {CASE(sgn), {"7"}, "1"},
        // Out of the domain or out of range: reported, not stored.
        {CASE(log), {"0"}, "error 33"},
        {CASE(log), {"-1"}, "error 33"},
        {CASE(sqr), {"-1"}, "error 33"},
        {CASE(exp), {"1000"}, "error 33"},
        {CASE(abs), {"1", "2"}, "error 1"},
        {CASE(sin), {}, "error 1"},
    });
}

// Reading stops at the first character that does not fit, so 12abc is 12. Values out of range stop
// at the limit, and -99999999999 gives -2147483647, not -2147483648. hex and oct show the 32-bit
// pattern without a prefix.
TEST_F(engine_builtins, based_integers_in_decimal_hexadecimal_and_octal) {
    check({
        {CASE(dec), {"0x1A"}, "26"},
        {CASE(dec), {"0X1a"}, "26"},
        {CASE(dec), {"010"}, "8"},
        {CASE(dec), {"08"}, "8"},  // 0 then 8 is not octal
        {CASE(dec), {"0x"}, "0"},
        {CASE(dec), {"12abc"}, "12"},
        {CASE(dec), {"abc"}, "0"},
        {CASE(dec), {" \t-0x10"}, "-16"},
        {CASE(dec), {"0xffffffff"}, "2147483647"},
        {CASE(dec), {"-99999999999"}, "-2147483647"},
        {CASE(hex), {"0x10"}, "10"},
        {CASE(hex), {"255"}, "ff"},
        {CASE(hex), {"-1"}, "ffffffff"},
        {CASE(oct), {"8"}, "10"},
        {CASE(oct), {"-1"}, "37777777777"},
        {CASE(hex), {}, "error 1"},
    });
}

TEST_F(engine_builtins, rnd_reproduces_the_run_time_library_generator) {
    // The library's sequence from seed 1.
    for (const int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(draw_random(), expected);
    // Rewinds the generator, so the built-in starts from 41 again and not from the sixth number.
    engine_reset();
    const builtin_case draw{CASE(rnd), {}, ""};
    const builtin_case seeded{CASE(rnd), {"1"}, ""};
    // The digits left are 1, 8467 and 334; joined they read 18467334, of which six are kept.
    EXPECT_EQ(call(draw), ".184673");  // 41, 18467, 6334 without their first digits
    // Goes on with 26500 and 19169: 6500 and 9169 join to 65009169, cut to 650091.
    EXPECT_EQ(call(draw), ".650091");
    // The draws above moved the generator on, so getting the first value back shows that the
    // argument reseeds it.
    EXPECT_EQ(call(seeded), ".184673");
    EXPECT_EQ(call(seeded), ".184673");
    // Small numbers leave few digits, as 41 leaves only 1; many draws check that six digits still
    // come out.
    for (int i = 0; i < 200; ++i) {
        const std::string text = call(draw);
        ASSERT_EQ(text.size(), 7u) << text;
        ASSERT_EQ(text[0], '.') << text;
        ASSERT_EQ(text.find_first_not_of("0123456789", 1), std::string::npos) << text;
    }
    EXPECT_EQ(call({CASE(rnd), {"a", "b"}, ""}).size(), 7u) << "any count is accepted";
}

// Positions count from 1. With three arguments instr takes the first as the number of characters
// to skip: 3 on abcabc passes over abc and finds c at 6. strins needs a position on an existing
// character, while strovr may run past the end: XYZ at 3 turns abc into abXYZ.
TEST_F(engine_builtins, string_positions_and_counts_out_of_range_give_the_empty_text) {
    check({
        {CASE(asc), {"A"}, "65"},
        {CASE(asc), {""}, "0"},
        {CASE(asc), {"\x82"}, "-126"},
        {CASE(chr), {"65"}, "A"},
        {CASE(chr), {"0x41"}, "A"},
        {CASE(chr), {"065"}, "5"},  // octal 65
        {CASE(chr), {"321"}, "A"},  // low 8 bits
        {CASE(chr), {"0"}, ""},
        {CASE(chr), {"256"}, ""},
        {CASE(instr), {"abcabc", "c"}, "3"},
        {CASE(instr), {"3", "abcabc", "c"}, "6"},
        {CASE(instr), {"6", "abcabc", "c"}, "0"},
        {CASE(instr), {"abc", "bc"}, "2"},
        {CASE(instr), {"ab", "abc"}, "0"},
        {CASE(instr), {"abc", ""}, "1"},
        {CASE(instr), {"4", "abc", ""}, "5"},
        {CASE(instr), {"5", "abc", ""}, "0"},
        {CASE(instr), {"-2", "abcabc", "a"}, "1"},  // a negative offset counts as 0
        {CASE(instr), {"abc"}, "error 1"},
        {CASE(mid), {"abcdef", "2"}, "bcdef"},
        {CASE(mid), {"abcdef", "2", "3"}, "bcd"},
        {CASE(mid), {"abcdef", "2", "99"}, "bcdef"},
        {CASE(mid), {"abcdef", "6"}, "f"},
        {CASE(mid), {"abcdef", "7"}, ""},
        {CASE(mid), {"abcdef", "0"}, ""},
        {CASE(mid), {"abcdef", "2", "0"}, ""},
        {CASE(mid), {"abcdef", "2", "-1"}, ""},
        {CASE(mid), {"abcdef"}, "error 1"},
        {CASE(left), {"abc", "2"}, "ab"},
        {CASE(left), {"abc", "5"}, "abc"},
        {CASE(left), {"abc", "0"}, ""},
        {CASE(left), {"abc", "-1"}, ""},
        {CASE(right), {"abc", "2"}, "bc"},
        {CASE(right), {"abc", "5"}, "abc"},
        {CASE(right), {"abc", "-1"}, ""},
        {CASE(len), {"abc"}, "3"},
        {CASE(len), {""}, "0"},
        {CASE(strins), {"abc", "2", "XY"}, "aXYbc"},
        {CASE(strins), {"abc", "3", "X"}, "abXc"},
        {CASE(strins), {"abc", "1", "X"}, "Xabc"},
        {CASE(strins), {"abc", "4", "X"}, ""},  // no appending after the last character
        {CASE(strins), {"abc", "2", ""}, ""},
        {CASE(strins), {"", "1", "X"}, ""},
        {CASE(strovr), {"abcdef", "2", "XY"}, "aXYdef"},
        {CASE(strovr), {"abc", "3", "XYZ"}, "abXYZ"},
        {CASE(strovr), {"abc", "0", "X"}, ""},
        {CASE(copy), {"ab", "3"}, "ababab"},
        {CASE(copy), {"ab", "0"}, ""},
        {CASE(copy), {"ab", "-2"}, ""},
        {CASE(copy), {"", "5"}, ""},
        {CASE(space), {"3"}, "   "},
        {CASE(space), {"-3"}, ""},
        {CASE(cat), {}, ""},
        {CASE(cat), {"a", "", "bc"}, "abc"},
    });
}

// A handler that cleared or overwrote its result first would lose its own source; copy even has to
// write twelve characters from the six it replaces.
TEST_F(engine_builtins, a_result_that_is_also_an_argument_is_built_from_the_old_text) {
    struct alias_case {
        builtin_handler handler;
        const char* name;
        std::vector<const char*> rest;  // arguments after the result symbol itself
        const char* expected;
    };
    const alias_case cases[] = {
        {CASE(left), {"2"}, "ab"},
        {CASE(right), {"2"}, "ef"},
        {CASE(mid), {"3", "2"}, "cd"},
        {CASE(strins), {"2", "XY"}, "aXYbcdef"},
        {CASE(strovr), {"5", "XYZ"}, "abcdXYZ"},
        {CASE(copy), {"2"}, "abcdefabcdef"},
        {CASE(cat), {"!"}, "abcdef!"},
    };
    for (const auto& c : cases) {
        // Set again for each row, because the previous call has overwritten it.
        const std::int16_t r = variable("r", "abcdef");
        std::vector<std::int16_t> arguments = {r};
        for (const char* text : c.rest) arguments.push_back(constant(text));
        EXPECT_EQ(call_builtin(c.handler, arguments, r), c.expected) << c.name;
    }
}

// A delimiter inside quotes does not end a field, and a delimiter that ends one is consumed. A
// character from the singles set becomes a field itself, so x=1 yields x, = and 1. A newline ends
// the field but stays in the variable, so the next call returns the empty text.
TEST_F(engine_builtins, parse_takes_one_field_and_leaves_the_rest_in_the_variable) {
    struct step {
        const char* field;
        const char* rest;
    };
    const struct {
        const char* text;
        std::vector<const char*> sets;  // quotes, kept quotes, blanks, delimiters, singles
        std::vector<step> steps;
    } cases[] = {
        {" \"a,b\" ,c", {}, {{"a,b ", "c"}, {"c", ""}, {"", ""}}},
        {"x=1", {"\"'", "", " \t", ",", "="}, {{"x", "=1"}, {"=", "1"}, {"1", ""}}},
        {"ab\ncd", {}, {{"ab", "\ncd"}, {"", "\ncd"}}},
        {"'it''s'", {}, {{"its", ""}}},
        {"|a b|;c", {"", "|", "", ";"}, {{"|a b|", "c"}}},
    };
    for (const auto& c : cases) {
        const std::int16_t v = variable("v", c.text);
        std::vector<std::int16_t> arguments = {v};
        for (const char* set : c.sets) arguments.push_back(constant(set));
        // The order of steps matters: a call reads what the previous one left in v.
        for (const auto& s : c.steps) {
            EXPECT_EQ(call_builtin(builtin_parse, arguments, variable("r", "?")), s.field)
                << '"' << c.text << '"';
            EXPECT_STREQ(get_text(v), s.rest) << '"' << c.text << '"';
        }
    }
}

TEST_F(engine_builtins, parse_of_a_constant_produces_the_field_then_fails) {
    const std::int16_t r = variable("r", "?");
    // The field is stored before the write to the constant fails. call_builtin then returns only
    // the error, so the field is read from r itself.
    EXPECT_EQ(call_builtin(builtin_parse, {constant("a,b")}, r), "error 27");
    EXPECT_STREQ(get_text(r), "a");
    EXPECT_EQ(call_builtin(builtin_parse, {}, r), "error 1");
    const std::int16_t v = variable("v", "x");
    // The text and five sets make six arguments; a seventh is refused.
    EXPECT_EQ(call_builtin(builtin_parse, {v, v, v, v, v, v, v}, r), "error 1");
}

#undef CASE

}  // namespace
}  // namespace morvenix
