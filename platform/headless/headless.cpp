/*
 * Stands in for the window, input, clock, cursor, dialogs and sound device with one static
 * headless_state that tests set up and then inspect. Tests queue events with headless_push and
 * headless_end_frame, and each platform_pump replays queued events up to the next end-frame marker
 * into the input records. Time only moves when the pump or an advance_time event says so, and the
 * virtual sound device consumes its ring in step with that clock. Messages, file dialogs, beeps,
 * presents and cursor warps are recorded in the state, and dialogs and messages answer from queues
 * the test filled.
 */
#include "platform/headless/headless.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/input.h"
#include "views/frame_buffer.h"

static headless_state state;

headless_state& headless() { return state; }

// Replaces every field with its default, including the queued script and answers, so one test
// leaves nothing to the next.
void headless_reset() { state = headless_state{}; }

void headless_push(headless_event event) { state.script.push_back(event); }

void headless_end_frame() { state.script.push_back({headless_event_kind::end_frame}); }

// As the Linux viewer (the tests give parse_arguments each rule directly).
const bool platform_slash_paths = true;

bool platform_work_area(work_area& area)
{
    area = state.area;
    return true;
}

bool window_create(int32_t xdim, int32_t ydim, show_mode mode, const char* title, input_records& input)
{
    if (state.window_fails)
        return false;
    state.window_open = true;
    state.window_xdim = xdim;
    state.window_ydim = ydim;
    state.window_mode = mode;
    state.window_title = title;
    // Each new window starts the clock at zero with no key held.
    state.now = 0;
    for (uint8_t& key : input.key_down)
        key = 0;
    return true;
}

void window_settled_size(int32_t& xdim, int32_t& ydim)
{
    // A maximized window reports the test's maximized size only when both sides of it were set;
    // otherwise it keeps the size it was created with.
    bool resized = state.window_mode == show_mode::maximized && state.maximized_xdim > 0 && state.maximized_ydim > 0;
    xdim = resized ? state.maximized_xdim : state.window_xdim;
    ydim = resized ? state.maximized_ydim : state.window_ydim;
}

void window_shutdown()
{
    state.window_open = false;
    state.own_cursor = false;
}

// The virtual device plays while the clock runs: the play cursor moves by the samples that
// fit in the playing time, and every byte it passes is kept, then cleared in the ring, as the
// real device does, so a ring that is not topped up plays silence.
static void sound_advance(double seconds)
{
    if (!state.sound_open || !state.sound_playing || state.ring.empty())
        return;
    // Samples accumulate as a fraction, so short steps are not lost. At 20000 Hz, a 0.05 s step
    // adds 1000 samples, and `total` grows by 2000 bytes.
    state.sound_samples += seconds * state.sound_rate;
    auto total = static_cast<int64_t>(std::floor(state.sound_samples)) * 2;
    auto ring_bytes = static_cast<int64_t>(state.ring.size());
    // Walks the ring by absolute byte count modulo its size. Each byte passed is recorded in
    // `played` and then zeroed, so a ring the program stops filling plays zeros.
    for (; state.ring_played_bytes < total; ++state.ring_played_bytes) {
        uint8_t& byte = state.ring[static_cast<size_t>(state.ring_played_bytes % ring_bytes)];
        state.played.push_back(byte);
        byte = 0;
    }
}

static void advance_clock(double seconds)
{
    state.now += seconds;
    sound_advance(seconds);
}

bool platform_pump(input_records& input, int32_t& xdim, int32_t& ydim)
{
    ++state.pumps;
    // A close request or a spent frame budget returns true with the input untouched. A negative
    // frames_left never reaches zero, so it allows any number of frames.
    if (state.close_asked)
        return true;
    if (state.frames_left == 0)
        return true;
    if (state.frames_left > 0)
        --state.frames_left;
    // The clock moves once per pump before the events are replayed, so events in this frame see
    // the new time.
    advance_clock(state.seconds_per_frame);
    // Only the events up to the first end_frame are used; the rest wait for the next pump, and an
    // empty script simply ends the frame.
    while (!state.script.empty()) {
        headless_event event = state.script.front();
        state.script.pop_front();
        if (event.kind == headless_event_kind::end_frame)
            break;
        switch (event.kind) {
        case headless_event_kind::key_down: input_key_pressed(input, event.a); break;
        case headless_event_kind::key_up: input_key_released(input, event.a); break;
        case headless_event_kind::character: input_character(input, static_cast<uint8_t>(event.a)); break;
        case headless_event_kind::mouse_move:
            state.mouse_x = event.a;
            state.mouse_y = event.b;
            input.mouse_x = event.a;
            input.mouse_y = event.b;
            break;
        case headless_event_kind::buttons: input.mouse_buttons = event.a; break;
        case headless_event_kind::wheel: input_wheel(input, event.a); break;
        case headless_event_kind::resize:
            xdim = event.a;
            ydim = event.b;
            break;
        case headless_event_kind::focus_lost:
            input_focus_lost(input);
            // Losing focus stops playback, and regaining it resumes looping only if the ring is
            // still open.
            sound_ring_stop();
            break;
        case headless_event_kind::focus_gained: sound_ring_play_looping(); break;
        case headless_event_kind::close: input.close_requested = true; break;
        case headless_event_kind::advance_time: advance_clock(event.seconds); break;
        case headless_event_kind::end_frame: break;
        }
    }
    input_publish(input);
    return false;
}

