// Any bytes through the marker-file reader; the marks found, written in the current layout and
// read again, must come back unchanged, and sorting them must order them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sources/marker_file.h"

static bool same_mark(const mark& a, const mark& b)
{
    return a.start == b.start && a.end == b.end && a.mic == b.mic && std::strcmp(a.name, b.name) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    marker_file_contents first;
    marker_file_parse(data, size, 1000, first);
    if (first.marks.size() > size)
        std::abort();  // every mark takes at least one byte of the file
    for (const mark& m : first.marks)
        if (std::memchr(m.name, 0, sizeof m.name) == nullptr)
            std::abort();

    const int32_t count = static_cast<int32_t>(first.marks.size());
    const std::string text = marker_file_text(first.marks.data(), count);
    marker_file_contents second;
    marker_file_parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 1000, second);
    if (second.header_count != count || second.marks.size() != first.marks.size())
        std::abort();
    for (size_t i = 0; i < first.marks.size(); i++)
        if (!same_mark(first.marks[i], second.marks[i]))
            std::abort();

    marker_file_sort(second.marks.data(), count);
    for (size_t i = 1; i < second.marks.size(); i++) {
        const mark& a = second.marks[i - 1];
        const mark& b = second.marks[i];
        if (a.mic > b.mic || (a.mic == b.mic && (a.start > b.start || (a.start == b.start && a.end > b.end))))
            std::abort();
    }
    return 0;
}
