// GDI drawing: reading and writing pixels of every DIB layout, the DIB blits that put the
// software screen on a window (SetDIBitsToDevice, StretchDIBits), DC-to-DC blits and fills.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

#include "gdi32/Gdi32Internal.h"

using namespace platform;

namespace {

// One color component of a pixel format: its bit mask, the position of its lowest bit and the
// number of bits it holds. The count comes from popcount, so the arithmetic in Expand and Narrow
// fits masks whose bits are contiguous.
struct Channel {
    uint32_t mask;
    int shift;
    int width;
};

Channel ChannelOf(uint32_t mask)
{
    // countr_zero(0) is 32, and shifting a 32-bit value by that much is undefined. An absent
    // channel therefore gets width 0, which Expand and Narrow test before they shift.
    if (mask == 0) return Channel{0, 0, 0};
    return Channel{mask, std::countr_zero(mask), std::popcount(mask)};
}

// Extracts one channel and scales it to 0..255 so that the channel's maximum becomes exactly 255:
// in a 5-bit channel 31 gives 255 and 16 gives 16 * 255 / 31 = 131. Channels wider than 8 bits
// lose their low bits instead.
uint32_t Expand(uint32_t pixel, const Channel& c)
{
    if (c.width == 0) return 0;
    const uint32_t value = (pixel & c.mask) >> c.shift;
    if (c.width >= 8) return value >> (c.width - 8);
    return value * 255u / ((1u << c.width) - 1u);
}

// The reverse of Expand, by truncation: 131 in a 5-bit channel becomes 131 >> 3 = 16, the value
// Expand started from. The final mask keeps stray bits out of neighboring channels.
uint32_t Narrow(uint32_t value8, const Channel& c)
{
    if (c.width == 0) return 0;
    const uint32_t value = c.width >= 8 ? value8 << (c.width - 8) : value8 >> (8 - c.width);
    return (value << c.shift) & c.mask;
}

// Linear search for the palette entry with the smallest squared RGB distance. The strict
// comparison keeps the lowest index on a tie, and an empty palette yields 0. This runs for each
// pixel written to a palette surface, so it dominates the cost of such blits.
uint32_t NearestIndex(const Surface& s, uint32_t rgb)
{
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    uint32_t best = 0;
    // Larger than any possible distance, which is at most 3 * 255 * 255 = 195075, so the first
    // entry is always accepted.
    int bestDistance = 1 << 30;
    // An index must fit the pixel as well as the palette: a 4-bit surface with a larger palette
    // may use only its first 16 entries.
    const int limit = std::min(s.paletteSize, 1 << s.bpp);
    for (int i = 0; i < limit; ++i) {
        const RGBQUAD& q = s.palette[i];
        const int d = (q.rgbRed - r) * (q.rgbRed - r) + (q.rgbGreen - g) * (q.rgbGreen - g) + (q.rgbBlue - b) * (q.rgbBlue - b);
        if (d < bestDistance) bestDistance = d, best = static_cast<uint32_t>(i);
        if (d == 0) break;
    }
    return best;
}

// True when a 32-bit pixel already has the 0x00RRGGBB layout that this code uses for colors, apart
// from its top byte. The fast paths in BlitSurface and FillTarget rest on this test, since they
// store such values without conversion.
bool StandardXrgb(const Surface& s)
{
    return s.bpp == 32 && s.masks[0] == 0xFF0000 && s.masks[1] == 0xFF00 && s.masks[2] == 0xFF;
}

// Combines two 0x00RRGGBB colors. On palette surfaces the operation thus works on the colors, not
// on the indexes, and WritePixel then looks for the nearest entry. The complements are masked to
// keep the top byte zero.
uint32_t ApplyRop(uint32_t destination, uint32_t source, DWORD rop)
{
    switch (rop) {
    case SRCPAINT: return destination | source;
    case SRCAND: return destination & source;
    case SRCINVERT: return destination ^ source;
    case NOTSRCCOPY: return ~source & 0xFFFFFF;
    case DSTINVERT: return ~destination & 0xFFFFFF;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFF;
    default: return source;  // SRCCOPY, PATCOPY with the source being the brush
    }
}

// 16-bit pixels to 0x00RRGGBB by table: one table per set of masks, made once.
const uint32_t* Table16(const uint32_t masks[3])
{
    struct Entry {
        uint32_t masks[3];
        // Held by pointer so that the table stays at the same address when the vector grows.
        // Entries are never removed, so callers may go on using the returned pointer after the
        // lock is released.
        std::unique_ptr<uint32_t[]> table;
    };
    static std::mutex mutex;
    static std::vector<Entry> tables;
    std::lock_guard<std::mutex> lock(mutex);
    for (const Entry& e : tables)
        if (std::equal(masks, masks + 3, e.masks)) return e.table.get();
    // A 16-bit pixel has 65536 possible values, so each distinct set of masks costs 256 KB for the
    // life of the process.
    Entry e{{masks[0], masks[1], masks[2]}, std::make_unique<uint32_t[]>(65536)};
    const Channel r = ChannelOf(masks[0]), g = ChannelOf(masks[1]), b = ChannelOf(masks[2]);
    for (uint32_t p = 0; p < 65536; ++p) e.table[p] = (Expand(p, r) << 16) | (Expand(p, g) << 8) | Expand(p, b);
    tables.push_back(std::move(e));
    return tables.back().table.get();
}

// A destination row of standard 32-bit pixels from any source row, SRCCOPY: per source layout
// one loop without per-pixel decisions.
void CopyRowTo32(const Surface& source, const uint8_t* srcRow, uint32_t* dst, const std::vector<int>& columns, int x0,
                 const uint32_t* lookup)
{
    // Element i of columns names the source column for destination pixel x0 + i. A column outside
    // the source leaves its destination pixel untouched. The lookup pointer must be set for 16-bit
    // and 8-bit sources and is not read for the others.
    const int count = static_cast<int>(columns.size());
    const int width = source.width;
    switch (source.bpp) {
    case 16: {
        const uint16_t* s16 = reinterpret_cast<const uint16_t*>(srcRow);
        for (int i = 0; i < count; ++i) {
            const int c = columns[static_cast<size_t>(i)];
            if (c >= 0 && c < width) dst[x0 + i] = lookup[s16[c]];
        }
        return;
    }
    case 8:
        for (int i = 0; i < count; ++i) {
            const int c = columns[static_cast<size_t>(i)];
            if (c >= 0 && c < width) dst[x0 + i] = lookup[srcRow[c]];
        }
        return;
    case 24:
        for (int i = 0; i < count; ++i) {
            const int c = columns[static_cast<size_t>(i)];
            if (c >= 0 && c < width)
                dst[x0 + i] = uint32_t(srcRow[c * 3]) | (uint32_t(srcRow[c * 3 + 1]) << 8) | (uint32_t(srcRow[c * 3 + 2]) << 16);
        }
        return;
    // Reached by 1-bit and 4-bit sources and by 32-bit sources with other masks; BlitSurface
    // handles standard 32-bit rows before it gets here.
    default:
        for (int i = 0; i < count; ++i) {
            const int c = columns[static_cast<size_t>(i)];
            if (c >= 0 && c < width) dst[x0 + i] = ReadPixel(source, srcRow, c);
        }
        return;
    }
}

// A range along one axis, with the direction moved out of the sign of the size. Blits compare the
// mirror flags of source and destination, so two negative sizes cancel out.
struct Extent {
    int start;
    int size;
    bool mirror;
};

// A GDI extent with a negative size covers start + size + 1 .. start, mirrored.
Extent Normalize(int start, int size)
{
    // For example, start 10 with size -4 becomes start 7 with size 4, which covers 7, 8, 9 and 10.
    if (size < 0) return Extent{start + size + 1, -size, true};
    return Extent{start, size, false};
}

} // namespace

