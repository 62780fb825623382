// Commands and marks through whole frames on the headless platform: Insert, drag, naming,
// the dialogs of Ctrl+L, Ctrl+S and Alt+S, Esc, playback requests, and taps between frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "sources/recording.h"
#include "sources/wav.h"
#include "support/riff_builder.h"
#include "support/viewer_session.h"

namespace {

// 2 mics of 6400 samples in a 640 x 700 window: 10 samples per column, the edge band at rows
// 512 .. 651 and the mark bar at rows 652 .. 666. The pointer starts at (100, 600), on mic 1.
struct commands : ::testing::Test, viewer_session {
    static constexpr int32_t edge_y = 600, bar_y = 660;
    void SetUp() override { open(2, 6400, 640, 700, 100, edge_y, "commands.wav"); }
    std::string folder() const { return app->rec.path.substr(0, app->rec.path.rfind('/') + 1); }

    // Insert at x, then a left drag of the new end edge to x_end, then the pointer rests on the
    // mark in the mark bar, selecting it.
    void make_mark(int32_t x, int32_t x_end)
    {
        move(x, edge_y);
        ASSERT_TRUE(frame());
        tap(key_insert);
        ASSERT_TRUE(frame());
        buttons(mouse_button_left);
        ASSERT_TRUE(frame());
        move(x_end, edge_y);
        ASSERT_TRUE(frame());
        buttons(0);
        move((x + x_end) / 2, bar_y);
        ASSERT_TRUE(frame());
        ASSERT_TRUE(frame());  // the cursor shape follows the release a frame later
        ASSERT_TRUE(mark_selected(app->marks));
    }
    void type(const char* text)
    {
        // The digits 1 to 4 are the rate keys' own keys; other letters share one key code.
        for (const char* c = text; *c; ++c)
            tap(*c == ' ' ? key_space : *c >= '1' && *c <= '4' ? key_1 + (*c - '1') : 30, static_cast<uint8_t>(*c));
        ASSERT_TRUE(frame());
    }
    void ctrl_tap(int32_t modifier_key, int32_t code)
    {
        press(modifier_key);
        tap(code);
        release(modifier_key);
    }
};

std::string file_text(const std::string& path)
{
    bytes content = read_file_bytes(path);
    return std::string(content.begin(), content.end());
}

}  // namespace

TEST_F(commands, InsertDragNameAndSaveThroughTheDialog)
{
    make_mark(100, 150);
    ASSERT_EQ(app->marks.mark_count, 1);
    EXPECT_EQ(app->marks.marks[0].start, 1000);
    EXPECT_EQ(app->marks.marks[0].end, 1500);
    EXPECT_EQ(app->marks.marks[0].mic, 1);
    EXPECT_EQ(headless().shape, cursor_shape::arrow);  // a selected mark: its name is edited
    type("Owl 1");
    EXPECT_STREQ(app->marks.marks[0].name, "Owl 1");
    EXPECT_EQ(app->rec.sample_rate, 20000);  // "1" went to the name, not to the rate

    std::string saved = folder() + "chosen.csv";
    headless().dialog_answers.push_back(saved);
    ctrl_tap(key_left_ctrl, key_s);
    ASSERT_TRUE(frame());
    ASSERT_EQ(headless().dialogs.size(), 1u);
    EXPECT_EQ(headless().dialogs[0].title, "SAVE marker file...");
    EXPECT_TRUE(headless().dialogs[0].save);
    EXPECT_EQ(headless().dialogs[0].initial_path, app->rec.path + ".csv");
    EXPECT_EQ(app->rec.marker_file_name, saved);
    EXPECT_EQ(file_text(saved), "1,1\r\n1000,1500,1,Owl 1\r\n");
    EXPECT_EQ(app->marks.marks_dirty, 1);  // saving does not change it

    // Ctrl+L reloads from the file chosen, replacing the marks; the dialog opens on the last path.
    app->marks.marks[0].start = 5;
    headless().dialog_answers.push_back(saved);
    ctrl_tap(key_right_ctrl, key_l);
    ASSERT_TRUE(frame());
    ASSERT_EQ(headless().dialogs.size(), 2u);
    EXPECT_EQ(headless().dialogs[1].title, "LOAD marker file...");
    EXPECT_FALSE(headless().dialogs[1].save);
    EXPECT_EQ(headless().dialogs[1].initial_path, saved);
    ASSERT_EQ(app->marks.mark_count, 1);
    EXPECT_EQ(app->marks.marks[0].start, 1000);
    // Cancelled, nothing changes.
    ctrl_tap(key_left_ctrl, key_l);
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->rec.marker_file_name, saved);
    EXPECT_EQ(app->marks.mark_count, 1);
}

