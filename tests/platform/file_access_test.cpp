// Opening what is not a regular file: refused at once with its reason, never waiting on a FIFO.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "platform/file_access.h"
#include "sources/marker_file.h"
#include "support/riff_builder.h"

TEST(FileAccess, OnlyRegularFilesOpenAndTheReasonIsGiven)
{
    std::string file = write_temp_file("file_access_plain.dat", bytes(100, 7));
    std::string folder = std::filesystem::path(file).parent_path().string();
    std::string fifo = folder + "/file_access.fifo";
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct open_case {
        std::string path;
        const char* why;
    } cases[] = {{folder, "a folder, not a file"},
                 {fifo, "a FIFO, not a file"},  // no writer: a blocking open would never return
                 {"/dev/null", "a device, not a file"},
                 {folder + "/missing.dat", "No such file or directory"}};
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
    file_close(opened);
    // A marker file that is a FIFO is not read (and not waited on) either.
    marker_file_contents contents;
    EXPECT_FALSE(load_marker_file(fifo, 1000, contents));
    std::filesystem::remove(fifo);
}
