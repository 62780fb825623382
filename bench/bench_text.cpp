// The help screen's worst case: 20 lines of 81 characters on an opaque background in a
// 1920 x 1080 frame, beside a plain fill of the same pixels (the floor any text drawing can reach).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/view_fixtures.h"
#include "views/colours.h"
#include "views/font6x8.h"
#include "views/text.h"

namespace {

constexpr int32_t frame_width = 1920;
constexpr int32_t frame_height = 1080;
constexpr int help_lines = 20;
constexpr int help_columns = 81;

std::vector<std::string> help_text()
{
    const std::string words = "F2 array view  F3 oscilloscope  F4 spectrogram  Ins mark  Del delete  Esc quit  ";
    std::vector<std::string> lines;
    for (int i = 0; i < help_lines; ++i) {
        std::string line;
        while (static_cast<int>(line.size()) < help_columns)
            line += words.substr(static_cast<size_t>(i * 7) % words.size());
        lines.push_back(line.substr(0, help_columns));
    }
    return lines;
}

void bm_help_screen_text(benchmark::State& state)
{
    test_frame f = make_test_frame(frame_width, frame_height);
    const std::vector<std::string> lines = help_text();
    for (auto _ : state) {
        // Each line sits one font cell below the last, from (8, 8); the text goes through "%s" so
        // no character in it is read as a format.
        for (int i = 0; i < help_lines; ++i)
            draw_text(f.fb, 8, 8 + i * font_cell_height, view_colours[colour_black], view_colours[colour_white], "%s",
                      lines[static_cast<size_t>(i)].c_str());
        benchmark::DoNotOptimize(f.pixels.data());
        benchmark::ClobberMemory();
    }
    // Inverting an iteration-invariant rate gives the seconds per frame divided by 16.7e-3 / 100,
    // the percentage of a 60 Hz frame: 0.5 ms per frame shows as 3.
    state.counters["frame_share_pct"] =
        benchmark::Counter(16.7e-3 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(bm_help_screen_text);

void bm_fill_same_area(benchmark::State& state)
{
    test_frame f = make_test_frame(frame_width, frame_height);
    const auto white = static_cast<uint32_t>(view_colours[colour_white]);
    for (auto _ : state) {
        // Covers exactly the rectangle the text draws into: 20 cells down and 81 cells across from
        // (8, 8).
        for (int32_t y = 8; y < 8 + help_lines * font_cell_height; ++y) {
            uint32_t* row = frame_row(f.fb, y) + 8;
            std::fill(row, row + help_columns * font_cell_width, white);
        }
        benchmark::DoNotOptimize(f.pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_fill_same_area);

}  // namespace

BENCHMARK_MAIN();
