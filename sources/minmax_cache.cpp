#include "sources/minmax_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "sources/recording.h"

constexpr int32_t block = 1 << minmax_block_shift;

int64_t minmax_cache_entries(int32_t num_samples)
{
    int64_t total = 0;
    for (int64_t m = num_samples > 0 ? num_samples >> minmax_block_shift : 0; m > 0; m >>= minmax_block_shift)
        total += m;
    return total;
}

bool minmax_cache_allocate(minmax_cache& cache, int32_t num_samples)
{
    cache.entries = minmax_cache_entries(num_samples);
    // At least one entry each, so a recording shorter than one block still has valid arrays.
    int64_t count = cache.entries > 0 ? cache.entries : 1;
    cache.minima.reset(new (std::nothrow) int32_t[count]);
    cache.maxima.reset(new (std::nothrow) int32_t[count]);
    cache.level_count = 0;
    cache.cached_mic = minmax_none;
    if (!cache.minima || !cache.maxima) {
        cache.entries = 0;
        return false;
    }
    return true;
}

// Takes the blocks of `level` from `first` while they end at or before `end`.
static inline void take_blocks(const minmax_cache& cache, int level, int64_t& first, int64_t end, int32_t& lo,
                               int32_t& hi, int32_t& steps)
{
    const int shift = minmax_block_shift * level;
    const int64_t from = first >> shift, to = end >> shift;
    const int32_t* minima = cache.min_levels[level];
    const int32_t* maxima = cache.max_levels[level];
    for (int64_t j = from; j < to; j++) {
        lo = std::min(lo, minima[j]);
        hi = std::max(hi, maxima[j]);
    }
    if (to > from) {
        steps += static_cast<int32_t>(to - from);
        first = to << shift;
    }
}

// Every step takes the largest block of 16^L samples that starts at `first`, is aligned to its
// own size and ends at or before `end`: blocks grow while `first` climbs to the alignment of the
// next level, then shrink toward `end`.
int32_t minmax_query(const minmax_cache& cache, int64_t first, int64_t end, int32_t& out_min, int32_t& out_max)
{
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    first = std::max<int64_t>(first, 0);
    end = std::min<int64_t>(end, cache.num_samples);
    int32_t steps = 0;
    if (cache.level_count > 0 && first < end) {
        int level = 0;
        while (level + 1 < cache.level_count) {
            const int64_t next = int64_t{1} << (minmax_block_shift * (level + 1));
            // Up to the next level's alignment, or as far as `end` allows.
            const int64_t aligned = std::min((first + next - 1) & ~(next - 1), end);
            take_blocks(cache, level, first, aligned, lo, hi, steps);
            if ((first & (next - 1)) != 0 || first + next > end)
                break;
            level++;
        }
        for (; level >= 0; level--)
            take_blocks(cache, level, first, end, lo, hi, steps);
    }
    out_min = lo;
    out_max = hi;
    return steps;
}

void minmax_prefetch(const minmax_cache& cache, int64_t first, int64_t end)
{
    first = std::max<int64_t>(first, 0);
    end = std::min<int64_t>(end, cache.num_samples);
    if (first >= end)
        return;
    // The query reads level 0 right after `first` and right before `end`, level 1 likewise.
    for (int level = 0; level < std::min(cache.level_count, 2); level++) {
        const int shift = minmax_block_shift * level;
        const int64_t from = first >> shift, last = std::max((end >> shift) - 1, from);
        __builtin_prefetch(cache.min_levels[level] + from);
        __builtin_prefetch(cache.min_levels[level] + last);
        if (level > 0) {  // level 0 is one array for both
            __builtin_prefetch(cache.max_levels[level] + from);
            __builtin_prefetch(cache.max_levels[level] + last);
        }
    }
}

// Running sums over the samples in 16 lanes, each its own chain of additions, so the portable
// loop below can run in vector registers; the lanes are added up at the end. The sums stay in
// double rather than int64: each square reaches 2^62, so an int64 sum of squares would overflow
// after a few samples, and the conversion the squares need makes the double sum nearly free.
struct sample_sums {
    double sum[block] = {};
    double squares[block] = {};
    uint32_t bits[block] = {};
};

