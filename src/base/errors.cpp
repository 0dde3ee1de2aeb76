// The error table, report_error with its two ways out, and the allocation that never fails.
#include "base/errors.h"

#include <array>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/format.h"
#include "base/host.h"
#include "base/settings.h"
#include "platform/platform.h"

namespace morvenix {

namespace {

// The error table: each number with its message, one row each, in the order of the numbers.
struct error_row {
    // Repeats the row's position, so that the check below the table can compare the two.
    std::int16_t number;
    const char* message;
};
// Constant, so that the check can run at compile time. Some numbers come from the graphics
// protocol, and a change of them there also has to keep this order.
constexpr auto error_table = std::to_array<error_row>({
    {error_internal, "Internal error"},
    {error_syntax, "Syntax error"},
    {error_uninitialized, "Uninitialized variable"},
    {error_missing_left_paren, "Missing left paren"},
    {error_missing_right_paren, "Missing right paren"},
    {error_missing_comma, "Missing comma or right paren"},
    {error_missing_factor, "Missing factor"},
    {error_too_complex, "Expression too complex"},
    {error_too_many_symbols, "Too many symbols"},
    {error_program_too_long, "Program too long"},
    {error_too_many_calls, "Too many nested calls"},
    {error_too_many_gosubs, "Too many nested GOSUB's"},
    {error_return_without_gosub, "RETURN without GOSUB"},
    {error_duplicate_definition, "Duplicate definition"},
    {error_invalid_subscript, "Invalid subscript"},
    {error_too_many_data_items, "Too many data items"},
    {error_out_of_data, "Out of data"},
    {error_for_too_deep, "FOR loops nested too deep"},
    {error_missing_next, "Missing NEXT"},
    {error_missing_for, "Missing FOR"},
    {error_cannot_open_file, "Cannot open file"},
    {error_file_not_open, "File not open"},
    {error_file_in_use, "File in use"},
    {error_undefined_line, "Undefined line number"},
    {error_break, "Break"},
    {error_cannot_continue, "Cannot continue"},
    {error_not_found, "File or dir not found"},
    {error_assignment_to_constant, "Assignment to constant"},
    {error_cannot_locate, "Cannot locate morvenix"},
    {error_io, "i/o error"},
    {error_dos_busy, "DOS is busy"},
    {error_missing_end_if, "Missing END IF"},
    {error_graphics_load, "Cannot load GRAPH.DLL"},
    {error_floating_point, "Floating point exception"},
    {error_missing_then, "Missing THEN"},
    {error_keyword_as_variable, "Use of keyword as variable"},
    {error_graphics, "Graphics error"},
    {error_cannot_terminate, "Cannot terminate TSR"},
    {error_invalid_lookup, "Invalid lookup name"},
    {error_out_of_memory, "Out of memory"},
});
// error_message uses the number as an index, so row i must hold number i. A row put in before
// error_dos_busy, for example, would move it from 30 to 31 and stop the build. A new number left
// without a row at the end is not noticed here; it would show as "User defined error".
static_assert(
    [] {
        for (std::size_t i = 0; i < error_table.size(); ++i)
            if (error_table[i].number != static_cast<std::int16_t>(i)) return false;
        return true;
    }(),
    "a row of the error table is out of the order of its number");

}  // namespace

// The result is a string literal, so it is never null and the caller must not free it. Numbers 0
// to 39 have rows; -1 or 40 gets the general text.
const char* error_message(std::int16_t number) {
    // A program may raise any number with ERROR, so no number may index past the table.
    if (number < 0 || number >= static_cast<std::int16_t>(error_table.size()))
        return "User defined error";
    return error_table[static_cast<std::size_t>(number)].message;
}

namespace {

// A plain function, because text_writer is a function pointer. It asks for the host at each call,
// so the text goes to whichever host is installed at that moment.
void write_text(const char* text) {
    the_host().write(text);
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format.
void write_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
void write_format(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_formatted(write_text, format, args);
    va_end(args);
}

// " in N." names the line where there is one; every message ends its line.
void write_line_suffix() {
    const std::int16_t line = the_host().current_line();
    if (line == -1)
        write_text("\n");
    else
        write_format(" in %d.\n", line);
}

}  // namespace

void report_error(std::int16_t number) {
    // Comes first, so that an ON ERROR handler can take over: if this leaves by throwing
    // exec_return, nothing is printed and no clean-up below runs.
    the_host().divert_error(number);
    write_text(error_message(number));
    // The line is asked for before the two clean-up calls, so they cannot change which line the
    // message names.
    write_line_suffix();
    the_host().abandon_compile();
    the_host().unwind_after_error();
    // Reached whenever the host's calls return, which keeps the promise of [[noreturn]]; the
    // innermost process_file catches it.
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
    // The message prints an int, so a larger size is shown as INT_MAX: a request of 3000000000
    // bytes reads 2147483647 instead of a negative number.
    const int shown = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    // This text fits the stack buffer of write_formatted, so formatting it asks for no more
    // memory.
    write_format("Cannot malloc %d bytes.\n", shown);
    // The host hears of the ending while the platform is still up, so this stays before
    // platform_shutdown.
    the_host().session_ending(1);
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
    // The block must come from alloc_or_exit, which uses malloc; null is allowed and does nothing.
    std::free(block);
}

}  // namespace morvenix
