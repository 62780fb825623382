/*
 * Checks the marker-file reader, sort, writer, saver and loader. The reader takes a header line
 * and then comma-separated mark lines in two layouts. A "count,1" header is followed by start,
 * end, mic and name. An older "count" or "count,0" header is followed by start, mic, a flag and
 * name, and each mark's end is the next line's start. save_marker_file sorts by mic, start and end
 * in place, writes through a ".saving" file beside the target, and must leave the old file as it
 * was when it fails; load_marker_file fills the same contents the parser does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sources/marker_file.h"
#include "support/mark_checks.h"
#include "support/riff_builder.h"

// num_samples, 1000 by default, is where the last mark of the older layout ends.
static marker_file_contents parse_text(const std::string& text, int32_t num_samples = 1000)
{
    marker_file_contents out;
    marker_file_parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), num_samples, out);
    return out;
}

// One line of the current layout, field by field: where each field starts is where the
// previous one ended plus one character, never past the line's end.
TEST(MarkerFileRead, FieldsOfOneLine)
{
    // Fields read as integers with C base prefixes, so "0x10" is 16 and "010" is 8. Too-large
    // values saturate at the int32 limits, while the mic keeps only its low 16 bits: 70000 becomes
    // 4464 and 65535 becomes -1. Absent fields read as 0 or an empty name, and the name may hold
    // commas but is cut to 29 bytes. In "0x,5,1,n" the second field starts at the comma after the
    // x and reads nothing, so the mic comes from "5".
    struct row {
        std::string line;
        want_mark want;
    } rows[] = {
        {"100,200,5,Bird", {100, 200, 5, "Bird"}},
        {"  +7, -8,0x10,hex", {7, -8, 16, "hex"}},
        {"010,0X1f,-1", {8, 31, -1, ""}},
        {"0x,5,1,n", {0, 0, 5, "1,n"}},  // "0x" without a hex digit is the octal 0, ending at the x
        {"08,9,1,n", {0, 0, 9, "1,n"}},  // 8 is no octal digit
        {"x,1,2,n", {0, 0, 1, "2,n"}},   // no digits: the field ends where it began
        {"-,1,2,n", {0, 0, 1, "2,n"}},   // a sign alone is no number
        {"2147483647,-2147483648,-32768,n", {INT32_MAX, INT32_MIN, -32768, "n"}},
        {"99999999999,-99999999999,70000,n", {INT32_MAX, INT32_MIN, static_cast<int16_t>(70000), "n"}},
        {"0xFFFFFFFFFFFFFFFFFFFF,1,65535,n", {INT32_MAX, 1, -1, "n"}},
        {"5", {5, 0, 0, ""}},
        {"5,6", {5, 6, 0, ""}},
        {"5,6,7,", {5, 6, 7, ""}},
        {"abc", {0, 0, 0, ""}},
        {"1,2,3,a,b, c ", {1, 2, 3, "a,b, c "}},
        {"1,2,3,\xe9t\xe9\xff", {1, 2, 3, "\xe9t\xe9\xff"}},
        {"1,2,3,abcdefghijklmnopqrstuvwxyz0123456789ABCD", {1, 2, 3, "abcdefghijklmnopqrstuvwxyz012"}},
    };
    for (const row& r : rows) {
        // Header "1,1" announces one mark in the current layout.
        marker_file_contents got = parse_text("1,1\r\n" + r.line + "\r\n");
        EXPECT_EQ(got.header_count, 1) << r.line;
        expect_marks(got.marks, {r.want}, r.line);
    }
}

TEST(MarkerFileRead, LinesOfTheCurrentLayout)
{
    const std::string long_rest(294, 'n');  // with "1,2,3," a line of 300 characters
    const std::string name29(29, 'n');
    // The header count is reported as written, but only that many lines are read, and never more
    // than are present. A count of 1 ignores the second line, and 2000000000 still yields just the
    // one mark there. Lines of 255, 256 and 300 characters keep a 29-byte name, and the line after
    // them still reads whole.
    struct row {
        const char* label;
        std::string text;
        int32_t header_count;
        std::vector<want_mark> want;
    } rows[] = {
        {"CR LF",
         "3,1\r\n100,200,5,Bird\r\n300,400,5,\r\n0,10,-1,x\r\n",
         3,
         {{100, 200, 5, "Bird"}, {300, 400, 5, ""}, {0, 10, -1, "x"}}},
        {"hand edited: LF only, a blank line, no final line end",
         "3,1\n  +7,-8,0x10,hex\n\n010,9,2\n9,9,9,last",
         3,
         {{7, -8, 16, "hex"}, {8, 9, 2, ""}, {9, 9, 9, "last"}}},
        {"CR only", "2,1\r1,2,3,a\r4,5,6,b\r", 2, {{1, 2, 3, "a"}, {4, 5, 6, "b"}}},
        // CR LF then a blank CR LF: the third character is the line's first whatever it is, and
        // the LF it took reads as a leading blank.
        {"blank CR LF line", "2,1\r\n1,2,3,a\r\n\r\n4,5,6,b\r\n", 2, {{1, 2, 3, "a"}, {4, 5, 6, "b"}}},
        {"count above the lines present", "2000000000,1\r\n1,2,3,a\r\n", 2000000000, {{1, 2, 3, "a"}}},
        {"count below the lines present", "1,1\r\n1,2,3,a\r\n4,5,6,b\r\n", 1, {{1, 2, 3, "a"}}},
        {"300-character line", "2,1\r\n1,2,3," + long_rest + "\r\n4,5,6,b\r\n", 2, {{1, 2, 3, name29}, {4, 5, 6, "b"}}},
        {"300-character line, LF only", "2,1\n1,2,3," + long_rest + "\n4,5,6,b\n", 2, {{1, 2, 3, name29}, {4, 5, 6, "b"}}},
        {"255-character line", "2,1\r\n1,2,3," + long_rest.substr(0, 249) + "\r\n4,5,6,b\r\n", 2,
         {{1, 2, 3, name29}, {4, 5, 6, "b"}}},
        {"256-character line", "2,1\r\n1,2,3," + long_rest.substr(0, 250) + "\r\n4,5,6,b\r\n", 2,
         {{1, 2, 3, name29}, {4, 5, 6, "b"}}},
        // A NUL read as a line's first character ends the line there: its fields are empty.
        {"NUL first", "2,1\r\n1,2,3,a\r\n\r" + std::string(1, '\0') + "4,5,6,b\r\n", 2, {{1, 2, 3, "a"}, {0, 0, 0, ""}}},
        {"header only", "3,1\r\n", 3, {}},
        {"header without line end", "3,1", 3, {}},
        {"empty file", "", 0, {}},
        {"saturated count", "99999999999,1\r\n1,2,3,a\r\n", INT32_MAX, {{1, 2, 3, "a"}}},
    };
    for (const row& r : rows) {
        marker_file_contents got = parse_text(r.text);
        EXPECT_EQ(got.header_count, r.header_count) << r.label;
        expect_marks(got.marks, r.want, r.label);
    }
}

TEST(MarkerFileRead, OlderLayout)
{
    const std::string name40(40, 'q');
    // The last mark runs to num_samples, 1000 here. Flag 1 with a name gives a point mark that
    // ends where it starts, while flag 1 without a name drops the line. A file cut after "300"
    // still gives a mark at 300 with mic 0 and no name.
    struct row {
        const char* label;
        std::string text;
        int32_t header_count;
        std::vector<want_mark> want;
    } rows[] = {
        {"runs to the next start, the last to the end",
         "2\r\n100,5,0,A\r\n300,5,0,B\r\n",
         2,
         {{100, 300, 5, "A"}, {300, 1000, 5, "B"}}},
        {"LF only", "2\n100,5,0,A\n300,5,0,B\n", 2, {{100, 300, 5, "A"}, {300, 1000, 5, "B"}}},
        {"header N,0", "2,0\r\n100,5,0,A\r\n300,5,0,B\r\n", 2, {{100, 300, 5, "A"}, {300, 1000, 5, "B"}}},
        {"flagged and named: a point label", "2\r\n100,5,1,A\r\n300,5,0,B\r\n", 2, {{100, 100, 5, "A"}, {300, 1000, 5, "B"}}},
        // The first mark still runs to the removed mark's start: ends are found in file order.
        {"flagged and unnamed: removed",
         "3\r\n100,5,0,A\r\n200,7,1,\r\n300,5,0,B\r\n",
         3,
         {{100, 200, 5, "A"}, {300, 1000, 5, "B"}}},
        {"unnamed without a comma", "2\r\n100,5,0\r\n300,5,0,B\r\n", 2, {{100, 300, 5, ""}, {300, 1000, 5, "B"}}},
        {"long name", "2\r\n100,5,0," + name40 + "\r\n300,5,0,B\r\n", 2,
         {{100, 300, 5, name40.substr(0, 29)}, {300, 1000, 5, "B"}}},
        {"count above the lines present", "3\r\n100,5,0,A\r\n", 3, {{100, 1000, 5, "A"}}},
        {"cut inside a mark", "2\r\n100,5,0,A\r\n300", 2, {{100, 300, 5, "A"}, {300, 1000, 0, ""}}},
        {"mic wraps to 16 bits", "1\r\n10,65535,0,m\r\n", 1, {{10, 1000, -1, "m"}}},
        {"header only", "4\r\n", 4, {}},
    };
    for (const row& r : rows) {
        marker_file_contents got = parse_text(r.text, 1000);
        EXPECT_EQ(got.header_count, r.header_count) << r.label;
        expect_marks(got.marks, r.want, r.label);
    }
}

TEST(MarkerFileRead, NoAllocationSizedByTheCount)
{
    // Both layouts claim a million marks, yet only one line follows. A capacity under 1000 shows
    // the vector grows with the lines actually read, while the header's count is still reported.
    for (const char* text : {"1000000,1\r\n1,2,3,a\r\n", "1000000\r\n1,2,0,a\r\n"}) {
        marker_file_contents got = parse_text(text);
        EXPECT_EQ(got.header_count, 1000000) << text;
        EXPECT_EQ(got.marks.size(), 1u) << text;
        EXPECT_LT(got.marks.capacity(), 1000u) << text;
    }
}

TEST(MarkerFileSort, ByMicThenStartThenEnd)
{
    std::vector<mark> marks = {make_mark(50, 60, 3, "c"), make_mark(900, 950, 1, "b"), make_mark(10, 20, 3, "a"),
                               make_mark(10, 15, 3, "d"), make_mark(-5, 0, -2, "e")};
    // Expected: mic -2 first, then mic 1, then the three mic-3 marks by start, with 10 .. 15
    // before 10 .. 20 by end.
    marker_file_sort(marks.data(), static_cast<int32_t>(marks.size()));
    expect_marks(marks, {{-5, 0, -2, "e"}, {900, 950, 1, "b"}, {10, 15, 3, "d"}, {10, 20, 3, "a"}, {50, 60, 3, "c"}},
                 "sorted");
}

// Files of equal marks come out as the gapped passes leave them: with five marks the gap-4 pass
// moves the first record behind the second.
TEST(MarkerFileSort, EqualMarksFollowTheGaps)
{
    std::vector<mark> marks = {make_mark(5, 5, 1, "first"), make_mark(5, 5, 1, "second"), make_mark(0, 0, 0, "x"),
                               make_mark(0, 0, 0, "y"), make_mark(0, 0, 0, "z")};
    marker_file_sort(marks.data(), 5);
    expect_marks(marks, {{0, 0, 0, "z"}, {0, 0, 0, "x"}, {0, 0, 0, "y"}, {5, 5, 1, "second"}, {5, 5, 1, "first"}},
                 "equal keys");
}

// Against std::stable_sort on the keys: a shell sort may reorder equal records, so only the
// key sequence must agree, and every record must still be there once.
TEST(MarkerFileSort, AgreesWithStableSortOnRandomMarks)
{
    // The fixed seed makes every run use the same marks, so a failing case repeats.
    std::mt19937 random(12345);
    for (int32_t count : {0, 1, 2, 3, 4, 5, 13, 14, 40, 41, 100, 1000, 3000}) {
        // A spread of 3 gives many equal keys and 100000 mostly distinct ones; mics fall in -4 ..
        // 4 because % keeps the sign of a negative draw.
        for (int32_t spread : {3, 100000}) {
            std::uniform_int_distribution<int32_t> key(-spread, spread);
            std::vector<mark> marks(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; i++)
                marks[static_cast<size_t>(i)] = make_mark(key(random), key(random), static_cast<int16_t>(key(random) % 5),
                                                          std::to_string(i).c_str());
            std::vector<mark> reference = marks;
            auto keys = [](const mark& m) { return std::make_tuple(m.mic, m.start, m.end); };
            std::stable_sort(reference.begin(), reference.end(),
                             [&](const mark& a, const mark& b) { return keys(a) < keys(b); });
            marker_file_sort(marks.data(), count);
            std::vector<bool> seen(static_cast<size_t>(count), false);
            for (size_t i = 0; i < marks.size(); i++) {
                // ASSERT stops at the first mismatch, since every later position would differ as
                // well.
                ASSERT_EQ(keys(marks[i]), keys(reference[i])) << count << " marks, at " << i;
                size_t original = static_cast<size_t>(std::stoi(marks[i].name));
                ASSERT_FALSE(seen[original]) << count << " marks: record " << original << " twice";
                seen[original] = true;
            }
        }
    }
}

TEST(MarkerFileWrite, TextOfTheCurrentLayout)
{
    mark unterminated = make_mark(1, 2, 3, "");
    std::memset(unterminated.name, 'z', sizeof unterminated.name);  // never written past 29 bytes
    const mark marks[] = {make_mark(-7, 2147483647, -32768, "a, b"), unterminated};
    // The header is the count followed by 1, and each line joins start, end, mic and name with
    // commas and ends in CR LF. "a, b" is written as it stands, and the unterminated name stops
    // after 29 bytes. Zero marks still produce the header.
    EXPECT_EQ(marker_file_text(marks, 2),
              "2,1\r\n-7,2147483647,-32768,a, b\r\n1,2,3," + std::string(29, 'z') + "\r\n");
    EXPECT_EQ(marker_file_text(marks, 0), "0,1\r\n");
}

TEST(MarkerFileSave, WritesSortedExactBytes)
{
    // The target already holds "old". Saving must replace every byte, write the marks ordered by
    // mic, and leave no ".saving" file behind.
    const std::string path = write_temp_file("sorted.csv", bytes{'o', 'l', 'd'});
    mark marks[] = {make_mark(50, 60, 3, "late"), make_mark(900, 950, 1, "one"), make_mark(10, 20, 3, "")};
    ASSERT_TRUE(save_marker_file(path, marks, 3));
    const std::string want = "3,1\r\n900,950,1,one\r\n10,20,3,\r\n50,60,3,late\r\n";
    EXPECT_EQ(read_file_bytes(path), bytes(want.begin(), want.end()));
    EXPECT_FALSE(std::filesystem::exists(path + ".saving"));
    expect_marks({marks, marks + 3}, {{900, 950, 1, "one"}, {10, 20, 3, ""}, {50, 60, 3, "late"}}, "sorted in place");
}

TEST(MarkerFileSave, LoadGivesBackTheSavedMarks)
{
    const std::string path = write_temp_file("round_trip.csv", {});
    // Extreme starts, ends and mics, a full 29-byte name, spaces and commas in a name, bytes above
    // 0x7F, and a start after its end must all come back unchanged.
    std::vector<mark> marks = {make_mark(INT32_MIN, INT32_MAX, -32768, " lead, and trail "),
                               make_mark(5, 5, 32767, "abcdefghijklmnopqrstuvwxyz012"), make_mark(0, 0, 0, ""),
                               make_mark(3, 1, 2, "\xe9\xff~")};
    ASSERT_TRUE(save_marker_file(path, marks.data(), static_cast<int32_t>(marks.size())));
    marker_file_contents loaded;
    ASSERT_TRUE(load_marker_file(path, 1000, loaded));
    EXPECT_EQ(loaded.header_count, 4);
    std::vector<want_mark> want;
    for (const mark& m : marks)  // sorted by the save
        want.push_back({m.start, m.end, m.mic, m.name});
    expect_marks(loaded.marks, want, "round trip");
}

TEST(MarkerFileSave, FailureKeepsTheOldFile)
{
    // folder is the directory that write_temp_file uses, found from a probe file's parent.
    const std::string folder = std::filesystem::path(write_temp_file("probe", {})).parent_path().string();
    const bytes old_content{'1', ',', '1', '\r', '\n', '1', ',', '2', ',', '3', ',', 'a', '\r', '\n'};

    // The temporary file's name is taken by a folder: even root cannot open it for writing.
    const std::string blocked = write_temp_file("blocked.csv", old_content);
    std::filesystem::create_directory(blocked + ".saving");
    // The target is a folder holding a file: the rename over it fails after the write.
    const std::string target_folder = folder + "/target_is_folder.csv";
    std::filesystem::create_directory(target_folder);
    write_temp_file("target_is_folder.csv/inside", old_content);

    struct row {
        const char* label;
        std::string path;
    } rows[] = {
        {"missing folder", folder + "/no_such_folder/marks.csv"},
        {"temporary name is a folder", blocked},
        {"target is a folder", target_folder},
    };
    for (const row& r : rows) {
        mark marks[] = {make_mark(1, 2, 3, "new")};
        EXPECT_FALSE(save_marker_file(r.path, marks, 1)) << r.label;
    }
    // The blocked target keeps its old bytes and the folder in its way stays. The folder target's
    // contents are untouched and its ".saving" file is gone, and the missing folder is not
    // created.
    EXPECT_EQ(read_file_bytes(blocked), old_content);
    EXPECT_TRUE(std::filesystem::is_directory(blocked + ".saving"));
    EXPECT_EQ(read_file_bytes(target_folder + "/inside"), old_content);
    EXPECT_FALSE(std::filesystem::exists(target_folder + ".saving"));  // written, then removed
    EXPECT_FALSE(std::filesystem::exists(folder + "/no_such_folder"));
}

TEST(MarkerFileLoad, RefusesWhatItCannotRead)
{
    const std::string folder = std::filesystem::path(write_temp_file("probe", {})).parent_path().string();
    // Sparse on the usual file systems, so this costs no disk space.
    const std::string huge = write_temp_file("huge.csv", {'1', ',', '1', '\r', '\n'});
    // 256 << 20 is 268435456 bytes, so the file is one byte past 256 MiB.
    std::filesystem::resize_file(huge, (uintmax_t{256} << 20) + 1);
    // A missing file, a folder and the oversized file must each be refused. out is filled
    // beforehand to show that a refusal leaves header_count and marks as they were.
    for (const std::string& path : {folder + "/missing.csv", folder, huge}) {
        marker_file_contents out;
        out.header_count = 7;
        out.marks.push_back(make_mark(1, 2, 3, "kept"));
        EXPECT_FALSE(load_marker_file(path, 1000, out)) << path;
        EXPECT_EQ(out.header_count, 7) << path;
        expect_marks(out.marks, {{1, 2, 3, "kept"}}, path);
    }
}
