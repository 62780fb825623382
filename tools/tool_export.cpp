// zidirir-tool export: one mic, or a sample range of it, to the same one-channel 32-bit WAV the
// viewer's export writes. The range is fetched and written a piece at a time, so memory stays
// small whatever its length, and the file replaces an old one of its name only once complete.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "sources/recording.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

constexpr int64_t export_piece_samples = int64_t{1} << 20;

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
    const int64_t count = end - start;
    std::unique_ptr<int32_t[]> piece(new (std::nothrow) int32_t[std::min(count, export_piece_samples)]);
    if (!piece) {
        std::fprintf(stderr, "zidirir-tool: not enough memory for %lld samples\n",
                     static_cast<long long>(std::min(count, export_piece_samples)));
        return 1;
    }
    const std::string out = tool_arg(args, "-o");
    wav_writer writer;
    if (!wav_writer_open(writer, out.c_str(), 1, rec.sample_rate, 32, count)) {
        const char* why = writer.out.refused;
        std::fprintf(stderr, "zidirir-tool: cannot create %s%s%s\n", out.c_str(), why ? ": " : "", why ? why : "");
        return 1;
    }
    bool ok = true;
    for (int64_t done = 0; done < count && ok; done += export_piece_samples) {
        const int32_t n = static_cast<int32_t>(std::min(export_piece_samples, count - done));
        fetch_channel(rec, piece.get(), n, static_cast<int32_t>(mic), start + done);
        ok = wav_writer_append(writer, piece.get(), n);
    }
    if (!wav_writer_close(writer) || !ok) {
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
