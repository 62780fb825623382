#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "sources/sample_word.h"
#include "support/view_fixtures.h"

// Sample words with every one distinct and unordered, so a wrong block shows in the result.
static int32_t scrambled_word(int32_t mic, int32_t sample)
{
    uint32_t h = static_cast<uint32_t>(sample) * 2654435761u ^ static_cast<uint32_t>(mic) * 40503u;
    return static_cast<int32_t>(h & 0xFFFFFF00u);  // 24 significant bits
}

static void slow_minmax(const recording& rec, int64_t first, int64_t end, int32_t& lo, int32_t& hi)
{
    lo = INT32_MAX;
    hi = INT32_MIN;
    for (int64_t s = first; s < end; s++) {
        lo = std::min(lo, rec.sample_buffer[s]);
        hi = std::max(hi, rec.sample_buffer[s]);
    }
}

struct loaded_mic {
    recording rec;
    minmax_cache cache;
    recording_release release{rec};
};

static void load_mic(loaded_mic& m, const char* name, int32_t num_samples, int32_t bits, const sample_word_fn& word,
                     int32_t chans = 2)
{
    ASSERT_TRUE(load_synthetic_recording(m.rec, name, chans, num_samples, 20000, bits, word));
    ASSERT_TRUE(minmax_cache_allocate(m.cache, m.rec.num_samples));
    ASSERT_TRUE(refresh_single_mic(m.rec, m.cache, 1));
}

TEST(MinmaxCache, PyramidOf1000SamplesAndTheStepsOfAQuery)
{
    loaded_mic m;
    load_mic(m, "minmax1000.wav", 1000, 24, scrambled_word);
    ASSERT_EQ(m.cache.level_count, 3);  // level 1: 62 entries, level 2: 3, level 3: none
    EXPECT_EQ(m.cache.max_levels[2] - m.cache.max_levels[1], 62);
    EXPECT_EQ(m.cache.min_levels[2] - m.cache.min_levels[1], 62);
    EXPECT_EQ(m.cache.min_levels[0], m.rec.sample_buffer.get());

    struct row {
        int64_t first, end;
        int32_t steps;
    } rows[] = {
        {0, 1000, 3 + 14 + 8},  // level 2 entries 0..2, level 1 entries 48..61, samples 992..999
        {17, 18, 1},            // sample 17 alone
        {16, 32, 1},            // level 1 entry 1 alone
        {1, 999, 15 + 15 + 2 + 14 + 7},
        {5, 5, 0},
    };
    for (const row& r : rows) {
        int32_t lo, hi, want_lo, want_hi;
        EXPECT_EQ(minmax_query(m.cache, r.first, r.end, lo, hi), r.steps) << r.first << ".." << r.end;
        slow_minmax(m.rec, r.first, r.end, want_lo, want_hi);
        EXPECT_EQ(lo, want_lo) << r.first << ".." << r.end;
        EXPECT_EQ(hi, want_hi) << r.first << ".." << r.end;
    }
    int32_t lo, hi;
    minmax_query(m.cache, 16, 32, lo, hi);
    EXPECT_EQ(lo, m.cache.min_levels[1][1]);
    EXPECT_EQ(hi, m.cache.max_levels[1][1]);
    minmax_query(m.cache, 5, 5, lo, hi);
    EXPECT_EQ(lo, INT32_MAX);
    EXPECT_EQ(hi, INT32_MIN);
}

TEST(MinmaxCache, RandomRangesMatchAPlainScanInBoundedSteps)
{
    loaded_mic m;
    load_mic(m, "minmax_random.wav", 70001, 24, scrambled_word);  // four levels above the samples
    ASSERT_EQ(m.cache.level_count, 5);
    std::mt19937 random(7);
    for (int i = 0; i < 3000; i++) {
        int64_t a = random() % 70002, b = random() % 70002;
        if (i % 3 == 0)
            b = a + random() % 40;  // short ranges, and some past the end
        int64_t first = std::min(a, b), end = std::max(a, b);
        int32_t lo, hi, want_lo, want_hi;
        int32_t steps = minmax_query(m.cache, first, end, lo, hi);
        slow_minmax(m.rec, first, std::min<int64_t>(end, 70001), want_lo, want_hi);
        ASSERT_EQ(lo, want_lo) << first << ".." << end;
        ASSERT_EQ(hi, want_hi) << first << ".." << end;
        ASSERT_LE(steps, 2 * 15 * 4 + 15) << first << ".." << end;
    }
}

