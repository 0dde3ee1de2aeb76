// Arrays, the DATA items and the argument built-ins, called as the call opcode calls them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "base/symbol_table.h"
#include "engine/arrays.h"
#include "engine/builtins.h"
#include "engine/instructions.h"
#include "fixture.h"
#include "shell/startup.h"

namespace morvenix {
namespace {

using testing::error_of;
using testing::variable;

std::int16_t number(const char* text) {
    return intern_symbol(text, static_cast<std::int16_t>(std::string(text).size()), kind_number);
}
std::int16_t number(int value) {
    return number(std::to_string(value).c_str());
}
std::int16_t text(const char* s) {
    return intern_symbol(s, static_cast<std::int16_t>(std::string(s).size()), kind_string);
}

// Pushes the arguments and calls the built-in with them, as a call instruction does.
void call(builtin_handler handler, std::int16_t result, std::initializer_list<std::int16_t> args) {
    std::int16_t end = 0;
    for (std::int16_t a : args) base.calls.argument_stack[static_cast<std::size_t>(end++)] = a;
    handler(0, end, result);
}

// Runs the call and gives the error number it raised, or 0 when it raised none, so a test can
// expect success and failure in the same way.
std::int16_t raised(builtin_handler handler, std::int16_t result,
                    std::initializer_list<std::int16_t> args) {
    return error_of([&] { call(handler, result, args); });
}

class compiler_arrays : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: result is an index into the tables, so it is taken only after they
        // and the temporaries have been reset.
        testing::fresh_tables();
        reset_temporaries();
        result = new_temporary();
    }

    // The elements of a one-dimensional array, "-" for an uninitialised one.
    std::string contents(std::int16_t array) {
        auto* d = reinterpret_cast<array_descriptor*>(symbol_at(array).value);
        std::string out;
        for (std::int16_t e = 0; e < d->element_count; ++e) {
            if (e > 0) out += ',';
            const char* text = cell_text(d->cells[e]);
            out += text != nullptr ? text : "-";
        }
        return out;
    }

    // Three values give an upper bound of 2. A nullptr leaves its element uninitialised but still
    // uses up a subscript. The array is always named v, so a caller has to erase it before
    // building another, or the second dim raises 13.
    std::int16_t vector_of(std::initializer_list<const char*> values) {
        const std::int16_t a = variable("v");
        call(builtin_dim, 0, {a, number(static_cast<int>(values.size()) - 1)});
        int i = 0;
        for (const char* v : values) {
            if (v != nullptr) call(builtin_store, 0, {text(v), a, number(i)});
            ++i;
        }
        return a;
    }

    std::int16_t result = 0;
};

TEST_F(compiler_arrays, subscripts_run_from_zero_to_the_declared_size) {
    const std::int16_t a = variable("a");
    call(builtin_dim, 0, {a, number(10)});
    EXPECT_NE(symbol_state(a) & state_array, 0);
    call(builtin_store, 0, {text("first"), a, number(0)});
    call(builtin_store, 0, {text("last"), a, number(10)});
    call(builtin_load, result, {a, number(10)});
    EXPECT_STREQ(get_text(result), "last");
    // A size of 10 allows subscripts 0 to 10, eleven elements, so 11 and -1 are the nearest ones
    // outside.
    EXPECT_EQ(raised(builtin_load, result, {a, number(11)}), 14);
    EXPECT_EQ(raised(builtin_load, result, {a, number(-1)}), 14);
    EXPECT_EQ(raised(builtin_store, 0, {text("x"), a, number(11)}), 14);
    // Subscript 5 is in range but was never stored, which is error 2 and not the subscript error
    // 14.
    EXPECT_EQ(raised(builtin_load, result, {a, number(5)}), 2);
    // The number of subscripts must equal the number of dimensions: one too many and none at all
    // both give 14.
    EXPECT_EQ(raised(builtin_load, result, {a, number(1), number(1)}), 14);
    EXPECT_EQ(raised(builtin_load, result, {a}), 14);
    // An array name is not a value, and a value is not an array.
    EXPECT_EQ(error_of([&] { get_text(a); }), error_invalid_subscript);
    EXPECT_EQ(raised(builtin_load, result, {variable("plain"), number(0)}), 14);
    EXPECT_EQ(raised(builtin_store, 0, {variable("unset"), a, number(0)}), 2);

    // Stored texts grow their element's buffer and can be stored from the array itself.
    call(builtin_load, result, {a, number(0)});
    // result was loaded from element 0, so this stores a text that came from the same array.
    // Element 1 then holds five characters and the next store needs eighteen.
    call(builtin_store, 0, {result, a, number(1)});
    call(builtin_store, 0, {text("a much longer text"), a, number(1)});
    call(builtin_load, result, {a, number(1)});
    EXPECT_STREQ(get_text(result), "a much longer text");
}

