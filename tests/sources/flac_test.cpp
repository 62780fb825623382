// The FLAC decoder against libFLAC: streams made by libFLAC's encoder and hand-built streams for
// what that encoder never writes, decoded by both and compared sample for sample as sample words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sources/flac.h"
#include "sources/flac_bits.h"
#include "support/flac_fixtures.h"
#include "support/riff_builder.h"

namespace {

struct our_decode {
    int64_t total = -1;  // flac_open's result
    int result = -1;     // flac_render's result
    int32_t rate = 0;
    int32_t bytes = 0;
    int32_t channels = 0;
    int64_t damaged = 0;
    std::vector<int32_t> words;
};

// Opens and renders `stream` as the viewer does (4-byte words, the stream's channels); `frames`
// < 0 renders STREAMINFO's total, at most `max_frames` of it.
our_decode decode_ours(const std::vector<uint8_t>& stream, int64_t frames = -1, int64_t max_frames = int64_t{1} << 24)
{
    our_decode d;
    flac_reader flac;
    d.total = flac_open(flac, source_from_memory(stream.data(), stream.size()), &d.rate, &d.bytes, &d.channels);
    if (d.total < 1)
        return d;
    int64_t n = frames < 0 ? std::min(d.total, max_frames) : frames;
    d.words.assign(static_cast<size_t>(n * d.channels), 0x5A5A5A5A);
    d.result = flac_render(flac, d.words.data(), n, 4, d.channels);
    d.damaged = flac.damaged_frames;
    return d;
}

std::vector<int32_t> reference_words(const flac_reference& ref)
{
    std::vector<int32_t> words;
    for (int32_t v : ref.samples)
        words.push_back(flac_sample_word(v, ref.bits));
    return words;
}

// The first index at which two sample vectors differ (or the shorter length), for messages.
size_t first_difference(const std::vector<int32_t>& a, const std::vector<int32_t>& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        i++;
    return i;
}

void expect_same_as_libflac(const std::vector<uint8_t>& stream)
{
    flac_reference ref = flac_reference_decode(stream);
    ASSERT_TRUE(ref.ok) << "libFLAC refused the stream";
    our_decode ours = decode_ours(stream);
    ASSERT_EQ(ours.total, ref.total);
    EXPECT_EQ(ours.result, 0);
    EXPECT_EQ(ours.damaged, 0);
    EXPECT_EQ(ours.rate, ref.rate);
    EXPECT_EQ(ours.channels, ref.channels);
    EXPECT_EQ(ours.bytes, (ref.bits + 7) / 8);
    std::vector<int32_t> expected = reference_words(ref);
    // libFLAC hands out the whole last frame; STREAMINFO's total ends the recording.
    expected.resize(std::min(expected.size(), static_cast<size_t>(ref.total * ref.channels)));
    ASSERT_EQ(ours.words.size(), expected.size());
    size_t at = first_difference(ours.words, expected);
    EXPECT_EQ(at, expected.size()) << "first difference at sample " << at << " (frame " << at / ref.channels << ")";
}

enum class signal { music, noise, silence, wasted_bits, two_wasted_bits };

std::vector<int32_t> make_signal(signal kind, int64_t frames, int channels, int bits)
{
    switch (kind) {
    case signal::music: return flac_music(frames, channels, bits, 7);
    case signal::noise: return flac_noise(frames, channels, bits, 11);
    case signal::silence: return std::vector<int32_t>(static_cast<size_t>(frames * channels), 0);
    case signal::wasted_bits: {
        std::vector<int32_t> v = flac_music(frames, channels, bits - 8, 5);
        for (int32_t& s : v)
            s *= 256;
        return v;
    }
    case signal::two_wasted_bits: {
        std::vector<int32_t> v = flac_music(frames, channels, bits - 2, 6);
        for (int32_t& s : v)
            s *= 4;
        return v;
    }
    }
    return {};
}

struct encoder_row {
    const char* name;
    flac_encode_config config;
    signal kind;
    int64_t frames;  // never a whole number of blocks, so every stream ends with a short frame
};

flac_encode_config config(int channels, int bits, int rate, int level, int block_size = 0,
                          flac_stereo stereo = flac_stereo::level_default, bool metadata = false)
{
    return {channels, bits, rate, level, block_size, stereo, metadata};
}

TEST(FlacDecoder, MatchesLibflacOnEncodedStreams)
{
    const encoder_row rows[] = {
        {"mono 16 bit level 0", config(1, 16, 8000, 0), signal::music, 20001},
        {"stereo 16 bit level 1", config(2, 16, 44100, 1), signal::music, 30011},
        {"stereo 16 bit level 2", config(2, 16, 44100, 2), signal::music, 30011},
        {"stereo 24 bit level 3", config(2, 24, 96000, 3), signal::music, 25003},
        {"3 channels 20 bit level 4", config(3, 20, 48000, 4), signal::music, 14000},
        {"stereo 16 bit level 5", config(2, 16, 44100, 5), signal::music, 30011},
        {"4 channels 12 bit level 6", config(4, 12, 22050, 6), signal::music, 12345},
        {"6 channels 24 bit level 7", config(6, 24, 192000, 7), signal::music, 10007},
        {"8 channels 8 bit level 8", config(8, 8, 16000, 8), signal::music, 9001},
        {"5 channels 16 bit level 8", config(5, 16, 32000, 8), signal::music, 9001},
        {"7 channels 24 bit level 5", config(7, 24, 48000, 5), signal::music, 9001},
        {"stereo 32 bit level 5", config(2, 32, 48000, 5), signal::music, 20001},
        {"stereo 32 bit level 8", config(2, 32, 48000, 8), signal::music, 20001},
        {"mono 32 bit level 8", config(1, 32, 44100, 8), signal::music, 10001},
        {"stereo 31 bit mid/side", config(2, 31, 48000, 8, 0, flac_stereo::mid_side), signal::music, 10001},
        {"stereo 32 bit noise", config(2, 32, 48000, 5), signal::noise, 5001},
        {"stereo independent", config(2, 16, 44100, 5, 0, flac_stereo::independent), signal::music, 20001},
        {"stereo mid/side", config(2, 16, 44100, 5, 0, flac_stereo::mid_side), signal::music, 20001},
        {"stereo loose mid/side", config(2, 16, 44100, 5, 0, flac_stereo::loose), signal::music, 20001},
        {"16-bit content in 24 bits", config(2, 24, 48000, 5), signal::wasted_bits, 20001},
        {"silence", config(2, 16, 44100, 5), signal::silence, 10001},
        {"white noise", config(2, 16, 44100, 5), signal::noise, 10001},
        {"8 channels 24 bit noise", config(8, 24, 48000, 5), signal::noise, 9001},
        {"8 channels of 22-bit content in 24 bits", config(8, 24, 48000, 8), signal::two_wasted_bits, 9001},
        {"3 channels 24 bit level 8", config(3, 24, 48000, 8), signal::music, 9001},
        {"blocks of 192", config(2, 16, 44100, 5, 192), signal::music, 5001},
        {"blocks of 576", config(1, 16, 44100, 8, 576), signal::music, 5001},
        {"blocks of 16384", config(2, 16, 44100, 8, 16384), signal::music, 40001},
        {"odd block size", config(2, 20, 44100, 6, 1000), signal::music, 5001},
        {"extra metadata", config(2, 16, 44100, 5, 0, flac_stereo::level_default, true), signal::music, 10001},
    };
    for (const encoder_row& row : rows) {
        SCOPED_TRACE(row.name);
        const flac_encode_config& c = row.config;
        std::vector<uint8_t> stream = flac_encode(c, make_signal(row.kind, row.frames, c.channels, c.bits));
        ASSERT_FALSE(stream.empty());
        expect_same_as_libflac(stream);
    }
}

// ---- Hand-built streams ----

// Bits needed to hold every value as two's complement (0 for all zeros).
int signed_width(const std::vector<int64_t>& values)
{
    auto fits = [](int64_t v, int width) {
        return width == 0 ? v == 0 : v >= -(int64_t{1} << (width - 1)) && v < (int64_t{1} << (width - 1));
    };
    int width = 0;
    for (int64_t v : values)
        while (!fits(v, width))
            width++;
    return width;
}

// How a residual is written: method 0 (4-bit parameters) or 1 (5-bit), 2^order partitions, and
// per partition a Rice parameter or escape_partition (raw values of the width they need).
constexpr int escape_partition = -1;
struct residual_coding {
    int method = 0;
    int partition_order = 0;
    std::vector<int> params = {4};  // used in turn, partition by partition
};

void put_subframe_header(flac_bit_writer& w, int type, int wasted)
{
    w.put(0, 1);
    w.put(static_cast<uint64_t>(type), 6);
    w.put(wasted > 0, 1);
    if (wasted > 0)
        w.put_unary(static_cast<uint32_t>(wasted - 1));
}

void put_residual(flac_bit_writer& w, const std::vector<int64_t>& residual, int count, int order,
                  const residual_coding& rc)
{
    w.put(static_cast<uint64_t>(rc.method), 2);
    w.put(static_cast<uint64_t>(rc.partition_order), 4);
    int size = count >> rc.partition_order;
    size_t k = 0;
    for (int p = 0; p < (1 << rc.partition_order); p++) {
        int n = p == 0 ? size - order : size;
        std::vector<int64_t> part(residual.begin() + static_cast<long>(k), residual.begin() + static_cast<long>(k) + n);
        int param = rc.params[static_cast<size_t>(p) % rc.params.size()];
        int param_bits = rc.method == 0 ? 4 : 5;
        if (param == escape_partition) {
            int width = signed_width(part);
            w.put((1u << param_bits) - 1, param_bits);
            w.put(static_cast<uint64_t>(width), 5);
            for (int64_t v : part)
                w.put(static_cast<uint64_t>(v), width);
        } else {
            w.put(static_cast<uint64_t>(param), param_bits);
            for (int64_t v : part)
                w.put_rice(static_cast<int32_t>(v), param);
        }
        k += static_cast<size_t>(n);
    }
}

void put_verbatim(flac_bit_writer& w, const std::vector<int64_t>& s, int bps, int wasted = 0)
{
    put_subframe_header(w, 1, wasted);
    for (int64_t v : s)
        w.put(static_cast<uint64_t>(v >> wasted), bps - wasted);
}

// A prediction subframe of samples `s` (multiples of 2^wasted): warm-up, coefficients when
// given, and the residual the predictor leaves, computed here in plain 64-bit arithmetic.
void put_predicted(flac_bit_writer& w, const std::vector<int64_t>& s, int bps, int type,
                   const std::vector<int64_t>& coefs, int order, int precision, int shift,
                   const residual_coding& rc, int wasted = 0)
{
    put_subframe_header(w, type, wasted);
    std::vector<int64_t> v;
    for (int64_t x : s)
        v.push_back(x >> wasted);
    for (int i = 0; i < order; i++)
        w.put(static_cast<uint64_t>(v[static_cast<size_t>(i)]), bps - wasted);
    if (!coefs.empty()) {
        w.put(static_cast<uint64_t>(precision - 1), 4);
        w.put(static_cast<uint64_t>(shift), 5);
        for (int64_t c : coefs)
            w.put(static_cast<uint64_t>(c), precision);
    }
    static const std::vector<int64_t> fixed_coefs[5] = {{}, {1}, {2, -1}, {3, -3, 1}, {4, -6, 4, -1}};
    const std::vector<int64_t>& c = coefs.empty() ? fixed_coefs[order] : coefs;
    std::vector<int64_t> residual;
    for (size_t i = static_cast<size_t>(order); i < v.size(); i++) {
        int64_t sum = 0;
        for (size_t j = 0; j < c.size(); j++)
            sum += c[j] * v[i - 1 - j];
        residual.push_back(v[i] - (coefs.empty() ? sum : sum >> shift));
    }
    put_residual(w, residual, static_cast<int>(s.size()), order, rc);
}

void put_fixed(flac_bit_writer& w, const std::vector<int64_t>& s, int bps, int order, const residual_coding& rc,
               int wasted = 0)
{
    put_predicted(w, s, bps, 8 + order, {}, order, 0, 0, rc, wasted);
}

void put_lpc(flac_bit_writer& w, const std::vector<int64_t>& s, int bps, const std::vector<int64_t>& coefs,
             int precision, int shift, const residual_coding& rc, int wasted = 0)
{
    int order = static_cast<int>(coefs.size());
    put_predicted(w, s, bps, 31 + order, coefs, order, precision, shift, rc, wasted);
}

// A smooth test waveform of `n` samples around `center` with amplitude `amp`, on a grid of 2^grid.
std::vector<int64_t> wave(int n, int64_t center, int64_t amp, int grid = 0, int seed = 1)
{
    std::vector<int64_t> s;
    for (int i = 0; i < n; i++) {
        int64_t x = center + amp * ((i * 37 + seed * 11) % 101 - 50) / 50 + (i % 7) * seed;
        s.push_back(x >> grid << grid);
    }
    return s;
}

TEST(FlacDecoder, MatchesLibflacOnHandBuiltMonoFrames)
{
    // Escape-coded partitions of both methods (one of width 0), wasted bits, linear prediction of
    // orders 3 and 32 (the latter needs 64-bit sums), variable block sizes and a last frame cut
    // short by STREAMINFO's total.
    const int bps = 20;
    flac_bit_writer w;
    flac_put_stream_info(w, 44100, 1, bps, 64 + 48 + 40 + 24 + 16 + 32 - 5, 64);
    uint32_t first = 0;
    auto frame = [&](int n, const std::function<void(const std::vector<int64_t>&)>& body, std::vector<int64_t> s) {
        size_t start = flac_put_frame_header(w, n, 0, 5, first, true);
        body(s);
        flac_put_frame_end(w, start);
        first += static_cast<uint32_t>(n);
    };
    frame(64, [&](const auto& s) { put_fixed(w, s, bps, 2, {0, 2, {3, escape_partition, 0, 5}}); },
          wave(64, 1000, 300000));
    frame(48, [&](const auto& s) { put_lpc(w, s, bps, {1500, -700, 150}, 12, 10, {1, 1, {escape_partition, 20}}, 2); },
          wave(48, -5000, 100000, 2, 2));
    std::vector<int64_t> long_coefs;
    for (int j = 0; j < 32; j++)
        long_coefs.push_back(j % 2 ? -16000 : 16383);
    frame(40, [&](const auto& s) { put_lpc(w, s, bps, long_coefs, 15, 14, {1, 0, {30}}); }, wave(40, 0, 500000, 0, 3));
    frame(24, [&](const auto& s) { put_fixed(w, s, bps, 0, {0, 1, {escape_partition}}); },
          std::vector<int64_t>(24, 0));
    frame(16, [&](const auto& s) { put_verbatim(w, s, bps, 3); }, wave(16, 77, 400000, 3, 4));
    frame(32, [&](const auto& s) { put_fixed(w, s, bps, 4, {0, 3, {1, 2, escape_partition}}, 1); },
          wave(32, 100, 2000, 1, 5));
    expect_same_as_libflac(w.bytes);
}

TEST(FlacDecoder, MatchesLibflacOn33BitSideChannels)
{
    // Left near positive full scale and right near negative full scale make the side channel of a
    // 32-bit stream need 33 bits, in each stereo mode and each subframe kind.
    const int n = 32;
    std::vector<int64_t> left = wave(n, 2147400000, 60000, 0, 1);
    std::vector<int64_t> right = wave(n, -2147400000, 60000, 0, 2);
    std::vector<int64_t> side, mid;
    for (int i = 0; i < n; i++) {
        side.push_back(left[static_cast<size_t>(i)] - right[static_cast<size_t>(i)]);
        mid.push_back((left[static_cast<size_t>(i)] + right[static_cast<size_t>(i)]) >> 1);
    }
    const residual_coding rc{1, 1, {escape_partition, 18}};
    flac_bit_writer w;
    flac_put_stream_info(w, 48000, 2, 32, 4 * n, n);
    size_t start = flac_put_frame_header(w, n, 8, 7, 0);  // left/side, verbatim
    put_verbatim(w, left, 32);
    put_verbatim(w, side, 33);
    flac_put_frame_end(w, start);
    start = flac_put_frame_header(w, n, 9, 7, 1);  // right/side, fixed side
    put_fixed(w, side, 33, 2, rc);
    put_lpc(w, right, 32, {2, -1}, 4, 0, rc);
    flac_put_frame_end(w, start);
    start = flac_put_frame_header(w, n, 10, 0, 2);  // mid/side, linear prediction of the side
    put_fixed(w, mid, 32, 1, rc);
    put_lpc(w, side, 33, {3000, -1000}, 13, 11, rc);
    flac_put_frame_end(w, start);
    start = flac_put_frame_header(w, n, 1, 7, 3);  // independent, side as a constant of wasted bits
    put_verbatim(w, right, 32);
    put_subframe_header(w, 0, 4);
    w.put(static_cast<uint64_t>(-(int64_t{1} << 27)), 28);
    flac_put_frame_end(w, start);
    expect_same_as_libflac(w.bytes);
}

// ---- Output forms ----

// One mono frame of `n` copies of `value` at width `bits`, as a verbatim subframe.
std::vector<uint8_t> constant_stream(int bits, int64_t value, int n, int channels = 1)
{
    flac_bit_writer w;
    flac_put_stream_info(w, 8000, channels, bits, n, n);
    size_t start = flac_put_frame_header(w, n, channels - 1, 0, 0);
    for (int c = 0; c < channels; c++)
        put_verbatim(w, std::vector<int64_t>(static_cast<size_t>(n), value), bits);
    flac_put_frame_end(w, start);
    return w.bytes;
}

TEST(FlacDecoder, StoresSamplesByByteWidthInEachOutputSize)
{
    struct row {
        int bits;
        int64_t value;
        int out_bytes;
        std::vector<uint8_t> expected;  // one output sample, in memory order
    };
    auto word = [](uint32_t w) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &w, 4);
        return b;
    };
    const row rows[] = {
        {16, -1, 4, word(0xFFFF0000u)},       {8, 5, 4, word(0x05000000u)},
        {24, 0x830201 - 0x1000000, 4, word(0x83020100u)},
        {12, -2048, 4, word(0xF8000000u)},    // shifted by its byte width, not its bit width
        {20, 0x7FFFF, 4, word(0x07FFFF00u)},  {32, -123456789, 4, word(static_cast<uint32_t>(-123456789))},
        {16, -1, 2, {0xFF, 0xFF}},            {16, 0x1234, 3, {0x00, 0x34, 0x12}},
        {24, 0x123456, 2, {0x34, 0x12}},      {16, 0, 1, {0x80}},
        {8, 127, 1, {0xFF}},                  {8, -128, 1, {0x00}},
        {32, 0x12345678, 3, {0x56, 0x34, 0x12}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.bits) + " bits, value " + std::to_string(r.value) + ", " +
                     std::to_string(r.out_bytes) + " bytes out");
        std::vector<uint8_t> stream = constant_stream(r.bits, r.value, 3);
        flac_reader flac;
        ASSERT_EQ(flac_open(flac, source_from_memory(stream.data(), stream.size()), nullptr, nullptr, nullptr), 3);
        // Two output channels: the second lies past the stream's and must come out as silence.
        std::vector<uint8_t> out(static_cast<size_t>(3 * 2 * r.out_bytes), 0xEE);
        ASSERT_EQ(flac_render(flac, out.data(), 3, r.out_bytes, 2), 0);
        std::vector<uint8_t> silence(static_cast<size_t>(r.out_bytes), r.out_bytes == 1 ? 0x80 : 0x00);
        for (size_t frame = 0; frame < 3; frame++) {
            auto at = out.begin() + static_cast<long>(frame * 2 * static_cast<size_t>(r.out_bytes));
            EXPECT_EQ(std::vector<uint8_t>(at, at + r.out_bytes), r.expected);
            EXPECT_EQ(std::vector<uint8_t>(at + r.out_bytes, at + 2 * r.out_bytes), silence);
        }
    }
}

