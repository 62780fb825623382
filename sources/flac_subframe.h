// One FLAC subframe: constant, verbatim, fixed or linear prediction over a Rice-coded residual.
#pragma once
#include <cstdint>

#include "sources/flac_bits.h"
#include "sources/flac_lpc_lanes.h"

// Decodes a subframe of `count` samples of `bps` bits into `out`, wasted bits restored. T is
// int32_t for widths 1 .. 32 and int64_t for the 33-bit side channel of a 32-bit stream. Every
// size is checked against `count`; false when the subframe is malformed or the stream ends.
// Damaged data that keeps its shape decodes to wrong samples (integer arithmetic wraps).
template <typename T>
bool flac_read_subframe(flac_bits& b, T* out, int count, int bps);

extern template bool flac_read_subframe<int32_t>(flac_bits&, int32_t*, int, int);
extern template bool flac_read_subframe<int64_t>(flac_bits&, int64_t*, int, int);

// A linear-prediction subframe read as far as its residual, its prediction waiting so that the
// channels of a frame can be predicted together (sources/flac_lpc_lanes.h).
struct flac_lpc_later {
    int order = 0;  // 0: nothing waits, the subframe was decoded whole
    int shift = 0;
    int wasted = 0;
    int32_t coef[flac_lpc_max_order];
};

// flac_read_subframe for a channel of up to 32 bits, except that a linear-prediction subframe
// whose sums need 64 bits is left as its warm-up and residual, `later` saying how to finish it.
bool flac_read_subframe_later(flac_bits& b, int32_t* out, int count, int bps, flac_lpc_later& later);
// Finishes what flac_read_subframe_later left: chan[k] by later[k] for k < n, all of `count`
// samples, several channels at once where the processor allows; the same samples either way.
void flac_finish_later(int32_t* const* chan, const flac_lpc_later* later, int n, int count);
