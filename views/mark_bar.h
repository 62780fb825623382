// Where marks live on screen: the mark bar, a band of 15 rows near the bottom of the window
// holding each mark's box and name, and above it the edge band, where the edges of marks are
// picked with the mouse. Hover, drag, playback start and drawing all take them from here.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "sources/mark_record.h"

constexpr int32_t mark_bar_rows = 15;
constexpr int32_t mark_bar_rise = 48;      // the bar's top row is ydim - 48 ...
constexpr int32_t mark_bar_top_max = 768;  // ... or 768, whichever is higher up
constexpr int32_t edge_band_top = 512;     // the edge band: rows 512 .. mark_bar_top - 1

inline int32_t mark_bar_top(int32_t ydim) { return std::min(ydim - mark_bar_rise, mark_bar_top_max); }
// Rows mark_bar_top .. mark_bar_top + 14.
inline bool in_mark_bar(int32_t ydim, int32_t y)
{
    const int32_t top = mark_bar_top(ydim);
    return y >= top && y < top + mark_bar_rows;
}
// None when the window is under 560 rows (the bar then starts above row 512).
inline bool in_edge_band(int32_t ydim, int32_t y) { return y >= edge_band_top && y < mark_bar_top(ydim); }

// Screen column of a mark's sample: (1 / samples_per_pixel) x (sample - view_start) truncated
// toward zero, saturated to the 32-bit range at any zoom (NaN as the lowest, off screen).
inline int32_t mark_screen_x(double view_start, double samples_per_pixel, int32_t sample)
{
    double x = std::trunc((1 / samples_per_pixel) * (sample - view_start));
    if (!(x > INT32_MIN))
        return INT32_MIN;
    return x < INT32_MAX ? static_cast<int32_t>(x) : INT32_MAX;
}

// The columns xs and xe of a mark's start and end when it is on `mic` and shows in a frame
// `width` columns wide (some of it at column 0 or right of it, and left of `width`).
inline bool mark_columns(const mark& m, int32_t mic, double view_start, double samples_per_pixel, int32_t width,
                         int32_t& xs, int32_t& xe)
{
    if (m.mic != mic)
        return false;
    xs = mark_screen_x(view_start, samples_per_pixel, m.start);
    xe = mark_screen_x(view_start, samples_per_pixel, m.end);
    return std::max(xs, xe) >= 0 && std::min(xs, xe) < width;
}
