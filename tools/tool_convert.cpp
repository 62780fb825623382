// zidirir-tool convert: any recording to a compressed DAT file (450 mics, 16-bit, mics beyond
// the recording's silent) or to a multi-channel PCM WAV of its first mics at its own sample
// width (a float source as 32-bit PCM; RF64 past 4 GiB). The output kind follows the output
// name's ending. The output replaces an old file of its name only once it is complete.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "sources/dat.h"
#include "sources/dat_encode.h"
#include "sources/recording.h"
#include "tools/tool_args.h"
#include "tools/tool_commands.h"

namespace {

constexpr int32_t convert_chunk_samples = 128 * dat_block_samples;  // per mic and pass

// Progress on standard error, only when a person is watching.
struct convert_progress {
    bool shown = false;
    int last_percent = -1;
};

void progress_report(convert_progress& progress, int64_t done, int64_t total)
{
    if (!progress.shown)
        return;
    int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    if (percent == progress.last_percent)
        return;
    progress.last_percent = percent;
    int filled = percent * 40 / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                 40 - filled, "", percent);
    if (done >= total)
        std::fputc('\n', stderr);
}

// Without regard to case.
bool ends_with(const std::string& name, const char* ending)
{
    size_t n = std::char_traits<char>::length(ending);
    if (name.size() < n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != ending[i])
            return false;
    return true;
}

// Mics the recording really has: a DAT file holds 450 even though the viewer shows 449.
int32_t source_mics(const recording& rec)
{
    return rec.source_kind == source_dat ? dat_mics : rec.chans;
}

bool write_dat(std::FILE* out, recording& rec, int32_t mics, convert_progress& progress)
{
    const int64_t count = rec.num_samples;
    const int64_t padded = (count + dat_block_samples - 1) / dat_block_samples * dat_block_samples;
    std::vector<int32_t> words(convert_chunk_samples);
    std::vector<int16_t> samples(convert_chunk_samples);
    std::vector<uint8_t> blocks(convert_chunk_samples / dat_block_samples * dat_block_bytes);
    dat_encoder_state state;
    for (int32_t m = 0; m < dat_mics; m++) {
        for (int64_t start = 0; start < padded; start += convert_chunk_samples) {
            int32_t n = static_cast<int32_t>(std::min<int64_t>(convert_chunk_samples, count - start));
            size_t bytes = static_cast<size_t>((std::min<int64_t>(convert_chunk_samples, padded - start)) /
                                               dat_block_samples * dat_block_bytes);
            if (m < mics) {
                fetch_channel(rec, words.data(), n, m, start);
                for (int32_t i = 0; i < n; i++)
                    samples[i] = static_cast<int16_t>(words[i] >> 16);
                if (!dat_encode_mic(samples.data(), n, blocks.data(), state))
                    return false;
            } else {
                std::fill(blocks.begin(), blocks.end(), 0);  // zero blocks decode as silence
            }
            if (std::fwrite(blocks.data(), 1, bytes, out) != bytes)
                return false;
        }
        progress_report(progress, m + 1, dat_mics);
    }
    return true;
}

// The first `mics` mics through the open writer (a plain file while it fits 32-bit sizes, RF64
// past them), which it closes. Stops at the first failed write.
bool write_wav(wav_writer& writer, recording& rec, int32_t mics, convert_progress& progress)
{
    const int64_t count = rec.num_samples;
    // A few thousand frames at a time (whole blocks of a compressed source): every mic's run,
    // then interleaved into frames.
    const int32_t frames = std::max<int32_t>(1, 4'000'000 / (mics * 4 * dat_block_samples)) *
                           dat_block_samples;
    std::vector<int32_t> runs(static_cast<size_t>(frames) * mics);
    std::vector<int32_t> interleaved(static_cast<size_t>(frames) * mics);
    bool ok = true;
    for (int64_t start = 0; start < count && ok; start += frames) {
        int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, count - start));
        for (int32_t m = 0; m < mics; m++)
            fetch_channel(rec, runs.data() + static_cast<size_t>(m) * frames, n, m, start);
        for (int32_t f = 0; f < n; f++)
            for (int32_t m = 0; m < mics; m++)
                interleaved[static_cast<size_t>(f) * mics + m] = runs[static_cast<size_t>(m) * frames + f];
        ok = wav_writer_append(writer, interleaved.data(), n);
        progress_report(progress, start + n, count);
    }
    return wav_writer_close(writer) && ok;
}

}  // namespace

int tool_convert(int argc, char** argv)
{
    tool_args args = tool_args_parse(argc, argv);
    const std::string out_path = tool_arg(args, "-o");
    const bool to_dat = ends_with(out_path, ".dat");
    if (!args.error.empty() || args.positional.size() != 1 || out_path.empty() ||
        (!to_dat && !ends_with(out_path, ".wav"))) {
        std::fprintf(stderr, "usage: zidirir-tool convert IN -o OUT.dat|OUT.wav [--mics N]\n");
        return 2;
    }
    recording rec;
    if (!tool_load_recording(rec, args.positional[0]))
        return 1;
    // DAT output takes every mic the recording has; WAV output the mics the viewer shows.
    int64_t mics = to_dat ? source_mics(rec) : rec.chans;
    if (tool_arg_present(args, "--mics")) {
        if (!tool_parse_int("--mics", tool_arg(args, "--mics"), mics))
            return 2;
        if (mics < 1 || mics > (to_dat ? dat_mics : source_mics(rec))) {
            std::fprintf(stderr, "zidirir-tool: --mics must be 1 .. %d\n",
                         to_dat ? dat_mics : source_mics(rec));
            return 2;
        }
    }
    // Mics asked for beyond the recording's own are silent in a DAT file.
    const int32_t taken = static_cast<int32_t>(std::min<int64_t>(mics, source_mics(rec)));

    convert_progress progress;
    progress.shown = stderr_is_terminal();
    // The output's size is known before anything is written: a disk without room for it is
    // refused at once, and the old file of that name is kept.
    const int64_t blocks = (int64_t{rec.num_samples} + dat_block_samples - 1) / dat_block_samples;
    const int wav_bits = 8 * std::clamp((rec.bits_per_sample + 7) / 8, 1, 4);
    replacement_file dat_out;
    wav_writer wav_out;
    const bool opened = to_dat ? replacement_open(dat_out, out_path.c_str(), dat_mics * blocks * dat_block_bytes)
                               : wav_writer_open(wav_out, out_path.c_str(), static_cast<int32_t>(mics),
                                                 rec.sample_rate, wav_bits, rec.num_samples);
    if (!opened) {
        const char* why = to_dat ? dat_out.refused : wav_out.out.refused;
        std::fprintf(stderr, "zidirir-tool: cannot create %s%s%s\n", out_path.c_str(), why ? ": " : "", why ? why : "");
        release_recording(rec);
        return 1;
    }
    bool ok = false;
    if (to_dat)
        ok = replacement_close(dat_out, write_dat(dat_out.file, rec, taken, progress));
    else
        ok = write_wav(wav_out, rec, static_cast<int32_t>(mics), progress);
    release_recording(rec);
    if (!ok) {
        std::fprintf(stderr, "zidirir-tool: could not write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}
