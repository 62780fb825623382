// The colour table shared by every view (0x00RRGGBB). Views name entries by index.
#pragma once
#include <cstdint>

enum view_colour : int {
    colour_black = 0,          // background, cleared rows, help text
    colour_navy = 1,           // unused by the views
    colour_grid = 2,           // grid lines, highlighted band, time ticks and labels
    colour_axis = 3,           // zero line, value-axis labels
    colour_listing_wave = 4,   // waveform behind the sample listing
    colour_olive = 5,          // unused by the views
    colour_grey = 6,           // mouse line, mark edges, boxes of marks not hovered
    colour_status = 7,         // status texts, hovered mark
    colour_wave = 8,           // waveform
    colour_listing = 9,        // sample listing
    colour_white = 10,         // title, help background, selected mark, hovered mark edge
    view_colour_count = 11,
};

inline constexpr int32_t view_colours[view_colour_count] = {
    0x000000, 0x000080, 0x204050, 0x507080, 0x706070, 0x808040,
    0x808080, 0xC0C0C0, 0xD0B0D0, 0xF0C0A0, 0xFFFFFF,
};
