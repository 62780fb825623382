/*
 * Builds a 256-entry palette by mapping each index to a wavelength stepping from 400 nm to about
 * 700 nm, summing three Gaussian bells centred on red, green and blue wavelengths, and adding a
 * violet tint that adds red and removes blue near the short end; spectrum_palette caches one
 * build.
 */
#include "views/spectrum_palette.h"

#include <cmath>

namespace {

constexpr double first_wavelength_nm = 400;
constexpr double wavelength_step_nm = 1.176471;  // 300 nm over 255 entries
constexpr double violet_nm = 380;                // centre of the violet tint
constexpr double violet_width = -0.0002;
constexpr double peak_width = -7.142857142857143e-05;  // -1/14000
constexpr double red_nm = 623, green_nm = 546, blue_nm = 438;

double bell(double wavelength, double centre)
{
    return std::exp(peak_width * (wavelength - centre) * (wavelength - centre));
}

}  // namespace

palette_colours build_spectrum_palette()
{
    palette_colours colours{};
    for (int j = 0; j < spectrum_palette_size; j++) {
        double l = first_wavelength_nm + wavelength_step_nm * j;
        // The tint, rounded to single precision, is about 0.92 at entry 0 (400 nm), adding about
        // 59 to red and taking about 44 from blue, and is nearly gone by 500 nm.
        double violet = static_cast<float>(std::exp(violet_width * (l - violet_nm) * (l - violet_nm)));
        auto red = static_cast<uint32_t>(255 * bell(l, red_nm) + 64 * violet);
        auto green = static_cast<uint32_t>(255 * bell(l, green_nm));
        auto blue = static_cast<uint32_t>(255 * bell(l, blue_nm) - 48 * violet);
        colours[static_cast<size_t>(j)] = red << 16 | green << 8 | blue;
    }
    return colours;
}

const palette_colours& spectrum_palette()
{
    // A function-local static, built once on the first call and shared by every later call.
    static const palette_colours colours = build_spectrum_palette();
    return colours;
}
