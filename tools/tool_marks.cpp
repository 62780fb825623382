// zidirir-tool marks: the marks the viewer would load for a recording, one
// "mic<TAB>start<TAB>end<TAB>name" line each in memory order, optionally written back through the
// viewer's own save; and the marks as other programs' label files:
//   --to audacity|raven [--mic N] -o OUT.txt    an Audacity label track or a Raven selection table
//   --from-audacity FILE.txt --mic N            an Audacity label track onto mic N
//   --from-raven FILE.txt                       a Raven selection table (Channel = mic + 1)
// Imports replace the marks and are then printed or saved (--save) as loaded marks are.
// Names are code page 437 in the viewer and UTF-8 in the label files.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/marks.h"
#include "sources/cp437.h"
#include "sources/marker_file.h"
#include "sources/recording.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

namespace {

constexpr int64_t label_file_max_bytes = int64_t{256} << 20;  // as marker files
constexpr const char* raven_header = "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tAnnotation";

int usage()
{
    std::fprintf(stderr, "usage: zidirir-tool marks REC [--from FILE.csv] [--save OUT.csv]\n"
                         "       zidirir-tool marks REC [--from FILE.csv] --to audacity|raven [--mic N] -o OUT.txt\n"
                         "       zidirir-tool marks REC --from-audacity FILE.txt --mic N [--save OUT.csv]\n"
                         "       zidirir-tool marks REC --from-raven FILE.txt [--save OUT.csv]\n");
    return 2;
}

// A sample position in seconds at `rate`, as label files give times.
std::string seconds_text(int32_t sample, int32_t rate)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(sample) / rate);
    return text;
}

// Seconds to the nearest sample, saturated to the 32-bit positions marks hold. False for text
// that is not a finite number.
bool sample_of_seconds(const std::string& text, int32_t rate, int32_t& sample)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    double seconds = std::strtod(begin, &end);
    while (*end == ' ')
        ++end;
    if (end == begin || *end != '\0' || !std::isfinite(seconds))
        return false;
    double samples = std::round(seconds * rate);
    sample = static_cast<int32_t>(std::clamp(samples, -2147483648.0, 2147483647.0));
    return true;
}

// A label's text as a mark name: code page 437, no commas or control characters (the marker
// file could not hold them), at most 29 characters, as a typed name.
void set_mark_name(mark& m, const std::string& utf8)
{
    std::string name;
    for (char c : cp437_from_utf8_text(utf8))
        if (static_cast<uint8_t>(c) >= 32 && c != ',' && name.size() < static_cast<size_t>(mark_name_max))
            name += c;
    std::memset(m.name, 0, sizeof m.name);
    std::memcpy(m.name, name.data(), name.size());
}

std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        size_t at = line.find(separator, from);
        fields.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return fields;
        from = at + 1;
    }
}

// The lines of a text file: a UTF-8 byte-order mark dropped, CR LF or LF line ends.
bool read_lines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > label_file_max_bytes)
        return false;
    in.seekg(0);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    lines = split(text, '\n');
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    return true;
}

// A mark from a label's times and text; times out of order are swapped.
mark label_mark(int32_t start, int32_t end, int32_t mic, const std::string& text)
{
    mark m;
    m.start = std::min(start, end);
    m.end = std::max(start, end);
    m.mic = static_cast<int16_t>(mic);
    set_mark_name(m, text);
    return m;
}

void report_line(const std::string& path, size_t line, const char* what)
{
    std::fprintf(stderr, "zidirir-tool: %s:%zu: %s\n", path.c_str(), line, what);
}

