// The aligned-block allocator behind every plan table and fft_alloc_floats: 16-byte aligned
// blocks, at most fft_max_blocks live at once. Single-threaded, like the plans.
#pragma once

#include <cstddef>

// nullptr when fft_max_blocks blocks are live or memory is exhausted.
void* aligned_block_alloc(std::size_t bytes);
// Ignores nullptr and addresses it did not hand out.
void aligned_block_free(void* aligned);
int aligned_blocks_live();
