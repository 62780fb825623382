/*
 * Draws the font sheet: a black background, a grid of 17 lines each way around 16 by 16 cells,
 * hexadecimal labels at scale 2, and then all 256 glyphs at scale 3. Glyph and label positions
 * come from font_sheet_glyph_x and font_sheet_glyph_y, which use the same cell spacing as the grid
 * lines, so every glyph sits inside its cell. Drawing goes through draw_hline, so a buffer smaller
 * than the sheet is clipped.
 */
#include "views/font_sheet.h"

#include "views/colours.h"
#include "views/draw.h"

namespace {

// The rectangle is drawn row by row through draw_hline, so it is clipped; a width or height of
// zero or less draws nothing.
void fill_rect(frame_buffer& fb, int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour)
{
    for (int32_t row = y; row < y + h; ++row)
        draw_hline(fb, x, x + w, row, colour);
}

// Each set bit becomes a scale by scale square. Bit 2 of column 1 at scale 3 fills x+3 .. x+5 and
// y+6 .. y+8.
void draw_glyph_scaled(frame_buffer& fb, int32_t x, int32_t y, unsigned char c, int32_t scale, int32_t colour)
{
    const font_glyph& glyph = font6x8[c];
    for (int col = 0; col < font_cell_width; ++col)
        for (int row = 0; row < font_cell_height; ++row)
            if (glyph[col] >> row & 1)
                fill_rect(fb, x + col * scale, y + row * scale, scale, scale, colour);
}

}  // namespace

void font_sheet_draw(frame_buffer& fb)
{
    constexpr char hex_digits[] = "0123456789ABCDEF";
    constexpr int32_t label = font_sheet_label_scale;
    const int32_t label_colour = view_colours[colour_status];
    const int32_t grid_colour = view_colours[colour_grid];
    const int32_t glyph_colour = view_colours[colour_white];
    // The line ends are one past the last grid line, because draw_hline and draw_vline leave out
    // their end coordinate.
    const int32_t grid_right = font_sheet_grid_left + 16 * (font_sheet_cell_width + 1) + 1;
    const int32_t grid_bottom = font_sheet_grid_top + 16 * (font_sheet_cell_height + 1) + 1;

    fill_rect(fb, 0, 0, font_sheet_width, font_sheet_height, view_colours[colour_black]);
    // Seventeen lines each way, spaced one cell plus one line apart.
    for (int i = 0; i <= 16; ++i) {
        const int32_t gx = font_sheet_grid_left + i * (font_sheet_cell_width + 1);
        const int32_t gy = font_sheet_grid_top + i * (font_sheet_cell_height + 1);
        draw_vline(fb, gx, font_sheet_grid_top, grid_bottom, grid_colour);
        draw_hline(fb, font_sheet_grid_left, grid_right, gy, grid_colour);
    }
    for (int i = 0; i < 16; ++i) {
        // Column labels: the low digit, centred over its column.
        const int32_t cx = font_sheet_glyph_x(i) + (font_cell_width * font_sheet_scale - font_cell_width * label) / 2;
        draw_glyph_scaled(fb, cx, font_sheet_margin, static_cast<unsigned char>(hex_digits[i]), label, label_colour);
        // Row labels: the high digit followed by 0.
        const int32_t ry = font_sheet_glyph_y(i * 16) + (font_cell_height * font_sheet_scale - font_cell_height * label) / 2;
        draw_glyph_scaled(fb, font_sheet_margin, ry, static_cast<unsigned char>(hex_digits[i]), label, label_colour);
        // The '0' after the high digit is placed one label cell (12 pixels) to its right.
        draw_glyph_scaled(fb, font_sheet_margin + font_cell_width * label, ry, '0', label, label_colour);
    }
    // The glyphs are indexed by unsigned byte, so codes 128 .. 255 draw like the rest.
    for (int c = 0; c < font_glyph_count; ++c)
        draw_glyph_scaled(fb, font_sheet_glyph_x(c), font_sheet_glyph_y(c), static_cast<unsigned char>(c), font_sheet_scale,
                          glyph_colour);
}
