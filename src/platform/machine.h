#pragma once
// Inside the virtual PC: the one state record of the platform and the pieces its files
// share (key codes, glyphs, the transcript writer, event delivery). Nothing outside
// src/platform/ includes this, except the platform's own unit tests.
#include <termios.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace morvenix {

// Layout of the image outside the IVT and the BIOS data area.
constexpr std::uint16_t dos_data_segment = 0x0070;
constexpr std::uint16_t indos_offset = 0x0000;
// DOS's memory: the program that started the interpreter (the command processor), then the
// interpreter's environment block and its own block, each behind its memory control block.
constexpr std::uint16_t parent_psp_segment = 0x0800;
constexpr std::uint16_t parent_block_paragraphs = 0x0600;
constexpr std::uint16_t own_environment_segment = 0x0F00;
constexpr std::uint16_t own_environment_paragraphs = 0x00FE;
constexpr std::uint16_t own_psp_segment = 0x1000;
constexpr std::uint16_t own_block_paragraphs = 0x1000;
constexpr std::uint32_t own_transfer_address = (std::uint32_t{own_psp_segment} << 16) | 0x80;
constexpr std::uint32_t parent_transfer_address = (std::uint32_t{parent_psp_segment} << 16) | 0x80;
// Registered handlers live at small offsets of the ROM segment, one stub every 4 bytes.
constexpr std::uint16_t handler_segment = 0xF000;
constexpr std::uint16_t handler_first_offset = 0x1000;
constexpr std::int16_t handler_capacity = 128;

constexpr std::uint16_t text_columns = 80;
constexpr std::uint16_t text_rows = 25;
constexpr std::uint16_t video_page_size = 4096;
constexpr std::uint8_t video_pages = 8;
constexpr std::uint32_t midnight_ticks = 0x1800B0;
// What the BIOS data area and the screen hold at start: colour text mode 3, every cell a
// blank in light grey on black, the cursor in lines 6 to 7 of its cell.
constexpr std::uint8_t initial_video_mode = 3;
constexpr std::uint8_t blank_attribute = 7;
constexpr std::uint8_t initial_cursor_start = 6;
constexpr std::uint8_t initial_cursor_end = 7;

// One key press as the keyboard reports it: the BIOS key code (scan x 256 + character; 0
// for none), the shift state held with it, and the make code port 60h shows.
struct key_event {
    std::uint16_t code = 0;
    std::uint8_t shift = 0;
    std::uint8_t make = 0;
    bool operator==(const key_event&) const = default;
};

// Terminal input decoding. `consumed` 0 means the bytes so far may still grow into a
// longer sequence; a positive `consumed` with code 0 means bytes that stand for no key.
enum class terminal_report : std::uint8_t { none, keyboard_flags, device_attributes };
struct decode_result {
    std::int16_t consumed = 0;
    key_event key;
    terminal_report report = terminal_report::none;  // an answer to a query, not a key
};

// Writer of transcript bytes; the default goes to stdout through stdio.
using output_sink = void (*)(const char* data, std::size_t size);

struct stream_state {
    output_sink sink = nullptr;
    bool line_empty = true;     // nothing written since the last line feed
    bool has_position = false;  // next_row/next_column say where text continues
    std::int16_t next_row = 0, next_column = 0;
    // standard input, read only when a key or a line is asked for
    std::array<char, 4096> input{};
    std::size_t input_start = 0, input_end = 0;
    bool input_ended = false;
    bool skip_line_feed = false;    // a CR was the last byte: an LF after it is the same Enter
    bool last_was_line_end = true;  // empty input needs no closing Enter
    bool closed = false;
};

// The colours a terminal draws: its own 16-colour palette, xterm's 256, or any 24-bit one.
enum class colour_depth : std::uint8_t { palette_16, xterm_256, direct };

struct terminal_state {
    bool raw = false;
    colour_depth colours = colour_depth::palette_16;  // chosen from the environment at start
    termios saved{};
    // what the terminal shows, to redraw by difference
    std::array<std::uint16_t, text_columns * text_rows> shown{};
    bool shown_valid = false;
    int shown_attribute = -1;                 // SGR in force; -1 unknown
    int cursor_row = -1, cursor_column = -1;  // where the terminal's cursor is; -1 unknown
    int shown_cursor_visible = -1, shown_cursor_style = -1;
    int rows = text_rows, columns = text_columns;
    // The part of the screen shown when the terminal is smaller: its top left cell.
    int view_top = 0, view_left = 0;
    std::int64_t last_draw_ms = 0;
    // bytes read but not yet turned into keys
    std::array<unsigned char, 256> pending{};
    std::size_t pending_size = 0;
    std::int64_t pending_since_ms = 0;
    std::string out;
    bool input_closed = false;
    bool keyboard_queried = false;
    bool kitty = false;  // the kitty keyboard protocol's flags are pushed
};

