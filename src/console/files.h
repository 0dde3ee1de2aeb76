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

// Every open slot closed; error 29 when the data of any of them did not all land.
void close_all_files();
// The same without raising, for the end of the process: false when data was lost.
bool close_every_file();

}  // namespace morvenix
