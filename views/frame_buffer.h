// The frame buffer as every view sees it: 32-bit pixels 0x00RRGGBB, rows top to bottom.
#pragma once
#include <cstdint>

// Views never draw beyond this, whatever the window size: the frame loop limits the frame to it.
constexpr int32_t frame_max_width = 4096;
constexpr int32_t frame_max_height = 3072;

struct frame_buffer {
    uint32_t* pixels = nullptr;  // top-left pixel
    int32_t pitch = 0;           // bytes from one row to the next (may exceed 4 x width)
    int32_t width = 0;
    int32_t height = 0;
};

// Row y of the buffer (no bounds check: callers clip first).
inline uint32_t* frame_row(const frame_buffer& fb, int32_t y)
{
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(fb.pixels) + static_cast<intptr_t>(y) * fb.pitch);
}
