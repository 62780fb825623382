/*
 * Draws the overlays straight into the frame buffer and keeps no state of its own. The help text
 * is built from tables of space-padded lines into rows of a fixed width. The playback line's dash
 * colours come from a generator state that the caller holds. The mark drawing reads the hover
 * handle: its bits above the lowest give the mark index, and its lowest bit picks the end edge
 * over the start. listing_anchor uses the same handle to choose the first sample of the
 * Oscilloscope listing.
 */
#include "views/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/marks.h"
#include "app/viewer_state.h"
#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "views/colours.h"
#include "views/draw.h"
#include "views/mark_bar.h"
#include "views/oscilloscope.h"
#include "views/text.h"

namespace {

// One help row: the text comes after `spaces` blanks, and store_help_line pads the whole row to
// help_line_chars.
struct help_line {
    int32_t spaces;  // before the text; help_line_chars for an empty line
    const char* text;
};

// Entries 3 and 16 are the empty lines. The spaces counts put every "->" at columns 35-36; for
// example, {32, "F2 -> Array view"} puts "F2" at columns 32-33, so "->" falls at 35-36.
const help_line help_common[help_common_lines] = {
    {11, "Left&Right Arrows/Mouse -> scroll sample slowly"},
    {10, "Shift&(Left&Right Arrow) -> scroll sample faster"},
    {26, "Home/End -> scroll to start/end of sample"},
    {81, ""},
    {21, "Up/Down Arrow -> dec/inc mic number by 1"},
    {22, "Page Up/Down -> dec/inc mic number by 16"},
    {32, "F2 -> Array view"},
    {32, "F3 -> Oscilliscope view"},
    {32, "F4 -> Spectrogram view"},
    {8, "Left Mouse Button or Space -> play current mic from mouse position"},
    {33, "P -> pause/continue playback"},
    {31, "1,2 -> set playback HZ to 16kHz/20kHz respectively"},
    {31, "3,4 -> adjust playback HZ by -2kHz/+2kHz"},
    {32, "F1 -> help on/off"},
    {21, "Ctrl+L/Ctrl+S -> Load/Save custom marker file"},
    {31, "ESC -> quit"},
    {81, ""},
};

// Lines 17 onward, by view_mode.
const help_line help_array[] = {
    {23, "ARRAY VIEW SPECIFIC CONTROLS:"},
    {21, "Mouse up/down -> change mic"},
    {1, "Right Mouse Button&up/down; KP+/- -> change brightness"},
};
// Its two entries match own_count = 2 in help_lines.
const help_line help_oscilloscope[] = {
    {16, "OSCILLISCOPE VIEW SPECIFIC CONTROLS:"},
    {33, "Z -> toggle lock zoom"},
};
const help_line help_spectrogram[] = {
    {18, "SPECTROGRAM VIEW SPECIFIC CONTROLS:"},
    {5, "Scroll wheel or -/+ on keypad -> change brightness"},
    {5, "Right Mouse Button&move mouse -> zoom/pan"},
};

// snprintf writes `spaces` blanks, then the text left-justified in the remaining width. A size of
// help_line_chars + 1 cuts anything longer to exactly 81 characters plus the terminator. For an
// empty line, 81 blanks and a zero-width text fill the row.
void store_help_line(const help_line& line, char* out)
{
    std::snprintf(out, help_line_chars + 1, "%*s%-*s", line.spaces, "", help_line_chars - line.spaces, line.text);
}

// Each dash covers 15 rows and a new one starts every 16, which leaves a one-row gap between
// dashes.
constexpr int32_t playback_dash_rows = 15;
constexpr int32_t playback_dash_period = 16;
constexpr int32_t mark_box_rows = 13;    // the box's lines are rows bar and bar + 13
constexpr int32_t mark_name_inset = 3;   // the name starts 3 pixels right of and below the box's corner
// The name's cursor shows during the first half of each quarter second.
constexpr double cursor_blink_period = 0.25;
constexpr int32_t hovered_text_left = 90;  // left of the frame's middle
constexpr int32_t status_right_of_middle = 27;
constexpr int32_t stats_left_of_middle = 192;

}  // namespace

