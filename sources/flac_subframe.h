// One FLAC subframe: constant, verbatim, fixed or linear prediction over a Rice-coded residual.
#pragma once
#include <cstdint>

#include "sources/flac_bits.h"

// Decodes a subframe of `count` samples of `bps` bits into `out`, wasted bits restored. T is
// int32_t for widths 1 .. 32 and int64_t for the 33-bit side channel of a 32-bit stream. Every
// size is checked against `count`; false when the subframe is malformed or the stream ends.
// Damaged data that keeps its shape decodes to wrong samples (integer arithmetic wraps).
template <typename T>
bool flac_read_subframe(flac_bits& b, T* out, int count, int bps);

extern template bool flac_read_subframe<int32_t>(flac_bits&, int32_t*, int, int);
extern template bool flac_read_subframe<int64_t>(flac_bits&, int64_t*, int, int);
