#include "sources/dat_model.h"

#include <bit>
#include <cstring>

namespace {

constexpr int32_t class_symbols = 4;
constexpr int32_t magnitude_symbols = dat_max_magnitude;

// The coefficient-class model's frequencies: zero, positive, negative, escape.
constexpr uint32_t class_frequencies[class_symbols] = {14832032, 11204869, 11204869, 86};

// The magnitude model's frequencies, for magnitudes 1 .. 511.
constexpr uint32_t magnitude_frequencies[magnitude_symbols] = {
    10888967, 3779977, 1858781, 1092400, 726416, 527977, 406846, 325941, 268786, 225917, 193606, 167498,
    147698, 131237, 117089, 106120, 95935, 87696, 80110, 73048, 67587, 62274, 57766, 53215,
    49277, 45888, 42692, 39709, 37197, 34621, 32587, 30619, 28334, 26722, 24667, 23492,
    21915, 20891, 19671, 18277, 17277, 16455, 15199, 14604, 13619, 12665, 12257, 11672,
    10794, 10446, 9645, 9464, 8730, 8453, 8003, 7648, 7052, 6910, 6429, 6178,
    6083, 5588, 5408, 5041, 4820, 4690, 4353, 4181, 4156, 3740, 3694, 3544,
    3358, 3235, 3106, 2973, 2832, 2722, 2586, 2572, 2473, 2332, 2218, 2167,
    2061, 1988, 1867, 1800, 1753, 1724, 1655, 1575, 1575, 1517, 1485, 1422,
    1295, 1236, 1236, 1201, 1198, 1112, 1102, 1031, 1031, 1030, 932, 932,
    911, 852, 851, 835, 807, 766, 727, 699, 698, 688, 661, 602,
    602, 589, 589, 588, 525, 525, 525, 524, 505, 504, 472, 451,
    435, 434, 434, 421, 390, 390, 358, 345, 344, 327, 326, 326,
    318, 306, 277, 277, 276, 275, 275, 269, 247, 237, 236, 236,
    236, 226, 225, 222, 204, 204, 204, 203, 203, 201, 181, 174,
    174, 167, 166, 162, 162, 162, 161, 161, 153, 149, 144, 144,
    143, 132, 132, 131, 131, 131, 120, 113, 113, 113, 113, 113,
    113, 108, 107, 107, 107, 107, 106, 93, 93, 93, 92, 77,
    77, 77, 77, 76, 76, 76, 75, 72, 67, 67, 66, 66,
    63, 61, 61, 61, 61, 60, 60, 59, 58, 58, 57, 57,
    57, 57, 51, 51, 51, 50, 50, 50, 50, 45, 45, 42,
    42, 41, 41, 41, 41, 36, 36, 35, 35, 35, 35, 35,
    35, 35, 35, 35, 35, 35, 33, 33, 33, 28, 28, 28,
    28, 28, 28, 28, 27, 27, 27, 27, 27, 26, 25, 25,
    25, 25, 25, 25, 25, 25, 21, 19, 19, 19, 19, 19,
    19, 18, 18, 18, 18, 16, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 15, 15, 14, 14,
    14, 14, 14, 14, 14, 14, 12, 12, 12, 12, 12, 12,
    9, 9, 9, 9, 9, 9, 9, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    6, 6, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5,
    5, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1,
};

// Scales the frequencies to a total of exactly 2^32 and builds the cumulative table.
// The halving before scaling and the largest symbol absorbing the rounding remainder are part
// of the format: any other rounding gives different tables and a different decode.
constexpr dat_model model_build(const uint32_t* frequencies, int32_t n)
{
    dat_model model{};
    model.symbols = n;
    uint32_t f[magnitude_symbols] = {};
    uint64_t sum = 0;
    for (int32_t i = 0; i < n; i++) {
        f[i] = frequencies[i];
        sum += f[i];
    }
    while (sum >= (1u << 23)) {
        sum = 0;
        for (int32_t i = 0; i < n; i++) {
            f[i] = (f[i] + 1) >> 1;
            sum += f[i];
        }
    }
    uint64_t unscaled_sum = sum;
    uint32_t scaled_sum = 0;
    int32_t largest = 0;
    for (int32_t i = 0; i < n; i++) {
        f[i] = static_cast<uint32_t>((static_cast<uint64_t>(f[i]) << 32) / unscaled_sum);
        scaled_sum += f[i];
        if (f[i] > f[largest])
            largest = i;
    }
    f[largest] -= scaled_sum;  // modulo 2^32: the total becomes exactly 2^32
    model.cum[0] = 0;
    for (int32_t i = 0; i < n; i++)
        model.cum[i + 1] = model.cum[i] + f[i];
    return model;
}

// Smallest share of any symbol. After renormalisation r >= 2^24, so a share of at least 2^9
// keeps every new r >= 1 and the renormalisation loop always ends.
constexpr uint32_t model_min_width(const dat_model& model)
{
    uint32_t least = 0xFFFFFFFFu;
    for (int32_t s = 0; s < model.symbols; s++) {
        uint32_t width = model.cum[s + 1] - model.cum[s];
        least = width < least ? width : least;
    }
    return least;
}

// Whether the format's lookup guess can ever fall below the symbol its walk ends on. The
// guess for bucket j (the top 10 bits of floor(x 2^32 / r)) is the symbol holding (j + 1) 2^22;
// it is below symbol s only when a multiple of 2^22 lies strictly between x 2^32 / r and cum[s]
// while x >= floor(cum[s] r / 2^32): within 2^32 / r <= 256 below cum[s] (r >= 2^24 whenever
// a symbol is decoded).
constexpr bool lookup_can_undercut(const dat_model& model)
{
    for (int32_t s = 1; s < model.symbols; s++) {
        uint32_t above = model.cum[s] & ((1u << 22) - 1);
        if (above != 0 && above < 256)
            return true;
    }
    return false;
}

constexpr dat_model class_model = model_build(class_frequencies, class_symbols);
constexpr dat_model magnitude_model = model_build(magnitude_frequencies, magnitude_symbols);
static_assert(model_min_width(class_model) >= (1u << 9));
static_assert(model_min_width(magnitude_model) >= (1u << 9));
static_assert(!lookup_can_undercut(class_model) && !lookup_can_undercut(magnitude_model));

// Appends one stream byte.
void encoder_emit(dat_range_encoder& enc, uint32_t byte)
{
    if (enc.length == dat_encoder_capacity) {
        enc.overflow = true;
        return;
    }
    enc.out[enc.length++] = static_cast<uint8_t>(byte);
}

// Adds a carry out of the 32-bit window to the bytes already written. Nested intervals keep
// the code below the first window's 2^32, so the carry always stops inside the stream.
void encoder_carry(dat_range_encoder& enc)
{
    for (int32_t i = enc.length - 1; i >= 0; i--)
        if (++enc.out[i] != 0)
            return;
}

// Narrows the interval to [low + start, low + start + width) in the decoder's terms: the
// decoder subtracts `start` from x and takes `r` as the new range.
void encoder_narrow(dat_range_encoder& enc, uint32_t start, uint32_t r)
{
    uint32_t low = enc.low + start;
    if (low < enc.low)
        encoder_carry(enc);
    enc.low = low;
    enc.r = r;
    while (enc.r < (1u << 24)) {
        encoder_emit(enc, enc.low >> 24);
        enc.low <<= 8;
        enc.r <<= 8;
    }
}

}  // namespace

