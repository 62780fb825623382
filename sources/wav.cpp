#include "sources/wav.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "sources/sample_word.h"

constexpr int wav_max_chunks = 16;              // chunk headers read before giving up on "data"
constexpr size_t wav_scratch_bytes = 1 << 20;  // holds at least 4 frames of 65535 x 4 bytes
constexpr int32_t wav_default_channels = 450;  // a "data" chunk before "fmt " uses these
constexpr int32_t wav_default_rate = 20000;
constexpr int32_t wav_default_bits = 16;

static uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

static uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Reads the 16 bytes of "fmt " at `offset`. Refuses anything but integer PCM, and the values
// that would leave the recording without a stride or a rate (0 channels, 0 bits, 0 Hz) or with a
// sample width no conversion exists for.
static bool wav_read_fmt(wav_reader& wav, int64_t offset)
{
    uint8_t fmt[16];
    if (source_read(wav.src, offset, fmt, sizeof fmt) != sizeof fmt)
        return false;
    uint16_t tag = le16(fmt);
    uint16_t channels = le16(fmt + 2);
    uint32_t rate = le32(fmt + 4);
    uint16_t bits = le16(fmt + 14);
    if (tag != 1 || channels == 0 || bits == 0 || bits > 32 || rate == 0 || rate > 0x7FFFFFFF)
        return false;
    wav.wav_channels = channels;
    wav.sample_rate = static_cast<int32_t>(rate);
    wav.bits_per_sample = bits;
    wav.bytes_per_sample = (bits + 7) >> 3;
    return true;
}

