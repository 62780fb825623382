// The array's own DAT recordings: 450 mics of 16-bit samples, raw or compressed in 212-byte
// blocks of 512 samples. The file has no header: its length alone decides the layout.
//
// Raw: mic after mic, dat_blocks * 512 little-endian signed 16-bit samples each.
// Compressed: mic after mic, dat_blocks blocks of 212 bytes each (see sources/dat_model.h).
#pragma once
#include <cstdint>
#include <vector>

#include "sources/byte_source.h"
#include "sources/dat_model.h"
#include "sources/dat_wide.h"

constexpr int32_t dat_mics = 450;
constexpr int64_t dat_raw_block_bytes = int64_t{dat_mics} * dat_block_samples * 2;  // 460800
constexpr int64_t dat_compressed_block_bytes = int64_t{dat_mics} * dat_block_bytes;  // 95400
// Most blocks per mic the viewer shows: num_samples = dat_blocks * 512 must fit an int32.
constexpr int32_t dat_max_blocks = INT32_MAX / dat_block_samples;

struct dat_reader {
    byte_source src;          // owned from a successful dat_open until dat_close
    int32_t dat_compressed = 0;
    // Blocks of 512 samples per mic in the file, and so the distance from one mic to the next:
    // every address comes from it, never from dat_blocks (a recording of more than about 30
    // hours at 20 kHz has more than dat_max_blocks).
    int64_t mic_blocks = 0;
    int32_t dat_blocks = 0;   // blocks per mic shown: mic_blocks, at most dat_max_blocks
    // The last block decoded (index in the file, -1 for none) and its sample words, so
    // fetches of a few samples at a time decode each block once.
    int64_t cached_block = -1;
    int32_t cached_words[dat_block_samples] = {};
    std::vector<uint8_t> raw_chunk;  // read buffer of the raw layout
    // The kernel that decodes compressed blocks dat_wide_blocks at a time; tests and benchmarks
    // set another to compare them (one this processor lacks falls back on the plain decoder).
    dat_wide_kernel wide_kernel = dat_wide_best();
};

// Measures `src` and chooses the layout from its length L: raw when (L / 450) mod 212 is not 0,
// else compressed (an empty source is compressed with no blocks). Takes ownership of the
// source, closing any source the reader held before. Bytes past 450 * mic_blocks blocks are
// ignored. A recording longer than dat_max_blocks blocks per mic is said so on standard error,
// with `name` (the file's path, or nullptr) in the line. It cannot fail: any length is a layout,
// and a source too short for one block per mic opens with no blocks.
void dat_open(dat_reader& dat, byte_source src, const char* name = nullptr);

// Writes samples start .. start + count - 1 of `mic` (clamped to 0 .. 449) to `out` as sample
// words (v * 65536). Samples before 0 or past mic_blocks * 512 come out as 0; those past the
// dat_blocks * 512 shown are read as any others. A damaged compressed block plays as 512 zeros;
// decoded values beyond 16 bits are clamped to -32768 .. 32767.
void dat_fetch(dat_reader& dat, int32_t* out, int32_t count, int32_t mic, int64_t start);

void dat_close(dat_reader& dat);
