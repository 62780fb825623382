// The Oscilloscope view: the current mic's waveform, one screen column per samples_per_pixel
// samples, on an automatically scaled value axis with a grid, value labels, the highlighted band
// of listed samples, the mouse line, the time axis and a listing of sample values and bits.
#pragma once
#include <cstdint>

#include "app/viewer_state.h"
#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "views/frame_buffer.h"

constexpr int32_t osc_status_rows = 20;   // the bottom rows belong to the status line
constexpr int32_t osc_label_width = 48;   // the value labels' column at the right edge

enum osc_row_kinds : uint8_t { osc_row_plain = 0, osc_row_grid = 2, osc_row_zero = 3 };

// Values are samples as the file holds them: the sample word shifted right by
// 32 - bits_per_sample (the 16-bit sample of a 16-bit recording).
struct osc_state {
    // Kept from frame to frame and shared by every mic, so the scale glides to a new level.
    int32_t osc_scale = 32767;       // value +osc_scale maps to row 0
    int32_t osc_step = 0x7FFFFFFF;   // spacing of grid lines and value labels
    int32_t osc_peak = 32767;        // largest absolute value drawn in the previous frame
    // Rebuilt each frame: column x covers rows col_top[x] up to but not including col_bottom[x];
    // row y's background is view_colours[row_kind[y]].
    int32_t col_top[frame_max_width];
    int32_t col_bottom[frame_max_width];
    uint8_t row_kind[frame_max_height];
    // Scratch, per column: its first sample (unclipped; one more entry for the last column's
    // end) and the trace's height with the sign bit flipped (for an unsigned comparison in
    // signed lanes).
    int64_t column_bound[frame_max_width + 1];
    int32_t column_span[frame_max_width];
};

// Grid spacing for a scale: 1-2-5 steps, two to ten per half range (10 below 100).
int32_t osc_step_for_scale(int32_t scale);
// Once per frame before the columns: unless zoom_lock, glide the scale 1/64 of the way toward
// 17/16 of the last peak, never below ydim / 2, and pick the step. Then the peak restarts at 1.
void osc_update_scale(osc_state& osc, int32_t ydim, int32_t zoom_lock);
// Row of value v in a frame of `height` rows (64-bit, truncated toward zero).
int64_t osc_row_of_value(int64_t v, int32_t scale, int32_t height);
// Pixels of the listing at the left, where the waveform is drawn darker.
int32_t osc_listing_width(int32_t bits_per_sample);
// The sample under column mouse_x: the first sample listed when no mark edge is hovered.
int64_t osc_listed_sample(const viewer_state& view, int32_t mouse_x);

// Draws the view's image: waveform, grid, highlighted band, mouse line, value labels and the
// cleared status rows. `listed_sample` is the first sample of the band (osc_listed_sample, or a
// hovered mark edge's sample). Reads sample_buffer through `cache`, which must hold the current
// mic; with none cached it draws no waveform. The time axis, the marks and the listing go over
// it afterwards (app/frame_loop.cpp gives the order).
void osc_draw(const viewer_state& view, const recording& rec, const minmax_cache& cache, int32_t mouse_x,
              int64_t listed_sample, osc_state& osc, frame_buffer& fb);
// The sample listing down the left edge from sample `first`: number, value, then the value's
// own bits in groups of four, sign bit first. Nothing when no mic is cached.
void osc_draw_listing(frame_buffer& fb, const recording& rec, const minmax_cache& cache, int64_t first);
