// The p-code array, allocated once at start-up with the capacity the options chose.
#include "engine/program_code.h"

#include <algorithm>
#include <cstddef>

#include "base/errors.h"

namespace morvenix {

pcode_state pcode_program;

void pcode_init(std::int16_t capacity) {
    if (pcode_program.code != nullptr) release_memory(pcode_program.code);
    if (pcode_program.handlers != nullptr) release_memory(pcode_program.handlers);
    pcode_program = pcode_state{};
    // A table with no room holds nothing; the first emit then reports it as full.
    pcode_program.capacity = std::max<std::int16_t>(capacity, 0);
    if (pcode_program.capacity > 0) {
        const auto size = static_cast<std::size_t>(pcode_program.capacity);
        pcode_program.code = alloc_array<instruction>(size);
        std::fill_n(pcode_program.code, size, instruction{});
        pcode_program.handlers = alloc_array<opcode_handler>(size);
        std::fill_n(pcode_program.handlers, size, nullptr);
    }
}

}  // namespace morvenix
