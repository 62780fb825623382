#include "app/frame_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/commands.h"
#include "app/held_keys.h"
#include "audio/playback.h"
#include "audio/sound_output.h"
#include "views/array_view.h"
#include "views/colours.h"
#include "views/frame_buffer.h"
#include "views/oscilloscope.h"
#include "views/overlays.h"
#include "views/spectrogram.h"
#include "views/text.h"
#include "views/time_axis.h"

int32_t sample_at_column(const viewer_state& view, int32_t x, int32_t num_samples)
{
    double sample = x * view.samples_per_pixel + view.view_start;
    // Limited in double first: the product may be far outside 32 bits (or NaN, which takes 0).
    if (!(sample > 0))
        return 0;
    if (sample >= num_samples)
        return num_samples;
    return static_cast<int32_t>(sample);
}

void zoom_and_pan(viewer_state& view, int32_t x, int32_t y)
{
    // The factor is a 32-bit float, so zoom steps are those of the original arithmetic.
    float factor = 1.0f + static_cast<float>(y - view.previous_mouse_y) * zoom_per_pixel;
    double old_spp = view.samples_per_pixel;
    double new_spp = std::min(factor * old_spp, max_samples_per_pixel);
    if (new_spp < 1)
        new_spp = 1;  // exactly 1, not 1 / old_spp rounded to float and back
    // Keeps the sample under x where it is, then pans by the horizontal motion in new pixels.
    view.view_start += (old_spp - new_spp) * x + (x - view.previous_mouse_x) * new_spp;
    view.samples_per_pixel = new_spp;
}

void apply_wheel(viewer_state& view, int32_t wheel)
{
    if (wheel == 0)
        return;
    if (view.view_mode == view_array) {
        int64_t gain = (static_cast<int64_t>(view.array_gain) * ((static_cast<int64_t>(wheel) + 1024) * 64)) >> 16;
        view.array_gain = static_cast<int32_t>(std::clamp<int64_t>(gain, array_gain_min, array_gain_max));
        view.gain_changed |= gain_changed_array;
    } else if (view.view_mode == view_spectrogram) {
        double offset = view.spectro_offset - wheel * 0.125;
        view.spectro_offset = static_cast<int32_t>(std::clamp<double>(offset, spectro_offset_min, spectro_offset_max));
        view.gain_changed |= gain_changed_spectrogram;
    }
}

cursor_shape cursor_shape_for(const marks_state& marks)
{
    bool hovered = mark_handle_valid(marks, marks.hover_handle);
    if ((hovered && marks.hover_is_edge == 1) || mark_handle_valid(marks, marks.drag_handle))
        return cursor_shape::we_size;
    if (hovered)
        return cursor_shape::arrow;
    return cursor_shape::own;
}

static void follow_mouse(app_records& app)
{
    viewer_state& view = app.view;
    input_records& input = app.input;
    if (input.mouse_buttons & mouse_button_right) {
        if (!view.cursor_hidden) {
            cursor_show(false);
            view.cursor_hidden = 1;
        }
        if (input.mouse_x != view.previous_mouse_x || input.mouse_y != view.previous_mouse_y) {
            zoom_and_pan(view, input.mouse_x, input.mouse_y);
            // The pointer goes back where it was, so it does not wander while dragging.
            mouse_set_position(view.previous_mouse_x, view.previous_mouse_y);
            input.mouse_x = view.previous_mouse_x;
            input.mouse_y = view.previous_mouse_y;
        }
        return;
    }
    if (view.cursor_hidden) {
        cursor_show(true);
        view.cursor_hidden = 0;
    }
    if (view.view_mode == view_array)
        view.cur_mic = array_mic_at_row(input.mouse_y, view.ydim, app.rec.chans);
}

// The samples the current view reads: the whole current mic for the Oscilloscope and
// Spectrogram views, a window of every mic for the Array view.
static void prepare_view_samples(app_records& app)
{
    bool refilled = false;
    if (app.view.view_mode == view_array) {
        if (array_window_needs_refresh(app.cache, app.rec.num_samples))
            refilled = refresh_array_window(app.rec, app.cache);
    } else if (single_mic_needs_refresh(app.cache, app.view.cur_mic)) {
        // A whole-mic fetch can take a while: the ring would replay its last chunks meanwhile.
        sound_pause_output();
        refilled = refresh_single_mic(app.rec, app.cache, app.view.cur_mic);
        sound_resume_output();
    }
    // The spectrogram reuses columns of earlier frames only while the samples stay the same.
    if (refilled)
        spectro_samples_changed(app.spectro);
}

