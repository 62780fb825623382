// The frame loop: one call of run_frame takes the window's messages, applies the mouse, the
// wheel and the keys to the viewer state, draws the frame and presents it. The loop never
// sleeps; presentation paces it.
#pragma once
#include <cstdint>

#include "app/app_records.h"
#include "platform/platform.h"

// Views never draw beyond this, whatever the window size.
constexpr int32_t max_drawn_width = 4096;
constexpr int32_t max_drawn_height = 3072;
// Right-button zoom: relative change of samples_per_pixel per pixel of vertical motion.
constexpr float zoom_per_pixel = 0.005f;
// Zooming out stops here, so positions stay finite however far the mouse is dragged.
constexpr double max_samples_per_pixel = 2147483648.0;  // 2^31
constexpr int32_t max_row_height = 32;  // Array view rows, and the mic under the mouse

// Runs one frame; false when the loop must end (the window closes).
bool run_frame(app_records& app);

// The mark bar: rows mark_bar_top .. mark_bar_top + 14. The edge band, where mark edges are
// picked, is rows 512 .. mark_bar_top - 1 (none when the window is under 560 rows).
constexpr int32_t mark_bar_rows = 15;
constexpr int32_t edge_band_top = 512;
int32_t mark_bar_top(int32_t ydim);
bool in_mark_bar(int32_t ydim, int32_t y);
bool in_edge_band(int32_t ydim, int32_t y);

// Array rows: ydim / chans limited to 1 .. 32 pixels; the mic of row y limited to 0 .. chans - 1.
int32_t array_row_height(int32_t ydim, int32_t chans);
int32_t mic_at_row(int32_t y, int32_t ydim, int32_t chans);

// The sample under column x: x * samples_per_pixel + view_start limited to 0 .. num_samples,
// truncated toward zero.
int32_t sample_at_column(const viewer_state& view, int32_t x, int32_t num_samples);

// Right-button drag from the previous pointer position to (x, y): vertical motion zooms about
// the sample under the pointer (down zooms out), horizontal motion pans by new pixels.
void zoom_and_pan(viewer_state& view, int32_t x, int32_t y);

// Applies a wheel delta to the brightness of the current view (none in the Oscilloscope view).
void apply_wheel(viewer_state& view, int32_t wheel);

// The pointer's shape over the client area: west-east sizing on a hovered or dragged mark
// edge, the arrow on a selected mark (its name is being edited), else the viewer's own.
cursor_shape cursor_shape_for(const marks_state& marks);
