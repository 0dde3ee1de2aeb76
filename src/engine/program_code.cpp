// The p-code array, allocated once at start-up with the capacity the options chose.
#include "engine/program_code.h"

#include <algorithm>
#include <cstddef>

#include "base/errors.h"

namespace morvenix {

void pcode_init(std::int16_t capacity) {
    if (engine.code.code != nullptr) release_memory(engine.code.code);
    if (engine.code.handlers != nullptr) release_memory(engine.code.handlers);
    engine.code = pcode_state{};
    // A table with no room holds nothing; the first emit then reports it as full.
    engine.code.capacity = std::max<std::int16_t>(capacity, 0);
    if (engine.code.capacity > 0) {
        const auto size = static_cast<std::size_t>(engine.code.capacity);
        engine.code.code = alloc_array<instruction>(size);
        std::fill_n(engine.code.code, size, instruction{});
        engine.code.handlers = alloc_array<opcode_handler>(size);
        std::fill_n(engine.code.handlers, size, nullptr);
    }
}

}  // namespace morvenix
