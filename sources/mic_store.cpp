#include "sources/mic_store.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/file_access.h"
#include "platform/memory.h"
#include "sources/utf8_path.h"
#include "sources/wav.h"

constexpr size_t mic_store_fetch_bytes = 1 << 20;
// Bytes per read of the build, the scatter's tile (see scatter_fixed): small enough to stay in the
// processor's cache, large enough that each of 449 mics' parts of it is over a kilobyte.
constexpr int64_t mic_store_read_bytes = 512 << 10;

mic_store::~mic_store()
{
    cancel.store(true, std::memory_order_relaxed);
    if (worker.joinable())
        worker.join();
    file_close(scratch);
    source_close(src);
}

int64_t mic_store_memory_budget(const mic_store_settings& settings)
{
    if (settings.memory_budget >= 0)
        return settings.memory_budget;
    return physical_memory_bytes() / 4;
}

int64_t mic_store_bytes(const wav_reader& wav, int32_t mics)
{
    return int64_t{wav.num_samples} * std::clamp(mics, 0, wav.wav_channels) * wav.bytes_per_sample;
}

// A scratch file in the settings' folder when it has room for `bytes` and the reserve.
static platform_file* open_scratch_for(const mic_store_settings& settings, int64_t bytes)
{
    std::error_code error;
    const std::filesystem::path folder = settings.scratch_folder.empty() ? std::filesystem::temp_directory_path(error)
                                                                         : path_from_utf8(settings.scratch_folder);
    if (error)
        return nullptr;
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    if (error || space.available < static_cast<uintmax_t>(bytes) + mic_store_scratch_reserve)
        return nullptr;
    return file_open_scratch(path_to_utf8(folder).c_str());
}

std::unique_ptr<mic_store> mic_store_create(const wav_reader& wav, const std::string& path, int32_t mics,
                                            const mic_store_settings& settings)
{
    mics = std::min(mics, wav.wav_channels);
    const int64_t frame_bytes = int64_t{wav.bytes_per_sample} * wav.wav_channels;
    if (!settings.enabled || mics <= 0 || wav.num_samples <= 0 || !wav.src.file || wav.num_samples * frame_bytes < settings.min_data_bytes)
        return nullptr;
    auto store = std::make_unique<mic_store>();
    store->mics = mics;
    store->channels = wav.wav_channels;
    store->bytes_per_sample = wav.bytes_per_sample;
    store->num_samples = wav.num_samples;
    store->data_offset = wav.data_offset;
    // Its own handle, so the worker shares no reader state with the fetching thread; a file
    // that changed since it was opened is left alone.
    if (!source_open_file(store->src, path.c_str()) || store->src.size != wav.src.size)
        return nullptr;

    const int64_t bytes = mic_store_bytes(wav, mics);
    if (bytes <= mic_store_memory_budget(settings))
        store->memory.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
    if (!store->memory) {
        if (!settings.allow_scratch_file || !(store->scratch = open_scratch_for(settings, bytes)))
            return nullptr;
        store->place = mic_store_place::scratch_file;
        store->fetch_bytes.resize(mic_store_fetch_bytes);
    }
    store->block_frames = std::clamp<int64_t>(settings.block_bytes / frame_bytes, 1, store->num_samples);
    store->read_frames = std::clamp<int64_t>(mic_store_read_bytes / frame_bytes, 1, store->block_frames);
    store->block.resize(static_cast<size_t>(store->read_frames * frame_bytes));
    if (store->place == mic_store_place::scratch_file)
        store->runs.resize(static_cast<size_t>(store->block_frames * mics * wav.bytes_per_sample));
    store->worker_wanted = settings.start_worker;
    return store;
}

mic_store_state mic_store_status(const mic_store& store)
{
    return static_cast<mic_store_state>(store.state.load(std::memory_order_acquire));
}