namespace platform {

// Bytes per row, rounded up to a multiple of four as DIB rows require. Three 24-bit pixels take 9
// bytes, and (72 + 31) / 32 * 4 gives 12.
long DibPitch(int width, int bpp)
{
    return ((static_cast<long>(width) * bpp + 31) / 32) * 4;
}

// Returns the pixel as 0x00RRGGBB whatever the layout. Nothing checks x against the width here;
// callers must have clipped it already.
uint32_t ReadPixel(const Surface& s, const uint8_t* row, int x)
{
    switch (s.bpp) {
    case 32: {
        uint32_t p;
        // Copied with memcpy because the row pointer carries no alignment guarantee for a 32-bit
        // load.
        std::memcpy(&p, row + x * 4, 4);
        if (StandardXrgb(s)) return p & 0xFFFFFF;
        return (Expand(p, ChannelOf(s.masks[0])) << 16) | (Expand(p, ChannelOf(s.masks[1])) << 8) |
               Expand(p, ChannelOf(s.masks[2]));
    }
    case 24: return (uint32_t(row[x * 3 + 2]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) | row[x * 3];
    case 16: {
        uint16_t p;
        std::memcpy(&p, row + x * 2, 2);
        return (Expand(p, ChannelOf(s.masks[0])) << 16) | (Expand(p, ChannelOf(s.masks[1])) << 8) |
               Expand(p, ChannelOf(s.masks[2]));
    }
    default: {
        uint32_t index;
        if (s.bpp == 8)
            index = row[x];
        else if (s.bpp == 4)
            index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
        else
            index = (row[x / 8] >> (7 - (x & 7))) & 1;
        // Pixel data may hold indexes past a short palette; those read as black instead of running
        // off the end of the table.
        if (s.palette == nullptr || static_cast<int>(index) >= s.paletteSize) return 0;
        const RGBQUAD& q = s.palette[index];
        return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
    }
    }
}

// Stores a 0x00RRGGBB color in the surface's own layout, so the result may differ from the color
// passed in: narrow channels are truncated and palette surfaces take the nearest entry. As with
// ReadPixel, x must already lie within the row.
void WritePixel(const Surface& s, uint8_t* row, int x, uint32_t rgb)
{
    switch (s.bpp) {
    case 32: {
        uint32_t p;
        if (StandardXrgb(s)) {
            p = rgb & 0xFFFFFF;
        } else {
            p = Narrow((rgb >> 16) & 0xFF, ChannelOf(s.masks[0])) | Narrow((rgb >> 8) & 0xFF, ChannelOf(s.masks[1])) |
                Narrow(rgb & 0xFF, ChannelOf(s.masks[2]));
        }
        std::memcpy(row + x * 4, &p, 4);
        break;
    }
    case 24:
        row[x * 3] = static_cast<uint8_t>(rgb);
        row[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(rgb >> 16);
        break;
    case 16: {
        const uint16_t p = static_cast<uint16_t>(Narrow((rgb >> 16) & 0xFF, ChannelOf(s.masks[0])) |
                                                 Narrow((rgb >> 8) & 0xFF, ChannelOf(s.masks[1])) |
                                                 Narrow(rgb & 0xFF, ChannelOf(s.masks[2])));
        std::memcpy(row + x * 2, &p, 2);
        break;
    }
    default: {
        const uint32_t index = NearestIndex(s, rgb);
        if (s.bpp == 8) {
            row[x] = static_cast<uint8_t>(index);
        } else if (s.bpp == 4) {
            // Two pixels share this byte, so the neighbor's four bits are masked out and kept
            // while this pixel's are replaced. The 1-bit case below does the same with eight
            // pixels per byte.
            const int shift = (x & 1) ? 0 : 4;
            row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(0xF << shift)) | (index << shift));
        } else {
            const int shift = 7 - (x & 7);
            row[x / 8] = static_cast<uint8_t>((row[x / 8] & ~(1 << shift)) | ((index & 1) << shift));
        }
        break;
    }
    }
}

// Describes a caller's DIB as a Surface without copying its pixels. The surface points into the
// palette vector, so that vector must outlive the surface and must not be resized meanwhile. The
// bits pointer is stored unchecked; callers that need pixels test it themselves.
bool SurfaceFromInfo(const BITMAPINFO* info, UINT usage, const void* bits, Surface& surface, std::vector<RGBQUAD>& palette)
{
    if (info == nullptr) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // The size limits also protect later arithmetic: with the height at -65536 or above, negating
    // it for a top-down image cannot overflow.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 4096 || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biWidth > 65536 || h.biHeight > 65536 || h.biHeight < -65536)
        return false;
    const int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32))) return false;
    surface = Surface{};
    // The const is cast away only because Surface serves both as source and as destination. A
    // surface made here from const input must only be read.
    surface.bits = static_cast<uint8_t*>(const_cast<void*>(bits));
    surface.width = h.biWidth;
    surface.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    surface.topDown = h.biHeight < 0;
    surface.bpp = bpp;
    surface.pitch = DibPitch(surface.width, bpp);
    const uint8_t* afterHeader = reinterpret_cast<const uint8_t*>(info) + h.biSize;
    // The default layout for 16-bit pixels without explicit masks is five bits per channel;
    // BI_BITFIELDS overwrites it below.
    if (bpp == 16) {
        surface.masks[0] = 0x7C00, surface.masks[1] = 0x3E0, surface.masks[2] = 0x1F;
    }
    if (h.biCompression == BI_BITFIELDS) {
        // The masks follow a plain header; larger headers hold them inside.
        const uint8_t* masks = h.biSize >= 52 ? reinterpret_cast<const uint8_t*>(info) + 40 : afterHeader;
        std::memcpy(surface.masks, masks, sizeof surface.masks);
        if (surface.masks[0] == 0 && surface.masks[1] == 0 && surface.masks[2] == 0) return false;
    }
    palette.clear();
    if (bpp <= 8) {
        // A zero or oversized color count means a full table. For 8 bits, a biClrUsed of 16 gives
        // 16 entries, while 0 or 300 gives 256.
        const int entries = h.biClrUsed != 0 && h.biClrUsed <= (1u << bpp) ? static_cast<int>(h.biClrUsed) : 1 << bpp;
        palette.resize(static_cast<size_t>(entries));
        // With DIB_PAL_COLORS the table holds 16-bit indexes instead of RGBQUAD colors, so each
        // one is translated to a color here.
        if (usage == DIB_PAL_COLORS) {
            const WORD* indexes = reinterpret_cast<const WORD*>(afterHeader);
            for (int i = 0; i < entries; ++i) palette[static_cast<size_t>(i)] = DefaultPaletteEntry(indexes[i]);
        } else {
            std::memcpy(palette.data(), afterHeader, static_cast<size_t>(entries) * sizeof(RGBQUAD));
        }
        surface.palette = palette.data();
        surface.paletteSize = entries;
    }
    return true;
}

