// The sound ring on DirectSound: the device's primary buffer, which the viewer writes itself
// (DSSCL_WRITEPRIMARY) and which loops over its whole length while it plays.
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"

#include <mmsystem.h>  // after windows.h, which they need
#include <dsound.h>

// Resets every ring field, so after it each ring call returns early or false until the next open.
static void release_ring()
{
    win32_platform& p = win32();
    if (p.ring)
        p.ring->Release();
    p.ring = nullptr;
    p.ring_bytes = 0;
    p.ring_rate = 0;
    p.ring_locked = false;
}

// Called after release_ring on every path, since the buffer is made from this device.
static void release_device()
{
    win32_platform& p = win32();
    if (p.sound)
        p.sound->Release();
    p.sound = nullptr;
}

static void trace_failure(const char* call, HRESULT result)
{
    win32_trace("zidirir: %s failed (0x%08lX)\n", call, static_cast<unsigned long>(result));
}

// 16-bit mono PCM at `sample_rate`.
static HRESULT set_format(int32_t sample_rate)
{
    // 16-bit mono makes a block of 2 bytes, and the byte rate is twice the sample rate: 22050 Hz
    // gives 44100 bytes per second.
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = static_cast<DWORD>(sample_rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 2 * static_cast<DWORD>(sample_rate);
    format.cbSize = 0;
    return win32().ring->SetFormat(&format);
}

// 0 when GetCaps fails; the callers treat a size of 0 as no usable ring.
static int32_t ring_size()
{
    DSBCAPS caps{};
    caps.dwSize = sizeof caps;
    if (FAILED(win32().ring->GetCaps(&caps)))
        return 0;
    return static_cast<int32_t>(caps.dwBufferBytes);
}

// Any earlier ring is closed first, so opening again is allowed. Each failure releases what has
// been made so far and returns the status of the step that failed; `ring_bytes` is written only on
// success.
sound_open_status sound_ring_open(int32_t sample_rate, int32_t& ring_bytes)
{
    win32_platform& p = win32();
    sound_ring_close();
    HRESULT result = DirectSoundCreate(nullptr, &p.sound, nullptr);
    if (FAILED(result)) {
        trace_failure("DirectSoundCreate", result);
        p.sound = nullptr;
        return sound_open_status::no_device;
    }
    // Needs p.window, so the window must exist before the ring is opened.
    result = p.sound->SetCooperativeLevel(p.window, DSSCL_WRITEPRIMARY);
    if (FAILED(result)) {
        trace_failure("SetCooperativeLevel", result);
        release_device();
        return sound_open_status::no_access;
    }
    DSBUFFERDESC description{};
    description.dwSize = sizeof description;
    // Sticky focus: the device keeps playing the ring while another window is in front.
    description.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_STICKYFOCUS;
    result = p.sound->CreateSoundBuffer(&description, &p.ring, nullptr);
    if (FAILED(result)) {
        trace_failure("CreateSoundBuffer", result);
        p.ring = nullptr;
        release_device();
        return sound_open_status::no_buffer;
    }
    // A rate of 0 or less is reported as E_INVALIDARG without calling SetFormat.
    if (sample_rate <= 0 || FAILED(result = set_format(sample_rate))) {
        trace_failure("SetFormat", sample_rate <= 0 ? E_INVALIDARG : result);
        release_ring();
        release_device();
        return sound_open_status::bad_format;
    }
    // A ring of an odd size would put the 16-bit samples at odd offsets after the first lap.
    const int32_t size = ring_size() & ~1;
    if (size <= 0) {
        win32_trace("zidirir: the primary buffer has no size\n");
        release_ring();
        release_device();
        return sound_open_status::no_buffer;
    }
    p.ring_bytes = size;
    p.ring_rate = sample_rate;
    ring_bytes = size;
    return sound_open_status::ok;
}

int32_t sound_ring_play_cursor()
{
    win32_platform& p = win32();
    DWORD play = 0, write = 0;
    // Without a ring, a position or a size, the cursor reads as 0.
    if (!p.ring || FAILED(p.ring->GetCurrentPosition(&play, &write)) || p.ring_bytes <= 0)
        return 0;
    // The ring can be one byte shorter than the device's buffer, so the device's play cursor can
    // reach ring_bytes; the modulo folds it back to 0.
    return static_cast<int32_t>(play % static_cast<DWORD>(p.ring_bytes));
}

bool sound_ring_lock(int32_t offset, int32_t bytes, sound_regions& regions)
{
    win32_platform& p = win32();
    // One lock at a time, with offset in 0 .. ring_bytes - 1 and bytes in 1 .. ring_bytes.
    if (!p.ring || p.ring_locked || offset < 0 || offset >= p.ring_bytes || bytes <= 0 || bytes > p.ring_bytes)
        return false;
    void *first = nullptr, *second = nullptr;
    DWORD first_bytes = 0, second_bytes = 0;
    // A span past the end wraps: on a ring of 8192, offset 8000 and 400 bytes give 192 bytes at
    // 8000 and 208 at the start in the second region.
    HRESULT result = p.ring->Lock(static_cast<DWORD>(offset), static_cast<DWORD>(bytes), &first, &first_bytes, &second,
                                  &second_bytes, 0);
    // A lost buffer is restored and the lock tried once more; only DS_OK counts as locked.
    if (result == DSERR_BUFFERLOST && SUCCEEDED(p.ring->Restore()))
        result = p.ring->Lock(static_cast<DWORD>(offset), static_cast<DWORD>(bytes), &first, &first_bytes, &second,
                              &second_bytes, 0);
    if (result != DS_OK)
        return false;
    p.ring_locked = true;
    // Unlock must be given the same pointers and sizes that Lock returned, so they are kept here.
    p.locked_first = first;
    p.locked_second = second;
    p.locked_first_bytes = first_bytes;
    p.locked_second_bytes = second_bytes;
    regions.first = static_cast<uint8_t*>(first);
    regions.first_bytes = static_cast<int32_t>(first_bytes);
    regions.second = static_cast<uint8_t*>(second);
    regions.second_bytes = static_cast<int32_t>(second_bytes);
    return true;
}

void sound_ring_unlock()
{
    win32_platform& p = win32();
    // Does nothing when nothing is locked, so a second call is harmless.
    if (!p.ring || !p.ring_locked)
        return;
    p.ring->Unlock(p.locked_first, p.locked_first_bytes, p.locked_second, p.locked_second_bytes);
    p.ring_locked = false;
}

bool sound_ring_set_rate(int32_t sample_rate)
{
    win32_platform& p = win32();
    // The format is not changed while the ring is locked.
    if (!p.ring || p.ring_locked || sample_rate <= 0)
        return false;
    if (sample_rate == p.ring_rate)
        return true;
    DWORD status = 0;
    // Read before SetFormat, so playback can be restarted afterwards.
    const bool playing = SUCCEEDED(p.ring->GetStatus(&status)) && (status & DSBSTATUS_PLAYING);
    HRESULT result = set_format(sample_rate);
    if (FAILED(result)) {
        trace_failure("SetFormat", result);
        return false;
    }
    // The engine's ring arithmetic knows one size: a device that resizes the ring with the
    // format keeps the old rate.
    if ((ring_size() & ~1) != p.ring_bytes) {
        win32_trace("zidirir: the primary buffer changed size with the rate; keeping %d Hz\n", p.ring_rate);
        // The result of going back to the old format is not checked.
        set_format(p.ring_rate);
        if (playing)
            sound_ring_play_looping();
        return false;
    }
    p.ring_rate = sample_rate;
    if (playing)
        sound_ring_play_looping();
    return true;
}

void sound_ring_play_looping()
{
    win32_platform& p = win32();
    if (!p.ring)
        return;
    // Play is always given DSBPLAY_LOOPING, so the ring loops over its whole length.
    HRESULT result = p.ring->Play(0, 0, DSBPLAY_LOOPING);
    if (result == DSERR_BUFFERLOST && SUCCEEDED(p.ring->Restore()))
        result = p.ring->Play(0, 0, DSBPLAY_LOOPING);
    if (FAILED(result))
        trace_failure("Play", result);
}

void sound_ring_stop()
{
    win32_platform& p = win32();
    if (p.ring)
        p.ring->Stop();
}

void sound_ring_close()
{
    win32_platform& p = win32();
    if (p.ring) {
        // Unlocked before it is stopped and released, so no lock outlives the buffer.
        sound_ring_unlock();
        p.ring->Stop();
    }
    release_ring();
    release_device();
}
