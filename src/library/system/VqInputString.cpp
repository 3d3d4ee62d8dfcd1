// Text input: the character ring, the IME's messages and restore sequence, input-string records
// and the editing step that feeds the active one from the ring.
#include "system/VqInputString.h"

#include "ViRez.h"
#include "input/VqInput.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqSystemWin.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"
#include "text/VqChar.h"

namespace ViRez {

// Turns typed characters and IME output into edits of one active text record, with the working
// state held in this one global. InputString_PushChar puts units into the ring, and
// InputString_Update takes them out a character at a time for EditStep, which moves the cursor,
// changes the text or selection, or ends the input. IME messages are handled as they arrive and
// keep a copy of the composition, clauses and candidates; the restore sequence armed by
// InputString_OnWindowActivated waits for the next InputString_Update. InputString_Initialize has
// to run before handles are made, since it clears the record table, and a handle must be activated
// before its record is edited.
INPUT_STRING_STATE g_InputString = {};

namespace {

// Bytes the IME may write into the composition buffers: the last unit stays 0.
constexpr DWORD kCompositionReadBytes = (INPUT_STRING_COMPOSITION_UNITS - 1) * sizeof(char16_t);
constexpr int kReconvertHeaderBytes = sizeof(RECONVERTSTRING);
constexpr int kDefaultMaxBytes = 255;
constexpr int kKeyLeftShift = 0x2A;  // key codes of IsKeyPressed
constexpr int kKeyRightShift = 0x36;

struct DefaultColor {
    int Flag;
    uint8_t Red, Green, Blue;
};
// Kept as separate components because the stored form depends on the screen format;
// InputString_Initialize packs each entry into the slot of the same index.
const DefaultColor kDefaultColors[INPUT_STRING_COLOR_SLOTS] = {
    {0, 255, 255, 255}, {0, 0, 0, 0},     {0, 255, 255, 255}, {0, 0, 0, 0},      {0, 128, 128, 128}, {0, 255, 255, 255},
    {0, 0, 0, 0},       {0, 0, 0, 0},     {0, 255, 255, 0},   {0, 0, 255, 255},  {0, 255, 255, 255}, {0, 0, 0, 0},
    {0, 0, 0, 0},       {0, 255, 0, 0},   {0, 255, 255, 255}, {0, 0, 0, 0},      {0, 255, 0, 0},     {0, 0, 0, 0},
    {0, 0, 0, 0},       {0, 255, 255, 0}, {0, 0, 0, 0},       {0, 255, 255, 20}, {0, 0, 0, 0},
};

INPUT_STRING_STATE& State() { return g_InputString; }

// Indices run from 0 to INPUT_STRING_RING_UNITS inclusive, one slot more than the ring may hold.
// The spare slot keeps full apart from empty: with RingRead 0 and RingWrite 1024 the next index is
// 0, so the ring is full at 1024 units, while equal indices mean empty.
int NextIndex(int index) { return index == INPUT_STRING_RING_UNITS ? 0 : index + 1; }
bool IsHighSurrogate(uint16_t unit) { return (unit & 0xFC00) == 0xD800; }
bool IsLowSurrogate(uint16_t unit) { return (unit & 0xFC00) == 0xDC00; }

bool IsVistaOrLater() { return g_Window.Settings.OsCode >= 0x108; }

// ---- The IME through the run-time table -------------------------------------------------------

class ImeContext {
public:
    explicit ImeContext(HWND window) : window_(window)
    {
        if (g_WinAPI.ImmGetContextFunc != nullptr && window != nullptr) context_ = g_WinAPI.ImmGetContextFunc(window);
    }
    ~ImeContext()
    {
        if (context_ != nullptr && g_WinAPI.ImmReleaseContextFunc != nullptr)
            g_WinAPI.ImmReleaseContextFunc(window_, context_);
    }
    // A copy would release the same context a second time.
    ImeContext(const ImeContext&) = delete;
    ImeContext& operator=(const ImeContext&) = delete;

