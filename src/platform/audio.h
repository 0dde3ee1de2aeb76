#pragma once
// The speaker's own sound: the wave the timer's channel 2 makes while the gate is open, and
// the host's audio device that plays it. Nothing outside src/platform/ includes this, except
// the platform's own unit tests.
#include <array>
#include <cstddef>
#include <cstdint>

namespace morvenix {

// One speaker as the audio device hears it: a square wave at 1193180 / divisor Hz while it
// is on, band-limited (each edge is a band-limited step, so no harmonic folds back below
// the top of the band) and faded in and out over a few milliseconds, so that neither start
// nor stop clicks. Pitches above the band (20 kHz at most) are silence.
class speaker_wave {
public:
    static constexpr int ramp_ms = 4;
    static constexpr double highest_hz = 20000;
    static constexpr double level = 0.25 * 32767;  // the height of the wave's flat parts
    static constexpr std::size_t taps = 32;        // samples each band-limited step spans

    constexpr speaker_wave() = default;  // silent until made for a rate
    explicit speaker_wave(int rate);
    // The next frames of sound: on while the gate is open at the divisor given (0 meaning
    // 65536, as the timer counts).
    void render(std::int16_t* out, std::size_t frames, bool on, std::uint32_t divisor);
    // Faded out and nothing left in the delay line: what follows is silence until it is on.
    bool quiet() const { return m_gain_step == 0 && m_silent_frames >= taps; }
    int rate() const { return m_rate; }
    // The highest pitch heard at this rate.
    double top_hz() const { return m_top_hz; }

private:
    static constexpr std::size_t phases = 64;  // steps between samples the edge table knows
    static constexpr std::size_t ring_size = 64;
    static_assert(ring_size >= taps + 1 && (ring_size & (ring_size - 1)) == 0);

    void add_edge(double height, double before);

    int m_rate = 0;
    double m_top_hz = 0;
    int m_ramp_frames = 1;
    // the band-limited step less the plain one, for each tap and each fraction of a sample
    std::array<std::array<float, phases + 1>, taps> m_edge{};
    std::array<float, ring_size> m_ring{};  // output still to come, half a span late
    std::size_t m_now = 0;
    double m_phase = 0;      // in periods: high in [0, 0.5), low in [0.5, 1)
    double m_increment = 0;  // periods a sample at the last audible pitch
    int m_gain_step = 0;     // 0 silent ... m_ramp_frames full
    std::size_t m_silent_frames = taps;
};

// The speaker's gate opened or closed with the divisor in force; true when the audio device
// (or muting) takes care of it, false when the front end's bell is to stand for it.
bool audio_gate(bool on, std::uint16_t divisor);
// A new divisor, complete, while the gate may be open: the pitch changes at once.
void audio_divisor(std::uint16_t divisor);
// The BIOS's beep for a bell character, played without holding up the program; false when
// the front end's bell is to stand for it.
bool audio_bell();
// From the event pump: a device that has gone quiet behind a closed gate is paused.
void audio_pump();
// Before a wait without limit: the fade-out is let finish and the device paused.
void audio_settle();
// At the end of the process: the device and the subsystem released.
void audio_close();

}  // namespace morvenix
