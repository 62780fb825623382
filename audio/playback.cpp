/*
 * Feeds a looping sound ring with 16-bit mono samples from one mic. playback_start fills a play
 * buffer with the requested mic, chooses a gain and sets play_pos and play_end. sound_pump writes
 * another chunk whenever less than one chunk is queued ahead of the play cursor. Each chunk comes
 * from playback_fill, which scales the 32-bit words by play_gain and pads with silence once the
 * range ends or playback is paused. The pump, queue, rate and close calls return at once unless
 * sound_open succeeded.
 */
#include "audio/playback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/commands.h"
#include "app/viewer_state.h"
#include "platform/platform.h"
#include "sources/minmax_cache.h"
#include "sources/recording.h"

constexpr int32_t sound_block_bytes = 2;  // one 16-bit mono sample

int32_t chunk_bytes_for_rate(int32_t sample_rate)
{
    // A sixteenth of a second rounded down to whole samples, at least one: at 48000 Hz, 96000
    // bytes per second gives 6000 bytes.
    int64_t bytes_per_second = int64_t{sample_rate} * sound_block_bytes;
    int64_t chunk = bytes_per_second / 16 / sound_block_bytes * sound_block_bytes;
    return static_cast<int32_t>(std::max<int64_t>(chunk, sound_block_bytes));
}

// One top-up: the next chunk at write_pos, in one or two regions of the ring.
static void sound_write_chunk(playback_state& playback, int32_t play_paused)
{
    sound_regions regions;
    // When the ring cannot be locked, nothing is written and write_pos stays put, so the next pump
    // tries again.
    if (!sound_ring_lock(playback.write_pos, playback.chunk_bytes, regions))
        return;
    // The ring holds 16-bit samples at even offsets, so each region is a whole number of them.
    int16_t samples[4096];
    for (auto [bytes, count] : {std::pair{regions.first, regions.first_bytes}, std::pair{regions.second, regions.second_bytes}}) {
        for (int32_t done = 0; done < count / 2;) {
            int32_t n = std::min<int32_t>(count / 2 - done, 4096);
            playback_fill(playback, samples, n, play_paused);
            std::memcpy(bytes + done * 2, samples, static_cast<size_t>(n) * 2);
            done += n;
        }
    }
    sound_ring_unlock();
    // Advances by the bytes actually locked and wraps at ring_size.
    playback.write_pos += regions.first_bytes + regions.second_bytes;
    if (playback.write_pos >= playback.ring_size)
        playback.write_pos -= playback.ring_size;
}

void sound_queue_from_now(playback_state& playback)
{
    if (!playback.open)
        return;
    // Half a chunk past the play cursor: further than the device takes at once, so the next
    // chunk is not written behind it, and close enough that a click is heard at once instead of
    // after the one to two chunks already queued.
    int32_t position = sound_ring_play_cursor() + playback.chunk_bytes / 2;
    // Rounded down to a sample boundary, then wrapped: cursor 9000 with chunk 6000 gives 12000,
    // which in an 8000-byte ring is 4000.
    position -= position % sound_block_bytes;
    playback.write_pos = position % playback.ring_size;
}

bool sound_open(playback_state& playback, int32_t sample_rate)
{
    // Indexed by the status value; slot 0 belongs to ok, which is never shown.
    static const char* const failures[] = {
        nullptr,
        "DirectSoundCreate failed",
        "DirectSound SetCooperativeLevel failed",
        "CreateSoundBuffer failed",
        "SetFormat failed",
    };
    int32_t ring_bytes = 0;
    sound_open_status status = sound_ring_open(sample_rate, ring_bytes);
    if (status != sound_open_status::ok) {
        message_box(failures[static_cast<int32_t>(status)], program_title, message_buttons::ok, true);
        return false;
    }
    playback.open = true;
    playback.ring_size = ring_bytes;
    // A chunk never exceeds the ring and stays a whole number of samples.
    playback.chunk_bytes = std::min(chunk_bytes_for_rate(sample_rate), ring_bytes / sound_block_bytes * sound_block_bytes);
    playback.write_pos = 0;
    playback.device_rate = sample_rate;
    // The ring starts looping with one unpaused chunk already written, before any pump.
    sound_ring_play_looping();
    sound_write_chunk(playback, 0);
    return true;
}

void sound_close(playback_state& playback)
{
    if (!playback.open)
        return;
    sound_ring_stop();
    sound_ring_close();
    playback.open = false;
}

void sound_pump(playback_state& playback, int32_t play_paused)
{
    if (!playback.open)
        return;
    // Bytes queued ahead of the cursor around the ring: write 1000, cursor 7000, ring 8000 gives
    // 2000.
    int32_t ahead = playback.write_pos - sound_ring_play_cursor();
    if (ahead < 0)
        ahead += playback.ring_size;
    // At least a chunk is still queued, so nothing is written yet.
    if (ahead >= playback.chunk_bytes)
        return;
    sound_write_chunk(playback, play_paused);
}