TEST(FlacDecoder, WritesOnlyTheRequestedFramesAndChannels)
{
    std::vector<int32_t> input = flac_music(10000, 3, 16, 3);
    std::vector<uint8_t> stream = flac_encode(config(3, 16, 44100, 5, 4096), input);
    std::vector<int32_t> expected = reference_words(flac_reference_decode(stream));

    // A total ending inside a frame: that frame contributes only what is left; the buffer is
    // exactly the size asked for (the sanitizer build sees any write past it).
    our_decode part = decode_ours(stream, 4096 + 7);
    EXPECT_EQ(part.result, 0);
    EXPECT_EQ(part.words, std::vector<int32_t>(expected.begin(), expected.begin() + (4096 + 7) * 3));

    // Fewer output channels than the stream's: the first ones, frame by frame.
    flac_reader flac;
    ASSERT_EQ(flac_open(flac, source_from_memory(stream.data(), stream.size()), nullptr, nullptr, nullptr), 10000);
    std::vector<int32_t> two(2 * 10000);
    ASSERT_EQ(flac_render(flac, two.data(), 10000, 4, 2), 0);
    for (size_t i = 0; i < 10000; i++) {
        ASSERT_EQ(two[2 * i], expected[3 * i]) << i;
        ASSERT_EQ(two[2 * i + 1], expected[3 * i + 1]) << i;
    }

    // More frames than the stream holds: the stream ends first, as a recording cut short between
    // frames does; what it holds is stored and nothing after it.
    our_decode beyond = decode_ours(stream, 10001);
    EXPECT_EQ(beyond.result, 0);
    EXPECT_EQ(std::vector<int32_t>(beyond.words.begin(), beyond.words.begin() + 30000), expected);
    EXPECT_EQ(std::vector<int32_t>(beyond.words.begin() + 30000, beyond.words.end()), std::vector<int32_t>(3, 0x5A5A5A5A));
}