    // Bytes read (never more than size), or 0 on any error.
    int Read(DWORD index, void* buffer, DWORD size) const
    {
        if (context_ == nullptr || g_WinAPI.ImmGetCompositionStringWFunc == nullptr) return 0;
        // A negative result is an IMM error code, not a length. With a null buffer the result
        // passes through unclamped, which the cursor position needs: there it is the value itself
        // and not a byte count.
        const LONG result = g_WinAPI.ImmGetCompositionStringWFunc(context_, index, buffer, size);
        if (result < 0) return 0;
        return buffer != nullptr && static_cast<DWORD>(result) > size ? static_cast<int>(size)
                                                                      : static_cast<int>(result);
    }
    BOOL Set(DWORD index, void* data, DWORD bytes) const
    {
        if (context_ == nullptr || g_WinAPI.ImmSetCompositionStringWFunc == nullptr) return FALSE;
        return g_WinAPI.ImmSetCompositionStringWFunc(context_, index, data, bytes, nullptr, 0);
    }
    void CancelComposition() const
    {
        // CPS_CANCEL drops the composition without producing a result string, so nothing from it
        // reaches the ring.
        if (context_ != nullptr && g_WinAPI.ImmNotifyIMEFunc != nullptr)
            g_WinAPI.ImmNotifyIMEFunc(context_, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    }
    void SetOpen(BOOL open) const
    {
        if (context_ != nullptr && g_WinAPI.ImmSetOpenStatusFunc != nullptr)
            g_WinAPI.ImmSetOpenStatusFunc(context_, open);
    }
    int IsOpen() const
    {
        if (context_ == nullptr || g_WinAPI.ImmGetOpenStatusFunc == nullptr) return 0;
        return g_WinAPI.ImmGetOpenStatusFunc(context_) != FALSE ? 1 : 0;
    }
    DWORD CandidateList(void* list, DWORD size) const
    {
        if (context_ == nullptr || g_WinAPI.ImmGetCandidateListWFunc == nullptr) return 0;
        return g_WinAPI.ImmGetCandidateListWFunc(context_, 0, static_cast<LPCANDIDATELIST>(list), size);
    }

private:
    HWND window_;
    void* context_ = nullptr;
};

void FreeCandidateList()
{
    INPUT_STRING_STATE& s = State();
    if (s.CandidateList != nullptr) VQ_FREE(s.CandidateList);
    s.CandidateList = nullptr;
    s.CandidateListSize = 0;
}

// The size comes from the global's member because buffer is only a pointer here. Composition and
// SavedComposition have the same length, so both may be passed.
void ClearComposition(char16_t* buffer) { Memory_Fill(buffer, 0, sizeof g_InputString.Composition); }

void ReadComposition(const ImeContext& context, char16_t* buffer, DWORD index)
{
    // Clearing first supplies the terminator, since the IME writes none. At most 511 units are
    // then read, so unit 511 stays 0, and a failed read leaves an empty string.
    ClearComposition(buffer);
    context.Read(index, buffer, kCompositionReadBytes);
}

void CopyCandidateList(HWND window)
{
    INPUT_STRING_STATE& s = State();
    const ImeContext context(window);
    // A null list asks only for the size in bytes. When it is 0 the list copied earlier stays in
    // place.
    const DWORD size = context.CandidateList(nullptr, 0);
    if (size == 0) return;
    // The old copy goes before the new one is allocated, so every failure below leaves no list and
    // a size of 0.
    FreeCandidateList();
    void* list = VQ_ALLOC(size);
    if (list == nullptr) {
        System_FatalErrorF(u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                           static_cast<int>(size));
        return;
    }
    if (context.CandidateList(list, size) == 0) {
        VQ_FREE(list);
        char16_t line[128];
        Char_FormatBounded(TEXTCODE_UTF16LE, 1, Char_GetNarrowCode(), TEXTCODE_UTF16LE, line, sizeof line,
                           u"漢字変換候補の取得に失敗しました  BufSize:%d\n", static_cast<int>(size));
        Log_WriteTextUtf16(line);
        return;
    }
    s.CandidateList = list;
    s.CandidateListSize = static_cast<int>(size);
}

void OnComposition(HWND window, LPARAM parts)
{
    INPUT_STRING_STATE& s = State();
    const ImeContext context(window);
    if ((parts & GCS_COMPSTR) != 0) ReadComposition(context, s.Composition, GCS_COMPSTR);
    // Committed text passes through the ring like typed text and so meets the record's limits in
    // InsertCharacter. Composition serves as the buffer for it, so the string still being composed
    // has to be read again afterwards.
    if ((parts & GCS_RESULTSTR) != 0) {
        ReadComposition(context, s.Composition, GCS_RESULTSTR);
        for (int i = 0; i < INPUT_STRING_COMPOSITION_UNITS && s.Composition[i] != 0; ++i)
            InputString_PushChar(s.Composition[i]);
        ReadComposition(context, s.Composition, GCS_COMPSTR);
        FreeCandidateList();
    }
    // The IME gives the cursor in UTF-16 units and the state keeps it in characters. This must
    // follow the string reads above, because the count runs over the composition just stored: unit
    // 3 after one pair and one plain character becomes character 2.
    if ((parts & GCS_CURSORPOS) != 0) {
        const int units = context.Read(GCS_CURSORPOS, nullptr, 0);
        const int cursor = InputString_CountChars(s.Composition, units);
        // Candidates belong to the cursor position they were opened for, so a move makes the copy
        // stale.
        if (cursor != s.CompositionCursor) FreeCandidateList();
        s.CompositionCursor = cursor;
    }
    if ((parts & GCS_COMPCLAUSE) != 0) {
        Memory_Fill(s.Clauses, 0, sizeof s.Clauses);
        // Read returns bytes and each clause boundary is a 32-bit value, so 12 bytes give 3
        // entries.
        s.ClauseCount = context.Read(GCS_COMPCLAUSE, s.Clauses, sizeof s.Clauses) / 4;
    }
    if ((parts & GCS_COMPATTR) != 0) {
        Memory_Fill(s.Attributes, 0, sizeof s.Attributes);
        s.AttributeCount = context.Read(GCS_COMPATTR, s.Attributes, sizeof s.Attributes);
    }
}

LRESULT OnNotify(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    INPUT_STRING_STATE& s = State();
    switch (wParam) {
    case IMN_CHANGECANDIDATE:
    case IMN_OPENCANDIDATE:
    case IMN_SETCANDIDATEPOS: CopyCandidateList(window); return 0;
    case IMN_CLOSECANDIDATE: FreeCandidateList(); return 0;
    case IMN_SETOPENSTATUS: {
        // The message pump below can deliver this same notification again. The guard answers the
        // nested one at once, which keeps the handler from recursing.
        if (s.OpenStatusGuard != 0) return 0;
        s.OpenStatusGuard = 1;
        DefWindowProcW(window, message, wParam, lParam);
        // Let the IME's own messages arrive before the status is read.
        const uint64_t start = System_GetTimeUs();
        // Ends when the pump returns non-zero or after 2000 microseconds, whichever comes first,
        // so the window procedure is never held up by an endless wait on its own account.
        while (System_ProcessMessages() == 0 && System_GetTimeUs() - start < INPUT_STRING_OPEN_STATUS_WAIT_US) {
        }
        s.ImeOpen = ImeContext(window).IsOpen();
        s.OpenStatusGuard = 0;
        return 0;
    }
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// ---- Records ----------------------------------------------------------------------------------

int HandleSlot(int handle) { return handle & 0xFFFF; }
int HandleCheck(int handle) { return (handle >> 16) & 0x3FF; }
int HandleType(int handle) { return (handle >> 26) & 0x1F; }

// Null both when no handle is active and when the active one no longer matches its record, so
// callers must test it.
INPUT_STRING_RECORD* ActiveRecord() { return InputString_GetRecord(State().ActiveHandle); }

// The char code's bytes of count units (count units of one character or of a whole text).
int NarrowBytes(const char16_t* text, int count)
{
    if (count <= 0) return 0;
    char16_t small[3];
    const char16_t* source = text;
    char16_t* copy = nullptr;
    // The converter reads up to a zero unit, but the units asked for may lie in the middle of a
    // longer text. Short runs get their terminator in a local buffer; longer ones use the heap,
    // unless the text already ends at count.
    if (count <= 2) {
        small[0] = text[0];
        small[1] = count == 2 ? text[1] : 0;
        small[2] = 0;
        source = small;
    } else if (text[count] != 0) {
        copy = static_cast<char16_t*>(VQ_ALLOC(static_cast<size_t>(count + 1) * sizeof(char16_t)));
        if (copy == nullptr) return count * 2;  // every unit at its widest
        Memory_Copy(copy, text, static_cast<uint32_t>(count * sizeof(char16_t)));
        copy[count] = 0;
        source = copy;
    }
    // A null destination only measures. The result includes the terminator, so a reported 4 means
    // 3 bytes of text.
    const int bytes = Char_ConvertString(source, TEXTCODE_UTF16LE, nullptr, Char_GetNarrowCode());
    if (copy != nullptr) VQ_FREE(copy);
    // A character the code cannot hold becomes a zero unit: it still takes a byte.
    return bytes > 1 ? bytes - 1 : 1;
}

// Units of the character at index (2 for a pair).
int CharUnitsAt(const char16_t* text, int index, int length)
{
    // Both halves must be present for a width of 2. A lone surrogate counts as one unit, so
    // stepping over it still makes progress, and the bound keeps the look-ahead inside the text.
    return index + 1 < length && IsHighSurrogate(text[index]) && IsLowSurrogate(text[index + 1]) ? 2 : 1;
}

int CharUnitsBefore(const char16_t* text, int index)
{
    return index >= 2 && IsLowSurrogate(text[index - 1]) && IsHighSurrogate(text[index - 2]) ? 2 : 1;
}

void UpdateCodeText(INPUT_STRING_RECORD* record)
{
    // CodeText has room for MaxBytes plus a terminator. The converted size is measured first, and
    // a result that would not fit leaves an empty string in place of a cut one.
    if (record->CodeText == nullptr) return;
    const int bytes = Char_ConvertString(record->Text, TEXTCODE_UTF16LE, nullptr, Char_GetNarrowCode());
    if (bytes <= 0 || bytes > record->MaxBytes + 1) {
        record->CodeText[0] = 0;
        return;
    }
    Char_ConvertString(record->Text, TEXTCODE_UTF16LE, record->CodeText, Char_GetNarrowCode());
}

void RemoveUnits(INPUT_STRING_RECORD* record, int start, int count)
{
    if (count <= 0) return;
    char16_t* text = record->Text;
    // Counts the units behind the gap. With Length 5, start 1 and count 2 the tail is 2: units 3
    // and 4 move to 1 and 2, and Length becomes 3. Copying upwards is right because the text moves
    // left and no unit is overwritten before it is read.
    const int tail = record->Length - start - count;
    for (int i = 0; i < tail; ++i) text[start + i] = text[start + count + i];
    record->Length -= count;
    text[record->Length] = 0;
}

bool HasSelection(const INPUT_STRING_RECORD* record)
{
    // Equal ends are not a selection. This happens when Shift movement brings the cursor back to
    // its anchor; the anchor is kept, so the selection can grow again from there.
    return record->SelectStart >= 0 && record->SelectEnd >= 0 && record->SelectStart != record->SelectEnd;
}

void SelectionRange(const INPUT_STRING_RECORD* record, int* start, int* end)
{
    *start = record->SelectStart < record->SelectEnd ? record->SelectStart : record->SelectEnd;
    *end = record->SelectStart < record->SelectEnd ? record->SelectEnd : record->SelectStart;
}

void ClearSelection(INPUT_STRING_RECORD* record) { record->SelectStart = record->SelectEnd = -1; }

// Moves the cursor; with shift the selection follows it from where it was, else it is cleared.
void MoveCursor(INPUT_STRING_RECORD* record, int target, bool shift)
{
    if (shift) {
        // The anchor is set by the first Shift movement only. From cursor 3, Shift+Left twice
        // gives SelectStart 3 and SelectEnd 1, which is why SelectionRange has to order the two
        // ends.
        if (record->SelectStart < 0) record->SelectStart = record->Cursor;
        record->SelectEnd = target;
    } else {
        ClearSelection(record);
    }
    record->Cursor = target;
}

// Reads the keys when a unit is processed, since the ring stores no modifier state with its
// characters.
bool IsShiftHeld() { return IsKeyPressed(kKeyLeftShift) != 0 || IsKeyPressed(kKeyRightShift) != 0; }

void CopySelection(const INPUT_STRING_RECORD* record)
{
    if (!HasSelection(record)) return;
    int start;
    int end;
    SelectionRange(record, &start, &end);
    auto* text = static_cast<char16_t*>(VQ_ALLOC(static_cast<size_t>(end - start + 1) * sizeof(char16_t)));
    if (text == nullptr) return;
    Memory_Copy(text, record->Text + start, static_cast<uint32_t>((end - start) * sizeof(char16_t)));
    text[end - start] = 0;
    Window_SetClipboardText(text);
    VQ_FREE(text);
}

// Pasted text goes through the ring, so that it meets the limits as typed text would. Control
// codes are left out: in the ring they would act as editing keys.
void PasteClipboard()
{
    // The first call measures. A result of 1 or less is treated as nothing to paste.
    const int units = Window_GetClipboardText(nullptr, 0);
    if (units <= 1) return;
    auto* text = static_cast<char16_t*>(VQ_ALLOC(static_cast<size_t>(units) * sizeof(char16_t)));
    if (text == nullptr) return;
    if (Window_GetClipboardText(text, units) == 0) {
        for (int i = 0; text[i] != 0; ++i) {
            if (text[i] < 0x20) continue;
            // A full ring ends the paste and the rest of the clipboard text is dropped. Units
            // pushed here queue behind those already waiting and are taken by the same loop in
            // InputString_Update that called the paste.
            if (InputString_PushChar(text[i]) != 0) break;
        }
    }
    VQ_FREE(text);
}

bool AcceptsDigitOnly(uint16_t unit) { return (unit >= '0' && unit <= '9') || unit == '-' || unit == '.'; }

void InsertCharacter(INPUT_STRING_RECORD* record, const uint16_t* units, int count)
{
    // In this mode a pair is refused outright. The test looks at single characters and not at
    // their place, so "1-2." can be typed.
    if (record->DigitOnly != 0 && (count != 1 || !AcceptsDigitOnly(units[0]))) return;
    int start = record->Cursor;
    int end = record->Cursor;
    // The new character replaces the selection, so the limits are checked against the text without
    // it.
    if (HasSelection(record)) SelectionRange(record, &start, &end);
    const int removedUnits = end - start;
    const int removedBytes = NarrowBytes(record->Text + start, removedUnits);
    const int removedChars = InputString_CountChars(record->Text + start, removedUnits);
    const char16_t character[2] = {units[0], static_cast<char16_t>(count == 2 ? units[1] : u'\0')};
    // With MaxBytes 4, text "abcd" and "bc" selected, typing "x" gives 4 - 2 + 1 = 3 bytes and is
    // accepted; without the selection it would be 5 and refused.
    const int bytes = NarrowBytes(record->Text, record->Length) - removedBytes + NarrowBytes(character, count);
    const int chars = InputString_CountChars(record->Text, record->Length) - removedChars + 1;
    // All limits are tested before anything changes, so a refused character leaves text, cursor
    // and selection as they were.
    if (bytes > record->MaxBytes) return;
    if (record->MaxChars > 0 && chars > record->MaxChars) return;
    // Equality is refused too, because one unit of Capacity belongs to the terminator.
    if (record->Length - removedUnits + count >= record->Capacity) return;
    if (removedUnits > 0) InputString_DeleteSelection(record);
    ClearSelection(record);
    char16_t* text = record->Text;
    // Runs from the end down, since the text moves right and an upward copy would overwrite units
    // not yet moved.
    for (int i = record->Length - 1; i >= record->Cursor; --i) text[i + count] = text[i];
    for (int i = 0; i < count; ++i) text[record->Cursor + i] = units[i];
    record->Length += count;
    record->Cursor += count;
    text[record->Length] = 0;
}

void DeleteAround(INPUT_STRING_RECORD* record, bool before)
{
    if (HasSelection(record)) {
        InputString_DeleteSelection(record);
        return;
    }
    // Reached without a real selection, but an anchor from a collapsed one may remain. Left set,
    // it would be the start of the next Shift selection.
    ClearSelection(record);
    if (before) {
        if (record->Cursor == 0) return;
        const int units = CharUnitsBefore(record->Text, record->Cursor);
        // The cursor moves back by the whole character before the removal, so a surrogate pair
        // goes as one and the removal starts at the new cursor.
        record->Cursor -= units;
        RemoveUnits(record, record->Cursor, units);
    } else if (record->Cursor < record->Length) {
        RemoveUnits(record, record->Cursor, CharUnitsAt(record->Text, record->Cursor, record->Length));
    }
}

// One character from the ring; false once the input has ended.
bool EditStep(INPUT_STRING_RECORD* record, const uint16_t* units, int count)
{
    const uint16_t unit = units[0];
    const bool shift = IsShiftHeld();
    if (count == 1) {
        switch (unit) {
        case INPUT_KEY_HOME: MoveCursor(record, 0, shift); return true;
        case INPUT_KEY_END: MoveCursor(record, record->Length, shift); return true;
        case INPUT_KEY_LEFT:
            if (record->Cursor > 0)
                MoveCursor(record, record->Cursor - CharUnitsBefore(record->Text, record->Cursor), shift);
            else if (!shift) ClearSelection(record);
            return true;
        case INPUT_KEY_RIGHT:
            if (record->Cursor < record->Length)
                MoveCursor(record, record->Cursor + CharUnitsAt(record->Text, record->Cursor, record->Length), shift);
            else if (!shift) ClearSelection(record);
            return true;
        case INPUT_KEY_DELETE: DeleteAround(record, false); return true;
        case INPUT_CHAR_BACKSPACE: DeleteAround(record, true); return true;
        case INPUT_CHAR_COPY: CopySelection(record); return true;
        case INPUT_CHAR_CUT:
            // CopySelection does nothing without a selection, and the copy has to come before the
            // units are removed.
            CopySelection(record);
            if (HasSelection(record)) InputString_DeleteSelection(record);
            return true;
        case INPUT_CHAR_PASTE: PasteClipboard(); return true;
        // Ending leaves the text and the rest of the ring untouched. InputString_Update stops on
        // the false result and later calls skip the record because of EndState.
        case INPUT_CHAR_ENTER: record->EndState = INPUT_STRING_FINISHED; return false;
        case INPUT_CHAR_ESCAPE: record->EndState = INPUT_STRING_CANCELLED; return false;
        default: break;
        }
        // Tab, Up, Down, Page Up, Page Down and the other control codes are not text.
        if (unit < 0x20) return true;
    }
    InsertCharacter(record, units, count);
    return true;
}

// The composition may only grow the text up to its limits: a longer one is cut at a whole
// character and given back to the IME.
void FitComposition(const INPUT_STRING_RECORD* record)
{
    INPUT_STRING_STATE& s = State();
    if (s.Composing == 0 || s.Composition[0] == 0) return;
    int start = record->Cursor;
    int end = record->Cursor;
    if (HasSelection(record)) SelectionRange(record, &start, &end);
    // Room is counted as if the selection were already gone, as InsertCharacter will treat it when
    // the result arrives.
    const int roomBytes =
        record->MaxBytes - (NarrowBytes(record->Text, record->Length) - NarrowBytes(record->Text + start, end - start));
    const int roomChars = record->MaxChars > 0
                              ? record->MaxChars - (InputString_CountChars(record->Text, record->Length) -
                                                    InputString_CountChars(record->Text + start, end - start))
                              : INPUT_STRING_COMPOSITION_UNITS;
    int length = 0;
    while (length < INPUT_STRING_COMPOSITION_UNITS && s.Composition[length] != 0) ++length;
    int kept = 0;
    int bytes = 0;
    int chars = 0;
    while (kept < length) {
        const int units = CharUnitsAt(s.Composition, kept, length);
        const int charBytes = NarrowBytes(s.Composition + kept, units);
        // Adds whole characters while both limits hold. With 3 bytes of room and three 2-byte
        // characters, the first brings bytes to 2 and the second would make 4, so one character is
        // kept.
        if (bytes + charBytes > roomBytes || chars + 1 > roomChars) break;
        bytes += charBytes;
        ++chars;
        kept += units;
    }
    if (kept == length) return;
    const HWND window = Window_GetMainHandle();
    char16_t cut[INPUT_STRING_COMPOSITION_UNITS];
    Memory_Copy(cut, s.Composition, static_cast<uint32_t>(kept * sizeof(char16_t)));
    cut[kept] = 0;
    const ImeContext context(window);
    // The IME owns the composition, so shortening it means cancelling it and handing the shorter
    // string back. The length passed is in bytes and leaves out the terminator.
    context.CancelComposition();
    context.Set(SCS_SETSTR, cut, static_cast<DWORD>(kept * sizeof(char16_t)));
}

void RunRestoreSequence()
{
    INPUT_STRING_STATE& s = State();
    const ImeContext context(Window_GetMainHandle());
    // All steps run within one call, on one context. The composition is saved before it is
    // cancelled, the IME is switched off and on again, and the saved string is then put back.
    while (s.RestoreStep != 0) {
        switch (s.RestoreStep) {
        case 1:
            ReadComposition(context, s.SavedComposition, GCS_COMPSTR);
            context.CancelComposition();
            break;
        case 2: context.SetOpen(FALSE); break;
        case 3: context.SetOpen(TRUE); break;
        default: {
            context.SetOpen(TRUE);
            int length = 0;
            while (length < INPUT_STRING_COMPOSITION_UNITS && s.SavedComposition[length] != 0) ++length;
            if (length > 0) context.Set(SCS_SETSTR, s.SavedComposition, static_cast<DWORD>(length * sizeof(char16_t)));
            s.RestoreStep = 0;
            // Skips the increment below; otherwise the 0 just set would become 1 and the sequence
            // would start again.
            continue;
        }
        }
        ++s.RestoreStep;
    }
}

// Puts the window's IME back to the setting once no record is left.
void RestoreImeSetting(bool lastRecordGone)
{
    INPUT_STRING_STATE& s = State();
    // InputString_ActivateHandle may have enabled the IME against the setting. With setting 0 and
    // state 1, the end of the last record disables it again; when the two agree there is nothing
    // to undo.
    if (!lastRecordGone || s.ImeEnabledState == s.ImeEnableSetting) return;
    s.ImeEnabledState = s.ImeEnableSetting;
    if (g_WinAPI.WINNLSEnableIMEFunc != nullptr)
        g_WinAPI.WINNLSEnableIMEFunc(Window_GetMainHandle(), s.ImeEnabledState != 0 ? TRUE : FALSE);
    if (s.ImeEnabledState == 0) {
        // A disabled IME may send no closing messages for what it had open, so the copies are
        // dropped here.
        FreeCandidateList();
        ClearComposition(s.Composition);
        s.Composing = 0;
    }
}

bool AnyRecordInUse()
{
    for (const INPUT_STRING_RECORD& record : State().Records)
        if (record.InUse != 0) return true;
    return false;
}

void FreeRecord(INPUT_STRING_RECORD* record)
{
    if (record->Text != nullptr) VQ_FREE(record->Text);
    if (record->CodeText != nullptr) VQ_FREE(record->CodeText);
    const int check = record->Check;
    // Clears InUse and the freed pointers together, so handles to this slot are rejected from here
    // on and the blocks cannot be freed twice.
    Memory_Fill(record, 0, sizeof *record);
    record->Check = check;
}

}  // namespace

// ---- Ring ---------------------------------------------------------------------------------------

int InputString_IsRingFull() { return NextIndex(State().RingWrite) == State().RingRead ? 1 : 0; }

int InputString_PushChar(uint16_t unit)
{
    INPUT_STRING_STATE& s = State();
    // A full ring refuses the new unit and keeps the older ones.
    if (InputString_IsRingFull() != 0) return -1;
    s.Ring[s.RingWrite] = unit;
    s.RingWrite = NextIndex(s.RingWrite);
    return 0;
}

int InputString_GetChar(uint16_t out[2], int take)
{
    INPUT_STRING_STATE& s = State();
    out[0] = 0;
    out[1] = 0;
    if (s.RingRead == s.RingWrite) return 0;
    const int start = s.RingRead;
    out[0] = s.Ring[start];
    int read = NextIndex(start);
    int result = 1;
    if (IsHighSurrogate(out[0]) && InputString_IsControlChar(out[0]) == 0) {
        if (read == s.RingWrite) {
            // The low half has not arrived yet: leave the ring as it was.
            out[0] = 0;
            return 0;
        }
        // Both halves are taken together, so the editing step never sees the first half of a pair
        // as a character of its own.
        out[1] = s.Ring[read];
        read = NextIndex(read);
        result = 2;
    }
    // Peeking follows the same path as taking and differs only here, by putting the read index
    // back.
    s.RingRead = take != 0 ? read : start;
    return result;
}

int InputString_IsControlChar(uint16_t unit)
{
    switch (unit) {
    case INPUT_KEY_DELETE:
    case INPUT_KEY_LEFT:
    case INPUT_KEY_RIGHT:
    case INPUT_KEY_UP:
    case INPUT_KEY_DOWN:
    case INPUT_KEY_HOME:
    case INPUT_KEY_END:
    case INPUT_KEY_PAGE_UP:
    case INPUT_KEY_PAGE_DOWN: return 1;
    default: return 0;
    }
}

int InputString_GetCharPartAt(const char16_t* text, int index)
{
    if (text == nullptr || index < 0) return -1;
    int i = 0;
    while (text[i] != 0) {
        // Scans from the start so that pairs are recognised in order. For "a", a pair and "b",
        // indices 0 to 4 give 0, 1, 2, 0 and -1. Reading text[i + 1] stays within the string, as
        // it is at worst the terminator.
        const bool pair = IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]);
        if (i == index) return pair ? 1 : 0;
        if (pair) {
            if (i + 1 == index) return 2;
            i += 2;
        } else {
            ++i;
        }
    }
    return -1;
}

int InputString_CountChars(const char16_t* text, int count)
{
    if (text == nullptr) return 0;
    int chars = 0;
    int i = 0;
    while (i < count && text[i] != 0) {
        i += IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]) ? 2 : 1;
        ++chars;
    }
    return chars;
}

