#include "sources/marker_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/file_access.h"
#include "sources/utf8_path.h"

constexpr int marker_line_max = 255;                            // longest line kept; the rest is skipped
constexpr uint64_t marker_file_max_bytes = uint64_t{256} << 20;  // no marker file comes near this
constexpr int marker_end_of_data = -1;

// Reading position in the bytes; cursor_get yields 0..255, or marker_end_of_data past the end.
struct marker_cursor {
    const uint8_t* bytes;
    size_t size;
    size_t pos;
};

static int cursor_get(marker_cursor& c)
{
    return c.pos < c.size ? c.bytes[c.pos++] : marker_end_of_data;
}

static bool is_control(int ch)
{
    return ch >= 0 && ch < 32;
}

static int32_t saturating_decimal(int32_t value, int digit)
{
    if (value > (INT32_MAX - digit) / 10)
        return INT32_MAX;
    return value * 10 + digit;
}

// A run of decimal digits; the character that ends it is consumed and returned in `ender`
// (marker_end_of_data at the end). A first non-digit gives 0.
static int32_t read_number(marker_cursor& c, int& ender)
{
    int32_t value = 0;
    int ch = cursor_get(c);
    while (ch >= '0' && ch <= '9') {
        value = saturating_decimal(value, ch - '0');
        ch = cursor_get(c);
    }
    ender = ch;
    return value;
}

static int digit_value(uint8_t ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A' + 10;
    return 99;
}

// An integer as strtol(text + from, &end, 0) reads it in the C locale, saturated to 32 bits.
// `from` and the returned `end` are offsets into text[0 .. length); with no digits, end = from.
static int32_t parse_c_integer(const uint8_t* text, size_t length, size_t from, size_t& end)
{
    size_t i = from;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        i++;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    int base = 10;
    if (i + 2 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && digit_value(text[i + 2]) < 16) {
        base = 16;
        i += 2;
    } else if (i < length && text[i] == '0') {
        base = 8;
    }
    // The magnitude stops growing just past 32 bits, so it never overflows and still saturates.
    constexpr uint64_t magnitude_cap = uint64_t{1} << 32;
    uint64_t magnitude = 0;
    size_t digits_from = i;
    while (i < length && digit_value(text[i]) < base) {
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit_value(text[i]));
        if (magnitude > magnitude_cap)
            magnitude = magnitude_cap;
        i++;
    }
    if (i == digits_from) {
        end = from;
        return 0;
    }
    end = i;
    if (negative)
        return magnitude >= uint64_t{1} << 31 ? INT32_MIN : -static_cast<int32_t>(magnitude);
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

// Copies at most mark_name_max bytes and terminates.
static void set_name(mark& m, const uint8_t* text, size_t length)
{
    size_t n = length < static_cast<size_t>(mark_name_max) ? length : static_cast<size_t>(mark_name_max);
    std::memcpy(m.name, text, n);
    m.name[n] = '\0';
}

// "start,end,mic,name": each field begins one character after the previous one ended, but
// never past the line's end, so a short line reads its missing fields as 0 / empty.
static mark parse_current_line(const uint8_t* line, size_t length)
{
    // A line whose first character is NUL reads as an empty string.
    if (length > 0 && line[0] == 0)
        length = 0;
    mark m;
    size_t end = 0;
    m.start = parse_c_integer(line, length, 0, end);
    m.end = parse_c_integer(line, length, end < length ? end + 1 : length, end);
    m.mic = static_cast<int16_t>(parse_c_integer(line, length, end < length ? end + 1 : length, end));
    size_t name_from = end < length ? end + 1 : length;
    set_name(m, line + name_from, length - name_from);
    return m;
}

static void parse_current_layout(marker_cursor& c, int32_t count, std::vector<mark>& marks)
{
    uint8_t line[marker_line_max];
    for (int32_t i = 0; i < count && marks.size() < marker_file_max_marks; i++) {
        // The end of the previous line: one or two control characters, and a third is taken
        // as the line's first character whatever it is.
        int ch = cursor_get(c);
        if (is_control(ch))
            ch = cursor_get(c);
        if (is_control(ch))
            ch = cursor_get(c);
        if (ch == marker_end_of_data)
            return;
        size_t length = 0;
        line[length++] = static_cast<uint8_t>(ch);
        bool cut = true;
        while (length < marker_line_max) {
            ch = cursor_get(c);
            if (ch == marker_end_of_data || is_control(ch)) {
                cut = false;
                break;
            }
            line[length++] = static_cast<uint8_t>(ch);
        }
        // A line cut at the limit loses its rest rather than having it read as the next mark.
        if (cut) {
            do
                ch = cursor_get(c);
            while (ch != marker_end_of_data && !is_control(ch));
        }
        marks.push_back(parse_current_line(line, length));
    }
}

// The older layout's lines end in CR LF, and each token's ender is consumed: the LF is then
// the one character left to skip. An LF-only file has nothing left, so nothing is skipped.
static void skip_line_end(marker_cursor& c, int previous_ender)
{
    if (previous_ender == '\r' && c.pos < c.size && c.bytes[c.pos] == '\n')
        c.pos++;
}

