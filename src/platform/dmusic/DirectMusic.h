// DirectMusic's objects inside the layer: the factories its COM classes are registered with.
#pragma once

#include "PlatformDmusic.h"

namespace platform::dmusic {

// Each makes an object for the interface asked for (no aggregation); REGDB_E_CLASSNOTREG while
// the class's library ("dmloader.dll", "dmime.dll", "dmusic.dll") is switched off.
HRESULT CreateLoader(IUnknown* outer, REFIID iid, void** object);
HRESULT CreatePerformance(IUnknown* outer, REFIID iid, void** object);
HRESULT CreateSegment(IUnknown* outer, REFIID iid, void** object);
HRESULT CreateDirectMusic(IUnknown* outer, REFIID iid, void** object);

}  // namespace platform::dmusic
