// FLAC streams for tests and benchmarks: libFLAC's encoder and decoder over memory, test signals,
// and a bit writer for hand-built streams (its CRCs are computed bit by bit, independently of the
// decoder's tables). Free of GoogleTest, so benchmarks can build it too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum class flac_stereo { level_default, independent, mid_side, loose };

struct flac_encode_config {
    int channels = 2;
    int bits = 16;
    int rate = 44100;
    int level = 5;       // libFLAC compression level 0 .. 8
    int block_size = 0;  // 0: the level's own
    flac_stereo stereo = flac_stereo::level_default;
    bool extra_metadata = false;  // PADDING, VORBIS_COMMENT, SEEKTABLE and PICTURE after STREAMINFO
};

// libFLAC's encoding of interleaved samples (each within `bits`); empty if libFLAC refuses.
std::vector<uint8_t> flac_encode(const flac_encode_config& config, const std::vector<int32_t>& interleaved);

struct flac_reference {
    bool ok = false;  // decoded to the end without any error report
    int channels = 0;
    int bits = 0;
    int rate = 0;
    int64_t total = 0;
    std::vector<int32_t> samples;  // interleaved, as the stream holds them (not left-justified)
};
// libFLAC's decoding of a whole stream held in memory.
flac_reference flac_reference_decode(const std::vector<uint8_t>& stream);

// The sample word of stream sample v of width `bits`: v x 2^(32 - 8 x bytes per sample).
int32_t flac_sample_word(int32_t v, int bits);

// Interleaved test signals within `bits` (1 .. 32): `flac_music` is decaying chords with a
// little noise, a slightly different mix per channel; `flac_noise` is uniform full-scale noise.
std::vector<int32_t> flac_music(int64_t frames, int channels, int bits, uint32_t seed);
std::vector<int32_t> flac_noise(int64_t frames, int channels, int bits, uint32_t seed);

// Writes bits most significant first, as FLAC lays streams out.
struct flac_bit_writer {
    std::vector<uint8_t> bytes;
    int free_bits = 0;  // unused low bits of the last byte

    void put(uint64_t value, int count);  // the low `count` bits of value (count 0 .. 64)
    void put_unary(uint32_t zeros);       // `zeros` 0 bits, then a 1
    void put_rice(int32_t value, int parameter);
    void align();
};

// "fLaC" and a STREAMINFO block, flagged as the last block unless `last` is false.
void flac_put_stream_info(flac_bit_writer& w, int rate, int channels, int bits, int64_t total,
                          int max_block, bool last = true);
// A frame header with the block size in 16 bits, rate code 0 and its CRC-8; `number` is the frame
// number, or the first sample's number when `variable_blocks`. Returns the byte at which the
// frame starts, for flac_put_frame_end.
size_t flac_put_frame_header(flac_bit_writer& w, int block_size, int assignment, int size_code,
                             uint32_t number, bool variable_blocks = false);
// Pads the frame to a byte and appends its CRC-16.
void flac_put_frame_end(flac_bit_writer& w, size_t frame_start);
uint16_t flac_reference_crc16(const uint8_t* bytes, size_t count);
uint8_t flac_reference_crc8(const uint8_t* bytes, size_t count);
