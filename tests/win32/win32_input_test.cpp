// The window procedure and the pump, driven with the messages Windows sends: key codes, modifier
// bits, characters, closing, activation, wheel, size and raw mouse buttons.
#include "tests/win32/win32_window_fixture.h"

using win32_input = win32_window_test;

// Every key family the viewer binds: the extended ones (+128) must not collide with the keypad
// keys that share their scan codes.
TEST_F(win32_input, KeyMessagesGiveScanCodeKeyCodesAndQueueOnlyNonModifiers)
{
    // modifier is the bit expected in modifier_bits while the key is down; code is what key_held
    // and the queued event report.
    struct key_case {
        const char* name;
        UINT down;
        WPARAM virtual_key;
        int scan;
        bool extended;
        int32_t code;
        uint32_t modifier;  // 0: the key is queued
    };
    // Left and keypad 4 share scan code 0x4B and differ only by the extended flag, as do Enter and
    // keypad Enter, the two Ctrls and the two Alts. Keypad 4 and F10 report their bare scan code,
    // F10 even though it arrives as WM_SYSKEYDOWN.
    const key_case cases[] = {
        {"Esc", WM_KEYDOWN, VK_ESCAPE, 0x01, false, key_escape, 0},
        {"F1", WM_KEYDOWN, VK_F1, 0x3B, false, key_f1, 0},
        {"Enter", WM_KEYDOWN, VK_RETURN, 0x1C, false, key_enter, 0},
        {"keypad Enter", WM_KEYDOWN, VK_RETURN, 0x1C, true, key_keypad_enter, 0},
        {"Left", WM_KEYDOWN, VK_LEFT, 0x4B, true, key_left, 0},
        {"keypad 4", WM_KEYDOWN, VK_NUMPAD4, 0x4B, false, 0x4B, 0},
        {"Right", WM_KEYDOWN, VK_RIGHT, 0x4D, true, key_right, 0},
        {"Up", WM_KEYDOWN, VK_UP, 0x48, true, key_up, 0},
        {"Down", WM_KEYDOWN, VK_DOWN, 0x50, true, key_down, 0},
        {"Home", WM_KEYDOWN, VK_HOME, 0x47, true, key_home, 0},
        {"End", WM_KEYDOWN, VK_END, 0x4F, true, key_end, 0},
        {"Page Up", WM_KEYDOWN, VK_PRIOR, 0x49, true, key_page_up, 0},
        {"Page Down", WM_KEYDOWN, VK_NEXT, 0x51, true, key_page_down, 0},
        {"Insert", WM_KEYDOWN, VK_INSERT, 0x52, true, key_insert, 0},
        {"Delete", WM_KEYDOWN, VK_DELETE, 0x53, true, key_delete, 0},
        {"F10 (a system key)", WM_SYSKEYDOWN, VK_F10, 0x44, false, 0x44, 0},
        {"Left Shift", WM_KEYDOWN, VK_SHIFT, 0x2A, false, key_left_shift, modifier_left_shift},
        {"Right Shift", WM_KEYDOWN, VK_SHIFT, 0x36, false, key_right_shift, modifier_right_shift},
        {"Left Ctrl", WM_KEYDOWN, VK_CONTROL, 0x1D, false, key_left_ctrl, modifier_left_ctrl},
        {"Right Ctrl", WM_KEYDOWN, VK_CONTROL, 0x1D, true, key_right_ctrl, modifier_right_ctrl},
        {"Left Alt", WM_SYSKEYDOWN, VK_MENU, 0x38, false, key_left_alt, modifier_left_alt},
        {"Right Alt", WM_SYSKEYDOWN, VK_MENU, 0x38, true, key_right_alt, modifier_right_alt},
    };
    // Each case presses and releases on its own pumps, and must leave no held key, modifier or
    // event behind for the next case.
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        send_key(c.down, c.virtual_key, c.scan, c.extended);
        ASSERT_TRUE(pump());
        EXPECT_TRUE(key_held(*input, c.code));
        EXPECT_EQ(input->modifier_bits, c.modifier);
        const std::vector<uint32_t> events = take_events();
        // Modifiers change modifier_bits and the held state but put nothing in the event queue.
        if (c.modifier != 0) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(key_event_code(events[0]), c.code);
            EXPECT_EQ(key_event_char(events[0]), 0);
        }
        // Releases with the up message that matches the down one, WM_SYSKEYUP after WM_SYSKEYDOWN.
        send_key(c.down == WM_SYSKEYDOWN ? WM_SYSKEYUP : WM_KEYUP, c.virtual_key, c.scan, c.extended);
        ASSERT_TRUE(pump());
        EXPECT_FALSE(key_held(*input, c.code));
        EXPECT_EQ(input->modifier_bits, 0u);
        EXPECT_TRUE(take_events().empty());
    }
}

