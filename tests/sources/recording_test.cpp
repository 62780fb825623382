/*
 * Checks how a path becomes a loaded recording: the reader is picked by the name's extension,
 * surrounding quotes are stripped, and then samples are fetched per mic from WAV and FLAC sources.
 * Each way a load can fail has its own status and message, and a cut-short FLAC still opens with
 * its whole frames. A FLAC buffer is sized by the frames it really decodes, within the limit set
 * in rec.flac_buffer.most_bytes before loading. One test covers the minmax cache's entry count,
 * where each level holds a sixteenth of the one below.
 */
#include <gtest/gtest.h>

#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "sources/sample_word.h"
#include "support/flac_fixtures.h"
#include "support/riff_builder.h"

// Only the last suffix counts, in any letter case; a name with no dot before its suffix, such as
// "wav", falls through to the raw reader like any unknown name.
TEST(Recording, ReaderChosenByTheEndOfTheName)
{
    struct row {
        const char* path;
        source_kinds kind;
    } rows[] = {
        {"rec.flac", source_flac}, {"REC.FLAC", source_flac}, {"a.Flac", source_flac}, {"x.wav", source_wav},
        {"X.WAV", source_wav},     {"x.raw", source_dat},     {"x.dat", source_dat},   {"noext", source_dat},
        {".wav", source_wav},      {"wav", source_dat},       {"flac", source_dat},    {"a.wav.flac", source_flac},
    };
    for (const row& r : rows)
        EXPECT_EQ(recording_kind_for_path(r.path), r.kind) << r.path;
}

TEST(Recording, QuotesAroundThePathAreRemoved)
{
    EXPECT_EQ(strip_path_quotes("\"my rec.wav\""), "my rec.wav");
    // Stripping needs a quote at each end as two separate characters, so a lone quote stays, while
    // two quotes leave an empty path.
    EXPECT_EQ(strip_path_quotes("\""), "\"");
    EXPECT_EQ(strip_path_quotes("\"\""), "");
    EXPECT_EQ(strip_path_quotes("a\"b\""), "a\"b\"");
}

TEST(Recording, LoadsAWavAndNamesItsCompanions)
{
    std::vector<int32_t> words;
    for (int f = 0; f < 100; f++)
        for (int c = 0; c < 3; c++)
            words.push_back(sample_word_from_16(f * 10 + c));
    std::string path = write_temp_file("a.b.wav", pcm_wav(3, 16000, 16, words));
    recording rec;
    // The path is passed quoted, and rec.path keeps it without the quotes.
    ASSERT_EQ(load_recording(rec, "\"" + path + "\"", 0), load_status::ok);
    EXPECT_EQ(rec.path, path);
    EXPECT_EQ(rec.source_kind, source_wav);
    EXPECT_EQ(rec.chans, 3);
    EXPECT_EQ(rec.num_samples, 100);
    EXPECT_EQ(rec.sample_rate, 16000);
    EXPECT_EQ(rec.bits_per_sample, 16);
    // The buffer takes 2048 entries per channel, whatever the length: 3 channels of 100 frames
    // still get 3 * 2048.
    EXPECT_EQ(rec.sample_buffer_count, 3 * 2048);
    // The companion names are appended to the whole path, ".wav" included, so "a.b.wav" gives
    // "a.b.wav_1chan.wav".
    EXPECT_EQ(rec.wav_out_name, path + "_1chan.wav");
    EXPECT_EQ(rec.marker_file_name, path + ".csv");
    int32_t out[3];
    // Mic 2 from frame 98 gives 98 * 10 + 2 = 982 and 992, then frame 100 lies past the last
    // frame.
    fetch_channel(rec, out, 3, 2, 98);
    EXPECT_EQ(out[0], sample_word_from_16(982));
    EXPECT_EQ(out[1], sample_word_from_16(992));
    EXPECT_EQ(out[2], 0);  // past the end
    // Mic -3 is clamped to mic 0 (frame 1: 10), and below mic 500 is clamped to the last mic, 2
    // (frame 1: 12).
    fetch_channel(rec, out, 1, -3, 1);
    EXPECT_EQ(out[0], sample_word_from_16(10));
    fetch_channel(rec, out, 1, 500, 1);
    EXPECT_EQ(out[0], sample_word_from_16(12));
    release_recording(rec);
}

TEST(Recording, ManyChannelsAreCappedTo449)
{
    std::vector<int32_t> words(460 * 4, 0);
    recording rec;
    ASSERT_EQ(load_recording(rec, write_temp_file("wide.wav", pcm_wav(460, 20000, 8, words)), 0), load_status::ok);
    EXPECT_EQ(rec.chans, 449);
    // The buffer is sized from the file's 460 channels, while chans is then capped to 449.
    EXPECT_EQ(rec.sample_buffer_count, 460 * 2048);  // sized before the cap
    release_recording(rec);
}

