/*
 * Total physical memory as the system reports it, or 0 when the query fails.
 */
#include "platform/memory.h"

#include <windows.h>

int64_t physical_memory_bytes()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    return static_cast<int64_t>(status.ullTotalPhys);
}
