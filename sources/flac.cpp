#include "sources/flac.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "sources/flac_bits.h"
#include "sources/flac_subframe.h"
#include "sources/sample_word.h"

namespace {

constexpr uint8_t flac_magic[4] = {'f', 'L', 'a', 'C'};
constexpr size_t metadata_header_bytes = 4;  // last-block flag and type, 24-bit length
constexpr int metadata_streaminfo = 0;
constexpr size_t streaminfo_bytes = 34;
constexpr uint8_t metadata_last_flag = 0x80;

constexpr int max_channels = 8;
constexpr int assignment_left_side = 8;
constexpr int assignment_right_side = 9;
constexpr int assignment_mid_side = 10;
constexpr int block_code_reserved = 0;
constexpr int rate_code_invalid = 15;
constexpr int rate_code_8_bit = 12;       // rate in kHz follows in 8 bits
constexpr int rate_code_16_bit_lo = 13;   // 13 and 14: rate in Hz or tens of Hz in 16 bits
constexpr int rate_code_16_bit_hi = 14;
// Sample size codes: 0 takes STREAMINFO's width, 3 is reserved.
constexpr int size_code_bits[8] = {0, 8, 12, -1, 16, 20, 24, 32};

uint32_t load_be(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | p[i];
    return v;
}

struct frame_header {
    int block_size = 0;
    int assignment = 0;
    int bps = 0;             // bits per sample of the frame (the side channel has one more)
    bool crc8_ok = false;
    size_t bytes = 0;        // header length, CRC-8 included
};

// Bytes after the first of the UTF-8-like coded frame or sample number, or -1 when invalid.
int coded_number_extra_bytes(uint8_t lead)
{
    int ones = std::countl_one(lead);
    if (ones == 0)
        return 0;
    if (ones == 1 || ones == 8)
        return -1;
    return ones - 1;
}

enum class header_parse { ok, invalid, cut_short };

// Parses the frame header at p (avail bytes readable): invalid when it is not a frame header this
// stream can hold (which a damaged header also gives, since a lost frame ends the render),
// cut_short when the bytes end before the header does.
header_parse parse_frame_header(const uint8_t* p, size_t avail, const flac_reader& flac, frame_header& h)
{
    if (avail < 5)
        return header_parse::cut_short;
    if (p[0] != 0xFF || (p[1] & 0xFE) != 0xF8)  // 15-bit sync 0x7FFC, then the blocking bit
        return header_parse::invalid;
    int block_code = p[2] >> 4;
    int rate_code = p[2] & 0x0F;
    h.assignment = p[3] >> 4;
    int size_code = (p[3] >> 1) & 7;
    if (block_code == block_code_reserved || rate_code == rate_code_invalid ||
        h.assignment > assignment_mid_side || size_code_bits[size_code] < 0)
        return header_parse::invalid;
    int channels = h.assignment < assignment_left_side ? h.assignment + 1 : 2;
    if (channels != flac.channels)
        return header_parse::invalid;
    h.bps = size_code == 0 ? flac.bits_per_sample : size_code_bits[size_code];

    int extra = coded_number_extra_bytes(p[4]);
    if (extra < 0)
        return header_parse::invalid;
    size_t i = 5;
    size_t block_bytes = block_code == 6 ? 1 : block_code == 7 ? 2 : 0;
    size_t rate_bytes = rate_code == rate_code_8_bit ? 1
                        : rate_code == rate_code_16_bit_lo || rate_code == rate_code_16_bit_hi ? 2
                                                                                              : 0;
    h.bytes = i + static_cast<size_t>(extra) + block_bytes + rate_bytes + 1;
    if (avail < h.bytes)
        return header_parse::cut_short;
    for (int k = 0; k < extra; k++, i++)
        if ((p[i] & 0xC0) != 0x80)
            return header_parse::invalid;
    if (block_code == 1)
        h.block_size = 192;
    else if (block_code <= 5)
        h.block_size = 576 << (block_code - 2);
    else if (block_bytes > 0)
        h.block_size = static_cast<int>(load_be(p + i, static_cast<int>(block_bytes))) + 1;
    else
        h.block_size = 256 << (block_code - 8);
    i += block_bytes + rate_bytes;
    h.crc8_ok = flac_crc8(p, i) == p[i];
    return h.block_size <= flac.max_block_size ? header_parse::ok : header_parse::invalid;
}

// Undoes stereo decorrelation; `side` is channel 1 (left/side, mid/side) or channel 0
// (right/side), or the 33-bit side channel of a 32-bit stream. Left/side and right/side need
// only the low 32 bits. Mid/side works in the side's own width: 2 x mid + side is 2 x left, so
// it fits 32 bits whenever the side does. Arithmetic wraps, so damaged data cannot overflow.
template <typename S>
void left_side(const int32_t* left, const S* side, int32_t* right, int n)
{
    for (int i = 0; i < n; i++)
        right[i] = static_cast<int32_t>(static_cast<uint32_t>(left[i]) - static_cast<uint32_t>(side[i]));
}

template <typename S>
void right_side(const S* side, const int32_t* right, int32_t* left, int n)
{
    for (int i = 0; i < n; i++)
        left[i] = static_cast<int32_t>(static_cast<uint32_t>(side[i]) + static_cast<uint32_t>(right[i]));
}

template <typename S>
void mid_side(int32_t* mid_to_left, const S* side, int32_t* right, int n)
{
    using U = std::make_unsigned_t<S>;
    for (int i = 0; i < n; i++) {
        U s = static_cast<U>(side[i]);
        U m = static_cast<U>(static_cast<S>(mid_to_left[i])) << 1 | (s & 1);
        mid_to_left[i] = static_cast<int32_t>(static_cast<S>(m + s) >> 1);
        right[i] = static_cast<int32_t>(static_cast<S>(m - s) >> 1);
    }
}

template <typename S>
void decorrelate(int assignment, int32_t* ch0, int32_t* ch1, const S* side, int n)
{
    if (assignment == assignment_left_side)
        left_side(ch0, side, ch1, n);
    else if (assignment == assignment_right_side)
        right_side(side, ch1, ch0, n);
    else
        mid_side(ch0, side, ch1, n);
}

int side_channel(int assignment)
{
    if (assignment == assignment_right_side)
        return 0;
    return assignment >= assignment_left_side ? 1 : -1;
}

// Subframes and stereo decorrelation of one frame into chan[0 .. channels).
bool decode_frame(flac_bits& b, const frame_header& h, int channels, int32_t* const* chan, int64_t* side33)
{
    int side = side_channel(h.assignment);
    bool wide_side = side >= 0 && h.bps == 32;
    for (int c = 0; c < channels; c++) {
        bool ok = c != side                ? flac_read_subframe(b, chan[c], h.block_size, h.bps)
                  : wide_side              ? flac_read_subframe(b, side33, h.block_size, h.bps + 1)
                                           : flac_read_subframe(b, chan[c], h.block_size, h.bps + 1);
        if (!ok)
            return false;
    }
    if (wide_side)
        decorrelate(h.assignment, chan[0], chan[1], side33, h.block_size);
    else if (side >= 0)
        decorrelate(h.assignment, chan[0], chan[1], chan[side], h.block_size);
    return true;
}

struct render_target {
    uint8_t* out = nullptr;
    int out_bytes = 0;
    int out_channels = 0;
    int shift = 0;                 // 32 - 8 x the stream's bytes per sample
    int64_t capacity = 0;          // frames `out` holds
    flac_words* grown = nullptr;   // the block behind `out` when it grows; null: the caller's buffer
    int64_t most_frames = 0;       // the most frames the growing block will ever be asked for
};

// Sample words of all C channels, a frame at a time, so the output is written in order.
template <int C>
void store_words(uint8_t* out, const int32_t* const* chan, int shift, int n)
{
    for (int i = 0; i < n; i++, out += C * sizeof(uint32_t)) {
        uint32_t words[C];
        for (int c = 0; c < C; c++)
            words[c] = static_cast<uint32_t>(chan[c][i]) << shift;
        std::memcpy(out, words, sizeof words);
    }
}

// Frames first .. first + n - 1 of the output from chan[c][0 .. n).
void store_frames(const render_target& t, const int32_t* const* chan, int channels, int64_t first, int n)
{
    size_t stride = static_cast<size_t>(t.out_channels) * static_cast<size_t>(t.out_bytes);
    uint8_t* base = t.out + static_cast<size_t>(first) * stride;
    if (t.out_bytes == 4 && channels == t.out_channels && std::endian::native == std::endian::little) {
        // The viewer's form: sample words of the stream's own channels.
        switch (channels) {
        case 1: store_words<1>(base, chan, t.shift, n); return;
        case 2: store_words<2>(base, chan, t.shift, n); return;
        case 3: store_words<3>(base, chan, t.shift, n); return;
        case 4: store_words<4>(base, chan, t.shift, n); return;
        case 5: store_words<5>(base, chan, t.shift, n); return;
        case 6: store_words<6>(base, chan, t.shift, n); return;
        case 7: store_words<7>(base, chan, t.shift, n); return;
        case 8: store_words<8>(base, chan, t.shift, n); return;
        }
    }
    int stored = std::min(channels, t.out_channels);
    for (int c = 0; c < t.out_channels; c++) {
        uint8_t* dst = base + static_cast<size_t>(c) * static_cast<size_t>(t.out_bytes);
        if (c >= stored) {
            uint8_t silence = t.out_bytes == 1 ? 0x80 : 0;
            for (int i = 0; i < n; i++, dst += stride)
                std::memset(dst, silence, static_cast<size_t>(t.out_bytes));
            continue;
        }
        const int32_t* src = chan[c];
        // Left-justified to a sample word, then stored as PCM of the output's width.
        for (int i = 0; i < n; i++, dst += stride)
            sample_word_to_le(static_cast<int32_t>(static_cast<uint32_t>(src[i]) << t.shift), t.out_bytes, dst);
    }
}

// The growing block's first size, in frames: small enough for a short stream, large enough that
// doubling from it costs few moves.
constexpr int64_t first_capacity_frames = int64_t{1} << 16;

// Sets the block's size to `frames` (larger or smaller); false when that fails, the block and
// its words unchanged.
bool resize_words(flac_words& w, int64_t frames)
{
    const int64_t bytes = frames * w.channels * static_cast<int64_t>(sizeof(int32_t));
    if (bytes > w.most_bytes)
        return false;
    void* block = std::realloc(w.words.get(), static_cast<size_t>(bytes));
    if (!block)
        return false;
    (void)w.words.release();
    w.words.reset(static_cast<int32_t*>(block));
    w.capacity = frames;
    return true;
}

// Makes room for `needed` frames: doubling, but never past what the stream could still hold.
bool grow_target(render_target& t, int64_t needed)
{
    if (!t.grown)
        return false;
    int64_t frames = std::max(needed, std::min(t.most_frames, std::max(2 * t.capacity, first_capacity_frames)));
    if (!resize_words(*t.grown, frames))
        return false;
    t.out = reinterpret_cast<uint8_t*>(t.grown->words.get());
    t.capacity = frames;
    return true;
}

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

progress_meter make_meter(const load_progress* progress, bool by_bytes, int64_t origin, int64_t total)
{
    progress_meter m;
    if (progress && progress->report)
        m.progress = progress;
    m.by_bytes = by_bytes;
    m.origin = origin;
    m.total = total;
    m.step = std::max<int64_t>(total / 100, 1);
    m.next = m.step;
    return m;
}

// The decode has reached byte `offset` of the stream with `done` frames stored.
void meter_update(progress_meter& m, int64_t offset, int64_t done)
{
    if (!m.progress)
        return;
    int64_t at = m.by_bytes ? offset - m.origin : done;
    if (at >= m.next || at >= m.total) {
        m.progress->report(m.progress->context, at, m.total);
        m.next = at + m.step;
    }
}

void meter_finish(const progress_meter& m, int64_t offset, int64_t done)
{
    if (!m.progress)
        return;
    int64_t at = m.by_bytes ? offset - m.origin : done;
    if (at < m.total)
        m.progress->report(m.progress->context, at, at);  // the end of what there is
}

enum class render_end { complete, failed, no_memory, more };  // more: frames are left to decode

// What one decoding thread works in: a frame's channels and its own reader.
struct frame_scratch {
    std::unique_ptr<int32_t[]> samples;
    std::unique_ptr<int64_t[]> side33;
    std::unique_ptr<flac_bits> bits;
    int32_t* chan[max_channels] = {};
};

bool make_scratch(frame_scratch& s, const flac_reader& flac)
{
    size_t block = static_cast<size_t>(flac.max_block_size);
    s.samples.reset(new (std::nothrow) int32_t[block * static_cast<size_t>(flac.channels)]);
    s.side33.reset(flac.channels == 2 ? new (std::nothrow) int64_t[block] : nullptr);
    s.bits.reset(new (std::nothrow) flac_bits);
    if (!s.samples || (flac.channels == 2 && !s.side33) || !s.bits)
        return false;
    for (int c = 0; c < flac.channels; c++)
        s.chan[c] = s.samples.get() + static_cast<size_t>(c) * block;
    return true;
}

enum class frame_status : uint8_t { ok, stream_end, cut_short, failed };

struct frame_outcome {
    frame_status status = frame_status::failed;
    bool damaged = false;  // its CRC-16 or header CRC-8 did not match
    int block_size = 0;
};

// Reads the frame at the reader's next byte boundary into s.chan. cut_short when the header or
// the frame needs bytes past the end of the stream.
frame_outcome read_frame(const flac_reader& flac, frame_scratch& s)
{
    flac_bits& b = *s.bits;
    frame_outcome f;
    size_t avail = flac_bits_frame_begin(b, flac_max_header_bytes);
    if (avail == 0) {
        f.status = frame_status::stream_end;
        return f;
    }
    frame_header h;
    header_parse parsed = parse_frame_header(b.buf + b.pos, avail, flac, h);
    if (parsed != header_parse::ok) {
        f.status = parsed == header_parse::cut_short ? frame_status::cut_short : frame_status::failed;
        return f;
    }
    b.pos += h.bytes;
    bool decoded = decode_frame(b, h, flac.channels, s.chan, s.side33.get());
    flac_bits_align(b);
    flac_bits_read(b, 16);  // the frame's CRC-16, folded in below
    if (b.overrun) {
        f.status = frame_status::cut_short;
        return f;
    }
    if (!decoded)
        return f;
    f.status = frame_status::ok;
    f.damaged = flac_bits_frame_crc(b) != 0 || !h.crc8_ok;
    f.block_size = h.block_size;
    return f;
}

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

// Decodes frames one after another from job.offset: until `total` are stored or the stream ends
// (complete; a stream that ends inside a frame, as a recorder stopped mid-write leaves it, keeps
// its complete frames and counts the incomplete one as damaged), or, with `more`, as soon as a
// frame ends at or past byte `until`. no_memory when a growing target cannot hold the next frame.
render_end decode_in_order(render_job& job, frame_scratch& s, int64_t until)
{
    flac_reader& flac = *job.flac;
    flac_bits& b = *s.bits;
    flac_bits_start(b, flac.src, job.offset);
    while (job.done < job.total) {
        frame_outcome f = read_frame(flac, s);
        if (f.status != frame_status::ok) {
            job.offset = flac_bits_offset(b);
            if (f.status == frame_status::failed)
                return render_end::failed;
            if (f.status == frame_status::cut_short)
                flac.damaged_frames++;
            return render_end::complete;
        }
        if (f.damaged)
            flac.damaged_frames++;
        int n = static_cast<int>(std::min<int64_t>(f.block_size, job.total - job.done));
        if (job.done + n > job.target->capacity && !grow_target(*job.target, job.done + n))
            return render_end::no_memory;
        store_frames(*job.target, s.chan, flac.channels, job.done, n);
        job.done += n;
        job.offset = flac_bits_offset(b);
        meter_update(*job.meter, job.offset, job.done);
        if (job.offset >= until)
            return render_end::more;
    }
    return render_end::complete;
}

// ---- Decoding on every core ----
//
// A frame can only be found for certain by decoding the one before it, since sync codes and
// headers with a matching CRC-8 also turn up inside frame data. So the decode goes in batches:
// from a frame start known for certain, a scan of the bytes ahead takes every sync code with a
// valid header as the start of the next frame, which also gives each frame's place in the
// output (from the block sizes in those headers). Threads decode the frames of a batch at once,
// and each frame is checked to end exactly where the next one was taken to start. The batch is
// kept up to the first frame that does not: that frame is right (its start was), the ones after
// it are redone. From there a stretch as long as the work thrown away is decoded in order, and
// the next batch plans only a few times the frames the last one kept, so a stream full of false
// syncs costs a small multiple of the work of decoding it in order, never more.

constexpr int64_t batch_bytes = int64_t{4} << 20;   // stream bytes a batch looks ahead
constexpr int max_batch_frames = 16384;
constexpr int min_batch_frames = 16;
constexpr int64_t scan_window_bytes = int64_t{1} << 20;  // read at a time from a file to scan
constexpr int64_t min_shared_bytes = int64_t{32} << 10;  // a shorter batch is not worth waking threads for

// A place where a frame may start: a sync code and a header that is valid for this stream and
// whose CRC-8 matches. (This and the records below are left uninitialised until used, so their
// arrays cost no memory beyond what a batch uses.)
struct frame_candidate {
    int64_t offset;
    int32_t block_size;
};

struct planned_frame {
    int64_t start;       // byte offset of its header
    int64_t next;        // where it must end for the next planned frame to be right; -1: last
    int64_t first;       // its first output frame
    int32_t count;       // output frames it stores
    int32_t block_size;  // as its header was read by the scan
};

// How a planned frame turned out.
enum : uint8_t {
    frame_pending,    // not decoded (the batch stopped before it)
    frame_in_place,   // decoded, stored and ending where it should
    frame_elsewhere,  // decoded and stored, but ending elsewhere: the next planned start was wrong
    frame_cut_short,  // it needs bytes past the end of the stream
    frame_failed,     // not a frame this stream can hold
    frame_redo,       // its header read differently from the scan's (the file changed)
};

// The rest of how it turned out, set before its state.
struct frame_report {
    bool damaged;
    int64_t end;  // byte offset after it (after the decode stopped, when it did not decode)
};

// Threads that take part in each batch, started once per render and kept waiting between batches.
struct decode_pool {
    std::mutex lock;
    std::condition_variable wake;      // a new batch, or stopping
    std::condition_variable finished;  // the last thread of a batch is done
    std::vector<std::thread> threads;
    uint64_t round = 0;
    int running = 0;
    bool stopping = false;
};

struct parallel_render {
    render_job* job = nullptr;
    std::unique_ptr<frame_scratch[]> scratch;  // the calling thread's, then one per pool thread
    decode_pool pool;

