// GDI objects and device contexts: the handle table, stock objects, brushes, bitmaps and DIB
// sections, DCs of windows, memory and displays, and device capabilities. Windows and their
// pictures come from the window side through core/WindowSurface.h.
#include <algorithm>
#include <cstring>
#include <map>

#include "gdi32/Gdi32Internal.h"
#include "PlatformTest.h"
#include "core/PlatformText.h"

using namespace platform;

namespace {

// Keeps GDI objects in one table that owns them, device contexts included, with the handle as the
// key. Creation calls build an object and insert it; later calls look it up and check its kind. A
// context's state holds handles, and each object counts how often it is selected, so that
// DeleteObject can refuse one still in use. DcTarget turns a context into pixels, origin and clip,
// and MarkDrawn reports what was drawn there. UserMutex guards this shared state; nested calls
// take it again on the same thread, and helpers that do not lock rely on their caller.
std::map<uintptr_t, std::unique_ptr<GdiObject>> g_objects;
// Handles go up by 0x10 (0x20010, then 0x20020) and are not given out again after a deletion, so a
// stale handle finds nothing instead of a newer object.
uintptr_t g_nextObject = 0x20010;
// Indexed by the stock object constants; a slot that MakeStockObjects does not fill stays null,
// and GetStockObject returns that null.
HGDIOBJ g_stock[20] = {};
HBITMAP g_defaultBitmap = nullptr;  // the 1 x 1 monochrome bitmap of new memory DCs
bool g_stockMade = false;

// Entries are in the order blue, green, red, so {0, 0, 128, 0} is dark red. The first ten belong
// to palette indices 0 to 9, the last ten to 246 to 255.
const RGBQUAD kDefaultPalette[20] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},   {128, 0, 0, 0},
    {128, 0, 128, 0},   {128, 128, 0, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {240, 202, 166, 0},
    {240, 251, 255, 0}, {164, 160, 160, 0}, {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0},
    {0, 255, 255, 0},   {255, 0, 0, 0},     {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};

HGDIOBJ MakeBrush(COLORREF color, bool hollow, bool stock)
{
    auto b = std::make_unique<Brush>();
    // Only the three colour bytes are kept: 0x02FF8040 becomes 0xFF8040.
    b->color = color & 0xFFFFFF;
    b->hollow = hollow;
    b->stock = stock;
    return InsertGdiObject(std::move(b));
}

HGDIOBJ MakePen(COLORREF color, bool hollow)
{
    auto p = std::make_unique<Pen>();
    p->color = color;
    p->hollow = hollow;
    p->stock = true;
    return InsertGdiObject(std::move(p));
}

// Makes a bitmap that owns its pixels; the surface points into that storage, and the address stays
// the same when the unique_ptr moves into the table. Sizes are not checked here, so callers must
// pass positive ones within their limits. Null means the pixels could not be allocated.
std::unique_ptr<Bitmap> NewBitmap(int width, int height, int bpp, bool topDown)
{
    auto b = std::make_unique<Bitmap>();
    const long pitch = DibPitch(width, bpp);
    const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height);
    // At least one byte is requested, the trailing parentheses clear the pixels to zero, and
    // nothrow turns a failed allocation into the null tested below.
    b->storage.reset(new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1]());
    if (!b->storage) return nullptr;
    b->surface.bits = b->storage.get();
    b->surface.width = width;
    b->surface.height = height;
    b->surface.pitch = pitch;
    b->surface.bpp = bpp;
    b->surface.topDown = topDown;
    // Five bits for each colour is the default at 16 bits; CreateDIBSection replaces these masks
    // with the ones its caller described.
    if (bpp == 16) b->surface.masks[0] = 0x7C00, b->surface.masks[1] = 0x3E0, b->surface.masks[2] = 0x1F;
    // A negative height in the header marks rows stored from the top: a top-down bitmap of 10 rows
    // has biHeight -10.
    b->header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, topDown ? -height : height, 1, static_cast<WORD>(bpp),
                                 BI_RGB, static_cast<DWORD>(bytes), 0, 0, 0, 0};
    return b;
}

