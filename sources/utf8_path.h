// File names are UTF-8 throughout the program, while std::filesystem reads a plain char string in
// the system's narrow encoding, which on Windows is not UTF-8: these two convert explicitly.
#pragma once
#include <filesystem>
#include <string>

inline std::filesystem::path path_from_utf8(const std::string& name)
{
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
