// Fixtures for the cache and view tests: small synthetic recordings loaded through the WAV
// reader, frame buffers owned by the test, and golden frames kept as PNG files.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "views/frame_buffer.h"

// The sample word of `mic` at `sample`; the WAV keeps its top `bits` bits.
using sample_word_fn = std::function<int32_t(int32_t mic, int32_t sample)>;

// Makes the 16-bit `values` the current mic of a one-mic recording held in memory, with its
// statistics and pyramid built: a mic as the views see it, without a file.
void cache_mic_values(recording& rec, minmax_cache& cache, const std::vector<int32_t>& values);

// Writes a `chans`-channel WAV of `num_samples` frames under the temporary folder as `name`
// and loads it into `rec`; false when loading fails.
bool load_synthetic_recording(recording& rec, const std::string& name, int32_t chans, int32_t num_samples,
                              int32_t rate, int32_t bits, const sample_word_fn& word);

// Releases a loaded recording (closing its file) when the scope that holds the guard ends.
struct recording_release {
    recording& rec;
    ~recording_release() { release_recording(rec); }
};

// The scene of the golden frames: each mic hears a chirp that rises in pitch, a burst of
// clicks and a hum, delayed and scaled by the mic's distance, so neighbouring mics differ.
int32_t scene_sample_word(int32_t mic, int32_t sample);

// A frame buffer over pixels owned by the record, rows padded past the width so that drawing
// beyond `width` would show in `padding_untouched`.
struct test_frame {
    std::vector<uint32_t> pixels;
    frame_buffer fb;
};
constexpr uint32_t test_frame_fill = 0xDEADBEu;  // never a colour the views draw
test_frame make_test_frame(int32_t width, int32_t height);
bool padding_untouched(const test_frame& frame);
uint32_t pixel_at(const frame_buffer& fb, int32_t x, int32_t y);

// Whether the pixels of `colour` in the w x 8 block at (x, y) are exactly those `text` lights
// when drawn alone in that colour: the text is there, whatever lies around it.
bool text_at(const frame_buffer& fb, int32_t x, int32_t y, int32_t w, int32_t colour, const std::string& text);

// The benchmarks' mic: 12 000 000 samples of a slow wave with 16-bit noise in sample_buffer,
// with its statistics and pyramid built, as a loaded mic is. Made once per program.
struct wave_mic {
    recording rec;
    minmax_cache cache;
};
constexpr int32_t wave_mic_samples = 12000000;
wave_mic& shared_wave_mic();