static void parse_older_layout(marker_cursor& c, int32_t count, int previous_ender, int32_t num_samples,
                               std::vector<mark>& marks)
{
    skip_line_end(c, previous_ender);
    std::vector<int32_t> flags;
    for (int32_t i = 0; i < count && c.pos < c.size && marks.size() < marker_file_max_marks; i++) {
        mark m;
        int ender = 0;
        m.start = read_number(c, ender);
        m.mic = static_cast<int16_t>(read_number(c, ender));
        int32_t flag = read_number(c, ender);
        size_t name_from = c.pos;
        do
            ender = cursor_get(c);
        while (ender != marker_end_of_data && !is_control(ender));
        size_t name_end = ender == marker_end_of_data ? c.pos : c.pos - 1;
        set_name(m, c.bytes + name_from, name_end - name_from);
        skip_line_end(c, ender);
        marks.push_back(m);
        flags.push_back(flag);
    }
    // Flag 0 runs to the next mark's start in file order, counting marks dropped below.
    size_t kept = 0;
    for (size_t i = 0; i < marks.size(); i++) {
        mark m = marks[i];
        if (flags[i] == 0) {
            m.end = i + 1 < marks.size() ? marks[i + 1].start : num_samples;
        } else if (m.name[0] != '\0') {
            m.end = m.start;
        } else {
            continue;
        }
        marks[kept++] = m;
    }
    marks.resize(kept);
}

void marker_file_parse(const uint8_t* bytes, size_t size, int32_t num_samples, marker_file_contents& out)
{
    out.header_count = 0;
    out.marks.clear();
    marker_cursor c{bytes, size, 0};
    int ender = 0;
    out.header_count = read_number(c, ender);
    int32_t layout = 0;
    if (ender == ',')
        layout = read_number(c, ender);
    if (layout > 0)
        parse_current_layout(c, out.header_count, out.marks);
    else
        parse_older_layout(c, out.header_count, ender, num_samples, out.marks);
}

bool load_marker_file(const std::string& path, int32_t num_samples, marker_file_contents& out)
{
    std::error_code ec;
    // Only a regular file: opening a FIFO would wait for a writer forever.
    if (!std::filesystem::is_regular_file(path_from_utf8(path), ec))
        return false;
    uintmax_t stated = std::filesystem::file_size(path_from_utf8(path), ec);
    if (!ec && stated > marker_file_max_bytes)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // Read in pieces up to the limit, so neither a size that changed nor one that could not
    // be stated is trusted.
    std::vector<uint8_t> data;
    bool ok = true;
    uint8_t piece[1 << 16];
    for (;;) {
        size_t got = std::fread(piece, 1, sizeof piece, file);
        if (got == 0)
            break;
        if (data.size() + got > marker_file_max_bytes) {
            ok = false;
            break;
        }
        data.insert(data.end(), piece, piece + got);
    }
    if (std::ferror(file))
        ok = false;
    std::fclose(file);
    if (!ok)
        return false;
    marker_file_parse(data.data(), data.size(), num_samples, out);
    return true;
}

static bool mark_less(const mark& a, const mark& b)
{
    if (a.mic != b.mic)
        return a.mic < b.mic;
    if (a.start != b.start)
        return a.start < b.start;
    return a.end < b.end;
}

void marker_file_sort(mark* marks, int32_t count)
{
    int64_t gap = 1;
    while (3 * gap + 1 < count)
        gap = 3 * gap + 1;
    for (; gap >= 1; gap = (gap - 1) / 3) {
        for (int64_t i = gap; i < count; i++) {
            mark held = marks[i];
            int64_t j = i;
            while (j >= gap && mark_less(held, marks[j - gap])) {
                marks[j] = marks[j - gap];
                j -= gap;
            }
            marks[j] = held;
        }
    }
}

std::string marker_file_text(const mark* marks, int32_t count)
{
    std::string text;
    char line[128];
    int n = std::snprintf(line, sizeof line, "%d,1\r\n", count);
    text.append(line, static_cast<size_t>(n));
    for (int32_t i = 0; i < count; i++) {
        const mark& m = marks[i];
        int name_length = 0;
        while (name_length < mark_name_max && m.name[name_length] != '\0')
            name_length++;
        n = std::snprintf(line, sizeof line, "%d,%d,%d,%.*s\r\n", m.start, m.end, m.mic, name_length, m.name);
        text.append(line, static_cast<size_t>(n));
    }
    return text;
}

bool save_marker_file(const std::string& path, mark* marks, int32_t count)
{
    marker_file_sort(marks, count);
    const std::string text = marker_file_text(marks, count);
    const std::string temporary = path + ".saving";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;  // nothing of ours to remove: the name may even be someone's folder
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fclose(file) == 0 && ok;
    std::error_code ec;
    if (ok) {
        ok = file_replace(temporary.c_str(), path.c_str());
    }
    if (!ok)
        std::filesystem::remove(path_from_utf8(temporary), ec);
    return ok;
}