static bool wav_parse(wav_reader& wav)
{
    uint8_t riff[12];
    if (source_read(wav.src, 0, riff, sizeof riff) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    int64_t pos = 12;
    for (int chunk = 0; chunk < wav_max_chunks; chunk++) {
        uint8_t header[8];
        if (source_read(wav.src, pos, header, sizeof header) != sizeof header)
            return false;
        pos += 8;
        int64_t size = le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (!wav_read_fmt(wav, pos))
                return false;
            pos += 16;
            // The rest of the chunk and its pad byte: (size - 15) rounded down to even.
            if (size > 16)
                pos += (size - 15) & ~int64_t{1};
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (size == 0)
                return false;
            wav.data_offset = pos;
            // A recording cut short keeps the frames actually present.
            wav.data_bytes = std::min(size, std::max<int64_t>(0, wav.src.size - pos));
            int64_t frames = wav.data_bytes / (int64_t{wav.bytes_per_sample} * wav.wav_channels);
            wav.num_samples = static_cast<int32_t>(std::min<int64_t>(frames, 0x7FFFFFFF));
            return true;
        } else {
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

// One conversion per width, chosen once per block so the inner loop has no switch.
template <int bytes>
static void wav_extract(const uint8_t* p, size_t stride, int32_t* out, int64_t frames)
{
    for (int64_t i = 0; i < frames; i++, p += stride)
        out[i] = sample_word_from_le(p, bytes);
}

static void wav_extract_any(int bytes, const uint8_t* p, size_t stride, int32_t* out, int64_t frames)
{
    switch (bytes) {
    case 1: wav_extract<1>(p, stride, out, frames); break;
    case 2: wav_extract<2>(p, stride, out, frames); break;
    case 3: wav_extract<3>(p, stride, out, frames); break;
    case 4: wav_extract<4>(p, stride, out, frames); break;
    default: break;
    }
}

void wav_fetch(wav_reader& wav, int32_t* out, int32_t count, int32_t mic, int64_t start)
{
    if (count <= 0)
        return;
    std::fill(out, out + count, 0);
    if (wav.scratch.empty())
        return;
    mic = std::clamp(mic, 0, wav.wav_channels - 1);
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
        wav_extract_any(static_cast<int>(bps), wav.scratch.data(), static_cast<size_t>(frame_bytes), out + (f - start),
                        std::min(whole, frames));
    }
}

void wav_close(wav_reader& wav)
{
    source_close(wav.src);
    wav = wav_reader{};
}

static void put_le32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

static void put_le16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void wav_write_header(uint8_t header[44], int32_t channels, int32_t sample_rate, int32_t bits, int64_t frames)
{
    const uint32_t block_align = static_cast<uint32_t>(channels) * static_cast<uint32_t>((bits + 7) >> 3);
    const uint32_t data_bytes = static_cast<uint32_t>(frames * block_align);
    std::memcpy(header, "RIFF", 4);
    put_le32(header + 4, data_bytes + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_le32(header + 16, 16);
    put_le16(header + 20, 1);  // PCM
    put_le16(header + 22, static_cast<uint16_t>(channels));
    put_le32(header + 24, static_cast<uint32_t>(sample_rate));
    put_le32(header + 28, static_cast<uint32_t>(sample_rate) * block_align);
    put_le16(header + 32, static_cast<uint16_t>(block_align));
    put_le16(header + 34, static_cast<uint16_t>(bits));
    std::memcpy(header + 36, "data", 4);
    put_le32(header + 40, data_bytes);
}

bool wav_writer_open(wav_writer& writer, const char* path, int32_t channels, int32_t sample_rate, int32_t bits)
{
    writer = wav_writer{};
    if (channels < 1 || channels > 65535 || (bits != 8 && bits != 16 && bits != 24 && bits != 32) || sample_rate < 1)
        return false;
    writer.file = std::fopen(path, "wb");
    if (!writer.file)
        return false;
    writer.channels = channels;
    writer.bytes_per_sample = bits / 8;
    uint8_t header[44];
    wav_write_header(header, channels, sample_rate, bits, 0);
    writer.failed = std::fwrite(header, 1, sizeof header, writer.file) != sizeof header;
    return !writer.failed;
}

bool wav_writer_append(wav_writer& writer, const int32_t* interleaved, int64_t frames)
{
    if (!writer.file || writer.failed)
        return false;
    const int64_t frame_bytes = int64_t{writer.channels} * writer.bytes_per_sample;
    // The RIFF size field is 32 bits: refuse rather than write a header that lies.
    if ((writer.frames + frames) * frame_bytes > int64_t{0xFFFFFFFF} - 36) {
        writer.failed = true;
        return false;
    }
    uint8_t block[1 << 14];
    const int64_t samples = frames * writer.channels;
    const int64_t per_block = static_cast<int64_t>(sizeof block) / writer.bytes_per_sample;
    for (int64_t i = 0; i < samples && !writer.failed; i += per_block) {
        int64_t n = std::min(per_block, samples - i);
        for (int64_t j = 0; j < n; j++)
            sample_word_to_le(interleaved[i + j], writer.bytes_per_sample, block + j * writer.bytes_per_sample);
        size_t bytes = static_cast<size_t>(n * writer.bytes_per_sample);
        writer.failed = std::fwrite(block, 1, bytes, writer.file) != bytes;
    }
    writer.frames += frames;
    return !writer.failed;
}

bool wav_writer_close(wav_writer& writer)
{
    if (!writer.file)
        return false;
    if (!writer.failed) {
        uint8_t header[44];
        wav_write_header(header, writer.channels, 0, writer.bytes_per_sample * 8, writer.frames);
        // Only the two size fields change: RIFF size at 4 and data size at 40.
        writer.failed = std::fseek(writer.file, 4, SEEK_SET) != 0 || std::fwrite(header + 4, 1, 4, writer.file) != 4 ||
                        std::fseek(writer.file, 40, SEEK_SET) != 0 || std::fwrite(header + 40, 1, 4, writer.file) != 4;
    }
    bool ok = std::fclose(writer.file) == 0 && !writer.failed;
    writer = wav_writer{};
    return ok;
}

bool write_channel_wav(const char* path, const int32_t* samples, int64_t count, int32_t sample_rate)
{
    wav_writer writer;
    if (!wav_writer_open(writer, path, 1, sample_rate, 32))
        return false;
    wav_writer_append(writer, samples, count);
    return wav_writer_close(writer);
}
