// Entropy coding of a compressed DAT block: the two fixed frequency models and the range coder
// over them, in both directions. The decoder is what the reader runs on every block; the encoder
// is its exact mirror, so whatever it writes reads back symbol for symbol.
//
// A block is 212 bytes. Read as a stream it runs backwards: the first four stream bytes are
// bytes 211, 210, 209, 208 (the initial code value, little-endian in the block), then 207 down
// to 0, then zeros for ever.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>

constexpr int32_t dat_block_samples = 512;  // samples (and transform coefficients) per block
constexpr int32_t dat_block_bytes = 212;    // bytes of one compressed block
constexpr int32_t dat_scale_symbols = 256;  // values of the block's scale symbol
constexpr int32_t dat_max_magnitude = 511;  // largest coefficient coded without an escape

// Coefficient classes, in the order of the class model's symbols.
enum dat_coef_class : uint32_t {
    dat_class_zero = 0,
    dat_class_positive = 1,  // magnitude symbol m: value m + 1
    dat_class_negative = 2,  // magnitude symbol m: value -(m + 1)
    dat_class_escape = 3,    // a uniform 16-bit symbol: the value as a signed 16-bit integer
};

// A fixed model scaled to a total of exactly 2^32. cum[s] .. cum[s + 1] (modulo 2^32) is the
// share of symbol s; cum[symbols] wraps to 0.
struct dat_model {
    int32_t symbols;
    uint32_t cum[dat_max_magnitude + 2];
};

extern const dat_model dat_class_model;      // 4 symbols: the dat_coef_class values
extern const dat_model dat_magnitude_model;  // 511 symbols: magnitude - 1

// Quantiser step of scale symbol v: the float nearest to 1 / F, F being the float whose bit
// pattern is (v + 768) * 2^20 (2^-31 at v = 0 up to 1.875 at v = 255). Larger v, finer step.
// Also defined for v = 256 (a damaged block's scale) so no caller needs a guard.
float dat_step(uint32_t scale);

// --- decoder -------------------------------------------------------------------------------
//
// One symbol at a time, as the format describes it: the reference the block decoders below
// (sources/dat_lanes.cpp, sources/dat_wide.cpp) are tested against, and what the encoder's
// tests read back with.

// A block in stream order (its byte 211 first) followed by zeros: past the stored bytes the
// stream is zeros however far the decoder reads, and nothing outside the block is touched.
struct dat_block_stream {
    uint8_t bytes[dat_block_bytes + 4];
};

// The decoder's code value `x` is the distance of the code point above the current interval's
// low end; the interval holds `r` values, so a well-formed stream always has x < r.
struct dat_range_decoder {
    const uint8_t* stream;  // a dat_block_stream's bytes
    int32_t pos;            // next stream byte; stays at dat_block_bytes once the block is used
    uint32_t x;
    uint32_t r;
};

// Copies `block` (212 bytes) into `stream` and starts decoding; `stream` must outlive the
// decoder.
void dat_decoder_start(dat_range_decoder& dec, dat_block_stream& stream, const uint8_t* block);

// Shifts in whole bytes until r >= 2^24 again: the format's one byte at a time, done at once
// (r >= 1 after every symbol, so at most 3 bytes). x wraps modulo 2^32 as the format's does.
inline void dat_decoder_renormalise(dat_range_decoder& dec)
{
    const uint32_t bits = (std::countl_zero(dec.r) >> 3) * 8;
    const uint8_t* p = dec.stream + dec.pos;
    const uint64_t next = static_cast<uint64_t>(p[0]) << 24 | static_cast<uint64_t>(p[1]) << 16 |
                          static_cast<uint64_t>(p[2]) << 8 | p[3];
    dec.x = static_cast<uint32_t>((static_cast<uint64_t>(dec.x) << bits) | (next >> (32 - bits)));
    dec.r <<= bits;
    dec.pos = std::min<int32_t>(dec.pos + static_cast<int32_t>(bits / 8), dat_block_bytes);
}

// The format decodes a model symbol by walking down to the first s with
// x >= floor(cum[s] r / 2^32), starting from a guess looked up by the top 10 bits of
// floor(x 2^32 / r). For these two models the guess is never below where the walk ends
// (checked where they are built), so the symbol is the largest s passing that test, and
// neither the division nor the lookup table is needed.
inline bool dat_symbol_reached(uint32_t x, uint64_t r, const dat_model& model, uint32_t s)
{
    return x >= ((model.cum[s] * r) >> 32);
}

