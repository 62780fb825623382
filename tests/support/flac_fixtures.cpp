/*
 * Builds FLAC test streams in memory in three ways. libFLAC's encoder writes into a growable byte
 * buffer through write, seek and tell callbacks. libFLAC's decoder reads a buffer back and
 * collects STREAMINFO and the interleaved samples. A bit writer with its own CRCs lays out
 * STREAMINFO and frame headers by hand. memory_stream is the bytes-plus-cursor state that both
 * codec paths pass as the client pointer, and reference_state pairs it with the decoded result; a
 * hand-built frame needs flac_put_frame_header, then its subframes, then flac_put_frame_end with
 * the offset the header returned.
 */
#include "tests/support/flac_fixtures.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// The encoder may seek back and overwrite earlier bytes, so pos can be below the buffer size.
struct memory_stream {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
};

FLAC__StreamEncoderWriteStatus encoder_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                             uint32_t, uint32_t, void* client)
{
    auto& m = *static_cast<memory_stream*>(client);
    // The buffer grows only when a write runs past its end; a write after a seek back overwrites
    // in place, as when libFLAC fills in STREAMINFO at finish.
    if (m.pos + bytes > m.bytes.size())
        m.bytes.resize(m.pos + bytes);
    std::memcpy(m.bytes.data() + m.pos, buffer, bytes);
    m.pos += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus encoder_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client)
{
    // A seek past the end is accepted; the next write then grows the buffer with zeros up to pos.
    static_cast<memory_stream*>(client)->pos = static_cast<size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus encoder_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client)
{
    *offset = static_cast<FLAC__uint64>(static_cast<memory_stream*>(client)->pos);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// The four kinds of block a tagged file carries between STREAMINFO and the audio.
std::vector<FLAC__StreamMetadata*> make_extra_metadata(int64_t total)
{
    FLAC__StreamMetadata* padding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    padding->length = 1000;

    FLAC__StreamMetadata* comment = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, "TITLE", "array take 1");
    // With copy false the comment object takes over the entry's allocated text, so entry is not
    // freed here.
    FLAC__metadata_object_vorbiscomment_append_comment(comment, entry, false);

    FLAC__StreamMetadata* seek = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    // Places one template point every 4096 samples up to total; sorting with compact true merges
    // duplicates, and libFLAC fills in the offsets while encoding.
    FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(seek, 4096, static_cast<FLAC__uint64>(total));
    FLAC__metadata_object_seektable_template_sort(seek, true);

    FLAC__StreamMetadata* picture = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
    char mime[] = "image/png";
    FLAC__metadata_object_picture_set_mime_type(picture, mime, true);
    std::vector<FLAC__byte> image(3000, 0x5A);
    // With copy true the object keeps its own copies of the MIME type and the 3000 image bytes, so
    // the local buffers may end with this call.
    FLAC__metadata_object_picture_set_data(picture, image.data(), static_cast<FLAC__uint32>(image.size()), true);
    picture->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
    // The caller owns the four objects and must delete them only after the encoder has finished
    // with them.
    return {padding, comment, seek, picture};
}

FLAC__StreamDecoderReadStatus decoder_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    auto& m = *static_cast<memory_stream*>(client);
    // Hands out at most what remains; once pos reaches the end, n is 0 and the decoder is told the
    // stream has ended.
    size_t n = std::min(*bytes, m.bytes.size() - m.pos);
    std::memcpy(buffer, m.bytes.data() + m.pos, n);
    m.pos += n;
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

struct reference_state {
    memory_stream input;
    flac_reference result;
};

