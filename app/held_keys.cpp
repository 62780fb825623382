#include "app/held_keys.h"

#include <algorithm>
#include <cmath>

#include "app/app_records.h"

// True once per key-down message, even for a tap released before this frame: the entry is
// cleared, so only the system's auto-repeat makes the key act again.
static bool take_one_shot(input_records& input, int32_t code)
{
    if (!key_active(input, code))
        return false;
    input.key_down[code] = 0;
    return true;
}

static void apply_rate_keys(app_records& app)
{
    // A rate key waits while a mark is hovered (its digits are then typed into names).
    if (mark_handle_valid(app.marks, app.marks.hover_handle))
        return;
    int32_t& rate = app.rec.sample_rate;
    if (take_one_shot(app.input, key_1))
        rate = 16000;
    if (take_one_shot(app.input, key_2))
        rate = 20000;
    if (take_one_shot(app.input, key_3))
        rate = std::max(rate - sample_rate_step, sample_rate_min);
    if (take_one_shot(app.input, key_4))
        rate = std::min(rate + sample_rate_step, sample_rate_max);
}

static void apply_mic_keys(app_records& app, double now)
{
    struct mic_key {
        int32_t code;
        int32_t step;
    };
    static constexpr mic_key keys[4] = {{key_up, -1}, {key_down, 1}, {key_page_up, -16}, {key_page_down, 16}};
    for (int i = 0; i < 4; i++) {
        double& next = app.keys.next_step[i];
        if (!key_active(app.input, keys[i].code)) {
            next = 0;
            continue;
        }
        if (!key_held(app.input, keys[i].code))
            next = 0;  // tapped since the last frame: one step, and the next tap steps again
        else if (next == 0)
            next = now + key_repeat_delay;
        else if (now > next)
            next = now + key_repeat_interval;
        else
            continue;
        app.view.cur_mic = std::clamp(app.view.cur_mic + keys[i].step, 0, app.rec.chans - 1);
    }
}

static void apply_scroll_keys(app_records& app)
{
    viewer_state& view = app.view;
    const input_records& input = app.input;
    // Shift scrolls faster: 4 times with one Shift key, 16 with both.
    double speed = (1 + 3 * key_held(input, key_left_shift)) * (1 + 3 * key_held(input, key_right_shift));
    double step = view.frame_time * view.samples_per_pixel * scroll_columns_per_second * speed;
    // Scrolling lasts as long as the key is held, so a tap between frames scrolls nothing.
    if (key_held(input, key_left))
        view.view_start -= step;
    if (key_held(input, key_right))
        view.view_start += step;
    bool ctrl = input.modifier_bits & modifier_ctrl;
    if (key_active(input, key_home)) {
        if (ctrl)
            view.cur_mic = 0;
        else
            view.view_start = 0;
    }
    if (key_active(input, key_end)) {
        if (ctrl)
            view.cur_mic = app.rec.chans - 1;
        else
            view.view_start = app.rec.num_samples - view.xdim * view.samples_per_pixel;
    }
}

static void apply_brightness_keys(app_records& app)
{
    viewer_state& view = app.view;
    const bool minus = key_active(app.input, key_keypad_minus), plus = key_active(app.input, key_keypad_plus);
    if (view.view_mode == view_array) {
        int64_t gain = view.array_gain;
        if (minus)
            gain = gain * 31 < 8224 ? array_gain_min : (gain * 31) >> 5;
        if (plus)
            gain = gain * 33 > 0x1FFFFFFF ? array_gain_max : (gain * 33) >> 5;
        if (minus || plus) {
            view.array_gain = static_cast<int32_t>(gain);
            view.gain_changed |= gain_changed_array;
        }
    } else if (view.view_mode == view_spectrogram && (minus || plus)) {
        // The sum is truncated, as for the wheel: at a high frame rate each step is below one,
        // and truncating the step alone would make the keys do nothing.
        double offset = view.spectro_offset;
        const double change = view.frame_time * scroll_columns_per_second;
        if (minus)
            offset = std::trunc(offset + change);
        if (plus)
            offset = std::trunc(offset - change);
        view.spectro_offset = static_cast<int32_t>(std::clamp<double>(offset, spectro_offset_min, spectro_offset_max));
        view.gain_changed |= gain_changed_spectrogram;
    }
}

static void apply_view_keys(app_records& app)
{
    viewer_state& view = app.view;
    input_records& input = app.input;
    if (take_one_shot(input, key_f2))
        view.view_mode = view_array;
    if (take_one_shot(input, key_f3))
        view.view_mode = view_oscilloscope;
    if (take_one_shot(input, key_f4))
        view.view_mode = view_spectrogram;
    if (key_active(input, key_enter) || key_active(input, key_keypad_enter)) {
        input.key_down[key_enter] = input.key_down[key_keypad_enter] = 0;
        // Enter alternates between the Oscilloscope and Spectrogram views.
        if (key_held(input, key_left_shift) || key_held(input, key_right_shift))
            view.view_mode = view.view_mode - 1 < 1 ? view_spectrogram : view.view_mode - 1;
        else
            view.view_mode = view.view_mode + 1 > 2 ? view_oscilloscope : view.view_mode + 1;
    }
}

// Insert, Delete and P.
static void apply_mark_keys(app_records& app)
{
    input_records& input = app.input;
    if (take_one_shot(input, key_insert))
        marks_insert(app.marks, app.view.cursor_sample, app.view.cur_mic);
    if (take_one_shot(input, key_delete))
        marks_delete(app.marks);
    if (take_one_shot(input, key_p))
        app.view.play_paused = !app.view.play_paused;
}

void apply_held_keys(app_records& app, double now)
{
    // While a name is edited its typed keys must not also act (the rate keys wait anyway).
    const bool name_edited = mark_selected(app.marks);
    apply_rate_keys(app);
    apply_mic_keys(app, now);
    apply_scroll_keys(app);
    if (!name_edited) {
        apply_brightness_keys(app);
        if (take_one_shot(app.input, key_z))
            app.view.zoom_lock ^= 1;
    }
    if (take_one_shot(app.input, key_f1))
        app.view.show_help = app.view.show_help <= 0 ? 1 : 0;
    apply_view_keys(app);
    apply_mark_keys(app);
}
