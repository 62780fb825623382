// Any bytes through the WAV header reader and fetches of several mics and ranges.
#include <cstdint>
#include <vector>

#include "sources/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wav_reader wav;
    if (!wav_open(wav, source_from_memory(data, size)))
        return 0;
    int32_t out[600];
    const int64_t starts[] = {-300, 0, 1, wav.num_samples - 1, wav.num_samples / 2, int64_t{1} << 40};
    for (int64_t start : starts)
        for (int32_t mic : {-1, 0, 1, wav.wav_channels - 1, 70000})
            wav_fetch(wav, out, 600, mic, start);
    wav_close(wav);
    return 0;
}
