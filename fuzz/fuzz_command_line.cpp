// Any bytes as a command line through the functions start-up uses: the first byte says which
// paths "exist" (none, all, or a pick by name), the rest is split twice, once as the raw text a
// Windows entry point gets (split_command_line) and once at NUL bytes as the argv entries exec
// passes, and each argument list goes through parse_arguments. Aborts when an argument is not
// the input's own text at its own place, the table overflows, or the options break their limits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"

namespace {

uint8_t exists_mode = 0;

// 0: nothing exists; 1: everything does; otherwise a name exists when a bit of its hash, picked
// by the mode, is set, so the same name always gets the same answer within one input.
bool path_exists_by_input(const char* path)
{
    if (exists_mode < 2)
        return exists_mode == 1;
    uint32_t hash = 2166136261u;
    for (const char* p = path; *p; ++p)
        hash = (hash ^ static_cast<uint8_t>(*p)) * 16777619u;
    return (hash >> (exists_mode & 31)) & 1;
}

// The largest size option value: digits stop accumulating once the value reaches 1000000.
constexpr int32_t size_option_max = 9999999;

void check_options(int argc, const char* const* argv, std::string_view input)
{
    const startup_options options = parse_arguments(argc, argv, path_exists_by_input);
    bool help = false, version = false, found_path = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        help |= arg == "-h" || arg == "--help" || (arg == "/?" && !path_exists_by_input(argv[i]));
        version |= arg == "--version";
        found_path |= options.has_path && arg == options.path;
    }
    if (options.show_usage != help || options.show_version != version)
        std::abort();
    if (options.has_path ? !found_path || input.find(options.path) == std::string_view::npos : !options.path.empty())
        std::abort();
    if (options.mic_count < 0 || options.mic_count > 450 || (options.mic_count != 0 && !options.has_path))
        std::abort();
    if (options.xdim < 0 || options.xdim > size_option_max || options.ydim < 0 || options.ydim > size_option_max ||
        (!options.size_given && (options.xdim != 0 || options.ydim != 0)))
        std::abort();
    // When every name is an existing file, no argument is an option.
    if (exists_mode == 1 && options.size_given)
        std::abort();
}

void check_split(std::string_view text)
{
    // The entry point's text is a C string: it ends at the first NUL.
    const std::string original(text.substr(0, text.find('\0')));
    std::string buffer = original;
    char* table[command_line_table_entries];
    const int count = split_command_line(buffer.data(), table);
    if (count < 1 || count > command_line_max_arguments + 1 || table[count] != nullptr || std::strcmp(table[0], "exe") != 0)
        std::abort();
    const char* const first = buffer.data();
    const char* const past = first + buffer.size() + 1;  // the terminator included
    for (int i = 1; i < count; ++i) {
        if (table[i] < first || table[i] >= past || std::memchr(table[i], 0, static_cast<size_t>(past - table[i])) == nullptr)
            std::abort();
        const size_t at = static_cast<size_t>(table[i] - first);
        if (original.compare(at, std::strlen(table[i]), table[i]) != 0)
            std::abort();
        if (i > 1 && table[i] <= table[i - 1] + std::strlen(table[i - 1]))
            std::abort();  // arguments follow each other without overlapping
    }
    // Without quotes, the arguments are the runs of characters between spaces and tabs.
    if (original.find('"') == std::string::npos) {
        std::vector<std::string> runs;
        size_t at = original.find_first_not_of(" \t");
        while (at != std::string::npos) {
            size_t stop = original.find_first_of(" \t", at);
            runs.push_back(original.substr(at, stop == std::string::npos ? std::string::npos : stop - at));
            at = stop == std::string::npos ? stop : original.find_first_not_of(" \t", stop);
        }
        const size_t kept = std::min(runs.size(), static_cast<size_t>(command_line_max_arguments));
        if (static_cast<size_t>(count - 1) != kept)
            std::abort();
        for (size_t i = 0; i < kept; ++i)
            if (runs[i] != table[i + 1])
                std::abort();
    }
    check_options(count, table, original);
}

void check_argv(std::string_view text)
{
    std::vector<std::string> entries;
    size_t at = 0;
    for (;;) {
        size_t stop = text.find('\0', at);
        entries.emplace_back(text.substr(at, stop == std::string_view::npos ? std::string_view::npos : stop - at));
        if (stop == std::string_view::npos)
            break;
        at = stop + 1;
    }
    std::vector<const char*> argv{"exe"};
    for (const std::string& entry : entries)
        argv.push_back(entry.c_str());
    argv.push_back(nullptr);
    check_options(static_cast<int>(argv.size() - 1), argv.data(), text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    exists_mode = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    check_split(text);
    check_argv(text);
    return 0;
}
