// The playback engine: what reaches the (virtual) device after a click, a mark, Shift, pause,
// a ring wrap, focus loss and a rate change, and the engine's arithmetic on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/commands.h"
#include "audio/playback.h"
#include "platform/headless/headless.h"
#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "sources/sample_word.h"
#include "support/view_fixtures.h"
#include "support/viewer_session.h"

namespace {

// Every 16-bit sample the virtual device has played so far.
std::vector<int16_t> played_samples()
{
    const std::vector<uint8_t>& bytes = headless().played;
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Where `wanted` starts in what was played, or -1.
int64_t find_played(const std::vector<int16_t>& wanted)
{
    std::vector<int16_t> played = played_samples();
    auto at = std::search(played.begin(), played.end(), wanted.begin(), wanted.end());
    return at == played.end() ? -1 : at - played.begin();
}

// What the engine must send for samples first .. end - 1 of `mic` at `gain`.
std::vector<int16_t> expected_output(recording& rec, int32_t mic, int32_t first, int32_t end, int64_t gain)
{
    std::vector<int32_t> words(static_cast<size_t>(end - first));
    fetch_channel(rec, words.data(), end - first, mic, first);
    std::vector<int16_t> out;
    for (int32_t w : words)
        out.push_back(static_cast<int16_t>(std::clamp<int64_t>((int64_t{w} * gain) >> 24, INT16_MIN, INT16_MAX)));
    return out;
}

int32_t peak_of(recording& rec, int32_t mic, int32_t first, int32_t end)
{
    std::vector<int32_t> words(static_cast<size_t>(end - first));
    fetch_channel(rec, words.data(), end - first, mic, first);
    int32_t peak = 0;
    for (int32_t w : words)
        peak = std::max(peak, std::abs(w >> 16));
    return peak;
}

// The viewer of the command tests (2 mics x 6400 samples, 10 samples per column, the mark bar
// at rows 652 .. 666), in the Oscilloscope view with the pointer on mic 1.
struct playback : ::testing::Test, viewer_session {
    void SetUp() override
    {
        open(2, 6400, 640, 700, 100, 300, "playback.wav");
        app->view.view_mode = 1;
        ASSERT_TRUE(frame());
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(frame());
    }
    // The pointer rests first, so what it hovers is known before the press.
    void click(int32_t x, int32_t y)
    {
        move(x, y);
        ASSERT_TRUE(frame());
        buttons(mouse_button_left);
        ASSERT_TRUE(frame());
        buttons(0);
        ASSERT_TRUE(frame());
    }
};

}  // namespace

TEST(PlaybackArithmetic, ChunksAndGains)
{
    EXPECT_EQ(chunk_bytes_for_rate(20000), 2500);
    EXPECT_EQ(chunk_bytes_for_rate(22050), 2756);
    EXPECT_EQ(chunk_bytes_for_rate(1), 2);
    struct gain_case {
        int32_t min_word, max_word, gain;
    } cases[] = {
        {-10000 * 65536, 9999 * 65536, 8388351 / 10000},   // the negative side is louder
        {-5 * 65536, 32767 * 65536, 8388351 / 32767},
        {0, 0, 8388351},                                    // silence: peak taken as 1
        {INT32_MAX, INT32_MIN, 8388351},                    // an empty range's query
        {-65536, 0x1FFFF, 8388351 / 2},                     // a quiet 24-bit peak rounds up, not down
        {INT32_MIN, INT32_MAX, 8388351 / 32768},
    };
    for (const gain_case& c : cases)
        EXPECT_EQ(playback_gain_for_peak(c.min_word, c.max_word), c.gain) << c.min_word << " " << c.max_word;
}

TEST(PlaybackArithmetic, OpenFailuresSayWhichStepFailedAndLeaveSoundOff)
{
    struct open_case {
        sound_open_status status;
        const char* text;
    } cases[] = {{sound_open_status::no_device, "DirectSoundCreate failed"},
                 {sound_open_status::no_access, "DirectSound SetCooperativeLevel failed"},
                 {sound_open_status::no_buffer, "CreateSoundBuffer failed"},
                 {sound_open_status::bad_format, "SetFormat failed"}};
    for (const open_case& c : cases) {
        headless_reset();
        headless().sound_open_result = c.status;
        playback_state state;
        EXPECT_FALSE(sound_open(state, 20000));
        EXPECT_FALSE(state.open);
        ASSERT_EQ(headless().messages.size(), 1u);
        EXPECT_EQ(headless().messages[0].text, c.text);
        sound_pump(state, 0);  // a closed engine does nothing
        sound_close(state);
    }
}

TEST_F(playback, AClickPlaysTheMicFromTheClickedSampleAtFullScale)
{
    ASSERT_TRUE(app->playback.open);
    frames(30);  // a ring full of queued silence
    size_t heard_before_click = headless().played.size() / 2;
    click(100, 300);  // sample 1000 of mic 1
    EXPECT_EQ(app->playback.play_end, 6400u);
    frames(60);  // one second: 20000 samples at most, the 5400 left among them
    int32_t gain = 8388351 / peak_of(app->rec, 1, 1000, 6400);
    EXPECT_EQ(app->playback.play_gain, gain);
    std::vector<int16_t> wanted = expected_output(app->rec, 1, 1000, 6400, gain);
    int64_t at = find_played(wanted);
    ASSERT_GE(at, 0);
    // Silence before (the device started before the click) and after the end.
    std::vector<int16_t> played = played_samples();
    EXPECT_TRUE(std::all_of(played.begin(), played.begin() + at, [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(played.begin() + at + static_cast<int64_t>(wanted.size()), played.end(),
                            [](int16_t v) { return v == 0; }));
    EXPECT_GT(*std::max_element(wanted.begin(), wanted.end()), 32000);
    // Heard within two frames and half a chunk of the click, not after the queued chunks.
    EXPECT_LT(static_cast<double>(at - static_cast<int64_t>(heard_before_click)) / 20000, 2.0 / 60 + 0.032);
}

TEST_F(playback, AMarkLimitsTheRangeAndShiftPlaysAtUnityGain)
{
    app->marks.marks.reset(new mark[1]);
    app->marks.mark_capacity = app->marks.mark_count = 1;
    app->marks.marks[0] = mark{2000, 2600, 1, "m"};
    press(key_left_shift);
    click(230, 660);  // the mark in the mark bar
    release(key_left_shift);
    EXPECT_EQ(app->playback.play_gain, 256);
    frames(30);
    std::vector<int16_t> wanted = expected_output(app->rec, 1, 2000, 2600, 256);
    for (int32_t i = 0; i < 600; ++i)
        ASSERT_EQ(wanted[static_cast<size_t>(i)], (((2000 + i) * 37 + 1000) % 20000) - 10000);  // the samples as recorded
    int64_t at = find_played(wanted);
    ASSERT_GE(at, 0);
    std::vector<int16_t> played = played_samples();
    EXPECT_TRUE(std::all_of(played.begin() + at + 600, played.end(), [](int16_t v) { return v == 0; }));
}

TEST_F(playback, ClickingPastTheEndPlaysNothing)
{
    app->view.view_start = 1000;
    click(639, 300);  // sample 7390 is past the end: an empty range at the end
    EXPECT_EQ(app->playback.play_pos, 6400u);
    EXPECT_EQ(app->playback.play_end, 6400u);
    frames(20);
    std::vector<int16_t> played = played_samples();
    EXPECT_FALSE(played.empty());
    EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](int16_t v) { return v == 0; }));
}