constinit const dat_model dat_class_model = class_model;
constinit const dat_model dat_magnitude_model = magnitude_model;

float dat_step(uint32_t scale)
{
    float f = std::bit_cast<float>((scale + 768) << 20);
    return 1.0f / f;
}

void dat_decoder_start(dat_range_decoder& dec, dat_block_stream& stream, const uint8_t* block)
{
    for (int32_t i = 0; i < dat_block_bytes; i++)
        stream.bytes[i] = block[dat_block_bytes - 1 - i];
    std::memset(stream.bytes + dat_block_bytes, 0, sizeof stream.bytes - dat_block_bytes);
    dec.stream = stream.bytes;
    // The first four stream bytes are bytes 211 .. 208: the block's last four, little-endian.
    dec.x = static_cast<uint32_t>(stream.bytes[0]) << 24 | static_cast<uint32_t>(stream.bytes[1]) << 16 |
            static_cast<uint32_t>(stream.bytes[2]) << 8 | stream.bytes[3];
    dec.pos = 4;
    dec.r = 0xFFFFFFFFu;
}

void dat_encode_symbol(dat_range_encoder& enc, const dat_model& model, uint32_t symbol)
{
    uint64_t r = enc.r;
    uint32_t start = static_cast<uint32_t>((model.cum[symbol] * r + 0xFFFFFFFFu) >> 32);
    uint32_t width = model.cum[symbol + 1] - model.cum[symbol];
    encoder_narrow(enc, start, static_cast<uint32_t>((width * r) >> 32) - 1);
}