// The common path of the blits: it clips, maps each destination pixel back to a source pixel and
// picks the quickest loop the two formats allow. Sizes must be positive, since callers express
// mirroring through the flags. Source rows count from the top of the image, and source pixels
// outside the surface leave the destination unchanged.
void BlitSurface(const DrawTarget& target, int dx, int dy, int dw, int dh, bool mirrorX, bool mirrorY, const Surface& source,
                 int sx, int sy, int sw, int sh, DWORD rop)
{
    if (!target.valid || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || source.bits == nullptr) return;
    const Surface& d = target.surface;
    // From here on dx and dy are surface coordinates, the same space as the clip rectangle.
    dx += target.origin.x;
    dy += target.origin.y;
    // Destination columns and their source columns, clipped on both sides.
    const int x0 = std::max<int>(dx, target.clip.left), x1 = std::min<int>(dx + dw, target.clip.right);
    const int y0 = std::max<int>(dy, target.clip.top), y1 = std::min<int>(dy + dh, target.clip.bottom);
    if (x0 >= x1 || y0 >= y1) return;
    // The horizontal mapping is the same for every row, so its divisions are done once per column
    // here instead of once per pixel.
    std::vector<int> columns(static_cast<size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x) {
        // Measured from the unclipped left edge, so clipping does not shift the image. Stretching
        // 2 source pixels to 4 gives columns 0, 0, 1, 1, and mirrored 1, 1, 0, 0.
        const long i = x - dx;
        const long step = mirrorX ? dw - 1 - i : i;
        columns[static_cast<size_t>(x - x0)] = sx + static_cast<int>(step * sw / dw);
    }
    const bool fast = rop == SRCCOPY && source.bpp == 32 && StandardXrgb(source) && d.bpp == 32 && StandardXrgb(d);
    const bool toXrgb = rop == SRCCOPY && d.bpp == 32 && StandardXrgb(d);
    // Lookup tables for 16-bit and 8-bit sources.
    const uint32_t* lookup = nullptr;
    uint32_t palette[256] = {};
    if (toXrgb && source.bpp == 16) lookup = Table16(source.masks);
    if (toXrgb && source.bpp == 8) {
        // All 256 entries are filled, even for a short palette, because the row loop indexes the
        // table with raw pixel bytes. ReadPixel supplies black for the entries beyond the palette.
        for (int i = 0; i < 256; ++i) {
            const uint8_t index = static_cast<uint8_t>(i);
            palette[i] = ReadPixel(source, &index, 0);
        }
        lookup = palette;
    }
    for (int y = y0; y < y1; ++y) {
        const long j = y - dy;
        const int srcY = sy + static_cast<int>((mirrorY ? dh - 1 - j : j) * sh / dh);
        if (srcY < 0 || srcY >= source.height) continue;
        const uint8_t* srcRow = source.Row(srcY);
        uint8_t* dstRow = d.Row(y);
        if (fast) {
            const uint32_t* s32 = reinterpret_cast<const uint32_t*>(srcRow);
            uint32_t* d32 = reinterpret_cast<uint32_t*>(dstRow);
            // Unscaled and unmirrored columns rise by one each, so checking the first and the last
            // proves that the whole run lies inside the source.
            if (!mirrorX && sw == dw && columns.front() >= 0 && columns.back() < source.width) {
                std::memcpy(d32 + x0, s32 + columns.front(), columns.size() * 4);
                continue;
            }
            for (int x = x0; x < x1; ++x) {
                const int c = columns[static_cast<size_t>(x - x0)];
                if (c >= 0 && c < source.width) d32[x] = s32[c];
            }
            continue;
        }
        if (toXrgb) {
            CopyRowTo32(source, srcRow, reinterpret_cast<uint32_t*>(dstRow), columns, x0, lookup);
            continue;
        }
        // The general loop, for raster operations other than SRCCOPY and for destinations that are
        // not standard 32-bit. A plain copy skips reading the destination, as its old value has no
        // effect.
        for (int x = x0; x < x1; ++x) {
            const int c = columns[static_cast<size_t>(x - x0)];
            if (c < 0 || c >= source.width) continue;
            const uint32_t s = ReadPixel(source, srcRow, c);
            const uint32_t value = rop == SRCCOPY ? s : ApplyRop(ReadPixel(d, dstRow, x), s, rop);
            WritePixel(d, dstRow, x, value);
        }
    }
}

