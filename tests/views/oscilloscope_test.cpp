#include <gtest/gtest.h>

#include <cmath>

#include "sources/sample_word.h"
#include "support/golden_frames.h"
#include "support/view_fixtures.h"
#include "views/colours.h"
#include "views/oscilloscope.h"
#include "views/time_axis.h"
#include "views/text.h"

struct osc_scene {
    recording rec;
    minmax_cache cache;
    viewer_state view;
    osc_state osc;
    recording_release release{rec};
};

static void load_scene(osc_scene& scene, const std::string& name, int32_t num_samples, int32_t bits,
                       const sample_word_fn& word, int32_t width, int32_t height)
{
    ASSERT_TRUE(load_synthetic_recording(scene.rec, name, 1, num_samples, 20000, bits, word));
    ASSERT_TRUE(minmax_cache_allocate(scene.cache, scene.rec.num_samples));
    ASSERT_TRUE(refresh_single_mic(scene.rec, scene.cache, 0));
    scene.view.view_mode = view_oscilloscope;
    scene.view.xdim = width;
    scene.view.ydim = height;
    scene.view.samples_per_pixel = 1;
}

// The view as the frame loop lays it out without marks: the image, the time axis, the listing.
static void osc_draw_with_axis(const viewer_state& view, const recording& rec, const minmax_cache& cache, int32_t mouse_x,
                               int64_t listed_sample, osc_state& osc, frame_buffer& fb)
{
    osc_draw(view, rec, cache, mouse_x, listed_sample, osc, fb);
    draw_time_axis(fb, view, rec);
    osc_draw_listing(fb, rec, cache, listed_sample);
}

// Draws with the mouse outside the frame and the listing far away, so only the trace is lit.
static void draw_plain(osc_scene& scene, test_frame& frame)
{
    osc_draw_with_axis(scene.view, scene.rec, scene.cache, -1, -100000, scene.osc, frame.fb);
}

// The golden scene's mic 3 in 320 x 240 at 25 samples per column, drawn until its scale has
// settled on the signal.
static void load_settled_scene(osc_scene& scene, const std::string& name, test_frame& frame)
{
    load_scene(scene, name, 8000, 16, [](int32_t, int32_t s) { return scene_sample_word(3, s); }, 320, 240);
    scene.view.samples_per_pixel = 25;
    for (int i = 0; i < 400; i++)
        draw_plain(scene, frame);
}

static std::string eight_wide(int32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%8d", v);
    return text;
}

TEST(Oscilloscope, StepTableAndRowMapping)
{
    struct row {
        int32_t scale, step;
    } rows[] = {{INT32_MAX, 500000000}, {2000000000, 500000000}, {1999999999, 200000000}, {20000, 5000},
                {19999, 2000},          {300, 50},               {200, 50},               {199, 20},
                {100, 20},              {99, 10},                {1, 10}};
    for (const row& r : rows)
        EXPECT_EQ(osc_step_for_scale(r.scale), r.step) << r.scale;

    EXPECT_EQ(osc_row_of_value(300, 300, 620), 0);
    EXPECT_EQ(osc_row_of_value(0, 300, 620), 300);
    EXPECT_EQ(osc_row_of_value(-300, 300, 620), 600);
    EXPECT_EQ(osc_row_of_value(1, 300, 620), 299);               // 299 x 600 / 600
    EXPECT_EQ(osc_row_of_value(INT32_MIN, INT32_MAX, 3072), 3052);  // no overflow in 64 bits
}

