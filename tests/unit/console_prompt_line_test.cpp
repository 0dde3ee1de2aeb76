// The command prompt's editor fed through the type-ahead ring (editing in place, wrapping
// and scrolling, recall), and the history file it keeps: its bound, its rules, its mode,
// and the files it must leave alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/host.h"
#include "console/keyboard.h"
#include "console/prompt_line.h"
#include "console/screen.h"
#include "fixture.h"
#include "shell/startup.h"

namespace morvenix {
namespace {

using testing::error_of;
using testing::ring_empty;
using testing::row_text;
using testing::type_key;
using testing::type_keys;

constexpr std::uint16_t up = 0x4800, down = 0x5000, left = 0x4B00, right = 0x4D00, home = 0x4700,
                        end = 0x4F00, del = 0x5300;

// Keys as the ring takes them: text, or a code of a key without a character.
struct key {
    std::string text;
    std::uint16_t code = 0;
    key(const char* t) : text(t) {}
    key(std::uint16_t c) : code(c) {}
};

void type(const std::vector<key>& keys) {
    for (const key& k : keys) {
        if (k.text.empty())
            type_key(k.code);
        else
            type_keys(k.text);
    }
}

class console_prompt_line : public ::testing::Test {
protected:
    void SetUp() override {
        testing::fresh_console();
        console.prompt_line = prompt_line_state{};
        console.prompt_line.started = true;  // no history file unless a test gives one
    }
    void TearDown() override {
        console.prompt_line = prompt_line_state{};
        connect_layers();
    }

    static std::string edit(const std::vector<key>& keys, std::int16_t limit = 256,
                            bool ctrl_d_ends = true) {
        type(keys);
        std::vector<char> buffer(static_cast<std::size_t>(limit) + 2, '#');
        read_prompt_line(buffer.data(), limit, ctrl_d_ends);
        EXPECT_TRUE(ring_empty());
        return buffer.data();
    }
};

TEST_F(console_prompt_line, keys_edit_the_line_in_place) {
    struct row {
        std::vector<key> keys;
        std::int16_t limit;
        std::string line, screen;  // what the command loop gets; row 0 after Enter
    };
    const row cases[] = {
        {{"abc", left, left, "X", "\r"}, 256, "aXbc\n", "aXbc    "},
        {{"abc", home, del, "\r"}, 256, "bc\n", "bc      "},
        {{"abc", home, "X", end, "Y", "\r"}, 256, "XabcY\n", "XabcY   "},
        {{"abc", left, "\b", "\r"}, 256, "ac\n", "ac      "},
        // Backspace at the start, Delete at the end, Left and Right past the ends: refused.
        {{"ab", home, "\b", left, end, del, right, "\r"}, 256, "ab\n", "ab      "},
        {{"abcdef", home, del, del, del, "\r"}, 256, "def\n", "def     "},
        {{"abc", left, "\x1b", "z\r"}, 256, "z\n", "z       "},
        {{"abc", left, "\x15", "z\r"}, 256, "z\n", "z       "},  // Ctrl-U
        // At the limit a key is refused wherever the cursor is.
        {{"abcd", home, "X", "\r"}, 3, "abc\n", "abc     "},
        {{"a\tb", left, "\x7f", "\r"},
         256,
         "a\t\x7f"
         "b\n",
         "a\t\x7f"
         "b    "},
        // Ctrl-D ends the session only on an empty line; elsewhere it is typed.
        {{"a\x04\r"}, 256, "a\x04\n", "a\x04      "},
        {{"\r"}, 256, "\n", "        "},
        {{0x3B00, 0x7300, "q\r"}, 256, "q\n", "q       "},  // F1, Ctrl-Left
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.line);
        testing::fresh_console();
        EXPECT_EQ(edit(c.keys, c.limit), c.line);
        EXPECT_EQ(row_text(0, 0, 8), c.screen);
        EXPECT_EQ(console.screen.cursor_row, 1);
        EXPECT_EQ(console.screen.cursor_column, 0);
    }
}

// What the user sees while the editor waits for its next key: once the typed keys are all
// read, the keyboard service takes a look at the text area and answers with Enter.
struct waiting_look {
    std::int16_t top = 0, bottom = 0;
    std::vector<std::string> rows;
    std::int16_t row = -1, column = -1;
    std::uint32_t previous = 0;
};
waiting_look look;

void look_then_enter(registers& regs) {
    if (regs.ah() != 0x00 || !ring_empty() || look.row >= 0) {
        call_vector(look.previous, regs);
        return;
    }
    for (std::int16_t r = look.top; r <= look.bottom; ++r) look.rows.push_back(row_text(r, 10, 5));
    look.row = console.screen.cursor_row;
    look.column = console.screen.cursor_column;
    regs.ax = 0x1C0D;
}

// A text area five columns wide (10 to 14): the line wraps at its edge as typed text does,
// and the area scrolls when the line outgrows its bottom.
TEST_F(console_prompt_line, a_long_line_wraps_and_scrolls_within_the_text_area) {
    struct row {
        std::int16_t top, bottom;  // text area rows, inclusive; the prompt on the last
        std::vector<key> keys;
        std::string line;
        std::vector<std::string> rows;  // from the area's top row, before Enter
        std::int16_t cursor_row, cursor_column;
    };
    const row cases[] = {
        // From column 12: "abc" on the prompt's row, the rest below; X goes in at the start.
        {0, 24, {"abcdefg", home, "X"}, "Xabcdefg\n", {"> Xab", "cdefg", "     "}, 0, 13},
        // Deleting near the start pulls the next row's text back and blanks what is left.
        {0, 24, {"abcdefg", home, del, del}, "cdefg\n", {"> cde", "fg   ", "     "}, 0, 12},
        // Two rows, the prompt on the lower: the area scrolls once, the prompt with it, and
        // again when an insertion pushes the end past the bottom.
        {3, 4, {"abcdefg", home}, "abcdefg\n", {"> abc", "defg "}, 3, 12},
        {3, 4, {"abcdefg", left, left, "X"}, "abcdeXfg\n", {"deXfg", "     "}, 3, 13},
        // The start scrolled away comes back when the cursor goes there.
        {3, 4, {"abcdefgh", home}, "abcdefgh\n", {"  abc", "defgh"}, 3, 12},
        {3, 3, {"abcdefg"}, "abcdefg\n", {"defg "}, 3, 14},
        {3, 3, {"abcdefg", home}, "abcdefg\n", {"  abc"}, 3, 12},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.line);
        testing::fresh_console();
        set_window_edge(window_edge::left, 10);
        set_window_edge(window_edge::right, 14);
        set_window_edge(window_edge::top, c.top);
        set_window_edge(window_edge::bottom, c.bottom);
        set_cursor(c.top == 0 ? 0 : c.bottom, 10);
        console_write("> ");
        look = waiting_look{};
        look.top = c.top;
        look.bottom = static_cast<std::int16_t>(c.top + std::ssize(c.rows) - 1);
        look.previous = get_vector(0x16);
        set_vector(0x16, register_handler(look_then_enter));
        EXPECT_EQ(edit(c.keys), c.line);
        EXPECT_EQ(look.rows, c.rows);
        EXPECT_EQ(look.row, c.cursor_row);
        EXPECT_EQ(look.column, c.cursor_column);
    }
}

