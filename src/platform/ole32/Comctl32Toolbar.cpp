// COMCTL32's toolbar class "ToolbarWindow32": a child window that keeps its button bitmap, the
// bitmap size and its buttons as data and lies along the top of its parent's client area. The
// display has no child windows, so it draws nothing.
#include <map>
#include <mutex>
#include <vector>

#include "PlatformTest.h"
#include "PlatformWin32.h"

namespace {

// Keeps the state behind each toolbar window and answers the toolbar messages from it.
// ToolbarProcedure adds a default entry to g_toolbars on WM_CREATE and erases it on WM_NCDESTROY;
// in between, the TB_ messages find the entry by window handle and change or read it under
// g_toolbarMutex. A window without an entry gets the failure value of its message.
// RegisterToolbarClass has to run before a window of the class can be created, and
// PlatformTest::GetToolbarState copies the stored state out for tests.
struct Toolbar {
    HBITMAP bitmap = nullptr;
    int bitmapButtons = 0;
    // Width and height that hold until TB_SETBITMAPSIZE replaces them.
    SIZE bitmapSize{16, 15};
    UINT buttonStructSize = 0;
    std::vector<TBBUTTON> buttons;
};

std::mutex g_toolbarMutex;
std::map<HWND, Toolbar> g_toolbars;
std::once_flag g_classOnce;

// Called without g_toolbarMutex: MoveWindow can send messages back into ToolbarProcedure, whose
// handlers take that non-recursive mutex.
void FitToParent(HWND window)
{
    const HWND parent = GetParent(window);
    RECT client{};
    if (parent == nullptr || !GetClientRect(parent, &client)) return;
    MoveWindow(window, 0, 0, client.right - client.left, TOOLBAR_HEIGHT, TRUE);
}

// Serves both bitmap messages, which report failure differently: adding returns -1, replacing
// returns FALSE. Both accept a bitmap handle only, so a structure that names a module instance is
// refused before anything changes.
LRESULT Bitmap(HWND window, WPARAM count, LPARAM lParam, bool replace)
{
    std::lock_guard<std::mutex> lock(g_toolbarMutex);
    auto it = g_toolbars.find(window);
    if (it == g_toolbars.end()) return replace ? FALSE : -1;
    Toolbar& t = it->second;
    if (replace) {
        const auto* r = reinterpret_cast<const TBREPLACEBITMAP*>(lParam);
        if (r == nullptr || r->hInstNew != nullptr) return FALSE;
        t.bitmap = reinterpret_cast<HBITMAP>(r->nIDNew);
        t.bitmapButtons = r->nButtons;
        return TRUE;
    }
    const auto* add = reinterpret_cast<const TBADDBITMAP*>(lParam);
    if (add == nullptr || add->hInst != nullptr) return -1;
    // The count before the addition is the index of the first new image: with 5 images stored,
    // adding 3 returns 5 and leaves 8.
    const LRESULT first = t.bitmapButtons;
    t.bitmap = reinterpret_cast<HBITMAP>(add->nID);
    t.bitmapButtons += static_cast<int>(count);
    return first;
}

LRESULT CALLBACK ToolbarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        std::lock_guard<std::mutex> lock(g_toolbarMutex);
        // Assigning, not inserting, makes a reused handle start from the defaults.
        g_toolbars[window] = Toolbar{};
        return 0;
    }
    case WM_NCDESTROY: {
        std::lock_guard<std::mutex> lock(g_toolbarMutex);
        g_toolbars.erase(window);
        return 0;
    }
    case WM_SIZE: FitToParent(window); return 0;
    case TB_BUTTONSTRUCTSIZE: {
        std::lock_guard<std::mutex> lock(g_toolbarMutex);
        if (auto it = g_toolbars.find(window); it != g_toolbars.end()) it->second.buttonStructSize = static_cast<UINT>(wParam);
        return 0;
    }
    case TB_ADDBITMAP: return Bitmap(window, wParam, lParam, false);
    case TB_REPLACEBITMAP: return Bitmap(window, wParam, lParam, true);
    case TB_SETBITMAPSIZE: {
        std::lock_guard<std::mutex> lock(g_toolbarMutex);
        auto it = g_toolbars.find(window);
        if (it == g_toolbars.end()) return FALSE;
        // Width is in the low word and height in the high word: 0x00180020 gives 32 by 24.
        it->second.bitmapSize = SIZE{LOWORD(lParam), HIWORD(lParam)};
        return TRUE;
    }
    case TB_ADDBUTTONSW: {
        std::lock_guard<std::mutex> lock(g_toolbarMutex);
        auto it = g_toolbars.find(window);
        const auto* buttons = reinterpret_cast<const TBBUTTON*>(lParam);
        if (it == g_toolbars.end() || buttons == nullptr) return FALSE;
        // wParam is the number of buttons at lParam. The structures are copied, so the caller's
        // array need not outlive the message.
        it->second.buttons.insert(it->second.buttons.end(), buttons, buttons + wParam);
        return TRUE;
    }
    case TB_DELETEBUTTON: {
        std::lock_guard<std::mutex> lock(g_toolbarMutex);
        auto it = g_toolbars.find(window);
        // wParam is unsigned, so this one test covers an index past the end as well as an empty
        // list. Later buttons move down by one after the erase.
        if (it == g_toolbars.end() || wParam >= it->second.buttons.size()) return FALSE;
        it->second.buttons.erase(it->second.buttons.begin() + static_cast<std::ptrdiff_t>(wParam));
        return TRUE;
    }
    case TB_BUTTONCOUNT: {
        std::lock_guard<std::mutex> lock(g_toolbarMutex);
        auto it = g_toolbars.find(window);
        return it != g_toolbars.end() ? static_cast<LRESULT>(it->second.buttons.size()) : 0;
    }
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

namespace platform {

void RegisterToolbarClass()
{
    // InitCommonControls and InitCommonControlsEx both lead here and may be called repeatedly; the
    // class is registered on the first call only.
    std::call_once(g_classOnce, [] {
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = &ToolbarProcedure;
        c.lpszClassName = TOOLBARCLASSNAMEW;
        RegisterClassExW(&c);
    });
}

} // namespace platform

// Returns false and leaves state untouched when the window has no entry.
bool PlatformTest::GetToolbarState(HWND window, ToolbarState& state)
{
    std::lock_guard<std::mutex> lock(g_toolbarMutex);
    auto it = g_toolbars.find(window);
    if (it == g_toolbars.end()) return false;
    state.bitmap = it->second.bitmap;
    state.bitmapButtons = it->second.bitmapButtons;
    state.bitmapWidth = it->second.bitmapSize.cx;
    state.bitmapHeight = it->second.bitmapSize.cy;
    state.buttonStructSize = static_cast<int>(it->second.buttonStructSize);
    return true;
}