TEST_F(compiler_arrays, elements_are_in_row_major_order) {
    const std::int16_t m = variable("m");
    call(builtin_dim, 0, {m, number(2), number(3)});
    auto* d = reinterpret_cast<array_descriptor*>(symbol_at(m).value);
    EXPECT_EQ(d->element_count, 12);
    call(builtin_store, 0, {text("x"), m, number(1), number(2)});
    ASSERT_NE(cell_text(d->cells[6]), nullptr);
    EXPECT_STREQ(cell_text(d->cells[6]), "x");
    EXPECT_EQ(raised(builtin_load, result, {m, number(3), number(0)}), 14);
    EXPECT_EQ(raised(builtin_load, result, {m, number(0), number(4)}), 14);
}

TEST_F(compiler_arrays, dim_refuses_bad_sizes_and_second_definitions) {
    struct row {
        std::vector<int> sizes;
        std::int16_t error;
    };
    const row rows[] = {
        {{0}, 0},         {{32766}, 0},     {{-1}, 14},       {{32767}, 14},     {{180, 180}, 0},
        {{181, 181}, 14}, {{255, 255}, 14}, {{3, 0, -2}, 14}, {{1, 1, 1, 1}, 0},
    };
    for (const row& r : rows) {
        std::int16_t end = 0;
        const std::int16_t a = variable("fresh");
        base.calls.argument_stack[static_cast<std::size_t>(end++)] = a;
        for (int s : r.sizes)
            base.calls.argument_stack[static_cast<std::size_t>(end++)] = number(s);
        EXPECT_EQ(error_of([&] { builtin_dim(0, end, 0); }), r.error) << r.sizes.size();
        EXPECT_EQ(symbol_at(a).value != nullptr, r.error == 0);
        if (r.error == 0) call(builtin_erase, 0, {a});
    }

    const std::int16_t a = variable("a");
    call(builtin_dim, 0, {a, number(5)});
    EXPECT_EQ(raised(builtin_dim, 0, {a, number(5)}), 13);
    call(builtin_erase, 0, {a});
    EXPECT_EQ(raised(builtin_erase, 0, {a}), 14);
    // Erased, the name reads as a variable without a value until it is dimensioned again.
    EXPECT_EQ(error_of([&] { get_text(a); }), error_uninitialized);
    EXPECT_EQ(raised(builtin_dim, 0, {a, number(5)}), 0);

    const std::int16_t x = variable("x");
    set_text(x, "1");
    EXPECT_EQ(raised(builtin_dim, 0, {x, number(5)}), 13);
    EXPECT_EQ(raised(builtin_dim, 0, {number(5), number(5)}), 13);
    EXPECT_EQ(raised(builtin_dim, 0, {variable("y")}), 1);
}

TEST_F(compiler_arrays, resets_release_array_storage_but_keep_the_name_an_array) {
    const std::int16_t a = variable("a");
    call(builtin_dim, 0, {a, number(3)});
    call(builtin_store, 0, {text("kept?"), a, number(1)});
    clear_values(false);
    // The storage goes but the array bit stays, so a load now fails with 14 as a bad subscript and
    // not with 2 as a missing value.
    EXPECT_EQ(symbol_at(a).value, nullptr);
    EXPECT_NE(symbol_state(a) & state_array, 0);
    EXPECT_EQ(raised(builtin_load, result, {a, number(1)}), 14);
    // Dim accepts the name again because it has no storage. The old text must not reappear, so
    // element 1 reads as uninitialised.
    call(builtin_dim, 0, {a, number(3)});
    EXPECT_EQ(raised(builtin_load, result, {a, number(1)}), 2);
}

TEST_F(compiler_arrays, shift_moves_elements_and_drops_those_pushed_out) {
    struct row {
        int k;
        const char* expected;
    };
    // A positive k moves elements to higher subscripts, so 1 turns 1,2,3 into -,1,2 and the freed
    // places become uninitialised. Once k reaches the size nothing is left. -32768 is tried
    // because its negation does not fit in 16 bits.
    const row rows[] = {
        {1, "-,1,2"}, {-1, "2,3,-"}, {2, "-,-,1"}, {-2, "3,-,-"},
        {0, "1,2,3"}, {3, "-,-,-"},  {5, "-,-,-"}, {-32768, "-,-,-"},
    };
    for (const row& r : rows) {
        const std::int16_t a = vector_of({"1", "2", "3"});
        call(builtin_shift, 0, {a, number(r.k)});
        EXPECT_EQ(contents(a), r.expected) << r.k;
        call(builtin_erase, 0, {a});
    }
    const std::int16_t a = vector_of({"1", "2", "3"});
    // Leaving out the distance is a wrong argument count, error 1; an array of two dimensions is
    // refused with 14.
    EXPECT_EQ(raised(builtin_shift, 0, {a}), 1);
    const std::int16_t m = variable("m");
    call(builtin_dim, 0, {m, number(1), number(1)});
    EXPECT_EQ(raised(builtin_shift, 0, {m, number(1)}), 14);
}

