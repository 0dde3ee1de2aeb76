#pragma once
// The virtual PC: a 1 MiB memory image with the interrupt vector table, the BIOS data
// area and text video memory, I/O ports, the timer, and the BIOS and DOS services as C++
// handlers reached through the vector table. Everything above this layer talks to "the
// machine" only through these calls.
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace morvenix {

// Register file handed to interrupt services. DOS services that take a path or buffer in
// DS:DX also accept a host pointer in `host_data` (with `host_size`), since the
// interpreter's own strings live in host memory.
struct registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    bool carry = false;  // set by a service on failure
    bool zero = false;   // INT 16h function 01h: set when no key is waiting
    const void* host_data = nullptr;
    void* host_buffer = nullptr;
    std::size_t host_size = 0;

    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
    std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
    std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
    std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
    std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
    std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
    std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
    static std::uint16_t pair(unsigned high, unsigned low) {
        return static_cast<std::uint16_t>(((high & 0xFFu) << 8) | (low & 0xFFu));
    }
};

using interrupt_handler = void (*)(registers&);

// The DOS services (INT 21h), by the function number a caller puts in AH.
constexpr std::uint8_t dos_interrupt = 0x21;
enum class dos_function : std::uint8_t {
    set_transfer_address = 0x1A,
    set_vector = 0x25,
    get_time = 0x2C,
    get_transfer_address = 0x2F,
    get_version = 0x30,
    keep_resident = 0x31,
    break_checking = 0x33,  // AL: get_break_checking or set_break_checking
    get_indos_address = 0x34,
    get_vector = 0x35,
    make_directory = 0x39,
    remove_directory = 0x3A,
    change_directory = 0x3B,
    read_handle = 0x3F,
    write_handle = 0x40,
    delete_file = 0x41,
    file_attributes = 0x43,  // AL: get_attributes
    free_block = 0x49,
    set_psp = 0x50,
    get_psp = 0x51,
    get_extended_error = 0x59,
    error_information = 0x5D,  // AL: set_error_information
    get_psp_address = 0x62,    // as 51h, from DOS 3 on
};
// Subfunctions in AL.
namespace dos_subfunction {
constexpr std::uint8_t get_break_checking = 0;
constexpr std::uint8_t set_break_checking = 1;
constexpr std::uint8_t get_attributes = 0;
constexpr std::uint8_t set_error_information = 0x0A;
}  // namespace dos_subfunction

// Offsets in a PSP and in the memory control block in the paragraph before a block.
constexpr std::uint16_t psp_parent = 0x16;
constexpr std::uint16_t psp_environment = 0x2C;
constexpr std::uint16_t mcb_owner = 1;
constexpr std::uint16_t mcb_size = 3;

// AX for a DOS call: the function in AH, a subfunction or argument in AL.
constexpr std::uint16_t dos_ax(dos_function function, std::uint8_t al = 0) {
    return static_cast<std::uint16_t>((static_cast<unsigned>(function) << 8) | al);
}

constexpr std::uint32_t memory_size = 1u << 20;
constexpr std::uint16_t bios_data_segment = 0x0040;
constexpr std::uint16_t colour_text_segment = 0xB800;
constexpr std::uint16_t mono_text_segment = 0xB000;
// The graphics server's 32-byte area: its entry address, then the call block.
constexpr std::uint16_t graph_segment = 0x0090;
constexpr std::uint16_t graph_area_size = 32;

// BIOS data area offsets (segment 0040h).
namespace bda {
constexpr std::uint16_t shift_state = 0x17;
constexpr std::uint16_t key_head = 0x1A;
constexpr std::uint16_t key_tail = 0x1C;
constexpr std::uint16_t key_ring = 0x1E;  // 16 entries up to 3Dh
constexpr std::uint16_t key_ring_end = 0x3E;
constexpr std::uint16_t video_mode = 0x49;
constexpr std::uint16_t columns = 0x4A;
constexpr std::uint16_t page_size = 0x4C;
constexpr std::uint16_t page_start = 0x4E;
constexpr std::uint16_t cursor_positions = 0x50;  // 8 pages x (column, row)
constexpr std::uint16_t cursor_shape = 0x60;      // end line, start line
constexpr std::uint16_t active_page = 0x62;
constexpr std::uint16_t tick_count = 0x6C;  // 32-bit
}  // namespace bda

