// Keys given by make code and shift byte (a graphics server's window) to BIOS key codes.
#include <gtest/gtest.h>

#include "platform/machine.h"

namespace morvenix {
namespace {

// Compares the key events that key_for_scan builds with a table of expected codes, then sends two
// keys through keyboard_scan_key and looks for their traces in the BIOS data area, at port 60h and
// in the key ring. The table test calls the translation by itself; the other one starts a stream
// machine first, because it reads that machine's state.
constexpr std::uint8_t none = 0;
constexpr std::uint8_t left = shift_bit::left_shift;
constexpr std::uint8_t right = shift_bit::right_shift;
constexpr std::uint8_t ctrl = shift_bit::ctrl;
constexpr std::uint8_t alt = shift_bit::alt;
// A lock bit that swaps case for letters only: make 1Eh gives 41h with it and 61h with a shift key
// added, while the digit key 02h stays 31h.
constexpr std::uint8_t caps = 0x40;

struct scan_case {
    std::uint8_t make, shift;
    // The low byte is the character, or 0 for a key without one. The high byte is not always the
    // make code: 4Bh with Ctrl gives 73h.
    std::uint16_t code;
};

TEST(platform_scan_keys, make_codes_with_shift_state_give_bios_codes) {
    const scan_case cases[] = {
        {0x1E, none, 0x1E61},
        {0x1E, left, 0x1E41},
        {0x1E, right, 0x1E41},
        {0x1E, caps, 0x1E41},
        {0x1E, caps | left, 0x1E61},
        {0x02, none, 0x0231},
        {0x02, left, 0x0221},
        {0x02, caps, 0x0231},
        {0x35, none, 0x352F},
        {0x35, left, 0x353F},
        {0x29, left, 0x297E},
        {0x2B, none, 0x2B5C},
        {0x39, none, 0x3920},
        {0x1E, ctrl, 0x1E01},
        {0x2C, ctrl, 0x2C1A},
        {0x2E, ctrl, 0x2E03},
        {0x1E, alt, 0x1E00},
        {0x32, alt, 0x3200},
        {0x1C, none, 0x1C0D},
        {0x01, none, 0x011B},
        {0x0E, none, 0x0E08},
        {0x0F, none, 0x0F09},
        {0x0F, left, 0x0F00},
        {0x48, none, 0x4800},
        {0x50, none, 0x5000},
        {0x4B, ctrl, 0x7300},
        {0x4D, none, 0x4D00},
        {0x3B, none, 0x3B00},
        {0x3B, left, 0x5400},
        {0x3B, ctrl, 0x5E00},
        {0x3B, alt, 0x6800},
        {0x44, none, 0x4400},
        {0x58, none, 0x8600},
        {0x57, left, 0x8700},
        // modifier and lock keys alone: no code, only the shift state
        {0x2A, left, 0},
        {0x36, right, 0},
        {0x1D, ctrl, 0},
        {0x38, alt, 0},
        {0x3A, caps, 0},
        {0x7F, none, 0},
    };
    for (const scan_case& c : cases) {
        const key_event key = key_for_scan(c.make, c.shift);
        // Unary plus promotes the byte to int, so a failure prints a number and not a raw
        // character.
        EXPECT_EQ(key.code, c.code) << std::hex << "make " << +c.make << " shift " << +c.shift;
        EXPECT_EQ(key.shift, c.shift) << std::hex << "make " << +c.make;
        EXPECT_EQ(key.make, c.make);
    }
}

TEST(platform_scan_keys, a_scan_key_reaches_the_ring_with_its_shift_state) {
    platform_init_backend(backend_kind::stream);
    keyboard_scan_key(0x2A, left);
    EXPECT_TRUE(ring_empty());
    EXPECT_EQ(peek_byte(bios_data_segment, bda::shift_state), left);
    keyboard_scan_key(0x10, left);
    EXPECT_EQ(port_in(0x60), 0x10);
    ASSERT_FALSE(ring_empty());
    // 51h is 'Q': the shift byte passed with the key picks the upper case.
    EXPECT_EQ(ring_take(), 0x1051);
    EXPECT_EQ(peek_byte(bios_data_segment, bda::shift_state), left);
}

}  // namespace
}  // namespace morvenix
