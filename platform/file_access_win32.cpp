#include "platform/file_access.h"

#include <windows.h>

#include <algorithm>
#include <string>

struct platform_file {
    HANDLE handle;
    int64_t size;
};

// Paths are UTF-8 throughout the program; Windows takes them as UTF-16.
static std::wstring wide_path(const char* path)
{
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units);
    wide.pop_back();  // the terminator MultiByteToWideChar counted
    return wide;
}

static const char* open_failure(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_SHARING_VIOLATION: return "in use by another program";
    default: return "cannot be opened";
    }
}

platform_file* file_open_read(const char* path, const char** why)
{
    const char* ignored = nullptr;
    const char*& reason = why ? *why : ignored;
    const std::wstring wide = wide_path(path);
    if (wide.empty()) {
        reason = "No such file or directory";
        return nullptr;
    }
    // Backup semantics let a folder open too, so it is refused with its own reason; others may
    // keep writing the file (a recording still being made).
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = open_failure(GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = type == FILE_TYPE_PIPE ? "a FIFO, not a file"
                 : type != FILE_TYPE_DISK ? "a device, not a file"
                                          : "a folder, not a file";
        CloseHandle(handle);
        return nullptr;
    }
    reason = nullptr;
    const int64_t size = static_cast<int64_t>(static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    return new platform_file{handle, size};
}

// Reads and writes go in pieces (ReadFile and WriteFile take at most 4 GiB - 1 at a time), each at
// the offset its OVERLAPPED record gives, so no shared file position is involved.
static DWORD piece(size_t left)
{
    return static_cast<DWORD>(std::min<size_t>(left, size_t{1} << 30));
}

static OVERLAPPED at_offset(int64_t offset, size_t done)
{
    const uint64_t at = static_cast<uint64_t>(offset) + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    return where;
}

int64_t file_size(const platform_file* file)
{
    return file ? file->size : 0;
}

size_t file_read_at(platform_file* file, int64_t offset, void* dst, size_t bytes)
{
    if (!file || offset < 0)
        return 0;
    size_t done = 0;
    while (done < bytes) {
        OVERLAPPED where = at_offset(offset, done);
        DWORD got = 0;
        if (!ReadFile(file->handle, static_cast<char*>(dst) + done, piece(bytes - done), &got, &where) || got == 0)
            break;
        done += got;
    }
    return done;
}

void file_close(platform_file* file)
{
    if (!file)
        return;
    CloseHandle(file->handle);
    delete file;
}

platform_file* file_open_scratch(const char* folder)
{
    const std::wstring wide = folder ? wide_path(folder) : std::wstring();
    if (wide.empty())
        return nullptr;
    wchar_t name[MAX_PATH + 1];
    // Creates an empty file with a unique name, which the open below takes over.
    if (GetTempFileNameW(wide.c_str(), L"zdr", 0, name) == 0)
        return nullptr;
    // Deleted when the last handle closes, which the system does for a process that crashed.
    HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return nullptr;
    }
    return new platform_file{handle, 0};
}

size_t file_write_at(platform_file* file, int64_t offset, const void* src, size_t bytes)
{
    if (!file || offset < 0)
        return 0;
    size_t done = 0;
    while (done < bytes) {
        OVERLAPPED where = at_offset(offset, done);
        DWORD put = 0;
        if (!WriteFile(file->handle, static_cast<const char*>(src) + done, piece(bytes - done), &put, &where) || put == 0)
            break;
        done += put;
    }
    return done;
}

bool file_replace(const char* from, const char* to)
{
    const std::wstring source = wide_path(from), target = wide_path(to);
    if (source.empty() || target.empty())
        return false;
    // A plain rename refuses an existing target on Windows; this replaces it in one step.
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
