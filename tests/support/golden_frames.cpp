/*
 * Compares a rendered frame with a stored PNG, or rewrites the PNG when ZIDIRIR_UPDATE_GOLDEN is
 * exactly "1". Reading uses libpng's simplified API, converted to 8-bit RGB. Every pixel is then
 * compared, counting mismatches and naming the first one. An empty string means a match; any other
 * text describes the failure.
 */
#include "support/golden_frames.h"

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/view_fixtures.h"
#include "views/png_write.h"

std::string check_golden_frame(const frame_buffer& fb, const std::string& path)
{
    const char* update = std::getenv("ZIDIRIR_UPDATE_GOLDEN");
    if (update && std::strcmp(update, "1") == 0)
        return png_write_frame(path.c_str(), fb) ? "" : "cannot write " + path;

    png_image image;
    // The simplified API requires a zeroed png_image with version set before begin_read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return "cannot read " + path + " (make it with ZIDIRIR_UPDATE_GOLDEN=1)";
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return "cannot decode " + path;
    if (static_cast<int32_t>(image.width) != fb.width || static_cast<int32_t>(image.height) != fb.height)
        return path + ": size " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", frame " +
               std::to_string(fb.width) + "x" + std::to_string(fb.height);
    int64_t differing = 0;
    std::string first;
    for (int32_t y = 0; y < fb.height; y++)
        for (int32_t x = 0; x < fb.width; x++) {
            // Reading with stride 0 packs rows tightly at three bytes per pixel.
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * image.width + static_cast<size_t>(x)) * 3];
            uint32_t expected = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
            // Only the frame word's low 24 bits are compared, with red in bits 16 to 23;
            // differing++ == 0 records just the first mismatch.
            if ((pixel_at(fb, x, y) & 0xFFFFFF) != expected && differing++ == 0)
                first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return differing ? path + ": " + std::to_string(differing) + " pixels differ," + first : "";
}