TEST_F(console_prompt_line, up_and_down_bring_back_earlier_lines) {
    struct row {
        std::vector<key> keys;
        std::int16_t limit;
        std::string line;
    };
    const row cases[] = {
        {{up, "\r"}, 256, "print 22\n"},
        {{up, up, "\r"}, 256, "print 1\n"},
        {{up, up, up, "\r"}, 256, "print 1\n"},           // nothing older: refused
        {{"ty", up, up, down, down, "\r"}, 256, "ty\n"},  // back to the line being typed
        {{down, "\r"}, 256, "\n"},                        // nothing newer: refused
        {{up, "\b3", home, "x", "\r"}, 256, "xprint 23\n"},
        {{up, left, left, del, "\r"}, 256, "print 2\n"},
        {{up, "\r"}, 5, "print\n"},  // a line longer than the limit comes back cut
        {{"abc", up, "\x1b", down, "\r"}, 256, "abc\n"},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.line);
        testing::fresh_console();
        console.prompt_line.history = {"print 1", "print 22"};
        EXPECT_EQ(edit(c.keys, c.limit), c.line);
        // Editing a line brought back leaves the history's copy as it was.
        EXPECT_EQ(console.prompt_line.history[1], "print 22");
        const std::string entered = c.line.substr(0, c.line.size() - 1);
        EXPECT_EQ(console.prompt_line.history.back(), entered.empty() ? "print 22" : entered);
    }
}

struct session_ended {};

TEST_F(console_prompt_line, ctrl_d_on_an_empty_line_ends_the_session_and_ctrl_c_breaks) {
    static host ending;
    ending = the_host();
    ending.machine.input_ended = [] { throw session_ended{}; };
    install_host(ending);
    char buffer[258];
    type_keys("\x04");
    EXPECT_THROW(read_prompt_line(buffer, 256, true), session_ended);
    // Where Ctrl-D cannot end the session (a pop-up), it is typed.
    EXPECT_EQ(edit({"\x04\r"}, 256, false), "\x04\n");

    testing::fresh_console();
    type({"abc", left, left, "\x03", "zz"});
    EXPECT_EQ(error_of([&] { read_prompt_line(buffer, 256, true); }), error_break);
    EXPECT_TRUE(ring_empty());
    // The message that follows goes after the line, not into it.
    EXPECT_EQ(row_text(0, 0, 8), "abcBreak");
}

