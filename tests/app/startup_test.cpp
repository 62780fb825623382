// The whole program on the headless platform: each start-up failure with its box and exit
// status, the window it asks for, the state the first frame starts from, and a clean shutdown.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "platform/headless/headless.h"
#include "sources/sample_word.h"
#include "support/riff_builder.h"

namespace {

// One message box the test expects, checked against what the headless platform recorded: its text,
// its caption and its owned flag.
struct box {
    std::string text, caption;
    bool owned;
};

// Writes a 4-channel, 16-bit, 20000 Hz WAV of 3000 frames, where frame s of channel c holds s - c,
// and returns its temporary path.
std::string short_wav()
{
    std::vector<int32_t> words;
    // The channel loop is inside the frame loop, so the words are interleaved frame by frame, four
    // words per frame.
    for (int s = 0; s < 3000; ++s)
        for (int c = 0; c < 4; ++c)
            words.push_back(sample_word_from_16(s - c));
    return write_temp_file("startup_4ch.wav", pcm_wav(4, 20000, 16, words));
}

// Calls the program's main as a shell would and returns its exit status.
int run(std::vector<std::string> args)
{
    // The program name goes first, so the count passed as argc includes it, as it would for a real
    // argv.
    args.insert(args.begin(), "zidirir");
    std::vector<char*> argv;
    // The pointers point into the strings of args, which is not changed again, so they stay valid
    // for the whole call.
    for (std::string& a : args)
        argv.push_back(a.data());
    // The argv array ends with a null pointer after the last argument, as in C; argc does not
    // count that null.
    argv.push_back(nullptr);
    return zidirir_main(static_cast<int>(args.size()), argv.data());
}

// Checks that the shown boxes match the expected ones in order, and that each box has only an OK
// button.
void expect_boxes(const std::vector<box>& expected)
{
    const std::vector<headless_message>& shown = headless().messages;
    // ASSERT stops here on a size mismatch, so the loop below never indexes past the end of the
    // shown boxes.
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].text, expected[i].text) << i;
        EXPECT_EQ(shown[i].caption, expected[i].caption) << i;
        EXPECT_EQ(shown[i].owned, expected[i].owned) << expected[i].text;
        EXPECT_EQ(shown[i].buttons, message_buttons::ok) << expected[i].text;
    }
}

}  // namespace

// Each case runs the whole program from a fresh headless state and must end without presenting a
// frame and with no window left open.
TEST(Startup, FailuresShowTheirBoxesAndEndWithTheirStatus)
{
    std::string wav = short_wav();
    std::string not_riff = write_temp_file("startup_not_riff.wav", bytes(64, 'x'));
    std::string empty = write_temp_file("startup_empty.wav", pcm_wav(2, 20000, 16, {}));
    std::string missing_dat = ::testing::TempDir() + "startup_no_such.dat";
    std::string missing_flac = ::testing::TempDir() + "startup_no_such.flac";
    const std::string title = program_title;
    struct failure_case {
        const char* what;
        std::vector<std::string> args;
        bool window_fails;
        int status;
        std::vector<box> boxes;
    };
    // Usage and load failures end with status -1, and a window that cannot be made ends with 1 and
    // shows no box. A missing DAT shows two boxes, the first captioned with the path.
    const failure_case cases[] = {
        {"usage", {"/?"}, false, -1, {{usage_text, title, false}}},
        {"usage wins over a file", {wav, "/?"}, false, -1, {{usage_text, title, false}}},
        {"no window", {wav}, true, 1, {}},
        {"no file and the dialog cancelled", {}, false, -1,
         {{"Please specify a WAV file at command prompt", title, true}}},
        {"not a WAV", {not_riff}, false, -1, {{"Error loading WAV", title, true}}},
        {"empty data chunk", {empty}, false, -1, {{"Error loading WAV", title, true}}},
        {"missing DAT", {missing_dat}, false, -1,
         {{"file not found", missing_dat, false}, {"Error loading QOR .DAT", title, false}}},
        {"missing FLAC", {missing_flac}, false, -1, {{"Error loading FLAC", title, false}}},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        headless_reset();
        headless().window_fails = c.window_fails;
        // Frames are allowed here, so a run that went on past its failure would present one and
        // fail the zero-presents check.
        headless().frames_left = 3;
        EXPECT_EQ(run(c.args), c.status);
        expect_boxes(c.boxes);
        EXPECT_EQ(headless().presents, 0);
        EXPECT_FALSE(headless().window_open);
    }
}

