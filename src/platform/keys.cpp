// Key codes of the US keyboard layout, and the decoding of terminal input (bytes, UTF-8,
// ECMA-48 and xterm sequences, the kitty keyboard protocol) into those codes.
#include <algorithm>
#include <array>

#include "platform/machine.h"

namespace morvenix {

namespace {

// Turns terminal bytes, single characters and PC make codes into key events that hold a BIOS code,
// a shift byte and a make code. Terminal input enters at decode_terminal_input, which takes one
// key or sequence from the front of the buffer and hands it to the CSI, SS3 or UTF-8 decoder.
// Those reduce it to a character with modifiers, or to a function key with modifiers, and
// key_with_modifiers or key_for_function then picks the code. Both work from constant tables built
// at compile time, and no state is kept between calls, so an unfinished sequence has to be offered
// again from its first byte.
struct us_key {
    // Zero marks a character that no key in the layout gives; the lookups below test for it.
    std::uint8_t scan = 0;
    bool shifted = false;
};

// Each row of the main keyboard, unshifted and shifted, from its first scan code.
struct key_row {
    std::uint8_t first_scan;
    // The two strings must be equally long: loops stop at the end of plain and read shifted at the
    // same index.
    const char* plain;
    const char* shifted;
};
constexpr auto key_rows = std::to_array<key_row>({
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
});

// Indexed by ASCII character, so an index must be below 80h. Position in a row gives the scan
// code: 'a' is 1Eh + 0, and the backquote, eleven places on, is 29h.
constexpr auto us_layout = [] {
    std::array<us_key, 128> t{};
    for (const key_row& row : key_rows) {
        for (std::size_t i = 0; row.plain[i] != '\0'; ++i) {
            const auto scan = static_cast<std::uint8_t>(row.first_scan + i);
            t[static_cast<std::size_t>(row.plain[i])] = {scan, false};
            // Space is the same in both strings. Without this test its second entry would replace
            // the first and mark it as shifted, and a plain space would then report Shift as held.
            if (row.shifted[i] != row.plain[i])
                t[static_cast<std::size_t>(row.shifted[i])] = {scan, true};
        }
    }
    return t;
}();
static_assert(us_layout['a'].scan == 0x1E && us_layout['A'].shifted);
static_assert(us_layout['`'].scan == 0x29 && us_layout['/'].scan == 0x35);
// Every printable character has a key.
static_assert([] {
    for (std::size_t c = 0x20; c < 0x7F; ++c)
        if (us_layout[c].scan == 0) return false;
    return true;
}());

// xterm and kitty modifier parameter minus one
namespace modifier {
// The parameter is one plus the sum of these bits: 5 means Ctrl, 6 means Ctrl with Shift. Higher
// bits have no name here and are dropped on the way to the shift byte.
constexpr unsigned shift = 1;
constexpr unsigned alt = 2;
constexpr unsigned ctrl = 4;
}  // namespace modifier

// A terminal's modifier does not say which Shift is down, so it is reported as the left one.
std::uint8_t shift_state_of(unsigned mods) {
    std::uint8_t s = 0;
    if (mods & modifier::shift) s |= shift_bit::left_shift;
    if (mods & modifier::alt) s |= shift_bit::alt;
    if (mods & modifier::ctrl) s |= shift_bit::ctrl;
    return s;
}

// The scan code goes in the high byte and the character in the low one: 1Eh with 'a' gives 1E61h.
// The make code is the same scan code, so keys whose BIOS code has another high byte are built by
// hand instead.
key_event make_key(std::uint8_t scan, std::uint8_t ch, std::uint8_t shift) {
    return {static_cast<std::uint16_t>((scan << 8) | ch), shift, scan};
}

// Keys without a character: BIOS codes plain, with Shift, Ctrl and Alt.
enum class function_key : std::uint8_t {
    up,
    down,
    right,
    left,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    // f1 to f10 must stay consecutive and in this order, since the CSI decoders reach them by
    // adding an offset to f1 or f6.
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};
struct function_row {
    function_key key;
    // Kept apart from the codes because the two can differ: F11 has make code 57h but the plain
    // BIOS code 8500h.
    std::uint8_t make;
    std::uint16_t plain, shift, ctrl, alt;
};
constexpr auto function_table = std::to_array<function_row>({
    {function_key::up, 0x48, 0x4800, 0x4800, 0x8D00, 0x9800},
    {function_key::down, 0x50, 0x5000, 0x5000, 0x9100, 0xA000},
    {function_key::right, 0x4D, 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {function_key::left, 0x4B, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {function_key::home, 0x47, 0x4700, 0x4700, 0x7700, 0x9700},
    {function_key::end, 0x4F, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {function_key::page_up, 0x49, 0x4900, 0x4900, 0x8400, 0x9900},
    {function_key::page_down, 0x51, 0x5100, 0x5100, 0x7600, 0xA100},
    {function_key::insert, 0x52, 0x5200, 0x5200, 0x9200, 0xA200},
    {function_key::del, 0x53, 0x5300, 0x5300, 0x9300, 0xA300},
    {function_key::f1, 0x3B, 0x3B00, 0x5400, 0x5E00, 0x6800},
    {function_key::f2, 0x3C, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {function_key::f3, 0x3D, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {function_key::f4, 0x3E, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {function_key::f5, 0x3F, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {function_key::f6, 0x40, 0x4000, 0x5900, 0x6300, 0x6D00},
    {function_key::f7, 0x41, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {function_key::f8, 0x42, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {function_key::f9, 0x43, 0x4300, 0x5C00, 0x6600, 0x7000},
    {function_key::f10, 0x44, 0x4400, 0x5D00, 0x6700, 0x7100},
    {function_key::f11, 0x57, 0x8500, 0x8700, 0x8900, 0x8B00},
    {function_key::f12, 0x58, 0x8600, 0x8800, 0x8A00, 0x8C00},
});
// The editing keys the machine names are the table's own.
static_assert(function_table[0].plain == key_code::up &&
              function_table[1].plain == key_code::down &&
              function_table[2].plain == key_code::right &&
              function_table[3].plain == key_code::left &&
              function_table[4].plain == key_code::home &&
              function_table[5].plain == key_code::end && function_table[9].plain == key_code::del);
// Rows are indexed by function_key.
static_assert([] {
    for (std::size_t i = 0; i < function_table.size(); ++i)
        if (static_cast<std::size_t>(function_table[i].key) != i) return false;
    return true;
}());

key_event key_for_function(function_key key, unsigned mods) {
    const function_row& row = function_table[static_cast<std::size_t>(key)];
    // Only one modifier chooses the column, Alt before Ctrl before Shift, so Ctrl+Alt+F1 gives
    // 6800h. The shift byte still shows all that are held.
    const std::uint16_t code = (mods & modifier::alt)     ? row.alt
                               : (mods & modifier::ctrl)  ? row.ctrl
                               : (mods & modifier::shift) ? row.shift
                                                          : row.plain;
    return {code, shift_state_of(mods), row.make};
}

bool is_lower(std::uint32_t c) {
    return c >= 'a' && c <= 'z';
}
bool is_letter(std::uint32_t c) {
    return is_lower(c) || (c >= 'A' && c <= 'Z');
}

// The character the same key gives with Shift held.
std::uint8_t shifted_form(std::uint8_t ch) {
    // The character indexes a table of 128 entries, so it must be below 80h.
    const us_key key = us_layout[ch];
    // A character that is already shifted stays as it is, since a terminal may report Shift+A
    // either as 'a' or as 'A' with the Shift modifier.
    if (key.shifted || key.scan == 0) return ch;
    // Searches for the shifted character on the same scan code: '1' is on 02h, and so is '!'.
    // Space has no such partner and falls out of the loop unchanged.
    for (std::size_t c = 0x21; c < 0x7F; ++c)
        if (us_layout[c].scan == key.scan && us_layout[c].shifted)
            return static_cast<std::uint8_t>(c);
    return ch;
}

// A key named by its character (a Unicode code point, as kitty and modifyOtherKeys report
// it) with modifiers.
key_event key_with_modifiers(std::uint32_t cp, unsigned mods) {
    // Other bits a terminal may report, such as kitty's for Super and the locks, are cut off here.
    mods &= modifier::shift | modifier::alt | modifier::ctrl;
    const std::uint8_t state = shift_state_of(mods);
    const bool alt = (mods & modifier::alt) != 0;
    const bool ctrl = (mods & modifier::ctrl) != 0;
    // These keys come before the layout lookup because us_layout has no entry for control
    // characters. In each of them Alt is tested before Ctrl.
    switch (cp) {
        case key_char::enter:
            return make_key(scan_code::enter,
                            alt    ? 0
                            : ctrl ? key_char::ctrl_j
                                   : key_char::enter,
                            state);
        case key_char::tab:
            if (alt) return {0xA500, state, scan_code::tab};
            if (ctrl) return {0x9400, state, scan_code::tab};
            return make_key(scan_code::tab, (mods & modifier::shift) ? 0 : key_char::tab, state);
        // Either character names the Backspace key; which one comes out depends on the modifiers
        // alone.
        case key_char::backspace:
        case key_char::ctrl_backspace:
            return make_key(scan_code::backspace,
                            alt    ? 0
                            : ctrl ? key_char::ctrl_backspace
                                   : key_char::backspace,
                            state);
        case key_char::escape:
            return make_key(scan_code::escape, alt ? 0 : key_char::escape, state);
        default:
            break;
    }
    // Characters outside ASCII have no key in the US layout, so the code is the code page 437 byte
    // with scan code 0: U+00E9 gives 0082h. One without a glyph there gives an empty event.
    if (cp >= 0x80) {
        const int byte = cp437_from_unicode(static_cast<char32_t>(cp));
        if (byte < 0) return {};
        return {static_cast<std::uint16_t>(byte), state, 0};
    }
    // What remains below 20h names no key, and stopping here also keeps the layout lookups to
    // printable characters.
    if (cp < 0x20 || cp == 0x7F) return {};
    auto ch = static_cast<std::uint8_t>(cp);
    if (mods & modifier::shift) ch = shifted_form(ch);
    const us_key key = us_layout[ch];
    // A character that needs Shift reports it even when the terminal sent none: a bare 'A' arrives
    // without modifiers but still sets the left Shift bit.
    const std::uint8_t held =
        key.shifted ? static_cast<std::uint8_t>(state | shift_bit::left_shift) : state;
    if (alt) {
        // Space keeps its character with Alt, unlike the other keys, whose low byte becomes 0:
        // Alt+A is 1E00h.
        if (key.scan == scan_code::space) return make_key(scan_code::space, ' ', held);
        // Alt with the digit row has codes of its own, 78h for Alt+1 up to 83h for Alt+=.
        if (key.scan >= 0x02 && key.scan <= 0x0D)
            return {static_cast<std::uint16_t>((key.scan + 0x76) << 8), held, key.scan};
        return make_key(key.scan, 0, held);
    }
    if (ctrl) {
        // Letters become control codes 1 to 26 whatever their case: Ctrl+C is scan code 2Eh with
        // 3, so 2E03h.
        if (is_letter(ch))
            return make_key(key.scan, static_cast<std::uint8_t>((ch | 0x20) - 'a' + 1), held);
        // Chosen by scan code rather than character, so Shift makes no difference: '6' and '^' are
        // both on 07h and give 071Eh. A key not listed keeps its ordinary character, as Ctrl+1
        // does with 0231h.
        switch (key.scan) {
            case 0x03:
                return make_key(0x03, 0x00, held);
            case 0x07:
                return make_key(0x07, 0x1E, held);
            case 0x0C:
                return make_key(0x0C, 0x1F, held);
            case 0x1A:
                return make_key(0x1A, 0x1B, held);
            case 0x1B:
                return make_key(0x1B, 0x1D, held);
            case 0x2B:
                return make_key(0x2B, 0x1C, held);
            default:
                break;
        }
    }
    return make_key(key.scan, ch, held);
}

// What a lone byte from the terminal stands for, as (character, modifiers).
struct byte_key {
    std::uint32_t cp;
    unsigned mods;
};
// Callers pass only bytes below 80h. Control bytes are turned back into the key that would send
// them, so that they take the same path as keys reported with modifiers.
byte_key terminal_byte(std::uint8_t b) {
    switch (b) {
        case 0:
            return {'2', modifier::ctrl};
        // Both bytes are taken as plain Backspace, so Ctrl+H cannot be told from it.
        case 8:
        case 127:
            return {127, 0};
        case 9:
        case 13:
        case 27:
            return {b, 0};
        case 28:
            return {'\\', modifier::ctrl};
        case 29:
            return {']', modifier::ctrl};
        case 30:
            return {'6', modifier::ctrl};
        case 31:
            return {'-', modifier::ctrl};
        default:
            break;
    }
    // Bytes 1 to 26 are Ctrl with a letter: 3 gives 'a' + 2, which is 'c'.
    if (b < 27) return {static_cast<std::uint32_t>('a' + b - 1), modifier::ctrl};
    return {b, 0};
}

// A CSI sequence with no final byte within this many bytes is dropped, so broken input cannot hold
// up the decoder while it waits for an end.
constexpr std::size_t sequence_limit = 40;

// Kitty's private-use code points for the keypad.
key_event kitty_private(std::uint32_t cp, unsigned mods) {
    // Keypad characters go through the main layout and so carry main keyboard scan codes: 57401 is
    // '2' and gives 0332h.
    constexpr char keypad[] = "0123456789./*-+";
    if (cp >= 57399 && cp <= 57413)
        return key_with_modifiers(static_cast<std::uint8_t>(keypad[cp - 57399]), mods);
    if (cp == 57414) return key_with_modifiers(13, mods);
    if (cp == 57415) return key_with_modifiers('=', mods);
    // The order follows the code points, 57417 for left up to 57426 for del, because the
    // difference is used as the index.
    constexpr function_key moves[] = {
        function_key::left,    function_key::right,     function_key::up,   function_key::down,
        function_key::page_up, function_key::page_down, function_key::home, function_key::end,
        function_key::insert,  function_key::del};
    if (cp >= 57417 && cp <= 57426) return key_for_function(moves[cp - 57417], mods);
    return {};
}

// The number names the key; the third parameter counts only for number 27, where it is the
// character.
key_event csi_tilde(std::uint32_t number, unsigned mods, std::uint32_t third) {
    switch (number) {
        case 1:
        case 7:
            return key_for_function(function_key::home, mods);
        case 2:
            return key_for_function(function_key::insert, mods);
        case 3:
            return key_for_function(function_key::del, mods);
        case 4:
        case 8:
            return key_for_function(function_key::end, mods);
        case 5:
            return key_for_function(function_key::page_up, mods);
        case 6:
            return key_for_function(function_key::page_down, mods);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            // F1 to F5 are 11 to 15 and F6 to F10 are 17 to 21. The numbering skips 16, so each
            // run needs its own base: 21 is f6 + 4, which is F10.
            return key_for_function(
                static_cast<function_key>(static_cast<unsigned>(function_key::f1) + number - 11),
                mods);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return key_for_function(
                static_cast<function_key>(static_cast<unsigned>(function_key::f6) + number - 17),
                mods);
        case 23:
            return key_for_function(function_key::f11, mods);
        case 24:
            return key_for_function(function_key::f12, mods);
        case 27:
            return key_with_modifiers(third, mods);  // xterm modifyOtherKeys
        default:
            return {};
    }
}

// Serves both CSI and SS3 sequences. A letter not listed gives an empty event, and the caller
// still counts the bytes as used.
key_event final_letter(std::uint8_t final_byte, unsigned mods) {
    switch (final_byte) {
        case 'A':
            return key_for_function(function_key::up, mods);
        case 'B':
            return key_for_function(function_key::down, mods);
        case 'C':
            return key_for_function(function_key::right, mods);
        case 'D':
            return key_for_function(function_key::left, mods);
        case 'H':
            return key_for_function(function_key::home, mods);
        case 'F':
            return key_for_function(function_key::end, mods);
        case 'P':
            return key_for_function(function_key::f1, mods);
        case 'Q':
            return key_for_function(function_key::f2, mods);
        case 'R':
            return key_for_function(function_key::f3, mods);
        case 'S':
            return key_for_function(function_key::f4, mods);
        case 'Z':
            // Back-tab is a sequence of its own, so Shift is added here even when the parameters
            // do not mention it.
            return key_with_modifiers(9, mods | modifier::shift);
        default:
            return {};
    }
}

// Kitty reports Shift, Ctrl and Alt as keys of their own: they become the make and break
// codes of the PC's modifier keys, with the shift state as it is after the event.
key_event modifier_key(std::uint32_t cp, unsigned mods, bool release) {
    struct modifier_row {
        std::uint32_t cp;
        std::uint8_t make, bit;
    };
    constexpr auto rows = std::to_array<modifier_row>({
        {57441, 0x2A, shift_bit::left_shift},
        {57442, 0x1D, shift_bit::ctrl},
        {57443, 0x38, shift_bit::alt},
        {57447, 0x36, shift_bit::right_shift},
        {57448, 0x1D, shift_bit::ctrl},
        {57449, 0x38, shift_bit::alt},
    });
    for (const modifier_row& row : rows) {
        if (row.cp != cp) continue;
        // Shift in the report counts as the left one; the key's own bit follows the event.
        std::uint8_t state = shift_state_of(mods);
        if (row.bit == shift_bit::left_shift || row.bit == shift_bit::right_shift)
            state &= static_cast<std::uint8_t>(~(shift_bit::left_shift | shift_bit::right_shift));
        // The report's modifiers may not yet reflect this key, so its bit is forced: set on a
        // press, cleared on a release.
        state = static_cast<std::uint8_t>(release ? state & ~row.bit : state | row.bit);
        // Code 0 means no character. The break code is the make code with bit 7 set: releasing the
        // left Shift, 2Ah, gives AAh.
        return {0, state, static_cast<std::uint8_t>(release ? row.make | 0x80 : row.make)};
    }
    return {};  // super, hyper and meta have no PC key
}

decode_result incomplete(std::size_t size, bool complete, key_event at_end) {
    // While more bytes may follow, the default result goes back and at_end is ignored. Once the
    // input is complete, all the bytes are used up and at_end is what they stand for.
    if (!complete) return {};
    return {static_cast<std::int16_t>(size), at_end};
}

// ESC [ ... : parameters, intermediates, one final byte.
decode_result decode_csi(const unsigned char* d, std::size_t n, bool complete) {
    // ESC [ with nothing after it is also what Alt+[ sends, so that is the key if the input ends
    // here.
    const key_event alt_bracket = key_with_modifiers('[', modifier::alt);
    if (n < 3) return incomplete(n, complete, alt_bracket);
    // This must come before the general loop: '[' is itself in the range of final bytes, so the
    // loop would end there and leave the letter behind as a typed character.
    if (d[2] == '[') {  // the Linux console's F1 to F5
        if (n < 4) return incomplete(n, complete, {});
        if (d[3] >= 'A' && d[3] <= 'E')
            return {4, key_for_function(static_cast<function_key>(
                                            static_cast<unsigned>(function_key::f1) + d[3] - 'A'),
                                        0)};
        return {4, {}};
    }
    std::size_t i = 2;
    const bool private_marker = d[i] >= '<' && d[i] <= '?';
    if (private_marker) ++i;
    // Absent parameters stay 0. Those past the fourth are still counted but not stored.
    std::array<std::uint32_t, 4> params{};
    std::size_t count = 0;
    std::size_t sub = 0;  // kitty sub-parameter of the current parameter
    // kitty event type, after the modifiers: 1 press (also when absent), 2 repeat, 3 release
    std::uint32_t event_digits = 0;
    bool has_event = false;
    bool any = false;
    for (; i < n && i < sequence_limit; ++i) {
        const unsigned char c = d[i];
        if (c >= '0' && c <= '9') {
            // The cap keeps a long run of digits from overflowing: even 10FFFFh times ten plus
            // nine fits in 32 bits.
            if (sub == 0 && count < params.size())
                params[count] = std::min<std::uint32_t>(params[count] * 10 + (c - '0'), 0x10FFFF);
            // The alternate keys after the key code are not used; the event type is.
            if (sub == 1 && count == 1) {
                event_digits = std::min<std::uint32_t>(event_digits * 10 + (c - '0'), 9);
                has_event = true;
            }
            any = true;
        } else if (c == ';') {
            ++count;
            sub = 0;
        } else if (c == ':') {
            ++sub;
        } else if (c >= 0x20 && c <= 0x2F) {
            // intermediates: none of the key sequences has one
        } else if (c >= 0x40 && c <= 0x7E) {
            const auto used = static_cast<std::int16_t>(i + 1);
            if (private_marker) {
                // Answers to the queries made at start: the keyboard protocol's flags, and
                // the device attributes that every terminal sends after them.
                const terminal_report report = c == 'u'   ? terminal_report::keyboard_flags
                                               : c == 'c' ? terminal_report::device_attributes
                                                          : terminal_report::none;
                return {used, {}, report};
            }
            // Up to here count is the number of semicolons; now it becomes the number of
            // parameters. "1;5" goes from 1 to 2, while a bare ESC [ A stays at 0.
            if (any || count > 0) ++count;
            const std::uint32_t event = has_event ? event_digits : 1;
            // A missing or zero modifier parameter means none. Subtracting one from 0 would wrap
            // around and set every bit.
            const unsigned mods = count >= 2 && params[1] >= 1 ? params[1] - 1 : 0;
            // Tested before releases are dropped, because the release of a modifier key has to
            // come through as a break code.
            if (c == 'u' && params[0] >= 57441 && params[0] <= 57449)
                return {used, modifier_key(params[0], mods, event == 3)};
            // A release is not a key; a repeat is a press again.
            if (event == 3) return {used, {}};
            if (c == '~') return {used, csi_tilde(params[0], mods, params[2])};
            if (c == 'u') {
                // The private use area starts at 57344 (E000h). Its code points stand for keys,
                // not characters, and have no code page 437 glyph to be looked up by.
                if (params[0] >= 57344) return {used, kitty_private(params[0], mods)};
                return {used, key_with_modifiers(params[0], mods)};
            }
            return {used, final_letter(c, mods)};
        } else {
            // The offending byte is not counted, so the next call starts with it: ESC [ 1 ESC uses
            // three bytes and leaves the second ESC to begin a new sequence.
            return {static_cast<std::int16_t>(i), {}};  // a control byte breaks the sequence
        }
    }
    // The loop can end for two reasons: at the limit the bytes are thrown away, while at the end
    // of the buffer the sequence may still be finished.
    if (i >= sequence_limit) return {static_cast<std::int16_t>(i), {}};
    return incomplete(n, complete, {});
}

// ESC O and one letter: cursor keys, F1 to F4 and the keypad in application mode.
decode_result decode_ss3(const unsigned char* d, std::size_t n, bool complete) {
    if (n < 3) return incomplete(n, complete, key_with_modifiers('O', modifier::alt));
    const unsigned char c = d[2];
    if (c == 'M') return {3, key_with_modifiers(13, 0)};
    // Sixteen letters match the sixteen characters of the string in order: 'p' is six after 'j'
    // and gives '0'. No modifiers come with this form.
    if (c >= 'j' && c <= 'y') {
        constexpr char keypad[] = "*+,-./0123456789";
        return {3, key_with_modifiers(static_cast<std::uint8_t>(keypad[c - 'j']), 0)};
    }
    return {3, final_letter(c, 0)};
}

decode_result decode_utf8(const unsigned char* d, std::size_t n, bool complete) {
    const unsigned char b = d[0];
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    // A stray continuation byte, or a lead byte of F8h or more, is skipped alone so that decoding
    // can pick up at the next one.
    if (length == 0 || b >= 0xF8) return {1, {}};
    // The mask keeps the lead byte's payload, five bits for a length of 2. C3h A9h gives 3, then 3
    // x 64 + 29h, which is E9h.
    std::uint32_t cp = b & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= n) return incomplete(n, complete, {});
        // A byte that does not continue the character is left for the next call; i is at least 1,
        // so input still moves forward.
        if ((d[i] & 0xC0) != 0x80) return {static_cast<std::int16_t>(i), {}};
        cp = (cp << 6) | (d[i] & 0x3Fu);
    }
    return {static_cast<std::int16_t>(length), key_with_modifiers(cp, 0)};
}

}  // namespace

key_event key_for_char(std::uint8_t ch) {
    // The argument is a code page 437 byte here, not part of UTF-8, so it becomes the code as it
    // stands, with no scan code.
    if (ch >= 0x80) return {ch, 0, 0};
    // These characters keep the code they were asked for, where terminal_byte would fold bytes 8
    // and 127 into one plain Backspace.
    switch (ch) {
        case key_char::backspace:
            return make_key(scan_code::backspace, key_char::backspace, 0);
        case key_char::tab:
            return make_key(scan_code::tab, key_char::tab, 0);
        case key_char::enter:
            return make_key(scan_code::enter, key_char::enter, 0);
        case key_char::escape:
            return make_key(scan_code::escape, key_char::escape, 0);
        case key_char::ctrl_j:
            return make_key(scan_code::j, key_char::ctrl_j, shift_bit::ctrl);
        case key_char::ctrl_backspace:
            return make_key(scan_code::backspace, key_char::ctrl_backspace, shift_bit::ctrl);
        default:
            break;
    }
    const byte_key key = terminal_byte(ch);
    return key_with_modifiers(key.cp, key.mods);
}

key_event key_for_stream_byte(std::uint8_t ch) {
    // Either line ending counts as Enter here, whereas key_for_char gives Ctrl+J for a line feed.
    if (ch == key_char::ctrl_j || ch == key_char::enter)
        return make_key(scan_code::enter, key_char::enter, 0);
    return key_for_char(ch);
}

decode_result decode_terminal_input(const unsigned char* d, std::size_t n, bool complete) {
    if (n == 0) return {};
    const unsigned char b = d[0];
    if (b >= 0x80) return decode_utf8(d, n, complete);
    if (b != key_char::escape) {
        const byte_key key = terminal_byte(b);
        if (b == 10) return {1, key_for_char(10)};
        return {1, key_with_modifiers(key.cp, key.mods)};
    }
    // A lone ESC may be the Escape key or the start of a sequence; only the caller's complete flag
    // settles it.
    if (n == 1) return incomplete(1, complete, key_with_modifiers(key_char::escape, 0));
    const unsigned char next = d[1];
    if (next == '[') return decode_csi(d, n, complete);
    if (next == 'O') return decode_ss3(d, n, complete);
    // Only the first ESC is used, as the Escape key. What follows may start a sequence or a UTF-8
    // character of its own and is decoded by the next call.
    if (next == key_char::escape || next >= 0x80)
        return {1, key_with_modifiers(key_char::escape, 0)};
    // ESC before a key is how terminals send Alt with it.
    const byte_key key = terminal_byte(next);
    // ESC x gives Alt+X, 2D00h. The byte may already stand for a Ctrl key, so Alt is added to its
    // modifiers rather than replacing them.
    return {2, key_with_modifiers(key.cp, key.mods | modifier::alt)};
}

// A key by its make code (as a PC keyboard or a server's window reports it) and the BIOS
// shift byte held with it. Keys that give no code (Shift, Ctrl, Alt, the locks alone) come
// back with code 0, so that delivering them still sets the shift state.
key_event key_for_scan(std::uint8_t scan, std::uint8_t shift) {
    constexpr std::uint8_t caps_lock = 0x40;
    unsigned mods = 0;
    if (shift & (shift_bit::left_shift | shift_bit::right_shift)) mods |= modifier::shift;
    if (shift & shift_bit::ctrl) mods |= modifier::ctrl;
    if (shift & shift_bit::alt) mods |= modifier::alt;
    key_event key{0, shift, scan};
    // The make codes in this table and the scan codes of key_rows do not overlap, so for a
    // function key cp stays 0 below and this result is kept.
    for (const function_row& row : function_table)
        if (row.make == scan) key = key_for_function(row.key, mods);
    std::uint32_t cp = 0;
    switch (scan) {
        case scan_code::escape:
            cp = key_char::escape;
            break;
        case scan_code::backspace:
            cp = key_char::backspace;
            break;
        case scan_code::tab:
            cp = key_char::tab;
            break;
        case scan_code::enter:
            cp = key_char::enter;
            break;
        default:
            for (const key_row& row : key_rows)
                for (std::size_t i = 0; row.plain[i] != '\0'; ++i)
                    if (row.first_scan + i == scan) cp = static_cast<std::uint8_t>(row.plain[i]);
            break;
    }
    // Caps Lock turns the letters over, Shift with it back again.
    if (is_lower(cp) && (shift & caps_lock) != 0) mods ^= modifier::shift;
    if (cp != 0) key = key_with_modifiers(cp, mods);
    // The caller's byte replaces the one rebuilt from mods, which has no lock bits, reports a
    // right Shift as the left one and may have been changed for Caps Lock.
    key.shift = shift;
    key.make = scan;
    return key;
}

}  // namespace morvenix