// Shift-state byte at 0040:0017.
namespace shift_bit {
constexpr std::uint8_t right_shift = 0x01;
constexpr std::uint8_t left_shift = 0x02;
constexpr std::uint8_t ctrl = 0x04;
constexpr std::uint8_t alt = 0x08;
}  // namespace shift_bit

// Control characters as keys bring them in the low byte of their BIOS code.
namespace key_char {
constexpr std::uint8_t ctrl_c = 3;
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t tab = 9;
constexpr std::uint8_t ctrl_j = 10;  // a line feed
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t escape = 27;
constexpr std::uint8_t ctrl_backspace = 0x7F;
}  // namespace key_char

// PC keyboard make codes (set 1) of the keys named by the machine itself.
namespace scan_code {
constexpr std::uint8_t escape = 0x01;
constexpr std::uint8_t backspace = 0x0E;
constexpr std::uint8_t tab = 0x0F;
constexpr std::uint8_t enter = 0x1C;
constexpr std::uint8_t j = 0x24;
constexpr std::uint8_t c = 0x2E;
constexpr std::uint8_t space = 0x39;
}  // namespace scan_code

// Whole BIOS key codes, scan code x 256 + character.
namespace key_code {
constexpr std::uint16_t enter = (scan_code::enter << 8) | key_char::enter;
constexpr std::uint16_t ctrl_c = (scan_code::c << 8) | key_char::ctrl_c;
// The editing keys, which bring no character.
constexpr std::uint16_t up = 0x4800;
constexpr std::uint16_t down = 0x5000;
constexpr std::uint16_t left = 0x4B00;
constexpr std::uint16_t right = 0x4D00;
constexpr std::uint16_t home = 0x4700;
constexpr std::uint16_t end = 0x4F00;
constexpr std::uint16_t del = 0x5300;
}  // namespace key_code
static_assert(key_code::enter == 0x1C0D && key_code::ctrl_c == 0x2E03);

// The timer: channel 0 divides the PC's 1193180 Hz clock by 65536, some 18.2 ticks a
// second, one every 55 ms or so.
constexpr std::int32_t timer_clock_hz = 1'193'180;
constexpr std::int32_t timer_tick_divisor = 65'536;
constexpr int timer_tick_ms = 55;
constexpr std::int64_t ms_to_ticks(std::int64_t ms) {
    return ms * timer_clock_hz / timer_tick_divisor / 1000;
}
static_assert(ms_to_ticks(1000) == 18 && ms_to_ticks(10'000) == 182);

enum class backend_kind : std::uint8_t { stream, terminal, web };

// Brings the machine up (memory cleared, vectors, BIOS data, blank screen in attribute 7,
// mode 3, page 0, cursor at 0,0) and chooses the backend: terminal when standard input and
// standard output are both terminals, stream otherwise. Safe to call again (tests).
void platform_init();
// Final draw, terminal restored, transcript closed with a line feed. Idempotent; also run
// at exit and on fatal signals.
void platform_shutdown();
// Which backend platform_init chose. Callers whose behaviour differs ask what it means
// instead: the screen is drawn from video memory (otherwise the console's output is a
// transcript), and someone hears the speaker.
backend_kind platform_backend();
bool platform_draws_screen();
bool platform_speaker_heard();
// How the speaker sounds: through the host's audio device where one opens (else the front
// end's bell), by the front end's bell alone (until the interpreter asks for more), or not
// at all (--mute). The device is opened at the first sound, never before.
enum class speaker_sound : std::uint8_t { bell, device, mute };
void set_speaker_sound(speaker_sound how);
// The speaker plays through an audio device (opened now, at the first ask): a beep is heard
// even where the front end has nobody to hear it.
bool platform_speaker_plays();

// Far memory of the image; addresses wrap at 1 MiB as on a real-mode PC.
constexpr std::uint32_t linear_address(std::uint16_t segment, std::uint16_t offset) {
    return ((static_cast<std::uint32_t>(segment) << 4) + offset) & (memory_size - 1);
}
std::uint8_t* memory_image();  // memory_size bytes
// The shared memory file behind the image (-1 when it could not be made: the image is then
// private memory), and the channel page that follows the image in it.
int memory_image_fd();
void* memory_channel_page();
std::uint8_t peek_byte(std::uint16_t segment, std::uint16_t offset);
void poke_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
std::uint16_t peek_word(std::uint16_t segment, std::uint16_t offset);
void poke_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);

// Interrupts: the vector table at 0000:0000 holds far pointers; a far pointer made by
// register_handler stands for a C++ handler. A hook saves the old vector and chains to it
// with call_vector.
void interrupt(std::uint8_t number, registers& regs);
// One BIOS video service call (INT 10h) with the registers given; the registers it leaves.
constexpr std::uint8_t video_interrupt = 0x10;
inline registers video_call(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                            std::uint16_t dx = 0) {
    registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    interrupt(video_interrupt, regs);
    return regs;
}
std::uint32_t register_handler(interrupt_handler handler);  // returns segment:offset
std::uint32_t get_vector(std::uint8_t number);
void set_vector(std::uint8_t number, std::uint32_t far_pointer);
void call_vector(std::uint32_t far_pointer, registers& regs);

// Ports: 60h last scan code, 61h speaker gate, 42h/43h timer channel 2, 20h interrupt
// controller; any other port reads FFh and ignores writes.
std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);

