/*
 * Converts between code page 437 bytes and Unicode code points, and between code page 437 strings
 * and UTF-8. Bytes 128 to 255 go through one table; the reverse lookup scans that same table.
 * Decoding runs through utf8_next one character at a time, which consumes at least one byte per
 * call, so both callers always make progress.
 */
#include "sources/cp437.h"

#include <cstring>

// Code points of bytes 128 to 255.
static const uint16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

uint32_t cp437_to_code_point(uint8_t byte)
{
    // Bytes below 128 index nothing: they are their own code points.
    return byte < 128 ? byte : cp437_high[byte - 128];
}

// Code points from 128 up are found by a scan of all 128 table entries, the first match winning; 0
// is the answer for any code point not in the table.
uint8_t cp437_byte_of(uint32_t code_point)
{
    if (code_point < 128)
        return static_cast<uint8_t>(code_point);
    for (int i = 0; i < 128; ++i)
        if (cp437_high[i] == code_point)
            return static_cast<uint8_t>(128 + i);
    return 0;
}

std::string utf8_from_cp437(const std::string& text)
{
    std::string out;
    for (char c : text) {
        uint32_t cp = cp437_to_code_point(static_cast<uint8_t>(c));
        // Every code point from the table is below 0x10000, so at most three bytes are written;
        // for example 0x00E9 is below 0x800 and becomes C3 A9.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// The code point of the UTF-8 sequence at text[i] (of `size` bytes), advancing i past it; a
// malformed or overlong sequence yields U+FFFD after one byte, so every byte is consumed.
static uint32_t utf8_next(const char* text, size_t size, size_t& i)
{
    const auto lead = static_cast<uint8_t>(text[i++]);
    // `more` is the number of continuation bytes the lead byte announces; a stray continuation
    // byte (10xxxxxx) or a lead of 11111xxx gives -1.
    int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0)
        return 0xFFFD;
    // 0x3F >> more keeps the lead's payload bits: 5 for a two-byte form, 4 for three, 3 for four.
    uint32_t cp = more == 0 ? lead : lead & (0x3Fu >> more);
    for (int k = 0; k < more; ++k) {
        // On a missing or bad continuation byte i still points just past the lead, so only the
        // lead byte is consumed and the next call starts at the offending byte.
        if (i + static_cast<size_t>(k) >= size || (static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = cp << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3Fu);
    }
    static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    // least[] rejects overlong forms: C0 80 decodes to 0, below 0x80, and yields U+FFFD; values
    // beyond U+10FFFF are rejected too.
    if (cp < least[more] || cp > 0x10FFFF)
        return 0xFFFD;
    i += static_cast<size_t>(more);
    return cp;
}

std::string cp437_from_utf8_text(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint8_t byte = cp437_byte_of(utf8_next(text.data(), text.size(), i));
        // U+FFFD and every other code point outside the code page come back as 0 from
        // cp437_byte_of and are written as '?'.
        out += static_cast<char>(byte ? byte : '?');
    }
    return out;
}

uint8_t cp437_from_utf8(const char* text, int& consumed)
{
    size_t i = 0;
    const size_t size = std::strlen(text);
    // Empty text calls nothing: the byte is 0 and consumed stays 0.
    uint8_t byte = size > 0 ? cp437_byte_of(utf8_next(text, size, i)) : 0;
    consumed = static_cast<int>(i);
    return byte;
}