TEST(Oscilloscope, ScaleSinksToHalfTheHeightOnASilentMic)
{
    osc_scene scene;
    load_scene(scene, "osc_silent.wav", 5000, 16, [](int32_t, int32_t) { return 0; }, 300, 600);
    EXPECT_EQ(scene.rec.bits_per_sample, 1);
    test_frame frame = make_test_frame(300, 600);
    draw_plain(scene, frame);  // still rising toward the initial peak of 32767
    int32_t previous = scene.osc.osc_scale;
    for (int i = 0; i < 1000 && scene.osc.osc_scale > 300; i++) {
        draw_plain(scene, frame);
        ASSERT_LT(scene.osc.osc_scale, previous);  // gliding, a little each frame
        previous = scene.osc.osc_scale;
    }
    draw_plain(scene, frame);
    EXPECT_EQ(scene.osc.osc_scale, 300);
    EXPECT_EQ(scene.osc.osc_step, 50);

    // Grid every 50 values: 48.33 rows apart around the zero line at row 290.
    for (int32_t y = 0; y < 600; y++) {
        int32_t kind = osc_row_plain;
        for (int32_t d : {48, 96, 145, 193, 241})
            if (y == 290 - d || y == 290 + d)
                kind = osc_row_grid;
        if (y == 290)
            kind = osc_row_zero;
        ASSERT_EQ(scene.osc.row_kind[y], kind) << y;
    }
    EXPECT_EQ(pixel_at(frame.fb, 150, 242), static_cast<uint32_t>(view_colours[colour_grid]));
    EXPECT_EQ(pixel_at(frame.fb, 150, 243), static_cast<uint32_t>(view_colours[colour_black]));
    // The trace: one row at zero, across the whole width.
    EXPECT_EQ(pixel_at(frame.fb, 150, 290), static_cast<uint32_t>(view_colours[colour_wave]));
    EXPECT_EQ(pixel_at(frame.fb, 150, 291), static_cast<uint32_t>(view_colours[colour_black]));
    EXPECT_EQ(pixel_at(frame.fb, 100, 290), static_cast<uint32_t>(view_colours[colour_listing_wave]));
    EXPECT_EQ(pixel_at(frame.fb, 290, 290), static_cast<uint32_t>(view_colours[colour_wave]));

    // Labels 50 .. 250 above and below, 0 on the zero line, nothing for 300 at the edge.
    const int32_t axis = view_colours[colour_axis];
    for (int32_t k = 1; k <= 5; k++) {
        int32_t d = k * 50 * 580 / 600;
        EXPECT_TRUE(text_at(frame.fb, 252, 290 - d - 3, 48, axis, eight_wide(50 * k))) << 50 * k;
        EXPECT_TRUE(text_at(frame.fb, 252, 290 + d - 3, 48, axis, eight_wide(-50 * k))) << -50 * k;
    }
    EXPECT_TRUE(text_at(frame.fb, 252, 287, 48, axis, eight_wide(0)));
    EXPECT_TRUE(text_at(frame.fb, 252, 0, 48, axis, ""));  // no label in the top rows
    EXPECT_TRUE(padding_untouched(frame));
    for (int32_t y = 580; y < 600; y++)  // the status rows are cleared
        for (int32_t x = 0; x < 300; x++)
            ASSERT_EQ(pixel_at(frame.fb, x, y), 0u);
}

TEST(Oscilloscope, ZoomLockFreezesScaleAndStepButStillMeasuresThePeak)
{
    osc_scene scene;
    load_scene(scene, "osc_lock.wav", 4000, 16, [](int32_t, int32_t s) { return sample_word_from_16(s % 2 ? 9001 : -12000); },
               100, 400);
    test_frame frame = make_test_frame(100, 400);
    scene.view.zoom_lock = 1;
    for (int i = 0; i < 5; i++) {
        draw_plain(scene, frame);
        EXPECT_EQ(scene.osc.osc_scale, 32767);
        EXPECT_EQ(scene.osc.osc_step, 0x7FFFFFFF);
        EXPECT_EQ(scene.osc.osc_peak, 12000);
    }
    scene.view.zoom_lock = 0;
    draw_plain(scene, frame);
    EXPECT_EQ(scene.osc.osc_scale, 32767 + ((750 - 32767 + 12000) >> 6));
    EXPECT_EQ(scene.osc.osc_step, 5000);
}

TEST(Oscilloscope, ColumnsOutsideTheRecordingDrawNothingAndTheNextJoinsTheMiddle)
{
    osc_scene scene;
    load_scene(scene, "osc_edges.wav", 100, 16, [](int32_t, int32_t) { return sample_word_from_16(20001); }, 200, 220);
    scene.view.view_start = -50;  // columns 0 .. 48 end before sample 0; 150 on start past the end
    test_frame frame = make_test_frame(200, 220);
    draw_plain(scene, frame);
    const int32_t middle = 110;
    const int32_t t = static_cast<int32_t>(osc_row_of_value(20001, scene.osc.osc_scale, 220));
    for (int32_t x = 0; x < 200; x++) {
        if (x <= 48 || x >= 150) {
            EXPECT_EQ(scene.osc.col_top[x], middle) << x;
            EXPECT_EQ(scene.osc.col_bottom[x], middle) << x;
            for (int32_t y = 0; y < 200; y++)
                ASSERT_NE(pixel_at(frame.fb, x, y), static_cast<uint32_t>(view_colours[colour_wave])) << x << ", " << y;
        } else if (x == 49) {  // sample 0 reaches down to the middle row
            EXPECT_EQ(scene.osc.col_top[x], t);
            EXPECT_EQ(scene.osc.col_bottom[x], middle);
        } else {
            EXPECT_EQ(scene.osc.col_top[x], t) << x;
            EXPECT_EQ(scene.osc.col_bottom[x], t + 1) << x;
        }
    }
}

