// RIFF WAV: the multi-channel PCM reader (header, then samples fetched from disk on demand)
// and the one-channel 32-bit writer used by the export.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sources/byte_source.h"

struct wav_reader {
    byte_source src;             // owned from a successful wav_open until wav_close
    int64_t data_offset = 0;     // byte position of the first frame
    int64_t data_bytes = 0;      // bytes of the "data" chunk actually present in the source
    int32_t wav_channels = 450;  // frame stride in samples (defaults apply to data before fmt)
    int32_t sample_rate = 20000;
    int32_t bits_per_sample = 16;
    int32_t bytes_per_sample = 2;
    int32_t num_samples = 0;     // frames in the data chunk
    std::vector<uint8_t> scratch;  // block buffer of wav_fetch, allocated at open
};

// Parses the header of `src` and takes ownership of it. On failure the source is closed and
// false returned (the caller shows "Error loading WAV").
bool wav_open(wav_reader& wav, byte_source src);
// Writes `count` sample words of channel `mic` (clamped to the file's channels) from frame
// `start`; frames outside the data chunk come out as 0.
void wav_fetch(wav_reader& wav, int32_t* out, int32_t count, int32_t mic, int64_t start);
void wav_close(wav_reader& wav);

// Writing PCM WAV files of any channel count and width, from sample words. The sizes in the
// header are patched when the writer is closed.
struct wav_writer {
    std::FILE* file = nullptr;
    int32_t channels = 1;
    int32_t bytes_per_sample = 4;
    int64_t frames = 0;   // frames appended so far
    bool failed = false;  // a write failed, or the data outgrew the 32-bit RIFF sizes
};

// Starts `path` with a 44-byte header for `channels` x `bits` (8, 16, 24 or 32) at `sample_rate`.
bool wav_writer_open(wav_writer& writer, const char* path, int32_t channels, int32_t sample_rate, int32_t bits);
// Appends `frames` interleaved frames of sample words, each cut to the file's width.
bool wav_writer_append(wav_writer& writer, const int32_t* interleaved, int64_t frames);
// Patches the sizes and closes; false when anything failed (the file is then incomplete).
bool wav_writer_close(wav_writer& writer);

// The 44-byte header of a PCM file of `frames` frames.
void wav_write_header(uint8_t header[44], int32_t channels, int32_t sample_rate, int32_t bits, int64_t frames);
// Writes `samples[0 .. count)` as a one-channel 32-bit WAV at `sample_rate`: the export of a mic.
bool write_channel_wav(const char* path, const int32_t* samples, int64_t count, int32_t sample_rate);
