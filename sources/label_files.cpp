/*
 * Loads label files and converts between marks at sample positions and two tab-separated text
 * formats: plain lines of start, end and text in seconds, and selection tables whose header names
 * the columns. label_files_read fills a byte buffer, which a parse function walks with
 * line_reader, turning times into samples with sample_of_seconds and each row into a mark with
 * label_mark. `out` is replaced only when every line passes, and the first bad line sets the
 * error's line and message. For writing, label_files_sort orders the marks, and the text functions
 * print each time with seconds_decimals places so that reading it back rounds to the same sample.
 */
#include "sources/label_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>
#include <unordered_set>

#include "platform/file_access.h"
#include "sources/cp437.h"
#include "sources/marker_file.h"

namespace {

// The header written by label_files_raven_text; label_files_parse_raven looks up the same column
// names, ignoring View.
constexpr const char* raven_header = "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tAnnotation";

// The lines of a label file, one at a time: a UTF-8 byte-order mark dropped, LF or CR LF ends.
struct line_reader {
    const char* at;
    const char* end;
    // Set once a line ran to the end of the bytes with no '\n'; from then on next returns false.
    bool done = false;
    size_t number = 0;  // of the line last returned, from 1

    line_reader(const uint8_t* bytes, size_t size)
        : at(reinterpret_cast<const char*>(bytes)), end(reinterpret_cast<const char*>(bytes) + size)
    {
        // The mark is dropped only at the very start of the bytes.
        if (size >= 3 && std::memcmp(at, "\xEF\xBB\xBF", 3) == 0)
            at += 3;
    }

    // The text after the last line end counts as a line, so an empty file has one empty line.
    bool next(std::string_view& line)
    {
        if (done)
            return false;
        // After a trailing newline `at` equals `end`, so "a\n" yields "a" and then one empty line.
        const char* stop = at == end ? nullptr : static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        const char* line_end = stop ? stop : end;
        line = std::string_view(at, static_cast<size_t>(line_end - at));
        // Only a CR right before the LF goes; a CR elsewhere stays in the line.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        done = stop == nullptr;
        if (stop)
            at = stop + 1;
        ++number;
        return true;
    }
};

// A line with k tabs gives k + 1 fields, empty ones included; an empty line gives one empty field.
void split_fields(std::string_view line, std::vector<std::string_view>& fields)
{
    fields.clear();
    for (;;) {
        size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return;
        line.remove_prefix(tab + 1);
    }
}

// A number field without its surrounding spaces and a leading '+' (which std::from_chars refuses).
std::string_view number_text(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // "+-5" keeps its '+', so from_chars then fails on it instead of reading -5.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    return text;
}

// Seconds to the nearest sample, saturated to the 32-bit positions marks hold. False for text that
// is not a finite decimal number. std::from_chars, unlike strtod, ignores the locale.
bool sample_of_seconds(std::string_view field, int32_t rate_hz, int32_t& sample)
{
    const std::string_view text = number_text(field);
    double seconds = 0;
    const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || stop != text.data() + text.size() || !std::isfinite(seconds))
        return false;
    // For example, 1.5 s at 44100 Hz gives 66150; negative times stay negative.
    const double samples = std::round(seconds * rate_hz);
    // Clamping before the cast keeps a value such as 1e300 from an out-of-range conversion.
    sample = static_cast<int32_t>(std::clamp(samples, -2147483648.0, 2147483647.0));
    return true;
}

bool whole_number(std::string_view field, int64_t& value)
{
    const std::string_view text = number_text(field);
    const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Needing the stop at the end refuses text such as "2.0" or "2x".
    return ec == std::errc() && !text.empty() && stop == text.data() + text.size();
}

// A label's start, end and text as a mark; times out of order are swapped.
mark label_mark(int32_t start, int32_t end, int32_t mic, std::string_view utf8)
{
    mark m;
    m.start = std::min(start, end);
    m.end = std::max(start, end);
    m.mic = static_cast<int16_t>(mic);
    // Converted a piece at a time, so a huge label is read only as far as the 29 characters kept. A
    // piece never ends before a continuation byte, so no character is cut in two.
    size_t length = 0;
    while (!utf8.empty() && length < static_cast<size_t>(mark_name_max)) {
        size_t piece = std::min<size_t>(utf8.size(), 32);
        while (piece < utf8.size() && (static_cast<uint8_t>(utf8[piece]) & 0xC0) == 0x80)
            ++piece;
        // Control bytes and commas are dropped after the conversion, so they do not use up the
        // kept length.
        for (char c : cp437_from_utf8_text(std::string(utf8.substr(0, piece))))
            if (static_cast<uint8_t>(c) >= 32 && c != ',' && length < static_cast<size_t>(mark_name_max))
                m.name[length++] = c;
        utf8.remove_prefix(piece);
    }
    return m;
}

