/*
 * Formats printf text into a stack buffer, then draws each of the 8 font rows that falls inside
 * the buffer. For each row, draw_text_row walks the characters: cells wholly inside the width are
 * drawn directly, while clipped cells and tabs go through draw_cell_part. With an opaque
 * background every possible glyph row is precomputed, so a row is one memcpy.
 */
#include "views/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "views/font6x8.h"

namespace {

// Keeps the low 24 bits, so a negative colour still yields a pixel; opacity is decided from the
// sign separately.
constexpr uint32_t pixel_of(int32_t colour) { return static_cast<uint32_t>(colour) & 0x00FFFFFFu; }

constexpr unsigned char tab_char = '\t';
// Bit i of a glyph row is column i of the cell, so a 6-pixel cell has 64 patterns.
constexpr int glyph_row_patterns = 1 << font_cell_width;

struct text_style {
    uint32_t fg = 0;
    uint32_t bg = 0;
    bool opaque = false;
    // Opaque text only: the pixels of every possible glyph row, so a row is one copy.
    uint32_t patterns[glyph_row_patterns][font_cell_width];
};

// Columns lo .. hi - 1 of one cell whose left edge is at dst - lo; the general case, for cells
// cut by an edge of the buffer and for tabs.
void draw_cell_part(uint32_t* dst, unsigned bits, int cell, int lo, int hi, const text_style& style)
{
    const int glyph_hi = std::min(hi, font_cell_width);
    if (style.opaque) {
        for (int i = lo; i < glyph_hi; ++i)
            dst[i - lo] = style.patterns[bits][i];
        // Only tabs reach here with cell wider than the glyph; their extra columns are background.
        for (int i = std::max(lo, font_cell_width); i < std::min(hi, cell); ++i)
            dst[i - lo] = style.bg;
    } else if (bits != 0) {
        for (int i = lo; i < glyph_hi; ++i)
            if (bits >> i & 1u)
                dst[i - lo] = style.fg;
    }
}

void draw_text_row(uint32_t* row, int32_t width, int64_t x, int glyph_row, const unsigned char* text, int length,
                   const text_style& style)
{
    int64_t cx = x;
    for (int k = 0; k < length && cx < width; ++k) {
        const unsigned char c = text[k];
        const unsigned bits = font6x8_rows[c][glyph_row];
        if (c != tab_char && cx >= 0 && cx + font_cell_width <= width) {
            // A whole glyph cell inside the buffer: no clipping.
            uint32_t* dst = row + cx;
            if (style.opaque) {
                std::memcpy(dst, style.patterns[bits], sizeof style.patterns[bits]);
            } else if (bits != 0) {
                for (int i = 0; i < font_cell_width; ++i)
                    if (bits >> i & 1u)
                        dst[i] = style.fg;
            }
            cx += font_cell_width;
            continue;
        }
        const int cell = c == tab_char ? text_tab_width : font_cell_width;
        // Cells wholly left of the buffer are skipped but still advance cx; for cx = -4 and a
        // 6-pixel cell, lo = 4, hi = 6, so columns 4 and 5 land at row[0] and row[1].
        if (cx + cell > 0) {
            // Only the visible columns lo .. hi - 1 of the cell are addressed.
            const int lo = static_cast<int>(std::max<int64_t>(0, -cx));
            const int hi = static_cast<int>(std::min<int64_t>(cell, width - cx));
            draw_cell_part(row + (cx + lo), bits, cell, lo, hi, style);
        }
        cx += cell;
    }
}

}  // namespace

void draw_text(frame_buffer& fb, int32_t x, int32_t y, int32_t fg, int32_t bg, const char* format, ...)
{
    if (format == nullptr || fb.width <= 0)
        return;
    char text[text_buffer_bytes];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written <= 0)
        return;
    // vsnprintf returns the untruncated length, so this clamps to the bytes actually stored.
    const int length = std::min(written, text_buffer_bytes - 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);

    text_style style;
    style.fg = pixel_of(fg);
    style.bg = pixel_of(bg);
    style.opaque = bg >= 0;
    if (style.opaque)
        for (int bits = 0; bits < glyph_row_patterns; ++bits)
            for (int i = 0; i < font_cell_width; ++i)
                style.patterns[bits][i] = (bits >> i & 1) ? style.fg : style.bg;

    for (int r = 0; r < font_cell_height; ++r) {
        const int64_t sy = static_cast<int64_t>(y) + r;
        // Widened to 64 bits so y near the int32 limit cannot overflow.
        if (sy < 0 || sy >= fb.height)
            continue;
        draw_text_row(frame_row(fb, static_cast<int32_t>(sy)), fb.width, x, r, bytes, length, style);
    }
}

int32_t text_width_pixels(const char* text)
{
    int32_t width = 0;
    // Same advance as draw_text, but the text is taken as already formatted.
    for (const char* p = text; *p != '\0'; ++p)
        width += *p == '\t' ? text_tab_width : font_cell_width;
    return width;
}