TEST(FlacDecoder, ReportsProgressInRisingStepsUpToTheTotal)
{
    std::vector<uint8_t> stream = flac_encode(config(1, 16, 8000, 5, 256), flac_music(100000, 1, 16, 9));
    flac_reader flac;
    ASSERT_EQ(flac_open(flac, source_from_memory(stream.data(), stream.size()), nullptr, nullptr, nullptr), 100000);
    std::vector<int64_t> reports;
    load_progress progress{[](void* context, int64_t done, int64_t total) {
                               EXPECT_EQ(total, 100000);
                               static_cast<std::vector<int64_t>*>(context)->push_back(done);
                           },
                           &reports};
    std::vector<int32_t> out(100000);
    ASSERT_EQ(flac_render(flac, out.data(), 100000, 4, 1, &progress), 0);
    ASSERT_GE(reports.size(), 50u);
    EXPECT_LE(reports.size(), 101u);
    for (size_t i = 1; i < reports.size(); i++)
        EXPECT_GT(reports[i], reports[i - 1]);
    EXPECT_EQ(reports.back(), 100000);
}

// ---- Refused streams ----

std::vector<uint8_t> valid_small_stream()
{
    return flac_encode(config(2, 16, 44100, 5, 1024), flac_music(3000, 2, 16, 4));
}

