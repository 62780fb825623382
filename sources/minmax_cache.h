// The min/max cache over the current mic: a pyramid of minima and maxima over blocks of 16,
// 256, 4096, ... samples, so any range's extremes take a few steps at any zoom. It also keeps
// which mic (or which Array view window) `sample_buffer` holds, and the current mic's statistics.
#pragma once
#include <cstdint>
#include <memory>

struct recording;

// `cached_mic` and `window_start` when `sample_buffer` holds no mic / no window.
constexpr int32_t minmax_none = INT32_MIN;  // 0x80000000
// Level 0 is the samples themselves; 16^8 exceeds any int32 sample count, so 8 levels suffice.
constexpr int32_t minmax_max_levels = 8;
constexpr int32_t minmax_block_shift = 4;  // 16 entries of one level make one of the next
// The Array view window: four chunks of 512 samples of every mic.
constexpr int32_t array_chunk_shift = 9;
constexpr int32_t array_chunk_samples = 1 << array_chunk_shift;
constexpr int32_t array_window_chunks = 4;
constexpr int32_t array_window_samples = array_chunk_samples * array_window_chunks;  // 2048

struct minmax_cache {
    std::unique_ptr<int32_t[]> minima;  // levels 1, 2, ... one after another
    std::unique_ptr<int32_t[]> maxima;
    int64_t entries = 0;                // T = sum over k >= 1 of num_samples >> 4k
    // The mic whose whole channel is in sample_buffer, or minmax_none. The pyramid and the
    // statistics are valid exactly while it is not none.
    int32_t cached_mic = minmax_none;
    // First 512-sample chunk of the Array view window in sample_buffer, or minmax_none.
    int32_t window_start = minmax_none;
    // Statistics of cached_mic in the left-justified sample-word scale (16-bit v counts v x 65536).
    double mic_mean = 0;
    double mic_rms = 0;
    // Start of each level: [0] is sample_buffer itself, [k] lies in minima / maxima. Levels
    // 0 .. level_count - 1 are valid; level k has num_samples >> 4k entries.
    const int32_t* min_levels[minmax_max_levels] = {};
    const int32_t* max_levels[minmax_max_levels] = {};
    int32_t level_count = 0;
    int32_t num_samples = 0;  // samples of cached_mic the levels cover
};

// T for a recording of `num_samples` samples per mic.
int64_t minmax_cache_entries(int32_t num_samples);
// Allocates both arrays of T entries; false when either allocation fails.
bool minmax_cache_allocate(minmax_cache& cache, int32_t num_samples);

// Lowest and highest sample word of samples first .. end - 1 of cached_mic. An empty range gives
// 0x7FFFFFFF and 0x80000000; the range is clipped to 0 .. num_samples. Returns the number of
// blocks combined (a test hook: at most 15 per level and direction, plus 15 at level 0).
int32_t minmax_query(const minmax_cache& cache, int64_t first, int64_t end, int32_t& out_min, int32_t& out_max);

// Asks the memory system for what minmax_query(first, end) reads at the two levels too large
// to stay cached (the samples and level 1), without waiting. A caller that runs many queries
// far apart (one per screen column) calls it a few queries ahead. Takes the same clipping.
void minmax_prefetch(const minmax_cache& cache, int64_t first, int64_t end);

// True when refresh_single_mic would refetch: the caller stops sound around that refetch, since
// playback could observe the refill of sample_buffer.
bool single_mic_needs_refresh(const minmax_cache& cache, int32_t cur_mic);
// Loads `cur_mic` whole into sample_buffer, computes its statistics (and writes its
// significant-bit count to rec.bits_per_sample) and rebuilds the pyramid. Does nothing when the
// mic is already cached. Returns whether it did the work.
bool refresh_single_mic(recording& rec, minmax_cache& cache, int32_t cur_mic);
// The statistics and the pyramid of the samples already in sample_buffer, which hold `mic`
// (refresh_single_mic after its fetch).
void build_minmax_cache(recording& rec, minmax_cache& cache, int32_t mic);

// The first chunk the Array view window wants: 0 for recordings of 2048 samples or more,
// negative for shorter ones, so the window ends with the last whole chunk.
int32_t array_window_first_chunk(int32_t num_samples);
// True when refresh_array_window would refill. The window depends only on the recording's
// length, so once filled it stays until a single-mic view takes the buffer.
bool array_window_needs_refresh(const minmax_cache& cache, int32_t num_samples);
// Fills sample_buffer with the Array view window starting at chunk array_window_first_chunk:
// entry c x 2048 + i is sample window_start x 512 + i of mic c. Invalidates cached_mic. The
// caller stops sound around it. Returns whether it fetched.
bool refresh_array_window(recording& rec, minmax_cache& cache);
// Moves the window to start at chunk `w`. When it moves by fewer than four chunks the kept
// chunks are moved within each mic's 2048 entries and only the chunks that come into view are
// fetched. Chunks before sample 0 or past the end are zeros.
void array_window_move(recording& rec, minmax_cache& cache, int32_t w);
