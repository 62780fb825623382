// The viewer's entry point on Windows: a GUI program, whose arguments come as one string.
#include <cstring>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "platform/win32/win32_platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int)
{
    // The viewer draws every pixel itself, text included: scaled by the system on a high-DPI
    // screen it would be blurred, so it asks for real pixels.
    SetProcessDPIAware();
    const char* arguments = command_line ? command_line : "";
    std::vector<char> text(arguments, arguments + std::strlen(arguments) + 1);
    char* table[command_line_table_entries] = {};
    const int argc = split_command_line(text.data(), table);
    return zidirir_main(argc, table);
}
