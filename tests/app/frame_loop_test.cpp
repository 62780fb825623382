// The frame loop on the headless platform: zoom and pan, the mouse, the wheel, cursor shapes,
// resizing, closing, and what every frame draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/startup.h"
#include "platform/headless/headless.h"
#include "sources/sample_word.h"
#include "support/riff_builder.h"
#include "support/view_fixtures.h"
#include "support/viewer_session.h"
#include "views/array_view.h"
#include "views/colours.h"
#include "views/draw.h"
#include "views/mark_bar.h"
#include "views/text.h"

namespace {

// Fixture joining gtest with viewer_session; open fixes the file name, so each test picks only the
// channel count, the length, the window size and where the pointer starts, and (−1, −1) puts the
// pointer outside the client area.
struct frame_loop : ::testing::Test, viewer_session {
    void open(int chans, int num_samples, int32_t xdim, int32_t ydim, int32_t x = -1, int32_t y = -1)
    {
        viewer_session::open(chans, num_samples, xdim, ydim, x, y, "frame_loop.wav");
    }
};

}  // namespace

TEST(ZoomAndPan, DragRules)
{
    // One right-button drag from (from_x, from_y) to (to_x, to_y): vertical motion zooms and
    // horizontal motion pans, both in a single zoom_and_pan call.
    struct drag_case {
        const char* what;
        double spp, view_start;
        int32_t from_x, from_y, to_x, to_y;
        double expected_spp, expected_start;
    };
    // The combined case worked through: moving down 20 pixels gives factor 1.1 (as a float), so
    // spp 4 becomes 4.4, and the start is 1000 + 210 × (4 − 4.4) + 10 × 4.4 = 960. The clamped
    // cases still keep the sample under x: 2 × 50 = 100 stays at spp 1 by starting at 50, and 0.5
    // × 10 = 5 stays by starting at −5.
    const drag_case cases[] = {
        // Up 20 pixels: factor 0.9 (as a float); the sample under x = 100 stays at 1000.
        {"zoom in", 10, 0, 100, 300, 100, 280, 8.999999761581421, 100.00002384185791},
        {"pan right by new pixels", 10, 500, 100, 300, 110, 300, 10, 600},
        {"zoom out and pan", 4, 1000, 200, 100, 210, 120, 4.400000095367432, 959.99998092651367},
        {"zoom in stops at one sample per pixel", 2, 0, 50, 300, 50, 0, 1, 50},
        {"below one sample per pixel any drag gives one", 0.5, 0, 10, 10, 10, 11, 1, -5},
        {"zoom out stops at 2^31", 1073741824.0, 0, 0, 0, 0, 1000, 2147483648.0, 0},
    };
    for (const drag_case& c : cases) {
        // A fresh state for each case, so nothing carries over from the previous drag.
        viewer_state view;
        view.samples_per_pixel = c.spp;
        view.view_start = c.view_start;
        view.previous_mouse_x = c.from_x;
        view.previous_mouse_y = c.from_y;
        zoom_and_pan(view, c.to_x, c.to_y);
        // The scale is compared relative to its size because the expected values run from 1 up to
        // 2^31, while the start uses a fixed 1e-6.
        EXPECT_NEAR(view.samples_per_pixel, c.expected_spp, 1e-9 * c.expected_spp) << c.what;
        EXPECT_NEAR(view.view_start, c.expected_start, 1e-6) << c.what;
        if (c.from_x == c.to_x) {  // pure zoom: the sample under the pointer stays
            EXPECT_NEAR(c.to_x * view.samples_per_pixel + view.view_start, c.to_x * c.spp + c.view_start, 1e-6) << c.what;
        }
    }
}

