#include "sources/dat_wide.h"

#include "sources/dat_lanes.h"

namespace {

// Four pairs: the plain decoder, where the vector one cannot run.
void decode_in_pairs(const uint8_t* const blocks[dat_wide_blocks], uint32_t scales[dat_wide_blocks],
                     int32_t* const values[dat_wide_blocks], bool good[dat_wide_blocks])
{
    for (int32_t i = 0; i < dat_wide_blocks; i += 2)
        dat_decode_values_pair(blocks + i, scales + i, values + i, good + i);
}

}  // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

// GCC 12's AVX-512 headers build some results on a deliberately undefined vector, then warn
// that it is used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define WIDE_TARGET __attribute__((target("avx512f,avx512cd")))

namespace {

// The scalar lane's steps (sources/dat_lanes.h), eight lanes at a time. x, r and the window
// are kept in 64-bit lanes; x and r stay below 2^32 as in the scalar decoder, windows are byte
// offsets from the first lane's stream.
struct wide_constants {
    __m512i low32;   // 2^32 - 1: masks a 32-bit value, and rounds a product up in code_top
    __m512i class1;  // class model cum[1], cum[2], cum[3]
    __m512i class2;
    __m512i class3;
    __m512i cum_low;   // magnitude model cum[0 .. 7]
    __m512i cum_high;  // cum[8 .. 15]
};

// Magnitudes up to this are tested in the vector registers; larger ones are searched for lane
// by lane (rare, and the search needs table reads the lanes do not share).
constexpr uint32_t wide_magnitudes_tested = 8;
static_assert(wide_magnitudes_tested + 1 < 16, "cum[s + 1] must come from cum_low / cum_high");

WIDE_TARGET inline __m512i wide_code_top(__m512i x, const wide_constants& c)
{
    return _mm512_or_si512(_mm512_slli_epi64(x, 32), c.low32);
}

// lane_renormalise: `buf` holds each lane's next eight stream bytes, the first in its top byte,
// and is shifted along with x.
WIDE_TARGET inline void wide_renormalise(__m512i& x, __m512i& r, __m512i& window, __m512i& buf,
                                         const wide_constants& c)
{
    const __m512i bits = _mm512_and_si512(_mm512_lzcnt_epi64(r), _mm512_set1_epi64(24));
    // A shift by 64 gives 0: no bits come in when none are needed.
    const __m512i in = _mm512_srlv_epi64(buf, _mm512_sub_epi64(_mm512_set1_epi64(64), bits));
    x = _mm512_and_si512(_mm512_or_si512(_mm512_sllv_epi64(x, bits), in), c.low32);
    r = _mm512_sllv_epi64(r, bits);
    buf = _mm512_sllv_epi64(buf, bits);
    window = _mm512_sub_epi64(window, _mm512_srli_epi64(bits, 3));
}

// lane_consume, given the interval's bounds times r.
WIDE_TARGET inline void wide_consume(__m512i& x, __m512i& r, __m512i low, __m512i width_r,
                                     const wide_constants& c)
{
    const __m512i up = _mm512_srli_epi64(_mm512_add_epi64(low, c.low32), 32);
    x = _mm512_and_si512(_mm512_sub_epi64(x, up), c.low32);
    r = _mm512_sub_epi64(_mm512_srli_epi64(width_r, 32), _mm512_set1_epi64(1));
}

// One 64-bit lane of a vector, through memory: only the rare paths use it.
union wide_lanes {
    __m512i v;
    uint64_t u[dat_wide_blocks];
};

WIDE_TARGET void decode_wide(const uint8_t* const blocks[dat_wide_blocks], uint32_t scales[dat_wide_blocks],
                             int32_t* const values[dat_wide_blocks], bool good[dat_wide_blocks])
{
    lane_stream streams[dat_wide_blocks];
    const uint8_t* base = streams[0].bytes;
    wide_lanes x0, r0, w0;
    for (int32_t i = 0; i < dat_wide_blocks; i++) {
        block_lane lane;
        scales[i] = lane_start(lane, streams[i], blocks[i]);
        x0.u[i] = lane.x;
        r0.u[i] = lane.r;
        w0.u[i] = static_cast<uint64_t>(lane.window - base);
    }
    wide_constants c;
    c.low32 = _mm512_set1_epi64(0xFFFFFFFF);
    c.class1 = _mm512_set1_epi64(dat_class_model.cum[dat_class_positive]);
    c.class2 = _mm512_set1_epi64(dat_class_model.cum[dat_class_negative]);
    c.class3 = _mm512_set1_epi64(dat_class_model.cum[dat_class_escape]);
    wide_lanes cum;
    for (int32_t i = 0; i < dat_wide_blocks; i++)
        cum.u[i] = dat_magnitude_model.cum[i];
    c.cum_low = cum.v;
    for (int32_t i = 0; i < dat_wide_blocks; i++)
        cum.u[i] = dat_magnitude_model.cum[i + dat_wide_blocks];
    c.cum_high = cum.v;
    __m512i cum_tested[wide_magnitudes_tested];
    for (uint32_t m = 0; m < wide_magnitudes_tested; m++)
        cum_tested[m] = _mm512_set1_epi64(dat_magnitude_model.cum[m + 1]);
    const __m512i one = _mm512_set1_epi64(1);
    const __m512i zero = _mm512_setzero_si512();

    __m512i x = x0.v;
    __m512i r = r0.v;
    __m512i window = w0.v;
    __mmask8 bad = 0;
    alignas(32) int32_t coefficients[dat_block_samples][dat_wide_blocks];

    for (int32_t k = 0; k < dat_block_samples; k++) {
        const __m512i x_before = x;
        const __m512i r_before = r;
        const __m512i window_before = window;
        bad |= _mm512_cmpge_epu64_mask(x, r);
        // The window's four bytes and the four below it: a coefficient's two symbols take at
        // most six. Past the block's start the stream's zeros are read.
        __m512i buf = _mm512_i64gather_epi64(_mm512_sub_epi64(window, _mm512_set1_epi64(4)), base, 1);

        // The class.
        const __m512i x_top = wide_code_top(x, c);
        const __m512i p1 = _mm512_mul_epu32(r, c.class1);
        const __m512i p2 = _mm512_mul_epu32(r, c.class2);
        const __m512i p3 = _mm512_mul_epu32(r, c.class3);
        const __mmask8 escape = _mm512_cmpge_epu64_mask(x_top, p3) & static_cast<__mmask8>(~bad);
        const __mmask8 nonzero = _mm512_cmpge_epu64_mask(x_top, p1);
        const __mmask8 negative = _mm512_cmpge_epu64_mask(x_top, p2);
        __m512i low = _mm512_maskz_mov_epi64(nonzero, p1);
        __m512i high = _mm512_mask_mov_epi64(p1, nonzero, p2);
        low = _mm512_mask_mov_epi64(low, negative, p2);
        high = _mm512_mask_mov_epi64(high, negative, p3);
        wide_consume(x, r, low, _mm512_sub_epi64(high, low), c);
        wide_renormalise(x, r, window, buf, c);
        bad |= _mm512_cmpge_epu64_mask(x, r);

        // The magnitude, decoded in every lane and kept where the class has one.
        const __m512i mag_top = wide_code_top(x, c);
        __m512i s = zero;
        for (uint32_t m = 0; m < wide_magnitudes_tested; m++)
            s = _mm512_mask_add_epi64(s, _mm512_cmpge_epu64_mask(mag_top, _mm512_mul_epu32(r, cum_tested[m])), s, one);
        __m512i cum_s = _mm512_permutex2var_epi64(c.cum_low, s, c.cum_high);
        __m512i cum_next = _mm512_permutex2var_epi64(c.cum_low, _mm512_add_epi64(s, one), c.cum_high);
        const __mmask8 search = _mm512_cmpeq_epu64_mask(s, _mm512_set1_epi64(wide_magnitudes_tested)) &
                                nonzero & static_cast<__mmask8>(~(bad | escape));
        if (search) [[unlikely]] {
            wide_lanes top, range, sv, cs, cn;
            top.v = mag_top;
            range.v = r;
            sv.v = s;
            cs.v = cum_s;
            cn.v = cum_next;
            for (int32_t i = 0; i < dat_wide_blocks; i++) {
                if (!(search >> i & 1))
                    continue;
                const uint32_t found = magnitude_from(wide_magnitudes_tested, top.u[i], range.u[i]);
                sv.u[i] = found;
                cs.u[i] = dat_magnitude_model.cum[found];
                cn.u[i] = dat_magnitude_model.cum[found + 1];
            }
            s = sv.v;
            cum_s = cs.v;
            cum_next = cn.v;
        }
        // The width from the 32-bit difference (cum[511] wraps to 0); the multiply reads only
        // the low 32 bits of each lane.
        __m512i mag_x = x;
        __m512i mag_r = r;
        __m512i mag_window = window;
        wide_consume(mag_x, mag_r, _mm512_mul_epu32(cum_s, r), _mm512_mul_epu32(_mm512_sub_epi64(cum_next, cum_s), r), c);
        wide_renormalise(mag_x, mag_r, mag_window, buf, c);
        x = _mm512_mask_mov_epi64(x, nonzero, mag_x);
        r = _mm512_mask_mov_epi64(r, nonzero, mag_r);
        window = _mm512_mask_mov_epi64(window, nonzero, mag_window);

        __m512i value = _mm512_add_epi64(s, one);
        value = _mm512_mask_sub_epi64(value, negative, zero, value);
        value = _mm512_maskz_mov_epi64(nonzero, value);

        if (escape) [[unlikely]] {
            // Rare in a good block: finish those lanes with the scalar step from where they
            // were before this coefficient.
            wide_lanes xb, rb, wb, xa, ra, wa, va;
            xb.v = x_before;
            rb.v = r_before;
            wb.v = window_before;
            xa.v = x;
            ra.v = r;
            wa.v = window;
            va.v = value;
            bad &= static_cast<__mmask8>(~escape);
            for (int32_t i = 0; i < dat_wide_blocks; i++) {
                if (!(escape >> i & 1))
                    continue;
                block_lane lane = {base + wb.u[i], static_cast<uint32_t>(xb.u[i]), static_cast<uint32_t>(rb.u[i])};
                bool lane_bad = false;
                va.u[i] = static_cast<uint64_t>(static_cast<int64_t>(lane_escape(lane, lane_bad)));
                xa.u[i] = lane.x;
                ra.u[i] = lane.r;
                wa.u[i] = static_cast<uint64_t>(lane.window - base);
                if (lane_bad)
                    bad |= static_cast<__mmask8>(1u << i);
            }
            x = xa.v;
            r = ra.v;
            window = wa.v;
            value = va.v;
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(coefficients[k]), _mm512_cvtepi64_epi32(value));
    }

    for (int32_t i = 0; i < dat_wide_blocks; i++) {
        good[i] = !(bad >> i & 1);
        for (int32_t k = 0; k < dat_block_samples; k++)
            values[i][k] = coefficients[k][i];
    }
}

bool wide_supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd");
}

}  // namespace

bool dat_wide_available()
{
    static const bool available = wide_supported();
    return available;
}

void dat_decode_values_wide(const uint8_t* const blocks[dat_wide_blocks], uint32_t scales[dat_wide_blocks],
                            int32_t* const values[dat_wide_blocks], bool good[dat_wide_blocks])
{
    if (dat_wide_available())
        decode_wide(blocks, scales, values, good);
    else
        decode_in_pairs(blocks, scales, values, good);
}

#else

bool dat_wide_available()
{
    return false;
}

void dat_decode_values_wide(const uint8_t* const blocks[dat_wide_blocks], uint32_t scales[dat_wide_blocks],
                            int32_t* const values[dat_wide_blocks], bool good[dat_wide_blocks])
{
    decode_in_pairs(blocks, scales, values, good);
}

#endif
