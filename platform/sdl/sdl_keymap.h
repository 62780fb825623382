// SDL scancodes (USB usage positions) to the viewer's key codes: PC keyboard scan codes, plus
// 128 for the extended keys.
#pragma once
#include <SDL.h>
#include <cstdint>

// 0 for a key the viewer has no code for.
int32_t key_code_from_scancode(SDL_Scancode scancode);

// The control character Windows would type with this key (Backspace 8, Tab 9, Enter 13, Esc 27,
// Ctrl+letter 1..26), 0 for none. SDL's text input leaves these out.
uint8_t control_character(SDL_Keycode symbol, int32_t key_code, uint32_t modifier_bits);
