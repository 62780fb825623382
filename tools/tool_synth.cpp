// zidirir-tool synth: writes the demo recording, as the array's own compressed DAT file (450
// mics) or as a multi-channel 16-bit WAV file, by the output's extension. The file replaces an
// old one of its name only once it is complete.
#include <cstdio>
#include <memory>
#include <new>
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

static void synth_cannot_create(const std::string& out, const char* why)
{
    std::fprintf(stderr, "zidirir-tool: cannot create %s%s%s\n", out.c_str(), why ? ": " : "", why ? why : "");
}

// Stops at the first failed write (a full disk). Past 4 GiB the file is RF64.
static int synth_wav(const std::string& out, int32_t mics, int64_t frames)
{
    wav_writer writer;
    if (!wav_writer_open(writer, out.c_str(), mics, demo_sample_rate, 16, frames)) {
        synth_cannot_create(out, writer.out.refused);
        return 1;
    }
    std::vector<int32_t> samples(static_cast<size_t>(synth_block_frames * mics));
    bool ok = true;
    for (int64_t f = 0; f < frames && ok; f += synth_block_frames) {
        int64_t n = std::min(synth_block_frames, frames - f);
        demo_scene_render(mics, demo_sample_rate, f, n, samples.data());
        ok = wav_writer_append(writer, samples.data(), n);
    }
    return wav_writer_close(writer) && ok ? 0 : -1;
}

// The scene for every mic, mic after mic, as 16-bit values (the order DAT files store them in),
// into `by_mic` of mics x frames values.
static void synth_mic_major(int16_t* by_mic, int32_t mics, int64_t frames)
{
    std::vector<int32_t> block(static_cast<size_t>(synth_block_frames * mics));
    for (int64_t f = 0; f < frames; f += synth_block_frames) {
        int64_t n = std::min(synth_block_frames, frames - f);
        demo_scene_render(mics, demo_sample_rate, f, n, block.data());
        for (int64_t i = 0; i < n; i++)
            for (int32_t m = 0; m < mics; m++)
                by_mic[m * frames + f + i] = static_cast<int16_t>(block[static_cast<size_t>(i * mics + m)] >> 16);
    }
}

// The whole scene is held at once (DAT files are mic after mic): its memory and the file's room
// on disk are both checked before anything is rendered or written.
static int synth_dat(const std::string& out, int64_t frames)
{
    const int64_t blocks = (frames + dat_block_samples - 1) / dat_block_samples;
    const int64_t mic_bytes = blocks * dat_block_bytes;
    std::unique_ptr<int16_t[]> by_mic(new (std::nothrow) int16_t[static_cast<size_t>(dat_mics * frames)]);
    std::unique_ptr<uint8_t[]> mic_blocks(new (std::nothrow) uint8_t[static_cast<size_t>(mic_bytes)]);
    if (!by_mic || !mic_blocks) {
        std::fprintf(stderr, "zidirir-tool: not enough memory for %lld samples\n",
                     static_cast<long long>(dat_mics * frames));
        return 1;
    }
    replacement_file file;
    if (!replacement_open(file, out.c_str(), dat_mics * mic_bytes)) {
        synth_cannot_create(out, file.refused);
        return 1;
    }
    synth_mic_major(by_mic.get(), dat_mics, frames);
    dat_encoder_state state;
    bool ok = true;
    for (int32_t m = 0; m < dat_mics && ok; m++) {
        ok = dat_encode_mic(by_mic.get() + m * frames, frames, mic_blocks.get(), state) &&
             std::fwrite(mic_blocks.get(), 1, static_cast<size_t>(mic_bytes), file.file) == static_cast<size_t>(mic_bytes);
    }
    return replacement_close(file, ok) ? 0 : -1;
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
    int status = to_dat ? synth_dat(out, frames) : synth_wav(out, static_cast<int32_t>(mics), frames);
    if (status < 0) {
        std::fprintf(stderr, "zidirir-tool: could not write %s\n", out.c_str());
        return 1;
    }
    return status;
}