// Fills a half-open rectangle given in the DC's coordinates: right and bottom are excluded. The
// color is 0x00RRGGBB, not a COLORREF.
void FillTarget(const DrawTarget& target, const RECT& rect, uint32_t rgb, DWORD rop)
{
    if (!target.valid) return;
    RECT r = rect;
    OffsetRect(&r, target.origin.x, target.origin.y);
    r = RectIntersect(r, target.clip);
    if (RectEmpty(r)) return;
    const Surface& d = target.surface;
    for (LONG y = r.top; y < r.bottom; ++y) {
        uint8_t* row = d.Row(y);
        // Only a plain PATCOPY can ignore the old pixels and write whole runs; other operations
        // must read each pixel first.
        if (rop == PATCOPY && StandardXrgb(d)) {
            std::fill_n(reinterpret_cast<uint32_t*>(row) + r.left, r.right - r.left, rgb & 0xFFFFFF);
            continue;
        }
        for (LONG x = r.left; x < r.right; ++x)
            WritePixel(d, row, x, rop == PATCOPY ? rgb : ApplyRop(ReadPixel(d, row, x), rgb, rop));
    }
}

} // namespace platform

// ---- DIB blits ------------------------------------------------------------------------------

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    UserLock lock(UserMutex());
    Surface whole;
    std::vector<RGBQUAD> palette;
    if (bits == nullptr || !SurfaceFromInfo(info, usage, bits, whole, palette) || width > 65536 || height > 65536) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DrawTarget target = DcTarget(dc);
    // An unknown DC fails. A DC that exists without a valid target goes on: BlitSurface draws
    // nothing and the call still reports its scan lines.
    if (!target.valid && LookupGdiObject(dc, GdiKind::Dc) == nullptr) return 0;
    const long total = whole.height;
    // Checked before the subtraction below, which would wrap around if startScan exceeded the
    // image height.
    if (startScan >= static_cast<UINT>(total) || lines == 0) return 0;
    lines = std::min<UINT>(lines, static_cast<UINT>(total - startScan));
    // The given scan lines as a surface of their own, in the DIB's row order.
    Surface band = whole;
    // The bits pointer refers to scan line startScan, not to the start of the whole image, so rows
    // must be counted within the band alone.
    band.height = static_cast<int>(lines);
    // Source rectangle rows, top-down in the whole image.
    const long top = whole.topDown ? ySrc : total - ySrc - static_cast<long>(height);
    // Take a bottom-up image of 100 rows, drawn whole with startScan 0 and 10 lines. The band is
    // image rows 90 to 99, so first is 90 and last is 100, and the band lands 90 rows below yDest,
    // starting at its own row 0.
    const long bandTop = whole.topDown ? static_cast<long>(startScan) : total - startScan - lines;
    const long first = std::max<long>(0, bandTop - top);
    const long last = std::min<long>(static_cast<long>(height), bandTop + static_cast<long>(lines) - top);
    if (first >= last) return 0;
    BlitSurface(target, xDest, yDest + static_cast<int>(first), static_cast<int>(width), static_cast<int>(last - first), false,
                false, band, xSrc, static_cast<int>(top + first - bandTop), static_cast<int>(width),
                static_cast<int>(last - first), SRCCOPY);
    // Counts the scan lines that fall in the source rectangle, including those that clipping kept
    // off the target.
    const int drawn = static_cast<int>(last - first);
    MarkDrawn(target, true);
    return drawn;
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    UserLock lock(UserMutex());
    Surface source;
    std::vector<RGBQUAD> palette;
    if (bits == nullptr || !SurfaceFromInfo(info, usage, bits, source, palette)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // Invalid bits or header return GDI_ERROR here, whereas an unknown DC or an empty extent
        // below returns 0.
        return static_cast<int>(GDI_ERROR);
    }
    DrawTarget target = DcTarget(dc);
    if (!target.valid && LookupGdiObject(dc, GdiKind::Dc) == nullptr) return 0;
    const Extent dx = Normalize(xDest, destWidth), dy = Normalize(yDest, destHeight);
    const Extent sx = Normalize(xSrc, srcWidth), sy = Normalize(ySrc, srcHeight);
    if (dx.size == 0 || dy.size == 0 || sx.size == 0 || sy.size == 0) return 0;
    // Bottom-up DIBs count the source rectangle from the bottom row.
    const int srcTop = source.topDown ? sy.start : source.height - sy.start - sy.size;
    BlitSurface(target, dx.start, dy.start, dx.size, dy.size, dx.mirror != sx.mirror, dy.mirror != sy.mirror, source,
                sx.start, srcTop, sx.size, sy.size, rop);
    MarkDrawn(target, true);
    // The result is the number of source rows, not of destination rows, so it does not depend on
    // the stretch.
    return sy.size;
}

