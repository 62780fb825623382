// Writing a file in place of another without ever losing the old one to a failed write: every
// writer of the program (exports, convert, synth, play, label files) goes through this.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// A file written in place of another: the bytes go to a temporary file beside the target (the
// target's name + ".partial"), which is renamed over the target only when it is complete; on any
// failure it is removed and the target is left as it was. A symbolic link is followed, so its
// destination is the file replaced. An existing target that is not a regular file (a device such
// as /dev/null) has no content to keep and is written in place.
struct replacement_file {
    std::FILE* file = nullptr;  // open for writing while the replacement is under way
    std::string target;
    std::string partial;        // empty when writing in place
    const char* refused = nullptr;  // why replacement_open refused, when it did
};

// Starts replacing `target`; `expected_bytes` (0 when unknown) is the size it will have. False,
// with nothing created or changed, when the target is a folder or a file that may not be written,
// when the target's folder has less free space than `expected_bytes`, or when the temporary file
// cannot be created.
bool replacement_open(replacement_file& out, const char* target, int64_t expected_bytes = 0);
// Closes the temporary file and, when `complete` and everything written reached the disk, renames
// it over the target (keeping the target's permissions); otherwise removes it. True when the
// target now holds the new file.
bool replacement_close(replacement_file& out, bool complete);
