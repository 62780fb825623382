// Clipped drawing primitives over the frame buffer. Colours are 0x00RRGGBB in a signed 32-bit
// value; only the low 24 bits are stored, so the top byte of a pixel is always 0. None of these
// allocate, and all honour `pitch` (rows may be padded beyond `width` pixels; padding is never
// written).
#pragma once
#include <cstdint>

#include "views/frame_buffer.h"

// Sets pixel (x, y) when it lies inside the buffer; anything outside is ignored.
void plot_pixel(frame_buffer& fb, int32_t x, int32_t y, int32_t colour);

// Fills columns x0 up to but not including x1 of row y, clipped; x1 <= x0 draws nothing.
void draw_hline(frame_buffer& fb, int32_t x0, int32_t x1, int32_t y, int32_t colour);

// Fills rows y0 up to but not including y1 of column x, clipped; y0 and y1 are exchanged first
// when y1 < y0.
void draw_vline(frame_buffer& fb, int32_t x, int32_t y0, int32_t y1, int32_t colour);

// Fills rows y0 up to but not including y1 with black across the whole width, clipped.
void clear_rows(frame_buffer& fb, int32_t y0, int32_t y1);

// Straight line from (x0, y0) towards (x1, y1), in pixels, clipped to the buffer and walked in
// 16.16 fixed point: one pixel per step along the longer axis, starting at the start point; the
// end point itself is not drawn, and a line shorter than one pixel draws nothing. Coordinates
// that are not finite, or too large to walk, draw nothing.
void draw_line(frame_buffer& fb, float x0, float y0, float x1, float y1, int32_t colour);
