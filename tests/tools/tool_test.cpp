#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "sources/dat_wide.h"
#include "sources/recording.h"
#include "support/riff_builder.h"

struct tool_run {
    int status;
    std::string output;  // standard output and standard error together
};

static tool_run run_tool(const std::string& arguments)
{
    std::string command = std::string(ZIDIRIR_TOOL) + " " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    tool_run run{-1, ""};
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

static std::string temp_path(const std::string& name)
{
    return write_temp_file(name, {});
}

TEST(Tool, SynthMakesADemoThatInfoDescribes)
{
    std::string demo = temp_path("tool-demo.wav");
    ASSERT_EQ(run_tool("synth -o " + demo + " --seconds 2").status, 0);
    tool_run info = run_tool("info " + demo);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.output,
              "format: wav\nchannels: 64\nsample_rate: 20000\nbits_per_sample: 16\nnum_samples: 40000\n"
              "duration_s: 2.000000\n");
    // The scene is audible on every mic, and mics hear it differently (delays and levels).
    recording rec;
    ASSERT_EQ(load_recording(rec, demo, 0), load_status::ok);
    std::vector<int32_t> a(40000), b(40000);
    fetch_channel(rec, a.data(), 40000, 0, 0);
    fetch_channel(rec, b.data(), 40000, 63, 0);
    EXPECT_NE(a, b);
    int64_t peak = 0;
    for (int32_t v : a)
        peak = std::max<int64_t>(peak, std::abs(int64_t{v} >> 16));
    EXPECT_GT(peak, 3000);
    release_recording(rec);
}

TEST(Tool, SynthWritesTheArraysOwnFormatForADatName)
{
    std::string demo = temp_path("tool-demo.dat");
    ASSERT_EQ(run_tool("synth -o " + demo + " --seconds 1").status, 0);
    tool_run info = run_tool("info " + demo);
    EXPECT_EQ(info.status, 0);
    // 450 mics of 40 blocks (20000 samples rounded up to whole blocks); 449 are shown.
    EXPECT_EQ(info.output,
              "format: dat-compressed\nchannels: 449\nsample_rate: 20000\nbits_per_sample: 16\nnum_samples: 20480\n"
              "duration_s: 1.024000\ndat_blocks: 40\ndat_decoder: " +
                  std::string(dat_wide_kernel_name(dat_wide_best())) + "\n");
    EXPECT_EQ(read_file_bytes(demo).size(), 450u * 40u * 212u);
    EXPECT_EQ(run_tool("synth -o " + temp_path("x.dat") + " --mics 4").status, 2);  // a DAT always has 450
}

TEST(Tool, ExportWritesWhatTheViewersExportWrites)
{
    std::string demo = temp_path("tool-export-src.wav"), out = temp_path("tool-export.wav");
    ASSERT_EQ(run_tool("synth -o " + demo + " --mics 40 --seconds 1").status, 0);
    ASSERT_EQ(run_tool("export " + demo + " --mic 7 --start 100 --end 300 -o " + out).status, 0);
    recording rec;
    ASSERT_EQ(load_recording(rec, demo, 0), load_status::ok);
    std::vector<int32_t> samples(200);
    fetch_channel(rec, samples.data(), 200, 7, 100);
    std::string expected = temp_path("tool-export-expected.wav");
    ASSERT_TRUE(write_channel_wav(expected.c_str(), samples.data(), 200, rec.sample_rate));
    bytes written = read_file_bytes(out);
    EXPECT_EQ(written.size(), 844u);
    EXPECT_EQ(written, read_file_bytes(expected));
    // The whole mic by default.
    ASSERT_EQ(run_tool("export " + demo + " --mic 39 -o " + out).status, 0);
    EXPECT_EQ(read_file_bytes(out).size(), 44u + 4u * 20000u);
    release_recording(rec);
}

TEST(Tool, ErrorsAreReportedWithAStatus)
{
    std::string bad = write_temp_file("tool-bad.wav", bytes(64, 'x'));
    struct row {
        std::string arguments;
        int status;
        const char* says;
    } rows[] = {
        {"info " + bad, 1, "Error loading WAV"},
        {"info /nonexistent/rec.dat", 1, "file not found"},
        {"info", 2, "usage"},
        {"export " + bad + " --mic 0 -o /tmp/x.wav", 1, "Error loading WAV"},
        {"frobnicate", 2, "unknown command"},
    };
    for (const row& r : rows) {
        tool_run run = run_tool(r.arguments);
        EXPECT_EQ(run.status, r.status) << r.arguments;
        EXPECT_NE(run.output.find(r.says), std::string::npos) << r.arguments << ": " << run.output;
    }
}

