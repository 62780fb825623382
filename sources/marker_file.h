// The marker file: the marks of one recording as comma-separated text beside it.
//
// Current layout (written, and read when the header's second field is positive):
//   "N,1" then N lines "start,end,mic,name"; lines end with CR LF (LF alone is read too).
// Older layout (only read; header "N" or "N,0"): N lines "start,mic,flag,name" of plain
// decimal numbers; flag 0 runs the mark to the next mark's start (the last one to the end of
// the recording), a nonzero flag makes a point label (end = start), dropped when unnamed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sources/mark_record.h"

// Marks read from one file at most: far more than any session makes, and a bound on the memory
// a crafted file of empty lines can take (40 bytes a mark).
constexpr size_t marker_file_max_marks = size_t{1} << 24;

// What a read found. `marks` holds the marks actually present, in file order: a header count
// above the lines present yields fewer marks, and no allocation is ever sized by the count.
struct marker_file_contents {
    int32_t header_count = 0;  // N as the header states it (saturated to 32 bits)
    std::vector<mark> marks;
};

// Parses marker-file bytes. `num_samples` ends the last flag-0 mark of the older layout.
// Never fails: malformed numbers read as the digits seen so far, as the viewer always has.
void marker_file_parse(const uint8_t* bytes, size_t size, int32_t num_samples, marker_file_contents& out);

// Reads the file at `path` through marker_file_parse. False, with `out` untouched, when it
// cannot be opened or read or is above 256 MiB (the viewer then leaves its marks unchanged and
// says nothing).
bool load_marker_file(const std::string& path, int32_t num_samples, marker_file_contents& out);

// Sorts marks[0 .. count) in place by mic, then start, then end (signed): a shell sort with the
// gaps 1, 4, 13, 40, ... from the largest below `count`. Marks equal in all three keys may swap.
void marker_file_sort(mark* marks, int32_t count);

// The current layout of marks[0 .. count) as written, CR LF line ends included (not sorted here).
std::string marker_file_text(const mark* marks, int32_t count);

// Sorts the marks, then writes them to a temporary file in the same folder and renames it over
// `path`, so a failed save leaves the old file as it was. False when anything failed (the
// temporary file is then removed); the marks stay sorted either way.
bool save_marker_file(const std::string& path, mark* marks, int32_t count);
