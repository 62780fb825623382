// zidirir-tool export: one mic, or a sample range of it, to the same one-channel 32-bit WAV the
// viewer's export writes.
#include <cstdio>
#include <new>
#include <memory>

#include "sources/recording.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

// Checks the mic and range against the loaded recording, then writes the file.
static int tool_export_range(recording& rec, const tool_args& args)
{
    int64_t mic = 0, start = 0, end = rec.num_samples;
    if (!tool_parse_int("--mic", tool_arg(args, "--mic"), mic) ||
        (tool_arg_present(args, "--start") && !tool_parse_int("--start", tool_arg(args, "--start"), start)) ||
        (tool_arg_present(args, "--end") && !tool_parse_int("--end", tool_arg(args, "--end"), end)))
        return 2;
    if (mic < 0 || mic >= rec.chans) {
        std::fprintf(stderr, "zidirir-tool: --mic must be 0 .. %d\n", rec.chans - 1);
        return 2;
    }
    if (start < 0 || end > rec.num_samples || start >= end) {
        std::fprintf(stderr, "zidirir-tool: the range must satisfy 0 <= start < end <= %d\n", rec.num_samples);
        return 2;
    }
    std::unique_ptr<int32_t[]> samples(new (std::nothrow) int32_t[end - start]);
    if (!samples) {
        std::fprintf(stderr, "zidirir-tool: not enough memory for %lld samples\n", static_cast<long long>(end - start));
        return 1;
    }
    fetch_channel(rec, samples.get(), static_cast<int32_t>(end - start), static_cast<int32_t>(mic), start);
    std::string out = tool_arg(args, "-o");
    if (!write_channel_wav(out.c_str(), samples.get(), end - start, rec.sample_rate)) {
        std::fprintf(stderr, "zidirir-tool: could not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int tool_export(int argc, char** argv)
{
    tool_args args = tool_args_parse(argc, argv);
    if (!args.error.empty() || args.positional.size() != 1 || !tool_arg_present(args, "--mic") ||
        !tool_arg_present(args, "-o")) {
        std::fprintf(stderr, "usage: zidirir-tool export FILE --mic N [--start S] [--end E] -o OUT.wav\n");
        return 2;
    }
    recording rec;
    if (!tool_load_recording(rec, args.positional[0]))
        return 1;
    int status = tool_export_range(rec, args);
    release_recording(rec);
    return status;
}
