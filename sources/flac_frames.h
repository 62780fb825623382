// What the FLAC decoder's two halves share: the frame reader and the in-order decode
// (sources/flac.cpp) and the decode on every core (sources/flac_parallel.cpp). Not for other users.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sources/flac.h"
#include "sources/flac_bits.h"

namespace flac_internal {

constexpr int max_channels = 8;

enum class header_parse { ok, invalid, cut_short };

struct frame_header {
    int block_size = 0;
    int assignment = 0;
    int bps = 0;             // bits per sample of the frame (the side channel has one more)
    bool crc8_ok = false;
    size_t bytes = 0;        // header length, CRC-8 included
};

struct render_target {
    uint8_t* out = nullptr;
    int out_bytes = 0;
    int out_channels = 0;
    int shift = 0;                 // 32 - 8 x the stream's bytes per sample
    int64_t capacity = 0;          // frames `out` holds
    flac_words* grown = nullptr;   // the block behind `out` when it grows; null: the caller's buffer
    int64_t most_frames = 0;       // the most frames the growing block will ever be asked for
};

// Progress by frames against the total asked for, or by the stream's bytes when the total is
// only a limit.
struct progress_meter {
    const load_progress* progress = nullptr;  // null: nothing is reported
    bool by_bytes = false;
    int64_t origin = 0;  // bytes: the first frame's offset
    int64_t total = 0;
    int64_t step = 1;
    int64_t next = 1;
};

enum class render_end { complete, failed, no_memory, more };  // more: frames are left to decode

// What one decoding thread works in: a frame's channels and its own reader.
struct frame_scratch {
    std::unique_ptr<int32_t[]> samples;
    std::unique_ptr<int64_t[]> side33;
    std::unique_ptr<flac_bits> bits;
    int32_t* chan[max_channels] = {};
};

enum class frame_status : uint8_t { ok, stream_end, cut_short, failed };

struct frame_outcome {
    frame_status status = frame_status::failed;
    bool damaged = false;  // its CRC-16 or header CRC-8 did not match
    int block_size = 0;
};

// One render: where the decode stands. Frames are stored in stream order, so `done` frames
// stored means frames 0 .. done - 1 of the output, and the next frame starts at `offset`.
struct render_job {
    flac_reader* flac = nullptr;
    render_target* target = nullptr;
    progress_meter* meter = nullptr;
    int64_t total = 0;
    int64_t done = 0;
    int64_t offset = 0;
};

// Parses the frame header at p (avail bytes readable).
header_parse parse_frame_header(const uint8_t* p, size_t avail, const flac_reader& flac, frame_header& h);
// Makes room for `needed` frames in a growing target; false when that fails.
bool grow_target(render_target& t, int64_t needed);
// Frames first .. first + n - 1 of the output from chan[c][0 .. n).
void store_frames(const render_target& t, const int32_t* const* chan, int channels, int64_t first, int n);
// The decode has reached byte `offset` of the stream with `done` frames stored.
void meter_update(progress_meter& m, int64_t offset, int64_t done);
bool make_scratch(frame_scratch& s, const flac_reader& flac);
// Reads the frame at the reader's next byte boundary into s.chan.
frame_outcome read_frame(const flac_reader& flac, frame_scratch& s);
// Decodes frames one after another from job.offset, as the single-thread decoder does.
render_end decode_in_order(render_job& job, frame_scratch& s, int64_t until);
// The same result as decode_in_order(job, ..., no limit), with `workers` threads.
render_end decode_parallel(render_job& job, int workers);

}  // namespace flac_internal
