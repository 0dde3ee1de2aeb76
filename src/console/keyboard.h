#pragma once
// Keyboard through the BIOS, the console line editor, the Ctrl-C poll, tones and delays.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace morvenix {

std::uint16_t read_key();
bool key_waiting();
void flush_keyboard();
// Raises error 24 when a Ctrl-C waits in the type-ahead ring (or SIGINT arrived). Runs
// before every instruction: costs a few compares when nothing is waiting.
void look_for_break();
// Whether a Ctrl-C waits in the type-ahead ring; if so the ring is emptied, as a Break takes
// every key typed before it.
bool take_typed_break();
inline void break_check() {
    if (break_watch_idle()) {
        --break_watch.poll_countdown;
        return;
    }
    look_for_break();
}
// buffer must hold limit + 2 bytes; the line ends with a line feed and a zero.
void read_console_line(char* buffer, std::int16_t limit);
// What the line editors share: a Ctrl-C empties the type-ahead ring and raises error 24; a
// refused key beeps once for a burst of them.
[[noreturn]] void report_break();
void refuse_key();
// Console (stdin): the line editor, never end of input; the buffer then holds size + 2
// bytes. Other streams: fgets, with a CR before the final LF dropped (DOS text mode).
char* stream_gets(char* buffer, std::int16_t size, std::FILE* stream);
// A line read by stream_gets as a value: without its line feed.
inline void drop_last_line_feed(char* text) {
    if (char* feed = std::strrchr(text, '\n'); feed != nullptr) *feed = '\0';
}
void tone(std::int16_t frequency, std::int16_t duration);
void warning_beep();
// `beep` in a program: the warning beep, heard (and waited for) wherever the speaker is.
void program_beep();
// The speaker's gate closed, as a program that opened it with `out` may not have left it.
void speaker_off();
void delay_ms(std::int16_t ms);
std::int32_t clock_ms();

}  // namespace morvenix
