// The sound ring on an SDL audio device: the callback plays the ring at the play cursor in an
// endless loop; the frame loop writes ahead of it between the device lock and unlock.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"

static void play_ring(void*, Uint8* stream, int bytes)
{
    sdl_platform& p = sdl();
    auto size = static_cast<int32_t>(p.ring.size());
    while (bytes > 0 && size > 0) {
        int32_t run = std::min(bytes, size - p.play_cursor);
        std::memcpy(stream, p.ring.data() + p.play_cursor, static_cast<size_t>(run));
        // Played bytes become silence: a frame loop that stalls is heard as a gap, not as the
        // last half second repeating.
        std::memset(p.ring.data() + p.play_cursor, 0, static_cast<size_t>(run));
        stream += run;
        bytes -= run;
        p.play_cursor = (p.play_cursor + run) % size;
    }
}

// Opens the device playing the ring at `sample_rate`, paused. 0 on failure.
static SDL_AudioDeviceID open_device(int32_t sample_rate)
{
    SDL_AudioSpec want{};
    want.freq = sample_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // At most 20 ms per callback (a power of two of samples, as SDL wants): the engine writes a
    // new playback half a chunk (31 ms) past the play cursor, which must stay beyond what one
    // callback takes.
    Uint16 block = 64;
    while (block * 2 <= sample_rate / 50 && block < 4096)
        block = static_cast<Uint16>(block * 2);
    want.samples = block;
    want.callback = play_ring;
    // No allowed changes: SDL converts to whatever the device takes.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device == 0)
        std::fprintf(stderr, "SDL audio: %s\n", SDL_GetError());
    return device;
}

sound_open_status sound_ring_open(int32_t sample_rate, int32_t& ring_bytes)
{
    sdl_platform& p = sdl();
    if (sample_rate <= 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "SDL audio: %s\n", SDL_GetError());
        return sound_open_status::no_device;
    }
    // Half a second of 16-bit mono samples: room for several chunks ahead of the play cursor.
    ring_bytes = std::max(2, sample_rate / 2 * 2);
    p.ring.assign(static_cast<size_t>(ring_bytes), 0);
    p.play_cursor = 0;
    p.audio = open_device(sample_rate);
    p.audio_rate = sample_rate;
    if (p.audio == 0) {
        // The sound system is there but gives no output at this format: the buffer step failed.
        p.ring.clear();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return sound_open_status::no_buffer;
    }
    return sound_open_status::ok;
}

bool sound_ring_set_rate(int32_t sample_rate)
{
    sdl_platform& p = sdl();
    if (p.audio == 0 || p.ring_locked || sample_rate <= 0)
        return false;
    // An open device keeps its rate: a new one takes over the ring where the old one stopped.
    // The old one closes first (a device may not be opened twice); closing waits for its
    // callback, so the play cursor is final.
    bool playing = SDL_GetAudioDeviceStatus(p.audio) == SDL_AUDIO_PLAYING;
    SDL_CloseAudioDevice(p.audio);
    bool changed = true;
    p.audio = open_device(sample_rate);
    if (p.audio == 0) {
        changed = false;
        p.audio = open_device(p.audio_rate);
    }
    if (p.audio == 0) {  // the device is gone: the viewer goes on silent
        p.ring.clear();
        return false;
    }
    if (changed)
        p.audio_rate = sample_rate;
    if (playing)
        SDL_PauseAudioDevice(p.audio, 0);
    return changed;
}

int32_t sound_ring_play_cursor()
{
    sdl_platform& p = sdl();
    if (p.audio == 0)
        return 0;
    SDL_LockAudioDevice(p.audio);
    int32_t cursor = p.play_cursor;
    SDL_UnlockAudioDevice(p.audio);
    return cursor;
}

bool sound_ring_lock(int32_t offset, int32_t bytes, sound_regions& regions)
{
    sdl_platform& p = sdl();
    auto size = static_cast<int32_t>(p.ring.size());
    if (p.audio == 0 || p.ring_locked || offset < 0 || offset >= size || bytes < 0 || bytes > size)
        return false;
    SDL_LockAudioDevice(p.audio);
    p.ring_locked = true;
    regions.first = p.ring.data() + offset;
    regions.first_bytes = std::min(bytes, size - offset);
    regions.second = regions.first_bytes < bytes ? p.ring.data() : nullptr;
    regions.second_bytes = bytes - regions.first_bytes;
    return true;
}

void sound_ring_unlock()
{
    sdl_platform& p = sdl();
    if (!p.ring_locked)
        return;
    p.ring_locked = false;
    SDL_UnlockAudioDevice(p.audio);
}

void sound_ring_play_looping()
{
    if (sdl().audio != 0)
        SDL_PauseAudioDevice(sdl().audio, 0);
}

void sound_ring_stop()
{
    if (sdl().audio != 0)
        SDL_PauseAudioDevice(sdl().audio, 1);
}

void sound_ring_close()
{
    sdl_platform& p = sdl();
    if (p.audio == 0)
        return;
    SDL_CloseAudioDevice(p.audio);
    p.audio = 0;
    p.ring.clear();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