// Leaving for a command keeps the keys typed ahead for later; leaving at the end of the
// process drops them, so that nothing typed to the interpreter reaches the user's shell.
enum class screen_leaving : std::uint8_t { for_command, at_exit };

// How one round of waiting for a key (INT 16h function 00h, the ring empty) went: a key
// may have come (the ring is looked at again), a Break ended the wait, or the input ended.
enum class key_wait_result : std::uint8_t { again, interrupted, input_ended };

// The front end under the BIOS and DOS services: where video memory is shown, where keys
// come from, the clock and the speaker. Each backend is one constant table; platform_init
// chooses one and the platform calls through platform.backend, so a new front end is a new
// table. Every operation is filled in (an empty one where a backend has nothing to do), so
// no caller tests for null.
struct backend {
    backend_kind kind;
    bool draws_screen;   // video memory is shown; otherwise the console's output is a transcript
    bool speaker_heard;  // a beep reaches someone, so it is worth its time

    // Comes up once the machine is reset; false when it cannot (a terminal that refuses raw
    // mode), and the stream backend takes over.
    bool (*start)();
    // The screen: drawn (whole when forced, else what changed since), left and entered again
    // around a host command, left at the end and then finished (the last output written).
    void (*draw)(bool force);
    void (*leave)(screen_leaving why);
    void (*enter)();
    void (*leave_now)();  // at exit; safe inside a signal handler
    void (*finish)();

    // Keys. `pump` runs from the event pump; `poll_key` looks for a key when the ring is empty
    // (INT 16h function 01h); `await_key` is one round of waiting for one (function 00h);
    // `wait` waits up to timeout_ms (-1: without limit) for a key after keys_before;
    // `console_wait` is DOS's wait for a console key, after INT 28h.
    void (*pump)(std::int64_t now);
    void (*poll_key)();
    key_wait_result (*await_key)();
    void (*wait)(int timeout_ms, std::uint32_t keys_before);
    console_wait_result (*console_wait)(int timeout_ms);
    bool (*reports_releases)();  // modifier keys come with their releases
    // Dos mode: output exactly as written, and one line of input as it comes.
    void (*dos_write)(const char* data, std::size_t size);
    std::size_t (*dos_read_line)(char* buffer, std::size_t size);
    // Around a command whose output is drawn on our screen: its input is lent to it.
    void (*lend_input)();
    void (*take_back_input)();

    // The transcript: what the console writes at its tracked cursor, its moves to the start
    // of the next row, and bytes that go out as they are (a command's output).
    void (*transcript_char)(std::int16_t row, std::int16_t column, std::uint8_t ch);
    void (*transcript_new_line)(std::int16_t row, std::int16_t column);
    void (*transcript_bytes)(const char* data, std::size_t size);

    // The clock: milliseconds that only go forward, and local time since midnight.
    std::int64_t (*steady_ms)();
    std::int32_t (*local_ms)();
    // Sound: the bell (BEL, a dropped key), and the speaker gate opened or closed with the
    // timer's divisor in force.
    void (*bell)();
    void (*speaker)(bool on, std::uint16_t divisor);
};

// The check every backend table passes: no operation left out. (At run time: the
// sanitizers' builds cannot compare a function's address with null in a constant.)
constexpr bool complete(const backend& b) {
    return b.start && b.draw && b.leave && b.enter && b.leave_now && b.finish && b.pump &&
           b.poll_key && b.await_key && b.wait && b.console_wait && b.reports_releases &&
           b.dos_write && b.dos_read_line && b.lend_input && b.take_back_input &&
           b.transcript_char && b.transcript_new_line && b.transcript_bytes && b.steady_ms &&
           b.local_ms && b.bell && b.speaker;
}

extern const backend terminal_backend;  // terminal.cpp
extern const backend stream_backend;    // stream.cpp
#ifdef __EMSCRIPTEN__
extern const backend web_backend;  // web.cpp
#endif

// A file besides standard input that waits for input watch (see add_wait_source).
struct wait_source {
    int fd = -1;
    source_ready ready = nullptr;
};
constexpr std::size_t wait_source_capacity = 4;

// The machine as platform_init brings it up: each start begins from these values, written
// here only.
struct machine_fields {
    std::array<interrupt_handler, handler_capacity> handlers{};
    std::int16_t handler_count = 0;

    // ports
    std::uint8_t last_scan = 0;
    std::uint8_t speaker_gate = 0;
    std::uint8_t timer2_mode = 0;   // last control word for channel 2
    bool timer2_high_next = false;  // low/high byte flip-flop of channel 2
    std::uint16_t timer2_divisor = 0;
    std::uint8_t pic_in_service = 0;
    bool pic_read_in_service = false;

    key_event pending_key;  // what INT 09h takes from the keyboard
    bool key_pending = false;
    std::uint32_t keys_delivered = 0;
    std::int16_t shift_release_ticks = 0;
    bool keys_dropped = false;      // the full ring has dropped a key
    std::int64_t last_drop_ms = 0;  // when it last did

