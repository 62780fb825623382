// The time axis under the Oscilloscope and Spectrogram views: a tick and a label every N
// seconds (subdivided into M parts when there is room), counted at the recording's sample rate.
#pragma once
#include <cstdint>

#include "app/viewer_state.h"
#include "sources/recording.h"
#include "views/frame_buffer.h"

// Positions at any zoom and scroll: truncation toward zero, saturating, NaN as 0. The int32 form
// stays a quarter of the range away from the limits, so adding a label offset cannot overflow.
int64_t trunc_saturated(double v);
int32_t trunc_to_column(double v);

struct time_axis_spacing {
    int32_t seconds_per_tick;  // N: 1, 2, 5, 10, 15, 20, 30 or 60
    int32_t subdivisions;      // M: 1, 10, 100 or 1000
};
// Ticks at least 32 pixels apart; subdivisions once a second spans 512, 5120, 51200 pixels.
time_axis_spacing time_axis_spacing_for(int32_t sample_rate, double samples_per_pixel);

// Draws the ticks (rows 0 .. bar - 21) and their labels over the view's image, bar being the
// top row of the mark bar, min(ydim - 48, 768). Seconds count at rec.sample_rate.
void draw_time_axis(frame_buffer& fb, const viewer_state& view, const recording& rec);
