#pragma once
// The p-code program: fixed-size instructions in one array, written by the compiler and run
// by the run loop.
#include <cstdint>

#include "engine/state.h"

namespace morvenix {

// The run loop and the listing index opcode_table by this number.
enum class opcode : std::uint8_t {
    nop,
    pow,
    and_b,
    or_b,
    xor_b,
    not_b,
    mul,
    div,
    idiv,
    mod,
    add,
    sub,
    eq,
    le,
    lt,
    ge,
    gt,
    ne,
    and_l,
    or_l,
    not_l,
    push,
    call,
    jmp,
    jeq,
    jne,
    jsr,
    ret,
    mov,
};

struct instruction {
    opcode op = opcode::nop;
    std::uint8_t mark = 0;
    std::int16_t a = 0, b = 0, c = 0, line = -1;
};
static_assert(sizeof(instruction) == 10);

constexpr std::int16_t unresolved_target = -1;

void pcode_init(std::int16_t capacity);
inline void empty_pcode() {
    engine.code.count = engine.code.program_end = 0;
}
// The code emitted so far is the stored program's; immediate code is compiled behind it.
inline void mark_program_end() {
    engine.code.program_end = engine.code.count;
}
inline void clear_run_start() {
    engine.code.run_start = -1;
}
// Nothing is marked to run and the code behind the program is dropped: the next immediate
// line or executed text is compiled in its place.
inline void discard_immediate_code() {
    clear_run_start();
    engine.code.count = engine.code.program_end;
}

}  // namespace morvenix
