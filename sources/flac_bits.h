// The FLAC stream as a most-significant-bit-first bit reader: an 8192-byte input buffer refilled
// from the byte source, feeding a 64-bit cache topped up 8 bytes at a time. Every frame ends on a
// byte boundary, so the reader also runs the frame CRC-16 over each byte before letting it go.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sources/byte_source.h"

constexpr size_t flac_input_bytes = 8192;
// Longest frame header: sync and codes (4), coded number (7), block size (2), rate (2), CRC-8 (1).
constexpr size_t flac_max_header_bytes = 16;

struct flac_bits {
    const byte_source* src = nullptr;  // not owned
    int64_t src_next = 0;              // source offset of buf[len]
    size_t len = 0;                    // bytes held in buf
    size_t pos = 0;                    // next byte to enter the cache
    // The next `bits` bits of the stream, left-aligned. The bits below them are either zero or
    // the stream's own following bits, so topping up may OR whole bytes over them.
    uint64_t cache = 0;
    int bits = 0;             // 0 .. 63
    size_t crc_pos = 0;       // first byte of the current frame not yet folded into crc16
    uint16_t crc16 = 0;
    bool overrun = false;     // a read asked for bits past the end of the stream
    uint8_t buf[flac_input_bytes];
};

// Starts reading `src` at byte `offset`.
void flac_bits_start(flac_bits& b, const byte_source& src, int64_t offset);
// Tops the cache up to at least 56 bits, or to whatever the stream has left.
void flac_bits_refill_slow(flac_bits& b);
// Starts a frame at the next byte boundary: makes at least `need` bytes (or all that are left)
// readable from b.buf + b.pos and returns how many are; the frame's CRC-16 starts here.
size_t flac_bits_frame_begin(flac_bits& b, size_t need);
// Folds the frame's bytes read so far (on a byte boundary) into the CRC-16 and returns it; a
// frame read up to and including its own CRC-16 gives 0 when intact.
uint16_t flac_bits_frame_crc(flac_bits& b);
// CRC-16 (polynomial 0x8005, most significant bit first) of `count` more bytes, from `crc`.
uint16_t flac_crc16(uint16_t crc, const uint8_t* bytes, size_t count);
// CRC-8 (polynomial 0x07) of a frame header.
uint8_t flac_crc8(const uint8_t* bytes, size_t count);
// Zeros before the next 1 bit, which is consumed too.
uint32_t flac_bits_read_unary(flac_bits& b);

// Compilers turn this into one load and a byte swap.
inline uint64_t flac_load_be64(const uint8_t* p)
{
    return static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[1]) << 48 |
           static_cast<uint64_t>(p[2]) << 40 | static_cast<uint64_t>(p[3]) << 32 |
           static_cast<uint64_t>(p[4]) << 24 | static_cast<uint64_t>(p[5]) << 16 |
           static_cast<uint64_t>(p[6]) << 8 | static_cast<uint64_t>(p[7]);
}

inline void flac_bits_refill(flac_bits& b)
{
    if (b.pos + 8 <= b.len) {
        b.cache |= flac_load_be64(b.buf + b.pos) >> b.bits;
        int take = (63 - b.bits) >> 3;
        b.pos += static_cast<size_t>(take);
        b.bits += take << 3;
    } else {
        flac_bits_refill_slow(b);
    }
}

// The next `n` bits (0 .. 56) as an unsigned value; past the end of the stream, 0 and overrun.
inline uint64_t flac_bits_read(flac_bits& b, int n)
{
    if (n == 0)
        return 0;
    if (b.bits < n) {
        flac_bits_refill(b);
        if (b.bits < n) {
            b.overrun = true;
            return 0;
        }
    }
    uint64_t v = b.cache >> (64 - n);
    b.cache <<= n;
    b.bits -= n;
    return v;
}

// The next `n` bits (0 .. 56) as a two's-complement value.
inline int64_t flac_bits_read_signed(flac_bits& b, int n)
{
    if (n == 0)
        return 0;
    uint64_t v = flac_bits_read(b, n) << (64 - n);
    return static_cast<int64_t>(v) >> (64 - n);
}

// Source offset of the first byte not yet read whole.
inline int64_t flac_bits_offset(const flac_bits& b)
{
    return b.src_next - static_cast<int64_t>(b.len - b.pos) - (b.bits >> 3);
}

inline void flac_bits_align(flac_bits& b)
{
    int partial = b.bits & 7;
    b.cache <<= partial;
    b.bits -= partial;
}