TEST(MinmaxCache, RecordingsShorterThanOneBlock)
{
    for (int32_t n : {1, 15, 16, 17}) {
        loaded_mic m;
        load_mic(m, ("minmax_short" + std::to_string(n) + ".wav").c_str(), n, 16, scrambled_word);
        for (int64_t first = 0; first <= n; first++)
            for (int64_t end = first; end <= n; end++) {
                int32_t lo, hi, want_lo, want_hi;
                minmax_query(m.cache, first, end, lo, hi);
                slow_minmax(m.rec, first, end, want_lo, want_hi);
                EXPECT_EQ(lo, want_lo) << n << ": " << first << ".." << end;
                EXPECT_EQ(hi, want_hi) << n << ": " << first << ".." << end;
            }
    }
}

TEST(MinmaxCache, StatisticsAndSignificantBits)
{
    struct row {
        const char* name;
        int32_t bits;  // of the WAV
        sample_word_fn word;
        int32_t want_bits;
    } rows[] = {
        {"stats_zero.wav", 16, [](int32_t, int32_t) { return 0; }, 1},
        {"stats16.wav", 16, [](int32_t, int32_t s) { return sample_word_from_16(s % 7 - 3); }, 16},
        // Bits the mic never uses at the bottom do not count: values that are all multiples of 8.
        {"stats16even.wav", 16, [](int32_t, int32_t s) { return sample_word_from_16((s % 7 - 3) * 8); }, 13},
        {"stats24.wav", 24, scrambled_word, 24},
        {"stats32.wav", 32, [](int32_t, int32_t s) { return s & 1 ? 5 : -(s % 1000); }, 32},
        {"stats8.wav", 8, [](int32_t, int32_t s) { return (s % 3) << 24; }, 8},
    };
    for (const row& r : rows) {
        loaded_mic m;
        load_mic(m, r.name, 1003, r.bits, r.word);
        double sum = 0, squares = 0;
        for (int32_t s = 0; s < 1003; s++) {
            double v = m.rec.sample_buffer[s];
            sum += v;
            squares += v * v;
        }
        // Sums of 1003 terms in another order: each within 1003 roundings of the total magnitude.
        double rms = std::sqrt(squares / 1003);
        double tolerance = 1003 * 2.3e-16 * rms;
        EXPECT_EQ(m.rec.bits_per_sample, r.want_bits) << r.name;
        EXPECT_NEAR(m.cache.mic_mean, sum / 1003, tolerance) << r.name;
        EXPECT_NEAR(m.cache.mic_rms, rms, tolerance) << r.name;
    }
}

// Every entry of every level against a plain scan of its block, and the statistics, on words
// at both ends of the int32 range (where a compare-and-swap minimum could go wrong) and a length
// that leaves whole blocks and loose samples after the last group of 64.
TEST(MinmaxCache, EveryPyramidEntryAndTheStatisticsAtTheEndsOfTheRange)
{
    const int32_t n = 16 * 16 * 16 * 5 + 16 * 7 + 9;
    loaded_mic m;
    load_mic(m, "minmax_ends.wav", n, 32, [](int32_t mic, int32_t s) {
        uint32_t h = static_cast<uint32_t>(s) * 2654435761u;
        return h % 5 == 0 ? INT32_MIN : h % 5 == 1 ? INT32_MAX : scrambled_word(mic, s);
    });
    ASSERT_EQ(m.cache.level_count, 4);
    for (int32_t level = 1; level < m.cache.level_count; level++) {
        const int64_t size = int64_t{1} << (4 * level);
        for (int64_t j = 0; j < n / size; j++) {
            int32_t want_lo, want_hi;
            slow_minmax(m.rec, j * size, (j + 1) * size, want_lo, want_hi);
            ASSERT_EQ(m.cache.min_levels[level][j], want_lo) << level << ": " << j;
            ASSERT_EQ(m.cache.max_levels[level][j], want_hi) << level << ": " << j;
        }
    }
    double sum = 0, squares = 0;
    for (int32_t s = 0; s < n; s++) {
        double v = m.rec.sample_buffer[s];
        sum += v;
        squares += v * v;
    }
    double rms = std::sqrt(squares / n);
    double tolerance = n * 2.3e-16 * rms;  // n roundings of the total magnitude, in any order
    EXPECT_NEAR(m.cache.mic_mean, sum / n, tolerance);
    EXPECT_NEAR(m.cache.mic_rms, rms, tolerance);
    EXPECT_EQ(m.rec.bits_per_sample, 32);
}

