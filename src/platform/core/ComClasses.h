// The layer's COM classes: a component that offers a COM class (DirectInput, DirectSound,
// DirectShow's filters ...) registers a factory for its class id, and ole32's CoCreateInstance
// finds it. In core/, so that every family registers without depending on ole32.
#pragma once

#include "PlatformOle32.h"

namespace platform {

// Makes an object of the class for the interface asked for; outer is the aggregating object
// or null. On failure *object stays null.
typedef HRESULT (*ComFactory)(IUnknown* outer, REFIID iid, void** object);

// False when the class id is registered already. May be called from static initialisers.
bool RegisterComClass(REFCLSID classId, ComFactory factory);
void UnregisterComClass(REFCLSID classId);
// The factory registered for the class id, or null.
ComFactory FindComClass(REFCLSID classId);

// Registers COMCTL32's toolbar window class once (ole32/Comctl32Toolbar.cpp).
void RegisterToolbarClass();

} // namespace platform
