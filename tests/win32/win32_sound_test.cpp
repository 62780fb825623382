// The DirectSound ring. Test machines usually have no sound device, so the test first asks
// DirectSound itself whether there is one and checks the path that applies: the open failing at
// its first step with an inert ring, or the ring's own behaviour.
#include "tests/win32/win32_window_fixture.h"

#include <mmsystem.h>  // after windows.h, which they need
#include <dsound.h>

static bool sound_device_present()
{
    IDirectSound* device = nullptr;
    if (FAILED(DirectSoundCreate(nullptr, &device, nullptr)))
        return false;
    device->Release();
    return true;
}

using win32_sound = win32_window_test;

TEST_F(win32_sound, WithoutADeviceOpeningSaysNoDeviceAndTheRingIsInert)
{
    if (sound_device_present())
        GTEST_SKIP() << "a sound device is present";
    int32_t ring_bytes = -1;
    EXPECT_EQ(sound_ring_open(20000, ring_bytes), sound_open_status::no_device);
    EXPECT_EQ(ring_bytes, -1);
    EXPECT_EQ(win32().sound, nullptr);
    sound_regions regions;
    EXPECT_FALSE(sound_ring_lock(0, 2500, regions));
    EXPECT_EQ(sound_ring_play_cursor(), 0);
    EXPECT_FALSE(sound_ring_set_rate(40000));
    sound_ring_play_looping();
    sound_ring_stop();
    sound_ring_unlock();
    sound_ring_close();
    // Losing and regaining the focus touch the ring: without one that is harmless.
    SendMessageA(window(), WM_ACTIVATEAPP, FALSE, 0);
    SendMessageA(window(), WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_TRUE(pump());
}

TEST_F(win32_sound, RingLocksInTwoRegionsAcrossItsEndAndKeepsItsSizeAcrossRates)
{
    if (!sound_device_present())
        GTEST_SKIP() << "no sound device";
    int32_t ring_bytes = 0;
    ASSERT_EQ(sound_ring_open(20000, ring_bytes), sound_open_status::ok);
    ASSERT_GE(ring_bytes, 2500);
    EXPECT_EQ(ring_bytes % 2, 0);

    sound_regions regions;
    ASSERT_TRUE(sound_ring_lock(ring_bytes - 100, 300, regions));
    EXPECT_EQ(regions.first_bytes, 100);
    EXPECT_EQ(regions.second_bytes, 200);
    ASSERT_NE(regions.first, nullptr);
    ASSERT_NE(regions.second, nullptr);
    EXPECT_FALSE(sound_ring_lock(0, 2, regions));  // one lock at a time
    sound_ring_unlock();
    ASSERT_TRUE(sound_ring_lock(0, 2500, regions));
    EXPECT_EQ(regions.first_bytes, 2500);
    EXPECT_EQ(regions.second_bytes, 0);
    sound_ring_unlock();
    EXPECT_FALSE(sound_ring_lock(ring_bytes, 2, regions));
    EXPECT_FALSE(sound_ring_lock(0, ring_bytes + 2, regions));

    sound_ring_play_looping();
    EXPECT_TRUE(sound_ring_set_rate(40000));
    DWORD status = 0;
    ASSERT_TRUE(SUCCEEDED(win32().ring->GetStatus(&status)));
    EXPECT_TRUE(status & DSBSTATUS_PLAYING);  // still playing at the new rate
    sound_ring_stop();
    const int32_t cursor = sound_ring_play_cursor();
    EXPECT_GE(cursor, 0);
    EXPECT_LT(cursor, ring_bytes);
    sound_ring_close();
    EXPECT_EQ(win32().ring, nullptr);
    EXPECT_EQ(win32().sound, nullptr);
}
