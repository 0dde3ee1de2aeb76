#pragma once
// The PC's sixteen text colours as its colour card draws them, by PC colour number (blue
// bit 0, green bit 1, red bit 2, intensity bit 3): the terminal's true colours, the resident
// shell's nearest match and the graphics server's first sixteen palette entries. Shared with
// the server, so it holds nothing but the table.
#include <array>
#include <cstdint>

namespace morvenix {

struct rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    constexpr bool operator==(const rgb&) const = default;
};

inline constexpr std::array<rgb, 16> pc_colours = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

}  // namespace morvenix
