// GDI32's export table: the functions that GetProcAddress finds in gdi32.dll.
#include "core/PlatformModule.h"

namespace platform {

// Pairs each exported GDI name with the address of the function that implements it, and wraps the
// pairs as the "gdi32.dll" module. The table and the module are built on the first call, and later
// calls return a reference to the same object.
const PlatformModule& Gdi32Module()
{
    // Static, so the array lives as long as the module made from it.
    static const ModuleExport exports[] = {
        {"GetDeviceCaps", Export(&GetDeviceCaps)},
        {"CreateDIBSection", Export(&CreateDIBSection)},
        {"StretchDIBits", Export(&StretchDIBits)},
        {"SetDIBitsToDevice", Export(&SetDIBitsToDevice)},
        {"CreateFontW", Export(&CreateFontW)},
        {"CreateFontIndirectW", Export(&CreateFontIndirectW)},
        {"GetTextMetricsA", Export(&GetTextMetricsA)},
        {"GetTextMetricsW", Export(&GetTextMetricsW)},
        {"GetGlyphOutlineW", Export(&GetGlyphOutlineW)},
        {"GetCharacterPlacementW", Export(&GetCharacterPlacementW)},
        {"GetTextExtentPoint32W", Export(&GetTextExtentPoint32W)},
        {"TextOutW", Export(&TextOutW)},
        {"EnumFontFamiliesExW", Export(&EnumFontFamiliesExW)},
        {"SelectObject", Export(&SelectObject)},
        {"DeleteObject", Export(&DeleteObject)},
        {"GetObjectA", Export(&GetObjectA)},
    };
    static const PlatformModule module = ModuleTable("gdi32.dll", exports, true);
    return module;
}

} // namespace platform
