// USER32's painting: the DCs of windows, painting a window's update area, layered windows,
// window regions, the window pictures that GDI32 draws into (core/WindowSurface.h) and how they
// reach the display.
#include <algorithm>
#include <vector>

#include "PlatformTest.h"
#include "user32/User32Internal.h"

using namespace platform;

namespace {

// The window side's surfaces as GDI32 asks for them.
class WindowPictures final : public WindowSurfaces {
public:
    // Resolves a window to the picture of its top-level ancestor, since a child has no picture of
    // its own to draw into here. Fails for an unknown window, and for a top-level picture without
    // width or height, so a caller that gets true has at least one pixel of picture.
    bool Surface(HWND window, WindowSurface& surface) override
    {
        auto w = FindWindowObject(window);
        if (!w) return false;
        auto top = FindWindowObject(TopLevelOf(window));
        if (!top || top->picture.width <= 0 || top->picture.height <= 0) return false;
        const Picture& p = top->picture;
        // A child's DC draws inside its own client area of the top-level picture.
        const RECT topClient = ClientRectOnScreen(*top);
        const RECT own = ClientRectOnScreen(*w);
        // Both rectangles are in screen coordinates, so their difference is the child's place in
        // the picture. With the top client at (100,100) and the child's at (130,150), the origin
        // is (30,50); a top-level window gets (0,0).
        surface.origin = POINT{own.left - topClient.left, own.top - topClient.top};
        // The clip is in picture coordinates, not the child's own. A 100 by 50 child at origin
        // (30,50) gives (30,50)-(130,100), then cut to the picture so that a child reaching past
        // its parent's edge cannot address pixels outside it.
        surface.clip = RectIntersect(RECT{surface.origin.x, surface.origin.y, surface.origin.x + (own.right - own.left),
                                          surface.origin.y + (own.bottom - own.top)},
                                     RECT{0, 0, p.width, p.height});
        surface.picture = &top->picture;
        surface.display = top->sdl;
        return true;
    }

    void Flush(DWORD thread) override { FlushPictures(thread); }

    int DisplayOf(HWND window) override
    {
        HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
        // The display number is the handle's offset from this base: 0x4D000002 gives 2.
        return static_cast<int>(reinterpret_cast<uintptr_t>(monitor) - 0x4D000000u);
    }

    std::vector<DisplayInfo> Displays() override { return platform::Displays(); }

    bool StartDisplay() override { return EnsureVideo(); }
    void EndDisplay() override { EndVideo(); }

    SDL_Window* DisplayWindow(HWND window) override
    {
        auto w = FindWindowObject(window);
        // A child yields null even when its top-level ancestor has an SDL window.
        return w && IsTopLevel(*w) ? w->sdl : nullptr;
    }

    bool ClientSize(HWND window, int& width, int& height) override
    {
        auto w = FindWindowObject(window);
        if (!w) return false;
        const SIZE size = platform::ClientSize(*w);
        width = size.cx;
        height = size.cy;
        return true;
    }
};

// Must stay defined above the flag below: globals in one source file are initialized in order, and
// that initializer hands out this object's address.
WindowPictures g_windowPictures;
// In place before the program's code runs.
const bool g_windowPicturesSet = (SetWindowSurfaces(&g_windowPictures), true);

Region* RegionObject(HRGN region)
{
    return LookupGdi<Region>(region, GdiKind::Region);
}

} // namespace

namespace platform {

void FlushPictures(DWORD thread)
{
    UserLock lock(UserMutex());
    for (HWND top : TopLevelWindows()) {
        auto w = FindWindowObject(top);
        // A minimized window is passed over with its dirty mark left as it is, so its drawing is
        // still pending for a later flush once it is restored.
        if (w && w->thread == thread && w->picture.dirty && !w->minimized) PresentPicture(w->picture, w->sdl);
    }
}

} // namespace platform

// ---- Device contexts ------------------------------------------------------------------------