TEST_F(compiler_arrays, sort_compares_numbers_as_numbers_and_texts_as_texts) {
    struct row {
        std::initializer_list<const char*> values;
        int direction;
        const char* expected;
    };
    const row rows[] = {
        {{"3", "10", "2"}, -1, "10,3,2"},        {{"3", "10", "2"}, 1, "2,3,10"},
        {{"b", "a", "c"}, 1, "a,b,c"},           {{"b", "a", "c"}, 0, "b,a,c"},
        {{"1.5", "1.50", "1"}, 1, "1,1.5,1.50"}, {{"1.50", "1.5", "1"}, -5, "1.50,1.5,1"},
    };
    for (const row& r : rows) {
        const std::int16_t a = vector_of(r.values);
        call(builtin_sort, 0, {a, number(r.direction)});
        EXPECT_EQ(contents(a), r.expected) << r.direction;
        call(builtin_erase, 0, {a});
    }
    const std::int16_t a = vector_of({"2", "1"});
    call(builtin_sort, 0, {a});
    EXPECT_EQ(contents(a), "1,2");
    EXPECT_EQ(raised(builtin_sort, 0, {}), 1);
    EXPECT_EQ(raised(builtin_sort, 0, {a, number(1), number(1)}), 1);
    call(builtin_erase, 0, {a});
    EXPECT_EQ(raised(builtin_sort, 0, {vector_of({"2", nullptr, "1"})}), 2);
}

// The fast sort must leave exactly the order that exchanging neighbours gives: ties (1.5
// and 1.50, 7 and 7.0) in their first order, numbers by value, texts byte by byte.
TEST_F(compiler_arrays, sort_agrees_with_the_bubble_sort_order) {
    const std::vector<std::string> numbers = {"7",      "7.0",   "-3",     "1.5", "1.50",
                                              "32759",  "40000", "1e+006", "0",   "-0",
                                              "2.5e-3", " 12",   "+12"};
    const std::vector<std::string> texts = {"b",   "a",    "B",   "ab", "",
                                            "a b", "\xff", "10x", "-",  "ba"};
    std::vector<std::string> mixed_values = numbers;
    mixed_values.insert(mixed_values.end(), texts.begin(), texts.end());
    const std::vector<std::string>& mixed = mixed_values;
    unsigned seed = 12345;
    const auto next = [&seed](std::size_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::size_t>((seed >> 16) % n);
    };
    for (const std::vector<std::string>* pool : {&numbers, &texts, &mixed}) {
        for (int round = 0; round < 40; ++round) {
            const std::size_t size = 1 + next(60);
            std::vector<std::string> values;
            for (std::size_t i = 0; i < size; ++i) values.push_back((*pool)[next(pool->size())]);
            for (const int direction : {1, -1}) {
                std::vector<std::string> expected = values;
                for (bool exchanged = true; exchanged;) {
                    exchanged = false;
                    for (std::size_t i = 1; i < expected.size(); ++i) {
                        const int r = compare_values(expected[i - 1].c_str(), expected[i].c_str());
                        if (r * direction > 0) {
                            std::swap(expected[i - 1], expected[i]);
                            exchanged = true;
                        }
                    }
                }
                const std::int16_t a = variable("v");
                call(builtin_dim, 0, {a, number(static_cast<int>(size) - 1)});
                for (std::size_t i = 0; i < size; ++i)
                    call(builtin_store, 0,
                         {text(values[i].c_str()), a, number(static_cast<int>(i))});
                call(builtin_sort, 0, {a, number(direction)});
                std::string want;
                for (std::size_t i = 0; i < size; ++i) want += (i > 0 ? "," : "") + expected[i];
                ASSERT_EQ(contents(a), want) << direction;
                call(builtin_erase, 0, {a});
            }
        }
    }
}

