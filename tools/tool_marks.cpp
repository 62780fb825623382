// zidirir-tool marks REC [--from FILE.csv] [--save OUT.csv]: the marks the viewer would load for
// a recording, one "mic<TAB>start<TAB>end<TAB>name" line each in memory order, and optionally
// written back through the viewer's own save.
#include <cstdio>

#include "app/marks.h"
#include "sources/recording.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

int tool_marks(int argc, char** argv)
{
    tool_args args = tool_args_parse(argc, argv);
    if (!args.error.empty() || args.positional.size() != 1) {
        std::fprintf(stderr, "usage: zidirir-tool marks REC [--from FILE.csv] [--save OUT.csv]\n");
        return 2;
    }
    recording rec;
    if (!tool_load_recording(rec, args.positional[0]))  // the sample count ends older-layout marks
        return 1;
    marks_state marks;
    // As the viewer: a marker file that cannot be read leaves no marks and says nothing.
    marks_load(marks, tool_arg(args, "--from", rec.marker_file_name), rec.num_samples);
    release_recording(rec);
    for (int32_t i = 0; i < marks.mark_count; ++i) {
        const mark& m = marks.marks[i];
        std::printf("%d\t%d\t%d\t%s\n", m.mic, m.start, m.end, m.name);
    }
    if (tool_arg_present(args, "--save") && !marks_save(marks, tool_arg(args, "--save")))
        return 1;
    return 0;
}
