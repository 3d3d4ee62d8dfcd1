// Everything the library's platform modules call, in one include.
#pragma once

#include "PlatformTypes.h"
#include "PlatformKernel32.h"
#include "PlatformWinmm.h"
#include "PlatformCrt.h"
#include "PlatformUser32.h"
#include "PlatformGdi32.h"
#include "PlatformGdi32Font.h"
#include "PlatformShell32.h"
#include "PlatformImm32.h"
#include "PlatformOle32.h"
#include "PlatformDInput.h"
#include "PlatformXInput.h"
#include "PlatformDsound.h"
#include "PlatformDmusic.h"
#include "PlatformXAudio2.h"
#include "PlatformDDraw.h"
