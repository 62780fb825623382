/*
 * Checks apply_held_keys, which acts on the keys marked down in app->input.key_down at a given
 * time: stepping through mics with a repeat delay, the sample-rate and view keys, brightness,
 * scrolling, Home and End, and the zoom lock. The fixture sets up 449 mics, 100000 samples and an
 * 800-column window at 10 samples per pixel. press and release write key_down directly, without
 * events. One-shot keys show that they acted by clearing their key_down entry, while held keys
 * stay down and act again on later calls.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/app_records.h"
#include "app/held_keys.h"

struct held_keys : ::testing::Test {
    std::unique_ptr<app_records> app = std::make_unique<app_records>();
    void SetUp() override
    {
        // 449 mics make 448 the last one; 800 columns at 10 samples per pixel show 8000 samples.
        app->rec.chans = 449;
        app->rec.num_samples = 100000;
        app->view.xdim = 800;
        app->view.samples_per_pixel = 10;
    }
    void press(int32_t code) { app->input.key_down[code] = 1; }
    void release(int32_t code) { app->input.key_down[code] = 0; }
};

TEST_F(held_keys, UpRepeatsAfterAThirdOfASecondThenThirtyTimesASecond)
{
    app->view.cur_mic = 10;
    press(key_up);
    struct step {
        double now;
        int32_t mic;
    } steps[] = {{1.0, 9}, {1.2, 9}, {1.3, 9}, {1.34, 8}, {1.36, 8}, {1.38, 7}, {1.42, 6}};
    for (const step& s : steps) {
        apply_held_keys(*app, s.now);
        EXPECT_EQ(app->view.cur_mic, s.mic) << s.now;
    }
    release(key_up);
    // A call with the key up ends the held state, so the press at 1.51 counts as a new one.
    apply_held_keys(*app, 1.5);
    press(key_up);
    apply_held_keys(*app, 1.51);  // a new press steps at once again
    EXPECT_EQ(app->view.cur_mic, 5);
}

TEST_F(held_keys, MicStepsStopAtTheEnds)
{
    struct row {
        int32_t key, from, to;
    } rows[] = {{key_page_down, 440, 448}, {key_page_up, 5, 0}, {key_down, 448, 448}, {key_up, 0, 0}};
    for (const row& r : rows) {
        // Resetting the repeat state makes each row's press a fresh one, which acts at once.
        app->keys = key_repeat_state{};
        app->view.cur_mic = r.from;
        press(r.key);
        apply_held_keys(*app, 1.0);
        release(r.key);
        EXPECT_EQ(app->view.cur_mic, r.to) << r.key << " from " << r.from;
    }
}

TEST_F(held_keys, RateKeysAreOneShotAndLimited)
{
    struct row {
        int32_t key, from, to;
    } rows[] = {{key_1, 44100, 16000}, {key_2, 8000, 20000}, {key_3, 3000, 2000}, {key_3, 2000, 2000},
                {key_4, 47000, 48000}, {key_4, 48000, 48000}};
    for (const row& r : rows) {
        app->rec.sample_rate = r.from;
        press(r.key);
        apply_held_keys(*app, 1.0);
        EXPECT_EQ(app->rec.sample_rate, r.to);
        EXPECT_EQ(app->input.key_down[r.key], 0);  // acts once per key-down message
    }
}

TEST_F(held_keys, RateKeyWaitsWhileAMarkIsHovered)
{
    // One mark, with its end edge (handle 1) hovered.
    app->marks.marks.reset(new mark[1]);
    app->marks.mark_count = 1;
    app->marks.hover_handle = 1;
    app->rec.sample_rate = 20000;
    press(key_4);
    // While the edge is hovered the key neither acts nor is cleared, so it acts on the first call
    // after the hover ends: 20000 → 22000.
    apply_held_keys(*app, 1.0);
    EXPECT_EQ(app->rec.sample_rate, 20000);
    EXPECT_EQ(app->input.key_down[key_4], 1);
    app->marks.hover_handle = -1;
    apply_held_keys(*app, 1.1);
    EXPECT_EQ(app->rec.sample_rate, 22000);
}

TEST_F(held_keys, ViewKeys)
{
    struct row {
        int32_t from;
        int32_t key;
        bool shift;
        int32_t to;
    } rows[] = {
        {view_spectrogram, key_f2, false, view_array},       {view_array, key_f3, false, view_oscilloscope},
        {view_array, key_f4, false, view_spectrogram},       {view_array, key_enter, false, view_oscilloscope},
        {view_array, key_enter, true, view_spectrogram},     {view_oscilloscope, key_enter, false, view_spectrogram},
        {view_spectrogram, key_keypad_enter, false, view_oscilloscope},
        {view_oscilloscope, key_enter, true, view_spectrogram},
    };
    for (const row& r : rows) {
        app->view.view_mode = r.from;
        press(r.key);
        if (r.shift)
            press(key_right_shift);
        apply_held_keys(*app, 1.0);
        // Right Shift is released after each row so that it does not reach the next one.
        release(key_right_shift);
        EXPECT_EQ(app->view.view_mode, r.to) << r.from << " key " << r.key;
        EXPECT_EQ(app->input.key_down[r.key], 0);
    }
}

TEST_F(held_keys, BrightnessOfTheArrayView)
{
    app->view.view_mode = view_array;
    struct row {
        int32_t key, from, to;
    } rows[] = {{key_keypad_minus, 12288, 11904}, {key_keypad_minus, 265, 256}, {key_keypad_plus, 12288, 12672},
                {key_keypad_plus, 16270000, 16777216}};
    for (const row& r : rows) {
        app->view.array_gain = r.from;
        app->view.gain_changed = 0;
        press(r.key);
        apply_held_keys(*app, 1.0);
        release(r.key);
        EXPECT_EQ(app->view.array_gain, r.to) << r.from;
        EXPECT_EQ(app->view.gain_changed, gain_changed_array);
    }
}

TEST_F(held_keys, BrightnessOfTheSpectrogramFollowsFrameTime)
{
    app->view.view_mode = view_spectrogram;
    // At half a second per frame a press moves the offset by 256 × 0.5 = 128: minus raises 300 to
    // 428, while plus from −2200 stops at −2288 instead of reaching −2328.
    app->view.frame_time = 0.5;
    app->view.spectro_offset = 300;
    press(key_keypad_minus);
    apply_held_keys(*app, 1.0);
    EXPECT_EQ(app->view.spectro_offset, 428);
    release(key_keypad_minus);
    app->view.spectro_offset = -2200;
    press(key_keypad_plus);
    apply_held_keys(*app, 1.0);
    EXPECT_EQ(app->view.spectro_offset, -2288);
    EXPECT_EQ(app->view.gain_changed & gain_changed_spectrogram, gain_changed_spectrogram);
}

TEST_F(held_keys, SpectrogramBrightnessKeysTruncateTheSumNotTheStep)
{
    // At 60 frames a second a step is 4.27: truncating the step alone would give 296 and 304.
    app->view.view_mode = view_spectrogram;
    app->view.frame_time = 1.0 / 60;
    struct row {
        int32_t key, from, to;
    } rows[] = {{key_keypad_plus, 300, 295}, {key_keypad_minus, -300, -295}, {key_keypad_minus, 300, 304}};
    for (const row& r : rows) {
        app->view.spectro_offset = r.from;
        press(r.key);
        apply_held_keys(*app, 1.0);
        release(r.key);
        EXPECT_EQ(app->view.spectro_offset, r.to) << r.key << " from " << r.from;
    }
    // Above 256 frames a second a step is below 1 and still moves the offset down.
    app->view.frame_time = 1.0 / 500;
    app->view.spectro_offset = 300;
    press(key_keypad_plus);
    apply_held_keys(*app, 1.0);
    // 256 / 500 = 0.512, and 300 − 0.512 = 299.49 truncates to 299.
    EXPECT_EQ(app->view.spectro_offset, 299);
}

TEST_F(held_keys, ScrollingAndTheEnds)
{
    // At 0.1 s per frame and 10 samples per pixel, Right scrolls 0.1 × 10 × 256 = 256 samples;
    // with Shift it scrolls 1024.
    app->view.frame_time = 0.1;
    app->view.view_start = 5000;
    press(key_right);
    apply_held_keys(*app, 1.0);
    EXPECT_DOUBLE_EQ(app->view.view_start, 5000 + 0.1 * 10 * 256);
    press(key_left_shift);  // four times as fast
    apply_held_keys(*app, 1.0);
    EXPECT_DOUBLE_EQ(app->view.view_start, 5256 + 4 * 256);
    release(key_right);
    release(key_left_shift);
    press(key_end);
    apply_held_keys(*app, 1.0);
    // End leaves the last 8000 samples in view: 100000 − 800 × 10.
    EXPECT_DOUBLE_EQ(app->view.view_start, 100000 - 800 * 10);
    release(key_end);
    press(key_home);
    apply_held_keys(*app, 1.0);
    EXPECT_DOUBLE_EQ(app->view.view_start, 0);
    // With Left Ctrl held, Home and End jump to the first and last mic.
    app->input.modifier_bits = modifier_left_ctrl;
    app->view.cur_mic = 7;
    apply_held_keys(*app, 1.0);
    EXPECT_EQ(app->view.cur_mic, 0);
    release(key_home);
    press(key_end);
    apply_held_keys(*app, 1.0);
    EXPECT_EQ(app->view.cur_mic, 448);
}

TEST_F(held_keys, ZoomLockTogglesOnceUnlessAMarkIsSelected)
{
    press(key_z);
    // Two calls with Z held toggle the lock only once, from 0 to 1.
    apply_held_keys(*app, 1.0);
    apply_held_keys(*app, 1.1);
    EXPECT_EQ(app->view.zoom_lock, 1);
    app->marks.marks.reset(new mark[1]);
    app->marks.mark_count = 1;
    app->marks.hover_handle = 0;  // the whole mark: its name is being typed
    press(key_z);
    // With a mark's body hovered, Z goes into its name, and the lock stays at 1.
    apply_held_keys(*app, 1.2);
    EXPECT_EQ(app->view.zoom_lock, 1);
}
