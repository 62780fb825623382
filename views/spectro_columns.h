// One column of the Spectrogram view: its window of samples through the FFT to level indices.
#pragma once
#include <cstdint>

#include "views/spectrogram.h"

// The level index every bin of a silent column gets (power 0), as a store entry, and the curve
// value of silence.
uint16_t spectro_silent_entry();
int32_t spectro_silent_curve();

// Whether the window of 1024 samples from `start` lies within the `available` samples.
bool spectro_window_inside(const int32_t* samples, int64_t available, int64_t start);
// Asks for that window's cache lines ahead of its transform (nothing when it is outside).
void spectro_prefetch_window(const int32_t* samples, int64_t available, int64_t start);

// Transforms the 1024 samples from `start` (each times window[i]) and writes the level-table
// entry of every bin into levels[0 .. spectro_slot_floats - 1] (bin order: entries 513 .. 515
// are padding) and the energy curve's value into `curve`. A window that starts before sample 0 or ends past
// `available` samples, or a plan whose tables could not be built, gives silence without a
// transform. Uses only `scratch` as work space, so threads with their own scratch may run it
// at once.
void spectro_transform_column(const float* window, const int32_t* samples, int64_t available, int64_t start,
                              spectro_scratch& scratch, uint16_t* levels, int32_t& curve);
