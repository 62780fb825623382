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
    int64_t damaged_frames = 0;  // frames whose CRC-16 did not match (they still decode)
};

// Parses "fLaC" and the metadata; returns total samples per channel (>= 1), or -1.
int64_t flac_open(flac_reader& flac, byte_source src, int32_t* rate, int32_t* bytes_per_sample,
                  int32_t* channels);
// Decodes `total` frames of `out_channels` samples of `out_bytes` bytes into `out`; 0 on
// success, -1 on failure. Closes the source in every case.
int flac_render(flac_reader& flac, void* out, int64_t total, int out_bytes, int out_channels,
                const flac_progress* progress = nullptr);
