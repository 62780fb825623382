#include "sources/dat.h"

#include <algorithm>
#include <cstring>

#include "dsp/fft.h"
#include "sources/sample_word.h"

namespace {

constexpr int32_t block_log2 = 9;  // 512-point inverse transform per compressed block
constexpr size_t raw_chunk_bytes = 256 * 1024;

// The transform tables of the decoder. Plans are never freed, so one plan serves every reader
// instead of each reader leaving its tables behind (the aligned allocator holds only 256
// blocks). Single-threaded, like every reader.
fft_plan dat_plan{};

// A transform output as a 16-bit sample: truncated toward zero, clamped rather than wrapped
// (a loud sample must not become a full-scale click of the other sign), NaN as silence.
int16_t sample_from_float(float f)
{
    if (!(f == f))
        return 0;
    if (f >= 32767.0f)
        return 32767;
    if (f <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(f);
}

// Decodes block `b` of `mic` into dat.cached_samples unless it is already there.
void decode_block(dat_reader& dat, int32_t mic, int64_t b)
{
    int64_t index = int64_t{mic} * dat.dat_blocks + b;
    if (index == dat.cached_block)
        return;
    uint8_t block[dat_block_bytes];
    size_t got = source_read(dat.src, index * dat_block_bytes, block, sizeof block);
    std::memset(block + got, 0, sizeof block - got);

    uint32_t scale = 0;
    int32_t values[dat_block_samples];
    alignas(16) float coef[dat_block_samples];
    alignas(16) float samples[dat_block_samples];
    bool good = dat_decode_values(block, scale, values);
    if (good) {
        float step = dat_step(scale);
        for (int32_t k = 0; k < dat_block_samples; k++)
            coef[k] = static_cast<float>(values[k]) * step;
        real_dct(dat_plan, samples, coef, block_log2, -1);
        // A plan whose tables could not be built writes nothing: play silence, try again later.
        if (dat_plan.dct_log2 != block_log2) {
            std::memset(dat.cached_samples, 0, sizeof dat.cached_samples);
            dat.cached_block = -1;
            return;
        }
    }
    for (int32_t i = 0; i < dat_block_samples; i++)
        dat.cached_samples[i] = good ? sample_from_float(samples[i]) : int16_t{0};
    dat.cached_block = index;
}

// Samples first .. end - 1 (all inside the recording) of `mic` into out[0 .. end - first).
void fetch_compressed(dat_reader& dat, int32_t* out, int32_t mic, int64_t first, int64_t end)
{
    for (int64_t b = first / dat_block_samples; b * dat_block_samples < end; b++) {
        decode_block(dat, mic, b);
        int64_t block_start = b * dat_block_samples;
        int64_t from = std::max(first, block_start);
        int64_t to = std::min(end, block_start + dat_block_samples);
        for (int64_t s = from; s < to; s++)
            out[s - first] = sample_word_from_16(dat.cached_samples[s - block_start]);
    }
}

// Same contract as fetch_compressed, reading large chunks rather than sample by sample.
void fetch_raw(dat_reader& dat, int32_t* out, int32_t mic, int64_t first, int64_t end)
{
    if (dat.raw_chunk.size() < raw_chunk_bytes)
        dat.raw_chunk.resize(raw_chunk_bytes);
    const int64_t mic_start = int64_t{mic} * dat.dat_blocks * dat_block_samples;
    const int64_t chunk_samples = raw_chunk_bytes / 2;
    for (int64_t s = first; s < end; s += chunk_samples) {
        int64_t n = std::min(chunk_samples, end - s);
        size_t got = source_read(dat.src, (mic_start + s) * 2, dat.raw_chunk.data(),
                                 static_cast<size_t>(n) * 2) / 2;
        const uint8_t* bytes = dat.raw_chunk.data();
        int32_t* dst = out + (s - first);
        for (size_t i = 0; i < got; i++)
            dst[i] = sample_word_from_le(bytes + 2 * i, 2);
        // A source that shrank since it was measured: the missing samples are silence.
        std::fill(dst + got, dst + n, 0);
    }
}

}  // namespace

bool dat_open(dat_reader& dat, byte_source src)
{
    dat_close(dat);
    dat.src = src;
    const int64_t length = src.size;
    dat.dat_compressed = (length / dat_mics) % dat_block_bytes == 0 ? 1 : 0;
    int64_t blocks = length / (dat.dat_compressed ? dat_compressed_block_bytes : dat_raw_block_bytes);
    dat.dat_blocks = static_cast<int32_t>(std::min<int64_t>(blocks, dat_max_blocks));
    return true;
}

void dat_fetch(dat_reader& dat, int32_t* out, int32_t count, int32_t mic, int64_t start)
{
    if (count <= 0)
        return;
    mic = std::clamp(mic, 0, dat_mics - 1);
    const int64_t total = int64_t{dat.dat_blocks} * dat_block_samples;
    // start < total keeps start + count from overflowing.
    if (start >= total || start + count <= 0) {
        std::fill(out, out + count, 0);
        return;
    }
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t end = std::min<int64_t>(start + count, total);
    std::fill(out, out + (first - start), 0);
    std::fill(out + (end - start), out + count, 0);
    if (dat.dat_compressed)
        fetch_compressed(dat, out + (first - start), mic, first, end);
    else
        fetch_raw(dat, out + (first - start), mic, first, end);
}

void dat_close(dat_reader& dat)
{
    source_close(dat.src);
    dat.dat_compressed = 0;
    dat.dat_blocks = 0;
    dat.cached_block = -1;
}
