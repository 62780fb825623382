// The input records as both platforms fill them: key queue, modifiers, characters, wheel.
#include <gtest/gtest.h>

#include <vector>

#include "platform/input.h"

static std::vector<uint32_t> drain(input_records& input)
{
    std::vector<uint32_t> events;
    uint32_t event = 0;
    while (input_next_key_event(input, event))
        events.push_back(event);
    return events;
}

TEST(KeyQueue, OverflowKeepsTheLast255Events)
{
    input_records input;
    // Each event is tagged with its number through the merged character.
    for (int i = 0; i < 300; ++i) {
        input_key_pressed(input, 30);
        input_character(input, static_cast<uint8_t>(i));
    }
    input_publish(input);
    std::vector<uint32_t> events = drain(input);
    ASSERT_EQ(events.size(), 255u);
    for (int k = 0; k < 255; ++k) {
        EXPECT_EQ(key_event_char(events[k]), static_cast<uint8_t>(45 + k)) << k;
        EXPECT_EQ(key_event_code(events[k]), 30);
    }
}

TEST(KeyQueue, EventsBecomeReadableOnlyWhenPublished)
{
    input_records input;
    input_key_pressed(input, key_left_ctrl);
    input_key_pressed(input, key_l);
    uint32_t event = 0;
    EXPECT_FALSE(input_next_key_event(input, event));
    input_character(input, 12);  // the character message follows the key-down in the same pump
    input_publish(input);
    std::vector<uint32_t> events = drain(input);
    ASSERT_EQ(events.size(), 1u);  // Ctrl itself is not queued
    EXPECT_EQ(key_event_code(events[0]), key_l);
    EXPECT_EQ((events[0] >> 8) & 0xFF, 38u);
    EXPECT_EQ(key_event_modifiers(events[0]), modifier_left_ctrl);
    EXPECT_EQ(key_event_char(events[0]), 12);
    EXPECT_EQ(input.key_down[key_l] & 1, 1);
    EXPECT_EQ(input.key_down[key_left_ctrl] & 1, 1);
}

TEST(KeyQueue, CharactersArrivingAfterTheirKeyEventWasReadAreQueuedInOrder)
{
    input_records input;
    // "ab": the key of a is read in one frame, its text comes with the next pump, together
    // with b's key and text.
    input_key_pressed(input, 30);
    input_publish(input);
    ASSERT_EQ(drain(input).size(), 1u);
    input_key_pressed(input, key_left_shift);  // the text of a character with no key at all
    input_character(input, 'a');
    input_key_pressed(input, 48);
    input_character(input, 'b');
    input_character(input, 'c');  // an input method's second character for the same key
    input_publish(input);
    std::vector<uint32_t> events = drain(input);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(key_event_code(events[0]), 0);
    EXPECT_EQ(key_event_char(events[0]), 'a');
    EXPECT_EQ(key_event_modifiers(events[0]), modifier_left_shift);
    EXPECT_EQ(key_event_code(events[1]), 48);
    EXPECT_EQ(key_event_char(events[1]), 'b');
    EXPECT_EQ(key_event_code(events[2]), 0);
    EXPECT_EQ(key_event_char(events[2]), 'c');
    // A published but unread event from an earlier pump does not take a later character.
    input_key_pressed(input, key_z);
    input_publish(input);
    input_character(input, 'z');
    input_publish(input);
    events = drain(input);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(key_event_char(events[0]), 0);
    EXPECT_EQ(key_event_char(events[1]), 'z');
}

TEST(KeyDown, ATapBetweenFramesStaysPressedUntilTheFrameEnds)
{
    input_records input;
    input_key_pressed(input, key_f3);
    input_key_released(input, key_f3);  // both inside one pump
    EXPECT_FALSE(key_held(input, key_f3));
    EXPECT_TRUE(key_active(input, key_f3));
    input_frame_done(input);
    EXPECT_FALSE(key_active(input, key_f3));
    input_key_pressed(input, key_left);
    input_frame_done(input);
    EXPECT_TRUE(key_held(input, key_left));  // held keys stay held across frames
    EXPECT_TRUE(key_active(input, key_left));
}

TEST(Modifiers, ReleaseRules)
{
    struct release_case {
        std::vector<int32_t> held;
        int32_t released;
        uint32_t remaining;
    };
    const release_case cases[] = {
        {{key_left_shift, key_right_shift}, key_right_shift, 0},
        {{key_left_shift, key_right_shift}, key_left_shift, 0},
        {{key_left_ctrl, key_right_ctrl}, key_right_ctrl, modifier_left_ctrl},
        {{key_left_alt, key_right_alt}, key_left_alt, modifier_right_alt},
        {{key_left_shift, key_left_ctrl}, key_left_ctrl, modifier_left_shift},
        {{key_left_alt}, key_z, modifier_left_alt},
    };
    for (const release_case& c : cases) {
        input_records input;
        for (int32_t key : c.held)
            input_key_pressed(input, key);
        input_key_released(input, c.released);
        EXPECT_EQ(input.modifier_bits, c.remaining) << "released " << c.released;
        EXPECT_EQ(input.key_down[c.released] & 1, 0);
    }
}

TEST(Modifiers, FocusLossClearsModifiersAndHeldKeys)
{
    input_records input;
    input_key_pressed(input, key_left_ctrl);
    input_key_pressed(input, key_right_alt);
    input_key_pressed(input, key_left);
    input_focus_lost(input);
    EXPECT_EQ(input.modifier_bits, 0u);
    EXPECT_EQ(input.key_down[key_left], 0);  // its key-up goes to another window
    EXPECT_EQ(input.key_down[key_left_ctrl], 0);
    input_key_pressed(input, key_s);
    input_publish(input);
    std::vector<uint32_t> events = drain(input);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(key_event_modifiers(events[1]), 0u);
}

TEST(Wheel, AccumulatesWithinLimits)
{
    struct wheel_case {
        int32_t start, delta, expected;
    };
    const wheel_case cases[] = {
        {0, 120, 120},
        {100, -120, -20},
        {0x7FFE0000, 0x20000, 0x7FFF0000},
        {0x7FFF0000, 0x7FFFFFFF, 0x7FFF0000},
        {-0x7FFEFFFF, -1, -0x7FFF0000},
        {-0x7FFF0000, -0x7FFFFFFF - 1, -0x7FFF0000},
        {0x7FFF0000, -120, 0x7FFF0000 - 120},
    };
    for (const wheel_case& c : cases) {
        input_records input;
        input.wheel_accum = c.start;
        input_wheel(input, c.delta);
        EXPECT_EQ(input.wheel_accum, c.expected) << c.start << " + " << c.delta;
    }
}