// Event pump: brings in timer ticks and terminal keys, and redraws the terminal when due.
// `poll_events` is the cheap form for the run loop (it looks at the clock only every so
// many calls); `wait_events` blocks until a key arrives or timeout_ms passes.
void poll_events();
void wait_events(int timeout_ms);

// What a break check looks at before every instruction, kept where an inline test reads
// it: the pump countdown of poll_events, the interrupt request, and the BIOS data area
// with the key ring's head and tail.
struct break_watch_state {
    std::int32_t poll_countdown = 1;
    volatile std::sig_atomic_t interrupt_request = 0;
    const std::uint8_t* bios_data = nullptr;  // set when the memory image is mapped
};
extern break_watch_state break_watch;
// Nothing for a break check to do but count down: no pump due, no request, no key waiting.
inline bool break_watch_idle() {
    return break_watch.poll_countdown > 1 && break_watch.interrupt_request == 0 &&
           break_watch.bios_data[bda::key_head] == break_watch.bios_data[bda::key_tail];
}
// INT 16h function 00h of the BIOS itself, whatever the vector holds: the next key, waited
// for (the end of input and a Ctrl-C end the wait as they do through the vector).
std::uint16_t bios_read_key();
// Set by SIGINT in the stream backend (and Ctrl-C in the terminal backend's cooked paths);
// taken (and cleared) by break_check and the line editor.
bool take_interrupt_request();
// Milliseconds of host local time since midnight.
std::int32_t host_clock_ms();

// Stream backend transcript. The console reports what it writes at its tracked cursor and
// every move to the start of the next row; screen-only effects are never reported. Both
// are no-ops in the terminal backend.
void transcript_char(std::int16_t row, std::int16_t column, std::uint8_t ch);
void transcript_new_line(std::int16_t row, std::int16_t column);
// Dos mode output: the bytes as written (stream backend: to standard output; terminal
// backend: as BIOS teletype output on the screen).
void dos_write(const char* data, std::size_t size);
// Dos mode input: one line as it comes, without echo; returns the byte count, 0 at end.
std::size_t dos_read_line(char* buffer, std::size_t size);