TEST(FlacDecoder, OpenRefusesWhatIsNotAUsableStream)
{
    std::vector<uint8_t> good = valid_small_stream();
    const size_t info = 8;  // STREAMINFO's body: after "fLaC" and its block header
    auto patched = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
        std::vector<uint8_t> s = good;
        change(s);
        return s;
    };
    auto with_info = [](int rate, int channels, int bits, int64_t total, int max_block) {
        flac_bit_writer w;
        flac_put_stream_info(w, rate, channels, bits, total, max_block);
        return w.bytes;
    };
    // A STREAMINFO not flagged last, then a block header and `body` zero bytes.
    auto more_blocks = [](uint8_t flag_and_type, uint32_t length, size_t body) {
        flac_bit_writer w;
        flac_put_stream_info(w, 44100, 2, 16, 1000, 4096, false);
        w.put(flag_and_type, 8);
        w.put(length, 24);
        w.bytes.resize(w.bytes.size() + body);
        return w.bytes;
    };
    struct row {
        const char* name;
        std::vector<uint8_t> stream;
    };
    std::vector<uint8_t> id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    id3.insert(id3.end(), good.begin(), good.end());
    const row rows[] = {
        {"empty", {}},
        {"ID3 tag before the stream", id3},
        {"magic only", {'f', 'L', 'a', 'C'}},
        {"lower-case magic", patched([](auto& s) { s[0] = 'F'; })},
        {"PADDING before STREAMINFO", patched([](auto& s) { s[4] = (s[4] & 0x80) | 1; })},
        {"STREAMINFO too short", patched([](auto& s) { s[7] = 20; })},
        {"sample rate 0", with_info(0, 2, 16, 1000, 4096)},
        {"maximum block size 0", with_info(44100, 2, 16, 1000, 0)},
        {"block past the end", more_blocks(0x81, 100, 10)},
        {"second STREAMINFO", more_blocks(0x80, 34, 34)},
        {"no last block", patched([&](auto& s) {
             s.resize(info + 34);
             s[4] = 0;
         })},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        flac_reader flac;
        int32_t rate = -7, bytes = -7, channels = -7;
        EXPECT_EQ(flac_open(flac, source_from_memory(r.stream.data(), r.stream.size()), &rate, &bytes, &channels), -1);
        EXPECT_EQ(rate, -7);
        // A failed open owns nothing, so a render after it fails too.
        int32_t out[4];
        EXPECT_EQ(flac_render(flac, out, 1, 4, 1), -1);
    }
    flac_reader flac;
    EXPECT_EQ(flac_open(flac, source_from_memory(good.data(), good.size()), nullptr, nullptr, nullptr), 3000);
}

TEST(FlacDecoder, RenderRefusesBadArguments)
{
    std::vector<uint8_t> stream = valid_small_stream();
    struct row {
        int64_t total;
        int out_bytes;
        int out_channels;
        bool null_out;
    };
    const row rows[] = {{-1, 4, 2, false}, {10, 0, 2, false}, {10, 5, 2, false}, {10, 4, 0, false}, {10, 4, 2, true}};
    for (const row& r : rows) {
        flac_reader flac;
        ASSERT_EQ(flac_open(flac, source_from_memory(stream.data(), stream.size()), nullptr, nullptr, nullptr), 3000);
        std::vector<int32_t> out(64);
        EXPECT_EQ(flac_render(flac, r.null_out ? nullptr : out.data(), r.total, r.out_bytes, r.out_channels), -1);
    }
}

// A 16-bit stream of one frame of `block` samples per channel: `body` writes the subframes after
// the header (assignment, size code), `patch` may then change bytes, and `total` / `max_block`
// go to STREAMINFO.
struct frame_case {
    int channels = 1;
    int max_block = 64;
    int64_t total = 0;  // 0: the block size
    int block = 64;
    int assignment = 0;
    int size_code = 4;
    std::function<void(flac_bit_writer&, int block)> body;
    std::function<void(std::vector<uint8_t>&, size_t frame_start)> patch;
};

std::vector<int64_t> test_wave(int n)
{
    return wave(n, 100, 20000);
}

std::vector<uint8_t> build(const frame_case& fc)
{
    flac_bit_writer w;
    flac_put_stream_info(w, 44100, fc.channels, 16, fc.total > 0 ? fc.total : fc.block, fc.max_block);
    size_t start = flac_put_frame_header(w, fc.block, fc.assignment, fc.size_code, 0);
    fc.body(w, fc.block);
    flac_put_frame_end(w, start);
    if (fc.patch)
        fc.patch(w.bytes, start);
    return w.bytes;
}

