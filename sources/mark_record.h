// The mark record: a named sample range on one mic, as the viewer keeps it in memory and the
// marker file stores it.
#pragma once
#include <cstdint>

constexpr int mark_name_chars = 30;  // at most 29 characters and a terminator
constexpr int mark_name_max = mark_name_chars - 1;

struct mark {
    int32_t start = 0;
    int32_t end = 0;  // kept >= start by every edit (a file may hold anything)
    int16_t mic = 0;
    char name[mark_name_chars] = {};  // always zero-terminated
};
