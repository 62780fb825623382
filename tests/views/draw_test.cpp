/*
 * Tests the low-level drawing primitives, the view colour table and the PNG writer on small frames
 * from make_test_frame. Each frame starts filled with test_frame_fill, so changed_pixels lists
 * exactly what a call drew, in row-major order, and padding_untouched catches writes outside the
 * visible rows. draw_line is checked on hand-worked cases and against reference_line, a plain
 * stepwise walk in 16.16 fixed point, over thousands of seeded random lines. The PNG tests write a
 * frame, read it back with libpng's simplified API and compare every pixel.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/view_fixtures.h"
#include "views/colours.h"
#include "views/draw.h"
#include "views/png_write.h"

namespace {

using pixel_list = std::vector<std::pair<int32_t, int32_t>>;

constexpr int32_t ink = 0x00FF8000;

// Pixels no longer holding the fill, as (x, y) in row-major order.
pixel_list changed_pixels(const test_frame& frame)
{
    pixel_list out;
    // Row-major order is the form every expected list must take, which is why the diagonal below
    // is sorted.
    for (int32_t y = 0; y < frame.fb.height; ++y)
        for (int32_t x = 0; x < frame.fb.width; ++x)
            if (pixel_at(frame.fb, x, y) != test_frame_fill)
                out.emplace_back(x, y);
    return out;
}

TEST(view_colours, table)
{
    // Expected entries in index order; colour_grid and colour_white are checked again by name, so
    // a reordered enum is caught.
    const int32_t expected[] = {0x000000, 0x000080, 0x204050, 0x507080, 0x706070, 0x808040,
                                0x808080, 0xC0C0C0, 0xD0B0D0, 0xF0C0A0, 0xFFFFFF};
    for (int i = 0; i < view_colour_count; ++i)
        EXPECT_EQ(view_colours[i], expected[i]) << i;
    EXPECT_EQ(view_colours[colour_grid], 0x204050);
    EXPECT_EQ(view_colours[colour_white], 0xFFFFFF);
}

TEST(plot_pixel, inside_only_and_top_byte_cleared)
{
    struct row { int32_t x, y; bool drawn; };
    // INT32_MIN checks that the bounds test does not wrap; 7 and 4 are one past the last column
    // and row.
    const row cases[] = {{0, 0, true}, {6, 3, true}, {-1, 0, false}, {0, -1, false}, {7, 0, false},
                         {0, 4, false}, {std::numeric_limits<int32_t>::min(), 2, false}};
    for (const row& r : cases) {
        test_frame c = make_test_frame(7, 4);
        plot_pixel(c.fb, r.x, r.y, static_cast<int32_t>(0xFF00FF00u));
        if (r.drawn) {
            EXPECT_EQ(changed_pixels(c), (pixel_list{{r.x, r.y}})) << r.x << "," << r.y;
            // The colour's top byte is dropped: 0xFF00FF00 is stored as 0x0000FF00.
            EXPECT_EQ(pixel_at(c.fb, r.x, r.y), 0x0000FF00u);
        } else {
            EXPECT_TRUE(changed_pixels(c).empty()) << r.x << "," << r.y;
        }
        EXPECT_TRUE(padding_untouched(c));
    }
}

TEST(draw_hline, clips_to_the_row)
{
    struct row { int32_t x0, x1, y; int32_t first, end; };  // expected columns first .. end - 1
    // Columns are half-open, x0 to x1 - 1, clamped to 0..19; x0 == x1, reversed ends such as 7..3,
    // and rows -1 or 4 draw nothing, so unlike draw_vline the ends are not swapped.
    const row cases[] = {
        {10, 10, 1, 0, 0},  {-5, 3, 1, 0, 3},    {15, 40, 1, 15, 20}, {7, 3, 1, 0, 0},
        {-100, 100, 1, 0, 20}, {3, 7, -1, 0, 0}, {3, 7, 4, 0, 0},     {20, 30, 1, 0, 0},
    };
    for (const row& r : cases) {
        test_frame c = make_test_frame(20, 4);
        draw_hline(c.fb, r.x0, r.x1, r.y, ink);
        pixel_list expected;
        for (int32_t x = r.first; x < r.end; ++x)
            expected.emplace_back(x, r.y);
        EXPECT_EQ(changed_pixels(c), expected) << r.x0 << ".." << r.x1 << " row " << r.y;
        EXPECT_TRUE(padding_untouched(c));
    }
}

TEST(draw_vline, clips_and_orders_the_ends)
{
    struct row { int32_t x, y0, y1; int32_t first, end; };  // expected rows first .. end - 1
    // Rows are half-open from the smaller end: 3..1 draws rows 1 and 2 just like 1..3, and -5..100
    // clamps to 0..5; x = -1 or 9, or rows starting at the height, draw nothing.
    const row cases[] = {
        {2, 1, 3, 1, 3}, {2, 3, 1, 1, 3}, {2, -5, 100, 0, 6}, {2, 100, -5, 0, 6},
        {2, 2, 2, 0, 0}, {-1, 0, 6, 0, 0}, {9, 0, 6, 0, 0},   {2, 6, 9, 0, 0},
    };
    for (const row& r : cases) {
        test_frame c = make_test_frame(9, 6);
        draw_vline(c.fb, r.x, r.y0, r.y1, ink);
        pixel_list expected;
        for (int32_t y = r.first; y < r.end; ++y)
            expected.emplace_back(r.x, y);
        EXPECT_EQ(changed_pixels(c), expected) << "x " << r.x << " rows " << r.y0 << ".." << r.y1;
        EXPECT_TRUE(padding_untouched(c));
    }
}

TEST(clear_rows, blackens_whole_rows_within_the_buffer)
{
    struct row { int32_t y0, y1; int32_t first, end; };
    // Half-open and clamped like draw_vline, but not reordered: 3..1 clears nothing and -3..1
    // clears row 0 only.
    const row cases[] = {{1, 3, 1, 3}, {-5, 100, 0, 5}, {3, 1, 0, 0}, {5, 9, 0, 0}, {-3, 1, 0, 1}};
    for (const row& r : cases) {
        test_frame c = make_test_frame(6, 5);
        clear_rows(c.fb, r.y0, r.y1);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 6; ++x)
                EXPECT_EQ(pixel_at(c.fb, x, y), (y >= r.first && y < r.end) ? 0u : test_frame_fill)
                    << x << "," << y << " clearing " << r.y0 << ".." << r.y1;
        EXPECT_TRUE(padding_untouched(c));
    }
}

TEST(draw_line, documented_cases)
{
    pixel_list diagonal;
    for (int32_t i = 0; i < 10; ++i)
        diagonal.emplace_back(i, 10 + i);
    // Sorted by (y, x) to match the row-major order of changed_pixels.
    std::sort(diagonal.begin(), diagonal.end(), [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
    pixel_list row8;
    for (int32_t x = 0; x < 8; ++x)
        row8.emplace_back(x, 8);
    pixel_list leftwards;  // starts at its start point, stops short of its end point
    for (int32_t x = 1; x <= 8; ++x)
        leftwards.emplace_back(x, 3);
    pixel_list corner;  // clipped where it leaves the bottom-right corner
    // From (95,65) toward (105,75) the end is clipped at x = 100, y = 70, leaving five steps,
    // (95,65) to (99,69).
    for (int32_t i = 95; i < 100; ++i)
        corner.emplace_back(i, i - 30);

    struct row { float x0, y0, x1, y1; pixel_list expected; };
    // (0,8)-(8,8) walks 8 steps from x 0, so column 8 stays clear; (0.5,0.5)-(0.9,0.9) is shorter
    // than a pixel; (-10,0)-(10,20) is clipped to start at x 0, y 10; lines wholly left of or
    // below the frame draw nothing.
    const row cases[] = {
        {0, 8, 8, 8, row8},
        {0.5f, 0.5f, 0.9f, 0.9f, {}},
        {-5, 1, -1, 9, {}},
        {-10, 0, 10, 20, diagonal},
        {8, 3, 0, 3, leftwards},
        {2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}}},
        {95, 65, 105, 75, corner},
        {-3, -3, -1, 200, {}},
        {50, 71, 60, 90, {}},
    };
    for (const row& r : cases) {
        test_frame c = make_test_frame(100, 70);
        draw_line(c.fb, r.x0, r.y0, r.x1, r.y1, ink);
        EXPECT_EQ(changed_pixels(c), r.expected) << "(" << r.x0 << "," << r.y0 << ")-(" << r.x1 << "," << r.y1 << ")";
        EXPECT_TRUE(padding_untouched(c));
    }
}

// The walk exactly as described: every one of the n steps tested against the buffer.
void reference_line(test_frame& c, float x0, float y0, float x1, float y1, uint32_t pixel)
{
    // Both ends are clipped to the closed box 0..w by 0..h, so an end may land on w or h; the
    // per-step bounds check below keeps those columns and rows from being written.
    const float w = static_cast<float>(c.fb.width), h = static_cast<float>(c.fb.height);
    // Both ends past the same side miss the frame; otherwise the start slides along the line to
    // that edge.
    if (x0 < 0) { if (x1 < 0) return; y0 = y0 + (y1 - y0) * (-x0) / (x1 - x0); x0 = 0; }
    else if (x0 > w) { if (x1 > w) return; y0 = y0 + (y1 - y0) * (w - x0) / (x1 - x0); x0 = w; }
    if (y0 < 0) { if (y1 < 0) return; x0 = x0 + (x1 - x0) * (-y0) / (y1 - y0); y0 = 0; }
    else if (y0 > h) { if (y1 > h) return; x0 = x0 + (x1 - x0) * (h - y0) / (y1 - y0); y0 = h; }
    // The end is clipped the same way, using the start as already clipped.
    if (x1 < 0) { y1 = y1 + (y1 - y0) * (-x1) / (x1 - x0); x1 = 0; }
    else if (x1 > w) { y1 = y1 + (y1 - y0) * (w - x1) / (x1 - x0); x1 = w; }
    if (y1 < 0) { x1 = x1 + (x1 - x0) * (-y1) / (y1 - y0); y1 = 0; }
    else if (y1 > h) { x1 = x1 + (x1 - x0) * (h - y1) / (y1 - y0); y1 = h; }
    const float dx = x1 - x0, dy = y1 - y0;
    const float longest = std::max(std::fabs(dx), std::fabs(dy));
    // Written so that NaN, which fails both comparisons, also returns; lines shorter than one
    // pixel or 1e6 and longer draw nothing.
    if (!(longest >= 1.0f && longest < 1e6f))
        return;
    // n is the longer side floored, and each step moves that side by 65536 / n in 16.16; for
    // (0,8)-(8,8), n = 8, DX = 65536 and DY = 0.
    const int64_t n = static_cast<int64_t>(longest);
    const float step = 65536.0f / static_cast<float>(n);
    // Clipping a line that only grazes a corner can give 0 / 0; such a walk draws nothing.
    for (const float v : {x0, y0, dx, dy})
        if (!std::isfinite(v))
            return;
    // >> 16 turns a 16.16 position into a pixel, flooring negatives as well.
    int64_t X = static_cast<int64_t>(x0 * 65536.0f), Y = static_cast<int64_t>(y0 * 65536.0f);
    const int64_t DX = static_cast<int64_t>(step * dx), DY = static_cast<int64_t>(step * dy);
    // Exactly n points are visited starting at the start point, so the end point itself is never
    // drawn.
    for (int64_t i = 0; i < n; ++i, X += DX, Y += DY)
        if ((X >> 16) >= 0 && (X >> 16) < c.fb.width && (Y >> 16) >= 0 && (Y >> 16) < c.fb.height)
            frame_row(c.fb, static_cast<int32_t>(Y >> 16))[X >> 16] = pixel;
}

TEST(draw_line, matches_the_stepwise_walk_on_random_lines)
{
    // A fixed seed, so a failing line can be rerun from the printed coordinates.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> coord(-80.0f, 180.0f);
    // Coordinates from -80 to 180 fall on every side of the 100 x 70 frame, so clipping of either
    // end is exercised.
    std::uniform_int_distribution<int> whole(-80, 180);
    for (int trial = 0; trial < 4000; ++trial) {
        // Half on whole pixels, where the walk meets the edges exactly.
        float p[4];
        for (float& v : p)
            v = trial % 2 ? coord(rng) : static_cast<float>(whole(rng));
        test_frame fast = make_test_frame(100, 70), slow = make_test_frame(100, 70);
        draw_line(fast.fb, p[0], p[1], p[2], p[3], ink);
        reference_line(slow, p[0], p[1], p[2], p[3], ink);
        ASSERT_EQ(changed_pixels(fast), changed_pixels(slow))
            << "(" << p[0] << "," << p[1] << ")-(" << p[2] << "," << p[3] << ")";
        ASSERT_TRUE(padding_untouched(fast));
    }
}

TEST(draw_line, non_finite_and_huge_coordinates_are_safe)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct row { float x0, y0, x1, y1; };
    const row cases[] = {
        {nan, 0, 5, 5},   {0, nan, 5, 5},   {0, 0, nan, 5},    {0, 0, 5, nan},   {0, 0, inf, 3},
        {-inf, 2, 9, 2},  {2, -inf, 2, inf}, {inf, inf, inf, inf}, {1e30f, 5, -1e30f, 6},
        {5, 1e38f, 6, -1e38f}, {-3e38f, -3e38f, 3e38f, 3e38f},
    };
    // Only padding is checked here: whatever gets drawn, nothing may be written outside the rows.
    for (const row& r : cases) {
        test_frame c = make_test_frame(40, 30);
        draw_line(c.fb, r.x0, r.y0, r.x1, r.y1, ink);
        EXPECT_TRUE(padding_untouched(c)) << r.x0 << "," << r.y0 << "," << r.x1 << "," << r.y1;
    }
    // A NaN anywhere leaves nothing to walk.
    test_frame c = make_test_frame(40, 30);
    draw_line(c.fb, 0, 0, nan, 5, ink);
    draw_line(c.fb, nan, 0, 5, 5, ink);
    EXPECT_TRUE(changed_pixels(c).empty());
}

TEST(draw, zero_width_or_height_draws_nothing)
{
    for (const bool zero_width : {true, false}) {
        test_frame c = make_test_frame(8, 8);
        // fb copies the header but shares c's pixels, so any write through it would show up in c.
        frame_buffer fb = c.fb;
        (zero_width ? fb.width : fb.height) = 0;
        plot_pixel(fb, 0, 0, ink);
        draw_hline(fb, 0, 5, 0, ink);
        draw_vline(fb, 0, 0, 5, ink);
        clear_rows(fb, 0, 5);
        draw_line(fb, 0, 0, 5, 5, ink);
        EXPECT_TRUE(changed_pixels(c).empty());
        EXPECT_TRUE(padding_untouched(c));
    }
}

struct rgb_image {
    png_uint_32 width = 0, height = 0, format = 0;
    std::vector<uint8_t> bytes;
};

// Reads path into out as packed 8-bit RGB; out.format keeps the file's own format, which is
// replaced by PNG_FORMAT_RGB before sizing so that PNG_IMAGE_SIZE gives width x height x 3, and a
// row stride of 0 asks libpng for tightly packed rows.
bool read_png(const std::string& path, rgb_image& out)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    out.width = image.width;
    out.height = image.height;
    out.format = image.format;
    image.format = PNG_FORMAT_RGB;
    out.bytes.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr) != 0;
}

TEST(png_write_frame, round_trip_honours_pitch)
{
    test_frame c = make_test_frame(7, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x)
            frame_row(c.fb, y)[x] = static_cast<uint32_t>(x * 0x25 << 16 | y * 0x31 << 8 | (x * 7 + y * 11));
    const std::string path = testing::TempDir() + "png_write_round_trip.png";
    ASSERT_TRUE(png_write_frame(path.c_str(), c.fb));

    rgb_image back;
    ASSERT_TRUE(read_png(path, back));
    EXPECT_EQ(back.width, 7u);
    EXPECT_EQ(back.height, 5u);
    EXPECT_EQ(back.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));  // 8-bit RGB, no alpha
    ASSERT_EQ(back.bytes.size(), 7u * 5u * 3u);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 7; ++x) {
            // The read-back rows are packed, so the offset is (y x 7 + x) x 3 whatever pitch the
            // frame itself uses.
            const uint8_t* p = &back.bytes[(static_cast<size_t>(y) * 7 + x) * 3];
            EXPECT_EQ(static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]), pixel_at(c.fb, x, y)) << x << "," << y;
        }
    std::remove(path.c_str());
}

TEST(png_write_frame, reports_failure)
{
    test_frame c = make_test_frame(4, 4);
    // Three failing calls, a missing folder, a default-constructed frame_buffer and a null path,
    // must each return false.
    EXPECT_FALSE(png_write_frame((testing::TempDir() + "no_such_folder/x.png").c_str(), c.fb));
    frame_buffer empty;
    EXPECT_FALSE(png_write_frame((testing::TempDir() + "empty.png").c_str(), empty));
    EXPECT_FALSE(png_write_frame(nullptr, c.fb));
}

}  // namespace