// While the mic-major store builds, how far it has come, under the title.
static void draw_mic_store_progress(frame_buffer& fb, const recording& rec)
{
    if (!rec.store || mic_store_status(*rec.store) != mic_store_state::building || rec.store->num_samples <= 0)
        return;
    const int64_t percent = rec.store->frames_ready.load(std::memory_order_relaxed) * 100 / rec.store->num_samples;
    draw_text(fb, (fb.width >> 1) - 3 * 22, 10, view_colours[colour_status], text_transparent,
              "Indexing mics... %3d%%", static_cast<int32_t>(percent));
}

// The current view, then what lies over it, in this order: the view's image; over the
// Oscilloscope and Spectrogram views the playback line, the time axis, the marks, the
// Oscilloscope view's sample listing and the hovered mark's texts; then the status line, help,
// frame rate and title over every view.
static void draw_frame(app_records& app, frame_buffer& fb)
{
    viewer_state& view = app.view;
    array_update_lut(view, app.array);
    if (view.view_mode == view_array) {
        array_draw(view, app.rec, app.cache, app.array, fb);
    } else {
        const int64_t anchor = listing_anchor(view, app.marks, app.input.mouse_x);
        if (view.view_mode == view_oscilloscope)
            osc_draw(view, app.rec, app.cache, app.input.mouse_x, anchor, app.osc, fb);
        else
            spectro_draw(view, app.rec, app.cache, app.spectro, fb);
        draw_playback_line(fb, view, app.playback.play_pos, app.playback.play_end, playback_dash_white(view.dash_random));
        draw_time_axis(fb, view, app.rec);
        draw_marks(fb, view, app.marks, view.previous_time);
        if (view.view_mode == view_oscilloscope)
            osc_draw_listing(fb, app.rec, app.cache, anchor);
        draw_hovered_mark_texts(fb, app.marks);
    }
    draw_status_overlays(fb, view, app.rec, app.cache);
    draw_mic_store_progress(fb, app.rec);
}

bool run_frame(app_records& app)
{
    viewer_state& view = app.view;
    input_records& input = app.input;

    if (platform_pump(input, view.xdim, view.ydim))
        return false;
    if (input.close_requested) {
        // The title-bar button asks about changed marks just as Esc does.
        input.close_requested = false;
        ask_save_marks(app);
        return false;
    }
    sound_pump(app.playback, view.play_paused);

    mouse_position(input.mouse_x, input.mouse_y);
    view.cursor_sample = sample_at_column(view, input.mouse_x, app.rec.num_samples);

    double now = clock_seconds();
    view.frame_time = now - view.previous_time;
    view.previous_time = now;

    const bool left_held = input.mouse_buttons & mouse_button_left;
    const bool left_pressed = left_held && !(view.previous_buttons & mouse_button_left);
    if (!left_held)
        marks_hover(app.marks, view, input.mouse_x, input.mouse_y);

    follow_mouse(app);

    bool inside = input.mouse_x >= 0 && input.mouse_x < view.xdim && input.mouse_y >= 0 && input.mouse_y < view.ydim;
    if (inside)
        cursor_set_shape(cursor_shape_for(app.marks));

    apply_wheel(view, input.wheel_accum);
    input.wheel_accum = 0;

    take_key_events(app);
    apply_held_keys(app, now);
    marks_drag(app.marks, left_held, left_pressed, view.cursor_sample);
    sound_set_rate(app.playback, app.rec.sample_rate);
    decide_playback(app);
    if (app.commands.playback.asked)
        playback_start(app.playback, app.rec, app.cache, app.commands.playback, view.play_paused);
    prepare_view_samples(app);

    frame_buffer fb;
    if (frame_lock(view.xdim, view.ydim, fb)) {
        fb.width = std::min(fb.width, frame_max_width);
        fb.height = std::min(fb.height, frame_max_height);
        draw_frame(app, fb);
        frame_unlock();
        frame_present();
    }

    input_frame_done(input);
    view.previous_buttons = input.mouse_buttons;
    view.previous_mouse_x = input.mouse_x;
    view.previous_mouse_y = input.mouse_y;
    return true;
}
