// The export table of MSACM32: the functions that GetProcAddress finds in msacm32.dll.
#include "PlatformMsacm32.h"
#include "core/PlatformModule.h"

namespace platform {

// Supplies the table that ties each exported name to its function. It is built once, on the first
// call, and the returned reference stays valid afterwards; a function added to the layer needs an
// entry here to be found by name.
const PlatformModule& Msacm32Module()
{
    static const ModuleExport exports[] = {
        {"acmFormatSuggest", Export(&acmFormatSuggest)},
        {"acmStreamOpen", Export(&acmStreamOpen)},
        {"acmStreamClose", Export(&acmStreamClose)},
        {"acmMetrics", Export(&acmMetrics)},
        {"acmStreamPrepareHeader", Export(&acmStreamPrepareHeader)},
        {"acmStreamConvert", Export(&acmStreamConvert)},
        {"acmStreamUnprepareHeader", Export(&acmStreamUnprepareHeader)},
        {"acmStreamSize", Export(&acmStreamSize)},
    };
    static const PlatformModule module = ModuleTable("msacm32.dll", exports);
    return module;
}

} // namespace platform