void dat_encode_uniform(dat_range_encoder& enc, int bits, uint32_t value)
{
    uint64_t r = enc.r;
    uint64_t low = static_cast<uint64_t>(value) << (32 - bits);
    encoder_narrow(enc, static_cast<uint32_t>((low * r + 0xFFFFFFFFu) >> 32),
                   static_cast<uint32_t>(r >> bits) - 1);
}

bool dat_encoder_finish(dat_range_encoder& enc, uint8_t* block)
{
    // The code may be any value in [low, low + r): take the one with the most trailing zero
    // bytes, since the decoder reads zeros past the stored stream.
    uint64_t low = enc.low;
    uint64_t high = low + enc.r;
    for (int dropped = 4; dropped >= 0; dropped--) {
        uint64_t unit = uint64_t{1} << (8 * dropped);
        uint64_t code = (low + unit - 1) & ~(unit - 1);
        if (code >= high)
            continue;
        if (code >> 32)
            encoder_carry(enc);
        for (int i = 0; i < 4 - dropped; i++)
            encoder_emit(enc, static_cast<uint32_t>(code >> (24 - 8 * i)) & 0xFF);
        break;
    }
    while (enc.length > 0 && enc.out[enc.length - 1] == 0)
        enc.length--;
    if (enc.overflow || enc.length > dat_block_bytes)
        return false;
    for (int32_t i = 0; i < dat_block_bytes; i++)
        block[dat_block_bytes - 1 - i] = i < enc.length ? enc.out[i] : 0;
    return true;
}

bool dat_encode_values(uint32_t scale, const int32_t values[dat_block_samples], uint8_t* block)
{
    dat_range_encoder enc;
    dat_encode_uniform(enc, 8, scale);
    for (int32_t k = 0; k < dat_block_samples && !enc.overflow; k++) {
        int32_t v = values[k];
        if (v == 0) {
            dat_encode_symbol(enc, dat_class_model, dat_class_zero);
        } else if (v > 0 && v <= dat_max_magnitude) {
            dat_encode_symbol(enc, dat_class_model, dat_class_positive);
            dat_encode_symbol(enc, dat_magnitude_model, static_cast<uint32_t>(v - 1));
        } else if (v < 0 && v >= -dat_max_magnitude) {
            dat_encode_symbol(enc, dat_class_model, dat_class_negative);
            dat_encode_symbol(enc, dat_magnitude_model, static_cast<uint32_t>(-v - 1));
        } else if (v >= -32768 && v <= 32767) {
            dat_encode_symbol(enc, dat_class_model, dat_class_escape);
            dat_encode_uniform(enc, 16, static_cast<uint16_t>(v));
        } else {
            return false;
        }
    }
    return dat_encoder_finish(enc, block);
}
