#include <gtest/gtest.h>

#include <cstring>

#include "sources/sample_word.h"
#include "sources/wav.h"
#include "support/riff_builder.h"

// The reader keeps pointing into `file`: it must outlive the reader.
static bool open_bytes(wav_reader& wav, const bytes& file)
{
    return wav_open(wav, source_from_memory(file.data(), file.size()));
}

static bytes data_of(size_t n, uint8_t fill = 0)
{
    return bytes(n, fill);
}

TEST(WavHeader, ChunkRules)
{
    const bytes fmt16 = riff_chunk("fmt ", fmt_payload(1, 2, 20000, 16));
    bytes fmt18_payload = fmt_payload(1, 2, 20000, 16);
    fmt18_payload.insert(fmt18_payload.end(), {0, 0});
    bytes fmt17_payload = fmt_payload(1, 2, 20000, 16);
    fmt17_payload.push_back(0);
    const bytes list7 = riff_chunk("LIST", data_of(7, 'x'));  // odd size: skipped as 8 bytes
    const bytes data = riff_chunk("data", data_of(1000));
    auto with_fillers = [&](int fillers) {
        std::vector<bytes> chunks{fmt16};
        for (int i = 0; i < fillers; i++)
            chunks.push_back(riff_chunk("junk", data_of(4)));
        chunks.push_back(data);
        return riff_file(chunks);
    };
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
        {"float format", riff_file({riff_chunk("fmt ", fmt_payload(3, 2, 20000, 32)), data}), false, 0},
        {"extensible format", riff_file({riff_chunk("fmt ", fmt_payload(0xFFFE, 2, 20000, 16)), data}), false, 0},
        {"empty data", riff_file({fmt16, riff_chunk("data", {})}), false, 0},
        {"no data chunk", riff_file({fmt16}), false, 0},
        {"not RIFF", bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0},
        {"not WAVE", bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, false, 0},
        {"too short", bytes{'R', 'I', 'F', 'F'}, false, 0},
        {"sample rate 0", riff_file({riff_chunk("fmt ", fmt_payload(1, 2, 0, 16)), data}), false, 0},
        {"0 channels", riff_file({riff_chunk("fmt ", fmt_payload(1, 0, 20000, 16)), data}), false, 0},
        {"0 bits", riff_file({riff_chunk("fmt ", fmt_payload(1, 2, 20000, 0)), data}), false, 0},
        {"64 bits", riff_file({riff_chunk("fmt ", fmt_payload(1, 2, 20000, 64)), data}), false, 0},
        {"unknown chunk runs past the end", riff_file({fmt16, riff_chunk("junk", data_of(4), 1000)}), false, 0},
        // Data before fmt: 450 channels of 16 bits at 20000 Hz.
        {"data before fmt", riff_file({riff_chunk("data", data_of(450 * 2 * 3))}), true, 3},
        // A recording cut short keeps the whole frames present.
        {"data longer than the file", riff_file({fmt16, riff_chunk("data", data_of(1002), 40000, false)}), true, 250},
    };
    for (const row& r : rows) {
        wav_reader wav;
        EXPECT_EQ(open_bytes(wav, r.file), r.ok) << r.name;
        EXPECT_EQ(wav.num_samples, r.num_samples) << r.name;
        wav_close(wav);
    }
}

TEST(WavHeader, TakesTheFormatFields)
{
    wav_reader wav;
    ASSERT_TRUE(open_bytes(wav, riff_file({riff_chunk("fmt ", fmt_payload(1, 3, 44100, 24)),
                                           riff_chunk("data", data_of(3 * 3 * 10))})));
    EXPECT_EQ(wav.wav_channels, 3);
    EXPECT_EQ(wav.sample_rate, 44100);
    EXPECT_EQ(wav.bits_per_sample, 24);
    EXPECT_EQ(wav.bytes_per_sample, 3);
    EXPECT_EQ(wav.data_offset, 12 + 24 + 8);
    EXPECT_EQ(wav.num_samples, 10);
    wav_close(wav);
}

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
        int width = static_cast<int>(r.in.size());
        EXPECT_EQ(static_cast<uint32_t>(sample_word_from_le(r.in.data(), width)), r.word) << width;
        uint8_t back[4];
        sample_word_to_le(static_cast<int32_t>(r.word), width, back);
        EXPECT_EQ(0, std::memcmp(back, r.in.data(), r.in.size())) << width;
    }
}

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
    wav_fetch(wav, out.data(), 12, 1, 244);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(out[i], 244 + i < 250 ? sample_word_from_16(-(244 + i)) : 0) << i;
    wav_fetch(wav, out.data(), 4, 0, -2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], sample_word_from_16(1));
    wav_fetch(wav, out.data(), 3, 7, 0);  // mic beyond the channels reads the last one
    EXPECT_EQ(out[1], sample_word_from_16(-1));
    wav_fetch(wav, out.data(), 3, -3, 5);  // a negative mic reads mic 0
    EXPECT_EQ(out[0], sample_word_from_16(5));
    wav_close(wav);
}

TEST(WavFetch, WholeMicEqualsPiecewiseFetchesOfManyChannels)
{
    // Enough frames to cross the reader's block size several times.
    const int channels = 7, frames = 100000;
    std::vector<int32_t> words(static_cast<size_t>(channels) * frames);
    uint32_t state = 1;
    for (int32_t& w : words) {
        state = state * 1664525u + 1013904223u;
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
        for (int f = 0; f < frames; f += 997)
            wav_fetch(wav, pieces.data() + f, std::min(997, frames - f), mic, f);
        EXPECT_EQ(whole, pieces);
    }
    wav_close(wav);
}

TEST(WavWrite, ExportHeaderOfAMark)
{
    std::vector<int32_t> samples(200);
    for (int i = 0; i < 200; i++)
        samples[i] = sample_word_from_16(100 + i);
    std::string path = write_temp_file("mark.wav", {});
    ASSERT_TRUE(write_channel_wav(path.c_str(), samples.data(), 200, 20000));
    bytes file = read_file_bytes(path);
    ASSERT_EQ(file.size(), 844u);
    bytes expected_header = {'R', 'I', 'F', 'F'};
    put_le(expected_header, 836, 4);
    for (char c : std::string("WAVEfmt "))
        expected_header.push_back(static_cast<uint8_t>(c));
    put_le(expected_header, 16, 4);
    put_le(expected_header, 1, 2);
    put_le(expected_header, 1, 2);
    put_le(expected_header, 20000, 4);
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

TEST(WavWrite, FailuresAreReported)
{
    int32_t one = 0;
    EXPECT_FALSE(write_channel_wav("/nonexistent-folder/x.wav", &one, 1, 20000));
    wav_writer writer;
    EXPECT_FALSE(wav_writer_open(writer, write_temp_file("bad.wav", {}).c_str(), 1, 20000, 12));
}
