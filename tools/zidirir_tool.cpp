// zidirir-tool: the viewer's readers and views without a window, for scripts, tests and
// benchmarks.
#include <cstdio>
#include <cstring>

#include "tools/tool_commands.h"

// Handlers receive argv shifted by one, so argv[0] is the command name. usage is printed after
// "zidirir-tool ".
struct tool_command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
};

// The usage listing and the command search both follow this order. Entries under ZIDIRIR_PNG are
// left out of both when PNG support is off.
static const tool_command tool_commands[] = {
    {"info", tool_info, "info FILE"},
    {"export", tool_export, "export FILE --mic N [--start S] [--end E] -o OUT.wav"},
    {"synth", tool_synth, "synth [-o demo.dat | -o demo.wav [--mics N]] [--seconds S]"},
#if ZIDIRIR_PNG  // PNG output needs libpng, which the Windows build goes without
    {"render", tool_render,
     "render FILE [--view array|oscilloscope|spectrogram] [--mic N] [--size WxH] [--view-start S]\n"
     "                [--samples-per-pixel X] [--frames K] [--help-screen] [--marks FILE.csv]\n"
     "                [--mouse X,Y] [--play-from S] [--rate HZ] [--wheel N] -o OUT.png"},
#endif
    {"convert", tool_convert, "convert IN -o OUT.dat|OUT.wav [--mics N]"},
    {"play", tool_play, "play REC --mic N [--start S] [--end E] [--unity] -o OUT.wav"},
    {"marks", tool_marks,
     "marks REC [--from FILE.csv] [--save OUT.csv]\n"
     "  zidirir-tool marks REC [--from FILE.csv] --to audacity|raven [--mic N] -o OUT.txt\n"
     "  zidirir-tool marks REC --from-audacity FILE.txt --mic N [--save OUT.csv]\n"
     "  zidirir-tool marks REC --from-raven FILE.txt [--save OUT.csv]"},
#if ZIDIRIR_PNG
    {"font-sheet", tool_font_sheet, "font-sheet -o OUT.png"},
#endif
};

static int tool_usage(std::FILE* to)
{
    std::fprintf(to, "usage: zidirir-tool COMMAND ...\n");
    for (const tool_command& command : tool_commands)
        std::fprintf(to, "  zidirir-tool %s\n", command.usage);
    // Status 0 when help was asked for on stdout, and 2 for every misuse reported on stderr.
    return to == stdout ? 0 : 2;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return tool_usage(stderr);
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)
        return tool_usage(stdout);
    // The first name that matches runs. For example, "zidirir-tool info a.dat" calls tool_info
    // with argc 2 and argv {"info", "a.dat"}.
    for (const tool_command& command : tool_commands)
        if (std::strcmp(argv[1], command.name) == 0)
            return command.run(argc - 1, argv + 1);
    std::fprintf(stderr, "zidirir-tool: unknown command '%s'\n", argv[1]);
    return tool_usage(stderr);
}
