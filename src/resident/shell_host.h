#pragma once
// The program the interpreter pops up over: the user's shell, on a pseudo-terminal drawn
// into video memory by a terminal emulator (terminal backend), or on pipes whose output is
// the transcript (stream backend).
#include <cstdint>

struct VTerm;
struct VTermScreen;

namespace morvenix {

// Part of the resident state (resident.host).
struct shell_host_state {
    int child = -1;      // process id
    int output_fd = -1;  // pseudo-terminal master, or the shell's output pipe
    int input_fd = -1;   // the same master, or the shell's input pipe
    bool on_terminal = false;
    bool reading = false;  // output_fd is among the files every wait watches
    bool output_ended = false;
    bool input_closed = false;
    bool cursor_wanted_hidden = false;  // the shell's terminal has hidden its cursor
    bool cursor_hidden = false;         // the hide bit is ours in the BIOS cursor shape
    std::uint16_t shape_before = 0;     // the cursor shape the hide bit was added to
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
};

// Starts the shell and relays it until it ends, then ends the process with its status.
// Returns (false) only when no shell could be started.
bool run_shell_host();
// During a pop-up the shell's output waits unread, as an interrupted program waits.
void shell_host_pause();
void shell_host_resume();

}  // namespace morvenix