// Around a host command that uses the real terminal (shell, the external editor): output
// is flushed and the terminal given back; afterwards raw mode returns and the screen is
// redrawn whole.
void host_command_begin();
void host_command_end();
class host_command_scope {
public:
    host_command_scope() { host_command_begin(); }
    ~host_command_scope() { host_command_end(); }
    host_command_scope(const host_command_scope&) = delete;
    host_command_scope& operator=(const host_command_scope&) = delete;
};

// Runs `program -c command` and waits for it; false when it cannot be started. Its standard
// output and error are console output at the BIOS cursor (terminal: drawn as they come;
// stream: also passed on as transcript bytes); its input is the interpreter's.
bool run_shown_command(const char* program, const char* command);

// DOS's busy flag (INT 21h function 34h) is set: a host command must not start now. That is
// ever the case only while the interpreter is popped up in the middle of a DOS call.
bool dos_busy();

// Another file that every wait for input watches besides standard input (a server's
// events, the resident shell's terminal): `ready` runs from the event pump and from the
// waits whenever the file is readable or has hung up, and may deliver keys or raise the
// interrupt request. False when all places are taken.
using source_ready = void (*)(int fd);
bool add_wait_source(int fd, source_ready ready);
void remove_wait_source(int fd);

// The keyboard and the timer as hardware raise them, for code that stands in for them (the
// resident tests): a key event through INT 09h (BIOS code, shift state held, the code port
// 60h shows), and one timer tick through INT 08h.
void keyboard_event(std::uint16_t code, std::uint8_t shift, std::uint8_t make);
void timer_event();

// DOS function 31h (terminate and stay resident) goes on with the program that started the
// interpreter: the current PSP and DTA become its own, InDOS is clear, and this routine runs
// it. It returns only when that program cannot be run; 31h then fails with carry set.

// DOS waiting for a key on behalf of a program that reads the console: INT 28h with InDOS
// set (resident code may pop up there), then up to timeout_ms of waiting with the event
// pump running and InDOS clear. In the stream backend at most one byte of standard input
// becomes a key event.
enum class console_wait_result : std::uint8_t { key, timeout, input_ended };
console_wait_result dos_console_wait(int timeout_ms);

// Code page 437 glyphs and Unicode, both ways.
std::size_t cp437_to_utf8(std::uint8_t ch, char* out);  // 1 to 3 bytes
int cp437_from_unicode(char32_t code);                  // -1 when the glyph is not there

// A key pressed somewhere else than the terminal (a graphics server's window), given by its
// PC make code and the BIOS shift state held with it: it arrives as a key typed at the
// keyboard does, through INT 09h.
void keyboard_scan_key(std::uint8_t make, std::uint8_t shift);
// What a SIGINT does: break_check and the line editor report a Break at their next look.
void raise_interrupt_request();

// Told of what the BIOS video service does to the cells of the shown page: a character
// written (09h, 0Ah, 0Eh) and a block scrolled or cleared (06h, 07h; lines above 0 up,
// below 0 down, 0 the whole block cleared). A graphics server draws the same text into its
// picture; with no hooks set (the usual case) text output pays one test.
using bios_character_hook = void (*)(std::uint8_t row, std::uint8_t column, std::uint8_t ch,
                                     std::uint8_t attribute);
using bios_scroll_hook = void (*)(std::uint8_t top, std::uint8_t left, std::uint8_t bottom,
                                  std::uint8_t right, std::int16_t lines);
// Whether that text is told to the host (while a graphics server shows it in a picture).
void forward_bios_text(bool on);

// What the platform needs of the layers above. The interpreter's host gives it at start-up;
// until then a plain one stands in, whose end of input ends the process and which keeps
// nothing resident.
struct platform_host {
    // Standard input ended while a key or a line was awaited: the interpreter ends as
    // `quit` does.
    void (*input_ended)();
    // DOS function 31h goes on with the program that started the interpreter; this runs it,
    // and returns only when it cannot be run.
    bool (*keep_resident)();
    // BIOS text on the shown page, while it is forwarded.
    bios_character_hook bios_character;
    bios_scroll_hook bios_scroll;
};
void install_platform_host(const platform_host& host);
const platform_host& plain_platform_host();

}  // namespace morvenix
