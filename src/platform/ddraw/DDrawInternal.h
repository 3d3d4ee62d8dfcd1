// The DirectDraw family's COM class factory.
#pragma once

#include "PlatformWin32.h"

namespace platform {

HRESULT CreateDirectDraw(IUnknown* outer, REFIID iid, void** object);

} // namespace platform