TEST_F(win32_input, ReleasingOneShiftClearsBoth)
{
    send_key(WM_KEYDOWN, VK_SHIFT, 0x2A);
    send_key(WM_KEYDOWN, VK_SHIFT, 0x36);
    ASSERT_TRUE(pump());
    EXPECT_EQ(input->modifier_bits, modifier_left_shift | modifier_right_shift);
    // Releasing only the right Shift clears both shift bits, yet the left key is still reported
    // held: held state is tracked per key while the shift bits clear together.
    send_key(WM_KEYUP, VK_SHIFT, 0x36);
    ASSERT_TRUE(pump());
    EXPECT_EQ(input->modifier_bits & modifier_shift, 0u);
    EXPECT_TRUE(key_held(*input, key_left_shift));
}

TEST_F(win32_input, CtrlLQueuesOneEventWithItsControlCharacter)
{
    send_key(WM_KEYDOWN, VK_CONTROL, 0x1D);
    send_key(WM_KEYDOWN, 'L', 0x26);
    // 12 is the ASCII control code for Ctrl+L; the key and this character must merge into one
    // event carrying key_l, the left Ctrl bit and 12.
    send_char(12);
    ASSERT_TRUE(pump());
    const std::vector<uint32_t> events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(key_event_code(events[0]), key_l);
    EXPECT_EQ(key_event_modifiers(events[0]), modifier_left_ctrl);
    EXPECT_EQ(key_event_char(events[0]), 12);
}

// Events become readable only when the pump returns, so a key and its character are read together.
TEST_F(win32_input, EventsAreReadableOnlyAfterThePump)
{
    send_key(WM_KEYDOWN, 'A', 0x1E);
    send_char('a');
    EXPECT_TRUE(take_events().empty());
    ASSERT_TRUE(pump());
    const std::vector<uint32_t> events = take_events();
    ASSERT_EQ(events.size(), 1u);
    // An event packs the scan code from bit 8 up and the character in the low byte: 0x1E << 8 |
    // 'a' is 0x1E61, with no modifier bits set.
    EXPECT_EQ(events[0], 0x1Eu << 8 | 'a');
}

TEST_F(win32_input, KeyWithoutVirtualKeyIsHeldButNotQueued)
{
    // Virtual key 0xFF: scan code 0x30 still marks the key held, but no event is queued for it.
    send_key(WM_KEYDOWN, 0xFF, 0x30);
    ASSERT_TRUE(pump());
    EXPECT_TRUE(key_held(*input, 0x30));
    EXPECT_TRUE(take_events().empty());
    send_key(WM_KEYUP, 0xFF, 0x30);
    ASSERT_TRUE(pump());
    EXPECT_FALSE(key_held(*input, 0x30));
    EXPECT_TRUE(take_events().empty());
}

