// One rendered character made a cache entry: the slot freed from its old character, the metrics
// in screen pixels, supersampled bitmaps reduced to grey levels, the edge built, the pixels
// written in the cache's encoding (white with alpha in the cache texture; bits or level bytes in
// the software cache) and the entry linked into the font's index.
#include <cstring>
#include <vector>

#include "font/VqFontInternal.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"

namespace ViRez {

namespace {

// Levels of the glyph area and of its edge, one byte per pixel (main thread only).
std::vector<uint8_t> g_edgeLevels;

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Half the width of kernel row dy (|dy| <= edge) for an edge of size e; -1 = no pixel in the row.
// ring: the 3 x 3 ring of edge size 1 on the texture cache (the plus shape otherwise).
int KernelHalfWidth(int e, int dy, int ring)
{
    const int a = dy < 0 ? -dy : dy;
    switch (e) {
    case 1: return ring ? 1 : (a == 0 ? 1 : 0);
    case 2: {
        static const int rows[] = {2, 2, 1};
        return rows[a];
    }
    case 3: {
        static const int rows[] = {3, 2, 2, 0};
        return rows[a];
    }
    case 4: {
        static const int rows[] = {4, 4, 4, 3, 2};
        return rows[a];
    }
    default: return e;
    }
}

// Calls visit(x, y) for every kernel position around (cx, cy).
template <class Visit> void ForKernel(int e, int ring, int cx, int cy, Visit visit)
{
    for (int dy = -e; dy <= e; ++dy) {
        const int half = KernelHalfWidth(e, dy, ring);
        for (int dx = -half; dx <= half; ++dx) {
            if (e == 1 && dx == 0 && dy == 0) continue;  // the centre is the glyph pixel itself
            if (e == 1 && !ring && dx != 0 && dy != 0) continue;
            visit(cx + dx, cy + dy);
        }
    }
}

void Unlink(FONT_HANDLE_DATA* font, FONT_GLYPH_ENTRY* slot)
{
    if (!slot->InUse) return;
    if (slot->CodeTableLink != nullptr) {
        slot->CodeTableLink->Present = 0;
        slot->CodeTableLink->Entry = nullptr;
    } else {
        for (int i = 0; i < font->BigCodeCount; ++i) {
            if (font->BigCodeList[i] != slot) continue;
            std::memmove(&font->BigCodeList[i], &font->BigCodeList[i + 1],
                         sizeof(FONT_GLYPH_ENTRY*) * static_cast<size_t>(font->BigCodeCount - i - 1));
            --font->BigCodeCount;
            break;
        }
    }
    slot->InUse = 0;
}

void Link(FONT_HANDLE_DATA* font, FONT_GLYPH_ENTRY* slot, unsigned code)
{
    if (code > 0xFFFF) {
        slot->CodeTableLink = nullptr;
        if (font->BigCodeCount >= FONT_BIG_CODE_MAX) {
            font->BigCodeList[0]->InUse = 0;
            std::memmove(&font->BigCodeList[0], &font->BigCodeList[1],
                         sizeof(FONT_GLYPH_ENTRY*) * static_cast<size_t>(FONT_BIG_CODE_MAX - 1));
            --font->BigCodeCount;
        }
        font->BigCodeList[font->BigCodeCount++] = slot;
    } else {
        font->CodeTable[code].Present = 1;
        font->CodeTable[code].Entry = slot;
        slot->CodeTableLink = &font->CodeTable[code];
    }
    slot->InUse = 1;
}

// A pixel of the cache texture: white with alpha a (0 .. the format's top).
uint32_t TexturePixel(const PIXEL_FORMAT& f, uint32_t a)
{
    return (f.RedMask | f.GreenMask | f.BlueMask) | ((a << f.AlphaShift) & f.AlphaMask);
}

void StorePixel(RASTER_IMAGE& image, int x, int y, uint32_t value)
{
    uint8_t* row = static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(y) * image.Pitch;
    if (image.Format.BytesPerPixel == 2) {
        reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(value);
    } else {
        reinterpret_cast<uint32_t*>(row)[x] = value;
    }
}

// A glyph being written into its cell: its levels (w x h, top level Top), the edge size, and the
// cell position where the glyph's pixels start at (X + Edge, Y + Edge).
struct GLYPH_AREA {
    FONT_HANDLE_DATA* Font;
    const uint8_t* Levels;
    int W, H;
    int Edge;
    int Top;
    int X, Y;
    bool EdgeKind;

