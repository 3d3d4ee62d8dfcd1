// The main window's menu bar: its items collected for the application, WM_COMMAND's callbacks,
// the full-screen rule that shows it only near the top edge, and the cursor rule that counts it.
#include "graphics/VqGraphics.h"
#include "memory/VqHelpers.h"
#include "system/VqWindow.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

// Keeps the main window's menu bar, its commands and the cursor in step. The menu tree is
// flattened into a list of records, which the lookup by id uses to find an item's menu and
// position. Window_IsMenuShown is the one rule for visibility; the menu and cursor functions both
// ask it, so the full-screen update must set its mouse flag before calling them. WM_COMMAND goes
// to the toolbar first, then to the callbacks and the list of selected ids.
constexpr UINT kItemInfoMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;

WINDOW_SETTINGS& Settings() { return g_Window.Settings; }
WINDOW_RUN_STATE& Run() { return g_Window.Run; }
WINDOW_EXTRA_STATE& Extras() { return g_Window.Run.Extras; }

// Posted rather than sent, so the window settles its cursor when the message is next pumped,
// without waiting for the mouse to move.
void PostSetCursor()
{
    const HWND window = Run().MainWindow;
    if (window != nullptr)
        PostMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

// Every item is appended before its submenu is entered, so the list's 128 records also bound
// how deep the walk goes, whatever the menu's nesting.
int CollectItems(HMENU menu)
{
    WINDOW_EXTRA_STATE& e = Extras();
    const int count = GetMenuItemCount(menu);
    if (count < 0) return -1;
    for (int position = 0; position < count && e.MenuItemCount < MENU_ITEM_MAX; ++position) {
        // The next free record serves as the text buffer before it is counted. A separator or an
        // error leaves the count alone, so the slot is used again.
        MENU_ITEM_RECORD& item = e.MenuItems[e.MenuItemCount];
        MENUITEMINFOW info = {};
        info.dwTypeData = item.Text;
        const int kind = Window_GetMenuItemInfo(menu, position, &info);
        if (kind < 0) return -1;
        if (kind == 1) continue;
        item.Menu = menu;
        // Separators get no record but still count as positions: New, separator, Exit are stored
        // with positions 0 and 2.
        item.Position = static_cast<uint16_t>(position);
        item.Id = static_cast<uint16_t>(info.wID);
        ++e.MenuItemCount;
        // Submenu items follow their parent directly in the list. An error anywhere ends the walk
        // with -1, and the records made so far remain.
        if (info.hSubMenu != nullptr && CollectItems(info.hSubMenu) != 0) return -1;
    }
    return 0;
}

// When ids repeat, the first record in collection order wins.
const MENU_ITEM_RECORD* FindItem(int id)
{
    const WINDOW_EXTRA_STATE& e = Extras();
    for (int i = 0; i < e.MenuItemCount; ++i)
        if (e.MenuItems[i].Id == id) return &e.MenuItems[i];
    return nullptr;
}

// Copies narrow text up to capacity - 1 bytes, ending on a whole character.
void CopyNarrow(char* destination, int capacity, const char* source)
{
    const TEXT_CODE code = Char_GetNarrowCode();
    int used = 0;
    while (source[used] != 0) {
        const int bytes = Char_GetCharBytes(source + used, code);
        // One byte stays reserved for the terminator. With capacity 4 and two-byte characters, the
        // first fits and the second would need 4 of the 3 bytes, so 2 are copied. A length of 0 or
        // less must also stop the loop, or it would never advance.
        if (bytes <= 0 || used + bytes > capacity - 1) break;
        used += bytes;
    }
    Memory_Copy(destination, source, static_cast<uint32_t>(used));
    destination[used] = 0;
}

}  // namespace

int Window_IsMenuShown()
{
    const WINDOW_SETTINGS& s = Settings();
    const WINDOW_EXTRA_SETTINGS& x = s.Extras;
    // These conditions outrank the ones below: a hidden menu stays hidden even when AlwaysShowMenu
    // is set.
    if (Run().MainWindow == nullptr || x.MenuInUse == 0 || x.MenuHidden != 0) return 0;
    return x.AlwaysShowMenu != 0 || s.WindowMode != 0 || Extras().FullScreenMenuCount != 0 ? 1 : 0;
}

