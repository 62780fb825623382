// Whole frames compared with reviewed pictures kept in tests/data/golden.
#pragma once
#include <string>

#include "views/frame_buffer.h"

// Compares `fb` with the PNG at `path`; with ZIDIRIR_UPDATE_GOLDEN=1 in the environment it
// writes the file instead. Returns an empty string on a match, else what differs.
std::string check_golden_frame(const frame_buffer& fb, const std::string& path);