// ---- Start and end ------------------------------------------------------------------------------

int InputString_Initialize()
{
    INPUT_STRING_STATE& s = State();
    Log_WriteTextUtf16(u"文字コードバッファの初期化を行います... ");
    // The fill below would lose these two, and RestoreImeSetting compares them to decide whether
    // the window's IME must be switched. The fill also clears record pointers without freeing
    // them, so InputString_Terminate has to come first when records exist.
    const int enableSetting = s.ImeEnableSetting;
    const int enabledState = s.ImeEnabledState;
    Memory_Fill(&s, 0, sizeof s);
    s.ImeEnableSetting = enableSetting;
    s.ImeEnabledState = enabledState;
    for (int i = 0; i < INPUT_STRING_COLOR_SLOTS; ++i) {
        const DefaultColor& c = kDefaultColors[i];
        s.Colors[i].Flag = c.Flag;
        s.Colors[i].Color = PackScreenColor(c.Red, c.Green, c.Blue);
    }
    // Zero would not mean "none": InputString_GetRecord rejects it, and InputString_Update would
    // return -1 on each call.
    s.ActiveHandle = -1;
    s.BlinkPeriod = INPUT_STRING_BLINK_PERIOD_MS;
    s.CursorShown = 1;
    Log_WriteTextUtf16(u"完了しました\n");
    return 0;
}

