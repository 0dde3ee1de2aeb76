#pragma once
// Resident operation: going resident and leaving memory, the interrupt handlers that decide
// when to pop up, and the pop-up itself.
#include <array>
#include <cstdint>

#include "resident/shell_host.h"

namespace morvenix {

// What suspend sets, every call all six.
struct popup_settings {
    std::int16_t save_screen = 1;
    std::int16_t hotkey_scan = 0x30;  // the B key; 0 is any key
    std::int16_t hotkey_shift = 6;    // left Shift and Ctrl
    std::int16_t timer_ticks = 0;
    std::int16_t idle_ticks = 0;
    std::int16_t reason_variable = 0;  // a symbol; 0 (the null symbol) is none
};

// The vectors hooked from going resident until removal, in the order they are hooked.
constexpr std::array<std::uint8_t, 6> resident_vectors{0x05, 0x08, 0x09, 0x10, 0x13, 0x28};
// The vectors taken over during each pop-up.
constexpr std::array<std::uint8_t, 3> popup_vectors{0x1B, 0x23, 0x24};

// The program the interpreter pops up over, seen from the pop-up: it stops being served
// while the pop-up runs and goes on afterwards.
using interrupted_program = bool (*)();  // runs it; returns only when it cannot start

struct resident_state {
    std::int16_t resident = 0;
    popup_settings settings;
    std::int16_t timer_countdown = 0, idle_countdown = 0;
    bool popup_request = false;
    bool popup_active = false;
    bool timer_guard = false, keyboard_guard = false, idle_guard = false;
    std::int16_t busy_print = 0, busy_video = 0, busy_disk = 0;
    std::uint8_t last_scan = 0;
    std::int16_t popup_resume = -1;
    bool removed = false;

    // recorded once, when going resident
    std::uint16_t dos_version = 0;  // major x 256 + minor
    std::uint16_t own_psp = 0;
    std::uint32_t own_transfer_address = 0;
    std::uint16_t indos_segment = 0, indos_offset = 0;
    bool indos_known = false;
    std::array<std::uint32_t, 6> previous{};  // resident_vectors as they were

    // the interrupted program's state, saved at the start of each pop-up
    std::array<std::uint32_t, 3> popup_previous{};
    std::uint8_t break_checking = 0;
    std::uint16_t psp = 0;
    std::uint32_t transfer_address = 0;

    interrupted_program run_interrupted = nullptr;  // default: the user's shell
    shell_host_state host;
};
extern resident_state resident;

// Where the interrupted program's extended error information is kept during a pop-up: the
// unused FCB area of the interpreter's own PSP, so that DOS can read it back at DS:DX.
constexpr std::uint16_t saved_error_offset = 0x5C;

void resident_reset();  // not resident, default settings (tests, start-up)
// Tests put a program of their own in place of the user's shell.
void set_interrupted_program(interrupted_program program);

void go_resident();  // returns only when DOS refused
// What DOS's keep-resident call goes on with: the interrupted program (by default the
// user's shell), as the host's resident hand-off; returns only when it cannot be run.
bool keep_resident_entry();
void remove_resident();  // returns only when refused; else unwinds out of the pop-up
bool handlers_on_top();
bool can_pop_up();
bool indos_busy();
bool system_busy();
void pop_up();
void popup_body();
// The cause of the pop-up under way: 1 timer, 2 idle, 0 the hot key.
std::int16_t popup_reason();

}  // namespace morvenix
