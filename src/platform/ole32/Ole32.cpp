// ole32: COM start and end per thread, CoCreateInstance over the layer's registry of COM
// classes, the task allocator; comctl32's start and dwmapi's composition switch.
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/ComClasses.h"

namespace {

// Counts COM starts per thread, creates objects through registered factories and hands out task
// memory from the C heap. CoInitializeEx and CoUninitialize keep the count and the apartment in
// thread-local variables, so they need no lock, and CoCreateInstance refuses a thread whose count
// is 0. This mutex guards only the process-wide composition flag.
std::mutex g_comMutex;

enum class Apartment { None, SingleThreaded, MultiThreaded };
thread_local int t_comCount = 0;
thread_local Apartment t_apartment = Apartment::None;

BOOL g_composition = TRUE;

} // namespace

// The first call on a thread fixes its apartment. A repeat with the same mode returns S_FALSE but
// still counts, so two successful calls need two CoUninitialize calls; a refused change of mode
// does not count.
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags)
{
    if (reserved != nullptr) return E_INVALIDARG;
    const Apartment wanted = (flags & COINIT_APARTMENTTHREADED) ? Apartment::SingleThreaded : Apartment::MultiThreaded;
    if (t_comCount > 0) {
        if (wanted != t_apartment) return RPC_E_CHANGED_MODE;
        ++t_comCount;
        return S_FALSE;
    }
    t_comCount = 1;
    t_apartment = wanted;
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize()
{
    // The test for a positive count keeps a surplus call from driving it below 0.
    if (t_comCount > 0 && --t_comCount == 0) t_apartment = Apartment::None;
}

HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object)
{
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (t_comCount == 0) return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
    const platform::ComFactory factory = platform::FindComClass(classId);
    if (factory == nullptr) return REGDB_E_CLASSNOTREG;
    const HRESULT result = factory(outer, iid, object);
    // A factory may have written the pointer before failing; the caller gets null with every
    // failure code.
    if (FAILED(result)) *object = nullptr;
    return result;
}

void CoFreeUnusedLibraries()
{
}

LPVOID CoTaskMemAlloc(SIZE_T size)
{
    // malloc(0) may return null, which a caller would take for lack of memory.
    return std::malloc(size != 0 ? size : 1);
}

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size)
{
    // realloc with size 0 may free the block, so one byte is requested instead.
    return std::realloc(block, size != 0 ? size : 1);
}

void CoTaskMemFree(LPVOID block)
{
    std::free(block);
}

void InitCommonControls()
{
    platform::RegisterToolbarClass();
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls)
{
    if (controls == nullptr || controls->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    platform::RegisterToolbarClass();
    return TRUE;
}

HRESULT DwmEnableComposition(UINT action)
{
    if (action != DWM_EC_DISABLECOMPOSITION && action != DWM_EC_ENABLECOMPOSITION) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(g_comMutex);
    g_composition = action == DWM_EC_ENABLECOMPOSITION ? TRUE : FALSE;
    return S_OK;
}

HRESULT DwmIsCompositionEnabled(BOOL* enabled)
{
    if (enabled == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(g_comMutex);
    *enabled = g_composition;
    return S_OK;
}
