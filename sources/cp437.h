// Code page 437, the character set of mark names (the viewer's font draws it), and UTF-8, the
// text other programs read and write.
#pragma once
#include <cstdint>
#include <string>

// The Unicode code point of a code page 437 byte (ASCII, 0 to 127, maps to itself).
uint32_t cp437_to_code_point(uint8_t byte);
// The code page 437 byte of a code point, 0 when the code page has none.
uint8_t cp437_byte_of(uint32_t code_point);
// Code page 437 bytes as UTF-8.
std::string utf8_from_cp437(const std::string& text);
// The first character of zero-terminated UTF-8 `text` as a code page 437 byte: 0 when the code
// page lacks it, it is malformed or the text is empty. `consumed` receives the bytes it took (at
// least 1 unless the text is empty). Typed text arrives this way.
uint8_t cp437_from_utf8(const char* text, int& consumed);
// UTF-8 as code page 437: a character the code page lacks, or a malformed byte, becomes '?'.
std::string cp437_from_utf8_text(const std::string& text);
