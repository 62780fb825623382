#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "app/viewer_state.h"
#include "sources/sample_word.h"
#include "support/golden_frames.h"
#include "support/view_fixtures.h"
#include "views/colours.h"
#include "views/draw.h"
#include "views/spectro_columns.h"
#include "views/spectrogram.h"
#include "views/spectrum_palette.h"
#include "views/text.h"
#include "views/time_axis.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr uint32_t white = 0xFFFFFF;

struct spectro_scene {
    recording rec;
    minmax_cache cache;
    viewer_state view;
    spectro_state state;
    ~spectro_scene() { release_recording(rec); }
};

void load_scene(spectro_scene& scene, const std::string& name, int32_t chans, int32_t num_samples, int32_t rate,
                const sample_word_fn& word, int32_t width, int32_t height)
{
    ASSERT_TRUE(load_synthetic_recording(scene.rec, name, chans, num_samples, rate, 16, word));
    ASSERT_TRUE(minmax_cache_allocate(scene.cache, scene.rec.num_samples));
    ASSERT_TRUE(refresh_single_mic(scene.rec, scene.cache, 0));
    scene.view.view_mode = view_spectrogram;
    scene.view.xdim = width;
    scene.view.ydim = height;
    spectro_init(scene.state, 1);
}

// The time axis stays off the frame when ydim is this low: its ticks end 68 rows above ydim and
// its labels lie above row 0. Tests that look at single pixels use it.
constexpr int32_t no_time_axis_ydim = 40;

// The view as the frame loop lays it out without marks: the image, then the time axis.
void draw(spectro_scene& scene, test_frame& frame)
{
    spectro_draw(scene.view, scene.rec, scene.cache, scene.state, frame.fb);
    draw_time_axis(frame.fb, scene.view, scene.rec);
}

// A sine of `amplitude` (16-bit units) with exactly `cycles` periods per analysis window.
sample_word_fn tone(double cycles, double amplitude)
{
    return [=](int32_t, int32_t s) {
        return sample_word_from_16(static_cast<int32_t>(std::lround(amplitude * std::sin(2 * pi * cycles * s / 1024))));
    };
}

// Deterministic full-band noise, loud enough that no bin is near silence.
int32_t noise_word(int32_t mic, int32_t s)
{
    uint32_t h = static_cast<uint32_t>(s) * 2654435761u ^ static_cast<uint32_t>(mic + 1) * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return sample_word_from_16(static_cast<int32_t>(h % 40000) - 20000);
}

int32_t palette_index_of(uint32_t colour)
{
    const palette_colours& palette = spectrum_palette();
    for (int32_t i = 0; i < spectrum_palette_size; i++)
        if (palette[static_cast<size_t>(i)] == colour)
            return i;
    return -1;
}

// The rows of column x whose pixel is `colour`.
std::set<int32_t> rows_with(const frame_buffer& fb, int32_t x, uint32_t colour)
{
    std::set<int32_t> rows;
    for (int32_t y = 0; y < fb.height; y++)
        if (pixel_at(fb, x, y) == colour)
            rows.insert(y);
    return rows;
}

bool frames_equal(const test_frame& a, const test_frame& b, std::string& where)
{
    for (int32_t y = 0; y < a.fb.height; y++)
        for (int32_t x = 0; x < a.fb.width; x++)
            if (pixel_at(a.fb, x, y) != pixel_at(b.fb, x, y)) {
                char text[32];
                std::snprintf(text, sizeof text, "(%d, %d)", x, y);
                where = text;
                return false;
            }
    return true;
}

}  // namespace

TEST(Spectrogram, LevelFunctionFollowsTheNaturalLogarithm)
{
    // The chord of log2(1 + m) lies at most 0.0861 below it; the offset centres that error,
    // leaving at most 0.043 in log2 units, 0.0299 in natural-log units.
    for (double v = 1e-30; v < 1e30; v *= 1.37)
        EXPECT_NEAR(spectro_log_approx(static_cast<float>(v)), std::log(v), 0.0299) << v;

    // Silence, the edge of the picture's range, and the bit patterns beyond the finite floats.
    EXPECT_EQ(spectro_level_index(0.0f), -2287);
    EXPECT_EQ(spectro_level_index(-0.0f), -2287);
    EXPECT_EQ(spectro_level_index(std::numeric_limits<float>::denorm_min()), -2287);
    EXPECT_GE(spectro_level_index(std::numeric_limits<float>::infinity()), 2300);
    EXPECT_LE(spectro_level_index(std::numeric_limits<float>::quiet_NaN()), spectro_level_max);
    EXPECT_EQ(spectro_level_index(1.0f), 0);  // trunc(26 x 0.0298)
    EXPECT_EQ(spectro_curve_value(0.0f), 1807);
    EXPECT_EQ(spectro_curve_value(1.0f), 399);
}

