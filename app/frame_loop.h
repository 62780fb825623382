// The frame loop: one call of run_frame takes the window's messages, applies the mouse, the
// wheel and the keys to the viewer state, draws the frame and presents it. The loop never
// sleeps; presentation paces it.
#pragma once
#include <cstdint>

#include "app/app_records.h"
#include "platform/platform.h"

// Right-button zoom: relative change of samples_per_pixel per pixel of vertical motion.
constexpr float zoom_per_pixel = 0.005f;
// Zooming out stops here, so positions stay finite however far the mouse is dragged.
constexpr double max_samples_per_pixel = 2147483648.0;  // 2^31

// Runs one frame; false when the loop must end (the window closes).
bool run_frame(app_records& app);


// The sample under column x: x * samples_per_pixel + view_start limited to 0 .. num_samples,
// truncated toward zero.
int32_t sample_at_column(const viewer_state& view, int32_t x, int32_t num_samples);

// Right-button drag from the previous pointer position to (x, y): vertical motion zooms about
// the sample under the pointer (down zooms out), horizontal motion pans by new pixels.
void zoom_and_pan(viewer_state& view, int32_t x, int32_t y);

// Applies a wheel delta to the brightness of the current view (none in the Oscilloscope view).
void apply_wheel(viewer_state& view, int32_t wheel);

// The pointer's shape over the client area: west-east sizing on a hovered or dragged mark
// edge, the arrow on a selected mark (its name is being edited), else the viewer's own.
cursor_shape cursor_shape_for(const marks_state& marks);
