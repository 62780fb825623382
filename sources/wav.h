// RIFF WAV: the multi-channel reader (header, then samples fetched from disk on demand) and the
// PCM writer used by the export, synth and convert.
//
// Read: integer PCM of 1 to 4 bytes and IEEE float of 4 or 8 bytes, with the classic format tags
// (1, 3) or WAVE_FORMAT_EXTENSIBLE (0xFFFE with the PCM or float subformat), in plain RIFF files
// or in RF64 / BW64 files whose "ds64" chunk holds the 64-bit sizes.
// Written: integer PCM, a plain 44-byte header while the sizes fit 32 bits, RF64 past that, always
// through a temporary file that replaces the old one only when complete.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sources/byte_source.h"
#include "sources/file_replace.h"

enum class wav_encoding : int32_t { pcm, ieee_float };
enum class wav_container : int32_t { riff, rf64, bw64 };

struct wav_reader {
    byte_source src;             // owned from a successful wav_open until wav_close
    int64_t data_offset = 0;     // byte position of the first frame
    int64_t data_bytes = 0;      // bytes of the "data" chunk actually present in the source
    int32_t wav_channels = 450;  // frame stride in samples (defaults apply to data before fmt)
    int32_t sample_rate = 20000;
    int32_t bits_per_sample = 16;   // as the header states it: the container width (float: 32 or 64)
    int32_t bytes_per_sample = 2;   // PCM 1 .. 4, float 4 or 8
    wav_encoding encoding = wav_encoding::pcm;
    wav_container container = wav_container::riff;
    bool extensible = false;     // the format tag was WAVE_FORMAT_EXTENSIBLE
    uint32_t channel_mask = 0;   // the extensible header's speaker mask (0 otherwise)
    int32_t num_samples = 0;     // frames in the data chunk
    std::vector<uint8_t> scratch;  // block buffer of wav_fetch, allocated at open
};

// Parses the header of `src` and takes ownership of it. On failure the source is closed and
// false returned (the caller shows "Error loading WAV"). A data chunk of more frames than a
// 32-bit sample position can address is refused too.
bool wav_open(wav_reader& wav, byte_source src);
// Writes `count` sample words of channel `mic` (clamped to the file's channels) from frame
// `start`; frames outside the data chunk come out as 0.
void wav_fetch(wav_reader& wav, int32_t* out, int32_t count, int32_t mic, int64_t start);
void wav_close(wav_reader& wav);
// Converts `count` samples in the file's encoding, `stride` bytes apart from `samples`, to sample
// words exactly as wav_fetch does (other readers of the file's bytes share the one conversion).
void wav_words_from_samples(const wav_reader& wav, const uint8_t* samples, size_t stride, int32_t* out, int64_t count);

// An IEEE float sample x (full scale +-1.0) as a sample word: x x 2^31 rounded to nearest (ties
// to even), saturated to the 32-bit range; NaN is 0.
inline int32_t sample_word_from_float(double x)
{
    double scaled = x * 2147483648.0;  // exact: a power of two
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    // Adding and taking away 1.5 x 2^52 rounds any |value| < 2^51 to an integer (to even on
    // ties) without a library call in the fetch loop; IEEE arithmetic keeps the compiler from
    // folding the pair away.
    constexpr double round_magic = 6755399441055744.0;
    return static_cast<int32_t>((scaled + round_magic) - round_magic);
}


// Writing PCM WAV files of any channel count and width, from sample words, in place of whatever
// file the path names (see replacement_file): a file that fails leaves the old one untouched.
struct wav_writer {
    replacement_file out;
    int32_t channels = 1;
    int32_t bytes_per_sample = 4;
    int64_t frames = 0;        // frames appended so far
    bool reserved = false;     // a 28-byte "JUNK" chunk after "WAVE" can become "ds64"
    bool failed = false;       // a write failed, or the data outgrew a plain header
    // Most data bytes a plain RIFF file can hold; past this the file becomes RF64. Kept across
    // wav_writer_open, so tests can lower it and reach the RF64 layout with small files.
    int64_t plain_data_limit = 0xFFFFFFFF - 73;
};

// Frames hint of a writer whose length is not known in advance.
constexpr int64_t wav_frames_unknown = INT64_MAX;

// Starts `path` for `channels` x `bits` (8, 16, 24 or 32) at `sample_rate`. The layout follows
// `expected_frames`: when that many frames fit plain 32-bit sizes, the classic 44-byte header
// (and appending past the fit fails); otherwise a header with room for RF64 sizes, which stays a
// plain RIFF file (with a JUNK chunk any reader skips) if the data ends up fitting after all.
// A known `expected_frames` is also checked against the free space of the path's folder before
// anything is written.
bool wav_writer_open(wav_writer& writer, const char* path, int32_t channels, int32_t sample_rate, int32_t bits,
                     int64_t expected_frames = 0);
// Appends `frames` interleaved frames of sample words, each cut to the file's width. False from
// the first failed write on: nothing more is written.
bool wav_writer_append(wav_writer& writer, const int32_t* interleaved, int64_t frames);
// Pads, patches the sizes (seeking only within the first 80 bytes), closes and puts the file in
// place of the path's old one; false when anything failed (the old file then stays as it was).
bool wav_writer_close(wav_writer& writer);

// The 44-byte header of a PCM file of `frames` frames.
void wav_write_header(uint8_t header[44], int32_t channels, int32_t sample_rate, int32_t bits, int64_t frames);
// Writes `samples[0 .. count)` as a one-channel 32-bit WAV at `sample_rate`: the export of a mic.
// RF64 when the samples pass the plain sizes; a failed write leaves the old file as it was.
bool write_channel_wav(const char* path, const int32_t* samples, int64_t count, int32_t sample_rate);
