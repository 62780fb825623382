/*
 * GoogleTest helpers for marks: expect_marks compares lists field by field and tags each failure
 * with the label and index, while make_mark fills a record from its arguments.
 */
#include "support/mark_checks.h"

#include <gtest/gtest.h>

#include <cstring>

void expect_marks(const std::vector<mark>& got, const std::vector<want_mark>& want, const std::string& label)
{
    // The ASSERT returns on a count mismatch, so the loop never indexes past got.
    ASSERT_EQ(got.size(), want.size()) << label;
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].start, want[i].start) << label << " mark " << i;
        EXPECT_EQ(got[i].end, want[i].end) << label << " mark " << i;
        EXPECT_EQ(got[i].mic, want[i].mic) << label << " mark " << i;
        EXPECT_EQ(std::string(got[i].name), want[i].name) << label << " mark " << i;
    }
}

mark make_mark(int32_t start, int32_t end, int16_t mic, const char* name)
{
    mark m;
    m.start = start;
    m.end = end;
    m.mic = mic;
    std::strncpy(m.name, name, mark_name_max);
    return m;
}
