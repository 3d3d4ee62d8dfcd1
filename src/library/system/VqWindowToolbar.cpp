// The main window's toolbar: a COMCTL32 toolbar child made from a button bitmap, its button
// records and its height in the window's layout.
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

// For a child window, CreateWindowExW takes the control identifier in its menu argument, hence the
// cast to HMENU where the toolbar is created.
constexpr int kToolbarControlId = 0;

WINDOW_SETTINGS& Settings() { return g_Window.Settings; }
WINDOW_RUN_STATE& Run() { return g_Window.Run; }
WINDOW_EXTRA_STATE& Extras() { return g_Window.Run.Extras; }

// Returns -1 so that a caller can log and fail in one return statement.
int LogBitmapFailure()
{
    Log_WriteTextUtf16(u"ツールバーのボタン用のビットマップファイルの読み込みに失敗しました\n");
    return -1;
}

// A bitmap resource of the program: the pixels follow the 40-byte header and its colour table
// (up to 8 bits per pixel) or its three masks (16 and 32 bits, or BI_BITFIELDS).
HBITMAP LoadBitmapResource(int resourceId)
{
    const HINSTANCE instance = Run().Instance;
    const HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(resourceId), RT_BITMAP);
    if (resource == nullptr) return nullptr;
    const HGLOBAL loaded = LoadResource(instance, resource);
    const auto* data = static_cast<const uint8_t*>(LockResource(loaded));
    const DWORD size = SizeofResource(instance, resource);
    if (data == nullptr || size < sizeof(BITMAPINFOHEADER)) return nullptr;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(data);
    size_t tableBytes = 0;
    // A palette entry takes 4 bytes, so 4 bits per pixel give 16 * 4 = 64 bytes and 8 bits give
    // 1024. Uncompressed 24-bit data has no table and leaves 0.
    if (header->biBitCount <= 8) tableBytes = (size_t{1} << header->biBitCount) * 4;
    else if (header->biBitCount == 16 || header->biBitCount == 32 || header->biCompression == BI_BITFIELDS)
        tableBytes = 12;
    // Must come before CreateDIBSection, which reads the colour table or masks behind the header.
    if (sizeof(BITMAPINFOHEADER) + tableBytes > size) return nullptr;
    void* bits = nullptr;
    const HBITMAP bitmap =
        CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(data), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) return nullptr;
    // A negative height marks a top-down bitmap; only its magnitude counts for the size.
    const int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8 units, so
    // 32 bytes instead of 30.
    const size_t pitch = ((static_cast<size_t>(header->biWidth) * header->biBitCount + 31) / 32) * 4;
    const size_t pixelBytes = pitch * static_cast<size_t>(height);
    const size_t offset = sizeof(BITMAPINFOHEADER) + tableBytes;
    // The copy below would read past the end of the resource. The bitmap already exists here, so
    // it is deleted first.
    if (offset + pixelBytes > size) {
        DeleteObject(bitmap);
        return nullptr;
    }
    Memory_Copy(bits, data + offset, static_cast<uint32_t>(pixelBytes));
    return bitmap;
}

// Returns 0, or -1 with both outputs untouched when the handle cannot be queried.
int BitmapWidthHeight(HBITMAP bitmap, int* width, int* height)
{
    BITMAP info = {};
    if (GetObjectW(bitmap, sizeof info, &info) == 0) return -1;
    *width = info.bmWidth;
    *height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    return 0;
}

}  // namespace

// A null name together with resource -1 asks for the toolbar's removal. Otherwise the file is
// tried first and the resource is the fallback.
int Window_SetToolbarWide(const char16_t* fileName, int buttonCount, int resourceId)
{
    const WINDOW_SETTINGS& s = Settings();
    WINDOW_EXTRA_STATE& e = Extras();
    if (s.WindowMode == 0) return 0;
    if (fileName == nullptr && resourceId == -1 && e.ToolbarExists == 0) return 0;
    // Runs before the new bitmap is loaded, so a failed load leaves an existing toolbar in place
    // but without buttons. The -1 it gives when there is no toolbar is of no interest here.
    Window_ResetToolbarButtons();
    if (fileName == nullptr && resourceId == -1) return Window_DestroyToolbar();
    HBITMAP bitmap = nullptr;
    if (fileName != nullptr) bitmap = Window_LoadDibFile(fileName);
    if (bitmap == nullptr) {
        if (resourceId == -1) return LogBitmapFailure();
        bitmap = LoadBitmapResource(resourceId);
        if (bitmap == nullptr) return LogBitmapFailure();
    }
    // Ownership of the bitmap passes on with this call; it must not be deleted here, even on
    // failure.
    return Window_AttachToolbarBitmap(bitmap, buttonCount);
}

int Window_SetToolbar(const char* fileName, int buttonCount, int resourceId)
{
    // Null is passed through unconverted because it has a meaning of its own there: use the
    // resource, or remove the toolbar.
    if (fileName == nullptr) return Window_SetToolbarWide(nullptr, buttonCount, resourceId);
    char16_t stackName[WINDOW_STACK_NAME_UNITS];
    char16_t* name = Window_ConvertName(fileName, stackName);
    if (name == nullptr) return -1;
    const int result = Window_SetToolbarWide(name, buttonCount, resourceId);
    // The converted name is either in the stack buffer or in an allocated block; only the latter
    // is freed.
    if (name != stackName) VQ_FREE(name);
    return result;
}

