// Imm32: the input method over SDL's text-editing events. A window's input context is the
// window itself; its composition, cursor, result and open status live with the window.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "PlatformTest.h"
#include "user32/User32Internal.h"

using namespace platform;

namespace {

// Keeps each window's composition state and tells the window about changes through WM_IME_
// messages. Text from the display enters through ImeCompositionFromDisplay and
// ImeResultFromDisplay, requests from the program through the Imm functions. Both change the
// window's ime state under UserMutex and send the messages after leaving that scope, so that a
// handler can read the new state with ImmGetCompositionStringW. This flag, switched by
// WINNLSEnableIME, stops new contexts and display input while it is false.
bool g_imeEnabled = true;

// A context is the window handle under another type, so this lookup also checks its validity.
// Foreign windows give null. Callers hold UserMutex while they use the result.
std::shared_ptr<Window> ContextWindow(HIMC context)
{
    auto w = FindWindowObject(static_cast<HWND>(context));
    return w && !w->foreign ? w : nullptr;
}

// Sent as lParam of WM_IME_COMPOSITION to tell the window which parts to fetch again.
constexpr LPARAM kCompositionParts = GCS_COMPSTR | GCS_COMPATTR | GCS_COMPCLAUSE | GCS_CURSORPOS;

// Called after CancelComposition has emptied the state, so a window that asks for the text on the
// first message gets length 0 and can erase what it drew.
void EndComposition(HWND window)
{
    NotifyWindow(window, WM_IME_COMPOSITION, 0, kCompositionParts);
    NotifyWindow(window, WM_IME_ENDCOMPOSITION, 0, 0);
}

// Drops the window's composition; true when there was one.
bool CancelComposition(Window& w)
{
    // The result tells the caller whether end messages are due; a second call returns false, so
    // they are not sent twice. The last result and the open status stay as they are.
    if (!w.ime.composing) return false;
    w.ime.composing = false;
    w.ime.composition.clear();
    w.ime.cursor = 0;
    return true;
}

// Stores the result and empties the composition before the first message, so its handler can fetch
// the result. composing stays true during that message and is cleared before
// WM_IME_ENDCOMPOSITION.
void DeliverResult(HWND window, const std::u16string& text)
{
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w) return;
        w->ime.result = text;
        w->ime.composition.clear();
        w->ime.cursor = 0;
    }
    // wParam carries the last UTF-16 unit, 'B' for "AB"; back() must not be called on an empty
    // text.
    NotifyWindow(window, WM_IME_COMPOSITION, text.empty() ? 0 : text.back(), GCS_RESULTSTR | GCS_RESULTCLAUSE);
    {
        UserLock lock(UserMutex());
        // Looked up again because the handler may have destroyed the window.
        if (auto w = FindWindowObject(window)) w->ime.composing = false;
    }
    NotifyWindow(window, WM_IME_ENDCOMPOSITION, 0, 0);
}

LONG CopyOut(const void* data, LONG bytes, LPVOID buffer, DWORD size)
{
    // Without a buffer the answer is the size needed in bytes. With one, it is the number of bytes
    // copied: 6 bytes into a buffer of 4 return 4, and no terminator is added.
    if (buffer == nullptr || size == 0) return bytes;
    const LONG copied = std::min<LONG>(bytes, static_cast<LONG>(size));
    if (copied > 0) std::memcpy(buffer, data, static_cast<size_t>(copied));
    return copied;
}

} // namespace

namespace platform {

bool ImeEnabled()
{
    UserLock lock(UserMutex());
    return g_imeEnabled;
}

void ImeCompositionFromDisplay(HWND window, const std::u16string& text, int cursor)
{
    bool start = false, end = false;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w || !g_imeEnabled) return;
        if (text.empty()) {
            end = CancelComposition(*w);
        } else {
            // Read before composing is set, or WM_IME_STARTCOMPOSITION would not be sent.
            start = !w->ime.composing;
            w->ime.composing = true;
            w->ime.open = true;
            w->ime.composition = text;
            // For a text of 3 units, a cursor of -1 becomes 0 and one of 5 becomes 3.
            w->ime.cursor = std::clamp(cursor, 0, static_cast<int>(text.size()));
        }
    }
    if (end) {
        EndComposition(window);
        return;
    }
    // An empty text with no composition running changes nothing and sends nothing.
    if (text.empty()) return;
    if (start) NotifyWindow(window, WM_IME_STARTCOMPOSITION, 0, 0);
    NotifyWindow(window, WM_IME_COMPOSITION, text.back(), kCompositionParts);
}

// Takes a result only while a composition is running; false means that no message was sent.
bool ImeResultFromDisplay(HWND window, const std::u16string& text)
{
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w || !g_imeEnabled || !w->ime.composing) return false;
    }
    DeliverResult(window, text);
    return true;
}

} // namespace platform