TEST_F(frame_loop, RightDragZoomsHidesTheCursorAndPutsThePointerBack)
{
    // 10000 samples over 640 columns start at 15.625 samples per pixel, with the pointer at (100,
    // 300).
    open(2, 10000, 640, 480, 100, 300);
    double spp = app->view.samples_per_pixel;
    EXPECT_DOUBLE_EQ(spp, 10000.0 / 640);
    // A first frame with the pointer at rest, so the move below is measured from y = 300.
    ASSERT_TRUE(frame());
    buttons(mouse_button_right);
    // Moving up 20 pixels with the right button held is the 0.9 zoom from the DragRules table.
    move(100, 280);
    ASSERT_TRUE(frame());
    // During the drag the cursor is hidden and the pointer is put back where the drag was measured
    // from, on the platform and in the application's input alike, so the next motion is again
    // relative to y = 300.
    EXPECT_FALSE(headless().cursor_visible);
    EXPECT_EQ(headless().mouse_x, 100);
    EXPECT_EQ(headless().mouse_y, 300);
    EXPECT_EQ(app->input.mouse_y, 300);
    EXPECT_NEAR(app->view.samples_per_pixel, spp * 0.9, 1e-5);
    // The sample under x = 100 is the same as before the zoom: 100 × 15.625 = 1562.5.
    EXPECT_NEAR(100 * app->view.samples_per_pixel + app->view.view_start, 100 * spp, 1e-6);

    // Held without motion: nothing changes and the pointer is not moved again.
    double zoomed = app->view.samples_per_pixel;
    // mouse_warps counts pointer warps, so an unchanged count shows that a frame without motion
    // warps nothing.
    int64_t warps = headless().mouse_warps;
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->view.samples_per_pixel, zoomed);
    EXPECT_EQ(headless().mouse_warps, warps);

    // Releasing the button shows the cursor again on the next frame.
    buttons(0);
    ASSERT_TRUE(frame());
    EXPECT_TRUE(headless().cursor_visible);
}

TEST(CursorSample, LimitedToTheRecording)
{
    // Each case gives a scale, a view start and a column; the expected sample is x × spp +
    // view_start, truncated and held to 0 .. 1000, the length passed below.
    struct column_case {
        double spp, view_start;
        int32_t x;
        int32_t expected;
    };
    // The last two cases put x × spp near 1.3e14, plus or minus 1e300, far outside any integer
    // range, and still expect the two ends of the recording.
    const column_case cases[] = {
        {10, 0, -5, 0},                 // left of the window
        {10, 0, 5000, 1000},            // right of the window, beyond the end
        {2.5, 100, 3, 107},             // 107.5 truncated
        {1, -50, 20, 0},                // a view starting before sample 0
        {1, 999.9, 0, 999},
        {2147483648.0, 1e300, 60000, 1000},
        {2147483648.0, -1e300, 60000, 0},
    };
    for (const column_case& c : cases) {
        viewer_state view;
        view.samples_per_pixel = c.spp;
        view.view_start = c.view_start;
        EXPECT_EQ(sample_at_column(view, c.x, 1000), c.expected) << c.x << " at " << c.view_start;
    }
}

TEST_F(frame_loop, CursorSampleFollowsThePointerEachFrame)
{
    // 6400 samples across 640 columns make 10 samples per pixel, so column 320 is sample 3200; 700
    // would be 7000 and is held at 6400, and −20 is held at 0.
    open(1, 6400, 640, 480);
    const int32_t cases[][2] = {{-20, 0}, {320, 3200}, {639, 6390}, {700, 6400}, {100000, 6400}};
    for (const auto& c : cases) {
        move(c[0], 10);
        ASSERT_TRUE(frame());
        EXPECT_EQ(app->view.cursor_sample, c[1]) << c[0];
    }
}

