#include "views/spectro_columns.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "dsp/simd4.h"

namespace {

constexpr int32_t log_bits_offset = 1064992207;          // 0x3F7A7DCF: L(1) close to 0
constexpr double log_per_bit = 8.262958294867817e-08;    // ln 2 / 2^23
// Picture levels are 26 per unit of L, computed 4-wide in single precision: the bit pattern's
// distance from log_bits_offset as a float, times 26 ln 2 / 2^23 rounded to a float.
constexpr float levels_per_bit = static_cast<float>(26 * log_per_bit);
constexpr double curve_zero = 400;
constexpr double curve_rows_per_log = 16;

typedef int32_t v4i __attribute__((vector_size(16)));
typedef uint16_t v4u16 __attribute__((vector_size(8)));

// The sign bit is dropped, so -0 reads as 0 and the subtraction cannot overflow.
inline double log_approx(float v)
{
    int32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<double>((bits & 0x7FFFFFFF) - log_bits_offset) * log_per_bit;
}

// Level entries (level - spectro_level_min) of four powers. Bit patterns without their sign
// bit give levels within -2287 .. 2325, so no clamp is needed.
inline v4u16 level_entries(v4 power)
{
    v4i distance = (std::bit_cast<v4i>(power) & 0x7FFFFFFF) - log_bits_offset;
    v4i level = __builtin_convertvector(__builtin_convertvector(distance, v4) * levels_per_bit, v4i);
    return __builtin_convertvector(level - spectro_level_min, v4u16);
}

inline uint16_t level_entry(float power)
{
    return level_entries(v4_splat(power))[0];
}

}  // namespace

double spectro_log_approx(float v)
{
    return log_approx(v);
}

int32_t spectro_level_index(float power)
{
    return level_entry(power) + spectro_level_min;
}

int32_t spectro_curve_value(float energy)
{
    return static_cast<int32_t>(curve_zero - curve_rows_per_log * log_approx(energy));
}

uint16_t spectro_silent_entry()
{
    return level_entry(0.0f);
}

int32_t spectro_silent_curve()
{
    return spectro_curve_value(0.0f);
}

bool spectro_window_inside(const int32_t* samples, int64_t available, int64_t start)
{
    return samples && start >= 0 && start <= available - spectro_fft_size;
}

void spectro_prefetch_window(const int32_t* samples, int64_t available, int64_t start)
{
    constexpr int32_t samples_per_line = 16;  // 64-byte cache lines
    if (!spectro_window_inside(samples, available, start))
        return;
    for (int32_t i = 0; i < spectro_fft_size; i += samples_per_line)
        __builtin_prefetch(samples + start + i);
}

void spectro_transform_column(const float* window, const int32_t* samples, int64_t available, int64_t start,
                              spectro_scratch& scratch, uint16_t* levels, int32_t& curve)
{
    if (!spectro_window_inside(samples, available, start) || scratch.plan.fft_log2 != spectro_fft_log2) {
        std::fill(levels, levels + spectro_bins, spectro_silent_entry());
        curve = spectro_silent_curve();
        return;
    }
    // Windowing and the energy's four partial sums (lane j over the samples i with i mod 4 = j)
    // in one pass, so the sums' chain of additions overlaps the windowing.
    const int32_t* in = samples + start;
    float* frame = scratch.frame;
    v4 sums = v4_splat(0);
    for (int32_t i = 0; i < spectro_fft_size; i += 4) {
        v4i words;
        std::memcpy(&words, in + i, sizeof words);
        v4 f = __builtin_convertvector(words, v4) * v4_load(window + i);
        v4_store(frame + i, f);
        sums += f * f;
    }
    float energy = (sums[0] + sums[2]) + (sums[1] + sums[3]);
    curve = spectro_curve_value(energy);

    real_fft(scratch.plan, frame, scratch.re, scratch.im, spectro_fft_log2, 1);
    scratch.transforms++;
    // The powers take the real parts' place, then become levels; 516 entries, 513 bins.
    for (int32_t k = 0; k < spectro_slot_floats; k += 4) {
        v4 r = v4_load(scratch.re + k), i = v4_load(scratch.im + k);
        v4 power = r * r + i * i;
        v4_store(scratch.re + k, power);
        v4u16 entries = level_entries(power);
        std::memcpy(levels + k, &entries, sizeof entries);
    }
}
