// Start-up and shutdown: command line, window, recording, buffers, then the frame loop.
#pragma once
#include <cstdint>
#include <string>

#include "app/app_records.h"
#include "platform/platform.h"

// Exit statuses of the program.
constexpr int exit_normal = 0;
constexpr int exit_no_window = 1;
constexpr int exit_startup_error = -1;  // 255 as the process's exit status
constexpr int exit_no_minmax_cache = 0;

// The whole program: argv as the process got it (argv[0] is the program). Returns the exit status.
int zidirir_main(int argc, char** argv);

// Window size without a size option: three quarters of the work area (below the caption bar).
void default_window_size(const work_area& area, int32_t& xdim, int32_t& ydim);

// samples_per_pixel at start-up: num_samples over the width rounded down to a multiple of 64.
// A width below 64 counts as 64, so the first view shows the whole recording in 64 columns
// instead of dividing by zero.
double initial_samples_per_pixel(int32_t num_samples, int32_t xdim);

// The viewer's cursor: four diagonal black strokes at offsets 2..4 from the hot spot (16, 16),
// each black pixel's non-black up/down/left/right neighbours white, the rest transparent.
cursor_image viewer_cursor_image();

// Loads the recording at `path` into app.rec, allocates the min/max cache and loads the marker
// file beside the recording (if there is one), showing the message boxes of each failure. False with the exit status in `exit_status` on failure;
// app.rec is then released.
bool startup_load(app_records& app, const std::string& path, int32_t mic_count, int& exit_status);

// After loading: the window's settled size, the mic under the mouse, the initial zoom, the
// clock's first reading and the sound output.
void startup_view(app_records& app);

// Closes the sound output, writes the marks to the marker file when the user asked for it
// (marks_dirty 2), then releases the recording, the cursor and the window, in that order.
void shutdown_viewer(app_records& app);
