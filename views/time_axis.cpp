#include "views/time_axis.h"

#include <algorithm>
#include <cmath>

#include "views/colours.h"
#include "views/mark_bar.h"
#include "views/text.h"

namespace {

constexpr int32_t tick_seconds[] = {1, 2, 5, 10, 15, 20, 30, 60};
constexpr double min_tick_pixels = 32;
constexpr int32_t tick_end_above_bar = 20;  // ticks stop 20 rows above the mark bar
constexpr int32_t max_ticks = 256;  // ticks on screen are 32 or more pixels apart

// Columns ticks[0 .. count - 1] (all inside the frame) from row 0 up to but not including
// `end_row`, written row by row; empties the list.
void draw_ticks(frame_buffer& fb, const int32_t* ticks, int32_t& count, int32_t end_row, int32_t colour)
{
    const int32_t rows = std::min(end_row, fb.height);
    for (int32_t y = 0; y < rows; y++) {
        uint32_t* row = frame_row(fb, y);
        for (int32_t i = 0; i < count; i++)
            row[ticks[i]] = static_cast<uint32_t>(colour);
    }
    count = 0;
}

}  // namespace

int64_t trunc_saturated(double v)
{
    constexpr double limit = 4611686018427387904.0;  // 2^62: room for sums of two positions
    if (!(v == v))
        return 0;
    return static_cast<int64_t>(std::clamp(v, -limit, limit));
}

int32_t trunc_to_column(double v)
{
    constexpr double limit = 536870912.0;  // 2^29
    if (!(v == v))
        return 0;
    return static_cast<int32_t>(std::clamp(v, -limit, limit));
}

time_axis_spacing time_axis_spacing_for(int32_t sample_rate, double samples_per_pixel)
{
    time_axis_spacing spacing{60, 1};
    for (int32_t n : tick_seconds)
        if (static_cast<double>(n) * sample_rate >= min_tick_pixels * samples_per_pixel) {
            spacing.seconds_per_tick = n;
            break;
        }
    double span = 1.0 * spacing.seconds_per_tick * sample_rate;
    if (span > 512 * samples_per_pixel)
        spacing.subdivisions = 10;
    if (span > 5120 * samples_per_pixel)
        spacing.subdivisions = 100;
    if (span > 51200 * samples_per_pixel)
        spacing.subdivisions = 1000;
    return spacing;
}

void draw_time_axis(frame_buffer& fb, const viewer_state& view, const recording& rec)
{
    const int64_t rate = rec.sample_rate;
    if (rate <= 0 || !(view.samples_per_pixel > 0))
        return;
    const double spp = view.samples_per_pixel;
    const double per_sample = 1 / spp;
    const int32_t bar = mark_bar_top(view.ydim);
    const time_axis_spacing spacing = time_axis_spacing_for(rec.sample_rate, spp);
    const int64_t n = spacing.seconds_per_tick;
    const int32_t m = spacing.subdivisions;
    const int32_t colour = view_colours[colour_grid];
    // Ticks and labels share one colour, so the ticks can be drawn after the labels, row by row.
    int32_t ticks[max_ticks];
    int32_t tick_count = 0;

    // Seconds wholly left of the screen are skipped; start near the first one that is not, so a
    // view far into a long recording does not walk every second before it.
    int64_t k = 0;
    double seconds_before = view.view_start / static_cast<double>(rate) - 1;
    if (seconds_before > 0) {
        int64_t last_second = rec.num_samples / rate;  // no tick lies beyond it
        k = std::max<int64_t>(0, (std::min(trunc_saturated(seconds_before), last_second) / n - 1) * n);
    }

    for (; k * rate < rec.num_samples; k += n) {
        if (trunc_saturated(per_sample * static_cast<double>((k + 1) * rate - view.view_start)) < 0)
            continue;
        if (trunc_saturated(per_sample * static_cast<double>(k * rate - view.view_start)) >= view.xdim)
            break;
        const int32_t g = 6 * ((k >= 1000) + (k >= 100) + (k >= 10));
        for (int32_t j = 0; j < m; j++) {
            int64_t s = k * rate + rate * j / m;
            int32_t c = trunc_to_column((static_cast<double>(s) - view.view_start) / spp);
            if (c >= 0 && c < fb.width) {
                if (tick_count == max_ticks)
                    draw_ticks(fb, ticks, tick_count, bar - tick_end_above_bar, colour);
                ticks[tick_count++] = c;
            }
            int32_t seconds = static_cast<int32_t>(k);
            if (j == 0)
                draw_text(fb, c - 5 - g, bar - 12, colour, text_transparent, "%ds", seconds);
            else if (m == 10)
                draw_text(fb, c - 8 - g, bar - 20, colour, text_transparent, "%d.%ds", seconds, j);
            else if (m == 100)
                draw_text(fb, c - 8 - g, bar - 20, colour, text_transparent, "%d.%02ds", seconds, j);
            else
                draw_text(fb, c - 8 - g, bar - 20, colour, text_transparent, "%d.%03ds", seconds, j);
        }
    }
    draw_ticks(fb, ticks, tick_count, bar - tick_end_above_bar, colour);
}