// Fills the stock table on the first call and does nothing after that. It must run before g_stock
// or g_defaultBitmap is read, and under UserMutex, because the flag is a plain bool. Each object
// is marked as stock, which makes DeleteObject leave it in place.
void MakeStockObjects()
{
    if (g_stockMade) return;
    g_stockMade = true;
    g_stock[WHITE_BRUSH] = MakeBrush(RGB(255, 255, 255), false, true);
    g_stock[LTGRAY_BRUSH] = MakeBrush(RGB(192, 192, 192), false, true);
    g_stock[GRAY_BRUSH] = MakeBrush(RGB(128, 128, 128), false, true);
    g_stock[DKGRAY_BRUSH] = MakeBrush(RGB(64, 64, 64), false, true);
    g_stock[BLACK_BRUSH] = MakeBrush(RGB(0, 0, 0), false, true);
    g_stock[NULL_BRUSH] = MakeBrush(0, true, true);
    g_stock[WHITE_PEN] = MakePen(RGB(255, 255, 255), false);
    g_stock[BLACK_PEN] = MakePen(0, false);
    g_stock[NULL_PEN] = MakePen(0, true);
    for (int font : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT,
                     DEFAULT_GUI_FONT}) {
        auto f = std::make_unique<StockFont>(font);
        f->stock = true;
        g_stock[font] = InsertGdiObject(std::move(f));
    }
    auto palette = std::make_unique<Palette>();
    palette->stock = true;
    g_stock[DEFAULT_PALETTE] = InsertGdiObject(std::move(palette));
    auto dcBrush = std::make_unique<Brush>();
    // This brush carries a mark instead of a colour of its own; the colour given to
    // SetDCBrushColor is kept in the state of each context.
    dcBrush->dcBrush = true;
    dcBrush->stock = true;
    g_stock[DC_BRUSH] = InsertGdiObject(std::move(dcBrush));
    g_stock[DC_PEN] = MakePen(0, false);
    auto mono = NewBitmap(1, 1, 1, true);
    mono->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    // The surface points into the bitmap's own palette vector, so the pointer is taken after the
    // vector is filled, and a later resize of the vector would need it set again.
    mono->surface.palette = mono->palette.data();
    mono->surface.paletteSize = 2;
    mono->stock = true;
    g_defaultBitmap = static_cast<HBITMAP>(InsertGdiObject(std::move(mono)));
}

} // namespace

namespace platform {

// Makes a context with the default selections: white brush, black pen, system font and, for a
// memory context, the shared 1 x 1 bitmap. The caller holds UserMutex.
HDC NewDc(DcKind kind, HWND window, int display)
{
    MakeStockObjects();
    auto dc = std::make_unique<DeviceContext>();
    dc->dcKind = kind;
    dc->window = window;
    dc->display = display;
    dc->state.brush = g_stock[WHITE_BRUSH];
    dc->state.pen = g_stock[BLACK_PEN];
    dc->state.font = g_stock[SYSTEM_FONT];
    if (kind == DcKind::Memory) {
        dc->state.bitmap = g_defaultBitmap;
    }
    HDC handle = static_cast<HDC>(InsertGdiObject(std::move(dc)));
    auto* d = LookupGdi<DeviceContext>(handle, GdiKind::Dc);
    // The defaults count as selected too, which balances the Deselect done when the context is
    // deleted. Without a bitmap the lookup finds nothing and the slot is skipped.
    for (HGDIOBJ o : {d->state.brush, d->state.pen, d->state.font, d->state.bitmap})
        if (GdiObject* object = LookupGdiObject(o)) ++object->selections;
    // Many memory contexts hold this bitmap at the same time, so it names no single holder.
    if (kind == DcKind::Memory) LookupGdi<Bitmap>(g_defaultBitmap, GdiKind::Bitmap)->selectedInto = nullptr;
    return handle;
}

} // namespace platform

