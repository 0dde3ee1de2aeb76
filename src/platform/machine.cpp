// The machine itself: memory image, vector table, handler registry, ports, the timer and
// the event pump, and bringing the whole PC up and down.
#include "platform/machine.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/audio.h"
#include "platform/far_channel.h"

namespace morvenix {

platform_state platform;

namespace {
// Read by break checks made before the image exists: an empty key ring.
const std::uint8_t no_bios_data[0x100] = {};
}  // namespace

break_watch_state break_watch{1, 0, no_bios_data};

namespace {

constexpr std::int32_t pump_every_calls = 512;
constexpr std::int64_t pump_interval_ms = 2;
// More ticks than this owed at once means the process was stopped; the lost time is
// skipped instead of replayed.
constexpr std::int64_t tick_catch_up_limit = 64;
constexpr std::int16_t shift_hold_ticks = 2;

std::uint8_t* bda() {
    return platform.memory + linear_address(bios_data_segment, 0);
}

void bda_word(std::uint16_t offset, std::uint16_t value) {
    poke_word(bios_data_segment, offset, value);
}

std::int64_t ticks_since_midnight() {
    return ms_to_ticks(host_clock_ms());
}

static_assert(far_channel::image_size == memory_size);

// The image is made once per process and never unmapped: a server may hold it mapped.
void map_memory() {
    if (platform.memory != nullptr) return;
#ifdef __EMSCRIPTEN__
    const int fd = -1;  // no other process could map it
#else
    const int fd = memfd_create("morvenix-memory", MFD_CLOEXEC);
#endif
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(far_channel::mapping_size)) == 0) {
        void* at =
            mmap(nullptr, far_channel::mapping_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (at != MAP_FAILED) {
            platform.memory = static_cast<std::uint8_t*>(at);
            platform.memory_fd = fd;
            break_watch.bios_data = platform.memory + linear_address(bios_data_segment, 0);
            return;
        }
    }
    if (fd >= 0) close(fd);
    static std::vector<std::uint8_t> private_image(far_channel::mapping_size);
    platform.memory = private_image.data();
    break_watch.bios_data = platform.memory + linear_address(bios_data_segment, 0);
}

void reset_memory() {
    map_memory();
    std::fill(platform.memory, platform.memory + memory_size, std::uint8_t{0});

    std::uint8_t* video = platform.memory + linear_address(colour_text_segment, 0);
    for (std::uint32_t i = 0; i < std::uint32_t{video_page_size} * video_pages; i += 2) {
        video[i] = ' ';
        video[i + 1] = blank_attribute;
    }
    bda_word(bda::key_head, bda::key_ring);
    bda_word(bda::key_tail, bda::key_ring);
    bda()[bda::video_mode] = initial_video_mode;
    bda_word(bda::columns, text_columns);
    bda_word(bda::page_size, video_page_size);
    bda_word(bda::page_start, 0);
    bda()[bda::cursor_shape] = initial_cursor_end;
    bda()[bda::cursor_shape + 1] = initial_cursor_start;
    bda()[bda::active_page] = 0;
    const auto ticks = static_cast<std::uint32_t>(ticks_since_midnight());
    poke_word(bios_data_segment, bda::tick_count, static_cast<std::uint16_t>(ticks));
    poke_word(bios_data_segment, bda::tick_count + 2, static_cast<std::uint16_t>(ticks >> 16));
}

void reset_machine_fields() {
    static_cast<machine_fields&>(platform) = machine_fields{};
    platform.clock_base_ms = steady_ms();
    platform.last_pump_ms = platform.clock_base_ms;
    break_watch.interrupt_request = 0;
    break_watch.poll_countdown = 1;
}

void at_exit_shutdown() {
    platform_shutdown();
}

void on_interrupt_signal(int) {
    break_watch.interrupt_request = 1;
}

// A reader that goes away, or a file size limit, must not end the interpreter: the write
// fails and is handled as a failed write. A handler rather than SIG_IGN, so that commands
// started by `shell` still get the default.
void on_broken_pipe(int) {}

// A signal whose default ends the process (a request to end, a timer or CPU limit, one
// nobody here uses) is carried out at the next safe point, where the terminal is restored
// and the program's files are written out; a second one before that point is reached ends
// the process at once.
void on_termination_signal(int signal_number) {
    if (platform.termination_signal != 0) {
        platform.backend->leave_now();
        signal_command_child(signal_number);
        std::signal(signal_number, SIG_DFL);
        raise(signal_number);
        return;
    }
    platform.termination_signal = signal_number;
}

// Signals that SIGPIPE, SIGXFSZ and SIGINT aside end the process by default without a fault
// of its own; the faults are the terminal backend's (install_terminal_signals).
constexpr auto ending_signals = std::to_array<int>({
    SIGTERM,
    SIGHUP,
    SIGQUIT,
    SIGUSR1,
    SIGUSR2,
    SIGALRM,
    SIGVTALRM,
    SIGPROF,
    SIGXCPU,
    SIGIO,
    SIGPWR,
    SIGSTKFLT,
});

// One that the process was started with ignored (nohup), or that something before us
// handles, is left as it is.
void take_ending_signal(int signal_number, const struct sigaction& ending) {
    struct sigaction was {};
    if (sigaction(signal_number, nullptr, &was) != 0 || was.sa_handler != SIG_DFL) return;
    sigaction(signal_number, &ending, nullptr);
}

void install_process_hooks() {
    if (platform.hooks_installed) return;
    platform.hooks_installed = true;
    std::atexit(at_exit_shutdown);
    struct sigaction ending {};
    ending.sa_handler = on_termination_signal;
    sigemptyset(&ending.sa_mask);
    for (const int s : ending_signals) take_ending_signal(s, ending);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) take_ending_signal(s, ending);
    struct sigaction action {};
    action.sa_handler = on_interrupt_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = on_broken_pipe;
    sigaction(SIGPIPE, &action, nullptr);
    // A file size limit is an i/o error of the write that meets it, not the end of the session.
    sigaction(SIGXFSZ, &action, nullptr);
}

