// Optional features of the main window: the menu bar and its commands, the cursor rule, the
// toolbar, the window region, clipboard text, dropped files, the inactive-state picture and the
// presentation of a picture on a layered window. Each is off until its setting is made; no public
// setter exists yet, so the settings are fields of the window state.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"

namespace ViRez {

struct RASTER_IMAGE;

constexpr int MENU_ITEM_MAX = 128;
constexpr int MENU_ITEM_TEXT_UNITS = 128;
constexpr int MENU_SELECTED_MAX = 64;
constexpr int FULL_SCREEN_MENU_ROWS = 60;     // the mouse above this row shows the menu
constexpr int FULL_SCREEN_MENU_HIT_ROWS = 8;  // the menu bar's hit-test rows with a device
constexpr int FULL_SCREEN_MENU_COUNT_MAX = 5;
constexpr int TOOLBAR_BUTTON_MAX = 64;
constexpr int TOOLBAR_COMMAND_BASE = 0x500;  // WM_COMMAND id of button i: 0x500 + i
constexpr int TOOLBAR_STYLE_INDEX = 6;
constexpr int TOOLBAR_KIND_SEPARATOR = 3;
constexpr int INACTIVE_IMAGE_NAME_UNITS = 260;

// The menu callback receives WM_COMMAND's wParam; the named one the item's text in the char code
// and its id.
using WINDOW_MENU_CALLBACK = void (*)(WPARAM wParam);
using WINDOW_NAMED_MENU_CALLBACK = void (*)(const char* name, int id);

struct MENU_ITEM_RECORD {
    HMENU Menu;
    uint16_t Position;
    uint16_t Id;
    char16_t Text[MENU_ITEM_TEXT_UNITS];
};

// A toolbar button (20 bytes on the platform the layout comes from).
struct TOOLBAR_BUTTON {
    int Id;
    int State;  // TBSTATE_* bits; without TBSTATE_ENABLED the button ignores clicks
    int Kind;   // TOOLBAR_KIND_SEPARATOR is not a button
    int Clicked;
    int UserData;
};

// Settings kept over the clear at window creation.
struct WINDOW_EXTRA_SETTINGS {
    HMENU Menu;
    int MenuInUse;
    int MenuHidden;
    int AlwaysShowMenu;
    WINDOW_MENU_CALLBACK MenuCallback;
    WINDOW_NAMED_MENU_CALLBACK NamedMenuCallback;
    HRGN Region;  // made before or after creation; the window owns it once given
    int AcceptDroppedFiles;
    int LayeredWindow;  // the two layered-window flags
    int LayeredPerPixel;
    char16_t InactiveImageName[INACTIVE_IMAGE_NAME_UNITS];
};

// State cleared at window creation.
struct WINDOW_EXTRA_STATE {
    int MenuAttached;  // SetMenu done
    int MenuLastShown;
    int FullScreenMenuCount;  // 0 .. 5
    MENU_ITEM_RECORD MenuItems[MENU_ITEM_MAX];
    int MenuItemCount;
    int SelectedIds[MENU_SELECTED_MAX];
    int SelectedIdCount;
    int CursorShown;
    int RegionGiven;  // the window owns Settings.Extras.Region
    int ToolbarExists;
    HWND ToolbarWindow;
    HBITMAP ToolbarBitmap;
    TOOLBAR_BUTTON ToolbarButtons[TOOLBAR_BUTTON_MAX];
    int ToolbarButtonCount;
    int InactiveImageDrawing;
    int InactiveGraph;  // -1 / 0 when none was loaded
    HBITMAP LayeredDib;
    void* LayeredPixels;
    int LayeredWidth;
    int LayeredHeight;
};

// ---- Menu and cursor -------------------------------------------------------------------------
// 1 when the window exists, a menu is in use and not hidden, and it is always shown, or the
// window is in window mode, or the mouse is near the top in full screen.
int Window_IsMenuShown();
int Window_SetMenuShown(int flag);
// request 1 show, 0 hide, -1 keep the stored request; the cursor shows for request 1 or while
// the menu shows. 0.
int Window_SetCursorVisibility(int request);
// After each pump pass in full screen: the menu shows while the mouse is above row 60. 0.
int Window_UpdateFullScreenMenu();
// Collects the items of the menu and its submenus (at most MENU_ITEM_MAX). 0, -1 on a menu error.
int Window_CollectMenuItems(HMENU menu);
// 0, 1 for a separator, -1 on error; info's text buffer holds MENU_ITEM_TEXT_UNITS units.
int Window_GetMenuItemInfo(HMENU menu, int position, MENUITEMINFOW* info);
// The collected item's text in the char code, cut on a character boundary to capacity bytes
// (terminator included). 0, -1 without a menu, for an unknown id or capacity < 1.
int Window_GetMenuItemName(int id, char* text, int capacity);
// WM_COMMAND: a toolbar button's click, or the menu callbacks and the selected ids. 1 when a
// toolbar button or menu item took it.
int Window_OnCommand(WPARAM wParam);
// Detaches and destroys the menu and clears its state. 0.
int Window_DestroyMenu();

// ---- Toolbar --------------------------------------------------------------------------------
// Window mode only: builds or replaces the toolbar from a bitmap file, or from a bitmap resource
// when the name is null; null with id -1 removes it. 0, -1 when the bitmap or the window cannot
// be had (logged).
int Window_SetToolbarWide(const char16_t* fileName, int buttonCount, int resourceId);
int Window_SetToolbar(const char* fileName, int buttonCount, int resourceId);
// The toolbar with this button bitmap (taken over); the steps after the bitmap is loaded. 0 / -1.
int Window_AttachToolbarBitmap(HBITMAP bitmap, int buttonCount);
int Window_ResetToolbarButtons();
int Window_FindToolbarButton(int id);
int Window_GetToolbarHeight();
int Window_DestroyToolbar();

// ---- Bitmap files and names ---------------------------------------------------------------------
constexpr int WINDOW_STACK_NAME_UNITS = 512;
// A name or caption in the char code as UTF-16: in buffer (WINDOW_STACK_NAME_UNITS units) when its
// length in bytes and 16 more fit, else in a heap block of twice its length and 32 bytes, which the
// caller frees (VQ_FREE) when it is not buffer. Null when memory runs out.
char16_t* Window_ConvertName(const char* name, char16_t* buffer);
// An image file (any format the image loader reads) as a DIB section the caller deletes; null when
// it cannot be read.
HBITMAP Window_LoadDibFile(const char16_t* fileName);

// ---- Region ---------------------------------------------------------------------------------
// null deletes the window's region; a file makes one of its non-zero pixels. 0 / -1 (the window
// keeps its region).
int Window_SetRegionFromImageWide(const char16_t* fileName);
int Window_SetRegionFromImage(const char* fileName);
// The same from a DIB section (not taken over). 0 / -1.
int Window_SetRegionFromDib(HBITMAP dib);
// The region of the pixels that are not zero (rows top-down, pitch bytes apart); null for bytes
// per pixel outside 1-4, a pitch below width x bytes, no pixels, or a negative size.
HRGN Window_BuildRegionFromPixels(int width, int height, const void* pixels, int pitch, int bytesPerPixel);
// Deletes the region (the window lets it go). 0.
int Window_DeleteRegion();

// ---- Clipboard and dropped files --------------------------------------------------------------
// buffer null: the units of the clipboard text with its terminator. Otherwise copies at most
// capacity - 1 units (never half a surrogate pair) and a terminator: 0. -1 when the clipboard
// cannot be opened, holds no text, or capacity < 1.
int Window_GetClipboardText(char16_t* buffer, int capacity);
// 0, -1 when the clipboard cannot be opened or the memory not had.
int Window_SetClipboardText(const char16_t* text);
int Window_ApplyDragAcceptFiles();
int Window_FreeDroppedFiles();
// WM_DROPFILES: stores up to DROPPED_FILE_MAX names in all. Finishes the drop.
void Window_StoreDroppedFiles(HDROP drop);

// ---- Inactive picture and layered presentation -------------------------------------------------
int Window_DrawInactiveImage(HDC dc);
int Window_ReleaseInactiveImage();
// Whether a picture is set for the inactive window.
int Window_HasInactiveImage();
int Window_PresentImage(const RASTER_IMAGE* image, const RECT* sourceRect, HDC sourceDc, int useAlpha,
                        int premultiplied);
// The source kinds Window_PresentPixels takes.
constexpr int LAYERED_SOURCE_ARGB8888 = 0;
constexpr int LAYERED_SOURCE_XRGB8888 = 1;
constexpr int LAYERED_SOURCE_RGB565 = 2;
// Steps 3 to 6 of the presentation for pixels of a known kind (rows top-down). 0 / -1.
int Window_PresentPixels(const void* pixels, int width, int height, int pitch, int sourceKind, int useAlpha,
                         int premultiplied);
// Fills the 32-bit premultiplied destination from the source (one row set). key: the colour key
// as 0x00RRGGBB, or -1 for none.
void Window_FillLayeredPixels(uint32_t* destination, int destinationPitch, const void* source, int sourcePitch,
                              int width, int height, int sourceKind, int useAlpha, int premultiplied, int64_t key);
int Window_DeleteLayeredDib();

}  // namespace ViRez
