#include "sources/dat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dsp/fft.h"
#include "sources/dat_wide.h"
#include "sources/sample_word.h"

namespace {

constexpr int32_t block_log2 = 9;  // 512-point inverse transform per compressed block
constexpr size_t raw_chunk_bytes = 64 * 1024;
constexpr int32_t run_blocks = 64;  // compressed blocks read at once by a long fetch

// The transform tables of the decoder. Plans are never freed, so one plan serves every reader
// instead of each reader leaving its tables behind (the aligned allocator holds only 256
// blocks). Single-threaded, like every reader.
fft_plan dat_plan{};

// Transform outputs as sample words: truncated toward zero, clamped rather than wrapped (a
// loud sample must not become a full-scale click of the other sign), NaN as silence. Written
// as selections, not branches, so that the loop runs in vector registers.
void words_from_floats(const float* time, int32_t* words)
{
    for (int32_t i = 0; i < dat_block_samples; i++) {
        float f = time[i] == time[i] ? time[i] : 0.0f;
        f = f < 32767.0f ? f : 32767.0f;
        f = f > -32768.0f ? f : -32768.0f;
        words[i] = sample_word_from_16(static_cast<int32_t>(f));
    }
}

// Reads `count` blocks from block `index` of the file; bytes past the end of the source are
// zeros.
void read_blocks(const dat_reader& dat, int64_t index, int32_t count, uint8_t* bytes)
{
    const size_t wanted = static_cast<size_t>(count) * dat_block_bytes;
    size_t got = source_read(dat.src, index * dat_block_bytes, bytes, wanted);
    std::memset(bytes + got, 0, wanted - got);
}

// One decoded block's sample words: the inverse transform of its coefficients, or silence
// when it is damaged. False (and silence) when the transform tables could not be built.
bool block_words(bool good, uint32_t scale, const int32_t* values, int32_t* words)
{
    if (!good) {
        std::memset(words, 0, dat_block_samples * sizeof *words);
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
        std::memset(words, 0, dat_block_samples * sizeof *words);
        return false;
    }
    words_from_floats(time, words);
    return true;
}

// Decodes `count` (1, 2 or dat_wide_blocks) consecutive blocks from `bytes` into `words`,
// as many at once as the decoders allow. False when the transform tables could not be built.
bool decode_group(dat_wide_kernel kernel, const uint8_t* bytes, int32_t count, int32_t (*words)[dat_block_samples])
{
    const uint8_t* blocks[dat_wide_blocks];
    int32_t values[dat_wide_blocks][dat_block_samples];
    int32_t* rows[dat_wide_blocks];
    uint32_t scales[dat_wide_blocks] = {};
    bool good[dat_wide_blocks] = {};
    for (int32_t i = 0; i < count; i++) {
        blocks[i] = bytes + i * dat_block_bytes;
        rows[i] = values[i];
    }
    if (count == dat_wide_blocks)
        dat_decode_values_wide_with(kernel, blocks, scales, rows, good);
    else if (count == 2)
        dat_decode_values_pair(blocks, scales, rows, good);
    else
        good[0] = dat_decode_values(blocks[0], scales[0], values[0]);
    bool built = true;
    for (int32_t i = 0; i < count; i++)
        built &= block_words(good[i], scales[i], values[i], words[i]);
    return built;
}

// Block `b`'s sample words (`words`, starting at sample b * 512) that fall in first .. end - 1,
// to out[0 .. end - first).
void copy_block(int32_t* out, const int32_t* words, int64_t b, int64_t first, int64_t end)
{
    int64_t block_start = b * dat_block_samples;
    int64_t from = std::max(first, block_start);
    int64_t to = std::min(end, block_start + dat_block_samples);
    if (from < to)
        std::memcpy(out + (from - first), words + (from - block_start), static_cast<size_t>(to - from) * sizeof *out);
}

// Samples first .. end - 1 (all inside the recording) of `mic` into out[0 .. end - first).
// The blocks are read a run at a time and decoded dat_wide_blocks at a time where the run
// allows; the last block decoded stays in the reader's cache for the next fetch.
void fetch_compressed(dat_reader& dat, int32_t* out, int32_t mic, int64_t first, int64_t end)
{
    const int64_t mic_index = mic * dat.mic_blocks;
    const int64_t last = (end - 1) / dat_block_samples;
    int64_t b = first / dat_block_samples;
    if (mic_index + b == dat.cached_block) {
        copy_block(out, dat.cached_words, b, first, end);
        b++;
    }
    uint8_t bytes[run_blocks * dat_block_bytes];
    int32_t words[dat_wide_blocks][dat_block_samples];
    while (b <= last) {
        const int32_t run = static_cast<int32_t>(std::min<int64_t>(last - b + 1, run_blocks));
        read_blocks(dat, mic_index + b, run, bytes);
        for (int32_t i = 0; i < run;) {
            const int32_t left = run - i;
            const int32_t count = left >= dat_wide_blocks ? dat_wide_blocks : left >= 2 ? 2 : 1;
            const bool built = decode_group(dat.wide_kernel, bytes + i * dat_block_bytes, count, words);
            for (int32_t j = 0; j < count; j++)
                copy_block(out, words[j], b + i + j, first, end);
            i += count;
            std::memcpy(dat.cached_words, words[count - 1], sizeof dat.cached_words);
            dat.cached_block = built ? mic_index + b + i - 1 : -1;
        }
        b += run;
    }
}

// Same contract as fetch_compressed, reading large chunks rather than sample by sample.
void fetch_raw(dat_reader& dat, int32_t* out, int32_t mic, int64_t first, int64_t end)
{
    if (dat.raw_chunk.size() < raw_chunk_bytes)
        dat.raw_chunk.resize(raw_chunk_bytes);
    const int64_t mic_start = mic * dat.mic_blocks * dat_block_samples;
    const int64_t chunk_samples = raw_chunk_bytes / 2;
    for (int64_t s = first; s < end; s += chunk_samples) {
        int64_t n = std::min(chunk_samples, end - s);
        size_t got = source_read(dat.src, (mic_start + s) * 2, dat.raw_chunk.data(),
                                 static_cast<size_t>(n) * 2) / 2;
        int32_t* dst = out + (s - first);
        sample_words_from_le16(dat.raw_chunk.data(), dst, got);
        // A source that shrank since it was measured: the missing samples are silence.
        std::fill(dst + got, dst + n, 0);
    }
}

}  // namespace

