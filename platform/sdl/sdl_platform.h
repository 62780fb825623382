// State of the SDL platform, shared by its files (window, sound, dialogs). One per process.
#pragma once
#include <SDL.h>
#include <cstdint>
#include <vector>

struct sdl_platform {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;  // the frame buffer
    // Created maximized: the window manager gives it its size some time after it is shown.
    bool maximized = false;
    int32_t created_width = 0, created_height = 0;
    int32_t texture_width = 0, texture_height = 0;
    Uint64 clock_frequency = 1, clock_start = 0;
    bool close_asked = false;
    bool wayland = false;
    // Relative mouse mode stands in for pointer warps the display server refuses.
    bool relative = false;
    int32_t virtual_x = 0, virtual_y = 0;
    SDL_Cursor* own = nullptr;
    SDL_Cursor* arrow = nullptr;
    SDL_Cursor* we_size = nullptr;
    SDL_Cursor* current = nullptr;
    // The sound ring, read by the audio callback at the play cursor.
    SDL_AudioDeviceID audio = 0;
    int32_t audio_rate = 0;  // samples per second the device plays
    std::vector<uint8_t> ring;
    int32_t play_cursor = 0;
    bool ring_locked = false;
};

sdl_platform& sdl();
