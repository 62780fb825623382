#include "sources/flac_bits.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr uint16_t crc16_polynomial = 0x8005;
constexpr uint8_t crc8_polynomial = 0x07;

// crc16_tables[k][x]: CRC-16 of byte x followed by k zero bytes, so eight bytes fold at once.
constexpr std::array<std::array<uint16_t, 256>, 8> make_crc16_tables()
{
    std::array<std::array<uint16_t, 256>, 8> t{};
    for (unsigned x = 0; x < 256; x++) {
        unsigned crc = x << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x8000) ? (crc << 1) ^ crc16_polynomial : crc << 1;
        t[0][x] = static_cast<uint16_t>(crc);
    }
    for (int k = 1; k < 8; k++)
        for (unsigned x = 0; x < 256; x++) {
            unsigned prev = t[k - 1][x];
            t[k][x] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr std::array<uint8_t, 256> make_crc8_table()
{
    std::array<uint8_t, 256> t{};
    for (unsigned x = 0; x < 256; x++) {
        unsigned crc = x;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x80) ? (crc << 1) ^ crc8_polynomial : crc << 1;
        t[x] = static_cast<uint8_t>(crc);
    }
    return t;
}

constexpr auto crc16_tables = make_crc16_tables();
constexpr auto crc8_table = make_crc8_table();

uint16_t crc16_by_table(uint16_t crc, const uint8_t* p, size_t n)
{
    const auto& t = crc16_tables;
    for (; n >= 8; n -= 8, p += 8) {
        unsigned c = crc ^ (static_cast<unsigned>(p[0]) << 8 | p[1]);
        crc = static_cast<uint16_t>(t[7][c >> 8] ^ t[6][c & 0xFF] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                    t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; n > 0; n--, p++)
        crc = static_cast<uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ *p]);
    return crc;
}

#if defined(__x86_64__) || defined(__i386__)
// x^k mod P for the CRC-16 polynomial P = x^16 + x^15 + x^2 + 1.
constexpr uint64_t x_power_mod_p(int k)
{
    uint32_t r = 1;
    for (int i = 0; i < k; i++) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x18005;
    }
    return r;
}

constexpr size_t fold_bytes = 16;
constexpr size_t fold_worthwhile = 64;  // shorter runs go by the table

// The same CRC by folding 16 bytes at a time with carry-less multiplies (the method of Intel's
// "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ"): with the bytes read as one
// polynomial, first byte highest, A x^128 + B is congruent mod P to
// A_high x (x^192 mod P) + A_low x (x^128 mod P) + B, and each product stays below x^80. The
// running CRC enters as the first two bytes' complement, and the 16 bytes left at the end go by
// the table, which also multiplies by x^16 as the CRC's definition asks.
__attribute__((target("pclmul,ssse3"))) uint16_t crc16_by_folding(uint16_t crc, const uint8_t* p, size_t n)
{
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i k = _mm_set_epi64x(static_cast<long long>(x_power_mod_p(192)), static_cast<long long>(x_power_mod_p(128)));
    __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
    a = _mm_xor_si128(a, _mm_set_epi64x(static_cast<long long>(uint64_t{crc} << 48), 0));
    size_t i = fold_bytes;
    for (; i + fold_bytes <= n; i += fold_bytes) {
        __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), reverse);
        __m128i high = _mm_clmulepi64_si128(a, k, 0x11);  // A_high x (x^192 mod P)
        __m128i low = _mm_clmulepi64_si128(a, k, 0x00);   // A_low x (x^128 mod P)
        a = _mm_xor_si128(_mm_xor_si128(high, low), b);
    }
    alignas(16) uint8_t rest[fold_bytes];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a, reverse));
    return crc16_by_table(crc16_by_table(0, rest, fold_bytes), p + i, n - i);
}

bool has_clmul()
{
    static const bool supported = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // Leaf 1, ECX: bit 1 PCLMULQDQ, bit 9 SSSE3.
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 1)) != 0 && (ecx & (1u << 9)) != 0;
    }();
    return supported;
}
#endif