TEST(Wheel, BrightnessByView)
{
    // The wheel scales the Array view's gain and moves the Spectrogram view's offset; the
    // Oscilloscope view ignores it, and gain_changed records which view changed, if any.
    struct wheel_case {
        int32_t view_mode, gain, offset, wheel;
        int32_t expected_gain, expected_offset, expected_changed;
    };
    // Worked values: 12288 + 12288 × 120 / 1024 = 13728; 300 × (1 − 120/1024) = 264.8, truncated
    // to 264; in the Spectrogram view 120 / 8 = 15 lowers 300 to 285, and −121 / 8 = −15.125
    // raises it to 315. Deltas near ±0x7FFF0000 must land on the limits, and a zero delta marks no
    // change.
    const wheel_case cases[] = {
        {view_array, 12288, 300, 120, 13728, 300, gain_changed_array},
        {view_array, 300, 300, -120, 264, 300, gain_changed_array},
        {view_array, 12288, 300, -1200, array_gain_min, 300, gain_changed_array},
        {view_array, 16777216, 300, 1200, array_gain_max, 300, gain_changed_array},
        {view_array, 16777216, 300, 0x7FFF0000, array_gain_max, 300, gain_changed_array},
        {view_spectrogram, 12288, 300, 120, 12288, 285, gain_changed_spectrogram},
        {view_spectrogram, 12288, 300, -121, 12288, 315, gain_changed_spectrogram},
        {view_spectrogram, 12288, 0, 4, 12288, 0, gain_changed_spectrogram},  // -0.5 truncates to 0
        {view_spectrogram, 12288, 300, 0x7FFF0000, 12288, spectro_offset_min, gain_changed_spectrogram},
        {view_spectrogram, 12288, 300, -0x7FFF0000, 12288, spectro_offset_max, gain_changed_spectrogram},
        {view_oscilloscope, 12288, 300, 120, 12288, 300, 0},
        {view_array, 12288, 300, 0, 12288, 300, 0},
    };
    for (const wheel_case& c : cases) {
        viewer_state view;
        view.view_mode = c.view_mode;
        view.array_gain = c.gain;
        view.spectro_offset = c.offset;
        view.gain_changed = 0;
        apply_wheel(view, c.wheel);
        EXPECT_EQ(view.array_gain, c.expected_gain) << c.view_mode << " " << c.wheel;
        EXPECT_EQ(view.spectro_offset, c.expected_offset) << c.view_mode << " " << c.wheel;
        EXPECT_EQ(view.gain_changed, c.expected_changed) << c.view_mode << " " << c.wheel;
    }
}

TEST_F(frame_loop, WheelIsTakenOnceAndDiscardedInTheOscilloscopeView)
{
    // A delta of 360 arrives while the Oscilloscope view is shown.
    open(1, 1000, 640, 480);
    app->view.view_mode = view_oscilloscope;
    headless_push({headless_event_kind::wheel, 360});
    ASSERT_TRUE(frame());
    // wheel_accum is emptied even though no view used it.
    EXPECT_EQ(app->input.wheel_accum, 0);
    app->view.view_mode = view_spectrogram;
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->view.spectro_offset, 300);  // the discarded delta does not come back
    headless_push({headless_event_kind::wheel, 120});
    ASSERT_TRUE(frame());
    // A fresh 120 gives exactly the drop of 15 from the Wheel table, so the earlier 360 was not
    // added in.
    EXPECT_EQ(app->view.spectro_offset, 285);
}

TEST(ArrayRows, MicUnderThePointer)
{
    struct row_case {
        int32_t chans, ydim, y, expected;
    };
    const row_case cases[] = {
        {449, 300, 100, 100},  // rows of one pixel
        {449, 300, 500, 448},
        {4, 600, 599, 3},      // rows of at most 32 pixels
        {4, 600, 95, 2},
        {4, 40, 25, 2},
        {4, 40, -10, 0},
        {1, 10, 500, 0},
    };
    for (const row_case& c : cases)
        EXPECT_EQ(array_mic_at_row(c.y, c.ydim, c.chans), c.expected) << c.chans << " " << c.ydim << " " << c.y;
}

TEST_F(frame_loop, ArrayViewFollowsTheMouseRowUnlessTheRightButtonIsHeld)
{
    open(4, 1000, 640, 100, 10, 10);  // rows of 25 pixels
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->view.cur_mic, 0);  // the Spectrogram view does not follow the mouse
    app->view.view_mode = view_array;
    move(10, 60);
    ASSERT_TRUE(frame());
    // In the Array view y = 60 falls in row 60 / 25 = 2.
    EXPECT_EQ(app->view.cur_mic, 2);
    // With the right button held the mic stays at 2, although y = 90 is in row 3.
    buttons(mouse_button_right);
    move(10, 90);
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->view.cur_mic, 2);
}