// Hands out owed timer ticks and lets held modifier keys go again.
void pump_ticks(std::int64_t now) {
    std::int64_t due = ms_to_ticks(now - platform.clock_base_ms);
    if (due - platform.ticks_delivered > tick_catch_up_limit) platform.ticks_delivered = due - 1;
    while (platform.ticks_delivered < due) {
        ++platform.ticks_delivered;
        deliver_tick();
        if (platform.shift_release_ticks > 0 && --platform.shift_release_ticks == 0)
            bda()[bda::shift_state] = 0;
    }
}

bool any_source() {
    for (const wait_source& source : platform.sources)
        if (source.fd >= 0) return true;
    return false;
}

}  // namespace

void end_on_termination_signal() {
    const int signal_number = platform.termination_signal;
    if (signal_number == 0) return;
    platform_shutdown();
    std::fflush(nullptr);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
    _exit(128 + signal_number);
}

bool wait_input_or_sources(bool want_input, int timeout_ms) {
    std::array<pollfd, wait_source_capacity + 1> fds{};
    std::array<wait_source, wait_source_capacity + 1> owners{};
    nfds_t count = 0;
    if (want_input) fds[count++] = {STDIN_FILENO, POLLIN, 0};
    for (const wait_source& source : platform.sources) {
        if (source.fd < 0) continue;
        owners[count] = source;
        fds[count++] = {source.fd, POLLIN, 0};
    }
    if (timeout_ms < 0) audio_settle();
    const int ready = poll(fds.data(), count, timeout_ms);
    end_on_termination_signal();
    if (ready <= 0) return false;
    bool input = false;
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (owners[i].ready != nullptr)
            owners[i].ready(owners[i].fd);
        else
            input = true;
    }
    return input;
}

void pump_events() {
    const std::int64_t now = steady_ms();
    platform.last_pump_ms = now;
    end_on_termination_signal();
    pump_ticks(now);
    audio_pump();
    if (any_source()) wait_input_or_sources(false, 0);
    platform.backend->pump(now);
}

bool add_wait_source(int fd, source_ready ready) {
    if (fd < 0 || ready == nullptr) return false;
    for (wait_source& source : platform.sources) {
        if (source.fd >= 0) continue;
        source = {fd, ready};
        return true;
    }
    return false;
}

