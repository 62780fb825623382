/*
 * Loads a recording named on the command line into the shared recording record and serves its
 * samples one mic at a time. load_recording picks a reader by the file's extension: FLAC is
 * decoded whole into flac_buffer, WAV and DAT stay open and are read on demand. Every loader fills
 * the rate, channels, sample sizes and count, then sizes sample_buffer for the min/max cache and
 * the Array view. fetch_channel routes each request to the source, through the mic store when
 * start_mic_store made one. release_recording drops that store before closing the file its worker
 * reads.
 */
#include "sources/recording.h"

#include <algorithm>
#include <cctype>
#include <new>

// Each status maps to a fixed message; ok, and any value the switch does not name, give an empty
// string.
const char* load_status_text(load_status status)
{
    switch (status) {
    case load_status::ok: return "";
    case load_status::wav_error: return "Error loading WAV";
    case load_status::flac_error: return "Error loading FLAC";
    case load_status::snd_malloc: return "snd malloc failed";
    case load_status::flacbuf_malloc: return "flacbuf malloc failed";
    case load_status::flac_render: return "FLAC render failed";
    case load_status::dat_not_found: return "file not found";
    case load_status::dat_error: return "Error loading QOR .DAT";
    case load_status::no_samples: return "Please specify a microphone / 16bit raw sound file at the command line";
    }
    return "";
}