int InputString_Terminate()
{
    INPUT_STRING_STATE& s = State();
    bool hadRecords = false;
    for (int i = 0; i < INPUT_STRING_HANDLE_MAX; ++i) {
        if (s.Records[i].InUse == 0) continue;
        hadRecords = true;
        FreeRecord(&s.Records[i]);
    }
    // Only when records existed can a handle have changed the IME state, so without them the
    // window is left alone.
    RestoreImeSetting(hadRecords);
    FreeCandidateList();
    s.ActiveHandle = -1;
    return 0;
}

// ---- IME messages -------------------------------------------------------------------------------

LRESULT InputString_HandleImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    INPUT_STRING_STATE& s = State();
    INPUT_STRING_RECORD* record = ActiveRecord();
    s.ImeUsed = 1;
    s.ImeMessageTime = System_GetTimeMs();
    switch (message) {
    case WM_IME_STARTCOMPOSITION:
        s.CompositionCursor = 0;
        s.Composing = 1;
        if (s.ImeOpen == 0 && IsVistaOrLater()) s.ImeOpen = 1;
        // Returning without DefWindowProcW keeps the system from opening its own composition
        // window; the text is kept in Composition instead.
        return 0;
    case WM_IME_ENDCOMPOSITION:
        ClearComposition(s.Composition);
        s.Composing = 0;
        if (s.ImeOpen == 1 && IsVistaOrLater()) s.ImeOpen = 0;
        return 0;
    case WM_IME_COMPOSITION: OnComposition(window, lParam); return 0;
    // A zero lParam clears the display flags, so the IME shows none of its own windows.
    case WM_IME_SETCONTEXT: return DefWindowProcW(window, message, wParam, 0);
    case WM_IME_NOTIFY: return OnNotify(window, message, wParam, lParam);
    case WM_IME_REQUEST: break;
    default: return 0;
    }

    if (wParam != IMR_RECONVERTSTRING || record == nullptr) {
        DefWindowProcW(window, message, wParam, lParam);
        return 0;
    }
    const bool selection = HasSelection(record);
    int start = 0;
    int end = record->Length;
    if (selection) SelectionRange(record, &start, &end);
    const int length = end - start;
    // Header, text and terminator in bytes. The header is 32 bytes, so a 3-unit text needs 32 + 6
    // + 2 = 40.
    const DWORD size = static_cast<DWORD>(kReconvertHeaderBytes + 2 * length + 2);
    auto* reconvert = reinterpret_cast<RECONVERTSTRING*>(lParam);
    // A null pointer is the IME asking how large a buffer to supply; it sends the request again
    // with one.
    if (reconvert == nullptr) return static_cast<LRESULT>(size);
    // A buffer smaller than the size asked for would be written past.
    if (reconvert->dwSize < size) return 0;
    auto* text = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(reconvert) + kReconvertHeaderBytes);
    Memory_Copy(text, record->Text + start, static_cast<uint32_t>(length * sizeof(char16_t)));
    text[length] = 0;
    reconvert->dwVersion = 0;
    reconvert->dwStrLen = static_cast<DWORD>(length);
    reconvert->dwStrOffset = kReconvertHeaderBytes;
    reconvert->dwTargetStrLen = 0;
    reconvert->dwTargetStrOffset = 0;
    reconvert->dwCompStrOffset = selection ? 0 : static_cast<DWORD>(2 * record->Cursor);
    reconvert->dwCompStrLen = static_cast<DWORD>(length);
    const ImeContext context(window);
    // The query lets the IME adjust the range to something it can reconvert, and the second call
    // starts the reconversion with that range.
    context.Set(SCS_QUERYRECONVERTSTRING, reconvert, reconvert->dwSize);
    if (context.Set(SCS_SETRECONVERTSTRING, reconvert, reconvert->dwSize) != FALSE) {
        if (!selection) {
            // The offset is in bytes and the length in units. Offset 4 with length 3 selects units
            // 2 to 5, and both ends are limited to the text's length.
            const int chosen = static_cast<int>(reconvert->dwCompStrOffset / 2);
            const int chosenEnd = chosen + static_cast<int>(reconvert->dwCompStrLen);
            record->SelectStart = chosen < record->Length ? chosen : record->Length;
            record->SelectEnd = chosenEnd < record->Length ? chosenEnd : record->Length;
            record->Cursor = record->SelectStart;
        }
        // The text now belongs to the composition, so it leaves the record here; otherwise it
        // would appear twice once the IME commits its result through the ring.
        InputString_DeleteSelection(record);
        UpdateCodeText(record);
    }
    return 0;
}

