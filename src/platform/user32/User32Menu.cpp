// USER32 menus, kept as data: the library collects their items and reacts to WM_COMMAND; the
// display shows no menu bar, but a window with a menu has the menu bar's height in its frame.
#include <algorithm>
#include <map>

#include "core/PlatformText.h"
#include "user32/User32Internal.h"

using namespace platform;

namespace {

// Keeps menus as plain records in a global table, keyed by made-up handle values. An item refers
// to its submenu by handle, so every step into a submenu is a fresh lookup that can fail. The
// functions that read or change the table do so under the user lock, and the pointers that
// FindMenu and FindItem return are meant for use only while that lock is held.
struct MenuItem {
    UINT flags;
    // Stays 0 for a popup item, which is identified by its submenu instead.
    UINT id;
    HMENU submenu;
    std::u16string text;
};

struct Menu {
    bool popup;
    std::vector<MenuItem> items;
};

std::map<uintptr_t, Menu> g_menus;
// Handles go up by 0x10 (0x60010, then 0x60020) and are not handed out again after DestroyMenu, so
// an old handle fails the lookup instead of reaching a newer menu.
uintptr_t g_nextMenu = 0x60010;

Menu* FindMenu(HMENU menu)
{
    auto it = g_menus.find(reinterpret_cast<uintptr_t>(menu));
    if (it == g_menus.end()) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return &it->second;
}

HMENU NewMenu(bool popup)
{
    UserLock lock(UserMutex());
    const uintptr_t key = g_nextMenu;
    g_nextMenu += 0x10;
    g_menus[key] = Menu{popup, {}};
    return reinterpret_cast<HMENU>(key);
}

// By position, only the menu itself is looked at. By id, submenus are searched too, depth first,
// and the first match wins.
MenuItem* FindItem(HMENU menu, UINT item, bool byPosition)
{
    Menu* m = FindMenu(menu);
    if (m == nullptr) return nullptr;
    if (byPosition) return item < m->items.size() ? &m->items[item] : nullptr;
    for (MenuItem& i : m->items) {
        // Popup items have id 0, so without the flag test a search for id 0 would stop at one of
        // them.
        if (!(i.flags & MF_POPUP) && i.id == item) return &i;
        if (i.submenu != nullptr)
            if (MenuItem* inner = FindItem(i.submenu, item, false)) return inner;
    }
    return nullptr;
}

} // namespace

HMENU CreateMenu()
{
    return NewMenu(false);
}

HMENU CreatePopupMenu()
{
    return NewMenu(true);
}

BOOL DestroyMenu(HMENU menu)
{
    // The handles are copied out because erasing the menu frees its items. The lock is released
    // before the recursion, which takes it again for each submenu.
    std::vector<HMENU> submenus;
    {
        UserLock lock(UserMutex());
        Menu* m = FindMenu(menu);
        if (m == nullptr) return FALSE;
        for (const MenuItem& i : m->items)
            if (i.submenu != nullptr) submenus.push_back(i.submenu);
        g_menus.erase(reinterpret_cast<uintptr_t>(menu));
    }
    for (HMENU sub : submenus) DestroyMenu(sub);
    return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrSubmenu, LPCWSTR text)
{
    UserLock lock(UserMutex());
    Menu* m = FindMenu(menu);
    if (m == nullptr) return FALSE;
    MenuItem item{flags, 0, nullptr, {}};
    if (flags & MF_POPUP) {
        item.submenu = reinterpret_cast<HMENU>(idOrSubmenu);
        // An unknown submenu handle is refused before anything is added, so a failed call leaves
        // the menu unchanged.
        if (FindMenu(item.submenu) == nullptr) return FALSE;
    } else {
        item.id = static_cast<UINT>(idOrSubmenu);
    }
    if (!(flags & MF_SEPARATOR) && text != nullptr) item.text = WideView(text);
    m->items.push_back(item);
    return TRUE;
}

int GetMenuItemCount(HMENU menu)
{
    UserLock lock(UserMutex());
    Menu* m = FindMenu(menu);
    return m != nullptr ? static_cast<int>(m->items.size()) : -1;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    UserLock lock(UserMutex());
    // A negative position would turn into a huge unsigned one, so it is turned away before the
    // cast.
    MenuItem* item = position >= 0 ? FindItem(menu, static_cast<UINT>(position), true) : nullptr;
    return item != nullptr ? item->submenu : nullptr;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info)
{
    UserLock lock(UserMutex());
    // A structure that ends before hbmpItem is accepted, since that field is never written here.
    if (info == nullptr || info->cbSize < offsetof(MENUITEMINFOW, hbmpItem)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MenuItem* i = FindItem(menu, item, byPosition != FALSE);
    if (i == nullptr) {
        if (GetLastError() != ERROR_INVALID_MENU_HANDLE) SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = (i->flags & MF_SEPARATOR) ? MFT_SEPARATOR : MFT_STRING;
    if (info->fMask & MIIM_STATE)
        info->fState = ((i->flags & (MF_GRAYED | MF_DISABLED)) ? MFS_GRAYED : 0) | (i->flags & MF_CHECKED);
    if (info->fMask & MIIM_ID) info->wID = i->id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = i->submenu;
    if (info->fMask & (MIIM_TYPE | MIIM_STRING)) {
        if (info->dwTypeData == nullptr || info->cch == 0) {
            info->cch = static_cast<UINT>(i->text.size());
        } else {
            // One place is kept for the terminator: "Open" with cch 3 is copied as "Op", and cch
            // comes back as 2.
            const UINT count = std::min<UINT>(static_cast<UINT>(i->text.size()), info->cch - 1);
            i->text.copy(info->dwTypeData, count);
            info->dwTypeData[count] = 0;
            info->cch = count;
        }
    }
    return TRUE;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT enable)
{
    UserLock lock(UserMutex());
    MenuItem* i = FindItem(menu, item, (enable & MF_BYPOSITION) != 0);
    // All bits set means no such item; it cannot be mistaken for a previous state, which holds
    // only the two flags.
    if (i == nullptr) return static_cast<UINT>(-1);
    const UINT previous = i->flags & (MF_GRAYED | MF_DISABLED);
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

BOOL SetMenu(HWND window, HMENU menu)
{
    {
        UserLock lock(UserMutex());
        auto w = LocalWindow(window);
        // For a child window this field holds the child id, so it must not be overwritten with a
        // menu.
        if (!w || (w->style & WS_CHILD)) return FALSE;
        if (menu != nullptr && FindMenu(menu) == nullptr) return FALSE;
        w->menu = menu;
    }
    // The menu bar is part of the frame: the client area changes.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

HMENU GetMenu(HWND window)
{
    auto w = FindWindowObject(window);
    return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

BOOL DrawMenuBar(HWND window)
{
    return IsWindow(window);
}
