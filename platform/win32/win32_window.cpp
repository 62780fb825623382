// The window, its frame buffer (a 32-bit top-down DIB section presented with StretchDIBits), the
// clock, the raw mouse input registration and the cursor on Win32 and GDI.
#include <cstring>

#include "platform/input.h"
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"
#include "views/frame_buffer.h"

static win32_platform platform;

win32_platform& win32() { return platform; }

win32_outer_rect win32_window_rect(int32_t xdim, int32_t ydim, const RECT& work, int32_t cxframe, int32_t cyframe,
                                   int32_t cycaption)
{
    win32_outer_rect rect;
    rect.width = xdim + 2 * cxframe;
    rect.height = ydim + cycaption + 2 * cyframe;
    // >> 1 halves towards minus infinity, so the offset of an oversized window is not rounded up.
    rect.x = work.left + ((work.right - work.left - 2 * cxframe - xdim) >> 1);
    rect.y = work.top + ((work.bottom - work.top - 2 * cyframe - ydim - cycaption) >> 1);
    return rect;
}

// "/" begins options only: paths begin with a drive letter or "\\".
const bool platform_slash_paths = false;

bool platform_work_area(work_area& area)
{
    RECT work{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0))
        return false;
    area.left = work.left;
    area.top = work.top;
    area.right = work.right;
    area.bottom = work.bottom;
    area.caption_height = GetSystemMetrics(SM_CYCAPTION);
    return true;
}

// Takes whatever the window's destruction left in the thread's queue (WM_QUIT among it), so a
// window made later in the same process does not end at its first pump.
static void drain_messages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

static void release_input_library()
{
    if (platform.input_library)
        FreeLibrary(platform.input_library);
    platform.input_library = nullptr;
    platform.register_raw_input_devices = nullptr;
    platform.get_raw_input_data = nullptr;
}

static void release_window()
{
    if (platform.window)
        DestroyWindow(platform.window);
    platform.window = nullptr;
    drain_messages();
    if (platform.class_registered)
        UnregisterClassA(platform.title.c_str(), platform.instance);
    platform.class_registered = false;
}

// The raw input functions, from the system's own user32.dll (never one beside the program).
static bool load_input_library()
{
    char path[MAX_PATH + 32] = {};
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        path[0] = 0;
    else
        std::strcat(path, "\\");
    std::strncat(path, platform.input_library_name, sizeof path - std::strlen(path) - 1);
    platform.input_library = LoadLibraryA(path);
    if (!platform.input_library) {
        message_box("LoadLibrary failed", ":/", message_buttons::ok, false);
        return false;
    }
    platform.register_raw_input_devices = reinterpret_cast<register_raw_input_devices_fn>(
        reinterpret_cast<void*>(GetProcAddress(platform.input_library, "RegisterRawInputDevices")));
    platform.get_raw_input_data = reinterpret_cast<get_raw_input_data_fn>(
        reinterpret_cast<void*>(GetProcAddress(platform.input_library, "GetRawInputData")));
    if (!platform.register_raw_input_devices || !platform.get_raw_input_data) {
        win32_trace("zidirir: %s has no raw input functions\n", path);
        release_input_library();
        return false;
    }
    return true;
}

// The mouse (usage page 1, usage 2), also while another program is in front, so a button
// released outside the window is seen.
static bool register_raw_mouse()
{
    RAWINPUTDEVICE device{};
    device.usUsagePage = 1;
    device.usUsage = 2;
    device.dwFlags = RIDEV_INPUTSINK;
    device.hwndTarget = platform.window;
    if (platform.register_raw_input_devices(&device, 1, sizeof device))
        return true;
    win32_trace("zidirir: RegisterRawInputDevices failed (error %lu)\n", GetLastError());
    return false;
}