TEST_F(playback, PauseKeepsThePositionAndResumesFromIt)
{
    click(0, 300);
    frames(5);
    tap(key_p);
    frames(2);
    uint32_t paused_at = app->playback.play_pos;
    EXPECT_GT(paused_at, 0u);
    frames(20);
    EXPECT_EQ(app->playback.play_pos, paused_at);
    tap(key_p);
    frames(60);
    EXPECT_EQ(app->playback.play_pos, 6400u);
    // What was heard is the whole mic, with a gap of silence where it was paused.
    int32_t gain = app->playback.play_gain;
    std::vector<int16_t> before = expected_output(app->rec, 1, 0, static_cast<int32_t>(paused_at), gain);
    std::vector<int16_t> after = expected_output(app->rec, 1, static_cast<int32_t>(paused_at), 6400, gain);
    int64_t first = find_played(before), second = find_played(after);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, first + static_cast<int64_t>(before.size()));
}

TEST_F(playback, FocusLossStopsTheDevice)
{
    click(0, 300);
    frames(3);
    headless_push({headless_event_kind::focus_lost});
    frames(1);
    size_t heard = headless().played.size();
    frames(30);
    EXPECT_EQ(headless().played.size(), heard);
    uint32_t position = app->playback.play_pos;
    headless_push({headless_event_kind::focus_gained});
    frames(30);
    EXPECT_GT(headless().played.size(), heard);
    EXPECT_GT(app->playback.play_pos, position);
}