TEST(MarkBar, Geometry)
{
    // For 600 rows the mark bar covers rows 552 .. 566, starting 48 rows above the bottom, and the
    // edge band above it covers 512 .. 551; in a 2000-row window the bar starts no lower than row
    // 768, and in a 550-row window there is no edge band.
    struct bar_case {
        int32_t ydim, y;
        bool bar, edge;
    };
    const bar_case cases[] = {
        {600, 552, true, false},   // bar top = 600 - 48
        {600, 566, true, false},
        {600, 567, false, false},
        {600, 551, false, true},
        {600, 512, false, true},
        {600, 511, false, false},
        {2000, 768, true, false},  // bar top at most 768
        {2000, 767, false, true},
        {550, 510, true, false},   // under 560 rows: no edge band
        {550, 501, false, false},
    };
    for (const bar_case& c : cases) {
        EXPECT_EQ(in_mark_bar(c.ydim, c.y), c.bar) << c.ydim << " " << c.y;
        EXPECT_EQ(in_edge_band(c.ydim, c.y), c.edge) << c.ydim << " " << c.y;
    }
}

TEST(CursorShape, ByMarkState)
{
    // Handles come two per mark, 2i for the start edge and 2i + 1 for the end, so with two marks
    // only 0 .. 3 are valid: a hovered edge or a valid drag gives we_size, a hovered mark body
    // gives arrow, and a handle of 4 or more falls back to own.
    struct shape_case {
        int32_t hover, is_edge, drag;
        cursor_shape expected;
    };
    const shape_case cases[] = {
        {-1, 0, -1, cursor_shape::own},
        {3, 1, -1, cursor_shape::we_size},  // end edge of mark 1 hovered
        {2, 0, -1, cursor_shape::arrow},    // mark 1 selected
        {-1, 0, 0, cursor_shape::we_size},  // dragging
        {4, 1, -1, cursor_shape::own},      // stale handle past the marks
        {-1, 1, 5, cursor_shape::own},
    };
    for (const shape_case& c : cases) {
        marks_state marks;
        marks.mark_count = 2;
        marks.hover_handle = c.hover;
        marks.hover_is_edge = c.is_edge;
        marks.drag_handle = c.drag;
        EXPECT_EQ(cursor_shape_for(marks), c.expected) << c.hover << " " << c.is_edge << " " << c.drag;
    }
}

TEST_F(frame_loop, CursorShapeIsSetOnlyInsideTheClientArea)
{
    // The pointer starts at (−1, −1), outside the client area, so the first frame must leave the
    // platform's arrow alone.
    open(1, 1000, 640, 480, -1, -1);
    ASSERT_TRUE(frame());
    EXPECT_EQ(headless().shape, cursor_shape::arrow);  // untouched outside
    move(5, 5);
    ASSERT_TRUE(frame());
    // Inside the client area, with no marks, the shape is own, as the CursorShape table gives when
    // nothing is hovered or dragged.
    EXPECT_EQ(headless().shape, cursor_shape::own);
}

TEST_F(frame_loop, ResizeRebuildsTheFrameBufferOnceForTheNextFrame)
{
    open(1, 1000, 640, 480);
    ASSERT_TRUE(frame());
    // frame_builds counts the headless frame-buffer rebuilds.
    int64_t builds = headless().frame_builds;
    headless_push({headless_event_kind::resize, 320, 200});
    // The resize is handled within one frame: the view takes the new size and the buffer is
    // rebuilt at once.
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->view.xdim, 320);
    EXPECT_EQ(app->view.ydim, 200);
    EXPECT_EQ(headless().frame_builds, builds + 1);
    EXPECT_EQ(headless().width, 320);
    EXPECT_EQ(headless().height, 200);
    // A frame without a resize does not rebuild again.
    ASSERT_TRUE(frame());
    EXPECT_EQ(headless().frame_builds, builds + 1);
}

