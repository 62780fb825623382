/*
 * Checks the 6x8 text drawer against a reference that rebuilds every expected pixel from the font
 * table. It runs several byte strings at positions that clip the frame on each side or miss it
 * entirely, with both opaque and transparent backgrounds. Fixed cases then pin down a clipped
 * first cell, an opaque line of spaces, a tab's background, the 1023-character cut, printf
 * formatting, a null format and the width helper.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/view_fixtures.h"
#include "views/font6x8.h"
#include "views/text.h"

namespace {

// bg is non-negative, which the reference treats as opaque; the tests pass -1 for a transparent
// background.
constexpr int32_t fg = 0x00FFEE00;
constexpr int32_t bg = 0x00000044;

// Indexes font6x8 by byte, then by column; bit row of that column is the pixel that many rows down
// from the cell's top.
bool glyph_bit(unsigned char c, int col, int row) { return font6x8[c][col] >> row & 1; }

// The text as it should appear: each byte's cell, a tab's two extra background cells, every
// pixel tested against the buffer one by one.
void reference_text(test_frame& c, int64_t x, int64_t y, int32_t back, const std::string& text)
{
    // Kept in 64 bits so that positions near INT32_MAX plus several cell widths cannot overflow,
    // as INT32_MAX + 6 would in 32 bits.
    int64_t cx = x;
    for (const char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        const int cell = u == '\t' ? 18 : 6;
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < cell; ++col) {
                const int64_t px = cx + col, py = y + row;
                if (px < 0 || px >= c.fb.width || py < 0 || py >= c.fb.height)
                    continue;
                uint32_t& p = frame_row(c.fb, static_cast<int32_t>(py))[px];
                // Only the first six columns consult the glyph, so a tab's glyph bits land in its
                // first cell and columns 6..17 take only the background.
                if (col < 6 && glyph_bit(u, col, row))
                    p = fg;
                else if (back >= 0)
                    p = static_cast<uint32_t>(back);
            }
        cx += cell;
    }
}

TEST(draw_text, matches_glyphs_with_clipping_on_every_side)
{
    // Bytes above 0x7F must index the font unsigned; tabs and line ends are glyphs like any other.
    const std::string samples[] = {"Ag\x82\xDB\xB1", "x\ty\t", "\tA", "a\nb\rc", "|\x01\xFE"};
    struct position { int32_t x, y; };
    // {37, 19} cuts the first cell at the right and bottom edges; {-60, 3}, {45, 3}, {3, 27} and
    // {3, -8} put a five-byte sample wholly off one side of the 40x27 frame.
    const position positions[] = {
        {0, 0},   {-3, 0},  {0, -2},   {-3, -2}, {37, 19},  {-10, 5}, {35, 25}, {-20, -7},
        {-60, 3}, {45, 3},  {3, 27},   {3, -8},  {std::numeric_limits<int32_t>::min(), 0},
        {0, std::numeric_limits<int32_t>::max()}, {std::numeric_limits<int32_t>::max(), 3},
    };
    for (const std::string& text : samples)
        for (const position& at : positions)
            for (const int32_t back : {bg, -1}) {
                test_frame got = make_test_frame(40, 27), want = make_test_frame(40, 27);
                draw_text(got.fb, at.x, at.y, fg, back, "%s", text.c_str());
                reference_text(want, at.x, at.y, back, text);
                ASSERT_EQ(got.pixels, want.pixels) << "\"" << text << "\" at " << at.x << "," << at.y << " bg " << back;
            }
}

TEST(draw_text, documented_cases)
{
    {   // x = -3: only columns 3..5 of the first character; y = -2: only its rows 2..7.
        test_frame c = make_test_frame(20, 10);
        draw_text(c.fb, -3, -2, fg, bg, "W");
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                // Pixel (x, y) shows glyph column x + 3 and row y + 2; for example (0, 0) shows
                // column 3, row 2.
                const uint32_t expected = (x < 3 && y < 6) ? (glyph_bit('W', x + 3, y + 2) ? fg : bg) : test_frame_fill;
                EXPECT_EQ(pixel_at(c.fb, x, y), expected) << x << "," << y;
            }
    }
    {   // An opaque line of 81 spaces paints a box 486 pixels wide and 8 high.
        test_frame c = make_test_frame(500, 10);
        // 81 spaces at 6 columns each make 486; expecting bg throughout also requires the space
        // glyph to have no lit bits.
        draw_text(c.fb, 0, 0, fg, bg, "%81s", "");
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 500; ++x)
                ASSERT_EQ(pixel_at(c.fb, x, y), (x < 486 && y < 8) ? static_cast<uint32_t>(bg) : test_frame_fill) << x << "," << y;
    }
    {   // Letter, tab, letter: 6 + 18 + 6 columns; transparent, the tab paints nothing.
        for (const int32_t back : {bg, -1}) {
            test_frame c = make_test_frame(40, 8);
            draw_text(c.fb, 0, 0, fg, back, "H\tH");
            for (int32_t x = 0; x < 40; ++x) {
                const bool in_letter = x < 6 || (x >= 24 && x < 30);
                const bool in_tab = x >= 6 && x < 24;
                for (int32_t y = 0; y < 8; ++y) {
                    uint32_t expected = test_frame_fill;
                    // x % 6 is the glyph column for both letters, because the second one starts at
                    // 24, a multiple of 6.
                    if (in_letter && glyph_bit('H', x % 6, y))
                        expected = fg;
                    else if ((in_letter || in_tab) && back >= 0)
                        expected = static_cast<uint32_t>(back);
                    ASSERT_EQ(pixel_at(c.fb, x, y), expected) << x << "," << y << " bg " << back;
                }
            }
        }
    }
    {   // 2000 characters are cut to the first 1023.
        test_frame c = make_test_frame(1100 * 6, 8);
        draw_text(c.fb, 0, 0, fg, bg, "%s", std::string(2000, ' ').c_str());
        // Column 6137 = 1023 * 6 - 1 ends the 1023rd cell; column 6138, where a 1024th cell would
        // start, keeps the fill.
        EXPECT_EQ(pixel_at(c.fb, 1023 * 6 - 1, 7), static_cast<uint32_t>(bg));
        EXPECT_EQ(pixel_at(c.fb, 1023 * 6, 0), test_frame_fill);
        EXPECT_TRUE(padding_untouched(c));
    }
}

TEST(draw_text, formats_printf_style)
{
    test_frame formatted = make_test_frame(200, 8), literal = make_test_frame(200, 8);
    // Each directive matches its literal piece: 7 with %03d gives 007, 3.14159 with %6.2f gives
    // two spaces then 3.14, and -42 with %9d gives six spaces then -42.
    draw_text(formatted.fb, 0, 0, fg, bg, "%03d|%6.2f|%s|%c|%9d", 7, 3.14159, "ok", 'Z', -42);
    draw_text(literal.fb, 0, 0, fg, bg, "007|  3.14|ok|Z|      -42");
    EXPECT_EQ(formatted.pixels, literal.pixels);
    EXPECT_NE(pixel_at(formatted.fb, 0, 0), test_frame_fill);
}

TEST(draw_text, null_format_draws_nothing)
{
    test_frame c = make_test_frame(20, 8);
    // Through a plain pointer, so the compiler's printf checks do not object to the null format.
    void (*print)(frame_buffer&, int32_t, int32_t, int32_t, int32_t, const char*, ...) = draw_text;
    print(c.fb, 0, 0, fg, bg, nullptr);
    for (const uint32_t p : c.pixels)
        ASSERT_EQ(p, test_frame_fill);
}

TEST(text_width_pixels, six_per_character_eighteen_per_tab)
{
    EXPECT_EQ(text_width_pixels(""), 0);
    // 3 * 6 = 18; a, tab, b is 6 + 18 + 6 = 30; a newline counts as an ordinary 6-pixel byte.
    EXPECT_EQ(text_width_pixels("abc"), 18);
    EXPECT_EQ(text_width_pixels("a\tb"), 30);
    EXPECT_EQ(text_width_pixels("\xDB\n"), 12);
}

}  // namespace
