#include "platform/file_access.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct platform_file {
    int fd;
    int64_t size;
};

platform_file* file_open_read(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    // Whole-mic fetches read a recording front to back in large blocks.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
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
