// The platform layer's test interface. Tests use it to steer the platform; the library and the
// game never call it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "PlatformTypes.h"

namespace PlatformTest {

// Switches a component ("d3d11.dll", "winmm.dll" ...) off or on. A switched-off component
// cannot be loaded, as if it were missing from the system. Names compare without case.
void SetModuleDisabled(const std::string& name, bool disabled);
// Forgets every switch made through SetModuleDisabled (the environment's list still holds).
void ResetModuleSwitches();
// Whether LoadLibrary would refuse the component (environment or test switch).
bool IsModuleDisabled(const std::string& name);
// A component of the test's own that LoadLibrary finds under that name, with the functions
// GetProcAddress finds in it (one at a time; an empty name removes it). Its load count: how
// often it was loaded and not freed (0 for a component not found).
void SetTestModule(const std::string& name, const std::vector<std::pair<std::string, FARPROC>>& exports);
long ModuleLoadCount(const std::string& name);

// Debugger output (OutputDebugString) to standard error on or off; returns the old setting.
bool SetDebugOutputEnabled(bool enabled);

// The GL renderer name the layers decide driver work-arounds by ("llvmpipe (LLVM 15.0.6, 256
// bits)", "AMD Radeon ..."), instead of the driver's own; null: the driver's own again.
void SetRendererName(const char* name);
// Hidden windows made for GL contexts (one per Direct3D device, unless a window let go of by an
// ended device is used again) since the process started.
long GlWindowsMade();

// Number of open kernel-object handles (threads, events, files, finds) not closed yet.
long LiveHandleCount();
// Number of open change-notification handles, counted apart: the library's file layer keeps them
// for the folders it remembers until the layer ends.
long LiveChangeNotificationCount();

// ---- Folder listings -------------------------------------------------------------------------
// The lookup of a name without regard to case keeps the listings of the last folders it read,
// each checked by one stat of its folder before use (core/FolderListings.h). Listings kept now,
// and folders read since the process started.
long KeptFolderListings();
long FolderReads();
// Fixes the clock reading taken before a folder is read (CLOCK_REALTIME in nanoseconds), by which
// a listing whose folder changed too shortly before is not trusted; 0 returns to the real clock.
void SetFolderListingClock(long long nanoseconds);
// Forgets every kept listing, as the end of the library does.
void ForgetFolderListings();

// ---- Windows and the display ---------------------------------------------------------------
// A non-interactive run: message boxes write to standard error and answer at once, and the
// display's own focus, minimise, maximise and restore events are ignored, so that a window's
// activation changes only through the calls below (or the program's own calls). Also switched on
// by VQ_PLATFORM_NONINTERACTIVE=1, by a set CI variable, and when there is no display.
void SetNonInteractive(bool nonInteractive);
bool IsNonInteractive();

// The desktop on which FindWindowW sees the windows of other processes. Default: the
// environment's VQ_PLATFORM_DESKTOP, else the X display's name. Tests that run side by side
// give themselves their own desktop so that their windows do not meet.
void SetDesktopName(const std::string& name);

// The name of SDL's video driver in use ("x11", "offscreen" ...), starting the display if it is
// not started yet; empty when no display can be had.
std::string VideoDriverName();

// Events as if the display (SDL) reported them for the window. They turn into messages when
// the window's thread next looks at its queue (PeekMessageW, GetMessageW ...).
void InjectFocus(HWND window, bool gained);
void InjectMinimize(HWND window);
void InjectMaximize(HWND window);
void InjectRestore(HWND window);
void InjectClose(HWND window);
// The user resized the client area to this size (the window keeps its top-left corner).
void InjectResize(HWND window, int clientWidth, int clientHeight);
// The user moved the window: the client area's top-left corner is now here (screen).
void InjectMove(HWND window, int clientX, int clientY);
void InjectExpose(HWND window);
// A key by virtual-key code (VK_SHIFT, VK_CONTROL, VK_MENU stand for the left keys). The
// display reports a key's text separately: InjectText. A null window: the key while no window
// of ours has the keyboard focus.
void InjectKey(HWND window, int virtualKey, bool down);
// Text typed (UTF-8), as the display's text input reports it.
void InjectText(HWND window, const std::string& utf8);
// The input method's composition (UTF-8) with the cursor at a character index; empty text ends
// the composition. A long one arrives whole, as SDL's extended editing event. The result of a
// composition arrives as InjectText.
void InjectComposition(HWND window, const std::string& utf8, int cursor);
// A candidate list of the input method for the window (the display offers none): the window
// gets WM_IME_NOTIFY IMN_OPENCANDIDATE (IMN_CHANGECANDIDATE when a list was open), and
// ImmGetCandidateListW answers with the list. An empty list closes it (IMN_CLOSECANDIDATE).
// Sent at once when called on the window's thread, else queued.
void InjectCandidateList(HWND window, const std::vector<std::u16string>& candidates, int selection);
// Mouse in client coordinates; buttons 1 left, 2 middle, 3 right, 4 and 5 the extra buttons.
void InjectMouseMove(HWND window, int x, int y);
void InjectMouseButton(HWND window, int button, bool down, int x, int y);
// Wheel notches: positive y away from the user, positive x to the right.
void InjectMouseWheel(HWND window, int notchesX, int notchesY);
// Files (Linux paths) dropped on the window at a client point.
void InjectDrop(HWND window, const std::vector<std::string>& linuxPaths, int x, int y);

// What a COMCTL32 toolbar window keeps; false for a window that is no toolbar.
struct ToolbarState {
    HBITMAP bitmap = nullptr;
    int bitmapButtons = 0;  // buttons TB_ADDBITMAP / TB_REPLACEBITMAP announced
    int bitmapWidth = 0;    // one button's image, from TB_SETBITMAPSIZE
    int bitmapHeight = 0;
    int buttonStructSize = 0;
};
bool GetToolbarState(HWND window, ToolbarState& state);

// A window's picture: 0x00RRGGBB per pixel, rows top to bottom.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};
// The picture last handed to the display for the window; false when nothing was shown yet.
bool GetPresentedFrame(HWND window, Frame& frame);
// Shows the last picture again and reads it back from the display's renderer (the texture
// as drawn on the window); false when the window has shown nothing or the renderer refuses.
bool ReadBackWindow(HWND window, Frame& frame);
// How often the window's picture went to the display.
long PresentCount(HWND window);

// Monitors the layer reports instead of SDL's displays (EnumDisplayMonitors, GetMonitorInfo,
// EnumDisplaySettings, GetDeviceCaps, GetSystemMetrics ...); the first is the primary one.
struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    int refreshRate = 60;
};
struct Display {
    int x = 0;
    int y = 0;
    DisplayMode current;
    std::vector<DisplayMode> modes;  // empty: only the current mode
};
void SetDisplays(const std::vector<Display>& displays);
void ResetDisplays();

