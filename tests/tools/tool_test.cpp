/*
 * Runs the command-line tool as a separate process through the shell. Each test checks the exit
 * status, the combined output and the files written, comparing them against the library's own
 * readers and writers. The tests cover info, synth, export, convert, play and marks, including
 * label import and export. In these tests status 0 means success, 1 a failed load, read or write,
 * and 2 a usage error or a refused argument. Several tests lower the shell's file size limit so
 * that writes fail part way, checking that an output appears whole or not at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "sources/dat_wide.h"
#include "sources/recording.h"
#include "support/flac_fixtures.h"
#include "support/riff_builder.h"

// status is the exit code, or -1 when the shell could not be started or the process did not exit
// normally.
struct tool_run {
    int status;
    std::string output;  // standard output and standard error together
};

// A shell command line (for the tool, sox, libsndfile's tools and limits set by the shell);
// standard output and standard error together.
static tool_run run_shell(const std::string& command)
{
    // popen runs the line through the shell, so the paths built into it must not need quoting. "
    // 2>&1" sends standard error into the same pipe.
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    tool_run run{-1, ""};
    // A failed popen returns status -1 with empty output.
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n;
    // Reads to end of file before pclose waits, so the child never blocks on a full pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    int status = pclose(pipe);
    // A process ended by a signal gives -1, distinct from every exit code from 0 to 255.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

static tool_run run_tool(const std::string& arguments)
{
    // ZIDIRIR_TOOL expands to the path of the tool's executable.
    return run_shell(std::string(ZIDIRIR_TOOL) + " " + arguments);
}

static std::string temp_path(const std::string& name)
{
    // Creates the file empty and returns its path, unlike temp_file_path, so the tool's output
    // replaces an existing file.
    return write_temp_file(name, {});
}

TEST(Tool, SynthMakesADemoThatInfoDescribes)
{
    std::string demo = temp_path("tool-demo.wav");
    // 2 seconds at 20000 Hz give the 40000 samples that info prints.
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
    // Mic 0 and mic 63 are the first and last of the 64 mics.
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
    // 20000 samples round up to 40 blocks, so the 20480 samples listed above mean 512 samples per
    // block. The file holds exactly 212 bytes for each of the 450 mics' 40 blocks.
    EXPECT_EQ(read_file_bytes(demo).size(), 450u * 40u * 212u);
    // A refused argument gives status 2.
    EXPECT_EQ(run_tool("synth -o " + temp_path("x.dat") + " --mics 4").status, 2);  // a DAT always has 450
}

TEST(Tool, ExportWritesWhatTheViewersExportWrites)
{
    std::string demo = temp_path("tool-export-src.wav"), out = temp_path("tool-export.wav");
    ASSERT_EQ(run_tool("synth -o " + demo + " --mics 40 --seconds 1").status, 0);
    // The range runs from 100 up to but not including 300: 200 samples, as fetched below.
    ASSERT_EQ(run_tool("export " + demo + " --mic 7 --start 100 --end 300 -o " + out).status, 0);
    recording rec;
    ASSERT_EQ(load_recording(rec, demo, 0), load_status::ok);
    std::vector<int32_t> samples(200);
    fetch_channel(rec, samples.data(), 200, 7, 100);
    std::string expected = temp_path("tool-export-expected.wav");
    // The library's writer gets the same samples, so the byte comparison shows the tool writes
    // exactly what it writes.
    ASSERT_TRUE(write_channel_wav(expected.c_str(), samples.data(), 200, rec.sample_rate));
    bytes written = read_file_bytes(out);
    // 844 bytes are a 44-byte header plus 200 samples of 4 bytes each.
    EXPECT_EQ(written.size(), 844u);
    EXPECT_EQ(written, read_file_bytes(expected));
    // The whole mic by default.
    ASSERT_EQ(run_tool("export " + demo + " --mic 39 -o " + out).status, 0);
    // The whole mic: 20000 four-byte samples after the 44-byte header.
    EXPECT_EQ(read_file_bytes(out).size(), 44u + 4u * 20000u);
    release_recording(rec);
}

TEST(Tool, ErrorsAreReportedWithAStatus)
{
    // 64 bytes of 'x' have no RIFF header, so loading fails.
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
        // Only a substring of the output is required; the failure message shows the arguments and
        // the full output.
        EXPECT_NE(run.output.find(r.says), std::string::npos) << r.arguments << ": " << run.output;
    }
}

TEST(Tool, ExportRefusesRangesOutsideTheRecording)
{
    std::string demo = temp_path("tool-range.wav");
    ASSERT_EQ(run_tool("synth -o " + demo + " --mics 33 --seconds 1").status, 0);
    // A 33-mic recording has mics 0 to 32 and 20000 samples. The cases are a mic above the range,
    // a negative mic, a start past the end, an end past the last sample, and a mic that is not a
    // number.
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
    // Each line is mic, start, end and name, tab-separated. In the older layout each mark ends
    // where the next one starts, and the last ends at the 20000-sample count: A runs 100 to 300
    // and B 300 to 20000.
    EXPECT_EQ(listed.output, "5\t100\t300\tA\n5\t300\t20000\tB\n");
    // --from another file, in memory order (unsorted), then saved sorted in the current layout.
    std::string current = "3,1\r\n50,60,3,c\r\n900,950,1,a\r\n10,20,3,b\r\n";
    std::string from = write_temp_file("tool-marks-other.csv", bytes(current.begin(), current.end()));
    std::string saved = temp_path("tool-marks-saved.csv");
    listed = run_tool("marks " + rec + " --from " + from + " --save " + saved);
    EXPECT_EQ(listed.status, 0);
    // The listing keeps the file's order.
    EXPECT_EQ(listed.output, "3\t50\t60\tc\n1\t900\t950\ta\n3\t10\t20\tb\n");
    bytes written = read_file_bytes(saved);
    // Saving sorts by mic, then by start: the mic 1 mark comes first, then the mic 3 marks at 10
    // and 50.
    EXPECT_EQ(std::string(written.begin(), written.end()), "3,1\r\n900,950,1,a\r\n10,20,3,b\r\n50,60,3,c\r\n");
    // An unwritable save path gives status 1 and names the path.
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
        // Byte 6 of the options is the digit after "--mic ", so these cases use single-digit mics
        // only.
        int32_t mic = c.options[6] - '0';
        std::vector<int32_t> words(static_cast<size_t>(c.end - c.first));
        fetch_channel(rec, words.data(), c.end - c.first, mic, c.first);
        // peak starts at 1, so an empty or silent range never divides by zero.
        int32_t peak = 1;
        for (int32_t w : words)
            peak = std::max(peak, std::abs(w >> 16));
        // With --unity the gain is 256, and (w * 256) >> 24 equals w >> 16, the word's top 16
        // bits. Otherwise the gain is scaled from the range's own peak, so quiet ranges are
        // raised.
        const int64_t gain = c.unity ? 256 : 8388351 / peak;
        bytes written = read_file_bytes(out);
        ASSERT_EQ(written.size(), 44u + 2u * words.size()) << c.options;
        // Byte 34 of the 44-byte canonical header is the bits-per-sample field.
        EXPECT_EQ(written[34], 16);  // bits per sample
        for (size_t i = 0; i < words.size(); ++i) {
            auto sample = static_cast<int16_t>(written[44 + 2 * i] | written[45 + 2 * i] << 8);
            ASSERT_EQ(sample, static_cast<int16_t>((int64_t{words[i]} * gain) >> 24)) << c.options << " at " << i;
        }
    }
    release_recording(rec);
    // The 4-mic recording has mics 0 to 3.
    EXPECT_EQ(run_tool("play " + rec_path + " --mic 4 -o " + out).status, 2);
    // A start after its end is refused with status 2.
    EXPECT_EQ(run_tool("play " + rec_path + " --mic 0 --start 10 --end 5 -o " + out).status, 2);
}


TEST(Tool, InfoNamesWhatSetsAWavHeaderApartAndConvertKeepsItsSamples)
{
    // Extensible 32-bit float in RF64 with a speaker mask, samples of a 24-bit range (exact in floats).
    const int channels = 8, frames = 5000;
    std::vector<double> values;
    std::vector<int32_t> words;
    uint32_t seed = 5;
    for (int i = 0; i < channels * frames; i++) {
        seed = seed * 1664525u + 1013904223u;
        // Clearing the low byte leaves 24 significant bits, so w / 2^31 from ldexp is exact in a
        // 32-bit float and convert can recover w.
        words.push_back(static_cast<int32_t>(seed & 0xFFFFFF00u));
        values.push_back(std::ldexp(static_cast<double>(words.back()), -31));
    }
    const bytes data = float_samples(values, 32);
    const std::string float_wav = write_temp_file(
        "tool-kinds-float.wav",
        riff_file({ds64_chunk(0, data.size(), frames),
                   riff_chunk("fmt ", fmt_extensible_payload(3, channels, 20000, 32, 32, 0x63F)),
                   riff_chunk("data", data, 0xFFFFFFFF)},
                  "RF64"));
    const std::string common = "format: wav\nchannels: 8\nsample_rate: 20000\n";
    const std::string length = "num_samples: 5000\nduration_s: 0.250000\n";
    tool_run info = run_tool("info " + float_wav);
    EXPECT_EQ(info.status, 0);
    // The sample_format, container and channel_mask lines appear only for headers that differ from
    // plain PCM RIFF. The mask is printed as 8 hex digits.
    EXPECT_EQ(info.output, common + "bits_per_sample: 32\n" + length +
                               "sample_format: float32\ncontainer: rf64\nchannel_mask: 0x0000063f\n");
    // sox writes 24-bit PCM of more than two channels as extensible.
    const std::string sox24 = temp_path("tool-kinds-24.wav");
    ASSERT_EQ(run_shell("sox " + float_wav + " -b 24 " + sox24).status, 0);
    info = run_tool("info " + sox24);
    EXPECT_EQ(info.status, 0);
    // No sample_format or container line appears, but the mask survives sox's conversion.
    EXPECT_EQ(info.output, common + "bits_per_sample: 24\n" + length + "channel_mask: 0x0000063f\n");

    // convert writes the float file's words as 32-bit PCM: every sample survives.
    const std::string back = temp_path("tool-kinds-back.wav");
    ASSERT_EQ(run_tool("convert " + float_wav + " -o " + back).status, 0);
    recording converted;
    ASSERT_EQ(load_recording(converted, back, 0), load_status::ok);
    EXPECT_EQ(converted.bits_per_sample, 32);
    EXPECT_EQ(converted.wav.encoding, wav_encoding::pcm);
    EXPECT_EQ(converted.num_samples, frames);
    // Every frame of the first and last of the 8 mics must match the original words exactly.
    for (int mic : {0, 7}) {
        std::vector<int32_t> got(frames);
        fetch_channel(converted, got.data(), frames, mic, 0);
        for (int f = 0; f < frames; f++)
            ASSERT_EQ(got[f], words[static_cast<size_t>(f) * channels + mic]) << mic << " " << f;
    }
    release_recording(converted);
}

TEST(Tool, SynthAndConvertStopAtTheFirstFailedWriteAndLeaveNoPartialFile)
{
    // The shell's file size limit makes every write past 64 KiB fail (with the signal ignored,
    // a write fails instead of ending the process). Ten minutes of 449 mics would take minutes to
    // render: the run only ends quickly if it stops at the first failure.
    const std::string limited = "trap '' XFSZ; ulimit -f 64; exec " + std::string(ZIDIRIR_TOOL) + " ";
    const std::string big = temp_file_path("tool-full-synth.wav");
    tool_run synth = run_shell(limited + "synth --seconds 600 --mics 449 -o " + big);
    EXPECT_EQ(synth.status, 1);
    // A disk with less room than the 10.8 GB refuses it before writing ("cannot create"), a
    // roomy one at the limit ("could not write"): either way it names the file and leaves none.
    EXPECT_TRUE(synth.output.find("could not write " + big) != std::string::npos ||
                synth.output.find("cannot create " + big) != std::string::npos)
        << synth.output;
    // Neither the final file nor its ".partial" working file may remain.
    EXPECT_FALSE(std::filesystem::exists(big));
    EXPECT_FALSE(std::filesystem::exists(big + ".partial"));

    const std::string source = temp_path("tool-full-source.wav");
    ASSERT_EQ(run_tool("synth -o " + source + " --mics 64 --seconds 1").status, 0);
    // Both output formats are checked under the same limit.
    for (const char* ending : {".wav", ".dat"}) {
        const std::string out = temp_file_path(std::string("tool-full-convert") + ending);
        tool_run convert = run_shell(limited + "convert " + source + " -o " + out);
        EXPECT_EQ(convert.status, 1) << ending;
        EXPECT_NE(convert.output.find("could not write " + out), std::string::npos) << convert.output;
        EXPECT_FALSE(std::filesystem::exists(out)) << ending;
    }
}

TEST(Tool, InfoCountsTheLostFrameOfAFlacCutShort)
{
    flac_encode_config config;
    config.channels = 2;
    config.rate = 20000;
    config.block_size = 4096;
    std::vector<uint8_t> stream = flac_encode(config, flac_music(20000, 2, 16, 5));
    stream.resize(stream.size() - 2);  // a recorder stopped before the last CRC
    const std::string path = write_temp_file("tool-cut.flac", stream);
    tool_run info = run_tool("info " + path);
    EXPECT_EQ(info.status, 0);
    // 20000 samples fill four 4096-sample blocks, which gives the 16384 listed. The fifth frame,
    // whose CRC was cut off, is dropped and counted as damaged.
    EXPECT_EQ(info.output, "format: flac\nchannels: 2\nsample_rate: 20000\nbits_per_sample: 16\nnum_samples: 16384\n"
                           "duration_s: 0.819200\ndamaged_frames: 1\n");
}

TEST(Tool, MarksGoToAndComeFromAudacityAndRaven)
{
    const std::string rec = temp_path("tool-labels.wav");
    ASSERT_EQ(run_tool("synth -o " + rec + " --mics 8 --seconds 1").status, 0);
    // Code page 437 names: 0x81 is u-umlaut, 0xE1 sharp s, 0x82 e-acute. One mark is backwards.
    const std::string marks = "4,1\r\n100,300,5,Gr\x81\xE1" "e\r\n20000,19990,2,end\r\n0,0,5,\r\n40,60,2,caf\x82\r\n";
    write_temp_file("tool-labels.wav.csv", bytes(marks.begin(), marks.end()));
    const std::string audacity = temp_path("tool-labels-audacity.txt"), raven = temp_path("tool-labels-raven.txt");
    const std::string mic5 = temp_path("tool-labels-mic5.txt");
    ASSERT_EQ(run_tool("marks " + rec + " --to audacity -o " + audacity).status, 0);
    ASSERT_EQ(run_tool("marks " + rec + " --to raven -o " + raven).status, 0);
    ASSERT_EQ(run_tool("marks " + rec + " --to audacity --mic 5 -o " + mic5).status, 0);
    auto text = [](const std::string& path) {
        bytes b = read_file_bytes(path);
        return std::string(b.begin(), b.end());
    };
    // By time, in seconds at the recording's 20000 Hz, UTF-8 names.
    EXPECT_EQ(text(audacity), "0.000000\t0.000000\tmic 5: \n"
                              "0.002000\t0.003000\tmic 2: caf\xC3\xA9\n"
                              "0.005000\t0.015000\tmic 5: Gr\xC3\xBC\xC3\x9F" "e\n"
                              "0.999500\t1.000000\tmic 2: end\n");
    // --mic 5 keeps only mic 5's marks and drops the mic prefix.
    EXPECT_EQ(text(mic5), "0.000000\t0.000000\t\n0.005000\t0.015000\tGr\xC3\xBC\xC3\x9F" "e\n");
    // Raven's Channel is the mic plus one, so mic 5 is 6 and mic 2 is 3. Selections are numbered
    // from 1 in time order.
    EXPECT_EQ(text(raven), "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tAnnotation\n"
                           "1\tWaveform 1\t6\t0.000000\t0.000000\t\n"
                           "2\tWaveform 1\t3\t0.002000\t0.003000\tcaf\xC3\xA9\n"
                           "3\tWaveform 1\t6\t0.005000\t0.015000\tGr\xC3\xBC\xC3\x9F" "e\n"
                           "4\tWaveform 1\t3\t0.999500\t1.000000\tend\n");

    // Back again: the same marks (the backwards one now in order), saved as the viewer saves.
    const std::string saved = temp_path("tool-labels-saved.csv");
    tool_run back = run_tool("marks " + rec + " --from-raven " + raven + " --save " + saved);
    EXPECT_EQ(back.status, 0);
    // Read back from Raven, the marks are saved sorted by mic, then start, as in the older-layout
    // test.
    EXPECT_EQ(text(saved), "4,1\r\n40,60,2,caf\x82\r\n19990,20000,2,end\r\n0,0,5,\r\n100,300,5,Gr\x81\xE1" "e\r\n");
    back = run_tool("marks " + rec + " --from-audacity " + mic5 + " --mic 3");
    EXPECT_EQ(back.status, 0);
    // The imported marks all go to the given mic, and the times convert back to samples: 0.005 s
    // becomes 100.
    EXPECT_EQ(back.output, "3\t0\t0\t\n3\t100\t300\tGr\x81\xE1" "e\n");
}

TEST(Tool, MarksReadOtherProgramsLabelFilesAsTheyAreWritten)
{
    const std::string rec = temp_path("tool-foreign.wav");
    ASSERT_EQ(run_tool("synth -o " + rec + " --mics 8 --seconds 1").status, 0);
    // As Audacity writes it on Windows: a byte-order mark, CR LF, a frequency line under a label.
    // Times round to the nearest sample (1/20000 s); a name loses its commas and is cut to 29
    // characters; characters code page 437 lacks become '?'; a label's own tabs stay in it.
    const std::string audacity =
        "\xEF\xBB\xBF" "0.0000249\t0.0000251\tA, B\r\n"
        "\\\t100.0\t8000.0\r\n"
        "0.5\t0.25\tthirty characters long is this\r\n"
        "1e-3\t2E-3\tsnow \xE2\x9D\x84 \xCE\xB1\x01\r\n"
        "0.1\t0.2\ttab\tin it\r\n"
        "\r\n";
    const std::string path = write_temp_file("tool-foreign-audacity.txt", bytes(audacity.begin(), audacity.end()));
    tool_run read = run_tool("marks " + rec + " --from-audacity " + path + " --mic 7");
    EXPECT_EQ(read.status, 0);
    // 0.0000249 s is 0.498 samples and rounds to 0, while 0.0000251 s is 0.502 and rounds to 1.
    // The frequency line and the empty last line produce no marks. The reversed 0.5 to 0.25
    // becomes 5000 to 10000. 1e-3 and 2E-3 give 20 and 40. The marks are listed in file order.
    EXPECT_EQ(read.output, "7\t0\t1\tA B\n"
                           "7\t5000\t10000\tthirty characters long is thi\n"
                           "7\t20\t40\tsnow ? \xE0\n"
                           "7\t2000\t4000\ttabin it\n");
    // A selection table with more columns, each selection listed for two views.
    const std::string raven_text =
        "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tLow Freq (Hz)\tHigh Freq (Hz)\tAnnotation\n"
        "1\tWaveform 1\t3\t0.10\t0.20\t0\t10000\tBird\n"
        "1\tSpectrogram 1\t3\t0.10\t0.20\t0\t10000\tBird\n"
        "2\tWaveform 1\t8\t0.3\t0.4\t0\t10000\t\n"
        "2\tSpectrogram 1\t8\t0.3\t0.4\t0\t10000\t\n";
    const std::string raven = write_temp_file("tool-foreign-raven.txt", bytes(raven_text.begin(), raven_text.end()));
    read = run_tool("marks " + rec + " --from-raven " + raven);
    EXPECT_EQ(read.status, 0);
    // A selection listed for two views yields one mark. Channels 3 and 8 become mics 2 and 7, and
    // 0.10 s becomes sample 2000.
    EXPECT_EQ(read.output, "2\t2000\t4000\tBird\n7\t6000\t8000\t\n");
}

TEST(Tool, MarksImportsRefuseWhatTheyCannotReadAndChangeNothing)
{
    const std::string rec = temp_path("tool-refuse.wav");
    ASSERT_EQ(run_tool("synth -o " + rec + " --mics 8 --seconds 1").status, 0);
    auto file = [](const std::string& name, const std::string& content) {
        return write_temp_file(name, bytes(content.begin(), content.end()));
    };
    const std::string good = file("tool-refuse-good.txt", "0.1\t0.2\tok\n");
    const std::string saved = temp_file_path("tool-refuse-saved.csv");  // not created
    struct row {
        std::string arguments;
        int status;
        const char* says;
    } rows[] = {
        {"--from-audacity " + file("tool-refuse-a.txt", "0.1\t0.2\tok\nnot a time\t0.3\tx\n") + " --mic 1", 1, ":2: not a label"},
        {"--from-audacity " + file("tool-refuse-b.txt", "0.1\tnan\tx\n") + " --mic 1", 1, ":1: not a label"},
        {"--from-audacity " + file("tool-refuse-c.txt", "0.1\n") + " --mic 1", 1, ":1: not a label"},
        {"--from-audacity /nonexistent/labels.txt --mic 1", 1, "cannot read /nonexistent/labels.txt"},
        {"--from-raven " + file("tool-refuse-d.txt", "Begin Time (s)\tEnd Time (s)\n0.1\t0.2\n"), 1, ":1: not a selection table"},
        {"--from-raven " + file("tool-refuse-e.txt", "Channel\tBegin Time (s)\tEnd Time (s)\n9\t0.1\t0.2\n"), 1,
         ":2: channel 9 is not one of the recording's 1 .. 8"},
        {"--from-raven " + file("tool-refuse-f.txt", "Channel\tBegin Time (s)\tEnd Time (s)\n1\t0.1\n"), 1,
         ":2: fewer columns than the header"},
        {"--from-audacity " + good, 2, "usage"},
        {"--from-audacity " + good + " --mic 8", 2, "--mic must be 0 .. 7"},
        {"--to audacity", 2, "usage"},
        {"--to praat -o /tmp/x.txt", 2, "usage"},
        {"--from-raven " + good + " --from-audacity " + good + " --mic 1", 2, "usage"},
        {"--to audacity -o /nonexistent/dir/l.txt", 1, "cannot create /nonexistent/dir/l.txt"},
    };
    for (const row& r : rows) {
        // --save where the command takes it, so a refused import is seen to write nothing.
        const bool export_row = r.arguments.find("--to ") != std::string::npos;
        // Export rows are not given --save. For every other row, the save file must still be
        // absent afterwards.
        tool_run run = run_tool("marks " + rec + " " + r.arguments + (export_row ? "" : " --save " + saved));
        EXPECT_EQ(run.status, r.status) << r.arguments;
        EXPECT_NE(run.output.find(r.says), std::string::npos) << r.arguments << ": " << run.output;
        EXPECT_FALSE(std::filesystem::exists(saved)) << r.arguments;
    }
}

TEST(Tool, AFileIsReplacedOnlyWhenItsNewContentIsComplete)
{
    const std::string source = temp_path("tool-keep-source.wav");
    ASSERT_EQ(run_tool("synth -o " + source + " --mics 8 --seconds 1").status, 0);
    // The old content must survive a failed write and be replaced only by a complete new file.
    const bytes old_bytes(1000, 0x5A);
    // Every output below is larger than 16 KiB, so under this limit its writing fails part way
    // (the signal ignored, so the write fails instead of ending the process).
    const std::string limited = "trap '' XFSZ; ulimit -f 16; exec " + std::string(ZIDIRIR_TOOL) + " ";
    struct row {
        std::string arguments;  // -o follows
        std::string target;
    } rows[] = {
        {"export " + source + " --mic 3", temp_file_path("tool-keep-export.wav")},
        {"play " + source + " --mic 3", temp_file_path("tool-keep-play.wav")},
        {"convert " + source, temp_file_path("tool-keep-convert.wav")},
        {"convert " + source, temp_file_path("tool-keep-convert.dat")},
        {"synth --seconds 1", temp_file_path("tool-keep-synth.wav")},
        {"synth --seconds 1", temp_file_path("tool-keep-synth.dat")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.arguments + " -o " + r.target);
        // The target starts with the 1000 old bytes each time.
        write_temp_file(std::filesystem::path(r.target).filename().string(), old_bytes);
        tool_run failed = run_shell(limited + r.arguments + " -o " + r.target);
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.output.find("could not write " + r.target), std::string::npos) << failed.output;
        // The failed run must leave the old file intact and must not leave a ".partial" file.
        EXPECT_TRUE(read_file_bytes(r.target) == old_bytes);
        EXPECT_FALSE(std::filesystem::exists(r.target + ".partial"));

        // Without the limit the same command succeeds and replaces the old content.
        tool_run written = run_tool(r.arguments + " -o " + r.target);
        EXPECT_EQ(written.status, 0) << written.output;
        EXPECT_GT(read_file_bytes(r.target).size(), 16u * 1024u);
        EXPECT_FALSE(std::filesystem::exists(r.target + ".partial"));
    }

    // Refused before anything is written: a range outside the recording, a missing folder.
    const std::string kept = write_temp_file("tool-keep-range.wav", old_bytes);
    // The end is past the 20000 samples, so the command is refused with status 2 and the old file
    // is untouched.
    EXPECT_EQ(run_tool("export " + source + " --mic 3 --start 100 --end 20001 -o " + kept).status, 2);
    EXPECT_TRUE(read_file_bytes(kept) == old_bytes);
    const std::string nowhere = temp_file_path("tool-keep-gone") + "/x.wav";
    // A missing folder fails at creation with status 1 and names the path.
    tool_run gone = run_tool("export " + source + " --mic 3 -o " + nowhere);
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.output.find("cannot create " + nowhere), std::string::npos) << gone.output;

    // A recording converted onto its own name is read whole before it is replaced.
    const std::string copy = temp_file_path("tool-keep-self.wav"), other = temp_file_path("tool-keep-other.wav");
    std::filesystem::copy_file(source, copy);
    ASSERT_EQ(run_tool("convert " + source + " -o " + other).status, 0);
    ASSERT_EQ(run_tool("convert " + copy + " -o " + copy).status, 0);
    // Converting a file onto its own name must give the same bytes as converting an identical copy
    // to a separate name.
    EXPECT_TRUE(read_file_bytes(copy) == read_file_bytes(other));
}
