#pragma once
// Byte images of the current window, for savescreen/restorescreen and the pop-up.
#include <cstddef>
#include <cstdint>

namespace morvenix {

std::int16_t snapshot_size();
void save_window(std::uint8_t* buffer);
// `size` is how many bytes the buffer really holds; a short or damaged snapshot restores
// what fits and never reads past it.
void restore_window(const std::uint8_t* buffer, std::size_t size);
void refresh_window();

}  // namespace morvenix
