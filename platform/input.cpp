#include "platform/input.h"

static uint32_t modifier_of_key(int32_t code)
{
    switch (code) {
    case key_left_shift: return modifier_left_shift;
    case key_right_shift: return modifier_right_shift;
    case key_left_ctrl: return modifier_left_ctrl;
    case key_right_ctrl: return modifier_right_ctrl;
    case key_left_alt: return modifier_left_alt;
    case key_right_alt: return modifier_right_alt;
    default: return 0;
    }
}

static void queue_event(input_records& input, uint32_t event)
{
    input.key_queue[input.queue_write] = event;
    ++input.queue_write;  // wraps at 256
    if (input.queue_write == input.queue_read)
        ++input.queue_read;  // the queue is full: drop the oldest event
}

void input_key_pressed(input_records& input, int32_t code)
{
    code &= 0xFF;
    input.key_down[code] |= key_held_bit | key_pressed_bit;
    uint32_t modifier = modifier_of_key(code);
    if (modifier != 0) {
        input.modifier_bits |= modifier;
        return;
    }
    queue_event(input, static_cast<uint32_t>(code) << 8 | input.modifier_bits);
    input.latest_takes_character = true;
}

void input_key_released(input_records& input, int32_t code)
{
    code &= 0xFF;
    input.key_down[code] &= static_cast<uint8_t>(~key_held_bit);
    uint32_t modifier = modifier_of_key(code);
    // Releasing one Shift clears both: a second Shift released elsewhere cannot stick.
    if (modifier & modifier_shift)
        modifier = modifier_shift;
    input.modifier_bits &= ~modifier;
}

void input_character(input_records& input, uint8_t character)
{
    if (character == 0)
        return;
    if (input.latest_takes_character) {
        input.key_queue[static_cast<uint8_t>(input.queue_write - 1)] |= character;
        input.latest_takes_character = false;
        return;
    }
    queue_event(input, input.modifier_bits | character);
}

void input_frame_done(input_records& input)
{
    for (uint8_t& key : input.key_down)
        key &= static_cast<uint8_t>(~key_pressed_bit);
}

void input_wheel(input_records& input, int32_t delta)
{
    int64_t sum = static_cast<int64_t>(input.wheel_accum) + delta;
    if (sum <= -wheel_accum_limit)
        sum = -wheel_accum_limit;
    if (sum >= wheel_accum_limit)
        sum = wheel_accum_limit;
    input.wheel_accum = static_cast<int32_t>(sum);
}

void input_focus_lost(input_records& input)
{
    input.modifier_bits = 0;
    for (uint8_t& key : input.key_down)
        key = 0;
}

void input_publish(input_records& input)
{
    input.queue_published = input.queue_write;
    input.latest_takes_character = false;
}

bool input_next_key_event(input_records& input, uint32_t& event)
{
    if (input.queue_read == input.queue_published)
        return false;
    event = input.key_queue[input.queue_read];
    ++input.queue_read;
    return true;
}

// Unicode code points of code page 437 bytes 128-255.
static const uint16_t cp437_upper_half[128] = {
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

uint8_t cp437_from_code_point(uint32_t code_point)
{
    if (code_point < 128)
        return static_cast<uint8_t>(code_point);
    for (int i = 0; i < 128; ++i)
        if (cp437_upper_half[i] == code_point)
            return static_cast<uint8_t>(128 + i);
    return 0;
}

uint8_t cp437_from_utf8(const char* text, int& consumed)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    consumed = 0;
    if (p[0] == 0)
        return 0;
    int length = p[0] < 0x80 ? 1 : (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0) {
        consumed = 1;
        return 0;
    }
    uint32_t code_point = length == 1 ? p[0] : p[0] & (0x7Fu >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {  // cut short: skip only what was read
            consumed = i;
            return 0;
        }
        code_point = code_point << 6 | (p[i] & 0x3Fu);
    }
    consumed = length;
    return cp437_from_code_point(code_point);
}