TEST(Oscilloscope, BelowOneSamplePerColumnEveryColumnStillShowsItsSample)
{
    osc_scene scene;
    load_scene(scene, "osc_zoomed.wav", 64, 16, [](int32_t, int32_t s) { return sample_word_from_16(s * 501 - 16001); },
               128, 300);
    scene.view.samples_per_pixel = 0.25;
    scene.view.view_start = 10;
    test_frame frame = make_test_frame(128, 300);
    draw_plain(scene, frame);
    draw_plain(scene, frame);  // the scale has now seen the peak
    for (int32_t x = 0; x < 128; x++) {
        int32_t s = 10 + x / 4;
        int64_t t = osc_row_of_value(s * 501 - 16001, scene.osc.osc_scale, 300);
        EXPECT_GE(scene.osc.col_bottom[x] - scene.osc.col_top[x], 1) << x;
        if (x % 4 != 0) {  // within one sample's columns the trace stays on that sample's row
            EXPECT_EQ(scene.osc.col_top[x], t) << x;
            EXPECT_EQ(scene.osc.col_bottom[x], t + 1) << x;
        }
    }
}

TEST(Oscilloscope, ListingShowsTheValueAndItsOwnBits)
{
    struct row {
        int32_t bits;
        int32_t word;
        int32_t value;
        std::vector<std::string> groups;
        int32_t listing_width;
    } rows[] = {
        {16, sample_word_from_16(-3), -3, {"1111", "1111", "1111", "1101"}, 258},
        {24, 0x12345700, 0x123457, {"0001", "0010", "0011", "0100", "0101", "0111"}, 318},
    };
    for (const row& r : rows) {
        EXPECT_EQ(osc_listing_width(r.bits), r.listing_width);
        osc_scene scene;
        int32_t word = r.word;
        load_scene(scene, "osc_listing" + std::to_string(r.bits) + ".wav", 30, r.bits,
                   [word](int32_t, int32_t s) { return s == 7 ? word : 0; }, 400, 300);
        EXPECT_EQ(scene.rec.bits_per_sample, r.bits);
        test_frame frame = make_test_frame(400, 300);
        osc_draw_with_axis(scene.view, scene.rec, scene.cache, 7, 7, scene.osc, frame.fb);

        // Row 0 lists sample 7; later rows the zeros after it, the rows past sample 29 nothing.
        const int32_t listing = view_colours[colour_listing];
        char text[32];
        std::snprintf(text, sizeof text, "%9d %11d", 7, r.value);
        EXPECT_TRUE(text_at(frame.fb, 0, 0, 132, listing, text)) << r.bits;
        int32_t x = 132;
        for (const std::string& group : r.groups) {
            EXPECT_TRUE(text_at(frame.fb, x, 0, 30, listing, group)) << r.bits << " " << group;
            x += 30;
        }
        EXPECT_TRUE(text_at(frame.fb, x, 0, 400 - x, listing, "")) << r.bits;  // no further group
        std::string zeros = "       29           0 ";
        for (size_t g = 0; g < r.groups.size(); g++)
            zeros += "0000 ";
        EXPECT_TRUE(text_at(frame.fb, 0, 8 * 22, 400, listing, zeros)) << r.bits;
        EXPECT_TRUE(text_at(frame.fb, 0, 8 * 23, 400, listing, "")) << r.bits;

        // The band marks the 34 listed samples' columns; the mouse line lies over it.
        EXPECT_EQ(pixel_at(frame.fb, 8, 285), 0u);  // status rows
        EXPECT_EQ(pixel_at(frame.fb, 6, 200), static_cast<uint32_t>(view_colours[colour_black]));
        EXPECT_EQ(pixel_at(frame.fb, 7, 200), static_cast<uint32_t>(view_colours[colour_grey]));
        EXPECT_EQ(pixel_at(frame.fb, 8, 200), static_cast<uint32_t>(view_colours[colour_grid]));
        EXPECT_EQ(pixel_at(frame.fb, 7 + 33, 200), static_cast<uint32_t>(view_colours[colour_grid]));
        EXPECT_EQ(pixel_at(frame.fb, 7 + 34, 200), static_cast<uint32_t>(view_colours[colour_black]));
        // Waveform left of the listing width darker, right of it bright.
        int32_t zero_row = (300 - 20) / 2;
        EXPECT_EQ(pixel_at(frame.fb, 20, zero_row), static_cast<uint32_t>(view_colours[colour_listing_wave]));
    }
}

