// Writing compressed DAT blocks: the exact inverse of the reader's decoder. A block's 512
// samples go through the forward DCT-II, are divided by the quantiser step of the finest scale
// whose coded block fits in 212 bytes, rounded, and range coded.
#pragma once
#include <cstdint>
#include <vector>

#include "sources/dat_model.h"

struct dat_encoder_state {
    uint32_t scale = 0;  // scale symbol chosen for the last block (its step: dat_step(scale))
};

// Encodes one block. Every block fits at some scale (at scale 0 every value rounds to 0), so
// this fails only when the transform's tables cannot be allocated.
bool dat_encode_block(const int16_t samples[dat_block_samples], uint8_t block[dat_block_bytes],
                      dat_encoder_state& state);

// Encodes `count` samples of one mic into ceil(count / 512) consecutive blocks at `blocks`,
// the last one padded with zeros: one mic's run of a compressed DAT file.
bool dat_encode_mic(const int16_t* samples, int64_t count, uint8_t* blocks,
                    dat_encoder_state& state);

// A whole compressed DAT file in memory, for tests and small conversions: mic m < mic_count
// holds mic_samples[m][0 .. count) (nullptr: silence), every other mic of the 450 is silent.
bool dat_encode_memory(std::vector<uint8_t>& file, const int16_t* const* mic_samples,
                       int32_t mic_count, int64_t count, dat_encoder_state& state);