namespace {

BOOL StretchBetween(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, DWORD rop)
{
    UserLock lock(UserMutex());
    DrawTarget target = DcTarget(dest);
    if (!target.valid && LookupGdiObject(dest, GdiKind::Dc) == nullptr) return FALSE;
    // These operations take nothing from a source DC, so they are diverted before the source
    // handle is looked at, and it may be null. The lock is released first because PatBlt takes the
    // same mutex itself.
    if (rop == BLACKNESS || rop == WHITENESS || rop == DSTINVERT || rop == PATCOPY) {
        lock.unlock();
        return PatBlt(dest, x, y, width, height, rop);
    }
    DrawTarget from = DcTarget(source);
    // A source DC that exists but has no pixels counts as success with nothing drawn; only an
    // unknown handle fails.
    if (!from.valid) return LookupGdiObject(source, GdiKind::Dc) != nullptr ? TRUE : FALSE;
    const Extent dx = Normalize(x, width), dy = Normalize(y, height);
    const Extent sx = Normalize(xSrc, srcWidth), sy = Normalize(ySrc, srcHeight);
    // The source DC's own origin and visible part apply.
    Surface visible = from.surface;
    BlitSurface(target, dx.start, dy.start, dx.size, dy.size, dx.mirror != sx.mirror, dy.mirror != sy.mirror, visible,
                sx.start + from.origin.x, sy.start + from.origin.y, sx.size, sy.size, rop);
    MarkDrawn(target, false);
    return TRUE;
}

// Resolves a brush to 0x00RRGGBB, swapping red and blue from the COLORREF order. The hollow flag
// is set both for brushes that paint nothing and for unknown handles, so a caller that must tell
// them apart has to look the handle up again.
uint32_t BrushColor(HDC dc, HBRUSH brush, bool& hollow)
{
    hollow = false;
    const uintptr_t value = reinterpret_cast<uintptr_t>(brush);
    // Small handle values are not objects but a system color index plus one, as FillRect allows: 6
    // selects index 5. The offset leaves 0 free to mean no brush.
    if (value > 0 && value <= 31) {
        const COLORREF c = SystemColor(static_cast<int>(value - 1));
        return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
    Brush* b = LookupGdi<Brush>(brush, GdiKind::Brush);
    if (b == nullptr || b->hollow) {
        hollow = true;
        return 0;
    }
    COLORREF c = b->color;
    // This brush has no fixed color: it takes the one currently set in the DC, so the same handle
    // can paint differently from one DC to the next.
    if (b->dcBrush) {
        if (auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc)) c = d->state.dcBrushColor;
    }
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

} // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, DWORD rop)
{
    return StretchBetween(dest, x, y, width, height, source, xSrc, ySrc, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, int srcWidth, int srcHeight,
                DWORD rop)
{
    return StretchBetween(dest, x, y, width, height, source, xSrc, ySrc, srcWidth, srcHeight, rop);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    UserLock lock(UserMutex());
    auto* d = LookupGdi<DeviceContext>(dc, GdiKind::Dc);
    if (d == nullptr) return FALSE;
    DrawTarget target = DcTarget(dc);
    const Extent ex = Normalize(x, width), ey = Normalize(y, height);
    bool hollow = false;
    uint32_t color = 0;
    // Only PATCOPY needs the selected brush. For BLACKNESS, WHITENESS and DSTINVERT the color
    // stays 0, since ApplyRop does not use it.
    if (rop == PATCOPY) {
        color = BrushColor(dc, static_cast<HBRUSH>(d->state.brush), hollow);
        if (hollow) return TRUE;
    }
    FillTarget(target, RECT{ex.start, ey.start, ex.start + ex.size, ey.start + ey.size}, color, rop);
    MarkDrawn(target, false);
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    if (rect == nullptr) return 0;
    UserLock lock(UserMutex());
    if (LookupGdiObject(dc, GdiKind::Dc) == nullptr) return 0;
    bool hollow = false;
    const uint32_t color = BrushColor(dc, brush, hollow);
    // A hollow brush is a successful fill that paints nothing, while a null or unknown handle is a
    // failure; the second lookup separates the two.
    if (hollow) return reinterpret_cast<uintptr_t>(brush) != 0 && LookupGdiObject(brush, GdiKind::Brush) ? 1 : 0;
    DrawTarget target = DcTarget(dc);
    FillTarget(target, *rect, color, PATCOPY);
    MarkDrawn(target, false);
    return 1;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    UserLock lock(UserMutex());
    DrawTarget target = DcTarget(dc);
    const uint32_t rgb = (uint32_t(GetRValue(color)) << 16) | (uint32_t(GetGValue(color)) << 8) | GetBValue(color);
    const POINT p{x + target.origin.x, y + target.origin.y};
    if (!target.valid || p.x < target.clip.left || p.x >= target.clip.right || p.y < target.clip.top || p.y >= target.clip.bottom)
        return CLR_INVALID;
    WritePixel(target.surface, target.surface.Row(p.y), p.x, rgb);
    MarkDrawn(target, false);
    // Reads the pixel back because the surface may not hold the exact color. With five bits per
    // channel, red 200 is stored as 25 and returned as 205.
    const uint32_t stored = ReadPixel(target.surface, target.surface.Row(p.y), p.x);
    return RGB((stored >> 16) & 0xFF, (stored >> 8) & 0xFF, stored & 0xFF);
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    UserLock lock(UserMutex());
    DrawTarget target = DcTarget(dc);
    const POINT p{x + target.origin.x, y + target.origin.y};
    if (!target.valid || p.x < target.clip.left || p.x >= target.clip.right || p.y < target.clip.top || p.y >= target.clip.bottom)
        return CLR_INVALID;
    const uint32_t stored = ReadPixel(target.surface, target.surface.Row(p.y), p.x);
    return RGB((stored >> 16) & 0xFF, (stored >> 8) & 0xFF, stored & 0xFF);
}

// Copies rows of a bitmap into a caller's 24-bit or 32-bit buffer, or reports the bitmap's size
// when bits is null. The DC and the color usage are ignored.
int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT)
{
    UserLock lock(UserMutex());
    Bitmap* b = LookupGdi<Bitmap>(bitmap, GdiKind::Bitmap);
    if (b == nullptr || info == nullptr || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const Surface& s = b->surface;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (bits == nullptr) {
        // A zero bit count asks for the header to be filled in. With any other value the header is
        // left alone and only the height is returned.
        if (h.biBitCount == 0) {
            h.biWidth = s.width;
            h.biHeight = s.height;
            h.biPlanes = 1;
            h.biBitCount = static_cast<WORD>(s.bpp);
            h.biCompression = BI_RGB;
            h.biSizeImage = static_cast<DWORD>(DibPitch(s.width, s.bpp) * s.height);
        }
        return s.height;
    }
    // No scaling happens here: the requested size must equal the bitmap's, and the sign of the
    // height only selects the row order.
    if ((h.biBitCount != 32 && h.biBitCount != 24) || h.biCompression != BI_RGB || h.biWidth != s.width ||
        (h.biHeight != s.height && h.biHeight != -s.height)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Surface out{};
    out.bits = static_cast<uint8_t*>(bits);
    out.width = s.width;
    out.height = static_cast<int>(lines);
    out.bpp = h.biBitCount;
    out.pitch = DibPitch(s.width, out.bpp);
    out.topDown = h.biHeight < 0;
    if (start >= static_cast<UINT>(s.height)) return 0;
    // Clamped after the start check, so the subtraction cannot wrap. The buffer surface takes this
    // count as its height, which the row numbering below relies on.
    lines = std::min<UINT>(lines, static_cast<UINT>(s.height) - start);
    out.height = static_cast<int>(lines);
    for (UINT k = 0; k < lines; ++k) {
        // Scan k of the output is image row start + k counted in the output's own order.
        const int imageRow = out.topDown ? static_cast<int>(start + k) : s.height - 1 - static_cast<int>(start + k);
        // For a bottom-up request of the first 10 scans of a 100-row bitmap, scan 0 takes image
        // row 99 and goes to row 9 of the output, its bottom row.
        const int outRow = out.topDown ? static_cast<int>(k) : static_cast<int>(lines) - 1 - static_cast<int>(k);
        const uint8_t* from = s.Row(imageRow);
        uint8_t* to = out.Row(outRow);
        for (int x = 0; x < s.width; ++x) WritePixel(out, to, x, ReadPixel(s, from, x));
    }
    return static_cast<int>(lines);
}