TEST(Spectrogram, LevelTableFoldsTheOffsetIntoThePalette)
{
    const palette_colours& palette = spectrum_palette();
    uint32_t table[spectro_level_count];
    auto at = [&](int32_t level) { return table[level - spectro_level_min]; };
    spectro_build_level_table(table, 300);
    EXPECT_EQ(at(-2288), palette[0]);
    EXPECT_EQ(at(300), palette[0]);
    EXPECT_EQ(at(301), palette[1]);
    EXPECT_EQ(at(555), palette[255]);
    EXPECT_EQ(at(2326), palette[255]);
    spectro_build_level_table(table, spectro_offset_min);  // silence's level -2287 is already above the low end
    EXPECT_EQ(at(-2287), palette[1]);
    spectro_build_level_table(table, spectro_offset_max);
    EXPECT_EQ(at(2326), palette[0]);
    spectro_build_level_table(table, INT32_MIN);  // any offset, no overflow
    EXPECT_EQ(at(-2288), palette[255]);
}

TEST(Spectrogram, ToneShowsOnItsBinsRowAtItsLevel)
{
    // 300 cycles per window: bin 300, row 212. Amplitude 1000: |X| = 500 x sum of the window
    // (0.54 x 1024, the 2^-16 undone by the sample words), level 26 ln |X|^2.
    const double amplitude = 1000;
    const double magnitude = amplitude / 2 * 0.54 * 1024;
    const int32_t level = static_cast<int32_t>(std::floor(26 * std::log(magnitude * magnitude)));
    spectro_scene scene;
    load_scene(scene, "spectro_tone.wav", 1, 8192, 20000, tone(300, amplitude), 128, 600);
    scene.view.ydim = no_time_axis_ydim;
    scene.view.view_start = 2000;
    scene.view.spectro_offset = level - 128;  // the expected level in the middle of the palette
    test_frame frame = make_test_frame(128, 600);
    draw(scene, frame);
    EXPECT_EQ(scene.view.gain_changed & gain_changed_spectrogram, 0);

    for (int32_t x : {40, 63, 64, 127}) {  // right of the kHz scale
        int32_t brightest = 0, brightest_row = -1;
        for (int32_t y = 0; y < 512; y++) {
            int32_t index = palette_index_of(pixel_at(frame.fb, x, y));
            ASSERT_GE(index, 0) << x << ", " << y;
            if (index > brightest)
                brightest = index, brightest_row = y;
        }
        EXPECT_EQ(brightest_row, 512 - 300) << x;
        EXPECT_NEAR(brightest, 128, 1) << x;  // 26 x the level function's error is under one level
    }

    // The table follows the offset only once bit 1 of gain_changed says so.
    uint32_t before = pixel_at(frame.fb, 50, 212);
    scene.view.spectro_offset += 40;
    draw(scene, frame);
    EXPECT_EQ(pixel_at(frame.fb, 50, 212), before);
    scene.view.gain_changed = gain_changed_array | gain_changed_spectrogram;
    draw(scene, frame);
    EXPECT_EQ(scene.view.gain_changed, gain_changed_array);
    EXPECT_EQ(palette_index_of(pixel_at(frame.fb, 50, 212)), palette_index_of(before) - 40);
}

TEST(Spectrogram, OffsetAtItsEndsLightsEveryPixelOrNone)
{
    spectro_scene scene;
    load_scene(scene, "spectro_ends.wav", 1, 6000, 20000, noise_word, 128, 513);
    scene.view.ydim = no_time_axis_ydim;
    scene.view.view_start = 420;  // columns up to 91 are silent (centre below 512), the rest loud
    test_frame frame = make_test_frame(128, 513);
    const palette_colours& palette = spectrum_palette();
    struct row {
        int32_t offset;
        bool low_end;
    } rows[] = {{spectro_offset_min, false}, {spectro_offset_max, true}};
    for (const row& r : rows) {
        scene.view.spectro_offset = r.offset;
        scene.view.gain_changed |= gain_changed_spectrogram;
        draw(scene, frame);
        for (int32_t y = 0; y < 512; y++)
            for (int32_t x = 40; x < 128; x++)  // right of the kHz labels
                ASSERT_EQ(pixel_at(frame.fb, x, y) == palette[0], r.low_end) << r.offset << ": " << x << ", " << y;
    }
}

