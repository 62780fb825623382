/*
 * Checks readers and writers for two tab-separated label formats against marks counted in samples:
 * a headed table with Channel, Begin Time and End Time columns, and plain start, end and name
 * lines. Each reader turns seconds into samples at a given rate and fills a vector of marks, or
 * reports the line it refused and leaves the vector alone. The writers are checked by their exact
 * text and by reading their output back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sources/label_files.h"
#include "support/mark_checks.h"
#include "support/riff_builder.h"

// The rate defaults to 20000 Hz, so "3\t4" reads as samples 60000 and 80000. The Raven reader gets
// 8, which a refusal below shows as the channel range 1 .. 8; the Audacity reader gets 3, the mic
// every expected Audacity mark carries.
static bool parse(bool raven, const std::string& text, std::vector<mark>& out, label_files_error& error,
                  int32_t rate_hz = 20000)
{
    // Passing text.size() rather than stopping at a terminator lets the refusal row with an
    // embedded NUL reach the reader whole.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    return raven ? label_files_parse_raven(bytes, text.size(), rate_hz, 8, out, error)
                 : label_files_parse_audacity(bytes, text.size(), rate_hz, 3, out, error);
}

TEST(LabelFiles, AudacityNumbersAsPeopleAndProgramsWriteThem)
{
    // Times round to the nearest sample and are put in order. " +0.25 \t 1e-1" gives 5000 then
    // 2000 and is kept as 2000 .. 5000, and 0.00002 s is 0.4 samples, which reads as 0. The last
    // row's name keeps the é as one byte, followed by 28 of the a's.
    struct row {
        std::string text;
        std::vector<want_mark> marks;
    } rows[] = {
        {"", {}},
        {"\xEF\xBB\xBF", {}},
        {"\\\t10\t20\n\n", {}},
        {"3\t4", {{60000, 80000, 3, ""}}},                               // no text, no line end
        {" +0.25 \t 1e-1\tx\n", {{2000, 5000, 3, "x"}}},                 // spaces, a sign, an exponent
        {"1e12\t-1e12\tfar\r\n", {{-2147483647 - 1, 2147483647, 3, "far"}}},  // saturated, turned round
        {"0.00002\t0.00008\t\n", {{0, 2, 3, ""}}},                       // 0.4 and 1.6 samples
        {"1\t2\t\xFF\xFE\n", {{20000, 40000, 3, "??"}}},                 // malformed UTF-8
        // Dropped commas before a character astride byte 32 of the text, then more than fit.
        {"1\t2\t" + std::string(31, ',') + "\xC3\xA9" + std::string(40, 'a'), {{20000, 40000, 3, "\x82" + std::string(28, 'a')}}},
    };
    for (const row& r : rows) {
        std::vector<mark> out;
        label_files_error error;
        EXPECT_TRUE(parse(false, r.text, out, error)) << r.text << ": " << error.what;
        expect_marks(out, r.marks, r.text);
    }
}

TEST(LabelFiles, RavenColumnsLeftOutReadAsEmpty)
{
    // No Annotation column: unnamed marks. A Selection field left out reads as empty, so the
    // second such line is the same selection again; without a Selection column every line counts.
    const std::string without_selection_field = "Channel\tBegin Time (s)\tEnd Time (s)\tSelection\tAnnotation\n"
                                                "1\t0\t1\n2\t1\t2\n3\t2\t3\t7\tseven\n";
    const std::string without_selection_column = "Channel\tBegin Time (s)\tEnd Time (s)\n +8 \t0\t1\n8\t0\t1\n";
    std::vector<mark> out;
    label_files_error error;
    // Channel n becomes mic n - 1, so channel 3 gives mic 2. The second line, again without a
    // Selection field, adds no mark.
    ASSERT_TRUE(parse(true, without_selection_field, out, error)) << error.what;
    expect_marks(out, {{0, 20000, 0, ""}, {40000, 60000, 2, "seven"}}, "selection field left out");
    // out still holds the first table's marks, yet only the second table's two are expected, so a
    // successful read replaces the vector's contents.
    ASSERT_TRUE(parse(true, without_selection_column, out, error)) << error.what;
    expect_marks(out, {{0, 20000, 7, ""}, {0, 20000, 7, ""}}, "no selection column");
}

TEST(LabelFiles, RefusalsNameTheLineAndLeaveTheMarksAlone)
{
    struct row {
        bool raven;
        std::string text;
        size_t line;
        const char* says;
    } rows[] = {
        {false, "0.1\t0.2\n\n\\freq\n0.3\n", 4, "not a label"},
        {false, std::string("0.1\0\t0.2\n", 9), 1, "not a label"},  // a NUL is not the end of a number
        {false, "0x10\t0x20\n", 1, "not a label"},
        {false, "inf\t1\n", 1, "not a label"},
        {false, "1,5\t2\n", 1, "not a label"},  // the decimal point is a point whatever the locale
        {true, "", 1, "not a selection table"},
        {true, "Channel\tBegin Time (s)\n1\t0\n", 1, "not a selection table"},
        {true, "Channel\tBegin Time (s)\tEnd Time (s)\n1\t0\t1\n\n0\t0\t1\n", 4, "channel 0 is not one of the recording's 1 .. 8"},
        {true, "Channel\tBegin Time (s)\tEnd Time (s)\n99999999999999999999\t0\t1\n", 2, "not a selection"},
        {true, "Channel\tBegin Time (s)\tEnd Time (s)\n1.0\t0\t1\n", 2, "not a selection"},
        {true, "Channel\tAnnotation\tBegin Time (s)\tEnd Time (s)\n1\tx\t0\n", 2, "fewer columns than the header"},
    };
    for (const row& r : rows) {
        // A refusal must leave this one mark in out unchanged.
        std::vector<mark> out = {make_mark(1, 2, 5, "kept")};
        label_files_error error;
        EXPECT_FALSE(parse(r.raven, r.text, out, error)) << r.text;
        EXPECT_EQ(error.line, r.line) << r.text;
        EXPECT_NE(error.what.find(r.says), std::string::npos) << r.text << ": " << error.what;
        expect_marks(out, {{1, 2, 5, "kept"}}, r.text);
    }
}

TEST(LabelFiles, TimesAreWrittenPreciselyEnoughToReadBackTheSameSamples)
{
    // Six decimals while they place a time within an eighth of a sample, more above 250 kHz.
    struct row {
        int32_t rate_hz;
        const char* line;
    } rows[] = {
        {20000, "0.000050\t1.000000\t\n"},
        {250000, "0.000004\t0.080000\t\n"},
        {250001, "0.0000040\t0.0799997\t\n"},
        {2147483647, "0.0000000005\t0.0000093132\t\n"},
    };
    // One mark from sample 1 to sample 20000, which at 20000 Hz is 0.00005 s to 1 s. At 250001 Hz
    // one sample is about 0.0000039999 s, which needs the seventh decimal. false leaves out the
    // "mic n: " prefix that true adds in the next test.
    const mark one[] = {make_mark(1, 20000, 3, "")};
    for (const row& r : rows)
        EXPECT_EQ(label_files_audacity_text(one, 1, r.rate_hz, false), r.line) << r.rate_hz;

    // Every sample read back, at rates where a time in seconds is far from a whole sample count.
    const std::vector<int32_t> samples = {0, 1, -1, 7, 999999, -2147483647 - 1, 2147483647, 2147483646, 123456789};
    // At each rate, zero-length marks at every listed sample are written as a Raven table and read
    // back. Mic 3 is written as channel 4, inside the reader's 1 .. 8.
    for (int32_t rate_hz : {1, 3, 7, 44100, 96000, 250000, 384000, 999999, 1000003, 99999999, 2147483647}) {
        std::vector<mark> marks;
        for (int32_t s : samples)
            marks.push_back(make_mark(s, s, 3, "x"));
        std::vector<mark> back;
        label_files_error error;
        const std::string raven = label_files_raven_text(marks.data(), marks.size(), rate_hz);
        ASSERT_TRUE(parse(true, raven, back, error, rate_hz)) << error.what;
        for (size_t i = 0; i < marks.size(); ++i)
            EXPECT_EQ(back[i].start, marks[i].start) << rate_hz << " Hz: " << raven;
    }
}

TEST(LabelFiles, WrittenInTimeOrderWithNamesAsUtf8)
{
    std::vector<mark> marks = {make_mark(300, 100, 5, "Gr\x81\xE1" "e"), make_mark(40, 60, 2, "caf\x82"),
                               make_mark(40, 50, 2, "b"), make_mark(40, 50, 1, "a"), make_mark(40, 50, 2, "c")};
    // The expected order is by time, with marks of equal times ordered by mic; 300 .. 100 comes
    // out as 100 .. 300. The name bytes 0x82, 0x81 and 0xE1 are written as é, ü and ß in UTF-8.
    label_files_sort(marks.data(), marks.size());
    EXPECT_EQ(label_files_audacity_text(marks.data(), marks.size(), 20000, true),
              "0.002000\t0.002500\tmic 1: a\n"
              "0.002000\t0.002500\tmic 2: b\n"
              "0.002000\t0.002500\tmic 2: c\n"
              "0.002000\t0.003000\tmic 2: caf\xC3\xA9\n"
              "0.005000\t0.015000\tmic 5: Gr\xC3\xBC\xC3\x9F" "e\n");
    // Only the first two sorted marks are written; selections count from 1 and mic n is written as
    // channel n + 1.
    EXPECT_EQ(label_files_raven_text(marks.data(), 2, 20000),
              "Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\tAnnotation\n"
              "1\tWaveform 1\t2\t0.002000\t0.002500\ta\n"
              "2\tWaveform 1\t3\t0.002000\t0.002500\tb\n");
}

TEST(LabelFiles, ReadTakesOnlyARegularFileWhole)
{
    const std::string text = "0.1\t0.2\tx\n";
    const std::string path = write_temp_file("label-files-read.txt", bytes(text.begin(), text.end()));
    std::vector<uint8_t> got;
    label_files_error error;
    ASSERT_TRUE(label_files_read(path, got, error)) << error.what;
    EXPECT_EQ(std::string(got.begin(), got.end()), text);
    // A folder gets its own message and a missing file gets the system's; got keeps the first
    // read's bytes through both failures.
    EXPECT_FALSE(label_files_read(std::filesystem::temp_directory_path().string(), got, error));
    EXPECT_EQ(error.what, "a folder, not a file");
    EXPECT_FALSE(label_files_read(temp_file_path("label-files-missing.txt"), got, error));
    EXPECT_EQ(error.what, "No such file or directory");
    EXPECT_EQ(std::string(got.begin(), got.end()), text);
}
