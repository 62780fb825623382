/*
 * Tests how one command-line string is split into arguments and how those arguments become startup
 * options. split_command_line cuts a writable string in place into a pointer table ended by a null
 * entry, with "exe" at entry 0. parse_arguments reads such a table, or an argv built by the parse
 * helper, and asks a callback whether a path exists. The cases cover the quoting rules, the cap of
 * 258 kept arguments, size, path and mic-count parsing, and that a usage flag wins over everything
 * else.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"

// Splits a writable copy, because the splitter writes into its buffer. It checks that the table
// ends with a null entry at `count` and starts with the "exe" entry, then returns only the
// arguments after it.
static std::vector<std::string> split(const char* text)
{
    std::string buffer(text);
    char* table[command_line_table_entries];
    int count = split_command_line(buffer.data(), table);
    EXPECT_EQ(table[count], nullptr);
    EXPECT_STREQ(table[0], "exe");
    return std::vector<std::string>(table + 1, table + count);
}

TEST(CommandLineSplit, CasesFromTheQuotingRules)
{
    struct row {
        const char* text;
        std::vector<std::string> args;
    } rows[] = {
        {"", {}},
        {"   \t ", {}},
        {"rec.dat /800x600", {"rec.dat", "/800x600"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"\"my rec.flac\" 64", {"my rec.flac", "64"}},
        {"\"my rec.flac\"", {"my rec.flac"}},
        {"a\"b c\"d e", {"a\"b c\"d", "e"}},         // quotes inside a plain argument stay
        {"\"a b\"c d", {"a b\"c", "d"}},             // closing quote not before the separator stays
        {"\"unterminated arg", {"unterminated arg"}},
        {"\"\" x", {"", "x"}},
    };
    for (const row& r : rows)
        EXPECT_EQ(split(r.text), r.args) << r.text;
}

// 300 arguments are given, but `count` is 259: "exe" plus 258 kept arguments. The null entry lands
// at index 259, so the table needs room for 260 pointers.
TEST(CommandLineSplit, KeepsAtMost258Arguments)
{
    std::string text;
    for (int i = 0; i < 300; i++)
        text += "a ";
    char* table[command_line_table_entries];
    EXPECT_EQ(split_command_line(text.data(), table), 259);
    EXPECT_EQ(table[259], nullptr);
}

static bool nothing_exists(const char*)
{
    return false;
}

static bool everything_exists(const char*)
{
    return true;
}

// Puts "exe" in front of the arguments, as argv has it. The default callback reports that no path
// exists, so any argument of an option's form, such as "/full", is read as an option.
static startup_options parse(std::vector<const char*> args, bool (*exists)(const char*) = nothing_exists)
{
    args.insert(args.begin(), "exe");
    return parse_arguments(static_cast<int>(args.size()), args.data(), exists);
}

TEST(CommandLineOptions, SizePathAndMicCount)
{
    struct row {
        std::vector<const char*> args;
        bool size_given;
        int xdim, ydim;
        const char* path;
        int mics;
    } rows[] = {
        {{"rec.dat", "/800x600"}, true, 800, 600, "rec.dat", 0},
        {{"/800,600", "rec.dat"}, true, 800, 600, "rec.dat", 0},
        {{"/1024"}, true, 1024, 0, nullptr, 0},
        {{"/full", "rec.dat"}, false, 0, 0, "rec.dat", 0},
        {{"/win", "rec.dat", "/whatever"}, false, 0, 0, "rec.dat", 0},
        {{"rec.raw", "64"}, false, 0, 0, "rec.raw", 64},
        {{"rec.raw", "0"}, false, 0, 0, "rec.raw", 1},
        {{"rec.raw", "1"}, false, 0, 0, "rec.raw", 1},
        {{"rec.raw", "999"}, false, 0, 0, "rec.raw", 450},
        {{"rec.raw", "450"}, false, 0, 0, "rec.raw", 450},
        {{"rec.raw", "449", "extra"}, false, 0, 0, "rec.raw", 449},
        {{"/home/me/rec.wav"}, false, 0, 0, "/home/me/rec.wav", 0},  // not an option's form
    };
    // The second plain argument is the mic count, held to 1 .. 450: "0" gives 1 and "999" gives
    // 450. "/1024" sets only xdim. "/whatever" and a third plain argument are dropped, and a mic
    // count of 0 means none was given.
    for (const row& r : rows) {
        startup_options o = parse(r.args);
        EXPECT_EQ(o.size_given, r.size_given);
        EXPECT_EQ(o.xdim, r.xdim);
        EXPECT_EQ(o.ydim, r.ydim);
        EXPECT_EQ(o.has_path, r.path != nullptr);
        EXPECT_EQ(o.path, r.path ? r.path : "");
        EXPECT_EQ(o.mic_count, r.mics);
        EXPECT_FALSE(o.show_usage);
    }
}

TEST(CommandLineOptions, UsageWinsWhateverElseIsGiven)
{
    for (const char* flag : {"/?", "-h", "--help"}) {
        EXPECT_TRUE(parse({"rec.dat", flag, "/800x600"}).show_usage) << flag;
        EXPECT_TRUE(parse({flag}).show_usage) << flag;
    }
    EXPECT_TRUE(parse({"--version"}).show_version);
}

TEST(CommandLineOptions, AnExistingAbsolutePathIsARecordingNotAnOption)
{
    // Because every path now exists, "/full" is kept as the recording. "/800x600" then counts as a
    // plain argument and is not read as a size.
    startup_options o = parse({"/full", "/800x600"}, everything_exists);
    EXPECT_TRUE(o.has_path);
    EXPECT_EQ(o.path, "/full");
    EXPECT_FALSE(o.size_given);
    EXPECT_EQ(o.mic_count, 1);  // "/800x600" became the second plain argument
}

TEST(CommandLineOptions, UsageTextIsExact)
{
    EXPECT_STREQ(usage_text,
                 "zidirir [QOR .DAT/.WAV/.FLAC] [/XDIMxYDIM] [/full] [/win]\nExample: qorview firsttest.dat /800x600");
}

// The Windows entry point gets one string: split it, then every "/" argument is an option.
TEST(CommandLineOptions, WindowsCommandLinesWithQuotesAndSlashOptions)
{
    struct row {
        const char* line;
        bool size_given;
        int xdim, ydim;
        const char* path;
        int mics;
    } rows[] = {
        {R"("C:\Program Files\rec 1.dat" /800x600 64)", true, 800, 600, R"(C:\Program Files\rec 1.dat)", 64},
        {R"(/full /home/me/rec.wav rec.wav)", false, 0, 0, "rec.wav", 0},  // "/home/..." is an option here
        {R"(  /1024x768   "D:\a b\c.flac"  )", true, 1024, 768, R"(D:\a b\c.flac)", 0},
        {R"(\\server\share\rec.dat /640)", true, 640, 0, R"(\\server\share\rec.dat)", 0},
    };
    for (const row& r : rows) {
        std::string text = r.line;
        char* table[command_line_table_entries];
        const int count = split_command_line(text.data(), table);
        // The callback is null here, so no argument is looked up on disk, and each "/" argument is
        // read as an option whatever its form.
        startup_options o = parse_arguments(count, table, nullptr);
        EXPECT_EQ(o.size_given, r.size_given) << r.line;
        EXPECT_EQ(o.xdim, r.xdim) << r.line;
        EXPECT_EQ(o.ydim, r.ydim) << r.line;
        EXPECT_EQ(o.path, r.path) << r.line;
        EXPECT_EQ(o.mic_count, r.mics) << r.line;
    }
}
