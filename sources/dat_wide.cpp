#include "sources/dat_wide.h"

#include "sources/dat_lanes.h"

namespace {

// The plain decoder, where no vector kernel runs.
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

// Each instruction set gives the kernel (sources/dat_wide_kernel.h) the same operations on
// vectors of 64-bit lanes and on masks of lanes:
//   v_set, v_add, v_sub, v_and, v_or, v_shl<n>, v_shr<n>, v_shlv, v_shrv (a count of 64 gives 0),
//   v_mul32 (the low 32 bits of each lane multiplied to 64), v_whole_bytes (the bits of whole
//   bytes renormalisation shifts r by), v_gather (the 8 bytes at base + each lane),
//   v_key and v_below (a < b, unsigned, with a passed through v_key), v_ge_small (a >= b, both
//   below 2^63), v_eq, v_select(mask, if set, if clear), v_count (+1 where the mask is set),
//   m_or, m_and, m_nor, m_andnot (~a & b), m_bits and m_from_bits (masks as bits), v_load, v_store,
//   v_store_values (the lanes' low 32 bits to int32s), and a lookup of the magnitude model's
//   cum[s] and cum[s + 1] for s <= 8.

namespace wide_avx512 {

#define WIDE_TARGET __attribute__((target("avx512f,avx512cd")))

using vec = __m512i;
using lane_mask = __mmask8;
constexpr int32_t vector_lanes = 8;
constexpr int32_t groups = 2;  // measured best of six: 3.0 us a block with one, 2.4 with two, 2.6 with four

WIDE_TARGET inline vec v_set(uint64_t v) { return _mm512_set1_epi64(static_cast<long long>(v)); }
WIDE_TARGET inline vec v_add(vec a, vec b) { return _mm512_add_epi64(a, b); }
WIDE_TARGET inline vec v_sub(vec a, vec b) { return _mm512_sub_epi64(a, b); }
WIDE_TARGET inline vec v_and(vec a, vec b) { return _mm512_and_si512(a, b); }
WIDE_TARGET inline vec v_or(vec a, vec b) { return _mm512_or_si512(a, b); }
template <int n> WIDE_TARGET inline vec v_shl(vec a) { return _mm512_slli_epi64(a, n); }
template <int n> WIDE_TARGET inline vec v_shr(vec a) { return _mm512_srli_epi64(a, n); }
WIDE_TARGET inline vec v_shlv(vec a, vec n) { return _mm512_sllv_epi64(a, n); }
WIDE_TARGET inline vec v_shrv(vec a, vec n) { return _mm512_srlv_epi64(a, n); }
WIDE_TARGET inline vec v_mul32(vec a, vec b) { return _mm512_mul_epu32(a, b); }
// r < 2^32 has 32 + z leading zero bits as a 64-bit lane, z < 32: the 24s bit of the count is
// z's whole bytes.
WIDE_TARGET inline vec v_whole_bytes(vec r) { return v_and(_mm512_lzcnt_epi64(r), v_set(24)); }
WIDE_TARGET inline vec v_gather(const uint8_t* base, vec offsets) { return _mm512_i64gather_epi64(offsets, base, 1); }
WIDE_TARGET inline vec v_key(vec a) { return a; }
WIDE_TARGET inline lane_mask v_below(vec key, vec b) { return _mm512_cmplt_epu64_mask(key, b); }
WIDE_TARGET inline lane_mask v_ge_small(vec a, vec b) { return _mm512_cmpge_epu64_mask(a, b); }
WIDE_TARGET inline lane_mask v_eq(vec a, vec b) { return _mm512_cmpeq_epu64_mask(a, b); }
WIDE_TARGET inline vec v_select(lane_mask m, vec if_set, vec if_clear) { return _mm512_mask_mov_epi64(if_clear, m, if_set); }
WIDE_TARGET inline vec v_count(lane_mask m, vec count) { return _mm512_mask_add_epi64(count, m, count, v_set(1)); }
inline lane_mask m_or(lane_mask a, lane_mask b) { return static_cast<lane_mask>(a | b); }
inline lane_mask m_and(lane_mask a, lane_mask b) { return static_cast<lane_mask>(a & b); }
inline lane_mask m_nor(lane_mask a, lane_mask b) { return static_cast<lane_mask>(~(a | b)); }
inline lane_mask m_andnot(lane_mask a, lane_mask b) { return static_cast<lane_mask>(~a & b); }
inline unsigned m_bits(lane_mask m) { return m; }
inline lane_mask m_from_bits(unsigned bits) { return static_cast<lane_mask>(bits); }
WIDE_TARGET inline vec v_load(const uint64_t* p) { return _mm512_load_si512(p); }
WIDE_TARGET inline void v_store(uint64_t* p, vec v) { _mm512_store_si512(p, v); }
WIDE_TARGET inline void v_store_values(int32_t* out, vec v)
{
    _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi64_epi32(v));
}

// cum[0 .. 15] across two registers, picked from by lane.
struct cum_lookup {
    vec low;
    vec high;
};

WIDE_TARGET inline cum_lookup cum_lookup_make()
{
    alignas(64) uint64_t low[vector_lanes], high[vector_lanes];
    for (int32_t i = 0; i < vector_lanes; i++) {
        low[i] = dat_magnitude_model.cum[i];
        high[i] = dat_magnitude_model.cum[i + vector_lanes];
    }
    return {v_load(low), v_load(high)};
}

WIDE_TARGET inline void cum_bounds(const cum_lookup& t, vec s, vec& cum_s, vec& cum_next)
{
    cum_s = _mm512_permutex2var_epi64(t.low, s, t.high);
    cum_next = _mm512_permutex2var_epi64(t.low, v_add(s, v_set(1)), t.high);
}

#include "sources/dat_wide_kernel.h"

#undef WIDE_TARGET

}  // namespace wide_avx512