HIMC ImmGetContext(HWND window)
{
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    if (!w || !g_imeEnabled) return nullptr;
    return static_cast<HIMC>(window);
}

BOOL ImmReleaseContext(HWND, HIMC)
{
    // ImmGetContext allocates nothing, so there is nothing to give back.
    return TRUE;
}

BOOL ImmGetOpenStatus(HIMC context)
{
    UserLock lock(UserMutex());
    auto w = ContextWindow(context);
    return w && w->ime.open ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open)
{
    bool changed;
    HWND window;
    {
        UserLock lock(UserMutex());
        auto w = ContextWindow(context);
        if (!w) return FALSE;
        // Any nonzero value means open, so both sides are compared as bool. Setting the present
        // status again sends no notification.
        changed = w->ime.open != (open != FALSE);
        w->ime.open = open != FALSE;
        window = w->handle;
    }
    if (changed) SendMessageW(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
    return TRUE;
}

BOOL ImmGetConversionStatus(HIMC context, LPDWORD conversion, LPDWORD sentence)
{
    UserLock lock(UserMutex());
    auto w = ContextWindow(context);
    if (!w) return FALSE;
    if (conversion != nullptr) *conversion = w->ime.open ? IME_CMODE_NATIVE : IME_CMODE_ALPHANUMERIC;
    if (sentence != nullptr) *sentence = IME_SMODE_NONE;
    return TRUE;
}

BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value)
{
    (void)value;
    HWND window;
    std::u16string composition;
    bool had;
    {
        UserLock lock(UserMutex());
        auto w = ContextWindow(context);
        if (!w || action != NI_COMPOSITIONSTR) return FALSE;
        window = w->handle;
        // Copied before a cancel can clear it; on CPS_COMPLETE this text becomes the result.
        composition = w->ime.composition;
        had = w->ime.composing;
        if (index == CPS_CANCEL) CancelComposition(*w);
    }
    // With no composition running there is nothing to end, which counts as success.
    if (!had) return TRUE;
    if (index == CPS_CANCEL)
        EndComposition(window);
    else if (index == CPS_COMPLETE)
        DeliverResult(window, composition);
    return TRUE;
}

LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD size)
{
    UserLock lock(UserMutex());
    auto w = ContextWindow(context);
    if (!w) return IMM_ERROR_GENERAL;
    const ImeState& ime = w->ime;
    switch (index) {
    case GCS_COMPSTR:
        // Sizes are in bytes, two per UTF-16 unit: 3 units report 6.
        return CopyOut(ime.composition.data(), static_cast<LONG>(ime.composition.size() * 2), buffer, size);
    case GCS_RESULTSTR:
        return CopyOut(ime.result.data(), static_cast<LONG>(ime.result.size() * 2), buffer, size);
    case GCS_CURSORPOS:
        // The position is the return value itself; buffer and size are not used.
        return ime.cursor;
    case GCS_DELTASTART:
        return 0;
    case GCS_COMPATTR: {
        // The whole composition is one clause still being typed.
        const std::vector<uint8_t> attributes(ime.composition.size(), ATTR_INPUT);
        return CopyOut(attributes.data(), static_cast<LONG>(attributes.size()), buffer, size);
    }
    case GCS_COMPCLAUSE:
    case GCS_RESULTCLAUSE: {
        const size_t length = index == GCS_COMPCLAUSE ? ime.composition.size() : ime.result.size();
        if (length == 0) return 0;
        // The boundaries of a single clause, its start and its end: a text of 3 units gives {0,
        // 3}, which is 8 bytes.
        const DWORD clauses[2] = {0, static_cast<DWORD>(length)};
        return CopyOut(clauses, sizeof clauses, buffer, size);
    }
    default:
        return 0;
    }
}

// Sets the composition on the program's behalf, with the cursor at its end. compositionSize is in
// bytes, and trailing zeros are dropped so that a counted terminator does not become text. An
// empty string cancels the composition. The open status is left alone, unlike with text from the
// display.
BOOL ImmSetCompositionStringW(HIMC context, DWORD index, LPVOID composition, DWORD compositionSize, LPVOID, DWORD)
{
    if (index != SCS_SETSTR) return FALSE;
    HWND window;
    bool start, end = false;
    std::u16string text;
    if (composition != nullptr)
        text.assign(static_cast<const char16_t*>(composition), compositionSize / 2);
    while (!text.empty() && text.back() == 0) text.pop_back();
    {
        UserLock lock(UserMutex());
        auto w = ContextWindow(context);
        if (!w) return FALSE;
        window = w->handle;
        start = !w->ime.composing && !text.empty();
        if (text.empty()) {
            end = CancelComposition(*w);
        } else {
            w->ime.composing = true;
            w->ime.composition = text;
            w->ime.cursor = static_cast<int>(text.size());
        }
    }
    if (end) {
        EndComposition(window);
        return TRUE;
    }
    if (text.empty()) return TRUE;
    if (start) SendMessageW(window, WM_IME_STARTCOMPOSITION, 0, 0);
    SendMessageW(window, WM_IME_COMPOSITION, text.back(), kCompositionParts);
    return TRUE;
}

