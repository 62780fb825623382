// zidirir-tool marks: the marks the viewer would load for a recording, one
// "mic<TAB>start<TAB>end<TAB>name" line each in memory order, optionally written back through the
// viewer's own save; and the marks as other programs' label files:
//   --to audacity|raven [--mic N] -o OUT.txt    an Audacity label track or a Raven selection table
//   --from-audacity FILE.txt --mic N            an Audacity label track onto mic N
//   --from-raven FILE.txt                       a Raven selection table (Channel = mic + 1)
// Imports replace the marks and are then printed or saved (--save) as loaded marks are.
// Names are code page 437 in the viewer and UTF-8 in the label files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/marks.h"
#include "sources/file_replace.h"
#include "sources/label_files.h"
#include "sources/marker_file.h"
#include "sources/recording.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: zidirir-tool marks REC [--from FILE.csv] [--save OUT.csv]\n"
                         "       zidirir-tool marks REC [--from FILE.csv] --to audacity|raven [--mic N] -o OUT.txt\n"
                         "       zidirir-tool marks REC --from-audacity FILE.txt --mic N [--save OUT.csv]\n"
                         "       zidirir-tool marks REC --from-raven FILE.txt [--save OUT.csv]\n");
    return 2;
}

// An Audacity label track (onto `mic`) or a Raven selection table (mic < 0) read into `out`;
// false after saying why.
bool read_label_file(const std::string& path, int32_t rate, int32_t mic, int32_t chans, std::vector<mark>& out)
{
    std::vector<uint8_t> bytes;
    label_files_error error;
    if (!label_files_read(path, bytes, error)) {
        std::fprintf(stderr, "zidirir-tool: cannot read %s: %s\n", path.c_str(), error.what.c_str());
        return false;
    }
    const bool read = mic >= 0 ? label_files_parse_audacity(bytes.data(), bytes.size(), rate, mic, out, error)
                               : label_files_parse_raven(bytes.data(), bytes.size(), rate, chans, out, error);
    if (!read)
        std::fprintf(stderr, "zidirir-tool: %s:%zu: %s\n", path.c_str(), error.line, error.what.c_str());
    return read;
}

// The marks to export, one mic's only when mic >= 0, in the order label files list them.
std::vector<mark> marks_by_time(const marks_state& marks, int64_t mic)
{
    std::vector<mark> chosen;
    for (int32_t i = 0; i < marks.mark_count; ++i)
        if (mic < 0 || marks.marks[i].mic == mic)
            chosen.push_back(marks.marks[i]);
    label_files_sort(chosen.data(), chosen.size());
    return chosen;
}

// Label files too replace an old file only once they are complete.
bool write_text(const std::string& path, const std::string& text)
{
    replacement_file out;
    if (!replacement_open(out, path.c_str(), static_cast<int64_t>(text.size()))) {
        std::fprintf(stderr, "zidirir-tool: cannot create %s: %s\n", path.c_str(), out.refused ? out.refused : "no reason given");
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out.file) == text.size();
    if (!replacement_close(out, written)) {
        std::fprintf(stderr, "zidirir-tool: could not write %s\n", path.c_str());
        return false;
    }
    return true;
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
        const std::string path = tool_arg(args, from_audacity ? "--from-audacity" : "--from-raven");
        if (!read_label_file(path, rate, from_audacity ? static_cast<int32_t>(mic) : -1, chans, contents.marks)) {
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
        const std::vector<mark> chosen = marks_by_time(marks, mic);
        const std::string text = to_format == "raven" ? label_files_raven_text(chosen.data(), chosen.size(), rate)
                                                      : label_files_audacity_text(chosen.data(), chosen.size(), rate, mic < 0);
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
