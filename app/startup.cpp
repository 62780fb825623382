#include "app/startup.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/command_line.h"
#include "app/frame_loop.h"
#include "app/load_progress.h"
#include "sources/utf8_path.h"

void default_window_size(const work_area& area, int32_t& xdim, int32_t& ydim)
{
    xdim = ((area.right - area.left) * 3) >> 2;
    ydim = ((area.bottom - area.top - area.caption_height) * 3) >> 2;
}

double initial_samples_per_pixel(int32_t num_samples, int32_t xdim)
{
    int32_t columns = std::max(xdim, 64) & ~63;
    return static_cast<double>(num_samples) / columns;
}

cursor_image viewer_cursor_image()
{
    cursor_image image;
    image.hot_x = 16;
    image.hot_y = 16;
    static const int signs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (const auto& sign : signs)
        for (int d = 2; d <= 4; ++d)
            image.pixels[16 + sign[1] * d][16 + sign[0] * d] = cursor_black;
    static const int neighbours[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    for (int row = 0; row < 32; ++row)
        for (int column = 0; column < 32; ++column) {
            if (image.pixels[row][column] != cursor_black)
                continue;
            for (const auto& n : neighbours) {
                uint8_t& pixel = image.pixels[row + n[1]][column + n[0]];
                if (pixel != cursor_black)
                    pixel = cursor_white;
            }
        }
    return image;
}

static bool path_exists(const char* path)
{
    std::error_code error;
    return std::filesystem::exists(path_from_utf8(path), error);
}

// Which failures are shown over the window; the others are shown on their own.
static bool load_box_owned(load_status status)
{
    return status == load_status::wav_error || status == load_status::snd_malloc ||
           status == load_status::flacbuf_malloc || status == load_status::flac_render;
}

bool startup_load(app_records& app, const std::string& path, int32_t mic_count, int& exit_status)
{
    load_progress_screen screen{&app};
    load_progress progress{load_progress_present, &screen};
    load_status status = load_recording(app.rec, path, mic_count, &progress);
    if (status != load_status::ok) {
        if (status == load_status::dat_not_found) {
            message_box(load_status_text(status), app.rec.path.c_str(), message_buttons::ok, false);
            status = load_status::dat_error;
        }
        message_box(load_status_text(status), program_title, message_buttons::ok, load_box_owned(status));
        release_recording(app.rec);
        exit_status = exit_startup_error;
        return false;
    }
    if (!minmax_cache_allocate(app.cache, app.rec.num_samples)) {
        message_box("min/max cache malloc failed :/", program_title, message_buttons::ok, false);
        release_recording(app.rec);
        exit_status = exit_no_minmax_cache;
        return false;
    }
    // A big WAV recording is copied mic by mic in the background, so later mic changes need not
    // read the whole file again; without room for the copy they do, as before.
    start_mic_store(app.rec, app.store_settings);
    // A missing or unreadable marker file leaves the marks empty, silently.
    marks_load(app.marks, app.rec.marker_file_name, app.rec.num_samples);
    if (app.rec.flac_damaged_frames > 0)
        std::fprintf(stderr, "zidirir: %s: %lld damaged FLAC frames (a CRC that did not match, or a last frame cut short)\n", app.rec.path.c_str(),
                     static_cast<long long>(app.rec.flac_damaged_frames));
    return true;
}

void startup_view(app_records& app)
{
    viewer_state& view = app.view;
    // A maximized window gets its real size from the window manager only after it is shown;
    // the first zoom and mic must come from that size, not the one asked for.
    window_settled_size(view.xdim, view.ydim);
    mouse_position(app.input.mouse_x, app.input.mouse_y);
    view.cur_mic = array_mic_at_row(app.input.mouse_y, view.ydim, app.rec.chans);
    view.samples_per_pixel = initial_samples_per_pixel(app.rec.num_samples, view.xdim);
    view.view_start = 0;
    view.previous_mouse_x = app.input.mouse_x;
    view.previous_mouse_y = app.input.mouse_y;
    // The spectrogram's analysis window and transform plans, with a worker per core.
    spectro_init(app.spectro, 0);
    view.previous_time = clock_seconds();
    // The playback line's shimmer differs from run to run (not in the headless platform, whose
    // clock starts at 0, so rendered frames stay the same).
    view.dash_random ^= static_cast<uint32_t>(view.previous_time * 1e9);
    if (view.dash_random == 0)
        view.dash_random = 1;
    // Without a device the viewer runs silent, having said why.
    sound_open(app.playback, app.rec.sample_rate);
}

void shutdown_viewer(app_records& app)
{
    sound_close(app.playback);
    if (app.marks.marks_dirty == 2)
        marks_save(app.marks, app.rec.marker_file_name);
    release_recording(app.rec);
    cursor_destroy_own();
    window_shutdown();
}

// The recording to view: the command line's, else one chosen in the open dialog.
static bool choose_recording(const startup_options& options, std::string& path, std::string& dialog_path)
{
    if (options.has_path) {
        path = options.path;
        return true;
    }
    static const file_filter all_files[] = {{"All files (*.*)", "*.*"}};
    file_dialog dialog;
    dialog.title = "LOAD WAV file...";
    dialog.filters = all_files;
    dialog.filter_count = 1;
    if (file_dialog_open(dialog, path)) {
        dialog_path = path;  // the viewer's later dialogs open where this one ended
        return true;
    }
    message_box("Please specify a WAV file at command prompt", program_title, message_buttons::ok, true);
    return false;
}

int zidirir_main(int argc, char** argv)
{
    startup_options options = parse_arguments(argc, argv, platform_slash_paths ? path_exists : nullptr);
    if (options.show_usage) {
        message_box(usage_text, program_title, message_buttons::ok, false);
        return exit_startup_error;
    }
    if (options.show_version) {
        std::printf("zidirir %s\n", ZIDIRIR_VERSION);
        return exit_normal;
    }

    // Program-lifetime records: large (the key queue, the recording), so not on the stack.
    auto app = std::make_unique<app_records>();
    viewer_state& view = app->view;
    show_mode mode = show_mode::normal;
    work_area area;
    int32_t default_x = 640, default_y = 480;
    if (platform_work_area(area))
        default_window_size(area, default_x, default_y);
    if (options.size_given) {
        // A size option with one number keeps the default for the other.
        view.xdim = options.xdim > 0 ? options.xdim : default_x;
        view.ydim = options.ydim > 0 ? options.ydim : default_y;
    } else {
        view.xdim = default_x;
        view.ydim = default_y;
        mode = show_mode::maximized;
    }
    if (!window_create(view.xdim, view.ydim, mode, program_title, app->input))
        return exit_no_window;

    std::string path;
    int exit_status = exit_normal;
    if (!choose_recording(options, path, app->commands.dialog_path)) {
        window_shutdown();
        return exit_startup_error;
    }
    if (!startup_load(*app, path, options.mic_count, exit_status)) {
        window_shutdown();
        return exit_status;
    }
    cursor_create_own(viewer_cursor_image());
    startup_view(*app);

    while (run_frame(*app)) {
    }

    shutdown_viewer(*app);
    return exit_normal;
}
