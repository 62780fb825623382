/*
 * Turns a platform's key, character, wheel and focus messages into input_records and lets the
 * frame loop drain the key queue. Key events go into a 256-slot ring at queue_write, and a
 * character may be merged into the latest one. input_publish moves queue_published up, and
 * input_next_key_event reads only up to that mark, so events of an unfinished pump stay hidden.
 */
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

// The uint8_t index wraps from 255 to 0 by itself; if write caught up with read the ring would
// look empty, so read moves on instead.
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
    // The character bits stay 0 until input_character fills them; e.g. S (31) with left Ctrl held
    // gives 0x1F00 | 0x40000 = 0x41F00.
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
        // The cast wraps index 0 back to 255, the slot queue_event wrote last.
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
    // Summed in 64 bits so a delta near the int32 range cannot overflow before the clamp.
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
    // Published events may already be read, so a character from a later pump must not change them.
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
