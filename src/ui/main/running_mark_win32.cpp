#include "running_mark.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace stripmixer {

void holdRunningMark()
{
    // Never closed: the handle is the mark, and it goes with the process however that ends.
    static const HANDLE mark = ::CreateMutexW(nullptr, FALSE, kRunningMarkName);
    (void)mark;
}

}  // namespace stripmixer
