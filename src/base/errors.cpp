// The error table, report_error with its two ways out, and the allocation that never fails.
#include "base/errors.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/format.h"
#include "base/settings.h"
#include "platform/platform.h"

namespace morvenix {

// Turns an error number into a message and a way out, and ends the process when memory runs out.
// report_error offers the error to the divert hook first; if that returns, it prints the message,
// runs the clean-up hooks and throws command_return. Output goes through the write hook, and hooks
// left null are skipped, so errors can be raised before start-up has registered them.
error_trap_state error_trap;
error_hooks_state error_hooks;

// A message's position is its error number, so the order must match the constants in the header:
// entry 17 is error_for_too_deep. Inserting a message in the middle would shift all those after
// it.
const std::array<const char*, 40> error_table = {
    "Internal error",
    "Syntax error",
    "Uninitialized variable",
    "Missing left paren",
    "Missing right paren",
    "Missing comma or right paren",
    "Missing factor",
    "Expression too complex",
    "Too many symbols",
    "Program too long",
    "Too many nested calls",
    "Too many nested GOSUB's",
    "RETURN without GOSUB",
    "Duplicate definition",
    "Invalid subscript",
    "Too many data items",
    "Out of data",
    "FOR loops nested too deep",
    "Missing NEXT",
    "Missing FOR",
    "Cannot open file",
    "File not open",
    "File in use",
    "Undefined line number",
    "Break",
    "Cannot continue",
    "File or dir not found",
    "Assignment to constant",
    "Cannot locate morvenix",
    "i/o error",
    "DOS is busy",
    "Missing END IF",
    "Cannot load GRAPH.DLL",
    "Floating point exception",
    "Missing THEN",
    "Use of keyword as variable",
    "Graphics error",
    "Cannot terminate TSR",
    "Invalid lookup name",
    "Out of memory",
};

const char* error_message(std::int16_t number) {
    // A program may raise any number with ERROR, so no number may index past the table.
    if (number < 0 || number >= static_cast<std::int16_t>(error_table.size()))
        return "User defined error";
    return error_table[static_cast<std::size_t>(number)];
}

namespace {

void write_text(const char* text) {
    // With no writer registered the text is dropped.
    if (error_hooks.write != nullptr) error_hooks.write(text);
}

void write_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
void write_format(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_formatted(write_text, format, args);
    va_end(args);
}

// " in N." names the line where there is one; every message ends its line.
void write_line_suffix() {
    // Read through the pointer at the moment of printing, so the line is the current one. A
    // missing hook counts as -1, no line.
    const std::int16_t line = error_hooks.current_line != nullptr ? *error_hooks.current_line : -1;
    if (line == -1)
        write_text("\n");
    else
        write_format(" in %d.\n", line);
}

}  // namespace

void report_error(std::int16_t number) {
    error_trap.error_number = number;
    // An armed handler leaves here by throwing exec_return, so nothing below runs and no message
    // appears. The number is stored beforehand so that it is already set when the handler takes
    // over.
    if (error_hooks.divert != nullptr) error_hooks.divert(number);
    write_text(error_message(number));
    // Has to come before the unwind hook, which clears the current line.
    write_line_suffix();
    error_trap.in_handler = 0;
    if (error_hooks.abandon_compile != nullptr) error_hooks.abandon_compile();
    if (error_hooks.unwind != nullptr) error_hooks.unwind();
    throw command_return{};
}

void print_with_line(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_formatted(write_text, format, args);
    va_end(args);
    write_line_suffix();
}

void allocation_failure(std::size_t size) {
    // The message prints an int, so larger sizes are shown as INT_MAX.
    const int shown = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    write_format("Cannot malloc %d bytes.\n", shown);
    if (settings.session_end != nullptr) settings.session_end(1);
    // Comes after the message and the session's own ending, which may still need the platform.
    platform_shutdown();
    std::exit(1);
}

void* alloc_or_exit(std::size_t size) {
    // A zero-byte request still gets a block of its own, so callers never see null.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) allocation_failure(size);
    return block;
}

void release_memory(void* block) {
    std::free(block);
}

}  // namespace morvenix
