// Builds RIFF WAV bytes chunk by chunk, so each header rule gets a small exact fixture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

void put_le(bytes& out, uint64_t value, int width);
// A chunk: 4-byte id, 32-bit size (default: the payload's), the payload, and a pad byte when
// `pad` and the payload is odd.
bytes riff_chunk(const char id[4], const bytes& payload, int64_t size = -1, bool pad = true);
// The 16 bytes of a "fmt " payload.
bytes fmt_payload(int tag, int channels, int rate, int bits);
// "RIFF", size, "WAVE", then the chunks in order.
bytes riff_file(const std::vector<bytes>& chunks);
// A whole PCM file: interleaved sample words cut to `bits` per sample.
bytes pcm_wav(int channels, int rate, int bits, const std::vector<int32_t>& interleaved);
// Writes `content` to a file under the test's temporary folder; returns its path.
std::string write_temp_file(const std::string& name, const bytes& content);
bytes read_file_bytes(const std::string& path);
