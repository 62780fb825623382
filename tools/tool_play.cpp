// zidirir-tool play REC --mic N [--start S] [--end E] [--unity] -o OUT.wav: what the viewer
// would send to the sound device for that range, as a 16-bit mono WAV at the recording's rate.
// The samples come from the engine's own start and fill, chunk by chunk as the device takes them.
#include <cstdio>
#include <vector>

#include "app/commands.h"
#include "audio/playback.h"
#include "sources/minmax_cache.h"
#include "sources/recording.h"
#include "sources/sample_word.h"
#include "sources/wav.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

// The range as the viewer's click or mark would give it, checked against the recording.
static bool tool_play_request(const recording& rec, const tool_args& args, playback_request& request)
{
    int64_t mic = 0, start = 0, end = rec.num_samples;
    if (!tool_parse_int("--mic", tool_arg(args, "--mic"), mic) ||
        (tool_arg_present(args, "--start") && !tool_parse_int("--start", tool_arg(args, "--start"), start)) ||
        (tool_arg_present(args, "--end") && !tool_parse_int("--end", tool_arg(args, "--end"), end)))
        return false;
    if (mic < 0 || mic >= rec.chans) {
        std::fprintf(stderr, "zidirir-tool: --mic must be 0 .. %d\n", rec.chans - 1);
        return false;
    }
    if (start < 0 || end > rec.num_samples || start > end) {
        std::fprintf(stderr, "zidirir-tool: the range must satisfy 0 <= start <= end <= %d\n", rec.num_samples);
        return false;
    }
    request = playback_request{true, static_cast<int32_t>(mic), static_cast<int32_t>(start), static_cast<int32_t>(end),
                               tool_arg_present(args, "--unity")};
    return true;
}

static int tool_play_range(recording& rec, const playback_request& request, const std::string& out)
{
    playback_state playback;
    minmax_cache no_cache;  // nothing is on screen: the engine fetches the mic itself
    int32_t paused = 0;
    playback_start(playback, rec, no_cache, request, paused);
    const int64_t total = request.end - request.first;
    if (total > 0 && playback.play_end == 0) {
        std::fprintf(stderr, "zidirir-tool: not enough memory for the mic's %d samples\n", rec.num_samples);
        return 1;
    }
    // The file replaces an old one of its name only once complete.
    wav_writer writer;
    if (!wav_writer_open(writer, out.c_str(), 1, rec.sample_rate, 16, total)) {
        const char* why = writer.out.refused;
        std::fprintf(stderr, "zidirir-tool: cannot create %s%s%s\n", out.c_str(), why ? ": " : "", why ? why : "");
        return 1;
    }
    const int32_t chunk_samples = chunk_bytes_for_rate(rec.sample_rate) / 2;
    std::vector<int16_t> chunk(static_cast<size_t>(chunk_samples));
    std::vector<int32_t> words(static_cast<size_t>(chunk_samples));
    bool ok = true;
    for (int64_t done = 0; done < total && ok;) {
        playback_fill(playback, chunk.data(), chunk_samples, paused);
        // The device would go on with silence; the file ends with the range.
        int32_t n = static_cast<int32_t>(std::min<int64_t>(chunk_samples, total - done));
        for (int32_t i = 0; i < n; ++i)
            words[static_cast<size_t>(i)] = sample_word_from_16(chunk[static_cast<size_t>(i)]);
        ok = wav_writer_append(writer, words.data(), n);
        done += n;
    }
    if (!wav_writer_close(writer) || !ok) {
        std::fprintf(stderr, "zidirir-tool: could not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

int tool_play(int argc, char** argv)
{
    tool_args args = tool_args_parse(argc, argv);
    if (!args.error.empty() || args.positional.size() != 1 || !tool_arg_present(args, "--mic") ||
        !tool_arg_present(args, "-o")) {
        std::fprintf(stderr, "usage: zidirir-tool play REC --mic N [--start S] [--end E] [--unity] -o OUT.wav\n");
        return 2;
    }
    recording rec;
    if (!tool_load_recording(rec, args.positional[0]))
        return 1;
    playback_request request;
    int status = tool_play_request(rec, args, request) ? tool_play_range(rec, request, tool_arg(args, "-o")) : 2;
    release_recording(rec);
    return status;
}
