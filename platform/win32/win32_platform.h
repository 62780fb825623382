// State of the Win32 platform, shared by its files (window, input, dialogs, sound), and the
// small pure helpers its tests check. One per process: there is one window.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>

struct input_records;
struct IDirectSound;
struct IDirectSoundBuffer;

using register_raw_input_devices_fn = BOOL(WINAPI*)(const RAWINPUTDEVICE* devices, UINT count, UINT size);
using get_raw_input_data_fn = UINT(WINAPI*)(HRAWINPUT input, UINT command, void* data, UINT* size, UINT header_size);

struct win32_platform {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    std::string title;  // also the window class name
    bool class_registered = false;

    // The records the window procedure fills; platform_pump points this at its own argument.
    input_records* input = nullptr;
    // The client size from the latest WM_SIZE; platform_pump hands it on when it changed.
    int32_t size_x = 0, size_y = 0;
    bool size_changed = false;
    // Set by window_request_close: the next WM_CLOSE destroys the window. A WM_CLOSE without it
    // is the title-bar button, which the viewer answers itself (it may ask about changed marks).
    bool closing = false;
    bool quit = false;  // WM_QUIT has been taken

    // Mouse buttons from raw input: held now, and pressed since the last pump.
    int32_t buttons_held = 0;
    int32_t buttons_pressed = 0;

    // The frame buffer: a 32-bit top-down DIB section of the client size.
    HBITMAP dib = nullptr;
    BITMAPINFO header{};
    uint32_t* pixels = nullptr;
    int32_t frame_width = 0, frame_height = 0;  // 0: none built

    // Clock: counter ticks per second and the counter at window creation.
    int64_t clock_frequency = 1, clock_start = 0;

    // The input library (user32.dll from the system directory) and its raw input functions.
    // A test may name another library here to see a missing function fail window creation.
    const char* input_library_name = "user32.dll";
    HMODULE input_library = nullptr;
    register_raw_input_devices_fn register_raw_input_devices = nullptr;
    get_raw_input_data_fn get_raw_input_data = nullptr;

    HCURSOR own_cursor = nullptr;
    HCURSOR arrow_cursor = nullptr;
    HCURSOR we_size_cursor = nullptr;
    HCURSOR current_cursor = nullptr;

    // The sound ring: DirectSound's primary buffer, written by the viewer itself.
    IDirectSound* sound = nullptr;
    IDirectSoundBuffer* ring = nullptr;
    int32_t ring_bytes = 0;
    int32_t ring_rate = 0;
    bool ring_locked = false;
    void* locked_first = nullptr;
    void* locked_second = nullptr;
    DWORD locked_first_bytes = 0, locked_second_bytes = 0;
};

win32_platform& win32();

// Copies the frame buffer (when one is built) to the client area through `dc`.
void win32_present_to(HDC dc);

// The window procedure of the viewer's window (win32_input.cpp).
LRESULT CALLBACK win32_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The viewer's key code of a key message: scan code (lParam bits 16-22) plus 128 when the
// extended flag (bit 24) is set.
int32_t win32_key_code(LPARAM lparam);

// Applies raw input button flags (RI_MOUSE_*) to the held buttons, and records presses.
void win32_apply_raw_buttons(USHORT flags, int32_t& held, int32_t& pressed);

// Where the window goes and how big it is, from the client size, the work area and the frame and
// caption sizes: centred by arithmetic halving, so a window larger than the work area starts
// above and left of it.
struct win32_outer_rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
win32_outer_rect win32_window_rect(int32_t xdim, int32_t ydim, const RECT& work, int32_t cxframe, int32_t cyframe,
                                   int32_t cycaption);

// Writes a line to standard error when the process has one (a GUI start from Explorer has
// none; under a console or a redirection the line is kept).
void win32_trace(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
