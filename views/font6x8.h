// The built-in 6x8 pixel font: 256 glyphs indexed by the character's unsigned byte value,
// laid out as code page 437.
#pragma once
#include <array>
#include <cstdint>

constexpr int font_cell_width = 6;   // pixels per character cell, across
constexpr int font_cell_height = 8;  // pixels per character cell, down
constexpr int font_glyph_count = 256;

// Byte i of a glyph is column i, left to right; bit r (1 << r) of a column byte is row r, bit 0
// the top row. Letters and digits leave column 0 empty as the gap between characters, draw their
// body in rows 0-6 and use row 7 only for descenders and underlines. Box-drawing pieces reach the
// cell edges so neighbouring cells join.
using font_glyph = std::array<uint8_t, font_cell_width>;
extern const std::array<font_glyph, font_glyph_count> font6x8;

// The same glyphs by pixel row: bit i of font6x8_rows[c][r] is column i of row r, so text can be
// drawn a whole glyph row at a time.
using font_glyph_rows = std::array<uint8_t, font_cell_height>;
extern const std::array<font_glyph_rows, font_glyph_count> font6x8_rows;