// Audacity label track: "start<TAB>end<TAB>label" in seconds, all onto `mic`. Lines beginning
// with a backslash carry a label's frequency range and are skipped; so are empty lines.
bool read_audacity(const std::string& path, int32_t rate, int32_t mic, std::vector<mark>& out)
{
    std::vector<std::string> lines;
    if (!read_lines(path, lines)) {
        std::fprintf(stderr, "zidirir-tool: cannot read %s\n", path.c_str());
        return false;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i][0] == '\\')
            continue;
        std::vector<std::string> fields = split(lines[i], '\t');
        int32_t start = 0, end = 0;
        if (fields.size() < 2 || !sample_of_seconds(fields[0], rate, start) ||
            !sample_of_seconds(fields[1], rate, end)) {
            report_line(path, i + 1, "not a label (start<TAB>end<TAB>text in seconds)");
            return false;
        }
        if (out.size() >= marker_file_max_marks) {
            report_line(path, i + 1, "more labels than a marker file holds");
            return false;
        }
        // A label's text may itself hold tabs: everything after the second one.
        size_t text_at = fields[0].size() + fields[1].size() + 2;
        out.push_back(label_mark(start, end, mic, text_at < lines[i].size() ? lines[i].substr(text_at) : ""));
    }
    return true;
}

int column_of(const std::vector<std::string>& header, const char* name)
{
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name)
            return static_cast<int>(i);
    return -1;
}

// Raven selection table: a header line naming the columns, then one line per selection and view.
// A selection listed for several views (Waveform, Spectrogram) becomes one mark.
bool read_raven(const std::string& path, int32_t rate, int32_t chans, std::vector<mark>& out)
{
    std::vector<std::string> lines;
    if (!read_lines(path, lines)) {
        std::fprintf(stderr, "zidirir-tool: cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<std::string> header = split(lines[0], '\t');
    const int selection = column_of(header, "Selection"), channel = column_of(header, "Channel");
    const int begin = column_of(header, "Begin Time (s)"), finish = column_of(header, "End Time (s)");
    const int annotation = column_of(header, "Annotation");
    if (channel < 0 || begin < 0 || finish < 0) {
        report_line(path, 1, "not a selection table (needs Channel, Begin Time (s) and End Time (s) columns)");
        return false;
    }
    std::unordered_set<std::string> seen;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty())
            continue;
        std::vector<std::string> fields = split(lines[i], '\t');
        // Trailing empty columns (an empty annotation) may be left out; the times and channel may not.
        if (fields.size() <= static_cast<size_t>(std::max({channel, begin, finish}))) {
            report_line(path, i + 1, "fewer columns than the header");
            return false;
        }
        fields.resize(std::max(fields.size(), header.size()));
        if (out.size() >= marker_file_max_marks) {
            report_line(path, i + 1, "more selections than a marker file holds");
            return false;
        }
        if (selection >= 0 && !seen.insert(fields[selection]).second)
            continue;
        int64_t number = 0;
        int32_t start = 0, end = 0;
        if (!tool_parse_int("Channel", fields[channel], number) || !sample_of_seconds(fields[begin], rate, start) ||
            !sample_of_seconds(fields[finish], rate, end)) {
            report_line(path, i + 1, "not a selection (channel and times in seconds)");
            return false;
        }
        if (number < 1 || number > chans) {
            report_line(path, i + 1, ("channel " + std::to_string(number) + " is not one of the recording's 1 .. " +
                                      std::to_string(chans)).c_str());
            return false;
        }
        out.push_back(label_mark(start, end, static_cast<int32_t>(number - 1), annotation >= 0 ? fields[annotation] : ""));
    }
    return true;
}

// The marks to export, in order and by start time (then mic and end), one mic's only when mic >= 0.
std::vector<mark> marks_by_time(const marks_state& marks, int64_t mic)
{
    std::vector<mark> chosen;
    for (int32_t i = 0; i < marks.mark_count; ++i)
        if (mic < 0 || marks.marks[i].mic == mic)
            chosen.push_back(marks.marks[i]);
    // A marker file may hold a mark backwards; label files want it in order.
    for (mark& m : chosen)
        if (m.end < m.start)
            std::swap(m.start, m.end);
    std::stable_sort(chosen.begin(), chosen.end(), [](const mark& a, const mark& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.mic != b.mic)
            return a.mic < b.mic;
        return a.end < b.end;
    });
    return chosen;
}

