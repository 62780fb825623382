// What lies over the views: marks, the playback line, the hovered mark's texts, the status line,
// the help screen, the frame rate and the title.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/marks.h"
#include "app/viewer_state.h"
#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "support/view_fixtures.h"
#include "views/colours.h"
#include "views/mark_bar.h"
#include "views/overlays.h"

namespace {

constexpr uint32_t grey = view_colours[colour_grey], light = view_colours[colour_status];
constexpr uint32_t white = view_colours[colour_white], black = view_colours[colour_black];

// A 400 x 700 frame at 10 samples per column on mic 2: the mark bar's top is row 652.
struct overlay_scene {
    viewer_state view;
    marks_state marks;
    test_frame frame = make_test_frame(400, 700);
    int32_t bar = 652;
    overlay_scene()
    {
        view.xdim = 400;
        view.ydim = 700;
        view.samples_per_pixel = 10;
        view.cur_mic = 2;
    }
    void add(int32_t start, int32_t end, int16_t mic, const char* name)
    {
        marks_insert(marks, start, mic);
        mark& m = marks.marks[marks.mark_count - 1];
        m.end = end;
        std::strncpy(m.name, name, mark_name_max);
        marks.hover_handle = marks.drag_handle = -1;
        marks.hover_is_edge = 0;
    }
    uint32_t at(int32_t x, int32_t y) const { return pixel_at(frame.fb, x, y); }
};

}  // namespace

TEST(Marks, EdgesBoxAndName)
{
    overlay_scene s;
    s.add(500, 1500, 2, "Owl");  // columns 50 .. 150
    draw_marks(s.frame.fb, s.view, s.marks, 0);
    EXPECT_EQ(s.at(50, 0), grey);
    EXPECT_EQ(s.at(150, s.bar - 1), grey);
    EXPECT_EQ(s.at(100, s.bar), grey);       // box top
    EXPECT_EQ(s.at(100, s.bar + 13), grey);  // box bottom
    EXPECT_EQ(s.at(50, s.bar + 12), grey);   // box sides down to the bottom line
    EXPECT_EQ(s.at(100, s.bar + 1), test_frame_fill);
    EXPECT_TRUE(text_at(s.frame.fb, 53, s.bar + 3, 24, static_cast<int32_t>(grey), "Owl "));
    EXPECT_TRUE(padding_untouched(s.frame));
}

TEST(Marks, AMarkEndingBeforeItsStartHasEdgesButNoBoxLines)
{
    overlay_scene s;
    s.add(1500, 500, 2, "");
    draw_marks(s.frame.fb, s.view, s.marks, 0);
    EXPECT_EQ(s.at(50, 10), grey);
    EXPECT_EQ(s.at(150, 10), grey);
    for (int32_t x = 51; x < 150; ++x) {
        ASSERT_EQ(s.at(x, s.bar), test_frame_fill) << x;
        ASSERT_EQ(s.at(x, s.bar + 13), test_frame_fill) << x;
    }
}

TEST(Marks, TheFirstMarkLiesOnTopAndOtherMicsAreNotDrawn)
{
    overlay_scene s;
    s.add(500, 1500, 2, "");
    s.add(1000, 2000, 2, "");  // its start edge at column 100 runs through the first's box
    s.add(0, 3000, 3, "");     // another mic
    s.marks.hover_handle = 2;  // the second mark, selected whole: its box is white
    s.marks.hover_is_edge = 0;
    draw_marks(s.frame.fb, s.view, s.marks, 0);
    EXPECT_EQ(s.at(120, s.bar), grey);   // the first mark's box over the second's
    EXPECT_EQ(s.at(170, s.bar), white);  // the second's box where it is alone
    EXPECT_EQ(s.at(0, 10), test_frame_fill);  // mic 3's start edge is not drawn
    EXPECT_EQ(s.at(300, 10), test_frame_fill);
}

