// The window, its frame buffer (a streaming texture of 0x00RRGGBB pixels presented with vsync),
// the clock, input, the cursor and message boxes on SDL2.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/input.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_keymap.h"
#include "platform/sdl/sdl_platform.h"
#include "sources/cp437.h"
#include "views/frame_buffer.h"

static sdl_platform platform;

sdl_platform& sdl() { return platform; }

// SDL falls back to drivers that show nothing when no window system answers (started over ssh
// without X): the viewer would then run unseen until killed. Only a driver asked for by name
// (SDL_VIDEODRIVER, as a test may) is taken without a display.
static bool video_ready()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "zidirir: no display: %s\n", SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    bool shows_nothing = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
                                    std::strcmp(driver, "evdev") == 0);
    if (shows_nothing && !(asked && *asked)) {
        static bool told = false;  // start-up asks twice (work area, window)
        if (!told)
            std::fprintf(stderr, "zidirir: no display: no window system answered (DISPLAY and WAYLAND_DISPLAY unset or "
                                 "unreachable), and the \"%s\" video driver shows nothing\n", driver);
        told = true;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    return true;
}

// Linux paths begin with "/".
const bool platform_slash_paths = true;

bool platform_work_area(work_area& area)
{
    if (!video_ready())
        return false;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return false;
    area.left = usable.x;
    area.top = usable.y;
    area.right = usable.x + usable.w;
    area.bottom = usable.y + usable.h;
    // The caption's height is the window manager's and unknown before a window exists; a
    // maximized window is resized to the real client area anyway.
    area.caption_height = 0;
    return true;
}

bool window_create(int32_t xdim, int32_t ydim, show_mode mode, const char* title, input_records& input)
{
    if (!video_ready())
        return false;
    Uint32 flags = SDL_WINDOW_RESIZABLE | (mode == show_mode::maximized ? SDL_WINDOW_MAXIMIZED : 0);
    platform.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, xdim, ydim, flags);
    if (!platform.window) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return false;
    }
    platform.renderer = SDL_CreateRenderer(platform.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!platform.renderer)
        platform.renderer = SDL_CreateRenderer(platform.window, -1, SDL_RENDERER_SOFTWARE);
    if (!platform.renderer) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        SDL_DestroyWindow(platform.window);
        platform.window = nullptr;
        return false;
    }
    platform.maximized = mode == show_mode::maximized;
    platform.created_width = xdim;
    platform.created_height = ydim;
    const char* driver = SDL_GetCurrentVideoDriver();
    platform.wayland = driver && std::strcmp(driver, "wayland") == 0;
    platform.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    platform.we_size = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEWE);
    SDL_StartTextInput();
    for (uint8_t& key : input.key_down)
        key = 0;
    platform.clock_frequency = SDL_GetPerformanceFrequency();
    platform.clock_start = SDL_GetPerformanceCounter();
    return true;
}

void window_settled_size(int32_t& xdim, int32_t& ydim)
{
    int width = 0, height = 0;
    SDL_GetWindowSize(platform.window, &width, &height);
    if (platform.maximized) {
        // The window manager maximizes the window some time after it is mapped, possibly in
        // steps; without one it never does, and the time bound ends the wait. SDL marks the
        // window maximized as soon as it asks for it, so only a size other than the one it was
        // made with shows that the window manager has acted. Pumping only updates SDL's view of
        // the window: the events stay queued for platform_pump, so no key is lost.
        constexpr Uint32 step_ms = 10, steady_ms = 100, limit_ms = 2500;  // window managers under load are slow
        Uint32 start = SDL_GetTicks(), steady_since = start;
        for (;;) {
            SDL_PumpEvents();
            int now_width = 0, now_height = 0;
            SDL_GetWindowSize(platform.window, &now_width, &now_height);
            Uint32 now = SDL_GetTicks();
            if (now_width != width || now_height != height) {
                width = now_width;
                height = now_height;
                steady_since = now;
            }
            bool maximized = (SDL_GetWindowFlags(platform.window) & SDL_WINDOW_MAXIMIZED) != 0;
            bool resized = width != platform.created_width || height != platform.created_height;
            if ((maximized && resized && now - steady_since >= steady_ms) || now - start >= limit_ms)
                break;
            SDL_Delay(step_ms);
        }
    }
    xdim = width;
    ydim = height;
}

