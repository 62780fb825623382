// The Array view: every mic at once, one strip of rows per mic and one sample per column, each
// pixel's colour telling the sample through the brightness table and the spectrum palette. It
// shows the Array view window of sample_buffer (the first 2048 samples of every mic).
#pragma once
#include <array>
#include <cstdint>

#include "app/viewer_state.h"
#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "views/frame_buffer.h"

constexpr int32_t array_max_row_height = 32;  // rows per mic

struct array_state {
    // Palette index of every 16-bit reading (indexed by the reading as unsigned): zero maps to
    // 128, the palette's middle; array_gain stretches the readings around it.
    std::array<uint8_t, 65536> array_lut{};
};

// Rebuilds array_lut for `array_gain`.
void build_array_lut(array_state& array, int32_t array_gain);
// At the start of every frame, in any view: when bit 0 of gain_changed is set, rebuilds the
// table and clears the bit.
void array_update_lut(viewer_state& view, array_state& array);

// Rows per mic in a frame of `height` rows: height / chans limited to 1 .. 32.
int32_t array_rows_per_mic(int32_t height, int32_t chans);
// The mic whose rows hold row y (the mic under the mouse), limited to 0 .. chans - 1.
int32_t array_mic_at_row(int32_t y, int32_t height, int32_t chans);
// Half the range of readings the palette spans: readings from -q up to q show distinct colours.
int32_t array_value_range(int32_t array_gain);

// Draws the whole frame: the mics' rows, black below them and right of the window's samples,
// and the value range at the bottom left. Draws the rows black when the window is not filled.
void array_draw(const viewer_state& view, const recording& rec, const minmax_cache& cache, const array_state& array,
                frame_buffer& fb);
