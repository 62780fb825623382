/*
 * Saves a frame buffer as a PNG. Each row is repacked from 32-bit pixels into a separate 3-byte
 * RGB buffer, which libpng's simplified writer then stores in one call.
 */
#include "views/png_write.h"

#include <png.h>

#include <cstring>
#include <memory>
#include <new>

bool png_write_frame(const char* path, const frame_buffer& fb)
{
    // Null paths or pixels and empty sizes fail before anything is allocated.
    if (path == nullptr || fb.pixels == nullptr || fb.width <= 0 || fb.height <= 0)
        return false;
    constexpr size_t rgb_bytes = 3;
    const size_t stride = static_cast<size_t>(fb.width) * rgb_bytes;
    // The nothrow allocation turns running out of memory into a false result.
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[stride * static_cast<size_t>(fb.height)]);
    if (!rgb)
        return false;
    for (int32_t y = 0; y < fb.height; ++y) {
        const uint32_t* src = frame_row(fb, y);
        uint8_t* dst = rgb.get() + stride * static_cast<size_t>(y);
        for (int32_t x = 0; x < fb.width; ++x) {
            // Bits 16-23, 8-15 and 0-7 of each pixel become red, green and blue, and the top byte
            // is dropped.
            dst[0] = static_cast<uint8_t>(src[x] >> 16);
            dst[1] = static_cast<uint8_t>(src[x] >> 8);
            dst[2] = static_cast<uint8_t>(src[x]);
            dst += rgb_bytes;
        }
    }
    // libpng's simplified interface reports errors by its result (no longjmp through our frames)
    // and removes the file when writing fails part way.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(fb.width);
    image.height = static_cast<png_uint_32>(fb.height);
    image.format = PNG_FORMAT_RGB;
    const int ok = png_image_write_to_file(&image, path, 0, rgb.get(), static_cast<png_int_32>(stride), nullptr);
    png_image_free(&image);
    return ok != 0;
}