// ---- Update -------------------------------------------------------------------------------------

int InputString_Update()
{
    INPUT_STRING_STATE& s = State();
    // Runs even with no active handle, because the sequence concerns the window and not a record.
    if (s.RestoreStep != 0) RunRestoreSequence();
    if (s.ActiveHandle == -1) return 0;
    INPUT_STRING_RECORD* record = ActiveRecord();
    if (record == nullptr) return -1;
    if (record->EndState != INPUT_STRING_EDITING) return 0;
    // Comes before the ring is read, so the composition is measured against the text as the last
    // call left it.
    FitComposition(record);
    uint16_t units[2];
    bool changed = false;
    // Stops on an empty ring, on a pair whose second half is missing, or on Enter or Escape. Units
    // behind an Enter stay in the ring.
    while (int count = InputString_GetChar(units, 1)) {
        InputString_ResetCursorBlink();
        changed = true;
        if (!EditStep(record, units, count)) break;
    }
    // Converted once after the loop, since the conversion covers the whole text each time.
    if (changed) UpdateCodeText(record);
    return 0;
}

int InputString_DeleteSelection(INPUT_STRING_RECORD* record)
{
    // CodeText is not refreshed here. A caller outside the editing loop has to call UpdateCodeText
    // itself, as the reconversion does.
    if (record == nullptr) return 0;
    if (HasSelection(record)) {
        int start;
        int end;
        SelectionRange(record, &start, &end);
        // Guards the removal against a selection that reaches past the current text.
        if (end > record->Length) end = record->Length;
        if (start < end) RemoveUnits(record, start, end - start);
        record->Cursor = start;
    }
    ClearSelection(record);
    return 0;
}

