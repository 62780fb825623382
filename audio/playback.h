// The playback engine: plays one mic, from a sample to the end or over a mark, normalised so
// its loudest sample is full scale, by topping up the platform's looping sound ring one chunk
// per frame. Sound is optional: when no device opens the viewer runs silent.
#pragma once
#include <cstdint>
#include <memory>

struct recording;
struct minmax_cache;
struct playback_request;

struct playback_state {
    std::unique_ptr<int32_t[]> play_buffer;  // one whole mic as sample words; made at the first start
    int32_t play_buffer_count = 0;
    int32_t play_mic = -1;   // the mic play_buffer holds; -1 none
    uint32_t play_pos = 0;   // next sample to send; playing while play_pos < play_end
    uint32_t play_end = 0;
    int32_t play_gain = 256;  // units of 1/256
    bool open = false;        // the device and its ring exist
    int32_t ring_size = 0;    // bytes of the ring
    int32_t chunk_bytes = 0;  // bytes per top-up: 1/16 s, a whole number of samples
    int32_t write_pos = 0;    // byte offset of the next chunk in the ring
    int32_t device_rate = 0;  // samples per second the device plays
};

constexpr int32_t playback_unity_gain = 256;
// Full scale for the loudest sample, just below 32767 after the gain's rounding (0x7FFEFF).
constexpr int32_t playback_full_scale_gain = 8388351;

// Bytes per top-up at `sample_rate`: 1/16 s of 16-bit mono samples, 2500 at 20000 Hz.
int32_t chunk_bytes_for_rate(int32_t sample_rate);

// Opens the device at `sample_rate`, starts the ring looping and writes its first chunk. A
// failure shows its message ("DirectSoundCreate failed", "DirectSound SetCooperativeLevel
// failed", "CreateSoundBuffer failed" or "SetFormat failed", by the step that failed; the
// device's own reason goes to standard error) and leaves sound off: false.
bool sound_open(playback_state& playback, int32_t sample_rate);
// Stops and releases the device. Safe when it never opened.
void sound_close(playback_state& playback);

// Once per frame: when less than one chunk is queued ahead of the play cursor, the next chunk
// (playback's samples, or silence when paused or past the end) is written at write_pos.
void sound_pump(playback_state& playback, int32_t play_paused);

// Moves write_pos to half a chunk past the play cursor, so the next pump writes at once what
// is to be heard next (playback_start does this; what was queued beyond is overwritten before
// it plays). Click to sound then takes half a chunk (31 ms), one block of the device (at most
// 20 ms) and a frame.
void sound_queue_from_now(playback_state& playback);

// The samples the pump sends: `count` 16-bit samples into `out`, advancing play_pos; silence
// when paused or past the end. Each is (word x play_gain) >> 24, saturated to 16 bits.
void playback_fill(playback_state& playback, int16_t* out, int32_t count, int32_t play_paused);

// Starts playing request.mic over [request.first, request.end) (limited to the recording):
// copies the mic into play_buffer (from sample_buffer when `cache` says it holds the mic, else
// fetched), finds the range's peak (from the min/max cache, or by a scan), and sets the gain
// (unity with request.unity_gain). A play_buffer that cannot be allocated plays nothing.
// Clears play_paused.
void playback_start(playback_state& playback, recording& rec, const minmax_cache& cache, const playback_request& request,
                    int32_t& play_paused);

// The gain that brings a range whose sample words span min .. max to full scale. The positive
// peak is rounded up, so a quiet 24- or 32-bit mic cannot overshoot 16 bits.
int32_t playback_gain_for_peak(int32_t min_word, int32_t max_word);

// The keys 1-4 change the playback rate: the device follows without losing its position.
void sound_set_rate(playback_state& playback, int32_t sample_rate);
