// Marks: hover detection, Insert, Delete, the edge drag, name typing and the load's growth rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/marks.h"
#include "app/viewer_state.h"
#include "platform/headless/headless.h"
#include "sources/marker_file.h"

namespace {

// Fixture with an 800 × 700 window at 10 samples per pixel showing mic 3; SetUp resets the
// headless platform, so message and beep counts start from zero in each test.
struct marks : ::testing::Test {
    marks_state state;
    viewer_state view;
    void SetUp() override
    {
        headless_reset();
        view.xdim = 800;
        view.ydim = 700;  // mark bar at rows 652 .. 666, edge band 512 .. 651
        view.samples_per_pixel = 10;
        view.cur_mic = 3;
    }
    // Inserts with marks_insert, which makes a zero-length mark, and then sets its end and name;
    // the mic defaults to 3, the one being viewed.
    void add(int32_t start, int32_t end, int16_t mic = 3, const char* name = "")
    {
        ASSERT_TRUE(marks_insert(state, start, mic));
        mark& m = state.marks[state.mark_count - 1];
        m.end = end;
        std::strncpy(m.name, name, mark_name_max);
    }
};

}  // namespace

TEST_F(marks, InsertMakesAZeroLengthMarkWithItsEndEdgeDragged)
{
    // The new mark is mark 0, so its end edge is handle 2 × 0 + 1 = 1, both hovered and dragged.
    ASSERT_TRUE(marks_insert(state, 1000, 3));
    ASSERT_EQ(state.mark_count, 1);
    EXPECT_EQ(state.marks[0].start, 1000);
    EXPECT_EQ(state.marks[0].end, 1000);
    EXPECT_EQ(state.marks[0].mic, 3);
    EXPECT_STREQ(state.marks[0].name, "");
    EXPECT_EQ(state.hover_handle, 1);
    EXPECT_EQ(state.drag_handle, 1);
    EXPECT_EQ(state.hover_is_edge, 1);
    EXPECT_EQ(state.marks_dirty, 1);
    // Growth doubles: 1, 2, 4, ...
    for (int i = 0; i < 4; ++i)
        marks_insert(state, i, 3);
    EXPECT_EQ(state.mark_count, 5);
    EXPECT_EQ(state.mark_capacity, 8);
    EXPECT_EQ(state.marks[0].start, 1000);  // kept through every growth
}

TEST_F(marks, FailedGrowthSaysSoAndKeepsTheMarks)
{
    // capacity_limit 2 lets the first two inserts grow the array and makes the third growth fail.
    state.capacity_limit = 2;
    add(10, 20);
    add(30, 40);
    state.marks_dirty = 0;
    EXPECT_FALSE(marks_insert(state, 50, 3));
    EXPECT_EQ(state.mark_count, 2);
    EXPECT_EQ(state.marks[1].start, 30);
    EXPECT_EQ(state.marks_dirty, 0);
    ASSERT_EQ(headless().messages.size(), 1u);
    // The failure is reported in a message box, and nothing else changes, not even marks_dirty.
    EXPECT_EQ(headless().messages[0].text, "markmal failed!");
    EXPECT_EQ(headless().messages[0].caption, program_title);
    EXPECT_TRUE(headless().messages[0].owned);
}

TEST_F(marks, DeleteMovesTheLastMarkIntoTheHole)
{
    add(0, 10, 3, "a");
    add(20, 30, 3, "b");
    add(40, 50, 3, "c");
    state.hover_handle = 0;  // mark 0's start edge
    state.marks_dirty = 0;
    // The last mark, c, fills slot 0 while b keeps slot 1, so the order of marks is not kept.
    EXPECT_TRUE(marks_delete(state));
    ASSERT_EQ(state.mark_count, 2);
    EXPECT_STREQ(state.marks[0].name, "c");
    EXPECT_EQ(state.marks[0].start, 40);
    EXPECT_STREQ(state.marks[1].name, "b");
    EXPECT_EQ(state.hover_handle, -1);
    EXPECT_EQ(state.drag_handle, -1);
    EXPECT_EQ(state.marks_dirty, 1);
    EXPECT_FALSE(marks_delete(state));  // nothing hovered any more
    EXPECT_EQ(state.mark_count, 2);
}

