// The DAT reader: layout from the length, recordings longer than the viewer shows, raw and
// compressed fetches, mic clamping, reads outside the recording, damaged blocks and clamped decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sources/dat.h"
#include "sources/dat_encode.h"
#include "sources/dat_model.h"
#include "sources/sample_word.h"
#include "sources/wav.h"
#include "support/riff_builder.h"

namespace {

TEST(DatOpen, LayoutAndBlocksFromTheLength)
{
    struct row {
        int64_t length;
        int32_t compressed;
        int64_t mic_blocks;
        int32_t shown;  // dat_blocks
    };
    constexpr int64_t past_shown = int64_t{dat_max_blocks} + 1;
    const row rows[] = {
        {95400, 1, 1, 1},
        {460800, 0, 1, 1},
        {3 * 95400, 1, 3, 3},
        {1000, 0, 0, 0},               // (1000 / 450) mod 212 = 2: raw, too short for a block
        {0, 1, 0, 0},                  // empty: compressed with no blocks
        {-95400, 1, 0, 0},             // a size no file has is empty
        {95400 + 100, 1, 1, 1},        // trailing bytes ignored
        {2 * 460800 + 100, 0, 2, 2},
        // num_samples must stay an int32: only what is shown is cut, never the layout.
        {95400LL * dat_max_blocks, 1, dat_max_blocks, dat_max_blocks},
        {95400LL * 5000000, 1, 5000000, dat_max_blocks},
        {460800LL * past_shown + 7, 0, past_shown, dat_max_blocks},
    };
    static const uint8_t never_read = 0;
    for (const row& r : rows) {
        byte_source src = source_from_memory(&never_read, 1);
        src.size = r.length;  // only measured, never read
        dat_reader dat;
        testing::internal::CaptureStderr();
        dat_open(dat, src, "long.dat");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(dat.dat_compressed, r.compressed) << r.length;
        EXPECT_EQ(dat.mic_blocks, r.mic_blocks) << r.length;
        EXPECT_EQ(dat.dat_blocks, r.shown) << r.length;
        // Said once, at open, and only when something is left out.
        const std::string cut = "zidirir: long.dat: the recording is longer than the viewer shows; it shows the first "
                                "2147483136 of the " + std::to_string(r.mic_blocks * dat_block_samples) +
                                " samples of each mic\n";
        EXPECT_EQ(said, r.mic_blocks > dat_max_blocks ? cut : "") << r.length;
        dat_close(dat);
    }
}

// A file of `size` bytes that is holes but for `pieces` (quick to make, and it takes no disk),
// removed when it goes out of scope.
struct sparse_file {
    std::string path;
    std::error_code made;
    sparse_file(const std::string& name, int64_t size, const std::vector<std::pair<int64_t, bytes>>& pieces)
        : path(temp_file_path(name))
    {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            for (const auto& [offset, content] : pieces) {
                out.seekp(offset);
                out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
            }
        }
        std::filesystem::resize_file(path, static_cast<uintmax_t>(size), made);
    }
    ~sparse_file()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

// Recordings longer than the viewer shows: past dat_max_blocks blocks per mic (about 400 GB
// compressed, 1.93 TB raw), every mic's blocks are still found at its own place in the file,
// and the blocks past the shown end read too.
TEST(DatOpen, RecordingsLongerThanShownAreAddressedByTheirRealLength)
{
    // Four different blocks, each as the file holds it and as the reader gives it back.
    struct known_block {
        int32_t mic;
        int64_t block;
        bytes stored;
        std::vector<int32_t> words;
    };
    auto signal = [](int32_t i) {
        std::vector<int16_t> samples(dat_block_samples);
        for (int32_t n = 0; n < dat_block_samples; n++)
            samples[n] = static_cast<int16_t>((3000 + 5000 * i) * std::sin(0.01 * (i + 1) * n + i));
        return samples;
    };
    for (const int32_t compressed : {1, 0}) {
        SCOPED_TRACE(compressed ? "compressed" : "raw");
        const int64_t mic_blocks = int64_t{dat_max_blocks} + (compressed ? 2 : 1);
        const int64_t block_bytes = compressed ? dat_block_bytes : 2 * dat_block_samples;
        std::vector<known_block> known = {
            {1, 0, {}, {}}, {449, 0, {}, {}}, {0, dat_max_blocks - 1, {}, {}}, {449, mic_blocks - 1, {}, {}}};
        std::vector<std::pair<int64_t, bytes>> pieces;
        for (size_t i = 0; i < known.size(); i++) {
            known_block& k = known[i];
            const std::vector<int16_t> samples = signal(static_cast<int32_t>(i));
            if (compressed) {
                // What the reader makes of the block, from a one-block-per-mic file in memory.
                bytes small(dat_compressed_block_bytes, 0);
                dat_encoder_state state;
                ASSERT_TRUE(dat_encode_block(samples.data(), small.data(), state));
                k.stored.assign(small.begin(), small.begin() + dat_block_bytes);
                dat_reader reference;
                dat_open(reference, source_from_memory(small.data(), small.size()));
                k.words.resize(dat_block_samples);
                dat_fetch(reference, k.words.data(), dat_block_samples, 0, 0);
                dat_close(reference);
                ASSERT_NE(k.words[100], 0);
            } else {
                for (int16_t v : samples) {
                    put_le(k.stored, static_cast<uint16_t>(v), 2);
                    k.words.push_back(sample_word_from_16(v));
                }
            }
            pieces.push_back({(k.mic * mic_blocks + k.block) * block_bytes, k.stored});
        }
        const int64_t size = dat_mics * mic_blocks * block_bytes;
        const sparse_file file("long.dat", size, pieces);
        ASSERT_FALSE(file.made) << file.made.message();

        byte_source src;
        ASSERT_TRUE(source_open_file(src, file.path.c_str()));
        dat_reader dat;
        testing::internal::CaptureStderr();
        dat_open(dat, src, file.path.c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(file.path + ": the recording is longer than the viewer shows"), std::string::npos) << said;
        ASSERT_EQ(dat.dat_compressed, compressed);
        ASSERT_EQ(dat.mic_blocks, mic_blocks);
        ASSERT_EQ(dat.dat_blocks, dat_max_blocks);

        // Each known block with 8 samples of holes on either side (zeros, or the end of the mic).
        for (const known_block& k : known) {
            const int64_t first = k.block * dat_block_samples;
            std::vector<int32_t> got(dat_block_samples + 16, 0x5A5A5A5A);
            dat_fetch(dat, got.data(), static_cast<int32_t>(got.size()), k.mic, first - 8);
            for (int32_t i = 0; i < 8; i++) {
                EXPECT_EQ(got[i], 0) << "mic " << k.mic << ": before block " << k.block;
                EXPECT_EQ(got[8 + dat_block_samples + i], 0) << "mic " << k.mic << ": after block " << k.block;
            }
            for (int32_t i = 0; i < dat_block_samples; i++)
                ASSERT_EQ(got[8 + i], k.words[i]) << "mic " << k.mic << " block " << k.block << " sample " << i;
        }
        int32_t clamped[4];
        dat_fetch(dat, clamped, 4, 450, 0);
        EXPECT_TRUE(std::equal(clamped, clamped + 4, known[1].words.begin())) << "mic 450 reads mic 449";
        dat_close(dat);
    }
}

int16_t raw_pattern(int32_t mic, int32_t s)
{
    return static_cast<int16_t>(mic * 1237 + s * 29 - 20000);
}

// A raw file of `blocks` blocks per mic holding raw_pattern, plus a few stray bytes at the end.
std::vector<uint8_t> raw_file(int32_t blocks)
{
    const int32_t per_mic = blocks * dat_block_samples;
    std::vector<uint8_t> file(size_t{dat_mics} * per_mic * 2 + 100, 0x7F);
    for (int32_t m = 0; m < dat_mics; m++)
        for (int32_t s = 0; s < per_mic; s++) {
            uint16_t v = static_cast<uint16_t>(raw_pattern(m, s));
            size_t at = (size_t{static_cast<uint32_t>(m)} * per_mic + s) * 2;
            file[at] = static_cast<uint8_t>(v);
            file[at + 1] = static_cast<uint8_t>(v >> 8);
        }
    return file;
}

TEST(DatRaw, SamplesAndMicClamping)
{
    std::vector<uint8_t> file = raw_file(2);
    dat_reader dat;
    dat_open(dat, source_from_memory(file.data(), file.size()));
    ASSERT_EQ(dat.dat_compressed, 0);
    ASSERT_EQ(dat.dat_blocks, 2);
    struct row {
        int32_t mic;
        int32_t reads;
    };
    const row rows[] = {{0, 0}, {1, 1}, {449, 449}, {450, 449}, {1000, 449}, {-1, 0}, {INT32_MIN, 0}};
    for (const row& r : rows) {
        int32_t out[1024];
        dat_fetch(dat, out, 1024, r.mic, 0);
        for (int32_t s = 0; s < 1024; s++)
            ASSERT_EQ(out[s], sample_word_from_16(raw_pattern(r.reads, s))) << r.mic << " " << s;
    }
    dat_close(dat);
}

// A compressed file of 3 blocks per mic: mics 0, 5 and 449 hold signals, the rest silence.
std::vector<uint8_t> compressed_file(int32_t samples_per_mic = 3 * dat_block_samples)
{
    std::vector<int16_t> a(samples_per_mic), b(samples_per_mic), c(samples_per_mic);
    std::mt19937 rng(5);
    for (int32_t i = 0; i < samples_per_mic; i++) {
        a[i] = static_cast<int16_t>(9000 * std::sin(0.02 * i));
        b[i] = static_cast<int16_t>(std::normal_distribution<double>(0, 2000)(rng));
        c[i] = static_cast<int16_t>(i % 700 < 350 ? 30000 : -30000);
    }
    std::vector<const int16_t*> mics(dat_mics, nullptr);
    mics[0] = a.data();
    mics[5] = b.data();
    mics[449] = c.data();
    std::vector<uint8_t> file;
    dat_encoder_state state;
    EXPECT_TRUE(dat_encode_memory(file, mics.data(), dat_mics, samples_per_mic, state));
    return file;
}

// Every fetch equals the matching part of a whole-mic fetch, with zeros outside the recording:
// whatever the chunking, block boundaries and interleaving of mics.
void check_fetch_consistency(dat_reader& dat, const std::vector<int32_t>& mics)
{
    const int32_t total = dat.dat_blocks * dat_block_samples;
    std::vector<std::vector<int32_t>> whole(mics.size(), std::vector<int32_t>(total));
    for (size_t m = 0; m < mics.size(); m++)
        dat_fetch(dat, whole[m].data(), total, mics[m], 0);
    // Sample start + i of mic m, or 0 outside the recording (starts far outside never add).
    auto expected = [&](size_t m, int64_t start, int32_t i) {
        if (start >= total || start < -(int64_t{1} << 40))
            return 0;
        int64_t s = start + i;
        return s >= 0 && s < total ? whole[m][s] : 0;
    };

    // One sample at a time, the mics interleaved so each fetch changes block and mic.
    for (int32_t s = 0; s < total; s++)
        for (size_t m = 0; m < mics.size(); m++) {
            int32_t one = 0x12345678;
            dat_fetch(dat, &one, 1, mics[m], s);
            ASSERT_EQ(one, whole[m][s]) << "mic " << mics[m] << " sample " << s;
        }
    // An odd chunk size.
    for (size_t m = 0; m < mics.size(); m++)
        for (int32_t s = 0; s < total; s += 37) {
            int32_t chunk[37];
            dat_fetch(dat, chunk, 37, mics[m], s);
            for (int32_t i = 0; i < 37; i++)
                ASSERT_EQ(chunk[i], expected(m, s, i)) << s + i;
        }
    // Chosen and random ranges, some reaching outside the recording.
    struct range { int64_t start; int32_t count; };
    std::vector<range> ranges = {
        {510, 10}, {511, 2}, {-3, 5}, {-1000, 1000}, {total - 2, 5}, {total, 4}, {INT64_MAX - 2, 5},
        {INT64_MIN, 5}, {-5, total + 10}, {0, 0},
    };
    std::mt19937 rng(9);
    for (int i = 0; i < 200; i++)
        ranges.push_back({static_cast<int64_t>(rng() % (total + 200)) - 100,
                          static_cast<int32_t>(rng() % 1500)});
    for (const range& r : ranges)
        for (size_t m = 0; m < mics.size(); m++) {
            std::vector<int32_t> got(r.count + 1, 0x5A5A5A5A);
            dat_fetch(dat, got.data(), r.count, mics[m], r.start);
            for (int32_t i = 0; i < r.count; i++)
                ASSERT_EQ(got[i], expected(m, r.start, i)) << r.start << "+" << i;
            ASSERT_EQ(got[r.count], 0x5A5A5A5A) << "wrote past count at " << r.start;
        }
}

TEST(DatFetch, ConsistentAcrossChunkingRawAndCompressed)
{
    std::vector<uint8_t> raw = raw_file(3);
    std::vector<uint8_t> compressed = compressed_file();
    for (const std::vector<uint8_t>* file : {&raw, &compressed}) {
        dat_reader dat;
        dat_open(dat, source_from_memory(file->data(), file->size()));
        ASSERT_EQ(dat.dat_blocks, 3);
        check_fetch_consistency(dat, {0, 5, 449});
        dat_close(dat);
    }
}

TEST(DatFetch, LongCompressedFetchesMatchBlockByBlock)
{
    // 75 blocks: a long fetch reads 64 at once and decodes 16 at a time, then pairs and one;
    // every range must equal what one-block fetches give. A damaged block sits among the 16
    // of one group.
    constexpr int32_t blocks = 75;
    std::vector<uint8_t> file = compressed_file(blocks * dat_block_samples);
    std::memset(file.data() + (5 * blocks + 19) * dat_block_bytes, 0xFF, dat_block_bytes);
    dat_reader dat;
    dat_open(dat, source_from_memory(file.data(), file.size()));
    ASSERT_EQ(dat.dat_blocks, blocks);
    const int32_t total = blocks * dat_block_samples;
    for (int32_t mic : {0, 5, 449}) {
        std::vector<int32_t> by_block(total);
        for (int32_t b = 0; b < blocks; b++)
            dat_fetch(dat, by_block.data() + b * dat_block_samples, dat_block_samples, mic, int64_t{b} * dat_block_samples);
        struct range { int32_t start; int32_t count; };
        const range ranges[] = {{0, total}, {100, total - 200}, {511, 8 * dat_block_samples + 2},
                                {64 * dat_block_samples - 1, 11 * dat_block_samples + 1}, {30000, 5000}};
        // Through every wide kernel this processor runs, as the benchmark forces them.
        for (dat_wide_kernel kernel : {dat_wide_plain, dat_wide_avx2, dat_wide_avx512}) {
            if (!dat_wide_runs(kernel))
                continue;
            dat.wide_kernel = kernel;
            for (const range& r : ranges) {
                dat.cached_block = -1;
                std::vector<int32_t> got(r.count);
                dat_fetch(dat, got.data(), r.count, mic, r.start);
                for (int32_t i = 0; i < r.count; i++)
                    ASSERT_EQ(got[i], by_block[r.start + i])
                        << dat_wide_kernel_name(kernel) << " mic " << mic << " sample " << r.start + i;
            }
        }
        if (mic == 5) {
            EXPECT_EQ(by_block[19 * dat_block_samples + 7], 0);
            EXPECT_NE(by_block[20 * dat_block_samples + 7], 0);
        }
    }
    dat_close(dat);
}

TEST(DatCompressed, ZeroBlocksAreSilence)
{
    std::vector<uint8_t> file(dat_compressed_block_bytes, 0);
    dat_reader dat;
    dat_open(dat, source_from_memory(file.data(), file.size()));
    std::vector<int32_t> out(dat_block_samples, 0x55555555);
    dat_fetch(dat, out.data(), dat_block_samples, 7, 0);
    for (int32_t v : out)
        ASSERT_EQ(v, 0);
}

TEST(DatCompressed, DamagedBlockIsSilenceAndItsNeighboursIntact)
{
    std::vector<uint8_t> file = compressed_file();
    const int32_t total = 3 * dat_block_samples;
    std::vector<int32_t> before(total), after(total);
    dat_reader dat;
    dat_open(dat, source_from_memory(file.data(), file.size()));
    dat_fetch(dat, before.data(), total, 5, 0);
    dat_close(dat);

    // Mic 5's middle block: a code value of 0xFFFFFFFF is out of range from the start.
    std::memset(file.data() + (5 * 3 + 1) * dat_block_bytes, 0xFF, dat_block_bytes);
    dat_open(dat, source_from_memory(file.data(), file.size()));
    dat_fetch(dat, after.data(), total, 5, 0);
    for (int32_t s = 0; s < total; s++) {
        bool damaged = s >= dat_block_samples && s < 2 * dat_block_samples;
        ASSERT_EQ(after[s], damaged ? 0 : before[s]) << s;
    }
    EXPECT_NE(before[dat_block_samples + 100], 0);  // the block held sound before
}

TEST(DatCompressed, DecodedValuesAreClampedTruncatedAndScaled)
{
    // One coefficient (k = 0) gives a constant block of X0 / 512 (the inverse's half weight
    // of X0 and its 2/n), X0 = value x step.
    struct row {
        uint32_t scale;
        int32_t value;
        int32_t word;
    };
    const row rows[] = {
        {128, 1, 64 << 16},                            // step 32768
        {129, -1, -56 * 65536},                        // -56.89 truncates toward zero
        {128, 625, 0x7FFF0000},                        // 40000 clamps instead of wrapping
        {128, -625, static_cast<int32_t>(0x80000000)},  // -40000
        {0, 32767, 0x7FFF0000},                        // ~1.4e11: beyond any integer type's range
        {0, -32768, static_cast<int32_t>(0x80000000)},
    };
    for (const row& r : rows) {
        int32_t values[dat_block_samples] = {};
        values[0] = r.value;
        std::vector<uint8_t> file(dat_compressed_block_bytes, 0);
        ASSERT_TRUE(dat_encode_values(r.scale, values, file.data() + 3 * dat_block_bytes));
        dat_reader dat;
        dat_open(dat, source_from_memory(file.data(), file.size()));
        int32_t out[dat_block_samples];
        dat_fetch(dat, out, dat_block_samples, 3, 0);
        for (int32_t i = 0; i < dat_block_samples; i++)
            ASSERT_EQ(out[i], r.word) << r.scale << " " << r.value << " sample " << i;
    }
}

TEST(DatOpen, ReopeningForgetsThePreviousFile)
{
    std::vector<uint8_t> silent(3 * dat_compressed_block_bytes, 0);
    std::vector<uint8_t> sound = compressed_file();
    dat_reader dat;
    int32_t first[16], second[16];
    dat_open(dat, source_from_memory(silent.data(), silent.size()));
    dat_fetch(dat, first, 16, 0, 100);
    dat_open(dat, source_from_memory(sound.data(), sound.size()));
    dat_fetch(dat, second, 16, 0, 100);
    EXPECT_EQ(first[5], 0);
    EXPECT_NE(second[5], 0);  // not the block decoded from the first file

    dat_open(dat, source_from_memory(silent.data(), 1000));  // raw, no blocks
    int32_t out[4] = {1, 2, 3, 4};
    dat_fetch(dat, out, 4, 0, 0);
    EXPECT_EQ(out[0] | out[1] | out[2] | out[3], 0);
    dat_close(dat);
}

// The tool's convert command, run as a separate program: exit status 0 on success.
int run_convert(const std::string& arguments)
{
    return std::system((std::string(ZIDIRIR_TOOL) + " convert " + arguments).c_str());
}

TEST(DatConvert, WavToCompressedDatAndBackToWav)
{
    // Three channels of 1300 samples: not a whole number of blocks.
    const int32_t count = 1300;
    std::vector<int32_t> interleaved;
    for (int32_t s = 0; s < count; s++)
        for (int32_t c = 0; c < 3; c++)
            interleaved.push_back(sample_word_from_16(static_cast<int32_t>(8000 * std::sin(0.01 * (c + 1) * s))));
    std::string wav_path = write_temp_file("dat-convert-in.wav", pcm_wav(3, 16000, 16, interleaved));
    std::string dat_path = write_temp_file("dat-convert.dat", {});
    ASSERT_EQ(run_convert(wav_path + " -o " + dat_path), 0);

    bytes file = read_file_bytes(dat_path);
    ASSERT_EQ(file.size(), size_t{dat_mics} * 3 * dat_block_bytes);
    dat_reader dat;
    dat_open(dat, source_from_memory(file.data(), file.size()));
    std::vector<int32_t> mic(3 * dat_block_samples);
    for (int32_t m : {0, 1, 2, 3, 449}) {
        dat_fetch(dat, mic.data(), 3 * dat_block_samples, m, 0);
        for (int32_t s = 0; s < 3 * dat_block_samples; s++) {
            // Within the block's quantiser step (plus the decoder's truncation); silent mics exact.
            uint32_t scale = 0;
            int32_t values[dat_block_samples];
            const uint8_t* block = file.data() + (m * 3 + s / dat_block_samples) * dat_block_bytes;
            ASSERT_TRUE(dat_decode_values(block, scale, values));
            double bound = m < 3 ? dat_step(scale) + 1.0 : 0.0;
            int32_t want = m < 3 && s < count ? interleaved[s * 3 + m] >> 16 : 0;
            ASSERT_NEAR(mic[s] >> 16, want, bound) << "mic " << m << " sample " << s;
        }
    }

    // Back to a WAV of the first 4 mics: the DAT's own samples, 16 bits, its default rate.
    std::string back_path = write_temp_file("dat-convert-back.wav", {});
    ASSERT_EQ(run_convert(dat_path + " -o " + back_path + " --mics 4"), 0);
    bytes back = read_file_bytes(back_path);
    wav_reader wav;
    ASSERT_TRUE(wav_open(wav, source_from_memory(back.data(), back.size())));
    EXPECT_EQ(wav.wav_channels, 4);
    EXPECT_EQ(wav.bits_per_sample, 16);
    EXPECT_EQ(wav.sample_rate, 20000);
    ASSERT_EQ(wav.num_samples, 3 * dat_block_samples);
    std::vector<int32_t> channel(wav.num_samples);
    for (int32_t m = 0; m < 4; m++) {
        dat_fetch(dat, mic.data(), wav.num_samples, m, 0);
        wav_fetch(wav, channel.data(), wav.num_samples, m, 0);
        ASSERT_EQ(channel, mic) << m;
    }
    wav_close(wav);
    dat_close(dat);
}

TEST(DatConvert, WavToWavKeepsTheSampleWidth)
{
    for (int bits : {8, 24, 32}) {
        std::vector<int32_t> interleaved;
        std::mt19937 rng(static_cast<uint32_t>(bits));
        for (int i = 0; i < 2 * 700; i++)  // 2 channels
            interleaved.push_back(static_cast<int32_t>(rng() & (0xFFFFFFFFu << (32 - bits))));
        std::string in = write_temp_file("dat-convert-width.wav", pcm_wav(2, 44100, bits, interleaved));
        std::string out = write_temp_file("dat-convert-width-out.wav", {});
        ASSERT_EQ(run_convert(in + " -o " + out), 0) << bits;
        bytes back = read_file_bytes(out);
        wav_reader wav;
        ASSERT_TRUE(wav_open(wav, source_from_memory(back.data(), back.size())));
        EXPECT_EQ(wav.bits_per_sample, bits);
        EXPECT_EQ(wav.sample_rate, 44100);
        ASSERT_EQ(wav.num_samples, 700);
        for (int32_t c = 0; c < 2; c++) {
            int32_t got[700];
            wav_fetch(wav, got, 700, c, 0);
            for (int32_t s = 0; s < 700; s++)
                ASSERT_EQ(got[s], interleaved[s * 2 + c]) << bits << " bits, channel " << c;
        }
        wav_close(wav);
    }
    EXPECT_NE(run_convert("in.wav -o out.mp3"), 0);  // only .dat and .wav outputs
}

}  // namespace
