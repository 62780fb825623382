/*
 * Tests the microphone-array view: the spectrum palette, the table that turns signed 16-bit
 * readings into palette indices under a gain (65536 leaves readings unscaled), and the frames
 * array_draw renders. Each drawing test loads a synthetic recording into an array_scene, fills the
 * cache with refresh_array_window, builds the table and draws into a test frame whose padding must
 * stay untouched. Expected pixels come from ramp_word, so every row and column can be predicted
 * from the mic and sample it shows.
 */
#include <gtest/gtest.h>

#include "sources/sample_word.h"
#include "support/golden_frames.h"
#include "support/view_fixtures.h"
#include "views/array_view.h"
#include "views/colours.h"
#include "views/spectrum_palette.h"
#include "views/text.h"

TEST(ArrayView, PaletteRunsFromBlueVioletToOrangeRed)
{
    const palette_colours& palette = spectrum_palette();
    EXPECT_EQ(palette[0], 0x4237B9u);
    EXPECT_EQ(palette[64], 0x40B2DFu);
    EXPECT_EQ(palette[128], 0xAFFE66u);
    EXPECT_EQ(palette[192], 0xFEA114u);
    EXPECT_EQ(palette[255], 0xA62E01u);
    // Every channel of every entry lies in 1..254, so no palette colour has a channel at 0 or 255
    // and black, the colour of empty rows, never comes out of the palette.
    for (uint32_t colour : palette)
        for (int shift : {0, 8, 16}) {
            uint32_t channel = colour >> shift & 0xFF;
            EXPECT_TRUE(channel >= 1 && channel <= 254) << std::hex << colour;
        }
    EXPECT_EQ(&spectrum_palette(), &palette);  // built once
}

TEST(ArrayView, BrightnessTableCentresZeroAndScalesByTheGain)
{
    array_state array;
    // At gain 65536 the table is the identity shifted by 128: reading v at index (uint16_t)v gives
    // v + 128, clamped to 0..255, so -129 gives 0 and 128 gives 255.
    build_array_lut(array, 65536);
    for (int32_t v = -128; v <= 127; v++)
        EXPECT_EQ(array.array_lut[static_cast<uint16_t>(v)], v + 128) << v;
    EXPECT_EQ(array.array_lut[static_cast<uint16_t>(-129)], 0);
    EXPECT_EQ(array.array_lut[128], 255);
    EXPECT_EQ(array.array_lut[0x8000], 0);  // -32768

    // At gain 12288 a reading becomes (v x 12288) >> 16 before 128 is added; the shift floors
    // negatives, so 681 gives 127 and thus 255, while -683 gives -129 and clamps to 0.
    build_array_lut(array, 12288);
    EXPECT_EQ(array.array_lut[0], 128);
    EXPECT_EQ(array.array_lut[100], 146);                       // (100 x 12288) >> 16 = 18
    EXPECT_EQ(array.array_lut[681], 255);                       // 127, the last colour
    EXPECT_EQ(array.array_lut[static_cast<uint16_t>(-6)], 126);  // -73728 >> 16 = -2, floored
    EXPECT_EQ(array.array_lut[static_cast<uint16_t>(-683)], 0);
    // Bound printed for this gain as -682 <= VALUE < 682; -682 x 12288 >> 16 floors to -128,
    // palette entry 0.
    EXPECT_EQ(array_value_range(12288), 682);

    build_array_lut(array, 16777216);  // the highest gain: every non-zero reading saturates
    // 16777216 is 256 x 65536, so reading 1 becomes 256 + 128 and clamps to 255, and 0xFFFF (-1)
    // becomes -256 + 128 and clamps to 0.
    EXPECT_EQ(array.array_lut[1], 255);
    EXPECT_EQ(array.array_lut[0xFFFF], 0);
}

TEST(ArrayView, TableIsRebuiltOnlyWhenTheGainChanged)
{
    viewer_state view;
    array_state array;
    view.array_gain = 65536;
    view.gain_changed = gain_changed_array | gain_changed_spectrogram;
    // array_update_lut rebuilds only while gain_changed_array is set, then clears just that bit.
    array_update_lut(view, array);
    EXPECT_EQ(view.gain_changed, gain_changed_spectrogram);  // the spectrogram's bit is left alone
    EXPECT_EQ(array.array_lut[1], 129);
    // With the flag clear the new gain is ignored, so index 1 still shows 129.
    view.array_gain = 256;
    array_update_lut(view, array);
    EXPECT_EQ(array.array_lut[1], 129);
    // Raising the flag applies gain 256: 1 x 256 >> 16 is 0, so index 1 falls back to 128.
    view.gain_changed |= gain_changed_array;
    array_update_lut(view, array);
    EXPECT_EQ(array.array_lut[1], 128);
}

// Sample word of mic m at sample s: a different reading for every mic and column.
static int32_t ramp_word(int32_t mic, int32_t sample)
{
    // (sample x 7 + mic x 13) % 256 - 128 stays in -128..127; mic 1, sample 2 gives 27 - 128 =
    // -101. The tests read the reading back as the word shifted right by 16.
    return sample_word_from_16(((sample * 7 + mic * 13) % 256) - 128);
}

// Everything array_draw needs; release is declared after rec, so it is built once rec exists and
// destroyed before rec.
struct array_scene {
    recording rec;
    minmax_cache cache;
    array_state array;
    viewer_state view;
    recording_release release{rec};
};

