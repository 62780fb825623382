// Sixteen compressed blocks decoded at once, one per 64-bit lane of vector registers, on
// processors that have the instructions for it (x86-64 with AVX-512 F and CD: two registers of
// eight lanes; with AVX2: four lanes a register, two registers at a time). A long fetch spends
// most of its time decoding symbols, and one block's symbols form a chain where each waits on
// the one before: many chains side by side keep the processor busy.
#pragma once
#include <cstdint>

#include "sources/dat_model.h"

constexpr int32_t dat_wide_blocks = 16;

// The ways of decoding dat_wide_blocks blocks, slowest first.
enum dat_wide_kernel {
    dat_wide_plain,   // in pairs, plain C++: runs everywhere
    dat_wide_avx2,
    dat_wide_avx512,
};

// Whether `kernel` runs on this processor (checked once), and the fastest that does.
bool dat_wide_runs(dat_wide_kernel kernel);
dat_wide_kernel dat_wide_best();

// "plain", "avx2" or "avx512".
const char* dat_wide_kernel_name(dat_wide_kernel kernel);

// dat_decode_values of dat_wide_blocks blocks, with exactly its results for each: good[i] is
// what dat_decode_values returns for blocks[i], scales[i] its scale and, when good, values[i]
// its values. Uses dat_wide_best().
void dat_decode_values_wide(const uint8_t* const blocks[dat_wide_blocks], uint32_t scales[dat_wide_blocks],
                            int32_t* const values[dat_wide_blocks], bool good[dat_wide_blocks]);

// The same with a chosen kernel, for tests and benchmarks; one that does not run here falls
// back on the plain decoder.
void dat_decode_values_wide_with(dat_wide_kernel kernel, const uint8_t* const blocks[dat_wide_blocks],
                                 uint32_t scales[dat_wide_blocks], int32_t* const values[dat_wide_blocks],
                                 bool good[dat_wide_blocks]);