TEST(FlacDecoder, RenderFailsOnFramesThatDoNotFit)
{
    auto fixed2 = [](flac_bit_writer& w, int n) { put_fixed(w, test_wave(n), 16, 2, {0, 2, {6}}); };
    frame_case base;
    base.body = fixed2;
    ASSERT_EQ(decode_ours(build(base)).result, 0);  // the baseline every row changes one thing of
    ASSERT_TRUE(flac_reference_decode(build(base)).ok);

    auto with = [&](const std::function<void(frame_case&)>& change) {
        frame_case fc = base;
        change(fc);
        return build(fc);
    };
    auto subframe = [&](const std::function<void(flac_bit_writer&, int)>& body) {
        return with([&](frame_case& fc) { fc.body = body; });
    };
    auto header_byte = [&](size_t index, uint8_t value) {
        return with([=](frame_case& fc) {
            fc.patch = [=](std::vector<uint8_t>& s, size_t start) {
                s[start + index] = value;
                s[start + 7] = flac_reference_crc8(s.data() + start, 7);  // a consistent header
            };
        });
    };
    struct row {
        const char* name;
        std::vector<uint8_t> stream;
    };
    const row rows[] = {
        // The block fills the decode buffer, so reading the warm-up would write past it.
        {"fixed order above the block size", with([&](frame_case& fc) {
             fc.block = fc.max_block = 3;
             fc.body = [](flac_bit_writer& w, int n) {
                 put_subframe_header(w, 8 + 4, 0);
                 for (int i = 0; i < n; i++)
                     w.put(1, 16);
             };
         })},
        {"LPC order above the block size", with([&](frame_case& fc) {
             fc.block = fc.max_block = 4;
             fc.body = [](flac_bit_writer& w, int n) {
                 put_subframe_header(w, 31 + 8, 0);
                 for (int i = 0; i < n; i++)
                     w.put(1, 16);
             };
         })},
        {"partition order not dividing the block", with([&](frame_case& fc) {
             fc.block = 60;
             // 8 partitions of 7: the residual is complete for them, yet 60 is not 56.
             fc.body = [](flac_bit_writer& w, int n) { put_fixed(w, test_wave(n), 16, 0, {0, 3, {14}}); };
         })},
        {"first partition shorter than the order", subframe([](flac_bit_writer& w, int) {
             put_subframe_header(w, 8 + 3, 0);
             for (int i = 0; i < 3; i++)
                 w.put(5, 16);
             w.put(0, 2);
             w.put(5, 4);  // 32 partitions of 2 samples after 3 warm-up samples
             for (int p = 0; p < 32; p++) {
                 w.put(0, 4);
                 for (int i = p == 0 ? 0 : 2; i > 0; i--)
                     w.put_rice(0, 0);
             }
         })},
        {"pad bit set", subframe([](flac_bit_writer& w, int n) {
             w.put(1, 1);
             w.put(8, 6);  // fixed, order 0
             w.put(0, 1);
             put_residual(w, test_wave(n), n, 0, {0, 0, {14}});
         })},
        {"reserved subframe type 2", subframe([](flac_bit_writer& w, int n) { put_predicted(w, test_wave(n), 16, 2, {}, 0, 0, 0, {}); })},
        {"reserved subframe type 13", subframe([](flac_bit_writer& w, int n) { put_predicted(w, test_wave(n), 16, 13, {}, 0, 0, 0, {}); })},
        {"reserved subframe type 16", subframe([](flac_bit_writer& w, int n) { put_predicted(w, test_wave(n), 16, 16, {}, 0, 0, 0, {}); })},
        {"wasted bits as wide as the sample", subframe([](flac_bit_writer& w, int) {
             put_subframe_header(w, 0, 16);
         })},
        {"residual method 2", subframe([](flac_bit_writer& w, int n) { put_fixed(w, test_wave(n), 16, 1, {2, 0, {6}}); })},
        {"LPC precision code 15", subframe([](flac_bit_writer& w, int n) { put_lpc(w, test_wave(n), 16, {1}, 16, 0, {0, 0, {8}}); })},
        {"negative LPC shift", subframe([](flac_bit_writer& w, int n) { put_lpc(w, test_wave(n), 16, {2}, 4, 31, {0, 0, {8}}); })},
        {"channel assignment 11", with([&](frame_case& fc) {
             fc.channels = 2;
             fc.assignment = 11;
             fc.body = [&](flac_bit_writer& w, int n) {
                 fixed2(w, n);
                 fixed2(w, n);
             };
         })},
        {"stereo assignment in a mono stream", with([&](frame_case& fc) {
             fc.assignment = 8;
             fc.body = [&](flac_bit_writer& w, int n) {
                 fixed2(w, n);
                 fixed2(w, n);
             };
         })},
        {"more channels than the stream's", with([&](frame_case& fc) {
             fc.assignment = 1;
             fc.body = [&](flac_bit_writer& w, int n) {
                 fixed2(w, n);
                 fixed2(w, n);
             };
         })},
        {"reserved sample size", with([](frame_case& fc) { fc.size_code = 3; })},
        {"block above STREAMINFO's maximum", with([](frame_case& fc) { fc.max_block = 63; })},
        {"reserved block size code", header_byte(2, 0x00)},
        {"invalid rate code", header_byte(2, 0x7F)},
        {"invalid coded number", header_byte(4, 0x80)},
        {"no frame sync", header_byte(1, 0xF0)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        our_decode d = decode_ours(r.stream);
        ASSERT_GT(d.total, 0);
        EXPECT_EQ(d.result, -1);
    }
}

// ---- Damage ----

// Byte offsets of the frames of a libFLAC stream of fixed-size blocks (fewer than 128 of them):
// each a sync code whose header of 6 to 8 bytes carries the next frame number and a matching CRC-8.
std::vector<size_t> frame_offsets(const std::vector<uint8_t>& s)
{
    std::vector<size_t> offsets;
    for (size_t i = 4; i + 8 <= s.size(); i++) {
        if (s[i] != 0xFF || s[i + 1] != 0xF8 || s[i + 4] != offsets.size())
            continue;
        for (size_t length : {6, 7, 8})
            if (flac_reference_crc8(s.data() + i, length - 1) == s[i + length - 1]) {
                offsets.push_back(i);
                break;
            }
    }
    return offsets;
}

TEST(FlacDecoder, AStreamCutShortKeepsItsCompleteFrames)
{
    // Nine frames of 1024 and a last one of 784.
    const std::vector<uint8_t> stream = flac_encode(config(2, 16, 44100, 5, 1024), flac_music(10000, 2, 16, 12));
    const std::vector<int32_t> clean = reference_words(flac_reference_decode(stream));
    const std::vector<size_t> frames = frame_offsets(stream);
    ASSERT_EQ(frames.size(), 10u);
    struct cut {
        const char* name;
        size_t length;
        int64_t rendered;
        int64_t damaged;
    } cuts[] = {
        {"the last CRC byte", stream.size() - 1, 9216, 1},
        {"the whole last CRC", stream.size() - 2, 9216, 1},
        {"inside the last frame's subframes", frames[9] + 40, 9216, 1},
        {"inside the last frame's header", frames[9] + 3, 9216, 1},
        {"one byte of the last frame", frames[9] + 1, 9216, 1},
        {"at a frame boundary", frames[9], 9216, 0},
        {"in the middle", (frames[5] + frames[6]) / 2, 5120, 1},
        {"inside the first frame", frames[0] + 10, 0, 1},
        {"before the first frame", frames[0], 0, 0},
    };
    for (const cut& c : cuts) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> cut_stream(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(c.length));
        flac_reader flac;
        ASSERT_EQ(flac_open(flac, source_from_memory(cut_stream.data(), cut_stream.size()), nullptr, nullptr, nullptr), 10000);
        std::vector<int32_t> words(20000, 0x5A5A5A5A);
        EXPECT_EQ(flac_render(flac, words.data(), 10000, 4, 2), 0);
        EXPECT_EQ(flac.rendered, c.rendered);
        EXPECT_EQ(flac.damaged_frames, c.damaged);
        const size_t stored = static_cast<size_t>(2 * c.rendered);
        EXPECT_TRUE(std::equal(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(stored), clean.begin()));
        EXPECT_TRUE(std::all_of(words.begin() + static_cast<std::ptrdiff_t>(stored), words.end(),
                                [](int32_t w) { return w == 0x5A5A5A5A; }));
    }
    // A lost sync inside the stream still ends the decode, cut short after it or not.
    for (size_t length : {stream.size(), stream.size() - 2}) {
        std::vector<uint8_t> bad(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
        bad[frames[5]] = 0x00;
        our_decode d = decode_ours(bad);
        EXPECT_EQ(d.result, -1) << length;
    }
    EXPECT_EQ(decode_ours(stream).damaged, 0);
}

// ---- The growing decode the viewer loads with ----

// `stream` with STREAMINFO's 36-bit total replaced (its body follows "fLaC" and a 4-byte header).
std::vector<uint8_t> with_total(std::vector<uint8_t> stream, int64_t total)
{
    uint8_t* t = stream.data() + 8 + 13;
    t[0] = static_cast<uint8_t>((t[0] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 1; i <= 4; i++)
        t[i] = static_cast<uint8_t>(total >> (8 * (4 - i)));
    return stream;
}

struct words_decode {
    int result = -99;
    int64_t damaged = 0;
    int64_t capacity = 0;
    std::vector<int32_t> words;
};

words_decode decode_words(const std::vector<uint8_t>& stream, int64_t limit, int64_t most_bytes = INT64_MAX)
{
    words_decode d;
    flac_reader flac;
    if (flac_open(flac, source_from_memory(stream.data(), stream.size()), nullptr, nullptr, nullptr) < 0)
        return d;
    flac_words out;
    out.most_bytes = most_bytes;
    d.result = flac_render_words(flac, out, limit, nullptr);
    d.damaged = flac.damaged_frames;
    d.capacity = out.capacity;
    EXPECT_EQ(flac.rendered, out.frames);
    EXPECT_EQ(out.words != nullptr, out.frames > 0);
    if (out.words)
        d.words.assign(out.words.get(), out.words.get() + out.frames * out.channels);
    return d;
}

TEST(FlacDecoder, TheGrowingDecodeHoldsTheFramesPresentWhateverTheTotalClaims)
{
    // 200000 mono frames: past the first size of the block, so it doubles and is trimmed.
    const std::vector<uint8_t> mono = flac_encode(config(1, 16, 20000, 5, 4096), flac_music(200000, 1, 16, 21));
    const std::vector<uint8_t> stereo = flac_encode(config(2, 24, 48000, 5, 1024), flac_music(10000, 2, 24, 22));
    const std::vector<int32_t> mono_words = reference_words(flac_reference_decode(mono));
    const std::vector<int32_t> stereo_words = reference_words(flac_reference_decode(stereo));
    ASSERT_EQ(mono_words.size(), 200000u);
    ASSERT_EQ(stereo_words.size(), 20000u);
    // A STREAMINFO and nothing else: 42 bytes claiming the most frames the viewer can address.
    flac_bit_writer bare;
    flac_put_stream_info(bare, 44100, 8, 16, 0x7FFFFFFF, 65535);
    ASSERT_EQ(bare.bytes.size(), 42u);
    const int64_t mib = int64_t{1} << 20;

    struct row {
        const char* name;
        std::vector<uint8_t> stream;
        int64_t limit;
        int64_t most_bytes;  // the block may not grow past this
        int result;
        const std::vector<int32_t>* expected;
        size_t frames;  // of `expected`, the first ones
    } rows[] = {
        {"total as written", mono, INT64_MAX, INT64_MAX, 0, &mono_words, 200000},
        {"total unknown (0)", with_total(mono, 0), INT64_MAX, INT64_MAX, 0, &mono_words, 200000},
        {"total below the frames present", with_total(mono, 70001), INT64_MAX, INT64_MAX, 0, &mono_words, 70001},
        {"limit below the total", mono, 4097, INT64_MAX, 0, &mono_words, 4097},
        // 80 KB of words in a block of at most 1 MiB: sized by the claim it would need 16 GiB.
        {"total claiming 2^31 - 1", with_total(stereo, 0x7FFFFFFF), INT64_MAX, mib, 0, &stereo_words, 10000},
        {"total claiming 2^36 - 1", with_total(stereo, (int64_t{1} << 36) - 1), INT64_MAX, mib, 0, &stereo_words, 10000},
        {"no frames at all", bare.bytes, INT64_MAX, 0, 0, &stereo_words, 0},
        // Memory that really runs out, for frames that are there: the frames that fitted stay.
        {"block too small for the data", mono, INT64_MAX, 4 * 150000, flac_render_out_of_memory, &mono_words, 131072},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        words_decode d = decode_words(r.stream, r.limit, r.most_bytes);
        EXPECT_EQ(d.result, r.result);
        EXPECT_EQ(d.damaged, 0);
        const size_t channels = r.expected == &mono_words ? 1 : 2;
        ASSERT_EQ(d.words.size(), r.frames * channels);
        EXPECT_TRUE(std::equal(d.words.begin(), d.words.end(), r.expected->begin()));
        if (r.result == 0) {
            EXPECT_EQ(d.capacity, static_cast<int64_t>(r.frames));  // trimmed to what decoded
        }
    }

    // A stream of unknown length cut short inside its last frame keeps the frames before it.
    words_decode cut = decode_words(with_total(std::vector<uint8_t>(mono.begin(), mono.end() - 3), 0), INT64_MAX);
    EXPECT_EQ(cut.result, 0);
    EXPECT_EQ(cut.damaged, 1);
    EXPECT_EQ(cut.words, std::vector<int32_t>(mono_words.begin(), mono_words.begin() + 48 * 4096));
    // A lost sync still fails, keeping what decoded before it.
    std::vector<uint8_t> lost = with_total(stereo, 0);
    const std::vector<size_t> frames = frame_offsets(stereo);
    ASSERT_EQ(frames.size(), 10u);
    lost[frames[3]] = 0;
    words_decode failed = decode_words(lost, INT64_MAX);
    EXPECT_EQ(failed.result, -1);
    EXPECT_EQ(failed.words, std::vector<int32_t>(stereo_words.begin(), stereo_words.begin() + 2 * 3 * 1024));
}

TEST(FlacDecoder, TheGrowingDecodeReportsProgressByTheStreamsBytes)
{
    const std::vector<uint8_t> stream = with_total(flac_encode(config(1, 16, 8000, 5, 256), flac_music(100000, 1, 16, 9)), 0);
    flac_reader flac;
    ASSERT_EQ(flac_open(flac, source_from_memory(stream.data(), stream.size()), nullptr, nullptr, nullptr), 0);
    std::vector<std::pair<int64_t, int64_t>> reports;
    load_progress progress{[](void* context, int64_t done, int64_t total) {
                               static_cast<std::vector<std::pair<int64_t, int64_t>>*>(context)->emplace_back(done, total);
                           },
                           &reports};
    flac_words out;
    ASSERT_EQ(flac_render_words(flac, out, INT64_MAX, &progress), 0);
    EXPECT_EQ(out.frames, 100000);
    ASSERT_GE(reports.size(), 50u);
    EXPECT_LE(reports.size(), 101u);
    for (size_t i = 1; i < reports.size(); i++)
        EXPECT_GT(reports[i].first, reports[i - 1].first);
    EXPECT_EQ(reports.back().first, reports.back().second);  // the whole stream, 100%
}

TEST(FlacDecoder, TheFrameCrcMatchesItsBitwiseDefinition)
{
    auto bitwise = [](uint16_t crc, const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; i++) {
            crc ^= static_cast<uint16_t>(p[i] << 8);
            for (int bit = 0; bit < 8; bit++)
                crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
        }
        return crc;
    };
    std::mt19937 random(16);
    std::vector<uint8_t> bytes(8200);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    // Lengths either side of the folded path's 64 and of its 16-byte steps, from odd offsets.
    for (size_t n : {0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 81, 200, 8192}) {
        for (size_t offset : {0, 3}) {
            const uint16_t start = static_cast<uint16_t>(random());
            EXPECT_EQ(flac_crc16(start, bytes.data() + offset, n), bitwise(start, bytes.data() + offset, n))
                << n << " bytes from " << offset;
        }
    }
    EXPECT_EQ(flac_crc16(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xFEE8);  // the check value
}

TEST(FlacDecoder, CountsDamagedFramesAndStillDecodesThem)
{
    // Noise is stored verbatim, so a changed byte changes one sample and keeps the frame's shape.
    std::vector<uint8_t> stream =
        flac_encode(config(2, 16, 44100, 5, 1024, flac_stereo::independent), flac_noise(5000, 2, 16, 3));
    std::vector<int32_t> clean = reference_words(flac_reference_decode(stream));
    ASSERT_EQ(decode_ours(stream).damaged, 0);

    std::vector<uint8_t> sample_hit = stream;
    sample_hit[sample_hit.size() / 2] ^= 0x10;
    our_decode d = decode_ours(sample_hit);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.damaged, 1);
    size_t changed = 0;
    for (size_t i = 0; i < clean.size(); i++)
        changed += d.words[i] != clean[i];
    EXPECT_EQ(changed, 1u);

    std::vector<uint8_t> crc_hit = stream;  // the last frame's CRC-16
    crc_hit.back() ^= 0x01;
    d = decode_ours(crc_hit);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.damaged, 1);
    EXPECT_EQ(d.words, clean);
}