static inline void add_to_sums(sample_sums& sums, const int32_t* s, int count)
{
    for (int i = 0; i < count; i++) {
        double v = s[i];
        sums.sum[i] += v;
        sums.squares[i] += v * v;
        sums.bits[i] |= static_cast<uint32_t>(s[i]);
    }
}

// Entries first_block x 16 .. count_blocks x 16 - 1 of one level: the minimum and maximum of
// each block of 16 lower entries (minima from minima, maxima from maxima).
static void reduce_blocks(const int32_t* lower_min, const int32_t* lower_max, int64_t first_block,
                          int64_t count_blocks, int32_t* minima, int32_t* maxima)
{
    for (int64_t j = first_block; j < count_blocks; j++) {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (int i = 0; i < block; i++) {
            lo = std::min(lo, lower_min[j * block + i]);
            hi = std::max(hi, lower_max[j * block + i]);
        }
        minima[j] = lo;
        maxima[j] = hi;
    }
}

#ifdef __SSE2__
// SSE2 has no 32-bit min or max: a compare and a masked swap. Where minimum and maximum of the
// same pair are both wanted, they share the compare.
static inline __m128i min4(__m128i a, __m128i b)
{
    return _mm_xor_si128(a, _mm_and_si128(_mm_xor_si128(a, b), _mm_cmpgt_epi32(a, b)));
}
static inline __m128i max4(__m128i a, __m128i b)
{
    return _mm_xor_si128(b, _mm_and_si128(_mm_xor_si128(a, b), _mm_cmpgt_epi32(a, b)));
}
static inline void min_max4(__m128i a, __m128i b, __m128i& lo, __m128i& hi)
{
    __m128i swap = _mm_and_si128(_mm_xor_si128(a, b), _mm_cmpgt_epi32(a, b));
    lo = _mm_xor_si128(a, swap);
    hi = _mm_xor_si128(b, swap);
}