FLAC__StreamDecoderWriteStatus decoder_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const buffer[], void* client)
{
    auto& r = static_cast<reference_state*>(client)->result;
    // Interleaves the frame's per-channel arrays, so a stereo block of 4096 appends 8192 values in
    // the order left 0, right 0, left 1 and so on.
    for (uint32_t i = 0; i < frame->header.blocksize; i++)
        for (uint32_t c = 0; c < frame->header.channels; c++)
            r.samples.push_back(buffer[c][i]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void decoder_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client)
{
    if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    auto& r = static_cast<reference_state*>(client)->result;
    r.channels = static_cast<int>(block->data.stream_info.channels);
    r.bits = static_cast<int>(block->data.stream_info.bits_per_sample);
    r.rate = static_cast<int>(block->data.stream_info.sample_rate);
    r.total = static_cast<int64_t>(block->data.stream_info.total_samples);
}

void decoder_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
{
    // Clears ok but returns normally, so decoding carries on and the failure shows only in the
    // result.
    static_cast<reference_state*>(client)->result.ok = false;
}

int32_t clamp_to_bits(double v, int bits)
{
    // For 16 bits top is 32768, so a value is rounded and held within -32768 to 32767; for 32 bits
    // the limits still fit int32_t.
    double top = std::ldexp(1.0, bits - 1);
    return static_cast<int32_t>(std::clamp(std::round(v), -top, top - 1));
}

}  // namespace

std::vector<uint8_t> flac_encode(const flac_encode_config& config, const std::vector<int32_t>& interleaved)
{
    // Only whole frames are counted, so trailing values that do not fill a frame are not encoded.
    int64_t frames = static_cast<int64_t>(interleaved.size()) / config.channels;
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(enc, static_cast<uint32_t>(config.channels));
    FLAC__stream_encoder_set_bits_per_sample(enc, static_cast<uint32_t>(config.bits));
    FLAC__stream_encoder_set_sample_rate(enc, static_cast<uint32_t>(config.rate));
    FLAC__stream_encoder_set_streamable_subset(enc, false);
    FLAC__stream_encoder_set_compression_level(enc, static_cast<uint32_t>(config.level));
    if (config.block_size > 0)
        FLAC__stream_encoder_set_blocksize(enc, static_cast<uint32_t>(config.block_size));
    // level_default keeps the level's stereo choice; independent turns mid-side off, mid_side
    // turns it on, and loose turns on both mid-side and its loose mode.
    if (config.stereo != flac_stereo::level_default) {
        FLAC__stream_encoder_set_do_mid_side_stereo(enc, config.stereo != flac_stereo::independent);
        FLAC__stream_encoder_set_loose_mid_side_stereo(enc, config.stereo == flac_stereo::loose);
    }
    FLAC__stream_encoder_set_total_samples_estimate(enc, static_cast<FLAC__uint64>(frames));
    std::vector<FLAC__StreamMetadata*> blocks;
    if (config.extra_metadata) {
        blocks = make_extra_metadata(frames);
        FLAC__stream_encoder_set_metadata(enc, blocks.data(), static_cast<uint32_t>(blocks.size()));
    }
    memory_stream out;
    // The seek and tell callbacks let libFLAC return to the start at finish and rewrite STREAMINFO
    // and any seek table.
    bool ok = FLAC__stream_encoder_init_stream(enc, encoder_write, encoder_seek, encoder_tell, nullptr, &out) ==
              FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_encoder_process_interleaved(enc, interleaved.data(), static_cast<uint32_t>(frames));
    // finish comes before ok in the expression, so it still runs after a failed init or process
    // call.
    ok = FLAC__stream_encoder_finish(enc) && ok;
    FLAC__stream_encoder_delete(enc);
    // libFLAC only points at these blocks, so they are deleted here, after the encoder is gone.
    for (FLAC__StreamMetadata* block : blocks)
        FLAC__metadata_object_delete(block);
    // Any failure yields an empty vector rather than a partial stream.
    return ok ? out.bytes : std::vector<uint8_t>{};
}

flac_reference flac_reference_decode(const std::vector<uint8_t>& stream)
{
    reference_state state;
    state.input.bytes = stream;
    state.result.ok = true;
    FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
    // No seek, tell, length or eof callbacks are given, so the decoder reads strictly forward.
    bool ok = FLAC__stream_decoder_init_stream(dec, decoder_read, nullptr, nullptr, nullptr, nullptr, decoder_write,
                                               decoder_metadata, decoder_error, &state) ==
              FLAC__STREAM_DECODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_decoder_process_until_end_of_stream(dec);
    // Success also requires that the decoder has reached the end of the stream.
    ok = ok && FLAC__stream_decoder_get_state(dec) == FLAC__STREAM_DECODER_END_OF_STREAM;
    FLAC__stream_decoder_finish(dec);
    FLAC__stream_decoder_delete(dec);
    // ok holds only if decoding succeeded here and no error callback fired.
    state.result.ok = state.result.ok && ok;
    return state.result;
}

