// The array's own DAT recordings: 450 mics of 16-bit samples, raw or compressed in 212-byte
// blocks of 512 samples.
#pragma once
#include <cstdint>

#include "sources/byte_source.h"

constexpr int32_t dat_mics = 450;

struct dat_reader {
    byte_source src;          // owned from a successful dat_open until dat_close
    int32_t dat_compressed = 0;
    int32_t dat_blocks = 0;   // blocks of 512 samples per mic
};

// Measures `src` and chooses the layout from its length; takes ownership of the source.
bool dat_open(dat_reader& dat, byte_source src);
void dat_fetch(dat_reader& dat, int32_t* out, int32_t count, int32_t mic, int64_t start);
void dat_close(dat_reader& dat);