void remove_wait_source(int fd) {
    for (wait_source& source : platform.sources)
        if (source.fd == fd) source = {};
}

namespace {

void default_input_end() {
    platform_shutdown();
    std::exit(0);
}

// The handler whose stub a far pointer names, if any.
interrupt_handler handler_at(std::uint32_t far_pointer) {
    const auto segment = static_cast<std::uint16_t>(far_pointer >> 16);
    const auto offset = static_cast<std::uint16_t>(far_pointer);
    if (segment != handler_segment || offset < handler_first_offset) return nullptr;
    const std::uint32_t slot = (offset - handler_first_offset) / 4u;
    if ((offset - handler_first_offset) % 4u != 0 || slot >= std::uint32_t(platform.handler_count))
        return nullptr;
    return platform.handlers[slot];
}

// The interrupt controller's in-service bit for one hardware interrupt, set for exactly
// as long as its handler chain runs unless a handler acknowledges it earlier.
class in_service {
public:
    explicit in_service(std::uint8_t bit) : m_bit(bit) { platform.pic_in_service |= bit; }
    ~in_service() {
        platform.pic_in_service = static_cast<std::uint8_t>(platform.pic_in_service & ~m_bit);
    }
    in_service(const in_service&) = delete;
    in_service& operator=(const in_service&) = delete;

private:
    std::uint8_t m_bit;
};

}  // namespace

std::int64_t host_steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t steady_ms() {
    return platform.backend->steady_ms();
}

void platform_init_backend(backend_kind kind) {
    platform_init_with(kind == backend_kind::terminal ? terminal_backend : stream_backend);
}

void platform_init_with(const backend& given) {
    // A table with an operation left out is not used: the stream is complete.
    const backend& chosen = complete(given) ? given : stream_backend;
    if (platform.initialised && !platform.shut_down && platform.backend != &chosen)
        platform.backend->leave(screen_leaving::at_exit);
    platform.backend = &chosen;
    // First, so that a file size limit met by the memory file is a failed call, not the end.
    install_process_hooks();
    reset_memory();
    reset_machine_fields();
    install_bios_handlers();
    install_dos_handlers();
    platform.shut_down = false;
    platform.initialised = true;
    // A front end that cannot start (a terminal that refuses raw mode cannot deliver keys)
    // leaves standard input and output to be read and written as a stream.
    if (!chosen.start()) {
        platform.backend = &stream_backend;
        stream_backend.start();
    }
}

void platform_init() {
#ifdef __EMSCRIPTEN__
    platform_init_with(web_backend);
    return;
#endif
    const bool tty = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
    platform_init_backend(tty ? backend_kind::terminal : backend_kind::stream);
}

void platform_shutdown() {
    audio_close();
    if (!platform.initialised || platform.shut_down) return;
    platform.shut_down = true;
    const backend& front = *platform.backend;
    front.draw(false);
    front.leave(screen_leaving::at_exit);
    front.finish();
    std::fflush(stdout);
}

backend_kind platform_backend() {
    return platform.backend->kind;
}

bool platform_draws_screen() {
    return platform.backend->draws_screen;
}

bool platform_speaker_heard() {
    return platform.backend->speaker_heard;
}

std::uint8_t* memory_image() {
    return platform.memory;
}

int memory_image_fd() {
    return platform.memory_fd;
}

void* memory_channel_page() {
    return platform.memory + far_channel::channel_offset;
}

std::uint8_t peek_byte(std::uint16_t segment, std::uint16_t offset) {
    return platform.memory[linear_address(segment, offset)];
}

void poke_byte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    platform.memory[linear_address(segment, offset)] = value;
}

// A word at offset FFFFh takes its high byte from offset 0 of the same segment, as the
// 8086 does.
std::uint16_t peek_word(std::uint16_t segment, std::uint16_t offset) {
    const auto next = static_cast<std::uint16_t>(offset + 1);
    return static_cast<std::uint16_t>(peek_byte(segment, offset) | (peek_byte(segment, next) << 8));
}

