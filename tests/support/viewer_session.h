// A viewer on the headless platform for tests that drive whole frames: a small synthetic WAV
// recording loaded as start-up loads it, a window of a chosen size, and script helpers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/app_records.h"
#include "platform/headless/headless.h"

struct viewer_session {
    std::unique_ptr<app_records> app = std::make_unique<app_records>();
    bool opened = false;
    // Given to start-up by the next open, as app_records holds it.
    mic_store_settings store_settings;

    // A `chans` x `num_samples` 16-bit WAV named `name` in the temporary folder, in an
    // xdim x ydim window with the pointer at (x, y). Resets the headless platform first, and
    // removes a marker file left beside the recording by an earlier test unless told to keep it.
    void open(int chans, int num_samples, int32_t xdim, int32_t ydim, int32_t x = -1, int32_t y = -1,
              const std::string& name = "", bool keep_marker_file = false);
    // The recording at `path` in an xdim x ydim window with the pointer at (x, y).
    void open_recording(const std::string& path, int32_t xdim, int32_t ydim, int32_t x, int32_t y);
    // Shuts the viewer down as the program does (writing the marks when asked to).
    void close();
    ~viewer_session() { close(); }

    bool frame();
    static void move(int32_t x, int32_t y) { headless_push({headless_event_kind::mouse_move, x, y}); }
    static void buttons(int32_t bits) { headless_push({headless_event_kind::buttons, bits}); }
    static void press(int32_t code) { headless_push({headless_event_kind::key_down, code}); }
    static void release(int32_t code) { headless_push({headless_event_kind::key_up, code}); }
    // A key pressed and released, typing `character` (0: none) on the way.
    static void tap(int32_t code, uint8_t character = 0);
    static void end_pump() { headless_end_frame(); }
};
