// Commands of held keys, applied every frame from the key_down table: the playback rate, the
// current mic with key repeat, scrolling, brightness, zoom lock, help, view switching, Insert,
// Delete and pause. A key pressed and released between two frames still acts once.
#pragma once
#include <cstdint>

struct app_records;

// Repeat timers of Up, Down, Page Up and Page Down: 0 while the key is not held, else the clock
// time of its next step.
struct key_repeat_state {
    double next_step[4] = {};
};

constexpr double key_repeat_delay = 1.0 / 3;    // seconds before the first repeat
constexpr double key_repeat_interval = 1.0 / 30;
constexpr double scroll_columns_per_second = 256;
constexpr int32_t sample_rate_min = 2000, sample_rate_max = 48000, sample_rate_step = 2000;

// `now` is this frame's clock reading. One-shot keys have their key_down entry cleared here.
void apply_held_keys(app_records& app, double now);
