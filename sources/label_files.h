// Other programs' label files: Audacity label tracks and Raven selection tables. Both are UTF-8
// text with times in seconds; lines end with LF or CR LF, and a byte-order mark may lead. Labels
// become marks at a recording's rate: times round to the nearest sample (saturated to the 32-bit
// positions marks hold), a backwards label is turned round, and the text becomes a mark name as a
// typed one is (code page 437, no commas or control characters, at most 29 characters).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sources/mark_record.h"

constexpr size_t label_files_max_bytes = size_t{256} << 20;  // as marker files

// Why a label file was refused: the line (from 1; 0 when no one line is to blame) and the reason.
struct label_files_error {
    size_t line = 0;
    std::string what;
};

// The bytes of the file at `path`. False, with the reason in `error`, when it cannot be opened,
// is not a regular file (a FIFO is refused without waiting), is above label_files_max_bytes or
// cannot be read whole.
bool label_files_read(const std::string& path, std::vector<uint8_t>& bytes, label_files_error& error);

// An Audacity label track, "start<TAB>end<TAB>text" a line (the text may hold more tabs), every
// label onto `mic` (0 .. 32767). Empty lines and frequency lines (beginning with a backslash)
// are skipped. On success `out` holds the marks in file order; on failure `out` is untouched and
// `error` names the first line that is not a label. `rate_hz` must be positive.
bool label_files_parse_audacity(const uint8_t* bytes, size_t size, int32_t rate_hz, int32_t mic, std::vector<mark>& out,
                                label_files_error& error);

// A Raven selection table: a header line naming tab-separated columns, of which Channel (mic + 1,
// 1 .. `chans`), Begin Time (s) and End Time (s) are needed and Selection and Annotation are used,
// then a line per selection and view. A selection listed again (for another view) is kept once.
// Empty lines are skipped; trailing empty columns may be left out. As the Audacity reader for
// `out`, `error` and `rate_hz`; `chans` above 32768 reads as 32768.
bool label_files_parse_raven(const uint8_t* bytes, size_t size, int32_t rate_hz, int32_t chans, std::vector<mark>& out,
                             label_files_error& error);

// Puts marks[0 .. count) in the order label files list them: by start, then mic, then end, marks
// equal in all three keeping their order; a backwards mark is turned round first.
void label_files_sort(mark* marks, size_t count);

// The label files of marks[0 .. count), in the order given, with LF line ends and UTF-8 names.
// Times are written with enough decimals (6 at least) that each lies within an eighth of a
// sample of its mark's, so the readers above give the same samples back at the same `rate_hz`
// (positive).
// The Audacity text prefixes each name with "mic N: " when `with_mic`; the Raven table numbers
// the selections from 1 and lists each for the "Waveform 1" view.
std::string label_files_audacity_text(const mark* marks, size_t count, int32_t rate_hz, bool with_mic);
std::string label_files_raven_text(const mark* marks, size_t count, int32_t rate_hz);
