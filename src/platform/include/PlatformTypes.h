// Basic types, constants and records of the platform interface, with the platform's own names.
// Wide text is UTF-16 (WCHAR is char16_t); LONG and DWORD are 32 bits as on the platform.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY

// Fixes the width and signedness of the scalar types, then builds handles, records and bit-packing
// macros on them for the rest of the interface. Sizes matter more than names here: LONG and DWORD
// stay 32 bits even where the compiler's long is 64, while the _PTR types follow the pointer size.
// Message parameters rest on those pointer-sized types, and the macros near the end pack two
// 16-bit halves into them and take them out again.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef char16_t WCHAR;
typedef size_t SIZE_T;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
// Signed on purpose: SUCCEEDED and FAILED look only at the sign, so an unsigned type would make
// every code pass as success.
typedef LONG HRESULT;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BOOL* LPBOOL;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;

// Declared but not defined, so the handle is opaque, and the compiler rejects passing one kind of
// handle where another is expected.
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
// A generic function pointer: cast to the function's own type before calling.
typedef void (*FARPROC)();

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Counts the terminating null, so a buffer of this size holds a path of at most 259 characters.
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu
// All bits set, not null, so a null test does not catch it. Going through intptr_t widens -1 to
// the full pointer size before the cast.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// The cast turns 0x80004005 into -2147467259, which is what makes FAILED true for it.
#define E_FAIL ((HRESULT)0x80004005)
// S_FALSE is 1 and therefore counts as success; code that must tell it from S_OK has to compare
// the value itself.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// Error codes (GetLastError).
#define ERROR_SUCCESS 0u
#define NO_ERROR 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_ADDRESS_OLD 9u
#define ERROR_OUTOFMEMORY 14u
#define ERROR_INVALID_DRIVE 15u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_WRITE_FAULT 29u
#define ERROR_READ_FAULT 30u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_HANDLE_EOF 38u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_TIMEOUT 1460u
#define ERROR_INVALID_ADDRESS 487u
#define ERROR_NOT_OWNER 288u
#define ERROR_DIRECTORY 267u

// The halves overlay QuadPart with the low one first, which matches a little-endian machine:
// QuadPart 0x100000002 reads as HighPart 1 and LowPart 2. HighPart is signed because it carries
// the sign of the whole value.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// 100-nanosecond intervals since 1601-01-01 00:00 UTC.
typedef struct _FILETIME {
    // Two 32-bit halves need only 4-byte alignment, so copy them into a ULARGE_INTEGER for
    // arithmetic instead of casting the pointer to a 64-bit type.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    // Sits between month and day, so a positional initializer must supply it or the later fields
    // shift by one.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Only synchronous I/O is offered: an OVERLAPPED argument must be null.
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

// The members add up to 16 bytes (4 + 2 + 2 + 8) with no padding, so two values can be compared
// bytewise.
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID, IID, CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// ---- Window and drawing handles and records (USER32, GDI32, SHELL32, Imm32) -------------------
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef WORD* LPWORD;
typedef LONG* LPLONG;
typedef int* LPINT;
typedef UINT* LPUINT;

struct HWND__;
typedef HWND__* HWND;
struct HDC__;
typedef HDC__* HDC;
// Untyped so that bitmap, brush, pen and font handles convert to it implicitly; going back to a
// specific handle needs a cast in C++.
typedef void* HGDIOBJ;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HPEN__;
typedef HPEN__* HPEN;
struct HFONT__;
typedef HFONT__* HFONT;
struct HRGN__;
typedef HRGN__* HRGN;
struct HPALETTE__;
typedef HPALETTE__* HPALETTE;
struct HMONITOR__;
typedef HMONITOR__* HMONITOR;
struct HMENU__;
typedef HMENU__* HMENU;
struct HICON__;
typedef HICON__* HICON;
// The same type as HICON, so overloads cannot tell a cursor from an icon.
typedef HICON HCURSOR;
struct HACCEL__;
typedef HACCEL__* HACCEL;
struct HHOOK__;
typedef HHOOK__* HHOOK;
struct HDROP__;
typedef HDROP__* HDROP;
typedef HANDLE HIMC;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;

// Right and bottom lie just outside the area, so width is right - left: (-8, -31, 648, 488) is 656
// wide and 519 high.
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct tagPOINTS {
    SHORT x;
    SHORT y;
} POINTS;

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// The high half is widened to DWORD before the shift, which keeps a set top bit from overflowing a
// signed int.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// MAKELONG yields a signed value, so the DWORD step stops sign extension: halves 0 and 0x8000 give
// 0x80000000, with the upper 32 bits of a 64-bit WPARAM clear.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// The cast through short restores the sign: a low word of 0xFFF8 gives -8, where LOWORD alone
// would give 65528. Coordinates can be negative, for instance on a monitor left of the primary
// one.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Red takes the lowest byte and blue the third, so RGB(255, 128, 0) is 0x000080FF. Components are
// cut to 8 bits, not clamped: 256 becomes 0.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

// Error codes of the window functions.
#define ERROR_MESSAGE_SYNC_ONLY 1159u
#define ERROR_INVALID_THREAD_ID 1444u
#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_INVALID_MENU_HANDLE 1401u
#define ERROR_INVALID_CURSOR_HANDLE 1402u
#define ERROR_INVALID_HOOK_HANDLE 1404u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
#define ERROR_WINDOW_OF_OTHER_THREAD 1408u
#define ERROR_CLASS_ALREADY_EXISTS 1410u
#define ERROR_CLASS_DOES_NOT_EXIST 1411u
#define ERROR_CLASS_HAS_WINDOWS 1412u
#define ERROR_INVALID_INDEX 1413u
#define ERROR_CLIPBOARD_NOT_OPEN 1418u
#define ERROR_INVALID_MONITOR_HANDLE 1461u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u
#define ERROR_NOT_ENOUGH_QUOTA 1816u
#define ERROR_INVALID_FLAGS 1004u
