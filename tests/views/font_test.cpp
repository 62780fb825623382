/*
 * Checks the 256-glyph 6 x 8 font and the sheet that displays it. A glyph is six column bytes in
 * which bit r is row r, so row 0 is the least significant bit, as set reads it. Fixed reference
 * data pins the printable ASCII glyphs, a few blank and solid glyphs and the edges of box-drawing
 * pieces, while looser rules require the remaining glyphs to be non-blank and unique and letters
 * to leave their first column empty. The last test renders the sheet and checks every enlarged
 * glyph bit against the table.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/view_fixtures.h"
#include "views/colours.h"
#include "views/font6x8.h"
#include "views/font_sheet.h"

namespace {

// The published glyphs of 0x20-0x7F: 12 hex digits (six column bytes) per character, 16
// characters per line.
constexpr const char* ascii_glyphs_hex =
    "000000000000 0000065F0600 000703000703 00247E247E24 00242B6A1200 006313086463 003649562050 000007030000 "
    "00003E410000 0000413E0000 00083E1C3E08 0008083E0808 0000E0600000 000808080808 000060600000 002010080402\n"
    "003E5149453E 0000427F4000 006251494946 002249494936 001814127F10 002F49494931 003C4A494930 000171090503 "
    "003649494936 00064949291E 00006C6C0000 0000EC6C0000 000814224100 002424242424 000041221408 000201590906\n"
    "003E415D551E 007E1111117E 007F49494936 003E41414122 007F4141413E 007F49494941 007F09090901 003E4149497A "
    "007F0808087F 0000417F4100 00304040403F 007F08142241 007F40404040 007F0204027F 007F0204087F 003E4141413E\n"
    "007F09090906 003E4151215E 007F09091966 002649494932 0001017F0101 003F4040403F 001F2040201F 003F403C403F "
    "006314081463 000708700807 007149454300 00007F414100 000204081020 000041417F00 000402010204 808080808080\n"
    "000003070000 002054545478 007F44444438 003844444428 00384444447F 003854545408 00087E090900 0018A4A4A47C "
    "007F04047800 0000007D4000 004080847D00 007F10284400 0000007F4000 007C04180478 007C04047800 003844444438\n"
    "00FC44444438 0038444444FC 004478440408 000854545420 00043E442400 003C40207C00 001C2040201C 003C6030603C "
    "006C10106C00 009CA0603C00 006454544C00 00083E414100 000000770000 000041413E08 000201020100 003C2623263C\n";

bool is_empty(const font_glyph& g)
{
    for (uint8_t column : g)
        if (column != 0)
            return false;
    return true;
}

bool set(unsigned char c, int col, int row) { return font6x8[c][col] >> row & 1; }

TEST(font6x8, ascii_glyphs_are_the_published_ones)
{
    // Words are split on spaces and newlines alike; each 12-digit word holds the six column bytes
    // of the next code, starting at 0x20.
    std::istringstream words(ascii_glyphs_hex);
    std::string word;
    int c = 0x20;
    while (words >> word) {
        ASSERT_EQ(word.size(), 12u);
        // Stops before reading past 0x7F should the listing hold too many words.
        ASSERT_LE(c, 0x7F);
        for (int i = 0; i < 6; ++i) {
            const auto expected = static_cast<uint8_t>(std::strtoul(word.substr(2 * i, 2).c_str(), nullptr, 16));
            EXPECT_EQ(font6x8[c][i], expected) << "glyph 0x" << std::hex << c << " column " << i;
        }
        ++c;
    }
    // Reaching 0x80 means exactly 96 words, so none is missing.
    EXPECT_EQ(c, 0x80);
}

TEST(font6x8, fixed_glyphs)
{
    for (const int c : {0x00, 0x09, 0x20, 0xFF})
        EXPECT_TRUE(is_empty(font6x8[c])) << std::hex << c;
    // 0xDB has every bit of every column set; 0x5F has only bit 7, the bottom row.
    EXPECT_EQ(font6x8[0xDB], (font_glyph{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(font6x8[0x5F], (font_glyph{0x80, 0x80, 0x80, 0x80, 0x80, 0x80}));
}

// No placeholder and no glyph copied by mistake: every other glyph is drawn and unlike the rest.
TEST(font6x8, every_other_glyph_is_drawn_and_distinct)
{
    std::map<font_glyph, int> seen;
    for (int c = 0; c < font_glyph_count; ++c) {
        // These four codes are the ones fixed_glyphs requires to be blank.
        if (c == 0x00 || c == 0x09 || c == 0x20 || c == 0xFF)
            continue;
        EXPECT_FALSE(is_empty(font6x8[c])) << "glyph 0x" << std::hex << c;
        // On a repeat, emplace leaves the first code in the map, so the message names both codes.
        const auto [it, fresh] = seen.emplace(font6x8[c], c);
        EXPECT_TRUE(fresh) << std::hex << "glyph 0x" << c << " repeats 0x" << it->second;
    }
}

TEST(font6x8, letters_leave_the_gap_column_empty)
{
    // Inclusive code ranges; column 0 of each glyph must be empty so letters placed side by side
    // keep a one-column gap.
    const std::pair<int, int> letter_ranges[] = {{0x80, 0xA8}, {0xE0, 0xEB}, {0xED, 0xEF}};
    for (const auto& [first, last] : letter_ranges)
        for (int c = first; c <= last; ++c)
            EXPECT_EQ(font6x8[c][0], 0) << "glyph 0x" << std::hex << c;
}

// Which lines a box-drawing piece sends to each edge: 0 none, 1 single, 2 double; the order is
// up, right, down, left.
struct box_piece {
    int code;
    const char* edges;
};
// For example 0xC4 is "0101", a single line joining right and left: row 3 is set in columns 0 and
// 5, and the top and bottom rows are empty.
constexpr box_piece box_pieces[] = {
    {0xB3, "1010"}, {0xB4, "1011"}, {0xB5, "1012"}, {0xB6, "2021"}, {0xB7, "0021"}, {0xB8, "0012"},
    {0xB9, "2022"}, {0xBA, "2020"}, {0xBB, "0022"}, {0xBC, "2002"}, {0xBD, "2001"}, {0xBE, "1002"},
    {0xBF, "0011"}, {0xC0, "1100"}, {0xC1, "1101"}, {0xC2, "0111"}, {0xC3, "1110"}, {0xC4, "0101"},
    {0xC5, "1111"}, {0xC6, "1210"}, {0xC7, "2120"}, {0xC8, "2200"}, {0xC9, "0220"}, {0xCA, "2202"},
    {0xCB, "0222"}, {0xCC, "2220"}, {0xCD, "0202"}, {0xCE, "2222"}, {0xCF, "1202"}, {0xD0, "2101"},
    {0xD1, "0212"}, {0xD2, "0121"}, {0xD3, "2100"}, {0xD4, "1200"}, {0xD5, "0210"}, {0xD6, "0120"},
    {0xD7, "2121"}, {0xD8, "1212"}, {0xD9, "1001"}, {0xDA, "0110"},
};

// Single lines cross an edge at column 3 or row 3, double lines at 2 and 4, so pieces put side by
// side or one above the other join up.
TEST(font6x8, box_drawing_pieces_meet_the_cell_edges)
{
    // Indexed by an edge digit: no crossing, a single line at 3, or a double line at 2 and 4.
    const std::vector<int> crossings[] = {{}, {3}, {2, 4}};
    for (const box_piece& piece : box_pieces) {
        const auto c = static_cast<unsigned char>(piece.code);
        std::vector<int> up, right, down, left;
        // Top and bottom edges are rows 0 and 7, scanned by column; right and left edges are
        // columns 5 and 0, scanned by row.
        for (int col = 0; col < 6; ++col) {
            if (set(c, col, 0)) up.push_back(col);
            if (set(c, col, 7)) down.push_back(col);
        }
        for (int row = 0; row < 8; ++row) {
            if (set(c, 5, row)) right.push_back(row);
            if (set(c, 0, row)) left.push_back(row);
        }
        EXPECT_EQ(up, crossings[piece.edges[0] - '0']) << "glyph 0x" << std::hex << piece.code << " top";
        EXPECT_EQ(right, crossings[piece.edges[1] - '0']) << "glyph 0x" << std::hex << piece.code << " right";
        EXPECT_EQ(down, crossings[piece.edges[2] - '0']) << "glyph 0x" << std::hex << piece.code << " bottom";
        EXPECT_EQ(left, crossings[piece.edges[3] - '0']) << "glyph 0x" << std::hex << piece.code << " left";
    }
}

TEST(font_sheet, shows_every_glyph_enlarged)
{
    test_frame c = make_test_frame(font_sheet_width, font_sheet_height);
    font_sheet_draw(c.fb);
    ASSERT_TRUE(padding_untouched(c));
    // view_colours holds int32_t values, so white is cast before comparing it with pixels.
    const auto white = static_cast<uint32_t>(view_colours[colour_white]);
    for (int g = 0; g < font_glyph_count; ++g)
        for (int col = 0; col < font_cell_width; ++col)
            for (int row = 0; row < font_cell_height; ++row)
                for (int sy = 0; sy < font_sheet_scale; ++sy)
                    for (int sx = 0; sx < font_sheet_scale; ++sx) {
                        // Each glyph bit covers a font_sheet_scale square at the glyph's origin;
                        // every pixel of it must be white exactly when the bit is set, and the
                        // ASSERT stops at the first mismatch.
                        const uint32_t p = pixel_at(c.fb, font_sheet_glyph_x(g) + col * font_sheet_scale + sx,
                                                font_sheet_glyph_y(g) + row * font_sheet_scale + sy);
                        ASSERT_EQ(p == white, set(static_cast<unsigned char>(g), col, row))
                            << "glyph 0x" << std::hex << g << " column " << col << " row " << row;
                    }
}

}  // namespace
