/*
 * Keeps the marks and how the pointer relates to them. marks_hover picks a hovered edge or mark,
 * marks_drag turns a fresh press on a hovered edge into a drag, and marks_type and marks_delete
 * act on the hovered mark. A handle is twice the mark index, plus one for the end edge, and each
 * change to a mark sets marks_dirty. The array grows by doubling up to capacity_limit. Loading
 * replaces its contents, and both loading and saving clear hover and drag.
 */
#include "app/marks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/viewer_state.h"
#include "audio/sound_output.h"
#include "platform/platform.h"
#include "sources/marker_file.h"
#include "views/mark_bar.h"

void marks_hover(marks_state& marks, const viewer_state& view, int32_t x, int32_t y)
{
    // Cleared first, so each early return and each miss leaves nothing hovered.
    marks.hover_handle = -1;
    marks.hover_is_edge = 0;
    const bool edge_band = in_edge_band(view.ydim, y), mark_bar = in_mark_bar(view.ydim, y);
    if (!edge_band && !mark_bar)
        return;
    // Only edges closer than 8 pixels count, and each closer hit lowers the bar.
    int64_t best = 8;
    // Walks from the last mark down, so in the mark bar the latest spanning mark is the one
    // returned.
    for (int32_t i = marks.mark_count - 1; i >= 0; --i) {
        int32_t start_x = 0, end_x = 0;
        // Marks for which mark_columns yields no columns take no part.
        if (!mark_columns(marks.marks[i], view.cur_mic, view.view_start, view.samples_per_pixel, view.xdim, start_x, end_x))
            continue;
        const int64_t xs = start_x, xe = end_x;  // distances in 64 bits: columns may be at the limits
        if (edge_band) {
            // The closest edge wins; on a tie the one found first (end edge, later mark) stays.
            if (std::abs(xe - x) < best) {
                // The end edge is tested first with a strict comparison, so a start edge at the
                // same distance does not replace it.
                marks.hover_handle = 2 * i + 1;
                marks.hover_is_edge = 1;
                best = std::abs(xe - x);
            }
            if (std::abs(xs - x) < best) {
                marks.hover_handle = 2 * i;
                marks.hover_is_edge = 1;
                best = std::abs(xs - x);
            }
        } else if (xs - 1 <= x && x <= xe + 1) {
            marks.hover_handle = 2 * i;
            marks.hover_is_edge = 0;
            return;
        }
    }
}

// Makes room for `capacity` marks, keeping the existing ones. Fails (false) past the
// capacity limit or when memory runs out.
static bool marks_grow(marks_state& marks, int64_t capacity)
{
    // Never shrinks; a request within the current capacity succeeds untouched.
    if (capacity <= marks.mark_capacity)
        return true;
    if (capacity > marks.capacity_limit)
        return false;
    // nothrow new gives null when memory runs out, which becomes a false return instead of an
    // exception.
    std::unique_ptr<mark[]> grown(new (std::nothrow) mark[static_cast<size_t>(capacity)]);
    if (!grown)
        return false;
    // Only the mark_count entries in use are copied; the old array is freed when the move replaces
    // it.
    std::copy(marks.marks.get(), marks.marks.get() + marks.mark_count, grown.get());
    marks.marks = std::move(grown);
    marks.mark_capacity = static_cast<int32_t>(capacity);
    return true;
}

bool marks_insert(marks_state& marks, int32_t sample, int32_t mic)
{
    if (marks.mark_count >= marks.mark_capacity) {
        sound_pause_output();
        // Doubles, with 1 as the first size. With capacity 4 and limit 5 this gives min(8, max(5,
        // 5)) = 5. If the limit is below mark_count + 1, that count is requested and marks_grow
        // refuses it.
        int64_t capacity = std::max<int64_t>(2 * int64_t{marks.mark_capacity}, marks.mark_count + int64_t{1});
        // Doubling stops at the limit rather than failing below it.
        capacity = std::min<int64_t>(capacity, std::max<int64_t>(marks.capacity_limit, marks.mark_count + int64_t{1}));
        bool grown = marks_grow(marks, capacity);
        if (!grown)
            message_box("markmal failed!", program_title, message_buttons::ok, true);
        // Output resumes whether or not growth succeeded.
        sound_resume_output();
        if (!grown)
            return false;
    }
    const int32_t index = marks.mark_count;
    // Zero length at sample; the name is value-initialised to empty.
    marks.marks[index] = mark{sample, sample, static_cast<int16_t>(mic), {}};
    // Hovering and dragging the new end edge lets a held button stretch the mark straight away.
    marks.hover_handle = marks.drag_handle = 2 * index + 1;
    marks.hover_is_edge = 1;
    ++marks.mark_count;
    marks.marks_dirty = 1;
    return true;
}

