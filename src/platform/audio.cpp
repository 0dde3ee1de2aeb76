// The speaker through the host's audio device. SDL2's audio is loaded by dlopen at the first
// sound, so that the interpreter (and every program `link` writes) runs where SDL2 was never
// installed, and a session that makes no sound never loads it. The callback thread reads the
// gate and the divisor from atomics and never waits for the interpreter.
#include "platform/audio.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "platform/platform.h"

#if __has_include(<SDL2/SDL.h>)
#include <SDL2/SDL.h>
#define MORVENIX_AUDIO 1
#endif

namespace morvenix {

speaker_wave::speaker_wave(int rate) : m_rate(rate > 0 ? rate : 48000) {
    m_top_hz = std::min(highest_hz, 0.45 * m_rate);
    m_ramp_frames = std::max(1, m_rate * ramp_ms / 1000);
    // A sinc cut at the top of the band under a Blackman window, summed into a step that
    // rises from 0 to 1 across the span of taps, centred on the edge.
    constexpr std::size_t fine = taps * phases;
    const double cutoff = 2 * m_top_hz / m_rate;  // of the Nyquist frequency
    const double half = taps / 2.0;
    const auto impulse = [&](std::size_t i) {
        const double t = static_cast<double>(i) / phases - half;
        const double x = std::numbers::pi * cutoff * t;
        const double sinc = t == 0 ? 1.0 : std::sin(x) / x;
        const double w = std::numbers::pi * t / half;
        return cutoff * sinc * (0.42 + 0.5 * std::cos(w) + 0.08 * std::cos(2 * w));
    };
    std::array<double, fine + 1> step{};
    for (std::size_t i = 1; i <= fine; ++i)
        step[i] = step[i - 1] + (impulse(i - 1) + impulse(i)) / 2;
    for (std::size_t k = 0; k < taps; ++k) {
        const double plain = k >= taps / 2 ? 1.0 : 0.0;
        for (std::size_t j = 0; j <= phases; ++j)
            m_edge[k][j] = static_cast<float>(step[k * phases + j] / step[fine] - plain);
    }
}

// An edge of the given height that came `before` (0 to 1) samples before the current one:
// the band-limited step's difference from the plain one, spread over the samples around it.
void speaker_wave::add_edge(double height, double before) {
    const double at = before * phases;
    const auto j = std::min(static_cast<std::size_t>(at), phases - 1);
    const double part = at - static_cast<double>(j);
    for (std::size_t k = 0; k < taps; ++k) {
        const double r = m_edge[k][j] + (m_edge[k][j + 1] - m_edge[k][j]) * part;
        m_ring[(m_now + k) & (ring_size - 1)] += static_cast<float>(height * r);
    }
}

void speaker_wave::render(std::int16_t* out, std::size_t frames, bool on, std::uint32_t divisor) {
    const double hz = static_cast<double>(timer_clock_hz) / (divisor == 0 ? 65536 : divisor);
    const bool audible = on && hz <= m_top_hz;
    // A pitch out of hearing fades out at the last pitch heard.
    if (audible) m_increment = hz / m_rate;
    for (std::size_t i = 0; i < frames; ++i) {
        if (audible && m_gain_step < m_ramp_frames)
            ++m_gain_step;
        else if (!audible && m_gain_step > 0)
            --m_gain_step;
        if (m_gain_step == 0) {
            m_phase = 0;
            if (m_silent_frames < taps) ++m_silent_frames;
        } else {
            m_silent_frames = 0;
            const double gain =
                m_gain_step >= m_ramp_frames
                    ? 1.0
                    : 0.5 - 0.5 * std::cos(std::numbers::pi * m_gain_step / m_ramp_frames);
            const double was = m_phase;
            m_phase += m_increment;
            if (was < 0.5 && m_phase >= 0.5)
                add_edge(-2 * level * gain, (m_phase - 0.5) / m_increment);
            if (m_phase >= 1) {
                m_phase -= 1;
                add_edge(2 * level * gain, m_phase / m_increment);
            }
            m_ring[(m_now + taps / 2) & (ring_size - 1)] +=
                static_cast<float>((m_phase < 0.5 ? level : -level) * gain);
        }
        float& next = m_ring[m_now & (ring_size - 1)];
        out[i] = static_cast<std::int16_t>(std::clamp(std::lround(next), -32768L, 32767L));
        next = 0;
        ++m_now;
    }
}

namespace {

// The BIOS's beep for a bell character: 896 Hz for a quarter of a second.
constexpr std::uint32_t bell_divisor = 1331;
constexpr int bell_ms = 250;
constexpr int wanted_rate = 48000;
// 5 ms at 48 kHz: the smaller the buffer, the sooner a change of the gate is heard.
constexpr int wanted_frames = 240;
constexpr std::uint32_t gate_bit = 1u << 31;
// How long a wait without limit lets a fade-out go on before it pauses the device.
constexpr int settle_limit_ms = 50;

enum class device_state : std::uint8_t { untried, open, missing };

#ifdef MORVENIX_AUDIO
struct sdl_calls {
    decltype(&SDL_SetHint) set_hint = nullptr;
    decltype(&SDL_InitSubSystem) init_subsystem = nullptr;
    decltype(&SDL_QuitSubSystem) quit_subsystem = nullptr;
    decltype(&SDL_GetCurrentAudioDriver) current_driver = nullptr;
    decltype(&SDL_GetError) error = nullptr;
    decltype(&SDL_OpenAudioDevice) open_device = nullptr;
    decltype(&SDL_PauseAudioDevice) pause_device = nullptr;
    decltype(&SDL_LockAudioDevice) lock_device = nullptr;
    decltype(&SDL_UnlockAudioDevice) unlock_device = nullptr;
    decltype(&SDL_CloseAudioDevice) close_device = nullptr;
};
#endif

// What only the callback thread touches once the device runs.
struct callback_state {
    speaker_wave wave;
    std::uint32_t seen_openings = 0, seen_bells = 0;
    std::size_t hold = 0;       // an opening too short for the callback to see still sounds
    std::size_t bell_left = 0;  // frames of the bell still to play
};

struct audio_state {
    speaker_sound how = speaker_sound::bell;
    device_state device = device_state::untried;
    std::uint32_t id = 0;
    pid_t owner = 0;  // a child that inherited the state has no callback thread
    bool paused = true;
    std::uint32_t openings = 0, bells = 0;  // as handed to the callback
    void* library = nullptr;
#ifdef MORVENIX_AUDIO
    sdl_calls sdl;
#endif
    // Written by the interpreter, read by the callback: the gate bit and the divisor (1 to
    // 65536), the openings and bells so far, and the last count the callback went quiet at.
    std::atomic<std::uint32_t> gate_word{65536};
    std::atomic<std::uint32_t> shared_openings{0}, shared_bells{0};
    std::atomic<std::uint32_t> quiet_through{0};
    callback_state callback;
};
// The callback may still run while the process exits: nothing of this is ever torn down.
static_assert(std::is_trivially_destructible_v<audio_state>);
audio_state audio;

std::uint32_t counted(std::uint16_t divisor) {
    return divisor == 0 ? 65536u : divisor;
}

#ifdef MORVENIX_AUDIO

bool gate_open() {
    return (audio.gate_word.load(std::memory_order_relaxed) & gate_bit) != 0;
}

void fill_device(void*, Uint8* stream, int length) {
    callback_state& c = audio.callback;
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    std::size_t frames = static_cast<std::size_t>(length) / sizeof(std::int16_t);
    // The counts first: a word read after them is at least as new as the opening counted.
    const std::uint32_t openings = audio.shared_openings.load(std::memory_order_acquire);
    const std::uint32_t bells = audio.shared_bells.load(std::memory_order_acquire);
    const std::uint32_t word = audio.gate_word.load(std::memory_order_acquire);
    const auto rate = static_cast<std::size_t>(c.wave.rate());
    if (openings != c.seen_openings) {
        c.seen_openings = openings;
        c.hold = rate * speaker_wave::ramp_ms / 1000;
    }
    if (bells != c.seen_bells) {
        c.seen_bells = bells;
        c.bell_left = rate * bell_ms / 1000;
    }
    const bool gate = (word & gate_bit) != 0;
    const std::uint32_t divisor = word & ~gate_bit;
    while (frames > 0) {
        std::size_t n = frames;
        bool on = false;
        std::uint32_t pitch = divisor;
        if (gate) {
            on = true;
            c.hold = 0;
            c.bell_left -= std::min(c.bell_left, n);
        } else if (c.hold > 0) {
            n = std::min(n, c.hold);
            c.hold -= n;
            on = true;
        } else if (c.bell_left > 0) {
            n = std::min(n, c.bell_left);
            c.bell_left -= n;
            on = true;
            pitch = bell_divisor;
        }
        c.wave.render(out, n, on, pitch);
        out += n;
        frames -= n;
    }
    if (!gate && c.hold == 0 && c.bell_left == 0 && c.wave.quiet())
        audio.quiet_through.store(openings + bells, std::memory_order_release);
}

template <typename F>
bool load(F& call, const char* name) {
    call = reinterpret_cast<F>(dlsym(audio.library, name));
    return call != nullptr;
}

bool load_library() {
    if (audio.library == nullptr) audio.library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (audio.library == nullptr) return false;
    sdl_calls& s = audio.sdl;
    return load(s.set_hint, "SDL_SetHint") && load(s.init_subsystem, "SDL_InitSubSystem") &&
           load(s.quit_subsystem, "SDL_QuitSubSystem") &&
           load(s.current_driver, "SDL_GetCurrentAudioDriver") && load(s.error, "SDL_GetError") &&
           load(s.open_device, "SDL_OpenAudioDevice") &&
           load(s.pause_device, "SDL_PauseAudioDevice") &&
           load(s.lock_device, "SDL_LockAudioDevice") &&
           load(s.unlock_device, "SDL_UnlockAudioDevice") &&
           load(s.close_device, "SDL_CloseAudioDevice");
}

// MORVENIX_AUDIO_REPORT names a file that is told what the device granted, or why there is
// none: the tests read the format of the samples there.
void report(const char* text) {
    const char* path = std::getenv("MORVENIX_AUDIO_REPORT");
    if (path == nullptr || *path == '\0') return;
    // A link planted at the path is not followed.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (std::FILE* f = fdopen(fd, "w")) {
        std::fputs(text, f);
        std::fclose(f);
    } else {
        close(fd);
    }
}

// The threads SDL starts inherit the signal mask of the one that starts them: with every
// signal blocked there, a Ctrl-C or a request to end always reaches the interpreter's own
// thread, whose waits it has to end.
class signals_blocked {
public:
    signals_blocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &m_was);
    }
    ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &m_was, nullptr); }
    signals_blocked(const signals_blocked&) = delete;
    signals_blocked& operator=(const signals_blocked&) = delete;