std::string label_text(const std::vector<mark>& marks, bool raven, bool with_mic, int32_t rate)
{
    std::string text = raven ? std::string(raven_header) + "\n" : "";
    int selection = 0;
    for (const mark& m : marks) {
        std::string name = utf8_from_cp437(m.name);
        std::string times = seconds_text(m.start, rate) + "\t" + seconds_text(m.end, rate) + "\t";
        if (raven)
            text += std::to_string(++selection) + "\tWaveform 1\t" + std::to_string(m.mic + 1) + "\t" + times + name + "\n";
        else
            text += times + (with_mic ? "mic " + std::to_string(m.mic) + ": " : "") + name + "\n";
    }
    return text;
}

bool write_text(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "zidirir-tool: cannot create %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "zidirir-tool: could not write %s\n", path.c_str());
        std::remove(path.c_str());
    }
    return ok;
}

}  // namespace

int tool_marks(int argc, char** argv)
{
    tool_args args = tool_args_parse(argc, argv);
    const bool to = tool_arg_present(args, "--to"), from_audacity = tool_arg_present(args, "--from-audacity");
    const bool from_raven = tool_arg_present(args, "--from-raven"), has_mic = tool_arg_present(args, "--mic");
    const std::string to_format = tool_arg(args, "--to");
    if (!args.error.empty() || args.positional.size() != 1 || to + from_audacity + from_raven > 1 ||
        (to && to_format != "audacity" && to_format != "raven") || to != tool_arg_present(args, "-o") ||
        (to && tool_arg_present(args, "--save")) || (has_mic && !to && !from_audacity) ||
        (from_audacity && !has_mic) || ((from_audacity || from_raven) && tool_arg_present(args, "--from")))
        return usage();
    int64_t mic = -1;
    if (has_mic && !tool_parse_int("--mic", tool_arg(args, "--mic"), mic))
        return 2;
    recording rec;
    if (!tool_load_recording(rec, args.positional[0]))  // the sample count ends older-layout marks
        return 1;
    const int32_t rate = rec.sample_rate, chans = rec.chans;
    marks_state marks;
    if (has_mic && (mic < 0 || mic >= chans)) {
        std::fprintf(stderr, "zidirir-tool: --mic must be 0 .. %d\n", chans - 1);
        release_recording(rec);
        return 2;
    }
    if (from_audacity || from_raven) {
        marker_file_contents contents;
        bool read = from_audacity
                        ? read_audacity(tool_arg(args, "--from-audacity"), rate, static_cast<int32_t>(mic), contents.marks)
                        : read_raven(tool_arg(args, "--from-raven"), rate, chans, contents.marks);
        if (!read) {
            release_recording(rec);
            return 1;
        }
        contents.header_count = static_cast<int32_t>(std::min<size_t>(contents.marks.size(), INT32_MAX));
        if (!marks_replace(marks, contents)) {
            std::fprintf(stderr, "zidirir-tool: markmal failed!\n");
            release_recording(rec);
            return 1;
        }
    } else {
        // As the viewer: a marker file that cannot be read leaves no marks and says nothing.
        marks_load(marks, tool_arg(args, "--from", rec.marker_file_name), rec.num_samples);
    }
    release_recording(rec);
    if (to) {
        std::string text = label_text(marks_by_time(marks, mic), to_format == "raven", mic < 0, rate);
        return write_text(tool_arg(args, "-o"), text) ? 0 : 1;
    }
    for (int32_t i = 0; i < marks.mark_count; ++i) {
        const mark& m = marks.marks[i];
        std::printf("%d\t%d\t%d\t%s\n", m.mic, m.start, m.end, m.name);
    }
    if (tool_arg_present(args, "--save") && !marks_save(marks, tool_arg(args, "--save")))
        return 1;
    return 0;
}
