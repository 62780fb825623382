#include "sources/wav.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "sources/sample_word.h"

constexpr int wav_max_chunks = 16;              // chunk headers read before giving up on "data"
constexpr size_t wav_scratch_bytes = 1 << 20;  // holds at least 2 frames of 65535 x 8 bytes
constexpr int32_t wav_default_channels = 450;  // a "data" chunk before "fmt " uses these
constexpr int32_t wav_default_rate = 20000;
constexpr int32_t wav_default_bits = 16;
constexpr uint16_t wav_tag_pcm = 1;
constexpr uint16_t wav_tag_float = 3;
constexpr uint16_t wav_tag_extensible = 0xFFFE;
constexpr uint32_t wav_size_in_ds64 = 0xFFFFFFFF;  // RF64: the real size is in "ds64"
constexpr int64_t wav_fmt_extensible_bytes = 40;   // 16 + cbSize, valid bits, mask, subformat
constexpr int64_t wav_ds64_bytes = 28;             // RIFF size, data size, sample count, table length
constexpr int64_t wav_ds64_entry_bytes = 12;       // chunk id and its 64-bit size
// The subformat GUID of an extensible header is the format tag followed by these 14 bytes.
constexpr uint8_t wav_subformat_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

static uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

static uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

static uint64_t le64(const uint8_t* p)
{
    return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// Chunk sizes an RF64 / BW64 file keeps in its "ds64" chunk: the data size, and a table for
// any other chunk past 4 GiB.
struct wav_ds64 {
    bool present = false;
    uint64_t data_bytes = 0;
    int table_count = 0;
    uint8_t table_ids[wav_max_chunks][4] = {};
    uint64_t table_sizes[wav_max_chunks] = {};
};

static bool wav_read_ds64(const wav_reader& wav, int64_t offset, int64_t size, wav_ds64& ds64)
{
    uint8_t fixed[wav_ds64_bytes];
    if (size < wav_ds64_bytes || source_read(wav.src, offset, fixed, sizeof fixed) != sizeof fixed)
        return false;
    const uint32_t entries = le32(fixed + 24);
    if (entries > static_cast<uint64_t>(size - wav_ds64_bytes) / wav_ds64_entry_bytes)
        return false;
    ds64 = wav_ds64{};
    ds64.present = true;
    ds64.data_bytes = le64(fixed + 8);
    // Only as many chunks as the walk can meet need a size.
    ds64.table_count = static_cast<int>(std::min<uint32_t>(entries, wav_max_chunks));
    for (int i = 0; i < ds64.table_count; i++) {
        uint8_t entry[wav_ds64_entry_bytes];
        if (source_read(wav.src, offset + wav_ds64_bytes + i * wav_ds64_entry_bytes, entry, sizeof entry) !=
            sizeof entry)
            return false;
        std::memcpy(ds64.table_ids[i], entry, 4);
        ds64.table_sizes[i] = le64(entry + 4);
    }
    return true;
}

// Reads the "fmt " chunk of `size` bytes at `offset`. Takes integer PCM of 1 to 32 bits and IEEE
// float of 32 or 64, by the classic tags or the extensible header's subformat; refuses any other
// encoding and the values that would leave the recording without a stride or a rate (0 channels,
// 0 bits, 0 Hz). Valid bits of an extensible header are not used: samples are read at the
// container width, left-justified.
static bool wav_read_fmt(wav_reader& wav, int64_t offset, int64_t size)
{
    uint8_t fmt[wav_fmt_extensible_bytes];
    if (source_read(wav.src, offset, fmt, 16) != 16)
        return false;
    uint16_t tag = le16(fmt);
    const uint16_t channels = le16(fmt + 2);
    const uint32_t rate = le32(fmt + 4);
    const uint16_t bits = le16(fmt + 14);
    bool extensible = false;
    uint32_t mask = 0;
    if (tag == wav_tag_extensible) {
        if (size < wav_fmt_extensible_bytes ||
            source_read(wav.src, offset, fmt, sizeof fmt) != sizeof fmt || le16(fmt + 16) < 22 ||
            std::memcmp(fmt + 26, wav_subformat_tail, sizeof wav_subformat_tail) != 0)
            return false;
        extensible = true;
        mask = le32(fmt + 20);
        tag = le16(fmt + 24);
    }
    const bool is_float = tag == wav_tag_float;
    if (tag != wav_tag_pcm && !is_float)
        return false;
    if (is_float ? bits != 32 && bits != 64 : bits == 0 || bits > 32)
        return false;
    if (channels == 0 || rate == 0 || rate > 0x7FFFFFFF)
        return false;
    wav.wav_channels = channels;
    wav.sample_rate = static_cast<int32_t>(rate);
    wav.bits_per_sample = bits;
    wav.bytes_per_sample = (bits + 7) >> 3;
    wav.encoding = is_float ? wav_encoding::ieee_float : wav_encoding::pcm;
    wav.extensible = extensible;
    wav.channel_mask = mask;
    return true;
}

// The data chunk's bytes: its own size, or in an RF64 / BW64 file the one in "ds64". A size of
// 0xFFFFFFFF in a plain file (and an RF64 data size left at 0) is a writer that never came back
// to patch the header: the data runs to the end of the file.
static int64_t wav_data_size(const wav_reader& wav, uint32_t size32, const wav_ds64& ds64, int64_t pos)
{
    const int64_t to_end = std::max<int64_t>(0, wav.src.size - pos);
    if (size32 != wav_size_in_ds64)
        return size32;
    if (wav.container == wav_container::riff)
        return to_end;
    if (!ds64.present)
        return -1;
    if (ds64.data_bytes == 0)
        return to_end;
    return static_cast<int64_t>(std::min<uint64_t>(ds64.data_bytes, INT64_MAX));
}

static bool wav_parse(wav_reader& wav)
{
    uint8_t riff[12];
    if (source_read(wav.src, 0, riff, sizeof riff) != sizeof riff || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    if (std::memcmp(riff, "RIFF", 4) == 0)
        wav.container = wav_container::riff;
    else if (std::memcmp(riff, "RF64", 4) == 0)
        wav.container = wav_container::rf64;
    else if (std::memcmp(riff, "BW64", 4) == 0)
        wav.container = wav_container::bw64;
    else
        return false;
    wav_ds64 ds64;
    int64_t pos = 12;
    for (int chunk = 0; chunk < wav_max_chunks; chunk++) {
        uint8_t header[8];
        if (source_read(wav.src, pos, header, sizeof header) != sizeof header)
            return false;
        pos += 8;
        const uint32_t size32 = le32(header + 4);
        int64_t size = size32;
        if (std::memcmp(header, "data", 4) == 0) {
            size = wav_data_size(wav, size32, ds64, pos);
            if (size <= 0)
                return false;
            wav.data_offset = pos;
            // A recording cut short keeps the frames actually present.
            wav.data_bytes = std::min(size, std::max<int64_t>(0, wav.src.size - pos));
            int64_t frames = wav.data_bytes / (int64_t{wav.bytes_per_sample} * wav.wav_channels);
            // Sample positions are 32-bit throughout the viewer.
            if (frames > INT32_MAX)
                return false;
            wav.num_samples = static_cast<int32_t>(frames);
            return true;
        }
        if (size32 == wav_size_in_ds64 && wav.container != wav_container::riff) {
            size = -1;
            for (int i = 0; i < ds64.table_count; i++)
                if (std::memcmp(ds64.table_ids[i], header, 4) == 0)
                    size = static_cast<int64_t>(std::min<uint64_t>(ds64.table_sizes[i], INT64_MAX / 2));
            if (size < 0)
                return false;
        }
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (!wav_read_fmt(wav, pos, size))
                return false;
            pos += 16;
            // The rest of the chunk and its pad byte: (size - 15) rounded down to even.
            if (size > 16)
                pos += (size - 15) & ~int64_t{1};
        } else {
            if (std::memcmp(header, "ds64", 4) == 0 && wav.container != wav_container::riff &&
                !wav_read_ds64(wav, pos, size, ds64))
                return false;
            pos += (size + 1) & ~int64_t{1};
            if (pos >= wav.src.size)
                return false;
        }
    }
    return false;
}

bool wav_open(wav_reader& wav, byte_source src)
{
    wav = wav_reader{};
    wav.src = src;
    wav.bytes_per_sample = (wav_default_bits + 7) >> 3;
    wav.wav_channels = wav_default_channels;
    wav.sample_rate = wav_default_rate;
    wav.bits_per_sample = wav_default_bits;
    if (!wav_parse(wav)) {
        wav_close(wav);
        return false;
    }
    wav.scratch.assign(wav_scratch_bytes, 0);
    return true;
}

static float wav_load_f32(const uint8_t* p)
{
    return std::bit_cast<float>(le32(p));
}

static double wav_load_f64(const uint8_t* p)
{
    return std::bit_cast<double>(le64(p));
}

// Every encoding has one conversion, chosen once per block so the inner loop has no switch.
enum wav_sample_kind { pcm8 = 1, pcm16 = 2, pcm24 = 3, pcm32 = 4, float32 = 5, float64 = 6 };

template <wav_sample_kind kind>
static void wav_extract(const uint8_t* p, size_t stride, int32_t* out, int64_t frames)
{
    for (int64_t i = 0; i < frames; i++, p += stride) {
        if constexpr (kind == float32)
            out[i] = sample_word_from_float(wav_load_f32(p));
        else if constexpr (kind == float64)
            out[i] = sample_word_from_float(wav_load_f64(p));
        else
            out[i] = sample_word_from_le(p, kind);
    }
}

static wav_sample_kind wav_kind(const wav_reader& wav)
{
    if (wav.encoding == wav_encoding::ieee_float)
        return wav.bytes_per_sample == 8 ? float64 : float32;
    return static_cast<wav_sample_kind>(wav.bytes_per_sample);
}

static void wav_extract_any(wav_sample_kind kind, const uint8_t* p, size_t stride, int32_t* out, int64_t frames)
{
    switch (kind) {
    case pcm8: wav_extract<pcm8>(p, stride, out, frames); break;
    case pcm16: wav_extract<pcm16>(p, stride, out, frames); break;
    case pcm24: wav_extract<pcm24>(p, stride, out, frames); break;
    case pcm32: wav_extract<pcm32>(p, stride, out, frames); break;
    case float32: wav_extract<float32>(p, stride, out, frames); break;
    case float64: wav_extract<float64>(p, stride, out, frames); break;
    }
}

void wav_words_from_samples(const wav_reader& wav, const uint8_t* samples, size_t stride, int32_t* out, int64_t count)
{
    wav_extract_any(wav_kind(wav), samples, stride, out, count);
}

void wav_fetch(wav_reader& wav, int32_t* out, int32_t count, int32_t mic, int64_t start)
{
    if (count <= 0)
        return;
    std::fill(out, out + count, 0);
    if (wav.scratch.empty())
        return;
    mic = std::clamp(mic, 0, wav.wav_channels - 1);
    const wav_sample_kind kind = wav_kind(wav);
    const int64_t bps = wav.bytes_per_sample;
    const int64_t frame_bytes = bps * wav.wav_channels;
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t end = std::min<int64_t>(start + count, wav.num_samples);
    const int64_t frames_per_read = static_cast<int64_t>(wav.scratch.size()) / frame_bytes;
    for (int64_t f = first; f < end; f += frames_per_read) {
        int64_t frames = std::min(frames_per_read, end - f);
        // Only the bytes from this mic's first sample to its last are needed.
        size_t want = static_cast<size_t>((frames - 1) * frame_bytes + bps);
        int64_t offset = wav.data_offset + f * frame_bytes + mic * bps;
        size_t got = source_read(wav.src, offset, wav.scratch.data(), want);
        int64_t whole = got < static_cast<size_t>(bps) ? 0 : static_cast<int64_t>((got - bps) / frame_bytes + 1);
        wav_extract_any(kind, wav.scratch.data(), static_cast<size_t>(frame_bytes), out + (f - start),
                        std::min(whole, frames));
    }
}

void wav_close(wav_reader& wav)
{
    source_close(wav.src);
    wav = wav_reader{};
}

