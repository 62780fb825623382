// Marks as the format tests build and compare them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sources/mark_record.h"

struct want_mark {
    int32_t start;
    int32_t end;
    int16_t mic;
    std::string name;
};

// Expects exactly the marks `want`, field by field; `label` names the case in failures.
void expect_marks(const std::vector<mark>& got, const std::vector<want_mark>& want, const std::string& label);
// A mark record; the name is cut to 29 characters.
mark make_mark(int32_t start, int32_t end, int16_t mic, const char* name);
