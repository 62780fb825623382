/*
 * Reads and writes files by offset through POSIX descriptors. Each platform_file pairs a
 * descriptor with the size seen when it was opened, so file_size never asks the system again.
 * Reads and writes loop over pread and pwrite, which take their own offset and leave the
 * descriptor's position alone. Scratch files come from mkstemp and are unlinked at once.
 */
#include "platform/file_access.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct platform_file {
    int fd;
    int64_t size;
};

static const char* file_kind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder, not a file";
    if (S_ISFIFO(mode))
        return "a FIFO, not a file";
    if (S_ISSOCK(mode))
        return "a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a file";
    return "not a regular file";
}

platform_file* file_open_read(const char* path, const char** why)
{
    const char* ignored = nullptr;
    // Binds to the caller's slot when `why` is given, else to a local, so every path below can set
    // a reason without checking.
    const char*& reason = why ? *why : ignored;
    // Non-blocking, so a FIFO without a writer does not hang the open; regular files ignore it.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = fstat(fd, &st) != 0 ? std::strerror(errno) : file_kind(st.st_mode);
        close(fd);
        return nullptr;
    }
    // The descriptor is now known to be a regular file, so normal blocking reads are restored.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Whole-mic fetches read a recording front to back in large blocks.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    reason = nullptr;
    return new platform_file{fd, static_cast<int64_t>(st.st_size)};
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
    // Loops because pread may return fewer bytes than asked; a return of 0 (end of file) or a real
    // error ends it with the partial count.
    while (done < bytes) {
        ssize_t got = pread(file->fd, static_cast<char*>(dst) + done, bytes - done, offset + static_cast<int64_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

void file_close(platform_file* file)
{
    if (!file)
        return;
    close(file->fd);
    delete file;
}

platform_file* file_open_scratch(const char* folder)
{
    if (!folder || !*folder)
        return nullptr;
    // mkstemp replaces the trailing XXXXXX in place, which is why the name is a writable
    // std::string.
    std::string name = std::string(folder) + "/zidirir-scratch-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0)
        return nullptr;
    // Nameless from here on: the system frees the space at close, even after a crash.
    unlink(name.c_str());
    // mkstemp takes no flags, so close-on-exec is set afterwards.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return new platform_file{fd, 0};
}

size_t file_write_at(platform_file* file, int64_t offset, const void* src, size_t bytes)
{
    if (!file || offset < 0)
        return 0;
    size_t done = 0;
    while (done < bytes) {
        ssize_t put = pwrite(file->fd, static_cast<const char*>(src) + done, bytes - done, offset + static_cast<int64_t>(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    return done;
}

bool file_replace(const char* from, const char* to)
{
    // On POSIX, rename replaces an existing target in one step.
    return std::rename(from, to) == 0;
}