namespace {

// Takes back one selection for each object of a state, the reverse of the counting in NewDc,
// SaveDC and SelectObject. It searches the table directly, so a handle that is not there is passed
// over without setting the last error. A bitmap whose count reaches zero forgets its holder and
// can then be selected into another context.
void Deselect(const DcState& state)
{
    for (HGDIOBJ o : {state.brush, state.pen, state.font, state.bitmap}) {
        GdiObject* object = g_objects.count(reinterpret_cast<uintptr_t>(o)) ? g_objects[reinterpret_cast<uintptr_t>(o)].get() : nullptr;
        if (object == nullptr) continue;
        if (object->selections > 0) --object->selections;
        if (object->Kind() == GdiKind::Bitmap && object->selections == 0) static_cast<Bitmap*>(object)->selectedInto = nullptr;
    }
}

void FlushWindowPictures()
{
    if (WindowSurfaces* surfaces = CurrentWindowSurfaces()) surfaces->Flush(GetCurrentThreadId());
}

std::vector<DisplayInfo> KnownDisplays()
{
    WindowSurfaces* surfaces = CurrentWindowSurfaces();
    return surfaces != nullptr ? surfaces->Displays() : std::vector<DisplayInfo>{};
}

// A display context carries its own index and a window context asks the window side. Memory
// contexts, and windows when there is no window side, count as display 0.
int DisplayOfDc(const DeviceContext& d)
{
    if (d.dcKind == DcKind::Display) return d.display;
    if (d.window != nullptr) {
        WindowSurfaces* surfaces = CurrentWindowSurfaces();
        return surfaces != nullptr ? surfaces->DisplayOf(d.window) : 0;
    }
    return 0;
}

} // namespace

