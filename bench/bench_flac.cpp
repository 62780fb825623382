// FLAC decoding throughput: our decoder beside libFLAC on the same streams, both decoding from
// memory into an interleaved buffer of sample words (ours also into the growing block the
// viewer's load uses). Items are samples (frames x channels); the figure that matters is the
// ratio of the items-per-second rates of one stream. Ours runs on one thread (workers:1) and on
// one per core (workers:0), libFLAC on one; rates are by wall-clock time, so the threads count.
#include <benchmark/benchmark.h>

#include <FLAC/stream_decoder.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "sources/flac.h"
#include "support/flac_fixtures.h"

namespace {

constexpr int stream_seconds = 60;

struct bench_stream {
    int channels;
    int bits;
    int rate;
    int level;
};

const bench_stream stereo16_44k_level5{2, 16, 44100, 5};
const bench_stream stereo16_44k_level8{2, 16, 44100, 8};
const bench_stream ch8_24bit_48k_level8{8, 24, 48000, 8};
const bench_stream mono16_20k_level5{1, 16, 20000, 5};

struct encoded {
    std::vector<uint8_t> bytes;
    int64_t frames = 0;
};

// Made once per stream and kept: encoding at level 8 takes longer than a decode.
const encoded& stream_for(const bench_stream& s)
{
    static std::map<const bench_stream*, encoded> made;
    auto found = made.find(&s);
    if (found != made.end())
        return found->second;
    encoded e;
    e.frames = int64_t{stream_seconds} * s.rate;
    flac_encode_config config;
    config.channels = s.channels;
    config.bits = s.bits;
    config.rate = s.rate;
    config.level = s.level;
    e.bytes = flac_encode(config, flac_music(e.frames, s.channels, s.bits, 2024));
    return made.emplace(&s, std::move(e)).first->second;
}

void bm_ours(benchmark::State& state, const bench_stream& s)
{
    const encoded& e = stream_for(s);
    const int workers = static_cast<int>(state.range(0));
    std::vector<int32_t> out(static_cast<size_t>(e.frames * s.channels));
    for (auto _ : state) {
        flac_reader flac;
        int64_t total = flac_open(flac, source_from_memory(e.bytes.data(), e.bytes.size()), nullptr, nullptr, nullptr);
        if (total != e.frames || flac_render(flac, out.data(), total, 4, s.channels, nullptr, workers) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * e.frames * s.channels);
}

// The viewer's load: into a block that grows as frames decode.
void bm_ours_growing(benchmark::State& state, const bench_stream& s)
{
    const encoded& e = stream_for(s);
    const int workers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        flac_reader flac;
        flac_words out;
        if (flac_open(flac, source_from_memory(e.bytes.data(), e.bytes.size()), nullptr, nullptr, nullptr) != e.frames ||
            flac_render_words(flac, out, e.frames, nullptr, workers) != 0 || out.frames != e.frames) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out.words.get());
    }
    state.SetItemsProcessed(state.iterations() * e.frames * s.channels);
}

struct libflac_sink {
    const encoded* input;
    size_t read_pos;
    int32_t* out;
    int64_t frames_done;
    int shift;
};

FLAC__StreamDecoderReadStatus bench_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    auto& k = *static_cast<libflac_sink*>(client);
    size_t n = std::min(*bytes, k.input->bytes.size() - k.read_pos);
    std::memcpy(buffer, k.input->bytes.data() + k.read_pos, n);
    k.read_pos += n;
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus bench_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                           const FLAC__int32* const buffer[], void* client)
{
    auto& k = *static_cast<libflac_sink*>(client);
    uint32_t channels = frame->header.channels;
    int32_t* dst = k.out + k.frames_done * channels;
    for (uint32_t c = 0; c < channels; c++) {
        const FLAC__int32* src = buffer[c];
        for (uint32_t i = 0; i < frame->header.blocksize; i++)
            dst[i * channels + c] = static_cast<int32_t>(static_cast<uint32_t>(src[i]) << k.shift);
    }
    k.frames_done += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void bench_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// libFLAC into a buffer made once (range 0), or into one made afresh each time (range 1), as a
// load must: the fresh block's pages are faulted in and zeroed by the system as they are first
// written, the same cost the growing block pays.
void bm_libflac(benchmark::State& state, const bench_stream& s)
{
    const encoded& e = stream_for(s);
    const bool fresh = state.range(0) != 0;
    const size_t samples = static_cast<size_t>(e.frames * s.channels);
    std::unique_ptr<int32_t[]> kept(fresh ? nullptr : new int32_t[samples]());
    for (auto _ : state) {
        std::unique_ptr<int32_t[]> made(fresh ? new int32_t[samples] : nullptr);
        int32_t* out = fresh ? made.get() : kept.get();
        libflac_sink sink{&e, 0, out, 0, 32 - 8 * ((s.bits + 7) / 8)};
        FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
        FLAC__stream_decoder_init_stream(dec, bench_read, nullptr, nullptr, nullptr, nullptr, bench_write, nullptr,
                                         bench_error, &sink);
        bool ok = FLAC__stream_decoder_process_until_end_of_stream(dec);
        FLAC__stream_decoder_delete(dec);
        if (!ok || sink.frames_done != e.frames) {
            state.SkipWithError("libFLAC decode failed");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * e.frames * s.channels);
}

}  // namespace

// libFLAC (into a kept and a fresh buffer), then ours with workers 1 (the calling thread alone)
// and 0 (one thread per core). Ours into a ready buffer compares with libFLAC's kept one, the
// growing block with libFLAC's fresh one.
#define FLAC_BENCH(stream)                                                                                \
    BENCHMARK_CAPTURE(bm_libflac, stream, stream)->ArgName("fresh")->Arg(0)->Arg(1)                       \
        ->Unit(benchmark::kMillisecond)->UseRealTime();                                                   \
    BENCHMARK_CAPTURE(bm_ours, stream, stream)->ArgName("workers")->Arg(1)->Arg(0)                        \
        ->Unit(benchmark::kMillisecond)->UseRealTime();                                                   \
    BENCHMARK_CAPTURE(bm_ours_growing, stream, stream)->ArgName("workers")->Arg(1)->Arg(0)                \
        ->Unit(benchmark::kMillisecond)->UseRealTime()

FLAC_BENCH(stereo16_44k_level5);
FLAC_BENCH(stereo16_44k_level8);
FLAC_BENCH(ch8_24bit_48k_level8);
FLAC_BENCH(mono16_20k_level5);

BENCHMARK_MAIN();
