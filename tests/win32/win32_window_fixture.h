// A real viewer window for the Win32 layer's tests, with helpers that send it the messages the
// system would and read back what the frame loop would see.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/input.h"
#include "platform/platform.h"
#include "platform/win32/win32_platform.h"

constexpr const char* test_window_title = "ZIDIrir win32 layer test";

class win32_window_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(window_create(xdim, ydim, show_mode::normal, test_window_title, *input)); }
    void TearDown() override { window_shutdown(); }

    HWND window() const { return win32().window; }

    // A key message as the keyboard driver makes it: repeat count 1, the scan code, the
    // extended flag, the context bit (Alt held) on system keys other than F10; key-ups also carry
    // the previous-state and transition bits.
    void send_key(UINT message, WPARAM virtual_key, int scan, bool extended = false)
    {
        auto lparam = static_cast<uint32_t>(1 | scan << 16 | (extended ? 1u << 24 : 0u));
        if ((message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) && virtual_key != VK_F10)
            lparam |= 1u << 29;
        if (message == WM_KEYUP || message == WM_SYSKEYUP)
            lparam |= 3u << 30;
        SendMessageA(window(), message, virtual_key, static_cast<LPARAM>(lparam));
    }
    void send_char(uint8_t character) { SendMessageA(window(), WM_CHAR, character, 1); }

    // One pump; false when it said the loop must end.
    bool pump() { return !platform_pump(*input, xdim, ydim); }

    // The events the frame loop may read now.
    std::vector<uint32_t> take_events()
    {
        std::vector<uint32_t> events;
        uint32_t event = 0;
        while (input_next_key_event(*input, event))
            events.push_back(event);
        return events;
    }

    std::unique_ptr<input_records> input = std::make_unique<input_records>();
    int32_t xdim = 320, ydim = 240;
};