TEST(Spectrogram, WindowsOutsideTheRecordingAreSilentAndDrawNoCurve)
{
    // 4096 samples: a window is whole from start 0 (centre 512) to start 3072 (centre 3587,
    // since the start is rounded down to a multiple of 4).
    const uint32_t low_end = spectrum_palette()[0];
    struct row {
        double view_start, samples_per_pixel;
        int32_t first_loud, last_loud;  // columns
    } rows[] = {
        {-100, 4, 153, 255},  // column 153: centre 512
        {3400, 1, 0, 187},    // column 187: centre 3587; 188: start 3076
    };
    for (const row& r : rows) {
        spectro_scene scene;
        load_scene(scene, "spectro_edges.wav", 1, 4096, 20000, noise_word, 256, 700);
        scene.view.ydim = no_time_axis_ydim;
        scene.view.view_start = r.view_start;
        scene.view.samples_per_pixel = r.samples_per_pixel;
        test_frame frame = make_test_frame(256, 700);
        draw(scene, frame);
        for (int32_t x = 40; x < 256; x++) {  // right of the kHz labels
            bool loud = x >= r.first_loud && x <= r.last_loud;
            std::set<int32_t> curve_rows = rows_with(frame.fb, x, white);
            for (int32_t y = 0; y < 512; y++)
                ASSERT_EQ(pixel_at(frame.fb, x, y) == low_end, !loud) << r.view_start << ": " << x << ", " << y;
            if (loud) {
                // Noise of RMS 11547: E = 11547^2 x 406.9 (the window's sum of squares), curve 4.
                ASSERT_EQ(curve_rows.size(), 1u) << x;
                EXPECT_NEAR(*curve_rows.begin(), 513 + 4, 2) << x;
            } else {
                EXPECT_TRUE(curve_rows.empty()) << x;
            }
        }
        EXPECT_TRUE(padding_untouched(frame));
    }
}

TEST(Spectrogram, EnergyCurveSitsAt400Minus16LnE)
{
    // A constant v (16-bit units) gives E = v^2 x 406.94, the window's sum of squares times
    // 2^32 undone. The level function's error (0.0299) moves the curve by under half a row.
    struct row {
        int32_t value;
        int32_t curve_row;  // 513 + trunc(400 - 16 ln E)
    } rows[] = {{32767, 513 - 28}, {100, 513 + 156}, {-3, 513 + 268}};
    for (const row& r : rows) {
        spectro_scene scene;
        load_scene(scene, "spectro_curve.wav", 1, 3000, 20000, [&](int32_t, int32_t) { return sample_word_from_16(r.value); },
                   64, 800);
        scene.view.ydim = no_time_axis_ydim;
        scene.view.view_start = 600;
        test_frame frame = make_test_frame(64, 800);
        draw(scene, frame);
        double energy = static_cast<double>(r.value) * r.value * 1024 * (0.54 * 0.54 + 0.46 * 0.46 / 2);
        ASSERT_NEAR(513 + 400 - 16 * std::log(energy), r.curve_row, 1);
        for (int32_t x = 40; x < 64; x++)
            EXPECT_EQ(rows_with(frame.fb, x, white), std::set<int32_t>{r.curve_row}) << r.value << ": " << x;
    }
}

TEST(Spectrogram, NarrowFrameDrawsOnlyTheFillAndTheKhzScale)
{
    struct row {
        int32_t sample_rate;
        std::vector<int32_t> label_rows;  // of 1 kHz, 2 kHz, ...
    } rows[] = {
        {16000, {448, 384, 320, 256, 192, 128, 64, 0}},
        {20000, {461, 410, 359, 308, 256, 205, 154, 103, 52, 0}},
        {2000, {0}},
        {1999, {}},
    };
    for (const row& r : rows) {
        spectro_scene scene;
        load_scene(scene, "spectro_narrow.wav", 1, 5000, r.sample_rate, noise_word, 63, 600);
        scene.view.ydim = no_time_axis_ydim;
        scene.view.view_start = 2000;
        test_frame frame = make_test_frame(63, 600);
        draw(scene, frame);

        // Black everywhere, a line over columns 0 .. 7 and the label for each kHz.
        test_frame want = make_test_frame(63, 600);
        clear_rows(want.fb, 0, 600);
        int32_t khz = 1;
        for (int32_t y : r.label_rows) {
            draw_hline(want.fb, 0, 8, y, white);
            draw_text(want.fb, 10, y - 3, white, -1, "%dkHz", khz++);
        }
        std::string where;
        EXPECT_TRUE(frames_equal(frame, want, where)) << r.sample_rate << " Hz, first difference at " << where;
        EXPECT_TRUE(padding_untouched(frame));
    }
}

