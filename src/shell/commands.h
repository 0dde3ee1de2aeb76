#pragma once
// Immediate commands: words of command_table, run while their line is being compiled.
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace morvenix {

struct token;

using command_handler = void (*)(token& t);
struct command_row {
    const char* name;
    command_handler handler;
};
extern const std::array<command_row, 18> command_table;

constexpr std::int16_t argument_size = 258;
// A word that names a file has room for any name the host takes and one byte more, so that
// a longer name shows as one and is refused whole instead of cut.
constexpr std::int16_t name_word_size = PATH_MAX + 1;
// Word readers over the rest of the command line; out holds `size` bytes.
std::int16_t read_argument(token& t, char* out, std::int16_t size = argument_size);
std::int16_t read_range_word(token& t, char* out, std::int16_t size = argument_size);
void read_range(token& t, std::int16_t& first, std::int16_t& last);
void write_listing(token& t, std::FILE* stream);
// The decimal reading of command words: blanks, one sign, digits.
std::int16_t decimal_value(const char* word);

// What quit does before the process ends: the graphics server shut down, the files closed,
// the screen left. Returns the status to end with: `status`, or 1 for 0 when a file's data
// did not land.
int end_session(int status);
// Ends the interpreter as quit does (status 0).
[[noreturn]] void quit_interpreter();

void command_chdir(token& t);
void command_delete(token& t);
void command_dis(token& t);
void command_edit(token& t);
void command_files(token& t);
void command_kill(token& t);
void command_list(token& t);
void command_load(token& t);
void command_merge(token& t);
void command_mkdir(token& t);
void command_new(token& t);
void command_quit(token& t);
void command_rem(token& t);
void command_rmdir(token& t);
void command_save(token& t);

}  // namespace morvenix