TEST_F(frame_loop, WindowManagerCloseEndsTheLoopAskingOnlyAboutChangedMarks)
{
    // For each case: marks_dirty before the close, the answers the headless message box gives, how
    // many boxes appear, and marks_dirty afterwards.
    struct close_case {
        int32_t dirty;
        std::vector<message_answer> answers;
        size_t boxes;
        int32_t dirty_after;
    };
    // Unchanged marks close without any question; a yes answer leaves marks_dirty at 2, a no
    // answer leaves it at 1.
    const close_case cases[] = {
        {0, {}, 0, 0},
        {1, {message_answer::yes}, 1, 2},
        {1, {message_answer::no}, 1, 1},
    };
    for (const close_case& c : cases) {
        open(1, 1000, 640, 480);
        app->marks.marks_dirty = c.dirty;
        headless().message_answers.assign(c.answers.begin(), c.answers.end());
        headless_push({headless_event_kind::close});
        // A close from the window manager makes frame return false, whatever the answer.
        EXPECT_FALSE(frame());
        ASSERT_EQ(headless().messages.size(), c.boxes);
        EXPECT_EQ(app->marks.marks_dirty, c.dirty_after);
        if (c.boxes) {
            // The question names the marker file of the opened recording.
            EXPECT_EQ(headless().messages[0].text, "Save mark changes to " + app->rec.marker_file_name + "?");
            EXPECT_EQ(headless().messages[0].caption, program_title);
            EXPECT_EQ(headless().messages[0].buttons, message_buttons::yes_no);
        }
    }
}

TEST_F(frame_loop, EscapeFinishesTheFrameLeavesLaterEventsUnreadAndEndsTheLoop)
{
    open(1, 1000, 640, 480);
    headless_push({headless_event_kind::key_down, key_escape});
    headless_push({headless_event_kind::key_down, key_z});
    int64_t presents = headless().presents;
    // The frame that reads Escape still presents and returns true, and with unchanged marks it
    // asks nothing.
    EXPECT_TRUE(frame());
    EXPECT_EQ(headless().presents, presents + 1);
    EXPECT_TRUE(headless().messages.empty());
    uint32_t event = 0;
    // The key queued after Escape is still waiting, unread by that frame.
    ASSERT_TRUE(input_next_key_event(app->input, event));
    EXPECT_EQ(key_event_code(event), key_z);
    // The loop ends only on the next frame.
    EXPECT_FALSE(frame());
}

TEST_F(frame_loop, FrameTimeAndTheOverlays)
{
    open(1, 1000, 640, 480);
    // Each frame takes 0.02 s of headless time; the advance event adds 0.03 s to the first frame
    // only, so frame_time reads 0.05 and then 0.02.
    headless().seconds_per_frame = 0.02;
    headless_push({headless_event_kind::advance_time, 0, 0, 0.03});
    ASSERT_TRUE(frame());
    EXPECT_NEAR(app->view.frame_time, 0.05, 1e-12);
    ASSERT_TRUE(frame());
    EXPECT_NEAR(app->view.frame_time, 0.02, 1e-12);

    // Over the view: " 50.00 fps" at (W - 60, H - 30), the path centred on the top row. Drawing
    // the same texts again over the frame changes nothing, and they are really there: drawn in
    // another colour, they change pixels.
    std::vector<uint32_t> expected = headless().pixels;
    // A copy of the shown frame, wrapped as a 640 × 480 buffer with a stride of 2560 bytes, to
    // draw over.
    frame_buffer fb{expected.data(), 640 * 4, 640, 480};
    const std::string& path = app->rec.path;
    auto draw_texts = [&](int32_t fps_colour, int32_t title_colour) {
        // 0.02 s a frame gives 50 fps; 580 and 450 are 640 − 60 and 480 − 30.
        draw_text(fb, 580, 450, fps_colour, -1, "%s", " 50.00 fps");
        // Characters are 6 pixels wide, so 320 − 3 × length centres the path across 640 columns.
        draw_text(fb, 320 - 3 * static_cast<int32_t>(path.size()), 0, title_colour, -1, "%s", path.c_str());
    };
    draw_texts(view_colours[colour_status], view_colours[colour_white]);
    EXPECT_TRUE(headless().pixels == expected);
    draw_texts(0x123456, 0x123456);
    EXPECT_FALSE(headless().pixels == expected);
}

