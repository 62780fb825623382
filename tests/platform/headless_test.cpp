// The headless platform's own behaviour that tests and the tool rely on: the script, the
// scripted answers, and the virtual sound device.
#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "platform/input.h"

TEST(HeadlessScript, EndFrameSplitsPumpsAndTheLoopEndsWhenAsked)
{
    // Reset before scripting: the clock and the frame count below depend on the state starting
    // fresh, since 2.0 / 60 assumes each pump advances the clock by one default frame.
    headless_reset();
    input_records input;
    int32_t xdim = 100, ydim = 100;
    headless().frames_left = 3;
    headless_push({headless_event_kind::key_down, key_z});
    // The end-frame mark splits the script, so the key-down is delivered by the first pump and the
    // resize only by the second; that is why xdim is still 100 after the first pump.
    headless_end_frame();
    headless_push({headless_event_kind::resize, 50, 60});
    EXPECT_FALSE(platform_pump(input, xdim, ydim));
    EXPECT_EQ(xdim, 100);
    EXPECT_TRUE(key_held(input, key_z));
    EXPECT_FALSE(platform_pump(input, xdim, ydim));
    EXPECT_EQ(xdim, 50);
    EXPECT_EQ(ydim, 60);
    EXPECT_NEAR(clock_seconds(), 2.0 / 60, 1e-12);
    // A close request makes the next pump return true even though frames_left has not run out.
    window_request_close();
    EXPECT_TRUE(platform_pump(input, xdim, ydim));

    headless_reset();
    headless().frames_left = 1;
    // With frames_left = 1, one pump runs normally and the following pump reports the end of the
    // loop.
    EXPECT_FALSE(platform_pump(input, xdim, ydim));
    EXPECT_TRUE(platform_pump(input, xdim, ydim));
}

// Only a maximized window takes the window manager's size, and only when there is one.
TEST(HeadlessWindow, SettledSizeIsTheMaximizedSizeOnlyForAMaximizedWindow)
{
    struct settle_case {
        show_mode mode;
        int32_t maximized_x, maximized_y, want_x, want_y;
    };
    const settle_case cases[] = {
        {show_mode::maximized, 1920, 1040, 1920, 1040},
        {show_mode::maximized, 0, 0, 800, 600},  // no window manager: it stays as made
        {show_mode::normal, 1920, 1040, 800, 600},
    };
    for (const settle_case& c : cases) {
        headless_reset();
        headless().maximized_xdim = c.maximized_x;
        headless().maximized_ydim = c.maximized_y;
        input_records input;
        ASSERT_TRUE(window_create(800, 600, c.mode, "t", input));
        int32_t xdim = -1, ydim = -1;
        window_settled_size(xdim, ydim);
        // The mode and the scripted maximized width are printed so a failing row of the table can
        // be told apart.
        EXPECT_EQ(xdim, c.want_x) << static_cast<int>(c.mode) << " " << c.maximized_x;
        EXPECT_EQ(ydim, c.want_y) << static_cast<int>(c.mode) << " " << c.maximized_x;
    }
}

TEST(HeadlessScript, BoxesAndDialogsAnswerFromTheScript)
{
    headless_reset();
    headless().message_answers.push_back(message_answer::yes);
    headless().dialog_answers.push_back(std::string("/tmp/a.csv"));
    // The first yes_no box takes the scripted yes; the second finds the answer queue empty and
    // gets no, and an ok box gets ok. Every box is recorded, and owned follows the last argument.
    EXPECT_EQ(message_box("q?", "c", message_buttons::yes_no, true), message_answer::yes);
    EXPECT_EQ(message_box("q?", "c", message_buttons::yes_no, true), message_answer::no);
    EXPECT_EQ(message_box("note", "c", message_buttons::ok, false), message_answer::ok);
    ASSERT_EQ(headless().messages.size(), 3u);
    EXPECT_EQ(headless().messages[2].text, "note");
    EXPECT_FALSE(headless().messages[2].owned);

    file_dialog dialog;
    dialog.title = "SAVE marker file...";
    std::string path = "start";
    // The save dialog takes the scripted path; the open dialog after it has nothing left, so it
    // cancels and leaves path unchanged. Both calls are recorded, each with the path it was given.
    EXPECT_TRUE(file_dialog_save(dialog, path));
    EXPECT_EQ(path, "/tmp/a.csv");
    EXPECT_FALSE(file_dialog_open(dialog, path));  // nothing scripted: cancel
    EXPECT_EQ(path, "/tmp/a.csv");
    ASSERT_EQ(headless().dialogs.size(), 2u);
    EXPECT_EQ(headless().dialogs[0].initial_path, "start");
    EXPECT_TRUE(headless().dialogs[0].save);
}

