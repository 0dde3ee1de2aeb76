// The console line built-ins: PRINT writes its items, INPUT reads one line, TAB makes the
// column sequence that console output turns into a cursor move.
#include <cstdio>

#include "base/calls.h"
#include "base/symbol_table.h"
#include "console/builtins.h"
#include "console/keyboard.h"
#include "console/screen.h"

namespace morvenix {

void builtin_input(std::int16_t, std::int16_t, std::int16_t result) {
    // The line editor stores up to the limit, a line feed and a zero.
    constexpr std::int16_t limit = 128;
    char line[limit + 2];
    stream_gets(line, limit, stdin);
    drop_last_line_feed(line);
    set_text(result, line);
}

void builtin_print(std::int16_t first, std::int16_t end, std::int16_t) {
    for (std::int16_t position = first; position < end; ++position) {
        console_write(get_text(argument_symbol(position)));
    }
}

void builtin_tab(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 1);
    const std::int16_t column = get_int(argument_symbol(first));
    char sequence[16];
    std::snprintf(sequence, sizeof sequence, "\xFF%d ", column);
    set_text(result, sequence);
}

}  // namespace morvenix