TEST_F(frame_loop, StatusTextsFollowTheLoadedMicAndTheHelpKey)
{
    // Two mics with the pointer inside the window; the Array view is set before the first frame.
    open(2, 1000, 640, 480, 10, 10);
    app->view.view_mode = view_array;
    ASSERT_TRUE(frame());
    frame_buffer fb{headless().pixels.data(), 640 * 4, 640, 480};
    const int32_t status = view_colours[colour_status];
    // Looks for the current mic's RMS, with one decimal, at (128, 460) in the status colour,
    // allowing 6 pixels per character.
    auto stats_shown = [&] {
        char rms[32];
        std::snprintf(rms, sizeof rms, "RMS:%.1f", app->cache.mic_rms);
        return text_at(fb, 128, 460, 6 * static_cast<int32_t>(std::strlen(rms)), status, rms);
    };
    // Scans row y from x0 up to, but not including, x1 for any pixel in the status colour.
    auto any_status_pixel = [&](int32_t x0, int32_t x1, int32_t y) {
        for (int32_t x = x0; x < x1; ++x)
            if (pixel_at(fb, x, y) == static_cast<uint32_t>(status))
                return true;
        return false;
    };
    // No statistics in the Array view: its window of every mic is loaded, not the current mic.
    EXPECT_NE(app->cache.cached_mic, app->view.cur_mic);
    EXPECT_FALSE(stats_shown());
    // The hint has 17 characters, 102 pixels, so it ends at the right edge: 640 − 102 = 538.
    EXPECT_TRUE(text_at(fb, 538, 460, 102, status, "Press F1 for help"));
    // F3 switches to the Oscilloscope view of the current mic.
    headless_push({headless_event_kind::key_down, key_f3});
    ASSERT_TRUE(frame());
    EXPECT_TRUE(stats_shown());  // from the first frame the mic is loaded in
    // Two full F1 presses, each a down and an up in one frame, turn the help on and then off
    // again.
    for (int i = 0; i < 2; ++i) {
        headless_push({headless_event_kind::key_down, key_f1});
        headless_push({headless_event_kind::key_up, key_f1});
        ASSERT_TRUE(frame());
    }
    EXPECT_EQ(app->view.show_help, 0);
    // Row 462 lies inside the hint's text, which starts at y = 460.
    EXPECT_FALSE(any_status_pixel(538, 640, 462));  // the hint is gone for good
}

TEST_F(frame_loop, DrawingStopsAt4096By3072)
{
    open(1, 1000, 640, 480);
    // 4200 × 3100 is larger than the 4096 × 3072 drawing limit in both directions.
    headless_push({headless_event_kind::resize, 4200, 3100});
    ASSERT_TRUE(frame());
    // Filling every pixel with all ones makes any pixel the next frame leaves alone stand out.
    std::fill(headless().pixels.begin(), headless().pixels.end(), 0xFFFFFFFFu);
    ASSERT_TRUE(frame());
    const std::vector<uint32_t>& pixels = headless().pixels;
    // The view writes every pixel of the drawn area (never the unused top byte), nothing beyond.
    EXPECT_NE(pixels[10 * 4200 + 4095], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[10 * 4200 + 4096], 0xFFFFFFFFu);
    EXPECT_NE(pixels[3071 * 4200 + 10], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[3072 * 4200 + 10], 0xFFFFFFFFu);
}

TEST_F(frame_loop, FailedFrameLockSkipsDrawingButNotTheFrame)
{
    open(1, 1000, 640, 480);
    // frame_lock_fails makes the headless platform refuse to lock the frame buffer.
    headless().frame_lock_fails = true;
    buttons(mouse_button_left);
    move(30, 40);
    // The frame still returns true, but nothing is presented.
    EXPECT_TRUE(frame());
    EXPECT_EQ(headless().presents, 0);
    // The buttons and the pointer are still stored as the previous ones, so later motion is
    // measured from (30, 40).
    EXPECT_EQ(app->view.previous_buttons, mouse_button_left);
    EXPECT_EQ(app->view.previous_mouse_x, 30);
    EXPECT_EQ(app->view.previous_mouse_y, 40);
}