    // Candidates found ahead of the decode, cands[cand_first .. cand_count) in stream order.
    std::unique_ptr<frame_candidate[]> cands;
    int cand_first = 0;
    int cand_count = 0;
    int64_t scanned_to = 0;  // every start before this has been looked at
    std::unique_ptr<uint8_t[]> window;  // a file's bytes being scanned

    std::unique_ptr<planned_frame[]> plan;
    std::unique_ptr<std::atomic<uint8_t>[]> states;  // per planned frame
    std::unique_ptr<frame_report[]> reports;
    int planned = 0;
    // Frames the next batch may plan: a few times what the last batch kept when it was cut short
    // (so planning costs no more than a few times the frames kept), doubled after a whole batch.
    int batch_limit = max_batch_frames;
    int chunk_frames = 1;             // frames a thread takes at a time
    std::atomic<int> next_chunk{0};
    std::atomic<int> stop_at{0};      // frames after this one need not be decoded
    int watermark = 0;                // frames of the batch the meter has been told about
};

void lower_to(std::atomic<int>& value, int bound)
{
    int seen = value.load(std::memory_order_relaxed);
    while (bound < seen && !value.compare_exchange_weak(seen, bound, std::memory_order_relaxed)) {
    }
}

// Tells the meter about the frames of the batch decoded in place so far, in order.
void advance_meter(parallel_render& pr)
{
    while (pr.watermark < pr.planned &&
           pr.states[pr.watermark].load(std::memory_order_acquire) == frame_in_place) {
        const planned_frame& p = pr.plan[pr.watermark];
        meter_update(*pr.job->meter, pr.reports[pr.watermark].end, p.first + p.count);
        pr.watermark++;
    }
}

// One participant's share of a batch: runs of consecutive frames taken in turn, each frame
// decoded and stored where the plan puts it.
void decode_chunks(parallel_render& pr, int participant)
{
    const render_job& job = *pr.job;
    const flac_reader& flac = *job.flac;
    frame_scratch& s = pr.scratch[participant];
    for (;;) {
        int from = pr.next_chunk.fetch_add(1, std::memory_order_relaxed) * pr.chunk_frames;
        if (from >= pr.planned || from > pr.stop_at.load(std::memory_order_relaxed))
            return;
        int to = std::min(pr.planned, from + pr.chunk_frames);
        for (int j = from; j < to && j <= pr.stop_at.load(std::memory_order_relaxed); j++) {
            const planned_frame& p = pr.plan[j];
            if (j == from)
                flac_bits_start(*s.bits, flac.src, p.start);  // later frames follow on from the one before
            frame_outcome f = read_frame(flac, s);
            frame_report& r = pr.reports[j];
            r.end = flac_bits_offset(*s.bits);
            r.damaged = f.damaged;
            uint8_t state = frame_redo;
            if (f.status == frame_status::ok && f.block_size == p.block_size) {
                store_frames(*job.target, s.chan, flac.channels, p.first, p.count);
                state = p.next < 0 || r.end == p.next ? frame_in_place : frame_elsewhere;
            } else if (f.status == frame_status::cut_short) {
                state = frame_cut_short;
            } else if (f.status == frame_status::failed) {
                state = frame_failed;
            }
            pr.states[j].store(state, std::memory_order_release);
            if (state != frame_in_place) {
                lower_to(pr.stop_at, j);
                break;
            }
            if (participant == 0)
                advance_meter(pr);
        }
    }
}

void pool_thread(parallel_render* pr, int participant)
{
    decode_pool& pool = pr->pool;
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(pool.lock);
    for (;;) {
        pool.wake.wait(hold, [&] { return pool.stopping || pool.round != seen; });
        if (pool.stopping)
            return;
        seen = pool.round;
        hold.unlock();
        decode_chunks(*pr, participant);
        hold.lock();
        if (--pool.running == 0)
            pool.finished.notify_one();
    }
}

// Starts the pool's threads, as many as there are scratch areas for (fewer when one cannot be
// made or started).
void start_pool(parallel_render& pr, int wanted)
{
    for (int i = 1; i < wanted; i++) {
        if (!make_scratch(pr.scratch[i], *pr.job->flac))
            break;
        try {
            pr.pool.threads.emplace_back(pool_thread, &pr, i);
        } catch (...) {
            break;
        }
    }
}

void stop_pool(parallel_render& pr)
{
    {
        std::lock_guard<std::mutex> hold(pr.pool.lock);
        pr.pool.stopping = true;
    }
    pr.pool.wake.notify_all();
    for (std::thread& thread : pr.pool.threads)
        thread.join();
}

// Adds the candidates among starts [from, to) of `bytes` (which holds stream bytes from `from`
// to `from + readable`); false when the list filled up first, `from` then being where to go on.
bool scan_bytes(parallel_render& pr, const uint8_t* bytes, int64_t& from, int64_t to, int64_t readable)
{
    const flac_reader& flac = *pr.job->flac;
    const int64_t base = from;
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + (to - base);
    while (p < end) {
        p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
        if (!p)
            break;
        int64_t at = base + (p - bytes);
        frame_header h;
        if (parse_frame_header(p, static_cast<size_t>(readable - (p - bytes)), flac, h) == header_parse::ok &&
            h.crc8_ok) {
            if (pr.cand_count == max_batch_frames + 1) {
                from = at;
                return false;
            }
            pr.cands[pr.cand_count++] = {at, h.block_size};
        }
        p++;
    }
    from = to;
    return true;
}

// Looks for candidates up to byte `horizon`, as far as the list has room.
void scan_ahead(parallel_render& pr, int64_t horizon)
{
    const byte_source& src = pr.job->flac->src;
    // Drop what the decode has passed; the rest moves to the front when the list is full.
    while (pr.cand_first < pr.cand_count && pr.cands[pr.cand_first].offset <= pr.job->offset)
        pr.cand_first++;
    if (pr.cand_count == max_batch_frames + 1 && pr.cand_first > 0) {
        std::copy(pr.cands.get() + pr.cand_first, pr.cands.get() + pr.cand_count, pr.cands.get());
        pr.cand_count -= pr.cand_first;
        pr.cand_first = 0;
    }
    int64_t from = std::max(pr.scanned_to, pr.job->offset + 1);
    while (from < horizon) {
        bool room;
        if (src.bytes) {
            room = scan_bytes(pr, src.bytes + from, from, horizon, src.size - from);
        } else {
            // A header starting in the window may run on for up to 15 bytes past it.
            int64_t to = std::min(horizon, from + scan_window_bytes);
            size_t want = static_cast<size_t>(to - from) + flac_max_header_bytes - 1;
            size_t got = source_read(src, from, pr.window.get(), want);
            if (got == 0)
                break;
            room = scan_bytes(pr, pr.window.get(), from, std::min(to, from + static_cast<int64_t>(got)),
                              static_cast<int64_t>(got));
        }
        if (!room)
            break;
    }
    pr.scanned_to = std::max(pr.scanned_to, std::min(from, src.size));
}

bool worth_sharing(const parallel_render& pr)
{
    return pr.planned > 1 && pr.plan[pr.planned - 1].start - pr.plan[0].start >= min_shared_bytes;
}

// Decodes the planned frames on every participant and returns once all are done.
void run_batch(parallel_render& pr)
{
    for (int j = 0; j < pr.planned; j++)
        pr.states[j].store(frame_pending, std::memory_order_relaxed);
    pr.next_chunk.store(0, std::memory_order_relaxed);
    pr.stop_at.store(pr.planned, std::memory_order_relaxed);
    pr.watermark = 0;
    int helpers = static_cast<int>(pr.pool.threads.size());
    pr.chunk_frames = std::clamp(pr.planned / (16 * (helpers + 1)), 1, 64);
    if (helpers == 0 || pr.planned <= pr.chunk_frames || !worth_sharing(pr)) {
        decode_chunks(pr, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(pr.pool.lock);
        pr.pool.running = helpers;
        pr.pool.round++;
    }
    pr.pool.wake.notify_all();
    // While the pool starts on the frames, this thread scans on for the next batch, which then
    // finds its candidates ready.
    const planned_frame& last = pr.plan[pr.planned - 1];
    if (last.next > 0)
        scan_ahead(pr, std::min(pr.job->flac->src.size, last.next + batch_bytes));
    decode_chunks(pr, 0);
    std::unique_lock<std::mutex> hold(pr.pool.lock);
    pr.pool.finished.wait(hold, [&] { return pr.pool.running == 0; });
}

// Plans the next batch from the frame start known for certain: its frames, where each starts and
// must end, and where its samples go; the growing block is made room for them, by one step at
// most, so what it holds never runs far ahead of the frames decoded. Returns how many frames
// it plans: 0 when the next frame is best decoded in order (its header does not read as a
// valid one, where it ends is not known yet, or there is no room for it).
int plan_batch(parallel_render& pr)
{
    render_job& job = *pr.job;
    const flac_reader& flac = *job.flac;
    uint8_t head[flac_max_header_bytes];
    size_t got = source_read(flac.src, job.offset, head, sizeof head);
    frame_header h;
    if (parse_frame_header(head, got, flac, h) != header_parse::ok)
        return 0;
    scan_ahead(pr, std::min(flac.src.size, job.offset + batch_bytes));

    int64_t start = job.offset;
    int32_t block = h.block_size;
    int64_t first = job.done;
    int next_cand = pr.cand_first;
    bool grew = false;
    int n = 0;
    while (n < pr.batch_limit) {
        int32_t count = static_cast<int32_t>(std::min<int64_t>(block, job.total - first));
        bool last = first + count >= job.total;
        int64_t next = -1;
        int32_t next_block = 0;
        if (!last) {
            if (next_cand < pr.cand_count) {
                next = pr.cands[next_cand].offset;
                next_block = pr.cands[next_cand].block_size;
            } else if (pr.scanned_to >= flac.src.size) {
                next = flac.src.size;  // no frame after it: it should end the stream
            } else {
                break;  // where it ends is beyond what has been scanned
            }
        }
        if (first + count > job.target->capacity) {
            if (grew || !grow_target(*job.target, first + count))
                break;
            grew = true;
        }
        pr.plan[n++] = {start, next, first, count, block};
        if (last || next == flac.src.size || next - job.offset >= batch_bytes)
            break;
        start = next;
        block = next_block;
        first += count;
        next_cand++;
    }
    return n;
}

// After a batch: takes its frames in order up to the first one not in place. `more` with
// job.offset the next frame's start; with `redo_bytes` > 0 when the frames after a wrong start
// were thrown away (that much decode work) and should be followed by a stretch in order.
render_end settle_batch(parallel_render& pr, int64_t& redo_bytes)
{
    render_job& job = *pr.job;
    redo_bytes = 0;
    for (int j = 0; j < pr.planned; j++) {
        const planned_frame& p = pr.plan[j];
        const frame_report& r = pr.reports[j];
        uint8_t state = pr.states[j].load(std::memory_order_relaxed);
        if (state == frame_in_place || state == frame_elsewhere) {
            if (r.damaged)
                job.flac->damaged_frames++;
            job.done = p.first + p.count;
            job.offset = r.end;
            if (j >= pr.watermark)
                meter_update(*job.meter, job.offset, job.done);
            if (state == frame_in_place)
                continue;
        } else if (state == frame_cut_short) {
            job.flac->damaged_frames++;
            job.offset = r.end;
            return render_end::complete;
        } else if (state == frame_failed) {
            return render_end::failed;
        } else {
            job.offset = p.start;  // decoded in order from here instead
        }
        for (int k = j + 1; k < pr.planned; k++)
            if (pr.states[k].load(std::memory_order_relaxed) != frame_pending)
                redo_bytes += pr.reports[k].end - pr.plan[k].start;
        redo_bytes = std::max<int64_t>(redo_bytes, 1);
        pr.batch_limit = std::clamp(4 * (j + 1), min_batch_frames, max_batch_frames);
        return render_end::more;
    }
    pr.batch_limit = std::min(max_batch_frames, 2 * pr.batch_limit);
    return render_end::more;
}

render_end decode_parallel(render_job& job, int workers)
{
    parallel_render pr;
    pr.job = &job;
    pr.scratch.reset(new (std::nothrow) frame_scratch[static_cast<size_t>(workers)]);
    if (!pr.scratch || !make_scratch(pr.scratch[0], *job.flac))
        return render_end::failed;
    pr.cands.reset(new (std::nothrow) frame_candidate[max_batch_frames + 1]);
    pr.plan.reset(new (std::nothrow) planned_frame[max_batch_frames]);
    pr.states.reset(new (std::nothrow) std::atomic<uint8_t>[max_batch_frames]);
    pr.reports.reset(new (std::nothrow) frame_report[max_batch_frames]);
    if (!job.flac->src.bytes)
        pr.window.reset(new (std::nothrow) uint8_t[scan_window_bytes + flac_max_header_bytes]);
    if (!pr.cands || !pr.plan || !pr.states || !pr.reports || (!job.flac->src.bytes && !pr.window))
        return decode_in_order(job, pr.scratch[0], INT64_MAX);
    bool pool_started = false;
    render_end end = render_end::complete;
    while (job.done < job.total) {
        pr.planned = plan_batch(pr);
        if (pr.planned == 0) {
            end = decode_in_order(job, pr.scratch[0], job.offset + 1);  // one frame
            if (end != render_end::more)
                break;
            continue;
        }
        if (!pool_started && worth_sharing(pr)) {
            start_pool(pr, workers);
            pool_started = true;
        }
        run_batch(pr);
        int64_t redo_bytes = 0;
        end = settle_batch(pr, redo_bytes);
        if (end != render_end::more)
            break;
        if (redo_bytes > 0) {
            end = decode_in_order(job, pr.scratch[0], job.offset + redo_bytes);
            if (end != render_end::more)
                break;
        }
        end = render_end::complete;
    }
    if (pool_started)
        stop_pool(pr);
    return end == render_end::more ? render_end::complete : end;
}

constexpr int most_workers = 64;

int resolve_workers(int workers)
{
    if (workers <= 0)
        workers = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(workers, 1, most_workers);
}

// Decodes frames until `total` are stored, counting them in `done`; complete also for a stream
// that ends before `total`. no_memory when a growing target cannot hold the next frame.
render_end render_frames(flac_reader& flac, render_target& target, int64_t total, progress_meter& meter,
                         int64_t& done, int workers)
{
    render_job job;
    job.flac = &flac;
    job.target = &target;
    job.meter = &meter;
    job.total = total;
    job.offset = flac.first_frame;
    render_end end;
    if (workers <= 1) {
        frame_scratch s;
        end = make_scratch(s, flac) ? decode_in_order(job, s, INT64_MAX) : render_end::failed;
    } else {
        end = decode_parallel(job, workers);
    }
    done = job.done;
    if (end == render_end::complete)
        meter_finish(meter, job.offset, job.done);
    return end;
}

// The most frames the stream's bytes after the metadata could hold: a frame takes at least a
// 6-byte header, a byte of subframe header per channel and a 2-byte CRC, and holds at most the
// maximum block size.
int64_t most_frames_in_stream(const flac_reader& flac)
{
    int64_t bytes = std::max<int64_t>(flac.src.size - flac.first_frame, 0);
    return bytes / (8 + flac.channels) * flac.max_block_size;
}

}  // namespace

int64_t flac_open(flac_reader& flac, byte_source src, int32_t* rate, int32_t* bytes_per_sample,
                  int32_t* channels)
{
    flac = flac_reader{};
    uint8_t magic[sizeof flac_magic];
    if (source_read(src, 0, magic, sizeof magic) != sizeof magic ||
        std::memcmp(magic, flac_magic, sizeof magic) != 0) {
        source_close(src);
        return -1;
    }
    int64_t offset = sizeof flac_magic;
    bool have_info = false;
    for (;;) {
        uint8_t head[metadata_header_bytes];
        if (source_read(src, offset, head, sizeof head) != sizeof head)
            break;
        int type = head[0] & 0x7F;
        uint32_t length = load_be(head + 1, 3);
        offset += static_cast<int64_t>(metadata_header_bytes);
        if ((type == metadata_streaminfo) == have_info)  // STREAMINFO first, and only once
            break;
        if (type == metadata_streaminfo) {
            uint8_t info[streaminfo_bytes];
            if (length < streaminfo_bytes || source_read(src, offset, info, sizeof info) != sizeof info)
                break;
            flac.max_block_size = static_cast<int32_t>(load_be(info + 2, 2));
            uint64_t packed = static_cast<uint64_t>(load_be(info + 10, 4)) << 32 | load_be(info + 14, 4);
            flac.sample_rate = static_cast<int32_t>(packed >> 44);
            flac.channels = static_cast<int32_t>((packed >> 41) & 7) + 1;
            flac.bits_per_sample = static_cast<int32_t>((packed >> 36) & 31) + 1;
            flac.total_samples = static_cast<int64_t>(packed & ((uint64_t{1} << 36) - 1));
            have_info = true;
        }
        offset += length;
        if (offset > src.size)
            break;
        if (head[0] & metadata_last_flag) {
            flac.first_frame = offset;
            break;
        }
    }
    if (flac.first_frame == 0 || flac.sample_rate == 0 || flac.max_block_size == 0) {
        source_close(src);
        flac = flac_reader{};
        return -1;
    }
    flac.src = src;
    if (rate)
        *rate = flac.sample_rate;
    if (bytes_per_sample)
        *bytes_per_sample = (flac.bits_per_sample + 7) >> 3;
    if (channels)
        *channels = flac.channels;
    return flac.total_samples;
}

int flac_render(flac_reader& flac, void* out, int64_t total, int out_bytes, int out_channels,
                const load_progress* progress, int workers)
{
    int result = -1;
    bool opened = flac.max_block_size > 0 && flac.channels > 0;
    bool valid = total >= 0 && out_bytes >= 1 && out_bytes <= 4 && out_channels >= 1 && (out || total == 0);
    if (opened && valid) {
        render_target target;
        target.out = static_cast<uint8_t*>(out);
        target.out_bytes = out_bytes;
        target.out_channels = out_channels;
        target.shift = 32 - 8 * ((flac.bits_per_sample + 7) >> 3);
        target.capacity = total;
        progress_meter meter = make_meter(progress, false, 0, total);
        int64_t stored = 0;
        if (total == 0 || render_frames(flac, target, total, meter, stored, resolve_workers(workers)) == render_end::complete) {
            flac.rendered = stored;
            result = 0;
        }
    }
    source_close(flac.src);
    return result;
}

int flac_render_words(flac_reader& flac, flac_words& out, int64_t limit, const load_progress* progress, int workers)
{
    const int64_t most_bytes = out.most_bytes;
    out = flac_words{};
    out.most_bytes = most_bytes;
    int result = -1;
    if (flac.max_block_size > 0 && flac.channels > 0 && limit >= 0) {
        out.channels = flac.channels;
        const int64_t total = flac.total_samples > 0 ? std::min(limit, flac.total_samples) : limit;
        render_target target;
        target.out_bytes = 4;
        target.out_channels = flac.channels;
        target.shift = 32 - 8 * ((flac.bits_per_sample + 7) >> 3);
        target.grown = &out;
        target.most_frames = std::min(total, most_frames_in_stream(flac));
        progress_meter meter = make_meter(progress, true, flac.first_frame, flac.src.size - flac.first_frame);
        int64_t stored = 0;
        render_end end = render_frames(flac, target, total, meter, stored, resolve_workers(workers));
        result = end == render_end::complete ? 0 : end == render_end::failed ? -1 : flac_render_out_of_memory;
        // Only what decoded is kept; a trim that fails keeps the larger block.
        out.frames = stored;
        flac.rendered = stored;
        if (stored == 0) {
            out.words.reset();
            out.capacity = 0;
        } else if (stored < out.capacity) {
            resize_words(out, stored);
        }
    }
    source_close(flac.src);
    return result;
}
