/*
 * Renders a deterministic recording for a disk-shaped array of mics on the z = 0 plane. For each
 * mic, every source is heard at the current time minus its travel time, scaled by a constant over
 * its distance. The chirp source moves, so its distance is recomputed every frame; the fixed
 * sources' delays and levels are computed once per mic. A hashed noise term seeded by frame and
 * mic means equal arguments give equal samples.
 */
#include "tools/demo_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

constexpr double speed_of_sound = 343.0;  // m/s
constexpr double array_radius = 0.6;      // m
constexpr double golden_angle = 2.399963229728653;
constexpr double two_pi = 6.283185307179586;

struct point3 {
    double x, y, z;
};

// Mics on a Fermat spiral filling a disk: even coverage for any count.
static point3 mic_position(int32_t mic, int32_t mics)
{
    // The square root gives each mic an equal share of the disk's area, and the 0.5 keeps mic 0
    // off the centre: with 4 mics, mic 0 sits at 0.6 * sqrt(0.125) ≈ 0.21 m.
    double r = array_radius * std::sqrt((mic + 0.5) / mics);
    double a = mic * golden_angle;
    return {r * std::cos(a), r * std::sin(a), 0.0};
}

static double distance(point3 a, point3 b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Rising sweeps of 0.25 s, 2 -> 6 kHz, every 0.8 s, with a smooth envelope.
static double chirp_signal(double t)
{
    // Early frames minus a delay give a negative time, and fmod keeps the sign, so those times
    // fall in the silent branch.
    double phase_t = std::fmod(t, 0.8);
    if (phase_t < 0 || phase_t > 0.25)
        return 0;
    double envelope = std::sin(phase_t / 0.25 * 3.141592653589793);
    double f0 = 2000, sweep = 16000;  // Hz and Hz per second
    // The phase f0 t + sweep t²/2 gives an instantaneous frequency of f0 + sweep t, which is 2000
    // + 16000 * 0.25 = 6000 Hz at the burst's end.
    return envelope * std::sin(two_pi * (f0 * phase_t + 0.5 * sweep * phase_t * phase_t));
}

static double hum_signal(double t)
{
    return 0.5 * std::sin(two_pi * 150 * t) + 0.25 * std::sin(two_pi * 300 * t + 0.4) + 0.12 * std::sin(two_pi * 450 * t + 1.1);
}

// Short 3 kHz bursts twice a second.
static double tick_signal(double t)
{
    double u = std::fmod(t, 0.5) - 0.01;
    return std::exp(-u * u / (2 * 0.002 * 0.002)) * std::sin(two_pi * 3000 * u);
}

static point3 chirp_position(double t)
{
    return {-3.0 + 1.2 * t, 1.0, 2.0};  // flies past at 1.2 m/s
}

// A small deterministic noise generator (xorshift), seeded per mic and frame.
static double noise(uint64_t seed)
{
    seed ^= seed >> 33;
    seed *= 0xff51afd7ed558ccdULL;
    seed ^= seed >> 33;
    seed *= 0xc4ceb9fe1a85ec53ULL;
    seed ^= seed >> 33;
    // The shift leaves 53 bits, so the quotient stays below 1 and subtracting 0.5 centres the
    // noise on zero.
    return static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
}

void demo_scene_render(int32_t mics, int32_t sample_rate, int64_t first_frame, int64_t frames, int32_t* out)
{
    const point3 hum_at{1.5, -1.0, 1.5}, tick_at{-1.0, 2.0, 1.0};
    for (int32_t m = 0; m < mics; m++) {
        const point3 mic = mic_position(m, mics);
        const double hum_delay = distance(mic, hum_at) / speed_of_sound, tick_delay = distance(mic, tick_at) / speed_of_sound;
        const double hum_level = 0.15 / distance(mic, hum_at), tick_level = 0.4 / distance(mic, tick_at);
        for (int64_t i = 0; i < frames; i++) {
            const int64_t frame = first_frame + i;
            const double t = static_cast<double>(frame) / sample_rate;
            const double chirp_range = distance(mic, chirp_position(t));
            double v = 0.9 / chirp_range * chirp_signal(t - chirp_range / speed_of_sound);
            v += hum_level * hum_signal(t - hum_delay);
            v += tick_level * tick_signal(t - tick_delay);
            v += 0.004 * noise(static_cast<uint64_t>(frame) * 1000003u + static_cast<uint64_t>(m));
            int32_t sample = static_cast<int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
            // The shift goes through uint32_t so negative samples shift without signed overflow:
            // -1.0 becomes -32767, then 0x80010000. Frames are interleaved, mic m of frame i at i
            // * mics + m.
            out[i * mics + m] = static_cast<int32_t>(static_cast<uint32_t>(sample) << 16);
        }
    }
}
