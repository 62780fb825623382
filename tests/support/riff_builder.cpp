/*
 * Assembles RIFF/WAVE test files as byte vectors and manages per-process temporary files. put_le
 * writes every integer little-endian. riff_chunk wraps a payload with an id and size, and the
 * payload builders make fmt, extensible fmt, ds64 and float sample bodies. riff_file joins chunks
 * behind a WAVE header, and pcm_wav chains these steps for a plain PCM file.
 */
#include "support/riff_builder.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "sources/sample_word.h"
#include "sources/utf8_path.h"

void put_le(bytes& out, uint64_t value, int width)
{
    // Writes the low width bytes, least significant first: 0x12345678 with width 4 gives 78 56 34
    // 12.
    for (int i = 0; i < width; i++)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bytes riff_chunk(const char id[4], const bytes& payload, int64_t size, bool pad)
{
    bytes out(id, id + 4);
    // A negative size declares the payload's real length; any other value is written as given, so
    // a chunk can claim a wrong size.
    put_le(out, static_cast<uint64_t>(size < 0 ? static_cast<int64_t>(payload.size()) : size), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    // An odd payload gets one zero pad byte, which is not counted in the declared size.
    if (pad && payload.size() % 2)
        out.push_back(0);
    return out;
}

bytes fmt_payload(int tag, int channels, int rate, int bits)
{
    bytes out;
    // Block align is channels times whole bytes per sample: 2 channels of 24 bits give 6, and at
    // 48000 Hz a byte rate of 288000.
    int block = channels * ((bits + 7) / 8);
    put_le(out, static_cast<uint64_t>(tag), 2);
    put_le(out, static_cast<uint64_t>(channels), 2);
    put_le(out, static_cast<uint64_t>(rate), 4);
    put_le(out, static_cast<uint64_t>(rate) * static_cast<uint64_t>(block), 4);
    put_le(out, static_cast<uint64_t>(block), 2);
    put_le(out, static_cast<uint64_t>(bits), 2);
    return out;
}

bytes fmt_extensible_payload(int subformat, int channels, int rate, int bits, int valid_bits, uint32_t mask,
                             bool standard_guid)
{
    bytes out = fmt_payload(0xFFFE, channels, rate, bits);
    // The extension size 22 covers valid bits (2), channel mask (4) and a 16-byte GUID: the 2-byte
    // subformat code plus 14 bytes from one of the two tables.
    put_le(out, 22, 2);
    put_le(out, static_cast<uint64_t>(valid_bits), 2);
    put_le(out, mask, 4);
    put_le(out, static_cast<uint64_t>(subformat), 2);
    static const uint8_t standard[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    static const uint8_t other[14] = {0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1, 0xCA, 0x00, 0x00, 0x00, 0x00, 0x00};
    out.insert(out.end(), standard_guid ? standard : other, (standard_guid ? standard : other) + 14);
    return out;
}

bytes riff_file(const std::vector<bytes>& chunks, const char id[4])
{
    bytes body{'W', 'A', 'V', 'E'};
    for (const bytes& chunk : chunks)
        body.insert(body.end(), chunk.begin(), chunk.end());
    bytes out(id, id + 4);
    // Only a RIFF id gets the body size; any other id gets 0xFFFFFFFF in its place.
    put_le(out, std::memcmp(id, "RIFF", 4) == 0 ? body.size() : 0xFFFFFFFF, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bytes ds64_chunk(uint64_t riff_size, uint64_t data_size, uint64_t sample_count,
                 const std::vector<std::pair<std::string, uint64_t>>& table)
{
    bytes payload;
    put_le(payload, riff_size, 8);
    put_le(payload, data_size, 8);
    put_le(payload, sample_count, 8);
    // The payload is 28 bytes plus 12 per table entry; each id needs at least 4 characters, and
    // only the first 4 are written.
    put_le(payload, table.size(), 4);
    for (const auto& [id, size] : table) {
        payload.insert(payload.end(), id.begin(), id.begin() + 4);
        put_le(payload, size, 8);
    }
    return riff_chunk("ds64", payload);
}

bytes float_samples(const std::vector<double>& values, int bits)
{
    bytes out;
    for (double v : values) {
        // A width of 32 stores each value as float; any other width stores it as double, each as
        // its bit pattern in little-endian order.
        if (bits == 32) {
            uint32_t u;
            float f = static_cast<float>(v);
            std::memcpy(&u, &f, 4);
            put_le(out, u, 4);
        } else {
            uint64_t u;
            std::memcpy(&u, &v, 8);
            put_le(out, u, 8);
        }
    }
    return out;
}

bytes pcm_wav(int channels, int rate, int bits, const std::vector<int32_t>& interleaved)
{
    int width = (bits + 7) / 8;
    bytes data(interleaved.size() * static_cast<size_t>(width));
    for (size_t i = 0; i < interleaved.size(); i++)
        sample_word_to_le(interleaved[i], width, data.data() + i * static_cast<size_t>(width));
    // Format tag 1 with an fmt and a data chunk; width rounds bits up, so 20-bit samples take 3
    // bytes each.
    return riff_file({riff_chunk("fmt ", fmt_payload(1, channels, rate, bits)), riff_chunk("data", data)});
}

// One folder per test process, removed when it ends: ctest runs test cases as parallel
// processes, and two of them must never write the same file.
static const std::filesystem::path& temp_folder()
{
    struct folder {
        std::filesystem::path path;
        folder() : path(std::filesystem::temp_directory_path() / ("zidirir-tests-" + std::to_string(getpid())))
        {
            std::filesystem::create_directories(path);
        }
        ~folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    // The function-local static is built on the first call and destroyed at exit, which removes
    // the folder; removal errors are ignored.
    static const folder instance;
    return instance.path;
}

std::string temp_file_path(const std::string& name)
{
    // Builds the path through the UTF-8 conversions without creating the file.
    return path_to_utf8(temp_folder() / path_from_utf8(name));
}

std::string write_temp_file(const std::string& name, const bytes& content)
{
    std::filesystem::path path = temp_folder() / name;
    // Replaces any existing file of that name; the stream closes when the function returns, before
    // the caller uses the path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return path.string();
}

bytes read_file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses stop this from parsing as a function declaration; a file that cannot
    // be opened yields an empty vector.
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
