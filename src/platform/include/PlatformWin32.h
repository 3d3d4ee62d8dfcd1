// Everything the library's platform modules call, in one include.
#pragma once

#include "PlatformTypes.h"
#include "PlatformKernel32.h"
#include "PlatformWinmm.h"
#include "PlatformCrt.h"
#include "PlatformUser32.h"
#include "PlatformGdi32.h"
#include "PlatformShell32.h"
#include "PlatformImm32.h"
#include "PlatformOle32.h"
#include "PlatformDDraw.h"