bool window_create(int32_t xdim, int32_t ydim, show_mode mode, const char* title, input_records& input)
{
    platform.instance = GetModuleHandleA(nullptr);
    platform.title = title;
    platform.input = &input;
    platform.closing = false;
    platform.quit = false;
    platform.size_changed = false;
    platform.buttons_held = platform.buttons_pressed = 0;

    WNDCLASSA window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = win32_window_procedure;
    window_class.hInstance = platform.instance;
    window_class.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    window_class.hCursor = nullptr;  // the frame loop sets the cursor itself every frame
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = platform.title.c_str();
    if (!RegisterClassA(&window_class)) {
        win32_trace("zidirir: RegisterClass failed (error %lu)\n", GetLastError());
        return false;
    }
    platform.class_registered = true;

    // Loaded before the window exists, so that a failure shows no window.
    if (!load_input_library()) {
        release_window();
        return false;
    }

    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const int32_t cxframe = GetSystemMetrics(SM_CXFRAME), cyframe = GetSystemMetrics(SM_CYFRAME);
    const int32_t cycaption = GetSystemMetrics(SM_CYCAPTION);
    win32_outer_rect outer = win32_window_rect(xdim, ydim, work, cxframe, cyframe, cycaption);
    platform.window = CreateWindowExA(0, platform.title.c_str(), platform.title.c_str(), WS_OVERLAPPEDWINDOW, outer.x,
                                      outer.y, outer.width, outer.height, nullptr, nullptr, platform.instance, nullptr);
    if (!platform.window) {
        win32_trace("zidirir: CreateWindowEx failed (error %lu)\n", GetLastError());
        release_input_library();
        release_window();
        return false;
    }
    // Where the frame is wider than SM_CXFRAME says (padded borders of newer systems), the client
    // would come out smaller than asked: grow the window by the difference, still centred.
    RECT client{};
    GetClientRect(platform.window, &client);
    const int32_t missing_x = xdim - (client.right - client.left), missing_y = ydim - (client.bottom - client.top);
    if (missing_x != 0 || missing_y != 0) {
        outer.width += missing_x;
        outer.height += missing_y;
        outer.x = work.left + ((work.right - work.left - outer.width) >> 1);
        outer.y = work.top + ((work.bottom - work.top - outer.height) >> 1);
        SetWindowPos(platform.window, nullptr, outer.x, outer.y, outer.width, outer.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (!register_raw_mouse()) {
        release_input_library();
        release_window();
        return false;
    }

    ShowWindow(platform.window, mode == show_mode::maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    UpdateWindow(platform.window);
    for (uint8_t& key : input.key_down)
        key = 0;
    LARGE_INTEGER frequency{}, now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    platform.clock_frequency = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    platform.clock_start = now.QuadPart;
    platform.arrow_cursor = LoadCursorA(nullptr, IDC_ARROW);
    platform.we_size_cursor = LoadCursorA(nullptr, IDC_SIZEWE);
    return true;
}

void window_settled_size(int32_t& xdim, int32_t& ydim)
{
    // Maximizing happens inside ShowWindow, so the client rectangle is final already.
    RECT client{};
    if (!platform.window || !GetClientRect(platform.window, &client))
        return;
    xdim = client.right - client.left;
    ydim = client.bottom - client.top;
}

static void release_frame()
{
    if (platform.dib)
        DeleteObject(platform.dib);
    platform.dib = nullptr;
    platform.pixels = nullptr;
    platform.frame_width = platform.frame_height = 0;
}

void window_shutdown()
{
    cursor_destroy_own();
    release_input_library();
    release_frame();
    release_window();
    platform.input = nullptr;
}

void window_request_close()
{
    platform.closing = true;
    if (platform.window)
        PostMessageA(platform.window, WM_CLOSE, 0, 0);
    else
        platform.quit = true;
}

static bool build_frame(int32_t xdim, int32_t ydim)
{
    release_frame();
    BITMAPINFOHEADER& header = platform.header.bmiHeader;
    platform.header = BITMAPINFO{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = xdim;
    header.biHeight = -ydim;  // rows top-down
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biXPelsPerMeter = xdim;
    header.biYPelsPerMeter = ydim;
    HDC dc = GetDC(platform.window);
    void* bits = nullptr;
    platform.dib = CreateDIBSection(dc, &platform.header, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(platform.window, dc);
    if (!platform.dib || !bits) {
        release_frame();
        return false;
    }
    platform.pixels = static_cast<uint32_t*>(bits);
    platform.frame_width = xdim;
    platform.frame_height = ydim;
    return true;
}

bool frame_lock(int32_t xdim, int32_t ydim, frame_buffer& out)
{
    if (!platform.window || xdim <= 0 || ydim <= 0)
        return false;
    if (!platform.dib || xdim != platform.frame_width || ydim != platform.frame_height) {
        if (!build_frame(xdim, ydim))
            return false;
    }
    // GDI may still be reading the section from the last present.
    GdiFlush();
    out.pixels = platform.pixels;
    out.pitch = 4 * platform.frame_width;
    out.width = platform.frame_width;
    out.height = platform.frame_height;
    return true;
}

void frame_unlock() {}

void win32_present_to(HDC dc)
{
    if (!platform.dib)
        return;
    const int32_t width = platform.frame_width, height = platform.frame_height;
    StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, platform.pixels, &platform.header, DIB_RGB_COLORS,
                  SRCCOPY);
}

void frame_present()
{
    if (!platform.window)
        return;
    HDC dc = GetDC(platform.window);
    win32_present_to(dc);
    ReleaseDC(platform.window, dc);
}

double clock_seconds()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - platform.clock_start) / static_cast<double>(platform.clock_frequency);
}

void mouse_position(int32_t& x, int32_t& y)
{
    POINT point{};
    if (!platform.window || !GetCursorPos(&point) || !ScreenToClient(platform.window, &point))
        return;  // no reading (a locked desktop): the last position stays
    x = point.x;
    y = point.y;
}

void mouse_set_position(int32_t x, int32_t y)
{
    POINT point{x, y};
    if (platform.window && ClientToScreen(platform.window, &point))
        SetCursorPos(point.x, point.y);
}

bool cursor_create_own(const cursor_image& image)
{
    cursor_destroy_own();
    // Monochrome cursor planes, 1 bit per pixel, rows of 4 bytes: AND 1 + XOR 0 shows the screen,
    // AND 0 + XOR 0 is black, AND 0 + XOR 1 is white.
    BYTE and_plane[32 * 4], xor_plane[32 * 4] = {};
    std::memset(and_plane, 0xFF, sizeof and_plane);
    for (int row = 0; row < 32; ++row)
        for (int column = 0; column < 32; ++column) {
            const uint8_t pixel = image.pixels[row][column];
            const BYTE bit = static_cast<BYTE>(0x80 >> (column & 7));
            const int at = row * 4 + column / 8;
            if (pixel != cursor_transparent)
                and_plane[at] &= static_cast<BYTE>(~bit);
            if (pixel == cursor_white)
                xor_plane[at] |= bit;
        }
    const int hot_x = image.hot_x < 0 ? 0 : image.hot_x > 31 ? 31 : image.hot_x;
    const int hot_y = image.hot_y < 0 ? 0 : image.hot_y > 31 ? 31 : image.hot_y;
    platform.own_cursor = CreateCursor(platform.instance, hot_x, hot_y, 32, 32, and_plane, xor_plane);
    return platform.own_cursor != nullptr;
}

void cursor_destroy_own()
{
    if (!platform.own_cursor)
        return;
    // A cursor in use cannot be destroyed.
    if (platform.current_cursor == platform.own_cursor) {
        SetCursor(platform.arrow_cursor);
        platform.current_cursor = platform.arrow_cursor;
    }
    DestroyCursor(platform.own_cursor);
    platform.own_cursor = nullptr;
}

void cursor_set_shape(cursor_shape shape)
{
    HCURSOR cursor = shape == cursor_shape::we_size ? platform.we_size_cursor
                     : shape == cursor_shape::own   ? platform.own_cursor
                                                    : platform.arrow_cursor;
    if (!cursor)
        cursor = platform.arrow_cursor;
    // Set every time: the system changes the pointer over the frame and other windows, and the
    // class has no cursor to bring it back.
    SetCursor(cursor);
    platform.current_cursor = cursor;
}

void cursor_show(bool visible)
{
    // ShowCursor counts; the viewer means a state, so step the count until it is on that side.
    for (int step = 0; step < 64; ++step) {
        const int count = ShowCursor(visible ? TRUE : FALSE);
        if (visible ? count >= 0 : count < 0)
            break;
    }
}
