// zidirir-tool render: runs the viewer's own frame loop on the headless platform and writes the
// last frame as PNG, so a picture of any view needs no window (and matches the window's pixels).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/frame_loop.h"
#include "app/held_keys.h"
#include "app/marks.h"
#include "app/startup.h"
#include "platform/headless/headless.h"
#include "tools/tool_args.h"
#include "views/array_view.h"
#include "views/frame_buffer.h"
#include "views/png_write.h"

static const char render_usage[] =
    "usage: zidirir-tool render FILE [--view array|oscilloscope|spectrogram] [--mic N] [--size WxH]\n"
    "       [--view-start S] [--samples-per-pixel X] [--frames K] [--help-screen] [--marks FILE.csv]\n"
    "       [--mouse X,Y] [--play-from S] [--rate HZ] [--wheel N] -o OUT.png\n";

static bool parse_double(const char* what, const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value)) {
        std::fprintf(stderr, "zidirir-tool: %s: '%s' is not a number\n", what, text.c_str());
        return false;
    }
    return true;
}

static bool parse_size(const std::string& text, int32_t& width, int32_t& height)
{
    size_t x = text.find('x');
    int64_t w = 0, h = 0;
    if (x == std::string::npos || !tool_parse_int("--size", text.substr(0, x), w) ||
        !tool_parse_int("--size", text.substr(x + 1), h) || w < 1 || h < 1 || w > 16384 || h > 16384) {
        std::fprintf(stderr, "zidirir-tool: --size wants WxH, each 1 .. 16384\n");
        return false;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

static bool parse_point(const std::string& text, int32_t& x, int32_t& y)
{
    size_t comma = text.find(',');
    int64_t px = 0, py = 0;
    if (comma == std::string::npos || !tool_parse_int("--mouse", text.substr(0, comma), px) ||
        !tool_parse_int("--mouse", text.substr(comma + 1), py) || px < -100000 || px > 100000 || py < -100000 ||
        py > 100000) {
        std::fprintf(stderr, "zidirir-tool: --mouse wants X,Y in pixels of the frame\n");
        return false;
    }
    x = static_cast<int32_t>(px);
    y = static_cast<int32_t>(py);
    return true;
}

static bool parse_view(const std::string& text, int32_t& mode)
{
    static const char* const names[] = {"array", "oscilloscope", "spectrogram"};
    for (int32_t i = 0; i < 3; ++i)
        if (text == names[i]) {
            mode = i;
            return true;
        }
    std::fprintf(stderr, "zidirir-tool: --view is array, oscilloscope or spectrogram\n");
    return false;
}

int tool_render(int argc, char** argv)
{
    tool_args args = tool_args_parse(argc, argv);
    if (!args.error.empty() || args.positional.size() != 1 || !tool_arg_present(args, "-o")) {
        std::fprintf(stderr, "%s", render_usage);
        return 2;
    }
    int32_t width = 1024, height = 768, mode = view_spectrogram;
    int64_t mic = 0, frames = 1, play_from = -1, rate = 0, wheel = 0;
    double view_start = 0, samples_per_pixel = 0;
    int32_t mouse_x = -1, mouse_y = -1;
    const bool mouse_given = tool_arg_present(args, "--mouse");
    if ((tool_arg_present(args, "--size") && !parse_size(tool_arg(args, "--size"), width, height)) ||
        (tool_arg_present(args, "--view") && !parse_view(tool_arg(args, "--view"), mode)) ||
        !tool_parse_int("--mic", tool_arg(args, "--mic", "0"), mic) ||
        !tool_parse_int("--frames", tool_arg(args, "--frames", "1"), frames) ||
        !parse_double("--view-start", tool_arg(args, "--view-start", "0"), view_start) ||
        (tool_arg_present(args, "--samples-per-pixel") &&
         !parse_double("--samples-per-pixel", tool_arg(args, "--samples-per-pixel"), samples_per_pixel)) ||
        (mouse_given && !parse_point(tool_arg(args, "--mouse"), mouse_x, mouse_y)) ||
        (tool_arg_present(args, "--play-from") && !tool_parse_int("--play-from", tool_arg(args, "--play-from"), play_from)) ||
        (tool_arg_present(args, "--rate") && !tool_parse_int("--rate", tool_arg(args, "--rate"), rate)) ||
        !tool_parse_int("--wheel", tool_arg(args, "--wheel", "0"), wheel))
        return 2;
    if (tool_arg_present(args, "--rate") && (rate < sample_rate_min || rate > sample_rate_max)) {
        std::fprintf(stderr, "zidirir-tool: --rate is %d .. %d, as keys 1-4 set it\n", sample_rate_min, sample_rate_max);
        return 2;
    }
    if (frames < 1 || frames > 100000 || wheel < -100000 || wheel > 100000 || mic < 0 ||
        (tool_arg_present(args, "--samples-per-pixel") && samples_per_pixel <= 0)) {
        std::fprintf(stderr, "zidirir-tool: --frames is 1 .. 100000, --wheel -100000 .. 100000, --mic at least 0, "
                             "--samples-per-pixel above 0\n");
        return 2;
    }

    headless_reset();
    auto app = std::make_unique<app_records>();
    viewer_state& view = app->view;
    view.xdim = width;
    view.ydim = height;
    // A render fetches a mic once or twice: a mic-major store would not pay for its pass, and
    // its progress text would make the frames depend on timing.
    app->store_settings.enabled = false;
    if (!window_create(width, height, show_mode::normal, program_title, app->input))
        return 1;
    int status = 0;
    if (!startup_load(*app, args.positional[0], 0, status)) {
        window_shutdown();
        return 1;
    }
    if (mic >= app->rec.chans || (tool_arg_present(args, "--play-from") && (play_from < 0 || play_from > app->rec.num_samples))) {
        std::fprintf(stderr, "zidirir-tool: --mic must be 0 .. %d, --play-from 0 .. %d\n", app->rec.chans - 1,
                     app->rec.num_samples);
        shutdown_viewer(*app);
        return 2;
    }
    // As the viewer: start-up loaded the recording's own marker file; another one replaces it.
    if (tool_arg_present(args, "--marks") && !marks_load(app->marks, tool_arg(args, "--marks"), app->rec.num_samples)) {
        std::fprintf(stderr, "zidirir-tool: cannot read %s\n", tool_arg(args, "--marks").c_str());
        shutdown_viewer(*app);
        return 1;
    }
    // The pointer rests just left of the window, on the chosen mic's row so that the Array
    // view (which follows the pointer's row) keeps that mic too.
    // With --mouse the pointer is there instead (in the Array view the mic under it is current).
    headless().mouse_x = mouse_given ? mouse_x : -1;
    headless().mouse_y = mouse_given ? mouse_y : static_cast<int32_t>(mic) * array_rows_per_mic(height, app->rec.chans);
    startup_view(*app);
    view.view_mode = mode;
    view.cur_mic = static_cast<int32_t>(mic);
    view.view_start = view_start;
    if (samples_per_pixel > 0)
        view.samples_per_pixel = samples_per_pixel;
    if (tool_arg_present(args, "--help-screen"))
        view.show_help = 1;
    if (rate > 0)
        app->rec.sample_rate = static_cast<int32_t>(rate);  // the playback rate keys 1-4 set
    if (play_from >= 0) {
        // Playback of the mic from there to the end; the line shows where the engine has got to
        // when the frame is drawn, as in the viewer.
        playback_request request{true, view.cur_mic, static_cast<int32_t>(play_from), app->rec.num_samples, false};
        playback_start(app->playback, app->rec, app->cache, request, view.play_paused);
    }

    // Wheel notches (positive away from the user) arrive one per frame, as a hand turns it.
    for (int64_t i = 0; i < (wheel < 0 ? -wheel : wheel); ++i) {
        app->input.wheel_accum = wheel < 0 ? -120 : 120;
        run_frame(*app);
    }
    for (int64_t i = 0; i < frames; ++i)
        run_frame(*app);

    headless_state& screen = headless();
    frame_buffer fb{screen.pixels.data(), screen.width * 4, screen.width, screen.height};
    std::string out = tool_arg(args, "-o");
    bool written = screen.presents > 0 && png_write_frame(out.c_str(), fb);
    shutdown_viewer(*app);
    if (!written) {
        std::fprintf(stderr, "zidirir-tool: could not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