TEST(Spectrogram, ShortFramePaintsTheTopBinsOnly)
{
    // Rows 0 .. 299 of a 300-row frame are rows 0 .. 299 of a tall one (bins 512 .. 213), and
    // nothing is written below row 299.
    spectro_scene scene;
    load_scene(scene, "spectro_short.wav", 1, 20000, 20000, noise_word, 100, 700);
    scene.view.ydim = no_time_axis_ydim;
    scene.view.view_start = 3000;
    test_frame tall = make_test_frame(100, 700);
    draw(scene, tall);
    test_frame short_frame = make_test_frame(100, 700);
    short_frame.fb.height = 300;
    draw(scene, short_frame);
    for (int32_t y = 0; y < 700; y++)
        for (int32_t x = 0; x < 100; x++)
            ASSERT_EQ(pixel_at(short_frame.fb, x, y), y < 300 ? pixel_at(tall.fb, x, y) : test_frame_fill) << x << ", " << y;
    // Columns 64 .. 99 are beyond the last batch of 64: background.
    EXPECT_EQ(pixel_at(short_frame.fb, 64, 150), 0u);
    EXPECT_NE(pixel_at(short_frame.fb, 63, 150), 0u);
}

TEST(Spectrogram, ExtremePositionsDrawSilenceWithoutOverflow)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        double samples_per_pixel, view_start;
    } rows[] = {
        {1, 1e300}, {1, -1e300}, {1e300, 0}, {inf, 0}, {nan, nan}, {1, 9.2e18}, {2147483648.0, -9.2e18}, {1, -inf},
    };
    const uint32_t low_end = spectrum_palette()[0];
    spectro_scene scene;
    load_scene(scene, "spectro_extreme.wav", 1, 3000, 20000, noise_word, 128, 300);
    spectro_init(scene.state, 2);  // the reusing path, with a worker
    scene.view.ydim = no_time_axis_ydim;
    for (const row& r : rows) {
        scene.view.samples_per_pixel = r.samples_per_pixel;
        scene.view.view_start = r.view_start;
        test_frame frame = make_test_frame(128, 300);
        draw(scene, frame);
        for (int32_t y = 0; y < 300; y++)
            for (int32_t x = 40; x < 128; x++)
                ASSERT_EQ(pixel_at(frame.fb, x, y), low_end) << r.samples_per_pixel << " " << r.view_start;
        EXPECT_TRUE(padding_untouched(frame));
    }
}

TEST(Spectrogram, GoldenChirp)
{
    spectro_scene scene;
    load_scene(scene, "spectro_golden.wav", 1, 30000, 20000, scene_sample_word, 320, 640);
    scene.view.samples_per_pixel = 30000.0 / 320;
    scene.view.spectro_offset = 480;  // darker than at start, so the palette's whole range shows
    test_frame frame = make_test_frame(320, 640);
    draw(scene, frame);
    EXPECT_EQ(check_golden_frame(frame.fb, ZIDIRIR_TEST_DATA "/golden/spectrogram_chirp_320x640.png"), "");
    EXPECT_TRUE(padding_untouched(frame));
}

