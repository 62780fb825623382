// The 256-colour palette of the Array and Spectrogram views: entry 0 blue-violet, the middle
// green-yellow, entry 255 orange-red, like the visible spectrum from 400 to 700 nm.
#pragma once
#include <array>
#include <cstdint>

constexpr int spectrum_palette_size = 256;
using palette_colours = std::array<uint32_t, spectrum_palette_size>;  // 0x00RRGGBB

// The palette, built on first use and never changed after.
const palette_colours& spectrum_palette();
// Builds it afresh (what spectrum_palette holds).
palette_colours build_spectrum_palette();