// Alt+F4 is the viewer's key: the window neither closes nor asks to.
TEST_F(win32_input, AltF4IsQueuedAndTheWindowStaysOpen)
{
    send_key(WM_SYSKEYDOWN, VK_MENU, 0x38);
    send_key(WM_SYSKEYDOWN, VK_F4, 0x3E);
    ASSERT_TRUE(pump());
    ASSERT_TRUE(pump());  // anything the system might have posted in between
    const std::vector<uint32_t> events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(key_event_code(events[0]), key_f4);
    EXPECT_EQ(key_event_modifiers(events[0]), modifier_left_alt);
    // The window still exists and close_requested stays false, so Alt+F4 reached the viewer only
    // as a key.
    EXPECT_TRUE(IsWindow(window()));
    EXPECT_FALSE(input->close_requested);
}

// The title-bar button leaves the decision to the viewer; the viewer's own request ends the loop.
TEST_F(win32_input, CloseButtonAsksTheViewerAndItsOwnRequestEndsTheLoop)
{
    // Sent straight to the window procedure: the close button only sets close_requested, so the
    // window survives and the pump keeps running.
    SendMessageA(window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(input->close_requested);
    EXPECT_TRUE(IsWindow(window()));
    EXPECT_TRUE(pump());

    // Cleared first so the later check shows the flag played no part in ending the loop; before
    // keeps the handle because the window is then destroyed.
    input->close_requested = false;
    HWND before = window();
    window_request_close();
    // window_request_close ends the loop at the next pump, which returns false after destroying
    // the window.
    EXPECT_FALSE(pump());
    EXPECT_FALSE(IsWindow(before));
    EXPECT_FALSE(input->close_requested);
    EXPECT_FALSE(pump());  // and it stays ended
}

TEST_F(win32_input, SwitchingToAnotherProgramReleasesKeysAndModifiers)
{
    send_key(WM_KEYDOWN, VK_CONTROL, 0x1D);
    send_key(WM_KEYDOWN, VK_RIGHT, 0x4D, true);
    ASSERT_TRUE(pump());
    // WM_ACTIVATEAPP with wParam FALSE tells the program it is being deactivated; the held Ctrl
    // and Right keys and the modifier bits must then be dropped.
    SendMessageA(window(), WM_ACTIVATEAPP, FALSE, 0);
    ASSERT_TRUE(pump());
    EXPECT_EQ(input->modifier_bits, 0u);
    EXPECT_FALSE(key_held(*input, key_right));
    EXPECT_FALSE(key_held(*input, key_left_ctrl));
}

TEST_F(win32_input, WheelDeltasAddUpWithinTheLimit)
{
    struct wheel_case {
        int32_t start, delta, sum;
    };
    // Sums are clamped to ±wheel_accum_limit: limit - 60 plus 120 stops at the limit, and from the
    // limit a negative delta still moves the sum down by its full 120.
    const wheel_case cases[] = {
        {0, 120, 120},
        {0, -240, -240},
        {wheel_accum_limit - 60, 120, wheel_accum_limit},
        {-wheel_accum_limit + 60, -120, -wheel_accum_limit},
        {wheel_accum_limit, -120, wheel_accum_limit - 120},
    };
    for (const wheel_case& c : cases) {
        input->wheel_accum = c.start;
        // The delta travels in the high word of wParam as a signed 16-bit value, so -240 is passed
        // as its two's-complement WORD.
        SendMessageA(window(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<int16_t>(c.delta))), 0);
        EXPECT_EQ(input->wheel_accum, c.sum) << c.start << " + " << c.delta;
    }
}

TEST_F(win32_input, MouseMoveKeepsNegativeCoordinates)
{
    // -5 travels as the low word 0xFFFB and must come back negative, so x is read as a signed
    // 16-bit value.
    SendMessageA(window(), WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(-5), 17));
    EXPECT_EQ(input->mouse_x, -5);
    EXPECT_EQ(input->mouse_y, 17);
}