DWORD ImmGetCandidateListW(HIMC context, DWORD index, LPCANDIDATELIST list, DWORD size)
{
    UserLock lock(UserMutex());
    auto w = ContextWindow(context);
    if (!w || index != 0 || w->ime.candidates.empty()) return 0;
    const auto needed = static_cast<DWORD>(w->ime.candidates.size());
    if (list == nullptr || size == 0) return needed;
    // A buffer that is too small gets nothing, because the offsets in a cut list would point past
    // its end.
    if (size < needed) return 0;
    std::memcpy(list, w->ime.candidates.data(), needed);
    return needed;
}

// Returns the size of the list in bytes, while listCount receives the number of lists, 0 or 1.
DWORD ImmGetCandidateListCountW(HIMC context, LPDWORD listCount)
{
    UserLock lock(UserMutex());
    auto w = ContextWindow(context);
    const bool open = w && !w->ime.candidates.empty();
    if (listCount != nullptr) *listCount = open ? 1 : 0;
    return open ? static_cast<DWORD>(w->ime.candidates.size()) : 0;
}

HIMC ImmAssociateContext(HWND window, HIMC)
{
    return ImmGetContext(window);
}

BOOL WINNLSEnableIME(HWND, BOOL enable)
{
    std::vector<HWND> ended;
    bool previous;
    {
        UserLock lock(UserMutex());
        previous = g_imeEnabled;
        g_imeEnabled = enable != FALSE;
        if (!g_imeEnabled) {
            // Compositions of top-level windows are dropped under the lock and their handles
            // collected; the end messages follow once the lock is released.
            for (HWND top : TopLevelWindows())
                if (auto w = FindWindowObject(top); w && CancelComposition(*w)) ended.push_back(top);
        }
    }
    for (HWND window : ended) EndComposition(window);
    return previous ? TRUE : FALSE;
}

void PlatformTest::InjectCandidateList(HWND window, const std::vector<std::u16string>& candidates, int selection)
{
    // The list: the header, one offset per candidate, then the zero-terminated strings.
    std::vector<uint8_t> list;
    if (!candidates.empty()) {
        // dwOffset is declared with one element, so the header is measured up to it and the real
        // number of offsets added. For "A" and "BC" that is 24 + 8 = 32; the strings start at 32
        // and 36 and the list takes 42 bytes.
        const size_t header = offsetof(CANDIDATELIST, dwOffset) + candidates.size() * sizeof(DWORD);
        size_t size = header;
        for (const std::u16string& c : candidates) size += (c.size() + 1) * sizeof(char16_t);
        // The zero fill supplies the terminators, since only the characters are copied below.
        list.assign(size, 0);
        CANDIDATELIST head{};
        head.dwSize = static_cast<DWORD>(size);
        head.dwStyle = 1;  // IME_CAND_READ
        head.dwCount = static_cast<DWORD>(candidates.size());
        head.dwSelection = static_cast<DWORD>(std::max(0, selection));
        head.dwPageSize = head.dwCount;
        std::memcpy(list.data(), &head, offsetof(CANDIDATELIST, dwOffset));
        size_t at = header;
        for (size_t i = 0; i < candidates.size(); ++i) {
            const auto offset = static_cast<DWORD>(at);
            std::memcpy(list.data() + offsetof(CANDIDATELIST, dwOffset) + i * sizeof(DWORD), &offset, sizeof offset);
            std::memcpy(list.data() + at, candidates[i].data(), candidates[i].size() * sizeof(char16_t));
            at += (candidates[i].size() + 1) * sizeof(char16_t);
        }
    }
    bool wasOpen;
    {
        UserLock lock(UserMutex());
        auto w = FindWindowObject(window);
        if (!w || w->foreign) return;
        wasOpen = !w->ime.candidates.empty();
        w->ime.candidates = std::move(list);
    }
    // An empty list closes, a list over an existing one changes, and a first one opens. The 1 sent
    // as lParam is the bit for list 0.
    const WPARAM notification = candidates.empty() ? IMN_CLOSECANDIDATE : wasOpen ? IMN_CHANGECANDIDATE : IMN_OPENCANDIDATE;
    NotifyWindow(window, WM_IME_NOTIFY, notification, 1);
}
