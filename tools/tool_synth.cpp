// zidirir-tool synth: writes the demo recording.
#include <cstdio>
#include <vector>

#include "sources/wav.h"
#include "tools/demo_scene.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

int tool_synth(int argc, char** argv)
{
    tool_args args = tool_args_parse(argc, argv);
    int64_t mics = 64, seconds = 6;
    if (!args.error.empty() || !args.positional.empty() ||
        !tool_parse_int("--mics", tool_arg(args, "--mics", "64"), mics) ||
        !tool_parse_int("--seconds", tool_arg(args, "--seconds", "6"), seconds) || mics < 1 || mics > 450 ||
        seconds < 1 || seconds > 3600) {
        std::fprintf(stderr, "usage: zidirir-tool synth [-o demo.wav] [--mics 1..450] [--seconds 1..3600]\n");
        return 2;
    }
    std::string out = tool_arg(args, "-o", "demo.wav");
    wav_writer writer;
    if (!wav_writer_open(writer, out.c_str(), static_cast<int32_t>(mics), demo_sample_rate, 16)) {
        std::fprintf(stderr, "zidirir-tool: could not write %s\n", out.c_str());
        return 1;
    }
    const int64_t frames = seconds * demo_sample_rate, block = 4096;
    std::vector<int32_t> samples(static_cast<size_t>(block * mics));
    for (int64_t f = 0; f < frames; f += block) {
        int64_t n = std::min(block, frames - f);
        demo_scene_render(static_cast<int32_t>(mics), demo_sample_rate, f, n, samples.data());
        wav_writer_append(writer, samples.data(), n);
    }
    if (!wav_writer_close(writer)) {
        std::fprintf(stderr, "zidirir-tool: could not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
