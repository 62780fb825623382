/*
 * Draws the Array view. build_array_lut fills a 65536-entry table mapping each 16-bit reading to a
 * palette index, and array_update_lut rebuilds it only while the array bit of gain_changed is set,
 * so it must run before array_draw for the colours to match the current gain. array_draw colours
 * one strip of rows per mic by looking up the top 16 bits of each sample in that table.
 * array_mic_at_row shares array_rows_per_mic with the drawing, so the mic found under the mouse is
 * the mic whose strip is drawn there.
 */
#include "views/array_view.h"

#include <algorithm>
#include <cstring>

#include "views/colours.h"
#include "views/draw.h"
#include "views/spectrum_palette.h"
#include "views/text.h"

namespace {

constexpr int32_t palette_middle = 128;
constexpr int32_t full_scale_readings = 8388608;  // 2^23: half the span of readings x gain / 2^16
constexpr int32_t range_text_rise = 20;           // the range text stands 20 rows above the bottom

}  // namespace

// Each table index is read as a signed reading, scaled by gain / 2^16, shifted to centre on 128
// and clamped to 0 .. 255. For example, at gain 65536 reading 100 gives 228, and reading -200
// gives -72, which clamps to 0.
void build_array_lut(array_state& array, int32_t array_gain)
{
    for (int32_t i = 0; i < 65536; i++) {
        // The cast through int16_t turns indices 32768 .. 65535 into -32768 .. -1, so each index
        // is the reading's own bit pattern.
        int64_t reading = static_cast<int16_t>(static_cast<uint16_t>(i));
        int64_t index = ((reading * array_gain) >> 16) + palette_middle;
        array.array_lut[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp<int64_t>(index, 0, 255));
    }
}

void array_update_lut(viewer_state& view, array_state& array)
{
    if (view.gain_changed & gain_changed_array) {
        // Only the array bit is cleared; any other bits in gain_changed are left for their own
        // views.
        view.gain_changed &= ~gain_changed_array;
        build_array_lut(array, view.array_gain);
    }
}

int32_t array_rows_per_mic(int32_t height, int32_t chans)
{
    // For example, height 600 with 8 mics gives 75, which clamps to 32. Height 100 with 200 mics
    // gives 0, which rises to 1. Zero channels count as one.
    return std::clamp(height / std::max(chans, 1), 1, array_max_row_height);
}

int32_t array_mic_at_row(int32_t y, int32_t height, int32_t chans)
{
    // Rows below the last mic's strip clamp to the last mic.
    return std::clamp(y / array_rows_per_mic(height, chans), 0, std::max(chans - 1, 0));
}

int32_t array_value_range(int32_t array_gain)
{
    // At this q a reading maps exactly 128 steps from the middle, the table's clamp. Gain 65536
    // gives 128. A gain of zero or below counts as 1.
    return full_scale_readings / std::max(array_gain, 1);
}

void array_draw(const viewer_state& view, const recording& rec, const minmax_cache& cache, const array_state& array,
                frame_buffer& fb)
{
    const int32_t width = fb.width, height = fb.height;
    const int32_t chans = std::max(rec.chans, 1);
    const int32_t rows_per_mic = array_rows_per_mic(height, chans);
    // Computed in 64 bits and capped at the height, so with one row per mic any mics past the
    // bottom row get no rows at all.
    const int32_t drawn_rows = static_cast<int32_t>(std::min<int64_t>(height, int64_t{chans} * rows_per_mic));
    const int32_t w = array_window_first_chunk(rec.num_samples);
    // Samples are used only when the buffer exists and the cache holds this recording's window;
    // otherwise every mic's row stays black.
    const bool filled = rec.sample_buffer && cache.window_start == w;
    // windows_held is the count of mics whose whole window lies in sample_buffer; mics beyond it
    // are drawn black.
    const int64_t windows_held = filled ? rec.sample_buffer_count / array_window_samples : 0;
    // Column x shows sample x, which lies at entry x - 512 w of the mic's window.
    const int32_t offset = -w * array_chunk_samples;
    const int32_t shown = std::clamp(array_window_samples - offset, 0, width);
    const palette_colours& palette = spectrum_palette();
    const uint8_t* lut = array.array_lut.data();

    for (int32_t mic = 0; mic * rows_per_mic < drawn_rows; mic++) {
        const int32_t first_row = mic * rows_per_mic;
        uint32_t* row = frame_row(fb, first_row);
        int32_t coloured = mic < windows_held ? shown : 0;
        if (coloured > 0) {
            const int32_t* samples = rec.sample_buffer.get() + int64_t{mic} * array_window_samples + offset;
            for (int32_t x = 0; x < coloured; x++)
                row[x] = palette[lut[static_cast<uint32_t>(samples[x]) >> 16]];
        }
        std::fill(row + coloured, row + width, 0u);
        // The mic's other rows are the same pixels.
        const int32_t last_row = std::min(first_row + rows_per_mic, drawn_rows);
        for (int32_t y = first_row + 1; y < last_row; y++)
            std::memcpy(frame_row(fb, y), row, static_cast<size_t>(width) * sizeof(uint32_t));
    }
    // Rows below the last strip, left over when height is not a multiple of rows_per_mic, are
    // cleared.
    clear_rows(fb, drawn_rows, height);

    const int32_t q = array_value_range(view.array_gain);
    // At gain 65536 this prints -128 and 128 in six-wide fields.
    draw_text(fb, 0, height - range_text_rise, view_colours[colour_status], text_transparent, "%6d <=  VALUE < %6d", -q, q);
}
