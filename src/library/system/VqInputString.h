// Text input and the IME: the ring of typed characters, the IME's window messages and the
// restore of its state after activation, and input-string handles with their editing step.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"

namespace ViRez {

constexpr int INPUT_STRING_RING_UNITS = 1024;
constexpr int INPUT_STRING_COMPOSITION_UNITS = 512;  // the last unit always stays 0
constexpr int INPUT_STRING_CLAUSE_MAX = 1024;
constexpr int INPUT_STRING_ATTRIBUTE_MAX = 1024;
constexpr int INPUT_STRING_HANDLE_MAX = 256;
constexpr int INPUT_STRING_COLOR_SLOTS = 23;
constexpr int INPUT_STRING_HANDLE_TYPE = 9;
constexpr int INPUT_STRING_BLINK_PERIOD_MS = 500;
// The IME open-status handler pumps messages for at most this long.
constexpr int INPUT_STRING_OPEN_STATUS_WAIT_US = 2000;

// The codes the window procedure pushes for special keys.
constexpr uint16_t INPUT_KEY_DELETE = 0x10;
constexpr uint16_t INPUT_KEY_LEFT = 0x1D;
constexpr uint16_t INPUT_KEY_RIGHT = 0x1C;
constexpr uint16_t INPUT_KEY_UP = 0x1E;
constexpr uint16_t INPUT_KEY_DOWN = 0x1F;
constexpr uint16_t INPUT_KEY_HOME = 0x1A;
constexpr uint16_t INPUT_KEY_END = 0x19;
constexpr uint16_t INPUT_KEY_PAGE_UP = 0x17;
constexpr uint16_t INPUT_KEY_PAGE_DOWN = 0x15;
// Characters the editing step reads as commands.
constexpr uint16_t INPUT_CHAR_COPY = 3;
constexpr uint16_t INPUT_CHAR_BACKSPACE = 8;
constexpr uint16_t INPUT_CHAR_TAB = 9;
constexpr uint16_t INPUT_CHAR_ENTER = 0x0D;
constexpr uint16_t INPUT_CHAR_PASTE = 0x16;
constexpr uint16_t INPUT_CHAR_CUT = 0x18;
constexpr uint16_t INPUT_CHAR_ESCAPE = 0x1B;

// End states of an input-string record.
constexpr int INPUT_STRING_EDITING = 0;
constexpr int INPUT_STRING_FINISHED = 1;   // Enter
constexpr int INPUT_STRING_CANCELLED = 2;  // Esc

struct INPUT_STRING_RECORD {
    int InUse;
    int Check;        // check value, in the handle's bits 16-25
    int EndState;     // INPUT_STRING_EDITING until Enter or Esc
    int MaxBytes;     // limit of the text in the char code's bytes, 0 = none
    int MaxChars;     // limit in characters (a surrogate pair is one), 0 = none
    int DigitOnly;    // only '0'-'9', '-' and '.'
    int Length;       // units in Text
    int SelectStart;  // the selection's anchor, -1 when none
    int SelectEnd;    // its moving end (= Cursor while selecting), -1 when none
    int Cursor;       // unit index
    int Capacity;     // units Text holds, terminator included
    char16_t* Text;   // heap, zero-terminated
    char* CodeText;   // Text in the char code, heap
};

struct INPUT_STRING_COLOR {
    int Flag;        // the word before slots 7, 12 and 18 (0)
    uint32_t Color;  // a value of the screen format (PackScreenColor)
};

struct INPUT_STRING_STATE {
    uint16_t Ring[INPUT_STRING_RING_UNITS + 1];
    int RingRead;
    int RingWrite;
    int Composing;
    char16_t Composition[INPUT_STRING_COMPOSITION_UNITS];
    int CompositionCursor;  // in characters
    uint32_t Clauses[INPUT_STRING_CLAUSE_MAX];
    int ClauseCount;
    uint8_t Attributes[INPUT_STRING_ATTRIBUTE_MAX];
    int AttributeCount;
    void* CandidateList;  // the IME's list, copied (heap)
    int CandidateListSize;
    int ImeOpen;
    int ImeEnableSetting;  // kept over Initialize
    int ImeEnabledState;   // kept over Initialize: what WINNLSEnableIME was last given
    int RestoreStep;       // 0 idle, 1..4 the restore sequence
    char16_t SavedComposition[INPUT_STRING_COMPOSITION_UNITS];
    int ImeUsed;
    int ImeMessageTime;
    int OpenStatusGuard;
    int BlinkResetTime;
    int BlinkPeriod;
    int CursorShown;
    INPUT_STRING_COLOR Colors[INPUT_STRING_COLOR_SLOTS];
    int ActiveHandle;  // -1 when none
    int CheckCounter;
    INPUT_STRING_RECORD Records[INPUT_STRING_HANDLE_MAX];
};

extern INPUT_STRING_STATE g_InputString;

// Start and end. Initialize keeps the two IME switches and clears the rest; Terminate frees
// every record and puts the window's IME back to the setting. Both 0.
int InputString_Initialize();
int InputString_Terminate();
// Once per pump call: the IME restore sequence, then the active handle's editing step. 0, or -1
// for an active handle that is no longer valid.
int InputString_Update();
// WM_IME_* from the window procedure.
LRESULT InputString_HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The character ring (1024 units). PushChar: 0, or -1 when the ring is full.
int InputString_PushChar(uint16_t unit);
int InputString_IsRingFull();
// Takes (take 1) or peeks (take 0) the next character: 0 when the ring is empty or a high
// surrogate still waits for its low half, else the units written to out (1, or 2 for a pair).
int InputString_GetChar(uint16_t out[2], int take);
// 1 for the nine codes the window procedure pushes for special keys.
int InputString_IsControlChar(uint16_t unit);
// At a unit index of a zero-terminated string: 0 a whole character starts there, 1 a high
// surrogate, 2 the low surrogate of a pair, -1 past the end.
int InputString_GetCharPartAt(const char16_t* text, int index);
// Characters in the first count units (a pair counts once, also when only its first unit lies
// inside); stops at a zero unit.
int InputString_CountChars(const char16_t* text, int count);
// Removes the record's selected units; the cursor goes to the selection's start. 0.
int InputString_DeleteSelection(INPUT_STRING_RECORD* record);
void InputString_ResetCursorBlink();

// Whether the window's IME may be used (0 at load; no public setter).
int InputString_GetImeEnableSetting();
// Called when the window is activated: arms the IME's restore sequence when the IME is enabled
// and open. 0.
int InputString_OnWindowActivated();

// Input-string handles (type 9, a table of 256 records). The public operations that make and
// read them are not part of the library yet; these serve the library's own tests.
// Create: a handle, or -1 when the table is full, a limit is negative or memory runs out.
// The text holds at most maxBytes bytes of the char code (0: 255) and maxChars characters
// (0: no limit beyond the bytes).
int InputString_CreateHandle(int maxBytes, int maxChars, int digitOnly);
// Makes the handle the one the editing step feeds (-1: none) and enables the window's IME. 0 /
// -1 for an invalid handle.
int InputString_ActivateHandle(int handle);
int InputString_DeleteHandle(int handle);
// The record of a valid handle, else null.
INPUT_STRING_RECORD* InputString_GetRecord(int handle);

}  // namespace ViRez
