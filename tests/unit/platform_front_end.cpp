// A front end of its own plugged into the platform: the machine reaches its screen, keys,
// clock and sound only through the front end's table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace morvenix {
namespace {

// Installs a backend whose operations append a line of text to the global seen or answer from its
// fields, calls the platform's services, and compares the list with the calls expected. The
// fixture empties seen first, then starts this backend and adds a host table that counts ends of
// input. Tests steer the platform by changing the key script, the clocks or the release setting in
// seen. Since whole lists are compared, an extra call fails a test just as a missing or misplaced
// one does.
constexpr std::uint16_t key_a = 0x1E61;
constexpr std::uint16_t key_b = 0x3062;

// What the recording front end was asked, in order, and what it answers.
struct recording {
    std::vector<std::string> calls;
    // await_key's answers, one a round: k a key came, . nothing came, b a Break, e the end
    std::string waits;
    bool releases = false;
    // Milliseconds that pass only when a test adds to them, so timing checks need no sleeping.
    std::int64_t steady = 1'000'000;
    // Milliseconds since midnight: 825 minutes make 49,500 s, and 30.5 s more give 49,530,500,
    // well within 32 bits.
    std::int32_t local = ((13 * 60 + 45) * 60 + 30) * 1000 + 500;  // 13:45:30.50
    int input_ends = 0;
};
// Global because the table's lambdas capture nothing and can reach no fixture member.
recording seen;

void note(std::string call) {
    seen.calls.push_back(std::move(call));
}

// Uses up one character of the script a call. A script that has run out answers as the end of
// input, so a caller that keeps asking is not held in an endless wait.
key_wait_result next_wait() {
    note("await key");
    const char answer = seen.waits.empty() ? 'e' : seen.waits.front();
    if (!seen.waits.empty()) seen.waits.erase(0, 1);
    switch (answer) {
        case 'k':
            // The key goes in through keyboard_event, and the result is the same as for a round
            // without one, so the caller has to look in the ring to tell them apart.
            keyboard_event(key_b, 0, 0x30);
            return key_wait_result::again;
        case '.':
            return key_wait_result::again;
        case 'b':
            return key_wait_result::interrupted;
        default:
            return key_wait_result::input_ended;
    }
}

// It draws a screen but nobody hears it, unlike either of the two built in.
constexpr backend recording_backend{
    .kind = backend_kind::stream,  // what platform_backend() reports; nothing here asks it
    .draws_screen = true,
    .speaker_heard = false,
    .start =
        [] {
            note("start, video mode " +
                 std::to_string(peek_byte(bios_data_segment, bda::video_mode)));
            return true;
        },
    .draw = [](bool force) { note(force ? "draw whole" : "draw"); },
    .leave =
        [](screen_leaving why) {
            note(why == screen_leaving::at_exit ? "leave at exit" : "leave for a command");
        },
    .enter = [] { note("enter"); },
    .leave_now = [] { note("leave now"); },
    .finish = [] { note("finish"); },
    .pump = [](std::int64_t) { note("pump"); },
    .poll_key =
        [] {
            note("poll key");
            keyboard_event(key_a, 0, 0x1E);
        },
    .await_key = next_wait,
    .wait = [](int timeout_ms, std::uint32_t) { note("wait " + std::to_string(timeout_ms)); },
    .console_wait =
        [](int timeout_ms) {
            note("console wait " + std::to_string(timeout_ms));
            return console_wait_result::timeout;
        },
    .reports_releases = [] { return seen.releases; },
    .dos_write = [](const char* data,
                    std::size_t size) { note("dos write " + std::string(data, size)); },
    .dos_read_line =
        [](char* buffer, std::size_t size) {
            note("dos read line " + std::to_string(size));
            buffer[0] = 'o';
            buffer[1] = 'k';
            buffer[2] = '\n';
            return std::size_t{3};
        },
    .lend_input = [] { note("lend input"); },
    .take_back_input = [] { note("take back input"); },
    .transcript_char =
        [](std::int16_t row, std::int16_t column, std::uint8_t ch) {
            note("char " + std::to_string(row) + " " + std::to_string(column) + " " +
                 static_cast<char>(ch));
        },
    .transcript_new_line =
        [](std::int16_t row, std::int16_t column) {
            note("new line " + std::to_string(row) + " " + std::to_string(column));
        },
    .transcript_bytes = [](const char* data,
                           std::size_t size) { note("transcript " + std::string(data, size)); },
    .steady_ms = [] { return seen.steady; },
    .local_ms = [] { return seen.local; },
    .bell = [] { note("bell"); },
    .speaker =
        [](bool on, std::uint16_t divisor) {
            note(on ? "speaker on " + std::to_string(divisor) : std::string("speaker off"));
        },
};

// A copy with start alone replaced still has its other operations, so it is turned down for what
// start returns and not as incomplete.
constexpr backend refusing_backend = [] {
    backend refusing = recording_backend;
    refusing.start = [] {
        note("refuse");
        return false;
    };
    return refusing;
}();

// The count is two words, low one first. The high word is widened before the shift: 0018h and
// 00AEh give 1800AEh.
std::uint32_t tick_count() {
    return peek_word(bios_data_segment, bda::tick_count) |
           std::uint32_t{peek_word(bios_data_segment, bda::tick_count + 2)} << 16;
}

class platform_front_end : public testing::Test {
protected:
    void SetUp() override {
        seen = recording{};
        platform_init_with(recording_backend);
        previous = platform.host;
        test_host = plain_platform_host();
        test_host.input_ended = [] { ++seen.input_ends; };
        install_platform_host(test_host);
    }
    void TearDown() override {
        platform_init_backend(backend_kind::stream);
        install_platform_host(*previous);
    }
    platform_host test_host{};
    const platform_host* previous = nullptr;
};

TEST_F(platform_front_end, every_front_end_has_every_operation_and_an_incomplete_one_is_not_used) {
    EXPECT_TRUE(complete(terminal_backend));
    EXPECT_TRUE(complete(stream_backend));
    backend lacking = recording_backend;
    lacking.bell = nullptr;
    platform_init_with(lacking);
    EXPECT_EQ(platform.backend, &stream_backend);
}

TEST_F(platform_front_end, it_starts_on_a_machine_already_up_and_answers_the_queries) {
    EXPECT_EQ(seen.calls, std::vector<std::string>{"start, video mode 3"});
    EXPECT_TRUE(platform_draws_screen());
    EXPECT_FALSE(platform_speaker_heard());

    // The one in use is left first; one that cannot start leaves the stream in its place.
    seen.calls.clear();
    platform_init_with(refusing_backend);
    // The old front end is left before the new one is tried, and the refusing one gets no leave or
    // finish of its own.
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"leave at exit", "refuse"}));
    EXPECT_EQ(platform.backend, &stream_backend);
    EXPECT_FALSE(platform_draws_screen());
}