void window_shutdown()
{
    if (platform.texture)
        SDL_DestroyTexture(platform.texture);
    if (platform.renderer)
        SDL_DestroyRenderer(platform.renderer);
    if (platform.window)
        SDL_DestroyWindow(platform.window);
    if (platform.arrow)
        SDL_FreeCursor(platform.arrow);
    if (platform.we_size)
        SDL_FreeCursor(platform.we_size);
    platform.texture = nullptr;
    platform.renderer = nullptr;
    platform.window = nullptr;
    platform.arrow = platform.we_size = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

static bool pointer_over_window()
{
    return platform.window && SDL_GetMouseFocus() == platform.window;
}

static int32_t buttons_from_sdl(Uint32 state)
{
    int32_t buttons = 0;
    if (state & SDL_BUTTON_LMASK)
        buttons |= mouse_button_left;
    if (state & SDL_BUTTON_RMASK)
        buttons |= mouse_button_right;
    if (state & SDL_BUTTON_MMASK)
        buttons |= mouse_button_middle;
    return buttons;
}

static void take_key_down(input_records& input, const SDL_KeyboardEvent& key)
{
    int32_t code = key_code_from_scancode(key.keysym.scancode);
    if (code == 0)
        return;
    input_key_pressed(input, code);
    uint8_t character = control_character(key.keysym.sym, code, input.modifier_bits);
    if (character != 0)
        input_character(input, character);
}

// Typed text, in order. An input method may deliver several characters in one event; those
// without a code page 437 byte, and control characters (the key events bring those), are left out.
static void take_text(input_records& input, const char* text)
{
    while (*text) {
        int consumed = 0;
        uint8_t character = cp437_from_utf8(text, consumed);
        if (character >= 32 && character != 127)
            input_character(input, character);
        if (consumed <= 0)
            break;
        text += consumed;
    }
}

static void take_window_event(input_records& input, const SDL_WindowEvent& event, int32_t& xdim, int32_t& ydim)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        xdim = event.data1;
        ydim = event.data2;
        break;
    // Another program has the keyboard: no key stays held, and the sound pauses until the
    // viewer is in front again.
    case SDL_WINDOWEVENT_FOCUS_LOST:
        input_focus_lost(input);
        sound_ring_stop();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: sound_ring_play_looping(); break;
    case SDL_WINDOWEVENT_CLOSE: input.close_requested = true; break;
    default: break;
    }
}

bool platform_pump(input_records& input, int32_t& xdim, int32_t& ydim)
{
    if (platform.close_asked)
        return true;
    // Buttons pressed in this pump count as held for this frame, so a click shorter than a
    // frame (down and up in one pump) is still seen once.
    Uint32 pressed = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT: input.close_requested = true; break;
        case SDL_WINDOWEVENT: take_window_event(input, event.window, xdim, ydim); break;
        case SDL_KEYDOWN: take_key_down(input, event.key); break;
        case SDL_KEYUP: input_key_released(input, key_code_from_scancode(event.key.keysym.scancode)); break;
        case SDL_TEXTINPUT: take_text(input, event.text.text); break;
        case SDL_MOUSEWHEEL: {
            int32_t notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            input_wheel(input, notches * 120);  // Windows reports 120 per notch
            break;
        }
        case SDL_MOUSEBUTTONDOWN: pressed |= SDL_BUTTON(event.button.button); break;
        case SDL_MOUSEMOTION:
            if (platform.relative) {
                platform.virtual_x += event.motion.xrel;
                platform.virtual_y += event.motion.yrel;
            }
            break;
        default: break;
        }
    }
    // Buttons are read from the whole desktop, so a release outside the window is seen; over
    // the window its own events are exact (see mouse_position).
    Uint32 state = platform.wayland || pointer_over_window() ? SDL_GetMouseState(nullptr, nullptr)
                                                             : SDL_GetGlobalMouseState(nullptr, nullptr);
    input.mouse_buttons = buttons_from_sdl(state | pressed);
    input_publish(input);
    return false;
}

void window_request_close() { platform.close_asked = true; }

bool frame_lock(int32_t xdim, int32_t ydim, frame_buffer& out)
{
    if (!platform.renderer || xdim <= 0 || ydim <= 0)
        return false;
    if (!platform.texture || xdim != platform.texture_width || ydim != platform.texture_height) {
        if (platform.texture)
            SDL_DestroyTexture(platform.texture);
        platform.texture = SDL_CreateTexture(platform.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, xdim, ydim);
        platform.texture_width = platform.texture ? xdim : 0;
        platform.texture_height = platform.texture ? ydim : 0;
        if (!platform.texture)
            return false;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(platform.texture, nullptr, &pixels, &pitch) != 0)
        return false;
    out.pixels = static_cast<uint32_t*>(pixels);
    out.pitch = pitch;
    out.width = xdim;
    out.height = ydim;
    return true;
}

