// The export tables of USER32, SHELL32 and Imm32: the functions that GetProcAddress finds in
// user32.dll, shell32.dll and imm32.dll.
#include "core/PlatformModule.h"

namespace platform {

// Builds one table for each library, pairing each exported name with the address of the function
// it stands for, and hands it out as a PlatformModule. The three accessors work alike: a static
// array of name and address pairs goes to ModuleTable with the library's file name, and the result
// is kept in a function-local static. A table is built on the first call of its accessor, and
// later calls return a reference to the same object. A function that is to be found by name needs
// its own entry here.
const PlatformModule& User32Module()
{
    // Static like the module below, so the entries live as long as the table built from them.
    static const ModuleExport exports[] = {
        {"WINNLSEnableIME", Export(&WINNLSEnableIME)},
        {"UpdateLayeredWindow", Export(&UpdateLayeredWindow)},
        {"CreateWindowExW", Export(&CreateWindowExW)},
        {"EnumDisplayDevicesW", Export(&EnumDisplayDevicesW)},
        {"EnumDisplayMonitors", Export(&EnumDisplayMonitors)},
        {"GetMonitorInfoW", Export(&GetMonitorInfoW)},
        {"GetMonitorInfoA", Export(&GetMonitorInfoA)},
        {"MonitorFromWindow", Export(&MonitorFromWindow)},
        {"MonitorFromPoint", Export(&MonitorFromPoint)},
        {"EnumDisplaySettingsW", Export(&EnumDisplaySettingsW)},
        {"ChangeDisplaySettingsW", Export(&ChangeDisplaySettingsW)},
        {"ChangeDisplaySettingsExW", Export(&ChangeDisplaySettingsExW)},
        {"SetWindowLongPtrW", Export(&SetWindowLongPtrW)},
        {"GetWindowLongPtrW", Export(&GetWindowLongPtrW)},
        {"SetWindowsHookExW", Export(&SetWindowsHookExW)},
        {"UnhookWindowsHookEx", Export(&UnhookWindowsHookEx)},
        {"CallNextHookEx", Export(&CallNextHookEx)},
        {"MessageBoxW", Export(&MessageBoxW)},
        {"MessageBoxA", Export(&MessageBoxA)},
        {"DefWindowProcW", Export(&DefWindowProcW)},
        {"SystemParametersInfoW", Export(&SystemParametersInfoW)},
    };
    static const PlatformModule module = ModuleTable("user32.dll", exports, true);
    return module;
}

const PlatformModule& Shell32Module()
{
    // DragQueryFile is listed in its A and W forms, because a lookup by name gets no help from the
    // header macro that picks one at compile time.
    static const ModuleExport exports[] = {
        {"DragAcceptFiles", Export(&DragAcceptFiles)},
        {"DragQueryFileA", Export(&DragQueryFileA)},
        {"DragQueryFileW", Export(&DragQueryFileW)},
        {"DragQueryPoint", Export(&DragQueryPoint)},
        {"DragFinish", Export(&DragFinish)},
    };
    static const PlatformModule module = ModuleTable("shell32.dll", exports, true);
    return module;
}

const PlatformModule& Imm32Module()
{
    static const ModuleExport exports[] = {
        {"ImmGetContext", Export(&ImmGetContext)},
        {"ImmReleaseContext", Export(&ImmReleaseContext)},
        {"ImmGetOpenStatus", Export(&ImmGetOpenStatus)},
        {"ImmGetConversionStatus", Export(&ImmGetConversionStatus)},
        {"ImmNotifyIME", Export(&ImmNotifyIME)},
        {"ImmSetOpenStatus", Export(&ImmSetOpenStatus)},
        {"ImmGetCandidateListW", Export(&ImmGetCandidateListW)},
        {"ImmGetCandidateListCountW", Export(&ImmGetCandidateListCountW)},
        {"ImmGetCompositionStringW", Export(&ImmGetCompositionStringW)},
        {"ImmSetCompositionStringW", Export(&ImmSetCompositionStringW)},
        {"ImmAssociateContext", Export(&ImmAssociateContext)},
    };
    // Callers get a reference to this object and must not free it.
    static const PlatformModule module = ModuleTable("imm32.dll", exports);
    return module;
}

} // namespace platform