    int Level(int gx, int gy) const { return gx < 0 || gy < 0 || gx >= W || gy >= H ? 0 : Levels[gy * W + gx]; }
};

// The slot's cell: on the texture, column-major cells inside a one-pixel border; in the software
// cache, one cell a row band.
void CellPosition(const FONT_HANDLE_DATA* font, const FONT_GLYPH_ENTRY* slot, int* x, int* y)
{
    if (font->TextureCache) {
        *x = slot->Slot / font->CellsPerColumn * font->CellSize + 1;
        *y = slot->Slot % font->CellsPerColumn * font->CellSize + 1;
    } else {
        *x = 0;
        *y = slot->Slot * font->CellSize;
    }
}

// Supersampled bits (h = 4 or 8 rendered pixels a screen pixel, the first screen row starting r
// rendered rows early) counted into levels: 0-16, or 0-64 where `wide`. The top level.
int ReduceSupersampled(uint8_t* levels, const uint8_t* bitmap, int sourceWidth, int sourceHeight, unsigned pitch, int h,
                       int r, int w, int gh, bool wide)
{
    const uint8_t* bitCount = g_FontModule.BitCount;
    for (int k = 0; k < gh; ++k) {
        for (int ox = 0; ox < w; ++ox) {
            int count = 0;
            for (int sy = k * h - r; sy < k * h - r + h; ++sy) {
                if (sy < 0 || sy >= sourceHeight) continue;
                const uint8_t* row = bitmap + static_cast<size_t>(sy) * pitch;
                if (h == 4) {
                    const int bit = ox * 4;  // four columns in one byte half
                    if (bit < sourceWidth) count += bitCount[(row[bit >> 3] >> (4 - (bit & 4))) & 0x0F];
                } else if (ox * 8 < sourceWidth) {
                    count += bitCount[row[ox]];
                }
            }
            if (h == 4) {
                levels[k * w + ox] = static_cast<uint8_t>(wide ? count * 4 : count);
            } else {
                levels[k * w + ox] = static_cast<uint8_t>(wide ? count : count / 4);
            }
        }
    }
    return wide ? 64 : 16;
}

// Bits (type 0), bytes (5) or level bytes (6: 0-16, 7: 0-64) read into levels. The top level.
int ReadDirectLevels(uint8_t* levels, const uint8_t* bitmap, unsigned pitch, int type, int w, int gh)
{
    for (int gy = 0; gy < gh; ++gy) {
        const uint8_t* row = bitmap + static_cast<size_t>(gy) * pitch;
        for (int gx = 0; gx < w; ++gx) {
            uint8_t v;
            if (type == 0) {
                v = (row[gx >> 3] >> (7 - (gx & 7))) & 1;
            } else if (type == 5) {
                v = row[gx] != 0 ? 1 : 0;
            } else {
                v = row[gx];
            }
            levels[gy * w + gx] = v;
        }
    }
    return type == 6 ? 16 : type == 7 ? 64 : 1;
}

// Levels of top m brought to the scale the cache keeps (`target`: 1 for bits, 16 or 64).
void ScaleLevels(uint8_t* levels, int count, int m, int target)
{
    if (m == target) return;
    for (int i = 0; i < count; ++i) {
        const int l = levels[i];
        levels[i] = static_cast<uint8_t>(target == 1 ? (l != 0) : m == 1 ? l * target : l * target / m);
    }
}

// Texture cache: the cell (and the edge cell beside the cache) cleared.
void ClearTextureCell(const GLYPH_AREA& a)
{
    FONT_HANDLE_DATA* font = a.Font;
    RASTER_IMAGE& image = font->CacheImage;
    const int cell = font->CellSize;
    for (int cy = a.Y - 1; cy < a.Y - 1 + cell; ++cy) {
        for (int cx = a.X - 1; cx < a.X - 1 + cell; ++cx) {
            if (a.EdgeKind) {
                StorePixel(image, cx, cy, 0);
                StorePixel(image, cx + font->CacheWidth, cy, 0);
            } else {
                StorePixel(image, cx, cy, TexturePixel(image.Format, 0));
            }
        }
    }
}

// Texture cache: the glyph's pixels, and with an edge the edge's pixels in the edge cell (the
// kernel spread of the glyph levels; where the glyph is full, its edge is clear).
void WriteTextureGlyph(const GLYPH_AREA& a)
{
    RASTER_IMAGE& image = a.Font->CacheImage;
    const PIXEL_FORMAT& f = image.Format;
    const uint32_t topAlpha = f.AlphaMask >> f.AlphaShift;
    const int m = a.Top, e = a.Edge;
    // Alpha of a level: one bit formats keep any ink; 16 levels give l - 1; 64 levels 4 (l - 1)
    // without an edge and 4 l - 1 with one.
    auto alphaOf = [&](int l) -> uint32_t {
        if (l <= 0) return 0;
        if (m == 1) return topAlpha;
        if (m == 16) return static_cast<uint32_t>(l - 1);
        return static_cast<uint32_t>(a.EdgeKind ? 4 * l - 1 : 4 * (l - 1));
    };
    if (!a.EdgeKind) {
        for (int gy = 0; gy < a.H; ++gy) {
            for (int gx = 0; gx < a.W; ++gx)
                StorePixel(image, a.X + gx, a.Y + gy, TexturePixel(f, alphaOf(a.Level(gx, gy))));
        }
        return;
    }
    const int areaW = a.W + 2 * e, areaH = a.H + 2 * e;
    g_edgeLevels.assign(static_cast<size_t>(areaW) * areaH, 0);
    for (int gy = 0; gy < a.H; ++gy) {
        for (int gx = 0; gx < a.W; ++gx) {
            const int l = a.Level(gx, gy);
            if (l == 0) continue;
            ForKernel(e, 1, gx + e, gy + e, [&](int px, int py) {
                uint8_t& edge = g_edgeLevels[static_cast<size_t>(py) * areaW + px];
                edge = m == 1 ? 1 : static_cast<uint8_t>(edge + (m - edge) * l / m);
            });
        }
    }
    for (int py = 0; py < areaH; ++py) {
        for (int px = 0; px < areaW; ++px) {
            const int l = a.Level(px - e, py - e);
            const int el = g_edgeLevels[static_cast<size_t>(py) * areaW + px];
            uint32_t glyph, edge;
            if (l >= m) {
                glyph = TexturePixel(f, topAlpha);
                edge = TexturePixel(f, 0);
            } else {
                glyph = TexturePixel(f, alphaOf(l));
                edge = TexturePixel(f, m == 1 ? (el != 0 ? topAlpha : 0) : alphaOf(el));
            }
            StorePixel(image, a.X + px, a.Y + py, glyph);
            StorePixel(image, a.X + px + a.Font->CacheWidth, a.Y + py, edge);
        }
    }
}

// Texture cache: the cell (and the edge cell) sent to the cache graph.
void UploadTextureCell(const GLYPH_AREA& a)
{
    FONT_HANDLE_DATA* font = a.Font;
    if (font->CacheGraph < 0) return;
    const int cell = font->CellSize;
    // The colour key as graph loading applies it.
    const int colorKey = g_GraphCreateDefaults.Load.ColorKeyOff == 0 ? 1 : 0;
    RECT source = {a.X - 1, a.Y - 1, a.X - 1 + cell, a.Y - 1 + cell};
    BltBaseImageToGraphPos(&font->CacheImage, nullptr, &source, a.X - 1, a.Y - 1, font->CacheGraph, colorKey, nullptr);
    if (!a.EdgeKind) return;
    RECT edgeSource = {source.left + font->CacheWidth, source.top, source.right + font->CacheWidth, source.bottom};
    BltBaseImageToGraphPos(&font->CacheImage, nullptr, &edgeSource, font->CacheWidth + a.X - 1, a.Y - 1,
                           font->CacheGraph, colorKey, nullptr);
}

// Software cache: the cell cleared, then bits (1-bit cache), glyph 1 / edge 2 bytes, or glyph
// grey levels in the low nibble with the edge's in the high one.
void WriteSoftGlyph(const GLYPH_AREA& a)
{
    FONT_HANDLE_DATA* font = a.Font;
    const int cachePitch = font->SoftCachePitch, e = a.Edge;
    uint8_t* cellRows = font->SoftCache + static_cast<size_t>(a.Y) * cachePitch;
    std::memset(cellRows, 0, static_cast<size_t>(cachePitch) * font->CellSize);
    auto at = [&](int px, int py) -> uint8_t& { return cellRows[static_cast<size_t>(py) * cachePitch + px]; };
    if (font->SoftCacheBits == 1) {
        for (int gy = 0; gy < a.H; ++gy) {
            uint8_t* row = cellRows + static_cast<size_t>(gy) * cachePitch;
            for (int gx = 0; gx < a.W; ++gx) {
                if (a.Level(gx, gy)) row[gx >> 3] |= static_cast<uint8_t>(0x80 >> (gx & 7));
            }
        }
    } else if ((font->Kind & 2) == 0) {
        for (int gy = 0; gy < a.H; ++gy) {
            for (int gx = 0; gx < a.W; ++gx) {
                if (!a.Level(gx, gy)) continue;
                at(gx + e, gy + e) = 1;
                if (e > 0) {
                    ForKernel(e, 0, gx + e, gy + e, [&](int px, int py) {
                        if (at(px, py) != 1) at(px, py) = 2;
                    });
                }
            }
        }
    } else {
        for (int gy = 0; gy < a.H; ++gy) {
            for (int gx = 0; gx < a.W; ++gx) {
                const int l = a.Level(gx, gy);
                if (l == 0) continue;
                const int g = l >= 16 ? 15 : l - 1;
                uint8_t& pixel = at(gx + e, gy + e);
                pixel = static_cast<uint8_t>((pixel & 0xF0) | g);
                if (!a.EdgeKind || g == 0) continue;
                ForKernel(e, 0, gx + e, gy + e, [&](int px, int py) {
                    uint8_t& p = at(px, py);
                    if ((p >> 4) < g) p = static_cast<uint8_t>((p & 0x0F) | (g << 4));
                });
            }
        }
    }
}

}  // namespace

int Font_CacheGlyph(FONT_HANDLE_DATA* font, FONT_GLYPH_ENTRY* slot, unsigned code, int space, int type,
                    const uint8_t* bitmap, unsigned width, unsigned height, unsigned pitch, int xOffset, int yOffset,
                    int advance, int upload)
{
    Unlink(font, slot);
    slot->Code = code;
    const int h = type == 1 ? 4 : type == 2 ? 8 : 1;
    const int edgeKind = (font->Kind & 1) != 0;
    const int e = edgeKind ? font->EdgeSize : 0;
    if (space) {
        slot->XOffset = slot->YOffset = 0;
        slot->Advance = static_cast<int16_t>(FloorDiv(advance + h / 2, h));
        slot->Width = slot->Height = 0;
        Link(font, slot, code);
        return 0;
    }
    const int texture = font->TextureCache;
    // Mend: the glyph and its edge margin stay inside the cell (inside its border on the texture);
    // a glyph larger than the cell is cut to it, and a cell without room for the margin takes
    // nothing. Written whole, such a glyph would run into the next cell, and from the last cell
    // past the cache's pixels.
    const int room = font->CellSize - (texture ? 1 : 0) - 2 * e;
    if (bitmap == nullptr || room <= 0) {
        slot->XOffset = slot->YOffset = slot->Advance = 0;
        slot->Width = slot->Height = 0;
        Link(font, slot, code);
        return 0;
    }
    // Metrics in screen pixels.
    const int sourceWidth = static_cast<int>(width < 0x10000 ? width : 0xFFFF);
    const int sourceHeight = static_cast<int>(height < 0x10000 ? height : 0xFFFF);
    const int xo = FloorDiv(xOffset + h / 4, h);
    const int adv = FloorDiv(advance + h / 4, h);
    int w = (sourceWidth + h - 1) / h;
    const int yo = FloorDiv(yOffset, h);
    const int r = yOffset - yo * h;
    int gh = (sourceHeight + r + h - 1) / h;
    if (w > room) w = room;
    if (gh > room) gh = room;

    // Levels of the glyph area into the work buffer, in the scale the cache keeps: bits for 1-bit
    // fonts, 0-64 in a 32-bit texture, else 0-16.
    uint8_t* levels = font->WorkBuffer;
    if (levels == nullptr || w * gh > font->WorkBufferSize) return -1;
    const bool wide = texture && font->CacheColorBits == 32 && (font->Kind & 2) != 0;
    const int m = type == 1 || type == 2
                      ? ReduceSupersampled(levels, bitmap, sourceWidth, sourceHeight, pitch, h, r, w, gh, wide)
                      : ReadDirectLevels(levels, bitmap, pitch, type, w, gh);
    const int target = (font->Kind & 2) == 0 ? 1 : wide ? 64 : 16;
    ScaleLevels(levels, w * gh, m, target);

    GLYPH_AREA area{font, levels, w, gh, e, target, 0, 0, edgeKind != 0};
    CellPosition(font, slot, &area.X, &area.Y);
    if (texture) {
        ClearTextureCell(area);
        WriteTextureGlyph(area);
        if (upload) UploadTextureCell(area);
    } else {
        WriteSoftGlyph(area);
    }
    slot->XOffset = static_cast<int16_t>(xo);
    slot->YOffset = static_cast<int16_t>(yo);
    slot->Advance = static_cast<int16_t>(adv + 2 * e);
    slot->Width = static_cast<uint16_t>(w + 2 * e);
    slot->Height = static_cast<uint16_t>(gh + 2 * e);
    Link(font, slot, code);
    return 0;
}

}  // namespace ViRez
