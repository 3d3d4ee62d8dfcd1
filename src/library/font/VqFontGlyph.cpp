// One rendered character made a cache entry: the slot freed from its old character, the metrics
// in screen pixels, supersampled bitmaps reduced to grey levels, the edge built, the pixels
// written in the cache's encoding (white with alpha in the cache texture; bits or level bytes in
// the software cache) and the entry linked into the font's index.
#include <cstring>
#include <vector>

#include "font/VqFontInternal.h"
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
    const int cell = font->CellSize;
    const int texture = font->TextureCache;
    // The glyph and its edge margin stay inside the cell (inside its border on the texture).
    const int room = cell - (texture ? 1 : 0) - 2 * e;
    if (bitmap == nullptr || room <= 0 || width == 0 || height == 0) {
        slot->XOffset = slot->YOffset = slot->Advance = 0;
        slot->Width = slot->Height = 0;
        if (bitmap != nullptr) slot->Advance = static_cast<int16_t>(FloorDiv(advance + h / 4, h));
        Link(font, slot, code);
        return 0;
    }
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

    // Cell position; the glyph's pixels start at (x + e, y + e).
    int x, y;
    if (texture) {
        x = slot->Slot / font->CellsPerColumn * cell + 1;
        y = slot->Slot % font->CellsPerColumn * cell + 1;
    } else {
        x = 0;
        y = slot->Slot * cell;
    }

    // Levels of the glyph area into the work buffer: top level m (1 for bits and bytes, 16 or 64).
    uint8_t* levels = font->WorkBuffer;
    if (levels == nullptr || w * gh > font->WorkBufferSize) return -1;
    int m;
    const int wide = texture && font->CacheColorBits == 32 && (font->Kind & 2) != 0;
    if (type == 1 || type == 2) {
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
        m = wide ? 64 : 16;
    } else {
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
        m = type == 6 ? 16 : type == 7 ? 64 : 1;
    }
    // Levels in the scale the cache keeps: bits for 1-bit fonts, 0-64 in a 32-bit texture, else
    // 0-16.
    const int target = (font->Kind & 2) == 0 ? 1 : wide ? 64 : 16;
    if (m != target) {
        for (int i = 0; i < w * gh; ++i) {
            const int l = levels[i];
            levels[i] = static_cast<uint8_t>(target == 1 ? (l != 0) : m == 1 ? l * target : l * target / m);
        }
        m = target;
    }
    auto level = [&](int gx, int gy) -> int {
        return gx < 0 || gy < 0 || gx >= w || gy >= gh ? 0 : levels[gy * w + gx];
    };

    const int areaW = w + 2 * e, areaH = gh + 2 * e;
    if (texture) {
        RASTER_IMAGE& image = font->CacheImage;
        const PIXEL_FORMAT& f = image.Format;
        const uint32_t topAlpha = f.AlphaMask >> f.AlphaShift;
        // Clear the cell (and the edge cell).
        for (int cy = y - 1; cy < y - 1 + cell; ++cy) {
            for (int cx = x - 1; cx < x - 1 + cell; ++cx) {
                if (edgeKind) {
                    StorePixel(image, cx, cy, 0);
                    StorePixel(image, cx + font->CacheWidth, cy, 0);
                } else {
                    StorePixel(image, cx, cy, TexturePixel(f, 0));
                }
            }
        }
        // Alpha of a level: one bit formats keep any ink; 16 levels give l - 1; 64 levels 4 (l - 1)
        // without an edge and 4 l - 1 with one.
        auto alphaOf = [&](int l) -> uint32_t {
            if (l <= 0) return 0;
            if (m == 1) return topAlpha;
            if (m == 16) return static_cast<uint32_t>(l - 1);
            return static_cast<uint32_t>(edgeKind ? 4 * l - 1 : 4 * (l - 1));
        };
        if (!edgeKind) {
            for (int gy = 0; gy < gh; ++gy) {
                for (int gx = 0; gx < w; ++gx)
                    StorePixel(image, x + gx, y + gy, TexturePixel(f, alphaOf(level(gx, gy))));
            }
        } else {
            g_edgeLevels.assign(static_cast<size_t>(areaW) * areaH, 0);
            for (int gy = 0; gy < gh; ++gy) {
                for (int gx = 0; gx < w; ++gx) {
                    const int l = level(gx, gy);
                    if (l == 0) continue;
                    ForKernel(e, 1, gx + e, gy + e, [&](int px, int py) {
                        uint8_t& edge = g_edgeLevels[static_cast<size_t>(py) * areaW + px];
                        edge = m == 1 ? 1 : static_cast<uint8_t>(edge + (m - edge) * l / m);
                    });
                }
            }
            for (int py = 0; py < areaH; ++py) {
                for (int px = 0; px < areaW; ++px) {
                    const int l = level(px - e, py - e);
                    const int el = g_edgeLevels[static_cast<size_t>(py) * areaW + px];
                    uint32_t glyph, edge;
                    if (l >= m) {
                        glyph = TexturePixel(f, topAlpha);
                        edge = TexturePixel(f, 0);
                    } else {
                        glyph = TexturePixel(f, alphaOf(l));
                        edge = TexturePixel(f, m == 1 ? (el != 0 ? topAlpha : 0) : alphaOf(el));
                    }
                    StorePixel(image, x + px, y + py, glyph);
                    StorePixel(image, x + px + font->CacheWidth, y + py, edge);
                }
            }
        }
        if (upload && font->CacheGraph >= 0) {
            RECT source = {x - 1, y - 1, x - 1 + cell, y - 1 + cell};
            BltBaseImageToGraphPos(&image, nullptr, &source, x - 1, y - 1, font->CacheGraph, 0, nullptr);
            if (edgeKind) {
                RECT edgeSource = {source.left + font->CacheWidth, source.top, source.right + font->CacheWidth,
                                   source.bottom};
                BltBaseImageToGraphPos(&image, nullptr, &edgeSource, font->CacheWidth + x - 1, y - 1, font->CacheGraph,
                                       0, nullptr);
            }
        }
    } else {
        const int cachePitch = font->SoftCachePitch;
        uint8_t* cellRows = font->SoftCache + static_cast<size_t>(y) * cachePitch;
        std::memset(cellRows, 0, static_cast<size_t>(cachePitch) * cell);
        auto at = [&](int px, int py) -> uint8_t& { return cellRows[static_cast<size_t>(py) * cachePitch + px]; };
        if (font->SoftCacheBits == 1) {
            for (int gy = 0; gy < gh; ++gy) {
                uint8_t* row = cellRows + static_cast<size_t>(gy) * cachePitch;
                for (int gx = 0; gx < w; ++gx) {
                    if (level(gx, gy)) row[gx >> 3] |= static_cast<uint8_t>(0x80 >> (gx & 7));
                }
            }
        } else if ((font->Kind & 2) == 0) {
            for (int gy = 0; gy < gh; ++gy) {
                for (int gx = 0; gx < w; ++gx) {
                    if (!level(gx, gy)) continue;
                    at(gx + e, gy + e) = 1;
                    if (e > 0) {
                        ForKernel(e, 0, gx + e, gy + e, [&](int px, int py) {
                            if (at(px, py) != 1) at(px, py) = 2;
                        });
                    }
                }
            }
        } else {
            for (int gy = 0; gy < gh; ++gy) {
                for (int gx = 0; gx < w; ++gx) {
                    const int l = level(gx, gy);
                    if (l == 0) continue;
                    const int g = l >= 16 ? 15 : l - 1;
                    uint8_t& pixel = at(gx + e, gy + e);
                    pixel = static_cast<uint8_t>((pixel & 0xF0) | g);
                    if (!edgeKind || g == 0) continue;
                    ForKernel(e, 0, gx + e, gy + e, [&](int px, int py) {
                        uint8_t& p = at(px, py);
                        if ((p >> 4) < g) p = static_cast<uint8_t>((p & 0x0F) | (g << 4));
                    });
                }
            }
        }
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
