// Builds RIFF WAV bytes chunk by chunk, so each header rule gets a small exact fixture.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using bytes = std::vector<uint8_t>;

void put_le(bytes& out, uint64_t value, int width);
// A chunk: 4-byte id, 32-bit size (default: the payload's), the payload, and a pad byte when
// `pad` and the payload is odd.
bytes riff_chunk(const char id[4], const bytes& payload, int64_t size = -1, bool pad = true);
// The 16 bytes of a "fmt " payload.
bytes fmt_payload(int tag, int channels, int rate, int bits);
// The 40 bytes of a WAVE_FORMAT_EXTENSIBLE "fmt " payload: container `bits`, `valid_bits`, the
// speaker mask and the subformat GUID whose first two bytes are `subformat` (1 PCM, 3 float);
// `standard_guid` false gives another GUID family's tail.
bytes fmt_extensible_payload(int subformat, int channels, int rate, int bits, int valid_bits, uint32_t mask,
                             bool standard_guid = true);
// "RIFF", size, "WAVE", then the chunks in order; `id` may be "RF64" or "BW64", whose size field
// is then 0xFFFFFFFF.
bytes riff_file(const std::vector<bytes>& chunks, const char id[4] = "RIFF");
// A "ds64" chunk: 64-bit RIFF and data sizes, the sample count, and table entries of
// (chunk id, 64-bit size).
bytes ds64_chunk(uint64_t riff_size, uint64_t data_size, uint64_t sample_count,
                 const std::vector<std::pair<std::string, uint64_t>>& table = {});
// Samples as little-endian IEEE floats of 32 or 64 bits.
bytes float_samples(const std::vector<double>& values, int bits);
// A whole PCM file: interleaved sample words cut to `bits` per sample.
bytes pcm_wav(int channels, int rate, int bits, const std::vector<int32_t>& interleaved);
// The path of a file under the test's temporary folder (not created).
std::string temp_file_path(const std::string& name);
// Writes `content` to a file under the test's temporary folder; returns its path.
std::string write_temp_file(const std::string& name, const bytes& content);
bytes read_file_bytes(const std::string& path);