TEST_F(commands, EscapeAsksOnlyAboutChangedMarksAndYesWritesAtShutdown)
{
    struct escape_case {
        bool change;
        message_answer answer;
        size_t boxes;
        bool written;
    };
    const escape_case cases[] = {{false, message_answer::no, 0, false},
                                 {true, message_answer::no, 1, false},
                                 {true, message_answer::yes, 1, true}};
    for (const escape_case& c : cases) {
        open(2, 6400, 640, 700, 100, edge_y, "commands.wav");
        if (c.change)
            make_mark(100, 120);
        headless().message_answers.push_back(c.answer);
        tap(key_escape);
        EXPECT_TRUE(frame());
        EXPECT_FALSE(frame());  // the window closes
        ASSERT_EQ(headless().messages.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(headless().messages[0].text, "Save mark changes to " + app->rec.marker_file_name + "?");
        }
        std::string marker = app->rec.marker_file_name;
        close();
        EXPECT_EQ(file_text(marker), c.written ? "1,1\r\n1000,1200,1,\r\n" : "") << c.change;
    }
}

TEST_F(commands, EditsWhileOnlyAnEdgeIsHovered)
{
    move(100, edge_y);
    ASSERT_TRUE(frame());
    tap(key_insert);
    ASSERT_TRUE(frame());
    ASSERT_EQ(app->marks.hover_is_edge, 1);
    // Typing changes no name; Z still acts, the rate key waits until nothing is hovered.
    tap(key_z, 'z');
    press(key_1);
    headless_push({headless_event_kind::character, '1'});
    ASSERT_TRUE(frame());
    EXPECT_STREQ(app->marks.marks[0].name, "");
    EXPECT_EQ(app->view.zoom_lock, 1);
    EXPECT_EQ(app->rec.sample_rate, 20000);
    move(400, 100);
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->rec.sample_rate, 16000);
    release(key_1);
}

TEST_F(commands, ACharacterArrivingAPumpAfterItsKeyStillReachesTheName)
{
    make_mark(100, 150);
    press(30);
    end_pump();
    ASSERT_TRUE(frame());  // the key event is read without its character
    headless_push({headless_event_kind::character, 'a'});
    release(30);
    tap(48, 'b');
    ASSERT_TRUE(frame());
    EXPECT_STREQ(app->marks.marks[0].name, "ab");
}

TEST_F(commands, KeysTappedBetweenFramesActOnce)
{
    // Press and release inside one pump, as a quick tap between two frames is.
    tap(key_f3);
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->view.view_mode, view_oscilloscope);
    tap(key_f1);
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->view.show_help, 1);
    tap(key_f1);
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->view.show_help, 0);
    tap(key_p);
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->view.play_paused, 1);
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->view.play_paused, 1);  // acted once
    tap(key_down);
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->view.cur_mic, 1);
    app->view.cur_mic = 0;
    tap(key_down);
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->view.cur_mic, 1);  // one step, no repeat
}

TEST_F(commands, DeleteRemovesTheHoveredMarkAndIsOneShot)
{
    make_mark(100, 150);
    make_mark(300, 350);
    move(125, bar_y);
    ASSERT_TRUE(frame());
    tap(key_delete);
    ASSERT_TRUE(frame());
    ASSERT_EQ(app->marks.mark_count, 1);
    EXPECT_EQ(app->marks.marks[0].start, 3000);
    tap(key_delete);  // nothing hovered now: nothing happens, the key is spent
    ASSERT_TRUE(frame());
    EXPECT_EQ(app->marks.mark_count, 1);
    EXPECT_EQ(app->input.key_down[key_delete], 0);
}

TEST_F(commands, PlaybackIsAskedByAClickOrBySpaceOutsideTheMarkBar)
{
    make_mark(100, 150);
    // Space in the mark bar does not play, and stays held.
    press(key_space);
    ASSERT_TRUE(frame());
    EXPECT_FALSE(app->commands.playback.asked);
    release(key_space);
    ASSERT_TRUE(frame());
    // A click on the selected mark plays the mark.
    app->view.play_paused = 1;
    buttons(mouse_button_left);
    ASSERT_TRUE(frame());
    ASSERT_TRUE(app->commands.playback.asked);
    EXPECT_EQ(app->commands.playback.first, 1000);
    EXPECT_EQ(app->commands.playback.end, 1500);
    EXPECT_EQ(app->commands.playback.mic, 1);
    EXPECT_FALSE(app->commands.playback.unity_gain);
    EXPECT_EQ(app->view.play_paused, 0);
    ASSERT_TRUE(frame());  // still held: no new request
    EXPECT_FALSE(app->commands.playback.asked);
    buttons(0);
    // Space above the views' marks plays from the pointer to the end, at unity gain with Shift.
    move(200, 100);
    press(key_left_shift);
    tap(key_space);
    ASSERT_TRUE(frame());
    ASSERT_TRUE(app->commands.playback.asked);
    EXPECT_EQ(app->commands.playback.first, 2000);
    EXPECT_EQ(app->commands.playback.end, 6400);
    EXPECT_TRUE(app->commands.playback.unity_gain);
    release(key_left_shift);
    // A press in the edge band picks edges and does not play.
    move(200, edge_y);
    ASSERT_TRUE(frame());
    buttons(mouse_button_left);
    ASSERT_TRUE(frame());
    EXPECT_FALSE(app->commands.playback.asked);
}

