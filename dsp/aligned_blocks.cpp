/*
 * Hands out 16-byte aligned blocks cut from malloc'd memory padded by 15 bytes. Each raw/aligned
 * pair is kept in a fixed table, so freeing can find the raw pointer; live entries stay packed
 * below live_count.
 */
#include "dsp/aligned_blocks.h"

#include <cstdint>
#include <cstdlib>

#include "dsp/fft.h"

namespace {

struct block_entry {
    void* raw;
    void* aligned;
};

block_entry blocks[fft_max_blocks];
int live_count = 0;

}  // namespace

void* aligned_block_alloc(std::size_t bytes) {
    if (live_count == fft_max_blocks || bytes > SIZE_MAX - 15) return nullptr;
    void* raw = std::malloc(bytes + 15);
    if (!raw) return nullptr;
    // Rounds up to the next multiple of 16, for example 0x1009 + 15 = 0x1018, masked to 0x1010.
    auto address = (reinterpret_cast<std::uintptr_t>(raw) + 15) & ~std::uintptr_t{15};
    void* aligned = reinterpret_cast<void*>(address);
    blocks[live_count++] = {raw, aligned};
    return aligned;
}

void aligned_block_free(void* aligned) {
    if (!aligned) return;
    // Newest first: tables are usually freed in reverse order of their allocation.
    for (int i = live_count - 1; i >= 0; --i) {
        if (blocks[i].aligned == aligned) {
            std::free(blocks[i].raw);
            // Moves the last entry into the hole so the table stays packed; entry order is not
            // kept.
            blocks[i] = blocks[--live_count];
            return;
        }
    }
}

int aligned_blocks_live() { return live_count; }

float* fft_alloc_floats(std::size_t count) {
    if (count > SIZE_MAX / sizeof(float)) return nullptr;
    return static_cast<float*>(aligned_block_alloc(count * sizeof(float)));
}

void fft_free_floats(float* p) { aligned_block_free(p); }
