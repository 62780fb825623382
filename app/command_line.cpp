#include "app/command_line.h"

#include <cctype>
#include <cstring>

const char* const usage_text =
    "zidirir [QOR .DAT/.WAV/.FLAC] [/XDIMxYDIM] [/full] [/win]\nExample: qorview firsttest.dat /800x600";

static char exe_entry[] = "exe";

int split_command_line(char* text, char* table[command_line_table_entries])
{
    int count = 1;
    table[0] = exe_entry;
    bool in_quotes = false, open = false, open_quoted = false;
    char* p = text;
    for (; *p; p++) {
        bool belongs = in_quotes || (*p != ' ' && *p != '\t');
        if (*p == '"')
            in_quotes = !in_quotes;
        if (belongs) {
            if (!open) {
                open = true;
                open_quoted = *p == '"';
                // Arguments past the table's room are still split, but not kept.
                if (count <= command_line_max_arguments)
                    table[count++] = open_quoted ? p + 1 : p;
            }
        } else if (open) {
            if (open_quoted && p[-1] == '"')
                p[-1] = '\0';
            *p = '\0';
            open = false;
        }
    }
    if (open && open_quoted && p > text && p[-1] == '"')
        p[-1] = '\0';
    table[count] = nullptr;
    return count;
}

// "/" then digits, optionally one separator and more digits: "/800x600", "/800".
static bool is_size_form(const char* arg)
{
    const char* p = arg + 1;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        p++;
    if (*p == '\0')
        return true;
    p++;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        p++;
    return *p == '\0';
}

// "/" then a word: "/full", "/win".
static bool is_name_form(const char* arg)
{
    const char* p = arg + 1;
    if (!std::isalpha(static_cast<unsigned char>(*p)))
        return false;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '-')
        p++;
    return *p == '\0';
}

static bool is_option(const char* arg, bool (*path_exists)(const char*))
{
    if (arg[0] != '/')
        return false;
    if (!path_exists)
        return true;  // no path begins with "/" here: every such argument is an option
    bool form = std::strcmp(arg, "/?") == 0 || is_size_form(arg) || is_name_form(arg);
    return form && !(path_exists && path_exists(arg));
}

// Digits accumulate into a number, the first non-digit ends the first number and is skipped,
// and a second number follows. A number with no digits keeps the previous value (0: not given).
static void read_size_option(const char* arg, startup_options& options)
{
    const char* p = arg + 1;
    int32_t* targets[2] = {&options.xdim, &options.ydim};
    for (int32_t* target : targets) {
        int32_t value = 0;
        bool digits = false;
        for (; std::isdigit(static_cast<unsigned char>(*p)); p++) {
            digits = true;
            if (value < 1000000)  // far beyond any screen; keeps the sum from overflowing
                value = value * 10 + (*p - '0');
        }
        if (digits)
            *target = value;
        if (*p == '\0')
            break;
        p++;
    }
    options.size_given = true;
}

// Leading decimal digits with an optional sign, as the classic string-to-integer reading.
static int32_t read_decimal(const char* text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)) && value < 1000000; text++)
        value = value * 10 + (*text - '0');
    return static_cast<int32_t>(negative ? -value : value);
}

startup_options parse_arguments(int argc, const char* const* argv, bool (*path_exists)(const char*))
{
    startup_options options;
    int plain = 0;
    for (int i = 1; i < argc && argv[i]; i++) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            options.show_usage = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            options.show_version = true;
        } else if (is_option(arg, path_exists)) {
            if (std::strcmp(arg, "/?") == 0)
                options.show_usage = true;
            else if (is_size_form(arg))
                read_size_option(arg, options);
            // Every other option ("/full", "/win", ...) is accepted and has no effect.
        } else if (plain++ == 0) {
            options.has_path = true;
            options.path = arg;
        } else if (plain == 2) {
            int32_t count = read_decimal(arg);
            options.mic_count = count < 2 ? 1 : count >= 450 ? 450 : count;
        }
    }
    return options;
}