    // DOS bookkeeping without host resources
    std::uint8_t break_checking = 0;
    std::uint16_t psp_segment = own_psp_segment;
    std::uint32_t transfer_address = own_transfer_address;
    std::uint16_t last_dos_error = 0;
    // what function 59h reports: AX, BX, CX, DX, SI, DI, DS, ES as the last failure left them
    std::array<std::uint16_t, 8> extended_error{};

    // event pump
    std::int64_t clock_base_ms = 0;
    std::int64_t ticks_delivered = 0;
    std::int64_t last_pump_ms = 0;

    std::array<wait_source, wait_source_capacity> sources{};
    bool forward_text = false;  // BIOS text on the shown page goes to the host
};

struct platform_state : machine_fields {
    // memory_size bytes, mapped once from a shared memory file (memory_fd) so that a
    // server started later can map the same image; the channel page follows the image.
    std::uint8_t* memory = nullptr;
    int memory_fd = -1;
    const struct backend* backend = &stream_backend;     // chosen by platform_init, never null
    const platform_host* host = &plain_platform_host();  // installed once, never null
    bool initialised = false;
    bool shut_down = false;
    bool hooks_installed = false;  // atexit and signal handlers, once per process

    stream_state stream;
    terminal_state terminal;

    volatile std::sig_atomic_t window_changed = 0;
    volatile std::sig_atomic_t resumed = 0;
    // A signal whose default ends the process came (SIGTERM, SIGHUP, SIGUSR1...): the first
    // is acted on at the next safe point.
    volatile std::sig_atomic_t termination_signal = 0;
    // The terminal is still to answer the query sent at start.
    volatile std::sig_atomic_t reply_awaited = 0;
    // The command `shell` runs (0: none), told when the interpreter is made to end.
    volatile std::sig_atomic_t command_child = 0;
};
extern platform_state platform;

// machine.cpp
void platform_init_backend(backend_kind kind);  // platform_init with a chosen backend
// The same with a front end's own table; one that cannot start gives way to the stream.
void platform_init_with(const backend& chosen);
std::int64_t steady_ms();  // the backend's clock
// The host's clocks, which both backends read: monotonic, and local time since midnight.
std::int64_t host_steady_ms();
std::int32_t host_local_ms();
void deliver_key(const key_event& key);  // through INT 09h, as the keyboard would
void deliver_tick();                     // through INT 08h, as the timer would
bool ring_has_room();
bool ring_empty();
void pump_events();   // ticks, wait sources, the backend's own pump
void end_of_input();  // the input-end handler, or its default
// The safe point for a signal that ends the process: everything is put in order and the
// process ends as the signal would have ended it. Returns when no such signal came.
void end_on_termination_signal();
void ring_bell();
// Waits up to timeout_ms (-1: without limit) for standard input (when want_input) or a
// wait source, running the handlers of the sources found ready. True when standard input
// is readable; false on a timeout, a signal or a ready source.
bool wait_input_or_sources(bool want_input, int timeout_ms);

// bios.cpp
void install_bios_handlers();
bool ring_put(std::uint16_t code);
std::uint16_t ring_take();
void teletype(std::uint8_t ch);
void dos_console_text(const char* data, std::size_t size);  // as DOS writes text on the console

// dos.cpp
void install_dos_handlers();  // also lays out the PSPs and memory blocks
// DOS's own line reading on a drawn screen, the line echoed and edited there: the backend
// says whether a key can still come, whether its input has ended (the line so far is then
// what was read), and draws the screen when the line ends.
struct dos_line_front {
    bool (*key_can_come)();
    bool (*input_ended)();
    void (*draw)(bool force);
};
std::size_t read_dos_line(char* buffer, std::size_t size, const dos_line_front& front);
// Passes a signal that ends the interpreter on to the running command, if any. Safe inside
// a signal handler.
void signal_command_child(int signal_number);

// keys.cpp: US layout key codes
key_event key_for_char(std::uint8_t ch);
key_event key_for_stream_byte(std::uint8_t ch);
key_event key_for_scan(std::uint8_t scan, std::uint8_t shift);  // a PC set-1 make code
decode_result decode_terminal_input(const unsigned char* data, std::size_t size, bool complete);

// glyphs.cpp
// The PC colours of a text attribute as one SGR sequence, in the terminal's colour depth.
void append_sgr(std::string& out, std::uint8_t attribute,
                colour_depth depth = colour_depth::palette_16);
// What COLORTERM and TERM (either may be null) say the terminal draws.
colour_depth colour_depth_for(const char* colorterm, const char* term);

// terminal.cpp: the screen drawn by difference, or whole when forced; the unit tests call it
// without a terminal.
void terminal_draw(bool force);

}  // namespace morvenix
