// The mic-major store of a WAV recording: fetches through it are the file's own sample words at
// every width and channel count, whether the store is in memory or a scratch file, complete or
// partly built (with the worker running too, which the thread sanitizer build checks); it goes
// where the settings allow or nowhere, and leaves no file behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sources/recording.h"
#include "support/riff_builder.h"

namespace {

struct wav_format {
    const char* name;
    int tag;   // 1 PCM, 3 float
    int bits;
};

constexpr wav_format formats[] = {{"pcm8", 1, 8},  {"pcm16", 1, 16},  {"pcm24", 1, 24},
                                  {"pcm32", 1, 32}, {"float32", 3, 32}, {"float64", 3, 64}};

// A WAV of `channels` x `frames` of format `f` with varied samples: noise over the full range,
// and for float files values past full scale, tiny ones and NaN as well.
bytes varied_wav(const wav_format& f, int channels, int frames, uint32_t seed)
{
    std::mt19937 random(seed);
    const size_t count = static_cast<size_t>(channels) * frames;
    bytes data;
    if (f.tag == 3) {
        std::vector<double> values(count);
        std::uniform_real_distribution<double> spread(-1.25, 1.25);
        for (size_t i = 0; i < count; i++)
            values[i] = i % 97 == 5 ? std::numeric_limits<double>::quiet_NaN() : i % 31 == 3 ? 1e-9 : spread(random);
        data = float_samples(values, f.bits);
    } else {
        for (size_t i = 0; i < count; i++)
            put_le(data, random(), f.bits / 8);
    }
    return riff_file({riff_chunk("fmt ", fmt_payload(f.tag, channels, 20000, f.bits)), riff_chunk("data", data)});
}

// Settings that build a store of any size, a few frames per step, on the caller's thread.
mic_store_settings stepped(int64_t block_bytes, bool in_memory)
{
    mic_store_settings settings;
    settings.min_data_bytes = 0;
    settings.block_bytes = block_bytes;
    settings.start_worker = false;
    settings.memory_budget = in_memory ? INT64_MAX : 0;
    return settings;
}

std::vector<int32_t> fetch(recording& rec, int32_t mic, int64_t start, int32_t count)
{
    std::vector<int32_t> out(static_cast<size_t>(count), 0x5A5A5A5A);
    fetch_channel(rec, out.data(), count, mic, start);
    return out;
}

// Every mic (and the clamped ones) whole, and ranges that run off either end, against `ref`.
void expect_same_fetches(recording& rec, recording& ref, const std::string& what)
{
    const int32_t n = rec.num_samples;
    std::vector<int32_t> mics = {-3, 500};
    for (int32_t m = 0; m < rec.chans; m++)
        mics.push_back(m);
    for (int32_t mic : mics) {
        EXPECT_EQ(fetch(rec, mic, 0, n), fetch(ref, mic, 0, n)) << what << " mic " << mic;
        for (int64_t start : {int64_t{-5}, int64_t{1}, int64_t{n} - 3, int64_t{n} + 2})
            EXPECT_EQ(fetch(rec, mic, start, 9), fetch(ref, mic, start, 9)) << what << " mic " << mic << " from " << start;
    }
}

void build_all(mic_store& store)
{
    while (mic_store_build_step(store)) {
    }
}

// Overwrites every data byte of the WAV at `path` (data after a 44-byte header) with `value`.
void overwrite_data(const std::string& path, uint8_t value)
{
    const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(44);
    std::vector<char> fill(static_cast<size_t>(size - 44), static_cast<char>(value));
    file.write(fill.data(), static_cast<std::streamsize>(fill.size()));
    ASSERT_TRUE(file.good());
}

}  // namespace

TEST(MicStore, FetchesAreTheFilesSampleWordsAtEveryWidthInMemoryAndInAScratchFile)
{
    // 8 and 17: 16-bit and 32-bit samples go through the store in groups of 8 and 4 mics.
    const int channel_counts[] = {1, 3, 7, 8, 17};
    for (const wav_format& f : formats)
        for (int channels : channel_counts)
            for (bool in_memory : {true, false}) {
                const std::string what = std::string(f.name) + " x" + std::to_string(channels) + (in_memory ? " memory" : " scratch");
                const int frames = 301;
                const std::string path = write_temp_file("mic_store_" + std::string(f.name) + "_" + std::to_string(channels) + ".wav",
                                                         varied_wav(f, channels, frames, static_cast<uint32_t>(channels * 100 + f.bits)));
                recording rec, ref;
                ASSERT_EQ(load_recording(rec, path, 0), load_status::ok) << what;
                ASSERT_EQ(load_recording(ref, path, 0), load_status::ok) << what;
                // 13 frames per step: the last step is short, and steps split no frame.
                ASSERT_TRUE(start_mic_store(rec, stepped(13 * channels * f.bits / 8, in_memory))) << what;
                EXPECT_EQ(rec.store->place, in_memory ? mic_store_place::memory : mic_store_place::scratch_file) << what;
                build_all(*rec.store);
                EXPECT_EQ(mic_store_status(*rec.store), mic_store_state::complete) << what;
                EXPECT_EQ(rec.store->frames_ready.load(), frames) << what;
                expect_same_fetches(rec, ref, what);
                release_recording(rec);
                release_recording(ref);
            }
}