TEST_F(compiler_arrays, swap_exchanges_places_without_copying) {
    const std::int16_t a = vector_of({"zero", "one", nullptr});
    const std::int16_t x = variable("x");
    const std::int16_t y = variable("y");
    set_text(x, "ex");

    // A plain variable takes one argument and an array element takes two, the array and its
    // subscript, so these three arguments mean x and a(1).
    call(builtin_swap, 0, {x, a, number(1)});
    EXPECT_STREQ(get_text(x), "one");
    EXPECT_EQ(contents(a), "zero,ex,-");
    // Element 2 has no value, and that state moves as well: element 0 ends up uninitialised while
    // "zero" goes to the end.
    call(builtin_swap, 0, {a, number(0), a, number(2)});
    EXPECT_EQ(contents(a), "-,ex,zero");
    // y had no value, so after the swap x has none.
    call(builtin_swap, 0, {x, y});
    EXPECT_STREQ(get_text(y), "one");
    EXPECT_EQ(error_of([&] { get_text(x); }), error_uninitialized);

    struct row {
        std::initializer_list<std::int16_t> args;
        std::int16_t error;
    };
    const std::int16_t erased = variable("erased");
    // Sets the array bit without any storage, the state clear_values leaves behind, to show that
    // swap refuses such a name.
    symbol_at(erased).state |= state_array;
    const row rows[] = {
        {{x}, 14},
        {{x, y, y}, 14},
        {{a, number(1)}, 14},
        {{a, number(1), x, a}, 14},
        {{a, number(3), x}, 14},
        {{erased, x}, 14},
        {{x, number(5)}, 27},
        {{}, 14},
    };
    // The refusals cover a missing second side, arguments left over, an array without a subscript
    // and subscript 3 where the last is 2, all with 14. A constant as one side gives 27.
    for (const row& r : rows) EXPECT_EQ(raised(builtin_swap, 0, r.args), r.error);
}

TEST_F(compiler_arrays, data_items_are_read_in_order_up_to_the_capacity) {
    data_items_init(2);
    data_append(number(1));
    data_append(text("two"));
    // The capacity is 2, so the third item is refused, and the two already stored must still read
    // back in order.
    EXPECT_EQ(error_of([] { data_append(number(3)); }), error_too_many_data_items);
    call(builtin_read, result, {});
    EXPECT_STREQ(get_text(result), "1");
    call(builtin_read, result, {});
    EXPECT_STREQ(get_text(result), "two");
    // Reading past the last item is error 16; restore then goes back to the first item without the
    // items being appended again.
    EXPECT_EQ(raised(builtin_read, result, {}), 16);
    call(builtin_restore, 0, {});
    call(builtin_read, result, {});
    EXPECT_STREQ(get_text(result), "1");
    data_empty();
    EXPECT_EQ(raised(builtin_read, result, {}), 16);

    // A capacity of zero or less must act as room for no items: the first append fails and a read
    // finds nothing.
    for (const std::int16_t capacity : {std::int16_t{0}, std::int16_t{-1}}) {
        data_items_init(capacity);
        EXPECT_EQ(error_of([] { data_append(number(1)); }), error_too_many_data_items);
        EXPECT_EQ(raised(builtin_read, result, {}), 16);
    }
}

TEST_F(compiler_arrays, argv_counts_from_the_interpreter_path) {
    char path[] = "morvenix";
    char first[] = "prog.bas";
    char second[] = "x";
    char* argv[] = {path, first, second, nullptr};
    base.settings.saved_argc = 3;
    base.settings.saved_argv = argv;
    call(builtin_argc, result, {});
    EXPECT_STREQ(get_text(result), "2");
    struct row {
        int n;
        const char* expected;
    };
    const row rows[] = {{0, "morvenix"}, {1, "prog.bas"}, {2, "x"}, {3, ""}, {-1, ""}};
    for (const row& r : rows) {
        call(builtin_argv, result, {number(r.n)});
        EXPECT_STREQ(get_text(result), r.expected) << r.n;
    }
    EXPECT_EQ(raised(builtin_argc, result, {number(1)}), 1);
    EXPECT_EQ(raised(builtin_argv, result, {}), 1);
    EXPECT_EQ(raised(builtin_argv, result, {number(1), number(1)}), 1);
    base.settings.saved_argc = 0;
    base.settings.saved_argv = nullptr;
}

TEST_F(compiler_arrays, fre_reports_a_real_figure) {
    call(builtin_fre, result, {number(0)});
    const std::string figure = get_text(result);
    // An empty figure has to stop the test here, since std::stoull throws when it finds no digits.
    // No fixed amount is expected, only plain digits without sign or blank and a value above zero.
    ASSERT_FALSE(figure.empty());
    EXPECT_EQ(figure.find_first_not_of("0123456789"), std::string::npos) << figure;
    EXPECT_GT(std::stoull(figure), 0u);
}

}  // namespace
}  // namespace morvenix
