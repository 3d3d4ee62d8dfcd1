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
// ---- MCI: the "sequencer" device playing standard MIDI files --------------------------------
typedef UINT MCIDEVICEID;
typedef DWORD MCIERROR;

#define MM_MCINOTIFY 0x3B9
#define MCI_NOTIFY_SUCCESSFUL 0x0001
#define MCI_NOTIFY_SUPERSEDED 0x0002
#define MCI_NOTIFY_ABORTED 0x0004
#define MCI_NOTIFY_FAILURE 0x0008

#define MCI_OPEN 0x0803
#define MCI_CLOSE 0x0804
#define MCI_PLAY 0x0806
#define MCI_STOP 0x0808
#define MCI_STATUS 0x0814

#define MCI_NOTIFY 0x00000001L
#define MCI_WAIT 0x00000002L
#define MCI_FROM 0x00000004L
#define MCI_TO 0x00000008L
#define MCI_OPEN_ELEMENT 0x00000200L
#define MCI_OPEN_ALIAS 0x00000400L
#define MCI_OPEN_TYPE 0x00002000L
#define MCI_STATUS_ITEM 0x00000100L

#define MCI_STATUS_LENGTH 0x00000001L
#define MCI_STATUS_POSITION 0x00000002L
#define MCI_STATUS_MODE 0x00000004L

#define MCI_MODE_NOT_READY 524
#define MCI_MODE_STOP 525
#define MCI_MODE_PLAY 526

#define MCIERR_BASE 256
#define MCIERR_INVALID_DEVICE_ID (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_OUT_OF_MEMORY (MCIERR_BASE + 8)
#define MCIERR_MISSING_PARAMETER (MCIERR_BASE + 17)
#define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#define MCIERR_FILE_NOT_FOUND (MCIERR_BASE + 19)
#define MCIERR_OUTOFRANGE (MCIERR_BASE + 26)
#define MCIERR_INVALID_FILE (MCIERR_BASE + 40)

typedef struct tagMCI_OPEN_PARMSW {
    DWORD_PTR dwCallback;
    MCIDEVICEID wDeviceID;
    LPCWSTR lpstrDeviceType;
    LPCWSTR lpstrElementName;
    LPCWSTR lpstrAlias;
} MCI_OPEN_PARMSW;

typedef struct tagMCI_GENERIC_PARMS {
    DWORD_PTR dwCallback;
} MCI_GENERIC_PARMS;

typedef struct tagMCI_PLAY_PARMS {
    DWORD_PTR dwCallback;  // the window that receives MM_MCINOTIFY
    DWORD dwFrom;          // milliseconds
    DWORD dwTo;
} MCI_PLAY_PARMS;

typedef struct tagMCI_STATUS_PARMS {
    DWORD_PTR dwCallback;
    DWORD_PTR dwReturn;
    DWORD dwItem;
    DWORD dwTrack;
} MCI_STATUS_PARMS;

// MCI_OPEN (type "sequencer", element: a standard MIDI file), MCI_PLAY (MCI_FROM, MCI_TO,
// MCI_NOTIFY), MCI_STOP, MCI_CLOSE, MCI_STATUS (mode, length and position in milliseconds).
// A notify request ends with MM_MCINOTIFY (wParam MCI_NOTIFY_*, lParam the device) posted to
// dwCallback: SUCCESSFUL at the end, ABORTED on stop or close, SUPERSEDED by a newer request.
// The music renders sample-timed at 44100 Hz stereo when the sound output mixes it
// (platform::winmm::Mci_Mix).
MCIERROR mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);
