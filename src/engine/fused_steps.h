#pragma once
// Common sequences of instructions (the FOR test, the end of a FOR loop, a comparison
// feeding a conditional jump, a built-in's arguments and its call) run as one instruction.
// The compiler names each sequence as it writes it; the sequence's row in the one table of
// sequences gives its shape, checked against what was written, and its handler.
#include <cstdint>
#include <optional>

namespace morvenix {

enum class sequence_name : std::uint8_t {
    for_test,                 // ge lt.. the two exit tests at the top of a FOR loop
    for_start,                // mov mov mov, then the loop's test
    loop_next,                // add jmp: NEXT
    compare_branch,           // a comparison, then the jump that tests it
    compare_logic_branch,     // a comparison, and.l or or.l of it with another truth, the jump
    arguments_and_call,       // push ... call: a built-in's last arguments and its call
    arguments_call_and_move,  // push ... call mov: the same, its result moved into a variable
    operation_and_move,       // an operation into a temporary, then its move into a variable
    expression_and_move,      // operations into temporaries, then the move of the last one
};

// The instruction just written at index runs through its own handler.
void note_emitted(std::int16_t index);
// The sequence from start to the last instruction written runs in one go from start when
// its instructions have the named sequence's shape (and nothing changes when they do not:
// debug builds stop there, as the compiler then names what it did not write).
void name_sequence(std::int16_t start, sequence_name name);
// The sequence that runs in one go from index, if any.
std::optional<sequence_name> sequence_at(std::int16_t index);

}  // namespace morvenix