namespace platform {

// Gives up the selections of the current state and of the saved ones, because SaveDC counted those
// separately. A brush selected once and saved once has a count of 2 and needs both steps before
// DeleteObject will accept it.
bool DeleteDcObject(HDC dc)
{
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (d == nullptr) return false;
    Deselect(d->state);
    for (const DcState& saved : d->saved) Deselect(saved);
    // Copied now, because the removal on the next line destroys the context that d points to.
    HWND window = d->window;
    RemoveGdiObject(dc);
    // What was drawn on a window reaches the display when its DC is given back.
    if (window != nullptr) FlushWindowPictures();
    return true;
}

HGDIOBJ InsertGdiObject(std::unique_ptr<GdiObject> object)
{
    UserLock lock(UserMutex());
    const uintptr_t key = g_nextObject;
    g_nextObject += 0x10;
    g_objects[key] = std::move(object);
    return reinterpret_cast<HGDIOBJ>(key);
}

// The table keeps ownership, and the pointer lasts until the handle is removed. The lock taken
// here ends with the return, so a caller that goes on using the object must hold UserMutex itself
// around both lookup and use.
GdiObject* LookupGdiObject(HGDIOBJ handle)
{
    UserLock lock(UserMutex());
    auto it = g_objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == g_objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second.get();
}

// A live handle of another kind fails with the same error as an unknown one.
GdiObject* LookupGdiObject(HGDIOBJ handle, GdiKind kind)
{
    GdiObject* object = LookupGdiObject(handle);
    if (object == nullptr || object->Kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

// Destroys the object without looking at its stock mark or its selections; DeleteObject makes
// those checks first, and DeleteDcObject releases the selections of a context.
bool RemoveGdiObject(HGDIOBJ handle)
{
    UserLock lock(UserMutex());
    return g_objects.erase(reinterpret_cast<uintptr_t>(handle)) != 0;
}

RGBQUAD DefaultPaletteEntry(WORD index)
{
    if (index < 10) return kDefaultPalette[index];
    // Subtracting 236 maps 246 to entry 10 and 255 to entry 19. Indices between the two ranges
    // come out black.
    if (index >= 246 && index < 256) return kDefaultPalette[index - 236];
    return RGBQUAD{0, 0, 0, 0};
}

// The colours are fixed. An index without a case gives black, which a caller cannot tell from a
// real black such as the window text.
COLORREF SystemColor(int index)
{
    switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case 0: return RGB(200, 200, 200);       // scroll bar
    case 1: return RGB(0, 0, 0);             // desktop
    case 2: return RGB(153, 180, 209);       // active caption
    case 3: return RGB(191, 205, 219);       // inactive caption
    case 4: return RGB(240, 240, 240);       // menu
    case 6: return RGB(100, 100, 100);       // window frame
    case 7: return RGB(0, 0, 0);             // menu text
    case 9: return RGB(0, 0, 0);             // caption text
    case 12: return RGB(171, 171, 171);      // app workspace
    case 13: return RGB(0, 120, 215);        // highlight
    case 14: return RGB(255, 255, 255);      // highlight text
    case 16: return RGB(160, 160, 160);      // button shadow
    case 17: return RGB(109, 109, 109);      // grey text
    case 18: return RGB(0, 0, 0);            // button text
    case 20: return RGB(255, 255, 255);      // button highlight
    default: return RGB(0, 0, 0);
    }
}

// Finds where drawing on a context lands. An early return hands back the target as constructed,
// without setting valid: for an unknown handle, a missing bitmap, a window without a surface, or a
// display context.
DrawTarget DcTarget(HDC dc)
{
    DrawTarget t;
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (d == nullptr) return t;
    if (d->dcKind == DcKind::Memory) {
        Bitmap* b = LookupGdi<Bitmap>(d->state.bitmap, GdiKind::Bitmap);
        if (b == nullptr) return t;
        // The surface is a description that points at the bitmap's own pixels, so drawing changes
        // the bitmap directly and the target must not outlive it.
        t.surface = b->surface;
        t.clip = RECT{0, 0, b->surface.width, b->surface.height};
    } else if (d->dcKind == DcKind::Window) {
        WindowSurfaces* surfaces = CurrentWindowSurfaces();
        WindowSurface window;
        if (surfaces == nullptr || !surfaces->Surface(d->window, window)) return t;
        Picture& p = *window.picture;
        t.surface.bits = reinterpret_cast<uint8_t*>(p.pixels.data());
        t.surface.width = p.width;
        t.surface.height = p.height;
        // Window pictures hold 4 bytes a pixel with no padding between rows: a width of 100 gives
        // a pitch of 400.
        t.surface.pitch = static_cast<long>(p.width) * 4;
        t.surface.bpp = 32;
        t.surface.topDown = true;
        t.origin = window.origin;
        t.clip = window.clip;
        t.picture = window.picture;
        t.display = window.display;
    } else {
        return t;  // the screen and display DCs draw nowhere
    }
    if (d->state.clipped) {
        // The clip region is in the context's coordinates and t.clip in those of the surface, so
        // the box is moved by the origin before the two are intersected. With the origin at (10,
        // 20), a box from (0, 0) to (50, 50) becomes (10, 20) to (60, 70).
        RECT box = d->state.clip.Bounds();
        OffsetRect(&box, t.origin.x, t.origin.y);
        t.clip = RectIntersect(t.clip, box);
    }
    t.valid = t.surface.bits != nullptr;
    return t;
}

void MarkDrawn(const DrawTarget& target, bool presentNow)
{
    // Only window targets carry a picture; drawing into a memory bitmap has nothing to present.
    if (target.picture == nullptr) return;
    target.picture->dirty = true;
    if (presentNow) PresentPicture(*target.picture, target.display);
}

} // namespace platform

// ---- Device contexts ------------------------------------------------------------------------

HDC CreateCompatibleDC(HDC dc)
{
    UserLock lock(UserMutex());
    // The given context only has to exist; its settings are not taken over, and null is accepted.
    if (dc != nullptr && LookupGdiObject(dc, GdiKind::Dc) == nullptr) return nullptr;
    return NewDc(DcKind::Memory, nullptr, 0);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void*)
{
    const std::vector<DisplayInfo> displays = KnownDisplays();
    int index = -1;
    // The device name decides, and the driver name is used only when no device is given.
    const std::u16string_view name = device != nullptr ? WideView(device) : WideView(driver);
    // The choice falls in this order: display 0 for the plain DISPLAY driver or an empty name,
    // then the display whose name matches without regard to case, then display 0 again for a
    // device itself called DISPLAY. Anything else fails.
    if ((driver != nullptr && EqualNoCase(WideView(driver), u"DISPLAY") && device == nullptr) || name.empty()) index = 0;
    for (size_t i = 0; i < displays.size() && index < 0; ++i)
        if (EqualNoCase(displays[i].name, name)) index = static_cast<int>(i);
    if (index < 0 && EqualNoCase(name, u"DISPLAY")) index = 0;
    if (index < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    UserLock lock(UserMutex());
    return NewDc(DcKind::Display, nullptr, index);
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const void* mode)
{
    const std::u16string d = driver != nullptr ? Cp932ToUtf16(driver) : u"";
    const std::u16string v = device != nullptr ? Cp932ToUtf16(device) : u"";
    // Null is passed on as null and not as an empty string, because CreateDCW turns to the driver
    // name only when the device is null.
    return CreateDCW(driver != nullptr ? d.c_str() : nullptr, device != nullptr ? v.c_str() : nullptr, nullptr, mode);
}

BOOL DeleteDC(HDC dc)
{
    UserLock lock(UserMutex());
    return DeleteDcObject(dc) ? TRUE : FALSE;
}

int SaveDC(HDC dc)
{
    UserLock lock(UserMutex());
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (d == nullptr) return 0;
    // The saved copy names the same objects as the current state, so each of them is counted once
    // more below. The return value is the new depth, 1 after the first save, and can be given to
    // RestoreDC.
    d->saved.push_back(d->state);
    for (HGDIOBJ o : {d->state.brush, d->state.pen, d->state.font, d->state.bitmap})
        if (GdiObject* object = LookupGdiObject(o)) ++object->selections;
    return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved)
{
    UserLock lock(UserMutex());
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (d == nullptr) return FALSE;
    const int count = static_cast<int>(d->saved.size());
    // A negative number counts back from the newest save: with three saved, -1 means level 3 and
    // -3 means level 1. Zero and levels outside the stack are refused before anything changes.
    const int level = saved < 0 ? count + saved + 1 : saved;
    if (level < 1 || level > count) return FALSE;
    Deselect(d->state);
    d->state = d->saved[static_cast<size_t>(level - 1)];
    // The restored level keeps the counts it got in SaveDC, so only the levels above it are
    // deselected. Restoring level 1 of 3 releases the current state and levels 3 and 2, makes
    // level 1 current and leaves the stack empty.
    for (int i = count - 1; i >= level; --i) Deselect(d->saved[static_cast<size_t>(i)]);
    d->saved.resize(static_cast<size_t>(level - 1));
    if (auto* b = LookupGdi<Bitmap>(d->state.bitmap, GdiKind::Bitmap)) b->selectedInto = dc;
    return TRUE;
}

BOOL GdiFlush()
{
    FlushWindowPictures();
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index)
{
    int display = 0;
    {
        // The lock covers only the lookup; the display index is copied out, so nothing below uses
        // a pointer into the table.
        UserLock lock(UserMutex());
        auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
        if (d == nullptr) return 0;
        display = DisplayOfDc(*d);
    }
    const std::vector<DisplayInfo> displays = KnownDisplays();
    if (displays.empty()) return 0;
    // The display list is read anew and may be shorter than when the context was made: index 3
    // with two displays left becomes 1.
    const DisplayInfo& info = displays[static_cast<size_t>(std::clamp<int>(display, 0, static_cast<int>(displays.size()) - 1))];
    const int width = info.bounds.right - info.bounds.left;
    const int height = info.bounds.bottom - info.bounds.top;
    switch (index) {
    case HORZRES:
    case DESKTOPHORZRES: return width;
    case VERTRES:
    case DESKTOPVERTRES: return height;
    case BITSPIXEL: return info.bits;
    case PLANES: return 1;
    case VREFRESH: return info.refresh;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    // Millimetres at 96 dots per inch: 25.4 / 96 is written as 254 / 960 to stay in integers, so
    // 1920 pixels give 508.
    case HORZSIZE: return width * 254 / 960;
    case VERTSIZE: return height * 254 / 960;
    case NUMCOLORS: return info.bits <= 8 ? 20 : -1;
    case SIZEPALETTE: return info.bits <= 8 ? 256 : 0;
    case NUMRESERVED: return 20;
    case COLORRES: return 24;
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    default: return 0;
    }
}

// ---- Objects --------------------------------------------------------------------------------

HGDIOBJ GetStockObject(int index)
{
    UserLock lock(UserMutex());
    MakeStockObjects();
    if (index < 0 || index >= 20) return nullptr;
    return g_stock[index];
}

// Puts an object into the slot of its kind and returns the handle that was there. The selection
// counts move along, one down for the old object and one up for the new. Both handles are looked
// up before anything changes, so an unknown one leaves the context as it was.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    UserLock lock(UserMutex());
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    GdiObject* o = LookupGdiObject(object);
    if (d == nullptr || o == nullptr) return nullptr;
    HGDIOBJ* slot = nullptr;
    switch (o->Kind()) {
    case GdiKind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        if (d->dcKind != DcKind::Memory) return nullptr;
        // A bitmap may be held by one context at a time. Stock bitmaps are exempt, since every new
        // memory context starts with the same one.
        if (b->selectedInto != nullptr && b->selectedInto != dc && !b->stock) return nullptr;
        if (auto* old = LookupGdi<Bitmap>(d->state.bitmap, GdiKind::Bitmap))
            if (old->selections <= 1) old->selectedInto = nullptr;
        b->selectedInto = b->stock ? nullptr : dc;
        slot = &d->state.bitmap;
        break;
    }
    case GdiKind::Brush: slot = &d->state.brush; break;
    case GdiKind::Pen: slot = &d->state.pen; break;
    case GdiKind::Font: slot = &d->state.font; break;
    case GdiKind::Region: {
        lock.unlock();
        // Regions take no slot and no selection count: the result is the kind of region returned
        // by SelectClipRgn, cast to a handle, and not an earlier object.
        const int kind = SelectClipRgn(dc, static_cast<HRGN>(object));
        return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(kind));
    }
    default:
        // Contexts and palettes end here, with HGDI_ERROR in place of the null that the other
        // failures return.
        return HGDI_ERROR;
    }
    HGDIOBJ previous = *slot;
    // Selecting the object that is already there must leave its count unchanged.
    if (previous == object) return previous;
    if (GdiObject* old = LookupGdiObject(previous))
        if (old->selections > 0) --old->selections;
    ++o->selections;
    *slot = object;
    return previous;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    UserLock lock(UserMutex());
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (d == nullptr) return nullptr;
    switch (type) {
    case OBJ_BITMAP: return d->state.bitmap;
    case OBJ_BRUSH: return d->state.brush;
    case OBJ_PEN: return d->state.pen;
    case OBJ_FONT: return d->state.font;
    // The state has no palette slot, so the answer is the stock palette for every context.
    case OBJ_PAL: return GetStockObject(DEFAULT_PALETTE);
    default: return nullptr;
    }
}