TEST(console_prompt_history, lines_are_kept_once_and_never_blank) {
    std::vector<std::string> history;
    struct row {
        const char* line;
        bool kept;
    };
    const row cases[] = {
        {"print 1", true}, {"print 1", false}, {"", false},        {"  \t ", false},
        {"run", true},     {"print 1", true},  {" print 1", true},
    };
    for (const row& c : cases) EXPECT_EQ(remember_line(history, c.line), c.kept) << c.line;
    EXPECT_EQ(history, (std::vector<std::string>{"print 1", "run", "print 1", " print 1"}));

    history.clear();
    for (std::size_t i = 0; i < history_capacity + 20; ++i)
        remember_line(history, "line " + std::to_string(i));
    ASSERT_EQ(history.size(), history_capacity);
    EXPECT_EQ(history.front(), "line 20");
    EXPECT_EQ(history.back(), "line 519");
}

class console_history_file : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/morvenix-history-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
        path = folder + "/" + history_file_name;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    std::string folder, path;
};

TEST_F(console_history_file, lines_are_added_to_the_file_it_makes_private) {
    const mode_t old_mask = ::umask(0);
    EXPECT_TRUE(write_history_line(path, "print 1"));
    ::umask(old_mask);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    EXPECT_TRUE(write_history_line(path, "print 1"));  // the same line again: not added
    EXPECT_TRUE(write_history_line(path, "   "));
    // Another session's line since this one started stays before this one's next.
    put(path, contents(path) + "from elsewhere\n");
    EXPECT_TRUE(write_history_line(path, "run"));
    EXPECT_EQ(contents(path), "print 1\nfrom elsewhere\nrun\n");
    EXPECT_EQ(read_history_file(path),
              (std::vector<std::string>{"print 1", "from elsewhere", "run"}));
    EXPECT_TRUE(read_history_file(folder + "/none").empty());
}

TEST_F(console_history_file, the_file_keeps_only_its_newest_lines) {
    std::string text;
    for (std::size_t i = 0; i < history_capacity + 100; ++i) text += "l" + std::to_string(i) + "\n";
    put(path, text);
    std::vector<std::string> lines = read_history_file(path);
    ASSERT_EQ(lines.size(), history_capacity);
    EXPECT_EQ(lines.front(), "l100");
    EXPECT_TRUE(write_history_line(path, "new"));
    lines = read_history_file(path);
    ASSERT_EQ(lines.size(), history_capacity);
    EXPECT_EQ(lines.front(), "l101");
    EXPECT_EQ(lines.back(), "new");

    // A file far bigger than any history is read from its end, from a whole line on.
    put(path, std::string(400'000, 'x') + "\nlast\n");
    EXPECT_EQ(read_history_file(path), std::vector<std::string>{"last"});
}

// What is not a regular file of the user's own at the path is neither read, written nor
// waited for: a link (its target stays as it was), a folder, a FIFO, a file locked by a
// session that does not let go.
TEST_F(console_history_file, what_is_not_a_plain_file_is_left_alone) {
    const std::string target = folder + "/target";
    put(target, "secret\n");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_TRUE(read_history_file(path).empty());
    EXPECT_FALSE(write_history_line(path, "print 1"));
    EXPECT_EQ(contents(target), "secret\n");
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));

    const std::string dangling = folder + "/dangling";
    ASSERT_EQ(::symlink((folder + "/made").c_str(), dangling.c_str()), 0);
    EXPECT_FALSE(write_history_line(dangling, "print 1"));
    EXPECT_NE(::access((folder + "/made").c_str(), F_OK), 0);

    const std::string sub = folder + "/sub", fifo = folder + "/fifo";
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& other : {sub, fifo}) {
        EXPECT_TRUE(read_history_file(other).empty()) << other;
        EXPECT_FALSE(write_history_line(other, "print 1")) << other;
    }

    const std::string locked = folder + "/locked";
    put(locked, "kept\n");
    const int holder = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(write_history_line(locked, "print 1"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ::close(holder);
    EXPECT_EQ(contents(locked), "kept\n");
}

// The first prompt reads the history from $HOME, and each line entered is written there.
TEST_F(console_history_file, the_prompt_keeps_its_history_in_the_home_folder) {
    testing::fresh_console();
    put(path, "print 1\n");
    const char* old_home = std::getenv("HOME");
    const std::string saved = old_home != nullptr ? old_home : "";
    ::setenv("HOME", folder.c_str(), 1);
    console.prompt_line = prompt_line_state{};
    type({up, "0\r"});
    char buffer[258];
    read_prompt_line(buffer, 256, true);
    if (old_home != nullptr)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
    console.prompt_line = prompt_line_state{};
    EXPECT_STREQ(buffer, "print 10\n");
    EXPECT_EQ(contents(path), "print 1\nprint 10\n");
}

}  // namespace
}  // namespace morvenix
