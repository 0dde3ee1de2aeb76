// Immediate commands: the command_table, the readers of their arguments, the listing, and
// the commands that manage the program and the disk.
#include "shell/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/errors.h"
#include "base/host.h"
#include "base/program_text.h"
#include "compiler/lexer.h"
#include "compiler/listing.h"
#include "compiler/pcode.h"
#include "console/files.h"
#include "console/graphics.h"
#include "console/screen.h"
#include "platform/platform.h"
#include "resident/resident.h"
#include "shell/command_loop.h"
#include "shell/renumber.h"
#include "shell/runner.h"
#include "shell/shell_support.h"
#include "shell/standalone.h"
#include "shell/startup.h"

namespace morvenix {

constexpr std::array<command_row, 18> command_rows = std::to_array<command_row>({
    {"chdir", command_chdir},
    {"delete", command_delete},
    {"dis", command_dis},
    {"edit", command_edit},
    {"files", command_files},
    {"kill", command_kill},
    {"link", command_link},
    {"list", command_list},
    {"load", command_load},
    {"merge", command_merge},
    {"mkdir", command_mkdir},
    {"new", command_new},
    {"quit", command_quit},
    {"rem", command_rem},
    {"renum", command_renum},
    {"rmdir", command_rmdir},
    {"run", command_run},
    {"save", command_save},
});
static_assert(command_rows.size() == 18);
// The lexer bisects this table, and a command token's value is its row.
static_assert(std::is_sorted(command_rows.begin(), command_rows.end(),
                             [](const command_row& a, const command_row& b) {
                                 return std::string_view(a.name) < std::string_view(b.name);
                             }));
// A command token's value is the row of its word in the lexer's list.
static_assert(std::equal(command_rows.begin(), command_rows.end(), command_names.begin(),
                         command_names.end(), [](const command_row& r, const command_name& w) {
                             return std::string_view(r.name) == std::string_view(w.name);
                         }));

const std::array<command_row, 18> command_table = command_rows;

namespace {

constexpr char double_quote[] = "\"";
constexpr char nothing[] = "";
constexpr char blank_tab[] = " \t";
constexpr char blank_tab_comma[] = " \t,";
constexpr char dash[] = "-";

// A DOS directory or file function, given the path in host_data.
void dos_path_command(token& t, dos_function function) {
    char word[name_word_size];
    const std::int16_t length = read_argument(t, word, name_word_size);
    if (length == 0) report_error(error_syntax);
    // Longer than the host takes: no file has that name, and a cut one might.
    if (length >= PATH_MAX) report_error(error_not_found);
    registers regs;
    regs.ax = dos_ax(function);
    regs.host_data = word;
    interrupt(dos_interrupt, regs);
    // Whatever DOS reported, the user sees one message.
    if (regs.carry) report_error(error_not_found);
}

bool in_range(std::int16_t d, std::int16_t first, std::int16_t last) {
    return (first == -1 || d >= first) && (last == -1 || d <= last);
}

void load_or_merge(token& t, bool replace_program) {
    char word[name_word_size];
    if (read_argument(t, word, name_word_size) == 0) report_error(error_syntax);
    char path[host_path_size];
    if (!program_path(path, word)) report_error(error_cannot_open_file);
    file_handle file = open_for_reading(path);
    if (!file) report_error(error_cannot_open_file);
    // Only a file that opened replaces the program: a failed load leaves it as it was.
    if (replace_program) new_program();
    process_file(path, file.get());
}

}  // namespace

std::int16_t read_argument(token& t, char* out, std::int16_t size) {
    // A word is never longer than its buffer.
    return static_cast<std::int16_t>(
        field_scanner(t, out, size, double_quote, nothing, blank_tab, blank_tab_comma, nothing));
}

std::int16_t read_range_word(token& t, char* out, std::int16_t size) {
    return static_cast<std::int16_t>(
        field_scanner(t, out, size, double_quote, nothing, blank_tab, blank_tab, dash));
}

// Forms: nothing, n, n-, -m, n-m, with optional blanks around the '-'.
void read_range(token& t, std::int16_t& first, std::int16_t& last) {
    char word[argument_size];
    first = last = -1;
    if (read_range_word(t, word) == 0) return;
    if (std::strcmp(word, dash) != 0) {
        first = last = decimal_value(word);
        if (read_range_word(t, word) == 0) return;
        if (std::strcmp(word, dash) != 0) report_error(error_syntax);
    }
    last = read_argument(t, word) == 0 ? std::int16_t{-1} : decimal_value(word);
}

void write_listing(token& t, std::FILE* stream) {
    std::int16_t first = -1, last = -1;
    read_range(t, first, last);
    for (rewind_program(); line_text() != nullptr; advance()) {
        if (!in_range(display_number(), first, last)) continue;
        const std::int16_t number = line_number();
        if (number != 0) stream_printf(stream, "%d", number);
        stream_printf(stream, "%s", line_text());
    }
}

// Digits wrap in 16 bits, as every number of the interpreter does.
std::int16_t decimal_value(const char* word) {
    const char* p = word;
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    std::uint16_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(*p - '0'));
    if (negative) value = static_cast<std::uint16_t>(0u - value);
    return static_cast<std::int16_t>(value);
}

