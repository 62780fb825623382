// Eight compressed blocks decoded at once, one per 64-bit lane of a 512-bit vector register,
// on processors that have the instructions for it (x86-64 with AVX-512 F, CD, DQ and VL).
// A long fetch spends nearly all its time decoding symbols, and one block's symbols form a
// chain where each waits on the one before: eight chains side by side keep the processor busy.
#pragma once
#include <cstdint>

#include "sources/dat_model.h"

constexpr int32_t dat_wide_blocks = 8;

// Whether dat_decode_values_wide can run here. Checked once.
bool dat_wide_available();

// dat_decode_values of eight blocks, with exactly its results for each: good[i] is what
// dat_decode_values returns for blocks[i], scales[i] its scale and, when good, values[i] its
// values. Only when dat_wide_available().
void dat_decode_values_wide(const uint8_t* const blocks[dat_wide_blocks], uint32_t scales[dat_wide_blocks],
                            int32_t* const values[dat_wide_blocks], bool good[dat_wide_blocks]);
