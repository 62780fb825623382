// Any bytes through the Audacity and Raven readers at the lowest, a common, a bat detector's and
// the highest sample rate. The marks read must be well formed; sorted, written in both formats
// and read again, they must come back the same; a refusal must leave the marks untouched and
// name a line of the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sources/label_files.h"

namespace {

constexpr int32_t rates_hz[] = {1, 20000, 384000, 2147483647};
constexpr int32_t audacity_mic = 448;
constexpr int32_t raven_chans = 449;

bool same_marks(const std::vector<mark>& a, const std::vector<mark>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].mic != b[i].mic ||
            std::memcmp(a[i].name, b[i].name, sizeof a[i].name) != 0)
            return false;
    return true;
}

void check_marks(const std::vector<mark>& marks, size_t size, int32_t first_mic, int32_t last_mic)
{
    if (marks.size() > size / 3 + 1)
        std::abort();  // a label line holds at least two numbers and a tab
    for (const mark& m : marks) {
        if (m.start > m.end || m.mic < first_mic || m.mic > last_mic)
            std::abort();
        const void* terminator = std::memchr(m.name, 0, sizeof m.name);
        if (terminator == nullptr)
            std::abort();
        for (const char* c = m.name; c != terminator; ++c)
            if (static_cast<uint8_t>(*c) < 32 || *c == ',')
                std::abort();
        for (const char* c = static_cast<const char*>(terminator); c != m.name + sizeof m.name; ++c)
            if (*c != 0)
                std::abort();  // names compare whole, so what follows the terminator must be clear
    }
}

// Stands in `out` before a read, to show a refused read leaves it as it was.
std::vector<mark> sentinel()
{
    mark m;
    m.start = 7;
    m.end = 3;
    m.mic = -1;
    std::strcpy(m.name, "untouched");
    return {m};
}

void check_refusal(const label_files_error& error, const std::vector<mark>& out, const uint8_t* data, size_t size)
{
    const size_t lines = static_cast<size_t>(std::count(data, data + size, '\n')) + 1;
    if (!same_marks(out, sentinel()) || error.line < 1 || error.line > lines || error.what.empty())
        std::abort();
}

std::vector<mark> reread(const std::string& text, bool raven, int32_t rate_hz)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::vector<mark> marks;
    label_files_error error;
    const bool read = raven ? label_files_parse_raven(bytes, text.size(), rate_hz, raven_chans, marks, error)
                            : label_files_parse_audacity(bytes, text.size(), rate_hz, audacity_mic, marks, error);
    if (!read)
        std::abort();
    return marks;
}

// Sorted, then written in both formats and read again, the marks must come back the same (all
// on the Audacity reader's mic from a label track, whose lines carry no mic).
void check_round_trips(std::vector<mark> marks, int32_t rate_hz)
{
    label_files_sort(marks.data(), marks.size());
    for (size_t i = 1; i < marks.size(); ++i) {
        const mark& a = marks[i - 1];
        const mark& b = marks[i];
        if (a.start > b.start || (a.start == b.start && (a.mic > b.mic || (a.mic == b.mic && a.end > b.end))))
            std::abort();
    }
    const std::string raven = label_files_raven_text(marks.data(), marks.size(), rate_hz);
    if (!same_marks(reread(raven, true, rate_hz), marks))
        std::abort();
    const std::string audacity = label_files_audacity_text(marks.data(), marks.size(), rate_hz, false);
    for (mark& m : marks)
        m.mic = audacity_mic;
    if (!same_marks(reread(audacity, false, rate_hz), marks))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (int32_t rate_hz : rates_hz) {
        label_files_error error;
        std::vector<mark> marks = sentinel();
        if (label_files_parse_audacity(data, size, rate_hz, audacity_mic, marks, error)) {
            check_marks(marks, size, audacity_mic, audacity_mic);
            check_round_trips(marks, rate_hz);
        } else {
            check_refusal(error, marks, data, size);
        }
        marks = sentinel();
        if (label_files_parse_raven(data, size, rate_hz, raven_chans, marks, error)) {
            check_marks(marks, size, 0, raven_chans - 1);
            check_round_trips(marks, rate_hz);
        } else {
            check_refusal(error, marks, data, size);
        }
    }
    return 0;
}
