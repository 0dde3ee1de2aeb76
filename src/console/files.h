#pragma once
// Numbered file slots of BASIC programs.
#include <array>
#include <cstdint>
#include <cstdio>

namespace morvenix {

struct file_slot {
    std::FILE* stream = nullptr;
    std::int16_t open = 0;
};
struct file_state {
    std::array<file_slot, 20> slots{};
};
extern file_state file_table;

void close_all_files();

}  // namespace morvenix