// Every pixel between the time axis and the status rows against the colour rule, with the band
// reaching from the listing's darker waveform over the label column and past the frame.
TEST(Oscilloscope, PixelsFollowTheColourRuleAcrossListingBandAndLabelColumn)
{
    osc_scene scene;
    test_frame frame = make_test_frame(320, 240);
    load_settled_scene(scene, "osc_rule.wav", frame);
    // Columns 250 .. 301 are the band (26 listed samples at 0.5 per column); sample 8025 lies
    // past the end, so no listing is drawn over the pixels.
    scene.view.samples_per_pixel = 0.5;
    scene.view.view_start = 7900;
    osc_draw_with_axis(scene.view, scene.rec, scene.cache, -1, 8025, scene.osc, frame.fb);
    const int32_t leftw = osc_listing_width(16), labels_from = 320 - 48;
    int32_t checked_band_labels = 0;
    for (int32_t y = 190; y < 220; y++)  // below the time axis's labels, above the status rows
        for (int32_t x = 0; x < 320; x++) {
            bool wave = scene.osc.col_top[x] <= y && y < scene.osc.col_bottom[x];
            bool band = x >= 250 && x < 302;
            int32_t want = x < labels_from ? view_colours[scene.osc.row_kind[y]] : view_colours[colour_black];
            if (band)
                want = view_colours[colour_grid];
            if (wave)
                want = view_colours[x < leftw ? colour_listing_wave : colour_wave];
            uint32_t got = pixel_at(frame.fb, x, y);
            if (x >= labels_from && got == static_cast<uint32_t>(view_colours[colour_axis]))
                continue;  // a value label's pixel
            ASSERT_EQ(got, static_cast<uint32_t>(want)) << x << ", " << y;
            checked_band_labels += band && x >= labels_from && !wave;
        }
    EXPECT_GT(checked_band_labels, 0);
}

TEST(Oscilloscope, ExtremeZoomAndScrollAndTinyRecordingsDrawWithoutFault)
{
    struct recording_row {
        int32_t num_samples;
        sample_word_fn word;
    } recordings[] = {
        {1, [](int32_t, int32_t) { return INT32_MIN; }},
        {15, [](int32_t, int32_t s) { return s % 2 ? INT32_MAX : INT32_MIN; }},
        {3000, [](int32_t, int32_t) { return 0; }},
    };
    const double positions[][2] = {
        {1, 0},       {1e-9, 0},     {2147483648.0, -1e18}, {1, 1e300},  {1, -1e300},
        {1e300, 0},   {0.5, -3},     {2147483648.0, 5},     {1e-300, 0}, {1, 2147483647.0},
    };
    int32_t index = 0;
    for (const recording_row& r : recordings) {
        osc_scene scene;
        load_scene(scene, "osc_extreme" + std::to_string(index++) + ".wav", r.num_samples, 32, r.word, 160, 120);
        for (const auto& position : positions) {
            scene.view.samples_per_pixel = position[0];
            scene.view.view_start = position[1];
            test_frame frame = make_test_frame(160, 120);
            osc_draw_with_axis(scene.view, scene.rec, scene.cache, 80, osc_listed_sample(scene.view, 80), scene.osc, frame.fb);
            ASSERT_TRUE(padding_untouched(frame)) << r.num_samples << ": " << position[0] << ", " << position[1];
            for (int32_t x = 0; x < 160; x++)
                ASSERT_LE(scene.osc.col_top[x], scene.osc.col_bottom[x]);
        }
    }
    // A 32-bit full-scale sample has no 32-bit absolute value: the peak saturates.
    osc_scene scene;
    load_scene(scene, "osc_fullscale.wav", 20, 32, [](int32_t, int32_t s) { return s % 2 ? 1 : INT32_MIN; }, 160, 120);
    test_frame frame = make_test_frame(160, 120);
    draw_plain(scene, frame);
    EXPECT_EQ(scene.osc.osc_peak, INT32_MAX);
    for (int i = 0; i < 2000; i++)
        draw_plain(scene, frame);
    EXPECT_GT(scene.osc.osc_scale, INT32_MAX / 16 * 15);
    EXPECT_TRUE(padding_untouched(frame));
}

TEST(Oscilloscope, GoldenFrame)
{
    osc_scene scene;
    test_frame frame = make_test_frame(320, 240);
    load_settled_scene(scene, "osc_golden.wav", frame);
    osc_draw_with_axis(scene.view, scene.rec, scene.cache, 120, osc_listed_sample(scene.view, 120), scene.osc, frame.fb);
    EXPECT_EQ(check_golden_frame(frame.fb, ZIDIRIR_TEST_DATA "/golden/oscilloscope_320x240.png"), "");

    scene.view.samples_per_pixel = 0.125;  // zoomed in: each sample spans eight columns
    scene.view.view_start = 1000;
    osc_draw_with_axis(scene.view, scene.rec, scene.cache, 60, osc_listed_sample(scene.view, 60), scene.osc, frame.fb);
    EXPECT_EQ(check_golden_frame(frame.fb, ZIDIRIR_TEST_DATA "/golden/oscilloscope_zoomed_320x240.png"), "");
}