bool marks_delete(marks_state& marks)
{
    if (!mark_handle_valid(marks, marks.hover_handle))
        return false;
    // The last mark moves into the freed slot (a self-copy when it is the last), so other indices
    // may now name different marks.
    marks.marks[marks.hover_handle >> 1] = marks.marks[marks.mark_count - 1];
    --marks.mark_count;
    marks.hover_handle = marks.drag_handle = -1;
    marks.marks_dirty = 1;
    return true;
}

void marks_drag(marks_state& marks, bool left_held, bool left_pressed_now, int32_t sample)
{
    if (!left_held) {
        marks.drag_handle = -1;
        return;
    }
    if (left_pressed_now)
        marks.drag_handle = marks.hover_is_edge == 1 ? marks.hover_handle : -1;
    if (!mark_handle_valid(marks, marks.drag_handle))
        return;
    mark& m = marks.marks[marks.drag_handle >> 1];
    if (marks.drag_handle & 1) {
        // The end cannot pass below the start.
        m.end = std::max(sample, m.start);
    } else {
        m.start = sample;
        m.end = std::max(sample, m.end);  // the start pushes the end along
    }
    marks.marks_dirty = 1;
}

void marks_type(marks_state& marks, uint8_t character)
{
    if (!mark_selected(marks))
        return;
    char* name = marks.marks[marks.hover_handle >> 1].name;
    name[mark_name_max] = 0;  // a record from elsewhere may lack its terminator
    const size_t length = std::strlen(name);
    if (character < 32 || character == ',') {
        // Backspace, Tab, Enter and the comma remove; a comma never enters a name.
        if (character >= 8 && length > 0) {
            name[length - 1] = 0;
            marks.marks_dirty = 1;
        }
        return;
    }
    if (length < mark_name_max) {
        name[length] = static_cast<char>(character);
        name[length + 1] = 0;
    } else
        platform_beep();
    marks.marks_dirty = 1;
}

bool marks_replace(marks_state& marks, const marker_file_contents& contents)
{
    const auto present = static_cast<int64_t>(contents.marks.size());
    // Too many marks fails before anything changes.
    if (present > marks.capacity_limit)
        return false;
    // Growth is to the marks present or mark_load_capacity, never header_count: a header claiming
    // 1,000,000 with 3 marks and capacity 0 grows to 1024.
    if (contents.header_count > marks.mark_capacity || present > marks.mark_capacity) {
        if (!marks_grow(marks, std::max<int64_t>(present, mark_load_capacity)))
            return false;
    }
    std::copy(contents.marks.begin(), contents.marks.end(), marks.marks.get());
    marks.mark_count = static_cast<int32_t>(present);
    // Old handles index the previous contents, so they are cleared.
    marks.hover_handle = marks.drag_handle = -1;
    marks.hover_is_edge = 0;
    return true;
}

bool marks_load(marks_state& marks, const std::string& path, int32_t num_samples)
{
    marker_file_contents contents;
    if (!load_marker_file(path, num_samples, contents))
        return false;
    // Only a failed replacement shows a box here; a failed read returns with the marks untouched.
    if (!marks_replace(marks, contents)) {
        message_box("markmal failed!", program_title, message_buttons::ok, true);
        return false;
    }
    return true;
}

bool marks_save(marks_state& marks, const std::string& path)
{
    // Saving sorts the marks, so a hovered index would now name another mark.
    marks.hover_handle = marks.drag_handle = -1;
    marks.hover_is_edge = 0;
    // Hover and drag are cleared whether or not the write succeeds; marks_dirty is left as it is.
    if (save_marker_file(path, marks.marks.get(), marks.mark_count))
        return true;
    std::string text = "Unable to write " + path;
    message_box(text.c_str(), program_title, message_buttons::ok, true);
    return false;
}