TEST_F(commands, AltSExportsTheHoveredMarkOrTheWholeMic)
{
    make_mark(100, 150);
    std::string mark_wav = folder() + "mark.wav";
    headless().dialog_answers.push_back(mark_wav);
    ctrl_tap(key_left_alt, key_s);
    ASSERT_TRUE(frame());
    ASSERT_EQ(headless().dialogs.size(), 1u);
    EXPECT_EQ(headless().dialogs[0].title, "SAVE selected mark of current channel to WAV file...");
    EXPECT_EQ(headless().dialogs[0].initial_path, app->rec.path + "_1chan.wav");
    EXPECT_EQ(app->rec.wav_out_name, mark_wav);
    EXPECT_EQ(read_file_bytes(mark_wav).size(), 44u + 500 * 4);

    recording rec;
    ASSERT_EQ(load_recording(rec, mark_wav, 0), load_status::ok);
    std::vector<int32_t> exported(500), original(500);
    fetch_channel(rec, exported.data(), 500, 0, 0);
    fetch_channel(app->rec, original.data(), 500, 1, 1000);
    EXPECT_EQ(exported, original);
    release_recording(rec);

    // Nothing hovered: the whole mic, and the dialog opens on the last path chosen.
    move(300, 100);
    ASSERT_TRUE(frame());
    std::string whole_wav = folder() + "whole.wav";
    headless().dialog_answers.push_back(whole_wav);
    ctrl_tap(key_right_alt, key_s);
    ASSERT_TRUE(frame());
    ASSERT_EQ(headless().dialogs.size(), 2u);
    EXPECT_EQ(headless().dialogs[1].title, "SAVE current channel to WAV file...");
    EXPECT_EQ(headless().dialogs[1].initial_path, mark_wav);
    EXPECT_EQ(read_file_bytes(whole_wav).size(), 44u + 6400 * 4);

    // Ctrl+Alt+S is the marker save, not the export.
    headless().dialog_answers.push_back(std::nullopt);
    press(key_left_ctrl);
    ctrl_tap(key_left_alt, key_s);
    release(key_left_ctrl);
    ASSERT_TRUE(frame());
    ASSERT_EQ(headless().dialogs.size(), 3u);
    EXPECT_EQ(headless().dialogs[2].title, "SAVE marker file...");
}

TEST_F(commands, WritesThatFailSaySo)
{
    make_mark(100, 150);
    const std::string missing = folder() + "no-such-folder/";
    struct write_case {
        int32_t modifier;
        std::string path;
    } cases[] = {{key_left_ctrl, missing + "marks.csv"}, {key_left_alt, missing + "mark.wav"}};
    for (const write_case& c : cases) {
        headless().messages.clear();
        headless().dialog_answers.push_back(c.path);
        ctrl_tap(c.modifier, key_s);
        ASSERT_TRUE(frame());
        ASSERT_EQ(headless().messages.size(), 1u) << c.path;
        EXPECT_EQ(headless().messages[0].text, "Unable to write " + c.path);
        EXPECT_EQ(headless().messages[0].caption, program_title);
    }
    EXPECT_EQ(app->marks.mark_count, 1);  // the marks stay in memory
}

TEST_F(commands, TheMarkerFileBesideTheRecordingLoadsAtStartUp)
{
    std::string text = "2,1\r\n5,9,0,x\r\n7,8,1,y\r\n";
    write_temp_file("commands.wav.csv", bytes(text.begin(), text.end()));
    open(2, 6400, 640, 700, 100, edge_y, "commands.wav", true);
    ASSERT_EQ(app->marks.mark_count, 2);
    EXPECT_STREQ(app->marks.marks[1].name, "y");
    EXPECT_EQ(app->marks.mark_capacity, 1024);
    EXPECT_EQ(app->marks.marks_dirty, 0);
    close();  // unchanged marks are not written back
    EXPECT_EQ(file_text(app->rec.marker_file_name), text);
}