int32_t flac_sample_word(int32_t v, int bits)
{
    // Bytes per sample round bits up: 12 bits take 2 bytes and shift v left by 16, 24 bits shift
    // by 8 and 32 bits by 0; the unsigned cast keeps the shift defined for negative v.
    int bytes = (bits + 7) >> 3;
    return static_cast<int32_t>(static_cast<uint32_t>(v) << (32 - 8 * bytes));
}

std::vector<int32_t> flac_music(int64_t frames, int channels, int bits, uint32_t seed)
{
    constexpr int note_frames = 5000;
    constexpr int partials = 3;
    constexpr double two_pi = 6.283185307179586;
    std::mt19937 rng(seed);
    // Frequencies are in cycles per sample; at 44100 Hz they span about 88 to 1764 Hz.
    std::uniform_real_distribution<double> pitch(0.002, 0.04);
    // Two spare notes guarantee that t / note_frames always indexes inside freq, since t is at
    // most frames - 1.
    int64_t notes = frames / note_frames + 2;
    std::vector<double> freq(static_cast<size_t>(notes * partials));
    for (double& f : freq)
        f = pitch(rng);
    double full = std::ldexp(1.0, bits - 1);
    // Sets the noise amplitude to full / 20000, at least 1: 16 bits give 1 and 24 bits give 419.
    int hiss = std::max(1, static_cast<int>(full / 20000));
    std::uniform_int_distribution<int> noise(-hiss, hiss);
    std::vector<int32_t> out(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) {
            // Channel c lags by 3c frames, clamped at 0, so channels share notes but differ
            // slightly.
            int64_t t = std::max<int64_t>(i - 3 * c, 0);
            int64_t note = t / note_frames;
            double since = static_cast<double>(t % note_frames);
            double s = 0;
            for (int k = 0; k < partials; k++)
                s += std::sin(two_pi * freq[static_cast<size_t>(note * partials + k)] * static_cast<double>(t)) / (k + 1);
            // Each note decays from its own start; the partial sum is at most 1 + 1/2 + 1/3, so
            // the tone stays within about 0.64 of full scale before noise, 6% less per channel.
            double v = 0.35 * full * (1.0 - 0.06 * c) * std::exp(-since / 4000.0) * s;
            // Random draws come in frame-then-channel order, so a seed reproduces the same signal
            // on a given standard library.
            out[static_cast<size_t>(i * channels + c)] = clamp_to_bits(v + noise(rng), bits);
        }
    return out;
}

std::vector<int32_t> flac_noise(int64_t frames, int channels, int bits, uint32_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<int32_t> out(static_cast<size_t>(frames * channels));
    for (int32_t& v : out)
        v = static_cast<int32_t>(static_cast<uint32_t>(rng() >> 32)) >> (32 - bits);
    return out;
}

void flac_bit_writer::put(uint64_t value, int count)
{
    // Writes the count bits most significant first and starts a new zero byte whenever the last
    // byte is full.
    for (int i = count - 1; i >= 0; i--) {
        if (free_bits == 0) {
            bytes.push_back(0);
            free_bits = 8;
        }
        free_bits--;
        // After the decrement, free_bits is the position of the bit being written, so the first
        // bit of a fresh byte lands at bit 7.
        bytes.back() = static_cast<uint8_t>(bytes.back() | ((value >> i) & 1) << free_bits);
    }
}

void flac_bit_writer::put_unary(uint32_t zeros)
{
    for (uint32_t i = 0; i < zeros; i++)
        put(0, 1);
    put(1, 1);
}

void flac_bit_writer::put_rice(int32_t value, int parameter)
{
    // Folds 0, -1, 1, -2 to 0, 1, 2, 3; -(value + 1) keeps INT32_MIN in range. For -3 with
    // parameter 1, folded is 5, the unary of 2 gives 001 and the low bit 1 follows, so 0011.
    uint32_t folded = value >= 0 ? 2 * static_cast<uint32_t>(value) : 2 * static_cast<uint32_t>(-(value + 1)) + 1;
    put_unary(folded >> parameter);
    put(folded, parameter);
}