uint16_t crc16_update(uint16_t crc, const uint8_t* p, size_t n)
{
#if defined(__x86_64__) || defined(__i386__)
    if (n >= fold_worthwhile && has_clmul())
        return crc16_by_folding(crc, p, n);
#endif
    return crc16_by_table(crc, p, n);
}

// Byte at which the current frame's unread bits start (the partly read byte counts as read).
size_t read_end(const flac_bits& b)
{
    return b.pos - static_cast<size_t>(b.bits >> 3);
}

void fold_crc(flac_bits& b)
{
    size_t end = read_end(b);
    b.crc16 = crc16_update(b.crc16, b.buf + b.crc_pos, end - b.crc_pos);
    b.crc_pos = end;
}

// Keeps the bytes from the read end on (those still in the cache are kept for the CRC) at the
// front of the buffer and fills the rest from the source.
void fill_buffer(flac_bits& b)
{
    if (b.src_next >= b.src->size)
        return;
    fold_crc(b);
    size_t keep = b.crc_pos;
    std::memmove(b.buf, b.buf + keep, b.len - keep);
    b.len -= keep;
    b.pos -= keep;
    b.crc_pos = 0;
    size_t got = source_read(*b.src, b.src_next, b.buf + b.len, flac_input_bytes - b.len);
    b.len += got;
    b.src_next += static_cast<int64_t>(got);
    if (got == 0)
        b.src_next = b.src->size;  // a file that shrank: nothing more will come
}

}  // namespace

void flac_bits_start(flac_bits& b, const byte_source& src, int64_t offset)
{
    b.src = &src;
    b.src_next = offset;
    b.len = b.pos = b.crc_pos = 0;
    b.cache = 0;
    b.bits = 0;
    b.crc16 = 0;
    b.overrun = false;
}

void flac_bits_refill_slow(flac_bits& b)
{
    if (b.len - b.pos < 8)
        fill_buffer(b);
    if (b.pos + 8 <= b.len) {
        flac_bits_refill(b);
        return;
    }
    while (b.bits <= 56 && b.pos < b.len) {
        b.cache |= static_cast<uint64_t>(b.buf[b.pos++]) << (56 - b.bits);
        b.bits += 8;
    }
}

size_t flac_bits_frame_begin(flac_bits& b, size_t need)
{
    flac_bits_align(b);
    size_t start = read_end(b);
    b.pos = start;
    b.cache = 0;
    b.bits = 0;
    b.crc_pos = start;
    b.crc16 = 0;
    if (b.len - b.pos < need)
        fill_buffer(b);
    return b.len - b.pos;
}

uint16_t flac_bits_frame_crc(flac_bits& b)
{
    fold_crc(b);
    return b.crc16;
}

uint16_t flac_crc16(uint16_t crc, const uint8_t* bytes, size_t count)
{
    return crc16_update(crc, bytes, count);
}

uint8_t flac_crc8(const uint8_t* bytes, size_t count)
{
    uint8_t crc = 0;
    for (size_t i = 0; i < count; i++)
        crc = crc8_table[crc ^ bytes[i]];
    return crc;
}

uint32_t flac_bits_read_unary(flac_bits& b)
{
    uint32_t zeros = 0;
    for (;;) {
        if (b.bits > 0) {
            int lead = std::countl_zero(b.cache);
            // A 1 found below the valid bits is the stream's own, so the valid ones are all 0.
            if (lead < b.bits) {
                b.cache <<= lead + 1;
                b.bits -= lead + 1;
                return zeros + static_cast<uint32_t>(lead);
            }
            zeros += static_cast<uint32_t>(b.bits);
            b.cache <<= b.bits;
            b.bits = 0;
        }
        flac_bits_refill(b);
        if (b.bits == 0) {
            b.overrun = true;
            return zeros;
        }
    }
}