TEST(HeadlessSound, TheRingPlaysWithTheVirtualClock)
{
    headless_reset();
    int32_t ring_bytes = 0;
    ASSERT_EQ(sound_ring_open(20000, ring_bytes), sound_open_status::ok);
    ASSERT_EQ(ring_bytes, 20000);

    // A chunk across the end of the ring comes as two regions.
    sound_regions regions;
    // A lock at 19000 for 2500 bytes in a 20000-byte ring gives 1000 bytes up to the end, and the
    // other 1500 start again at ring offset 0.
    ASSERT_TRUE(sound_ring_lock(19000, 2500, regions));
    EXPECT_EQ(regions.first_bytes, 1000);
    EXPECT_EQ(regions.second_bytes, 1500);
    EXPECT_EQ(regions.second, headless().ring.data());
    for (int32_t i = 0; i < regions.first_bytes; ++i)
        regions.first[i] = 0xAA;
    for (int32_t i = 0; i < regions.second_bytes; ++i)
        regions.second[i] = static_cast<uint8_t>(i);
    sound_ring_unlock();
    // Both locks fail: the first starts at offset 20000, past the last byte, and the second asks
    // for 20002 bytes, more than the ring holds.
    EXPECT_FALSE(sound_ring_lock(20000, 2, regions));
    EXPECT_FALSE(sound_ring_lock(0, 20002, regions));

    input_records input;
    int32_t xdim = 10, ydim = 10;
    headless().seconds_per_frame = 0.05;  // 1000 samples, 2000 bytes
    EXPECT_FALSE(platform_pump(input, xdim, ydim));
    EXPECT_EQ(sound_ring_play_cursor(), 0);  // opened stopped
    sound_ring_play_looping();
    EXPECT_FALSE(platform_pump(input, xdim, ydim));
    EXPECT_EQ(sound_ring_play_cursor(), 2000);
    ASSERT_EQ(headless().played.size(), 2000u);
    // Ring bytes 0 to 1499 hold i % 256 from the second region; byte 1500 was never written and
    // stays 0.
    EXPECT_EQ(headless().played[1499], 1499 % 256);
    EXPECT_EQ(headless().played[1500], 0);

    // Focus loss stops the device after this frame's time has played.
    headless_push({headless_event_kind::focus_lost});
    EXPECT_FALSE(platform_pump(input, xdim, ydim));
    EXPECT_EQ(sound_ring_play_cursor(), 4000);
    headless_push({headless_event_kind::focus_gained});
    // 0.5 s is ten frames of 2000 bytes, which is 20000 bytes and one full lap, so the cursor ends
    // back at 4000. played grows by 20000 to 24000, and index 21000 is ring byte 1000 on its
    // second pass.
    headless_push({headless_event_kind::advance_time, 0, 0, 0.5});
    EXPECT_FALSE(platform_pump(input, xdim, ydim));
    EXPECT_EQ(sound_ring_play_cursor(), 4000);  // a whole lap of the ring
    ASSERT_EQ(headless().played.size(), 24000u);
    EXPECT_EQ(headless().played[19000], 0xAA);
    EXPECT_EQ(headless().played[21000], 0);  // played once, then cleared: no stale second lap
    sound_ring_close();
}
