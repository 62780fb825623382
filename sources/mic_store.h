// A mic-major copy of an interleaved WAV recording's samples, so a whole-mic fetch reads one
// contiguous run instead of every page of the file. One pass over the file, on a worker thread,
// scatters each block of frames to every mic's run, at the file's own sample width; the store
// sits in memory when it fits a budget, else in a nameless scratch file. Fetches take the
// frames already stored from the store and the rest from the file, so they are the same sample
// words whichever way they come, at any point of the build.
//
// Threads: the worker writes only frames at or past frames_ready and publishes them by raising
// it; the fetching thread reads only frames below it. Everything else of the worker's is its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sources/byte_source.h"

struct platform_file;
struct wav_reader;

// Where a store may go, and when one is worth making.
struct mic_store_settings {
    bool enabled = true;
    // Most bytes the store may take in memory; negative: a quarter of physical memory.
    int64_t memory_budget = -1;
    // A store past the budget goes to a scratch file in this folder (empty: the system's
    // temporary folder), when that holds it with room to spare.
    bool allow_scratch_file = true;
    std::string scratch_folder;
    // Smaller recordings are read from the file as before: a mic change costs little there.
    int64_t min_data_bytes = int64_t{256} << 20;
    // Bytes of the file read per build step.
    int64_t block_bytes = int64_t{16} << 20;
    // False: no worker; mic_store_build_step advances the build on the caller's thread.
    bool start_worker = true;
};

// A scratch file is made only when the folder keeps this much free beside it.
constexpr int64_t mic_store_scratch_reserve = int64_t{1} << 30;

enum class mic_store_state : int32_t { building, complete, failed, cancelled };
enum class mic_store_place : int32_t { memory, scratch_file };

struct mic_store {
    mic_store_place place = mic_store_place::memory;
    int32_t mics = 0;             // mics 0 .. mics - 1 are stored
    int32_t channels = 0;         // the file's frame stride in samples
    int32_t bytes_per_sample = 0;
    int64_t num_samples = 0;      // frames of every mic
    int64_t data_offset = 0;
    int64_t block_frames = 0;     // frames stored per build step
    int64_t read_frames = 0;      // frames per read within a step

    std::unique_ptr<uint8_t[]> memory;  // mic m's run starts at m x num_samples x bytes_per_sample
    platform_file* scratch = nullptr;   // the same layout in a file

    std::atomic<int64_t> frames_ready{0};  // frames 0 .. frames_ready - 1 of every mic are stored
    std::atomic<int32_t> state{static_cast<int32_t>(mic_store_state::building)};
    std::atomic<bool> cancel{false};

    // The worker's own: its handle on the recording, the frames of one read, a step's frames
    // mic-major (for the scratch file).
    byte_source src;
    std::vector<uint8_t> block;
    std::vector<uint8_t> runs;
    // The fetching thread's own: scratch-file bytes on their way to sample words.
    std::vector<uint8_t> fetch_bytes;

    // Started by the first fetch once it is done, so the pass that fetch makes over the file
    // (the first mic, drawn in the first frame) is not slowed by the build's own; the build's
    // reads then find the file in the system's cache. Touched by the fetching thread only.
    bool worker_wanted = false;
    std::thread worker;
    ~mic_store();
};

// Makes the store of the first `mics` mics of the WAV recording at `path` (open as `wav`); its
// build starts on a worker at the end of the first fetch (see worker_wanted). nullptr when not enabled, when the recording is below settings.min_data_bytes, is not a file,
// or neither the memory budget nor a scratch file holds it: fetches then read the file as before.
std::unique_ptr<mic_store> mic_store_create(const wav_reader& wav, const std::string& path, int32_t mics,
                                            const mic_store_settings& settings);
// The memory budget `settings` stand for on this machine.
int64_t mic_store_memory_budget(const mic_store_settings& settings);
// Bytes a store of `mics` mics of `wav` takes.
int64_t mic_store_bytes(const wav_reader& wav, int32_t mics);

// Stores one block of frames; false once the build is over (complete, failed or cancelled).
// The worker's loop; called directly only for a store made without one.
bool mic_store_build_step(mic_store& store);
mic_store_state mic_store_status(const mic_store& store);

// Writes samples start .. start + count - 1 of `mic` (clamped to the file's channels) as wav_fetch
// of `wav` would: the stored frames from the store, the others through wav_fetch. Runs on one
// thread at a time (it uses wav's and the store's fetch buffers). Starts the worker when wanted.
void mic_store_fetch(mic_store& store, wav_reader& wav, int32_t* out, int32_t count, int32_t mic, int64_t start);
