// The symbol table: finding and creating symbols, the reserved entries, and values held as
// text in buffers that grow but never shrink.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/symbol_table.h"
#include "fixture.h"

namespace morvenix {
namespace {

using testing::error_of;
using testing::variable;

// Works the shared `base.symbol_table` through the calls the interpreter uses, and looks both at
// what they return and at the entries they leave behind. SetUp rebuilds the tables before each
// test, so the first name a test creates lands on `first_user_symbol` and later indexes can be
// predicted. `variable` and `intern_symbol` turn a name into an index, values are then written and
// read through that index, and `error_of` turns a raised error into a number to compare. The low
// indexes are reserved: 0 is the null symbol and temporaries count up from 1.
class compiler_symbols : public ::testing::Test {
protected:
    void SetUp() override { testing::fresh_tables(); }
};

TEST_F(compiler_symbols, intern_matches_exact_text_and_kind) {
    const std::int16_t x = variable("x");
    EXPECT_EQ(x, first_user_symbol);
    EXPECT_EQ(variable("x"), x);
    // Only `length` characters of the text count.
    EXPECT_EQ(intern_symbol("xyz", 1, kind_variable), x);
    // Kind is part of the key, so the string constant "x" and the variable x are separate entries
    // although their text is equal.
    const std::int16_t string_x = intern_symbol("x", 1, kind_string);
    const std::int16_t upper_x = variable("X");
    const std::int16_t longer = variable("xy");
    EXPECT_NE(string_x, x);
    EXPECT_NE(upper_x, x);
    EXPECT_NE(longer, x);
    // The high-water mark is the index of the last entry in use, not a count, so it equals the
    // newest symbol here.
    EXPECT_EQ(base.symbol_table.high_water, longer);

    // A constant's value is its own text, and it cannot be assigned.
    EXPECT_STREQ(get_text(string_x), "x");
    // Both sides are pointers, so this checks that a constant shares one buffer for name and
    // value, not merely that the texts match. Code that frees or replaces a value must take this
    // sharing into account.
    EXPECT_EQ(symbol_at(string_x).value, symbol_at(string_x).name);
    EXPECT_EQ(error_of([&] { set_text(string_x, "y"); }), error_assignment_to_constant);
    EXPECT_EQ(error_of([&] { get_text(x); }), error_uninitialized);

    // A reserved entry already reports itself as temporary before `new_temporary` has handed it
    // out, but it has no kind yet.
    EXPECT_EQ(symbol_state(3), state_temporary);
    EXPECT_EQ(symbol_kind(3), 0);
    EXPECT_STREQ(symbol_name(x), "x");
}

TEST_F(compiler_symbols, freed_entries_are_reused_highest_first) {
    const std::int16_t keep = variable("keep");
    const std::int16_t a = variable("a");
    const std::int16_t b = variable("b");
    const std::int16_t last = variable("last");
    // Marking the first and last symbols leaves a and b as two holes below the high-water mark
    // once `keep_common` has run.
    mark_symbol(keep, state_common);
    mark_symbol(last, state_common);
    set_text(keep, "kept");
    set_text(a, "gone");
    keep_common();
    EXPECT_STREQ(get_text(keep), "kept");
    EXPECT_EQ(base.symbol_table.high_water, last);
    EXPECT_EQ(symbol_at(a).state, 0);
    // With entries at first+0 to first+3, the holes are first+1 and first+2. The search takes
    // first+2, then first+1, and only then extends the table to first+4.
    EXPECT_EQ(variable("new1"), b);
    EXPECT_EQ(variable("new2"), a);
    EXPECT_EQ(variable("new3"), last + 1);
}

TEST_F(compiler_symbols, capacity_limits_user_symbols) {
    struct row {
        std::int16_t capacity;
        int user_symbols;
    };
    // Capacity counts the reserved entries too: 16 leaves room for one user symbol and 17 for two,
    // while 15 or less, negative values included, leaves none.
    const row rows[] = {{16, 1}, {17, 2}, {15, 0}, {3, 0}, {0, 0}, {-4, 0}};
    for (const row& r : rows) {
        symbol_table_init(r.capacity);
        for (int i = 0; i < r.user_symbols; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "v%d", i);
            EXPECT_EQ(error_of([&] { variable(name); }), 0) << r.capacity;
        }
        EXPECT_EQ(error_of([] { variable("one_more"); }), 8) << r.capacity;
        // The refused symbol must not move the mark, so a full table still ends at its last real
        // entry.
        EXPECT_EQ(base.symbol_table.high_water, first_user_symbol - 1 + r.user_symbols);
        // A name already present is still found in a full table.
        if (r.user_symbols > 0) {
            EXPECT_EQ(error_of([] { variable("v0"); }), error_internal);
        }
        // The reserved entries exist whatever the capacity.
        reset_temporaries();
        for (int i = 0; i < temporary_count; ++i) new_temporary();
        set_text(temporary_count, "t");
        EXPECT_STREQ(get_text(temporary_count), "t");
    }
}

TEST_F(compiler_symbols, temporaries_run_out_after_fourteen_per_statement) {
    for (std::int16_t i = 1; i <= temporary_count; ++i) EXPECT_EQ(new_temporary(), i);
    // The fifteenth request fails instead of reusing an entry that the same statement may still
    // need. `reset_temporaries` starts the numbering at 1 again.
    EXPECT_EQ(error_of([] { new_temporary(); }), error_too_complex);
    reset_temporaries();
    EXPECT_EQ(new_temporary(), 1);
    EXPECT_EQ(symbol_at(1).state, state_temporary);
    EXPECT_EQ(symbol_at(1).kind, kind_variable);
}

TEST_F(compiler_symbols, named_temporaries_are_ordinary_variables) {
    // The name is built as an underscore, the given word and the number. It is interned like any
    // variable, so asking twice, or spelling out `_term23`, gives the same index.
    const std::int16_t term = named_temporary("term", 23);
    EXPECT_STREQ(symbol_name(term), "_term23");
    EXPECT_EQ(named_temporary("term", 23), term);
    EXPECT_EQ(variable("_term23"), term);
}

TEST_F(compiler_symbols, the_null_symbol_reads_empty_and_ignores_writes) {
    EXPECT_STREQ(get_text(0), "");
    set_text(0, "ignored");
    set_int(0, 5);
    EXPECT_STREQ(get_text(0), "");
    EXPECT_EQ(get_int(0), 0);
}

TEST_F(compiler_symbols, value_buffers_grow_to_exact_size_and_never_shrink) {
    const std::int16_t v = variable("v");
    struct row {
        const char* text;
        std::int32_t capacity;
    };
    // Capacity includes the terminating zero: "7" needs 2 and "12345" needs 6. The shorter texts
    // after it keep 6, and "123456" grows the buffer to exactly 7.
    const row rows[] = {{"7", 2}, {"12345", 6}, {"1", 6}, {"", 6}, {"123456", 7}};
    for (const row& r : rows) {
        set_text(v, r.text);
        EXPECT_STREQ(get_text(v), r.text);
        EXPECT_EQ(symbol_at(v).value_capacity, r.capacity) << r.text;
    }
    EXPECT_GE(value_buffer(v, 3), symbol_at(v).value);
    EXPECT_EQ(symbol_at(v).value_capacity, 7);
    // `value_buffer` takes the whole size in bytes, terminator included, so 40 gives a capacity of
    // 40 and not 41.
    value_buffer(v, 40);
    EXPECT_EQ(symbol_at(v).value_capacity, 40);
}

TEST_F(compiler_symbols, a_value_may_be_set_from_part_of_itself) {
    const std::int16_t v = variable("v");
    set_text(v, "abcdef");
    // Same buffer, overlapping copy.
    set_text(v, get_text(v) + 2);
    // Source and destination overlap here: skipping two characters of "abcdef" leaves "cdef", and
    // the next call takes two characters from its second one, "de".
    EXPECT_STREQ(get_text(v), "cdef");
    set_text_length(v, get_text(v) + 1, 2);
    EXPECT_STREQ(get_text(v), "de");
    // A source inside a buffer that has to be replaced.
    set_text(v, "x");
    const std::int16_t w = variable("w");
    // The target's buffer has held at most "abcdef", 7 bytes, while this text needs 11, so the
    // copy has to enlarge it.
    set_text(w, "0123456789");
    copy_value(v, w);
    EXPECT_STREQ(get_text(v), "0123456789");
    copy_value(v, v);
    EXPECT_STREQ(get_text(v), "0123456789");
    // A failed copy must leave the target as it was, so the source has to be checked before the
    // target is touched.
    EXPECT_EQ(error_of([&] { copy_value(v, variable("unset")); }), error_uninitialized);
    EXPECT_STREQ(get_text(v), "0123456789");
}

TEST_F(compiler_symbols, numbers_are_written_back_as_text) {
    const std::int16_t v = variable("v");
    set_double(v, 1.0 / 3.0);
    EXPECT_STREQ(get_text(v), "0.333333");
    set_double(v, 1234567.0);
    EXPECT_STREQ(get_text(v), "1.23457e+006");
    // Reading goes back to the stored text, not to the number that was set: "1.23457e+006" read as
    // an integer stops at the point and gives 1.
    EXPECT_EQ(get_int(v), 1);
    set_long(v, 60000);
    EXPECT_STREQ(get_text(v), "60000");
    // 60000 does not fit in 16 bits, so the reading wraps to 60000 - 65536 = -5536, although the
    // text keeps the full value.
    EXPECT_EQ(get_int(v), -5536);
    set_int(v, -32768);
    EXPECT_STREQ(get_text(v), "-32768");
    EXPECT_DOUBLE_EQ(get_double(v), -32768.0);
}

TEST_F(compiler_symbols, resets_keep_what_each_promises) {
    const std::int16_t v = variable("v");
    const std::int16_t n = intern_symbol("1.50", 4, kind_number);
    const std::int16_t arr = variable("arr");
    set_text(v, "value");
    symbol_at(arr).state |= state_array;
    symbol_at(1).state = state_temporary;
    set_text(1, "temporary");

    // The partial clear drops the values of variables together with their buffers, but keeps
    // names, indexes, constants, array marks and temporaries. Temporaries have their own call,
    // `free_temporaries`.
    clear_values(false);
    EXPECT_EQ(error_of([&] { get_text(v); }), error_uninitialized);
    EXPECT_EQ(symbol_at(v).value_capacity, 0);
    EXPECT_STREQ(get_text(n), "1.50");
    EXPECT_NE(symbol_at(arr).state & state_array, 0);
    EXPECT_EQ(variable("v"), v);
    EXPECT_STREQ(get_text(1), "temporary");
    free_temporaries();
    EXPECT_EQ(symbol_at(1).value, nullptr);

    clear_values(true);
    EXPECT_EQ(base.symbol_table.high_water, first_user_symbol - 1);
    EXPECT_EQ(symbol_at(v).name, nullptr);
    EXPECT_EQ(symbol_at(v).state, 0);
    // After the full clear the constant takes the index that v had, so no index obtained earlier
    // may be used past this point.
    EXPECT_EQ(intern_symbol("1.50", 4, kind_number), first_user_symbol);
}

TEST_F(compiler_symbols, arrays_cannot_be_used_as_plain_values) {
    const std::int16_t a = variable("a");
    symbol_at(a).state |= state_array;
    // Writing is refused because of the array mark alone, even though the array has no storage
    // yet.
    EXPECT_EQ(error_of([&] { set_text(a, "x"); }), error_invalid_subscript);
    EXPECT_EQ(error_of([&] { value_buffer(a, 4); }), error_invalid_subscript);
    // Without storage the array reads as a variable with no value.
    EXPECT_EQ(error_of([&] { get_text(a); }), error_uninitialized);
}

}  // namespace
}  // namespace morvenix
