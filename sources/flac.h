// FLAC recordings, decoded completely at load by the project's own decoder, on every core.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "sources/byte_source.h"
#include "sources/progress.h"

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
    int64_t total_samples = 0;    // per channel, all 36 bits; 0: unknown (never finalised)
    int64_t first_frame = 0;      // byte offset of the first frame
};

// Parses "fLaC" and the metadata; returns total samples per channel (0 when STREAMINFO leaves it
// unknown), or -1. Outputs, when not null, get STREAMINFO's rate, bytes per sample
// ((bits + 7) >> 3) and channels. Takes ownership of src: it is closed on failure and kept for
// flac_render on success. STREAMINFO must be the first block; a rate of 0 or a maximum block
// size of 0 are refused.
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
// `progress` is told about every 1%, always from the calling thread.
// `workers` threads decode (the calling thread among them, at most 64): 0 for one per core, 1
// for a decode on the calling thread alone. The result is the same whatever their number.
int flac_render(flac_reader& flac, void* out, int64_t total, int out_bytes, int out_channels,
                const load_progress* progress = nullptr, int workers = 0);

struct flac_words_free {
    void operator()(int32_t* words) const { std::free(words); }
};

// The sample words of a whole stream, frame-major (sample s of channel c at s x channels + c),
// in one block that grows as frames decode (std::realloc, so a large block is remapped rather
// than copied).
struct flac_words {
    std::unique_ptr<int32_t, flac_words_free> words;
    int64_t frames = 0;      // frames decoded
    int32_t channels = 0;    // the stream's
    int64_t capacity = 0;    // frames the block holds
    // Growth past this many bytes fails as a failed allocation does. Kept by flac_render_words,
    // so tests can lower it to see what the decoder asks for.
    int64_t most_bytes = INT64_MAX;
};

constexpr int flac_render_out_of_memory = -2;

// Decodes the frames the stream holds into `out` (its previous words are dropped) as 4-byte
// sample words of the stream's channels, up to `limit` frames and STREAMINFO's total when that
// is known. The block starts small and doubles as frames decode, never past what the stream's
// remaining bytes could hold, and is trimmed to the frames decoded at the end: memory follows
// the data present, whatever STREAMINFO claims. A stream that ends before its total is cut
// short, as for flac_render. Returns 0, -1 when the stream fails (flac_render's rules; the
// frames before the failure stay in `out`), or flac_render_out_of_memory when the block cannot
// grow for frames that are there. Closes the source in every case. `progress` is told about
// every 1% of the stream's bytes; `workers` as for flac_render.
int flac_render_words(flac_reader& flac, flac_words& out, int64_t limit, const load_progress* progress = nullptr,
                      int workers = 0);
