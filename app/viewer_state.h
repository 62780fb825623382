// The viewer state every view and command reads and writes. The recording's chans, num_samples
// and sample_rate live in `recording` (sources/recording.h), the marks in `marks_state`
// (app/marks.h); app/app_records.h bundles them all for the frame loop.
#pragma once
#include <cstdint>

// Caption of the window and of every message box unless another caption is named.
inline constexpr const char* program_title = "ZIDIrir: many channel WAV viewer";

enum view_modes : int32_t { view_array = 0, view_oscilloscope = 1, view_spectrogram = 2 };

constexpr int32_t array_gain_min = 256;
constexpr int32_t array_gain_max = 16777216;  // 2^24
constexpr int32_t spectro_offset_min = -2288;
constexpr int32_t spectro_offset_max = 2326;
constexpr int32_t gain_changed_array = 1;        // bit 0: array_gain changed
constexpr int32_t gain_changed_spectrogram = 2;  // bit 1: spectro_offset changed

struct viewer_state {
    int32_t xdim = 0, ydim = 0;  // client size in pixels; follows every resize
    int32_t cur_mic = 0;         // 0 .. chans - 1
    int32_t view_mode = view_spectrogram;
    int32_t show_help = -1;  // -1: the hint "Press F1 for help"; 1: the help screen; 0: neither
    int32_t zoom_lock = 0;   // 1: the Oscilloscope view keeps its vertical scale and grid step
    // Samples per screen column; never below 1 after a right-button zoom. Screen x of sample s
    // is (s - view_start) / samples_per_pixel.
    double samples_per_pixel = 1;
    double view_start = 0;       // sample at column 0; may be negative or beyond the end
    int32_t cursor_sample = 0;   // sample under the mouse, 0 .. num_samples
    double frame_time = 0;       // seconds between the previous frame and this one
    double previous_time = 0;    // clock reading of the previous frame
    // Copies taken at the end of each frame, to see a fresh button press and mouse motion.
    int32_t previous_buttons = 0;
    int32_t previous_mouse_x = 0, previous_mouse_y = 0;
    int32_t array_gain = 12288;        // Array view brightness, array_gain_min .. array_gain_max
    int32_t spectro_offset = 300;      // Spectrogram brightness offset, spectro_offset_min .. max
    int32_t gain_changed = gain_changed_array | gain_changed_spectrogram;  // views clear the bits
    int32_t play_paused = 0;           // nonzero: playback sends silence
    int32_t cursor_hidden = 0;         // 1 while hidden during a right-button drag
    uint32_t dash_random = 0x9E3779B9u;  // generator of the playback line's first dash colour; never 0
};