int Window_SetMenuShown(int flag)
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_EXTRA_STATE& e = Extras();
    s.Extras.MenuHidden = flag == 0 ? 1 : 0;
    const int shown = Window_IsMenuShown();
    // MenuHidden is stored already. Stopping here when nothing changes spares the window a SetMenu
    // on every pump pass in full screen.
    if (shown == e.MenuLastShown) return 0;
    e.MenuLastShown = shown;
    const HWND window = Run().MainWindow;
    if (window == nullptr) return 0;
    // Passing null only detaches the bar. The menu itself survives for the next showing, until
    // Window_DestroyMenu destroys it.
    SetMenu(window, shown != 0 ? s.Extras.Menu : nullptr);
    e.MenuAttached = shown;
    if (s.WindowMode != 0) Window_ApplyModeStyle(WINDOW_KEEP_POSITION);
    UpdateWindow(window);
    return 0;
}

int Window_SetCursorVisibility(int request)
{
    WINDOW_RUN_STATE& r = Run();
    WINDOW_EXTRA_STATE& e = Extras();
    const bool explicitRequest = request != -1;
    if (explicitRequest) r.CursorVisibleRequest = request;
    const int shown = r.CursorVisibleRequest == 1 || Window_IsMenuShown() != 0 ? 1 : 0;
    // Only an explicit request may stop here; -1 applies the state again even when it seems
    // unchanged. Hiding from a display count of 2 sees 1, 0 and -1, then ends.
    if (explicitRequest && shown == e.CursorShown) return 0;
    // Each call moves the display count by one: the loops end however far it has gone.
    if (shown != 0) {
        while (ShowCursor(TRUE) < 0) {
        }
    } else {
        while (ShowCursor(FALSE) >= 0) {
        }
    }
    PostSetCursor();
    e.CursorShown = shown;
    return 0;
}

int Window_UpdateFullScreenMenu()
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_EXTRA_STATE& e = Extras();
    if (s.WindowMode != 0 || Run().MainWindow == nullptr) return 0;
    int x = 0;
    int y = 0;
    GetMousePosition(&x, &y);
    // On this path the menu is attached once and stays, so the mouse row affects only the cursor.
    if (g_GraphicsSettings.HardwarePath != 0) {
        if (s.Extras.MenuInUse != 0 && s.Extras.Menu != nullptr && e.MenuAttached == 0) {
            SetMenu(Run().MainWindow, s.Extras.Menu);
            e.MenuAttached = 1;
        }
        // Once the mouse is down in the picture, past row 60, the cursor follows its request
        // again (over the menu the device's dialog-box mode showed it).
        if (y > FULL_SCREEN_MENU_ROWS) Window_SetCursorVisibility(-1);
        return 0;
    }
    // Set before the calls below, which read it through Window_IsMenuShown. Row 59 shows the menu,
    // row 60 does not.
    e.FullScreenMenuCount = y < FULL_SCREEN_MENU_ROWS ? 1 : 0;
    EnableDialogBoxMode(IsDialogBoxModeEnabled());
    Window_SetCursorVisibility(-1);
    // The flag mirrors MenuHidden, so the setting is written back unchanged and only the mouse
    // flag can alter the outcome.
    Window_SetMenuShown(s.Extras.MenuHidden == 0 ? 1 : 0);
    return 0;
}

int Window_GetMenuItemInfo(HMENU menu, int position, MENUITEMINFOW* info)
{
    if (info == nullptr || position < 0) return -1;
    // Saved because the structure is reset below, before the second query needs the caller's
    // buffer.
    char16_t* text = info->dwTypeData;
    MENUITEMINFOW type = {};
    type.cbSize = sizeof type;
    type.fMask = MIIM_TYPE;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &type)) return -1;
    // The first query asks for the type alone, so for a separator the caller's structure stays
    // untouched.
    if ((type.fType & MFT_SEPARATOR) != 0) return 1;
    *info = MENUITEMINFOW{};
    info->cbSize = sizeof *info;
    info->fMask = kItemInfoMask;
    info->dwTypeData = text;
    info->cch = text != nullptr ? MENU_ITEM_TEXT_UNITS : 0;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, info)) return -1;
    return 0;
}