// The more channels than are shown: only the shown ones are stored, and a fetch of the others
// (which the viewer never makes) still reads the file.
TEST(MicStore, OnlyTheShownMicsOfAWideFileAreStored)
{
    const std::string path = write_temp_file("mic_store_wide.wav", varied_wav(formats[1], 460, 40, 9));
    recording rec, ref;
    ASSERT_EQ(load_recording(rec, path, 0), load_status::ok);
    ASSERT_EQ(load_recording(ref, path, 0), load_status::ok);
    ASSERT_TRUE(start_mic_store(rec, stepped(1 << 20, true)));
    EXPECT_EQ(rec.store->mics, 449);
    build_all(*rec.store);
    expect_same_fetches(rec, ref, "460 channels");
    std::vector<int32_t> direct(40), reference(40);
    mic_store_fetch(*rec.store, rec.wav, direct.data(), 40, 455, 0);
    wav_fetch(ref.wav, reference.data(), 40, 455, 0);
    EXPECT_EQ(direct, reference);
    release_recording(rec);
    release_recording(ref);
}

// The file is overwritten after each step, so a sample's value tells where it came from: the
// stored frames keep the old values, the rest are read from the file as it is now.
TEST(MicStore, APartlyBuiltStoreServesItsFramesAndTheFileTheRest)
{
    for (bool in_memory : {true, false}) {
        const int channels = 3, frames = 50;
        std::vector<int32_t> words;
        for (int f = 0; f < frames; f++)
            for (int c = 0; c < channels; c++)
                words.push_back((f * 3 + c + 1) << 16);
        const std::string path = write_temp_file("mic_store_partial.wav", pcm_wav(channels, 20000, 16, words));
        recording rec;
        ASSERT_EQ(load_recording(rec, path, 0), load_status::ok);
        ASSERT_TRUE(start_mic_store(rec, stepped(20 * channels * 2, in_memory)));  // 20 frames a step
        ASSERT_TRUE(mic_store_build_step(*rec.store));
        ASSERT_EQ(rec.store->frames_ready.load(), 20);
        overwrite_data(path, 0x11);
        std::vector<int32_t> mic1 = fetch(rec, 1, -2, frames + 4);
        EXPECT_EQ(mic1[0], 0);
        EXPECT_EQ(mic1[1], 0);
        for (int f = 0; f < frames; f++)
            EXPECT_EQ(mic1[f + 2], f < 20 ? (f * 3 + 2) << 16 : 0x11110000) << "frame " << f << (in_memory ? " memory" : " scratch");
        EXPECT_EQ(mic1[frames + 2], 0);
        EXPECT_EQ(mic1[frames + 3], 0);
        // A range that starts past the stored frames, and one that ends before them.
        EXPECT_EQ(fetch(rec, 2, 30, 3), std::vector<int32_t>(3, 0x11110000));
        EXPECT_EQ(fetch(rec, 0, 5, 2), (std::vector<int32_t>{16 << 16, 19 << 16}));

        build_all(*rec.store);
        EXPECT_EQ(mic_store_status(*rec.store), mic_store_state::complete);
        overwrite_data(path, 0x22);  // all from the store now: the file is not read
        mic1 = fetch(rec, 1, 0, frames);
        for (int f = 0; f < frames; f++)
            EXPECT_EQ(mic1[f], f < 20 ? (f * 3 + 2) << 16 : 0x11110000) << "frame " << f;
        release_recording(rec);
    }
}

// A recording cut short while the store builds: the build stops with what it has, and the
// frames it lacks read as the file gives them.
TEST(MicStore, AFileThatShrinksEndsTheBuildAndLosesNothing)
{
    const std::string path = write_temp_file("mic_store_shrink.wav", varied_wav(formats[2], 5, 100, 4));
    recording rec, ref;  // ref reads the file as it was opened, without a store
    ASSERT_EQ(load_recording(rec, path, 0), load_status::ok);
    ASSERT_EQ(load_recording(ref, path, 0), load_status::ok);
    ASSERT_TRUE(start_mic_store(rec, stepped(30 * 5 * 3, true)));
    ASSERT_TRUE(mic_store_build_step(*rec.store));
    std::filesystem::resize_file(path, 44 + 45 * 5 * 3 + 7);  // 45 whole frames and part of one
    build_all(*rec.store);
    EXPECT_EQ(mic_store_status(*rec.store), mic_store_state::failed);
    EXPECT_EQ(rec.store->frames_ready.load(), 45);
    for (int32_t mic = 0; mic < 5; mic++) {
        std::vector<int32_t> expected = fetch(ref, mic, 0, 100);
        EXPECT_NE(expected[10], 0) << "mic " << mic;
        EXPECT_EQ(expected[60], 0) << "mic " << mic;  // gone from the file
        EXPECT_EQ(fetch(rec, mic, 0, 100), expected) << "mic " << mic;
    }
    release_recording(rec);
    release_recording(ref);
}

