/*
 * Builds the fixtures that the cache and view tests share. Synthetic recordings are written as PCM
 * WAV files and read back through load_recording. A one-mic recording can also be held in memory
 * with its min/max cache built. Frame buffers get padded rows so that drawing past the width shows
 * up, and a text check redraws the text alone into a fresh frame to compare against.
 * make_test_frame supplies the frames that padding_untouched, pixel_at and text_at read.
 * shared_wave_mic builds its large mic on the first call and returns that same object on every
 * later call.
 */
#include "support/view_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "sources/sample_word.h"
#include "support/riff_builder.h"
#include "views/text.h"

bool load_synthetic_recording(recording& rec, const std::string& name, int32_t chans, int32_t num_samples,
                              int32_t rate, int32_t bits, const sample_word_fn& word)
{
    // The buffer is frame-major: sample s of mic c sits at s*chans + c. The sizes and indexes are
    // widened to size_t so that large mic and sample counts do not overflow 32-bit products.
    std::vector<int32_t> interleaved(static_cast<size_t>(chans) * static_cast<size_t>(num_samples));
    for (int32_t s = 0; s < num_samples; s++)
        for (int32_t c = 0; c < chans; c++)
            interleaved[static_cast<size_t>(s) * static_cast<size_t>(chans) + static_cast<size_t>(c)] = word(c, s);
    // The WAV goes through pcm_wav and then the real file reader, so the recording arrives in the
    // state a loaded file would be in.
    std::string path = write_temp_file(name, pcm_wav(chans, rate, bits, interleaved));
    // Only an ok load status counts as success; every other status gives false.
    return load_recording(rec, path, 0) == load_status::ok;
}

int32_t scene_sample_word(int32_t mic, int32_t sample)
{
    constexpr double pi = 3.14159265358979323846;
    double delay = 3.0 * mic;
    double t = (sample - delay) / 20000.0;
    double level = 1.0 / (1.0 + 0.15 * mic);
    double chirp = t > 0 ? std::sin(2 * pi * (300 * t + 2500 * t * t)) * std::exp(-1.5 * t) : 0;
    double phase = std::fmod(t * 50.0, 1.0);
    double clicks = t > 0 && phase >= 0 && phase < 0.01 ? 0.8 : 0;
    double hum = 0.15 * std::sin(2 * pi * 50 * sample / 20000.0 + 0.3 * mic);
    double value = (0.7 * chirp + clicks) * level + hum;
    return static_cast<int32_t>(std::lround(std::clamp(value, -1.0, 1.0) * 2147418112.0));
}

constexpr int32_t test_frame_padding = 3;  // pixels past the width in every row

test_frame make_test_frame(int32_t width, int32_t height)
{
    test_frame frame;
    // Strides and pitch are counted in pixels and in bytes: width 10 gives a stride of 13 pixels
    // and a pitch of 52 bytes, because each pixel is a 4-byte uint32_t.
    int32_t stride = width + test_frame_padding;
    // Every pixel starts as test_frame_fill, the visible area included, so untouched pixels and
    // padding both read as fill.
    frame.pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), test_frame_fill);
    // fb points into this record's own vector. A returned (moved or elided) vector keeps its
    // buffer, but a copied test_frame would leave its fb aimed at the source's pixels.
    frame.fb.pixels = frame.pixels.data();
    frame.fb.pitch = stride * 4;
    frame.fb.width = width;
    frame.fb.height = height;
    return frame;
}

bool padding_untouched(const test_frame& frame)
{
    // Only the test_frame_padding columns past the width are checked on each row; the drawable
    // area itself is not inspected.
    for (int32_t y = 0; y < frame.fb.height; y++) {
        const uint32_t* row = frame_row(frame.fb, y);
        for (int32_t x = frame.fb.width; x < frame.fb.width + test_frame_padding; x++)
            if (row[x] != test_frame_fill)
                return false;
    }
    return true;
}

uint32_t pixel_at(const frame_buffer& fb, int32_t x, int32_t y)
{
    // Does no bounds check, so callers keep x and y inside the frame.
    return frame_row(fb, y)[x];
}

void cache_mic_values(recording& rec, minmax_cache& cache, const std::vector<int32_t>& values)
{
    const auto count = static_cast<int32_t>(values.size());
    // Overwrites the recording's shape to one mic of count samples and replaces any earlier sample
    // buffer.
    rec.chans = 1;
    rec.num_samples = count;
    rec.sample_buffer_count = count;
    rec.sample_buffer.reset(new int32_t[values.size()]);
    for (int32_t s = 0; s < count; s++)
        rec.sample_buffer[s] = sample_word_from_16(values[static_cast<size_t>(s)]);
    // The cache is sized for count samples before it is built from the new buffer.
    minmax_cache_allocate(cache, count);
    build_minmax_cache(rec, cache, 0);
}

bool text_at(const frame_buffer& fb, int32_t x, int32_t y, int32_t w, int32_t colour, const std::string& text)
{
    // The reference frame has the same size as fb and holds only the text, drawn with a
    // transparent background over fill.
    test_frame want = make_test_frame(fb.width, fb.height);
    draw_text(want.fb, x, y, colour, text_transparent, "%s", text.c_str());
    // The block is clipped to the frame. For example, x = -3 with w = 10 compares columns 0 to 6
    // only. Only whether each pixel has the colour is compared, so other colours in fb never cause
    // a mismatch.
    for (int32_t yy = std::max(y, 0); yy < std::min(y + 8, fb.height); yy++)
        for (int32_t xx = std::max(x, 0); xx < std::min(x + w, fb.width); xx++)
            if ((pixel_at(fb, xx, yy) == static_cast<uint32_t>(colour)) !=
                (pixel_at(want.fb, xx, yy) == static_cast<uint32_t>(colour)))
                return false;
    return true;
}

wave_mic& shared_wave_mic()
{
    // A static local is initialised once, on the first call, and that initialisation is
    // thread-safe. The 12 000 000-sample build therefore runs once per program.
    static wave_mic mic = [] {
        wave_mic m;
        std::vector<int32_t> values(wave_mic_samples);
        std::mt19937 random(1);
        for (int32_t s = 0; s < wave_mic_samples; s++)
            values[static_cast<size_t>(s)] = (s / 7) % 20000 - 10000 + static_cast<int32_t>(random() % 2001) - 1000;
        cache_mic_values(m.rec, m.cache, values);
        return m;
    }();
    return mic;
}