TEST(Recording, LoadFailuresHaveTheirOwnMessages)
{
    struct row {
        std::string path;
        load_status status;
        const char* text;
    } rows[] = {
        {write_temp_file("x.wav", bytes(100, 'z')), load_status::wav_error, "Error loading WAV"},
        {"/nonexistent/x.wav", load_status::wav_error, "Error loading WAV"},
        {"/nonexistent/x.flac", load_status::flac_error, "Error loading FLAC"},
        {"/nonexistent/x.dat", load_status::dat_not_found, "file not found"},
        {write_temp_file("short.raw", bytes(1000, 0)), load_status::no_samples,
         "Please specify a microphone / 16bit raw sound file at the command line"},
        {write_temp_file("empty.dat", {}), load_status::no_samples,
         "Please specify a microphone / 16bit raw sound file at the command line"},
    };
    // A missing .wav or .flac reports its reader's error, a missing file of any other kind reports
    // dat_not_found, and a raw file that is empty or only 1000 bytes loads as no_samples.
    for (const row& r : rows) {
        recording rec;
        EXPECT_EQ(load_recording(rec, r.path, 0), r.status) << r.path;
        EXPECT_STREQ(load_status_text(r.status), r.text);
        release_recording(rec);
    }
    // No row reaches these statuses, but each one still maps to its own text.
    EXPECT_STREQ(load_status_text(load_status::dat_error), "Error loading QOR .DAT");
    EXPECT_STREQ(load_status_text(load_status::snd_malloc), "snd malloc failed");
    EXPECT_STREQ(load_status_text(load_status::flacbuf_malloc), "flacbuf malloc failed");
    EXPECT_STREQ(load_status_text(load_status::flac_render), "FLAC render failed");
}

TEST(MinmaxCache, EntryCountSumsTheLevels)
{
    // With 1000 samples, level 1 has 1000 / 16 = 62 entries and level 2 has 62 / 16 = 3; 3 / 16 is
    // 0, so the count stops there.
    EXPECT_EQ(minmax_cache_entries(1000), 62 + 3);
    EXPECT_EQ(minmax_cache_entries(15), 0);
    EXPECT_EQ(minmax_cache_entries(16), 1);
    // Each level shifts the count right by 4 bits, down to 0x7 / 16 = 0, and the sum must not
    // overflow.
    EXPECT_EQ(minmax_cache_entries(0x7FFFFFFF), 0x7FFFFFF + 0x7FFFFF + 0x7FFFF + 0x7FFF + 0x7FF + 0x7F + 0x7 + 0);
    minmax_cache cache;
    EXPECT_TRUE(minmax_cache_allocate(cache, 1000));
    EXPECT_EQ(cache.entries, 65);
}

TEST(Recording, LoadsAFlacIntoMemory)
{
    flac_encode_config config;
    config.channels = 3;
    config.bits = 24;
    config.rate = 48000;
    const std::vector<int32_t> samples = flac_music(5000, 3, 24, 7);
    std::string path = write_temp_file("three.FLAC", flac_encode(config, samples));
    recording rec;
    ASSERT_EQ(load_recording(rec, path, 0), load_status::ok);
    EXPECT_EQ(rec.source_kind, source_flac);
    EXPECT_EQ(rec.chans, 3);
    EXPECT_EQ(rec.num_samples, 5000);
    EXPECT_EQ(rec.sample_rate, 48000);
    EXPECT_EQ(rec.bits_per_sample, 24);
    // 24-bit samples are held in 4-byte words.
    EXPECT_EQ(rec.bytes_per_sample, 4);
    EXPECT_EQ(rec.flac_damaged_frames, 0);
    std::vector<int32_t> mic(5002);
    // Starting at -1 for 5002 entries gives one zero before the 5000 samples and one zero after
    // them.
    fetch_channel(rec, mic.data(), 5002, 2, -1);
    EXPECT_EQ(mic[0], 0);
    for (int s = 0; s < 5000; s++)
        ASSERT_EQ(mic[s + 1], flac_sample_word(samples[s * 3 + 2], 24)) << s;
    EXPECT_EQ(mic[5001], 0);
    release_recording(rec);
}

TEST(Recording, AFlacThatDoesNotDecodeIsRefused)
{
    flac_encode_config config;
    config.block_size = 4096;
    // At 4096 samples a block, 20000 samples make four full frames and a short fifth one.
    bytes lost_sync = flac_encode(config, flac_music(20000, 2, 16, 3));
    // The sync code of the second frame (its number, 1, follows the sync and two code bytes).
    size_t second = 4;
    // The search starts past "fLaC" and looks for the 0xFF 0xF8 sync whose frame-number byte, four
    // bytes on, is 1.
    while (second + 4 < lost_sync.size() &&
           !(lost_sync[second] == 0xFF && lost_sync[second + 1] == 0xF8 && lost_sync[second + 4] == 1))
        second++;
    ASSERT_LT(second + 4, lost_sync.size());
    // Zeroing the first sync byte leaves the second frame unfindable.
    lost_sync[second] = 0;
    recording rec;
    // A lost sync mid-stream refuses the whole file rather than loading part of it, while bytes
    // starting "ID3" in place of the FLAC marker fail at open.
    EXPECT_EQ(load_recording(rec, write_temp_file("lost.flac", lost_sync), 0), load_status::flac_render);
    EXPECT_EQ(load_recording(rec, write_temp_file("id3.flac", bytes{'I', 'D', '3', 4, 0, 0}), 0), load_status::flac_error);
    release_recording(rec);
}

