// The command line: the splitter of a raw argument text (the Windows entry point gets one
// string) and the option rules that turn arguments into a size, a path and a mic count.
#pragma once
#include <cstdint>
#include <string>

constexpr int command_line_table_entries = 260;  // "exe", at most 258 arguments, a null
constexpr int command_line_max_arguments = 258;

extern const char* const usage_text;

// Splits `text` in place (separators and closing quotes become terminators) into `table`:
// entry 0 is "exe", then the arguments, then a null. Returns the entries in use including 0.
int split_command_line(char* text, char* table[command_line_table_entries]);

struct startup_options {
    bool show_usage = false;    // "/?", "-h" or "--help" anywhere
    bool show_version = false;  // "--version"
    bool size_given = false;    // a size option was seen
    int32_t xdim = 0, ydim = 0; // from the size option (0 when absent)
    bool has_path = false;
    std::string path;           // first plain argument
    int32_t mic_count = 0;      // second plain argument limited to 1..450; 0 when absent
};

// Reads arguments 1 .. argc - 1. Without `path_exists` (Windows) every argument beginning with
// "/" is an option. With it (where an absolute path begins with "/" too) such an argument is an
// option only when it has an option's form and `path_exists` says nothing of that name exists.
startup_options parse_arguments(int argc, const char* const* argv, bool (*path_exists)(const char* path));
