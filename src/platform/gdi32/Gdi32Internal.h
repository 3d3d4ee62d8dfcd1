// GDI objects behind the HDC, HBITMAP, HBRUSH, HPEN, HFONT and HRGN values, and the pixel
// surfaces that drawing reads and writes. Other parts of the layer (fonts) add their own object
// kinds by deriving from GdiObject and draw through DcTarget. Everything here runs with
// UserMutex() held. The drawing side knows windows only through core/WindowSurface.h.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/PlatformRect.h"
#include "core/UserLock.h"
#include "core/WindowSurface.h"

namespace platform {

enum class GdiKind { Dc, Bitmap, Brush, Pen, Font, Region, Palette };

class GdiObject {
public:
    explicit GdiObject(GdiKind kind) : kind_(kind) {}
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    virtual ~GdiObject() = default;

    GdiKind Kind() const { return kind_; }
    // GetObjectW/A: writes at most size bytes (nothing when buffer is null) and returns the bytes
    // written or needed; 0 when the kind has no record.
    virtual int ObjectData(int size, void* buffer, bool wide) const
    {
        (void)size, (void)buffer, (void)wide;
        return 0;
    }

    bool stock = false;    // never deleted
    int selections = 0;    // DCs that have the object selected

private:
    GdiKind kind_;
};

// Puts a new object into the table and returns its handle (never reused).
HGDIOBJ InsertGdiObject(std::unique_ptr<GdiObject> object);
// The object of a handle when it is of that kind, else null with ERROR_INVALID_HANDLE.
GdiObject* LookupGdiObject(HGDIOBJ handle);
GdiObject* LookupGdiObject(HGDIOBJ handle, GdiKind kind);
template <class T>
T* LookupGdi(HGDIOBJ handle, GdiKind kind)
{
    return static_cast<T*>(LookupGdiObject(handle, kind));
}
bool RemoveGdiObject(HGDIOBJ handle);
// A region handle given up by its owner (a window): deleted even though it was never deselected.
bool DeleteRegionHandle(HRGN region);

// A pixel array in one of the DIB layouts. Rows are addressed top to bottom whatever the
// memory order.
struct Surface {
    uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    long pitch = 0;
    bool topDown = true;
    int bpp = 32;
    uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};  // 16 and 32 bits per pixel
    const RGBQUAD* palette = nullptr;              // 1, 4 and 8 bits per pixel
    int paletteSize = 0;

    uint8_t* Row(int y) const
    {
        return bits + static_cast<long>(topDown ? y : height - 1 - y) * pitch;
    }
};

// 0x00RRGGBB of a pixel, and the reverse.
uint32_t ReadPixel(const Surface& surface, const uint8_t* row, int x);
void WritePixel(const Surface& surface, uint8_t* row, int x, uint32_t rgb);
long DibPitch(int width, int bpp);

class Bitmap : public GdiObject {
public:
    Bitmap() : GdiObject(GdiKind::Bitmap) {}
    int ObjectData(int size, void* buffer, bool wide) const override;

    std::unique_ptr<uint8_t[]> storage;
    std::vector<RGBQUAD> palette;
    Surface surface;
    BITMAPINFOHEADER header{};  // as made (negative height: top-down)
    bool dibSection = false;
    HDC selectedInto = nullptr;
};

class Brush : public GdiObject {
public:
    Brush() : GdiObject(GdiKind::Brush) {}
    int ObjectData(int size, void* buffer, bool wide) const override;

    COLORREF color = 0;
    bool hollow = false;
    bool dcBrush = false;  // DC_BRUSH: the DC's brush colour
};

class Pen : public GdiObject {
public:
    Pen() : GdiObject(GdiKind::Pen) {}
    COLORREF color = 0;
    bool hollow = false;
};

// Fonts proper come from the font side of the layer; the stock fonts only need to exist.
class StockFont : public GdiObject {
public:
    explicit StockFont(int index) : GdiObject(GdiKind::Font), index(index) {}
    int index;
};

class Palette : public GdiObject {
public:
    Palette() : GdiObject(GdiKind::Palette) {}
};

// A set of pixels as bands of rows, each band a sorted list of disjoint [left, right) spans.
struct RegionData {
    struct Band {
        LONG top;
        LONG bottom;
        std::vector<std::pair<LONG, LONG>> spans;
    };
    std::vector<Band> bands;

    static RegionData FromRect(const RECT& rect);
    static RegionData Combine(const RegionData& a, const RegionData& b, int mode);
    RECT Bounds() const;
    int Kind() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
    bool Contains(LONG x, LONG y) const;
    void Offset(LONG dx, LONG dy);
    bool operator==(const RegionData& other) const;
};

class Region : public GdiObject {
public:
    Region() : GdiObject(GdiKind::Region) {}
    RegionData data;
};

enum class DcKind { Window, Memory, Display, Screen };

struct DcState {
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ font = nullptr;
    COLORREF textColor = 0;
    COLORREF backColor = 0xFFFFFF;
    COLORREF dcBrushColor = 0xFFFFFF;
    int backMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    POINT brushOrigin{0, 0};
    bool clipped = false;
    RegionData clip;
};

class DeviceContext : public GdiObject {
public:
    DeviceContext() : GdiObject(GdiKind::Dc) {}
    DcKind dcKind = DcKind::Memory;
    HWND window = nullptr;
    int display = 0;
    bool paint = false;  // made by BeginPaint
    DcState state;
    std::vector<DcState> saved;
};

// Where a DC's drawing goes: a surface, the rectangle of it that may be written, and the offset
// of the DC's (0, 0) in it.
struct DrawTarget {
    Surface surface;
    RECT clip{};
    POINT origin{0, 0};
    Picture* picture = nullptr;     // a window's picture
    SDL_Window* display = nullptr;  // where that picture is shown
    bool valid = false;
};
DrawTarget DcTarget(HDC dc);
// A new DC (window: the window whose picture it draws into; display: the display's index).
HDC NewDc(DcKind kind, HWND window, int display);
// Deletes a DC and deselects its objects; a window's DC presents the thread's drawn pictures.
bool DeleteDcObject(HDC dc);
// After drawing into a window's picture.
void MarkDrawn(const DrawTarget& target, bool presentNow);

// Copies (and stretches by nearest pixel, mirrors) a source rectangle into a destination
// rectangle of a target; sizes are positive here, mirroring is explicit. Source pixels outside
// the source surface are left out.
void BlitSurface(const DrawTarget& target, int dx, int dy, int dw, int dh, bool mirrorX, bool mirrorY, const Surface& source,
                 int sx, int sy, int sw, int sh, DWORD rop);
void FillTarget(const DrawTarget& target, const RECT& rect, uint32_t rgb, DWORD rop);
// A DIB described by BITMAPINFO: false for a header the layer cannot draw.
bool SurfaceFromInfo(const BITMAPINFO* info, UINT usage, const void* bits, Surface& surface, std::vector<RGBQUAD>& palette);
// The default palette (DIB_PAL_COLORS indexes).
RGBQUAD DefaultPaletteEntry(WORD index);
COLORREF SystemColor(int index);

} // namespace platform
