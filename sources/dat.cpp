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

// Reads block `index` of the file; bytes past the end of the source are zeros.
void read_block(const dat_reader& dat, int64_t index, uint8_t* block)
{
    size_t got = source_read(dat.src, index * dat_block_bytes, block, dat_block_bytes);
    std::memset(block + got, 0, dat_block_bytes - got);
}

// One decoded block's samples: the inverse transform of its coefficients, or silence when it
// is damaged. False (and silence) when the transform tables could not be built.
bool block_samples(bool good, uint32_t scale, const int32_t* values, int16_t* samples)
{
    if (!good) {
        std::memset(samples, 0, dat_block_samples * sizeof *samples);
        return true;
    }
    alignas(16) float coef[dat_block_samples];
    alignas(16) float time[dat_block_samples];
    float step = dat_step(scale);
    for (int32_t k = 0; k < dat_block_samples; k++)
        coef[k] = static_cast<float>(values[k]) * step;
    real_dct(dat_plan, time, coef, block_log2, -1);
    // A plan whose tables could not be built writes nothing: play silence, try again later.
    if (dat_plan.dct_log2 != block_log2) {
        std::memset(samples, 0, dat_block_samples * sizeof *samples);
        return false;
    }
    for (int32_t i = 0; i < dat_block_samples; i++)
        samples[i] = sample_from_float(time[i]);
    return true;
}

// Decodes blocks `index` and `index` + 1 of the file, the first into `first_samples`, the
// second into the reader's cache. Both decoders run at once, which is what makes a long fetch
// fast.
void decode_pair(dat_reader& dat, int64_t index, int16_t* first_samples)
{
    uint8_t bytes[2][dat_block_bytes];
    read_block(dat, index, bytes[0]);
    read_block(dat, index + 1, bytes[1]);
    const uint8_t* blocks[2] = {bytes[0], bytes[1]};
    int32_t values[2][dat_block_samples];
    int32_t* value_rows[2] = {values[0], values[1]};
    uint32_t scales[2] = {};
    bool good[2] = {};
    dat_decode_values_pair(blocks, scales, value_rows, good);
    block_samples(good[0], scales[0], values[0], first_samples);
    bool built = block_samples(good[1], scales[1], values[1], dat.cached_samples);
    dat.cached_block = built ? index + 1 : -1;
}

// Decodes block `index` of the file into the reader's cache unless it is already there.
void decode_one(dat_reader& dat, int64_t index)
{
    if (index == dat.cached_block)
        return;
    uint8_t block[dat_block_bytes];
    read_block(dat, index, block);
    uint32_t scale = 0;
    int32_t values[dat_block_samples];
    bool good = dat_decode_values(block, scale, values);
    bool built = block_samples(good, scale, values, dat.cached_samples);
    dat.cached_block = built ? index : -1;
}

// Block `b`'s samples (`samples`, starting at sample b * 512) that fall in first .. end - 1,
// to out[0 .. end - first).
void copy_block(int32_t* out, const int16_t* samples, int64_t b, int64_t first, int64_t end)
{
    int64_t block_start = b * dat_block_samples;
    int64_t from = std::max(first, block_start);
    int64_t to = std::min(end, block_start + dat_block_samples);
    for (int64_t s = from; s < to; s++)
        out[s - first] = sample_word_from_16(samples[s - block_start]);
}

// Samples first .. end - 1 (all inside the recording) of `mic` into out[0 .. end - first).
void fetch_compressed(dat_reader& dat, int32_t* out, int32_t mic, int64_t first, int64_t end)
{
    const int64_t mic_index = int64_t{mic} * dat.dat_blocks;
    const int64_t last = (end - 1) / dat_block_samples;
    for (int64_t b = first / dat_block_samples; b <= last;) {
        const int64_t index = mic_index + b;
        if (b < last && index != dat.cached_block) {
            int16_t samples[dat_block_samples];
            decode_pair(dat, index, samples);
            copy_block(out, samples, b, first, end);
            copy_block(out, dat.cached_samples, b + 1, first, end);
            b += 2;
        } else {
            decode_one(dat, index);
            copy_block(out, dat.cached_samples, b, first, end);
            b += 1;
        }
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
