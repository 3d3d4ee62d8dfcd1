// System libraries loaded at run time into one table of module handles and function pointers.
#include "system/VqSystemWinFunctions.h"

#include <atomic>

namespace ViRez {

// Fills one global table with system libraries and the addresses of their functions, and empties
// it again at shutdown. Macros walk the library lists from the header, so a function listed there
// is loaded and cleared without further code here. A critical section guards the loading and
// unloading, while an atomic flag lets callers test for the multimedia library without it. The
// rest creates COM objects through the table, either directly or by packing the arguments into a
// call that the main thread unpacks and runs.
WINAPI_FUNCTION_TABLE g_WinAPI = {};

namespace {

// Loads may come from any thread (the clocks and the log load on demand); one lock keeps two of
// them from loading the same library twice.
CRITICAL_SECTION* TableLock()
{
    static CRITICAL_SECTION lock;
    // Initialisation of a local static runs once even when threads race to it, so the first caller
    // creates the section and the others wait until it is ready.
    static const bool created = (InitializeCriticalSection(&lock), true);
    (void)created;
    return &lock;
}

// Set once the multimedia library and its pointers are in the table, so that the clocks can
// test it without the lock.
std::atomic<int> g_winmmLoaded{0};

template <class Pointer> void FillPointer(HMODULE module, const char* name, Pointer& pointer)
{
    // A name the library does not export leaves a null pointer, so users of the table have to test
    // an entry before calling it.
    pointer = reinterpret_cast<Pointer>(GetProcAddress(module, name));
}

template <class Pointer> void ClearPointer(Pointer& pointer) { pointer = nullptr; }

// Every entry the platform declares has the declared function's exact type: the conversion
// below compiles only when a function of that name has the table's type.
#define VQ_SAME_TYPE(name) \
    [[maybe_unused]] constexpr auto name##Checked = static_cast<decltype(WINAPI_FUNCTION_TABLE::name##Func)>(&::name);
VQ_SAME_TYPE(WSAGetLastError)
VQ_SAME_TYPE(WSAStartup)
VQ_SAME_TYPE(WSACleanup)
VQ_SAME_TYPE(WSAAsyncSelect)
VQ_SAME_TYPE(ntohs)
VQ_SAME_TYPE(htons)
VQ_SAME_TYPE(connect)
VQ_SAME_TYPE(socket)
VQ_SAME_TYPE(send)
VQ_SAME_TYPE(accept)
VQ_SAME_TYPE(closesocket)
VQ_SAME_TYPE(shutdown)
VQ_SAME_TYPE(listen)
VQ_SAME_TYPE(bind)
VQ_SAME_TYPE(inet_addr)
VQ_SAME_TYPE(recv)
VQ_SAME_TYPE(ImmGetContext)
VQ_SAME_TYPE(ImmReleaseContext)
VQ_SAME_TYPE(ImmGetOpenStatus)
VQ_SAME_TYPE(ImmGetConversionStatus)
VQ_SAME_TYPE(ImmNotifyIME)
VQ_SAME_TYPE(ImmSetOpenStatus)
VQ_SAME_TYPE(ImmGetCandidateListW)
VQ_SAME_TYPE(ImmGetCandidateListCountW)
VQ_SAME_TYPE(ImmGetCompositionStringW)
VQ_SAME_TYPE(ImmSetCompositionStringW)
VQ_SAME_TYPE(timeBeginPeriod)
VQ_SAME_TYPE(timeEndPeriod)
VQ_SAME_TYPE(timeGetTime)
VQ_SAME_TYPE(timeGetDevCaps)
VQ_SAME_TYPE(joyGetPosEx)
VQ_SAME_TYPE(joyGetDevCapsW)
VQ_SAME_TYPE(mciSendCommandW)
VQ_SAME_TYPE(GetModuleHandleW)
VQ_SAME_TYPE(CoCreateInstance)
VQ_SAME_TYPE(CoTaskMemAlloc)
VQ_SAME_TYPE(CoTaskMemFree)
VQ_SAME_TYPE(CoInitializeEx)
VQ_SAME_TYPE(CoFreeUnusedLibraries)
VQ_SAME_TYPE(CoUninitialize)
VQ_SAME_TYPE(InitCommonControls)
VQ_SAME_TYPE(WINNLSEnableIME)
VQ_SAME_TYPE(UpdateLayeredWindow)
VQ_SAME_TYPE(CreateWindowExW)
VQ_SAME_TYPE(EnumDisplayDevicesW)
VQ_SAME_TYPE(DwmEnableComposition)
#undef VQ_SAME_TYPE

}  // namespace

// Can be called repeatedly: libraries already in the table are skipped, so each keeps a single
// reference, and one that failed to load is tried again. The result is 0 either way; the table
// itself shows what is there.
int WinAPI_LoadFunctions()
{
    EnterCriticalSection(TableLock());
    // One block per library, in the table's order.
#define VQ_LOAD(member, file, functions)      \
    if (g_WinAPI.member == nullptr) {         \
        g_WinAPI.member = LoadLibraryW(file); \
        if (g_WinAPI.member != nullptr) {     \
            HMODULE module = g_WinAPI.member; \
            functions(VQ_FILL)                \
        }                                     \
    }
// The entry's name serves twice: timeGetTime is looked up as the text "timeGetTime" and stored in
// timeGetTimeFunc.
#define VQ_FILL(name, result, parameters) FillPointer(module, #name, g_WinAPI.name##Func);
    VQ_WINAPI_LIBRARIES(VQ_LOAD)
#undef VQ_FILL
#undef VQ_LOAD
    g_winmmLoaded.store(g_WinAPI.Winmm != nullptr ? 1 : 0, std::memory_order_release);
    LeaveCriticalSection(TableLock());
    return 0;
}

int WinAPI_UnloadFunctions()
{
    EnterCriticalSection(TableLock());
    // Withdrawn before the pointers are cleared, so a later test of the flag does not lead to a
    // null entry.
    g_winmmLoaded.store(0, std::memory_order_release);
#define VQ_CLEAR(name, result, parameters) ClearPointer(g_WinAPI.name##Func);
#define VQ_UNLOAD(member, functions)  \
    if (g_WinAPI.member != nullptr) { \
        FreeLibrary(g_WinAPI.member); \
        g_WinAPI.member = nullptr;    \
        functions(VQ_CLEAR)           \
    }
    VQ_UNLOAD(Dwmapi, VQ_WINAPI_DWMAPI)
    VQ_UNLOAD(User32, VQ_WINAPI_USER32)
    VQ_UNLOAD(Ws2_32, VQ_WINAPI_WS2_32)
    VQ_UNLOAD(Imm32, VQ_WINAPI_IMM32)
    VQ_UNLOAD(Winmm, VQ_WINAPI_WINMM)
    VQ_UNLOAD(Kernel32, VQ_WINAPI_KERNEL32)
    VQ_UNLOAD(Ole32, VQ_WINAPI_OLE32)
    VQ_UNLOAD(Comctl32, VQ_WINAPI_COMCTL32)
#undef VQ_UNLOAD
#undef VQ_CLEAR
    LeaveCriticalSection(TableLock());
    return 0;
}

// The acquire pairs with the release store in WinAPI_LoadFunctions: a thread that reads 1 also
// sees the pointers written before it.
int WinAPI_IsWinmmLoaded() { return g_winmmLoaded.load(std::memory_order_acquire); }

// Returns 0 when the library cannot be loaded; the next call then tries again.
int WinAPI_EnsureWinmm()
{
    if (WinAPI_IsWinmmLoaded() == 0) WinAPI_LoadFunctions();
    return WinAPI_IsWinmmLoaded();
}

namespace {

// Word positions in a call's arguments: each GUID takes four words, 0 to 3 and 4 to 7, and the
// other three values follow, so the array needs at least 11.
constexpr int kClassIdWord = 0;
constexpr int kInterfaceIdWord = 4;
constexpr int kOuterWord = 8;
constexpr int kContextWord = 9;
constexpr int kObjectWord = 10;

// Puts 32 bits in each word, so the packing also fits a 32-bit intptr_t. Data2 0x1234 and Data3
// 0xABCD become 0xABCD1234; Data4 bytes 1, 2, 3, 4 become 0x04030201. UnpackGuid has to mirror
// this layout.
void PackGuid(const GUID& guid, intptr_t* words)
{
    words[0] = static_cast<intptr_t>(guid.Data1);
    words[1] = static_cast<intptr_t>(static_cast<uint32_t>(guid.Data2) | static_cast<uint32_t>(guid.Data3) << 16);
    for (int half = 0; half < 2; ++half) {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) word |= static_cast<uint32_t>(guid.Data4[4 * half + i]) << (8 * i);
        words[2 + half] = static_cast<intptr_t>(word);
    }
}

GUID UnpackGuid(const intptr_t* words)
{
    GUID guid;
    guid.Data1 = static_cast<uint32_t>(words[0]);
    guid.Data2 = static_cast<uint16_t>(words[1]);
    // The cast to unsigned comes before the shift because a 32-bit intptr_t holding 0xABCD1234 is
    // negative; unsigned, the shift gives 0xABCD.
    guid.Data3 = static_cast<uint16_t>(static_cast<uint32_t>(words[1]) >> 16);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<uint8_t>(static_cast<uint32_t>(words[2 + i / 4]) >> (8 * (i % 4)));
    return guid;
}

}  // namespace

