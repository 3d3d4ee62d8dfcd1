// Modules: the platform layer's own components, loaded by name. Each component lists the functions
// that GetProcAddress finds in it. A component can be switched off, from the environment
// (VQ_PLATFORM_DISABLE=d3d11.dll,xaudio2_8.dll) or through the test interface, so that the
// library's paths for a missing component run for real.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "PlatformKernel32.h"
#include "PlatformTest.h"
#include "core/PlatformText.h"
#include "PlatformWin32.h"

namespace {

struct ModuleExport {
    const char* name;
    FARPROC address;
};

struct ModuleRecord {
    const char* name;  // lower case, with ".dll"
    const ModuleExport* exports;
    size_t exportCount;
    bool alwaysLoaded;  // part of every process
    long loadCount;
};

template <class F>
FARPROC Export(F* function)
{
    return reinterpret_cast<FARPROC>(function);
}

const ModuleExport kKernel32Exports[] = {
    {"GetModuleHandleW", Export(&GetModuleHandleW)},
    {"GlobalMemoryStatusEx", Export(&GlobalMemoryStatusEx)},
    {"GlobalMemoryStatus", Export(&GlobalMemoryStatus)},
};

const ModuleExport kWinmmExports[] = {
    {"timeBeginPeriod", Export(&timeBeginPeriod)},
    {"timeEndPeriod", Export(&timeEndPeriod)},
    {"timeGetTime", Export(&timeGetTime)},
    {"timeGetDevCaps", Export(&timeGetDevCaps)},
};

const ModuleExport kUser32Exports[] = {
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

const ModuleExport kGdi32Exports[] = {
    {"GetDeviceCaps", Export(&GetDeviceCaps)},
    {"CreateDIBSection", Export(&CreateDIBSection)},
    {"StretchDIBits", Export(&StretchDIBits)},
    {"SetDIBitsToDevice", Export(&SetDIBitsToDevice)},
};

const ModuleExport kShell32Exports[] = {
    {"DragAcceptFiles", Export(&DragAcceptFiles)},
    {"DragQueryFileA", Export(&DragQueryFileA)},
    {"DragQueryFileW", Export(&DragQueryFileW)},
    {"DragQueryPoint", Export(&DragQueryPoint)},
    {"DragFinish", Export(&DragFinish)},
};

const ModuleExport kImm32Exports[] = {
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

const ModuleExport kOle32Exports[] = {
    {"CoCreateInstance", Export(&CoCreateInstance)},
    {"CoTaskMemAlloc", Export(&CoTaskMemAlloc)},
    {"CoTaskMemFree", Export(&CoTaskMemFree)},
    {"CoTaskMemRealloc", Export(&CoTaskMemRealloc)},
    {"CoInitializeEx", Export(&CoInitializeEx)},
    {"CoInitialize", Export(&CoInitialize)},
    {"CoFreeUnusedLibraries", Export(&CoFreeUnusedLibraries)},
    {"CoUninitialize", Export(&CoUninitialize)},
};

const ModuleExport kComctl32Exports[] = {
    {"InitCommonControls", Export(&InitCommonControls)},
    {"InitCommonControlsEx", Export(&InitCommonControlsEx)},
};

const ModuleExport kDwmapiExports[] = {
    {"DwmEnableComposition", Export(&DwmEnableComposition)},
    {"DwmIsCompositionEnabled", Export(&DwmIsCompositionEnabled)},
};

template <size_t N>
constexpr ModuleRecord Module(const char* name, const ModuleExport (&exports)[N], bool alwaysLoaded = false)
{
    return ModuleRecord{name, exports, N, alwaysLoaded, 0};
}

ModuleRecord g_modules[] = {
    Module("kernel32.dll", kKernel32Exports, true),
    Module("winmm.dll", kWinmmExports),
    // The program links USER32, GDI32 and SHELL32; the others are loaded at run time.
    Module("user32.dll", kUser32Exports, true),
    Module("gdi32.dll", kGdi32Exports, true),
    Module("shell32.dll", kShell32Exports, true),
    Module("imm32.dll", kImm32Exports),
    Module("ole32.dll", kOle32Exports),
    Module("comctl32.dll", kComctl32Exports),
    Module("dwmapi.dll", kDwmapiExports),
};

// Stands for the program itself (GetModuleHandle of null); exports nothing.
ModuleRecord g_program = {"", nullptr, 0, true, 0};

std::mutex g_moduleMutex;
std::set<std::string> g_testSwitchedOff;

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// "C:\\Windows\\System32\\WINMM.DLL" and "winmm" both name "winmm.dll".
std::string ModuleKey(std::string name)
{
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    name = LowerAscii(name);
    if (name.find('.') == std::string::npos) name += ".dll";
    return name;
}

bool SwitchedOffInEnvironment(const std::string& key)
{
    const char* list = std::getenv("VQ_PLATFORM_DISABLE");
    if (list == nullptr) return false;
    std::string entries = list;
    size_t start = 0;
    while (start <= entries.size()) {
        size_t end = entries.find(',', start);
        if (end == std::string::npos) end = entries.size();
        std::string entry = entries.substr(start, end - start);
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        if (!entry.empty() && ModuleKey(entry) == key) return true;
        start = end + 1;
    }
    return false;
}

bool SwitchedOff(const std::string& key)
{
    return g_testSwitchedOff.count(key) != 0 || SwitchedOffInEnvironment(key);
}

ModuleRecord* FindModule(const std::string& key)
{
    for (ModuleRecord& module : g_modules)
        if (key == module.name) return &module;
    return nullptr;
}

ModuleRecord* ToRecord(HMODULE handle)
{
    auto* record = reinterpret_cast<ModuleRecord*>(handle);
    if (record == &g_program) return record;
    for (ModuleRecord& module : g_modules)
        if (&module == record) return record;
    return nullptr;
}

HMODULE LoadModule(const std::string& name)
{
    const std::string key = ModuleKey(name);
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    ModuleRecord* module = FindModule(key);
    if (module == nullptr || SwitchedOff(key)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++module->loadCount;
    return reinterpret_cast<HMODULE>(module);
}

HMODULE ModuleHandle(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    ModuleRecord* module = FindModule(ModuleKey(name));
    if (module == nullptr || (module->loadCount == 0 && !module->alwaysLoaded)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(module);
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR name)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadModule(platform::Utf16ToUtf8(platform::WideView(name)));
}

HMODULE LoadLibraryA(LPCSTR name)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadModule(name);
}

BOOL FreeLibrary(HMODULE handle)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    ModuleRecord* module = ToRecord(handle);
    if (module == nullptr || module == &g_program || module->loadCount == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --module->loadCount;
    return TRUE;
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR name)
{
    ModuleRecord* module = ToRecord(handle);
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name != nullptr && reinterpret_cast<uintptr_t>(name) > 0xFFFF) {
        for (size_t i = 0; i < module->exportCount; ++i)
            if (std::strcmp(module->exports[i].name, name) == 0) return module->exports[i].address;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR name)
{
    if (name == nullptr) return reinterpret_cast<HMODULE>(&g_program);
    return ModuleHandle(platform::Utf16ToUtf8(platform::WideView(name)));
}

HMODULE GetModuleHandleA(LPCSTR name)
{
    if (name == nullptr) return reinterpret_cast<HMODULE>(&g_program);
    return ModuleHandle(name);
}

void PlatformTest::SetModuleDisabled(const std::string& name, bool disabled)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    if (disabled)
        g_testSwitchedOff.insert(ModuleKey(name));
    else
        g_testSwitchedOff.erase(ModuleKey(name));
}

void PlatformTest::ResetModuleSwitches()
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    g_testSwitchedOff.clear();
}

bool PlatformTest::IsModuleDisabled(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    return SwitchedOff(ModuleKey(name));
}