TEST(Marks, EdgeColoursAndTheBlinkingCursor)
{
    struct hover_case {
        const char* what;
        int32_t handle, is_edge;
        double now;
        uint32_t start, end, body;
        const char* name;
    } cases[] = {
        {"nothing hovered", -1, 0, 0, grey, grey, grey, "Owl "},
        {"start edge hovered", 0, 1, 0, white, light, light, "Owl "},
        {"end edge hovered", 1, 1, 0.1, light, white, light, "Owl "},
        {"selected, cursor on", 0, 0, 10.1, light, light, white, "Owl_"},
        {"selected, cursor off", 0, 0, 10.2, light, light, white, "Owl "},
    };
    for (const hover_case& c : cases) {
        overlay_scene s;
        s.add(500, 1500, 2, "Owl");
        s.marks.hover_handle = c.handle;
        s.marks.hover_is_edge = c.is_edge;
        draw_marks(s.frame.fb, s.view, s.marks, c.now);
        EXPECT_EQ(s.at(50, 10), c.start) << c.what;
        EXPECT_EQ(s.at(150, 10), c.end) << c.what;
        EXPECT_EQ(s.at(100, s.bar), c.body) << c.what;
        EXPECT_TRUE(text_at(s.frame.fb, 53, s.bar + 3, 24, static_cast<int32_t>(c.body), c.name)) << c.what;
    }
}

TEST(Marks, TheNameIsCutAtTheBoxsEnd)
{
    overlay_scene s;
    s.add(500, 700, 2, "Nightingale");  // columns 50 .. 70: the name may use columns 53 .. 69
    draw_marks(s.frame.fb, s.view, s.marks, 0);
    bool lit_inside = false;
    for (int32_t y = s.bar + 3; y < s.bar + 11; ++y) {
        for (int32_t x = 71; x < 130; ++x)
            ASSERT_NE(s.at(x, y), grey) << x << "," << y;
        for (int32_t x = 53; x < 70; ++x)
            lit_inside |= s.at(x, y) == grey;
    }
    EXPECT_TRUE(lit_inside);
}

TEST(HoveredMark, TextsAndTheListingAnchor)
{
    overlay_scene s;
    s.add(500, 1500, 2, "Owl");
    EXPECT_EQ(listing_anchor(s.view, s.marks, 30), 300);  // nothing hovered: the sample under x
    s.marks.hover_handle = 1;
    s.marks.hover_is_edge = 1;
    EXPECT_EQ(listing_anchor(s.view, s.marks, 30), 1500);
    s.marks.hover_handle = 0;
    EXPECT_EQ(listing_anchor(s.view, s.marks, 30), 500);
    draw_hovered_mark_texts(s.frame.fb, s.marks);
    EXPECT_TRUE(text_at(s.frame.fb, 110, 680, 48, static_cast<int32_t>(light), "MARK 0"));
    EXPECT_TRUE(text_at(s.frame.fb, 110, 690, 96, static_cast<int32_t>(light), "samp 500..1500"));
}

TEST(PlaybackLine, DashesAboveTheBarAndNoneAtTheEnd)
{
    overlay_scene s;
    draw_playback_line(s.frame.fb, s.view, 1234, 5000, true);  // column 123
    // Dashes start at rows 0, 16, ... below the bar's top; the last one (row 640) runs 15 rows.
    for (int32_t y = 0; y < 660; ++y) {
        uint32_t want = y % 16 == 15 || y > 654 ? test_frame_fill : (y / 16) % 2 == 0 ? white : black;
        ASSERT_EQ(s.at(123, y), want) << y;
    }
    EXPECT_EQ(s.at(122, 0), test_frame_fill);

    overlay_scene end;
    draw_playback_line(end.frame.fb, end.view, 5000, 5000, true);
    draw_playback_line(end.frame.fb, end.view, 90000, 5000, true);
    draw_playback_line(end.frame.fb, end.view, 9000, 95000, true);  // off to the right
    for (int32_t x = 0; x < 400; ++x)
        ASSERT_EQ(end.at(x, 0), test_frame_fill) << x;

    uint32_t state = 1;
    int whites = 0;
    for (int i = 0; i < 1000; ++i)
        whites += playback_dash_white(state);
    EXPECT_GT(whites, 400);
    EXPECT_LT(whites, 600);
}

TEST(Help, EveryLineIsEightyOneCharactersWithItsArrowInColumns35And36)
{
    for (int32_t mode : {view_array, view_oscilloscope, view_spectrogram}) {
        char lines[20][help_line_chars + 1];
        int32_t count = help_lines(mode, lines);
        EXPECT_EQ(count, mode == view_oscilloscope ? 19 : 20);
        for (int32_t i = 0; i < count; ++i) {
            std::string line = lines[i];
            ASSERT_EQ(line.size(), 81u) << mode << " line " << i;
            if (line.find("->") != std::string::npos) {
                EXPECT_EQ(line.find("->"), 35u) << line;
            }
        }
    }
    char lines[20][help_line_chars + 1];
    help_lines(view_oscilloscope, lines);
    EXPECT_EQ(std::string(lines[7]), std::string(32, ' ') + "F3 -> Oscilliscope view" + std::string(26, ' '));
    EXPECT_EQ(std::string(lines[17]).substr(0, 52), std::string(16, ' ') + "OSCILLISCOPE VIEW SPECIFIC CONTROLS:");
    EXPECT_EQ(std::string(lines[16]), std::string(81, ' '));
}