namespace wide_avx2 {

#define WIDE_TARGET __attribute__((target("avx2")))

using vec = __m256i;
using lane_mask = __m256i;  // all ones in a lane where set
constexpr int32_t vector_lanes = 4;
constexpr int32_t groups = 2;  // 142 k blocks a second with one, 163 k with two, 158 k with four

WIDE_TARGET inline vec v_set(uint64_t v) { return _mm256_set1_epi64x(static_cast<long long>(v)); }
WIDE_TARGET inline vec v_add(vec a, vec b) { return _mm256_add_epi64(a, b); }
WIDE_TARGET inline vec v_sub(vec a, vec b) { return _mm256_sub_epi64(a, b); }
WIDE_TARGET inline vec v_and(vec a, vec b) { return _mm256_and_si256(a, b); }
WIDE_TARGET inline vec v_or(vec a, vec b) { return _mm256_or_si256(a, b); }
template <int n> WIDE_TARGET inline vec v_shl(vec a) { return _mm256_slli_epi64(a, n); }
template <int n> WIDE_TARGET inline vec v_shr(vec a) { return _mm256_srli_epi64(a, n); }
WIDE_TARGET inline vec v_shlv(vec a, vec n) { return _mm256_sllv_epi64(a, n); }
WIDE_TARGET inline vec v_shrv(vec a, vec n) { return _mm256_srlv_epi64(a, n); }
WIDE_TARGET inline vec v_mul32(vec a, vec b) { return _mm256_mul_epu32(a, b); }
// No vector leading-zero count: r (1 .. 2^32 - 1) is compared with 2^8, 2^16 and 2^24, each
// comparison it is below adding a byte.
WIDE_TARGET inline vec v_whole_bytes(vec r)
{
    const vec below = v_add(v_add(_mm256_cmpgt_epi64(v_set(1u << 8), r), _mm256_cmpgt_epi64(v_set(1u << 16), r)),
                            _mm256_cmpgt_epi64(v_set(1u << 24), r));
    return v_shl<3>(v_sub(v_set(0), below));
}
WIDE_TARGET inline vec v_gather(const uint8_t* base, vec offsets)
{
    return _mm256_i64gather_epi64(reinterpret_cast<const long long*>(base), offsets, 1);
}
// Only signed compares: flipping the top bit of both sides orders them as unsigned.
WIDE_TARGET inline vec v_key(vec a) { return _mm256_xor_si256(a, v_set(uint64_t{1} << 63)); }
WIDE_TARGET inline lane_mask v_below(vec key, vec b) { return _mm256_cmpgt_epi64(v_key(b), key); }
WIDE_TARGET inline lane_mask v_ge_small(vec a, vec b) { return _mm256_xor_si256(_mm256_cmpgt_epi64(b, a), v_set(~uint64_t{0})); }
WIDE_TARGET inline lane_mask v_eq(vec a, vec b) { return _mm256_cmpeq_epi64(a, b); }
WIDE_TARGET inline vec v_select(lane_mask m, vec if_set, vec if_clear) { return _mm256_blendv_epi8(if_clear, if_set, m); }
WIDE_TARGET inline vec v_count(lane_mask m, vec count) { return _mm256_sub_epi64(count, m); }
WIDE_TARGET inline lane_mask m_or(lane_mask a, lane_mask b) { return _mm256_or_si256(a, b); }
WIDE_TARGET inline lane_mask m_and(lane_mask a, lane_mask b) { return _mm256_and_si256(a, b); }
WIDE_TARGET inline lane_mask m_nor(lane_mask a, lane_mask b) { return _mm256_xor_si256(m_or(a, b), v_set(~uint64_t{0})); }
WIDE_TARGET inline lane_mask m_andnot(lane_mask a, lane_mask b) { return _mm256_andnot_si256(a, b); }
WIDE_TARGET inline unsigned m_bits(lane_mask m)
{
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(m)));
}
WIDE_TARGET inline lane_mask m_from_bits(unsigned bits)
{
    auto lane = [bits](int i) { return -static_cast<long long>(bits >> i & 1); };
    return _mm256_set_epi64x(lane(3), lane(2), lane(1), lane(0));
}
WIDE_TARGET inline vec v_load(const uint64_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
WIDE_TARGET inline void v_store(uint64_t* p, vec v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
WIDE_TARGET inline void v_store_values(int32_t* out, vec v)
{
    const vec low_halves = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0));
    _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(low_halves));
}

