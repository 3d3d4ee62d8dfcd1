// The main window's region: cut from a bitmap's pixels that are not zero, built in one go from
// the runs of each row.
#include <algorithm>

#include "graphics/image/VqBaseImageLoad.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqWindow.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

// The most rectangles whose region data (header and rectangles) still counts its bytes in a DWORD.
constexpr uint32_t kMaxRegionRects = static_cast<uint32_t>((0xFFFFFFFFull - sizeof(RGNDATAHEADER)) / sizeof(RECT));

WINDOW_SETTINGS& Settings() { return g_Window.Settings; }
WINDOW_EXTRA_STATE& Extras() { return g_Window.Run.Extras; }

bool PixelSet(const uint8_t* pixel, int bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 1: return pixel[0] != 0;
    case 2: return (pixel[0] | pixel[1]) != 0;
    case 3: return (pixel[0] | pixel[1] | pixel[2]) != 0;
    default: return (pixel[0] | pixel[1] | pixel[2] | pixel[3]) != 0;
    }
}

// A growing list of rectangles behind a region-data header.
class RectList {
public:
    ~RectList()
    {
        if (data_ != nullptr) VQ_FREE(data_);
    }
    bool Add(LONG left, LONG top, LONG right, LONG bottom)
    {
        if (count_ == capacity_ && !Grow()) return false;
        Rects()[count_++] = RECT{left, top, right, bottom};
        return true;
    }
    HRGN Create(int width, int height)
    {
        if (count_ == 0) return CreateRectRgn(0, 0, 0, 0);
        auto* header = reinterpret_cast<RGNDATAHEADER*>(data_);
        header->dwSize = sizeof(RGNDATAHEADER);
        header->iType = RDH_RECTANGLES;
        header->nCount = count_;
        header->nRgnSize = count_ * sizeof(RECT);
        header->rcBound = RECT{0, 0, width, height};
        return ExtCreateRegion(nullptr, static_cast<DWORD>(sizeof(RGNDATAHEADER) + count_ * sizeof(RECT)),
                               reinterpret_cast<const RGNDATA*>(data_));
    }

private:
    RECT* Rects() { return reinterpret_cast<RECT*>(static_cast<uint8_t*>(data_) + sizeof(RGNDATAHEADER)); }
    bool Grow()
    {
        if (capacity_ == kMaxRegionRects) return false;
        const uint32_t capacity = capacity_ == 0 ? 256 : std::min<uint64_t>(uint64_t{capacity_} * 2, kMaxRegionRects);
        void* grown = VQ_REALLOC(data_, sizeof(RGNDATAHEADER) + static_cast<size_t>(capacity) * sizeof(RECT));
        if (grown == nullptr) return false;
        data_ = grown;
        capacity_ = capacity;
        return true;
    }
    void* data_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

// rowStep may be negative (a bottom-up bitmap read from its last row).
HRGN BuildRegion(int width, int height, const uint8_t* firstRow, ptrdiff_t rowStep, int bytesPerPixel)
{
    RectList rects;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = firstRow + rowStep * y;
        int x = 0;
        while (x < width) {
            while (x < width && !PixelSet(row + static_cast<ptrdiff_t>(x) * bytesPerPixel, bytesPerPixel)) ++x;
            if (x == width) break;
            const int start = x;
            while (x < width && PixelSet(row + static_cast<ptrdiff_t>(x) * bytesPerPixel, bytesPerPixel)) ++x;
            if (!rects.Add(start, y, x, y + 1)) return nullptr;
        }
    }
    return rects.Create(width, height);
}

// Gives the window the region (it owns it from then on) or keeps it for the window's creation.
void ReplaceRegion(HRGN region)
{
    WINDOW_EXTRA_SETTINGS& x = Settings().Extras;
    WINDOW_EXTRA_STATE& e = Extras();
    const HWND window = g_Window.Run.MainWindow;
    const bool hasWindow = window != nullptr && IsWindow(window);
    if (x.Region != nullptr && (e.RegionGiven == 0 || !hasWindow)) DeleteObject(x.Region);
    x.Region = region;
    e.RegionGiven = 0;
    if (hasWindow) {
        // Replacing the window's region deletes its old one.
        SetWindowRgn(window, region, TRUE);
        e.RegionGiven = region != nullptr ? 1 : 0;
    }
}

}  // namespace