// The order of the tests matters: contexts are refused, since they go through DeleteDC; stock
// objects report success but stay; an object still selected, even only in a saved state, is
// refused.
BOOL DeleteObject(HGDIOBJ object)
{
    UserLock lock(UserMutex());
    GdiObject* o = LookupGdiObject(object);
    if (o == nullptr || o->Kind() == GdiKind::Dc) return FALSE;
    if (o->stock) return TRUE;
    if (o->selections > 0) return FALSE;
    return RemoveGdiObject(object) ? TRUE : FALSE;
}

DWORD GetObjectType(HGDIOBJ object)
{
    UserLock lock(UserMutex());
    GdiObject* o = LookupGdiObject(object);
    if (o == nullptr) return 0;
    switch (o->Kind()) {
    case GdiKind::Dc: return static_cast<DeviceContext*>(o)->dcKind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
    case GdiKind::Bitmap: return OBJ_BITMAP;
    case GdiKind::Brush: return OBJ_BRUSH;
    case GdiKind::Pen: return OBJ_PEN;
    case GdiKind::Font: return OBJ_FONT;
    case GdiKind::Region: return OBJ_REGION;
    case GdiKind::Palette: return OBJ_PAL;
    }
    return 0;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer)
{
    UserLock lock(UserMutex());
    GdiObject* o = LookupGdiObject(object);
    if (o == nullptr) return 0;
    return o->ObjectData(size, buffer, true);
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer)
{
    UserLock lock(UserMutex());
    GdiObject* o = LookupGdiObject(object);
    if (o == nullptr) return 0;
    return o->ObjectData(size, buffer, false);
}