TEST(Recording, AFlacCutShortOpensWithItsCompleteFrames)
{
    flac_encode_config config;
    config.block_size = 4096;
    const std::vector<int32_t> samples = flac_music(20000, 2, 16, 3);
    bytes stream = flac_encode(config, samples);
    // Two bytes is the last frame's CRC-16 footer, so only the fifth frame is lost, leaving 4 *
    // 4096 = 16384 samples.
    stream.resize(stream.size() - 2);  // the last frame's CRC: a recorder stopped mid-write
    recording rec;
    ASSERT_EQ(load_recording(rec, write_temp_file("cut.flac", stream), 0), load_status::ok);
    EXPECT_EQ(rec.num_samples, 4 * 4096);
    EXPECT_EQ(rec.flac_damaged_frames, 1);
    std::vector<int32_t> mic(4 * 4096 + 1);
    fetch_channel(rec, mic.data(), 4 * 4096 + 1, 1, 0);
    for (int s = 0; s < 4 * 4096; s++)
        ASSERT_EQ(mic[s], flac_sample_word(samples[s * 2 + 1], 16)) << s;
    EXPECT_EQ(mic[4 * 4096], 0);
    release_recording(rec);
}

// `stream` with STREAMINFO's 36-bit total replaced (its body follows "fLaC" and a 4-byte header).
static bytes flac_with_total(bytes stream, int64_t total)
{
    // The offset is 8 for "fLaC" and the block header, plus 13 for the block sizes (2 + 2), frame
    // sizes (3 + 3) and 28 bits of rate, channels and depth; the total's top 4 bits share byte 13.
    uint8_t* t = stream.data() + 8 + 13;
    // The high nibble keeps the last bits of the sample depth, and the low nibble takes total bits
    // 32 to 35.
    t[0] = static_cast<uint8_t>((t[0] & 0xF0) | ((total >> 32) & 0x0F));
    // Bytes 14 to 17 take the low 32 bits, most significant first.
    for (int i = 1; i <= 4; i++)
        t[i] = static_cast<uint8_t>(total >> (8 * (4 - i)));
    return stream;
}

TEST(Recording, AFlacTakesMemoryForTheFramesItHoldsNotForTheTotalItClaims)
{
    flac_encode_config config;
    config.channels = 3;
    config.bits = 24;
    config.block_size = 1024;
    const std::vector<int32_t> samples = flac_music(5000, 3, 24, 8);
    const bytes stream = flac_encode(config, samples);
    flac_bit_writer bare;  // STREAMINFO alone: 42 bytes claiming 2^31 - 1 frames of 8 channels
    flac_put_stream_info(bare, 44100, 8, 16, 0x7FFFFFFF, 65535);
    ASSERT_EQ(bare.bytes.size(), 42u);
    // The real stream decodes to 5000 frames * 3 channels * 4 bytes = 60000 bytes; the last row
    // allows half of that.
    const int64_t words_bytes = 5000 * 3 * 4;
    struct row {
        const char* name;
        bytes stream;
        int64_t most_bytes;  // what the decoded words may take
        load_status status;
    } rows[] = {
        {"no frames, a total of 2^31 - 1", bare.bytes, 0, load_status::flac_render},
        {"a total of 2^31 - 1", flac_with_total(stream, 0x7FFFFFFF), int64_t{1} << 20, load_status::ok},
        {"a total never written (0)", flac_with_total(stream, 0), int64_t{1} << 20, load_status::ok},
        // Memory that really runs out for frames that are there is still a failed allocation.
        {"frames past the memory", stream, words_bytes / 2, load_status::flacbuf_malloc},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        recording rec;
        // The limit is set before loading, so it bounds what the FLAC decode may allocate.
        rec.flac_buffer.most_bytes = r.most_bytes;
        ASSERT_EQ(load_recording(rec, write_temp_file("claims.flac", r.stream), 0), r.status);
        if (r.status == load_status::ok) {
            EXPECT_EQ(rec.num_samples, 5000);
            EXPECT_EQ(rec.flac_damaged_frames, 0);
            std::vector<int32_t> mic(5000);
            fetch_channel(rec, mic.data(), 5000, 1, 0);
            for (int s = 0; s < 5000; s++)
                ASSERT_EQ(mic[s], flac_sample_word(samples[s * 3 + 1], 24)) << s;
        } else {
            // A failed load must not leave a partly filled buffer behind.
            EXPECT_EQ(rec.flac_buffer.words, nullptr);  // nothing kept from a failed load
        }
        release_recording(rec);
    }
}
