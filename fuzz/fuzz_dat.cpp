// Any bytes through the DAT reader, three ways:
// - as a whole file: the layout from its length, fetches around and past its ends;
// - its first kernel_blocks blocks decoded by every vector kernel, each in several lanes,
//   against the plain decoder;
// - as blocks placed in a synthesized file of either layout, with as many blocks per mic as the
//   input fills, up to 19 (mic 0's blocks from the start of the input, the last mic's last block
//   from its first block), so short inputs reach the block decoders through fetches split in
//   every way a mic of 1 to 19 blocks is (a wide group of 16, pairs, one alone).
// Beyond not crashing, every output must be a 16-bit sample word, zero outside the recording,
// and a one-sample fetch must agree with a whole-mic fetch whichever decoder gave that block.
// The work per input is kept to a few dozen blocks: instrumented, each costs about 0.1 ms, and
// a fuzzer that runs only tens of inputs a second finds little in a short run.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "sources/dat.h"
#include "sources/dat_wide.h"

namespace {

constexpr int32_t most_mic_blocks = dat_wide_blocks + 3;
constexpr int32_t mic_samples = most_mic_blocks * dat_block_samples;
constexpr int32_t kernel_blocks = 4;  // blocks of the input among the kernels' 16 lanes

int32_t whole[mic_samples];

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// `got` = sample words start .. start + count - 1 of a mic whose first `known` samples are
// whole[], the recording `total` samples long: zero outside it.
void check_against_whole(const int32_t* got, int32_t count, int64_t start, int64_t known, int64_t total)
{
    for (int32_t i = 0; i < count; i++) {
        const int64_t s = start + i;
        if (s < 0 || s >= total)
            check(got[i] == 0);
        else if (s < known)
            check(got[i] == whole[s]);
    }
}

// Fetches of `mic`: its first samples whole, a sample of a few blocks alone, and the edges of
// the recording. Leaves the whole-mic fetch in whole[].
void check_mic(dat_reader& dat, int32_t mic)
{
    const int64_t total = dat.mic_blocks * dat_block_samples;
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(total, mic_samples));
    const int32_t blocks = count / dat_block_samples;
    dat_fetch(dat, whole, count, mic, 0);
    for (int32_t i = 0; i < count; i++)
        check((whole[i] & 0xFFFF) == 0);
    // With 19 blocks: both registers of the wide group, the pair (the first and last blocks
    // come alone at the edges below).
    const int32_t spots[][2] = {{7, 300}, {13, 1}, {blocks - 3, 5}, {blocks - 2, 511}};
    for (const auto& [block, offset] : spots) {
        if (block < 0 || block >= blocks)
            continue;
        const int32_t at = block * dat_block_samples + offset;
        int32_t one = 0x5A5A5A5A;
        dat_fetch(dat, &one, 1, mic, at);
        check(one == whole[at]);
    }
    int32_t edge[40];
    for (int64_t start : {int64_t{-20}, total - 20, total, int64_t{1} << 40}) {
        std::fill(edge, edge + 40, 0x5A5A5A5A);
        dat_fetch(dat, edge, 40, mic, start);
        check_against_whole(edge, 40, start, count, total);
    }
}

// The first kernel_blocks blocks of `bytes`, each in four of the sixteen lanes and in a
// different lane of each register, decoded by every vector kernel this processor runs, must
// agree with the plain decoder lane by lane. Four plain decodes check all the lanes; the
// fetches give the best kernel sixteen different blocks.
void check_kernels(const uint8_t* bytes)
{
    static int32_t plain[kernel_blocks][dat_block_samples];
    uint32_t plain_scales[kernel_blocks];
    bool plain_good[kernel_blocks];
    for (int32_t b = 0; b < kernel_blocks; b++)
        plain_good[b] = dat_decode_values(bytes + b * dat_block_bytes, plain_scales[b], plain[b]);

    auto lane_block = [](int32_t lane) { return (lane + lane / 4) % kernel_blocks; };
    const uint8_t* blocks[dat_wide_blocks];
    static int32_t values[dat_wide_blocks][dat_block_samples];
    int32_t* rows[dat_wide_blocks];
    for (int32_t i = 0; i < dat_wide_blocks; i++) {
        blocks[i] = bytes + lane_block(i) * dat_block_bytes;
        rows[i] = values[i];
    }
    for (dat_wide_kernel kernel : {dat_wide_avx2, dat_wide_avx512}) {
        if (!dat_wide_runs(kernel))
            continue;
        uint32_t scales[dat_wide_blocks];
        bool good[dat_wide_blocks];
        dat_decode_values_wide_with(kernel, blocks, scales, rows, good);
        for (int32_t i = 0; i < dat_wide_blocks; i++) {
            const int32_t b = lane_block(i);
            check(good[i] == plain_good[b] && scales[i] == plain_scales[b]);
            check(!good[i] || std::equal(plain[b], plain[b] + dat_block_samples, values[i]));
        }
    }
}

// `data` as the first blocks of mic 0 of a file of either layout, with as many blocks per mic
// as `data` fills (1 .. most_mic_blocks), and as the last block of the last mic; then fetched.
// `file` is zero but for what this writes, and that is cleared again at the end.
void check_synthesized(std::vector<uint8_t>& file, const uint8_t* data, size_t size, bool compressed)
{
    const size_t block_bytes = compressed ? size_t{dat_block_bytes} : size_t{2 * dat_block_samples};
    const size_t taken = std::min(size, most_mic_blocks * block_bytes);
    const int32_t blocks = static_cast<int32_t>(std::max<size_t>(1, (taken + block_bytes - 1) / block_bytes));
    const size_t file_bytes = dat_mics * blocks * block_bytes;
    uint8_t* const last_block = file.data() + file_bytes - block_bytes;
    if (taken > 0)
        std::memcpy(file.data(), data, taken);
    std::memcpy(last_block, file.data(), block_bytes);

    if (compressed)
        check_kernels(file.data());
    dat_reader dat;
    dat_open(dat, source_from_memory(file.data(), file_bytes));
    check(dat.dat_compressed == compressed && dat.mic_blocks == blocks);
    check_mic(dat, 0);
    // The last mic's last block holds mic 0's first: the end of the file is read from its place.
    static int32_t last[dat_block_samples + 20];
    dat_fetch(dat, last, dat_block_samples + 20, 450, (blocks - 1) * int64_t{dat_block_samples});
    check(std::equal(last, last + dat_block_samples, whole));
    check(std::all_of(last + dat_block_samples, last + dat_block_samples + 20, [](int32_t v) { return v == 0; }));
    dat_close(dat);

    std::memset(file.data(), 0, taken);
    std::memset(last_block, 0, block_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    dat_reader dat;
    dat_open(dat, source_from_memory(data, size));
    check_mic(dat, 0);
    check_mic(dat, 450);
    dat_close(dat);

    static std::vector<uint8_t> file(size_t{dat_mics} * most_mic_blocks * 2 * dat_block_samples);
    check_synthesized(file, data, size, true);
    check_synthesized(file, data, size, false);
    return 0;
}