TEST_F(marks, HoverPicksTheClosestEdgeInTheEdgeBandAndTheLatestMarkInTheBar)
{
    // At 10 samples per pixel: mark 0 ends at x = 103, mark 1 at x = 95, mark 2 on another mic.
    add(0, 1030);
    add(500, 950);
    add(0, 1000, 4);
    struct hover_case {
        const char* what;
        int32_t x, y;
        int32_t handle, is_edge;
    };
    // Mark 0 spans x 0 .. 103 and mark 1 spans x 50 .. 95. In the edge band the nearest edge
    // within 7 pixels wins: at x 100, end edges 3 and 5 pixels away give handle 1; at 96, mark 1's
    // end gives handle 3; at 51, mark 1's start gives handle 2. In the bar at x 60 both marks
    // span, and the later one, mark 1, gives handle 2.
    const hover_case cases[] = {
        {"3 pixels beats 5", 100, 600, 1, 1},
        {"the other end when closer", 96, 600, 3, 1},
        {"start edge", 51, 600, 2, 1},
        {"8 pixels is too far", 111, 600, -1, 0},
        {"7 pixels is near enough", 110, 600, 1, 1},
        {"bar: the latest mark spanning x wins", 60, 660, 2, 0},
        {"bar: one pixel of slack past the end", 104, 660, 0, 0},
        {"bar: two pixels past is outside", 105, 660, -1, 0},
        {"above the edge band", 100, 400, -1, 0},
        {"below the mark bar", 100, 667, -1, 0},
    };
    for (const hover_case& c : cases) {
        marks_hover(state, view, c.x, c.y);
        EXPECT_EQ(state.hover_handle, c.handle) << c.what;
        EXPECT_EQ(state.hover_is_edge, c.is_edge) << c.what;
    }
    // On equal distance the end edge of the later mark, found first, stays.
    add(0, 1030);
    marks_hover(state, view, 103, 600);
    EXPECT_EQ(state.hover_handle, 7);
}

TEST_F(marks, WindowsUnder560RowsHaveNoEdgeBand)
{
    // The bar top is 559 − 48 = 511; in a taller window row 500 would lie in the edge band.
    view.ydim = 559;  // bar top 511
    add(0, 1000);
    for (int32_t y : {500, 511, 520})
        for (int32_t x : {0, 100}) {
            marks_hover(state, view, x, y);
            if (y >= 511) {
                EXPECT_EQ(state.hover_handle, 0) << y;  // the mark bar still selects
                EXPECT_EQ(state.hover_is_edge, 0);
            } else {
                EXPECT_EQ(state.hover_handle, -1) << y;
            }
        }
}

TEST_F(marks, MarksOutsideTheWindowOrOnOtherMicsAreNotHovered)
{
    // Mark 0 lies right of column 799 and mark 1 left of column 0 (x −50 .. −2), while mark 2 is
    // on mic 5 and the view shows mic 3.
    add(9000, 9100);     // x 900 .. 910, right of an 800-column window
    add(-500, -20, 3);   // left of column 0
    add(0, 100, 5);      // another mic
    for (int32_t x : {0, 799})
        for (int32_t y : {600, 660}) {
            marks_hover(state, view, x, y);
            EXPECT_EQ(state.hover_handle, -1) << x << "," << y;
        }
    // Extreme zoom does not overflow the positions.
    view.samples_per_pixel = 1e-300;
    marks_hover(state, view, 400, 600);
    EXPECT_EQ(state.hover_handle, -1);
}