// With no buffer it returns the size needed. A DIB section fills a DIBSECTION if the buffer has
// room for it and otherwise only the BITMAP part; a buffer smaller than BITMAP gets 0. The pixel
// address is given out for DIB sections only.
int Bitmap::ObjectData(int size, void* buffer, bool) const
{
    const int needed = dibSection ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
    if (buffer == nullptr) return needed;
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm{0, surface.width, surface.height, static_cast<LONG>(surface.pitch), 1, static_cast<WORD>(surface.bpp),
              dibSection ? surface.bits : nullptr};
    if (dibSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih = header;
        std::memcpy(ds.dsBitfields, surface.masks, sizeof ds.dsBitfields);
        std::memcpy(buffer, &ds, sizeof ds);
        return static_cast<int>(sizeof ds);
    }
    std::memcpy(buffer, &bm, sizeof bm);
    return static_cast<int>(sizeof bm);
}

int Brush::ObjectData(int size, void* buffer, bool) const
{
    if (buffer == nullptr) return static_cast<int>(sizeof(LOGBRUSH));
    if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
    const LOGBRUSH lb{hollow ? BS_NULL : BS_SOLID, color, 0};
    std::memcpy(buffer, &lb, sizeof lb);
    return static_cast<int>(sizeof lb);
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    UserLock lock(UserMutex());
    return static_cast<HBRUSH>(MakeBrush(color, false, false));
}

