#include "platform/console.h"

#include <windows.h>

bool stderr_is_terminal()
{
    // A console answers GetConsoleMode; a file, a pipe or no handle at all (a GUI start) does not.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
