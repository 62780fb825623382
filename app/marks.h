// Marks: named sample ranges on one mic, created with Insert, dragged by their edges, named by
// typing, saved in the marker file.
#pragma once
#include <cstdint>
#include <memory>

constexpr int mark_name_chars = 30;  // at most 29 characters and a terminator

struct mark {
    int32_t start = 0;
    int32_t end = 0;  // kept >= start by every edit
    int16_t mic = 0;
    char name[mark_name_chars] = {};
};

struct marks_state {
    std::unique_ptr<mark[]> marks;  // all mics, creation order
    int32_t mark_count = 0;
    int32_t mark_capacity = 0;
    // -1: nothing; 2 x index for the start edge or the whole mark, 2 x index + 1 for the end edge.
    int32_t hover_handle = -1;
    int32_t hover_is_edge = 0;  // 1: hover_handle names an edge; 0: the whole (selected) mark
    int32_t drag_handle = -1;
    int32_t marks_dirty = 0;    // 0 unchanged, 1 changed, 2 to be written at shutdown
};

// A handle names a mark when handle / 2 (arithmetic shift) is below mark_count; -1 never does.
inline bool mark_handle_valid(const marks_state& marks, int32_t handle)
{
    return (handle >> 1) >= 0 && (handle >> 1) < marks.mark_count;
}
