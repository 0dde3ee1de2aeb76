// Terminal input and standard input bytes to BIOS key codes and shift states.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"

namespace morvenix {
namespace {

// Feeds byte strings to decode_terminal_input and single bytes to key_for_stream_byte and compares
// the results with tables. The decoder takes one key, event or report from the front of the bytes
// and says how many it used, so a caller can drop those and call again; zero used means the bytes
// so far are the start of something longer. Key codes hold the scan code in the high byte and the
// character in the low one, so 1E61h is the A key giving a. Standard input goes a simpler way, one
// byte making one key.
constexpr std::uint8_t none = 0;
// Stands for a Shift of unknown side: typed capitals and modifier parameters do not name one, and
// the right Shift's bit shows up only for its own key event.
constexpr std::uint8_t shift = shift_bit::left_shift;
constexpr std::uint8_t ctrl = shift_bit::ctrl;
constexpr std::uint8_t alt = shift_bit::alt;

struct decode_case {
    // A string with a length and not a char pointer, because the zero byte is input too.
    std::string bytes;
    // True says no more bytes are coming: ESC alone is then the Esc key, and ESC [ is Alt+[
    // instead of an unfinished sequence.
    bool complete;
    std::int16_t consumed;
    // Zero with bytes consumed means input that makes no key code, such as a release, an unknown
    // sequence or a lone modifier.
    std::uint16_t code;
    std::uint8_t shift;
};

TEST(platform_keys, terminal_input_decodes_to_bios_codes) {
    // A modifier parameter is one more than its bits, Shift 1, Alt 2 and Ctrl 4: 6 gives 5, Ctrl
    // and Shift. In a modifier's own event the key itself counts too, so releasing Ctrl under 5:3
    // leaves none. Where a hex digit follows ESC the literal is in two pieces, since \x1ba would
    // read as one escape.
    const decode_case cases[] = {
        {"a", false, 1, 0x1E61, none},
        {"A", false, 1, 0x1E41, shift},
        {"!", false, 1, 0x0221, shift},
        {" ", false, 1, 0x3920, none},
        {"\r", false, 1, 0x1C0D, none},
        {"\x7f", false, 1, 0x0E08, none},
        {"\b", false, 1, 0x0E08, none},
        {"\t", false, 1, 0x0F09, none},
        {"\x03", false, 1, 0x2E03, ctrl},
        {"\x1a", false, 1, 0x2C1A, ctrl},
        {std::string(1, '\0'), false, 1, 0x0300, ctrl},
        // a lone ESC waits for the timeout before it is the Esc key
        {"\x1b", false, 0, 0, none},
        {"\x1b", true, 1, 0x011B, none},
        {"\x1b\x1b[A", false, 1, 0x011B, none},
        {"\x1b[A", false, 3, 0x4800, none},
        {"\x1bOA", false, 3, 0x4800, none},
        {"\x1b[B", false, 3, 0x5000, none},
        {"\x1b[D", false, 3, 0x4B00, none},
        {"\x1b[Cx", false, 3, 0x4D00, none},
        {"\x1b[H", false, 3, 0x4700, none},
        {"\x1b[4~", false, 4, 0x4F00, none},
        {"\x1b[5~", false, 4, 0x4900, none},
        {"\x1b[6~", false, 4, 0x5100, none},
        {"\x1b[2~", false, 4, 0x5200, none},
        {"\x1b[3~", false, 4, 0x5300, none},
        {"\x1bOP", false, 3, 0x3B00, none},
        {"\x1b[11~", false, 5, 0x3B00, none},
        {"\x1b[[E", false, 4, 0x3F00, none},
        {"\x1b[21~", false, 5, 0x4400, none},
        {"\x1b[23~", false, 5, 0x8500, none},
        {"\x1b[24~", false, 5, 0x8600, none},
        // xterm modifier parameters
        {"\x1b[1;5A", false, 6, 0x8D00, ctrl},
        {"\x1b[1;2P", false, 6, 0x5400, shift},
        {"\x1b[1;3D", false, 6, 0x9B00, alt},
        {"\x1b[3;5~", false, 6, 0x9300, ctrl},
        {"\x1b[Z", false, 3, 0x0F00, shift},
        // ESC prefix is Alt
        {"\x1b"
         "a",
         false, 2, 0x1E00, alt},
        {"\x1b"
         "B",
         false, 2, 0x3000, alt | shift},
        {"\x1b"
         "1",
         false, 2, 0x7800, alt},
        {"\x1b\x7f", false, 2, 0x0E00, alt},
        // kitty keyboard protocol and modifyOtherKeys tell Ctrl+Shift apart
        {"\x1b[98;5u", false, 7, 0x3002, ctrl},
        {"\x1b[98;6u", false, 7, 0x3002, ctrl | shift},
        {"\x1b[98;6:1u", false, 9, 0x3002, ctrl | shift},
        {"\x1b[27;6;66~", false, 10, 0x3002, ctrl | shift},
        {"\x1b[27u", false, 5, 0x011B, none},
        {"\x1b[99;5u", false, 7, 0x2E03, ctrl},
        {"\x1b[13;5u", false, 7, 0x1C0A, ctrl},
        {"\x1b[57414u", false, 8, 0x1C0D, none},
        // kitty event types: a release is no key, a repeat is a press
        {"\x1b[98;6:3u", false, 9, 0, none},
        {"\x1b[98;6:2u", false, 9, 0x3002, ctrl | shift},
        {"\x1b[98u", false, 5, 0x3062, none},
        {"\x1b[1;1:3P", false, 8, 0, none},
        {"\x1b[1;5:1A", false, 8, 0x8D00, ctrl},
        {"\x1b[13;1:3u", false, 9, 0, none},
        // kitty modifier keys: the shift state after the event, no character
        {"\x1b[57441;2u", false, 10, 0, shift},
        {"\x1b[57441;1:3u", false, 12, 0, none},
        {"\x1b[57447;2u", false, 10, 0, shift_bit::right_shift},
        {"\x1b[57442;6u", false, 10, 0, ctrl | shift},
        {"\x1b[57442;5:3u", false, 12, 0, none},
        {"\x1b[57443u", false, 8, 0, alt},
        {"\x1b[57444;9u", false, 10, 0, none},
        // UTF-8 comes in as its code page 437 character
        {"\xc3\xa9", false, 2, 0x0082, none},
        {"\xc3", false, 0, 0, none},
        {"\xe2\x82\xac", false, 3, 0, none},
        // unfinished, unknown and reply sequences
        {"\x1b[1;5", false, 0, 0, none},
        {"\x1b[", true, 2, 0x1A00, alt},
        {"\x1b[1;5", true, 5, 0, none},
        {"\x1b[?1u", false, 5, 0, none},
        {"\x1b[99~", false, 5, 0, none},
        {"\xbf", false, 1, 0, none},
    };
    for (const decode_case& c : cases) {
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        const decode_result r = decode_terminal_input(data, c.bytes.size(), c.complete);
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(r.consumed, c.consumed);
        EXPECT_EQ(r.key.code, c.code);
        EXPECT_EQ(r.key.shift, c.shift);
    }
}

// The make code is the key's own scan code, whatever the modifiers did to the BIOS code: Ctrl+Up
// has 8D00h as its code but 48h here. A release sets bit 7, so left Shift goes from 2Ah to AAh.
TEST(platform_keys, port_60h_sees_the_physical_make_code) {
    const std::pair<std::string, std::uint8_t> cases[] = {
        {"\x1b[24~", 0x58},
        {"\x1b[1;2P", 0x3B},
        {"\x1b"
         "2",
         0x03},
        {"\x1b[1;5A", 0x48},
        {"b", 0x30},
        // kitty's Shift, Ctrl and Alt: make codes, and break codes for their release
        {"\x1b[57441u", 0x2A},
        {"\x1b[57441;2:3u", 0xAA},
        {"\x1b[57447u", 0x36},
        {"\x1b[57448;5u", 0x1D},
        {"\x1b[57442;1:3u", 0x9D},
        {"\x1b[57449;3u", 0x38},
        {"\x1b[57443;1:3u", 0xB8},
    };
    for (const auto& [bytes, make] : cases) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        EXPECT_EQ(decode_terminal_input(data, bytes.size(), false).key.make, make)
            << testing::PrintToString(bytes);
    }
}

TEST(platform_keys, answers_to_the_keyboard_queries_are_reports_not_keys) {
    // The question mark sets a flags answer apart from a key, as both can end in u: ESC [ 97 u is
    // the key a and must give no report.
    const std::pair<std::string, terminal_report> cases[] = {
        {"\x1b[?11u", terminal_report::keyboard_flags},
        {"\x1b[?0u", terminal_report::keyboard_flags},
        {"\x1b[?62;22c", terminal_report::device_attributes},
        {"\x1b[?1;2c", terminal_report::device_attributes},
        {"\x1b[97u", terminal_report::none},
    };
    for (const auto& [bytes, report] : cases) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const decode_result r = decode_terminal_input(data, bytes.size(), false);
        EXPECT_EQ(r.report, report) << testing::PrintToString(bytes);
        // The whole sequence has to be used up, or its tail would be read next as typed
        // characters.
        EXPECT_EQ(r.consumed, static_cast<std::int16_t>(bytes.size()));
    }
}

TEST(platform_keys, standard_input_bytes_are_us_layout_keys) {
    // Unlike terminal input, 7Fh keeps its character, giving 0E7Fh and not 0E08h, and E9h goes
    // through with scan code 0 and no UTF-8 decoding.
    const std::pair<std::uint8_t, std::uint16_t> cases[] = {
        {'\n', 0x1C0D}, {'\r', 0x1C0D}, {'a', 0x1E61},  {'Z', 0x2C5A},  {'1', 0x0231},
        {'0', 0x0B30},  {'=', 0x0D3D},  {'/', 0x352F},  {'~', 0x297E},  {'|', 0x2B7C},
        {'"', 0x2822},  {' ', 0x3920},  {0x01, 0x1E01}, {0x1A, 0x2C1A}, {0x08, 0x0E08},
        {0x09, 0x0F09}, {0x1B, 0x011B}, {0x7F, 0x0E7F}, {0xE9, 0x00E9},
    };
    for (const auto& [byte, code] : cases)
        EXPECT_EQ(key_for_stream_byte(byte).code, code) << int(byte);
}

}  // namespace
}  // namespace morvenix