// Lane k of the result is the minimum (maximum) of the four lanes of input k.
static inline __m128i min_across(__m128i a, __m128i b, __m128i c, __m128i d)
{
    __m128i ab = min4(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));  // a02 b02 a13 b13
    __m128i cd = min4(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return min4(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}
static inline __m128i max_across(__m128i a, __m128i b, __m128i c, __m128i d)
{
    __m128i ab = max4(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    __m128i cd = max4(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return max4(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

static inline __m128i load4(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
static inline void store4(int32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four samples as two pairs of doubles.
static inline void add_converted(__m128i v, __m128d& sum, __m128d& squares)
{
    __m128d low = _mm_cvtepi32_pd(v), high = _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0x0E));
    sum = _mm_add_pd(sum, _mm_add_pd(low, high));
    squares = _mm_add_pd(squares, _mm_add_pd(_mm_mul_pd(low, low), _mm_mul_pd(high, high)));
}

// Level 1 and the statistics of the first `quads` x 64 samples, in one read of them: four
// blocks of 16 at a time, their minima and maxima reduced across lanes together.
static void first_level_sse2(const int32_t* samples, int64_t quads, int32_t* minima, int32_t* maxima,
                             sample_sums& sums)
{
    __m128d sum[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
    __m128d squares[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
    __m128i bits = _mm_setzero_si128();
    for (int64_t q = 0; q < quads; q++) {
        const int32_t* s = samples + q * 4 * block;
        __m128i lo[4], hi[4];
        for (int b = 0; b < 4; b++, s += block) {
            __m128i v0 = load4(s), v1 = load4(s + 4), v2 = load4(s + 8), v3 = load4(s + 12);
            bits = _mm_or_si128(bits, _mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3)));
            __m128i lo01, hi01, lo23, hi23;
            min_max4(v0, v1, lo01, hi01);
            min_max4(v2, v3, lo23, hi23);
            lo[b] = min4(lo01, lo23);
            hi[b] = max4(hi01, hi23);
            add_converted(v0, sum[0], squares[0]);
            add_converted(v1, sum[1], squares[1]);
            add_converted(v2, sum[0], squares[0]);
            add_converted(v3, sum[1], squares[1]);
        }
        store4(minima + q * 4, min_across(lo[0], lo[1], lo[2], lo[3]));
        store4(maxima + q * 4, max_across(hi[0], hi[1], hi[2], hi[3]));
    }
    double lanes[2];
    for (int i = 0; i < 2; i++) {
        _mm_storeu_pd(lanes, sum[i]);
        sums.sum[2 * i] += lanes[0];
        sums.sum[2 * i + 1] += lanes[1];
        _mm_storeu_pd(lanes, squares[i]);
        sums.squares[2 * i] += lanes[0];
        sums.squares[2 * i + 1] += lanes[1];
    }
    uint32_t words[4];
    store4(reinterpret_cast<int32_t*>(words), bits);
    for (int i = 0; i < 4; i++)
        sums.bits[i] |= words[i];
}

// The first `quads` x 4 entries of a level above the first.
static void next_level_sse2(const int32_t* lower_min, const int32_t* lower_max, int64_t quads, int32_t* minima,
                            int32_t* maxima)
{
    for (int64_t q = 0; q < quads; q++) {
        const int32_t* l = lower_min + q * 4 * block;
        const int32_t* h = lower_max + q * 4 * block;
        __m128i lo[4], hi[4];
        for (int b = 0; b < 4; b++, l += block, h += block) {
            lo[b] = min4(min4(load4(l), load4(l + 4)), min4(load4(l + 8), load4(l + 12)));
            hi[b] = max4(max4(load4(h), load4(h + 4)), max4(load4(h + 8), load4(h + 12)));
        }
        store4(minima + q * 4, min_across(lo[0], lo[1], lo[2], lo[3]));
        store4(maxima + q * 4, max_across(hi[0], hi[1], hi[2], hi[3]));
    }
}
#endif

// Level 1 of the pyramid and the statistics, in one pass over the samples.
static void build_first_level(const int32_t* samples, int32_t num_samples, int32_t* minima, int32_t* maxima,
                              sample_sums& sums)
{
    const int64_t blocks = num_samples >> minmax_block_shift;
    int64_t done = 0;  // blocks summarised by the vector loop
#ifdef __SSE2__
    first_level_sse2(samples, blocks / 4, minima, maxima, sums);
    done = blocks / 4 * 4;
#endif
    for (int64_t b = done; b < blocks; b++)
        add_to_sums(sums, samples + b * block, block);
    reduce_blocks(samples, samples, done, blocks, minima, maxima);
    add_to_sums(sums, samples + blocks * block, static_cast<int>(num_samples - blocks * block));
}

static void build_next_level(const int32_t* lower_min, const int32_t* lower_max, int64_t count, int32_t* minima,
                             int32_t* maxima)
{
    int64_t done = 0;
#ifdef __SSE2__
    next_level_sse2(lower_min, lower_max, count / 4, minima, maxima);
    done = count / 4 * 4;
#endif
    reduce_blocks(lower_min, lower_max, done, count, minima, maxima);
}
static void set_statistics(recording& rec, minmax_cache& cache, const sample_sums& sums, int32_t num_samples)
{
    double sum = 0, squares = 0;
    uint32_t bits = 0x80000000u;
    for (int i = 0; i < block; i++) {
        sum += sums.sum[i];
        squares += sums.squares[i];
        bits |= sums.bits[i];
    }
    double reciprocal = num_samples > 0 ? 1.0 / num_samples : 0.0;
    cache.mic_mean = sum * reciprocal;
    cache.mic_rms = std::sqrt(squares * reciprocal);
    // The significant bits: 16 for a 16-bit source (its low 16 bits all zero), 1 for silence.
    rec.bits_per_sample = 32 - std::countr_zero(bits);
}

bool single_mic_needs_refresh(const minmax_cache& cache, int32_t cur_mic)
{
    return cache.cached_mic != cur_mic;
}

bool refresh_single_mic(recording& rec, minmax_cache& cache, int32_t cur_mic)
{
    if (!single_mic_needs_refresh(cache, cur_mic) || !rec.sample_buffer)
        return false;
    int32_t n = static_cast<int32_t>(std::clamp<int64_t>(rec.num_samples, 0, rec.sample_buffer_count));
    fetch_channel(rec, rec.sample_buffer.get(), n, cur_mic, 0);
    build_minmax_cache(rec, cache, cur_mic);
    return true;
}

void build_minmax_cache(recording& rec, minmax_cache& cache, int32_t mic)
{
    if (!rec.sample_buffer)
        return;
    int32_t n = static_cast<int32_t>(std::clamp<int64_t>(rec.num_samples, 0, rec.sample_buffer_count));
    int32_t* samples = rec.sample_buffer.get();
    cache.window_start = minmax_none;
    cache.num_samples = n;

    // The arrays are sized at load; a cache that was not (or could not be) sized for this
    // recording still answers from the samples alone, only in more steps.
    if (cache.entries < minmax_cache_entries(n) || !cache.minima || !cache.maxima)
        minmax_cache_allocate(cache, n);
    bool pyramid = cache.entries >= minmax_cache_entries(n) && cache.minima && cache.maxima;
    cache.cached_mic = mic;
    cache.min_levels[0] = cache.max_levels[0] = samples;
    cache.level_count = 1;

    sample_sums sums;
    int64_t m = n >> minmax_block_shift;
    if (pyramid && m > 0) {
        build_first_level(samples, n, cache.minima.get(), cache.maxima.get(), sums);
    } else {
        for (int32_t s = 0; s < n; s += block)
            add_to_sums(sums, samples + s, std::min(block, n - s));
        m = 0;
    }
    set_statistics(rec, cache, sums, n);

    int32_t* minima = cache.minima.get();
    int32_t* maxima = cache.maxima.get();
    while (m > 0) {
        cache.min_levels[cache.level_count] = minima;
        cache.max_levels[cache.level_count] = maxima;
        cache.level_count++;
        int64_t next = m >> minmax_block_shift;
        build_next_level(minima, maxima, next, minima + m, maxima + m);
        minima += m;
        maxima += m;
        m = next;
    }
}

int32_t array_window_first_chunk(int32_t num_samples)
{
    return std::min(0, (std::max(num_samples, 0) >> array_chunk_shift) - array_window_chunks);
}

bool array_window_needs_refresh(const minmax_cache& cache, int32_t num_samples)
{
    return cache.window_start != array_window_first_chunk(num_samples);
}

// Fetches `count` samples of `mic` from `start`; the part before sample 0 is zeros.
static void fetch_window_span(recording& rec, int32_t* out, int32_t count, int32_t mic, int64_t start)
{
    if (start < 0) {
        int32_t zeros = static_cast<int32_t>(std::min<int64_t>(count, -start));
        std::fill(out, out + zeros, 0);
        out += zeros;
        count -= zeros;
        start = 0;
    }
    fetch_channel(rec, out, count, mic, start);
}

void array_window_move(recording& rec, minmax_cache& cache, int32_t w)
{
    if (!rec.sample_buffer)
        return;
    // Only as many mics as the buffer holds windows for (it is sized for all of them at load).
    int32_t mics = static_cast<int32_t>(std::min<int64_t>(rec.chans, rec.sample_buffer_count / array_window_samples));
    int64_t old_start = cache.window_start;
    int64_t d = 0;
    int32_t fetch_from = 0, fetch_to = array_window_chunks;  // chunks fetched anew
    if (old_start - array_window_chunks < w && w < old_start) {
        d = old_start - w;  // moved back: the kept chunks go up
        fetch_to = static_cast<int32_t>(d);
    } else if (old_start < w && w < old_start + array_window_chunks) {
        d = w - old_start;  // moved on: the kept chunks go down
        fetch_from = array_window_chunks - static_cast<int32_t>(d);
    }
    size_t kept = static_cast<size_t>(array_window_chunks - d) * array_chunk_samples;
    for (int32_t c = 0; c < mics; c++) {
        int32_t* window = rec.sample_buffer.get() + int64_t{c} * array_window_samples;
        if (w < old_start && d > 0)
            std::memmove(window + d * array_chunk_samples, window, kept * sizeof(int32_t));
        else if (d > 0)
            std::memmove(window, window + d * array_chunk_samples, kept * sizeof(int32_t));
        fetch_window_span(rec, window + fetch_from * array_chunk_samples, (fetch_to - fetch_from) * array_chunk_samples,
                          c, (int64_t{w} + fetch_from) * array_chunk_samples);
    }
    cache.window_start = w;
    cache.cached_mic = minmax_none;
    cache.level_count = 0;
}

bool refresh_array_window(recording& rec, minmax_cache& cache)
{
    if (!array_window_needs_refresh(cache, rec.num_samples))
        return false;
    array_window_move(rec, cache, array_window_first_chunk(rec.num_samples));
    return true;
}
