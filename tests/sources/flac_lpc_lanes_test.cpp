// Linear prediction of several channels at once against the one-channel formula, on values
// spanning the whole 32-bit range, where wrapping decides the result.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sources/flac_lpc_lanes.h"

namespace {

// Sample i = residual + (sum over j of coef[j] x s[i - 1 - j], modulo 2^64) >> shift, kept to 32 bits.
void restore_one(std::vector<int32_t>& s, const int32_t* coef, int order, int shift)
{
    for (size_t i = static_cast<size_t>(order); i < s.size(); i++) {
        uint64_t sum = 0;
        for (int j = 0; j < order; j++)
            sum += static_cast<uint64_t>(int64_t{coef[j]} * s[i - 1 - static_cast<size_t>(j)]);
        s[i] = static_cast<int32_t>(static_cast<uint32_t>(s[i]) + static_cast<uint32_t>(static_cast<int64_t>(sum) >> shift));
    }
}

TEST(FlacLpcLanes, MatchesTheOneChannelRestoreInEveryLane)
{
    if (!flac_lpc_lanes_supported())
        GTEST_SKIP() << "no AVX2 on this processor";
    struct row {
        int lanes;
        int order;      // the group's; lane k's own order is order - k where that stays >= 1
        int count;
        bool small;     // values of a 24-bit stream instead of the whole range
    };
    const row rows[] = {
        {4, 12, 4096, true}, {4, 12, 700, false}, {3, 8, 259, false}, {2, 32, 1000, false},
        {1, 1, 300, false},  {4, 2, 5, false},    {4, 13, 13, false}, {2, 5, 6, true},
        {4, 32, 33, true},   {3, 20, 257, false},
    };
    std::mt19937 random(77);
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.lanes << " lanes, order " << r.order << ", " << r.count << " samples");
        std::vector<std::vector<int32_t>> expected(static_cast<size_t>(r.lanes)), got(expected.size());
        int32_t coef[flac_lpc_lanes_max][flac_lpc_max_order] = {};
        int shift[flac_lpc_lanes_max] = {};
        int32_t* lanes[flac_lpc_lanes_max];
        for (size_t k = 0; k < expected.size(); k++) {
            const int own_order = std::max(1, r.order - static_cast<int>(k));
            std::uniform_int_distribution<int32_t> value(r.small ? -(1 << 23) : INT32_MIN, r.small ? (1 << 23) - 1 : INT32_MAX);
            std::uniform_int_distribution<int32_t> c(r.small ? -(1 << 14) : INT32_MIN, r.small ? (1 << 14) - 1 : INT32_MAX);
            for (int j = 0; j < own_order; j++)
                coef[k][j] = c(random);
            shift[k] = static_cast<int>(random() % 32);
            std::vector<int32_t> residual(static_cast<size_t>(r.count));
            for (int32_t& v : residual)
                v = value(random);
            expected[k] = residual;
            restore_one(expected[k], coef[k], own_order, shift[k]);
            // The samples below the group's order come in final, as the caller leaves them.
            got[k] = residual;
            std::copy(expected[k].begin(), expected[k].begin() + r.order, got[k].begin());
            lanes[k] = got[k].data();
        }
        flac_lpc_lanes_restore(lanes, r.lanes, r.count, r.order, coef, shift);
        for (size_t k = 0; k < expected.size(); k++)
            EXPECT_EQ(got[k], expected[k]) << "lane " << k;
    }
}

}  // namespace
