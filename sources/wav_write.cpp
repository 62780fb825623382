// The PCM WAV writer: a classic 44-byte header for files known to fit 32-bit sizes, and for
// longer ones a header with a 28-byte "JUNK" chunk that becomes "ds64" (RF64) if the data passes
// 4 GiB. Patching the header only ever seeks to its first 80 bytes. Every file goes to a temporary
// file first and replaces the old one only when complete.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "sources/sample_word.h"
#include "sources/wav.h"

namespace {

// Twelve bytes of "RIFF" size "WAVE", eight of the "fmt " chunk header, its 16-byte payload and
// the eight of the "data" chunk header make 44.
constexpr int64_t classic_header_bytes = 44;
// Reserved layout: "RIFF" size "WAVE", "JUNK" 28 (becomes "ds64"), "fmt " 16, "data" size.
constexpr int64_t junk_offset = 12;
// The JUNK payload is exactly the size of a ds64 payload, so turning JUNK into ds64 moves no other
// byte: 12 + 8 + 28 = 48 for "fmt ", 48 + 24 + 4 = 76 for the data size, 80 in all.
constexpr uint32_t ds64_payload_bytes = 28;
constexpr int64_t reserved_fmt_offset = junk_offset + 8 + ds64_payload_bytes;  // 48
constexpr int64_t reserved_data_size_offset = reserved_fmt_offset + 24 + 4;   // 76
constexpr int64_t reserved_header_bytes = reserved_data_size_offset + 4;      // 80

// Bytes are stored least significant first, whatever the host's byte order.
void put_le32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void put_le16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_le64(uint8_t* p, uint64_t v)
{
    put_le32(p, static_cast<uint32_t>(v));
    put_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The 16 bytes of a PCM "fmt " payload.
void put_fmt(uint8_t* p, int32_t channels, int32_t sample_rate, int32_t bits)
{
    // Bytes per frame, e.g. one channel of 32 bits gives 4, and a byte rate at 20000 Hz of 80000.
    const uint32_t block_align = static_cast<uint32_t>(channels) * static_cast<uint32_t>((bits + 7) >> 3);
    put_le16(p, 1);  // PCM
    put_le16(p + 2, static_cast<uint16_t>(channels));
    put_le32(p + 4, static_cast<uint32_t>(sample_rate));
    put_le32(p + 8, static_cast<uint32_t>(sample_rate) * block_align);
    put_le16(p + 12, static_cast<uint16_t>(block_align));
    put_le16(p + 14, static_cast<uint16_t>(bits));
}

// Header patching only seeks to offsets below 80, so a long always holds the offset.
bool write_at(std::FILE* file, long offset, const void* bytes, size_t count)
{
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, count, file) == count;
}

}  // namespace