TEST_F(platform_front_end, the_services_reach_it_only_through_its_table) {
    struct row {
        const char* what;
        void (*act)();
        std::vector<std::string> calls;
    };
    // The order inside a row is part of the check: the host command scope draws and leaves when
    // built, then enters and redraws the whole screen when destroyed, and the shown command lends
    // the input before any output and takes it back last.
    const row cases[] = {
        {"dos output", [] { dos_write("hi", 2); }, {"dos write hi"}},
        {"dos input",
         [] {
             char line[16];
             EXPECT_EQ(dos_read_line(line, sizeof line), 3u);
         },
         {"dos read line 16"}},
        {"the transcript",
         [] {
             transcript_char(2, 5, 'x');
             transcript_new_line(3, 0);
         },
         {"char 2 5 x", "new line 3 0"}},
        {"a BEL on the screen", [] { video_call(0x0E07); }, {"bell"}},
        // the gate opened twice and then half closed: one tone of 1193180 / 1193 Hz
        {"the speaker",
         [] {
             // B6h selects channel 2, low byte then high, so A9h and 04h make 04A9h, or 1193.
             // Writing 3 again changes nothing and makes no call; writing 1 clears bit 1, which
             // cuts the speaker off though the gate of bit 0 stays open.
             port_out(0x43, 0xB6);
             port_out(0x42, 0xA9);
             port_out(0x42, 0x04);
             port_out(0x61, 3);
             port_out(0x61, 3);
             port_out(0x61, 1);
         },
         {"speaker on 1193", "speaker off"}},
        {"a host command",
         [] { const host_command_scope command; },
         {"draw", "leave for a command", "enter", "draw whole"}},
        {"the end, twice",
         [] {
             platform_shutdown();
             platform_shutdown();
         },
         {"draw", "leave at exit", "finish"}},
        {"waiting for events", [] { wait_events(9); }, {"pump", "wait 9"}},
        {"DOS waiting for a console key",
         [] { EXPECT_EQ(dos_console_wait(7), console_wait_result::timeout); },
         {"console wait 7"}},
        {"a command shown on the screen",
         [] { EXPECT_TRUE(run_shown_command("/bin/sh", "printf ab")); },
         {"lend input", "transcript ab", "draw", "take back input"}},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.what);
        // Run for each row because an earlier one shuts the platform down; what starting again
        // records is cleared before the act.
        SetUp();
        seen.calls.clear();
        c.act();
        EXPECT_EQ(seen.calls, c.calls);
    }
}