HDC GetDC(HWND window)
{
    UserLock lock(UserMutex());
    if (window == nullptr || window == GetDesktopWindow()) return NewDc(DcKind::Screen, nullptr, 0);
    auto w = LocalWindow(window);
    if (!w) return nullptr;
    return NewDc(DcKind::Window, window, 0);
}

HDC GetWindowDC(HWND window)
{
    return GetDC(window);
}

int ReleaseDC(HWND, HDC dc)
{
    UserLock lock(UserMutex());
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    // Memory and display DCs are refused and stay alive; window and screen DCs are deleted, as
    // GetDC makes a new one for each call. The window argument plays no part.
    if (d == nullptr || d->dcKind == DcKind::Memory || d->dcKind == DcKind::Display) return 0;
    return DeleteDcObject(dc) ? 1 : 0;
}

HWND WindowFromDC(HDC dc)
{
    UserLock lock(UserMutex());
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    return d != nullptr ? d->window : nullptr;
}

// Takes over the update area and erase flag and resets them in one locked step, before any message
// goes out. An invalidation made while the program erases or paints therefore counts as new work
// and is not lost.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint)
{
    if (paint == nullptr) return nullptr;
    RECT area;
    bool erase;
    HDC dc;
    {
        UserLock lock(UserMutex());
        auto w = LocalWindow(window);
        if (!w) return nullptr;
        area = w->update;
        erase = w->erase;
        w->update = RECT{0, 0, 0, 0};
        w->erase = false;
        dc = NewDc(DcKind::Window, window, 0);
        auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
        d->paint = true;
    }
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = area;
    paint->fErase = TRUE;
    // Sent outside the locked block, because the window procedure runs program code. A nonzero
    // answer means the handler erased the background, which turns fErase to FALSE.
    if (erase) paint->fErase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    if (paint == nullptr) return FALSE;
    // Only the DC is left to give back; BeginPaint has already emptied the update area.
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

// ---- Layered windows ------------------------------------------------------------------------

BOOL UpdateLayeredWindow(HWND window, HDC, POINT* destPoint, SIZE* size, HDC sourceDc, POINT* sourcePoint, COLORREF,
                         BLENDFUNCTION*, DWORD)
{
    auto w = LocalWindow(window);
    if (!w) return FALSE;
    RECT rect;
    GetWindowRect(window, &rect);
    // Moves before resizing, since the new right and bottom are counted from the moved corner. A
    // window at (10,10) sent to (50,20) shifts by (40,10) and keeps its size if none is given.
    if (destPoint != nullptr) OffsetRect(&rect, destPoint->x - rect.left, destPoint->y - rect.top);
    if (size != nullptr) {
        rect.right = rect.left + size->cx;
        rect.bottom = rect.top + size->cy;
    }
    if (destPoint != nullptr || size != nullptr)
        SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    // Without a source DC the call only moves or resizes.
    if (sourceDc == nullptr) return TRUE;
    // The layered picture covers the whole window; the client area shows its part.
    const RECT insets = FrameInsets(w->style, w->exStyle, w->menu != nullptr);
    HDC dc = GetDC(window);
    const POINT from = sourcePoint != nullptr ? *sourcePoint : POINT{0, 0};
    // The negative target skips the frame: with insets of 8 left and 31 top, source pixel (8,31)
    // lands on client pixel (0,0).
    BitBlt(dc, -insets.left, -insets.top, rect.right - rect.left, rect.bottom - rect.top, sourceDc, from.x, from.y, SRCCOPY);
    {
        UserLock lock(UserMutex());
        // Shown at once, without waiting for a flush of the thread's pictures.
        PresentPicture(w->picture, w->sdl);
    }
    ReleaseDC(window, dc);
    return TRUE;
}

// ---- Window regions -------------------------------------------------------------------------

int SetWindowRgn(HWND window, HRGN region, BOOL redraw)
{
    HRGN old;
    {
        UserLock lock(UserMutex());
        auto w = LocalWindow(window);
        if (!w) return 0;
        if (region != nullptr) {
            Region* r = RegionObject(region);
            // A bad handle is rejected before anything changes, so the window keeps its present
            // region.
            if (r == nullptr) return 0;
            r->selections = 1;  // owned by the window: the application may not delete it
        }
        old = w->region;
        w->region = region;
    }
    // The window owned the old region, so it is deleted here. Setting the same handle again must
    // not delete it, as the window still uses it. A null region just removes the old one.
    if (old != nullptr && old != region) DeleteRegionHandle(old);
    if (redraw) InvalidateRect(window, nullptr, TRUE);
    return 1;
}

int GetWindowRgn(HWND window, HRGN region)
{
    UserLock lock(UserMutex());
    auto w = LocalWindow(window);
    if (!w) return ERROR;
    Region* source = RegionObject(w->region);
    Region* dest = RegionObject(region);
    if (source == nullptr || dest == nullptr) return ERROR;
    // Fills the caller's own region object; the window's handle is never given out.
    dest->data = source->data;
    return dest->data.Kind();
}

// ---- Test interface -------------------------------------------------------------------------

namespace {

bool CopyFrame(const std::vector<uint32_t>& pixels, int width, int height, PlatformTest::Frame& frame)
{
    if (width <= 0 || height <= 0) return false;
    frame.width = width;
    frame.height = height;
    frame.pixels.resize(pixels.size());
    // Drops the top byte so frames compare by colour alone: 0xFF102030 becomes 0x102030.
    for (size_t i = 0; i < pixels.size(); ++i) frame.pixels[i] = pixels[i] & 0xFFFFFF;
    return true;
}

} // namespace

bool PlatformTest::GetPresentedFrame(HWND window, Frame& frame)
{
    UserLock lock(UserMutex());
    auto w = FindWindowObject(TopLevelOf(window));
    // Before the first present there is no frame to give. A child's handle yields the whole
    // top-level frame.
    if (!w || w->picture.presentCount == 0) return false;
    return CopyFrame(w->picture.presented, w->picture.presentedWidth, w->picture.presentedHeight, frame);
}

// Draws the last presented pixels through the renderer again and reads the result back, so a test
// sees what the renderer made of them, where GetPresentedFrame returns the stored copy.
bool PlatformTest::ReadBackWindow(HWND window, Frame& frame)
{
    UserLock lock(UserMutex());
    auto w = FindWindowObject(TopLevelOf(window));
    if (!w || w->picture.presentCount == 0 || w->picture.renderer == nullptr || w->picture.texture == nullptr) return false;
    Picture& p = w->picture;
    // The upload covers the whole texture with rows of the presented width, so both sizes must
    // agree.
    if (p.textureWidth != p.presentedWidth || p.textureHeight != p.presentedHeight) return false;
    // The pitch is in bytes, four per pixel: a 100 pixel row takes 400.
    SDL_UpdateTexture(p.texture, nullptr, p.presented.data(), p.presentedWidth * 4);
    SDL_RenderClear(p.renderer);
    SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
    std::vector<uint32_t> pixels(p.presented.size());
    const SDL_Rect area{0, 0, p.presentedWidth, p.presentedHeight};
    const int result = SDL_RenderReadPixels(p.renderer, &area, SDL_PIXELFORMAT_RGB888, pixels.data(), p.presentedWidth * 4);
    // Comes after the read because SDL does not keep the back buffer's contents past a present. It
    // also runs when the read failed.
    SDL_RenderPresent(p.renderer);
    if (result != 0) return false;
    return CopyFrame(pixels, p.presentedWidth, p.presentedHeight, frame);
}

long PlatformTest::PresentCount(HWND window)
{
    UserLock lock(UserMutex());
    auto w = FindWindowObject(TopLevelOf(window));
    // Zero stands for an unknown window as well as one not yet presented.
    return w ? w->picture.presentCount : 0;
}