void flac_bit_writer::align()
{
    // Drops the unused low bits, which stay zero, so the next put starts a new byte; on a byte
    // boundary it changes nothing.
    free_bits = 0;
}

void flac_put_stream_info(flac_bit_writer& w, int rate, int channels, int bits, int64_t total, int max_block, bool last)
{
    for (char c : {'f', 'L', 'a', 'C'})
        w.put(static_cast<uint8_t>(c), 8);
    // The top bit is the last-block flag and the remaining seven bits are type 0, STREAMINFO.
    w.put(last ? 0x80 : 0x00, 8);
    // 34 bytes: 2 + 2 for block sizes, 3 + 3 for frame sizes, 8 packing rate (20), channels (3),
    // bits (5) and total (36), and 16 for the MD5.
    w.put(34, 24);
    w.put(16, 16);  // minimum block size
    w.put(static_cast<uint64_t>(max_block), 16);
    w.put(0, 24);  // frame sizes unknown
    w.put(0, 24);
    w.put(static_cast<uint64_t>(rate), 20);
    w.put(static_cast<uint64_t>(channels - 1), 3);
    w.put(static_cast<uint64_t>(bits - 1), 5);
    w.put(static_cast<uint64_t>(total), 36);
    w.put(0, 64);  // MD5 not given
    w.put(0, 64);
}

size_t flac_put_frame_header(flac_bit_writer& w, int block_size, int assignment, int size_code, uint32_t number,
                             bool variable_blocks)
{
    w.align();
    size_t start = w.bytes.size();
    w.put(variable_blocks ? 0xFFF9 : 0xFFF8, 16);  // sync, reserved 0, blocking strategy
    w.put(7, 4);        // block size - 1 in 16 bits after the number
    w.put(0, 4);        // rate from STREAMINFO
    w.put(static_cast<uint64_t>(assignment), 4);
    w.put(static_cast<uint64_t>(size_code), 3);
    w.put(0, 1);
    // Codes the number UTF-8 style; values below 0x80 take a single byte.
    if (number < 0x80) {
        w.put(number, 8);
    } else {
        // `more` continuation bytes of 6 bits; the lead byte holds more + 1 ones, a 0 and the top bits.
        int more = 1;
        // With `more` continuation bytes the code holds 5 * more + 6 bits. For 128, more is 1, the
        // lead byte is 110 then 00010 (0xC2), and 0x80 follows.
        while (more < 5 && number >> (5 * more + 6) != 0)
            more++;
        w.put((1u << (more + 1)) - 1, more + 1);
        w.put(0, 1);
        w.put(number >> (6 * more), 6 - more);
        for (int k = more - 1; k >= 0; k--)
            w.put(0x80 | ((number >> (6 * k)) & 0x3F), 8);
    }
    w.put(static_cast<uint64_t>(block_size - 1), 16);
    // The header is byte aligned here (32 bits, whole number bytes, then 16 bits), so the CRC-8
    // covers every header byte from start.
    w.put(flac_reference_crc8(w.bytes.data() + start, w.bytes.size() - start), 8);
    return start;
}

void flac_put_frame_end(flac_bit_writer& w, size_t frame_start)
{
    w.align();
    // The CRC-16 covers the whole frame from its header, including the CRC-8 and the zero padding.
    w.put(flac_reference_crc16(w.bytes.data() + frame_start, w.bytes.size() - frame_start), 16);
}

uint16_t flac_reference_crc16(const uint8_t* bytes, size_t count)
{
    // Uses polynomial 0x8005 with initial value 0, most significant bit first, one bit per step
    // with no table.
    uint32_t crc = 0;
    for (size_t i = 0; i < count; i++) {
        crc ^= static_cast<uint32_t>(bytes[i]) << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return static_cast<uint16_t>(crc);
}

uint8_t flac_reference_crc8(const uint8_t* bytes, size_t count)
{
    // Uses polynomial 0x07 with initial value 0, most significant bit first.
    uint32_t crc = 0;
    for (size_t i = 0; i < count; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
    }
    return static_cast<uint8_t>(crc);
}
