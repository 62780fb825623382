#include "sources/dat_lanes.h"

namespace {

// Decodes `lanes` blocks side by side, their steps interleaved so that each hides the others'
// wait on their previous symbol.
template <int lanes>
void decode_lanes(const uint8_t* const* blocks, uint32_t* scales, int32_t* const* values, bool* good)
{
    lane_stream streams[lanes];
    block_lane lane[lanes];
    bool bad[lanes];
    for (int i = 0; i < lanes; i++) {
        scales[i] = lane_start(lane[i], streams[i], blocks[i]);
        bad[i] = false;
    }
    for (int32_t k = 0; k < dat_block_samples; k++)
#pragma GCC unroll 2
        for (int i = 0; i < lanes; i++)
            values[i][k] = lane_coefficient(lane[i], bad[i]);
    for (int i = 0; i < lanes; i++)
        good[i] = !bad[i];
}

}  // namespace

bool dat_decode_values(const uint8_t* block, uint32_t& scale, int32_t values[dat_block_samples])
{
    bool good = false;
    decode_lanes<1>(&block, &scale, &values, &good);
    return good;
}

void dat_decode_values_pair(const uint8_t* const blocks[2], uint32_t scales[2],
                            int32_t* const values[2], bool good[2])
{
    decode_lanes<2>(blocks, scales, values, good);
}