// cum[s] and cum[s + 1] for s <= 8, picked by lane from eight 32-bit entries: entry s % 8,
// and for s = 8 the entries that do not fit.
struct cum_lookup {
    vec at;    // cum[0 .. 7]
    vec next;  // cum[1 .. 8]
    vec at8;   // cum[8] in every lane
    vec next8; // cum[9]
};

WIDE_TARGET inline cum_lookup cum_lookup_make()
{
    alignas(32) uint32_t at[8], next[8];
    for (int32_t i = 0; i < 8; i++) {
        at[i] = dat_magnitude_model.cum[i];
        next[i] = dat_magnitude_model.cum[i + 1];
    }
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(at)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(next)), v_set(dat_magnitude_model.cum[8]),
            v_set(dat_magnitude_model.cum[9])};
}

// Each lane's s sits in its low 32 bits, 0 above: the permute fills the low half from entry
// s % 8 (the high half, from entry 0, is masked off).
WIDE_TARGET inline void cum_bounds(const cum_lookup& t, vec s, vec& cum_s, vec& cum_next)
{
    const lane_mask eight = v_eq(s, v_set(8));
    const vec low32 = v_set(0xFFFFFFFF);
    cum_s = v_select(eight, t.at8, v_and(_mm256_permutevar8x32_epi32(t.at, s), low32));
    cum_next = v_select(eight, t.next8, v_and(_mm256_permutevar8x32_epi32(t.next, s), low32));
}

#include "sources/dat_wide_kernel.h"

#undef WIDE_TARGET

}  // namespace wide_avx2

bool dat_wide_runs(dat_wide_kernel kernel)
{
    struct support {
        bool avx2;
        bool avx512;
    };
    static const support cpu = [] {
        __builtin_cpu_init();
        return support{__builtin_cpu_supports("avx2") != 0,
                       __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd")};
    }();
    switch (kernel) {
    case dat_wide_avx512: return cpu.avx512;
    case dat_wide_avx2: return cpu.avx2;
    case dat_wide_plain: return true;
    }
    return false;
}

void dat_decode_values_wide_with(dat_wide_kernel kernel, const uint8_t* const blocks[dat_wide_blocks],
                                 uint32_t scales[dat_wide_blocks], int32_t* const values[dat_wide_blocks],
                                 bool good[dat_wide_blocks])
{
    switch (dat_wide_runs(kernel) ? kernel : dat_wide_plain) {
    case dat_wide_avx512: wide_avx512::decode_wide(blocks, scales, values, good); break;
    case dat_wide_avx2: wide_avx2::decode_wide(blocks, scales, values, good); break;
    case dat_wide_plain: decode_in_pairs(blocks, scales, values, good); break;
    }
}

#else

bool dat_wide_runs(dat_wide_kernel kernel)
{
    return kernel == dat_wide_plain;
}

void dat_decode_values_wide_with(dat_wide_kernel, const uint8_t* const blocks[dat_wide_blocks],
                                 uint32_t scales[dat_wide_blocks], int32_t* const values[dat_wide_blocks],
                                 bool good[dat_wide_blocks])
{
    decode_in_pairs(blocks, scales, values, good);
}

#endif

const char* dat_wide_kernel_name(dat_wide_kernel kernel)
{
    switch (kernel) {
    case dat_wide_avx512: return "avx512";
    case dat_wide_avx2: return "avx2";
    case dat_wide_plain: break;
    }
    return "plain";
}

dat_wide_kernel dat_wide_best()
{
    static const dat_wide_kernel best = dat_wide_runs(dat_wide_avx512) ? dat_wide_avx512
                                      : dat_wide_runs(dat_wide_avx2)   ? dat_wide_avx2
                                                                       : dat_wide_plain;
    return best;
}

void dat_decode_values_wide(const uint8_t* const blocks[dat_wide_blocks], uint32_t scales[dat_wide_blocks],
                            int32_t* const values[dat_wide_blocks], bool good[dat_wide_blocks])
{
    dat_decode_values_wide_with(dat_wide_best(), blocks, scales, values, good);
}