// Only the text is upper-cased, so the suffix must be passed in upper case: "take.wav" matches
// ".WAV".
static bool ends_with_nocase(const std::string& text, const char* suffix)
{
    size_t n = std::char_traits<char>::length(suffix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (std::toupper(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i])
            return false;
    return true;
}

source_kinds recording_kind_for_path(const std::string& path)
{
    if (ends_with_nocase(path, ".FLAC"))
        return source_flac;
    if (ends_with_nocase(path, ".WAV"))
        return source_wav;
    // Any other name, one without an extension included, is read as a QOR .DAT recording.
    return source_dat;
}

std::string strip_path_quotes(const std::string& path)
{
    // Only a pair of quotes around the whole path is removed; a lone `"` of one character is kept
    // as it is.
    if (path.size() > 1 && path.front() == '"' && path.back() == '"')
        return path.substr(1, path.size() - 2);
    return path;
}

// Holds one whole mic or a 2048-sample window of every mic.
static bool allocate_sample_buffer(recording& rec)
{
    // Sized for the larger use: 4 mics of 1000 samples take 4 x 2048 = 8192 entries, 4 mics of
    // 1,000,000 take 1,000,000.
    rec.sample_buffer_count = std::max<int64_t>(rec.num_samples, int64_t{rec.chans} * 2048);
    rec.sample_buffer.reset(new (std::nothrow) int32_t[rec.sample_buffer_count]);
    return rec.sample_buffer != nullptr;
}

// The stream is decoded into a block that grows with the frames present, so a STREAMINFO total
// that claims more than the stream holds (or leaves it unknown) costs nothing.
static load_status load_flac(recording& rec, const load_progress* progress)
{
    byte_source src;
    if (!source_open_file(src, rec.path.c_str()))
        return load_status::flac_error;
    flac_reader flac;
    int32_t rate = 0, bytes = 0, channels = 0;
    if (flac_open(flac, src, &rate, &bytes, &channels) < 0)
        return load_status::flac_error;
    // The viewer addresses samples with 32-bit positions: one frame more tells a longer stream.
    constexpr int64_t most_frames = 0x7FFFFFFF;
    // Asking for one frame past the limit lets a longer stream show up as frames > most_frames
    // below.
    int rendered = flac_render_words(flac, rec.flac_buffer, most_frames + 1, progress);
    rec.flac_damaged_frames = flac.damaged_frames;
    load_status status = load_status::ok;
    if (rendered == flac_render_out_of_memory)
        status = load_status::flacbuf_malloc;
    else if (rendered != 0 || rec.flac_buffer.frames == 0)
        status = load_status::flac_render;  // a stream cut short still opens with its complete frames
    else if (rec.flac_buffer.frames > most_frames)
        status = load_status::flac_error;
    if (status == load_status::ok) {
        rec.num_samples = static_cast<int32_t>(rec.flac_buffer.frames);
        rec.chans = channels;
        rec.sample_rate = rate;
        rec.bits_per_sample = 8 * bytes;
        rec.bytes_per_sample = 4;
        if (!allocate_sample_buffer(rec))
            status = load_status::snd_malloc;
    }
    // Any failure frees the decoded words, so a failed load holds no FLAC buffer.
    if (status != load_status::ok) {
        rec.flac_buffer.words.reset();
        rec.flac_buffer.frames = rec.flac_buffer.capacity = 0;
        return status;
    }
    rec.source_kind = source_flac;
    return load_status::ok;
}

static load_status load_wav(recording& rec)
{
    byte_source src;
    if (!source_open_file(src, rec.path.c_str()) || !wav_open(rec.wav, src))
        return load_status::wav_error;
    rec.chans = rec.wav.wav_channels;
    rec.sample_rate = rec.wav.sample_rate;
    // Float samples become full 32-bit words; the min/max cache then counts the bits they use.
    rec.bits_per_sample = rec.wav.encoding == wav_encoding::ieee_float ? 32 : rec.wav.bits_per_sample;
    rec.bytes_per_sample = rec.wav.bytes_per_sample;
    rec.num_samples = rec.wav.num_samples;
    // The WAV is closed on failure, so a failed load leaves rec.wav with no open file.
    if (!allocate_sample_buffer(rec)) {
        wav_close(rec.wav);
        return load_status::wav_error;
    }
    rec.source_kind = source_wav;
    return load_status::ok;
}

static load_status load_dat(recording& rec)
{
    byte_source src;
    if (!source_open_file(src, rec.path.c_str()))
        return load_status::dat_not_found;
    dat_open(rec.dat, src, rec.path.c_str());
    rec.bits_per_sample = 16;
    rec.bytes_per_sample = 2;
    // 0x7FFFFE00 is 2^31 - 512, the most whole 512-sample blocks an int32 count can hold.
    rec.num_samples = static_cast<int32_t>(std::min<int64_t>(int64_t{rec.dat.dat_blocks} * 512, 0x7FFFFE00));
    if (!allocate_sample_buffer(rec)) {
        dat_close(rec.dat);
        return load_status::dat_error;
    }
    rec.source_kind = source_dat;
    return load_status::ok;
}

load_status load_recording(recording& rec, const std::string& path, int32_t mic_count, const load_progress* progress)
{
    rec.path = strip_path_quotes(path);
    // The mic count of the command line; WAV and FLAC replace it with the file's channels.
    if (mic_count > 0)
        rec.chans = mic_count;
    load_status status;
    switch (recording_kind_for_path(rec.path)) {
    case source_flac: status = load_flac(rec, progress); break;
    case source_wav: status = load_wav(rec); break;
    default: status = load_dat(rec); break;
    }
    if (status != load_status::ok)
        return status;
    // A file that opens but holds no frames is reported with the command-line hint rather than as
    // a reader error.
    if (rec.num_samples == 0)
        return load_status::no_samples;
    // The mic count is capped after the buffer was sized, so the buffer always has room for the
    // windows of every shown mic.
    rec.chans = std::min(rec.chans, max_shown_mics);
    // Names are built on the full path, extension included: "a.wav" gives "a.wav_1chan.wav" and
    // "a.wav.csv".
    rec.wav_out_name = rec.path + "_1chan.wav";
    rec.marker_file_name = rec.path + ".csv";
    return load_status::ok;
}

bool start_mic_store(recording& rec, const mic_store_settings& settings)
{
    // An existing store counts as success and is kept; FLAC and DAT recordings never get one and
    // return false.
    if (rec.source_kind != source_wav || rec.store)
        return rec.store != nullptr;
    rec.store = mic_store_create(rec.wav, rec.path, rec.chans, settings);
    return rec.store != nullptr;
}

void release_recording(recording& rec)
{
    rec.store.reset();  // its worker reads the recording's file: it stops first
    switch (rec.source_kind) {
    case source_flac:
        rec.flac_buffer.words.reset();
        rec.flac_buffer.frames = rec.flac_buffer.capacity = 0;
        break;
    case source_wav: wav_close(rec.wav); break;
    default: dat_close(rec.dat); break;
    }
    rec.sample_buffer.reset();
    rec.sample_buffer_count = 0;
}

void fetch_channel(recording& rec, int32_t* out, int32_t count, int32_t mic, int64_t start)
{
    // An empty or negative count, or no output buffer, writes nothing.
    if (count <= 0 || !out)
        return;
    switch (rec.source_kind) {
    case source_dat:
        // DAT mics are clamped to the reader's own fixed count rather than to rec.chans.
        dat_fetch(rec.dat, out, count, std::clamp(mic, 0, dat_mics - 1), start);
        break;
    case source_wav:
        // With a store the words are the same as wav_fetch gives; only where they are read from
        // differs.
        if (rec.store)
            mic_store_fetch(*rec.store, rec.wav, out, count, std::clamp(mic, 0, rec.chans - 1), start);
        else
            wav_fetch(rec.wav, out, count, std::clamp(mic, 0, rec.chans - 1), start);
        break;
    case source_flac: {
        const int32_t* words = rec.flac_buffer.words.get();
        const int32_t channels = rec.flac_buffer.channels;
        if (!words)
            return;
        mic = std::clamp(mic, 0, channels - 1);
        // Samples are interleaved: sample s of mic m is words[s x channels + m]. Positions outside
        // 0 .. frames - 1 give zeros, so start -2 with count 4 yields 0, 0, then frames 0 and 1.
        const int64_t frames = std::min<int64_t>(rec.num_samples, rec.flac_buffer.frames);
        for (int32_t i = 0; i < count; i++) {
            int64_t s = start + i;
            out[i] = s >= 0 && s < frames ? words[s * channels + mic] : 0;
        }
        break;
    }
    default: break;
    }
}