// With no answer queued, the open dialog is cancelled and the run ends with -1. With a WAV path
// queued as the answer, the run loads it, shows no box and presents both allowed frames.
TEST(Startup, OpenDialogWhenNoFileIsNamed)
{
    headless_reset();
    EXPECT_EQ(run({}), -1);
    ASSERT_EQ(headless().dialogs.size(), 1u);
    EXPECT_EQ(headless().dialogs[0].title, "LOAD WAV file...");
    EXPECT_FALSE(headless().dialogs[0].save);

    headless_reset();
    headless().dialog_answers.push_back(short_wav());
    headless().frames_left = 2;
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(headless().messages.empty());
    EXPECT_EQ(headless().presents, 2);
}

// --version prints to stdout and returns 0 before any window is asked for, so the recorded window
// width stays at 0.
TEST(Startup, VersionPrintsWithoutAWindow)
{
    headless_reset();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("zidirir ") + ZIDIRIR_VERSION + "\n");
    EXPECT_FALSE(headless().window_open);
    EXPECT_EQ(headless().window_xdim, 0);
}

// Option order does not change the result. A width alone keeps the default height in a normal
// window, and no size or /full gives a maximized window.
TEST(Startup, WindowSizeAndShowMode)
{
    std::string wav = short_wav();
    struct size_case {
        std::vector<std::string> args;
        int32_t xdim, ydim;
        show_mode mode;
    };
    // Work area 1920 x 1080 with a 24-pixel caption: three quarters is 1440 x 792.
    const size_case cases[] = {
        {{wav, "/800x600"}, 800, 600, show_mode::normal},
        {{"/800x600", wav}, 800, 600, show_mode::normal},
        {{wav}, 1440, 792, show_mode::maximized},
        {{"/full", wav}, 1440, 792, show_mode::maximized},
        {{wav, "/300"}, 300, 792, show_mode::normal},
    };
    for (const size_case& c : cases) {
        headless_reset();
        headless().frames_left = 1;
        EXPECT_EQ(run(c.args), 0) << c.args.back();
        EXPECT_EQ(headless().window_xdim, c.xdim) << c.args.back();
        EXPECT_EQ(headless().window_ydim, c.ydim) << c.args.back();
        EXPECT_EQ(headless().window_mode, c.mode) << c.args.back();
        EXPECT_EQ(headless().window_title, program_title);
    }
}

// The window asks for 1440 x 792 but settles at 1920 x 1040, and the zoom and mic must come from
// the settled size. The mic is 500 / (1040 / 64) = 500 / 16 = 31 with integer division.
TEST(Startup, AMaximizedWindowTakesItsFirstZoomAndMicFromTheSizeItSettlesAt)
{
    std::vector<int32_t> words(64 * 6400, 0);
    std::string wav = write_temp_file("startup_64ch.wav", pcm_wav(64, 20000, 16, words));
    headless_reset();
    headless().maximized_xdim = 1920;  // what the window manager makes of 1440 x 792
    headless().maximized_ydim = 1040;
    headless().mouse_y = 500;
    app_records app;
    app.view.xdim = 1440;
    app.view.ydim = 792;
    // The start-up steps are called one at a time without a frame loop: window, load, view, and
    // then shutdown_viewer.
    ASSERT_TRUE(window_create(1440, 792, show_mode::maximized, program_title, app.input));
    int status = 0;
    ASSERT_TRUE(startup_load(app, wav, 0, status));
    startup_view(app);
    EXPECT_EQ(app.view.xdim, 1920);
    EXPECT_EQ(app.view.ydim, 1040);
    EXPECT_DOUBLE_EQ(app.view.samples_per_pixel, 6400.0 / 1920);  // not 6400 / 1408
    EXPECT_EQ(app.view.cur_mic, 500 / (1040 / 64));                 // 16-pixel rows, not 12
    shutdown_viewer(app);
}