TEST_F(marks, DraggingEdges)
{
    add(1000, 2000);
    struct drag_step {
        const char* what;
        int32_t handle;  // the hovered edge at the press
        int32_t sample;
        int32_t start, end;
    };
    // The start never passes the end: the end stops at the start (400 → 1000), the start pushes
    // the end ahead of it (3000), and moving the start back leaves the end where it was.
    const drag_step steps[] = {
        {"end edge follows", 1, 2500, 1000, 2500},
        {"end edge stops at the start", 1, 400, 1000, 1000},
        {"start edge follows", 0, 800, 800, 1000},
        {"start edge pushes the end along", 0, 3000, 3000, 3000},
        {"start edge back leaves the end", 0, 2000, 2000, 3000},
    };
    for (const drag_step& s : steps) {
        state.hover_handle = s.handle;
        state.hover_is_edge = 1;
        state.marks_dirty = 0;
        marks_drag(state, true, true, s.sample);
        EXPECT_EQ(state.marks[0].start, s.start) << s.what;
        EXPECT_EQ(state.marks[0].end, s.end) << s.what;
        EXPECT_EQ(state.marks_dirty, 1) << s.what;
        // Releasing ends the drag and clears drag_handle.
        marks_drag(state, false, false, s.sample);
        EXPECT_EQ(state.drag_handle, -1);
    }
    // A press on a selected mark (not an edge) drags nothing.
    state.hover_handle = 0;
    state.hover_is_edge = 0;
    state.marks_dirty = 0;
    marks_drag(state, true, true, 50);
    EXPECT_EQ(state.drag_handle, -1);
    EXPECT_EQ(state.marks[0].start, 2000);
    EXPECT_EQ(state.marks_dirty, 0);
}

TEST_F(marks, TypingNames)
{
    add(0, 10);
    state.hover_handle = 0;
    state.hover_is_edge = 0;
    state.marks_dirty = 0;
    for (uint8_t c : {'B', 'i', 'r', 'd', ' ', 'x'})
        marks_type(state, c);
    EXPECT_STREQ(state.marks[0].name, "Bird x");
    struct type_case {
        uint8_t character;
        const char* name;
    } cases[] = {{8, "Bird "}, {',', "Bird"}, {13, "Bir"}, {9, "Bi"}, {7, "Bi"}, {0, "Bi"}, {0xE9, "Bi\xE9"}};
    for (const type_case& c : cases) {
        marks_type(state, c.character);
        EXPECT_STREQ(state.marks[0].name, c.name) << int(c.character);
    }
    EXPECT_EQ(state.marks_dirty, 1);
    // 29 characters fit; the 30th beeps and changes nothing.
    std::strcpy(state.marks[0].name, "");
    for (int i = 0; i < 29; ++i)
        marks_type(state, 'a');
    EXPECT_EQ(std::strlen(state.marks[0].name), 29u);
    EXPECT_EQ(headless().beeps, 0);
    marks_type(state, 'b');
    EXPECT_EQ(headless().beeps, 1);
    EXPECT_EQ(std::string(state.marks[0].name), std::string(29, 'a'));
    // With only an edge hovered no name changes.
    state.hover_is_edge = 1;
    marks_type(state, 8);
    EXPECT_EQ(std::strlen(state.marks[0].name), 29u);
}

TEST_F(marks, ReplacingFromAFileGrowsByWhatIsThereNotByTheCount)
{
    marker_file_contents contents;
    // The header gives 10 marks and 10 are present, and the capacity comes out at 1024.
    contents.header_count = 10;
    contents.marks.resize(10);
    ASSERT_TRUE(marks_replace(state, contents));
    EXPECT_EQ(state.mark_capacity, 1024);
    EXPECT_EQ(state.mark_count, 10);

    marks_state big;
    // A header giving two billion marks with only one present still leaves a capacity of 1024, so
    // the growth follows the marks read.
    contents.header_count = 2000000000;
    contents.marks.resize(1);
    contents.marks[0].start = 77;
    ASSERT_TRUE(marks_replace(big, contents));
    EXPECT_EQ(big.mark_capacity, 1024);
    EXPECT_EQ(big.mark_count, 1);
    EXPECT_EQ(big.marks[0].start, 77);

    // Growth that fails leaves the marks as they were.
    marks_state small;
    // With capacity_limit 4 the growth that replacing needs fails, and the single inserted mark
    // stays as it was.
    small.capacity_limit = 4;
    marks_insert(small, 5, 1);
    EXPECT_FALSE(marks_replace(small, contents));
    EXPECT_EQ(small.mark_count, 1);
    EXPECT_EQ(small.marks[0].start, 5);
}
