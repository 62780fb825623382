// How far a long operation (decoding a whole FLAC stream, a load, a conversion) has come: one
// record for all of them, so one screen or terminal meter serves each.
#pragma once
#include <cstdint>

struct load_progress {
    // Called now and then with the work done so far out of `total` (in the operation's own units).
    void (*report)(void* context, int64_t done, int64_t total) = nullptr;
    void* context = nullptr;
};
