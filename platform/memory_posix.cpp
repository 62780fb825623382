/*
 * Physical memory as page count times page size from sysconf, or 0 when either is unknown.
 */
#include "platform/memory.h"

#include <unistd.h>

int64_t physical_memory_bytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0)
        return 0;
    return static_cast<int64_t>(pages) * page_size;
}
