// Linear prediction with 64-bit sums for up to four channels of a frame at once, one channel per
// lane of an AVX2 vector. The one-channel loop is held up by its multiplies (one a cycle, a dozen
// a sample at the orders wide streams use); four lanes share each vector multiply. Chosen at run
// time: flac_lpc_lanes_supported says whether the processor has AVX2.
#pragma once
#include <cstdint>

constexpr int flac_lpc_lanes_max = 4;
constexpr int flac_lpc_max_order = 32;

bool flac_lpc_lanes_supported();

// Restores samples `order` .. count - 1 of each channel s[0 .. lanes) (lanes 1 .. 4) in place:
// sample i becomes residual + (sum over j of coef[k][j] x s[i - 1 - j]) >> shift[k], the sum
// taken modulo 2^64 and the result kept to 32 bits, bit for bit what the one-channel 64-bit
// restore gives. Samples 0 .. order - 1 must already be final; a channel of lower order has
// zero coefficients up to `order` and its samples below `order` restored first. shift[k] is
// 0 .. 31. Only on a processor for which flac_lpc_lanes_supported is true.
void flac_lpc_lanes_restore(int32_t* const* s, int lanes, int count, int order,
                            const int32_t (*coef)[flac_lpc_max_order], const int* shift);
