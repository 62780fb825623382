// Any bytes through the FLAC metadata parser and the whole decoder, from memory: into a
// caller's buffer (the last byte picks the output form, so every sample width and the silent
// extra channel are reached) and into the growing block the viewer's load uses, the latter
// once on the calling thread alone and once with three workers, which must agree in everything.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "sources/flac.h"

// Frames x channels rendered per input: keeps a claimed total of 2^36, or a stream of tiny
// frames each standing for a whole block, from asking for gigabytes while leaving room for
// several whole frames of the largest block size.
constexpr int64_t max_rendered_samples = int64_t{1} << 22;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    flac_reader flac;
    int32_t rate = 0, bytes = 0, channels = 0;
    int64_t total = flac_open(flac, source_from_memory(data, size), &rate, &bytes, &channels);
    if (total < 0)
        return 0;
    uint8_t pick = size > 0 ? data[size - 1] : 0;
    int out_bytes = 1 + (pick & 3);
    int out_channels = channels + ((pick >> 2) & 1);
    int64_t frames = std::min(total, max_rendered_samples / out_channels);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[static_cast<size_t>(std::max<int64_t>(frames, 1) * out_channels * out_bytes)]);
    flac_render(flac, out.get(), frames, out_bytes, out_channels);

    flac_reader alone, shared;
    if (flac_open(alone, source_from_memory(data, size), nullptr, nullptr, nullptr) < 0 ||
        flac_open(shared, source_from_memory(data, size), nullptr, nullptr, nullptr) < 0)
        std::abort();  // the same bytes opened a moment ago
    flac_words words, shared_words;
    int result = flac_render_words(alone, words, max_rendered_samples / channels, nullptr, 1);
    if (words.frames > words.capacity || (words.frames > 0) != (words.words != nullptr))
        std::abort();
    // Every word the decode kept is readable (the sanitizer checks the block's size).
    int64_t sum = 0;
    for (int64_t i = 0; i < words.frames * words.channels; i++)
        sum += words.words.get()[i];
    volatile int64_t sink = sum;
    (void)sink;

    if (flac_render_words(shared, shared_words, max_rendered_samples / channels, nullptr, 3) != result ||
        shared_words.frames != words.frames || shared.damaged_frames != alone.damaged_frames ||
        shared.rendered != alone.rendered ||
        (words.frames > 0 &&
         std::memcmp(shared_words.words.get(), words.words.get(),
                     static_cast<size_t>(words.frames * words.channels) * sizeof(int32_t)) != 0))
        std::abort();
    return 0;
}
