#include "app/held_keys.h"

#include <algorithm>
#include <cmath>

#include "app/app_records.h"

static bool held(const input_records& input, int32_t code)
{
    return input.key_down[code] & 1;
}

// True once per key-down message: the entry is cleared, so only the system's auto-repeat
// makes the key act again.
static bool take_one_shot(input_records& input, int32_t code)
{
    if (!held(input, code))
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
        if (!held(app.input, keys[i].code)) {
            next = 0;
            continue;
        }
        if (next == 0)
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
    double speed = (1 + 3 * held(input, key_left_shift)) * (1 + 3 * held(input, key_right_shift));
    double step = view.frame_time * view.samples_per_pixel * scroll_columns_per_second * speed;
    if (held(input, key_left))
        view.view_start -= step;
    if (held(input, key_right))
        view.view_start += step;
    bool ctrl = input.modifier_bits & modifier_ctrl;
    if (held(input, key_home)) {
        if (ctrl)
            view.cur_mic = 0;
        else
            view.view_start = 0;
    }
    if (held(input, key_end)) {
        if (ctrl)
            view.cur_mic = app.rec.chans - 1;
        else
            view.view_start = app.rec.num_samples - view.xdim * view.samples_per_pixel;
    }
}

static void apply_brightness_keys(app_records& app)
{
    viewer_state& view = app.view;
    const bool minus = held(app.input, key_keypad_minus), plus = held(app.input, key_keypad_plus);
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
        int64_t offset = view.spectro_offset;
        const double change = view.frame_time * scroll_columns_per_second;
        if (minus)
            offset += static_cast<int64_t>(std::clamp(change, -1e9, 1e9));
        if (plus)
            offset -= static_cast<int64_t>(std::clamp(change, -1e9, 1e9));
        view.spectro_offset = static_cast<int32_t>(std::clamp<int64_t>(offset, spectro_offset_min, spectro_offset_max));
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
    if (held(input, key_enter) || held(input, key_keypad_enter)) {
        input.key_down[key_enter] = input.key_down[key_keypad_enter] = 0;
        // Enter alternates between the Oscilloscope and Spectrogram views.
        if (held(input, key_left_shift) || held(input, key_right_shift))
            view.view_mode = view.view_mode - 1 < 1 ? view_spectrogram : view.view_mode - 1;
        else
            view.view_mode = view.view_mode + 1 > 2 ? view_oscilloscope : view.view_mode + 1;
    }
}

void apply_held_keys(app_records& app, double now)
{
    const bool mark_selected = mark_handle_valid(app.marks, app.marks.hover_handle) && app.marks.hover_is_edge == 0;
    apply_rate_keys(app);
    apply_mic_keys(app, now);
    apply_scroll_keys(app);
    if (!mark_selected) {
        apply_brightness_keys(app);
        if (take_one_shot(app.input, key_z))
            app.view.zoom_lock ^= 1;
    }
    apply_view_keys(app);
}
