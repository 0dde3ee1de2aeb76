// Numbered file slots and the built-ins that open, read, write and test files.
#include "console/files.h"

#include <cstring>
#include <string>

#include "base/calls.h"
#include "base/errors.h"
#include "base/symbol_table.h"
#include "console/builtins.h"
#include "console/keyboard.h"
#include "platform/platform.h"

namespace morvenix {

namespace {

constexpr std::size_t line_size = 128;

// These built-ins read their arguments by position without checking the count; only
// the function form can pass fewer, and then no unset position may be read.
void require_at_least(std::int16_t first, std::int16_t end, std::int16_t count) {
    if (end - first < count) report_error(error_syntax);
}

file_slot& numbered_slot(std::int16_t first, bool must_be_open) {
    const std::int16_t number = get_int(argument_symbol(first));
    if (number < 0 || number >= static_cast<std::int16_t>(console.files.slots.size())) {
        report_error(error_file_not_open);
    }
    file_slot& slot = console.files.slots[static_cast<std::size_t>(number)];
    if (must_be_open && slot.open == 0) report_error(error_file_not_open);
    return slot;
}

// Closes the slot; false when data written to it was lost (an earlier write failed, or the
// last flush in the close did).
bool close_slot(file_slot& slot) {
    std::FILE* stream = slot.stream;
    slot.stream = nullptr;
    slot.open = 0;
    const bool written = std::ferror(stream) == 0;
    return std::fclose(stream) == 0 && written;
}

}  // namespace

bool close_every_file() {
    bool all_written = true;
    for (file_slot& slot : console.files.slots) {
        if (slot.open != 0 && !close_slot(slot)) all_written = false;
        slot.stream = nullptr;
        slot.open = 0;
    }
    return all_written;
}

void close_all_files() {
    if (!close_every_file()) report_error(error_io);
}

void builtin_open(std::int16_t first, std::int16_t end, std::int16_t) {
    require_at_least(first, end, 3);
    file_slot& slot = numbered_slot(first, false);
    if (slot.open != 0) report_error(error_file_in_use);
    const char* mode = get_text(argument_symbol(static_cast<std::int16_t>(first + 1)));
    const char* name = get_text(argument_symbol(static_cast<std::int16_t>(first + 2)));
    // Close-on-exec, so that no command the program starts (shell, the resident shell)
    // inherits the program's files. The library reads its flags from the few characters
    // after the first, so the flag goes right behind it.
    std::string close_on_exec_mode = mode;
    if (!close_on_exec_mode.empty()) close_on_exec_mode.insert(1, 1, 'e');
    std::FILE* stream = std::fopen(name, close_on_exec_mode.c_str());
    if (stream == nullptr) report_error(error_cannot_open_file);
    slot.stream = stream;
    slot.open = 1;
}

void builtin_close(std::int16_t first, std::int16_t end, std::int16_t) {
    require_at_least(first, end, 1);
    file_slot& slot = numbered_slot(first, true);
    if (!close_slot(slot)) report_error(error_io);
}

void builtin_eof(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 1);
    file_slot& slot = numbered_slot(first, true);
    const int next = std::getc(slot.stream);
    // A stream that yields nothing more (its end, or one that cannot be read, such as a
    // file opened only for writing) is at its end; otherwise a loop until eof never ends.
    if (next != EOF) std::ungetc(next, slot.stream);
    set_int(result, next == EOF ? 16 : 0);
}

void builtin_finput(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_at_least(first, end, 1);
    file_slot& slot = numbered_slot(first, true);
    char line[line_size];
    if (stream_gets(line, static_cast<std::int16_t>(line_size), slot.stream) == nullptr) {
        line[0] = '\0';  // at the end of the file the line is empty
    }
    drop_last_line_feed(line);
    set_text(result, line);
}

void builtin_fprint(std::int16_t first, std::int16_t end, std::int16_t) {
    require_at_least(first, end, 1);
    file_slot& slot = numbered_slot(first, true);
    for (auto position = static_cast<std::int16_t>(first + 1); position < end; ++position) {
        if (std::fputs(get_text(argument_symbol(position)), slot.stream) == EOF) {
            // Reported here, once: the close that follows then has nothing more to report.
            std::clearerr(slot.stream);
            report_error(error_io);
        }
    }
}

void builtin_access(std::int16_t first, std::int16_t end, std::int16_t result) {
    require_arguments(first, end, 1);
    const char* name = get_text(argument_symbol(first));
    registers regs;
    regs.ax = dos_ax(dos_function::file_attributes, dos_subfunction::get_attributes);
    regs.host_data = name;
    regs.host_size = std::strlen(name);
    interrupt(dos_interrupt, regs);
    set_int(result, regs.carry ? 0 : 1);
}

}  // namespace morvenix
