// The shell's small text rules: default extensions and the decimal reading of command words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "shell/commands.h"
#include "shell/startup.h"

namespace morvenix {
namespace {

// Runs two text helpers of the shell over tables of cases, one adding a default extension in place
// and one reading a number from the start of a word. The first is also checked for staying inside
// the capacity it is given.
TEST(shell_words, add_default_extension_looks_only_at_the_last_component) {
    struct row {
        const char* name;
        std::size_t capacity;
        const char* expected;
    };
    const row rows[] = {
        {"prog", path_size, "prog.bas"},
        {"prog.txt", path_size, "prog.txt"},
        {"prog.", path_size, "prog."},
        {"old.dir\\prog", path_size, "old.dir\\prog.bas"},
        {"old.dir/prog", path_size, "old.dir/prog.bas"},
        {"a.b/c\\d.e", path_size, "a.b/c\\d.e"},
        {"dir/", path_size, "dir/.bas"},
        {"", path_size, ".bas"},
        // An over-long name keeps what fits and is never written past its buffer.
        {"abcdef", 8, "abcdef."},
        {"abcdefgh", 8, "abcdefg"},
    };
    for (const row& r : rows) {
        // The eight extra bytes leave room for a guard byte behind the largest capacity in the
        // table.
        char buffer[path_size + 8];
        std::memset(buffer, '#', sizeof buffer);
        // At capacity 8, "abcdefgh" is cut to seven characters and leaves no room for an
        // extension, while "abcdef" leaves room for the dot alone.
        const std::size_t length = std::min(std::strlen(r.name), r.capacity - 1);
        std::memcpy(buffer, r.name, length);
        buffer[length] = '\0';
        add_default_extension(buffer, r.capacity, ".bas");
        EXPECT_STREQ(buffer, r.expected) << r.name;
        // The fill character just past the capacity must survive the call.
        EXPECT_EQ(buffer[r.capacity], '#') << r.name;
    }
}

TEST(shell_words, decimal_value_reads_blanks_a_sign_and_wrapping_digits) {
    struct row {
        const char* word;
        std::int16_t expected;
    };
    // Reading stops at the first character that does not fit, and no digits give 0. Large values
    // wrap to 16 bits: 40000 - 65536 is -25536, and 70000 - 65536 is 4464.
    const row rows[] = {
        {"120", 120}, {" \t-5", -5}, {"+7x", 7},       {"", 0},           {"-", 0},
        {"x12", 0},   {"12-20", 12}, {"32767", 32767}, {"40000", -25536}, {"70000", 4464},
    };
    for (const row& r : rows) EXPECT_EQ(decimal_value(r.word), r.expected) << '"' << r.word << '"';
}

}  // namespace
}  // namespace morvenix