#ifdef __SSE2__
// Eight frames of eight 16-bit mics (16 bytes of each frame) to the mics' runs: a transpose in
// registers, eight loads and stores of 16 bytes where the samples one by one take 64 of each.
static void transpose_16bit(const uint8_t* from, int64_t frame_bytes, uint8_t* to, int64_t mic_stride)
{
    __m128i r[8];
    for (int k = 0; k < 8; k++)
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k * frame_bytes));
    // Each mic's samples of frames 0-1, 2-3, ... side by side, then of 0-3 and 4-7, then of 0-7.
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b[8] = {_mm_unpacklo_epi32(a0, a2), _mm_unpackhi_epi32(a0, a2), _mm_unpacklo_epi32(a1, a3),
                          _mm_unpackhi_epi32(a1, a3), _mm_unpacklo_epi32(a4, a6), _mm_unpackhi_epi32(a4, a6),
                          _mm_unpacklo_epi32(a5, a7), _mm_unpackhi_epi32(a5, a7)};
    for (int k = 0; k < 4; k++) {  // b[k] holds mics 2k and 2k + 1 of frames 0-3, b[k + 4] of 4-7
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * k * mic_stride), _mm_unpacklo_epi64(b[k], b[k + 4]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + (2 * k + 1) * mic_stride), _mm_unpackhi_epi64(b[k], b[k + 4]));
    }
}

