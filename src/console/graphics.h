#pragma once
// The graphics server interface: the server program is started on the first graphics
// built-in and called through the entry address it leaves in graph_area.
#include <cstdint>

#include "console/state.h"
#include "platform/graph_protocol.h"

namespace morvenix {

using far_channel::graph_function;

bool graph_loaded();
// Starts the server: error 32 when it cannot start or leaves no entry address.
void graph_load();
// Function `code` with the integer values of the arguments first..end-1; a call with more
// arguments than the block has argument words passes the first ones only.
void graph_call(graph_function code, std::int16_t first, std::int16_t end);
// Sends the shut-down request (mode default) when a server is loaded; nothing otherwise.
void graph_shutdown();
// BIOS text on the shown page, drawn into the picture too while a graphics mode shows it
// (the platform forwards it while a server runs).
void graphics_bios_character(std::uint8_t row, std::uint8_t column, std::uint8_t ch,
                             std::uint8_t attribute);
void graphics_bios_scroll(std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                          std::uint8_t right, std::int16_t lines);

}  // namespace morvenix
