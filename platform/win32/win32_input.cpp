// The window procedure and the message pump: window messages into the input records.
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"

#include <windowsx.h>  // after windows.h, which it needs
#include "sources/cp437.h"

int32_t win32_key_code(LPARAM lparam)
{
    const auto bits = static_cast<uint32_t>(lparam);
    const int32_t scan = static_cast<int32_t>((bits >> 16) & 0x7F);
    const int32_t extended = static_cast<int32_t>((bits >> 24) & 1);
    return scan | extended << 7;
}

void win32_apply_raw_buttons(USHORT flags, int32_t& held, int32_t& pressed)
{
    struct button_flags {
        USHORT down, up;
        int32_t bit;
    };
    static const button_flags buttons[] = {
        {RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_LEFT_BUTTON_UP, mouse_button_left},
        {RI_MOUSE_RIGHT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_UP, mouse_button_right},
        {RI_MOUSE_MIDDLE_BUTTON_DOWN, RI_MOUSE_MIDDLE_BUTTON_UP, mouse_button_middle},
    };
    for (const button_flags& button : buttons) {
        if (flags & button.down) {
            held |= button.bit;
            pressed |= button.bit;
        }
        if (flags & button.up)
            held &= ~button.bit;
    }
}

// An ANSI window gets characters in the system code page; mark names and the font are code page
// 437. A character that code page lacks is dropped, as on the other platforms.
static uint8_t cp437_from_ansi(WPARAM wparam)
{
    const char ansi = static_cast<char>(wparam & 0xFF);
    if (static_cast<uint8_t>(ansi) < 128)
        return static_cast<uint8_t>(ansi);
    wchar_t wide = 0;
    if (MultiByteToWideChar(CP_ACP, 0, &ansi, 1, &wide, 1) != 1)
        return 0;
    return cp437_byte_of(wide);
}

static void take_raw_input(LPARAM lparam)
{
    win32_platform& p = win32();
    if (!p.get_raw_input_data)
        return;
    RAWINPUT raw{};
    UINT size = sizeof raw;
    const UINT got = p.get_raw_input_data(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, &raw, &size,
                                          sizeof(RAWINPUTHEADER));
    if (got == static_cast<UINT>(-1) || got < sizeof(RAWINPUTHEADER) || raw.header.dwType != RIM_TYPEMOUSE)
        return;
    win32_apply_raw_buttons(raw.data.mouse.usButtonFlags, p.buttons_held, p.buttons_pressed);
}

LRESULT CALLBACK win32_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    win32_platform& p = win32();
    input_records* input = p.input;
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        if (window == p.window)
            p.window = nullptr;
        break;
    case WM_CLOSE:
        // The title-bar button: the viewer decides (it may ask about changed marks first). Its
        // own request (window_request_close) closes the window.
        if (!p.closing && input) {
            input->close_requested = true;
            return 0;
        }
        break;
    case WM_SIZE:
        // A minimized window keeps the size it had: views are never asked for 0 columns.
        if (wparam != SIZE_MINIMIZED) {
            p.size_x = LOWORD(lparam);
            p.size_y = HIWORD(lparam);
            p.size_changed = true;
        }
        break;
    case WM_ACTIVATEAPP:
        // Key-ups go to whichever program has the keyboard, so nothing may stay held across a
        // switch; the sound pauses while another program is in front.
        if (input)
            input_focus_lost(*input);
        if (wparam)
            sound_ring_play_looping();
        else
            sound_ring_stop();
        break;
    case WM_INPUT: take_raw_input(lparam); break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (!input)
            break;
        if ((wparam & 0xFF) == 0xFF) {
            // No virtual key (a scan code the layout leaves unmapped): held, but no event, and
            // the system handles the message.
            input->key_down[win32_key_code(lparam)] |= key_held_bit | key_pressed_bit;
            break;
        }
        input_key_pressed(*input, win32_key_code(lparam));
        return 0;  // not to DefWindowProc: Alt+F4 and F10 are the viewer's keys
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (!input)
            break;
        input_key_released(*input, win32_key_code(lparam));
        if ((wparam & 0xFF) == 0xFF)
            break;
        return 0;
    case WM_CHAR:
    case WM_SYSCHAR:
        if (input)
            input_character(*input, cp437_from_ansi(wparam));
        return 0;
    case WM_MOUSEMOVE:
        if (input) {
            input->mouse_x = GET_X_LPARAM(lparam);
            input->mouse_y = GET_Y_LPARAM(lparam);
        }
        break;
    case WM_MOUSEWHEEL:
        if (input)
            input_wheel(*input, GET_WHEEL_DELTA_WPARAM(wparam));
        break;
    case WM_PAINT:
        // Uncovered parts (a dialog moved away) show the last frame until the next present,
        // not the black background: the frame loop stands still while a dialog is open.
        if (p.dib) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            win32_present_to(dc);
            EndPaint(window, &paint);
            return 0;
        }
        break;
    default: break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

bool platform_pump(input_records& input, int32_t& xdim, int32_t& ydim)
{
    win32_platform& p = win32();
    p.input = &input;
    if (p.quit)
        return true;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            p.quit = true;
            return true;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    if (p.size_changed) {
        xdim = p.size_x;
        ydim = p.size_y;
        p.size_changed = false;
    }
    // A click shorter than a frame (down and up in one pump) still counts as held for one frame.
    input.mouse_buttons = p.buttons_held | p.buttons_pressed;
    p.buttons_pressed = 0;
    input_publish(input);
    return false;
}
