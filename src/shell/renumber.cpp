// renum [start [step]]: new evenly spaced numbers with the targets of goto, gosub and resume
// rewritten; a start of 0 takes the numbers off every line that nothing jumps to.
#include "shell/renumber.h"

#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "base/program_text.h"
#include "compiler/lexer.h"
#include "console/screen.h"
#include "shell/commands.h"
#include "shell/startup.h"

namespace morvenix {

namespace {

constexpr std::int16_t default_start = 100;
constexpr std::int16_t default_step = 10;
// Longer than any stored line, so a word is never cut (a cut word would be lost from the
// rewritten text).
constexpr std::int16_t word_size = argument_size;
constexpr std::size_t output_size = 256;

constexpr char nothing[] = "";
constexpr char double_quote[] = "\"";
constexpr char word_singles[] = " \t:";

// Words and single blanks, tabs and colons: together they give back the text up to its
// new line, a quoted string staying one word with its quotes.
std::int16_t read_line_word(token& t, char* out) {
    return static_cast<std::int16_t>(
        field_scanner(t, out, word_size, nothing, double_quote, nothing, nothing, word_singles));
}

bool is_jump_word(const char* word) {
    const auto length = static_cast<std::int16_t>(std::strlen(word));
    return compare_folded(word, length, "goto") == 0 ||
           compare_folded(word, length, "gosub") == 0 ||
           compare_folded(word, length, "resume") == 0;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool ends_target(char c) {
    return c == '\0' || c == '\n' || c == ':';
}
bool ends_item(char c) {
    return ends_target(c) || is_blank(c) || c == ',';
}

void warn_undefined() {
    console_printf("Undefined line number in %d\n", line_tag());
}

// The text of a rewritten line. It holds what fits in the 256 bytes of a line and notes
// whether anything did not fit; the new line at the end always finds room.
class output_text {
public:
    void append(const char* text, std::size_t length) {
        const std::size_t room = output_size - 2 - m_length;
        const std::size_t taken = length < room ? length : room;
        std::memcpy(m_text + m_length, text, taken);
        m_length += taken;
        m_overflow = m_overflow || taken < length;
    }
    bool overflow() const { return m_overflow; }
    void append(const char* text) { append(text, std::strlen(text)); }
    const char* finish() {
        m_text[m_length++] = '\n';
        m_text[m_length] = '\0';
        return m_text;
    }

private:
    char m_text[output_size] = {};
    std::size_t m_length = 0;
    bool m_overflow = false;
};

// The targets after a jump word: one number, or the comma-separated list of ON ... GOTO.
// Every item goes to `item` with its text and decimal value; the blanks and commas between
// items go to `separator` exactly as written. The list ends at a blank, tab, colon or the
// end of the line that no comma follows.
template <class Item, class Separator>
void walk_targets(token& t, Item&& item, Separator&& separator) {
    const char* p = t.next_char;
    for (;;) {
        const char* const start = p;
        while (!ends_item(*p)) ++p;
        const auto length = static_cast<std::size_t>(p - start);
        if (length != 0) {
            char word[word_size];
            const std::size_t kept = length < sizeof word - 1 ? length : sizeof word - 1;
            std::memcpy(word, start, kept);
            word[kept] = '\0';
            item(start, length, decimal_value(word));
        }
        const char* q = p;
        while (is_blank(*q)) ++q;
        if (*q != ',') break;
        ++q;
        while (is_blank(*q)) ++q;
        separator(p, static_cast<std::size_t>(q - p));
        p = q;
        if (ends_target(*p)) break;
    }
    t.next_char = p;
}

// A jump word with no target (RESUME alone, at the end of the line or before ':') leaves
// the text after it exactly as it was; otherwise the target starts after the blanks.
bool has_target(token& t) {
    const char* p = t.next_char;
    while (is_blank(*p)) ++p;
    if (ends_target(*p)) return false;
    t.next_char = p;
    return true;
}

// Numbers past 32767 would wrap to negative ones that no line can be typed with: the
// command is refused before anything changes.
void assign_new_numbers(std::int16_t start, std::int16_t step) {
    std::int32_t last = start;
    for (rewind_program(); line_text() != nullptr; advance()) {
        if (last > max_line_number) report_error(error_syntax);
        last += step;
    }
    std::int32_t number = start;
    for (rewind_program(); line_text() != nullptr; advance()) {
        set_line_tag(static_cast<std::int16_t>(number));
        number += step;
    }
}

// Rewrites one line's targets when `apply` is set; either way tells whether the new text
// fits in a line, so that a walk without `apply` can check every line before any changes.
bool rewrite_targets(const char* text, bool apply) {
    token t;
    start_token(t, text);
    output_text out;
    bool changed = false;
    char word[word_size];
    while (read_line_word(t, word) != 0) {
        out.append(word);
        if (!is_jump_word(word) || !has_target(t)) continue;
        // The blanks between the word and its target become exactly one.
        out.append(" ");
        changed = true;
        walk_targets(
            t,
            [&out, apply](const char* item, std::size_t length, std::int16_t value) {
                const std::int16_t renumbered = tag_of_line(value);
                if (renumbered == 0) {
                    if (value != 0 && apply) warn_undefined();
                    out.append(item, length);
                    return;
                }
                char number[8];
                std::snprintf(number, sizeof number, "%d", renumbered);
                out.append(number);
            },
            [&out](const char* text, std::size_t length) { out.append(text, length); });
    }
    if (changed && apply) set_line_text(out.finish());
    return !out.overflow();
}

void renumber(std::int16_t start, std::int16_t step) {
    assign_new_numbers(start, step);
    // A line that grows past the line length would lose its end: refused as a whole.
    for (rewind_program(); line_text() != nullptr; advance())
        if (!rewrite_targets(line_text(), false)) report_error(error_syntax);
    for (rewind_program(); line_text() != nullptr; advance()) rewrite_targets(line_text(), true);
}

void mark_targets(const char* text) {
    token t;
    start_token(t, text);
    char word[word_size];
    while (read_line_word(t, word) != 0) {
        if (!is_jump_word(word) || !has_target(t)) continue;
        walk_targets(
            t,
            [](const char*, std::size_t, std::int16_t value) {
                if (value != 0 && mark_target(value) == 0) warn_undefined();
            },
            [](const char*, std::size_t) {});
    }
}

void remove_numbers() {
    for (rewind_program(); line_text() != nullptr; advance()) set_line_tag(0);
    for (rewind_program(); line_text() != nullptr; advance()) mark_targets(line_text());
}

}  // namespace

void command_renum(token& t) {
    char word[argument_size];
    std::int16_t start = default_start;
    std::int16_t step = default_step;
    if (read_argument(t, word) != 0) {
        start = decimal_value(word);
        if (start < 0) report_error(error_syntax);
    }
    if (read_argument(t, word) != 0) {
        step = decimal_value(word);
        if (step < 1) report_error(error_syntax);
    }
    // The mode changes only once the numbers are sure: a refused renum leaves it as it was.
    if (start == 0) {
        remove_numbers();
        base.settings.numbered_mode = 0;
    } else {
        renumber(start, step);
        base.settings.numbered_mode = 1;
    }
    for (rewind_program(); line_text() != nullptr; advance()) set_line_number(line_tag());
}

}  // namespace morvenix
