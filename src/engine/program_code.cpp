// The p-code array, allocated once at start-up with the capacity the options chose.
#include "engine/program_code.h"

#include <algorithm>
#include <cstddef>

#include "base/errors.h"

namespace morvenix {

pcode_state pcode_program;

void pcode_init(std::int16_t capacity) {
    if (pcode_program.code != nullptr) release_memory(pcode_program.code);
    if (pcode_program.step_lengths != nullptr) release_memory(pcode_program.step_lengths);
    pcode_program = pcode_state{};
    // A table with no room holds nothing; the first emit then reports it as full.
    pcode_program.capacity = std::max<std::int16_t>(capacity, 0);
    if (pcode_program.capacity > 0) {
        const auto size = static_cast<std::size_t>(pcode_program.capacity);
        pcode_program.code = alloc_array<instruction>(size);
        std::fill_n(pcode_program.code, size, instruction{});
        pcode_program.step_lengths = alloc_array<std::uint8_t>(size);
        std::fill_n(pcode_program.step_lengths, size, std::uint8_t{1});
    }
}

namespace {

// A built-in may do anything (run more code, read keys, end the run), and nop reports
// itself, so neither runs inside a step; a step goes on past a conditional jump not taken.
bool joins_a_step(opcode op) { return op != opcode::call && op != opcode::nop; }
bool ends_a_step(opcode op) { return op == opcode::jmp || op == opcode::jsr || op == opcode::ret; }

// Longer runs are rare and gain nothing more from being one step.
constexpr std::uint8_t longest_step = 32;

}  // namespace

// Every step that could reach index is worked out again: the code there may have replaced
// what was behind the program before.
void note_emitted(std::int16_t index) {
    const instruction* const code = pcode_program.code;
    std::uint8_t* const lengths = pcode_program.step_lengths;
    lengths[index] = 1;
    const int first = std::max(0, index - longest_step);
    for (int j = index - 1; j >= first; --j) {
        const opcode op = code[j].op;
        const opcode next = code[j + 1].op;
        const bool joined = joins_a_step(op) && !ends_a_step(op) && joins_a_step(next);
        lengths[j] = joined ? static_cast<std::uint8_t>(std::min<int>(lengths[j + 1] + 1, longest_step))
                            : std::uint8_t{1};
    }
}

}  // namespace morvenix
