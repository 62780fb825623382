// Where a reader's bytes come from: an open file or a block of memory. Every reader takes one,
// so tests and fuzzers feed readers bytes directly and the viewer feeds them files.
#pragma once
#include <cstddef>
#include <cstdint>

struct platform_file;

struct byte_source {
    const uint8_t* bytes = nullptr;  // memory-backed source (not owned), or nullptr
    platform_file* file = nullptr;   // file-backed source (owned: closed by source_close)
    int64_t size = 0;                // total bytes available
};

byte_source source_from_memory(const void* bytes, size_t size);
// Opens `path` for reading; false when it cannot be opened (the source stays empty).
bool source_open_file(byte_source& src, const char* path);
// Copies up to `bytes` from `offset`; returns the count copied, short at the end and 0 for any
// offset outside 0 .. size. Never writes outside dst[0 .. bytes).
size_t source_read(const byte_source& src, int64_t offset, void* dst, size_t bytes);
void source_close(byte_source& src);
