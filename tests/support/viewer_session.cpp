/*
 * Runs a viewer through the program's own start-up and shutdown on the headless platform. open
 * writes a small synthetic 16-bit WAV and passes its path to open_recording. open_recording resets
 * the headless state, creates the window, then loads and shows the recording. close shuts down
 * only an opened session, so it may run any number of times, including from the destructor. The
 * input helpers only queue headless events.
 */
#include "support/viewer_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "app/frame_loop.h"
#include "app/startup.h"
#include "sources/sample_word.h"
#include "support/riff_builder.h"

void viewer_session::open(int chans, int num_samples, int32_t xdim, int32_t ydim, int32_t x, int32_t y,
                          const std::string& name, bool keep_marker_file)
{
    // Shuts down a viewer from an earlier open before its recording file may be overwritten below.
    close();
    std::vector<int32_t> words;
    for (int s = 0; s < num_samples; ++s)
        for (int c = 0; c < chans; ++c)
            words.push_back(sample_word_from_16((s * 37 + c * 1000) % 20000 - 10000));
    // An unnamed file is named by its shape, for example session_4x1000.wav, so sessions of the
    // same shape reuse one path.
    std::string file = name.empty() ? "session_" + std::to_string(chans) + "x" + std::to_string(num_samples) + ".wav" : name;
    std::string path = write_temp_file(file, pcm_wav(chans, 20000, 16, words));
    // The marker file is the recording's path with ".csv" appended.
    if (!keep_marker_file)
        std::remove((path + ".csv").c_str());
    open_recording(path, xdim, ydim, x, y);
}

void viewer_session::open_recording(const std::string& path, int32_t xdim, int32_t ydim, int32_t x, int32_t y)
{
    close();
    headless_reset();
    headless().mouse_x = x;
    headless().mouse_y = y;
    app = std::make_unique<app_records>();
    app->view.xdim = xdim;
    app->view.ydim = ydim;
    // Copied before start-up so that start-up and the later shutdown see the test's settings.
    app->store_settings = store_settings;
    // ASSERT_TRUE returns from this function on failure, leaving opened false, so close will not
    // shut down a viewer that never started.
    ASSERT_TRUE(window_create(xdim, ydim, show_mode::normal, program_title, app->input));
    int status = 0;
    ASSERT_TRUE(startup_load(*app, path, 0, status));
    startup_view(*app);
    opened = true;
}

void viewer_session::close()
{
    if (opened)
        shutdown_viewer(*app);
    opened = false;
}

bool viewer_session::frame() { return run_frame(*app); }

void viewer_session::tap(int32_t code, uint8_t character)
{
    // Queued in order: key down, then the optional character, then key up.
    press(code);
    if (character != 0)
        headless_push({headless_event_kind::character, character});
    release(code);
}
