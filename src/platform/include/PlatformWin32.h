// Everything the library's platform modules call, in one include.
#pragma once

#include "PlatformTypes.h"
#include "PlatformKernel32.h"
#include "PlatformWinmm.h"
#include "PlatformCrt.h"