void wav_write_header(uint8_t header[44], int32_t channels, int32_t sample_rate, int32_t bits, int64_t frames)
{
    const uint32_t block_align = static_cast<uint32_t>(channels) * static_cast<uint32_t>((bits + 7) >> 3);
    // The product is cut to 32 bits. wav_writer_open passes 0 frames, and wav_writer_patch writes
    // the real sizes at close.
    const uint32_t data_bytes = static_cast<uint32_t>(frames * block_align);
    std::memcpy(header, "RIFF", 4);
    // The RIFF size counts everything after its own eight bytes: the 36 remaining header bytes
    // plus the data.
    put_le32(header + 4, data_bytes + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_le32(header + 16, 16);
    put_fmt(header + 20, channels, sample_rate, bits);
    std::memcpy(header + 36, "data", 4);
    put_le32(header + 40, data_bytes);
}

bool wav_writer_open(wav_writer& writer, const char* path, int32_t channels, int32_t sample_rate, int32_t bits,
                     int64_t expected_frames)
{
    // The limit survives the reset so a lowered value still applies to this file.
    const int64_t limit = writer.plain_data_limit;
    writer = wav_writer{};
    writer.plain_data_limit = limit;
    if (channels < 1 || channels > 65535 || (bits != 8 && bits != 16 && bits != 24 && bits != 32) || sample_rate < 1)
        return false;
    const int64_t frame_bytes = int64_t{channels} * (bits / 8);
    // With the default limit, one 32-bit channel fits 4294967222 / 4 = 1073741805 frames. More
    // than that, a negative hint, or wav_frames_unknown selects the 80-byte layout.
    const bool reserved = expected_frames < 0 || expected_frames > limit / frame_bytes;
    int64_t expected_bytes = 0;  // unknown
    // The bound keeps frames x frame_bytes from overflowing. An unknown hint leaves 0, so no
    // free-space check is made. For example, 1000 mono 32-bit frames come to 44 + 4000 + 0 = 4044
    // bytes.
    if (expected_frames >= 0 && expected_frames < (wav_frames_unknown - reserved_header_bytes - 1) / frame_bytes) {
        const int64_t data_bytes = expected_frames * frame_bytes;
        expected_bytes = (reserved ? reserved_header_bytes : classic_header_bytes) + data_bytes + (data_bytes & 1);
    }
    if (!replacement_open(writer.out, path, expected_bytes))
        return false;
    writer.channels = channels;
    writer.bytes_per_sample = bits / 8;
    writer.reserved = reserved;
    if (!writer.reserved) {
        uint8_t header[classic_header_bytes];
        wav_write_header(header, channels, sample_rate, bits, 0);
        // The sizes are written as 0 here and patched at close.
        writer.failed = std::fwrite(header, 1, sizeof header, writer.out.file) != sizeof header;
        return !writer.failed;
    }
    // The zero fill leaves the RIFF and data sizes at 0 until the patch, and the JUNK payload
    // blank.
    uint8_t header[reserved_header_bytes] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEJUNK", 8);
    put_le32(header + junk_offset + 4, ds64_payload_bytes);
    std::memcpy(header + reserved_fmt_offset, "fmt ", 4);
    put_le32(header + reserved_fmt_offset + 4, 16);
    put_fmt(header + reserved_fmt_offset + 8, channels, sample_rate, bits);
    std::memcpy(header + reserved_data_size_offset - 4, "data", 4);
    writer.failed = std::fwrite(header, 1, sizeof header, writer.out.file) != sizeof header;
    return !writer.failed;
}

bool wav_writer_append(wav_writer& writer, const int32_t* interleaved, int64_t frames)
{
    if (!writer.out.file || writer.failed)
        return false;
    const int64_t frame_bytes = int64_t{writer.channels} * writer.bytes_per_sample;
    // A classic header cannot grow into RF64: refuse rather than write sizes that lie.
    if (!writer.reserved && writer.frames + frames > writer.plain_data_limit / frame_bytes) {
        writer.failed = true;
        return false;
    }
    // The 16 KiB block is filled in samples, not frames: 4096 samples of 4 bytes each. A frame may
    // therefore span two blocks, which the interleaved stream does not mind.
    uint8_t block[1 << 14];
    const int64_t samples = frames * writer.channels;
    const int64_t per_block = static_cast<int64_t>(sizeof block) / writer.bytes_per_sample;
    for (int64_t i = 0; i < samples && !writer.failed; i += per_block) {
        int64_t n = std::min(per_block, samples - i);
        for (int64_t j = 0; j < n; j++)
            sample_word_to_le(interleaved[i + j], writer.bytes_per_sample, block + j * writer.bytes_per_sample);
        size_t bytes = static_cast<size_t>(n * writer.bytes_per_sample);
        writer.failed = std::fwrite(block, 1, bytes, writer.out.file) != bytes;
    }
    // Frames are counted only for a fully written append. After a failure, `failed` stays set and
    // the count is no longer used.
    if (!writer.failed)
        writer.frames += frames;
    return !writer.failed;
}

// Pads an odd data chunk and writes the final sizes into the header.
static bool wav_writer_patch(wav_writer& writer)
{
    const uint64_t data_bytes = static_cast<uint64_t>(writer.frames) * static_cast<uint64_t>(writer.channels) *
                                static_cast<uint64_t>(writer.bytes_per_sample);
    // RIFF chunks have even lengths. Three mono 8-bit frames give 3 bytes and one pad byte,
    // written at the end before any seek.
    const uint64_t pad = data_bytes & 1;
    if (pad && std::fputc(0, writer.out.file) == EOF)
        return false;
    uint8_t field[4];
    if (!writer.reserved) {
        put_le32(field, static_cast<uint32_t>(36 + data_bytes + pad));
        if (!write_at(writer.out.file, 4, field, 4))
            return false;
        put_le32(field, static_cast<uint32_t>(data_bytes));
        return write_at(writer.out.file, 40, field, 4);
    }
    // The 80-byte header minus the eight before its size field gives 72 + data + pad.
    const uint64_t riff_bytes = reserved_header_bytes - 8 + data_bytes + pad;
    // At the limit, 72 + (0xFFFFFFFF - 73) + 1 = 0xFFFFFFFF, so the RIFF size still fits 32 bits.
    if (data_bytes <= static_cast<uint64_t>(writer.plain_data_limit)) {
        // Still a plain file: the JUNK chunk stays and is skipped by every reader.
        put_le32(field, static_cast<uint32_t>(riff_bytes));
        if (!write_at(writer.out.file, 4, field, 4))
            return false;
        put_le32(field, static_cast<uint32_t>(data_bytes));
        return write_at(writer.out.file, reserved_data_size_offset, field, 4);
    }
    // "RF64" with size 0xFFFFFFFF replaces "RIFF", and the JUNK chunk at offset 12 is overwritten
    // in place by ds64.
    uint8_t head[8];
    std::memcpy(head, "RF64", 4);
    put_le32(head + 4, 0xFFFFFFFF);
    // The brace initialisation zeroes the rest, including the table length at payload byte 24, so
    // the table is empty.
    uint8_t ds64[8 + ds64_payload_bytes] = {'d', 's', '6', '4'};
    put_le32(ds64 + 4, ds64_payload_bytes);
    put_le64(ds64 + 8, riff_bytes);
    put_le64(ds64 + 16, data_bytes);
    put_le64(ds64 + 24, static_cast<uint64_t>(writer.frames));  // frames per channel; no table
    put_le32(field, 0xFFFFFFFF);                                 // the data size is in ds64
    return write_at(writer.out.file, 0, head, sizeof head) && write_at(writer.out.file, junk_offset, ds64, sizeof ds64) &&
           write_at(writer.out.file, reserved_data_size_offset, field, 4);
}

bool wav_writer_close(wav_writer& writer)
{
    if (!writer.out.file)
        return false;
    // The patch runs only when nothing failed, and replacement_close is told whether to put the
    // file in place.
    if (!writer.failed)
        writer.failed = !wav_writer_patch(writer);
    bool ok = replacement_close(writer.out, !writer.failed);
    // The limit is kept through the reset, as in wav_writer_open.
    const int64_t limit = writer.plain_data_limit;
    writer = wav_writer{};
    writer.plain_data_limit = limit;
    return ok;
}

bool write_channel_wav(const char* path, const int32_t* samples, int64_t count, int32_t sample_rate)
{
    wav_writer writer;
    // The sample count doubles as the expected frames, which chooses the layout. The append runs
    // only after a successful open.
    bool ok = wav_writer_open(writer, path, 1, sample_rate, 32, count) && wav_writer_append(writer, samples, count);
    // Close runs in every case and returns false when there is no file. Success needs both the
    // close and the earlier steps.
    return wav_writer_close(writer) && ok;
}
