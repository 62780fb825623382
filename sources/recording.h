// The recording: its descriptive state, the choice of reader by file name, the buffers loading
// allocates, and fetch_channel, the one way every other part of the program gets samples.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "sources/dat.h"
#include "sources/flac.h"
#include "sources/mic_store.h"
#include "sources/progress.h"
#include "sources/wav.h"

enum source_kinds : int32_t { source_dat = 0, source_wav = 1, source_flac = 2 };

constexpr int32_t max_shown_mics = 449;  // the array's 450th mic is never shown

struct recording {
    int32_t chans = 450;
    int32_t num_samples = 0;
    int32_t sample_rate = 20000;
    int32_t bits_per_sample = 16;
    int32_t bytes_per_sample = 0;
    int32_t source_kind = source_dat;
    std::string path;              // as given, quotes removed
    std::string wav_out_name;      // path + "_1chan.wav"
    std::string marker_file_name;  // path + ".csv"
    // Working buffer: one whole mic, or a 2048-sample window of every mic.
    std::unique_ptr<int32_t[]> sample_buffer;
    int64_t sample_buffer_count = 0;
    // Per-kind reader state; only the one of source_kind is live.
    wav_reader wav;
    std::unique_ptr<mic_store> store;  // a WAV recording's mic-major copy, once started
    dat_reader dat;
    flac_words flac_buffer;            // num_samples frames of the stream's channels, frame-major
    int64_t flac_damaged_frames = 0;   // frames whose CRC did not match, and a last one cut short
};

// What load_recording ended with; each failure has its own message (load_status_text).
enum class load_status {
    ok,
    wav_error,          // "Error loading WAV"
    flac_error,         // "Error loading FLAC"
    snd_malloc,         // "snd malloc failed"
    flacbuf_malloc,     // "flacbuf malloc failed"
    flac_render,        // "FLAC render failed"
    dat_not_found,      // "file not found" (caption: the path), then "Error loading QOR .DAT"
    dat_error,          // "Error loading QOR .DAT"
    no_samples,         // "Please specify a microphone / 16bit raw sound file at the command line"
};
const char* load_status_text(load_status status);


// Which reader a name goes to, by its ending compared without regard to case.
source_kinds recording_kind_for_path(const std::string& path);
// A path that begins and ends with a double quote (and is longer than one character) loses both.
std::string strip_path_quotes(const std::string& path);

// Opens the recording at `path` (quotes removed) and sizes `sample_buffer`. `mic_count` is the
// second command-line argument when given (0 otherwise): it limits the mics of a DAT recording.
// After success `chans` is at most 449 and the companion names are set.
load_status load_recording(recording& rec, const std::string& path, int32_t mic_count,
                           const load_progress* progress = nullptr);
void release_recording(recording& rec);
// Starts building the mic-major store of a loaded WAV recording, which fetch_channel then reads
// as it fills. False (fetches stay on the file) for other kinds, a recording below the settings'
// size, or one that neither fits the memory budget nor a scratch file.
bool start_mic_store(recording& rec, const mic_store_settings& settings);

// Copies samples start .. start + count - 1 of `mic` into `out` as sample words. Never reads
// outside the source or a buffer: samples before 0 or past the end come out as 0.
void fetch_channel(recording& rec, int32_t* out, int32_t count, int32_t mic, int64_t start);
