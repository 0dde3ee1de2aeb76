#pragma once
// The command prompt's editor on a drawn screen: the line is edited in place with the
// cursor keys, and Up and Down bring back earlier lines, kept from one session to the next
// in a file in the user's home folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/state.h"

namespace morvenix {

constexpr std::size_t history_capacity = 500;
constexpr char history_file_name[] = ".morvenix_history";

// The history file's last history_capacity lines, oldest first; none when it cannot be read.
std::vector<std::string> read_history_file(const std::string& path);
// Adds the line at the end of the file, which then keeps its last history_capacity lines:
// not when the file's last line is the same one. False when the file cannot be written;
// a link at the path is never followed.
bool write_history_line(const std::string& path, std::string_view line);
// Keeps the line as the last of the history, unless it is blank or the same as the last one;
// true when it was kept.
bool remember_line(std::vector<std::string>& history, std::string_view line);

// Reads one line at the prompt: buffer must hold limit + 2 bytes, and the line ends with a
// line feed and a zero, as the console's line editor leaves it. Ctrl-D on an empty line
// ends the session as the end of input does, when ctrl_d_ends is set; otherwise it is typed
// as any control character is.
void read_prompt_line(char* buffer, std::int16_t limit, bool ctrl_d_ends);

}  // namespace morvenix
