// The error table, report_error with its two ways out, and the allocation that never fails.
#include "engine/errors.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "compiler/statements.h"
#include "console/screen.h"
#include "engine/instructions.h"
#include "engine/run_loop.h"
#include "platform/platform.h"
#include "shell/program_text.h"
#include "shell/settings.h"

namespace morvenix {

error_trap_state error_trap;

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

// The handler is taken only while the compiled code matches the text (its line tags are
// valid) and a run is there to continue in; the handler line is looked up without moving
// the program text's shared cursor, which a compile or a listing may be using.
const source_line* trap_target(std::int16_t number) {
    const error_trap_state& trap = error_trap;
    if (trap.handler_line == 0 || trap.in_handler == 1) return nullptr;
    if (number == error_break && trap.breaks_trapped > 0) return nullptr;
    if (engine.run_depth <= 0 || is_modified() != 0) return nullptr;
    return find_line(trap.handler_line);
}

}  // namespace

void report_error(std::int16_t number) {
    error_trap.error_number = number;
    if (const source_line* handler = trap_target(number)) {
        if (number == error_break) ++error_trap.breaks_trapped;
        error_trap.in_handler = 1;
        error_trap.error_line = engine.current_line;
        error_trap.resume_point = engine.program_counter;
        engine.program_counter = handler->tag;
        // A compile under way (an executed text) is abandoned with the instruction; a FOR it
        // left open would otherwise fail the next line compiled with "Missing NEXT".
        empty_for_stack();
        if (settings.trap_debug == 1) {
            // The recovery point is the innermost run_program, found by its depth; the
            // handler's first instruction is where it resumes.
            // Through the console like all other output, so that the terminal's screen and
            // the stream transcript both keep track of it.
            console_printf("Jumping to exec_return sp=%#x pc=%#x.\n",
                           static_cast<unsigned>(engine.run_depth),
                           static_cast<unsigned>(static_cast<std::uint16_t>(engine.program_counter)));
        }
        throw exec_return{};
    }
    console_write(error_message(number));
    if (engine.current_line == -1)
        console_write("\n");
    else
        console_printf(" in %d.\n", engine.current_line);
    error_trap.in_handler = 0;
    engine.current_line = -1;
    empty_for_stack();
    // The failed call's arguments would otherwise stay behind after every untrapped error
    // until pushes fail; a trapped error keeps them, since RESUME NEXT may continue an
    // enclosing call that still needs the entries below.
    vm_stacks.argument_top = -1;
    throw command_return{};
}

void print_with_line(const char* format, ...) {
    char small[256];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length >= static_cast<int>(sizeof small)) {
        const auto size = static_cast<std::size_t>(length) + 1;
        const std::unique_ptr<char[]> whole(new char[size]);
        std::vsnprintf(whole.get(), size, format, again);
        va_end(again);
        console_write(whole.get());
    } else {
        va_end(again);
        if (length > 0) console_write(small);
    }
    if (engine.current_line == -1)
        console_write("\n");
    else
        console_printf(" in %d.\n", engine.current_line);
}

void allocation_failure(std::size_t size) {
    const int shown = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    console_printf("Cannot malloc %d bytes.\n", shown);
    if (settings.session_end != nullptr) settings.session_end(1);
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