// ---- Game pads ------------------------------------------------------------------------------
// Pads as SDL virtual joysticks. Once one is attached, DirectInput, XInput and the joystick
// functions see only virtual pads, so that a device on the machine does not change what tests
// read. controller: a game controller, its axes and buttons numbered as SDL_GameControllerAxis
// and SDL_GameControllerButton; else a plain joystick with the counts given. rumble: the pad has
// rumble motors. Returns the pad's number, or -1.
int AttachVirtualPad(bool controller, const std::string& name, int axes = 0, int buttons = 0, int hats = 0,
                     bool rumble = true);
// Axis values -32768..32767; hat bits 1 up, 2 right, 4 down, 8 left.
bool SetVirtualPadAxis(int pad, int axis, int value);
bool SetVirtualPadButton(int pad, int button, bool down);
bool SetVirtualPadHat(int pad, int hat, int bits);
bool DetachVirtualPad(int pad);
void DetachAllVirtualPads();
// The rumble SDL last gave the pad (low- and high-frequency motor, 0-65535); false for an
// unknown pad.
bool VirtualPadRumble(int pad, int& low, int& high);

// Live windows of this process, and live GDI objects (DCs, bitmaps, brushes, regions) that
// have not been deleted or released.
long LiveWindowCount();
long LiveGdiObjectCount();