// Four frames of four 32-bit mics, likewise.
static void transpose_32bit(const uint8_t* from, int64_t frame_bytes, uint8_t* to, int64_t mic_stride)
{
    __m128i r[4];
    for (int k = 0; k < 4; k++)
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k * frame_bytes));
    const __m128i a0 = _mm_unpacklo_epi32(r[0], r[1]), a1 = _mm_unpackhi_epi32(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi32(r[2], r[3]), a3 = _mm_unpackhi_epi32(r[2], r[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi64(a0, a2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + mic_stride), _mm_unpackhi_epi64(a0, a2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * mic_stride), _mm_unpacklo_epi64(a1, a3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * mic_stride), _mm_unpackhi_epi64(a1, a3));
}
#endif

// Frames [0, frames) of `block` (interleaved, `channels` samples of `bytes` each) to mics
// 0 .. mics - 1, mic m's run starting at dst + m x mic_stride: mic by mic (or group by group),
// the whole block each. The runs lie megabytes apart, and memory takes a few long streams of
// writes well but hundreds of short ones badly: a cache line of each mic in turn per few dozen
// frames took over twice as long. The block, one read's frames, is the tile: it stays in the
// processor's cache while every mic is taken out of it, and each mic's part goes out as one run
// of a kilobyte or more.
template <int bytes>
static void scatter_fixed(const uint8_t* block, int64_t frames, int32_t channels, int32_t mics, uint8_t* dst,
                          int64_t mic_stride)
{
    const int64_t frame_bytes = int64_t{bytes} * channels;
    int32_t m = 0;
#ifdef __SSE2__
    if constexpr (bytes == 2 || bytes == 4) {
        constexpr int group = 16 / bytes;  // mics in 16 bytes of a frame, and frames per transpose
        for (; m + group <= mics; m += group, dst += group * mic_stride) {
            const uint8_t* from = block + int64_t{m} * bytes;
            int64_t f = 0;
            for (; f + group <= frames; f += group, from += group * frame_bytes) {
                if constexpr (bytes == 2)
                    transpose_16bit(from, frame_bytes, dst + f * 2, mic_stride);
                else
                    transpose_32bit(from, frame_bytes, dst + f * 4, mic_stride);
            }
            for (; f < frames; f++, from += frame_bytes)
                for (int k = 0; k < group; k++)
                    std::memcpy(dst + k * mic_stride + f * bytes, from + k * bytes, bytes);
        }
    }
#endif
    for (; m < mics; m++, dst += mic_stride) {
        const uint8_t* from = block + int64_t{m} * bytes;
        int64_t f = 0;
        // 24-bit samples moved as 4 bytes, one move each way: the extra byte comes from the next
        // frame and lands on this mic's next sample, which the next move overwrites.
        if constexpr (bytes == 3)
            for (; f + 1 < frames; f++, from += frame_bytes)
                std::memcpy(dst + f * 3, from, 4);
        for (; f < frames; f++, from += frame_bytes)
            std::memcpy(dst + f * bytes, from, bytes);
    }
}

static void scatter(int bytes, const uint8_t* block, int64_t frames, int32_t channels, int32_t mics, uint8_t* dst,
                    int64_t mic_stride)
{
    switch (bytes) {
    case 1: scatter_fixed<1>(block, frames, channels, mics, dst, mic_stride); break;
    case 2: scatter_fixed<2>(block, frames, channels, mics, dst, mic_stride); break;
    case 3: scatter_fixed<3>(block, frames, channels, mics, dst, mic_stride); break;
    case 4: scatter_fixed<4>(block, frames, channels, mics, dst, mic_stride); break;
    case 8: scatter_fixed<8>(block, frames, channels, mics, dst, mic_stride); break;
    default: break;
    }
}

static bool finish(mic_store& store, mic_store_state state)
{
    store.state.store(static_cast<int32_t>(state), std::memory_order_release);
    return false;
}

bool mic_store_build_step(mic_store& store)
{
    if (mic_store_status(store) != mic_store_state::building)
        return false;
    if (store.cancel.load(std::memory_order_relaxed))
        return finish(store, mic_store_state::cancelled);
    // Only the building thread raises frames_ready, so its own reading needs no ordering.
    const int64_t first = store.frames_ready.load(std::memory_order_relaxed);
    if (first >= store.num_samples)
        return finish(store, mic_store_state::complete);
    const int64_t bps = store.bytes_per_sample;
    const int64_t frame_bytes = bps * store.channels;
    const int64_t frames = std::min(store.block_frames, store.num_samples - first);
    // The memory store takes the frames in place; the scratch file's runs gather in `runs` and
    // are written once per step, a run per mic.
    const int64_t mic_stride = store.memory ? store.num_samples * bps : frames * bps;
    uint8_t* dst = store.memory ? store.memory.get() + first * bps : store.runs.data();
    int64_t whole = 0;
    while (whole < frames) {
        const int64_t want = std::min(store.read_frames, frames - whole);
        const size_t got = source_read(store.src, store.data_offset + (first + whole) * frame_bytes, store.block.data(),
                                       static_cast<size_t>(want * frame_bytes));
        const int64_t read = std::min(want, static_cast<int64_t>(got) / frame_bytes);
        scatter(static_cast<int>(bps), store.block.data(), read, store.channels, store.mics, dst + whole * bps, mic_stride);
        whole += read;
        if (read < want)
            break;
    }
    if (!store.memory)
        for (int32_t m = 0; m < store.mics && whole > 0; m++) {
            const int64_t at = (int64_t{m} * store.num_samples + first) * bps;
            if (file_write_at(store.scratch, at, store.runs.data() + m * mic_stride, static_cast<size_t>(whole * bps)) !=
                static_cast<size_t>(whole * bps))
                return finish(store, mic_store_state::failed);  // a full disk: what is stored stays
        }
    store.frames_ready.store(first + whole, std::memory_order_release);
    if (whole < frames)  // the file shrank since it was opened; the file path serves the rest
        return finish(store, mic_store_state::failed);
    if (first + whole == store.num_samples)
        return finish(store, mic_store_state::complete);
    return true;
}

void mic_store_fetch(mic_store& store, wav_reader& wav, int32_t* out, int32_t count, int32_t mic, int64_t start)
{
    if (count <= 0)
        return;
    mic = std::clamp(mic, 0, wav.wav_channels - 1);
    const int64_t end = start + count;
    const int64_t ready = mic < store.mics ? store.frames_ready.load(std::memory_order_acquire) : 0;
    // Frames before 0 are zeros, [lo, hi) come from the store, [hi, end) from the file.
    const int64_t lo = std::clamp<int64_t>(0, start, end);
    int64_t hi = std::clamp<int64_t>(ready, lo, end);
    std::fill(out, out + (lo - start), 0);
    const int64_t bps = store.bytes_per_sample;
    const int64_t run = int64_t{mic} * store.num_samples * bps;
    if (store.memory) {
        wav_words_from_samples(wav, store.memory.get() + run + lo * bps, static_cast<size_t>(bps), out + (lo - start), hi - lo);
    } else {
        const int64_t per_read = static_cast<int64_t>(store.fetch_bytes.size()) / bps;
        for (int64_t f = lo; f < hi;) {
            const int64_t n = std::min(per_read, hi - f);
            const size_t got = file_read_at(store.scratch, run + f * bps, store.fetch_bytes.data(), static_cast<size_t>(n * bps));
            const int64_t whole = static_cast<int64_t>(got) / bps;
            wav_words_from_samples(wav, store.fetch_bytes.data(), static_cast<size_t>(bps), out + (f - start), whole);
            f += whole;
            if (whole < n) {
                hi = f;  // the scratch file failed to read: the recording has the samples too
                break;
            }
        }
    }
    if (hi < end)
        wav_fetch(wav, out + (hi - start), static_cast<int32_t>(end - hi), mic, hi);
    if (store.worker_wanted && !store.worker.joinable())
        store.worker = std::thread([s = &store] {
            while (mic_store_build_step(*s)) {
            }
        });
}
