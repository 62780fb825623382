// zidirir-tool synth: writes the demo recording, as the array's own compressed DAT file (450
// mics) or as a multi-channel 16-bit WAV file, by the output's extension.
#include <cstdio>
#include <string>
#include <vector>

#include "sources/dat.h"
#include "sources/dat_encode.h"
#include "sources/recording.h"
#include "sources/wav.h"
#include "tools/demo_scene.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

constexpr int64_t synth_block_frames = 4096;

// Stops at the first failed write (a full disk) and removes the partial file. Past 4 GiB the
// file is RF64.
static bool synth_wav(const std::string& out, int32_t mics, int64_t frames)
{
    wav_writer writer;
    bool ok = wav_writer_open(writer, out.c_str(), mics, demo_sample_rate, 16, frames);
    std::vector<int32_t> samples(static_cast<size_t>(synth_block_frames * mics));
    for (int64_t f = 0; f < frames && ok; f += synth_block_frames) {
        int64_t n = std::min(synth_block_frames, frames - f);
        demo_scene_render(mics, demo_sample_rate, f, n, samples.data());
        ok = wav_writer_append(writer, samples.data(), n);
    }
    const bool created = writer.file != nullptr;
    ok = wav_writer_close(writer) && ok;
    if (!ok && created)
        std::remove(out.c_str());
    return ok;
}

// The scene for every mic, mic after mic, as 16-bit values: the order DAT files store them in.
static std::vector<int16_t> synth_mic_major(int32_t mics, int64_t frames)
{
    std::vector<int16_t> by_mic(static_cast<size_t>(mics * frames));
    std::vector<int32_t> block(static_cast<size_t>(synth_block_frames * mics));
    for (int64_t f = 0; f < frames; f += synth_block_frames) {
        int64_t n = std::min(synth_block_frames, frames - f);
        demo_scene_render(mics, demo_sample_rate, f, n, block.data());
        for (int64_t i = 0; i < n; i++)
            for (int32_t m = 0; m < mics; m++)
                by_mic[static_cast<size_t>(m * frames + f + i)] = static_cast<int16_t>(block[static_cast<size_t>(i * mics + m)] >> 16);
    }
    return by_mic;
}

static bool synth_dat(const std::string& out, int64_t frames)
{
    const std::vector<int16_t> by_mic = synth_mic_major(dat_mics, frames);
    const int64_t blocks = (frames + dat_block_samples - 1) / dat_block_samples;
    std::vector<uint8_t> mic_blocks(static_cast<size_t>(blocks * dat_block_bytes));
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (!file)
        return false;
    dat_encoder_state state;
    bool ok = true;
    for (int32_t m = 0; m < dat_mics && ok; m++) {
        ok = dat_encode_mic(by_mic.data() + m * frames, frames, mic_blocks.data(), state) &&
             std::fwrite(mic_blocks.data(), 1, mic_blocks.size(), file) == mic_blocks.size();
    }
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::remove(out.c_str());
    return ok;
}

int tool_synth(int argc, char** argv)
{
    tool_args args = tool_args_parse(argc, argv);
    int64_t mics = 64, seconds = 4;
    std::string out = tool_arg(args, "-o", "demo.dat");
    const bool to_dat = recording_kind_for_path(out) == source_dat;
    if (!args.error.empty() || !args.positional.empty() ||
        !tool_parse_int("--mics", tool_arg(args, "--mics", "64"), mics) ||
        !tool_parse_int("--seconds", tool_arg(args, "--seconds", "4"), seconds) || mics < 1 || mics > 450 ||
        seconds < 1 || seconds > 600 || (to_dat && tool_arg_present(args, "--mics")) ||
        recording_kind_for_path(out) == source_flac) {
        std::fprintf(stderr, "usage: zidirir-tool synth [-o demo.dat | -o demo.wav [--mics 1..450]] [--seconds 1..600]\n"
                             "  a .dat file always holds the array's 450 mics\n");
        return 2;
    }
    const int64_t frames = seconds * demo_sample_rate;
    bool ok = to_dat ? synth_dat(out, frames) : synth_wav(out, static_cast<int32_t>(mics), frames);
    if (!ok) {
        std::fprintf(stderr, "zidirir-tool: could not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
