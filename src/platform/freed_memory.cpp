#include "platform/freed_memory.h"

// Any C library header tells which C library this is.
#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void GiveBackFreedMemory()
{
#if defined(__GLIBC__)
    // Every arena, not only the calling thread's: the sessions' workers
    // allocate in arenas of their own.
    (void)::malloc_trim(0);
#endif
}

} // namespace platform
