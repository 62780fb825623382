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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace {

bool wide_supported()
{
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
}

// The windowing of spectro_transform_column eight samples a load. The energy's four partial
// sums take the squares of the low half, then of the high half: the 4-lane order, so the same
// bits.
__attribute__((target("avx2"))) float window_wide(const float* window, const int32_t* in, float* frame)
{
    __m128 sums = _mm_setzero_ps();
    for (int32_t i = 0; i < spectro_fft_size; i += 8) {
        __m256 f = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i))) *
                   _mm256_loadu_ps(window + i);
        _mm256_storeu_ps(frame + i, f);
        __m256 squares = f * f;
        sums += _mm256_castps256_ps128(squares);
        sums += _mm256_extractf128_ps(squares, 1);
    }
    return (sums[0] + sums[2]) + (sums[1] + sums[3]);
}

// The powers and level entries of bins 0 .. 511 eight at a time, as level_entries does them.
__attribute__((target("avx2"))) void levels_wide(float* re, const float* im, uint16_t* levels)
{
    const __m256i magnitude = _mm256_set1_epi32(0x7FFFFFFF);
    for (int32_t k = 0; k < 512; k += 8) {
        __m256 r = _mm256_loadu_ps(re + k), i = _mm256_loadu_ps(im + k);
        __m256 power = r * r + i * i;
        _mm256_storeu_ps(re + k, power);
        __m256i distance = _mm256_sub_epi32(_mm256_and_si256(_mm256_castps_si256(power), magnitude),
                                            _mm256_set1_epi32(log_bits_offset));
        __m256i level = _mm256_cvttps_epi32(_mm256_cvtepi32_ps(distance) * _mm256_set1_ps(levels_per_bit));
        __m256i entry = _mm256_sub_epi32(level, _mm256_set1_epi32(spectro_level_min));
        // Entries lie within 0 .. 4614, so the saturating pack keeps them as they are.
        __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(entry), _mm256_extracti128_si256(entry, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + k), packed);
    }
}

}  // namespace

#else

namespace {

bool wide_supported()
{
    return false;
}
float window_wide(const float*, const int32_t*, float*)
{
    __builtin_trap();
}
void levels_wide(float*, const float*, uint16_t*)
{
    __builtin_trap();
}

}  // namespace

#endif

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
    const bool wide = !scratch.four_lanes && wide_supported();
    float energy;
    if (wide) {
        energy = window_wide(window, in, frame);
    } else {
        v4 sums = v4_splat(0);
        for (int32_t i = 0; i < spectro_fft_size; i += 4) {
            v4i words;
            std::memcpy(&words, in + i, sizeof words);
            v4 f = __builtin_convertvector(words, v4) * v4_load(window + i);
            v4_store(frame + i, f);
            sums += f * f;
        }
        energy = (sums[0] + sums[2]) + (sums[1] + sums[3]);
    }
    curve = spectro_curve_value(energy);

    real_fft(scratch.plan, frame, scratch.re, scratch.im, spectro_fft_log2, 1);
    scratch.transforms++;
    // The powers take the real parts' place, then become levels; 516 entries, 513 bins.
    int32_t k = 0;
    if (wide) {
        levels_wide(scratch.re, scratch.im, levels);
        k = 512;
    }
    for (; k < spectro_slot_floats; k += 4) {
        v4 r = v4_load(scratch.re + k), i = v4_load(scratch.im + k);
        v4 power = r * r + i * i;
        v4_store(scratch.re + k, power);
        v4u16 entries = level_entries(power);
        std::memcpy(levels + k, &entries, sizeof entries);
    }
}
