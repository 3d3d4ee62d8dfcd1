// What the kernel32 tests share.
#pragma once

#include "PlatformKernel32.h"

// How long a test waits for what must happen at once (ms): only reached when something hangs.
inline constexpr DWORD kLongWait = 10000;
