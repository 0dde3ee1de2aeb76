// The stream backend's transcript: what the console reports becomes plain lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"

namespace morvenix {
namespace {

// Feeds lists of console and DOS output reports to the stream backend and compares the text that
// reaches its sink with the expected lines. transcript_of starts the platform, sends the reports
// in order and shuts the platform down before it returns the text, since closing may add a last
// line feed. The sink appends to this shared string, so a test can still look at it after the
// shutdown.
std::string written;

// One console report: a character at a cell, a move to the start of a row, or dos output.
struct report {
    enum kind_t { put, line, dos } kind;
    std::int16_t row = 0, column = 0;
    std::string text;  // the characters (put, at consecutive columns) or the dos bytes
};

report at(std::int16_t row, std::int16_t column, std::string text) {
    return {report::put, row, column, std::move(text)};
}
report new_line(std::int16_t row, std::int16_t column) {
    return {report::line, row, column, {}};
}
report dos(std::string text) {
    return {report::dos, 0, 0, std::move(text)};
}

std::string transcript_of(const std::vector<report>& reports) {
    platform_init_backend(backend_kind::stream);
    written.clear();
    // Output may come in several pieces, so the sink appends. It needs no capture because the
    // string has namespace scope.
    platform.stream.sink = [](const char* data, std::size_t size) { written.append(data, size); };
    for (const report& r : reports) {
        switch (r.kind) {
            case report::put:
                // Each character is reported alone with its own column: "ab" at column 4 becomes
                // 'a' at 4 and 'b' at 5.
                for (std::size_t i = 0; i < r.text.size(); ++i)
                    transcript_char(
                        r.row, static_cast<std::int16_t>(r.column + static_cast<std::int16_t>(i)),
                        static_cast<std::uint8_t>(r.text[i]));
                break;
            case report::line:
                transcript_new_line(r.row, r.column);
                break;
            case report::dos:
                dos_write(r.text.data(), r.text.size());
                break;
        }
    }
    // Must come before the text is returned: it ends a line still open, so "a" becomes "a\n", and
    // adds nothing when nothing was written.
    platform_shutdown();
    return written;
}

TEST(platform_transcript, console_reports_become_lines) {
    struct transcript_case {
        const char* name;
        std::vector<report> reports;
        const char* expected;
    };
    // Gaps are filled by column: after "1" at column 0 the next column is 1, so "2" at column 8
    // needs seven blanks before it.
    const transcript_case cases[] = {
        {"a session",
         {at(0, 0, "Morvenix, Version 2.2"), new_line(1, 0), at(1, 0, "> print 2+3"),
          new_line(2, 0), at(2, 0, "5"), new_line(3, 0), at(3, 0, "> ")},
         "Morvenix, Version 2.2\n> print 2+3\n5\n> \n"},
        {"a move right on the row is blanks", {at(0, 0, "1"), at(0, 8, "2")}, "1       2\n"},
        {"another row starts an indented line", {at(0, 0, "ab"), at(5, 3, "c")}, "ab\n   c\n"},
        {"left of the last character starts a line",
         {at(0, 4, "ab"), at(0, 5, "c")},
         "    ab\n     c\n"},
        {"an empty line takes the character without a line feed",
         {at(0, 0, "a"), new_line(1, 0), at(7, 2, "b")},
         "a\n  b\n"},
        {"a new line at a window's left edge is indented to it",
         {at(0, 4, "a"), new_line(1, 4), at(1, 4, "b"), at(1, 7, "c"), new_line(2, 4),
          new_line(3, 4), at(3, 4, "d")},
         "    a\n    b  c\n\n    d\n"},
        {"the first character is indented to its column", {at(3, 2, "x")}, "  x\n"},
        {"dos bytes go out exactly",
         {dos("a\r\n"), dos("\x07"
                            "b")},
         "a\r\n\x07"
         "b\n"},
        {"console text after dos output is a line of its own",
         {dos("ab"), at(0, 3, "c")},
         "ab\n   c\n"},
        {"dos output ending a line leaves it empty", {dos("ab\n"), at(0, 0, "c")}, "ab\nc\n"},
        {"nothing written closes with nothing", {}, ""},
    };
    for (const transcript_case& c : cases)
        EXPECT_EQ(transcript_of(c.reports), c.expected) << c.name;
}

TEST(platform_transcript, shutdown_closes_once) {
    transcript_of({at(0, 0, "a")});
    // transcript_of has already shut the platform down once. The string is not cleared in between,
    // so a second closing line feed would show as "a\n\n".
    platform_shutdown();
    EXPECT_EQ(written, "a\n");
}

}  // namespace
}  // namespace morvenix