int32_t help_lines(int32_t view_mode, char out[][help_line_chars + 1])
{
    int32_t count = 0;
    for (const help_line& line : help_common)
        store_help_line(line, out[count++]);
    // Any view_mode other than array or oscilloscope gets the Spectrogram lines. These counts must
    // match the arrays' lengths, and 17 + 3 fills all 20 rows of `out`.
    const help_line* own = help_spectrogram;
    int32_t own_count = 3;
    if (view_mode == view_array) {
        own = help_array;
        own_count = 3;
    } else if (view_mode == view_oscilloscope) {
        own = help_oscilloscope;
        own_count = 2;
    }
    for (int32_t i = 0; i < own_count; ++i)
        store_help_line(own[i], out[count++]);
    return count;
}

bool playback_dash_white(uint32_t& state)
{
    // xorshift32: any generator serves, this one is small and never reaches 0 from a non-zero seed.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Only the lowest bit of the new state picks the colour.
    return state & 1;
}

void draw_playback_line(frame_buffer& fb, const viewer_state& view, uint32_t play_pos, uint32_t play_end,
                        bool first_dash_white)
{
    // Nothing shows once playback reaches its end.
    if (play_pos >= play_end)
        return;
    // Maps the sample to a column as the other views do: its offset from view_start, divided by
    // samples_per_pixel and truncated. For example, play_pos 10000, view_start 9000 and 4 samples
    // per pixel give column 250.
    const double column = std::trunc((play_pos - view.view_start) / view.samples_per_pixel);
    // The negated range test also rejects a NaN column, and off-screen positions draw nothing.
    if (!(column >= 0 && column < fb.width))
        return;
    const int32_t x = static_cast<int32_t>(column);
    const int32_t bar = mark_bar_top(view.ydim);
    bool white = first_dash_white;
    // Dashes run from row 0 down to the mark bar, and the colour flips for each 16-row step.
    for (int32_t y = 0; y < bar; y += playback_dash_period) {
        draw_vline(fb, x, y, y + playback_dash_rows, view_colours[white ? colour_white : colour_black]);
        white = !white;
    }
}

void draw_marks(frame_buffer& fb, const viewer_state& view, const marks_state& marks, double now_seconds)
{
    const int32_t width = fb.width;
    const int32_t bar = mark_bar_top(view.ydim);
    // The handle's low bit names the edge, so shifting it right gives the mark index; -1 means no
    // mark is hovered.
    const int32_t hovered = mark_handle_valid(marks, marks.hover_handle) ? marks.hover_handle >> 1 : -1;
    // The loop runs last to first, so a lower-numbered mark is drawn over higher ones.
    for (int32_t i = marks.mark_count - 1; i >= 0; --i) {
        const mark& m = marks.marks[i];
        int32_t xs = 0, xe = 0;
        // Marks that mark_columns rejects for this mic and view are skipped. xs and xe are the
        // start and end columns, and either may lie outside the frame.
        if (!mark_columns(m, view.cur_mic, view.view_start, view.samples_per_pixel, width, xs, xe))
            continue;
        int32_t start_colour = view_colours[colour_grey], end_colour = start_colour, body = start_colour;
        char suffix = ' ';
        // Hovering an edge makes just that edge white (the end edge when the handle's low bit is
        // set) and keeps the box in the status colour. Hovering the whole mark makes the box white
        // and adds the blinking '_' after the name.
        if (i == hovered) {
            start_colour = end_colour = view_colours[colour_status];
            if (marks.hover_is_edge) {
                (marks.hover_handle & 1 ? end_colour : start_colour) = view_colours[colour_white];
                body = view_colours[colour_status];
            } else {
                body = view_colours[colour_white];
                if (std::fmod(now_seconds, cursor_blink_period) < cursor_blink_period / 2)
                    suffix = '_';
            }
        }
        // Edge lines are drawn only for columns inside the frame.
        if (xs >= 0 && xs < width)
            draw_vline(fb, xs, 0, bar, start_colour);
        if (xe >= 0 && xe < width)
            draw_vline(fb, xe, 0, bar, end_colour);
        draw_hline(fb, xs, xe, bar, body);
        draw_hline(fb, xs, xe, bar + mark_box_rows, body);
        for (int32_t x : {xs, xe})
            if (x >= 0 && x < width)
                draw_vline(fb, x, bar, bar + mark_box_rows, body);
        // The name stops at the box's right end.
        frame_buffer clipped = fb;
        // Cutting the copy's width to xe, or to the frame's width if that is smaller, makes
        // draw_text stop at the box's end.
        clipped.width = std::min(width, xe);
        char name[mark_name_chars];
        // The name is copied and terminated at mark_name_max, so a stored name without its own
        // terminator still prints at most that many characters.
        std::memcpy(name, m.name, sizeof name);
        name[mark_name_max] = 0;
        draw_text(clipped, xs + mark_name_inset, bar + mark_name_inset, body, text_transparent, "%s%c", name, suffix);
    }
}

