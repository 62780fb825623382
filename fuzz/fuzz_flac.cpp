// Any bytes through the FLAC metadata parser and the whole decoder, from memory. The last byte
// also picks the output form, so every sample width and the silent extra channel are reached.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "sources/flac.h"

// Frames x channels rendered per input: keeps a claimed total of 2^36 from asking for terabytes
// while leaving room for several whole frames of the largest block size.
constexpr int64_t max_rendered_samples = int64_t{1} << 22;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    flac_reader flac;
    int32_t rate = 0, bytes = 0, channels = 0;
    int64_t total = flac_open(flac, source_from_memory(data, size), &rate, &bytes, &channels);
    if (total < 1)
        return 0;
    uint8_t pick = size > 0 ? data[size - 1] : 0;
    int out_bytes = 1 + (pick & 3);
    int out_channels = channels + ((pick >> 2) & 1);
    int64_t frames = std::min(total, max_rendered_samples / out_channels);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(frames * out_channels * out_bytes)]);
    flac_render(flac, out.get(), frames, out_bytes, out_channels);
    return 0;
}