// Takes symbol s out of the code value and renormalises.
inline void dat_decoder_consume(dat_range_decoder& dec, const dat_model& model, uint32_t s)
{
    uint64_t r = dec.r;
    dec.x -= static_cast<uint32_t>((model.cum[s] * r + 0xFFFFFFFFu) >> 32);
    uint32_t width = model.cum[s + 1] - model.cum[s];
    dec.r = static_cast<uint32_t>((width * r) >> 32) - 1;
    dat_decoder_renormalise(dec);
}

// One symbol of `model`. Any x is safe; a well-formed stream has x < r.
inline uint32_t dat_decode_symbol(dat_range_decoder& dec, const dat_model& model)
{
    const uint64_t r = dec.r;
    uint32_t s = 0;
    while (s + 1 < static_cast<uint32_t>(model.symbols) && dat_symbol_reached(dec.x, r, model, s + 1))
        s++;
    dat_decoder_consume(dec, model, s);
    return s;
}

// One symbol uniform over 2^bits values (bits 8 or 16). Outside a well-formed stream the
// result can reach 2^bits (x = r); it is never used to index anything.
inline uint32_t dat_decode_uniform(dat_range_decoder& dec, int bits)
{
    uint64_t r = dec.r;
    uint32_t v = static_cast<uint32_t>((static_cast<uint64_t>(dec.x) << bits) / r);
    uint64_t low = static_cast<uint32_t>(static_cast<uint64_t>(v) << (32 - bits));  // mod 2^32
    dec.x -= static_cast<uint32_t>((low * r + 0xFFFFFFFFu) >> 32);
    dec.r = static_cast<uint32_t>(r >> bits) - 1;  // floor(2^(32-bits) r / 2^32) - 1
    dat_decoder_renormalise(dec);
    return v;
}

// Decodes a block's scale symbol and its 512 quantised coefficients (in transform order), by
// the steps of sources/dat_lanes.h.
// False when the block is damaged: the code value reached its range before a coefficient or
// between a coefficient's class and its value (the caller then plays 512 zeros). A code value
// that leaves its range only after the last coefficient still makes a good block.
bool dat_decode_values(const uint8_t* block, uint32_t& scale, int32_t values[dat_block_samples]);

// dat_decode_values of two blocks at once, with exactly its results for each: the two
// decoders' steps are interleaved so that each hides the other's wait on its previous symbol.
// good[i] is what dat_decode_values returns for blocks[i].
void dat_decode_values_pair(const uint8_t* const blocks[2], uint32_t scales[2],
                            int32_t* const values[2], bool good[2]);

// --- encoder -------------------------------------------------------------------------------

// Stream bytes kept while encoding: a block's 212 plus a margin, so trailing zero bytes (which
// need not be stored) do not make a block that fits look too long before it is finished.
constexpr int32_t dat_encoder_capacity = dat_block_bytes + 28;

struct dat_range_encoder {
    uint32_t low = 0;            // low end of the interval, inside the current 32-bit window
    uint32_t r = 0xFFFFFFFFu;    // the interval's size, as the decoder's r
    int32_t length = 0;          // stream bytes written to out
    bool overflow = false;       // more than dat_encoder_capacity bytes: the block cannot fit
    uint8_t out[dat_encoder_capacity];  // stream order (out[0] is block byte 211)
};

void dat_encode_symbol(dat_range_encoder& enc, const dat_model& model, uint32_t symbol);
// `value` < 2^bits, bits 8 or 16.
void dat_encode_uniform(dat_range_encoder& enc, int bits, uint32_t value);
// Ends the stream with the shortest code inside the final interval and writes it backwards
// into `block` (unused low bytes zero). False when it needs more than 212 bytes.
bool dat_encoder_finish(dat_range_encoder& enc, uint8_t* block);

// Codes a scale symbol (< 256) and 512 values, each within -32768 .. 32767 (|value| <= 511
// as class and magnitude, larger ones escaped). False when the result exceeds 212 bytes or a
// value is out of range; `block` is then unspecified.
bool dat_encode_values(uint32_t scale, const int32_t values[dat_block_samples], uint8_t* block);