// Takes ownership of the bitmap: it is kept in ToolbarBitmap on success and deleted on failure.
int Window_AttachToolbarBitmap(HBITMAP bitmap, int buttonCount)
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    WINDOW_EXTRA_STATE& e = Extras();
    int width = 0;
    int height = 0;
    // Mend: a count of no buttons is refused as a bitmap that cannot be used: each button's width
    // is the bitmap's width divided by the count.
    if (bitmap == nullptr || buttonCount <= 0 || BitmapWidthHeight(bitmap, &width, &height) != 0) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        return LogBitmapFailure();
    }
    if (e.ToolbarExists != 0) {
        TBREPLACEBITMAP replace = {};
        // The instance members stay null from the initialiser, which makes the control read both
        // IDs as bitmap handles.
        replace.nIDOld = reinterpret_cast<UINT_PTR>(e.ToolbarBitmap);
        replace.nIDNew = reinterpret_cast<UINT_PTR>(bitmap);
        replace.nButtons = buttonCount;
        SendMessageW(e.ToolbarWindow, TB_REPLACEBITMAP, 0, reinterpret_cast<LPARAM>(&replace));
        // The old bitmap goes only after the message above, which still names it.
        if (e.ToolbarBitmap != nullptr) DeleteObject(e.ToolbarBitmap);
        e.ToolbarBitmap = bitmap;
    } else {
        if (g_WinAPI.InitCommonControlsFunc != nullptr) g_WinAPI.InitCommonControlsFunc();
        const HWND toolbar =
            g_WinAPI.CreateWindowExWFunc != nullptr
                ? static_cast<HWND>(g_WinAPI.CreateWindowExWFunc(
                      0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, r.MainWindow,
                      reinterpret_cast<HMENU>(static_cast<uintptr_t>(kToolbarControlId)), r.Instance, nullptr))
                : nullptr;
        if (toolbar == nullptr) {
            DeleteObject(bitmap);
            Log_WriteTextUtf16(u"ツールバーウインドウの作成に失敗しました\n");
            return -1;
        }
        e.ToolbarWindow = toolbar;
        e.ToolbarBitmap = bitmap;
        e.ToolbarExists = 1;
        SendMessageW(toolbar, WM_SIZE, 0, 0);  // along the top of the client area
        // The control needs the record size before any button is added, since it uses it to tell
        // the structure's version.
        SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TOOLBAR_BUTTON), 0);
        TBADDBITMAP add = {};
        add.nID = reinterpret_cast<UINT_PTR>(bitmap);
        SendMessageW(toolbar, TB_ADDBITMAP, static_cast<WPARAM>(buttonCount), reinterpret_cast<LPARAM>(&add));
        e.ToolbarButtonCount = 0;
    }
    // The bitmap is a strip of equally wide images: 128 by 16 pixels with 8 buttons gives 16 by 16
    // each. The division drops a remainder.
    SendMessageW(e.ToolbarWindow, TB_SETBITMAPSIZE, 0, MAKELPARAM(width / buttonCount, height));
    s.StyleIndex = TOOLBAR_STYLE_INDEX;
    if (s.WindowMode != 0) Window_ApplyModeStyle(WINDOW_KEEP_POSITION);
    UpdateWindow(r.MainWindow);
    Window_UpdateLayout();
    return 0;
}

int Window_ResetToolbarButtons()
{
    WINDOW_EXTRA_STATE& e = Extras();
    if (e.ToolbarExists == 0) return -1;
    // Index 0 each time, because the remaining buttons move down after each deletion.
    for (int i = 0; i < e.ToolbarButtonCount; ++i) SendMessageW(e.ToolbarWindow, TB_DELETEBUTTON, 0, 0);
    e.ToolbarButtonCount = 0;
    return 0;
}

// Returns the index of the first button with this id, or -1. Separators are skipped even when
// their id matches.
int Window_FindToolbarButton(int id)
{
    const WINDOW_EXTRA_STATE& e = Extras();
    for (int i = 0; i < e.ToolbarButtonCount && i < TOOLBAR_BUTTON_MAX; ++i)
        if (e.ToolbarButtons[i].Id == id && e.ToolbarButtons[i].Kind != TOOLBAR_KIND_SEPARATOR) return i;
    return -1;
}

int Window_GetToolbarHeight()
{
    const WINDOW_EXTRA_STATE& e = Extras();
    if (e.ToolbarExists == 0 || e.ToolbarWindow == nullptr) return 0;
    RECT rect = {};
    // The rectangle is in screen coordinates, but the difference of its edges is the height either
    // way.
    if (!GetWindowRect(e.ToolbarWindow, &rect)) return 0;
    return rect.bottom - rect.top;
}

int Window_DestroyToolbar()
{
    WINDOW_EXTRA_STATE& e = Extras();
    if (e.ToolbarExists == 0) return 0;
    if (e.ToolbarWindow != nullptr && IsWindow(e.ToolbarWindow)) {
        // Default handling of WM_CLOSE destroys the window, so the handle is tested again before
        // DestroyWindow.
        SendMessageW(e.ToolbarWindow, WM_CLOSE, 0, 0);
        if (IsWindow(e.ToolbarWindow)) DestroyWindow(e.ToolbarWindow);
    }
    // Deleted after the window that draws from it.
    if (e.ToolbarBitmap != nullptr) DeleteObject(e.ToolbarBitmap);
    e.ToolbarWindow = nullptr;
    e.ToolbarBitmap = nullptr;
    e.ToolbarExists = 0;
    e.ToolbarButtonCount = 0;
    // Comes after the state is cleared, so that Window_GetToolbarHeight already gives 0 to a
    // layout that asks. It is skipped when the main window is gone.
    if (Run().MainWindow != nullptr && IsWindow(Run().MainWindow)) Window_UpdateLayout();
    return 0;
}

}  // namespace ViRez