// Columns through the 8-lane windowing, transform and levels against the 4-lane ones (forced
// through the test hooks): the same level entries and curve, bit for bit, over windows from
// silence to full scale, dense noise to lone clicks.
TEST(Spectrogram, EightLaneColumnsMatchFourLaneOnes)
{
    auto state = std::make_unique<spectro_state>();
    spectro_init(*state, 1);
    spectro_scratch wide, narrow;
    real_fft(wide.plan, wide.frame, wide.re, wide.im, spectro_fft_log2, 0);
    real_fft(narrow.plan, narrow.frame, narrow.re, narrow.im, spectro_fft_log2, 0);
    narrow.plan.lanes = 4;
    narrow.four_lanes = true;
    std::mt19937 rng(99);
    std::vector<int32_t> samples(spectro_fft_size);
    for (int32_t t = 0; t < 400; t++) {
        const int32_t bits = 1 + t % 16;  // peak amplitude 2^bits - 1 in 16-bit units
        const bool sparse = t % 3 == 0;
        for (int32_t& s : samples) {
            int32_t v = static_cast<int32_t>(rng() % (2u << bits)) - (1 << bits);
            s = sparse && rng() % 50 ? 0 : sample_word_from_16(std::clamp(v, -32768, 32767));
        }
        uint16_t got[spectro_slot_floats], want[spectro_slot_floats];
        int32_t got_curve = 0, want_curve = 0;
        spectro_transform_column(state->window, samples.data(), spectro_fft_size, 0, wide, got, got_curve);
        spectro_transform_column(state->window, samples.data(), spectro_fft_size, 0, narrow, want, want_curve);
        ASSERT_EQ(std::memcmp(got, want, sizeof(uint16_t) * spectro_bins), 0) << "window " << t;
        ASSERT_EQ(got_curve, want_curve) << "window " << t;
    }
    EXPECT_EQ(wide.transforms, 400);
}

// The reusing, threaded path against every column transformed on one thread, frame by frame
// through scrolling, zooming, mic changes, brightness, resizing and refilled samples.
TEST(Spectrogram, ReuseAndThreadsKeepEveryPixel)
{
    spectro_scene scene;
    load_scene(scene, "spectro_identity.wav", 2, 40000, 20000, scene_sample_word, 320, 600);
    spectro_state& reference = scene.state;
    reference.recompute_every_column = true;
    spectro_state fast;
    spectro_init(fast, 3);
    ASSERT_EQ(spectro_thread_count(fast), 3);
    viewer_state& view = scene.view;
    view.samples_per_pixel = 100;
    view.view_start = 5000;
    int32_t width = 320, height = 600;

    auto step = [&](const std::string& name) {
        test_frame want = make_test_frame(width, height), got = make_test_frame(width, height);
        viewer_state view_reference = view, view_fast = view;
        spectro_draw(view_reference, scene.rec, scene.cache, reference, want.fb);
        spectro_draw(view_fast, scene.rec, scene.cache, fast, got.fb);
        view.gain_changed = view_fast.gain_changed;
        std::string where;
        EXPECT_TRUE(frames_equal(want, got, where)) << name << ": first difference at " << where;
        EXPECT_TRUE(padding_untouched(got)) << name;
        return fast.columns_transformed;
    };

    // Centres 5000, 5100, ... 36900: every window whole.
    EXPECT_EQ(step("first"), 320);
    EXPECT_EQ(step("unchanged"), 0);
    view.view_start += 7 * 100;
    EXPECT_EQ(step("pan by 7 columns"), 7);
    // Centres -700 .. 31200: columns 0 .. 12 start before sample 0, 64 .. 319 are known.
    view.view_start -= 64 * 100;
    EXPECT_EQ(step("pan back by 64 columns"), 64 - 13);
    view.view_start += 333.3;
    step("pan by a fraction");
    view.samples_per_pixel = 0.7;
    view.view_start = 12345.6;
    EXPECT_LE(step("zoomed in"), 60);  // 224 samples: one transform per start, a multiple of 4
    view.samples_per_pixel = 3;
    view.view_start = -400;
    step("zoomed in at the start");
    view.samples_per_pixel = 400;
    view.view_start = -1000;
    step("zoomed out past the end");
    view.spectro_offset = -100;
    view.gain_changed |= gain_changed_spectrogram;
    EXPECT_EQ(step("brighter"), 0);

    for (int32_t mic : {1, 0}) {
        view.cur_mic = mic;
        ASSERT_TRUE(refresh_single_mic(scene.rec, scene.cache, mic));
        spectro_samples_changed(reference);
        spectro_samples_changed(fast);
        EXPECT_GT(step("mic " + std::to_string(mic)), 0);
    }

    width = 200, height = 300;
    view.samples_per_pixel = 64;
    view.view_start = 5000;
    step("resized");
    for (int32_t s = 10000; s < 30000; s++)  // a refill that keeps the buffer and the mic
        scene.rec.sample_buffer[s] = scene.rec.sample_buffer[s] / 3;
    spectro_samples_changed(reference);
    spectro_samples_changed(fast);
    EXPECT_GT(step("refilled"), 0);
}
