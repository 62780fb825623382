// Any bytes through the DAT reader, two ways: as a whole file (layout from its length), and as
// compressed blocks placed in a synthesized file (mics 0 and 1 from the start of the input, the
// last mic's last block from its first 212 bytes), so short inputs reach the block decoders:
// a mic's blocks make one wide group, a pair and one alone. Beyond not crashing, every output
// must be a 16-bit sample word, a one-sample fetch must agree with a whole-mic fetch, and every
// vector kernel must agree with the plain decoder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "sources/dat.h"
#include "sources/dat_wide.h"

namespace {

constexpr int32_t blocks_per_mic = dat_wide_blocks + 3;
constexpr int32_t mic_samples = blocks_per_mic * dat_block_samples;

void check_reader(dat_reader& dat, std::initializer_list<int32_t> mics)
{
    const int64_t total = int64_t{dat.dat_blocks} * dat_block_samples;
    static int32_t whole[mic_samples];
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(total, mic_samples));
    for (int32_t mic : mics) {
        dat_fetch(dat, whole, count, mic, 0);
        for (int32_t i = 0; i < count; i++) {
            if ((whole[i] & 0xFFFF) != 0)
                std::abort();
            if (i % 509 == 0 || i == count - 1) {
                int32_t one = 0;
                dat_fetch(dat, &one, 1, mic, i);
                if (one != whole[i])
                    std::abort();
            }
        }
    }
    int32_t edge[40];
    for (int64_t start : {int64_t{-20}, int64_t{500}, total - 20, total, int64_t{1} << 40})
        dat_fetch(dat, edge, 40, -1, start);
}

// The first dat_wide_blocks blocks of `file`, decoded by every kernel this processor runs,
// must agree with the plain decoder block by block.
void check_kernels(const std::vector<uint8_t>& file)
{
    const uint8_t* blocks[dat_wide_blocks];
    for (int32_t i = 0; i < dat_wide_blocks; i++)
        blocks[i] = file.data() + i * dat_block_bytes;
    static int32_t values[dat_wide_blocks][dat_block_samples];
    int32_t* rows[dat_wide_blocks];
    for (int32_t i = 0; i < dat_wide_blocks; i++)
        rows[i] = values[i];
    for (dat_wide_kernel kernel : {dat_wide_avx2, dat_wide_avx512}) {
        if (!dat_wide_runs(kernel))
            continue;
        uint32_t scales[dat_wide_blocks];
        bool good[dat_wide_blocks];
        dat_decode_values_wide_with(kernel, blocks, scales, rows, good);
        for (int32_t i = 0; i < dat_wide_blocks; i++) {
            uint32_t scale = 0;
            int32_t plain[dat_block_samples];
            const bool plain_good = dat_decode_values(blocks[i], scale, plain);
            if (good[i] != plain_good || scales[i] != scale ||
                (plain_good && !std::equal(plain, plain + dat_block_samples, values[i])))
                std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dat_reader dat;
    dat_open(dat, source_from_memory(data, size));
    check_reader(dat, {0, 450});

    static std::vector<uint8_t> file(size_t{dat_mics} * blocks_per_mic * dat_block_bytes);
    std::fill(file.begin(), file.end(), 0);
    if (size > 0) {
        std::memcpy(file.data(), data, std::min(size, size_t{2 * blocks_per_mic * dat_block_bytes}));
        std::memcpy(file.data() + file.size() - dat_block_bytes, data,
                    std::min(size, size_t{dat_block_bytes}));
    }
    check_kernels(file);
    dat_open(dat, source_from_memory(file.data(), file.size()));
    check_reader(dat, {0, 1, 449});
    dat_close(dat);
    return 0;
}