namespace {

struct status_scene {
    viewer_state view;
    recording rec;
    minmax_cache cache;
    status_scene()
    {
        rec.chans = 8;
        rec.sample_rate = 20000;
        rec.path = "/data/recordings/array-2026-12-13.dat";
        view.frame_time = 0.02;
        view.cur_mic = 3;
    }
};

}  // namespace

TEST(Status, TextsFrameRateTitleAndHint)
{
    status_scene s;
    s.rec.path = std::string(40, 'p');
    test_frame frame = make_test_frame(1024, 600);
    draw_status_overlays(frame.fb, s.view, s.rec, s.cache);
    EXPECT_TRUE(text_at(frame.fb, 539, 580, 36, static_cast<int32_t>(light), "MIC:3"));
    EXPECT_TRUE(text_at(frame.fb, 539, 590, 42, static_cast<int32_t>(light), "CHANS:8"));
    EXPECT_TRUE(text_at(frame.fb, 982, 590, 42, static_cast<int32_t>(light), "20000hz"));
    EXPECT_TRUE(text_at(frame.fb, 964, 570, 60, static_cast<int32_t>(light), " 50.00 fps"));
    EXPECT_TRUE(text_at(frame.fb, 922, 580, 102, static_cast<int32_t>(light), "Press F1 for help"));
    EXPECT_TRUE(text_at(frame.fb, 392, 0, 240, static_cast<int32_t>(white), std::string(40, 'p')));
    // No statistics while the current mic is not the one loaded (the Array view, a mic change).
    for (int32_t x = 320; x < 500; ++x)
        ASSERT_NE(pixel_at(frame.fb, x, 582), light) << x;

    s.cache.cached_mic = 3;
    s.cache.mic_rms = 1234.56;
    s.cache.mic_mean = -7.04;
    s.view.show_help = 0;
    test_frame loaded = make_test_frame(1024, 600);
    draw_status_overlays(loaded.fb, s.view, s.rec, s.cache);
    EXPECT_TRUE(text_at(loaded.fb, 320, 580, 60, static_cast<int32_t>(light), "RMS:1234.6"));
    EXPECT_TRUE(text_at(loaded.fb, 320, 590, 54, static_cast<int32_t>(light), "MEAN:-7.0"));
    for (int32_t x = 922; x < 1024; ++x)  // no hint once help was toggled off
        ASSERT_NE(pixel_at(loaded.fb, x, 582), light) << x;
}

TEST(Status, TheHelpBoxAndItsEdges)
{
    status_scene s;
    s.view.show_help = 1;
    s.view.view_mode = view_spectrogram;
    test_frame frame = make_test_frame(800, 600);
    draw_status_overlays(frame.fb, s.view, s.rec, s.cache);
    // One white box: x 308 .. 793, rows 428 .. 587; the frame rate lies over it.
    EXPECT_EQ(pixel_at(frame.fb, 308, 428), white);
    EXPECT_EQ(pixel_at(frame.fb, 793, 587), white);
    EXPECT_EQ(pixel_at(frame.fb, 307, 500), test_frame_fill);
    EXPECT_EQ(pixel_at(frame.fb, 794, 500), test_frame_fill);
    EXPECT_EQ(pixel_at(frame.fb, 500, 588), test_frame_fill);
    char lines[20][help_line_chars + 1];
    help_lines(view_spectrogram, lines);
    EXPECT_TRUE(text_at(frame.fb, 308, 428, 486, static_cast<int32_t>(black), lines[0]));
    EXPECT_TRUE(text_at(frame.fb, 308, 580, 486, static_cast<int32_t>(black), lines[19]));

    // Narrower than 492 pixels: cut on the left. Lower than 172: a line that would start above
    // the top is left out whole (line 8 at y = -4), the next one (y = 4) is drawn.
    test_frame narrow = make_test_frame(300, 104);
    draw_status_overlays(narrow.fb, s.view, s.rec, s.cache);
    EXPECT_TRUE(padding_untouched(narrow));
    EXPECT_EQ(pixel_at(narrow.fb, 0, 2), test_frame_fill);
    EXPECT_EQ(pixel_at(narrow.fb, 0, 5), white);
}