// Fetches on this thread while the worker builds; under the thread sanitizer any unordered
// access between the two is reported.
TEST(MicStore, FetchesWhileTheWorkerBuildsAreExact)
{
    const int channels = 449, frames = 6000;
    const std::string path = write_temp_file("mic_store_threaded.wav", varied_wav(formats[1], channels, frames, 77));
    for (bool in_memory : {true, false}) {
        recording rec, ref;
        ASSERT_EQ(load_recording(rec, path, 0), load_status::ok);
        ASSERT_EQ(load_recording(ref, path, 0), load_status::ok);
        // In memory 50 frames a step, many steps to overlap the fetches; in the scratch file
        // 3 MiB steps, each several reads of the recording.
        mic_store_settings settings = stepped(in_memory ? channels * 2 * 50 : 3 << 20, in_memory);
        settings.start_worker = true;
        ASSERT_TRUE(start_mic_store(rec, settings));
        int fetches_while_building = 0;
        for (int32_t mic = 0; mic_store_status(*rec.store) == mic_store_state::building; mic = (mic + 37) % channels) {
            ASSERT_EQ(fetch(rec, mic, 0, frames), fetch(ref, mic, 0, frames)) << "mic " << mic;
            fetches_while_building++;
        }
        EXPECT_EQ(mic_store_status(*rec.store), mic_store_state::complete);
        RecordProperty(in_memory ? "fetches_while_building_memory" : "fetches_while_building_scratch", fetches_while_building);
        expect_same_fetches(rec, ref, in_memory ? "memory" : "scratch");
        release_recording(rec);
        release_recording(ref);
    }
}

TEST(MicStore, ReleasingStopsABuildHalfWay)
{
    const std::string path = write_temp_file("mic_store_release.wav", varied_wav(formats[1], 449, 20000, 5));
    recording rec;
    ASSERT_EQ(load_recording(rec, path, 0), load_status::ok);
    mic_store_settings settings = stepped(449 * 2, true);  // one frame a step: far from done at release
    settings.start_worker = true;
    ASSERT_TRUE(start_mic_store(rec, settings));
    EXPECT_FALSE(rec.store->worker.joinable());  // the first fetch's pass over the file goes alone
    fetch(rec, 3, 0, 10);
    EXPECT_TRUE(rec.store->worker.joinable());
    release_recording(rec);  // joins the worker; the sanitizers see any access after the free
    EXPECT_EQ(rec.store, nullptr);
}

TEST(MicStore, GoesWhereTheSettingsAllowOrNowhere)
{
    const std::string path = write_temp_file("mic_store_place.wav", varied_wav(formats[1], 4, 1000, 3));
    const int64_t store_bytes = 4 * 1000 * 2;
    const std::string folder = (std::filesystem::path(temp_file_path("mic_store_scratch_folder"))).string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);

    struct place_case {
        const char* what;
        mic_store_settings settings;
        bool made;
        mic_store_place place;
    };
    auto with = [](auto change) {
        mic_store_settings s;
        s.min_data_bytes = 0;
        s.start_worker = false;
        change(s);
        return s;
    };
    const place_case cases[] = {
        {"fits the budget", with([&](mic_store_settings& s) { s.memory_budget = store_bytes; }), true, mic_store_place::memory},
        {"over the budget", with([&](mic_store_settings& s) { s.memory_budget = store_bytes - 1; s.scratch_folder = folder; }), true,
         mic_store_place::scratch_file},
        {"over, no scratch", with([&](mic_store_settings& s) { s.memory_budget = store_bytes - 1; s.allow_scratch_file = false; }),
         false, {}},
        {"over, no folder", with([&](mic_store_settings& s) { s.memory_budget = 0; s.scratch_folder = folder + "/missing"; }), false, {}},
        {"below the size", with([&](mic_store_settings& s) { s.min_data_bytes = store_bytes + 1; }), false, {}},
        {"not enabled", with([&](mic_store_settings& s) { s.enabled = false; }), false, {}},
    };
    for (const place_case& c : cases) {
        recording rec;
        ASSERT_EQ(load_recording(rec, path, 0), load_status::ok);
        EXPECT_EQ(start_mic_store(rec, c.settings), c.made) << c.what;
        if (c.made && rec.store) {
            EXPECT_EQ(rec.store->place, c.place) << c.what;
            build_all(*rec.store);
#ifndef _WIN32
            // Nameless from the start, so a crash leaves nothing behind either.
            EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.what;
#endif
        }
        release_recording(rec);
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << c.what;
    }
    // Only WAV recordings get one: the others are mic-major or in memory already.
    recording dat;
    const std::string dat_path = write_temp_file("mic_store_place.dat", bytes(450 * 2 * 600, 0));
    ASSERT_EQ(load_recording(dat, dat_path, 0), load_status::ok);
    EXPECT_FALSE(start_mic_store(dat, with([](mic_store_settings&) {})));
    release_recording(dat);
    EXPECT_GT(mic_store_memory_budget(mic_store_settings{}), 0);  // a quarter of this machine's memory
}