bool refuse(label_files_error& error, size_t line, std::string what)
{
    error.line = line;
    error.what = std::move(what);
    return false;
}

int column_of(const std::vector<std::string_view>& header, std::string_view name)
{
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name)
            return static_cast<int>(i);
    return -1;
}

// Decimals that put every written time within an eighth of a sample: 10^-d / 2 * rate <= 1/8.
int seconds_decimals(int32_t rate_hz)
{
    // For example, 44100 Hz and 192000 Hz stay at 6 decimals, since 1000000 >= 4 * rate, while
    // 384000 Hz gives 7 (1536000 > 1000000).
    int decimals = 6;
    for (int64_t scale = 1000000; scale < int64_t{rate_hz} * 4; scale *= 10)
        ++decimals;
    return decimals;
}

void append_seconds(std::string& text, int32_t sample, int32_t rate_hz, int decimals)
{
    char digits[64];  // at most 10 digits, a sign, a point and 11 decimals
    // Fixed notation with the given decimals: sample 66150 at 44100 Hz with 6 decimals appends
    // "1.500000".
    const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<double>(sample) / rate_hz,
                                       std::chars_format::fixed, decimals);
    text.append(digits, written.ptr);
}

}  // namespace

bool label_files_read(const std::string& path, std::vector<uint8_t>& bytes, label_files_error& error)
{
    const char* why = nullptr;
    platform_file* file = file_open_read(path.c_str(), &why);
    if (!file)
        return refuse(error, 0, why ? why : "cannot be opened");
    const int64_t size = file_size(file);
    // The size is checked before the buffer is allocated, so an oversized file never gets one.
    if (size < 0 || static_cast<uint64_t>(size) > label_files_max_bytes) {
        file_close(file);
        return refuse(error, 0, "larger than 256 MiB");
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    const size_t got = file_read_at(file, 0, data.data(), data.size());
    file_close(file);
    // A short read is refused rather than parsed in part.
    if (got != data.size())
        return refuse(error, 0, "read error");
    bytes = std::move(data);
    return true;
}

bool label_files_parse_audacity(const uint8_t* bytes, size_t size, int32_t rate_hz, int32_t mic, std::vector<mark>& out,
                                label_files_error& error)
{
    // The mic has to fit the mark's 16-bit field.
    if (rate_hz < 1 || mic < 0 || mic > INT16_MAX)
        return refuse(error, 0, "no sample rate or mic to place labels at");
    std::vector<mark> marks;
    line_reader lines(bytes, size);
    std::string_view line;
    while (lines.next(line)) {
        // Empty lines and lines starting with a backslash are skipped.
        if (line.empty() || line[0] == '\\')
            continue;
        const size_t first_tab = line.find('\t');
        // Without a second tab, the end field runs to the end of the line, since npos minus the
        // offset still reaches past it, and the text is empty: "1\t2" gives end "2".
        const size_t second_tab = first_tab == std::string_view::npos ? first_tab : line.find('\t', first_tab + 1);
        const std::string_view end_field =
            first_tab == std::string_view::npos ? std::string_view() : line.substr(first_tab + 1, second_tab - first_tab - 1);
        int32_t start = 0, end = 0;
        if (first_tab == std::string_view::npos || !sample_of_seconds(line.substr(0, first_tab), rate_hz, start) ||
            !sample_of_seconds(end_field, rate_hz, end))
            return refuse(error, lines.number, "not a label (start<TAB>end<TAB>text in seconds)");
        // Checked before each push, so at most marker_file_max_marks marks are built.
        if (marks.size() >= marker_file_max_marks)
            return refuse(error, lines.number, "more labels than a marker file holds");
        const std::string_view text = second_tab == std::string_view::npos ? std::string_view() : line.substr(second_tab + 1);
        marks.push_back(label_mark(start, end, mic, text));
    }
    // On any refusal above, `out` keeps its old contents.
    out = std::move(marks);
    return true;
}

bool label_files_parse_raven(const uint8_t* bytes, size_t size, int32_t rate_hz, int32_t chans, std::vector<mark>& out,
                             label_files_error& error)
{
    if (rate_hz < 1)
        return refuse(error, 0, "no sample rate to place selections at");
    // Channel numbers count from 1 and become mic = number - 1, so INT16_MAX + 1 channels is the
    // most whose mics fit 16 bits.
    chans = std::min(chans, int32_t{INT16_MAX} + 1);
    line_reader lines(bytes, size);
    std::string_view line;
    // The first line is the header; an empty file gives one empty field and is refused below.
    lines.next(line);
    std::vector<std::string_view> header;
    split_fields(line, header);
    const int selection = column_of(header, "Selection"), channel = column_of(header, "Channel");
    const int begin = column_of(header, "Begin Time (s)"), finish = column_of(header, "End Time (s)");
    const int annotation = column_of(header, "Annotation");
    if (channel < 0 || begin < 0 || finish < 0)
        return refuse(error, 1, "not a selection table (needs Channel, Begin Time (s) and End Time (s) columns)");
    // Only the required columns count, so a row may leave out trailing Selection or Annotation
    // fields.
    const size_t needed = static_cast<size_t>(std::max({channel, begin, finish})) + 1;
    std::vector<mark> marks;
    std::unordered_set<std::string_view> seen;  // views into `bytes`, which outlive the set
    std::vector<std::string_view> fields;
    while (lines.next(line)) {
        if (line.empty())
            continue;
        split_fields(line, fields);
        if (fields.size() < needed)
            return refuse(error, lines.number, "fewer columns than the header");
        if (marks.size() >= marker_file_max_marks)
            return refuse(error, lines.number, "more selections than a marker file holds");
        // A left-out Selection column reads as empty, as every left-out trailing column does.
        const std::string_view key = selection >= 0 && static_cast<size_t>(selection) < fields.size() ? fields[selection] : "";
        // Only the first row with a given Selection value is kept: a second row with Selection "3"
        // is skipped. Rows that leave out the column all share the empty key.
        if (selection >= 0 && !seen.insert(key).second)
            continue;
        int64_t number = 0;
        int32_t start = 0, end = 0;
        if (!whole_number(fields[channel], number) || !sample_of_seconds(fields[begin], rate_hz, start) ||
            !sample_of_seconds(fields[finish], rate_hz, end))
            return refuse(error, lines.number, "not a selection (channel and times in seconds)");
        // For example, with chans = 2, channel 3 is refused, and so is channel 0.
        if (number < 1 || number > chans)
            return refuse(error, lines.number,
                          "channel " + std::to_string(number) + " is not one of the recording's 1 .. " + std::to_string(chans));
        const bool has_annotation = annotation >= 0 && static_cast<size_t>(annotation) < fields.size();
        marks.push_back(label_mark(start, end, static_cast<int32_t>(number - 1), has_annotation ? fields[annotation] : ""));
    }
    out = std::move(marks);
    return true;
}

void label_files_sort(mark* marks, size_t count)
{
    // Start and end are put in order first, so the sort's last key compares true ends.
    for (size_t i = 0; i < count; ++i)
        if (marks[i].end < marks[i].start)
            std::swap(marks[i].start, marks[i].end);
    // Marks sort by start, then mic, then end; the stable sort keeps equal marks in their input
    // order.
    std::stable_sort(marks, marks + count, [](const mark& a, const mark& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.mic != b.mic)
            return a.mic < b.mic;
        return a.end < b.end;
    });
}