TEST(FlacDecoder, EveryFlippedByteFailsOrCountsAsDamage)
{
    std::vector<uint8_t> stream = flac_encode(config(2, 16, 44100, 8, 576), flac_music(2000, 2, 16, 8));
    our_decode clean = decode_ours(stream);
    ASSERT_EQ(clean.result, 0);
    size_t first_frame = stream.size();
    for (size_t i = 4; i + 1 < stream.size(); i++)
        if (stream[i] == 0xFF && (stream[i + 1] & 0xFE) == 0xF8) {
            first_frame = i;
            break;
        }
    ASSERT_LT(first_frame, stream.size());
    for (size_t i = 0; i < stream.size(); i++)
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            std::vector<uint8_t> bad = stream;
            bad[i] ^= flip;
            our_decode d = decode_ours(bad, -1, 2 * clean.total);  // a damaged STREAMINFO may claim anything
            if (i >= first_frame) {
                EXPECT_TRUE(d.result == -1 || d.damaged > 0) << "byte " << i << " flip " << int(flip);
            }
        }
}

// ---- Decoding on every core ----

struct words_render {
    int result = -99;
    int64_t rendered = 0;
    int64_t damaged = 0;
    std::vector<int32_t> words;
    std::vector<std::pair<int64_t, int64_t>> progress;
};

