// System libraries loaded at run time: one table of module handles and function pointers, so
// that the program starts on a system that lacks a library or a function. A library that cannot
// be loaded leaves its handle and pointers null, a missing function its pointer; every user
// tests the pointer (or the module handle) before calling through it.
#pragma once

#include "PlatformWin32.h"
#include "PlatformWinsock.h"
#include "handle/VqASyncLoad.h"

namespace ViRez {

// Each library: its member name, file name, and functions as (name, result, parameters), each
// with the exact type of the function (a call through a pointer of another type is undefined;
// VqSystemWinFunctions.cpp checks every entry the platform declares against its declaration).
// The few functions the platform does not declare keep the platform's types where it has them
// and plain pointers for the records it lacks (ADDRINFOA, HOSTENT, TIMECALLBACK).
#define VQ_WINAPI_WS2_32(X)                                                                                    \
    X(WSAGetLastError, int, ())                                                                                \
    X(WSAStartup, int, (WORD version, LPWSADATA data))                                                         \
    X(WSACleanup, int, ())                                                                                     \
    X(WSAAsyncSelect, int, (SOCKET socket, HWND window, UINT message, LONG events))                            \
    X(getaddrinfo, int, (const char* node, const char* service, const void* hints, void** result))             \
    X(gethostbyaddr, void*, (const char* address, int length, int type))                                       \
    X(gethostbyname, void*, (const char* name))                                                                \
    X(gethostname, int, (char* name, int length))                                                              \
    X(ntohs, USHORT, (USHORT value))                                                                           \
    X(htons, USHORT, (USHORT value))                                                                           \
    X(connect, int, (SOCKET socket, const sockaddr* address, int length))                                      \
    X(socket, SOCKET, (int family, int type, int protocol))                                                    \
    X(send, int, (SOCKET socket, const char* data, int length, int flags))                                     \
    X(sendto, int, (SOCKET socket, const char* data, int length, int flags, const sockaddr* to, int toLength)) \
    X(recvfrom, int, (SOCKET socket, char* data, int length, int flags, sockaddr* from, int* fromLength))      \
    X(accept, SOCKET, (SOCKET socket, sockaddr * address, int* length))                                        \
    X(closesocket, int, (SOCKET socket))                                                                       \
    X(shutdown, int, (SOCKET socket, int how))                                                                 \
    X(listen, int, (SOCKET socket, int backlog))                                                               \
    X(bind, int, (SOCKET socket, const sockaddr* address, int length))                                         \
    X(inet_addr, ULONG, (const char* text))                                                                    \
    X(recv, int, (SOCKET socket, char* data, int length, int flags))

#define VQ_WINAPI_IMM32(X)                                                                          \
    X(ImmGetContext, HIMC, (HWND window))                                                           \
    X(ImmReleaseContext, BOOL, (HWND window, HIMC context))                                         \
    X(ImmGetOpenStatus, BOOL, (HIMC context))                                                       \
    X(ImmGetConversionStatus, BOOL, (HIMC context, LPDWORD conversion, LPDWORD sentence))           \
    X(ImmNotifyIME, BOOL, (HIMC context, DWORD action, DWORD index, DWORD value))                   \
    X(ImmSetOpenStatus, BOOL, (HIMC context, BOOL open))                                            \
    X(ImmGetCandidateListW, DWORD, (HIMC context, DWORD index, LPCANDIDATELIST list, DWORD length)) \
    X(ImmGetCandidateListCountW, DWORD, (HIMC context, LPDWORD listCount))                          \
    X(ImmGetCompositionStringW, LONG, (HIMC context, DWORD index, LPVOID buffer, DWORD length))     \
    X(ImmSetCompositionStringW, BOOL,                                                               \
      (HIMC context, DWORD index, LPVOID composition, DWORD compositionLength, LPVOID reading, DWORD readingLength))

#define VQ_WINAPI_WINMM(X)                                                                               \
    X(timeSetEvent, MMRESULT, (UINT delay, UINT resolution, void* callback, DWORD_PTR user, UINT flags)) \
    X(timeKillEvent, MMRESULT, (UINT timer))                                                             \
    X(timeBeginPeriod, MMRESULT, (UINT period))                                                          \
    X(timeEndPeriod, MMRESULT, (UINT period))                                                            \
    X(timeGetTime, DWORD, ())                                                                            \
    X(timeGetDevCaps, MMRESULT, (LPTIMECAPS caps, UINT size))                                            \
    X(joyGetPosEx, MMRESULT, (UINT joystick, LPJOYINFOEX info))                                          \
    X(joyGetDevCapsW, MMRESULT, (UINT_PTR joystick, LPJOYCAPSW caps, UINT size))                         \
    X(mciSendCommandW, MCIERROR, (MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters))

#define VQ_WINAPI_KERNEL32(X) X(GetModuleHandleW, HMODULE, (LPCWSTR name))

#define VQ_WINAPI_OLE32(X)                                                                     \
    X(CoCreateInstance, HRESULT,                                                               \
      (REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID * object)) \
    X(CoTaskMemAlloc, LPVOID, (SIZE_T size))                                                   \
    X(CoTaskMemFree, void, (LPVOID block))                                                     \
    X(CoInitializeEx, HRESULT, (LPVOID reserved, DWORD mode))                                  \
    X(CoFreeUnusedLibraries, void, ())                                                         \
    X(CoUninitialize, void, ())

#define VQ_WINAPI_COMCTL32(X) X(InitCommonControls, void, ())

#define VQ_WINAPI_USER32(X)                                                                                    \
    X(WINNLSEnableIME, BOOL, (HWND window, BOOL enable))                                                       \
    X(UpdateLayeredWindow, BOOL,                                                                               \
      (HWND window, HDC screenDc, POINT * position, SIZE * size, HDC sourceDc, POINT * sourcePosition,         \
       COLORREF colorKey, BLENDFUNCTION * blend, DWORD flags))                                                 \
    X(CreateWindowExW, HWND,                                                                                   \
      (DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width, int height, \
       HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter))                                         \
    X(EnumDisplayDevicesW, BOOL, (LPCWSTR device, DWORD index, PDISPLAY_DEVICEW displayDevice, DWORD flags))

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
