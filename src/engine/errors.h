#pragma once
// Error numbers, their messages, report_error with its recovery points, and memory.
#include <array>
#include <cstddef>
#include <cstdint>

namespace morvenix {

// Recovery points. Each is caught by the activation that owns it; nesting of the try
// blocks restores the previous one. Only report_error (and suspend, for popup_return)
// throws them.
struct command_return {};   // innermost process_file
struct exec_return {};      // innermost run_program: the pc already points at the handler
struct popup_return {};     // current pop-up

struct error_trap_state {
    std::int16_t error_number = 0;
    std::int16_t handler_line = 0;
    std::int16_t in_handler = 0;
    std::int16_t error_line = -1;
    std::int16_t resume_point = -1;
};
extern error_trap_state error_trap;

extern const std::array<const char*, 40> error_table;
const char* error_message(std::int16_t number);

[[noreturn]] void report_error(std::int16_t number);
// The formatted message, then " in %d.\n" with current_line or "\n" when it is -1.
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