words_render render_words_with(byte_source src, int workers, int64_t limit = INT64_MAX, int64_t most_bytes = INT64_MAX)
{
    words_render d;
    flac_reader flac;
    if (flac_open(flac, src, nullptr, nullptr, nullptr) < 0)
        return d;
    load_progress progress{[](void* context, int64_t done, int64_t total) {
                               static_cast<std::vector<std::pair<int64_t, int64_t>>*>(context)->emplace_back(done, total);
                           },
                           &d.progress};
    flac_words out;
    out.most_bytes = most_bytes;
    d.result = flac_render_words(flac, out, limit, &progress, workers);
    d.rendered = flac.rendered;
    d.damaged = flac.damaged_frames;
    if (out.words)
        d.words.assign(out.words.get(), out.words.get() + out.frames * out.channels);
    return d;
}

words_render render_words_with(const std::vector<uint8_t>& stream, int workers, int64_t limit = INT64_MAX,
                               int64_t most_bytes = INT64_MAX)
{
    return render_words_with(source_from_memory(stream.data(), stream.size()), workers, limit, most_bytes);
}

void expect_same_render(const words_render& got, const words_render& expected)
{
    EXPECT_EQ(got.result, expected.result);
    EXPECT_EQ(got.rendered, expected.rendered);
    EXPECT_EQ(got.damaged, expected.damaged);
    ASSERT_EQ(got.words.size(), expected.words.size());
    size_t at = first_difference(got.words, expected.words);
    EXPECT_EQ(at, expected.words.size()) << "first difference at sample " << at;
    EXPECT_EQ(got.progress, expected.progress);
}

// Decodes `stream` on the calling thread alone and then with several threads: everything a
// caller sees must be the same, progress reports included. Returns the decode on one thread.
words_render expect_workers_agree(const std::vector<uint8_t>& stream, int64_t limit = INT64_MAX,
                                  int64_t most_bytes = INT64_MAX)
{
    words_render alone = render_words_with(stream, 1, limit, most_bytes);
    for (int workers : {2, 3, 5}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        expect_same_render(render_words_with(stream, workers, limit, most_bytes), alone);
    }
    return alone;
}

// The length of the header at byte `at` of a libFLAC stream: the one whose CRC-8 matches.
size_t header_length(const std::vector<uint8_t>& s, size_t at)
{
    for (size_t length = 6; length <= 16; length++)
        if (flac_reference_crc8(s.data() + at, length - 1) == s[at + length - 1])
            return length;
    return 0;
}

TEST(FlacDecoder, DecodesTheSameOnEveryCoreAsOnOne)
{
    const std::vector<uint8_t> stereo = flac_encode(config(2, 16, 44100, 5, 192), flac_music(100000, 2, 16, 31));
    const std::vector<uint8_t> array = flac_encode(config(8, 24, 48000, 5, 256), flac_music(40000, 8, 24, 32));
    // Verbatim noise: a changed byte keeps the frame's shape. 118 frames of 256.
    const std::vector<uint8_t> noise =
        flac_encode(config(2, 16, 44100, 5, 256, flac_stereo::independent), flac_noise(30000, 2, 16, 33));
    const std::vector<int32_t> stereo_words = reference_words(flac_reference_decode(stereo));
    const std::vector<int32_t> array_words = reference_words(flac_reference_decode(array));
    const std::vector<int32_t> noise_words = reference_words(flac_reference_decode(noise));
    const std::vector<size_t> frames = frame_offsets(noise);
    ASSERT_EQ(frames.size(), 118u);
    auto changed = [&](const std::function<void(std::vector<uint8_t>&)>& change) {
        std::vector<uint8_t> s = noise;
        change(s);
        return s;
    };
    const int64_t all = INT64_MAX;
    struct row {
        const char* name;
        std::vector<uint8_t> stream;
        int64_t limit;
        int64_t most_bytes;
        int result;
        int64_t damaged;
        const std::vector<int32_t>* expected;  // its first `frames` frames
        int64_t frames;
    } rows[] = {
        {"stereo, 521 frames", stereo, all, all, 0, 0, &stereo_words, 100000},
        {"8 channels of 24 bits, 157 frames", array, all, all, 0, 0, &array_words, 40000},
        {"total unknown", with_total(stereo, 0), all, all, 0, 0, &stereo_words, 100000},
        {"total ending inside a frame", with_total(stereo, 50001), all, all, 0, 0, &stereo_words, 50001},
        {"limit ending inside a frame", stereo, 77777, all, 0, 0, &stereo_words, 77777},
        {"a damaged sample mid-stream", changed([&](auto& s) { s[(frames[60] + frames[61]) / 2] ^= 0x10; }), all, all,
         0, 1, nullptr, 30000},
        // Its header no longer reads as a frame to the scan, yet the decode takes it.
        {"a damaged header CRC-8 mid-stream", changed([&](auto& s) { s[frames[60] + header_length(s, frames[60]) - 1] ^= 1; }),
         all, all, 0, 1, &noise_words, 30000},
        {"cut inside the last frame", std::vector<uint8_t>(noise.begin(), noise.end() - 5), all, all, 0, 1,
         &noise_words, 117 * 256},
        {"cut inside a frame mid-stream",
         std::vector<uint8_t>(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(frames[70] + 100)), all, all,
         0, 1, &noise_words, 70 * 256},
        {"lost sync mid-stream", changed([&](auto& s) { s[frames[40]] = 0; }), all, all, -1, 0, &noise_words, 40 * 256},
        // Room for 65536 frames and not the 131072 that would come next.
        {"block too small for the data", stereo, all, 8 * 70000, flac_render_out_of_memory, 0, &stereo_words,
         65536 / 192 * 192},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        words_render d = expect_workers_agree(r.stream, r.limit, r.most_bytes);
        EXPECT_EQ(d.result, r.result);
        EXPECT_EQ(d.damaged, r.damaged);
        const size_t channels = r.expected == &array_words ? 8 : 2;
        ASSERT_EQ(d.words.size(), static_cast<size_t>(r.frames) * channels);
        if (r.expected) {
            EXPECT_TRUE(std::equal(d.words.begin(), d.words.end(), r.expected->begin()));
        }
    }
}