// One allowed frame gives one present and two pumps, and shutdown closes the window and destroys
// the cursor.
TEST(Startup, FirstFrameStateAndShutdown)
{
    std::string wav = short_wav();
    headless_reset();
    headless().frames_left = 1;
    EXPECT_EQ(run({wav, "/200x200"}), 0);
    EXPECT_TRUE(headless().messages.empty());
    EXPECT_FALSE(headless().window_open);
    EXPECT_FALSE(headless().own_cursor);  // destroyed at shutdown
    EXPECT_EQ(headless().presents, 1);
    EXPECT_EQ(headless().pumps, 2);
}

TEST(Startup, InitialZoomAndMic)
{
    struct zoom_case {
        int32_t num_samples, xdim;
        double spp;
    };
    // The first three rows give 1000000 / 768 for an 800-wide view and 1000 / 1024 for a 1024-wide
    // view. The rows of width 127, 20 and 0 all give 6400 / 64 = 100.
    const zoom_case cases[] = {
        {1000000, 800, 1000000.0 / 768},
        {1000, 1024, 1000.0 / 1024},
        {6400, 127, 100},
        {6400, 20, 100},  // below 64 columns counts as 64
        {6400, 0, 100},
    };
    for (const zoom_case& c : cases)
        EXPECT_DOUBLE_EQ(initial_samples_per_pixel(c.num_samples, c.xdim), c.spp) << c.xdim;

    // The same steps on the 4-mic file: pointer row 70 selects mic 2, and a width of 200 gives
    // 3000 / 192 samples per pixel.
    headless_reset();
    headless().mouse_x = 10;
    headless().mouse_y = 70;  // 4 mics in 200 rows: 32-pixel rows, mic 2
    app_records app;
    app.view.xdim = 200;
    app.view.ydim = 200;
    ASSERT_TRUE(window_create(200, 200, show_mode::normal, program_title, app.input));
    int status = 0;
    ASSERT_TRUE(startup_load(app, short_wav(), 0, status));
    startup_view(app);
    EXPECT_EQ(app.view.cur_mic, 2);
    EXPECT_DOUBLE_EQ(app.view.samples_per_pixel, 3000.0 / 192);
    EXPECT_EQ(app.view.view_start, 0);
    EXPECT_EQ(app.view.view_mode, view_spectrogram);
    EXPECT_EQ(app.view.show_help, -1);
    EXPECT_EQ(app.view.array_gain, 12288);
    EXPECT_EQ(app.view.spectro_offset, 300);
    EXPECT_EQ(app.view.gain_changed, 3);
    // The cache gets 3000 / 16 = 187 entries plus 3000 / 256 = 11 entries, 198 in all, with
    // integer division.
    EXPECT_EQ(app.cache.entries, 3000 / 16 + 3000 / 256);
    shutdown_viewer(app);
}

// The cursor's hot spot is at (16, 16), and the pixel under it is transparent. The image has
// exactly 12 black and 32 white pixels.
TEST(Startup, ViewerCursorImage)
{
    cursor_image image = viewer_cursor_image();
    EXPECT_EQ(image.hot_x, 16);
    EXPECT_EQ(image.hot_y, 16);
    int black = 0, white = 0;
    for (const auto& row : image.pixels)
        for (uint8_t pixel : row) {
            black += pixel == cursor_black;
            white += pixel == cursor_white;
        }
    EXPECT_EQ(black, 12);
    EXPECT_EQ(white, 32);
    struct pixel_case {
        int column, row;
        uint8_t expected;
    };
    const pixel_case cases[] = {
        {16, 16, cursor_transparent}, {18, 18, cursor_black},       {12, 20, cursor_black},
        {13, 13, cursor_black},       {19, 19, cursor_black},       {17, 18, cursor_white},
        {18, 17, cursor_white},       {17, 17, cursor_transparent}, {21, 20, cursor_white},
        {21, 21, cursor_transparent}, {15, 15, cursor_transparent}, {18, 19, cursor_white},
    };
    for (const pixel_case& c : cases)
        EXPECT_EQ(image.pixels[c.row][c.column], c.expected) << c.column << "," << c.row;
}
