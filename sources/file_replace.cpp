#include "sources/file_replace.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/file_access.h"
#include "sources/utf8_path.h"

bool replacement_open(replacement_file& out, const char* target, int64_t expected_bytes)
{
    namespace fs = std::filesystem;
    out = replacement_file{};
    std::error_code ec;
    fs::path path = path_from_utf8(target);
    // Follow links one step at a time, so a link to a file not made yet still names that file.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); hops++) {
        const fs::path next = fs::read_symlink(path, ec);
        if (ec)
            break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) {
        out.refused = "it is a folder";
        return false;
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        // A device or pipe: nothing in it to keep, and renaming over it would replace the node.
        out.file = std::fopen(path_to_utf8(path).c_str(), "wb");
        out.target = path_to_utf8(path);
        out.refused = out.file ? nullptr : "it cannot be opened for writing";
        return out.file != nullptr;
    }
    if (fs::exists(status)) {
        // Opening for update changes nothing, yet fails as the real write would have (a read-only file).
        std::FILE* probe = std::fopen(path_to_utf8(path).c_str(), "r+b");
        if (!probe) {
            out.refused = "it may not be written";
            return false;
        }
        std::fclose(probe);
    }
    if (expected_bytes > 0) {
        const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
        const fs::space_info space = fs::space(folder, ec);
        if (!ec && static_cast<uintmax_t>(expected_bytes) > space.available) {
            out.refused = "not enough free space for it";
            return false;
        }
    }
    const std::string partial = path_to_utf8(path) + ".partial";
    out.file = std::fopen(partial.c_str(), "wb");
    if (!out.file) {
        out.refused = "its folder cannot take a new file";
        return false;
    }
    out.target = path_to_utf8(path);
    out.partial = partial;
    return true;
}

bool replacement_close(replacement_file& out, bool complete)
{
    namespace fs = std::filesystem;
    if (!out.file)
        return false;
    bool ok = std::fclose(out.file) == 0 && complete;
    if (!out.partial.empty()) {
        std::error_code ec;
        if (ok) {
            const fs::file_status old = fs::status(path_from_utf8(out.target), ec);
            if (fs::exists(old))
                fs::permissions(path_from_utf8(out.partial), old.permissions(), ec);  // best effort: still the new file
            ok = file_replace(out.partial.c_str(), out.target.c_str());
        }
        if (!ok)
            fs::remove(path_from_utf8(out.partial), ec);
    }
    out = replacement_file{};
    return ok;
}
