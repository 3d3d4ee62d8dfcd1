// Modules: the platform layer's own components, loaded by name. Each family folder defines the
// tables of its components (the functions that GetProcAddress finds in them); the registry
// combines the tables listed in core/ModuleList.h. A component can be switched off, from the
// environment (VQ_PLATFORM_DISABLE=d3d11.dll,xaudio2_8.dll) or through the test interface, so that
// the library's paths for a missing component run for real.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "PlatformKernel32.h"
#include "PlatformTest.h"
#include "PlatformWin32.h"
#include "core/PlatformModule.h"
#include "core/PlatformText.h"

namespace {

using platform::PlatformModule;

// The tables of core/ModuleList.h, in its order.
using ModuleTableFunction = const PlatformModule& (*)();
// Only function addresses are stored here. The functions themselves first run in Modules(), so no
// component's table has to exist while this array is initialised.
const ModuleTableFunction kModuleTables[] = {
#define VQ_PLATFORM_MODULE(table) &platform::table,
#include "core/ModuleList.h"
#undef VQ_PLATFORM_MODULE
};
constexpr size_t kModuleCount = std::size(kModuleTables);

// A component's handle points at its record.
struct ModuleRecord {
    // Not owned: it points at a component's own table, at kProgram or at the table inside
    // TestModule.
    const PlatformModule* table;
    // Successful loads not yet matched by FreeLibrary.
    long loadCount;
};

// Built on the first call. The array has a fixed size and static storage, so a record's address
// can serve as a handle and never moves.
std::array<ModuleRecord, kModuleCount>& Modules()
{
    static std::array<ModuleRecord, kModuleCount> records = [] {
        std::array<ModuleRecord, kModuleCount> made{};
        for (size_t i = 0; i < kModuleCount; ++i) made[i] = ModuleRecord{&kModuleTables[i](), 0};
        return made;
    }();
    return records;
}

// Stands for the program itself (GetModuleHandle of null); exports nothing.
const PlatformModule kProgram = {"", nullptr, 0, true, nullptr};
// Its count stays 0: GetModuleHandle hands it out uncounted and FreeLibrary refuses it.
ModuleRecord g_program = {&kProgram, 0};

// Guards the load counts, the test switches and the test module. It is held while loadChanged runs
// and is not recursive, so a callback must not call LoadLibrary, FreeLibrary or GetModuleHandle
// with a name.
std::mutex g_moduleMutex;
// Holds names as ModuleKey returns them, so "WINMM" and "winmm.dll" are one entry.
std::set<std::string> g_testSwitchedOff;

// A component a test made (PlatformTest::SetTestModule): its name and exports kept here.
struct TestModule {
    std::string name;
    // Owns the text that the name pointers in exports refer to, so it must not change once exports
    // is filled.
    std::vector<std::string> exportNames;
    std::vector<platform::ModuleExport> exports;
    PlatformModule table;
    ModuleRecord record;
};
std::unique_ptr<TestModule> g_testModule;

std::string LowerAscii(std::string text)
{
    // Touches A to Z only, whatever the locale; the bytes of multi-byte UTF-8 characters pass
    // through unchanged.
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
    // Any dot counts as an extension: "xaudio2_8" gains ".dll", while "sound.drv" stays as it is.
    if (name.find('.') == std::string::npos) name += ".dll";
    return name;
}

bool SwitchedOffInEnvironment(const std::string& key)
{
    // Read afresh at each check, so nothing about the list is cached between loads.
    const char* list = std::getenv("VQ_PLATFORM_DISABLE");
    if (list == nullptr) return false;
    std::string entries = list;
    size_t start = 0;
    // For "a,b" the ends are 1 and 3, and start goes 0, 2, 4, which ends the loop. After a
    // trailing comma start equals the size, and substr gives an empty entry that is skipped below.
    while (start <= entries.size()) {
        size_t end = entries.find(',', start);
        if (end == std::string::npos) end = entries.size();
        std::string entry = entries.substr(start, end - start);
        // For an entry of blanks only, npos makes this erase everything; the next line then
        // computes npos + 1 = 0 and erases nothing more.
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

// The caller holds g_moduleMutex and passes a ModuleKey result, since the comparison is exact. The
// listed components are searched first, so they win over a test module of the same name. Switches
// are not looked at here.
ModuleRecord* FindModule(const std::string& key)
{
    for (ModuleRecord& module : Modules())
        if (key == module.table->name) return &module;
    if (g_testModule && key == g_testModule->name) return &g_testModule->record;
    return nullptr;
}

// Compares the handle's address with the known records and never reads through it, so null or a
// foreign value gives null.
ModuleRecord* ToRecord(HMODULE handle)
{
    auto* record = reinterpret_cast<ModuleRecord*>(handle);
    if (record == &g_program) return record;
    if (g_testModule && record == &g_testModule->record) return record;
    for (ModuleRecord& module : Modules())
        if (&module == record) return record;
    return nullptr;
}

HMODULE LoadModule(const std::string& name)
{
    const std::string key = ModuleKey(name);
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    ModuleRecord* module = FindModule(key);
    // A switched-off component fails exactly as an unknown one does, with the same error.
    if (module == nullptr || SwitchedOff(key)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Only the step from 0 to 1 tells the component; later loads just raise the count.
    if (++module->loadCount == 1 && module->table->loadChanged != nullptr) module->table->loadChanged(true);
    return reinterpret_cast<HMODULE>(module);
}

HMODULE ModuleHandle(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    ModuleRecord* module = FindModule(ModuleKey(name));
    // Leaves the count alone and ignores the switches: a component that was loaded before being
    // switched off is still found.
    if (module == nullptr || (module->loadCount == 0 && !module->table->alwaysLoaded)) {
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
    // After two loads, the first FreeLibrary leaves 1 and the second reaches 0 and calls
    // loadChanged(false). A further call is refused above, so the count cannot go negative.
    if (--module->loadCount == 0 && module->table->loadChanged != nullptr) module->table->loadChanged(false);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR name)
{
    ModuleRecord* module = ToRecord(handle);
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Win32 passes an ordinal as a pointer value of at most 0xFFFF, which must not reach strcmp.
    // The tables hold names only, so an ordinal ends in ERROR_PROC_NOT_FOUND.
    if (name != nullptr && reinterpret_cast<uintptr_t>(name) > 0xFFFF) {
        const PlatformModule& table = *module->table;
        for (size_t i = 0; i < table.exportCount; ++i)
            if (std::strcmp(table.exports[i].name, name) == 0) return table.exports[i].address;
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
    // Affects later loads only: handles already given out and their counts stay as they are. The
    // name need not belong to a known component.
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

void PlatformTest::SetTestModule(const std::string& name, const std::vector<std::pair<std::string, FARPROC>>& exports)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    // Destroys the previous test module with its record, so handles to it must no longer be used.
    // An empty name stops after this removal.
    g_testModule.reset();
    if (name.empty()) return;
    auto module = std::make_unique<TestModule>();
    module->name = ModuleKey(name);
    // All names are stored before any c_str() is taken: a growing vector moves its strings, and a
    // short string's characters may live inside the string object itself.
    for (const auto& [exportName, address] : exports) module->exportNames.push_back(exportName);
    for (size_t i = 0; i < exports.size(); ++i)
        module->exports.push_back(platform::ModuleExport{module->exportNames[i].c_str(), exports[i].second});
    // The table points into the heap object it belongs to. Moving the unique_ptr below leaves that
    // object in place, so these pointers stay valid.
    module->table = PlatformModule{module->name.c_str(), module->exports.data(), module->exports.size(), false};
    module->record = ModuleRecord{&module->table, 0};
    g_testModule = std::move(module);
}

long PlatformTest::ModuleLoadCount(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    const ModuleRecord* module = FindModule(ModuleKey(name));
    // An unknown name gives 0, just like a known component that is not loaded.
    return module != nullptr ? module->loadCount : 0;
}

bool PlatformTest::IsModuleDisabled(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    // Answers from the switches alone, so it can be true for a name that no component has.
    return SwitchedOff(ModuleKey(name));
}
