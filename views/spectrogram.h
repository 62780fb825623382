// The Spectrogram view: the current mic as a time-frequency picture, one screen column per
// column of the time axis, one row per bin of a 1024-point FFT (bin 512, half the sample rate,
// on row 0), the power of each bin coloured through the spectrum palette on a logarithmic
// scale; below it a curve of each column's energy, at the left a kHz scale, then the time axis.
//
// Columns are transformed and turned into level indices, then painted in batches of 64 columns
// walking the frame buffer row by row, so the colour of a pixel is one table lookup with the
// brightness folded into the table. Two speed-ups keep every pixel identical to transforming
// every column every frame on one thread (recompute_every_column forces that path):
//   - a column whose analysis window starts at the same sample of the same samples as a column
//     of the previous frame (or as its left neighbour) takes that column's levels;
//   - the columns of a frame are spread over worker threads, kept alive between frames.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/fft.h"
#include "dsp/work_pool.h"
#include "sources/minmax_cache.h"
#include "views/frame_buffer.h"

// Declared only, so the program's bundle of records can hold a spectro_state.
struct viewer_state;
struct recording;

constexpr int32_t spectro_fft_log2 = 10;
constexpr int32_t spectro_fft_size = 1 << spectro_fft_log2;  // samples per analysis window
constexpr int32_t spectro_bins = spectro_fft_size / 2 + 1;     // 513: bins 0 .. 512
constexpr int32_t spectro_slot_floats = 516;                   // 513 rounded up to a multiple of 4
constexpr int32_t spectro_batch_columns = 64;                  // columns painted together
constexpr int32_t spectro_level_stride = 520;                  // a column's level entries, 16-byte multiple
constexpr int32_t spectro_picture_rows = spectro_bins;         // row y shows bin 512 - y
constexpr int32_t spectro_curve_row = 513;                     // row of curve value 0
constexpr int32_t spectro_max_threads = 8;

// Level indices: the range every non-negative float bit pattern reaches through the level
// function, 26 levels per unit of natural log.
constexpr int32_t spectro_level_min = -2288;
constexpr int32_t spectro_level_max = 2326;
constexpr int32_t spectro_level_count = spectro_level_max - spectro_level_min + 1;  // 4615

constexpr int32_t spectro_scale_colour = 0xFFFFFF;  // kHz lines and labels
constexpr int32_t spectro_curve_colour = 0xFFFFFF;
constexpr int32_t spectro_background = 0x000000;

// L(v): the natural logarithm of v >= 0, approximated piecewise-linearly from v's IEEE-754 bit
// pattern, (bits - 0x3F7A7DCF) x ln 2 / 2^23 in double precision; L(0) is about -88.
double spectro_log_approx(float v);
// The level index of a bin's power, 26 L(power) truncated, computed in single precision as
// float(bits - 0x3F7A7DCF) x float(26 ln 2 / 2^23); within the level range.
int32_t spectro_level_index(float power);
// The energy curve's value for a column of energy E: trunc(400 - 16 L(E)); silence gives 1807,
// far below any frame.
int32_t spectro_curve_value(float energy);
// Colour of each level index (entry 0 is level spectro_level_min): the palette entry
// clamp(level - spectro_offset, 0, 255), so raising the offset darkens the picture.
void spectro_build_level_table(uint32_t* table, int32_t spectro_offset);

// One thread's working arrays for transforming a column: the windowed samples, the spectrum
// (the real parts become the powers), and its own transform plan.
// Owns its plan's tables and releases them when destroyed, on the thread that owns the state.
struct spectro_scratch {
    spectro_scratch() = default;
    spectro_scratch(const spectro_scratch&) = delete;
    spectro_scratch& operator=(const spectro_scratch&) = delete;
    ~spectro_scratch();

    alignas(16) float frame[spectro_fft_size];
    alignas(16) float re[spectro_slot_floats];
    alignas(16) float im[spectro_slot_floats];
    fft_plan plan{};
    int32_t transforms = 0;  // columns transformed in the current frame
    // Test hook: window and take levels four lanes at a time even where eight run (the plan's
    // own hook, plan.lanes, does the same for the transform). Both give the same bits.
    bool four_lanes = false;
};

// One screen column of a frame: where its window starts, its levels (indices into the level
// table, bin order, spectro_level_stride entries) and its curve value.
struct spectro_column {
    int64_t start = 0;
    const uint16_t* levels = nullptr;
    int32_t curve = 0;
};

// What a column's result depends on besides its start sample: which samples were analysed.
struct spectro_samples_key {
    int32_t mic = minmax_none;
    const int32_t* samples = nullptr;
    int64_t available = 0;
    uint64_t generation = 0;
    bool operator==(const spectro_samples_key&) const = default;
};

struct spectro_state {
    // Test and benchmark hook: transform every column every frame on the calling thread, as the
    // view was first written; the reference the faster path must match pixel for pixel.
    bool recompute_every_column = false;

    // Hamming window times 2^-16 (the 16-bit scale of the sample words), built at start-up.
    alignas(16) float window[spectro_fft_size] = {};
    uint32_t level_table[spectro_level_count] = {};
    bool initialised = false;

    // Bumped by spectro_samples_changed whenever sample_buffer is refilled.
    uint64_t samples_generation = 0;

    // Participant 0 is the calling thread; workers 1 .. n - 1 run in `pool`.
    std::vector<std::unique_ptr<spectro_scratch>> scratch;
    work_pool_ptr pool;

    // Level stores of this frame and the previous one (they swap every frame), spectro_level_
    // stride entries per screen column, and the columns that point into them.
    std::vector<uint16_t> stores[2];
    int32_t store_columns = 0;
    int32_t current_store = 0;
    std::vector<spectro_column> columns;
    std::vector<spectro_column> previous_columns;
    spectro_samples_key previous_key;
    // previous_columns may be looked up: their store is intact and their starts are sorted.
    bool previous_valid = false;

    int32_t columns_transformed = 0;  // in the last frame: FFTs actually run
};

// At start-up: builds the analysis window and one transform plan per thread (serially: the
// plans' allocator is not thread-safe), then starts threads - 1 workers that wait for frames.
// threads <= 0 takes one per core; at most spectro_max_threads. A worker whose plan cannot be
// built is not started.
void spectro_init(spectro_state& state, int32_t threads);
int32_t spectro_thread_count(const spectro_state& state);
// The frame loop calls this after every refill of sample_buffer, so no column computed from
// the old contents is reused.
void spectro_samples_changed(spectro_state& state);

// Draws the view's image (at most frame_max_width columns of picture): rebuilds the level
// table when gain_changed bit 1 is set (and clears it), the picture, the background right of
// and below it, the kHz scale and the energy curve. The time axis and the marks go over it. Reads the mic in
// sample_buffer through `cache` (columns are silent when no mic is cached). Initialises
// `state` with one thread when spectro_init was not called.
void spectro_draw(viewer_state& view, const recording& rec, const minmax_cache& cache, spectro_state& state,
                  frame_buffer& fb);