void draw_hovered_mark_texts(frame_buffer& fb, const marks_state& marks)
{
    if (!mark_handle_valid(marks, marks.hover_handle))
        return;
    const int32_t index = marks.hover_handle >> 1;
    const mark& m = marks.marks[index];
    // Both texts start 90 pixels left of the frame's middle, on the status line's two rows.
    const int32_t x = (fb.width >> 1) - hovered_text_left;
    const int32_t colour = view_colours[colour_status];
    draw_text(fb, x, fb.height - 20, colour, text_transparent, "MARK %d", index);
    draw_text(fb, x, fb.height - 10, colour, text_transparent, "samp %d..%d", m.start, m.end);
}

int64_t listing_anchor(const viewer_state& view, const marks_state& marks, int32_t mouse_x)
{
    // Without a valid hovered handle, the listing follows the pointer.
    if (!mark_handle_valid(marks, marks.hover_handle))
        return osc_listed_sample(view, mouse_x);
    const mark& m = marks.marks[marks.hover_handle >> 1];
    // The handle's low bit picks the end over the start.
    return marks.hover_handle & 1 ? m.end : m.start;
}

void draw_status_overlays(frame_buffer& fb, const viewer_state& view, const recording& rec, const minmax_cache& cache)
{
    const int32_t w = fb.width, h = fb.height, middle = fb.width >> 1;
    const int32_t status = view_colours[colour_status];
    draw_text(fb, middle + status_right_of_middle, h - 20, status, text_transparent, "MIC:%d", view.cur_mic);
    draw_text(fb, middle + status_right_of_middle, h - 10, status, text_transparent, "CHANS:%d", rec.chans);
    // RMS and mean are the cache's figures, so they show only while the cache holds the current
    // mic.
    if (cache.cached_mic == view.cur_mic) {
        draw_text(fb, middle - stats_left_of_middle, h - 20, status, text_transparent, "RMS:%.1f", cache.mic_rms);
        draw_text(fb, middle - stats_left_of_middle, h - 10, status, text_transparent, "MEAN:%.1f", cache.mic_mean);
    }
    draw_text(fb, w - 42, h - 10, status, text_transparent, "%dhz", rec.sample_rate);
    // A show_help below 0 shows only the hint, above 0 the help box, and 0 neither.
    if (view.show_help < 0) {
        draw_text(fb, w - 102, h - 20, status, text_transparent, "Press F1 for help");
    } else if (view.show_help > 0) {
        // The 20 rows hold the 17 common lines plus at most 3 lines for the view.
        char lines[20][help_line_chars + 1];
        const int32_t count = help_lines(view.view_mode, lines);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t y = h - help_box_rise + 8 * i;
            if (y < 0)  // lines above the top are left out whole
                continue;
            draw_text(fb, w - help_box_left, y, view_colours[colour_black], view_colours[colour_white], "%s", lines[i]);
        }
    }
    // The rate is the reciprocal of the last frame's time.
    draw_text(fb, w - 60, h - 30, status, text_transparent, "%6.2f fps", 1 / view.frame_time);
    const int32_t length = static_cast<int32_t>(rec.path.size());
    // Shifting left 3 pixels per character centres the path at the top when each character is 6
    // pixels wide.
    draw_text(fb, middle - 3 * length, 0, view_colours[colour_white], text_transparent, "%s", rec.path.c_str());
}