private:
    sigset_t m_was{};
};

// The sound libraries under SDL write what they try and fail (no card, no server) to standard
// error, which is the terminal's screen: while the device is looked for, that goes nowhere.
class errors_unseen {
public:
    errors_unseen() : m_saved(dup(STDERR_FILENO)) {
        const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
        if (nowhere >= 0) close(nowhere);
    }
    ~errors_unseen() {
        if (m_saved < 0) return;
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
    errors_unseen(const errors_unseen&) = delete;
    errors_unseen& operator=(const errors_unseen&) = delete;

private:
    int m_saved;
};

bool start_device() {
    if (!load_library()) {
        report("none: libSDL2-2.0.so.0 cannot be loaded\n");
        return false;
    }
    sdl_calls& s = audio.sdl;
    // Ctrl-C and the requests to end stay the interpreter's.
    s.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    s.set_hint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Morvenix");
    const signals_blocked blocked;
    const errors_unseen unseen;
    if (s.init_subsystem(SDL_INIT_AUDIO) != 0) {
        char text[256];
        std::snprintf(text, sizeof text, "none: %s\n", s.error());
        report(text);
        return false;
    }
    // The dummy driver plays to nobody: the bell is better than a silent tone.
    const char* driver = s.current_driver();
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0) {
        report("none: the dummy driver\n");
        s.quit_subsystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = wanted_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = wanted_frames;
    want.callback = fill_device;
    SDL_AudioSpec got{};
    // The format and the channels stay as asked (SDL converts); the rate and the buffer may
    // be the device's own.
    const SDL_AudioDeviceID id = s.open_device(
        nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (id == 0) {
        char text[256];
        std::snprintf(text, sizeof text, "none: %s\n", s.error());
        report(text);
        s.quit_subsystem(SDL_INIT_AUDIO);
        return false;
    }
    // Opened paused: the callback has not run yet, and the lock orders what follows.
    s.lock_device(id);
    audio.callback = callback_state{speaker_wave(got.freq)};
    audio.callback.seen_openings = audio.shared_openings.load();
    audio.callback.seen_bells = audio.shared_bells.load();
    s.unlock_device(id);
    audio.id = id;
    char text[256];
    std::snprintf(text, sizeof text, "driver=%s rate=%d channels=%d format=s16 frames=%d\n", driver,
                  got.freq, int{want.channels}, int{got.samples});
    report(text);
    return true;
}

void pause_device(bool pause) {
    if (audio.paused == pause) return;
    audio.paused = pause;
    audio.sdl.pause_device(audio.id, pause ? 1 : 0);
}

#endif  // MORVENIX_AUDIO

// The device, opened at the first ask; a device that could not be had is not asked for
// again.
bool device_ready() {
    if (audio.how != speaker_sound::device) return false;
    if (audio.device == device_state::open) return audio.owner == getpid();
    if (audio.device == device_state::missing) return false;
    audio.device = device_state::missing;
#ifdef MORVENIX_AUDIO
    if (!start_device()) return false;
    audio.device = device_state::open;
    audio.owner = getpid();
    audio.paused = true;
    return true;
#else
    return false;
#endif
}

bool device_is_open() {
    return audio.device == device_state::open && audio.owner == getpid();
}

void wake_device() {
#ifdef MORVENIX_AUDIO
    pause_device(false);
#endif
}

#ifdef MORVENIX_AUDIO
// The callback has faded out after everything handed to it.
bool device_quiet() {
    return !gate_open() &&
           audio.quiet_through.load(std::memory_order_acquire) == audio.openings + audio.bells;
}
#endif

}  // namespace

void set_speaker_sound(speaker_sound how) {
    audio.how = how;
}

bool platform_speaker_plays() {
    return device_ready();
}

bool audio_gate(bool on, std::uint16_t divisor) {
    if (audio.how == speaker_sound::mute) return true;
    if (!on) {
        if (!device_is_open()) return false;
        audio.gate_word.store(counted(divisor), std::memory_order_release);
        return true;
    }
    if (!device_ready()) return false;
    audio.gate_word.store(gate_bit | counted(divisor), std::memory_order_release);
    audio.shared_openings.store(++audio.openings, std::memory_order_release);
    wake_device();
    return true;
}

void audio_divisor(std::uint16_t divisor) {
    if (!device_is_open()) return;
    const std::uint32_t gate = audio.gate_word.load(std::memory_order_relaxed) & gate_bit;
    audio.gate_word.store(gate | counted(divisor), std::memory_order_release);
}

bool audio_bell() {
    if (audio.how == speaker_sound::mute) return true;
    if (!device_ready()) return false;
    audio.shared_bells.store(++audio.bells, std::memory_order_release);
    wake_device();
    return true;
}

void audio_pump() {
#ifdef MORVENIX_AUDIO
    if (!device_is_open() || audio.paused || !device_quiet()) return;
    pause_device(true);
#endif
}

void audio_settle() {
#ifdef MORVENIX_AUDIO
    if (!device_is_open() || audio.paused || gate_open()) return;
    for (int waited = 0; !device_quiet() && waited < settle_limit_ms; ++waited) usleep(1000);
    pause_device(true);
#endif
}

void audio_close() {
#ifdef MORVENIX_AUDIO
    if (device_is_open()) {
        audio.sdl.close_device(audio.id);
        audio.sdl.quit_subsystem(SDL_INIT_AUDIO);
    }
#endif
    // A sound after this (the process goes on) opens the device again; a child never does.
    if (audio.device == device_state::open)
        audio.device = audio.owner == getpid() ? device_state::untried : device_state::missing;
    audio.gate_word.store(audio.gate_word.load() & ~gate_bit);
    audio.paused = true;
}

}  // namespace morvenix