TEST(Tool, ExportRefusesRangesOutsideTheRecording)
{
    std::string demo = temp_path("tool-range.wav");
    ASSERT_EQ(run_tool("synth -o " + demo + " --mics 33 --seconds 1").status, 0);
    for (const char* range : {"--mic 33", "--mic -1", "--mic 0 --start 500 --end 400", "--mic 0 --end 20001",
                              "--mic x"})
        EXPECT_EQ(run_tool("export " + demo + " " + range + " -o /tmp/zidirir-never.wav").status, 2) << range;
}

TEST(Tool, MarksListsWhatTheViewerLoadsAndSavesAsTheViewerSaves)
{
    std::string rec = temp_path("tool-marks.wav");
    ASSERT_EQ(run_tool("synth -o " + rec + " --mics 8 --seconds 1").status, 0);
    // No marker file: nothing, and success, as the viewer loads nothing silently.
    tool_run none = run_tool("marks " + rec);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.output, "");
    // The recording's own marker file, an older-layout one: flags resolved with the sample count.
    std::string older = "2\r\n100,5,0,A\r\n300,5,0,B\r\n";
    write_temp_file("tool-marks.wav.csv", bytes(older.begin(), older.end()));
    tool_run listed = run_tool("marks " + rec);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output, "5\t100\t300\tA\n5\t300\t20000\tB\n");
    // --from another file, in memory order (unsorted), then saved sorted in the current layout.
    std::string current = "3,1\r\n50,60,3,c\r\n900,950,1,a\r\n10,20,3,b\r\n";
    std::string from = write_temp_file("tool-marks-other.csv", bytes(current.begin(), current.end()));
    std::string saved = temp_path("tool-marks-saved.csv");
    listed = run_tool("marks " + rec + " --from " + from + " --save " + saved);
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.output, "3\t50\t60\tc\n1\t900\t950\ta\n3\t10\t20\tb\n");
    bytes written = read_file_bytes(saved);
    EXPECT_EQ(std::string(written.begin(), written.end()), "3,1\r\n900,950,1,a\r\n10,20,3,b\r\n50,60,3,c\r\n");
    tool_run failed = run_tool("marks " + rec + " --from " + from + " --save /nonexistent/dir/m.csv");
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.output.find("Unable to write /nonexistent/dir/m.csv"), std::string::npos) << failed.output;
}

TEST(Tool, PlayWritesWhatTheEngineSendsForTheRange)
{
    std::string rec_path = temp_path("tool-play.wav"), out = temp_path("tool-play-out.wav");
    ASSERT_EQ(run_tool("synth -o " + rec_path + " --mics 4 --seconds 1").status, 0);
    recording rec;
    ASSERT_EQ(load_recording(rec, rec_path, 0), load_status::ok);
    struct play_case {
        std::string options;
        int32_t first, end;
        bool unity;
    } cases[] = {{"--mic 2 --start 1000 --end 4000", 1000, 4000, false},
                 {"--mic 3 --start 19000", 19000, 20000, true},
                 {"--mic 0 --start 500 --end 500", 500, 500, false}};
    for (const play_case& c : cases) {
        ASSERT_EQ(run_tool("play " + rec_path + " " + c.options + (c.unity ? " --unity" : "") + " -o " + out).status, 0)
            << c.options;
        int32_t mic = c.options[6] - '0';
        std::vector<int32_t> words(static_cast<size_t>(c.end - c.first));
        fetch_channel(rec, words.data(), c.end - c.first, mic, c.first);
        int32_t peak = 1;
        for (int32_t w : words)
            peak = std::max(peak, std::abs(w >> 16));
        const int64_t gain = c.unity ? 256 : 8388351 / peak;
        bytes written = read_file_bytes(out);
        ASSERT_EQ(written.size(), 44u + 2u * words.size()) << c.options;
        EXPECT_EQ(written[34], 16);  // bits per sample
        for (size_t i = 0; i < words.size(); ++i) {
            auto sample = static_cast<int16_t>(written[44 + 2 * i] | written[45 + 2 * i] << 8);
            ASSERT_EQ(sample, static_cast<int16_t>((int64_t{words[i]} * gain) >> 24)) << c.options << " at " << i;
        }
    }
    release_recording(rec);
    EXPECT_EQ(run_tool("play " + rec_path + " --mic 4 -o " + out).status, 2);
    EXPECT_EQ(run_tool("play " + rec_path + " --mic 0 --start 10 --end 5 -o " + out).status, 2);
}