// The GUIDs are copied into the call, but outer and object travel as bare addresses, so what they
// point to must stay alive until the call has run.
void WinAPI_BuildCoCreateInstanceCall(MAIN_THREAD_CALL* call, REFCLSID classId, void* outer, DWORD context,
                                      REFIID interfaceId, void** object)
{
    call->Function = WinAPI_CoCreateInstanceMainThreadCall;
    call->WorkerIndex = -1;
    call->Result = 0;
    PackGuid(classId, call->Arguments + kClassIdWord);
    PackGuid(interfaceId, call->Arguments + kInterfaceIdWord);
    call->Arguments[kOuterWord] = reinterpret_cast<intptr_t>(outer);
    call->Arguments[kContextWord] = static_cast<intptr_t>(context);
    call->Arguments[kObjectWord] = reinterpret_cast<intptr_t>(object);
}

int WinAPI_CoCreateInstanceMainThreadCall(MAIN_THREAD_CALL* call)
{
    const GUID classId = UnpackGuid(call->Arguments + kClassIdWord);
    const GUID interfaceId = UnpackGuid(call->Arguments + kInterfaceIdWord);
    // The final 0 asks for direct creation; a non-zero value would send the request to the main
    // thread again.
    return WinAPI_CoCreateInstance(classId, reinterpret_cast<void*>(call->Arguments[kOuterWord]),
                                   static_cast<DWORD>(call->Arguments[kContextWord]), interfaceId,
                                   reinterpret_cast<void**>(call->Arguments[kObjectWord]), 0);
}

HRESULT WinAPI_CoCreateInstance(REFCLSID classId, void* outer, DWORD context, REFIID interfaceId, void** object,
                                int onMainThread)
{
    if (onMainThread != 0) {
        // The call lives on this stack frame, so the main thread has to be done with it before
        // ASyncLoad_CallOnMainThread returns.
        MAIN_THREAD_CALL call;
        WinAPI_BuildCoCreateInstanceCall(&call, classId, outer, context, interfaceId, object);
        return ASyncLoad_CallOnMainThread(&call);
    }
    // Without the function the caller gets a failure code and a null object rather than an
    // untouched pointer.
    if (g_WinAPI.CoCreateInstanceFunc == nullptr) {
        if (object != nullptr) *object = nullptr;
        return E_FAIL;
    }
    return g_WinAPI.CoCreateInstanceFunc(classId, static_cast<LPUNKNOWN>(outer), context, interfaceId, object);
}

}  // namespace ViRez
