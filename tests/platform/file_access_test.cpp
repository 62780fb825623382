// File access: only regular files open, each refusal with its reason and never waiting on a FIFO;
// reads past 4 GiB; a replacement that takes the place of an existing file in one step.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_access.h"
#include "sources/file_replace.h"
#include "sources/marker_file.h"
#include "sources/utf8_path.h"
#include "support/riff_builder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {
std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

TEST(FileAccess, OnlyRegularFilesOpenAndTheReasonIsGiven)
{
    std::string file = write_temp_file("file_access_plain.dat", bytes(100, 7));
    std::string folder = std::filesystem::path(file).parent_path().string();
    struct open_case {
        std::string path;
        const char* why;
    };
    std::vector<open_case> cases = {{folder, "a folder, not a file"}, {folder + "/missing.dat", "No such file or directory"}};
#ifndef _WIN32
    std::string fifo = folder + "/file_access.fifo";
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, "a FIFO, not a file"});  // no writer: a blocking open would never return
    cases.push_back({"/dev/null", "a device, not a file"});
#endif
    for (const open_case& c : cases) {
        const char* why = nullptr;
        EXPECT_EQ(file_open_read(c.path.c_str(), &why), nullptr) << c.path;
        ASSERT_NE(why, nullptr) << c.path;
        EXPECT_STREQ(why, c.why) << c.path;
    }
    const char* why = "unset";
    platform_file* opened = file_open_read(file.c_str(), &why);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(why, nullptr);
    EXPECT_EQ(file_size(opened), 100);
    uint8_t byte = 0;
    EXPECT_EQ(file_read_at(opened, 99, &byte, 1), 1u);  // reads block as usual once open
    EXPECT_EQ(byte, 7);
    EXPECT_EQ(file_read_at(opened, 100, &byte, 1), 0u);
    file_close(opened);
#ifndef _WIN32
    // A marker file that is a FIFO is not read (and not waited on) either.
    marker_file_contents contents;
    EXPECT_FALSE(load_marker_file(fifo, 1000, contents));
    std::filesystem::remove(fifo);
#endif
}

TEST(FileAccess, ReadsPast4GiBAndShortAtTheEnd)
{
    // A sparse file: 5 GiB of nothing, then 4 known bytes (offsets above 32 bits on every system).
    const std::string path = temp_file_path("file_access_big.dat");
    const int64_t offset = int64_t{5} << 30;
    std::filesystem::remove(path);
    {
        std::ofstream out(path, std::ios::binary);
        ASSERT_TRUE(out);
    }
    std::filesystem::resize_file(path, static_cast<uintmax_t>(offset));
    {
        std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(offset));
        out.write("\x11\x22\x33\x44", 4);
        ASSERT_TRUE(out);
    }
    platform_file* file = file_open_read(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file_size(file), offset + 4);
    uint8_t got[8] = {};
    EXPECT_EQ(file_read_at(file, offset + 1, got, sizeof got), 3u);
    EXPECT_EQ(got[0], 0x22);
    EXPECT_EQ(got[2], 0x44);
    EXPECT_EQ(file_read_at(file, offset - 2, got, 4), 4u);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[2], 0x11);
    EXPECT_EQ(file_read_at(file, -1, got, 4), 0u);
    file_close(file);
    std::filesystem::remove(path);
}

TEST(FileAccess, ReplaceTakesThePlaceOfAnExistingFile)
{
    const std::string target = write_temp_file("file_access_target.csv", bytes{'o', 'l', 'd'});
    const std::string source = write_temp_file("file_access_target.csv.saving", bytes{'n', 'e', 'w', '!'});
    EXPECT_TRUE(file_replace(source.c_str(), target.c_str()));
    EXPECT_EQ(read_whole(target), "new!");
    EXPECT_FALSE(std::filesystem::exists(source));
    // Nothing to move: false, and the target keeps what it has.
    EXPECT_FALSE(file_replace(source.c_str(), target.c_str()));
    EXPECT_EQ(read_whole(target), "new!");
    // The marker file's save goes the same way over a file that is already there.
    mark saved[1] = {};
    saved[0].start = 10;
    saved[0].end = 20;
    EXPECT_TRUE(save_marker_file(target, saved, 1));
    marker_file_contents contents;
    ASSERT_TRUE(load_marker_file(target, 1000, contents));
    ASSERT_EQ(contents.marks.size(), 1u);
    EXPECT_EQ(contents.marks[0].end, 20);
    std::filesystem::remove(target);
}

// Names are UTF-8 everywhere: a name outside ASCII is written, replaced and read back.
TEST(FileAccess, NamesOutsideAsciiAreUtf8)
{
    const std::string path = temp_file_path("r\xC3\xA9sum\xC3\xA9 \xCE\xB1.csv");  // "résumé α.csv"
    for (const char* content : {"first", "second"}) {
        replacement_file out;
        ASSERT_TRUE(replacement_open(out, path.c_str())) << out.refused;
        std::fputs(content, out.file);
        ASSERT_TRUE(replacement_close(out, true));
    }
    platform_file* file = file_open_read(path.c_str());
    ASSERT_NE(file, nullptr);
    char got[16] = {};
    EXPECT_EQ(file_read_at(file, 0, got, sizeof got), 6u);
    EXPECT_STREQ(got, "second");
    file_close(file);
    std::filesystem::remove(path_from_utf8(path));
}