HBRUSH GetSysColorBrush(int index)
{
    // One brush is kept for each index and marked as stock, so a caller's DeleteObject does not
    // destroy it and later calls can return the same handle.
    static std::map<int, HGDIOBJ> brushes;
    UserLock lock(UserMutex());
    auto it = brushes.find(index);
    if (it != brushes.end()) return static_cast<HBRUSH>(it->second);
    HGDIOBJ brush = MakeBrush(SystemColor(index), false, true);
    brushes[index] = brush;
    return static_cast<HBRUSH>(brush);
}

DWORD GetSysColor(int index)
{
    return SystemColor(index);
}

namespace {

// The shared path of the getters and setters below: it finds the context under the lock and
// returns the value the field had before. With set false the value argument is ignored; a bad
// handle returns the failure value.
template <class T>
T SwapState(HDC dc, T DcState::*field, T value, T failure, bool set)
{
    UserLock lock(UserMutex());
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (d == nullptr) return failure;
    const T old = d->state.*field;
    if (set) d->state.*field = value;
    return old;
}

} // namespace

COLORREF SetTextColor(HDC dc, COLORREF color)
{
    return SwapState(dc, &DcState::textColor, color, CLR_INVALID, true);
}

COLORREF GetTextColor(HDC dc)
{
    return SwapState(dc, &DcState::textColor, COLORREF{0}, CLR_INVALID, false);
}

COLORREF SetBkColor(HDC dc, COLORREF color)
{
    return SwapState(dc, &DcState::backColor, color, CLR_INVALID, true);
}

COLORREF GetBkColor(HDC dc)
{
    return SwapState(dc, &DcState::backColor, COLORREF{0}, CLR_INVALID, false);
}

int SetBkMode(HDC dc, int mode)
{
    // An unknown mode is refused before the context is touched, with the same 0 that a bad handle
    // gives.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return SwapState(dc, &DcState::backMode, mode, 0, true);
}

int GetBkMode(HDC dc)
{
    return SwapState(dc, &DcState::backMode, 0, 0, false);
}

COLORREF SetDCBrushColor(HDC dc, COLORREF color)
{
    return SwapState(dc, &DcState::dcBrushColor, color, CLR_INVALID, true);
}

int SetStretchBltMode(HDC dc, int mode)
{
    if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return SwapState(dc, &DcState::stretchMode, mode, 0, true);
}

int GetStretchBltMode(HDC dc)
{
    return SwapState(dc, &DcState::stretchMode, 0, 0, false);
}

BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous)
{
    UserLock lock(UserMutex());
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (d == nullptr) return FALSE;
    if (previous != nullptr) *previous = d->state.brushOrigin;
    d->state.brushOrigin = POINT{x, y};
    return TRUE;
}

