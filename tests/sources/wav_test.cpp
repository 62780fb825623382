/*
 * Tests the WAV reader, the sample-word conversions and the WAV writer. Most reader cases build
 * RIFF, RF64 or BW64 files in memory with the riff_builder helpers, open them with wav_open, and
 * check the header fields and the words wav_fetch returns. The table tests loop over named rows,
 * each holding a file and its expected result, and call wav_close after every open, failed or not.
 * Writer tests write to temporary paths, read the bytes back, compare header fields by offset and
 * reopen the result with the reader. Some cases also hand files to the sox and sndfile-convert
 * programs, and multi-gigabyte cases use sparse files so that only the header and the tail take
 * disk space.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>

#include "sources/recording.h"
#include "sources/sample_word.h"
#include "sources/wav.h"
#include "support/riff_builder.h"

// The reader keeps pointing into `file`: it must outlive the reader.
static bool open_bytes(wav_reader& wav, const bytes& file)
{
    // The memory source gets only a pointer and a length, which is why each caller keeps its
    // `bytes` alive until wav_close.
    return wav_open(wav, source_from_memory(file.data(), file.size()));
}

// Runs a shell command quietly; its exit status, or -1 when it did not exit.
static int run_command(const std::string& command)
{
    // On POSIX, std::system returns a wait status, not the exit code. WIFEXITED is false when the
    // shell was ended by a signal, and that case maps to -1, which the callers' checks for 0 treat
    // as a failure. The redirect keeps the output of sox and sndfile-convert out of the test log.
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static bytes data_of(size_t n, uint8_t fill = 0)
{
    // Filler payload for chunks whose content the reader never interprets; only the length
    // matters.
    return bytes(n, fill);
}

TEST(WavHeader, ChunkRules)
{
    // Tag 1 is PCM with 2 channels of 16 bits, so a frame is 4 bytes and the 1000-byte data chunk
    // below gives 250 frames in the passing rows.
    const bytes fmt16 = riff_chunk("fmt ", fmt_payload(1, 2, 20000, 16));
    // Appending two zero bytes makes an 18-byte fmt whose trailing cbSize is 0.
    bytes fmt18_payload = fmt_payload(1, 2, 20000, 16);
    fmt18_payload.insert(fmt18_payload.end(), {0, 0});
    // A 17-byte fmt has an odd size, so the reader must step over the pad byte that follows it to
    // land on the data chunk.
    bytes fmt17_payload = fmt_payload(1, 2, 20000, 16);
    fmt17_payload.push_back(0);
    const bytes list7 = riff_chunk("LIST", data_of(7, 'x'));  // odd size: skipped as 8 bytes
    const bytes data = riff_chunk("data", data_of(1000));
    const bytes unpatched = riff_chunk("data", data_of(1000), 0xFFFFFFFF);  // size in ds64, or to the end
    // The file is fmt, then `fillers` junk chunks, then data, so data is chunk number fillers + 2.
    // With 14 fillers data is the 16th chunk and opens; with 15 it is the 17th and the open fails,
    // which pins the reader's chunk scan limit.
    auto with_fillers = [&](int fillers) {
        std::vector<bytes> chunks{fmt16};
        for (int i = 0; i < fillers; i++)
            chunks.push_back(riff_chunk("junk", data_of(4)));
        chunks.push_back(data);
        return riff_file(chunks);
    };
    // `ok` is wav_open's expected result and `num_samples` the expected frame count. Rows that
    // fail expect 0, so a failed open must leave num_samples at 0. As a worked case, float of 64
    // bits has 16-byte frames and 1000 / 16 = 62.5 gives 62, because only whole frames count.
    struct row {
        const char* name;
        bytes file;
        bool ok;
        int32_t num_samples;
    } rows[] = {
        {"plain", riff_file({fmt16, data}), true, 250},
        {"fmt of 18 then data", riff_file({riff_chunk("fmt ", fmt18_payload), data}), true, 250},
        {"fmt of 17 with its pad", riff_file({riff_chunk("fmt ", fmt17_payload), data}), true, 250},
        {"odd LIST before data", riff_file({fmt16, list7, data}), true, 250},
        {"data as 16th chunk", with_fillers(14), true, 250},
        {"data as 17th chunk", with_fillers(15), false, 0},
        {"float of 32 bits", riff_file({riff_chunk("fmt ", fmt_payload(3, 2, 20000, 32)), data}), true, 125},
        {"float of 64 bits", riff_file({riff_chunk("fmt ", fmt_payload(3, 2, 20000, 64)), data}), true, 62},
        {"float of 16 bits", riff_file({riff_chunk("fmt ", fmt_payload(3, 2, 20000, 16)), data}), false, 0},
        {"float of 24 bits", riff_file({riff_chunk("fmt ", fmt_payload(3, 2, 20000, 24)), data}), false, 0},
        {"ADPCM", riff_file({riff_chunk("fmt ", fmt_payload(2, 2, 20000, 4)), data}), false, 0},
        {"extensible PCM", riff_file({riff_chunk("fmt ", fmt_extensible_payload(1, 2, 20000, 16, 12, 3)), data}), true, 250},
        {"extensible float", riff_file({riff_chunk("fmt ", fmt_extensible_payload(3, 2, 20000, 32, 32, 3)), data}), true, 125},
        {"extensible ADPCM subformat", riff_file({riff_chunk("fmt ", fmt_extensible_payload(2, 2, 20000, 16, 16, 3)), data}), false, 0},
        {"extensible of another GUID family",
         riff_file({riff_chunk("fmt ", fmt_extensible_payload(1, 2, 20000, 16, 16, 3, false)), data}), false, 0},
        {"extensible tag without its extension",
         riff_file({riff_chunk("fmt ", [&] { bytes b = fmt18_payload; b[0] = 0xFE; b[1] = 0xFF; return b; }()), data}), false, 0},
        {"extensible with cbSize 0", riff_file({riff_chunk("fmt ", [] {
             // Byte 16 is the low byte of cbSize, right after the 16-byte base fmt. Zeroing it
             // keeps the extensible tag but declares no extension, which must be refused.
             bytes b = fmt_extensible_payload(1, 2, 20000, 16, 16, 3);
             b[16] = 0;
             return b;
         }()), data}), false, 0},
        {"empty data", riff_file({fmt16, riff_chunk("data", {})}), false, 0},
        {"no data chunk", riff_file({fmt16}), false, 0},
        {"not RIFF", bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0},
        {"RF64 not WAVE", [&] {
             // Offset 8 is the form type after the 4-byte id and the 4-byte size; overwriting it
             // with "AVI " leaves a valid RF64 layout that is not WAVE.
             bytes b = riff_file({ds64_chunk(0, 1000, 250), fmt16, unpatched}, "RF64");
             std::memcpy(b.data() + 8, "AVI ", 4);
             return b;
         }(), false, 0},
        {"not WAVE", bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, false, 0},
        {"too short", bytes{'R', 'I', 'F', 'F'}, false, 0},
        {"sample rate 0", riff_file({riff_chunk("fmt ", fmt_payload(1, 2, 0, 16)), data}), false, 0},
        {"0 channels", riff_file({riff_chunk("fmt ", fmt_payload(1, 0, 20000, 16)), data}), false, 0},
        {"0 bits", riff_file({riff_chunk("fmt ", fmt_payload(1, 2, 20000, 0)), data}), false, 0},
        {"64 bits", riff_file({riff_chunk("fmt ", fmt_payload(1, 2, 20000, 64)), data}), false, 0},
        {"unknown chunk runs past the end", riff_file({fmt16, riff_chunk("junk", data_of(4), 1000)}), false, 0},
        // 64-bit sizes: "ds64" gives the data size where the chunk says 0xFFFFFFFF.
        {"RF64", riff_file({ds64_chunk(0, 1000, 250), fmt16, unpatched}, "RF64"), true, 250},
        {"BW64", riff_file({ds64_chunk(0, 1000, 250), fmt16, unpatched}, "BW64"), true, 250},
        {"RF64 data size beyond the file", riff_file({ds64_chunk(0, 40000, 0), fmt16, unpatched}, "RF64"), true, 250},
        {"RF64 data size below the bytes present", riff_file({ds64_chunk(0, 402, 0), fmt16, unpatched}, "RF64"), true, 100},
        {"RF64 data size left at 0 runs to the end", riff_file({ds64_chunk(0, 0, 0), fmt16, unpatched}, "RF64"), true, 250},
        {"RF64 data with a 32-bit size", riff_file({ds64_chunk(0, 0, 0), fmt16, data}, "RF64"), true, 250},
        {"RF64 without ds64", riff_file({fmt16, unpatched}, "RF64"), false, 0},
        {"RF64 with ds64 after data", riff_file({fmt16, unpatched, ds64_chunk(0, 1000, 250)}, "RF64"), false, 0},
        {"ds64 shorter than its fields", riff_file({riff_chunk("ds64", data_of(20)), fmt16, unpatched}, "RF64"), false, 0},
        {"ds64 table longer than the chunk", riff_file({[] {
             // The ds64 payload starts 8 bytes into the chunk and holds three 8-byte sizes (RIFF,
             // data, sample count), so offset 8 + 24 is the low byte of the table count. Five
             // entries are claimed with no bytes behind them.
             bytes b = ds64_chunk(0, 1000, 250);
             b[8 + 24] = 5;  // five entries claimed, none present
             return b;
         }(), fmt16, unpatched}, "RF64"), false, 0},
        {"a chunk past 4 GiB sized by the table",
         riff_file({ds64_chunk(0, 1000, 250, {{"bext", 4}}), fmt16, riff_chunk("bext", data_of(4), 0xFFFFFFFF), unpatched},
                   "RF64"), true, 250},
        {"a chunk past 4 GiB missing from the table",
         riff_file({ds64_chunk(0, 1000, 250, {{"LIST", 4}}), fmt16, riff_chunk("bext", data_of(4), 0xFFFFFFFF), unpatched},
                   "RF64"), false, 0},
        {"plain data size 0xFFFFFFFF runs to the end", riff_file({fmt16, unpatched}), true, 250},
        {"ds64 in a plain file is skipped", riff_file({ds64_chunk(0, 8, 0), fmt16, data}), true, 250},
        {"RF64 with ds64 as the 17th chunk", [&] {
             // Fifteen junk chunks come before ds64, fmt and data. RF64 needs ds64 early, and the
             // expected result is a refusal.
             std::vector<bytes> chunks;
             for (int i = 0; i < 15; i++)
                 chunks.push_back(riff_chunk("junk", data_of(4)));
             chunks.push_back(ds64_chunk(0, 1000, 250));
             chunks.push_back(fmt16);
             chunks.push_back(unpatched);
             return riff_file(chunks, "RF64");
         }(), false, 0},
        // Data before fmt: 450 channels of 16 bits at 20000 Hz.
        {"data before fmt", riff_file({riff_chunk("data", data_of(450 * 2 * 3))}), true, 3},
        // A recording cut short keeps the whole frames present.
        {"data longer than the file", riff_file({fmt16, riff_chunk("data", data_of(1002), 40000, false)}), true, 250},
    };
    // A fresh reader per row means no state leaks between rows. wav_close runs even after a failed
    // open, so closing must accept a reader that never opened.
    for (const row& r : rows) {
        wav_reader wav;
        EXPECT_EQ(open_bytes(wav, r.file), r.ok) << r.name;
        // Checked even when `ok` is false, where it pins the reader to leaving 0 behind.
        EXPECT_EQ(wav.num_samples, r.num_samples) << r.name;
        wav_close(wav);
    }
}

// data_offset counts the bytes before the samples. A plain file has 12 (RIFF header) + 24 (fmt
// header and 16-byte payload) + 8 (data header) = 44. An extensible fmt payload is 40 bytes,
// giving 12 + 48 + 8 = 68. RF64 adds a 36-byte ds64 chunk, giving 12 + 36 + 48 + 8 = 104.
TEST(WavHeader, TakesTheFormatFields)
{
    // 3 channels of 4 bytes times 10 frames is 120 bytes, shared by the 32-bit rows; each row
    // expects 10 frames.
    const bytes data30 = riff_chunk("data", data_of(3 * 4 * 10));
    struct row {
        const char* name;
        bytes file;
        int32_t bits, bytes_per_sample;
        wav_encoding encoding;
        wav_container container;
        bool extensible;
        uint32_t mask;
        int64_t data_offset;
        int32_t num_samples;
    } rows[] = {
        {"PCM", riff_file({riff_chunk("fmt ", fmt_payload(1, 3, 44100, 24)), riff_chunk("data", data_of(3 * 3 * 10))}), 24, 3,
         wav_encoding::pcm, wav_container::riff, false, 0, 12 + 24 + 8, 10},
        {"float", riff_file({riff_chunk("fmt ", fmt_payload(3, 3, 44100, 32)), data30}), 32, 4, wav_encoding::ieee_float,
         wav_container::riff, false, 0, 12 + 24 + 8, 10},
        // Read at the container width whatever the valid bits say.
        {"extensible PCM", riff_file({riff_chunk("fmt ", fmt_extensible_payload(1, 3, 44100, 32, 20, 0x7)), data30}), 32, 4,
         wav_encoding::pcm, wav_container::riff, true, 0x7, 12 + 48 + 8, 10},
        {"extensible float in RF64",
         riff_file({ds64_chunk(0, 240, 10), riff_chunk("fmt ", fmt_extensible_payload(3, 3, 44100, 64, 64, 0x80000000u)),
                    riff_chunk("data", data_of(3 * 8 * 10), 0xFFFFFFFF)},
                   "RF64"),
         64, 8, wav_encoding::ieee_float, wav_container::rf64, true, 0x80000000u, 12 + 36 + 48 + 8, 10},
    };
    for (const row& r : rows) {
        wav_reader wav;
        ASSERT_TRUE(open_bytes(wav, r.file)) << r.name;
        // Every row uses 3 channels at 44100 Hz, so these two fields are checked against constants
        // rather than row values.
        EXPECT_EQ(wav.wav_channels, 3) << r.name;
        EXPECT_EQ(wav.sample_rate, 44100) << r.name;
        EXPECT_EQ(wav.bits_per_sample, r.bits) << r.name;
        EXPECT_EQ(wav.bytes_per_sample, r.bytes_per_sample) << r.name;
        EXPECT_EQ(wav.encoding, r.encoding) << r.name;
        EXPECT_EQ(wav.container, r.container) << r.name;
        EXPECT_EQ(wav.extensible, r.extensible) << r.name;
        EXPECT_EQ(wav.channel_mask, r.mask) << r.name;
        EXPECT_EQ(wav.data_offset, r.data_offset) << r.name;
        EXPECT_EQ(wav.num_samples, r.num_samples) << r.name;
        wav_close(wav);
    }
}

// Each row is checked in both directions: little-endian bytes to a 32-bit word, and back. 8-bit
// data is unsigned with 0x80 as zero, so 0x80 maps to 0, 0xFF to 0x7F000000 and 0x00 to
// 0x80000000. Wider widths are signed and land in the top bytes of the word, so 24-bit {01, 02,
// 83} becomes 0x83020100.
TEST(SampleWord, ConversionsOfEachWidth)
{
    struct row {
        bytes in;
        uint32_t word;
    } rows[] = {
        {{0x80}, 0x00000000}, {{0xFF}, 0x7F000000}, {{0x00}, 0x80000000}, {{0x81}, 0x01000000},
        {{0xFF, 0xFF}, 0xFFFF0000}, {{0x34, 0x12}, 0x12340000}, {{0x00, 0x80}, 0x80000000},
        {{0x01, 0x02, 0x83}, 0x83020100}, {{0xFF, 0xFF, 0x7F}, 0x7FFFFF00},
        {{0x78, 0x56, 0x34, 0x12}, 0x12345678}, {{0x00, 0x00, 0x00, 0x80}, 0x80000000},
    };
    for (const row& r : rows) {
        // The width in bytes is the length of the row's input, from 1 to 4.
        int width = static_cast<int>(r.in.size());
        EXPECT_EQ(static_cast<uint32_t>(sample_word_from_le(r.in.data(), width)), r.word) << width;
        uint8_t back[4];
        sample_word_to_le(static_cast<int32_t>(r.word), width, back);
        EXPECT_EQ(0, std::memcmp(back, r.in.data(), r.in.size())) << width;
    }
}

// The rows show that a float is scaled by 2^31, rounded half to even, clamped to the int32 range,
// and that NaN becomes 0. For example, 0.5 * 2^31 = 2^30. For 1 - 2^-24, the product 2^31 - 2^7 =
// 2147483520 fits exactly.
TEST(SampleWord, FloatIsScaledRoundedAndSaturated)
{
    // 2^-32 times 2^31 is 0.5, so multiples of `tiny` probe the rounding of exact halves.
    const double tiny = std::ldexp(1.0, -32);  // half a step of the sample word
    struct row {
        double x;
        int32_t word;
    } rows[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.5, 1 << 30},
        {-0.5, -(1 << 30)},
        {1.0 / 32768, 65536},
        {-1.0, INT32_MIN},
        {1.0, INT32_MAX},                          // 2^31 does not fit: saturated
        {1.0 - std::ldexp(1.0, -24), 2147483520},  // the largest float below 1
        {1.0 - std::ldexp(1.0, -33), INT32_MAX},   // rounds up to 2^31, saturated
        {2.0, INT32_MAX},
        {-2.0, INT32_MIN},
        {HUGE_VAL, INT32_MAX},
        {-HUGE_VAL, INT32_MIN},
        {std::nan(""), 0},
        {tiny, 0},           // 0.5 rounds to even
        {3 * tiny, 2},       // 1.5 rounds to even
        {5 * tiny, 2},       // 2.5 rounds to even
        {-3 * tiny, -2},
        {0.7 * tiny * 2, 1},  // 0.7 rounds to nearest
    };
    for (const row& r : rows)
        EXPECT_EQ(sample_word_from_float(r.x), r.word) << r.x;
}

// Interleaved words that `encoding` of `bits` holds exactly, for `channels` x `frames`.
static std::vector<int32_t> exact_words(int bits, bool is_float, int channels, int frames, uint32_t seed)
{
    // PCM keeps the top `bits`; a 32-bit float keeps a 24-bit mantissa; a double keeps all 32.
    const int kept = is_float ? (bits == 32 ? 24 : 32) : bits;
    // Interleaved: the word for frame f and channel c sits at f * channels + c.
    std::vector<int32_t> words(static_cast<size_t>(channels) * frames);
    for (int32_t& w : words) {
        // A linear congruential step gives repeatable pseudo-random words for a given seed.
        seed = seed * 1664525u + 1013904223u;
        // The mask keeps the top `kept` bits. For 16 bits it is ~0xFFFF, leaving words like
        // 0xABCD0000 that a 16-bit sample holds exactly. For a 32-bit float, the top 24 bits
        // including the sign fit its 24-bit significand.
        w = static_cast<int32_t>(kept == 32 ? seed : seed & ~((1u << (32 - kept)) - 1));
    }
    // Full scale, exact in every encoding. libsndfile's converter also scales float output by the
    // input's peak when that peak is full scale: a power of two, so its floats stay exact.
    words[0] = INT32_MIN;
    return words;
}

// Produces the data chunk payload for `words` at the given width. Floats are the word over 2^31,
// so INT32_MIN gives -1.0 and the result is always in [-1, 1). PCM stores the top bits / 8 bytes
// of each word in little-endian order.
static bytes encoded_data(const std::vector<int32_t>& words, int bits, bool is_float)
{
    if (is_float) {
        std::vector<double> values;
        for (int32_t w : words)
            values.push_back(std::ldexp(static_cast<double>(w), -31));
        return float_samples(values, bits);
    }
    bytes out(words.size() * static_cast<size_t>(bits / 8));
    for (size_t i = 0; i < words.size(); i++)
        sample_word_to_le(words[i], bits / 8, out.data() + i * static_cast<size_t>(bits / 8));
    return out;
}

// Each row builds a file of 700 frames in one encoding and container, then checks that fetching a
// mic whole or in 37-frame pieces gives the same words that were encoded.
TEST(WavFetch, EveryEncodingAndContainerGivesTheWordsWritten)
{
    struct row {
        const char* name;
        int channels, bits;
        bool is_float, extensible;
        const char* container;
    } rows[] = {
        {"PCM 8", 3, 8, false, false, "RIFF"},
        {"PCM 16", 3, 16, false, false, "RIFF"},
        {"PCM 24", 3, 24, false, false, "RIFF"},
        {"PCM 32", 3, 32, false, false, "RIFF"},
        {"extensible PCM 8", 5, 8, false, true, "RIFF"},
        {"extensible PCM 16", 5, 16, false, true, "RIFF"},
        {"extensible PCM 24", 5, 24, false, true, "RIFF"},
        {"extensible PCM 32", 5, 32, false, true, "RIFF"},
        {"float 32", 2, 32, true, false, "RIFF"},
        {"float 64", 2, 64, true, false, "RIFF"},
        {"extensible float 32", 7, 32, true, true, "RIFF"},
        {"extensible float 64", 7, 64, true, true, "RIFF"},
        {"RF64 PCM 16", 3, 16, false, true, "RF64"},
        {"BW64 float 32", 3, 32, true, false, "BW64"},
        // Frames of 3592 bytes: a whole-mic fetch crosses the reader's block many times.
        {"449 channels of 64-bit float", 449, 64, true, true, "RF64"},
    };
    const int frames = 700;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<int32_t> words = exact_words(r.bits, r.is_float, r.channels, frames, 7);
        // Format tag 3 is IEEE float and 1 is PCM, also used as the extensible subformat.
        const int tag = r.is_float ? 3 : 1;
        // Valid bits are set 4 below the container width with mask 0, so the reader is shown to
        // read at the container width anyway.
        const bytes fmt = r.extensible ? fmt_extensible_payload(tag, r.channels, 48000, r.bits, r.bits - 4, 0)
                                       : fmt_payload(tag, r.channels, 48000, r.bits);
        const bytes data = encoded_data(words, r.bits, r.is_float);
        const bool wide = std::string(r.container) != "RIFF";
        // In RF64 and BW64 the data chunk carries the 0xFFFFFFFF placeholder and the real size
        // goes in ds64, which is inserted first because the reader expects it before the other
        // chunks.
        std::vector<bytes> chunks{riff_chunk("fmt ", fmt), riff_chunk("data", data, wide ? 0xFFFFFFFF : -1)};
        if (wide)
            chunks.insert(chunks.begin(), ds64_chunk(0, data.size(), frames));
        const bytes file = riff_file(chunks, r.container);
        wav_reader wav;
        ASSERT_TRUE(open_bytes(wav, file));
        ASSERT_EQ(wav.num_samples, frames);
        for (int mic : {0, r.channels / 2, r.channels - 1}) {
            // Two extra slots, prefilled with 99, show that the fetch writes every slot, including
            // the two outside the data.
            std::vector<int32_t> whole(frames + 2, 99), pieces(frames + 2, 99);
            // Starting at frame -1 for frames + 2 samples covers one frame before the data and one
            // past its end; both must read as 0.
            wav_fetch(wav, whole.data(), frames + 2, mic, -1);
            EXPECT_EQ(whole[0], 0);
            EXPECT_EQ(whole[frames + 1], 0);
            for (int f = 0; f < frames; f++)
                ASSERT_EQ(whole[f + 1], words[static_cast<size_t>(f) * r.channels + mic]) << "mic " << mic << " frame " << f;
            // Pieces start at frame -1 and step by 37, each written at index f + 1 so they line up
            // with `whole`. The last start is 665, with min(37, 701 - 665) = 36 samples, which
            // ends exactly at the past-the-end slot.
            for (int f = -1; f < frames + 1; f += 37)
                wav_fetch(wav, pieces.data() + f + 1, std::min(37, frames + 1 - f), mic, f);
            EXPECT_EQ(whole, pieces) << "mic " << mic;
        }
        wav_close(wav);
    }
}

// Checks channel selection within interleaved frames, zeros before and after the data, and how
// out-of-range mic numbers are clamped.
TEST(WavFetch, PicksTheMicFromEachFrameAndZeroesOutsideTheData)
{
    // 2 channels, 16-bit: frame f holds (f, -f) so every sample names its place.
    std::vector<int32_t> words;
    for (int f = 0; f < 250; f++) {
        words.push_back(sample_word_from_16(f));
        words.push_back(sample_word_from_16(-f));
    }
    const bytes file = pcm_wav(2, 20000, 16, words);
    wav_reader wav;
    ASSERT_TRUE(open_bytes(wav, file));
    ASSERT_EQ(wav.num_samples, 250);
    std::vector<int32_t> out(12, 12345);
    // Frames 244 to 249 exist (6 samples) and 250 to 255 lie past the 250 frames, so the last 6
    // slots must be 0.
    wav_fetch(wav, out.data(), 12, 1, 244);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(out[i], 244 + i < 250 ? sample_word_from_16(-(244 + i)) : 0) << i;
    // Frames -2 and -1 give 0, frame 0 is sample word 0, and frame 1 of mic 0 is 1.
    wav_fetch(wav, out.data(), 4, 0, -2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], sample_word_from_16(1));
    // With 2 channels, mic 7 clamps to mic 1, so out[1] is frame 1 of mic 1, which holds -1.
    wav_fetch(wav, out.data(), 3, 7, 0);  // mic beyond the channels reads the last one
    EXPECT_EQ(out[1], sample_word_from_16(-1));
    // out[0] is frame 5 of mic 0, which holds 5.
    wav_fetch(wav, out.data(), 3, -3, 5);  // a negative mic reads mic 0
    EXPECT_EQ(out[0], sample_word_from_16(5));
    wav_close(wav);
}

TEST(WavFetch, WholeMicEqualsPiecewiseFetchesOfManyChannels)
{
    // Enough frames to cross the reader's block size several times.
    const int channels = 7, frames = 100000;
    // 7 channels of 24 bits over 100000 frames is 2.1 MB of data.
    std::vector<int32_t> words(static_cast<size_t>(channels) * frames);
    uint32_t state = 1;
    for (int32_t& w : words) {
        state = state * 1664525u + 1013904223u;
        // Keeping the top 24 bits makes each word exact in 24-bit PCM.
        w = static_cast<int32_t>(state & 0xFFFFFF00u);
    }
    const bytes file = pcm_wav(channels, 48000, 24, words);
    wav_reader wav;
    ASSERT_TRUE(open_bytes(wav, file));
    for (int mic : {0, 3, 6}) {
        std::vector<int32_t> whole(frames), pieces(frames);
        wav_fetch(wav, whole.data(), frames, mic, 0);
        for (int f = 0; f < frames; f++)
            ASSERT_EQ(whole[f], words[static_cast<size_t>(f) * channels + mic]) << f;
        // 100 pieces of 997 frames end at 99700, and the last piece is min(997, 300) = 300 frames.
        for (int f = 0; f < frames; f += 997)
            wav_fetch(wav, pieces.data() + f, std::min(997, frames - f), mic, f);
        EXPECT_EQ(whole, pieces);
    }
    wav_close(wav);
}

TEST(WavWrite, ExportHeaderOfAMark)
{
    // Words for 16-bit values 100 to 299, each shifted into the top half of the word.
    std::vector<int32_t> samples(200);
    for (int i = 0; i < 200; i++)
        samples[i] = sample_word_from_16(100 + i);
    // An empty temporary file gives a path; write_channel_wav then replaces it.
    std::string path = write_temp_file("mark.wav", {});
    ASSERT_TRUE(write_channel_wav(path.c_str(), samples.data(), 200, 20000));
    bytes file = read_file_bytes(path);
    // write_channel_wav writes mono 32-bit PCM: 200 samples of 4 bytes make 800 data bytes plus a
    // 44-byte header, 844 in all, and the RIFF size is 844 - 8 = 836.
    ASSERT_EQ(file.size(), 844u);
    bytes expected_header = {'R', 'I', 'F', 'F'};
    put_le(expected_header, 836, 4);
    for (char c : std::string("WAVEfmt "))
        expected_header.push_back(static_cast<uint8_t>(c));
    put_le(expected_header, 16, 4);
    put_le(expected_header, 1, 2);
    put_le(expected_header, 1, 2);
    put_le(expected_header, 20000, 4);
    // Byte rate is 20000 Hz times a 4-byte block, and the block align is 4.
    put_le(expected_header, 80000, 4);
    put_le(expected_header, 4, 2);
    put_le(expected_header, 32, 2);
    for (char c : std::string("data"))
        expected_header.push_back(static_cast<uint8_t>(c));
    put_le(expected_header, 800, 4);
    EXPECT_EQ(bytes(file.begin(), file.begin() + 44), expected_header);
    // A 16-bit recording's words keep their low 16 bits zero.
    EXPECT_EQ(bytes(file.begin() + 44, file.begin() + 48), (bytes{0, 0, 100, 0}));
    // And the file reads back as the same words.
    wav_reader wav;
    ASSERT_TRUE(open_bytes(wav, file));
    std::vector<int32_t> back(200);
    wav_fetch(wav, back.data(), 200, 0, 0);
    EXPECT_EQ(back, samples);
    wav_close(wav);
}

// Open and write failures come back as false, not as a thrown exception or a partial file.
TEST(WavWrite, FailuresAreReported)
{
    int32_t one = 0;
    EXPECT_FALSE(write_channel_wav("/nonexistent-folder/x.wav", &one, 1, 20000));
    wav_writer writer;
    // Opening a writer with 12 bits per sample must fail.
    EXPECT_FALSE(wav_writer_open(writer, write_temp_file("bad.wav", {}).c_str(), 1, 20000, 12));
}

TEST(WavWrite, PastThePlainSizesTheFileBecomesRF64)
{
    // The limit lowered so that a small file crosses it; the layout is the one of a real 4 GiB file.
    const int channels = 3, frames = 500;
    const std::vector<int32_t> words = exact_words(24, false, channels, frames, 3);
    struct row {
        const char* name;
        int written_frames;
        int64_t expected_frames;
        bool rf64;
    } rows[] = {
        {"unknown length, past the limit", frames, wav_frames_unknown, true},
        {"expected past the limit", frames, frames, true},
        {"unknown length that fits after all", 100, wav_frames_unknown, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = temp_file_path("rf64-writer.wav");
        wav_writer writer;
        // Set before open, so the writer decides the container against 1000 bytes instead of the
        // real 32-bit limit.
        writer.plain_data_limit = 1000;
        ASSERT_TRUE(wav_writer_open(writer, path.c_str(), channels, 16000, 24, r.expected_frames));
        // Frames are appended 64 at a time, and the last call takes only what remains, which tests
        // appends that end mid-block.
        for (int f = 0; f < r.written_frames; f += 64)
            ASSERT_TRUE(wav_writer_append(writer, words.data() + f * channels, std::min(64, r.written_frames - f)));
        ASSERT_TRUE(wav_writer_close(writer));
        const bytes file = read_file_bytes(path);
        const uint64_t data_bytes = static_cast<uint64_t>(r.written_frames) * channels * 3;
        // The header is 80 bytes in both containers: 12 for RIFF, 36 for ds64 or JUNK (8 + 28), 24
        // for fmt and 8 for the data header. The JUNK chunk has the ds64 size, so the header can
        // turn into RF64 without moving any data.
        ASSERT_EQ(file.size(), 80 + data_bytes);
        // Reads a little-endian value of `width` bytes at `at`, starting from the highest byte.
        auto le = [&](size_t at, int width) {
            uint64_t v = 0;
            for (int i = width - 1; i >= 0; i--)
                v = v << 8 | file[at + static_cast<size_t>(i)];
            return v;
        };
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), r.rf64 ? "RF64" : "RIFF");
        // In RF64 the 32-bit RIFF size is the 0xFFFFFFFF placeholder and the real size sits in
        // ds64 at offset 20.
        EXPECT_EQ(le(4, 4), r.rf64 ? 0xFFFFFFFFu : file.size() - 8);
        EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), r.rf64 ? "ds64" : "JUNK");
        EXPECT_EQ(le(16, 4), 28u);
        if (r.rf64) {
            EXPECT_EQ(le(20, 8), file.size() - 8);  // RIFF size
            EXPECT_EQ(le(28, 8), data_bytes);
            EXPECT_EQ(le(36, 8), static_cast<uint64_t>(r.written_frames));
            EXPECT_EQ(le(44, 4), 0u);  // no table
        }
        EXPECT_EQ(std::string(file.begin() + 48, file.begin() + 52), "fmt ");
        EXPECT_EQ(std::string(file.begin() + 72, file.begin() + 76), "data");
        EXPECT_EQ(le(76, 4), r.rf64 ? 0xFFFFFFFFu : data_bytes);

        wav_reader wav;
        ASSERT_TRUE(open_bytes(wav, file));
        EXPECT_EQ(wav.container, r.rf64 ? wav_container::rf64 : wav_container::riff);
        ASSERT_EQ(wav.num_samples, r.written_frames);
        std::vector<int32_t> mic(static_cast<size_t>(r.written_frames));
        // Mic 2 is the last of the 3 channels, which checks the frame stride at its far edge.
        wav_fetch(wav, mic.data(), r.written_frames, 2, 0);
        for (int f = 0; f < r.written_frames; f++)
            ASSERT_EQ(mic[f], words[static_cast<size_t>(f) * channels + 2]) << f;
        wav_close(wav);

        // Other programs read the same samples: libsndfile and sox, each back to raw PCM.
        const bytes pcm(file.begin() + 80, file.end());
        const std::string raw = temp_file_path("rf64-writer.raw");
        // The test needs sndfile-convert and sox on the PATH. A missing program gives a nonzero
        // status and fails the assertion.
        ASSERT_EQ(run_command("sndfile-convert " + path + " " + raw), 0);
        EXPECT_EQ(read_file_bytes(raw), pcm);
        ASSERT_EQ(run_command("sox " + path + " -t raw " + raw), 0);
        EXPECT_EQ(read_file_bytes(raw), pcm);
    }
}

TEST(WavWrite, PadsOddDataAndKeepsAClassicHeaderWithinItsSizes)
{
    const std::string path = temp_file_path("odd.wav");
    const std::vector<int32_t> words = {INT32_MIN, 0, 0x7F000000};
    wav_writer writer;
    // One 8-bit channel with 3 expected frames gives 3 data bytes; the odd count needs a pad byte,
    // making the file 44 + 3 + 1 = 48 bytes.
    ASSERT_TRUE(wav_writer_open(writer, path.c_str(), 1, 8000, 8, 3));
    ASSERT_TRUE(wav_writer_append(writer, words.data(), 3));
    ASSERT_TRUE(wav_writer_close(writer));
    const bytes file = read_file_bytes(path);
    ASSERT_EQ(file.size(), 44u + 3 + 1);
    // The RIFF size is 48 - 8 = 40.
    EXPECT_EQ(file[4], 40);  // RIFF size counts the pad byte
    EXPECT_EQ(file[40], 3);  // the data size does not
    // 8-bit output is unsigned: INT32_MIN becomes 0x00, 0 becomes 0x80 and 0x7F000000 becomes
    // 0xFF, followed by the zero pad.
    EXPECT_EQ(bytes(file.begin() + 44, file.end()), (bytes{0x00, 0x80, 0xFF, 0x00}));

    // A classic header cannot grow into RF64: appending past its sizes fails and writes nothing,
    // and the file it was to replace stays as it was.
    writer.plain_data_limit = 1000;
    // 10 expected frames of 4 bytes are 40 bytes, under the limit of 1000, so the header is
    // classic. 250 frames fill exactly the 1000 bytes, and one more frame would pass the limit.
    ASSERT_TRUE(wav_writer_open(writer, path.c_str(), 1, 8000, 32, 10));
    std::vector<int32_t> many(300);
    EXPECT_TRUE(wav_writer_append(writer, many.data(), 250));
    EXPECT_FALSE(wav_writer_append(writer, many.data(), 1));
    EXPECT_FALSE(wav_writer_close(writer));
    EXPECT_EQ(read_file_bytes(path), file);
    // The writer must leave no file named path + ".partial" behind after a failed write.
    EXPECT_FALSE(std::filesystem::exists(path + ".partial"));
}

TEST(WavWrite, AFileReplacesTheOldOneOnlyWhenComplete)
{
    namespace fs = std::filesystem;
    const bytes old_bytes(1000, 0xAB);
    const std::string path = write_temp_file("replaced.wav", old_bytes);
    // Mode 0640, chosen so the check after close can show that the new file took over the old
    // permissions.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::vector<int32_t> words(100, 0x12340000);

    // While the new file is written the old one is untouched; at close it takes its place, and
    // its permissions.
    wav_writer writer;
    ASSERT_TRUE(wav_writer_open(writer, path.c_str(), 1, 8000, 16, 100));
    ASSERT_TRUE(wav_writer_append(writer, words.data(), 100));
    EXPECT_EQ(read_file_bytes(path), old_bytes);
    ASSERT_TRUE(wav_writer_close(writer));
    // 100 frames of mono 16-bit are 200 data bytes after the 44-byte header.
    EXPECT_EQ(read_file_bytes(path).size(), 44u + 200);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_FALSE(fs::exists(path + ".partial"));

    // Refused before anything is written: more than the disk has free, a folder, a missing folder.
    const bytes kept = read_file_bytes(path);
    const std::string folder = temp_file_path("replaced-folder.wav");
    fs::create_directory(folder);
    // Each row must be refused at open: 2^50 frames of 4 bytes are 2^52 bytes, a folder cannot be
    // replaced by a file, and a missing folder cannot hold one.
    struct row {
        const char* name;
        std::string target;
        int64_t frames;
    } rows[] = {
        {"a file larger than the free space", path, int64_t{1} << 50},
        {"a folder", folder, 100},
        {"a folder that is not there", temp_file_path("gone") + "/x.wav", 100},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(wav_writer_open(writer, r.target.c_str(), 1, 8000, 32, r.frames));
        // A refused open must leave `writer.out.refused` set, and the close that follows must
        // return false.
        EXPECT_NE(writer.out.refused, nullptr);
        EXPECT_FALSE(wav_writer_close(writer));
        EXPECT_FALSE(fs::exists(r.target + ".partial"));
    }
    EXPECT_EQ(read_file_bytes(path), kept);
    EXPECT_TRUE(fs::is_directory(folder));

    // Through a symbolic link the file it names is replaced, and the link stays.
    const std::string link = temp_file_path("replaced-link.wav");
    // The link points to `path`, so writing through it must replace the target's content while the
    // link itself remains.
    fs::create_symlink(path, link);
    ASSERT_TRUE(write_channel_wav(link.c_str(), words.data(), 10, 8000));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    // 10 samples of 32 bits make 40 data bytes after the 44-byte header.
    EXPECT_EQ(read_file_bytes(path).size(), 44u + 40);
    EXPECT_FALSE(fs::exists(path + ".partial"));
    EXPECT_FALSE(fs::exists(link + ".partial"));
}

// Raw little-endian PCM of sample words cut to `bits`, as sox reads with -t raw.
static bytes raw_pcm(const std::vector<int32_t>& words, int bits)
{
    // Same layout as the PCM branch of encoded_data, with no header, so sox can be given the
    // channel count and width on the command line.
    bytes out(words.size() * static_cast<size_t>(bits / 8));
    for (size_t i = 0; i < words.size(); i++)
        sample_word_to_le(words[i], bits / 8, out.data() + i * static_cast<size_t>(bits / 8));
    return out;
}

// A file of `size` bytes that is holes but for `pieces`: quick to make, and it takes no disk.
static std::string sparse_file(const std::string& name, int64_t size, const std::vector<std::pair<int64_t, bytes>>& pieces)
{
    const std::string path = temp_file_path(name);
    {
        // The inner scope closes the stream, and with it flushes the writes, before resize_file
        // sets the final length. seekp past the end leaves a hole that reads as zero bytes.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const auto& [offset, content] : pieces) {
            out.seekp(offset);
            out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        }
    }
    std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
    return path;
}

TEST(WavFiles, PastFourGiBTheLastSamplesAreExact)
{
    // 449 mics of 16 bits: 5 000 000 frames are 4.49 GB of data.
    const int channels = 449, tail = 1000;
    // A frame is 2 * 449 = 898 bytes, so 5,000,000 frames are 4,490,000,000 bytes, which is more
    // than 2^32 = 4,294,967,296.
    const int64_t frames = 5'000'000, frame_bytes = 2 * channels, data_bytes = frames * frame_bytes;
    const std::vector<int32_t> last = exact_words(16, false, channels, tail, 11);
    const bytes fmt = riff_chunk("fmt ", fmt_payload(1, channels, 20000, 16));
    bytes unpatched_data{'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF};
    // The ds64 RIFF size is the file size minus 8: 12 + 36 + 24 + 8 header bytes minus 8 give 72,
    // plus the data. The data header is appended by hand so that it has no payload behind it.
    bytes rf64 = riff_file({ds64_chunk(72 + data_bytes, data_bytes, frames), fmt}, "RF64");
    rf64.insert(rf64.end(), unpatched_data.begin(), unpatched_data.end());
    // A plain header whose data size is 0xFFFFFFFF, which the reader takes as running to the end
    // of the file.
    bytes plain = riff_file({fmt});  // a writer that never came back to patch its sizes
    plain.insert(plain.end(), unpatched_data.begin(), unpatched_data.end());
    for (const bytes& header : {rf64, plain}) {
        SCOPED_TRACE(std::string(header.begin(), header.begin() + 4));
        const int64_t size = static_cast<int64_t>(header.size()) + data_bytes;
        // The tail's 1000 known frames are written at their true position near the end; everything
        // before them is a hole.
        const int64_t tail_at = static_cast<int64_t>(header.size()) + (frames - tail) * frame_bytes;
        const std::string path = sparse_file("big.wav", size, {{0, header}, {tail_at, raw_pcm(last, 16)}});
        recording rec;
        ASSERT_EQ(load_recording(rec, path, 0), load_status::ok);
        EXPECT_EQ(rec.num_samples, frames);
        EXPECT_EQ(rec.chans, channels);
        for (int mic : {0, 17, 448}) {
            std::vector<int32_t> out(tail + 8, 99);
            // Starting 4 frames before the tail: those 4 fall inside the data but in the hole, so
            // they read as zero bytes. The next 1000 are the tail and the last 4 are past the end.
            fetch_channel(rec, out.data(), tail + 8, mic, frames - tail - 4);
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(out[i], 0) << "a hole before the tail";
            for (int f = 0; f < tail; f++)
                ASSERT_EQ(out[f + 4], last[static_cast<size_t>(f) * channels + mic]) << "mic " << mic << " frame " << f;
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(out[tail + 4 + i], 0) << "past the end";
        }
        release_recording(rec);
        std::filesystem::remove(path);
    }
}

TEST(WavFiles, MoreFramesThanThirtyTwoBitPositionsAreRefused)
{
    // One 8-bit channel: a frame is a byte, so 2^31 bytes of data are 2^31 frames.
    const bytes fmt = riff_chunk("fmt ", fmt_payload(1, 1, 8000, 8));
    for (int64_t data_bytes : {int64_t{INT32_MAX}, int64_t{INT32_MAX} + 1}) {
        bytes header = riff_file({ds64_chunk(72 + data_bytes, data_bytes, data_bytes), fmt}, "RF64");
        // put_le appends, so these two calls add a data header with the placeholder size after the
        // ds64 and fmt chunks.
        put_le(header, 0x61746164, 4);  // "data"
        put_le(header, 0xFFFFFFFF, 4);
        const int64_t size = static_cast<int64_t>(header.size()) + data_bytes;
        // A single byte at the last data position; the rest of the multi-gigabyte file is a hole.
        const std::string path = sparse_file("frames.wav", size, {{0, header}, {size - 1, bytes{0xC0}}});
        byte_source src;
        // Opened as a file source because the sparse file cannot be held in memory.
        ASSERT_TRUE(source_open_file(src, path.c_str()));
        wav_reader wav;
        if (data_bytes > INT32_MAX) {
            EXPECT_FALSE(wav_open(wav, src));
        } else {
            ASSERT_TRUE(wav_open(wav, src));
            EXPECT_EQ(wav.num_samples, INT32_MAX);
            int32_t out[2] = {1, 1};
            wav_fetch(wav, out, 2, 0, INT32_MAX - 1);
            // The last frame is index INT32_MAX - 1. As unsigned 8-bit data, 0xC0 minus the 0x80
            // offset is 0x40, so the word is 0x40000000.
            EXPECT_EQ(out[0], 0x40000000);  // the last byte, 0xC0
            EXPECT_EQ(out[1], 0);           // past the end
            wav_close(wav);
        }
        std::filesystem::remove(path);
    }
}

TEST(WavFiles, WrittenBySoxAndLibsndfile)
{
    struct writer_case {
        // `program` selects the command, and `options` are passed to it unchanged.
        const char* program;  // "sox" or "sndfile"
        const char* options;
        // 32-bit PCM and both float widths receive 24-bit words, which they hold exactly, so the
        // expected words are the source words unchanged.
        int source_bits;      // the samples given to the program: exactly representable in its output
        bool is_float;
        const char* ending;   // libsndfile picks the container by it: .wavex extensible, .rf64 RF64
    } cases[] = {
        {"sox", "-b 16", 16, false, "wav"},
        {"sox", "-b 24", 24, false, "wav"},
        {"sox", "-b 32", 24, false, "wav"},
        {"sox", "-e floating-point -b 32", 24, true, "wav"},
        {"sox", "-e floating-point -b 64", 24, true, "wav"},
        {"sndfile", "-pcm16", 16, false, "wav"},
        {"sndfile", "-pcm24", 24, false, "wav"},
        {"sndfile", "-pcm32", 24, false, "wav"},
        {"sndfile", "-float32", 24, true, "wav"},
        {"sndfile", "-float64", 24, true, "wav"},
        {"sndfile", "-pcm16", 16, false, "wavex"},
        {"sndfile", "-pcm24", 24, false, "wavex"},
        {"sndfile", "-pcm32", 24, false, "wavex"},
        {"sndfile", "-float32", 24, true, "wavex"},
        {"sndfile", "-float64", 24, true, "wavex"},
        {"sndfile", "-pcm16", 16, false, "rf64"},
        {"sndfile", "-pcm24", 24, false, "rf64"},
        {"sndfile", "-pcm32", 24, false, "rf64"},
        {"sndfile", "-float32", 24, true, "rf64"},
        {"sndfile", "-float64", 24, true, "rf64"},
    };
    const int frames = 300;
    // Channel counts run from 3 up to 449, where a 64-bit frame grows to 3592 bytes.
    for (int channels : {3, 8, 64, 449}) {
        std::map<int, std::vector<int32_t>> words;
        std::map<int, std::string> raw, wav;
        for (int bits : {16, 24}) {
            // The seed differs for each channel count and width, so no two cases share words.
            words[bits] = exact_words(bits, false, channels, frames, static_cast<uint32_t>(channels * bits));
            raw[bits] = write_temp_file("source" + std::to_string(bits) + ".raw", raw_pcm(words[bits], bits));
            wav[bits] = write_temp_file("source" + std::to_string(bits) + ".wav", pcm_wav(channels, 20000, bits, words[bits]));
        }
        for (const writer_case& c : cases) {
            const bool sox = std::string(c.program) == "sox";
            SCOPED_TRACE(std::string(c.program) + " " + c.options + " ." + c.ending + ", " + std::to_string(channels) +
                         " channels");
            const std::string out = temp_file_path(std::string("written.") + c.ending);
            // sox reads the raw source given its rate, signed encoding, width, little-endian order
            // (-L) and channel count, with dithering off (-D) so that the samples pass unchanged.
            // sndfile-convert reads the WAV copy of the same words instead.
            const std::string command =
                sox ? "sox -D -t raw -r 20000 -e signed -b " + std::to_string(c.source_bits) + " -L -c " +
                          std::to_string(channels) + " " + raw[c.source_bits] + " " + c.options + " " + out
                    : std::string("sndfile-convert ") + c.options + " " + wav[c.source_bits] + " " + out;
            ASSERT_EQ(run_command(command), 0) << command;
            byte_source src;
            ASSERT_TRUE(source_open_file(src, out.c_str()));
            wav_reader reader;
            ASSERT_TRUE(wav_open(reader, src));
            EXPECT_EQ(reader.wav_channels, channels);
            EXPECT_EQ(reader.sample_rate, 20000);
            EXPECT_EQ(reader.num_samples, frames);
            EXPECT_EQ(reader.encoding, c.is_float ? wav_encoding::ieee_float : wav_encoding::pcm);
            // What these programs write, so each header kind is known to be covered: sox makes
            // integer PCM of more than two channels extensible and float classic.
            const bool extensible = sox ? !c.is_float : std::string(c.ending) != "wav";
            // Checks which header kind each program actually wrote, so the reader is known to meet
            // classic, extensible and RF64 headers.
            EXPECT_EQ(reader.extensible, extensible);
            EXPECT_EQ(reader.container, std::string(c.ending) == "rf64" ? wav_container::rf64 : wav_container::riff);
            const std::vector<int32_t>& expected = words[c.source_bits];
            // Mics 0, 1, the middle one and the last are enough to catch a wrong channel stride or
            // offset.
            for (int mic : {0, 1, channels / 2, channels - 1}) {
                std::vector<int32_t> got(frames);
                wav_fetch(reader, got.data(), frames, mic, 0);
                for (int f = 0; f < frames; f++)
                    ASSERT_EQ(got[f], expected[static_cast<size_t>(f) * channels + mic]) << "mic " << mic << " frame " << f;
            }
            wav_close(reader);
        }
    }
}