HRGN Window_BuildRegionFromPixels(int width, int height, const void* pixels, int pitch, int bytesPerPixel)
{
    if (pixels == nullptr || bytesPerPixel < 1 || bytesPerPixel > 4) return nullptr;
    // Mend: rows closer together than a row's pixels would have the last row read past the
    // pixels' block (its pitch times the height).
    if (static_cast<int64_t>(pitch) < static_cast<int64_t>(width) * bytesPerPixel) return nullptr;
    return BuildRegion(width, height, static_cast<const uint8_t*>(pixels), pitch, bytesPerPixel);
}

int Window_SetRegionFromDib(HBITMAP dib)
{
    DIBSECTION section = {};
    if (dib == nullptr || GetObjectW(dib, sizeof section, &section) != sizeof section || section.dsBm.bmBits == nullptr)
        return -1;
    const BITMAP& bitmap = section.dsBm;
    const int bytesPerPixel = bitmap.bmBitsPixel / 8;
    const int height = bitmap.bmHeight < 0 ? -bitmap.bmHeight : bitmap.bmHeight;
    if (bytesPerPixel < 1 || bytesPerPixel > 4 || bitmap.bmWidthBytes < bitmap.bmWidth * bytesPerPixel) return -1;
    const auto* bits = static_cast<const uint8_t*>(bitmap.bmBits);
    // A bitmap whose header has a positive height keeps its rows bottom-up.
    const bool bottomUp = section.dsBmih.biHeight > 0;
    const ptrdiff_t step = bottomUp ? -static_cast<ptrdiff_t>(bitmap.bmWidthBytes) : bitmap.bmWidthBytes;
    const uint8_t* top =
        bottomUp && height > 0 ? bits + static_cast<ptrdiff_t>(bitmap.bmWidthBytes) * (height - 1) : bits;
    const HRGN region = BuildRegion(bitmap.bmWidth, height, top, step, bytesPerPixel);
    if (region == nullptr) return -1;
    ReplaceRegion(region);
    return 0;
}

int Window_SetRegionFromImageWide(const char16_t* fileName)
{
    if (fileName == nullptr) return Window_DeleteRegion();
    const HBITMAP dib = Window_LoadDibFile(fileName);
    if (dib == nullptr) return -1;
    const int result = Window_SetRegionFromDib(dib);
    DeleteObject(dib);
    return result;
}

int Window_SetRegionFromImage(const char* fileName)
{
    if (fileName == nullptr) return Window_DeleteRegion();
    char16_t stackName[WINDOW_STACK_NAME_UNITS];
    char16_t* name = Window_ConvertName(fileName, stackName);
    if (name == nullptr) return -1;
    const int result = Window_SetRegionFromImageWide(name);
    if (name != stackName) VQ_FREE(name);
    return result;
}

char16_t* Window_ConvertName(const char* name, char16_t* buffer)
{
    // A character of the char code takes at least one of its bytes and at most one UTF-16 unit.
    const size_t length = static_cast<size_t>(Char_NarrowStrLen(name));
    char16_t* wide = buffer;
    if (length + 16 > WINDOW_STACK_NAME_UNITS) {
        wide = static_cast<char16_t*>(VQ_ALLOC(length * 2 + 32));
        if (wide == nullptr) return nullptr;
    }
    wide[0] = 0;
    Char_ConvertString(name, Char_GetNarrowCode(), wide, TEXTCODE_UTF16LE);
    return wide;
}

HBITMAP Window_LoadDibFile(const char16_t* fileName)
{
    if (fileName == nullptr) return nullptr;
    IMAGE_LOAD_SETTINGS settings;
    BaseImage_SnapshotLoadSettings(&settings, 0);
    RASTER_IMAGE image{};
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    if (BaseImage_LoadCore(&settings, fileName, nullptr, 0, 0, 1, 0, &image, &info, &bits) != 0) return nullptr;
    const HBITMAP bitmap = CreateDIBGraph(info, bits, 0, nullptr);
    VQ_FREE(info);
    VQ_FREE(bits);
    return bitmap;
}

int Window_DeleteRegion()
{
    if (Settings().Extras.Region == nullptr) return 0;
    ReplaceRegion(nullptr);
    return 0;
}

}  // namespace ViRez