void frame_unlock() { SDL_UnlockTexture(platform.texture); }

void frame_present()
{
    SDL_Rect rect{0, 0, platform.texture_width, platform.texture_height};
    SDL_RenderClear(platform.renderer);
    SDL_RenderCopy(platform.renderer, platform.texture, &rect, &rect);
    SDL_RenderPresent(platform.renderer);
}

double clock_seconds()
{
    auto ticks = static_cast<int64_t>(SDL_GetPerformanceCounter() - platform.clock_start);
    return static_cast<double>(ticks) / static_cast<double>(platform.clock_frequency);
}

void mouse_position(int32_t& x, int32_t& y)
{
    if (platform.relative) {
        x = platform.virtual_x;
        y = platform.virtual_y;
        return;
    }
    // Over the window (or while a button drag captures the pointer) its motion events give the
    // position. SDL's global reading on X11 is refreshed only by raw device motion, so a pointer
    // moved by XTEST (remote desktops, automation, accessibility tools) would read stale there.
    // Wayland tells a client only where the pointer is over its own windows anyway.
    if (platform.wayland || pointer_over_window()) {
        SDL_GetMouseState(&x, &y);
        return;
    }
    int global_x = 0, global_y = 0, window_x = 0, window_y = 0;
    SDL_GetGlobalMouseState(&global_x, &global_y);
    SDL_GetWindowPosition(platform.window, &window_x, &window_y);
    x = global_x - window_x;
    y = global_y - window_y;
}

void mouse_set_position(int32_t x, int32_t y)
{
    if (!platform.relative) {
        int window_x = 0, window_y = 0;
        SDL_GetWindowPosition(platform.window, &window_x, &window_y);
        if (SDL_WarpMouseGlobal(window_x + x, window_y + y) == 0)
            return;
        // The display server refuses to move the pointer (Wayland): follow the mouse's motion
        // in relative mode instead, from the position the viewer wants.
        if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0)
            return;
        platform.relative = true;
    }
    platform.virtual_x = x;
    platform.virtual_y = y;
}

bool cursor_create_own(const cursor_image& image)
{
    // SDL's monochrome cursor: data 1 + mask 1 black, data 0 + mask 1 white, mask 0 transparent.
    Uint8 data[32 * 4] = {}, mask[32 * 4] = {};
    for (int row = 0; row < 32; ++row)
        for (int column = 0; column < 32; ++column) {
            uint8_t pixel = image.pixels[row][column];
            Uint8 bit = static_cast<Uint8>(0x80 >> (column & 7));
            int at = row * 4 + column / 8;
            if (pixel != cursor_transparent)
                mask[at] |= bit;
            if (pixel == cursor_black)
                data[at] |= bit;
        }
    platform.own = SDL_CreateCursor(data, mask, 32, 32, image.hot_x, image.hot_y);
    return platform.own != nullptr;
}

void cursor_destroy_own()
{
    if (platform.own)
        SDL_FreeCursor(platform.own);
    platform.own = nullptr;
}

void cursor_set_shape(cursor_shape shape)
{
    SDL_Cursor* cursor = shape == cursor_shape::we_size ? platform.we_size : shape == cursor_shape::own ? platform.own : platform.arrow;
    if (!cursor)
        cursor = platform.arrow;
    if (cursor && cursor != platform.current) {
        SDL_SetCursor(cursor);
        platform.current = cursor;
    }
}

void cursor_show(bool visible)
{
    if (visible && platform.relative) {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        platform.relative = false;
    }
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

message_answer message_box(const char* text, const char* caption, message_buttons buttons, bool owned)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
    const SDL_MessageBoxButtonData ok_button[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"}};
    const SDL_MessageBoxButtonData yes_no_buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, "No"}};
    bool yes_no = buttons == message_buttons::yes_no;
    SDL_MessageBoxData data{};
    data.flags = yes_no ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    data.window = owned ? platform.window : nullptr;
    data.title = caption;
    data.message = text;
    data.numbuttons = yes_no ? 2 : 1;
    data.buttons = yes_no ? yes_no_buttons : ok_button;
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        // No box could be shown: a question is answered Yes, so changed marks are kept.
        return yes_no ? message_answer::yes : message_answer::ok;
    }
    if (!yes_no)
        return message_answer::ok;
    return pressed == 1 ? message_answer::yes : message_answer::no;
}