// Where no audio device opens (here SDL's dummy driver, or no SDL at all) the front end's bell
// stands in for each tone and bell character, as before; muted, nothing sounds.
TEST_F(platform_front_end, the_speaker_falls_back_to_the_bell_and_is_silent_when_muted) {
    const auto sound_both = [] {
        port_out(0x43, 0xB6);
        port_out(0x42, 0xA9);
        port_out(0x42, 0x04);
        port_out(0x61, 3);
        port_out(0x61, 0);
        video_call(0x0E07);
    };
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    set_speaker_sound(speaker_sound::device);
    seen.calls.clear();
    sound_both();
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"speaker on 1193", "speaker off", "bell"}));
    EXPECT_FALSE(platform_speaker_plays());
    set_speaker_sound(speaker_sound::mute);
    seen.calls.clear();
    sound_both();
    EXPECT_EQ(seen.calls, std::vector<std::string>{});
    // Neither SetUp nor TearDown names a sound mode, so the test itself moves off mute and drops
    // the variable it set.
    set_speaker_sound(speaker_sound::bell);
    unsetenv("SDL_AUDIODRIVER");
}

TEST_F(platform_front_end, a_wait_for_a_key_ends_as_it_says) {
    struct row {
        const char* waits;
        std::uint16_t key;
        int input_ends;
    };
    const row cases[] = {
        {"k", key_b, 0},
        {"..k", key_b, 0},
        {"b", key_code::ctrl_c, 0},
        {".e", key_code::enter, 1},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.waits);
        SetUp();
        seen.calls.clear();
        seen.waits = c.waits;
        EXPECT_EQ(bios_read_key(), c.key);
        EXPECT_EQ(seen.input_ends, c.input_ends);
        // One entry an answer: "..k" must give three, and a poll or a further wait would make the
        // lists differ.
        EXPECT_EQ(seen.calls, std::vector<std::string>(std::string(c.waits).size(), "await key"));
    }
}

TEST_F(platform_front_end, it_is_asked_for_a_key_only_when_the_ring_is_empty) {
    // Interrupt 16h with AH 01h looks for a key: the zero flag tells that there is none, otherwise
    // AX holds the code and the key stays in the ring.
    const auto look = [] {
        registers regs;
        regs.ax = 0x0100;
        interrupt(0x16, regs);
        return regs;
    };
    seen.calls.clear();
    const registers first = look();
    EXPECT_FALSE(first.zero);
    EXPECT_EQ(first.ax, key_a);
    EXPECT_EQ(look().ax, key_a);
    EXPECT_EQ(bios_read_key(), key_a);
    // The read before it emptied the ring, so this look makes the second poll; neither the look in
    // between nor the read asked the front end.
    look();
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"poll key", "poll key"}));
}

TEST_F(platform_front_end, its_clock_gives_the_time_of_day_and_the_timer_ticks) {
    EXPECT_EQ(tick_count(), ms_to_ticks(seen.local));
    EXPECT_EQ(host_clock_ms(), seen.local);
    registers regs;
    regs.ax = dos_ax(dos_function::get_time);
    interrupt(dos_interrupt, regs);
    // CH is 0Dh for 13 and CL 2Dh for 45; below, DH is 1Eh for 30 seconds and DL 32h for 50
    // hundredths, from the 500 ms.
    EXPECT_EQ(regs.cx, 0x0D2D);  // 13:45
    EXPECT_EQ(regs.dx, 0x1E32);  // 30.50 s

    const std::uint32_t before = tick_count();
    seen.steady += 1000;
    pump_events();
    // Only the steady clock was moved. At about 18.2 ticks a second, 1000 ms holds 18 whole ticks.
    EXPECT_EQ(tick_count(), before + 18);
}

// Without releases a key's shift state is let go after a moment; with them it stays.
TEST_F(platform_front_end, a_held_shift_stays_only_where_releases_are_reported) {
    for (const bool releases : {false, true}) {
        SCOPED_TRACE(releases);
        seen.releases = releases;
        // Left Shift is held with the key and no release follows; a second later the state must
        // have cleared itself in the first round only.
        keyboard_event(0x1E41, shift_bit::left_shift, 0x1E);
        seen.steady += 1000;
        pump_events();
        EXPECT_EQ(peek_byte(bios_data_segment, bda::shift_state),
                  releases ? shift_bit::left_shift : 0);
    }
}

}  // namespace
}  // namespace morvenix
