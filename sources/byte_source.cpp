/*
 * Makes byte sources over a memory block or an opened file and reads from either by offset,
 * cutting each read to the source's size. source_close closes the file, if any, and resets the
 * source to empty, so it can be reopened.
 */
#include "sources/byte_source.h"

#include <cstdio>
#include <cstring>

#include "platform/file_access.h"

byte_source source_from_memory(const void* bytes, size_t size)
{
    byte_source src;
    src.bytes = static_cast<const uint8_t*>(bytes);
    // A null block gives size 0 whatever `size` says, so every read of it returns 0.
    src.size = bytes ? static_cast<int64_t>(size) : 0;
    return src;
}

bool source_open_file(byte_source& src, const char* path)
{
    src = byte_source{};
    const char* why = nullptr;
    src.file = file_open_read(path, &why);
    if (!src.file) {
        // The load error the user sees names no cause; this line does.
        std::fprintf(stderr, "zidirir: %s: %s\n", path, why ? why : "cannot be opened");
        return false;
    }
    src.size = file_size(src.file);
    return true;
}

size_t source_read(const byte_source& src, int64_t offset, void* dst, size_t bytes)
{
    if (offset < 0 || offset >= src.size || bytes == 0)
        return 0;
    int64_t left = src.size - offset;
    // The count is the smaller of `bytes` and what remains: size 100, offset 90 and 32 bytes asked
    // copy 10.
    size_t want = static_cast<uint64_t>(left) < bytes ? static_cast<size_t>(left) : bytes;
    if (src.file)
        return file_read_at(src.file, offset, dst, want);
    std::memcpy(dst, src.bytes + offset, want);
    return want;
}

void source_close(byte_source& src)
{
    file_close(src.file);
    src = byte_source{};
}
