// Imm32: the input method, over SDL's text-editing events (the extended ones, so that a long
// composition arrives whole). While a window's IME is enabled, the
// display's composition becomes WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION (GCS_COMPSTR,
// GCS_CURSORPOS, GCS_COMPATTR, GCS_COMPCLAUSE; GCS_RESULTSTR for the result) and
// WM_IME_ENDCOMPOSITION, sent to the window; without a composition, typed text is WM_CHAR.
// The library reaches these through GetProcAddress on "imm32.dll" and "user32.dll".
#pragma once

#include "PlatformTypes.h"

#define GCS_COMPREADSTR 0x0001u
#define GCS_COMPREADATTR 0x0002u
#define GCS_COMPREADCLAUSE 0x0004u
#define GCS_COMPSTR 0x0008u
#define GCS_COMPATTR 0x0010u
#define GCS_COMPCLAUSE 0x0020u
#define GCS_CURSORPOS 0x0080u
#define GCS_DELTASTART 0x0100u
#define GCS_RESULTREADSTR 0x0200u
#define GCS_RESULTREADCLAUSE 0x0400u
#define GCS_RESULTSTR 0x0800u
#define GCS_RESULTCLAUSE 0x1000u
#define CS_INSERTCHAR 0x2000u
#define CS_NOMOVECARET 0x4000u

#define ATTR_INPUT 0x00
#define ATTR_TARGET_CONVERTED 0x01
#define ATTR_CONVERTED 0x02
#define ATTR_TARGET_NOTCONVERTED 0x03

#define IMN_CLOSESTATUSWINDOW 0x0001u
#define IMN_OPENSTATUSWINDOW 0x0002u
#define IMN_CHANGECANDIDATE 0x0003u
#define IMN_CLOSECANDIDATE 0x0004u
#define IMN_OPENCANDIDATE 0x0005u
#define IMN_SETCONVERSIONMODE 0x0006u
#define IMN_SETSENTENCEMODE 0x0007u
#define IMN_SETOPENSTATUS 0x0008u
#define IMN_SETCANDIDATEPOS 0x0009u

#define IMR_COMPOSITIONWINDOW 0x0001u
#define IMR_CANDIDATEWINDOW 0x0002u
#define IMR_COMPOSITIONFONT 0x0003u
#define IMR_RECONVERTSTRING 0x0004u

#define ISC_SHOWUICANDIDATEWINDOW 0x00000001u
#define ISC_SHOWUICOMPOSITIONWINDOW 0x80000000u
#define ISC_SHOWUIALL 0xC000000Fu

#define NI_OPENCANDIDATE 0x0010u
#define NI_CLOSECANDIDATE 0x0011u
#define NI_SELECTCANDIDATESTR 0x0012u
#define NI_CHANGECANDIDATELIST 0x0013u
#define NI_COMPOSITIONSTR 0x0015u
#define CPS_COMPLETE 0x0001u
#define CPS_CONVERT 0x0002u
#define CPS_REVERT 0x0003u
#define CPS_CANCEL 0x0004u

#define SCS_SETSTR (GCS_COMPREADSTR | GCS_COMPSTR)
#define SCS_CHANGEATTR (GCS_COMPREADATTR | GCS_COMPATTR)
#define SCS_CHANGECLAUSE (GCS_COMPREADCLAUSE | GCS_COMPCLAUSE)
#define SCS_SETRECONVERTSTRING 0x00010000u
#define SCS_QUERYRECONVERTSTRING 0x00020000u

#define IMM_ERROR_NODATA (-1)
#define IMM_ERROR_GENERAL (-2)

#define IME_CMODE_ALPHANUMERIC 0x0000u
#define IME_CMODE_NATIVE 0x0001u
#define IME_SMODE_NONE 0x0000u

typedef struct tagCANDIDATELIST {
    DWORD dwSize;
    DWORD dwStyle;
    DWORD dwCount;
    DWORD dwSelection;
    DWORD dwPageStart;
    DWORD dwPageSize;
    DWORD dwOffset[1];
} CANDIDATELIST, *PCANDIDATELIST, *LPCANDIDATELIST;

typedef struct tagRECONVERTSTRING {
    DWORD dwSize;
    DWORD dwVersion;
    DWORD dwStrLen;
    DWORD dwStrOffset;
    DWORD dwCompStrLen;
    DWORD dwCompStrOffset;
    DWORD dwTargetStrLen;
    DWORD dwTargetStrOffset;
} RECONVERTSTRING, *PRECONVERTSTRING, *LPRECONVERTSTRING;

// The window's input context; null while the IME is disabled (WINNLSEnableIME FALSE).
HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
BOOL ImmGetOpenStatus(HIMC context);
// Sends WM_IME_NOTIFY(IMN_SETOPENSTATUS) to the window when the status changes.
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
BOOL ImmGetConversionStatus(HIMC context, LPDWORD conversion, LPDWORD sentence);
// NI_COMPOSITIONSTR with CPS_CANCEL (as index) drops the composition, CPS_COMPLETE makes it the
// result.
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);
// Bytes of the part asked for (GCS_COMPSTR, GCS_RESULTSTR, GCS_COMPATTR, GCS_COMPCLAUSE) or the
// cursor position in units (GCS_CURSORPOS); with a null buffer or size 0 the size needed.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD size);
// SCS_SETSTR replaces the composition string; the reconversion queries are refused (FALSE).
BOOL ImmSetCompositionStringW(HIMC context, DWORD index, LPVOID composition, DWORD compositionSize, LPVOID reading,
                              DWORD readingSize);
// SDL offers no candidate lists: the size is 0, unless a test gave the window one
// (PlatformTest::InjectCandidateList). A buffer smaller than the list gets nothing (0).
DWORD ImmGetCandidateListW(HIMC context, DWORD index, LPCANDIDATELIST list, DWORD size);
DWORD ImmGetCandidateListCountW(HIMC context, LPDWORD listCount);
HIMC ImmAssociateContext(HWND window, HIMC context);
// USER32: enables or disables the IME for the calling thread's windows; returns the previous
// state.
BOOL WINNLSEnableIME(HWND window, BOOL enable);
