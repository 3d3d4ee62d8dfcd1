// System libraries loaded at run time: one table of module handles and function pointers, so
// that the program starts on a system that lacks a library or a function. A library that cannot
// be loaded leaves its handle and pointers null, a missing function its pointer; every user
// tests the pointer (or the module handle) before calling through it.
#pragma once

#include "PlatformWin32.h"
#include "PlatformWinsock.h"
#include "handle/VqASyncLoad.h"

namespace ViRez {

// Each library: its member name, file name, and functions as (name, result, parameters), with
// the platform's own types where it declares them (a call through a pointer of another type is
// undefined). Types the platform does not declare travel as plain pointers (a window, device
// context or input context a void*).
#define VQ_WINAPI_WS2_32(X)                                                                                  \
    X(WSAGetLastError, int, ())                                                                              \
    X(WSAStartup, int, (WORD version, LPWSADATA data))                                                       \
    X(WSACleanup, int, ())                                                                                   \
    X(WSAAsyncSelect, int, (SOCKET socket, HWND window, UINT message, LONG events))                          \
    X(getaddrinfo, int, (const char* node, const char* service, const void* hints, void** result))           \
    X(gethostbyaddr, void*, (const char* address, int length, int type))                                     \
    X(gethostbyname, void*, (const char* name))                                                              \
    X(gethostname, int, (char* name, int length))                                                            \
    X(ntohs, uint16_t, (uint16_t value))                                                                     \
    X(htons, uint16_t, (uint16_t value))                                                                     \
    X(connect, int, (SOCKET socket, const sockaddr* address, int length))                                    \
    X(socket, UINT_PTR, (int family, int type, int protocol))                                                \
    X(send, int, (UINT_PTR socket, const char* data, int length, int flags))                                 \
    X(sendto, int, (UINT_PTR socket, const char* data, int length, int flags, const void* to, int toLength)) \
    X(recvfrom, int, (UINT_PTR socket, char* data, int length, int flags, void* from, int* fromLength))      \
    X(accept, SOCKET, (SOCKET socket, sockaddr * address, int* length))                                      \
    X(closesocket, int, (UINT_PTR socket))                                                                   \
    X(shutdown, int, (UINT_PTR socket, int how))                                                             \
    X(listen, int, (UINT_PTR socket, int backlog))                                                           \
    X(bind, int, (SOCKET socket, const sockaddr* address, int length))                                       \
    X(inet_addr, ULONG, (const char* text))                                                                  \
    X(recv, int, (UINT_PTR socket, char* data, int length, int flags))

#define VQ_WINAPI_IMM32(X)                                                                      \
    X(ImmGetContext, void*, (void* window))                                                     \
    X(ImmReleaseContext, BOOL, (void* window, void* context))                                   \
    X(ImmGetOpenStatus, BOOL, (void* context))                                                  \
    X(ImmGetConversionStatus, BOOL, (void* context, DWORD* conversion, DWORD* sentence))        \
    X(ImmNotifyIME, BOOL, (void* context, DWORD action, DWORD index, DWORD value))              \
    X(ImmSetOpenStatus, BOOL, (void* context, BOOL open))                                       \
    X(ImmGetCandidateListW, DWORD, (void* context, DWORD index, void* list, DWORD length))      \
    X(ImmGetCandidateListCountW, DWORD, (void* context, DWORD* listCount))                      \
    X(ImmGetCompositionStringW, LONG, (void* context, DWORD index, void* buffer, DWORD length)) \
    X(ImmSetCompositionStringW, BOOL,                                                           \
      (void* context, DWORD index, void* composition, DWORD compositionLength, void* reading, DWORD readingLength))

#define VQ_WINAPI_WINMM(X)                                                                           \
    X(timeSetEvent, UINT, (UINT delay, UINT resolution, void* callback, DWORD_PTR user, UINT flags)) \
    X(timeKillEvent, UINT, (UINT timer))                                                             \
    X(timeBeginPeriod, UINT, (UINT period))                                                          \
    X(timeEndPeriod, UINT, (UINT period))                                                            \
    X(timeGetTime, DWORD, ())                                                                        \
    X(timeGetDevCaps, UINT, (LPTIMECAPS caps, UINT size))                                            \
    X(joyGetPosEx, UINT, (UINT joystick, void* info))                                                \
    X(joyGetDevCapsW, UINT, (UINT_PTR joystick, void* caps, UINT size))                              \
    X(mciSendCommandW, DWORD, (UINT device, UINT message, DWORD_PTR flags, DWORD_PTR parameters))

#define VQ_WINAPI_KERNEL32(X) X(GetModuleHandleW, HMODULE, (LPCWSTR name))

#define VQ_WINAPI_OLE32(X)                                                                                          \
    X(CoCreateInstance, HRESULT, (REFCLSID classId, void* outer, DWORD context, REFIID interfaceId, void** object)) \
    X(CoTaskMemAlloc, void*, (SIZE_T size))                                                                         \
    X(CoTaskMemFree, void, (void* block))                                                                           \
    X(CoInitializeEx, HRESULT, (void* reserved, DWORD mode))                                                        \
    X(CoFreeUnusedLibraries, void, ())                                                                              \
    X(CoUninitialize, void, ())

#define VQ_WINAPI_COMCTL32(X) X(InitCommonControls, void, ())

#define VQ_WINAPI_USER32(X)                                                                                            \
    X(WINNLSEnableIME, BOOL, (void* window, BOOL enable))                                                              \
    X(UpdateLayeredWindow, BOOL,                                                                                       \
      (void* window, void* screenDc, void* position, void* size, void* sourceDc, void* sourcePosition, DWORD colorKey, \
       void* blend, DWORD flags))                                                                                      \
    X(CreateWindowExW, void*,                                                                                          \
      (DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height,         \
       void* parent, void* menu, HINSTANCE instance, void* parameter))                                                 \
    X(EnumDisplayDevicesW, BOOL, (LPCWSTR device, DWORD index, void* displayDevice, DWORD flags))

#define VQ_WINAPI_DWMAPI(X) X(DwmEnableComposition, HRESULT, (UINT action))

// The libraries in loading order: (member, file name, function list).
#define VQ_WINAPI_LIBRARIES(L)                       \
    L(Ws2_32, u"ws2_32.dll", VQ_WINAPI_WS2_32)       \
    L(Imm32, u"Imm32.dll", VQ_WINAPI_IMM32)          \
    L(Winmm, u"winmm.dll", VQ_WINAPI_WINMM)          \
    L(Kernel32, u"kernel32.dll", VQ_WINAPI_KERNEL32) \
    L(Ole32, u"ole32.dll", VQ_WINAPI_OLE32)          \
    L(Comctl32, u"comctl32.dll", VQ_WINAPI_COMCTL32) \
    L(User32, u"User32.dll", VQ_WINAPI_USER32)       \
    L(Dwmapi, u"dwmapi.dll", VQ_WINAPI_DWMAPI)

// Module handle members are named after the library ("Winmm"), function pointers after the
// function with "Func" ("timeGetTimeFunc").
struct WINAPI_FUNCTION_TABLE {
#define VQ_WINAPI_POINTER(name, result, parameters) result(WINAPI* name##Func) parameters;
#define VQ_WINAPI_MODULE(member, file, functions) \
    HMODULE member;                               \
    functions(VQ_WINAPI_POINTER)
    VQ_WINAPI_LIBRARIES(VQ_WINAPI_MODULE)
#undef VQ_WINAPI_MODULE
#undef VQ_WINAPI_POINTER
};

// The process's table. Filled by WinAPI_LoadFunctions; afterwards only read.
extern WINAPI_FUNCTION_TABLE g_WinAPI;

// Loads every library of the table that is not loaded yet and fills its pointers; loaded ones
// are skipped, so the call may be repeated (and made from any thread). Returns 0.
int WinAPI_LoadFunctions();
// Frees every loaded library (dwmapi, User32, ws2_32, Imm32, winmm, kernel32, ole32,
// comctl32) and nulls its handle and pointers. Returns 0.
int WinAPI_UnloadFunctions();
// 1 when the multimedia library is loaded (its module handle doubles as the sign that the table
// is loaded); EnsureWinmm loads the table first when it is not.
int WinAPI_IsWinmmLoaded();
int WinAPI_EnsureWinmm();

// CoCreateInstance through the table (E_FAIL when COM is missing). A non-zero onMainThread has
// the call made on the main thread for a loading worker (ASyncLoad_CallOnMainThread; from any
// other thread that is a fatal error).
HRESULT WinAPI_CoCreateInstance(REFCLSID classId, void* outer, DWORD context, REFIID interfaceId, void** object,
                                int onMainThread);

// The main-thread form: the call's arguments hold each GUID as four words (Data1; Data2 and
// Data3; the first four Data4 bytes; the last four), then the outer object, the context and the
// out pointer.
void WinAPI_BuildCoCreateInstanceCall(MAIN_THREAD_CALL* call, REFCLSID classId, void* outer, DWORD context,
                                      REFIID interfaceId, void** object);
int WinAPI_CoCreateInstanceMainThreadCall(MAIN_THREAD_CALL* call);

}  // namespace ViRez