static void load_scene(array_scene& scene, const std::string& name, int32_t chans, int32_t num_samples)
{
    // A failing ASSERT here returns from load_scene only; the calling test carries on.
    ASSERT_TRUE(load_synthetic_recording(scene.rec, name, chans, num_samples, 20000, 16, ramp_word));
    refresh_array_window(scene.rec, scene.cache);
    scene.view.array_gain = 65536;  // reading v shows palette entry v + 128
    build_array_lut(scene.array, scene.view.array_gain);
}

TEST(ArrayView, EachMicTakesItsRowsAndTheRestIsBlack)
{
    struct row {
        int32_t chans, height, rows_per_mic, drawn;
    } rows[] = {{449, 1000, 2, 898}, {1, 768, 32, 32}, {64, 768, 12, 768}, {449, 300, 1, 300}};
    const palette_colours& palette = spectrum_palette();
    for (const row& r : rows) {
        EXPECT_EQ(array_rows_per_mic(r.height, r.chans), r.rows_per_mic);
        array_scene scene;
        load_scene(scene, "array" + std::to_string(r.chans) + ".wav", r.chans, 2100);
        test_frame frame = make_test_frame(40, r.height);
        array_draw(scene.view, scene.rec, scene.cache, scene.array, frame.fb);
        for (int32_t y = 0; y < r.height - 20; y++)  // above the range text
            for (int32_t x = 0; x < 40; x++) {
                // Row y shows mic y / rows_per_mic and column x its sample x through the identity
                // table; rows from drawn on must be black.
                uint32_t want = y < r.drawn ? palette[static_cast<size_t>((ramp_word(y / r.rows_per_mic, x) >> 16) + 128)] : 0;
                ASSERT_EQ(pixel_at(frame.fb, x, y), want) << r.chans << " mics, row " << y << " column " << x;
            }
        EXPECT_TRUE(padding_untouched(frame));
    }
}

TEST(ArrayView, PrintsTheValueRangeOfThePalette)
{
    array_scene scene;
    load_scene(scene, "array_range.wav", 449, 2048);
    // The gain changes after load_scene built the table for 65536; the printed range must follow
    // the new gain.
    scene.view.array_gain = 12288;
    test_frame frame = make_test_frame(200, 1000);
    array_draw(scene.view, scene.rec, scene.cache, scene.array, frame.fb);
    test_frame want = make_test_frame(200, 1000);
    std::fill(want.pixels.begin(), want.pixels.end(), 0u);
    draw_text(want.fb, 0, 980, view_colours[colour_status], -1, "%6d <=  VALUE < %6d", -682, 682);
    // Below the 449 x 2 mic rows the frame must match a black frame holding only the
    // status-coloured range text at row 980.
    for (int32_t y = 898; y < 1000; y++)
        for (int32_t x = 0; x < 200; x++)
            ASSERT_EQ(pixel_at(frame.fb, x, y), pixel_at(want.fb, x, y)) << x << ", " << y;
}

TEST(ArrayView, ColumnsWithoutWindowSamplesAreBlack)
{
    const palette_colours& palette = spectrum_palette();
    // In these cases the coloured width is the sample count rounded down to a multiple of 512 and
    // capped at 2048: 3000 gives 2048, 1000 gives 512, 511 and 1 give none.
    struct row {
        int32_t num_samples, width, coloured;  // columns that show a sample
    } rows[] = {
        {3000, 2100, 2048},  // wider than the window
        {1000, 600, 512},    // the window ends with the last whole chunk
        {511, 100, 0},       // no whole chunk at all
        {1, 50, 0},
    };
    for (const row& r : rows) {
        array_scene scene;
        load_scene(scene, "array_short" + std::to_string(r.num_samples) + ".wav", 2, r.num_samples);
        test_frame frame = make_test_frame(r.width, 40);
        array_draw(scene.view, scene.rec, scene.cache, scene.array, frame.fb);
        for (int32_t x = 0; x < r.width; x++) {
            // Only row 5 is checked, and it is expected to show mic 0.
            uint32_t want = x < r.coloured ? palette[static_cast<size_t>((ramp_word(0, x) >> 16) + 128)] : 0;
            ASSERT_EQ(pixel_at(frame.fb, x, 5), want) << r.num_samples << " samples, column " << x;
        }
        EXPECT_TRUE(padding_untouched(frame));
    }
}

TEST(ArrayView, WithoutAWindowInTheBufferTheRowsAreBlack)
{
    array_scene scene;
    load_scene(scene, "array_nowindow.wav", 4, 4096);
    refresh_single_mic(scene.rec, scene.cache, 2);  // the buffer now holds one whole mic
    test_frame frame = make_test_frame(64, 64);
    array_draw(scene.view, scene.rec, scene.cache, scene.array, frame.fb);
    // Rows 0..39 must all be black, since the buffer no longer holds an array window.
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 64; x++)
            ASSERT_EQ(pixel_at(frame.fb, x, y), 0u) << x << ", " << y;
}

TEST(ArrayView, GoldenFrame)
{
    array_scene scene;
    ASSERT_TRUE(load_synthetic_recording(scene.rec, "array_golden.wav", 24, 4000, 20000, 16, scene_sample_word));
    refresh_array_window(scene.rec, scene.cache);
    scene.view.array_gain = 256;  // the whole 16-bit range across the palette
    build_array_lut(scene.array, scene.view.array_gain);
    test_frame frame = make_test_frame(320, 240);
    array_draw(scene.view, scene.rec, scene.cache, scene.array, frame.fb);
    EXPECT_EQ(check_golden_frame(frame.fb, ZIDIRIR_TEST_DATA "/golden/array_view_320x240.png"), "");
}