TEST_F(playback, RateKeysChangeTheDevicesRateAndKeepThePosition)
{
    click(0, 300);
    frames(3);
    uint32_t position = app->playback.play_pos;
    tap(key_1);
    frames(1);
    EXPECT_EQ(headless().sound_rate, 16000);
    EXPECT_EQ(app->playback.device_rate, 16000);
    EXPECT_EQ(app->playback.chunk_bytes, 2000);
    EXPECT_GE(app->playback.play_pos, position);
    frames(60);
    int32_t gain = app->playback.play_gain;
    EXPECT_GE(find_played(expected_output(app->rec, 1, 0, 6400, gain)), 0);  // no sample lost or repeated
}

// A ring that is not a whole number of chunks: chunks across its end go in two regions.
TEST(PlaybackRing, AChunkAcrossTheRingsEndIsWrittenInTwoPartsWithoutAGap)
{
    headless_reset();
    recording rec;
    minmax_cache cache;
    ASSERT_TRUE(load_synthetic_recording(rec, "playback_22050.wav", 1, 30000, 22050, 16,
                                         [](int32_t, int32_t s) { return sample_word_from_16((s * 7) % 3000 - 1500); }));
    recording_release release{rec};
    playback_state state;
    ASSERT_TRUE(sound_open(state, 22050));
    EXPECT_EQ(state.ring_size, 22050);
    EXPECT_EQ(state.chunk_bytes, 2756);
    playback_request request{true, 0, 0, 30000, false};
    int32_t paused = 1;
    playback_start(state, rec, cache, request, paused);
    EXPECT_EQ(paused, 0);
    bool wrapped = false;
    for (int i = 0; i < 200; ++i) {
        int32_t before = state.write_pos;
        headless().now += 1.0 / 60;
        headless_push({headless_event_kind::advance_time, 0, 0, 1.0 / 60});
        input_records input;
        int32_t x = 0, y = 0;
        platform_pump(input, x, y);
        sound_pump(state, paused);
        wrapped |= state.write_pos < before && state.write_pos != 0;
    }
    EXPECT_TRUE(wrapped);
    std::vector<int16_t> wanted = expected_output(rec, 0, 0, 30000, playback_gain_for_peak(-1500 * 65536, 1499 * 65536));
    EXPECT_GE(find_played(wanted), 0);
    sound_close(state);
}

TEST(PlaybackRing, AQuiet24BitMicIsNormalisedWithoutWrapping)
{
    headless_reset();
    recording rec;
    minmax_cache cache;
    // -300 .. 722 in 24 bits: a positive peak of 0x2D200 as a sample word, which a peak rounded
    // down to 2 would amplify past 16 bits.
    ASSERT_TRUE(load_synthetic_recording(rec, "playback_quiet24.wav", 1, 4000, 20000, 24,
                                         [](int32_t, int32_t s) { return ((s % 1023) - 300) * 256; }));
    recording_release release{rec};
    ASSERT_TRUE(minmax_cache_allocate(cache, rec.num_samples));
    ASSERT_TRUE(refresh_single_mic(rec, cache, 0));
    for (bool cached : {true, false}) {
        playback_state state;
        int32_t paused = 0;
        playback_request request{true, 0, 0, 4000, false};
        minmax_cache empty;
        playback_start(state, rec, cached ? cache : empty, request, paused);
        std::vector<int16_t> out(4000);
        playback_fill(state, out.data(), 4000, 0);
        for (int32_t s = 0; s < 4000; ++s) {
            int32_t input = (s % 1023) - 300;
            ASSERT_TRUE((input > 0) == (out[static_cast<size_t>(s)] > 0) && (input < 0) == (out[static_cast<size_t>(s)] < 0))
                << s << ": " << input << " came out as " << out[static_cast<size_t>(s)];
        }
        // Near full scale, and not by saturation: the rounded-up peak keeps it below the limit.
        int16_t loudest = *std::max_element(out.begin(), out.end());
        EXPECT_GT(loudest, 30000) << cached;
        EXPECT_LT(loudest, 32767) << cached;
    }
}
