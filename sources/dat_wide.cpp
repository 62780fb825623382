#include "sources/dat_wide.h"

#include "sources/dat_lanes.h"

namespace {

// In pairs: the plain decoder, where the vector one cannot run.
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

// The scalar lane's steps (sources/dat_lanes.h), eight lanes to a vector register. x, r and
// the window are kept in 64-bit lanes; x and r stay below 2^32 as in the scalar decoder,
// windows are byte offsets from the first block's stream.
constexpr int32_t vector_lanes = 8;
constexpr int32_t groups = dat_wide_blocks / vector_lanes;  // registers' worth decoded side by side

// Magnitude symbols up to this are tested for in the vector registers, all at once; a lane
// that reaches it may lie further, and is searched on by itself (rare, and the search needs
// table reads the lanes do not share).
constexpr uint32_t wide_magnitude_searched = 8;

struct wide_constants {
    __m512i low32;   // 2^32 - 1: masks a 32-bit value, and rounds a product up in code_top
    __m512i one;
    __m512i class1;  // class model cum[1], cum[2], cum[3]
    __m512i class2;
    __m512i class3;
    __m512i cum_at[wide_magnitude_searched + 2];  // magnitude model cum[m] in every lane
    __m512i cum_low;   // magnitude model cum[0 .. 7] by lane
    __m512i cum_high;  // cum[8 .. 15]
};
static_assert(wide_magnitude_searched + 1 < 16, "cum[s + 1] must come from cum_low / cum_high");

// One register's worth of lanes.
struct wide_group {
    __m512i x;
    __m512i r;
    __m512i window;
    __mmask8 bad;
};

// A vector's lanes one by one, through memory: only the set-up and the rare paths use it.
struct wide_lanes {
    alignas(64) uint64_t u[vector_lanes];
};

WIDE_TARGET inline wide_lanes wide_spill(__m512i v)
{
    wide_lanes lanes;
    _mm512_store_si512(lanes.u, v);
    return lanes;
}

WIDE_TARGET inline __m512i wide_fill(const wide_lanes& lanes)
{
    return _mm512_load_si512(lanes.u);
}

WIDE_TARGET inline __m512i wide_code_top(__m512i x, const wide_constants& c)
{
    return _mm512_or_si512(_mm512_slli_epi64(x, 32), c.low32);
}

// lane_renormalise: `buf` holds each lane's next eight stream bytes, the first in its top byte,
// and is shifted along with x.
WIDE_TARGET inline void wide_renormalise(__m512i& x, __m512i& r, __m512i& window, __m512i& buf,
                                         const wide_constants& c)
{
    // r < 2^32 has 32 + z leading zero bits as a 64-bit lane, z < 32: the 24s bit of the count
    // is z's whole bytes.
    const __m512i bits = _mm512_and_si512(_mm512_lzcnt_epi64(r), _mm512_set1_epi64(24));
    // A shift by 64 gives 0: no bits come in when none are needed.
    const __m512i in = _mm512_srlv_epi64(buf, _mm512_sub_epi64(_mm512_set1_epi64(64), bits));
    x = _mm512_and_si512(_mm512_or_si512(_mm512_sllv_epi64(x, bits), in), c.low32);
    r = _mm512_sllv_epi64(r, bits);
    buf = _mm512_sllv_epi64(buf, bits);
    window = _mm512_sub_epi64(window, _mm512_srli_epi64(bits, 3));
}

// lane_consume, given the interval's low bound and width, times r.
WIDE_TARGET inline void wide_consume(__m512i& x, __m512i& r, __m512i low, __m512i width_r,
                                     const wide_constants& c)
{
    const __m512i up = _mm512_srli_epi64(_mm512_add_epi64(low, c.low32), 32);
    x = _mm512_and_si512(_mm512_sub_epi64(x, up), c.low32);
    r = _mm512_sub_epi64(_mm512_srli_epi64(width_r, 32), c.one);
}

// Magnitudes from wide_magnitude_searched on, lane by lane: the symbol and its cumulative bounds.
WIDE_TARGET void wide_search(__mmask8 lanes, __m512i top, __m512i r, __m512i& s, __m512i& cum_s, __m512i& cum_next)
{
    const wide_lanes t = wide_spill(top);
    const wide_lanes range = wide_spill(r);
    wide_lanes sv = wide_spill(s);
    wide_lanes cs = wide_spill(cum_s);
    wide_lanes cn = wide_spill(cum_next);
    for (int32_t i = 0; i < vector_lanes; i++) {
        if (!(lanes >> i & 1))
            continue;
        const uint32_t found = magnitude_from(wide_magnitude_searched, t.u[i], range.u[i]);
        sv.u[i] = found;
        cs.u[i] = dat_magnitude_model.cum[found];
        cn.u[i] = dat_magnitude_model.cum[found + 1];
    }
    s = wide_fill(sv);
    cum_s = wide_fill(cs);
    cum_next = wide_fill(cn);
}

// Escaped coefficients, rare in a good block: those lanes are finished with the scalar step
// from where they were before the coefficient.
WIDE_TARGET void wide_escape(__mmask8 lanes, const wide_group& before, wide_group& g, __m512i& value,
                             const uint8_t* base)
{
    const wide_lanes xb = wide_spill(before.x);
    const wide_lanes rb = wide_spill(before.r);
    const wide_lanes wb = wide_spill(before.window);
    wide_lanes xa = wide_spill(g.x);
    wide_lanes ra = wide_spill(g.r);
    wide_lanes wa = wide_spill(g.window);
    wide_lanes va = wide_spill(value);
    g.bad &= static_cast<__mmask8>(~lanes);
    for (int32_t i = 0; i < vector_lanes; i++) {
        if (!(lanes >> i & 1))
            continue;
        block_lane lane = {base + wb.u[i], static_cast<uint32_t>(xb.u[i]), static_cast<uint32_t>(rb.u[i])};
        bool lane_bad = false;
        va.u[i] = static_cast<uint64_t>(static_cast<int64_t>(lane_escape(lane, lane_bad)));
        xa.u[i] = lane.x;
        ra.u[i] = lane.r;
        wa.u[i] = static_cast<uint64_t>(lane.window - base);
        if (lane_bad)
            g.bad |= static_cast<__mmask8>(1u << i);
    }
    g.x = wide_fill(xa);
    g.r = wide_fill(ra);
    g.window = wide_fill(wa);
    value = wide_fill(va);
}

// lane_coefficient in eight lanes; the values go to out[0 .. 7].
WIDE_TARGET inline __attribute__((always_inline)) void wide_coefficient(wide_group& g, const wide_constants& c,
                                                                         const uint8_t* base, int32_t* out)
{
    const wide_group before = g;
    g.bad |= _mm512_cmpge_epu64_mask(g.x, g.r);
    // The window's four bytes and the four below it: a coefficient's two symbols take at most
    // six. Past the block's start the stream's zeros are read.
    __m512i buf = _mm512_i64gather_epi64(_mm512_sub_epi64(g.window, _mm512_set1_epi64(4)), base, 1);

    // The class.
    const __m512i x_top = wide_code_top(g.x, c);
    const __m512i p1 = _mm512_mul_epu32(g.r, c.class1);
    const __m512i p2 = _mm512_mul_epu32(g.r, c.class2);
    const __m512i p3 = _mm512_mul_epu32(g.r, c.class3);
    const __mmask8 escape = _mm512_cmpge_epu64_mask(x_top, p3) & static_cast<__mmask8>(~g.bad);
    const __mmask8 nonzero = _mm512_cmpge_epu64_mask(x_top, p1);
    const __mmask8 negative = _mm512_cmpge_epu64_mask(x_top, p2);
    __m512i low = _mm512_maskz_mov_epi64(nonzero, p1);
    __m512i high = _mm512_mask_mov_epi64(p1, nonzero, p2);
    low = _mm512_mask_mov_epi64(low, negative, p2);
    high = _mm512_mask_mov_epi64(high, negative, p3);
    wide_consume(g.x, g.r, low, _mm512_sub_epi64(high, low), c);
    wide_renormalise(g.x, g.r, g.window, buf, c);
    g.bad |= _mm512_cmpge_epu64_mask(g.x, g.r);

    // The magnitude, decoded in every lane and kept where the class has one.
    const __m512i mag_top = wide_code_top(g.x, c);
    // Two counts of the symbols reached, so that each waits on half the compares.
    __m512i count[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
    for (uint32_t m = 1; m <= wide_magnitude_searched; m++) {
        const __mmask8 reached = _mm512_cmpge_epu64_mask(mag_top, _mm512_mul_epu32(g.r, c.cum_at[m]));
        count[m % 2] = _mm512_mask_add_epi64(count[m % 2], reached, count[m % 2], c.one);
    }
    __m512i s = _mm512_add_epi64(count[0], count[1]);
    __m512i cum_s = _mm512_permutex2var_epi64(c.cum_low, s, c.cum_high);
    __m512i cum_next = _mm512_permutex2var_epi64(c.cum_low, _mm512_add_epi64(s, c.one), c.cum_high);
    const __mmask8 search = _mm512_cmpeq_epu64_mask(s, _mm512_set1_epi64(wide_magnitude_searched)) & nonzero &
                            static_cast<__mmask8>(~(g.bad | escape));
    if (search) [[unlikely]]
        wide_search(search, mag_top, g.r, s, cum_s, cum_next);
    // The width from the 32-bit difference (cum[511] wraps to 0); the multiply reads only the
    // low 32 bits of each lane.
    __m512i mag_x = g.x;
    __m512i mag_r = g.r;
    __m512i mag_window = g.window;
    wide_consume(mag_x, mag_r, _mm512_mul_epu32(cum_s, g.r), _mm512_mul_epu32(_mm512_sub_epi64(cum_next, cum_s), g.r), c);
    wide_renormalise(mag_x, mag_r, mag_window, buf, c);
    g.x = _mm512_mask_mov_epi64(g.x, nonzero, mag_x);
    g.r = _mm512_mask_mov_epi64(g.r, nonzero, mag_r);
    g.window = _mm512_mask_mov_epi64(g.window, nonzero, mag_window);

    __m512i value = _mm512_add_epi64(s, c.one);
    value = _mm512_mask_sub_epi64(value, negative, _mm512_setzero_si512(), value);
    value = _mm512_maskz_mov_epi64(nonzero, value);
    if (escape) [[unlikely]]
        wide_escape(escape, before, g, value, base);
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi64_epi32(value));
}

WIDE_TARGET void decode_wide(const uint8_t* const blocks[dat_wide_blocks], uint32_t scales[dat_wide_blocks],
                             int32_t* const values[dat_wide_blocks], bool good[dat_wide_blocks])
{
    lane_stream streams[dat_wide_blocks];
    const uint8_t* base = streams[0].bytes;
    wide_group group[groups];
    for (int32_t g = 0; g < groups; g++) {
        wide_lanes x, r, w;
        for (int32_t i = 0; i < vector_lanes; i++) {
            const int32_t b = g * vector_lanes + i;
            block_lane lane;
            scales[b] = lane_start(lane, streams[b], blocks[b]);
            x.u[i] = lane.x;
            r.u[i] = lane.r;
            w.u[i] = static_cast<uint64_t>(lane.window - base);
        }
        group[g] = {wide_fill(x), wide_fill(r), wide_fill(w), 0};
    }
    wide_constants c;
    c.low32 = _mm512_set1_epi64(0xFFFFFFFF);
    c.one = _mm512_set1_epi64(1);
    c.class1 = _mm512_set1_epi64(dat_class_model.cum[dat_class_positive]);
    c.class2 = _mm512_set1_epi64(dat_class_model.cum[dat_class_negative]);
    c.class3 = _mm512_set1_epi64(dat_class_model.cum[dat_class_escape]);
    for (uint32_t m = 0; m < wide_magnitude_searched + 2; m++)
        c.cum_at[m] = _mm512_set1_epi64(dat_magnitude_model.cum[m]);
    wide_lanes cum;
    for (int32_t i = 0; i < vector_lanes; i++)
        cum.u[i] = dat_magnitude_model.cum[i];
    c.cum_low = wide_fill(cum);
    for (int32_t i = 0; i < vector_lanes; i++)
        cum.u[i] = dat_magnitude_model.cum[i + vector_lanes];
    c.cum_high = wide_fill(cum);

    alignas(32) int32_t coefficients[dat_block_samples][dat_wide_blocks];
    for (int32_t k = 0; k < dat_block_samples; k++)
#pragma GCC unroll 4
        for (int32_t g = 0; g < groups; g++)
            wide_coefficient(group[g], c, base, coefficients[k] + g * vector_lanes);

    for (int32_t b = 0; b < dat_wide_blocks; b++) {
        good[b] = !(group[b / vector_lanes].bad >> (b % vector_lanes) & 1);
        for (int32_t k = 0; k < dat_block_samples; k++)
            values[b][k] = coefficients[k][b];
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
