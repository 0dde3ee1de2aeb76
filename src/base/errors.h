#pragma once
// Error numbers, their messages, report_error with its recovery points, and memory.
// report_error knows nothing of the layers above: what it needs of them (the console to
// write on, the line to name, the ON ERROR handler, the clean-up) it asks of the host.
#include <cstddef>
#include <cstdint>

#include "platform/graph_protocol.h"

namespace morvenix {

// Recovery points. Each is caught by the activation that owns it; nesting of the try
// blocks restores the previous one. Only report_error (and suspend, for popup_return)
// throws them.
struct command_return {};  // innermost process_file
struct exec_return {};     // innermost run_program: the pc already points at the handler
struct popup_return {};    // current pop-up

// The error numbers; error_message gives each its message from the error table. Those a
// graphics call ends with are the graphics server's too, so they are taken from its protocol.
constexpr std::int16_t error_internal = 0;
constexpr std::int16_t error_syntax = 1;
constexpr std::int16_t error_uninitialized = 2;
constexpr std::int16_t error_missing_left_paren = 3;
constexpr std::int16_t error_missing_right_paren = 4;
constexpr std::int16_t error_missing_comma = 5;
constexpr std::int16_t error_missing_factor = 6;
constexpr std::int16_t error_too_complex = 7;
constexpr std::int16_t error_too_many_symbols = 8;
constexpr std::int16_t error_program_too_long = 9;
constexpr std::int16_t error_too_many_calls = 10;
constexpr std::int16_t error_too_many_gosubs = 11;
constexpr std::int16_t error_return_without_gosub = 12;
constexpr std::int16_t error_duplicate_definition = 13;
constexpr std::int16_t error_invalid_subscript = 14;
constexpr std::int16_t error_too_many_data_items = 15;
constexpr std::int16_t error_out_of_data = 16;
constexpr std::int16_t error_for_too_deep = 17;
constexpr std::int16_t error_missing_next = 18;
constexpr std::int16_t error_missing_for = 19;
constexpr std::int16_t error_cannot_open_file = far_channel::graph_error::cannot_open;
constexpr std::int16_t error_file_not_open = 21;
constexpr std::int16_t error_file_in_use = 22;
constexpr std::int16_t error_undefined_line = 23;
constexpr std::int16_t error_break = 24;
constexpr std::int16_t error_cannot_continue = 25;
constexpr std::int16_t error_not_found = 26;
constexpr std::int16_t error_assignment_to_constant = 27;
constexpr std::int16_t error_cannot_locate = 28;
constexpr std::int16_t error_io = far_channel::graph_error::io_error;
constexpr std::int16_t error_dos_busy = 30;
constexpr std::int16_t error_missing_end_if = 31;
constexpr std::int16_t error_graphics_load = far_channel::graph_error::cannot_load;
constexpr std::int16_t error_floating_point = 33;
constexpr std::int16_t error_missing_then = 34;
constexpr std::int16_t error_keyword_as_variable = 35;
constexpr std::int16_t error_graphics = far_channel::graph_error::graphics;
constexpr std::int16_t error_cannot_terminate = 37;
constexpr std::int16_t error_invalid_lookup = 38;
constexpr std::int16_t error_out_of_memory = far_channel::graph_error::out_of_memory;

const char* error_message(std::int16_t number);

[[noreturn]] void report_error(std::int16_t number);
// The formatted message, then " in %d.\n" with the current line or "\n" when it is -1.
void print_with_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Never returns null: prints "Cannot malloc %d bytes." and ends the process with status 1.
void* alloc_or_exit(std::size_t size);
// The same ending, for a size that cannot be had at all (a value past the 32-bit capacity).
[[noreturn]] void allocation_failure(std::size_t size);
void release_memory(void* block);
template <class T>
T* alloc_array(std::size_t count) {
    return static_cast<T*>(alloc_or_exit(count * sizeof(T)));
}

}  // namespace morvenix
