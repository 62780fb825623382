// Small argument reading shared by the tool's commands: "--name value" pairs and positionals.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct tool_args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> named;  // "--mic" -> "3", "-o" -> "x.wav"
    std::string error;                                       // set when an option lacks its value
};

// Every argument beginning with '-' (but not a lone "-") takes the next one as its value, but
// for the flags (--unity, --help-screen), which stand alone and read as present with an empty value.
tool_args tool_args_parse(int argc, char** argv);
// The value of `name`, or `fallback` when absent.
std::string tool_arg(const tool_args& args, const char* name, const std::string& fallback = "");
bool tool_arg_present(const tool_args& args, const char* name);
// Parses a whole decimal integer; false (and a message on stderr) when `text` is not one.
bool tool_parse_int(const char* what, const std::string& text, int64_t& value);
// Opens a recording with the viewer's loader; prints the load error and returns false on failure.
struct recording;
bool tool_load_recording(recording& rec, const std::string& path);