void dat_open(dat_reader& dat, byte_source src, const char* name)
{
    dat_close(dat);
    dat.src = src;
    const int64_t length = std::max<int64_t>(src.size, 0);
    dat.dat_compressed = (length / dat_mics) % dat_block_bytes == 0 ? 1 : 0;
    dat.mic_blocks = length / (dat.dat_compressed ? dat_compressed_block_bytes : dat_raw_block_bytes);
    dat.dat_blocks = static_cast<int32_t>(std::min<int64_t>(dat.mic_blocks, dat_max_blocks));
    // The viewer's sample positions are 32-bit: it shows the start, and says so.
    if (dat.mic_blocks > dat_max_blocks)
        std::fprintf(stderr,
                     "zidirir: %s%sthe recording is longer than the viewer shows; it shows the first %lld of the %lld "
                     "samples of each mic\n",
                     name ? name : "", name ? ": " : "", static_cast<long long>(dat.dat_blocks) * dat_block_samples,
                     static_cast<long long>(dat.mic_blocks * dat_block_samples));
}

void dat_fetch(dat_reader& dat, int32_t* out, int32_t count, int32_t mic, int64_t start)
{
    if (count <= 0)
        return;
    mic = std::clamp(mic, 0, dat_mics - 1);
    const int64_t total = dat.mic_blocks * dat_block_samples;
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
    dat.mic_blocks = 0;
    dat.dat_blocks = 0;
    dat.cached_block = -1;
}
