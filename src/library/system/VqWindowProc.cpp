// The main window's procedure, the message pump with the per-frame upkeep, and activation
// changes, which the pump queues and replays at its end so that device loss and the pausing of
// sound and movies happen at one safe point.
#include "PlatformWin32.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqMask.h"
#include "handle/VqASyncLoad.h"
#include "input/VqInput.h"
#include "input/VqInputWin.h"
#include "memory/VqMemory.h"
#include "movie/VqMovie.h"
#include "network/VqNetwork.h"
#include "sound/VqSound.h"
#include "system/VqInputString.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqSystemWin.h"
#include "system/VqWindow.h"

namespace ViRez {

namespace {

// Window_Procedure turns each message into a change of the run state shared in g_Window.Run, and
// System_ProcessMessages takes messages off the queue and does the work that waits for a quiet
// moment. While InPump is set, Window_PostActivation puts activation changes in a ring, and
// ReplayActivations hands them to Window_HandleActivation after the message loop. A mode toggle
// likewise waits as a flag until a later pump call. With the window inactive or minimised and
// RunWhileInactive at 0, the pump stays in its own loop until an activation is queued or closing
// begins.
constexpr int kMessagesPerCall = 5;
// Counts passes of the pump's outer loop. It takes effect once ClosingState is set, so that a
// window being closed while in the background cannot hold the caller in the waiting loop.
constexpr int kClosingPassLimit = 10;
constexpr int kRepaintIntervalMs = 64;
constexpr UINT kMciNotify = 0x3B9;

WINDOW_SETTINGS& Settings() { return g_Window.Settings; }
WINDOW_RUN_STATE& Run() { return g_Window.Run; }

void SoundUpkeep()
{
    Sound_RefillAllStreams();
    Sound_UpdateSoftSoundPlayers();
    Sound_ProcessDeleteOnStopList();
    Sound_UpdatePlayingList();
}

// The sound thread does the upkeep on a machine with more than one logical processor.
bool PumpDoesSoundUpkeep() { return Settings().ProcessorCount <= 1; }

// A non-zero value pauses and 0 resumes. Window_HandleActivation calls it in both directions, so
// whatever is added to one side needs its counterpart on the other.
void PauseMedia(int pause)
{
    if (pause != 0) {
        Movie_PauseAll();
    } else {
        Movie_ResumeAll();
    }
    Sound_PauseAllSounds(pause);
    Sound_PauseSoftSoundPlayers(pause);
}

// Takes the next message for the pump: any window's, then the thread's, then the main window's.
bool TakeMessage(MSG* message)
{
    // The first peek leaves the message in the queue and the second removes it. The window value
    // of -1 on the next line limits the search to messages posted to the thread itself, which
    // belong to no window.
    if (PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE)) return PeekMessageW(message, nullptr, 0, 0, PM_REMOVE) != 0;
    if (PeekMessageW(message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE)) return true;
    const HWND window = Run().MainWindow;
    return window != nullptr && PeekMessageW(message, window, 0, 0, PM_REMOVE) != 0;
}

// One message each for the dialog window and the extra windows.
void PumpSideWindows()
{
    const WINDOW_SETTINGS& s = Settings();
    MSG message;
    if (s.DialogWindow != nullptr && PeekMessageW(&message, s.DialogWindow, 0, 0, PM_REMOVE))
        IsDialogMessageW(s.DialogWindow, &message);
    for (int i = 0; i < s.ExtraWindowCount && i < EXTRA_PUMP_WINDOW_MAX; ++i) {
        if (s.ExtraWindows[i] != nullptr && PeekMessageW(&message, s.ExtraWindows[i], 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void ClipCursorToClient()
{
    const WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    // Clipped works as a latch: the pump calls this every time, but the cursor is confined once
    // and then left alone until Window_HandleActivation frees it and clears the flag on
    // deactivation.
    if (s.ClipCursorSetting == 0 || r.Active == 0 || r.Minimised != 0 || s.WindowMode == 0 || r.Clipped != 0) return;
    POINT point = {};
    GetCursorPos(&point);
    const RECT& clip = r.ClipArea;
    // The cursor is confined only after it has entered the client area by itself, so it is not
    // pulled in from elsewhere. The left and top bounds are exclusive: with a clip area from 100
    // to 740, x = 100 does not count, while 101 and 740 do.
    if (clip.left < point.x && point.x <= clip.right && clip.top < point.y && point.y <= clip.bottom) {
        r.Clipped = 1;
        ClipCursor(&clip);
    }
}

void ReplayActivations()
{
    WINDOW_RUN_STATE& r = Run();
    if (r.ClosePosted != 0) return;
    while (r.ActivationCount > 0) {
        // The entry is copied and its slot released before it is handled, because handling may
        // queue further activations and reuse the slot. InPump is still set at this point, so such
        // additions go into the ring and this same loop takes them in order.
        const WINDOW_ACTIVATION entry = r.ActivationRing[r.ActivationRead];
        r.ActivationRead = (r.ActivationRead + 1) % ACTIVATION_RING_SIZE;
        --r.ActivationCount;
        Window_HandleActivation(entry.wParam, entry.lParam, entry.IsActivateApp, ACTIVATION_FROM_MESSAGE);
    }
}

void HideCursorIfWanted()
{
    if (Run().Extras.CursorShown != 0) return;
    SetCursor(nullptr);
    // ShowCursor keeps a counter and the cursor is hidden only below 0, so one call is not enough
    // after several shows: from a count of 2 the loop makes three calls, returning 1, 0 and -1.
    while (ShowCursor(FALSE) >= 0) {
    }
}

void OnPaint(HWND window)
{
    const WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    PAINTSTRUCT paint = {};
    // BeginPaint and EndPaint run in full-screen mode too, where nothing is drawn here. They mark
    // the area as painted; without them Windows would keep sending WM_PAINT.
    const HDC dc = BeginPaint(window, &paint);
    if (s.WindowMode != 0) {
        // While this is set, Window_NeedsInactiveWait answers 0, so drawing done from inside the
        // paint handler does not start waiting for the window to become active.
        r.Painting = 1;
        if (r.Active == 0 && Window_HasInactiveImage() != 0 && s.RunWhileInactive == 0) {
            if (r.Minimised == 0) Window_DrawInactiveImage(dc);
        } else if (System_IsInitialized() == 0 && s.Extras.Region == nullptr) {
            const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
            const bool coloured = (g.BackgroundRed | g.BackgroundGreen | g.BackgroundBlue) != 0;
            const HBRUSH brush = coloured ? CreateSolidBrush(RGB(g.BackgroundRed, g.BackgroundGreen, g.BackgroundBlue))
                                          : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
            FillRect(dc, &paint.rcPaint, brush);
            // Only the brush created for a colour is deleted; the black one is a stock object that
            // belongs to the system.
            if (coloured) DeleteObject(brush);
        } else if (Graphics_GetDrawTarget() == SCREEN_BACK) {
            RECT client = {};
            GetClientRect(window, &client);
            const int now = System_GetTimeMs();
            // A repaint of the whole client area is served at once, partial ones are rationed. A
            // partial repaint at 1000 ms only sets the pending flag and the time, one at 1050 is
            // passed over, and one at 1065 refreshes because 65 is more than 64. In the background
            // the pump itself serves a pending repaint.
            if (EqualRect(&client, &paint.rcPaint)) {
                Graphics_RefreshWindow();
            } else if (r.RepaintPending == 0) {
                r.RepaintPending = 1;
                r.LastRepaintTime = now;
            } else if (now - r.LastRepaintTime > kRepaintIntervalMs) {
                Graphics_RefreshWindow();
                r.LastRepaintTime = now;
            }
        }
        r.Painting = 0;
    }
    EndPaint(window, &paint);
}

void OnSize(HWND window, WPARAM kind)
{
    const WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    GetWindowRect(window, &r.WindowRect);
    const int wasMaximised = r.Maximised;
    r.Maximised = kind == SIZE_MAXIMIZED ? 1 : 0;
    r.Minimised = kind == SIZE_MINIMIZED ? 1 : 0;
    if (kind == SIZE_MAXIMIZED) {
        // Maximising stands for a switch to full screen when the toggle is allowed. Only the
        // request is noted, since the mode must not change inside a size message; the pump carries
        // it out on a later call. The return skips the layout update for a size that is about to
        // be replaced.
        if (s.AllowModeToggle != 0 && s.WindowMode != 0 && r.ModeChangeRunning == 0 && r.Creating == 0) {
            r.PendingModeToggle = 1;
            return;
        }
        // The rectangles are taken on the step into the maximised state, not on repeated maximised
        // sizes. The first window rectangle is kept separately and is not overwritten by later
        // ones.
        if (wasMaximised == 0) {
            GetClientRect(window, &r.MaximisedClientRect);
            GetWindowRect(window, &r.MaximisedWindowRect);
            if (r.FirstMaximisedWindowRectKept == 0) {
                r.FirstMaximisedWindowRect = r.MaximisedWindowRect;
                r.FirstMaximisedWindowRectKept = 1;
            }
        }
    }
    Window_UpdateLayout();
}

void OnSizing(HWND window, int edge, RECT* proposed)
{
    WINDOW_SETTINGS& s = Settings();
    RECT windowRect = {};
    RECT clientRect = {};
    GetWindowRect(window, &windowRect);
    GetClientRect(window, &clientRect);
    RECT monitor = {0, 0, 0, 0};
    Graphics_GetMonitorRect(0, &monitor);
    WINDOW_SIZING sizing = {};
    // The frame is what the window has beyond its client area: a window of 816 by 519 with a
    // client area of 800 by 480 gives 16 by 39. The sizing rule computes in client sizes and adds
    // this back at the end.
    sizing.FrameWidth = (windowRect.right - windowRect.left) - (clientRect.right - clientRect.left);
    sizing.FrameHeight = (windowRect.bottom - windowRect.top) - (clientRect.bottom - clientRect.top);
    Window_GetDrawSize(&sizing.DrawWidth, &sizing.DrawHeight);
    sizing.MonitorWidth = monitor.right - monitor.left;
    sizing.MonitorHeight = monitor.bottom - monitor.top;
    sizing.Stretching = s.NoStretch == 0 && s.ClientRequestFlag == 0 ? 1 : 0;
    Window_GetDrawScale(&sizing.ScaleX, &sizing.ScaleY);
    Window_ApplySizingRule(edge, proposed, &sizing);
    // The scale is written back only when the drawing stretches with the window. Otherwise the
    // rule treats the scale as a limit and leaves it unchanged.
    if (sizing.Stretching != 0) {
        s.ScaleX = sizing.ScaleX;
        s.ScaleY = sizing.ScaleY;
    }
}

void OnDisplayChange(WPARAM bits, LPARAM size)
{
    WINDOW_RUN_STATE& r = Run();
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    const int newBits = static_cast<int>(bits);
    const int width = LOWORD(size);
    const int height = HIWORD(size);
    if (newBits == g.ColorBits && width == g.EffectiveWidth && height == g.EffectiveHeight) return;
    // Carrying on needs a restore callback, a colour depth the program can continue with, and a
    // screen at least as large as the effective size. With an effective size of 1280 by 720, a
    // change to 1024 by 768 closes the window although the height suffices. ClosePosted keeps
    // WM_CLOSE from being posted twice.
    if (Graphics_HasRestoreCallback() == 0 || newBits == 24 || (newBits == 8 && g.ColorBits != 8) ||
        width < g.EffectiveWidth || height < g.EffectiveHeight) {
        Log_WriteTextUtf16(u"復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
        Log_WriteTextUtf16(u"またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
        if (r.ClosePosted == 0) {
            r.ClosePosted = 1;
            PostMessageW(r.MainWindow, WM_CLOSE, 0, 0);
        }
    } else {
        Movie_ResumeAll();
    }
}

void PushKeyCode(WPARAM virtualKey)
{
    // These keys produce no WM_CHAR, so they enter the input string as codes below 0x20. Keys
    // outside the list return without pushing anything.
    uint16_t code = 0;
    switch (virtualKey) {
    case VK_DELETE: code = 0x10; break;
    case VK_LEFT: code = 0x1D; break;
    case VK_RIGHT: code = 0x1C; break;
    case VK_UP: code = 0x1E; break;
    case VK_DOWN: code = 0x1F; break;
    case VK_HOME: code = 0x1A; break;
    case VK_END: code = 0x19; break;
    case VK_PRIOR: code = 0x17; break;
    case VK_NEXT: code = 0x15; break;
    default: return;
    }
    InputString_PushChar(code);
}

void PushCharacter(WPARAM character)
{
    uint16_t unit = static_cast<uint16_t>(character);
    // A line feed is turned into a carriage return, so the input string sees one code for both.
    // Control codes outside the list below are dropped; 0x1D typed as a control character, for
    // example, cannot pass for the left arrow that PushKeyCode pushes under that code.
    if (unit == 10) unit = 13;
    if (unit < 0x20) {
        switch (unit) {
        case 1:
        case 3:
        case 8:
        case 9:
        case 13:
        case 0x10:
        case 0x16:
        case 0x18:
        case 0x1B: break;
        default: return;
        }
    }
    InputString_PushChar(unit);
}

void DrawInactiveImageNow()
{
    const HWND output = Window_GetOutputWindow();
    if (output == nullptr || Window_HasInactiveImage() == 0) return;
    const HDC dc = GetDC(output);
    Window_DrawInactiveImage(dc);
    ReleaseDC(output, dc);
}

// The Direct3D side of the full-screen menu: over the menu bar or the caption the device's
// dialog-box mode shows the menu (at most five times), elsewhere it goes off again.
void FullScreenMenuCursor(LPARAM lParam)
{
    const WINDOW_SETTINGS& s = Settings();
    WINDOW_EXTRA_STATE& e = Run().Extras;
    if (s.WindowMode != 0 || g_GraphicsSettings.HardwarePath == 0 || s.Extras.MenuInUse == 0) return;
    const int hit = LOWORD(lParam);
    if (hit == HTMENU || hit == HTCAPTION) {
        // The count doubles as the sign that dialog-box mode is on: it is non-zero from the first
        // switch until the cursor reaches another area, which turns the mode off and starts the
        // count again. HTNOWHERE changes nothing.
        if (e.FullScreenMenuCount >= FULL_SCREEN_MENU_COUNT_MAX) return;
        Graphics_Hardware_Device_SetDialogBoxMode(1);
        DrawMenuBar(Run().MainWindow);
        ++e.FullScreenMenuCount;
        Window_SetCursorVisibility(-1);
    } else if (hit != HTNOWHERE && e.FullScreenMenuCount != 0) {
        Graphics_Hardware_Device_SetDialogBoxMode(0);
        e.FullScreenMenuCount = 0;
    }
}

bool IsCorner(int edge)
{
    return edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
}

}  // namespace

// ---- The message pump -------------------------------------------------------------------------

int System_ProcessMessages()
{
    WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    // InputString_Update runs at the end of this function with the flag set. A pump call made from
    // within it returns here, before touching InPump or the queue.
    if (r.TextInputUpdating != 0) return 0;
    // A call nested in another one (a wait inside a handler or an activation this pump runs)
    // gives the flag back as it found it rather than clearing it: cleared, the outer call, still
    // running, would handle every later activation at once wherever it arrives, even inside the
    // activation being replayed (its device release or re-creation and its callback entered again
    // before they return), where the ring is there to hold it until the replay.
    const int outerInPump = r.InPump;
    r.InPump = 1;
    ClipCursorToClient();

    if (g_SystemState.NoWindow == 0) {
        if (r.MainWindow == nullptr) {
            r.InPump = outerInPump;
            return r.WindowGone != 0 ? -1 : 0;
        }
        if (s.UserWindowMode == 0) {
            // The toggle requested by maximising or by Alt+Enter is carried out here, before this
            // call takes a message and only on the main thread. The request is cleared first, so
            // one raised during the change itself is kept for the next call.
            if (r.PendingModeToggle != 0 && s.AllowModeToggle == 1 && System_IsMainThread() != 0) {
                r.PendingModeToggle = 0;
                ChangeWindowMode(s.WindowMode != 0 ? 0 : 1);
                if (s.ModeChangeCallback != nullptr) s.ModeChangeCallback(s.ModeChangeUserData);
            }

            int messages = 0;
            int passes = 0;
            int done = 0;
            for (;;) {
                const bool background = (r.Active == 0 || r.Minimised != 0) && s.RunWhileInactive == 0;
                // In the background the loop goes on even when the queue is empty. Queued
                // activations end the wait, because they are replayed only after the loop: a
                // WM_ACTIVATE raises ActivationCount to 1, the loop ends once done is set, and the
                // replay then makes the window active.
                const bool waiting = background && r.ClosePosted == 0 && r.ActivationCount == 0;
                if (!waiting && (done != 0 || r.WindowGone != 0)) break;
                if (background) {
                    Sleep(1);
                    const int now = System_GetTimeMs();
                    if (r.RepaintPending != 0 && now - r.LastRepaintTime > kRepaintIntervalMs) {
                        // The inactive-state picture stays on the window in place of the frame.
                        if (Window_HasInactiveImage() == 0) Graphics_RefreshWindow();
                        r.LastRepaintTime = now;
                        r.RepaintPending = 0;
                    }
                }

                bool leave = false;
                int noneSeen = 1;
                for (;;) {
                    MSG message;
                    const bool more = TakeMessage(&message);
                    if (more && (s.DialogWindow == nullptr || !IsDialogMessageW(s.DialogWindow, &message))) {
                        if (message.message == WM_ACTIVATEAPP && s.WindowMode == 1) r.Active = LOWORD(message.wParam);
                        // Once the window is gone, a message just taken is dropped without being
                        // dispatched, and both loops end.
                        if (r.WindowGone != 0) {
                            leave = true;
                            break;
                        }
                        if (message.message == WM_QUIT) {
                            r.WindowGone = 1;
                            System_RequestEnd();
                        }
                        if (s.AcceleratorTable == nullptr ||
                            !TranslateAcceleratorW(r.MainWindow, s.AcceleratorTable, &message)) {
                            TranslateMessage(&message);
                            DispatchMessageW(&message);
                        }
                        // At most five messages are dispatched per call in the foreground, so a
                        // flood of input cannot hold up the frame. The count carries over between
                        // passes of the outer loop, and messages consumed by the dialog are not
                        // counted.
                        if (++messages >= kMessagesPerCall) {
                            messages = 0;
                            done = 1;
                            break;
                        }
                        noneSeen = 0;
                    }
                    PumpSideWindows();
                    if (!more) {
                        // An empty queue ends the work only if this pass dispatched nothing. After
                        // three messages noneSeen is 0, so another pass looks for messages those
                        // three may have caused; if it finds none, done becomes 1.
                        done = noneSeen;
                        break;
                    }
                }
                if (leave) break;

                // A waiting call may not reach the upkeep below for a long time, so it is repeated
                // here on each pass. The two sleeps add up to at least 25 ms per pass, which keeps
                // an idle background program from using a whole processor.
                if (background) {
                    Memory_UpdateTime();
                    Network_PumpMessages(1);
                    if (PumpDoesSoundUpkeep()) SoundUpkeep();
                    Graphics_Hardware_ReleaseIdlePools();
                    ASyncLoad_ServeMainThreadCalls();
                    Sleep(24);
                }
                if (r.WindowGone != 0 || System_IsMainThread() == 0) break;
                if (++passes >= kClosingPassLimit && r.ClosingState != 0) break;
            }
            // The full-screen menu is updated on the main thread only, and not at all when the
            // menu is set to stay visible.
            if (System_IsMainThread() != 0 && s.Extras.AlwaysShowMenu == 0) Window_UpdateFullScreenMenu();
        }
        ReplayActivations();
    }

    if (PumpDoesSoundUpkeep()) SoundUpkeep();
    Graphics_Hardware_ReleaseIdlePools();
    if (r.WindowGone == 0) ASyncLoad_ServeMainThreadCalls();
    Sound_PollMusicState();
    Input_RefreshKeyboard(0);
    Input_UpdateVibrationTimers();
    Network_PumpMessages(1);
    Memory_UpdateTime();

    r.TextInputUpdating = 1;
    InputString_Update();
    r.TextInputUpdating = 0;

    r.InPump = outerInPump;
    return r.WindowGone != 0 ? -1 : 0;
}

// ---- Activation -------------------------------------------------------------------------------

int Window_PostActivation(WPARAM wParam, LPARAM lParam, int isActivateApp, int fromLoop)
{
    WINDOW_RUN_STATE& r = Run();
    // Outside the pump, during window creation, or with the ring full, the change is handled at
    // once instead of being queued. A full ring therefore loses no activation, but the one that
    // did not fit runs ahead of those already waiting.
    if (r.InPump != 0 && r.Creating == 0 && r.ActivationCount < ACTIVATION_RING_SIZE) {
        WINDOW_ACTIVATION& entry = r.ActivationRing[r.ActivationWrite];
        entry.wParam = wParam;
        entry.lParam = lParam;
        entry.IsActivateApp = isActivateApp;
        entry.FromLoop = fromLoop;
        ++r.ActivationCount;
        r.ActivationWrite = (r.ActivationWrite + 1) % ACTIVATION_RING_SIZE;
        return 0;
    }
    Window_HandleActivation(wParam, lParam, isActivateApp, fromLoop);
    return 0;
}

int Window_HandleActivation(WPARAM wParam, LPARAM, int isActivateApp, int fromLoop)
{
    const WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    int active = LOWORD(wParam) != 0 ? 1 : 0;
    // While the window is being created only the state is recorded; devices, sound and the
    // callback are left alone.
    if (r.Creating != 0) {
        r.Active = active;
        return 0;
    }
    // For WM_ACTIVATE the high word tells that the window is minimised. A wParam of 0x00200001
    // names an activation in its low word but still counts as inactive here.
    if (HIWORD(wParam) != 0) active = 0;
    // Losing the focus can bring both WM_ACTIVATE and WM_ACTIVATEAPP. The second finds the state
    // already changed and stops here, so the device is not released twice.
    if (active == r.Active) return 0;
    r.Active = active;

    if (active != 0) {
        InputString_OnWindowActivated();
        if (s.WindowMode != 0) Graphics_Hardware_Device_CheckLost();
        // In full-screen mode the device is recreated before movies and sounds resume. In a window
        // media resumes only if RunWhileInactive is 0, the same condition under which it was
        // paused.
        if (s.WindowMode == 0 && System_IsInitialized() != 0) {
            Graphics_RecreateDevice();
            PauseMedia(0);
        } else if (s.RunWhileInactive == 0) {
            PauseMedia(0);
        }
        Input_Platform_ReacquireDevices();
    } else {
        bool paused = false;
        if (s.WindowMode == 0) {
            if (g_SystemState.NoGraphics == 0) Graphics_Hardware_Device_DiscardAll();
            if (s.OsCode >= 0x108 || g_GraphicsSettings.HardwarePath == 0) {
                // A null mode puts the display back to the desktop's own settings, after which the
                // window is minimised so that it does not cover the desktop.
                ChangeDisplaySettingsA(nullptr, 0);
                if (r.MainWindow != nullptr) ShowWindow(r.MainWindow, SW_MINIMIZE);
            }
            if (Graphics_GetDirectDrawObject() != nullptr) {
                if (r.DwmCompositionOff != 0) Window_EnableDwmComposition(1);
                // Without a restore callback nothing could rebuild the lost graphics, so the
                // program closes instead. The return of -1 skips the media pause, the cursor
                // release and the activation callback.
                if (Graphics_HasRestoreCallback() == 0 && s.UserWindowMode == 0) {
                    Log_WriteTextUtf16(u"復元関数が登録されていないため終了します\n");
                    if (r.ClosePosted == 0) {
                        r.ClosePosted = 1;
                        PostMessageW(r.MainWindow, WM_CLOSE, 0, 0);
                    }
                    return -1;
                }
                PauseMedia(1);
                paused = true;
            }
        }
        if (!paused) {
            if (s.RunWhileInactive == 0) PauseMedia(1);
            Input_Platform_ReacquireDevices();
        }
        if (s.ClipCursorSetting != 0) {
            // Releases the cursor for other programs. Clearing the latch lets ClipCursorToClient
            // confine it again once the window is active.
            ClipCursor(nullptr);
            r.Clipped = 0;
        }
        // The deactivation reported at the start of a size or menu loop carries
        // ACTIVATION_FROM_LOOP, so the picture is not drawn over the window while the user drags
        // it or opens a menu.
        if (fromLoop == ACTIVATION_FROM_MESSAGE) DrawInactiveImageNow();
    }
    Input_ApplyVibration();
    if (s.ActivationCallback != nullptr && isActivateApp == ACTIVATION_BY_ACTIVATE)
        s.ActivationCallback(active, s.ActivationUserData);
    Window_ApplySystemKeyLock(active);
    return 0;
}

int Window_NeedsInactiveWait()
{
    const WINDOW_SETTINGS& s = Settings();
    const WINDOW_RUN_STATE& r = Run();
    return g_GraphicsSettings.InPresent == 0 && r.Painting == 0 && (r.Active == 0 || r.Minimised != 0) &&
                   s.UserWindowMode == 0 && g_SystemState.NoWindow == 0 && s.RunWhileInactive == 0
               ? 1
               : 0;
}

void Window_WaitWhileInactive()
{
    const WINDOW_RUN_STATE& r = Run();
    if (Window_NeedsInactiveWait() == 0 || r.WindowGone != 0 || r.MainWindow == nullptr) return;
    // Each call can itself block inside the pump's waiting loop. The state is tested again
    // afterwards because the call also returns for an activation that left the window inactive,
    // and a result of -1 ends the wait when the window is gone.
    while (System_ProcessMessages() == 0 && (r.Active == 0 || r.Minimised != 0)) {
    }
}

// ---- Sizing -------------------------------------------------------------------------------------

void Window_ApplySizingRule(int edge, RECT* rect, WINDOW_SIZING* sizing)
{
    const int drawWidth = sizing->DrawWidth;
    const int drawHeight = sizing->DrawHeight;
    // Mend: an empty drawing (no screen size yet) has no aspect to keep, and the rule's sides and
    // scale would be divided by its width or height of 0: the proposed rectangle stays as it is.
    if (drawWidth <= 0 || drawHeight <= 0) return;
    const int frameWidth = sizing->FrameWidth;
    const int frameHeight = sizing->FrameHeight;
    int width = rect->right - rect->left - frameWidth;
    int height = rect->bottom - rect->top - frameHeight;
    if (sizing->MonitorWidth > 0 && width + frameWidth > sizing->MonitorWidth)
        width = sizing->MonitorWidth - frameWidth;
    if (sizing->MonitorHeight > 0 && height + frameHeight > sizing->MonitorHeight)
        height = sizing->MonitorHeight - frameHeight;

    if (sizing->Stretching == 0) {
        // Without stretching, the scaled drawing size is an upper limit only; smaller windows are
        // left as proposed. Each side is corrected on its own, keeping the edge opposite the
        // dragged one in place.
        const int maxWidth = static_cast<int>(drawWidth * sizing->ScaleX);
        const int maxHeight = static_cast<int>(drawHeight * sizing->ScaleY);
        if (width > maxWidth) {
            if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT)
                rect->right = rect->left + maxWidth + frameWidth;
            else rect->left = rect->right - maxWidth - frameWidth;
        }
        if (height > maxHeight) {
            if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT)
                rect->bottom = rect->top + maxHeight + frameHeight;
            else rect->top = rect->bottom - maxHeight - frameHeight;
        }
        return;
    }

    const bool wider = static_cast<double>(width) / drawWidth > static_cast<double>(height) / drawHeight;
    double scale;
    // A side edge lets the width decide, the top or bottom the height, and a corner whichever is
    // larger in proportion. For a drawing of 640 by 480 and a client area of 800 by 500, a corner
    // compares 1.25 with about 1.04, so the height becomes 600 and the scale 1.25. Dragging the
    // bottom edge gives a width of 666 instead.
    if (edge == WMSZ_LEFT || edge == WMSZ_RIGHT || (IsCorner(edge) && wider)) {
        height = width * drawHeight / drawWidth;
        scale = static_cast<double>(width) / drawWidth;
    } else {
        width = height * drawWidth / drawHeight;
        scale = static_cast<double>(height) / drawHeight;
    }
    if (width < WINDOW_MIN_CLIENT || height < WINDOW_MIN_CLIENT) {
        // The shorter side of the drawing gets the minimum and the longer one follows from the
        // aspect, so neither falls below it. This also catches negative sizes, which arise when
        // the proposed rectangle is smaller than the frame.
        if (drawWidth > drawHeight) {
            height = WINDOW_MIN_CLIENT;
            width = drawWidth * WINDOW_MIN_CLIENT / drawHeight;
        } else {
            width = WINDOW_MIN_CLIENT;
            height = drawHeight * WINDOW_MIN_CLIENT / drawWidth;
        }
        scale = static_cast<double>(width) / drawWidth;
    }
    sizing->ScaleX = sizing->ScaleY = scale;

    const int windowWidth = width + frameWidth;
    const int windowHeight = height + frameHeight;
    const bool movesLeft = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool movesTop = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    // The edge opposite the dragged one stays fixed. Dragging the right edge with left at 100, a
    // client width of 800 and a frame of 16 puts right at 916.
    if (movesLeft) rect->left = rect->right - windowWidth;
    else rect->right = rect->left + windowWidth;
    if (movesTop) rect->top = rect->bottom - windowHeight;
    else rect->bottom = rect->top + windowHeight;
}

// ---- The window procedure -------------------------------------------------------------------------

LRESULT CALLBACK Window_Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const WINDOW_SETTINGS& s = Settings();
    WINDOW_RUN_STATE& r = Run();
    const bool userWindow = s.UserWindowMode != 0;
    LRESULT userResult = 0;
    // For a window supplied by the user, its own procedure sees the message first. Its result is
    // returned at the end in place of DefWindowProcW, so the message does not get default handling
    // a second time here.
    if (userWindow && r.UserProcedure != nullptr)
        userResult = CallWindowProcW(r.UserProcedure, window, message, wParam, lParam);
    if (s.UserMessageHook != nullptr) {
        int handled = 0;
        const LRESULT result = s.UserMessageHook(window, message, wParam, lParam, &handled);
        if (handled != 0) return result;
    }

    switch (message) {
    case WM_CREATE:
        if (s.Extras.Region != nullptr && r.Extras.RegionGiven == 0) {
            SetWindowRgn(window, s.Extras.Region, FALSE);
            // After SetWindowRgn the system owns the region. The flag records this, so that
            // ReplaceRegion does not delete a handle that is no longer the program's.
            r.Extras.RegionGiven = 1;
        }
        break;
    case WM_DESTROY:
        if (userWindow) break;
        Log_WriteTextUtf16(u"ウインドウが破棄されようとしています\n");
        r.DestroySeen = 1;
        if (s.NoQuitMessage == 0) PostQuitMessage(0);
        // This is what makes System_ProcessMessages return -1, whether or not a quit message was
        // posted.
        r.WindowGone = 1;
        System_RequestEnd();
        Log_WriteTextUtf16(u"ソフトを終了する準備が整いました\n");
        break;
    case WM_MOVE:
        GetWindowRect(window, &r.WindowRect);
        if (s.WindowMode != 0 && r.ModeChangeRunning == 0) {
            RECT client = {};
            GetClientRect(window, &client);
            // The position is read as signed values, since a window on a monitor left of the
            // primary one has negative coordinates: a low word of 0xFF9C is -100, not 65436.
            r.ClipArea.left = GET_X_LPARAM(lParam);
            r.ClipArea.top = GET_Y_LPARAM(lParam);
            r.ClipArea.right = r.ClipArea.left + client.right - client.left;
            r.ClipArea.bottom = r.ClipArea.top + client.bottom - client.top;
            if (Graphics_GetDrawTarget() == SCREEN_FRONT) {
                const int requested = Mask_IsScreenRequested();
                Mask_EnableScreen(0);
                Mask_EnableScreen(requested);
            }
        }
        break;
    case WM_SIZE:
        OnSize(window, wParam);
        if (r.Extras.ToolbarExists != 0 && r.Extras.ToolbarWindow != nullptr)
            SendMessageW(r.Extras.ToolbarWindow, WM_SIZE, wParam, lParam);
        break;
    case WM_ACTIVATE: Window_PostActivation(wParam, lParam, ACTIVATION_BY_ACTIVATE, ACTIVATION_FROM_MESSAGE); break;
    case WM_ACTIVATEAPP:
        if (wParam == 0) Window_PostActivation(wParam, lParam, ACTIVATION_BY_ACTIVATEAPP, ACTIVATION_FROM_MESSAGE);
        break;
    case WM_PAINT: OnPaint(window); break;
    case WM_CLOSE:
        if (userWindow) break;
        Log_WriteTextUtf16(u"ウインドウを閉じようとしています\n");
        // With ManualClose set, the first WM_CLOSE only moves ClosingState from 0 to 4, and the
        // window is destroyed by a close that arrives while the state is 1. Returning 0 keeps
        // DefWindowProcW from destroying the window by itself.
        if (s.ManualClose == 0 || r.ClosingState == 1) DestroyWindow(window);
        if (r.ClosingState == 0) r.ClosingState = 4;
        return 0;
    case WM_SETCURSOR:
        // A cursor message here also ends the size or menu state. Whichever of this and the exit
        // messages comes first clears the flag, so the window is reactivated once.
        if (r.InSizeMenuLoop != 0) {
            r.InSizeMenuLoop = 0;
            Window_PostActivation(WA_ACTIVE, 0, ACTIVATION_BY_ACTIVATE, ACTIVATION_FROM_LOOP);
        }
        FullScreenMenuCursor(lParam);
        HideCursorIfWanted();
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: HideCursorIfWanted(); break;
    case WM_DISPLAYCHANGE:
        if (s.WindowMode != 0 && g_GraphicsSettings.InModeChange == 0 && r.ModeChangeRunning == 0)
            OnDisplayChange(wParam, lParam);
        break;
    case WM_NCHITTEST:
        if (s.WindowMode == 0 && g_GraphicsSettings.HardwarePath != 0) {
            POINT cursor = {};
            GetCursorPos(&cursor);
            // Reporting the top rows as the menu makes the following WM_SETCURSOR carry HTMENU,
            // which is what FullScreenMenuCursor looks for.
            if (cursor.y < FULL_SCREEN_MENU_HIT_ROWS) return HTMENU;
        }
        break;
    case WM_COMMAND: Window_OnCommand(wParam); break;
    case WM_NCRBUTTONDOWN:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
        if (s.WindowMode != 0 && r.InSizeMenuLoop == 0) {
            r.InSizeMenuLoop = 1;
            // Windows runs its own message loop while the user sizes, moves or uses a menu, and
            // the pump does not get control back until it ends. A queued change would be replayed
            // only after that, so the deactivation is handled directly.
            Window_HandleActivation(WA_INACTIVE, 0, ACTIVATION_BY_ACTIVATE, ACTIVATION_FROM_LOOP);
        }
        break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
        if (r.InSizeMenuLoop != 0) {
            r.InSizeMenuLoop = 0;
            Window_PostActivation(WA_ACTIVE, 0, ACTIVATION_BY_ACTIVATE, ACTIVATION_FROM_LOOP);
        }
        break;
    case WM_KEYDOWN:
        if (InputString_IsRingFull() == 0) PushKeyCode(wParam);
        break;
    case WM_CHAR: PushCharacter(wParam); break;
    case WM_SYSCHAR:
        r.LastSysChar = static_cast<int>(wParam & 0xFFFF);
        // Alt+Enter arrives as WM_SYSCHAR with 13 and only requests the toggle. Returning 0 for
        // system characters also avoids the warning beep of the default handling.
        if (wParam == 13 && s.AllowModeToggle != 0) r.PendingModeToggle = 1;
        return 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST: return InputString_HandleImeMessage(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command internally, so they are masked off before
        // comparing: dragging the caption sends 0xF012, which must match SC_MOVE, 0xF010.
        switch (wParam & 0xFFF0) {
        case SC_MOVE:
            if (r.InSizeMenuLoop == 0) {
                r.InSizeMenuLoop = 1;
                Window_HandleActivation(WA_INACTIVE, 0, ACTIVATION_BY_ACTIVATE, ACTIVATION_FROM_LOOP);
            }
            break;
        case SC_KEYMENU:
            if (s.LockSystemKeys == 1) return 0;
            break;
        case SC_SCREENSAVE:
        // Returning without DefWindowProcW keeps the screen saver and the monitor's power saving
        // from starting.
        case SC_MONITORPOWER: return 1;
        default: break;
        }
        break;
    // Movements add up until they are read: at 120 per notch, two notches forward and one back
    // leave 120.
    case WM_MOUSEWHEEL: r.WheelVertical += GET_WHEEL_DELTA_WPARAM(wParam); break;
    case WM_MOUSEHWHEEL: r.WheelHorizontal += GET_WHEEL_DELTA_WPARAM(wParam); break;
    case WM_SIZING:
        if (s.WindowMode != 0 && !userWindow)
            OnSizing(window, static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
        break;
    case WM_MOVING:
        GetWindowRect(window, &r.WindowRect);
        // Overwriting the proposed rectangle with the current one holds a full-screen window in
        // place.
        if (s.WindowMode == 0) *reinterpret_cast<RECT*>(lParam) = r.WindowRect;
        break;
    case WM_DROPFILES: Window_StoreDroppedFiles(reinterpret_cast<HDROP>(wParam)); break;
    case kMciNotify: Sound_MidiMci_OnNotify(); break;
    case NETWORK_SOCKET_MESSAGE: return Network_OnSocketMessage(window, message, wParam, lParam);
    default: break;
    }
    return userWindow ? userResult : DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace ViRez
