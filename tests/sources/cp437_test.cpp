#include <gtest/gtest.h>

#include <string>

#include "sources/cp437.h"

TEST(Cp437, RoundTripsThroughUtf8)
{
    std::string every;
    for (int byte = 1; byte < 256; byte++) {
        EXPECT_EQ(cp437_byte_of(cp437_to_code_point(static_cast<uint8_t>(byte))), byte) << byte;
        every += static_cast<char>(byte);
    }
    EXPECT_EQ(cp437_from_utf8_text(utf8_from_cp437(every)), every);
    EXPECT_EQ(utf8_from_cp437("caf\x82 \xE1 \xFE"), "caf\xC3\xA9 \xC3\x9F \xE2\x96\xA0");
}

TEST(Cp437, Utf8ItLacksOrThatIsMalformedBecomesQuestionMarks)
{
    struct row {
        const char* utf8;
        const char* cp437;
    } rows[] = {
        {"\xE2\x82\xAC", "?"},         // the euro sign: not in the code page
        {"\xF0\x9F\x90\xA6x", "?x"},   // a four-byte character
        {"\xC3", "?"},                 // cut short at the end
        {"\xC3z", "?z"},               // cut short before a plain character
        {"\xC0\xA9", "??"},            // overlong
        {"\xFF\xFE", "??"},            // never valid
        {"\x80z", "?z"},               // a lone continuation byte
        {"\xED\xA0\x80", "?"},         // a surrogate: one character, not in the code page
    };
    for (const row& r : rows)
        EXPECT_EQ(cp437_from_utf8_text(r.utf8), r.cp437) << r.utf8;
}

// Typed text: the first character of what the keyboard sent, and how many bytes it took.
TEST(TextInput, Utf8ToCodePage437)
{
    struct text_case {
        const char* utf8;
        uint8_t expected;
        int consumed;
    };
    const text_case cases[] = {
        {"A", 'A', 1},
        {"~x", '~', 1},
        {"\xC3\xA9", 0x82, 2},          // e acute
        {"\xE2\x96\x88", 0xDB, 3},      // full block
        {"\xC2\xA0", 0xFF, 2},          // no-break space
        {"\xC3\x9F", 0xE1, 2},          // sharp s
        {"\xE2\x82\xAC", 0, 3},         // euro sign: not in the code page
        {"\xF0\x9F\x98\x80", 0, 4},     // outside the basic plane
        {"\xC3", 0, 1},                 // cut short
        {"\xFF", 0, 1},                 // not UTF-8
        {"", 0, 0},
    };
    for (const text_case& c : cases) {
        int consumed = -1;
        EXPECT_EQ(cp437_from_utf8(c.utf8, consumed), c.expected) << c.utf8;
        EXPECT_EQ(consumed, c.consumed) << c.utf8;
    }
}