int end_session(int status) {
    graph_shutdown();
    // The files still open are closed here rather than by the exit, which would lose a failed
    // write without a word; the session then does not end as a success.
    const bool files_written = close_every_file();
    if (!files_written) {
        console_write(error_message(error_io));
        console_write("\n");
        if (status == 0) status = 1;
    }
    the_host().session_ending(status);
    platform_shutdown();
    return status;
}

void quit_interpreter() {
    std::exit(end_session(0));
}

void command_chdir(token& t) {
    dos_path_command(t, dos_function::change_directory);
}
void command_kill(token& t) {
    dos_path_command(t, dos_function::delete_file);
}
void command_mkdir(token& t) {
    dos_path_command(t, dos_function::make_directory);
}
void command_rmdir(token& t) {
    dos_path_command(t, dos_function::remove_directory);
}

// delete [range]: positions are counted as the walk goes, so that in unnumbered mode a
// range names the lines as they stood before anything was deleted.
void command_delete(token& t) {
    std::int16_t first = -1, last = -1;
    read_range(t, first, last);
    const bool numbered = base.settings.numbered_mode != 0;
    std::int16_t position = 0;
    rewind_program();
    while (line_text() != nullptr) {
        ++position;
        const std::int16_t d = numbered ? line_number() : position;
        if (in_range(d, first, last))
            delete_cursor_line();
        else
            advance();
    }
}

// dis [range]
void command_dis(token& t) {
    // Inside a whole-program compile the code so far is listed as it stands.
    if (is_modified() != 0 && shell.runner.compile_depth == 0) {
        compile_modified_program();
        check_open_loops();
        resolve_line_targets(true);
        // The fresh compile must not make the immediate line run the program.
        clear_run_start();
    }
    std::int16_t first = -1, last = -1;
    read_range(t, first, last);
    list_pcode(first, last);
}

void command_files(token&) {}

void command_list(token& t) {
    write_listing(t, stdout);
}

void command_load(token& t) {
    load_or_merge(t, true);
}
void command_merge(token& t) {
    load_or_merge(t, false);
}

void command_new(token&) {
    new_program();
}

// Resident, quit can only come in a pop-up: the interpreter leaves memory and the
// interrupted program goes on, unless another program now sits on one of its vectors.
void command_quit(token&) {
    if (resident.resident != 0) {
        graph_shutdown();
        remove_resident();
        report_error(error_cannot_terminate);
    }
    quit_interpreter();
}

// rem: the rest of the line, statements after ':' included, is not read.
void command_rem(token& t) {
    const char* p = t.next_char;
    while (*p != '\0' && *p != '\n') ++p;
    t.next_char = p;
}

// save name [range]: the name stops before a '-', which starts the range.
void command_save(token& t) {
    char word[name_word_size];
    if (read_range_word(t, word, name_word_size) == 0) report_error(error_syntax);
    char path[host_path_size];
    if (!make_path(path, word, ".bas")) report_error(error_cannot_open_file);
    replacement_file file{path, 0666, 0};
    if (file.get() == nullptr) report_error(error_cannot_open_file);
    write_listing(t, file.get());
    if (!file.commit()) report_error(error_io);
}

}  // namespace morvenix
