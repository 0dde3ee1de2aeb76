// The web front end. The page turns key presses into entries of a ring in shared memory and
// signals the worker; the worker takes them from its event pump and its waits, which block
// on that signal, and posts the visible page of video memory for the page to draw.
#ifdef __EMSCRIPTEN__

#include "platform/web.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/machine.h"

// Provided by the worker's script (web/worker.js), through Module.web.
EM_JS(int, web_take_keys, (int* out, int capacity), { return Module.web.takeKeys(out, capacity); });
EM_JS(void, web_block, (int timeout_ms), { Module.web.block(timeout_ms); });
EM_JS(void, web_post_text,
      (const std::uint8_t* cells, int row, int column, int start, int end, int visible),
      { Module.web.postText(cells, row, column, start, end, visible); });
EM_JS(void, web_post_bell, (), { Module.web.bell(); });
EM_JS(void, web_post_speaker, (int on, int divisor), { Module.web.speaker(on, divisor); });
EM_JS(double, web_now_ms, (), { return performance.now(); });

namespace morvenix {

namespace {

constexpr int redraw_interval_ms = 16;
// How an entry of the page's key ring says what the key is.
constexpr unsigned entry_char = 1;  // the character the page's keyboard layout gave
constexpr unsigned entry_scan = 2;  // a PC make code with the shift state held

struct web_state {
    web_hooks hooks{[](bool) {}};
    // Keys taken from the page while the type-ahead ring was full.
    std::array<key_event, 256> held{};
    std::size_t held_start = 0, held_end = 0;
    std::array<std::uint8_t, text_columns * text_rows * 2> shown{};
    std::array<int, 5> shown_cursor{-1, -1, -1, -1, -1};
    bool shown_valid = false;
    std::int64_t last_draw_ms = 0;
};
web_state web;

key_event key_of_entry(unsigned entry) {
    const auto ch = static_cast<std::uint8_t>(entry);
    const auto make = static_cast<std::uint8_t>(entry >> 8);
    const auto shift = static_cast<std::uint8_t>(entry >> 16);
    if ((entry >> 24) == entry_char) {
        key_event key = key_for_char(ch);
        // The layout's own character, with the scan code the page saw when it has one.
        if (make != 0 && ch >= 0x20) key.code = static_cast<std::uint16_t>(make << 8 | ch);
        if (make != 0) key.make = make;
        key.shift = static_cast<std::uint8_t>(key.shift | shift);
        return key;
    }
    return key_for_scan(make, shift);
}

// Keys go into the type-ahead ring as it has room; Ctrl-C with the ring full is a Break all
// the same.
void deliver_held() {
    while (web.held_start != web.held_end && ring_has_room()) {
        deliver_key(web.held[web.held_start]);
        web.held_start = (web.held_start + 1) % web.held.size();
    }
}

void take_keys() {
    std::array<int, 64> entries{};
    const int count = web_take_keys(entries.data(), static_cast<int>(entries.size()));
    for (int i = 0; i < count; ++i) {
        const key_event key = key_of_entry(static_cast<unsigned>(entries[std::size_t(i)]));
        if (key.code == key_code::ctrl_c && !ring_has_room()) raise_interrupt_request();
        const std::size_t next = (web.held_end + 1) % web.held.size();
        if (next == web.held_start) continue;  // more than anyone types ahead: dropped
        web.held[web.held_end] = key;
        web.held_end = next;
    }
    deliver_held();
}

std::uint8_t shown_page() {
    return peek_byte(bios_data_segment, bda::active_page) & (video_pages - 1);
}

void web_draw(bool force) {
    web.last_draw_ms = steady_ms();
    const std::uint8_t page = shown_page();
    const std::uint8_t* cells =
        memory_image() +
        linear_address(colour_text_segment, static_cast<std::uint16_t>(page * video_page_size));
    const std::uint8_t* position =
        memory_image() + linear_address(bios_data_segment, bda::cursor_positions) + 2 * page;
    const std::uint8_t start = peek_byte(bios_data_segment, bda::cursor_shape + 1);
    const std::uint8_t end = peek_byte(bios_data_segment, bda::cursor_shape);
    const std::array<int, 5> cursor{position[1], position[0], start & 0x1F, end & 0x1F,
                                    (start & 0x20) == 0 ? 1 : 0};
    const bool same = web.shown_valid && cursor == web.shown_cursor &&
                      std::memcmp(web.shown.data(), cells, web.shown.size()) == 0;
    if (!same || force) {
        std::memcpy(web.shown.data(), cells, web.shown.size());
        web.shown_cursor = cursor;
        web.shown_valid = true;
        web_post_text(cells, cursor[0], cursor[1], cursor[2], cursor[3], cursor[4]);
    }
    web.hooks.present(force);
}

void web_pump(std::int64_t now) {
    take_keys();
    if (now - web.last_draw_ms >= redraw_interval_ms) web_draw(false);
}

// Until a key after keys_before or the timeout; the page's signal ends each block.
void web_wait(int timeout_ms, std::uint32_t keys_before) {
    web_draw(false);
    const std::int64_t deadline = timeout_ms >= 0 ? steady_ms() + timeout_ms : 0;
    for (;;) {
        if (platform.keys_delivered != keys_before) return;
        const std::int64_t now = steady_ms();
        std::int64_t wait = timer_tick_ms;
        if (timeout_ms >= 0) {
            if (now >= deadline) return;
            wait = std::min(wait, deadline - now);
        }
        web_block(static_cast<int>(std::max<std::int64_t>(wait, 1)));
        pump_events();
        web_draw(false);
    }
}

key_wait_result web_await_key() {
    if (break_watch.interrupt_request != 0) return key_wait_result::interrupted;
    wait_events(timer_tick_ms);
    return key_wait_result::again;
}

console_wait_result web_console_wait(int timeout_ms) {
    const std::uint32_t keys_before = platform.keys_delivered;
    wait_events(timeout_ms);
    return platform.keys_delivered != keys_before ? console_wait_result::key
                                                  : console_wait_result::timeout;
}

// DOS reads a line itself in dos mode: echoed on the screen, as on the terminal.
std::size_t web_read_line(char* buffer, std::size_t size) {
    static constexpr dos_line_front front{[] { return true; }, [] { return false; }, web_draw};
    return read_dos_line(buffer, size, front);
}

std::int64_t web_steady_ms() {
    return static_cast<std::int64_t>(web_now_ms());
}

}  // namespace

void install_web_hooks(const web_hooks& hooks) {
    web.hooks = hooks;
}

void web_wait_signal(int timeout_ms) {
    web_draw(false);
    web_block(timeout_ms);
}

// The page is the screen: nothing is written as a transcript, and there is no terminal to
// lend to a command. The speaker sounds through the page's Web Audio.
constexpr backend web_backend{
    .kind = backend_kind::web,
    .draws_screen = true,
    .speaker_heard = true,
    .start =
        [] {
            web.shown_valid = false;
            web.held_start = web.held_end = 0;
            return true;
        },
    .draw = web_draw,
    .leave = [](screen_leaving) {},
    .enter = [] {},
    .leave_now = [] {},
    .finish = [] { web_draw(true); },
    .pump = web_pump,
    .poll_key = poll_events,
    .await_key = web_await_key,
    .wait = web_wait,
    .console_wait = web_console_wait,
    .reports_releases = [] { return false; },
    .dos_write = dos_console_text,
    .dos_read_line = web_read_line,
    .lend_input = [] {},
    .take_back_input = [] {},
    .transcript_char = [](std::int16_t, std::int16_t, std::uint8_t) {},
    .transcript_new_line = [](std::int16_t, std::int16_t) {},
    .transcript_bytes = [](const char*, std::size_t) {},
    .steady_ms = web_steady_ms,
    .local_ms = host_local_ms,
    .bell = [] { web_post_bell(); },
    .speaker = [](bool on, std::uint16_t divisor) { web_post_speaker(on ? 1 : 0, divisor); },
};

}  // namespace morvenix

#endif
