// The progress bar shown in the window while a recording loads (a long FLAC file is decoded
// whole at start-up), so the user sees the viewer working.
#pragma once
#include <cstdint>

#include "views/frame_buffer.h"

struct app_records;

// Draws the bar for `done` of `total` over a cleared frame: a frame of the bar's full width
// centred in the buffer, filled in proportion, with the percentage and `what` above it.
void draw_load_progress(frame_buffer& fb, const char* what, int64_t done, int64_t total);

// State of the on-screen report during start-up: it redraws only when the percentage changes.
struct load_progress_screen {
    app_records* app = nullptr;
    int32_t last_percent = -1;
};
// load_progress report: draws the bar into the window and presents it.
void load_progress_present(void* screen, int64_t done, int64_t total);
