// Marks: named sample ranges on one mic, created with Insert, dragged by their edges, named by
// typing, saved in the marker file (sources/marker_file.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "sources/mark_record.h"

struct viewer_state;
struct marker_file_contents;

// Growth beyond this many marks fails as a failed allocation does (doubling stops here).
constexpr int32_t max_mark_capacity = 1 << 26;
// A marker file load makes room for at least this many marks.
constexpr int32_t mark_load_capacity = 1024;

struct marks_state {
    std::unique_ptr<mark[]> marks;  // all mics, creation order (deletion reorders)
    int32_t mark_count = 0;
    int32_t mark_capacity = 0;
    // -1: nothing; 2 x index for the start edge or the whole mark, 2 x index + 1 for the end edge.
    int32_t hover_handle = -1;
    int32_t hover_is_edge = 0;  // 1: hover_handle names an edge; 0: the whole (selected) mark
    int32_t drag_handle = -1;
    int32_t marks_dirty = 0;    // 0 unchanged, 1 changed, 2 to be written at shutdown
    // Test hook: growth past this capacity fails, so the "markmal failed!" path can be run.
    int32_t capacity_limit = max_mark_capacity;
};

// A handle names a mark when handle / 2 (arithmetic shift) is below mark_count; -1 never does.
inline bool mark_handle_valid(const marks_state& marks, int32_t handle)
{
    return (handle >> 1) >= 0 && (handle >> 1) < marks.mark_count;
}
// A whole mark is selected (its name is edited) rather than one of its edges.
inline bool mark_selected(const marks_state& marks)
{
    return mark_handle_valid(marks, marks.hover_handle) && marks.hover_is_edge == 0;
}

// What the pointer at (x, y) hovers, for the marks of view.cur_mic: in the edge band the closest
// edge within 7 pixels (ties: the end edge, and the later mark), in the mark bar the latest mark
// spanning x (one pixel of slack each side); elsewhere nothing. Call only while the left
// button is not held.
void marks_hover(marks_state& marks, const viewer_state& view, int32_t x, int32_t y);

// Insert: a zero-length mark at `sample` on `mic`, its end edge hovered and dragged. Growing the
// array pauses the sound; a failed growth shows "markmal failed!" and adds nothing.
bool marks_insert(marks_state& marks, int32_t sample, int32_t mic);

// Delete: the hovered or selected mark is replaced by the last one. False when none is hovered.
bool marks_delete(marks_state& marks);

// The left-button drag, once per frame after the keys: a fresh press picks the hovered edge;
// while held, the dragged end edge follows `sample` but not below the start, and the dragged
// start edge follows it pushing the end along.
void marks_drag(marks_state& marks, bool left_held, bool left_pressed_now, int32_t sample);

// A character typed while a whole mark is selected: codes below 32 and the comma remove the
// last character (codes 0 to 7 do nothing), others are appended up to 29 characters; one more
// beeps and changes nothing.
void marks_type(marks_state& marks, uint8_t character);

// Replaces every mark with what a marker file held, growing the array to at least
// mark_load_capacity when the header's count exceeds the capacity (never by the count itself:
// a file may claim far more marks than it has). False, marks unchanged, when growth fails.
bool marks_replace(marks_state& marks, const marker_file_contents& contents);

// The marker file at `path` replaces the marks; a file that cannot be read changes nothing.
// Hover and drag are cleared, marks_dirty is left as it is.
bool marks_load(marks_state& marks, const std::string& path, int32_t num_samples);
// Writes the marks (sorted in memory first) to `path`; on failure shows "Unable to write %s".
bool marks_save(marks_state& marks, const std::string& path);