void playback_fill(playback_state& playback, int16_t* out, int32_t count, int32_t play_paused)
{
    int32_t i = 0;
    if (!play_paused) {
        // Unsigned, as play_pos and play_end are: nothing plays once play_pos reaches the end.
        uint32_t left = playback.play_end > playback.play_pos ? playback.play_end - playback.play_pos : 0;
        int32_t n = static_cast<int32_t>(std::min<uint32_t>(left, static_cast<uint32_t>(count)));
        const int32_t* words = playback.play_buffer.get() + playback.play_pos;
        const int64_t gain = playback.play_gain;
        for (; i < n; ++i) {
            // play_gain has 24 fraction bits: a gain of 2^24 maps the word 1000 to 1000. The
            // product is taken in 64 bits and clamped to the 16-bit range.
            int64_t value = (int64_t{words[i]} * gain) >> 24;
            out[i] = static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
        }
        playback.play_pos += static_cast<uint32_t>(n);
    }
    // The rest of the block is silence, and so is all of it when paused.
    std::fill(out + i, out + count, int16_t{0});
}

int32_t playback_gain_for_peak(int32_t min_word, int32_t max_word)
{
    // The negative side's arithmetic shift already rounds away from zero.
    int64_t peak = std::max(-(int64_t{min_word} >> 16), (int64_t{max_word} + 65535) >> 16);
    // A peak below 1, as for a silent or empty range, counts as 1, so the division never sees
    // zero.
    return static_cast<int32_t>(playback_full_scale_gain / std::max<int64_t>(peak, 1));
}

void playback_start(playback_state& playback, recording& rec, const minmax_cache& cache, const playback_request& request,
                    int32_t& play_paused)
{
    // Zeroed first, so each early return leaves nothing to play.
    playback.play_pos = playback.play_end = 0;
    if (rec.num_samples <= 0)
        return;
    // Reallocated only when the size no longer matches; play_mic -1 marks the contents stale so
    // the branch below refills them.
    if (!playback.play_buffer || playback.play_buffer_count != rec.num_samples) {
        playback.play_buffer.reset(new (std::nothrow) int32_t[static_cast<size_t>(rec.num_samples)]);
        playback.play_buffer_count = playback.play_buffer ? rec.num_samples : 0;
        playback.play_mic = -1;
        if (!playback.play_buffer)
            return;
    }
    // Stays 1 while the buffer is refilled and the gain chosen, and is cleared only at the end; a
    // failed allocation returns before this.
    play_paused = 1;
    const int32_t first = std::clamp(request.first, 0, rec.num_samples);
    // end is clamped to first or later, so a request of 500..200 becomes the empty range 500..500.
    const int32_t end = std::clamp(request.end, first, rec.num_samples);
    int32_t min_word = INT32_MAX, max_word = INT32_MIN;
    // With the cache current for this mic and a sample buffer present, that buffer is copied
    // (skipped when play_mic already matches) and the peak comes from the cache. Otherwise the
    // channel is fetched whole and first..end is scanned.
    if (!single_mic_needs_refresh(cache, request.mic) && rec.sample_buffer) {
        if (playback.play_mic != request.mic)
            std::memcpy(playback.play_buffer.get(), rec.sample_buffer.get(), static_cast<size_t>(rec.num_samples) * 4);
        minmax_query(cache, first, end, min_word, max_word);
    } else {
        fetch_channel(rec, playback.play_buffer.get(), rec.num_samples, request.mic, 0);
        const auto [lowest, highest] = std::minmax_element(playback.play_buffer.get() + first, playback.play_buffer.get() + end);
        // For an empty range both iterators point at the end and must not be read, so the seeds
        // stay.
        if (first < end) {
            min_word = *lowest;
            max_word = *highest;
        }
    }
    playback.play_mic = request.mic;
    playback.play_gain = request.unity_gain ? playback_unity_gain : playback_gain_for_peak(min_word, max_word);
    playback.play_pos = static_cast<uint32_t>(first);
    playback.play_end = static_cast<uint32_t>(end);
    play_paused = 0;
    // Moves writing to just past the play cursor, so the new range is heard without waiting for
    // chunks already queued.
    sound_queue_from_now(playback);
}

void sound_set_rate(playback_state& playback, int32_t sample_rate)
{
    if (!playback.open || sample_rate == playback.device_rate)
        return;
    // If the device refuses the rate, device_rate and chunk_bytes stay as they were.
    if (!sound_ring_set_rate(sample_rate))
        return;
    playback.device_rate = sample_rate;
    // The chunk follows the new rate and is still capped by the ring.
    playback.chunk_bytes = std::min(chunk_bytes_for_rate(sample_rate), playback.ring_size / sound_block_bytes * sound_block_bytes);
}
