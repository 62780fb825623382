/*
 * Tests how the time axis picks tick spacing from sample rate and zoom, and how positions convert
 * from double to integers with saturation. It also compares whole frames from draw_time_axis with
 * frames built by hand from draw_vline and draw_text. The hand-built frames encode the layout:
 * each tick gets a grid-coloured draw_vline given rows 0 and bar - 20. Whole-second labels sit 5
 * columns left of the tick and 12 rows above the bar, while fractional ones sit 8 left and 20
 * above.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/view_fixtures.h"
#include "views/colours.h"
#include "views/draw.h"
#include "views/text.h"
#include "views/time_axis.h"

TEST(TimeAxis, SpacingKeepsTicksApartAndSubdividesWideSeconds)
{
    // Pixels per second is rate / samples_per_pixel. 20000 / 39 ≈ 512.8 gets 10 subdivisions where
    // exactly 512 gets none, 48000 / 40 = 1200 also gets 10, and 20000 / 1000 = 20 widens the tick
    // to 2 s.
    struct row {
        int32_t rate;
        double samples_per_pixel;
        int32_t seconds, subdivisions;
    } rows[] = {
        {20000, 1, 1, 100},          // a second spans 20000 pixels
        {20000, 0.001, 1, 1000},
        {20000, 39.0625, 1, 1},      // exactly 512 pixels: not more
        {20000, 39, 1, 10},
        {20000, 1000, 2, 1},         // one second is only 20 pixels
        {48000, 40, 1, 10},
        {2000, 3000, 60, 1},         // 30 s is 20 pixels: 60 is the last resort
        {2000, 1e9, 60, 1},
    };
    for (const row& r : rows) {
        time_axis_spacing spacing = time_axis_spacing_for(r.rate, r.samples_per_pixel);
        EXPECT_EQ(spacing.seconds_per_tick, r.seconds) << r.rate << " Hz, " << r.samples_per_pixel;
        EXPECT_EQ(spacing.subdivisions, r.subdivisions) << r.rate << " Hz, " << r.samples_per_pixel;
    }
}

TEST(TimeAxis, ConversionsSaturate)
{
    // Both conversions truncate toward zero. trunc_saturated clamps to ±2^62 and maps NaN to 0,
    // trunc_to_column clamps to ±2^29, and -0.5 truncates to 0.
    EXPECT_EQ(trunc_saturated(-2.7), -2);
    EXPECT_EQ(trunc_saturated(1e300), int64_t{1} << 62);
    EXPECT_EQ(trunc_saturated(-1e300), -(int64_t{1} << 62));
    EXPECT_EQ(trunc_saturated(NAN), 0);
    EXPECT_EQ(trunc_to_column(3e9), 1 << 29);
    EXPECT_EQ(trunc_to_column(-3e9), -(1 << 29));
    EXPECT_EQ(trunc_to_column(-0.5), 0);
}

// The frame expected from the ticks and labels placed by hand.
static test_frame expected_axis(int32_t width, int32_t height, int32_t bar,
                                const std::vector<std::pair<int32_t, std::string>>& ticks)
{
    test_frame want = make_test_frame(width, height);
    // Zeroed like the frame that draw_time_axis draws into, so the comparison sees only the axis.
    std::fill(want.pixels.begin(), want.pixels.end(), 0u);
    for (const auto& [column, label] : ticks) {
        draw_vline(want.fb, column, 0, bar - 20, view_colours[colour_grid]);
        bool whole = label.find('.') == std::string::npos;
        draw_text(want.fb, whole ? column - 5 : column - 8, whole ? bar - 12 : bar - 20, view_colours[colour_grid], -1,
                  "%s", label.c_str());
    }
    return want;
}

static void expect_same_frame(const test_frame& got, const test_frame& want)
{
    for (int32_t y = 0; y < got.fb.height; y++)
        for (int32_t x = 0; x < got.fb.width; x++)
            ASSERT_EQ(pixel_at(got.fb, x, y), pixel_at(want.fb, x, y)) << x << ", " << y;
}

TEST(TimeAxis, OneSamplePerPixelAt20000HzTicksEvery200Columns)
{
    recording rec;
    rec.sample_rate = 20000;
    rec.num_samples = 100000;
    viewer_state view;
    view.xdim = 1000;
    view.ydim = 300;  // mark bar at row 252
    view.samples_per_pixel = 1;
    view.view_start = 19700;  // 0.985 s at column 0: the second 1 at column 300

    test_frame frame = make_test_frame(1000, 300);
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0u);
    draw_time_axis(frame.fb, view, rec);
    // At 20000 Hz, 0.01 s is 200 columns, so the ticks fall at 100, 300, …, 900. Labels keep up to
    // two decimals, and the whole second shows as 1s.
    test_frame want = expected_axis(1000, 300, 252, {{100, "0.99s"}, {300, "1s"}, {500, "1.01s"}, {700, "1.02s"},
                                                       {900, "1.03s"}});
    expect_same_frame(frame, want);
}

TEST(TimeAxis, LabelsOfLaterSecondsMoveLeftByTheirExtraDigits)
{
    recording rec;
    rec.sample_rate = 2000;
    rec.num_samples = INT32_MAX;
    viewer_state view;
    view.xdim = 300;
    view.ydim = 1000;  // the mark bar stays at row 768
    view.samples_per_pixel = 100;  // 20 pixels per second: ticks every 2 s, no subdivisions
    // Second 1234 is sample 2468000; starting 1000 samples (10 columns) before it puts that tick
    // at column 10, with each 2 s tick 40 columns further on.
    view.view_start = 2000.0 * 1234 - 100 * 10;

    test_frame frame = make_test_frame(300, 800);
    std::fill(frame.pixels.begin(), frame.pixels.end(), 0u);
    draw_time_axis(frame.fb, view, rec);
    test_frame want = make_test_frame(300, 800);
    std::fill(want.pixels.begin(), want.pixels.end(), 0u);
    for (int32_t k = 1234; k < 1250; k += 2) {
        int32_t column = 10 + (k - 1234) * 20;
        draw_vline(want.fb, column, 0, 748, view_colours[colour_grid]);
        // A four-digit label plus s moves 18 = 3 * 6 columns further left than the 5 used for a
        // one-digit label.
        draw_text(want.fb, column - 5 - 18, 756, view_colours[colour_grid], -1, "%ds", k);
    }
    draw_text(want.fb, -10 - 5 - 18, 756, view_colours[colour_grid], -1, "%ds", 1232);  // its tick is off screen
    expect_same_frame(frame, want);
}

TEST(TimeAxis, ExtremePositionsDrawWithoutFault)
{
    recording rec;
    rec.sample_rate = 2000;
    rec.num_samples = INT32_MAX;
    // With 1e-9 samples per pixel, sample 1e9 is exactly 500000 s, giving a tick at column 0. One
    // sample later, the next second is 1999 samples, about 2e12 columns, away.
    struct row {
        double samples_per_pixel, view_start;
        bool ticks;  // some tick is on screen
    } rows[] = {
        {1, 1e15, false},          {1, -1e15, false},      {2147483648.0, 0, true},
        {1e-9, 0, true},           {1e-9, 1e9, true},        {1e-9, 1e9 + 1, false},     {1, 2147483000.0, true},
        {2147483648.0, -1e18, false},
    };
    for (const row& r : rows) {
        viewer_state view;
        view.xdim = 200;
        view.ydim = 200;
        view.samples_per_pixel = r.samples_per_pixel;
        view.view_start = r.view_start;
        test_frame frame = make_test_frame(200, 200);
        draw_time_axis(frame.fb, view, rec);
        EXPECT_TRUE(padding_untouched(frame));
        bool ticks = false;
        // Only row 0 is scanned, since tick lines start there while labels sit near the bar.
        for (int32_t x = 0; x < 200; x++)
            ticks |= pixel_at(frame.fb, x, 0) != test_frame_fill;
        EXPECT_EQ(ticks, r.ticks) << r.samples_per_pixel << ", " << r.view_start;
    }
}
