// The program text store: ordering, text buffers, the cursor and the lookups by number.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/program_text.h"
#include "shell/startup.h"

namespace morvenix {
namespace {

// Exercises the program text store through free functions that work on one shared program and one
// shared cursor. The fixture empties the program and sets numbered mode before and after a test,
// so lines left by one cannot reach the next. Tests fill the store, place the cursor by seeking,
// rewinding or storing, and then read the line it stands on. The listing helper walks that same
// cursor off the end, so a test that needs a current line has to place it again afterwards.
class shell_program_text : public ::testing::Test {
protected:
    void SetUp() override {
        clear_program();
        // Starting from 0 means a later 1 can only come from the store operation under test.
        set_modified(0);
        base.settings.numbered_mode = 1;
    }
    void TearDown() override {
        clear_program();
        base.settings.numbered_mode = 1;
    }

    // The walk every listing makes: number and text of each line in program order.
    static std::vector<std::string> listing() {
        std::vector<std::string> lines;
        for (rewind_program(); line_text() != nullptr; advance())
            lines.push_back(std::to_string(line_number()) + line_text());
        return lines;
    }
};

TEST_F(shell_program_text, store_line_keeps_ascending_order_and_replaces_equal_numbers) {
    store_line(" c\n", 30);
    store_line(" a\n", 10);
    store_line(" b\n", 20);
    store_line(" a2\n", 10);
    EXPECT_EQ(listing(), (std::vector<std::string>{"10 a2\n", "20 b\n", "30 c\n"}));
    EXPECT_EQ(is_modified(), 1);
}

// Renumbering past 32767 leaves numbers that read as negative; they stay after 32767 and
// can still be found, replaced and deleted by number.
TEST_F(shell_program_text, wrapped_numbers_sort_after_32767) {
    // -32759 is 32777 in 16 bits (32777 - 65536), so the expected order is that of the unsigned
    // values: 5, 32767, 32777.
    store_line(" big\n", 32767);
    store_line(" wrapped\n", -32759);
    store_line(" small\n", 5);
    EXPECT_EQ(listing(),
              (std::vector<std::string>{"5 small\n", "32767 big\n", "-32759 wrapped\n"}));
    ASSERT_NE(find_line(-32759), nullptr);
    delete_line(-32759);
    EXPECT_EQ(find_line(-32759), nullptr);
}

TEST_F(shell_program_text, replacing_reuses_a_buffer_that_fits) {
    store_line(" a fairly long text\n", 10);
    // The record pointer is kept across both replacements, so the test also relies on the record
    // staying in place while its text changes.
    const source_line* line = find_line(10);
    const std::int16_t long_capacity = line->capacity;
    const char* const long_buffer = line->text;

    store_line(" short\n", 10);
    EXPECT_EQ(line->text, long_buffer);
    EXPECT_EQ(line->capacity, long_capacity);
    EXPECT_STREQ(line->text, " short\n");

    // With the terminating zero this needs six bytes more than the buffer holds, which forces a
    // larger one; its capacity is then exactly the length plus one.
    const std::string longer(static_cast<std::size_t>(long_capacity) + 5, 'x');
    store_line(longer.c_str(), 10);
    EXPECT_EQ(line->capacity, static_cast<std::int16_t>(longer.size() + 1));
    EXPECT_EQ(line->text, longer);
}

TEST_F(shell_program_text, deleting_a_missing_line_changes_nothing) {
    store_line(" a\n", 10);
    set_modified(0);
    const std::uint32_t revision = base.program_text.revision;
    delete_line(15);
    EXPECT_EQ(is_modified(), 0);
    EXPECT_EQ(base.program_text.revision, revision);
    delete_line(10);
    EXPECT_EQ(is_modified(), 1);
    EXPECT_EQ(base.program_text.first, nullptr);
}

// A walk that deletes as it goes must never be left holding a released line.
TEST_F(shell_program_text, deleting_the_cursor_line_moves_the_cursor_on) {
    store_line(" a\n", 10);
    store_line(" b\n", 20);
    store_line(" c\n", 30);
    ASSERT_EQ(seek_line(20), 1);
    delete_line(20);
    EXPECT_EQ(line_number(), 30);
    EXPECT_EQ(delete_cursor_line(), 0);
    EXPECT_EQ(line_text(), nullptr);
    EXPECT_EQ(listing(), (std::vector<std::string>{"10 a\n"}));
}

TEST_F(shell_program_text, store_append_follows_the_cursor_or_goes_to_the_front) {
    store_append("one\n", 0);
    store_append("two\n", 0);
    // The second append went behind the first because storing moved the cursor; without a cursor
    // the next line goes to the front.
    forget_cursor();
    store_append("zero\n", 0);
    EXPECT_EQ(listing(), (std::vector<std::string>{"0zero\n", "0one\n", "0two\n"}));
}

TEST_F(shell_program_text, display_number_is_the_position_in_unnumbered_mode) {
    store_append("a\n", 0);
    store_append("b\n", 70);
    store_append("c\n", 0);
    base.settings.numbered_mode = 0;
    // The last append left the cursor on the third line.
    EXPECT_EQ(display_number(), 3);
    ASSERT_EQ(seek_line(70), 1);
    EXPECT_EQ(display_number(), 2);
    base.settings.numbered_mode = 1;
    EXPECT_EQ(display_number(), 70);
    forget_cursor();
    EXPECT_EQ(display_number(), -1);
}

TEST_F(shell_program_text, lookups_by_number_pass_over_unnumbered_lines) {
    store_append("x\n", 0);
    store_append("y\n", 40);
    rewind_program();
    // The unnumbered line gets a nonzero tag, so the 0 read for number 0 shows that it was passed
    // over.
    set_line_tag(7);
    advance();
    set_line_tag(9);
    EXPECT_EQ(tag_of_line(0), 0);
    EXPECT_EQ(tag_of_line(40), 9);
    EXPECT_EQ(tag_of_line(41), 0);
    EXPECT_EQ(find_line(0), nullptr);
    // Marking overwrites the tag 9 with the line's own number, 40.
    EXPECT_EQ(mark_target(40), 1);
    EXPECT_EQ(tag_of_line(40), 40);
    EXPECT_EQ(mark_target(0), 0);
}

TEST_F(shell_program_text, advancing_past_the_last_line_leaves_no_cursor) {
    store_line(" a\n", 10);
    ASSERT_EQ(rewind_program(), 1);
    EXPECT_EQ(advance(), 0);
    EXPECT_EQ(line_text(), nullptr);
    EXPECT_EQ(advance(), 0);
    EXPECT_EQ(line_number(), -1);
    EXPECT_EQ(line_tag(), -1);
    EXPECT_EQ(set_line_text("z\n"), 0);
    EXPECT_EQ(set_line_number(5), 0);
}

}  // namespace
}  // namespace morvenix
