/*
 * Splits argv into positional arguments and ordered name/value pairs, then lets commands look
 * values up, parse whole integers and load a recording. The loader shows a 40-cell progress bar on
 * standard error only when standard error is a terminal.
 */
#include "tools/tool_args.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"
#include "sources/recording.h"

// Options that stand alone, without a value.
static bool tool_arg_is_flag(const std::string& arg)
{
    static const char* const flags[] = {"--unity", "--help-screen"};
    for (const char* flag : flags)
        if (arg == flag)
            return true;
    return false;
}

tool_args tool_args_parse(int argc, char** argv)
{
    tool_args args;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        // A lone "-" stays positional. An option's value is taken verbatim even when it begins
        // with '-'. A missing value records the error and stops, leaving the arguments parsed so
        // far in place.
        if (arg.size() > 1 && arg[0] == '-') {
            if (tool_arg_is_flag(arg)) {
                args.named.emplace_back(arg, "");
                continue;
            }
            if (i + 1 >= argc) {
                args.error = "option " + arg + " needs a value";
                break;
            }
            args.named.emplace_back(arg, argv[++i]);
        } else {
            args.positional.push_back(arg);
        }
    }
    return args;
}

std::string tool_arg(const tool_args& args, const char* name, const std::string& fallback)
{
    // With a name given twice, the first value wins.
    for (const auto& [key, value] : args.named)
        if (key == name)
            return value;
    return fallback;
}

bool tool_arg_present(const tool_args& args, const char* name)
{
    for (const auto& pair : args.named)
        if (pair.first == name)
            return true;
    return false;
}

bool tool_parse_int(const char* what, const std::string& text, int64_t& value)
{
    char* end = nullptr;
    errno = 0;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    // strtoll skips leading blanks, so " 12" passes; trailing characters, empty text and
    // out-of-range values do not.
    if (text.empty() || *end != '\0' || errno == ERANGE) {
        std::fprintf(stderr, "zidirir-tool: %s must be a whole number, not '%s'\n", what, text.c_str());
        return false;
    }
    value = parsed;
    return true;
}

struct tool_progress_state {
    int last_percent = -1;
};

// A progress bar on standard error for long loads, only when a person is watching.
static void tool_progress_report(void* context, int64_t done, int64_t total)
{
    auto* state = static_cast<tool_progress_state*>(context);
    // A zero total reads as 100%. The bar is redrawn only when the percent changes: 55% fills 22
    // cells and pads 18 with spaces.
    int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    if (percent == state->last_percent)
        return;
    state->last_percent = percent;
    int filled = percent * 40 / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", 40 - filled, "", percent);
    if (done >= total)
        std::fputc('\n', stderr);
}

bool tool_load_recording(recording& rec, const std::string& path)
{
    tool_progress_state state;
    load_progress progress{tool_progress_report, &state};
    load_status status = load_recording(rec, path, 0, stderr_is_terminal() ? &progress : nullptr);
    if (status == load_status::ok)
        return true;
    // The recording is released on failure, so callers have nothing to clean up. A missing file
    // gets its own line and then the generic DAT error text.
    release_recording(rec);
    if (status == load_status::dat_not_found)
        std::fprintf(stderr, "%s: file not found\n", path.c_str());
    std::fprintf(stderr, "zidirir-tool: %s: %s\n", path.c_str(),
                 load_status_text(status == load_status::dat_not_found ? load_status::dat_error : status));
    return false;
}
