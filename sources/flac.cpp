#include "sources/flac.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sources/flac_bits.h"
#include "sources/flac_frames.h"
#include "sources/flac_subframe.h"
#include "sources/sample_word.h"

namespace flac_internal {

constexpr uint8_t flac_magic[4] = {'f', 'L', 'a', 'C'};
constexpr size_t metadata_header_bytes = 4;  // last-block flag and type, 24-bit length
constexpr int metadata_streaminfo = 0;
constexpr size_t streaminfo_bytes = 34;
constexpr uint8_t metadata_last_flag = 0x80;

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
    flac_lpc_later later[max_channels];
    for (int c = 0; c < channels; c++) {
        bool ok = c != side   ? flac_read_subframe_later(b, chan[c], h.block_size, h.bps, later[c])
                  : wide_side ? flac_read_subframe(b, side33, h.block_size, h.bps + 1)
                              : flac_read_subframe_later(b, chan[c], h.block_size, h.bps + 1, later[c]);
        if (!ok)
            return false;
    }
    flac_finish_later(chan, later, channels, h.block_size);
    if (wide_side)
        decorrelate(h.assignment, chan[0], chan[1], side33, h.block_size);
    else if (side >= 0)
        decorrelate(h.assignment, chan[0], chan[1], chan[side], h.block_size);
    return true;
}

// Sample words of all C channels, a frame at a time, so the output is written in order. Two
// channels, or four and eight, go four frames at a time through a transpose in vector registers;
// the output is the same words.
template <int C>
void store_words(uint8_t* out, const int32_t* const* chan, int shift, int n)
{
    int i = 0;
#if defined(__SSE2__)
    if constexpr (C == 2) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        for (; i + 4 <= n; i += 4, out += 4 * C * sizeof(uint32_t)) {
            __m128i a = _mm_sll_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chan[0] + i)), count);
            __m128i b = _mm_sll_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chan[1] + i)), count);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(a, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi32(a, b));
        }
    } else if constexpr (C % 4 == 0) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        for (; i + 4 <= n; i += 4, out += 4 * C * sizeof(uint32_t)) {
            for (int g = 0; g < C; g += 4) {
                __m128i v[4];
                for (int c = 0; c < 4; c++)
                    v[c] = _mm_sll_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chan[g + c] + i)), count);
                __m128i lo01 = _mm_unpacklo_epi32(v[0], v[1]), hi01 = _mm_unpackhi_epi32(v[0], v[1]);
                __m128i lo23 = _mm_unpacklo_epi32(v[2], v[3]), hi23 = _mm_unpackhi_epi32(v[2], v[3]);
                const __m128i frame[4] = {_mm_unpacklo_epi64(lo01, lo23), _mm_unpackhi_epi64(lo01, lo23),
                                          _mm_unpacklo_epi64(hi01, hi23), _mm_unpackhi_epi64(hi01, hi23)};
                for (int f = 0; f < 4; f++)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (f * C + g) * sizeof(uint32_t)), frame[f]);
            }
        }
    }
#endif
    for (; i < n; i++, out += C * sizeof(uint32_t)) {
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

}  // namespace flac_internal

using namespace flac_internal;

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
