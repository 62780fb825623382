// A picture of the whole 6x8 font: a 16 x 16 grid of every glyph, enlarged, with hexadecimal
// labels for rows (high digit) and columns (low digit). Used to review the glyph designs.
#pragma once
#include <cstdint>

#include "views/font6x8.h"
#include "views/frame_buffer.h"

constexpr int32_t font_sheet_scale = 3;        // screen pixels per glyph pixel, each way
constexpr int32_t font_sheet_label_scale = 2;  // the same for the row and column labels
constexpr int32_t font_sheet_padding = 2;      // clear pixels between a glyph and its grid lines
constexpr int32_t font_sheet_cell_width = font_cell_width * font_sheet_scale + 2 * font_sheet_padding;
constexpr int32_t font_sheet_cell_height = font_cell_height * font_sheet_scale + 2 * font_sheet_padding;
constexpr int32_t font_sheet_margin = 4;  // around the whole sheet
constexpr int32_t font_sheet_grid_left = font_sheet_margin + 2 * font_cell_width * font_sheet_label_scale + 6;
constexpr int32_t font_sheet_grid_top = font_sheet_margin + font_cell_height * font_sheet_label_scale + 6;
constexpr int32_t font_sheet_width = font_sheet_grid_left + 16 * (font_sheet_cell_width + 1) + 1 + font_sheet_margin;
constexpr int32_t font_sheet_height = font_sheet_grid_top + 16 * (font_sheet_cell_height + 1) + 1 + font_sheet_margin;

// Top-left pixel of glyph c's enlarged picture on the sheet.
constexpr int32_t font_sheet_glyph_x(int c) { return font_sheet_grid_left + 1 + (c % 16) * (font_sheet_cell_width + 1) + font_sheet_padding; }
constexpr int32_t font_sheet_glyph_y(int c) { return font_sheet_grid_top + 1 + (c / 16) * (font_sheet_cell_height + 1) + font_sheet_padding; }

// Draws the sheet into the top-left font_sheet_width x font_sheet_height pixels of `fb`
// (clipped when the buffer is smaller).
void font_sheet_draw(frame_buffer& fb);