int Window_CollectMenuItems(HMENU menu)
{
    // The reset sits outside the recursive walk; inside it, each submenu would wipe the records
    // before it.
    Extras().MenuItemCount = 0;
    return CollectItems(menu);
}

int Window_GetMenuItemName(int id, char* text, int capacity)
{
    if (Settings().Extras.MenuInUse == 0 || Settings().Extras.Menu == nullptr || text == nullptr || capacity < 1)
        return -1;
    const MENU_ITEM_RECORD* item = FindItem(id);
    if (item == nullptr) return -1;
    char16_t wide[MENU_ITEM_TEXT_UNITS] = {};
    MENUITEMINFOW info = {};
    info.dwTypeData = wide;
    // The text is read afresh from the menu, but at the position recorded when collecting. After
    // items are inserted or removed, the list must be collected again.
    if (Window_GetMenuItemInfo(item->Menu, item->Position, &info) != 0) return -1;
    wide[MENU_ITEM_TEXT_UNITS - 1] = 0;
    // Room for four bytes per UTF-16 unit and a terminator: 516 bytes for 128 units.
    char narrow[MENU_ITEM_TEXT_UNITS * 4 + 4];
    Char_ConvertString(wide, TEXTCODE_UTF16LE, narrow, Char_GetNarrowCode());
    CopyNarrow(text, capacity, narrow);
    return 0;
}

int Window_OnCommand(WPARAM wParam)
{
    const WINDOW_EXTRA_SETTINGS& x = Settings().Extras;
    WINDOW_EXTRA_STATE& e = Extras();
    const int id = LOWORD(wParam);
    // With three buttons the ids 0x500 to 0x502 belong to the toolbar. A disabled button still
    // takes its command, so the menu callbacks do not see it.
    if (e.ToolbarExists != 0 && id >= TOOLBAR_COMMAND_BASE && id < TOOLBAR_COMMAND_BASE + e.ToolbarButtonCount) {
        TOOLBAR_BUTTON& button = e.ToolbarButtons[id - TOOLBAR_COMMAND_BASE];
        if ((button.State & TBSTATE_ENABLED) != 0) button.Clicked = 1;
        return 1;
    }
    if (x.MenuInUse == 0) return 0;
    if (x.MenuCallback != nullptr) x.MenuCallback(wParam);
    if (x.NamedMenuCallback != nullptr) {
        char name[MENU_ITEM_TEXT_UNITS * 4 + 4];
        // An id that was not collected has no name and skips this callback, though the plain one
        // above has received it.
        if (Window_GetMenuItemName(id, name, sizeof name) == 0) x.NamedMenuCallback(name, id);
    }
    // Each id is kept once. When all 64 places are taken, a new id is dropped, yet the command
    // still counts as handled.
    for (int i = 0; i < e.SelectedIdCount; ++i)
        if (e.SelectedIds[i] == id) return 1;
    if (e.SelectedIdCount < MENU_SELECTED_MAX) e.SelectedIds[e.SelectedIdCount++] = id;
    return 1;
}

int Window_DestroyMenu()
{
    WINDOW_EXTRA_SETTINGS& x = Settings().Extras;
    WINDOW_EXTRA_STATE& e = Extras();
    const HWND window = Run().MainWindow;
    // Detached before it is destroyed, so the window is not left holding a dead handle. IsWindow
    // covers a window that has already gone.
    if (e.MenuAttached != 0 && window != nullptr && IsWindow(window)) SetMenu(window, nullptr);
    if (x.Menu != nullptr) DestroyMenu(x.Menu);
    x.Menu = nullptr;
    x.MenuInUse = 0;
    e.MenuAttached = 0;
    e.MenuLastShown = 0;
    e.MenuItemCount = 0;
    e.SelectedIdCount = 0;
    return 0;
}

}  // namespace ViRez
