// FLAC recordings, decoded completely at load by the project's own single-pass decoder.
#pragma once
#include <cstdint>

#include "sources/byte_source.h"

struct flac_progress {
    void (*report)(void* context, int64_t done, int64_t total) = nullptr;
    void* context = nullptr;
};

struct flac_reader {
    byte_source src;           // owned from a successful flac_open until flac_render ends
    int64_t damaged_frames = 0;  // frames whose CRC-16 or header CRC-8 did not match (they still
                                 // decode), and an incomplete last frame (lost)
    int64_t rendered = 0;        // frames flac_render stored: its total, or fewer for a stream cut short
    // From STREAMINFO.
    int32_t sample_rate = 0;      // Hz, never 0 after a successful open
    int32_t channels = 0;         // 1 .. 8
    int32_t bits_per_sample = 0;  // 1 .. 32
    int32_t max_block_size = 0;   // samples per channel in the longest frame, >= 1
    int64_t total_samples = 0;    // per channel, all 36 bits
    int64_t first_frame = 0;      // byte offset of the first frame
};

// Parses "fLaC" and the metadata; returns total samples per channel (>= 1), or -1. Outputs, when
// not null, get STREAMINFO's rate, bytes per sample ((bits + 7) >> 3) and channels. Takes
// ownership of src: it is closed on failure and kept for flac_render on success. STREAMINFO must
// be the first block; a rate of 0, a maximum block size of 0 or a total of 0 are refused.
int64_t flac_open(flac_reader& flac, byte_source src, int32_t* rate, int32_t* bytes_per_sample,
                  int32_t* channels);
// Decodes `total` frames of `out_channels` samples of `out_bytes` bytes into `out`; 0 on
// success, -1 on failure. Closes the source in every case.
// Each sample v of the stream's byte width W becomes the sample word v x 2^(32 - 8W); 4-byte
// output stores that word as an int32_t in native order, 1 to 3-byte
// output its top bytes little-endian, the 1-byte form unsigned (128 is silence), as in WAV files.
// Channels past the stream's are written as silence. A stream that loses its frame sync or
// holds a size that does not fit fails; frames whose CRC does not match still decode and are
// counted in damaged_frames. A stream that ends before `total` frames (a recording cut short)
// succeeds with the frames of its complete FLAC frames, `rendered` saying how many; an
// incomplete last frame is lost and counted in damaged_frames. Samples stored before a failure
// stay in `out`; nothing is ever written past total x out_channels x out_bytes bytes.
// `progress` is told about every 1%.
int flac_render(flac_reader& flac, void* out, int64_t total, int out_bytes, int out_channels,
                const flac_progress* progress = nullptr);
