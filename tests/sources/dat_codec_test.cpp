// The compressed DAT block coding: models, range decoder and its mirror encoder, the damage
// rules, and whole-block encoding read back through the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft.h"
#include "sources/dat.h"
#include "sources/dat_encode.h"
#include "sources/dat_model.h"
#include "sources/dat_wide.h"

namespace {

uint32_t model_width(const dat_model& model, int32_t s)
{
    return model.cum[s + 1] - model.cum[s];
}

TEST(DatModel, ScaledSharesMatchTheFormat)
{
    // Computed independently (halve with rounding up until the sum is below 2^23, scale to
    // 2^32, the largest share absorbing the remainder).
    const uint32_t class_widths[4] = {1710523738, 1292216705, 1292216705, 10148};
    for (int32_t s = 0; s < 4; s++)
        EXPECT_EQ(model_width(dat_class_model, s), class_widths[s]) << s;
    EXPECT_EQ(model_width(dat_magnitude_model, 0), 2086865926u);
    EXPECT_EQ(model_width(dat_magnitude_model, 1), 724431413u);
    EXPECT_EQ(model_width(dat_magnitude_model, 510), 766u);
    // Frequencies 1 .. 4 all halve to 1 twice; 5 .. 8 to 2.
    EXPECT_EQ(model_width(dat_magnitude_model, 469), 766u);   // frequency 1
    EXPECT_EQ(model_width(dat_magnitude_model, 350), 1533u);  // frequency 7

    for (const dat_model* model : {&dat_class_model, &dat_magnitude_model}) {
        uint64_t total = 0;
        for (int32_t s = 0; s < model->symbols; s++)
            total += model_width(*model, s);
        EXPECT_EQ(total, uint64_t{1} << 32);
    }
}

TEST(DatModel, StepFromTheScaleSymbol)
{
    struct row { uint32_t scale; float step; };
    const row rows[] = {
        {0, 2147483648.0f}, {128, 32768.0f}, {255, 1.0f / 1.875f}, {8, 1073741824.0f},
        {1, 1.0f / (1.125f / 2147483648.0f)},
        {256, 0.5f},  // a damaged block's scale: must not index past any table
    };
    for (const row& r : rows)
        EXPECT_EQ(dat_step(r.scale), r.step) << r.scale;
}

// The format's own symbol search, literally: a 1024-entry table of guesses, one per 2^22 of
// the scaled code value, found with a division and walked down from.
struct reference_lookup {
    uint16_t guess[1024];
};

reference_lookup lookup_build(const dat_model& m)
{
    reference_lookup lookup{};
    int32_t s = 0;
    for (int32_t j = 0; j < 1023; j++) {
        uint32_t t = static_cast<uint32_t>(j + 1) << 22;
        while (s < m.symbols - 1 && t >= m.cum[s + 1])
            s++;
        lookup.guess[j] = static_cast<uint16_t>(s);
    }
    lookup.guess[1023] = static_cast<uint16_t>(m.symbols - 1);
    return lookup;
}

uint32_t reference_symbol(uint32_t x, uint32_t r, const dat_model& m, const reference_lookup& lookup)
{
    uint64_t bucket = ((uint64_t{x} << 32) / r) >> 22;  // x < r
    uint32_t s = lookup.guess[bucket];
    while (x < ((m.cum[s] * uint64_t{r}) >> 32))
        s--;
    return s;
}

TEST(DatRangeDecoder, SymbolSearchMatchesTheLookupWalk)
{
    std::mt19937_64 rng(17);
    const uint8_t zeros[dat_block_bytes] = {};
    for (const dat_model* model : {&dat_class_model, &dat_magnitude_model}) {
        const reference_lookup lookup = lookup_build(*model);
        for (int trial = 0; trial < 300000; trial++) {
            uint32_t r = static_cast<uint32_t>((1u << 24) + rng() % (0xFFFFFFFFu - (1u << 24)));
            int64_t x;
            // Code values on or next to a symbol's edge or a bucket's edge, where a search
            // that differs from the walk shows; and anywhere.
            uint32_t s = static_cast<uint32_t>(rng() % model->symbols);
            int64_t delta = static_cast<int64_t>(rng() % 5) - 2;
            switch (trial % 3) {
            case 0: x = static_cast<int64_t>((model->cum[s] * uint64_t{r}) >> 32) + delta; break;
            case 1: x = static_cast<int64_t>(((rng() % 1024) * uint64_t{r} + 1023) / 1024) + delta; break;
            default: x = static_cast<int64_t>(rng() % r); break;
            }
            if (x < 0 || x >= r)
                continue;
            uint32_t want = reference_symbol(static_cast<uint32_t>(x), r, *model, lookup);
            dat_block_stream stream;
            dat_range_decoder dec;
            dat_decoder_start(dec, stream, zeros);
            dec.x = static_cast<uint32_t>(x);
            dec.r = r;
            ASSERT_EQ(dat_decode_symbol(dec, *model), want) << "x " << x << " r " << r;
        }
    }
}

// The format's block decode, literally: one byte at a time below byte 208, then zeros; the
// lookup walk for model symbols; checks before and after every class symbol.
struct reference_decoder {
    const uint8_t* block;
    int32_t p;
    uint32_t x;
    uint32_t r;
};

void reference_renormalise(reference_decoder& d)
{
    while (d.r < (1u << 24)) {
        d.r <<= 8;
        d.p--;
        d.x = (d.x << 8) + (d.p >= 0 ? d.block[d.p] : 0u);
    }
}

uint32_t reference_model(reference_decoder& d, const dat_model& m, const reference_lookup& lookup)
{
    uint32_t s = reference_symbol(d.x, d.r, m, lookup);
    d.x -= static_cast<uint32_t>((m.cum[s] * uint64_t{d.r} + 0xFFFFFFFFu) >> 32);
    d.r = static_cast<uint32_t>((uint64_t{model_width(m, static_cast<int32_t>(s))} * d.r) >> 32) - 1;
    reference_renormalise(d);
    return s;
}

uint32_t reference_uniform(reference_decoder& d, uint64_t total)
{
    uint64_t step = (uint64_t{1} << 32) / total;
    uint32_t v = static_cast<uint32_t>(uint64_t{d.x} * total / d.r);
    d.x -= static_cast<uint32_t>((static_cast<uint32_t>(v * step) * uint64_t{d.r} + 0xFFFFFFFFu) >> 32);
    d.r = static_cast<uint32_t>((step * d.r) >> 32) - 1;
    reference_renormalise(d);
    return v;
}

bool reference_values(const uint8_t* block, uint32_t& scale, int32_t* values)
{
    static const reference_lookup class_lookup = lookup_build(dat_class_model);
    static const reference_lookup magnitude_lookup = lookup_build(dat_magnitude_model);
    uint32_t x;
    std::memcpy(&x, block + 208, 4);  // little-endian host
    reference_decoder d{block, 208, x, 0xFFFFFFFFu};
    scale = reference_uniform(d, 256);
    for (int32_t k = 0; k < dat_block_samples; k++) {
        if (d.x >= d.r)
            return false;
        uint32_t cls = reference_model(d, dat_class_model, class_lookup);
        if (d.x >= d.r)
            return false;
        if (cls == dat_class_zero) {
            values[k] = 0;
        } else if (cls == dat_class_escape) {
            values[k] = static_cast<int16_t>(reference_uniform(d, 65536));
        } else {
            int32_t m = static_cast<int32_t>(reference_model(d, dat_magnitude_model, magnitude_lookup)) + 1;
            values[k] = cls == dat_class_positive ? m : -m;
        }
    }
    return true;
}

// One symbol of a random test stream.
struct coded_symbol {
    int kind;  // 0 class model, 1 magnitude model, 2 uniform over 2^8, 3 uniform over 2^16
    uint32_t value;
};

void encode_coded(dat_range_encoder& enc, const coded_symbol& s)
{
    if (s.kind < 2)
        dat_encode_symbol(enc, s.kind == 0 ? dat_class_model : dat_magnitude_model, s.value);
    else
        dat_encode_uniform(enc, s.kind == 2 ? 8 : 16, s.value);
}

uint32_t decode_coded(dat_range_decoder& dec, int kind)
{
    if (kind < 2)
        return dat_decode_symbol(dec, kind == 0 ? dat_class_model : dat_magnitude_model);
    return dat_decode_uniform(dec, kind == 2 ? 8 : 16);
}

TEST(DatRangeCoder, RandomSymbolStreamsDecodeBackExactly)
{
    std::mt19937 rng(7);
    const uint32_t limits[4] = {4, 511, 256, 65536};
    for (int trial = 0; trial < 3000; trial++) {
        std::vector<coded_symbol> symbols(1 + rng() % 60);
        for (coded_symbol& s : symbols) {
            s.kind = static_cast<int>(rng() % 4);
            uint32_t limit = limits[s.kind];
            switch (rng() % 4) {  // the first and last symbols of each alphabet are the edges
            case 0: s.value = 0; break;
            case 1: s.value = limit - 1; break;
            default: s.value = rng() % limit; break;
            }
        }
        dat_range_encoder enc;
        for (const coded_symbol& s : symbols)
            encode_coded(enc, s);
        uint8_t block[dat_block_bytes];
        ASSERT_TRUE(dat_encoder_finish(enc, block)) << trial;  // at most 60 x 22 bits

        dat_block_stream stream;
        dat_range_decoder dec;
        dat_decoder_start(dec, stream, block);
        for (size_t i = 0; i < symbols.size(); i++) {
            const coded_symbol& s = symbols[i];
            ASSERT_LT(dec.x, dec.r) << trial << " " << i;
            ASSERT_EQ(decode_coded(dec, s.kind), s.value) << trial << " " << i;
        }
        EXPECT_LT(dec.x, dec.r) << trial;
    }
}

TEST(DatRangeCoder, ValuesRoundTripOrAreRefused)
{
    std::mt19937 rng(11);
    // Each row draws 512 values; rows the size limit cannot hold must be refused, never garbled.
    struct row {
        const char* name;
        int32_t (*draw)(std::mt19937&);
    };
    const row rows[] = {
        {"sparse", [](std::mt19937& g) { return g() % 8 == 0 ? static_cast<int32_t>(g() % 21) - 10 : 0; }},
        {"escapes", [](std::mt19937& g) {
             if (g() % 40)
                 return 0;
             const int32_t edges[] = {-32768, 32767, 512, -512, 511, -511};
             return edges[g() % 6];
         }},
        {"dense", [](std::mt19937& g) { return static_cast<int32_t>(g() % 3) - 1; }},
    };
    for (const row& r : rows) {
        int fitted = 0;
        for (int trial = 0; trial < 200; trial++) {
            int32_t values[dat_block_samples];
            for (int32_t& v : values)
                v = r.draw(rng);
            uint32_t scale = rng() % 256;
            uint8_t block[dat_block_bytes];
            if (!dat_encode_values(scale, values, block))
                continue;
            fitted++;
            uint32_t got_scale = 0;
            int32_t got[dat_block_samples];
            ASSERT_TRUE(dat_decode_values(block, got_scale, got)) << r.name << trial;
            ASSERT_EQ(got_scale, scale);
            ASSERT_TRUE(std::equal(values, values + dat_block_samples, got)) << r.name << trial;
        }
        EXPECT_GT(fitted, 50) << r.name;
    }

    int32_t values[dat_block_samples] = {};
    uint8_t block[dat_block_bytes];
    for (int32_t bad : {32768, -32769}) {
        values[100] = bad;
        EXPECT_FALSE(dat_encode_values(7, values, block)) << bad;
    }
    std::fill(values, values + dat_block_samples, dat_max_magnitude);
    EXPECT_FALSE(dat_encode_values(7, values, block));  // ~24 bits each: far beyond 212 bytes
}

TEST(DatRangeDecoder, StreamContinuesWithZerosFarBelowByteZero)
{
    // Non-zero bytes right below the block: reading any of them shows as non-zero symbols.
    std::vector<uint8_t> memory(4096 + dat_block_bytes, 0xAB);
    uint8_t* block = memory.data() + 4096;
    std::memset(block, 0, dat_block_bytes);

    dat_block_stream stream;
    dat_range_decoder dec;
    dat_decoder_start(dec, stream, block);
    for (int i = 0; i < 3000; i++)  // some 6000 bytes: far past the block
        ASSERT_EQ(dat_decode_uniform(dec, 16), 0u) << i;

    uint32_t scale = 99;
    int32_t values[dat_block_samples];
    std::fill(values, values + dat_block_samples, 5);
    ASSERT_TRUE(dat_decode_values(block, scale, values));
    EXPECT_EQ(scale, 0u);
    EXPECT_TRUE(std::all_of(values, values + dat_block_samples, [](int32_t v) { return v == 0; }));
}

// The symbols of a block as the decoder reads them: the scale, then each coefficient's class
// and, unless it is zero, its magnitude (escapes aside).
std::vector<coded_symbol> block_symbols(uint32_t scale, const int32_t* values, int32_t count)
{
    std::vector<coded_symbol> symbols = {{2, scale}};
    for (int32_t k = 0; k < count; k++) {
        int32_t v = values[k];
        symbols.push_back({0, v == 0 ? dat_class_zero : v > 0 ? dat_class_positive : dat_class_negative});
        if (v != 0)
            symbols.push_back({1, static_cast<uint32_t>(std::abs(v) - 1)});
    }
    return symbols;
}

// Codes `symbols` with the code point at the top of the last one's interval (a model symbol),
// one past the values its decoded range r allows.
bool block_with_top_gap(const std::vector<coded_symbol>& symbols, uint8_t* block)
{
    dat_range_encoder enc;
    for (size_t i = 0; i + 1 < symbols.size(); i++)
        encode_coded(enc, symbols[i]);
    const coded_symbol& last = symbols.back();
    const dat_model& m = last.kind == 0 ? dat_class_model : dat_magnitude_model;
    uint64_t r = enc.r;
    uint32_t start = static_cast<uint32_t>((m.cum[last.value] * r + 0xFFFFFFFFu) >> 32);
    uint32_t new_r = static_cast<uint32_t>((model_width(m, last.value) * r) >> 32) - 1;
    uint32_t offset = start + new_r;
    if (enc.low + offset < enc.low)
        return false;  // would need a carry: the caller tries other values
    enc.low += offset;
    enc.r = 1;  // finish with exactly this code point
    return dat_encoder_finish(enc, block);
}

// Whether `block` decodes as `symbols` with x < r before each and x >= r after the last.
bool leaves_range_after(const uint8_t* block, const std::vector<coded_symbol>& symbols)
{
    dat_block_stream stream;
    dat_range_decoder dec;
    dat_decoder_start(dec, stream, block);
    for (const coded_symbol& s : symbols)
        if (dec.x >= dec.r || decode_coded(dec, s.kind) != s.value)
            return false;
    return dec.x >= dec.r;
}

TEST(DatRangeDecoder, DamageChecksRunAtEveryCoefficientButNotAfterTheLast)
{
    int32_t values[dat_block_samples] = {};
    for (int32_t k = 0; k < dat_block_samples; k += 16)
        values[k] = (k / 16) % 2 ? 3 : -2;
    struct row {
        const char* where;
        int32_t last_value;     // value of coefficient `coded` - 1
        int32_t coded;          // coefficients coded
        bool drop_magnitude;    // end on the last class symbol
        bool good;
    };
    const row rows[] = {
        {"after the last value", 3, 512, false, true},
        {"after the last class", 0, 512, false, false},
        {"between the last class and its value", 3, 512, true, false},
        {"after the value before the last coefficient", 3, 511, false, false},
        {"after the first class", 0, 1, false, false},
    };
    for (const row& r : rows) {
        int32_t shifted[dat_block_samples];
        uint8_t block[dat_block_bytes];
        std::vector<coded_symbol> symbols;
        bool made = false;
        // The top of an interval can be empty (its last value already reads as the next
        // symbol) or need a carry: then try another pattern of the earlier values.
        for (int32_t shift = 0; shift < 64 && !made; shift++) {
            std::rotate_copy(values, values + shift, values + dat_block_samples, shifted);
            shifted[r.coded - 1] = r.last_value;
            symbols = block_symbols(200, shifted, r.coded);
            if (r.drop_magnitude)
                symbols.pop_back();
            made = block_with_top_gap(symbols, block) && leaves_range_after(block, symbols);
        }
        ASSERT_TRUE(made) << r.where;

        uint32_t scale = 0;
        int32_t got[dat_block_samples];
        EXPECT_EQ(dat_decode_values(block, scale, got), r.good) << r.where;
        if (r.good) {
            EXPECT_EQ(scale, 200u);
            EXPECT_TRUE(std::equal(shifted, shifted + dat_block_samples, got));
        }
    }

    // A code value of 0xFFFFFFFF gives the scale symbol 256, then the block is bad at once.
    uint8_t ones[dat_block_bytes];
    std::memset(ones, 0xFF, sizeof ones);
    uint32_t scale = 0;
    int32_t got[dat_block_samples];
    EXPECT_FALSE(dat_decode_values(ones, scale, got));
    EXPECT_EQ(scale, 256u);
}

TEST(DatRangeDecoder, BlockDecodeMatchesTheLiteralDecode)
{
    // Encoded blocks (escapes and the longest magnitudes included), the same with one byte
    // damaged, random bytes, and blocks damaged at a chosen coefficient; each decoded alone and as either half of a pair whose other
    // half is some other block (good or damaged).
    std::mt19937 rng(23);
    std::vector<std::vector<uint8_t>> blocks;
    for (int trial = 0; trial < 600; trial++) {
        std::vector<uint8_t> block(dat_block_bytes);
        if (trial % 3 == 2) {
            for (uint8_t& b : block)
                b = static_cast<uint8_t>(rng());
            // A code value near the top of the range reads escapes and soon leaves the range.
            if (trial % 2)
                std::memset(block.data() + 209, 0xFF, 3);
        } else {
            int32_t values[dat_block_samples];
            for (int32_t& v : values) {
                uint32_t pick = rng() % 100;
                v = pick < 60 ? 0 : pick < 97 ? static_cast<int32_t>(rng() % 7) - 3
                  : pick < 99 ? static_cast<int32_t>(rng() % 1023) - 511
                              : static_cast<int32_t>(rng() % 65536) - 32768;
            }
            if (!dat_encode_values(rng() % 256, values, block.data()))
                continue;
            if (trial % 3 == 1)
                block[rng() % dat_block_bytes] ^= static_cast<uint8_t>(1 + rng() % 255);
        }
        blocks.push_back(block);
    }
    // Blocks that leave their range at a random coefficient, after its class or its value.
    for (int trial = 0; trial < 200; trial++) {
        int32_t values[dat_block_samples];
        for (int32_t& v : values)
            v = rng() % 3 ? 0 : static_cast<int32_t>(rng() % 9) - 4;
        // The last coefficient often: no later check can make up for a missed one there.
        int32_t coded = rng() % 4 ? 1 + static_cast<int32_t>(rng() % 512) : dat_block_samples;
        std::vector<coded_symbol> symbols = block_symbols(rng() % 256, values, coded);
        if (symbols.back().kind == 1 && rng() % 2)
            symbols.pop_back();
        std::vector<uint8_t> block(dat_block_bytes);
        if (block_with_top_gap(symbols, block.data()) && leaves_range_after(block.data(), symbols))
            blocks.push_back(block);
    }
    ASSERT_GT(blocks.size(), 400u);
    int good_blocks = 0;
    int bad_blocks = 0;
    for (size_t i = 0; i < blocks.size(); i++) {
        const uint8_t* block = blocks[i].data();
        uint32_t want_scale = 0;
        int32_t want[dat_block_samples];
        bool want_good = reference_values(block, want_scale, want);
        (want_good ? good_blocks : bad_blocks)++;

        uint32_t scale = 0;
        int32_t got[dat_block_samples];
        ASSERT_EQ(dat_decode_values(block, scale, got), want_good) << i;
        ASSERT_EQ(scale, want_scale) << i;
        if (want_good) {
            ASSERT_TRUE(std::equal(want, want + dat_block_samples, got)) << i;
        }

        const uint8_t* other = blocks[(i * 7 + 3) % blocks.size()].data();
        for (int half = 0; half < 2; half++) {
            const uint8_t* pair[2] = {half ? other : block, half ? block : other};
            int32_t values[2][dat_block_samples];
            int32_t* rows[2] = {values[0], values[1]};
            uint32_t scales[2] = {};
            bool good[2] = {};
            dat_decode_values_pair(pair, scales, rows, good);
            ASSERT_EQ(good[half], want_good) << i;
            ASSERT_EQ(scales[half], want_scale) << i;
            if (want_good) {
                ASSERT_TRUE(std::equal(want, want + dat_block_samples, values[half])) << i;
            }
        }
    }
    EXPECT_GT(good_blocks, 100);
    EXPECT_GT(bad_blocks, 30) << "damage paths barely exercised";

    // dat_wide_blocks at a time, in every kernel this processor runs, each block in every lane
    // over the run.
    for (dat_wide_kernel kernel : {dat_wide_plain, dat_wide_avx2, dat_wide_avx512}) {
        if (!dat_wide_runs(kernel))
            continue;
        for (size_t first = 0; first < blocks.size(); first += 3) {
            const uint8_t* group[dat_wide_blocks];
            for (int32_t i = 0; i < dat_wide_blocks; i++)
                group[i] = blocks[(first + i * 5) % blocks.size()].data();
            int32_t values[dat_wide_blocks][dat_block_samples];
            int32_t* rows[dat_wide_blocks];
            for (int32_t i = 0; i < dat_wide_blocks; i++)
                rows[i] = values[i];
            uint32_t scales[dat_wide_blocks] = {};
            bool good[dat_wide_blocks] = {};
            dat_decode_values_wide_with(kernel, group, scales, rows, good);
            for (int32_t i = 0; i < dat_wide_blocks; i++) {
                uint32_t want_scale = 0;
                int32_t want[dat_block_samples];
                bool want_good = reference_values(group[i], want_scale, want);
                SCOPED_TRACE(testing::Message() << "kernel " << kernel << " group " << first << " lane " << i);
                ASSERT_EQ(good[i], want_good);
                ASSERT_EQ(scales[i], want_scale);
                if (want_good) {
                    ASSERT_TRUE(std::equal(want, want + dat_block_samples, values[i]));
                }
            }
        }
    }
}

// --- whole blocks: encode, then read back through the reader --------------------------------

struct test_signal {
    const char* name;
    double (*sample)(int32_t i, std::mt19937& rng);
};

const test_signal signals[] = {
    {"silence", [](int32_t, std::mt19937&) { return 0.0; }},
    {"sine", [](int32_t i, std::mt19937&) { return 12000.0 * std::sin(0.05 * i); }},
    {"quiet sine", [](int32_t i, std::mt19937&) { return 40.0 * std::sin(0.3 * i + 1.0); }},
    {"chirp", [](int32_t i, std::mt19937&) { return 20000.0 * std::sin(1e-5 * i * i); }},
    {"noise", [](int32_t, std::mt19937& g) { return std::normal_distribution<double>(0, 3000)(g); }},
    {"full-scale square", [](int32_t i, std::mt19937&) { return (i / 300) % 2 ? -32768.0 : 32767.0; }},
};

// The coefficients the encoder sees, quantised at `scale`; false when one leaves 16 bits.
bool quantise(const int16_t* samples, uint32_t scale, int32_t* values)
{
    static fft_plan plan{};
    alignas(16) float x[dat_block_samples];
    alignas(16) float coef[dat_block_samples];
    std::copy(samples, samples + dat_block_samples, x);
    real_dct(plan, x, coef, 9, 1);
    for (int32_t k = 0; k < dat_block_samples; k++) {
        double v = std::nearbyint(coef[k] / static_cast<double>(dat_step(scale)));
        if (std::fabs(v) > 32767)
            return false;
        values[k] = static_cast<int32_t>(v);
    }
    return true;
}

TEST(DatEncoder, BlocksReadBackWithinTheQuantiserStep)
{
    constexpr int32_t blocks = 6;
    constexpr int32_t count = blocks * dat_block_samples - 100;  // last block padded
    std::mt19937 rng(3);
    for (const test_signal& sig : signals) {
        std::vector<int16_t> samples(count);
        for (int32_t i = 0; i < count; i++)
            samples[i] = static_cast<int16_t>(std::clamp(std::lround(sig.sample(i, rng)), -32768L, 32767L));

        std::vector<uint8_t> file;
        dat_encoder_state state;
        const int16_t* mics[2] = {nullptr, samples.data()};  // mic 1; mic 0 silent
        ASSERT_TRUE(dat_encode_memory(file, mics, 2, count, state));
        ASSERT_EQ(file.size(), size_t{dat_mics} * blocks * dat_block_bytes);

        dat_reader dat;
        dat_open(dat, source_from_memory(file.data(), file.size()));
        ASSERT_EQ(dat.dat_compressed, 1);
        ASSERT_EQ(dat.dat_blocks, blocks);
        std::vector<int32_t> got(blocks * dat_block_samples);
        dat_fetch(dat, got.data(), static_cast<int32_t>(got.size()), 1, 0);

        for (int32_t b = 0; b < blocks; b++) {
            int16_t block_samples[dat_block_samples] = {};
            std::copy(samples.begin() + b * dat_block_samples,
                      samples.begin() + std::min(count, (b + 1) * dat_block_samples), block_samples);
            uint8_t block[dat_block_bytes];
            ASSERT_TRUE(dat_encode_block(block_samples, block, state));
            ASSERT_TRUE(std::equal(block, block + dat_block_bytes,
                                   file.begin() + (blocks + b) * dat_block_bytes));

            // The finest scale that fits was taken.
            int32_t values[dat_block_samples];
            uint8_t trial[dat_block_bytes];
            if (state.scale < 255) {
                EXPECT_FALSE(quantise(block_samples, state.scale + 1, values) &&
                             dat_encode_values(state.scale + 1, values, trial))
                    << sig.name << " block " << b << " scale " << state.scale;
            }

            // Each coefficient is off by at most half a step, so each sample by at most
            // (2/512)(1/4 + 511/2) steps < 1 step, plus 1 for the decoder's truncation.
            // By Parseval (the inverse is orthogonal up to its 2/n), the mean square error is
            // at most (2/n^2) n (step/2)^2, so the RMS error is at most step/32, plus 1 again.
            double bound = dat_step(state.scale) + 1.0;
            double square_sum = 0;
            for (int32_t i = 0; i < dat_block_samples; i++) {
                int32_t decoded = got[b * dat_block_samples + i] >> 16;
                EXPECT_EQ(got[b * dat_block_samples + i] & 0xFFFF, 0);
                double error = std::fabs(decoded - block_samples[i]);
                square_sum += error * error;
                // Overshoot beyond 16 bits is clamped: the sample keeps its sign.
                if (std::abs(block_samples[i]) > 30000) {
                    EXPECT_EQ(decoded > 0, block_samples[i] > 0) << sig.name << " " << i;
                }
                ASSERT_LE(error, bound) << sig.name << " block " << b << " sample " << i;
            }
            EXPECT_LE(std::sqrt(square_sum / dat_block_samples), dat_step(state.scale) / 32 + 1.0)
                << sig.name << " block " << b;
        }
        if (std::string(sig.name) == "silence") {
            EXPECT_EQ(state.scale, 255u);
        }
        dat_close(dat);
    }
}

}  // namespace
