// The lexer: the state table's edge cases, name classification, the case-folding search
// and the quote-aware field reader.
#include <gtest/gtest.h>

#include <string>

#include "base/symbol_table.h"
#include "compiler/lexer.h"
#include "compiler/pcode.h"
#include "engine/instructions.h"
#include "fixture.h"
#include "shell/commands.h"

namespace morvenix {
namespace {

using testing::error_of;

// One token as "kind detail": literals and identifiers by their symbol text, words by
// their table name, everything else by its value.
std::string describe(const token& t) {
    const auto v = static_cast<std::size_t>(t.value);
    switch (t.type) {
        case number_literal:
            return "num " + std::string(symbol_name(t.value));
        case string_literal:
            return "str " + std::string(symbol_name(t.value));
        case identifier:
            return "id " + std::string(symbol_name(t.value));
        case statement_keyword:
            return "stmt " + std::string(statement_table[v].name);
        case statement_builtin:
            return "sbi " + std::string(statement_builtin_table[v].name);
        case builtin_name:
            return "bi " + std::string(builtin_table[v].name);
        case command_word:
            return "cmd " + std::string(command_table[v].name);
        case additive_operator:
            return "add " + std::to_string(t.value);
        case multiplicative_operator:
            return "mul " + std::to_string(t.value);
        case relational_operator:
            return "rel " + std::to_string(t.value);
        case bitwise_operator:
            return "bit " + std::to_string(t.value);
        case power_operator:
            return "pow " + std::to_string(t.value);
        case logical_operator:
            return "log " + std::to_string(t.value);
        case left_paren:
            return "(";
        case right_paren:
            return ")";
        case separator:
            return "sep " + std::to_string(t.value);
        case end_of_statement:
            return "eos " + std::to_string(t.value);
        case hash_sign:
            return "#";
        default:
            return "type " + std::to_string(t.type);
    }
}

// Every token up to and including the first end of statement, joined by "|".
std::string tokens_of(const char* text) {
    token t;
    start_token(t, text);
    std::string out;
    // The bound ends the loop after 100 tokens, so a lexer that never reaches an end of statement
    // gives a failed comparison instead of a hang.
    for (int guard = 0; guard < 100; ++guard) {
        next_token(t);
        if (!out.empty()) out += '|';
        out += describe(t);
        // The test comes after the append, so the terminator is part of the result. For "a:b" the
        // loop stops at the colon with "id a|eos 1" and b is not read.
        if (t.type == end_of_statement) break;
    }
    return out;
}

// Literals and identifiers carry a symbol index as their value, so scanning needs a symbol table.
// Each test gets a new one; rows inside one test share it, which does no harm because tokens are
// compared by text and not by index.
class compiler_lexer : public ::testing::Test {
protected:
    void SetUp() override { testing::fresh_tables(); }
};

TEST_F(compiler_lexer, scans_the_edge_cases_of_the_table) {
    struct row {
        const char* text;
        const char* expected;
    };
    const row rows[] = {
        // numbers: hexadecimal and octal become decimal texts, the rest keep their text
        {"0x1f", "num 31|eos 2"},
        {"0X1F", "num 0|id X1F|eos 2"},
        {"0x", "num 0|eos 2"},
        {"0xA", "num 0|id A|eos 2"},
        {"017", "num 15|eos 2"},
        {"08", "num 0|num 8|eos 2"},
        {"0.25", "num 0.25|eos 2"},
        {"0xffffffff", "num 2147483647|eos 2"},
        {"0x7fffffff 0x80000000", "num 2147483647|num 2147483647|eos 2"},
        {"037777777777", "num 2147483647|eos 2"},
        {"1e5 1.5e-3 1E2", "num 1e5|num 1.5e-3|num 1E2|eos 2"},
        {"1e+ 2", "num 1e+|num 2|eos 2"},
        {"1.50 1.5", "num 1.50|num 1.5|eos 2"},
        {".5", "num .5|eos 2"},
        {"12.", "num 12.|eos 2"},
        // names run on over digits and "_.$#%!"
        {"a.b left$ x_1#%!", "id a.b|id left$|id x_1#%!|eos 2"},
        // operators and punctuation
        {"a<=b<>c<d>=e>f",
         "id a|rel 13|id b|rel 17|id c|rel 14|id d|rel 15|id e|rel 16|id f|eos 2"},
        {"=<", "rel 12|rel 14|eos 2"},
        {"+-*/\\^", "add 10|add 11|mul 6|mul 7|mul 8|pow 1|eos 2"},
        {"&|`~", "bit 2|bit 3|bit 4|bit 5|eos 2"},
        {"(,;#)", "(|sep 3|sep 4|#|)|eos 2"},
        {"a MOD b And c or NOT d", "id a|mul 9|id b|log 18|id c|log 19|log 20|id d|eos 2"},
        // strings keep everything between the quotes, newlines included
        {"\"a 'b: c\"", "str a 'b: c|eos 2"},
        {"\"\"", "str |eos 2"},
        {"\"x\ny\"", "str x\ny|eos 2"},
        // line ends and comments
        {"x = 1 ' remark: print\n", "id x|rel 12|num 1|eos 2"},
        {"' remark without a newline", "eos 2"},
        {"a:b", "id a|eos 1"},
        {" \t\n", "eos 2"},
        {"", "eos 2"},
    };
    for (const row& r : rows) EXPECT_EQ(tokens_of(r.text), r.expected) << '"' << r.text << '"';
}

TEST_F(compiler_lexer, rejects_characters_and_forms_no_row_accepts) {
    const char* const rows[] = {
        "1e ", "1e", "1.5ex",          "!",        "$",      "?",
        "[",   "{",  "\"unterminated", "\"open\n", "a \x80", "\xff",
    };
    for (const char* text : rows) {
        token t;
        start_token(t, text);
        EXPECT_EQ(error_of([&] {
                      while (next_token(t) != end_of_statement) {
                      }
                  }),
                  1)
            << '"' << text << '"';
    }
}

TEST_F(compiler_lexer, names_belong_to_the_first_table_that_knows_them) {
    struct row {
        const char* text;
        const char* expected;
    };
    const row rows[] = {
        {"PRINT Print print", "stmt print|stmt print|stmt print|eos 2"},
        {"close dim input screen swap",
         "stmt close|stmt dim|stmt input|stmt screen|stmt swap|eos 2"},
        {"LOAD list", "cmd load|cmd list|eos 2"},
        {"Locate cls sort", "sbi locate|sbi cls|sbi sort|eos 2"},
        {"left Len", "bi left|bi len|eos 2"},
        {"Abc abc", "id Abc|id abc|eos 2"},
        {"printer", "id printer|eos 2"},
    };
    for (const row& r : rows) EXPECT_EQ(tokens_of(r.text), r.expected) << r.text;
    EXPECT_NE(symbol_at(intern_symbol("Abc", 3, kind_variable)).name,
              symbol_at(intern_symbol("abc", 3, kind_variable)).name);
}

TEST_F(compiler_lexer, every_table_name_reads_as_its_own_word_unless_an_earlier_table_has_it) {
    // Reads only the first token of a name and returns its type and value, which the loops below
    // compare with the table and the row the name came from.
    const auto type_of = [](const char* name) {
        token t;
        start_token(t, name);
        next_token(t);
        return std::pair{t.type, t.value};
    };
    // Statement names get no exemption: each must come back as a statement keyword with its own
    // row number. A duplicate name, or a row out of the order the search relies on, would show
    // here.
    for (std::size_t i = 0; i < statement_table.size(); ++i)
        EXPECT_EQ(type_of(statement_table[i].name),
                  std::pair(std::uint8_t{statement_keyword}, static_cast<std::int16_t>(i)));
    for (std::size_t i = 0; i < command_table.size(); ++i) {
        const auto [type, value] = type_of(command_table[i].name);
        // A command that shares its name with a statement is read as the statement, so that case
        // is passed over. Any other command must give its own row.
        if (type != statement_keyword) {
            EXPECT_EQ(std::pair(type, value),
                      std::pair(std::uint8_t{command_word}, static_cast<std::int16_t>(i)));
        }
    }
    // There is no exemption here either, so a statement built-in whose name is also a statement or
    // a command fails this test.
    for (std::size_t i = 0; i < statement_builtin_table.size(); ++i) {
        const statement_builtin_row& r = statement_builtin_table[i];
        EXPECT_EQ(type_of(r.name),
                  std::pair(std::uint8_t{statement_builtin}, static_cast<std::int16_t>(i)));
        // The statement form calls the built-in of the same name.
        EXPECT_STREQ(builtin_table[static_cast<std::size_t>(r.builtin)].name, r.name);
    }
    for (std::size_t i = 0; i < builtin_table.size(); ++i) {
        const auto [type, value] = type_of(builtin_table[i].name);
        if (type == builtin_name) {
            EXPECT_EQ(value, static_cast<std::int16_t>(i));
        } else {
            // A built-in may be hidden by one of the three other word tables, but it must not fall
            // through to an identifier, which would mean that the search missed it.
            EXPECT_TRUE(type == statement_keyword || type == command_word ||
                        type == statement_builtin)
                << builtin_table[i].name;
        }
    }
}

TEST(compiler_keyword_search, folds_the_text_and_bisects) {
    struct row {
        const char* text;
        std::int16_t length;
        std::int16_t expected;
    };
    const row rows[] = {
        {"print", 5, row_print},
        {"PRINT", 5, row_print},
        {"pRiNt", 5, row_print},
        {"printer", 5, row_print},
        {"prin", 4, -1},
        {"printx", 6, -1},
        {"clear", 5, row_clear},
        {"TO", 2, row_to},
        {"t", 1, -1},
        {"", 0, -1},
        {"zzz", 3, -1},
        {"a", 1, -1},
        {"[lse", 4, -1},
        {"LINE", 4, row_line},
        {"then", 4, row_then},
    };
    for (const row& r : rows)
        EXPECT_EQ(keyword_search<statement_row>(r.text, r.length, statement_table), r.expected)
            << r.text;
}

TEST(compiler_keyword_search, compare_folded_orders_like_the_tables) {
    struct row {
        const char* text;
        std::int16_t length;
        const char* name;
        int sign;
    };
    const row rows[] = {
        {"ABC", 3, "abc", 0}, {"abd", 3, "abc", 1}, {"ab", 2, "abc", -1}, {"abcd", 4, "abc", 1},
        {"Z", 1, "z", 0},     {"@", 1, "`", -1},    {"[", 1, "a", -1},    {"a", 1, "B", 1},
    };
    for (const row& r : rows) {
        const int result = compare_folded(r.text, r.length, r.name);
        EXPECT_EQ((result > 0) - (result < 0), r.sign) << r.text << " " << r.name;
    }
}

TEST_F(compiler_lexer, separators_are_sticky_until_stepped_over) {
    token t;
    start_token(t, "a : : b");
    EXPECT_EQ(next_token(t), identifier);
    // The comma operator runs next_token first and then passes the updated token to describe; the
    // extra parentheses keep both as one argument.
    EXPECT_EQ(describe((next_token(t), t)), "eos 1");
    EXPECT_EQ(describe((next_token(t), t)), "eos 1");
    // Reading a colon does not move past it, so next_token repeats it. Each next_statement call
    // steps over one colon and returns 1, which takes two calls for "a : : b" before b can be
    // read. With no colon ahead it returns 0 and leaves the position alone, however often it is
    // called.
    EXPECT_EQ(next_statement(t), 1);
    EXPECT_EQ(next_statement(t), 1);
    EXPECT_EQ(describe((next_token(t), t)), "id b");
    EXPECT_EQ(next_statement(t), 0);
    EXPECT_EQ(next_statement(t), 0);
    EXPECT_EQ(describe((next_token(t), t)), "eos 2");

    // A pushed-back token comes again without scanning, and a copy restores the position.
    start_token(t, "x y");
    next_token(t);
    push_back_token(t);
    // The copy is made after the push-back, so it also holds the pending x. Assigning it back
    // brings x again even though y has been read by then.
    const token saved = t;
    EXPECT_EQ(describe((next_token(t), t)), "id x");
    EXPECT_EQ(describe((next_token(t), t)), "id y");
    t = saved;
    EXPECT_EQ(describe((next_token(t), t)), "id x");
}

TEST_F(compiler_lexer, expect_variable_refuses_keywords_and_other_tokens) {
    struct row {
        const char* text;
        std::int16_t error;
    };
    const row rows[] = {
        {"x", 0},     {"print", 35}, {"locate", 35}, {"len", 35}, {"5", 1},
        {"\"s\"", 1}, {"list", 1},   {"(", 1},       {"", 1},
    };
    for (const row& r : rows) {
        token t;
        start_token(t, r.text);
        std::int16_t index = -1;
        EXPECT_EQ(error_of([&] { index = expect_variable(t); }), r.error) << r.text;
        if (r.error == 0) {
            EXPECT_STREQ(symbol_name(index), r.text);
        }
    }
}

TEST(compiler_field_scanner, reads_fields_in_each_configuration) {
    struct config {
        const char* quote;
        const char* kept_quote;
        const char* leading;
        const char* terminator;
        const char* single;
    };
    const config word{"\"", "", " \t", " \t,", ""};
    const config range{"\"", "", " \t", " \t", "-"};
    const config kept{"", "\"", " ", " ", ""};
    struct row {
        const config* c;
        const char* text;
        const char* fields;  // the fields read until the text ends, joined by "|"
    };
    const row rows[] = {
        {&word, "  \"my file\",x", "my file|x"},
        {&word, "a b,c\td", "a|b|c|d"},
        {&word, "\"a,b c\"d e", "a,b cd|e"},
        {&word, "\"unterminated", "unterminated"},
        {&word, "a,,b", "a||b"},
        {&range, "10-20", "10|-|20"},
        {&range, " -20", "-|20"},
        {&range, "10 - 20", "10|-|20"},
        {&range, "\"1-2\"", "1-2"},
        {&kept, "say \"hi there\" x", "say|\"hi there\"|x"},
    };
    for (const row& r : rows) {
        token t;
        start_token(t, r.text);
        std::string fields;
        for (int guard = 0; *t.next_char != '\0' && guard < 20; ++guard) {
            char out[64];
            const std::int32_t length =
                field_scanner(t, out, sizeof out, r.c->quote, r.c->kept_quote, r.c->leading,
                              r.c->terminator, r.c->single);
            EXPECT_EQ(length, static_cast<std::int16_t>(std::string(out).size()));
            if (guard > 0) fields += '|';
            fields += out;
        }
        EXPECT_EQ(fields, r.fields) << r.text;
    }
}

TEST(compiler_field_scanner, stops_at_the_line_end_and_never_overruns) {
    token t;
    char out[8];
    start_token(t, "ab\ncd");
    EXPECT_EQ(field_scanner(t, out, sizeof out, "\"", "", " ", " ", ""), 2);
    // The newline is left unread, unlike an ordinary terminator, which is consumed.
    EXPECT_STREQ(t.next_char, "\ncd");

    // A field longer than the room is consumed whole; only what fits is kept.
    struct row {
        std::int16_t size;
        const char* kept;
    };
    // The size includes the terminating zero: 4 leaves room for "abc" and 1 for an empty text
    // only.
    const row rows[] = {{4, "abc"}, {2, "a"}, {1, ""}};
    for (const row& r : rows) {
        char small[8] = "#######";
        start_token(t, "  abcdefgh rest");
        EXPECT_EQ(field_scanner(t, small, r.size, "\"", "", " ", " ", ""),
                  static_cast<std::int16_t>(std::string(r.kept).size()));
        EXPECT_STREQ(small, r.kept);
        // The byte just past the given size must still hold its filler, which shows that the
        // terminator is also written inside the room.
        EXPECT_EQ(small[r.size], '#');
        EXPECT_STREQ(t.next_char, "rest");
    }
    // With size 0 nothing may be written, not even a terminator, so a single character is enough
    // to detect a write. The field is still consumed.
    char untouched = '#';
    start_token(t, "abc");
    EXPECT_EQ(field_scanner(t, &untouched, 0, "", "", "", " ", ""), 0);
    EXPECT_EQ(untouched, '#');
    EXPECT_STREQ(t.next_char, "");
}

}  // namespace
}  // namespace morvenix