void poke_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    poke_byte(segment, offset, static_cast<std::uint8_t>(value));
    poke_byte(segment, static_cast<std::uint16_t>(offset + 1),
              static_cast<std::uint8_t>(value >> 8));
}

std::uint32_t register_handler(interrupt_handler handler) {
    if (handler == nullptr) return 0;
    for (std::int16_t i = 0; i < platform.handler_count; ++i)
        if (platform.handlers[static_cast<std::size_t>(i)] == handler)
            return (std::uint32_t{handler_segment} << 16) |
                   static_cast<std::uint32_t>(handler_first_offset + 4 * i);
    if (platform.handler_count >= handler_capacity) return 0;
    const std::int16_t slot = platform.handler_count++;
    platform.handlers[static_cast<std::size_t>(slot)] = handler;
    return (std::uint32_t{handler_segment} << 16) |
           static_cast<std::uint32_t>(handler_first_offset + 4 * slot);
}

std::uint32_t get_vector(std::uint8_t number) {
    const auto at = static_cast<std::uint16_t>(number * 4);
    return (std::uint32_t{peek_word(0, static_cast<std::uint16_t>(at + 2))} << 16) |
           peek_word(0, at);
}

void set_vector(std::uint8_t number, std::uint32_t far_pointer) {
    const auto at = static_cast<std::uint16_t>(number * 4);
    poke_word(0, at, static_cast<std::uint16_t>(far_pointer));
    poke_word(0, static_cast<std::uint16_t>(at + 2), static_cast<std::uint16_t>(far_pointer >> 16));
}

void call_vector(std::uint32_t far_pointer, registers& regs) {
    if (const interrupt_handler handler = handler_at(far_pointer)) handler(regs);
}

void interrupt(std::uint8_t number, registers& regs) {
    call_vector(get_vector(number), regs);
}

std::uint8_t port_in(std::uint16_t port) {
    switch (port) {
        case 0x60:
            return platform.last_scan;
        case 0x61:
            return platform.speaker_gate;
        case 0x42: {
            const bool high = platform.timer2_high_next;
            platform.timer2_high_next = !high;
            return static_cast<std::uint8_t>(high ? platform.timer2_divisor >> 8
                                                  : platform.timer2_divisor);
        }
        case 0x20:
            // Requests never wait: every interrupt is taken the moment it is raised.
            return platform.pic_read_in_service ? platform.pic_in_service : 0;
        default:
            return 0xFF;
    }
}

void port_out(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case 0x61: {
            const bool was_on = (platform.speaker_gate & 3) == 3;
            const bool on = (value & 3) == 3;
            platform.speaker_gate = value;
            // The audio device plays the speaker where it can; else the front end's bell.
            if (on != was_on && !audio_gate(on, platform.timer2_divisor))
                platform.backend->speaker(on, platform.timer2_divisor);
            return;
        }
        case 0x43:
            // Only channel 2 (the speaker) is modelled; a new control word restarts its
            // low/high byte sequence.
            if ((value >> 6) == 2) {
                platform.timer2_mode = value;
                platform.timer2_high_next = ((value >> 4) & 3) == 2;
            }
            return;
        case 0x42: {
            const unsigned access = (platform.timer2_mode >> 4) & 3u;
            if (access == 0) return;
            const bool high = access == 2 || (access == 3 && platform.timer2_high_next);
            if (high)
                platform.timer2_divisor =
                    static_cast<std::uint16_t>((platform.timer2_divisor & 0x00FF) | (value << 8));
            else
                platform.timer2_divisor =
                    static_cast<std::uint16_t>((platform.timer2_divisor & 0xFF00) | value);
            if (access == 3) platform.timer2_high_next = !platform.timer2_high_next;
            // The counter takes a new count once it is whole: after the high byte of a pair.
            if (access != 3 || !platform.timer2_high_next) audio_divisor(platform.timer2_divisor);
            return;
        }
        case 0x20:
            if ((value & 0x18) == 0x08) {  // OCW3: select the register a read returns
                if (value & 0x02) platform.pic_read_in_service = (value & 0x01) != 0;
            } else if ((value & 0x18) == 0 && (value & 0xE0) == 0x20) {
                // Non-specific end of interrupt: the highest-priority bit in service ends.
                const std::uint8_t isr = platform.pic_in_service;
                platform.pic_in_service = static_cast<std::uint8_t>(isr & (isr - 1));
            }
            return;
        default:
            return;
    }
}