std::string label_files_audacity_text(const mark* marks, size_t count, int32_t rate_hz, bool with_mic)
{
    const int decimals = seconds_decimals(rate_hz);
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const mark& m = marks[i];
        append_seconds(text, m.start, rate_hz, decimals);
        text += '\t';
        append_seconds(text, m.end, rate_hz, decimals);
        text += '\t';
        // The "mic N: " prefix is not stripped by label_files_parse_audacity, so it comes back as
        // part of the name, within the kept length.
        if (with_mic)
            text += "mic " + std::to_string(m.mic) + ": ";
        text += utf8_from_cp437(m.name) + "\n";
    }
    return text;
}

std::string label_files_raven_text(const mark* marks, size_t count, int32_t rate_hz)
{
    const int decimals = seconds_decimals(rate_hz);
    std::string text = std::string(raven_header) + "\n";
    for (size_t i = 0; i < count; ++i) {
        const mark& m = marks[i];
        // Selections are numbered from 1 in output order, so each is unique and the parser's
        // duplicate skip keeps them all; the channel is mic + 1.
        text += std::to_string(i + 1) + "\tWaveform 1\t" + std::to_string(m.mic + 1) + "\t";
        append_seconds(text, m.start, rate_hz, decimals);
        text += '\t';
        append_seconds(text, m.end, rate_hz, decimals);
        text += '\t' + utf8_from_cp437(m.name) + "\n";
    }
    return text;
}
