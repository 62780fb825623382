// A recording as big as arrays make them: 449 mics of 16-bit samples at 20000 Hz for ten
// minutes, 10.8 GB of RF64 WAV (sparse: silence but for a few known samples, so it takes no
// disk). The viewer opens it headless, draws every view, switches mic, plays a mark and exports
// it, reading the file as it goes and holding about two whole mics in memory, never the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "app/commands.h"
#include "app/frame_loop.h"
#include "sources/marker_file.h"
#include "sources/recording.h"
#include "support/riff_builder.h"
#include "support/viewer_session.h"

namespace {

constexpr int channels = 449, rate = 20000;
constexpr int64_t frames = int64_t{600} * rate;
constexpr int64_t data_bytes = frames * channels * 2;

int64_t peak_resident_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;  // kilobytes on Linux
}

// Writes the 16-bit sample `value` of `mic` at frame `frame` into the file.
void put_sample(std::fstream& file, int64_t data_offset, int mic, int64_t frame, int16_t value)
{
    file.seekp(data_offset + (frame * channels + mic) * 2);
    const char le[2] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
    file.write(le, 2);
}

}  // namespace

TEST(BigRecording, TenMinutesOf449MicsWithinTwoMicsOfMemory)
{
    bytes header = riff_file({ds64_chunk(data_bytes + 72, data_bytes, frames), riff_chunk("fmt ", fmt_payload(1, channels, rate, 16)),
                              riff_chunk("data", {}, 0xFFFFFFFF, false)},
                             "RF64");
    std::string path = write_temp_file("big_recording.wav", header);
    std::filesystem::resize_file(path, header.size() + static_cast<uintmax_t>(data_bytes));
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    if (static_cast<int64_t>(st.st_blocks) * 512 > (int64_t{1} << 30)) {
        std::filesystem::remove(path);
        GTEST_SKIP() << "the temporary folder's file system keeps no sparse files; 10.8 GB would be written";
    }
    struct remove_after {
        std::string path;
        ~remove_after() { std::filesystem::remove(path); }
    } cleanup{path};
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const auto data_offset = static_cast<int64_t>(header.size());
        for (int64_t f = 0; f < 2000; ++f)  // a loud 100 Hz tone on mic 201 from 30 s
            put_sample(file, data_offset, 201, 600000 + f, static_cast<int16_t>((f % 200 < 100) ? 12000 : -12000));
        put_sample(file, data_offset, 448, frames - 1, 1234);  // the very last sample of the file
        ASSERT_TRUE(file.good());
    }

    viewer_session viewer;
    // No memory for a mic-major store and no scratch space: fetches read the file as they go.
    viewer.store_settings.memory_budget = 0;
    viewer.store_settings.allow_scratch_file = false;
    viewer.open_recording(path, 1280, 720, 600, 300);
    ASSERT_EQ(viewer.app->rec.store, nullptr);
    ASSERT_EQ(viewer.app->rec.chans, channels);
    ASSERT_EQ(viewer.app->rec.num_samples, frames);
    viewer.app->view.cur_mic = 200;
    ASSERT_TRUE(viewer.frame());  // the Spectrogram view: mic 200 fetched whole
    viewer.tap(key_down);
    ASSERT_TRUE(viewer.frame());  // mic 201
    EXPECT_EQ(viewer.app->view.cur_mic, 201);
    viewer.tap(key_f3);
    ASSERT_TRUE(viewer.frame());

    // A mark over the tone, played (a click on it in the mark bar) and exported.
    marker_file_contents contents;
    contents.header_count = 1;
    contents.marks = {mark{600000, 602000, 201, "tone"}};
    ASSERT_TRUE(marks_replace(viewer.app->marks, contents));
    viewer.app->view.view_start = 590000;
    viewer.app->view.samples_per_pixel = 20;
    viewer.move(550, 680);  // columns 500 .. 600 in the mark bar
    ASSERT_TRUE(viewer.frame());
    viewer.buttons(mouse_button_left);
    ASSERT_TRUE(viewer.frame());
    viewer.buttons(0);
    EXPECT_EQ(viewer.app->playback.play_end, 602000u);
    EXPECT_EQ(viewer.app->playback.play_gain, 8388351 / 12000);
    std::string exported = temp_file_path("big_recording_mark.wav");
    ASSERT_TRUE(export_mic_range(*viewer.app, exported, 600000, 602000));
    recording mark_file;
    ASSERT_EQ(load_recording(mark_file, exported, 0), load_status::ok);
    std::vector<int32_t> samples(2000);
    fetch_channel(mark_file, samples.data(), 2000, 0, 0);
    EXPECT_EQ(samples[0] >> 16, 12000);
    EXPECT_EQ(samples[150] >> 16, -12000);
    release_recording(mark_file);
    std::filesystem::remove(exported);

    viewer.tap(key_f2);
    ASSERT_TRUE(viewer.frame());  // the Array view: a window of every mic
    std::vector<int32_t> last(1);
    fetch_channel(viewer.app->rec, last.data(), 1, 448, frames - 1);
    EXPECT_EQ(last[0] >> 16, 1234);

    // Two whole mics of 12 000 000 samples (the view's and the playback copy) are 96 MB.
    const int64_t peak = peak_resident_mb();
    RecordProperty("peak_resident_mb", static_cast<int>(peak));
    std::printf("peak resident memory: %lld MB for a %.1f GB recording\n", static_cast<long long>(peak),
                static_cast<double>(data_bytes) / 1e9);
#ifndef __SANITIZE_ADDRESS__  // the address sanitizer's shadow and quarantine are not the viewer's
    EXPECT_LT(peak, 400);
#endif
    viewer.close();
}