TEST_F(win32_input, SizeMessagesReachTheFrameLoopAtThePump)
{
    SendMessageA(window(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(500, 400));
    // Still the fixture's starting width: a new size is only taken over when the pump runs.
    EXPECT_EQ(xdim, 320);
    ASSERT_TRUE(pump());
    EXPECT_EQ(xdim, 500);
    EXPECT_EQ(ydim, 400);

    SendMessageA(window(), WM_SIZE, SIZE_MINIMIZED, 0);
    ASSERT_TRUE(pump());
    EXPECT_EQ(xdim, 500);  // minimized: the last size stays
    EXPECT_EQ(ydim, 400);

    // A real resize: the client rectangle of the resized window.
    RECT outer{}, client{};
    GetWindowRect(window(), &outer);
    // Grows the outer window by 40 by 30, so the real 320 by 240 client area becomes 360 by 270;
    // the earlier WM_SIZE messages never resized the window itself.
    SetWindowPos(window(), nullptr, 0, 0, outer.right - outer.left + 40, outer.bottom - outer.top + 30,
                 SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window(), &client);
    ASSERT_TRUE(pump());
    EXPECT_EQ(xdim, client.right);
    EXPECT_EQ(ydim, client.bottom);
    EXPECT_EQ(xdim, 360);
    EXPECT_EQ(ydim, 270);
}

TEST(win32_raw_buttons, FlagsSetAndClearTheirButtonsAndPressesAreKept)
{
    struct button_case {
        int32_t held_before;
        USHORT flags;
        int32_t held, pressed;
    };
    // pressed starts at 0 in each case and collects only downs. held gains a button on its down
    // flag and loses it on its up flag, so down and up together leave it clear but pressed; the
    // wheel flag touches neither.
    const button_case cases[] = {
        {0, RI_MOUSE_LEFT_BUTTON_DOWN, mouse_button_left, mouse_button_left},
        {mouse_button_left, RI_MOUSE_LEFT_BUTTON_UP, 0, 0},
        {0, RI_MOUSE_RIGHT_BUTTON_DOWN, mouse_button_right, mouse_button_right},
        {mouse_button_right | mouse_button_left, RI_MOUSE_RIGHT_BUTTON_UP, mouse_button_left, 0},
        {0, RI_MOUSE_MIDDLE_BUTTON_DOWN, mouse_button_middle, mouse_button_middle},
        {mouse_button_middle, RI_MOUSE_MIDDLE_BUTTON_UP, 0, 0},
        // Down and up in one record: not held, but pressed for the frame.
        {0, RI_MOUSE_LEFT_BUTTON_DOWN | RI_MOUSE_LEFT_BUTTON_UP, 0, mouse_button_left},
        {mouse_button_left, RI_MOUSE_WHEEL, mouse_button_left, 0},
    };
    for (const button_case& c : cases) {
        int32_t held = c.held_before, pressed = 0;
        win32_apply_raw_buttons(c.flags, held, pressed);
        EXPECT_EQ(held, c.held) << std::hex << c.flags;
        EXPECT_EQ(pressed, c.pressed) << std::hex << c.flags;
    }
}

// Real button input through the system's raw input, as a user's click arrives: a click within
// one pump still shows as held for that frame, and the release is seen at the next.
TEST_F(win32_input, ClickArrivesThroughRawInputAndAShortOneIsSeenOnce)
{
    INPUT clicks[2] = {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(SendInput(2, clicks, sizeof(INPUT)), 2u);
    Sleep(50);  // both records wait in the queue for one pump
    // Pumps up to 100 times, sleeping 10 ms between tries, until the left button shows, which caps
    // the wait at about a second.
    for (int attempt = 0; attempt < 100 && !(input->mouse_buttons & mouse_button_left); ++attempt) {
        ASSERT_TRUE(pump());
        if (!(input->mouse_buttons & mouse_button_left))
            Sleep(10);
    }
    // Both records arrived before one pump, yet the button shows as held for this frame because
    // the press is kept; the next pump applies the release.
    EXPECT_EQ(input->mouse_buttons, mouse_button_left);
    ASSERT_TRUE(pump());
    EXPECT_EQ(input->mouse_buttons, 0);
}