void InputString_ResetCursorBlink()
{
    State().BlinkResetTime = System_GetTimeMs();
    State().CursorShown = 1;
}

int InputString_GetImeEnableSetting() { return State().ImeEnableSetting; }

int InputString_OnWindowActivated()
{
    INPUT_STRING_STATE& s = State();
    // Only arms the sequence; the IME calls are made by the next InputString_Update.
    if (s.ImeEnabledState != 0 && s.ImeOpen == 1) s.RestoreStep = 1;
    return 0;
}

// ---- Handles ------------------------------------------------------------------------------------

INPUT_STRING_RECORD* InputString_GetRecord(int handle)
{
    // The type test also rejects small integers such as 0, and the sign test rejects -1.
    if (handle < 0 || HandleType(handle) != INPUT_STRING_HANDLE_TYPE) return nullptr;
    const int slot = HandleSlot(handle);
    if (slot >= INPUT_STRING_HANDLE_MAX) return nullptr;
    INPUT_STRING_RECORD* record = &State().Records[slot];
    // The check value tells a handle from an older one to the same slot, so a deleted handle does
    // not reach the record that replaced it.
    if (record->InUse == 0 || (record->Check & 0x3FF) != HandleCheck(handle)) return nullptr;
    return record;
}

int InputString_CreateHandle(int maxBytes, int maxChars, int digitOnly)
{
    INPUT_STRING_STATE& s = State();
    // The upper bound keeps the capacity below within int: 0x100000 bytes give 2097154 units.
    if (maxBytes < 0 || maxChars < 0 || maxBytes > 0x100000) return -1;
    if (maxBytes == 0) maxBytes = kDefaultMaxBytes;
    int slot = 0;
    while (slot < INPUT_STRING_HANDLE_MAX && s.Records[slot].InUse != 0) ++slot;
    if (slot == INPUT_STRING_HANDLE_MAX) return -1;
    INPUT_STRING_RECORD* record = &s.Records[slot];
    // Every character takes at least one byte of the char code and at most two units.
    const int capacity = maxBytes * 2 + 2;
    auto* text = static_cast<char16_t*>(VQ_ALLOC_ZEROED(static_cast<size_t>(capacity) * sizeof(char16_t)));
    auto* codeText = static_cast<char*>(VQ_ALLOC_ZEROED(static_cast<size_t>(maxBytes) + 1));
    if (text == nullptr || codeText == nullptr) {
        // Either allocation may have failed alone, so the other is released; the slot has not been
        // touched and stays free.
        if (text != nullptr) VQ_FREE(text);
        if (codeText != nullptr) VQ_FREE(codeText);
        return -1;
    }
    // Runs from 1 to 1023 and then back to 1, so that it fits the handle's ten bits and a slot
    // used again soon gets a different value.
    s.CheckCounter = s.CheckCounter >= 0x3FF ? 1 : s.CheckCounter + 1;
    Memory_Fill(record, 0, sizeof *record);
    record->InUse = 1;
    record->Check = s.CheckCounter;
    record->MaxBytes = maxBytes;
    record->MaxChars = maxChars;
    record->DigitOnly = digitOnly != 0 ? 1 : 0;
    record->SelectStart = record->SelectEnd = -1;
    record->Capacity = capacity;
    record->Text = text;
    record->CodeText = codeText;
    // The first handle after InputString_Initialize has check 1 and slot 0, which gives
    // 0x24010000. The type leaves the sign bit clear, so a handle is never taken for the -1 of a
    // failure.
    return INPUT_STRING_HANDLE_TYPE << 26 | (record->Check & 0x3FF) << 16 | slot;
}

int InputString_ActivateHandle(int handle)
{
    INPUT_STRING_STATE& s = State();
    // Stops the editing but leaves the IME enabled; that is undone only when the last record goes.
    if (handle == -1) {
        s.ActiveHandle = -1;
        return 0;
    }
    if (InputString_GetRecord(handle) == nullptr) return -1;
    s.ActiveHandle = handle;
    if (s.ImeEnabledState == 0) {
        s.ImeEnabledState = 1;
        if (g_WinAPI.WINNLSEnableIMEFunc != nullptr) g_WinAPI.WINNLSEnableIMEFunc(Window_GetMainHandle(), TRUE);
    }
    return 0;
}

int InputString_DeleteHandle(int handle)
{
    INPUT_STRING_STATE& s = State();
    INPUT_STRING_RECORD* record = InputString_GetRecord(handle);
    if (record == nullptr) return -1;
    FreeRecord(record);
    // Otherwise InputString_Update would find a dead handle and return -1 on each call.
    if (s.ActiveHandle == handle) s.ActiveHandle = -1;
    // Must follow FreeRecord, since the scan would still count this record as in use.
    RestoreImeSetting(!AnyRecordInUse());
    return 0;
}

}  // namespace ViRez