void window_request_close() { state.close_asked = true; }

bool frame_lock(int32_t xdim, int32_t ydim, frame_buffer& out)
{
    // Beyond this the memory is not worth asking for: the frame is skipped.
    constexpr int32_t largest_side = 16384;
    if (state.frame_lock_fails || xdim <= 0 || ydim <= 0 || xdim > largest_side || ydim > largest_side)
        return false;
    // The buffer is reallocated and zeroed only when the size changes, and frame_builds counts
    // those rebuilds. At any other time the previous frame's pixels stay in place.
    if (xdim != state.width || ydim != state.height) {
        state.pixels.assign(static_cast<size_t>(xdim) * static_cast<size_t>(ydim), 0);
        state.width = xdim;
        state.height = ydim;
        ++state.frame_builds;
    }
    out.pixels = state.pixels.data();
    // Four bytes per pixel, rows packed with no padding.
    out.pitch = xdim * 4;
    out.width = xdim;
    out.height = ydim;
    return true;
}

void frame_unlock() {}

void frame_present() { ++state.presents; }

double clock_seconds() { return state.now; }

void mouse_position(int32_t& x, int32_t& y)
{
    x = state.mouse_x;
    y = state.mouse_y;
}

void mouse_set_position(int32_t x, int32_t y)
{
    state.mouse_x = x;
    state.mouse_y = y;
    ++state.mouse_warps;
}

bool cursor_create_own(const cursor_image& image)
{
    state.own_image = image;
    state.own_cursor = true;
    return true;
}

void cursor_destroy_own() { state.own_cursor = false; }

void cursor_set_shape(cursor_shape shape) { state.shape = shape; }

void cursor_show(bool visible) { state.cursor_visible = visible; }

message_answer message_box(const char* text, const char* caption, message_buttons buttons, bool owned)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
    state.messages.push_back({text, caption, buttons, owned});
    // With no queued answer, an OK-only box answers ok and any other answers no.
    message_answer answer = buttons == message_buttons::ok ? message_answer::ok : message_answer::no;
    if (!state.message_answers.empty()) {
        answer = state.message_answers.front();
        state.message_answers.pop_front();
    }
    return answer;
}

static bool answer_dialog(const file_dialog& dialog, bool save, std::string& path)
{
    // Records the dialog with the path as the caller passed it in. An empty queue or a queued
    // nullopt acts as a cancel and leaves `path` unchanged.
    state.dialogs.push_back({dialog.title, save, path});
    if (state.dialog_answers.empty())
        return false;
    std::optional<std::string> answer = state.dialog_answers.front();
    state.dialog_answers.pop_front();
    if (!answer)
        return false;
    path = *answer;
    return true;
}

bool file_dialog_open(const file_dialog& dialog, std::string& path) { return answer_dialog(dialog, false, path); }

bool file_dialog_save(const file_dialog& dialog, std::string& path) { return answer_dialog(dialog, true, path); }

void platform_beep() { ++state.beeps; }

sound_open_status sound_ring_open(int32_t sample_rate, int32_t& ring_bytes)
{
    if (state.sound_open_result != sound_open_status::ok)
        return state.sound_open_result;
    if (sample_rate <= 0)
        return sound_open_status::no_device;
    // Half a second of 16-bit mono samples.
    ring_bytes = std::max(2, sample_rate / 2 * 2);
    state.ring.assign(static_cast<size_t>(ring_bytes), 0);
    state.sound_open = true;
    state.sound_playing = false;
    state.sound_rate = sample_rate;
    state.sound_samples = 0;
    state.ring_played_bytes = 0;
    state.played.clear();
    return sound_open_status::ok;
}

int32_t sound_ring_play_cursor()
{
    if (state.ring.empty())
        return 0;
    // The play cursor is the count of bytes played wrapped to the ring, matching the position
    // sound_advance reaches next.
    return static_cast<int32_t>(state.ring_played_bytes % static_cast<int64_t>(state.ring.size()));
}

bool sound_ring_lock(int32_t offset, int32_t bytes, sound_regions& regions)
{
    auto size = static_cast<int32_t>(state.ring.size());
    if (!state.sound_open || offset < 0 || offset >= size || bytes < 0 || bytes > size)
        return false;
    regions.first = state.ring.data() + offset;
    // A span that runs past the end wraps to the start. With a 100-byte ring, offset 90 and 30
    // bytes give 10 bytes at 90 and 20 at 0, and `second` is null when nothing wraps.
    regions.first_bytes = std::min(bytes, size - offset);
    regions.second = regions.first_bytes < bytes ? state.ring.data() : nullptr;
    regions.second_bytes = bytes - regions.first_bytes;
    return true;
}

void sound_ring_unlock() {}

bool sound_ring_set_rate(int32_t sample_rate)
{
    if (!state.sound_open || sample_rate <= 0)
        return false;
    state.sound_rate = sample_rate;
    return true;
}

void sound_ring_play_looping()
{
    if (state.sound_open)
        state.sound_playing = true;
}

void sound_ring_stop() { state.sound_playing = false; }

void sound_ring_close()
{
    state.sound_open = false;
    state.sound_playing = false;
}
