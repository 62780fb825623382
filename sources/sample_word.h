// The one representation samples leave the readers in: a signed 32-bit word holding the sample
// left-justified, so full scale is +-2^31 whatever the source width.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

// Little-endian PCM of 1..4 bytes to a sample word: 8-bit is unsigned with 128 as silence,
// 16/24/32-bit are signed. The shifts run on unsigned words so no signed overflow can occur.
inline int32_t sample_word_from_le(const uint8_t* p, int bytes)
{
    switch (bytes) {
    case 1: return static_cast<int32_t>((static_cast<uint32_t>(p[0]) ^ 0x80u) << 24);
    case 2: return static_cast<int32_t>((static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8) << 16);
    case 3: return static_cast<int32_t>((static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16) << 8);
    case 4: return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    default: return 0;
    }
}

// `count` little-endian signed 16-bit samples to sample words: sample_word_from_le(p, 2) in a
// loop the compiler turns into vector code.
inline void sample_words_from_le16(const uint8_t* p, int32_t* out, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        if constexpr (std::endian::native == std::endian::big)
            v = static_cast<uint16_t>(v >> 8 | v << 8);
        out[i] = static_cast<int32_t>(static_cast<uint32_t>(v) << 16);
    }
}

// A 16-bit sample value to its sample word (v x 65536 without signed overflow).
inline int32_t sample_word_from_16(int32_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v) << 16);
}

// The inverse: the top `bytes` bytes of a sample word as little-endian PCM (8-bit unsigned).
inline void sample_word_to_le(int32_t word, int bytes, uint8_t* p)
{
    uint32_t w = static_cast<uint32_t>(word);
    if (bytes == 1) {
        p[0] = static_cast<uint8_t>((w >> 24) ^ 0x80u);
        return;
    }
    for (int i = 0; i < bytes; i++)
        p[i] = static_cast<uint8_t>(w >> (8 * (4 - bytes + i)));
}