// The bytes of a whole mono 16-bit frame of 4 verbatim samples as 16-bit samples, so that a
// verbatim subframe of another frame can carry it: a sync code and a header the scan takes for
// a frame's, with a matching CRC-8 unless `bad_crc8`. Without its CRC-16 when `crc16` is false.
std::vector<int64_t> frame_as_samples(bool bad_crc8, bool crc16)
{
    flac_bit_writer f;
    size_t start = flac_put_frame_header(f, 4, 0, 4, 7);
    put_verbatim(f, {1, -2, 3, -4}, 16);
    flac_put_frame_end(f, start);
    if (bad_crc8)
        f.bytes[7] ^= 1;  // a header of 8 bytes: sync and codes, the number, the block size, CRC-8
    if (!crc16)
        f.bytes.resize(f.bytes.size() - 2);
    if (f.bytes.size() % 2)
        f.bytes.push_back(0);
    std::vector<int64_t> samples;
    for (size_t i = 0; i < f.bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(f.bytes[i] << 8 | f.bytes[i + 1]));
    return samples;
}

TEST(FlacDecoder, SyncCodesInsideFrameDataAreNotTakenForFrames)
{
    // 3000 frames of 64 verbatim samples, some carrying a whole frame inside their samples: one
    // whose header CRC-8 fails, one whose CRC-8 matches, or one placed so that, read from its
    // sync code, it ends exactly where the next real frame starts. They come in most of the first
    // 200 frames, then now and then.
    const int n = 64;
    const int count = 3000;
    flac_bit_writer w;
    flac_put_stream_info(w, 8000, 1, 16, n * count, n);
    for (int k = 0; k < count; k++) {
        std::vector<int64_t> s = wave(n, 0, 20000, 0, k % 9 + 1);
        int kind = k < 200 ? k % 4 : k % 250 == 0 ? 1 : k % 250 == 100 ? 2 : k % 250 == 200 ? 3 : 0;
        std::vector<int64_t> inside;
        size_t at = static_cast<size_t>(k % 13) + 2;
        switch (kind) {
        case 1: inside = frame_as_samples(true, true); break;
        case 2: inside = frame_as_samples(false, true); break;
        case 3:
            inside = frame_as_samples(false, false);
            at = static_cast<size_t>(n) - inside.size();  // the frame's own CRC-16 ends the one inside
            break;
        }
        std::copy(inside.begin(), inside.end(), s.begin() + static_cast<std::ptrdiff_t>(at));
        size_t start = flac_put_frame_header(w, n, 0, 4, static_cast<uint32_t>(k));
        put_verbatim(w, s, 16);
        flac_put_frame_end(w, start);
    }
    expect_same_as_libflac(w.bytes);
    words_render alone = expect_workers_agree(w.bytes);
    EXPECT_EQ(alone.result, 0);
    EXPECT_EQ(alone.damaged, 0);
    EXPECT_EQ(alone.words, reference_words(flac_reference_decode(w.bytes)));
}

TEST(FlacDecoder, DecodesAFileTheSameOnEveryCore)
{
    // Past the 1 MiB the scan reads from a file at a time, so frames straddle its reads.
    const std::vector<uint8_t> stream = flac_encode(config(8, 24, 48000, 0, 1152), flac_noise(60000, 8, 24, 34));
    ASSERT_GT(stream.size(), size_t{1} << 20);
    const std::vector<uint8_t> cut(stream.begin(), stream.end() - 1000);
    for (const std::vector<uint8_t>* s : {&stream, &cut}) {
        SCOPED_TRACE(s == &stream ? "whole" : "cut short");
        words_render memory = render_words_with(*s, 1);
        const std::string path = write_temp_file("flac_on_every_core.flac", *s);
        for (int workers : {1, 3}) {
            byte_source file;
            ASSERT_TRUE(source_open_file(file, path.c_str()));
            expect_same_render(render_words_with(file, workers), memory);
        }
        EXPECT_EQ(memory.damaged, s == &stream ? 0 : 1);
    }
}

TEST(FlacDecoder, DamagedStreamsDecodeTheSameOnEveryCoreAsOnOne)
{
    // Seeded changes to a stream of 120 frames: flipped bytes, sync codes and valid-looking
    // headers written over frame data, bytes dropped and repeated, the end cut off.
    const std::vector<uint8_t> stream = flac_encode(config(2, 16, 44100, 5, 256), flac_music(30000, 2, 16, 35));
    const std::vector<size_t> frames = frame_offsets(stream);
    ASSERT_EQ(frames.size(), 118u);
    std::mt19937 random(2024);
    auto pick = [&](size_t below) { return static_cast<size_t>(random() % below); };
    const size_t first = frames[0];
    for (int trial = 0; trial < 300; trial++) {
        std::vector<uint8_t> s = stream;
        for (int change = 0, changes = 1 + trial % 3; change < changes; change++) {
            size_t at = first + pick(s.size() - first - 16);
            switch (trial % 6) {
            case 0: s[at] ^= static_cast<uint8_t>(1 + pick(255)); break;
            case 1:
                s[at] = 0xFF;
                s[at + 1] = static_cast<uint8_t>(0xF8 | pick(2));
                break;
            case 2: {
                // The header of another frame of this stream, its CRC-8 intact.
                size_t from = frames[pick(frames.size())];
                std::copy(stream.begin() + static_cast<std::ptrdiff_t>(from),
                          stream.begin() + static_cast<std::ptrdiff_t>(from + header_length(stream, from)),
                          s.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
            case 3: s.erase(s.begin() + static_cast<std::ptrdiff_t>(at), s.begin() + static_cast<std::ptrdiff_t>(at + 1 + pick(8))); break;
            case 4: {
                std::vector<uint8_t> again(s.begin() + static_cast<std::ptrdiff_t>(at),
                                           s.begin() + static_cast<std::ptrdiff_t>(at + 1 + pick(15)));
                s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), again.begin(), again.end());
                break;
            }
            case 5: s.resize(at); break;
            }
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        expect_workers_agree(with_total(s, trial % 2 ? 0 : 30000));
        if (HasFailure())
            break;
    }
}

}  // namespace
