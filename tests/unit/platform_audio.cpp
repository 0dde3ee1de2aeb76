// The speaker's wave as the audio device gets it: its pitch, its band limit, the fades at
// start and stop, and the silence of pitches nobody hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "platform/audio.h"

namespace morvenix {
namespace {

constexpr int rate = 48000;

std::vector<std::int16_t> play(speaker_wave& wave, double seconds, bool on, std::uint32_t divisor) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * rate));
    // in buffers of the size the device asks for, as the callback renders them
    for (std::size_t at = 0; at < out.size(); at += 240)
        wave.render(out.data() + at, std::min<std::size_t>(240, out.size() - at), on, divisor);
    return out;
}

// The pitch from the rising zero crossings: periods counted between the first and the last.
double pitch_of(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    double first = -1, last = -1;
    int periods = -1;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = static_cast<double>(i - 1) + s[i - 1] / double(s[i - 1] - s[i]);
            if (first < 0) first = at;
            last = at;
            ++periods;
        }
    }
    return periods > 0 ? periods * rate / (last - first) : 0;
}

// How strong one frequency is in the samples, relative to full scale (Goertzel).
double strength(const std::vector<std::int16_t>& s, double hz) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const auto n = static_cast<double>(s.size());
    double re = 0, im = 0, t = 0;
    for (const std::int16_t v : s) {
        // a Hann window keeps the strong fundamental from leaking into the bins looked at
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / n);
        re += v * hann * std::cos(w * t);
        im -= v * hann * std::sin(w * t);
        t += 1;
    }
    return std::hypot(re, im) / n;
}

double peak(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    int most = 0;
    for (std::size_t i = from; i < to && i < s.size(); ++i) most = std::max(most, std::abs(s[i]));
    return most;
}

TEST(platform_audio, the_pitch_is_the_timers_and_changes_at_once) {
    struct row {
        std::uint32_t divisor;
        double hz;
    };
    // 0 counts as 65536, the timer's slowest
    for (const row r :
         {row{2711, 440.125}, row{1193, 1000.15}, row{0, 18.2065}, row{60, 19886.3}}) {
        speaker_wave wave(rate);
        const auto s = play(wave, 1.0, true, r.divisor);
        EXPECT_NEAR(pitch_of(s, rate / 10, s.size()), r.hz, r.hz * 0.002) << r.divisor;
    }
    speaker_wave wave(rate);
    auto s = play(wave, 0.2, true, 2711);
    const auto higher = play(wave, 0.2, true, 1356);  // 880 Hz from the next sample on
    s.insert(s.end(), higher.begin(), higher.end());
    EXPECT_NEAR(pitch_of(s, rate / 20, rate / 5), 440.1, 2);
    EXPECT_NEAR(pitch_of(s, rate / 5 + 48, rate * 2 / 5), 879.9, 4);
}

TEST(platform_audio, no_harmonic_folds_back_below_the_band) {
    // 7018.7 Hz: its odd harmonics above 24 kHz would fold back to these frequencies
    speaker_wave wave(rate);
    const auto s = play(wave, 0.5, true, 170);
    const double f = 1193180.0 / 170;
    const double fundamental = strength(s, f);
    // a square of height h has a fundamental of 4h / pi; the window takes a quarter of it
    EXPECT_NEAR(fundamental, speaker_wave::level / std::numbers::pi, fundamental * 0.05);
    for (int k = 5; k <= 15; k += 2) {
        double folded = std::fmod(k * f, rate);
        if (folded > rate / 2.0) folded = rate - folded;
        if (folded > speaker_wave::highest_hz) continue;  // out of hearing either way
        EXPECT_LT(20 * std::log10(strength(s, folded) / fundamental), -60)
            << "harmonic " << k << " folded to " << folded << " Hz";
    }
    // The third harmonic (21 kHz) is above the band: it is not made either.
    EXPECT_LT(strength(s, 3 * f) / fundamental, 0.1);
}

TEST(platform_audio, it_fades_in_and_out_without_a_click) {
    speaker_wave wave(rate);
    EXPECT_TRUE(wave.quiet());
    const auto start = play(wave, 0.1, true, 2711);
    const auto ramp = static_cast<std::size_t>(rate * speaker_wave::ramp_ms / 1000);
    const std::size_t late = speaker_wave::taps / 2;  // the band limit's delay
    // No jump at the start: the first millisecond stays low, full height comes after the fade.
    EXPECT_LT(peak(start, 0, late + rate / 1000), 0.2 * speaker_wave::level);
    EXPECT_GT(peak(start, late + ramp, start.size()), 0.95 * speaker_wave::level);
    EXPECT_FALSE(wave.quiet());
    // Stopped, it fades the same way and then is silent.
    const auto stop = play(wave, 0.1, false, 2711);
    EXPECT_GT(peak(stop, 0, late + ramp / 2), 0.3 * speaker_wave::level);
    EXPECT_LT(peak(stop, late + ramp - rate / 2000, late + ramp + speaker_wave::taps),
              0.05 * speaker_wave::level);
    EXPECT_EQ(peak(stop, late + ramp + speaker_wave::taps, stop.size()), 0);
    EXPECT_TRUE(wave.quiet());
}

TEST(platform_audio, a_pitch_above_hearing_is_silence_and_fades_to_it) {
    speaker_wave wave(rate);
    // 1193180 / 59 is 20223 Hz
    EXPECT_EQ(peak(play(wave, 0.1, true, 59), 0, rate), 0);
    EXPECT_TRUE(wave.quiet());
    play(wave, 0.1, true, 2711);
    const auto gone = play(wave, 0.1, true, 10);
    const auto ramp = static_cast<std::size_t>(rate * speaker_wave::ramp_ms / 1000);
    EXPECT_GT(peak(gone, 0, ramp / 2), 0.3 * speaker_wave::level);
    EXPECT_EQ(peak(gone, ramp + 2 * speaker_wave::taps, gone.size()), 0);
    EXPECT_TRUE(wave.quiet());
}

}  // namespace
}  // namespace morvenix