// A big recording's mic-major store: while it builds, how far it has come is shown under the
// title, and the mics walked with Down draw the same frames as without it.
TEST(MicStoreFrames, ProgressUnderTheTitleAndTheSameFramesAsWithout)
{
    // Settings for the session with a store: no size threshold, blocks of 1800 bytes, and no
    // worker, so the store grows only through the mic_store_build_step calls below.
    mic_store_settings stepped;
    stepped.min_data_bytes = 0;
    stepped.block_bytes = 9 * 100 * 2;  // 100 frames of 9 mics a step
    stepped.start_worker = false;
    // The session without a store draws the reference frames.
    mic_store_settings none;
    none.enabled = false;
    viewer_session with, without;
    with.store_settings = stepped;
    without.store_settings = none;
    // Noise-like samples (not those of viewer_session::open), so each mic draws differently.
    std::vector<int32_t> words(9 * 400);
    for (size_t i = 0; i < words.size(); i++)
        words[i] = static_cast<int32_t>((i * 2654435761u) & 0xFFFF0000u);
    // 9 mics of 400 frames, so one block of 100 frames is a quarter of the recording.
    const std::string path = write_temp_file("frame_loop_store.wav", pcm_wav(9, 20000, 16, words));

    std::vector<std::vector<uint32_t>> frames_with, frames_without;
    for (viewer_session* session : {&with, &without}) {
        // Both sessions open the same file with the same window and pointer position, and both
        // draw the Oscilloscope view.
        session->open_recording(path, 640, 480, 5, 5);
        session->app->view.view_mode = view_oscilloscope;
        std::vector<std::vector<uint32_t>>& frames = session == &with ? frames_with : frames_without;
        // Six frames for each session, each after one Down key, so both sessions walk the same
        // mics.
        for (int step = 0; step < 6; step++) {
            // One block is built before the third frame and the rest before the fifth, so frames
            // 0–1 should show 0%, frames 2–3 25%, and frames 4–5 no progress.
            if (session == &with && step == 2)
                mic_store_build_step(*session->app->rec.store);  // part built: 100 of 400 frames
            if (session == &with && step == 4)
                while (mic_store_build_step(*session->app->rec.store)) {
                }
            session->tap(key_down);
            ASSERT_TRUE(session->frame());
            frames.push_back(headless().pixels);
        }
        session->close();
    }
    ASSERT_EQ(frames_with.size(), 6u);
    const int32_t status = view_colours[colour_status];
    // The box starts at x = 320 − 3 × 22 = 254 and is 6 × 21 = 126 pixels wide, and it covers rows
    // 10 .. 17.
    const int32_t x = 320 - 3 * 22, w = 6 * 21;
    // Zeroes the progress box so the remaining pixels can be compared whole.
    auto blank_text_box = [&](std::vector<uint32_t>& pixels) {
        for (int32_t y = 10; y < 18; y++)
            std::fill_n(pixels.begin() + y * 640 + x, w, 0u);
    };
    for (int step = 0; step < 6; step++) {
        frame_buffer shown{frames_with[step].data(), 640 * 4, 640, 480};
        const char* progress = step < 2 ? "Indexing mics...   0%" : step < 4 ? "Indexing mics...  25%" : nullptr;
        if (progress) {
            EXPECT_TRUE(text_at(shown, x, 10, w, status, progress)) << "step " << step;
            // Everything but that text is the frame drawn without a store.
            blank_text_box(frames_with[step]);
            blank_text_box(frames_without[step]);
        }
        // Outside the progress box, or in any frame without progress, the two sessions must match
        // pixel for pixel.
        EXPECT_TRUE(frames_with[step] == frames_without[step]) << "step " << step;
    }
}
