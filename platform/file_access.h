// Random-access reading of files with 64-bit offsets: the one OS service the readers need.
// Recordings are far larger than 2 GiB, and positioned reads keep the readers free of a
// shared file position. Paths are UTF-8 on every system.
#pragma once
#include <cstddef>
#include <cstdint>

struct platform_file;

// Opens a regular file for reading; nullptr when it cannot be opened (missing, no access) or is
// anything else (a folder, a device, a FIFO: opening never waits for a writer). `why`, when
// given, receives the reason in a few words.
platform_file* file_open_read(const char* path, const char** why = nullptr);
// Size in bytes at the time of opening.
int64_t file_size(const platform_file* file);
// Reads up to `bytes` from `offset`; returns the count read (short at the end, 0 beyond it
// or on error). Never reads outside `dst[0 .. bytes)`.
size_t file_read_at(platform_file* file, int64_t offset, void* dst, size_t bytes);
void file_close(platform_file* file);

// A new, empty, read-write scratch file in `folder` that has no name for anyone else to find and
// goes away when closed, and with the process however it ends where the system allows (POSIX:
// unlinked at once; Windows: deleted on close). nullptr when it cannot be made.
platform_file* file_open_scratch(const char* folder);
// Writes `bytes` from `src` at `offset`, growing the file as needed; returns the count written
// (short on error, e.g. a full disk).
size_t file_write_at(platform_file* file, int64_t offset, const void* src, size_t bytes);

// Renames `from` to `to`, replacing a file already there in one step (so a reader sees either
// the old file or the new one, never neither). False, with nothing changed, on failure.
bool file_replace(const char* from, const char* to);
