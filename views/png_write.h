// Writes a frame buffer to a PNG file: 8-bit RGB, no alpha.
#pragma once
#include "views/frame_buffer.h"

// Writes `fb` (honouring its pitch) to `path`; false when the buffer is empty or the file cannot
// be written, in which case no partial file is left behind.
bool png_write_frame(const char* path, const frame_buffer& fb);
