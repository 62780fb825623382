#include "sources/flac_lpc_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <algorithm>

#define WIDE __attribute__((target("avx2")))
#define WIDE_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace {

// Rows of a tile: row i holds sample i of every lane as a 64-bit lane whose low 32 bits count
// (vpmuldq reads only those, and the low 32 bits of a sum depend only on its terms' low 32 bits).
constexpr int tile_rows = 256;

// Rows r .. r + n - 1 of the lanes into row[0 .. n), four rows at a time by a 4 x 4 transpose.
// Lanes past `lanes` read lane 0 again; their results are never stored.
WIDE_INLINE void load_rows(int32_t* const* s, int r, int n, __m256i* row)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[0] + r + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[1] + r + i));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[2] + r + i));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[3] + r + i));
        __m128i ab_lo = _mm_unpacklo_epi32(a, b);
        __m128i ab_hi = _mm_unpackhi_epi32(a, b);
        __m128i cd_lo = _mm_unpacklo_epi32(c, d);
        __m128i cd_hi = _mm_unpackhi_epi32(c, d);
        row[i] = _mm256_cvtepu32_epi64(_mm_unpacklo_epi64(ab_lo, cd_lo));
        row[i + 1] = _mm256_cvtepu32_epi64(_mm_unpackhi_epi64(ab_lo, cd_lo));
        row[i + 2] = _mm256_cvtepu32_epi64(_mm_unpacklo_epi64(ab_hi, cd_hi));
        row[i + 3] = _mm256_cvtepu32_epi64(_mm_unpackhi_epi64(ab_hi, cd_hi));
    }
    for (; i < n; i++)
        row[i] = _mm256_setr_epi64x(s[0][r + i], s[1][r + i], s[2][r + i], s[3][r + i]);
}

// The low 32 bits of row[0 .. n) back to samples r .. r + n - 1 of lanes 0 .. lanes - 1.
WIDE_INLINE void store_rows(const __m256i* row, int n, int32_t* const* s, int lanes, int r)
{
    const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i a = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(row[i], low_halves));
        __m128i b = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(row[i + 1], low_halves));
        __m128i c = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(row[i + 2], low_halves));
        __m128i d = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(row[i + 3], low_halves));
        __m128i ab_lo = _mm_unpacklo_epi32(a, b);
        __m128i ab_hi = _mm_unpackhi_epi32(a, b);
        __m128i cd_lo = _mm_unpacklo_epi32(c, d);
        __m128i cd_hi = _mm_unpackhi_epi32(c, d);
        const __m128i lane[4] = {_mm_unpacklo_epi64(ab_lo, cd_lo), _mm_unpackhi_epi64(ab_lo, cd_lo),
                                 _mm_unpacklo_epi64(ab_hi, cd_hi), _mm_unpackhi_epi64(ab_hi, cd_hi)};
        for (int k = 0; k < lanes; k++)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s[k] + r + i), lane[k]);
    }
    for (; i < n; i++) {
        alignas(32) int64_t v[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(v), row[i]);
        for (int k = 0; k < lanes; k++)
            s[k][r + i] = static_cast<int32_t>(v[k]);
    }
}

// row[-order .. -1] are final samples; row[0 .. n) residuals, replaced by samples. The newest
// sample stays in a register and joins the sum last, so each row waits on one multiply-add.
// Order 0: the order is `order`, known only at run time.
template <int Order>
WIDE void predict_rows(__m256i* row, int n, const __m256i* c, int order, __m256i shift)
{
    const int k = Order ? Order : order;
    __m256i newest = row[-1];
    for (int i = 0; i < n; i++) {
        __m256i even = _mm256_setzero_si256();
        __m256i odd = _mm256_setzero_si256();
        int j = k - 1;
        for (; j >= 2; j -= 2) {
            even = _mm256_add_epi64(even, _mm256_mul_epi32(c[j], row[i - 1 - j]));
            odd = _mm256_add_epi64(odd, _mm256_mul_epi32(c[j - 1], row[i - j]));
        }
        if (j == 1)
            even = _mm256_add_epi64(even, _mm256_mul_epi32(c[1], row[i - 2]));
        __m256i sum = _mm256_add_epi64(_mm256_add_epi64(even, odd), _mm256_mul_epi32(c[0], newest));
        // A logical shift leaves the same low 32 bits as an arithmetic one for shifts up to 32.
        newest = _mm256_add_epi64(row[i], _mm256_srlv_epi64(sum, shift));
        row[i] = newest;
    }
}

using predict_fn = void (*)(__m256i*, int, const __m256i*, int, __m256i);
constexpr int unrolled_orders = 12;
constexpr predict_fn predict_unrolled[unrolled_orders] = {
    predict_rows<1>, predict_rows<2>, predict_rows<3>, predict_rows<4>,  predict_rows<5>,  predict_rows<6>,
    predict_rows<7>, predict_rows<8>, predict_rows<9>, predict_rows<10>, predict_rows<11>, predict_rows<12>,
};

WIDE void restore_lanes(int32_t* const* s_in, int lanes, int count, int order,
                        const int32_t (*coef)[flac_lpc_max_order], const int* shift)
{
    int32_t* s[flac_lpc_lanes_max];
    int32_t lane_coef[flac_lpc_lanes_max][flac_lpc_max_order] = {};
    int lane_shift[flac_lpc_lanes_max] = {};
    for (int k = 0; k < flac_lpc_lanes_max; k++) {
        int from = k < lanes ? k : 0;
        s[k] = s_in[from];
        if (k < lanes) {
            std::copy(coef[k], coef[k] + order, lane_coef[k]);
            lane_shift[k] = shift[k];
        }
    }
    __m256i c[flac_lpc_max_order];
    for (int j = 0; j < order; j++)
        c[j] = _mm256_setr_epi64x(lane_coef[0][j], lane_coef[1][j], lane_coef[2][j], lane_coef[3][j]);
    const __m256i shifts = _mm256_setr_epi64x(lane_shift[0], lane_shift[1], lane_shift[2], lane_shift[3]);
    const predict_fn predict = order <= unrolled_orders ? predict_unrolled[order - 1] : predict_rows<0>;

    alignas(32) __m256i tile[flac_lpc_max_order + tile_rows];
    __m256i* first = tile + flac_lpc_max_order;
    for (int r = order; r < count; r += tile_rows) {
        int n = std::min(tile_rows, count - r);
        load_rows(s, r - order, order + n, first - order);
        predict(first, n, c, order, shifts);
        store_rows(first, n, s, lanes, r);
    }
}

}  // namespace

bool flac_lpc_lanes_supported()
{
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
}

void flac_lpc_lanes_restore(int32_t* const* s, int lanes, int count, int order,
                            const int32_t (*coef)[flac_lpc_max_order], const int* shift)
{
    restore_lanes(s, lanes, count, order, coef, shift);
}

#else

bool flac_lpc_lanes_supported()
{
    return false;
}

void flac_lpc_lanes_restore(int32_t* const*, int, int, int, const int32_t (*)[flac_lpc_max_order], const int*) {}

#endif
