// The in-memory platform: a window that is only a frame buffer, a virtual clock, input from a
// script, scripted answers to message boxes and dialogs (every box is recorded), and a virtual
// sound device whose play cursor moves with the virtual clock and which keeps every byte played.
// Tests reset it with headless_reset() and script it through headless().
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

enum class headless_event_kind : int32_t {
    key_down,      // a = key code (repeats are further key_downs)
    key_up,        // a = key code
    character,     // a = code page 437 byte typed with the latest key
    mouse_move,    // a, b = client x, y
    buttons,       // a = mouse_buttons bits
    wheel,         // a = delta
    resize,        // a, b = new client width, height
    focus_lost,    // also stops the sound ring, as switching to another program does
    focus_gained,  // restarts the sound ring, looping
    close,         // the window manager's close button
    advance_time,  // seconds = extra virtual time before the next frame's clock read
    end_frame,     // the pump stops here; later events wait for the next pump
};

struct headless_event {
    headless_event_kind kind;
    int32_t a = 0, b = 0;
    double seconds = 0;
};

struct headless_message {
    std::string text, caption;
    message_buttons buttons = message_buttons::ok;
    bool owned = false;
};

struct headless_dialog_call {
    std::string title;
    bool save = false;
    std::string initial_path;
};

struct headless_state {
    // Set up by the test.
    work_area area{0, 0, 1920, 1080, 24};
    bool window_fails = false;
    // The size a window manager gives a maximized window; 0 = it keeps the size it was made with.
    int32_t maximized_xdim = 0, maximized_ydim = 0;
    bool frame_lock_fails = false;
    sound_open_status sound_open_result = sound_open_status::ok;  // the step of opening that fails
    double seconds_per_frame = 1.0 / 60;  // virtual time added at every pump
    int64_t frames_left = -1;             // pumps before a quit; -1 = never
    std::deque<headless_event> script;
    std::deque<message_answer> message_answers;  // empty: OK boxes answer ok, Yes/No boxes no
    std::deque<std::optional<std::string>> dialog_answers;  // empty or nullopt: cancel

    // Observed.
    bool window_open = false;
    int32_t window_xdim = 0, window_ydim = 0;
    show_mode window_mode = show_mode::normal;
    std::string window_title;
    double now = 0;
    bool close_asked = false;
    int64_t pumps = 0;
    int64_t presents = 0;
    int64_t frame_builds = 0;  // frame buffer (re)allocations
    std::vector<uint32_t> pixels;  // the frame buffer, width x height; holds the last presented frame
    int32_t width = 0, height = 0;
    int32_t mouse_x = -1, mouse_y = -1;  // client coordinates of the pointer
    int64_t mouse_warps = 0;
    bool cursor_visible = true;
    cursor_shape shape = cursor_shape::arrow;
    bool own_cursor = false;
    cursor_image own_image;
    std::vector<headless_message> messages;
    std::vector<headless_dialog_call> dialogs;
    int64_t beeps = 0;

    // The virtual sound device.
    bool sound_open = false;
    bool sound_playing = false;
    int32_t sound_rate = 0;
    std::vector<uint8_t> ring;
    int64_t ring_played_bytes = 0;  // bytes the play cursor has moved in all
    double sound_samples = 0;       // samples the device has been due to play so far
    std::vector<uint8_t> played;    // every byte the device has played, in order (then cleared in the ring)
};

headless_state& headless();
void headless_reset();

// Script helpers.
void headless_push(headless_event event);
void headless_end_frame();