// ---- Winsock ---------------------------------------------------------------------------------
// Caps the bytes that each following send and recv moves (0: no cap; a peek is never capped).
void SetSocketTransferCaps(int sendCap, int receiveCap);
// The next n sends fail with WSAEWOULDBLOCK (and arm FD_WRITE) without moving a byte.
void FailNextSocketSends(int count);
// Sockets with a WSAAsyncSelect registration (a non-zero event mask).
int RegisteredSocketCount();
// ---- Sound ---------------------------------------------------------------------------------
// The mixer's clock. With the manual clock no output device is opened and the mixer advances
// only through RenderAudio, on the calling thread. Set before DirectSound or XAudio2 start.
void SetAudioManualClock(bool manual);
// DirectShow: the filter graphs' clock stands still (from 0) until the test advances it (100-ns
// units); false returns to the monotonic clock. Every graph keeps that clock, unless soundClock:
// then a graph that renders sound runs on the sound played, and only what its clock runs on
// beyond the sound (after its end, or while it is starved) reads the manual time.
void SetGraphManualClock(bool manual, bool soundClock = false);
void AdvanceGraphClock(long long units);
// DirectShow filters alive (all graphs), and a refusal of the next AddFilter (E_FAIL).
long LiveFilterCount();
void FailNextAddFilter();
// No output device: DirectSound's Initialize answers DSERR_NODRIVER and XAudio2 cannot create
// its mastering voice.
void SetAudioDeviceMissing(bool missing);
// The folder looked into for ALSA playback devices before SDL's audio starts (default
// "/dev/snd"), so that a test can show a machine with or without a sound card.
void SetSoundDeviceFolder(const std::string& folder);
// Mixes the next frames: 44100 Hz, 16-bit stereo, interleaved (left, right).
std::vector<int16_t> RenderAudio(int frames);
// Fixes the mixer's output latency (frames at 44100 Hz mixed and not yet heard), which DirectShow's
// audio clock takes off the sound mixed; -1 returns to the device's own buffer (none under the
// manual clock).
void SetAudioOutputLatency(int frames);
// Bytes queued on the voices of DirectShow's audio renderers and not yet mixed.
long GraphAudioQueuedBytes();
// Live voices: DirectSound secondary buffers and XAudio2 source voices.
int AudioVoiceCount();
// Buffers submitted to XAudio2 source voices so far.
long AudioSubmitCount();

// ---- The steered clock ---------------------------------------------------------------------
// How the steered clock moves: Sleep(n) (n > 0) ends at the first multiple of sleepGranularityUs
// at or after n ms from its start, plus sleepLateUs; DirectDraw's vertical-blank wait ends at the
// next tick of the vertical-blank clock plus wakeLateUs; every spikeEvery-th sleep, and every
// spikeEvery-th wait, ends spikeUs later still (0: never).
struct SteeredClockSettings {
    long long sleepGranularityUs = 1000;
    long long sleepLateUs = 0;
    long long wakeLateUs = 0;
    long long spikeUs = 0;
    int spikeEvery = 0;
};
// Steers the time that paces frames on the calling thread: its performance counter, tick counts
// and multimedia clock, Sleep, DirectDraw's vertical-blank wait and the swap chains' paced
// presents (a paced present's wait ends like a vertical-blank wait) run on a time line that starts
// at 1 s and moves only as the settings say or through AdvanceSteeredClock (the thread's work).
// Other threads keep the real clock. false returns the thread to the real clock.
void SetSteeredClock(bool steered, const SteeredClockSettings& settings = {});
void AdvanceSteeredClock(long long microseconds);
long long SteeredClockMicroseconds();

} // namespace PlatformTest

namespace PlatformTest {

// ---- MIDI through MCI ------------------------------------------------------------------------
// Renders frames of every playing MCI sequencer into out (44100 Hz interleaved stereo, added to
// what out holds), as the sound output's mixer does in each pass: MIDI playback without the
// mixer. With the sound output up, RenderAudio plays the sequencers with the voices.
void MixMciMidi(float* out, int frames);
// ---- DirectMusic -----------------------------------------------------------------------------
// Live DirectMusic objects: loaders, performances, segments, segment states, DirectMusic objects.
int LiveDirectMusicObjectCount();
// ---- Fonts ----------------------------------------------------------------------------------
// Installs a font file (TrueType, OpenType, BDF ...) for this process: CreateFontW finds its
// families by name and EnumFontFamiliesExW lists them (under ANSI_CHARSET) from now on; they
// stand in for no other face. False when the file holds no font.
bool AddFontFile(const std::string& linuxPath);
// Glyph bitmaps the font side rendered so far (GetGlyphOutlineW with a buffer, each character
// TextOutW drew); metrics and size queries count nothing.
long GlyphRenderCount();

} // namespace PlatformTest