TEST(MinmaxCache, SingleMicRefetchesOnlyWhenTheMicChangesOrTheArrayViewTookTheBuffer)
{
    loaded_mic m;
    load_mic(m, "refetch.wav", 3000, 24, scrambled_word, 3);
    EXPECT_FALSE(single_mic_needs_refresh(m.cache, 1));
    m.rec.sample_buffer[0] = 12345;  // a refetch would restore it
    EXPECT_FALSE(refresh_single_mic(m.rec, m.cache, 1));
    EXPECT_EQ(m.rec.sample_buffer[0], 12345);

    EXPECT_TRUE(refresh_single_mic(m.rec, m.cache, 2));
    EXPECT_EQ(m.cache.cached_mic, 2);
    EXPECT_EQ(m.rec.sample_buffer[2999], scrambled_word(2, 2999));
    EXPECT_EQ(m.cache.window_start, minmax_none);

    EXPECT_TRUE(refresh_array_window(m.rec, m.cache));
    EXPECT_EQ(m.cache.cached_mic, minmax_none);
    EXPECT_TRUE(single_mic_needs_refresh(m.cache, 2));  // same mic, but the buffer was reused
    int32_t lo, hi;
    EXPECT_EQ(minmax_query(m.cache, 0, 100, lo, hi), 0);  // nothing cached: an empty answer
    EXPECT_TRUE(refresh_single_mic(m.rec, m.cache, 2));
    EXPECT_EQ(m.rec.sample_buffer[2999], scrambled_word(2, 2999));
}

// Every mic's 2048 entries against the samples the window should hold (zeros outside the data).
static void expect_window(const recording& rec, int32_t w, const char* what)
{
    for (int32_t c = 0; c < rec.chans; c++)
        for (int32_t i = 0; i < array_window_samples; i++) {
            int64_t s = int64_t{w} * array_chunk_samples + i;
            int32_t want = s >= 0 && s < rec.num_samples ? scrambled_word(c, static_cast<int32_t>(s)) : 0;
            ASSERT_EQ(rec.sample_buffer[c * array_window_samples + i], want) << what << ": mic " << c << " entry " << i;
        }
}

TEST(MinmaxCache, ArrayWindowStartsAtZeroOrEndsWithTheLastWholeChunk)
{
    struct row {
        int32_t num_samples, first_chunk;
    } rows[] = {{5000, 0}, {2048, 0}, {2047, -1}, {1000, -3}, {511, -4}, {1, -4}};
    for (const row& r : rows) {
        EXPECT_EQ(array_window_first_chunk(r.num_samples), r.first_chunk) << r.num_samples;
        recording rec;
        recording_release release{rec};
        minmax_cache cache;
        ASSERT_TRUE(load_synthetic_recording(rec, "window" + std::to_string(r.num_samples) + ".wav", 3,
                                             r.num_samples, 20000, 24, scrambled_word));
        EXPECT_TRUE(array_window_needs_refresh(cache, rec.num_samples));  // none always refills
        EXPECT_TRUE(refresh_array_window(rec, cache));
        EXPECT_EQ(cache.window_start, r.first_chunk);
        expect_window(rec, r.first_chunk, "filled");
        EXPECT_FALSE(refresh_array_window(rec, cache));  // kept while the Array view stays
    }
}

TEST(MinmaxCache, ArrayWindowMovesKeepTheChunksStillInView)
{
    recording rec;
    recording_release release{rec};
    ASSERT_TRUE(load_synthetic_recording(rec, "window_moves.wav", 3, 6000, 20000, 24, scrambled_word));
    minmax_cache cache;
    array_window_move(rec, cache, 0);
    expect_window(rec, 0, "first fill");

    // Mark each chunk of mic 2 with its sample position: a moved chunk keeps its mark, a fetched
    // one is read anew, so the marks show which chunks were fetched.
    auto mark = [&](int32_t w) {
        for (int32_t k = 0; k < array_window_chunks; k++)
            rec.sample_buffer[2 * array_window_samples + k * array_chunk_samples] = -(w + k) - 1000;
    };
    auto marked = [&](int32_t k, int32_t chunk) {
        return rec.sample_buffer[2 * array_window_samples + k * array_chunk_samples] == -chunk - 1000;
    };
    struct row {
        int32_t to;
        bool kept[array_window_chunks];  // chunks moved rather than fetched
    } rows[] = {
        {1, {true, true, true, false}},     // on by one: chunks 1..3 move down
        {3, {true, true, false, false}},    // on by two
        {2, {false, true, true, true}},     // back by one: chunks 2..4 move up
        {-1, {false, false, false, true}},  // back by three, into the zeros before sample 0
        {3, {false, false, false, false}},  // on by four: everything fetched
        {8, {false, false, false, false}},  // past the end: zeros
    };
    int32_t w = 0;
    for (const row& r : rows) {
        mark(w);
        array_window_move(rec, cache, r.to);
        w = r.to;
        for (int32_t k = 0; k < array_window_chunks; k++) {
            EXPECT_EQ(marked(k, w + k), r.kept[k]) << "to " << w << " chunk " << k;
            if (marked(k, w + k))  // undo the mark so the contents can be compared
                rec.sample_buffer[2 * array_window_samples + k * array_chunk_samples] =
                    w + k < 0 ? 0 : scrambled_word(2, (w + k) * array_chunk_samples);
        }
        expect_window(rec, w, "moved");
        EXPECT_EQ(cache.window_start, w);
    }
}
