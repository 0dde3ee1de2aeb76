#pragma once
// Everything the console keeps, in one record: the screen and its windows, the numbered
// files, the link to the graphics server, and the prompt's history.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace morvenix {

struct rect {
    std::int16_t top = 0, left = 0, bottom = 25, right = 80;  // bottom and right exclusive
};

struct screen_state {
    std::uint8_t output_mode = 0;
    std::uint8_t display_page = 0;
    std::uint8_t display_mode = 3;
    std::int16_t text_attribute = 7;
    rect screen_rect, window_rect, text_rect;
    std::int16_t cursor_row = 0, cursor_column = 0;
    std::uint16_t text_memory_segment = 0xB800, text_memory_offset = 0;
};

// Numbered file slots of BASIC programs.
struct file_slot {
    std::FILE* stream = nullptr;
    std::int16_t open = 0;
};
struct file_state {
    std::array<file_slot, 20> slots{};
};

struct graph_link_state {
    int socket = -1;  // our end of the server's event socket; -1 when none runs
};

struct prompt_line_state {
    std::vector<std::string> history;  // oldest first, at most history_capacity lines
    std::string file;                  // where the history is kept; empty: nowhere
    bool started = false;              // the file has been looked for
};

struct console_state {
    screen_state screen;
    file_state files;
    graph_link_state graphics;
    prompt_line_state prompt_line;
};
extern console_state console;

// Every file closed and the screen's state as at start; a running graphics server and the
// prompt's history stay.
void console_reset();

}  // namespace morvenix
