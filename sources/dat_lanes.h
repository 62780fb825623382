// The block decoder's inner steps, shared by the decoders that run several blocks side by side
// (sources/dat_lanes.cpp, one to two blocks in plain C++; sources/dat_wide.cpp, eight in vector
// registers, which falls back on these steps for its rare cases). Each is the literal decoder of
// sources/dat_model.h rearranged for speed, and the tests hold every one to it.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "sources/dat_model.h"

// A lane reads its block through a window that moves towards the block's start: the stream's
// next four bytes, big-endian, are the little-endian word at the window, so the block is stored
// as it is, not reversed. Below it lie zeros, enough for everything a lane can decode (a scale
// and two symbols per coefficient, each bringing in at most 3 bytes) plus one 8-byte read.
constexpr int32_t lane_zero_bytes = 3 * (1 + 2 * dat_block_samples) + 8;

struct lane_stream {
    uint8_t bytes[lane_zero_bytes + dat_block_bytes];
};

// One block's decoder, as plain values so that the compiler keeps them in registers.
struct block_lane {
    const uint8_t* window;  // the stream's next four bytes: window[3] first
    uint32_t x;
    uint32_t r;
};

inline uint32_t load_le32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

// Shifts in whole bytes until r >= 2^24: the count of r's leading zero bits rounded down to a
// multiple of 8 (r >= 1 after every symbol) moves that many bits of the next stream bytes in.
inline void lane_renormalise(block_lane& lane)
{
    const uint32_t bits = static_cast<uint32_t>(std::countl_zero(lane.r)) & 24;
    const uint64_t window = static_cast<uint64_t>(lane.x) << 32 | load_le32(lane.window);
    lane.x = static_cast<uint32_t>((window << bits) >> 32);
    lane.r <<= bits;
    lane.window -= bits >> 3;
}

// Takes out the symbol whose interval bounds, times r, are `low` and `low + width_r`
// (dat_decoder_consume on a lane).
inline void lane_consume(block_lane& lane, uint64_t low, uint64_t width_r)
{
    lane.x -= static_cast<uint32_t>((low + 0xFFFFFFFFu) >> 32);
    lane.r = static_cast<uint32_t>(width_r >> 32) - 1;
    lane_renormalise(lane);
}

// A symbol uniform over 2^bits values (dat_decode_uniform on a lane): the scale and the rare
// escapes, so a plain division is fine.
inline uint32_t lane_uniform(block_lane& lane, int bits)
{
    const uint64_t r = lane.r;
    const uint32_t v = static_cast<uint32_t>((static_cast<uint64_t>(lane.x) << bits) / r);
    lane_consume(lane, static_cast<uint64_t>(static_cast<uint32_t>(v << (32 - bits))) * r, r << (32 - bits));
    return v;
}

// Copies `block` under its zeros in `stream` and decodes the scale symbol.
inline uint32_t lane_start(block_lane& lane, lane_stream& stream, const uint8_t* block)
{
    std::memset(stream.bytes, 0, lane_zero_bytes);
    std::memcpy(stream.bytes + lane_zero_bytes, block, dat_block_bytes);
    // The first four stream bytes (the block's last four) are the initial code value.
    const uint8_t* top = stream.bytes + lane_zero_bytes + dat_block_bytes - 4;
    lane = {top - 4, load_le32(top), 0xFFFFFFFFu};
    return lane_uniform(lane, 8);
}

// x >= floor(p / 2^32) exactly when x 2^32 + 2^32 - 1 >= p: one compare with this, no shift.
inline uint64_t code_top(uint32_t x)
{
    return static_cast<uint64_t>(x) << 32 | 0xFFFFFFFFu;
}

// The largest magnitude symbol s >= `from` with x >= floor(cum[s] r / 2^32), given that `from`
// passes, by halving the distance: the long tail of large magnitudes is rare but wide.
inline uint32_t magnitude_from(uint32_t from, uint64_t x_top, uint64_t r)
{
    uint32_t s = from;
    for (uint32_t step = 256; step > 0; step >>= 1)
        if (s + step < static_cast<uint32_t>(dat_max_magnitude) && x_top >= dat_magnitude_model.cum[s + step] * r)
            s += step;
    return s;
}

// Takes out magnitude symbol s. The width comes from the 32-bit difference of the cumulative
// counts: cum[511] wraps to 0.
inline void lane_consume_magnitude(block_lane& lane, uint32_t s)
{
    const uint64_t r = lane.r;
    const uint32_t width = dat_magnitude_model.cum[s + 1] - dat_magnitude_model.cum[s];
    lane_consume(lane, dat_magnitude_model.cum[s] * r, width * r);
}

// An escaped coefficient's value, after its class symbol: a signed 16-bit number.
inline int32_t lane_escaped_value(block_lane& lane)
{
    return static_cast<int16_t>(lane_uniform(lane, 16));
}

// An escaped coefficient, after the class test found it: takes out the class symbol, then reads
// the value. `bad` gets the check between the two.
inline int32_t lane_escape(block_lane& lane, bool& bad)
{
    const uint64_t p3 = dat_class_model.cum[dat_class_escape] * uint64_t{lane.r};
    lane_consume(lane, p3, (uint64_t{lane.r} << 32) - p3);
    bad |= lane.x >= lane.r;
    return lane_escaped_value(lane);
}

// Magnitudes up to this are found by testing them all at once; larger ones are searched for.
constexpr uint32_t lane_magnitudes_tested = 6;

// The next coefficient of a lane. `bad` gathers the two damage checks, the one before the class
// and the one between the class and its value. A lane is not stopped once bad: its values are
// thrown away, and decoding on costs less than a branch per coefficient would (the stream's
// zeros are deep enough for it).
// The common case has no branch that depends on the data: the magnitude is decoded whatever
// the class and kept only for the classes that have one.
inline int32_t lane_coefficient(block_lane& lane, bool& bad)
{
    bad |= lane.x >= lane.r;
    const uint64_t r = lane.r;
    const uint64_t x_top = code_top(lane.x);
    const uint64_t p1 = dat_class_model.cum[dat_class_positive] * r;
    const uint64_t p2 = dat_class_model.cum[dat_class_negative] * r;
    const uint64_t p3 = dat_class_model.cum[dat_class_escape] * r;
    if (x_top >= p3) [[unlikely]]
        return lane_escape(lane, bad);
    const bool nonzero = x_top >= p1;
    const bool negative = x_top >= p2;  // implies nonzero
    uint64_t low = nonzero ? p1 : 0;
    uint64_t high = nonzero ? p2 : p1;
    low = negative ? p2 : low;
    high = negative ? p3 : high;
    lane_consume(lane, low, high - low);
    bad |= lane.x >= lane.r;

    block_lane mag = lane;
    const uint64_t r2 = mag.r;
    const uint64_t mag_top = code_top(mag.x);
    uint32_t s = 0;
    for (uint32_t m = 1; m <= lane_magnitudes_tested; m++)
        s += mag_top >= dat_magnitude_model.cum[m] * r2;
    if (s == lane_magnitudes_tested && nonzero) [[unlikely]]
        s = magnitude_from(s, mag_top, r2);
    lane_consume_magnitude(mag, s);
    if (nonzero)
        lane = mag;
    const int32_t value = static_cast<int32_t>(s) + 1;
    return nonzero ? (negative ? -value : value) : 0;
}
