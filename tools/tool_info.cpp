// zidirir-tool info FILE: what the viewer's loader makes of a recording, one "key: value" a line.
#include <cstdio>

#include "sources/dat_wide.h"
#include "sources/recording.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

static const char* format_name(const recording& rec)
{
    switch (rec.source_kind) {
    case source_wav: return "wav";
    case source_flac: return "flac";
    default: return rec.dat.dat_compressed ? "dat-compressed" : "dat-raw";
    }
}

int tool_info(int argc, char** argv)
{
    tool_args args = tool_args_parse(argc, argv);
    if (!args.error.empty() || args.positional.size() != 1) {
        std::fprintf(stderr, "usage: zidirir-tool info FILE\n");
        return 2;
    }
    recording rec;
    if (!tool_load_recording(rec, args.positional[0]))
        return 1;
    std::printf("format: %s\n", format_name(rec));
    std::printf("channels: %d\n", rec.chans);
    std::printf("sample_rate: %d\n", rec.sample_rate);
    std::printf("bits_per_sample: %d\n", rec.bits_per_sample);
    std::printf("num_samples: %d\n", rec.num_samples);
    std::printf("duration_s: %.6f\n", static_cast<double>(rec.num_samples) / rec.sample_rate);
    if (rec.source_kind == source_dat)
        std::printf("dat_blocks: %d\n", rec.dat.dat_blocks);
    // Which decoder a long fetch uses here: it sets how fast mics of a compressed file load.
    if (rec.source_kind == source_dat && rec.dat.dat_compressed)
        std::printf("dat_decoder: %s\n", dat_wide_kernel_name(dat_wide_best()));
    // What sets a WAV file apart from classic integer PCM in a plain RIFF file.
    if (rec.source_kind == source_wav) {
        if (rec.wav.encoding == wav_encoding::ieee_float)
            std::printf("sample_format: float%d\n", rec.wav.bits_per_sample);
        if (rec.wav.container != wav_container::riff)
            std::printf("container: %s\n", rec.wav.container == wav_container::rf64 ? "rf64" : "bw64");
        if (rec.wav.extensible)
            std::printf("channel_mask: 0x%08x\n", rec.wav.channel_mask);
    }
    if (rec.source_kind == source_flac)
        std::printf("damaged_frames: %lld\n", static_cast<long long>(rec.flac_damaged_frames));
    release_recording(rec);
    return 0;
}
