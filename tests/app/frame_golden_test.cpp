// Whole frames of the three views as the frame loop draws them, with help shown and a marked,
// hovered, playing scene: the view, the playback line, the time axis, the marks, the listing,
// the hovered mark's texts and the status line in their order. Set ZIDIRIR_UPDATE_GOLDEN=1 to
// rewrite the PNGs after an intended change, and look at them before committing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/playback.h"
#include "sources/marker_file.h"
#include "support/riff_builder.h"
#include "support/golden_frames.h"
#include "support/view_fixtures.h"
#include "support/viewer_session.h"

namespace {

// 4 mics of the golden scene, 12000 samples, in 640 x 600 at 20 samples per column: the mark
// bar's top is row 552, the edge band rows 512 .. 551. Mic 1 has two overlapping marks, mic 2
// one; playback of mic 1 runs from sample 1000.
struct golden_scene : viewer_session {
    // `fixed_title` false keeps the recording's real path as the title (as zidirir-tool render shows it).
    void open_scene(int32_t view_mode, bool fixed_title = true)
    {
        std::vector<int32_t> words;
        for (int32_t s = 0; s < 12000; ++s)
            for (int32_t c = 0; c < 4; ++c)
                words.push_back(scene_sample_word(c, s));
        std::string path = write_temp_file("frame_golden.wav", pcm_wav(4, 20000, 16, words));
        // The pointer on the end edge of "Owl" (sample 5000, column 250) in the edge band.
        open_recording(path, 640, 600, 250, 530);
        if (fixed_title)
            app->rec.path = "recordings/frame_golden.wav";  // the title, the same in every test folder
        app->view.samples_per_pixel = 20;
        app->view.view_mode = view_mode;
        app->view.cur_mic = 1;
        app->view.show_help = 1;
        marker_file_contents contents;
        contents.header_count = 3;
        contents.marks = {mark{2000, 5000, 1, "Owl"}, mark{4000, 9000, 1, "Nightingale song"},
                          mark{1000, 3000, 2, "on mic 2"}};
        ASSERT_TRUE(marks_replace(app->marks, contents));
        playback_request request{true, 1, 1000, 12000, false};
        playback_start(app->playback, app->rec, app->cache, request, app->view.play_paused);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(frame());
    }
    frame_buffer presented() const
    {
        headless_state& screen = headless();
        return frame_buffer{screen.pixels.data(), screen.width * 4, screen.width, screen.height};
    }
};

}  // namespace

TEST(FrameGolden, EachViewWithMarksPlaybackAndHelp)
{
    struct golden_case {
        int32_t view_mode;
        const char* file;
    } cases[] = {{view_array, "/golden/frame_array_help_640x600.png"},
                 {view_oscilloscope, "/golden/frame_oscilloscope_marks_640x600.png"},
                 {view_spectrogram, "/golden/frame_spectrogram_marks_640x600.png"}};
    for (const golden_case& c : cases) {
        golden_scene scene;
        scene.open_scene(c.view_mode);
        ASSERT_EQ(scene.app->marks.hover_handle, c.view_mode == view_array ? -1 : 1) << c.file;
        EXPECT_EQ(check_golden_frame(scene.presented(), std::string(ZIDIRIR_TEST_DATA) + c.file), "") << c.file;
    }
}

// zidirir-tool render, given the same scene through its options, writes the same pixels.
TEST(FrameGolden, RenderWithMarksPointerPlaybackAndHelpDrawsTheViewersFrame)
{
    golden_scene scene;
    scene.open_scene(view_spectrogram, false);
    std::string marks_text = "3,1\r\n2000,5000,1,Owl\r\n4000,9000,1,Nightingale song\r\n1000,3000,2,on mic 2\r\n";
    std::string marks = write_temp_file("frame_golden_marks.csv", bytes(marks_text.begin(), marks_text.end()));
    std::string png = write_temp_file("frame_golden_render.png", {});
    std::string command = std::string(ZIDIRIR_TOOL) + " render " + scene.app->rec.path +
                          " --view spectrogram --mic 1 --size 640x600 --samples-per-pixel 20 --frames 3 --marks " +
                          marks + " --mouse 250,530 --play-from 1000 --help-screen -o " + png;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    unsetenv("ZIDIRIR_UPDATE_GOLDEN");  // compare with the tool's picture, never write it
    EXPECT_EQ(check_golden_frame(scene.presented(), png), "");
}
