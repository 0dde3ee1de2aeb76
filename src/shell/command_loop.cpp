// The command loop: every line of every source is read, classified, and stored or run here,
// and every untrapped error comes back here to go on with the next line.
#include "shell/command_loop.h"

#include <cstring>

#include "base/errors.h"
#include "base/program_text.h"
#include "compiler/lexer.h"
#include "compiler/pcode.h"
#include "console/keyboard.h"
#include "console/prompt_line.h"
#include "console/screen.h"
#include "engine/program_code.h"
#include "engine/run_loop.h"
#include "platform/platform.h"
#include "resident/resident.h"
#include "shell/runner.h"
#include "shell/shell_support.h"
#include "shell/startup.h"

namespace morvenix {

namespace {

constexpr std::int16_t read_limit = 256;
constexpr char prompt[] = "> ";

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A stored line always ends with its line feed, also the last line of a file that has none
// and the first piece of an overlong one: list and save would otherwise run it into the
// next line. The buffer holds a line feed and a zero beyond the longest read.
char* with_line_feed(char* text) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || text[length - 1] != '\n') {
        text[length] = '\n';
        text[length + 1] = '\0';
    }
    return text;
}

// Stores, deletes or runs one line; false when the stream is exhausted.
bool handle_line(std::FILE* stream, char* line_buffer) {
    std::int16_t number = 0;
    char* rest = nullptr;
    switch (classify_line(stream, line_buffer, number, rest)) {
        case LINE_EOF:
            return false;
        case LINE_APPEND:
            store_append(with_line_feed(rest), number);
            break;
        case LINE_STORE:
            store_line(with_line_feed(rest), number);
            break;
        case LINE_DELETE:
            delete_line(number);
            break;
        case LINE_IMMEDIATE:
            run_immediate(line_buffer);
            break;
        default:
            break;
    }
    return true;
}

// An immediate line run from a file read during a whole-program compile (a stored load or
// merge) is compiled over the code being built, so that compile is abandoned; the inner
// line itself is compiled as an ordinary immediate line.
class nested_immediate {
public:
    nested_immediate() : m_outer_compiling(shell.runner.compiling_program) {
        shell.runner.compiling_program = false;
    }
    ~nested_immediate() {
        if (!m_outer_compiling) return;
        shell.runner.compiling_program = true;
        shell.runner.compile_abandoned = true;
    }
    nested_immediate(const nested_immediate&) = delete;
    nested_immediate& operator=(const nested_immediate&) = delete;

private:
    bool m_outer_compiling;
};

// Whatever way the line ends, nothing is left marked to run.
class run_start_reset {
public:
    run_start_reset() = default;
    ~run_start_reset() { clear_run_start(); }
    run_start_reset(const run_start_reset&) = delete;
    run_start_reset& operator=(const run_start_reset&) = delete;
};

}  // namespace

void process_file(const char*, std::FILE* stream) {
    const saved_value depth(shell.command_loop.file_depth,
                            static_cast<std::int16_t>(shell.command_loop.file_depth + 1));
    const saved_value file_start(shell.command_loop.at_file_start, stream != stdin);
    char line_buffer[line_buffer_size];
    for (;;) {
        // The recovery point of this activation: an error abandons the line and the loop
        // reads the next one; enclosing activations keep their own try blocks.
        try {
            if (!handle_line(stream, line_buffer)) return;
        } catch (const command_return&) {
        }
    }
}

std::int16_t classify_line(std::FILE* stream, char* buffer, std::int16_t& number, char*& rest) {
    const bool console_stream = stream == stdin;
    if (console_stream) console_write(prompt);
    number = 0;
    rest = buffer;
    // On a drawn screen the prompt has an editor of its own, with the history; DOS reads
    // the line itself in dos mode. In a pop-up, Ctrl-D would end the user's shell as well.
    if (console_stream && platform_draws_screen() && console.screen.output_mode != mode_dos)
        read_prompt_line(buffer, read_limit, !resident.popup_active);
    else if (stream_gets(buffer, read_limit, stream) == nullptr)
        return LINE_EOF;
    // A program file made executable names its interpreter on its first line.
    const bool first_line = shell.command_loop.at_file_start;
    shell.command_loop.at_file_start = false;
    if (first_line && buffer[0] == '#' && buffer[1] == '!') return LINE_EMPTY;

    char* const start = buffer;
    char* p = start;
    while (is_blank(*p)) ++p;
    if (*p == '\n' || *p == '\0') return LINE_EMPTY;

    std::int32_t value = 0;
    for (; is_digit(*p); ++p)
        if (value <= max_line_number) value = value * 10 + (*p - '0');
    rest = p;
    const bool numbered = base.settings.numbered_mode != 0;
    // Only a number that becomes a line number is checked: an unnumbered console line is
    // executed whole, its leading digits included.
    if (value > max_line_number && (numbered || !console_stream)) {
        set_current_line(-1);
        report_error(error_syntax);
    }
    number = static_cast<std::int16_t>(value);

    if (numbered) {
        if (number == 0) return LINE_IMMEDIATE;
        while (is_blank(*p) || *p == '\n') ++p;
        return *p != '\0' ? LINE_STORE : LINE_DELETE;
    }
    if (number == 0) rest = start;
    if (console_stream) return LINE_IMMEDIATE;
    token t;
    start_token(t, rest);
    return next_token(t) == command_word ? LINE_IMMEDIATE : LINE_APPEND;
}

void run_immediate(const char* line) {
    const nested_immediate nested;
    const run_start_reset reset;
    token t;
    start_token(t, line);
    set_current_line(-1);
    discard_immediate_code();
    forget_cursor();
    compile_line(t);
    if (start_immediate_code() == -1) return;
    run_program();
}

}  // namespace morvenix
