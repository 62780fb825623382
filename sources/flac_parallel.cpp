// FLAC frames decoded on every core, with the single-thread decoder's results.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dsp/work_pool.h"
#include "sources/flac_frames.h"

namespace flac_internal {
namespace {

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

struct parallel_render {
    render_job* job = nullptr;
    std::unique_ptr<frame_scratch[]> scratch;  // the calling thread's, then one per pool thread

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

    // Threads that take part in each batch, started once per render; last, so they are joined
    // before anything they use is freed.
    work_pool_ptr pool;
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

// Makes a scratch area for each of up to `wanted` - 1 more threads and starts as many (fewer
// when one cannot be made or started).
void start_pool(parallel_render& pr, int wanted)
{
    int helpers = 0;
    while (helpers + 1 < wanted && make_scratch(pr.scratch[helpers + 1], *pr.job->flac))
        helpers++;
    pr.pool = work_pool_start(helpers);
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

// One participant's part of a batch. While the pool starts on the frames, the calling thread
// first scans on for the next batch, which then finds its candidates ready.
void share_batch(void* context, int32_t participant)
{
    parallel_render& pr = *static_cast<parallel_render*>(context);
    if (participant == 0) {
        const planned_frame& last = pr.plan[pr.planned - 1];
        if (last.next > 0)
            scan_ahead(pr, std::min(pr.job->flac->src.size, last.next + batch_bytes));
    }
    decode_chunks(pr, participant);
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
    int helpers = work_pool_workers(pr.pool.get());
    pr.chunk_frames = std::clamp(pr.planned / (16 * (helpers + 1)), 1, 64);
    if (helpers == 0 || pr.planned <= pr.chunk_frames || !worth_sharing(pr)) {
        decode_chunks(pr, 0);
        return;
    }
    work_pool_run(pr.pool.get(), share_batch, &pr);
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

}  // namespace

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
    return end == render_end::more ? render_end::complete : end;
}

}  // namespace flac_internal