// ---- Bitmaps --------------------------------------------------------------------------------

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    // Cleared first, so that each failure below leaves the caller with null instead of an old
    // address.
    if (bits != nullptr) *bits = nullptr;
    UserLock lock(UserMutex());
    if (dc != nullptr && LookupGdiObject(dc, GdiKind::Dc) == nullptr) return nullptr;
    if (section != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    Surface layout;
    std::vector<RGBQUAD> palette;
    // With no pixel pointer passed, this reads only the layout and the palette. The size is
    // computed in 64 bits and limited to 1 GiB, so a huge width and height cannot overflow the
    // test.
    if (!SurfaceFromInfo(info, usage, nullptr, layout, palette) ||
        static_cast<long long>(layout.pitch) * layout.height > (1LL << 30)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = NewBitmap(layout.width, layout.height, layout.bpp, layout.topDown);
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memcpy(b->surface.masks, layout.masks, sizeof layout.masks);
    b->palette = palette;
    // Points at the bitmap's own copy of the palette; the local vector is gone when the function
    // returns.
    b->surface.palette = b->palette.empty() ? nullptr : b->palette.data();
    b->surface.paletteSize = static_cast<int>(b->palette.size());
    b->header = info->bmiHeader;
    // Only the BITMAPINFOHEADER part was copied, so the size is set to match it even if the
    // caller's header was a longer one.
    b->header.biSize = sizeof(BITMAPINFOHEADER);
    b->dibSection = true;
    // Taken before the move, which leaves b empty. The address stays good because the storage
    // itself does not move.
    void* pixels = b->surface.bits;
    HBITMAP handle = static_cast<HBITMAP>(InsertGdiObject(std::move(b)));
    if (bits != nullptr) *bits = pixels;
    return handle;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    UserLock lock(UserMutex());
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (d == nullptr) return nullptr;
    MakeStockObjects();
    // An empty size gives the shared 1 x 1 stock bitmap, which a later DeleteObject leaves alone.
    if (width <= 0 || height <= 0) return g_defaultBitmap;
    // The limit of 2^28 pixels is 1 GiB at 32 bits a pixel.
    if (static_cast<long long>(width) * height > (1LL << 28)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A memory DC with its 1 x 1 monochrome bitmap makes monochrome bitmaps, as on the platform.
    int bpp = 32;
    // Any selected depth other than 1 gives 32 bits, so a memory context holding an 8-bit DIB
    // section makes a 32-bit bitmap.
    if (d->dcKind == DcKind::Memory)
        if (auto* selected = LookupGdi<Bitmap>(d->state.bitmap, GdiKind::Bitmap)) bpp = selected->surface.bpp == 1 ? 1 : 32;
    auto b = NewBitmap(width, height, bpp, true);
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bpp == 1) {
        b->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
        b->surface.palette = b->palette.data();
        b->surface.paletteSize = 2;
    }
    return static_cast<HBITMAP>(InsertGdiObject(std::move(b)));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    if (width <= 0 || height <= 0 || planes != 1 ||
        (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 &&
         bitsPerPixel != 32) ||
        static_cast<long long>(width) * height > (1LL << 28)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    UserLock lock(UserMutex());
    auto b = NewBitmap(width, height, static_cast<int>(bitsPerPixel), true);
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bitsPerPixel <= 8) {
        b->palette.resize(size_t{1} << bitsPerPixel);
        for (size_t i = 0; i < b->palette.size(); ++i) {
            // Spreads an even grey ramp over the table: 0 and 255 at 1 bit, steps of 17 at 4 bits,
            // and the index itself at 8 bits.
            const BYTE v = static_cast<BYTE>(i * 255 / (b->palette.size() - 1));
            b->palette[i] = RGBQUAD{v, v, v, 0};
        }
        b->surface.palette = b->palette.data();
        b->surface.paletteSize = static_cast<int>(b->palette.size());
    }
    if (bits != nullptr) {
        // Rows of bitmap bits are padded to 2 bytes.
        const long source = ((static_cast<long>(width) * bitsPerPixel + 15) / 16) * 2;
        // The two sides can pad their rows differently, so rows are copied singly and by the
        // shorter length. Three pixels at 24 bits are 9 bytes, padded to 10 in the source.
        for (int y = 0; y < height; ++y)
            std::memcpy(b->surface.Row(y), static_cast<const uint8_t*>(bits) + y * source,
                        static_cast<size_t>(std::min(source, b->surface.pitch)));
    }
    return static_cast<HBITMAP>(InsertGdiObject(std::move(b)));
}

namespace {

// Copies colours to or from the DIB section selected in the context and returns how many were
// copied; other bitmaps give 0. The surface points at this same palette, so a change applies
// without a further step.
UINT ColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors, bool set)
{
    UserLock lock(UserMutex());
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (d == nullptr || colors == nullptr) return 0;
    auto* b = LookupGdi<Bitmap>(d->state.bitmap, GdiKind::Bitmap);
    if (b == nullptr || !b->dibSection || b->palette.empty() || start >= b->palette.size()) return 0;
    // Start is already known to lie inside the table, so the subtraction cannot wrap: start 10 and
    // count 20 in a table of 16 copies 6.
    const UINT n = std::min<UINT>(count, static_cast<UINT>(b->palette.size()) - start);
    if (set)
        std::copy_n(colors, n, b->palette.begin() + start);
    else
        std::copy_n(b->palette.begin() + start, n, colors);
    return n;
}

} // namespace

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors)
{
    // The cast only fits the shared signature; with set true the colours are read and not written.
    return ColorTable(dc, start, count, const_cast<RGBQUAD*>(colors), true);
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors)
{
    return ColorTable(dc, start, count, colors, false);
}

// ---- Test interface -------------------------------------------------------------------------

long PlatformTest::LiveGdiObjectCount()
{
    UserLock lock(UserMutex());
    long count = 0;
    for (auto& [key, object] : g_objects)
        if (!object->stock) ++count;
    return count;
}
