/*
 * Checks draw_load_progress on test frames: how many columns of the bar are filled for a given
 * done and total, and that nothing is written outside the frame, even in frames too small to hold
 * a bar.
 */
#include <gtest/gtest.h>

#include "app/load_progress.h"
#include "support/view_fixtures.h"
#include "views/colours.h"

// Columns of the bar's middle row painted in the fill colour.
static int filled_columns(const frame_buffer& fb)
{
    // Row height / 2 + 5 crosses the bar; each pixel in the status colour counts.
    const uint32_t* row = frame_row(fb, fb.height / 2 + 5);
    int count = 0;
    for (int x = 0; x < fb.width; x++)
        count += row[x] == view_colours[colour_status];
    return count;
}

TEST(LoadProgress, BarFillsInProportion)
{
    test_frame frame = make_test_frame(400, 100);
    struct row {
        int64_t done, total;
        int filled;
    } rows[] = {{0, 1000, 0}, {500, 1000, 99}, {1000, 1000, 198}, {2000, 1000, 198}, {-5, 1000, 0}, {7, 0, 198}};
    for (const row& r : rows) {
        draw_load_progress(frame.fb, "Loading", r.done, r.total);
        EXPECT_EQ(filled_columns(frame.fb), r.filled) << r.done << "/" << r.total;
        EXPECT_TRUE(padding_untouched(frame));
    }
}

TEST(LoadProgress, TinyFramesDrawWithoutFault)
{
    for (int size : {0, 1, 2, 5}) {
        test_frame frame = make_test_frame(size, size);
        draw_load_progress(frame.fb, "Loading", 1, 2);
        EXPECT_TRUE(padding_untouched(frame));
    }
}