void deliver_key(const key_event& key) {
    platform.pending_key = key;
    platform.key_pending = true;
    platform.last_scan = key.make;
    ++platform.keys_delivered;
    // Without modifier key events the shift state of a key is let go after a moment; with
    // them, it stays until the release comes.
    platform.shift_release_ticks =
        platform.backend->reports_releases() ? std::int16_t{0} : shift_hold_ticks;
    registers regs;
    const in_service busy{0x02};
    interrupt(0x09, regs);
    platform.key_pending = false;
}

void keyboard_event(std::uint16_t code, std::uint8_t shift, std::uint8_t make) {
    deliver_key({code, shift, make});
}

void timer_event() {
    deliver_tick();
}

void keyboard_scan_key(std::uint8_t make, std::uint8_t shift) {
    deliver_key(key_for_scan(make, shift));
}

void raise_interrupt_request() {
    break_watch.interrupt_request = 1;
}

void forward_bios_text(bool on) {
    platform.forward_text = on;
}

void deliver_tick() {
    registers regs;
    const in_service busy{0x01};
    interrupt(0x08, regs);
}

bool ring_empty() {
    return peek_word(bios_data_segment, bda::key_head) ==
           peek_word(bios_data_segment, bda::key_tail);
}

bool ring_has_room() {
    std::uint16_t next =
        static_cast<std::uint16_t>(peek_word(bios_data_segment, bda::key_tail) + 2);
    if (next >= bda::key_ring_end) next = bda::key_ring;
    return next != peek_word(bios_data_segment, bda::key_head);
}

void ring_bell() {
    if (!audio_bell()) platform.backend->bell();
}

void end_of_input() {
    std::fflush(stdout);
    platform.host->input_ended();
}

void poll_events() {
    if (--break_watch.poll_countdown > 0) return;
    break_watch.poll_countdown = pump_every_calls;
    if (steady_ms() - platform.last_pump_ms < pump_interval_ms) return;
    pump_events();
}

void wait_events(int timeout_ms) {
    // Keys the first pump hands over (held back while the ring was full) end the wait too.
    const std::uint32_t keys_before = platform.keys_delivered;
    pump_events();
    platform.backend->wait(timeout_ms, keys_before);
}

bool take_interrupt_request() {
    if (break_watch.interrupt_request == 0) return false;
    break_watch.interrupt_request = 0;
    return true;
}

std::int32_t host_clock_ms() {
    return platform.backend->local_ms();
}

std::int32_t host_local_ms() {
    std::timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    return local.tm_hour * 3'600'000 + local.tm_min * 60'000 + local.tm_sec * 1000 +
           static_cast<std::int32_t>(now.tv_nsec / 1'000'000);
}

namespace {

constexpr platform_host plain_host = {
    .input_ended = default_input_end,
    .keep_resident = [] { return false; },
    .bios_character = [](std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {},
    .bios_scroll = [](std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t, std::int16_t) {},
};

}  // namespace

const platform_host& plain_platform_host() {
    return plain_host;
}

void install_platform_host(const platform_host& host) {
    platform.host = &host;
}

void transcript_char(std::int16_t row, std::int16_t column, std::uint8_t ch) {
    platform.backend->transcript_char(row, column, ch);
}

void transcript_new_line(std::int16_t row, std::int16_t column) {
    platform.backend->transcript_new_line(row, column);
}

void dos_write(const char* data, std::size_t size) {
    if (data == nullptr || size == 0) return;
    platform.backend->dos_write(data, size);
}

std::size_t dos_read_line(char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    return platform.backend->dos_read_line(buffer, size);
}

void host_command_begin() {
    std::fflush(stdout);
    platform.backend->draw(false);
    platform.backend->leave(screen_leaving::for_command);
}

void host_command_end() {
    platform.backend->enter();
    platform.backend->draw(true);
}

}  // namespace morvenix
