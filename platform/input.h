// The input records every platform fills and the frame loop reads: held keys, a queue of key
// events, modifier state, mouse and wheel. The functions below are the one way a platform
// applies its key, character, wheel and focus messages, so both platforms behave alike.
#pragma once
#include <cstdint>

// Key codes are keyboard scan codes (7 bits), plus 128 for extended keys.
enum key_code : int32_t {
    key_escape = 1,
    key_1 = 2, key_2 = 3, key_3 = 4, key_4 = 5,
    key_p = 25,
    key_enter = 28,
    key_left_ctrl = 29,
    key_s = 31,
    key_l = 38,
    key_left_shift = 42,
    key_z = 44,
    key_right_shift = 54,
    key_left_alt = 56,
    key_space = 57,
    key_f1 = 59, key_f2 = 60, key_f3 = 61, key_f4 = 62,
    key_keypad_minus = 74,
    key_keypad_plus = 78,
    key_keypad_enter = 156,
    key_right_ctrl = 157,
    key_right_alt = 184,
    key_home = 199,
    key_up = 200,
    key_page_up = 201,
    key_left = 203,
    key_right = 205,
    key_end = 207,
    key_down = 208,
    key_page_down = 209,
    key_insert = 210,
    key_delete = 211,
};

// Bits of modifier_bits, and bits 16-21 of a key event.
constexpr uint32_t modifier_left_shift = 0x10000;
constexpr uint32_t modifier_right_shift = 0x20000;
constexpr uint32_t modifier_left_ctrl = 0x40000;
constexpr uint32_t modifier_right_ctrl = 0x80000;
constexpr uint32_t modifier_left_alt = 0x100000;
constexpr uint32_t modifier_right_alt = 0x200000;
constexpr uint32_t modifier_shift = modifier_left_shift | modifier_right_shift;
constexpr uint32_t modifier_ctrl = modifier_left_ctrl | modifier_right_ctrl;
constexpr uint32_t modifier_alt = modifier_left_alt | modifier_right_alt;

// Bits of mouse_buttons.
constexpr int32_t mouse_button_left = 1;
constexpr int32_t mouse_button_right = 2;
constexpr int32_t mouse_button_middle = 4;

constexpr int32_t wheel_accum_limit = 0x7FFF0000;
constexpr int key_queue_size = 256;  // indexes wrap at 256, so at most 255 events wait

// Bits of a key_down entry.
constexpr uint8_t key_held_bit = 1;     // the key is down now
constexpr uint8_t key_pressed_bit = 2;  // it went down since the last frame, even if already up

struct input_records {
    uint8_t key_down[256] = {};  // key_held_bit | key_pressed_bit; indexed by key code
    // Key event: bits 0-7 the character typed (0 for none), bits 8-15 the key code, bits 16-21
    // the modifier bits at the key-down.
    uint32_t key_queue[key_queue_size] = {};
    uint8_t queue_write = 0;
    uint8_t queue_read = 0;
    uint8_t queue_published = 0;  // events before this index are readable
    bool latest_takes_character = false;  // the latest event is a key of this pump, no character yet
    uint32_t modifier_bits = 0;
    int32_t mouse_x = 0, mouse_y = 0;  // client coordinates; may lie outside the client area
    int32_t mouse_buttons = 0;
    int32_t wheel_accum = 0;  // summed wheel deltas (120 per notch); the frame loop zeroes it
    bool close_requested = false;  // the window manager asked to close (title-bar button)
};

// Held now: for what acts continuously while the key is down (scrolling).
inline bool key_held(const input_records& input, int32_t code) { return input.key_down[code & 0xFF] & key_held_bit; }
// Held now or pressed since the last frame: a tap shorter than a frame still acts once.
inline bool key_active(const input_records& input, int32_t code)
{
    return input.key_down[code & 0xFF] & (key_held_bit | key_pressed_bit);
}

// Fields of a key event.
inline int32_t key_event_code(uint32_t event) { return static_cast<int32_t>((event >> 8) & 0xFF); }
inline uint8_t key_event_char(uint32_t event) { return static_cast<uint8_t>(event & 0xFF); }
inline uint32_t key_event_modifiers(uint32_t event) { return event & 0x3F0000u; }

// A key went down (also for the keyboard's auto-repeat): held and pressed. Shift, Ctrl and Alt
// only set their modifier bit; every other key is queued with character 0 and the current
// modifier bits.
void input_key_pressed(input_records& input, int32_t code);
// A key went up. Releasing either Shift clears both Shift bits; Ctrl and Alt clear their own.
void input_key_released(input_records& input, int32_t code);
// A typed character. It joins the latest key event when that was queued in this pump and has
// no character yet; otherwise (text can come a pump after its key, as input methods send it)
// it is queued as an event of its own with key code 0. No character is ever dropped, and
// characters keep their order.
void input_character(input_records& input, uint8_t character);
// Adds a wheel delta, keeping the sum within +-wheel_accum_limit.
void input_wheel(input_records& input, int32_t delta);
// The window lost the keyboard: no modifier and no key stays held, since their key-up messages
// go to whichever window has the focus now.
void input_focus_lost(input_records& input);
// End of a frame: the pressed-since-the-last-frame marks are spent.
void input_frame_done(input_records& input);
// End of a pump: events written so far become readable.
void input_publish(input_records& input);
// Takes the next readable event; false when none is left.
bool input_next_key_event(input_records& input, uint32_t& event);
