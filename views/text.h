// One line of text in the built-in 6x8 font.
#pragma once
#include <cstdint>

#include "views/frame_buffer.h"

constexpr int32_t text_transparent = -1;  // a background that leaves the pixels as they are
constexpr int text_buffer_bytes = 1024;  // the formatted text is cut at text_buffer_bytes - 1
constexpr int text_tab_width = 18;       // a tab takes three cells

// printf-style formatting, then one line with its top-left corner at (x, y), clipped on all
// sides. Set glyph bits become fg; clear bits become bg, or stay untouched when bg < 0. Every
// byte is drawn as its glyph (no line breaks); a tab is its empty glyph plus two more cells of
// background. A null format draws nothing. Formats on the stack; never allocates.
void draw_text(frame_buffer& fb, int32_t x, int32_t y, int32_t fg, int32_t bg, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// Width in pixels that draw_text gives `text` (already formatted): 6 per character, 18 per tab.
int32_t text_width_pixels(const char* text);
