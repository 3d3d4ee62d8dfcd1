// System keys kept from the system while the main window is active, when the lock-system-keys
// setting asks for it (no function of the library switches it on). The system-wide key hook
// comes from a key-hook library outside the library; the window's own thread gets a message
// hook that turns the system-key messages of its queue into WM_NULL. A key-hook library that
// cannot be loaded, or lacks its export, leaves only the message hook.
#include "PlatformWin32.h"
#include "system/VqWindow.h"

namespace ViRez {

namespace {

constexpr int kOsCodeNt351 = 0x104;  // OS codes below this are the Windows 3.1 and 9x family

WINDOW_SETTINGS& Settings() { return g_Window.Settings; }
WINDOW_RUN_STATE& Run() { return g_Window.Run; }

bool OldWindowsFamily() { return Settings().OsCode < kOsCodeNt351; }

bool IsSystemKeyMessage(const MSG& message)
{
    switch (message.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: return message.wParam == VK_LWIN || message.wParam == VK_RWIN;
    case WM_SYSCOMMAND: {
        const WPARAM command = message.wParam & 0xFFF0;
        return command == SC_KEYMENU || command == SC_TASKLIST;
    }
    default: return false;
    }
}

void Unhook(HHOOK* hook)
{
    if (*hook == nullptr) return;
    UnhookWindowsHookEx(*hook);
    *hook = nullptr;
}

}  // namespace

LRESULT CALLBACK Window_MessageHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && lParam != 0) {
        MSG* message = reinterpret_cast<MSG*>(lParam);
        if (IsSystemKeyMessage(*message)) message->message = WM_NULL;
    }
    return CallNextHookEx(Run().MessageHook, code, wParam, lParam);
}

void Window_ApplySystemKeyLock(int active)
{
    const WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    if (s.LockSystemKeys != 1) return;
    if (active == 0) {
        Window_UnlockSystemKeys();
        return;
    }
    if (r.SystemKeysLocked != 0) return;
    r.SystemKeysLocked = 1;
    if (OldWindowsFamily()) {
        BOOL previous = FALSE;
        SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, TRUE, &previous, 0);
        return;
    }
    r.KeyHookModule = LoadLibraryW(s.KeyHookLibrary[0] != 0 ? s.KeyHookLibrary : SYSTEM_KEY_HOOK_LIBRARY);
    if (r.KeyHookModule != nullptr) {
        const auto install = reinterpret_cast<SYSTEM_KEY_HOOK_INSTALLER>(
            GetProcAddress(r.KeyHookModule, SYSTEM_KEY_HOOK_INSTALLER_NAME));
        if (install != nullptr) install(r.MainWindow, &r.KeyHook);
    }
    r.MessageHook = SetWindowsHookExW(WH_GETMESSAGE, &Window_MessageHookProc, r.Instance, GetCurrentThreadId());
}

void Window_UnlockSystemKeys()
{
    WINDOW_RUN_STATE& r = Run();
    if (r.SystemKeysLocked == 0) return;
    r.SystemKeysLocked = 0;
    if (OldWindowsFamily()) {
        BOOL previous = FALSE;
        SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, FALSE, &previous, 0);
        return;
    }
    Unhook(&r.KeyHook);
    Unhook(&r.MessageHook);
    if (r.KeyHookModule != nullptr) {
        FreeLibrary(r.KeyHookModule);
        r.KeyHookModule = nullptr;
    }
}

}  // namespace ViRez
