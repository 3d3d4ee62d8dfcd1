// winmm: the multimedia clock, timer resolution and the joystick functions. The library reaches these through
// GetProcAddress on "winmm.dll"; they are declared here for the platform's own use and tests.
#pragma once

#include "PlatformTypes.h"

typedef UINT MMRESULT;
#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u
#define MMSYSERR_INVALPARAM 11u

typedef struct timecaps_tag {
    UINT wPeriodMin;
    UINT wPeriodMax;
} TIMECAPS, *LPTIMECAPS;

// Milliseconds since an arbitrary start (system start on the platform); wraps at 2^32.
DWORD timeGetTime();
MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
// Requests nest: every timeBeginPeriod(p) must be paired with a timeEndPeriod(p).
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);

// ---- Joysticks ----------------------------------------------------------------------------------
// Joystick ids 0-15 are the display's joysticks and game controllers in order. A game controller
// reads as an Xbox-style pad: X/Y the left stick, Z the triggers (left raises it, right lowers
// it), U/R the right stick's X/Y, buttons A, B, X, Y, LB, RB, Back, Start, left and right stick,
// and the d-pad as the point of view.
#define JOYERR_NOERROR 0u
#define JOYERR_PARMS 165u
#define JOYERR_NOCANDO 166u
#define JOYERR_UNPLUGGED 167u
#define MMSYSERR_NODRIVER 6u

#define JOYCAPS_HASZ 0x1u
#define JOYCAPS_HASR 0x2u
#define JOYCAPS_HASU 0x4u
#define JOYCAPS_HASV 0x8u
#define JOYCAPS_HASPOV 0x10u
#define JOYCAPS_POV4DIR 0x20u
#define JOYCAPS_POVCTS 0x40u

#define JOY_RETURNX 0x1u
#define JOY_RETURNY 0x2u
#define JOY_RETURNZ 0x4u
#define JOY_RETURNR 0x8u
#define JOY_RETURNU 0x10u
#define JOY_RETURNV 0x20u
#define JOY_RETURNPOV 0x40u
#define JOY_RETURNBUTTONS 0x80u
#define JOY_RETURNALL 0xFFu
#define JOY_POVCENTERED 0xFFFFu

typedef struct tagJOYCAPSW {
    WORD wMid;
    WORD wPid;
    WCHAR szPname[32];
    UINT wXmin;
    UINT wXmax;
    UINT wYmin;
    UINT wYmax;
    UINT wZmin;
    UINT wZmax;
    UINT wNumButtons;
    UINT wPeriodMin;
    UINT wPeriodMax;
    UINT wRmin;
    UINT wRmax;
    UINT wUmin;
    UINT wUmax;
    UINT wVmin;
    UINT wVmax;
    UINT wCaps;
    UINT wMaxAxes;
    UINT wNumAxes;
    UINT wMaxButtons;
    WCHAR szRegKey[32];
    WCHAR szOEMVxD[MAX_PATH];
} JOYCAPSW, *LPJOYCAPSW;

typedef struct joyinfoex_tag {
    DWORD dwSize;  // sizeof(JOYINFOEX)
    DWORD dwFlags;
    DWORD dwXpos;  // axes 0-65535, 32768 centred
    DWORD dwYpos;
    DWORD dwZpos;
    DWORD dwRpos;
    DWORD dwUpos;
    DWORD dwVpos;
    DWORD dwButtons;  // bit k: button k down
    DWORD dwButtonNumber;
    DWORD dwPOV;  // hundredths of a degree, JOY_POVCENTERED when centred
    DWORD dwReserved1;
    DWORD dwReserved2;
} JOYINFOEX, *LPJOYINFOEX;

UINT joyGetNumDevs();
// JOYERR_PARMS for an id past the attached joysticks, MMSYSERR_INVALPARAM for a null record
// or a wrong size; nothing is written on failure.
MMRESULT joyGetDevCapsW(UINT_PTR id, LPJOYCAPSW caps, UINT size);
// JOYERR_UNPLUGGED for a joystick gone, JOYERR_PARMS past the attached ones.
MMRESULT joyGetPosEx(UINT id, LPJOYINFOEX info);
