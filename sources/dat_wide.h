// Sixteen compressed blocks decoded at once, one per 64-bit lane of two 512-bit vector
// registers, on processors that have the instructions for it (x86-64 with AVX-512 F and CD).
// A long fetch spends most of its time decoding symbols, and one block's symbols form a chain
// where each waits on the one before: sixteen chains side by side keep the processor busy.
#pragma once
#include <cstdint>

#include "sources/dat_model.h"

constexpr int32_t dat_wide_blocks = 16;

// Whether dat_decode_values_wide runs in the vector registers here. Checked once.
bool dat_wide_available();

// dat_decode_values of dat_wide_blocks blocks, with exactly its results for each: good[i] is
// what dat_decode_values returns for blocks[i], scales[i] its scale and, when good, values[i]
// its values. Without the vector instructions, the blocks are decoded in pairs.
void dat_decode_values_wide(const uint8_t* const blocks[dat_wide_blocks], uint32_t scales[dat_wide_blocks],
                            int32_t* const values[dat_wide_blocks], bool good[dat_wide_blocks]);
