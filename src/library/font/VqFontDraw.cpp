// Text drawing: the string core that lays a UTF-16 string out with one font and measures or
// draws it (from the cache texture through graph drawing, or from the software cache straight
// into a software image), the software path through the graphics core's work images, and the
// entry points: text in the font's char code, UTF-16 text and the printf-style public functions.
#include <cstdarg>
#include <cstring>

#include "ViRez.h"
#include "font/VqFontInternal.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/soft/VqMemImgBlit.h"
#include "math/VqMath.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

// Holds the codes of strings of up to 256 units for Font_DrawTextCore; longer strings get a heap
// block.
uint32_t g_decodeBuffer[256];

// The two colours of one call: tinted channels, the screen value and the packed tint word.
struct PREPARED_COLOR {
    int Red, Green, Blue;
    // Screen is in the format of the software images, while Packed is the 8-8-8 word handed to the
    // hardware glyph drawing.
    uint32_t Screen;
    uint32_t Packed;
};

// Applies the current draw tint to each channel: a red of 200 under a tint of 128 becomes 200 *
// 128 / 255 = 100. The tint is read at the time of the call, which matters to Font_DrawToTarget.
PREPARED_COLOR PrepareColor(int color)
{
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(static_cast<unsigned>(color), &r, &g, &b);
    PREPARED_COLOR c;
    c.Red = r * g_DrawState.TintRed / 255;
    c.Green = g * g_DrawState.TintGreen / 255;
    c.Blue = b * g_DrawState.TintBlue / 255;
    // Bits that the screen format sets even for black are masked out, which leaves the colour bits
    // alone for mixing and for adding alpha.
    c.Screen = PackScreenColor(c.Red, c.Green, c.Blue) & ~PackScreenColor(0, 0, 0);
    c.Packed = static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | static_cast<uint32_t>(c.Blue);
    return c;
}

// Packs the current tint in the layout Graphics_SetDrawTintPacked is given, so that
// Font_DrawToTarget can restore it.
uint32_t TintWord()
{
    return static_cast<uint32_t>(g_DrawState.TintRed) << 16 | static_cast<uint32_t>(g_DrawState.TintGreen) << 8 |
           g_DrawState.TintBlue;
}

// Mixes the edge and text values of an edge glyph's partly covered pixel, channel by channel of
// the screen format (5-6-5 or 8-8-8).
uint32_t MixScreenValue(uint32_t edge, uint32_t text, int t, int bits)
{
    static const uint32_t masks16[3] = {0xF800, 0x07E0, 0x001F};
    static const uint32_t masks32[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    const uint32_t* masks = bits == 16 ? masks16 : masks32;
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        // The lowest set bit of the mask gives the channel's position, 5 for 0x07E0.
        const int shift = __builtin_ctz(masks[i]);
        const int e = static_cast<int>((edge & masks[i]) >> shift);
        const int s = static_cast<int>((text & masks[i]) >> shift);
        // t runs from 0 (edge) to 256 (text). An edge channel of 31 and a text channel of 0 at t =
        // 128 give 31 - 15 = 16, as the division truncates toward zero.
        out |= (static_cast<uint32_t>(e + (s - e) * t / 256) << shift) & masks[i];
    }
    return out;
}

// Software drawing of one glyph of the software cache into the target.
struct SOFT_GLYPH_CONTEXT {
    const FONT_HANDLE_DATA* Font;
    MEMIMG* Target;
    RECT Clip;
    // Both are screen values with the tint already applied.
    uint32_t Text, Edge;
    int ScreenBits;
};

// The pixel one cache pixel gives: 0 = nothing written, else the value with alpha (-1: plain).
inline int ShadePixel(const SOFT_GLYPH_CONTEXT& c, const uint8_t* cacheRow, int gx, uint32_t* value, int* alpha)
{
    const FONT_HANDLE_DATA* font = c.Font;
    if (font->SoftCacheBits == 1) {
        // The leftmost pixel is the highest bit: gx = 10 reads bit 5 of byte 1.
        if (((cacheRow[gx >> 3] >> (7 - (gx & 7))) & 1) == 0) return 0;
        *value = c.Text, *alpha = -1;
        return 1;
    }
    const uint8_t v = cacheRow[gx];
    if (v == 0) return 0;
    // Without grey levels a byte of 1 is text and any other value but zero is edge.
    if ((font->Kind & 2) == 0) {
        *value = v == 1 ? c.Text : c.Edge, *alpha = -1;
        return 1;
    }
    // The low four bits are the text's level and the high four the edge's, each from 0 to 15.
    const int g = v & 0x0F, e = v >> 4;
    if ((font->Kind & 1) == 0) {
        if (g == 0) return 0;
        *value = c.Text, *alpha = g * 16;
    } else if (g == 15) {
        *value = c.Text, *alpha = 255;
    } else if (g >= 1) {
        // The text covers 16 g, and the edge shows through the remaining 15 - g parts. For g = 8
        // and e = 15, a = 128 + 105 = 233, and the text's share is 8 * 4096 / 233 = 140 of 256.
        // Since a is at least 16 g, the share does not pass 256, and a itself stays below 240.
        const int a = 16 * g + e * (15 - g);
        *value = MixScreenValue(c.Edge, c.Text, g * 4096 / a, c.ScreenBits == 16 ? 16 : 32);
        *alpha = a;
    } else if (e > 0) {
        *value = c.Edge, *alpha = 16 * e;
    } else {
        return 0;
    }
    return 1;
}

// Writes one shaded pixel. Targets of one or two bytes take the value without alpha. In four-byte
// pixels the alpha sits directly above the colour, at bit 16 for a 16-bit screen and at bit 24
// otherwise: 0xF800 with alpha 0xF0 is stored as 0x00F0F800 on a 16-bit screen.
inline void StoreShaded(const SOFT_GLYPH_CONTEXT& c, uint8_t* p, int bpp, uint32_t value, int alpha)
{
    if (bpp == 1) {
        *p = static_cast<uint8_t>(value);
    } else if (bpp == 2) {
        *reinterpret_cast<uint16_t*>(p) = static_cast<uint16_t>(value);
    } else if (alpha < 0) {
        *reinterpret_cast<uint32_t*>(p) = value;
    } else if (c.ScreenBits == 16) {
        *reinterpret_cast<uint32_t*>(p) = (value & 0xFFFF) | static_cast<uint32_t>(alpha) << 16;
    } else {
        *reinterpret_cast<uint32_t*>(p) = (value & 0xFFFFFF) | static_cast<uint32_t>(alpha) << 24;
    }
}

// One row of grey levels without an edge into 4-byte pixels: the text value with alpha 16 g.
void LevelRow(uint32_t* out, const uint8_t* levels, int count, uint32_t base, int alphaShift)
{
    // alphaShift is the alpha's bit position plus 4, which multiplies the level by 16 in the same
    // step: level 9 shifted by 28 gives 0x90000000, an alpha of 144. This has to agree with
    // ShadePixel and StoreShaded, which serve the vertical text.
    for (int i = 0; i < count; ++i) {
        const uint32_t g = levels[i] & 0x0F;
        if (g != 0) out[i] = base | (g << alphaShift);
    }
}

// Draws a row of a font with an edge but no grey levels. Zero bytes leave the target as it was, so
// the background shows through.
template <class Pixel> void PlainRow(Pixel* out, const uint8_t* bytes, int count, Pixel text, Pixel edge)
{
    for (int i = 0; i < count; ++i) {
        const uint8_t v = bytes[i];
        if (v != 0) out[i] = v == 1 ? text : edge;
    }
}

// Takes the start of the cell's row and a first pixel instead of an advanced pointer, because a
// glyph clipped on the left can begin in the middle of a byte.
template <class Pixel> void BitRow(Pixel* out, const uint8_t* bits, int first, int count, Pixel text)
{
    for (int i = 0; i < count; ++i) {
        const int gx = first + i;
        if ((bits[gx >> 3] >> (7 - (gx & 7))) & 1) out[i] = text;
    }
}

// Copies one cached glyph to its place in the target. rect is the glyph's full, unclipped place
// and remains the reference for finding cache pixels. The clip must lie within the target, as
// there is no further bounds check.
void DrawGlyphSoftware(const SOFT_GLYPH_CONTEXT& c, const FONT_GLYPH_ENTRY* entry, RECT rect, int vertical)
{
    RECT clipped = rect;
    Math_ClipRect(&clipped, &c.Clip);
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return;
    const FONT_HANDLE_DATA* font = c.Font;
    const MEMIMG_STORAGE* storage = c.Target->Storage;
    const int bpp = MemImg_BytesPerPixel(storage);
    const int pitch = storage->Pitch;
    const int cachePitch = font->SoftCachePitch;
    // The cells form one column, so slot 3 with a cell of 32 and a pitch of 32 begins at byte 3 *
    // 32 * 32 = 3072.
    const uint8_t* cell = font->SoftCache + static_cast<size_t>(entry->Slot) * font->CellSize * cachePitch;
    const int kind = font->Kind;
    if (!vertical) {
        const int count = clipped.right - clipped.left;
        // Columns cut off on the left are skipped in the cache too: a glyph at -5 with a clip
        // starting at 0 begins at its column 5.
        const int first = clipped.left - rect.left;
        for (int dy = clipped.top; dy < clipped.bottom; ++dy) {
            const uint8_t* cacheRow = cell + static_cast<size_t>(dy - rect.top) * cachePitch;
            uint8_t* out = c.Target->Pixels + static_cast<size_t>(dy) * pitch + static_cast<size_t>(clipped.left) * bpp;
            if (font->SoftCacheBits == 1) {
                if (bpp == 2) {
                    BitRow(reinterpret_cast<uint16_t*>(out), cacheRow, first, count, static_cast<uint16_t>(c.Text));
                } else if (bpp == 4) {
                    BitRow(reinterpret_cast<uint32_t*>(out), cacheRow, first, count, c.Text);
                } else {
                    BitRow(out, cacheRow, first, count, static_cast<uint8_t>(c.Text));
                }
            } else if ((kind & 2) == 0) {
                if (bpp == 2) {
                    PlainRow(reinterpret_cast<uint16_t*>(out), cacheRow + first, count, static_cast<uint16_t>(c.Text),
                             static_cast<uint16_t>(c.Edge));
                } else if (bpp == 4) {
                    PlainRow(reinterpret_cast<uint32_t*>(out), cacheRow + first, count, c.Text, c.Edge);
                } else {
                    PlainRow(out, cacheRow + first, count, static_cast<uint8_t>(c.Text), static_cast<uint8_t>(c.Edge));
                }
            } else if ((kind & 1) == 0 && bpp == 4) {
                // The shifts 20 and 28 put 16 times the level at bit 16 or bit 24, the places
                // StoreShaded uses.
                if (c.ScreenBits == 16) {
                    LevelRow(reinterpret_cast<uint32_t*>(out), cacheRow + first, count, c.Text & 0xFFFF, 20);
                } else {
                    LevelRow(reinterpret_cast<uint32_t*>(out), cacheRow + first, count, c.Text & 0xFFFFFF, 28);
                }
            } else {
                // Grey levels with an edge, or grey levels on targets of fewer than four bytes a
                // pixel, go through the general shading pixel by pixel.
                for (int i = 0; i < count; ++i) {
                    uint32_t value;
                    int alpha;
                    if (ShadePixel(c, cacheRow, first + i, &value, &alpha))
                        StoreShaded(c, out + i * bpp, bpp, value, alpha);
                }
            }
        }
        return;
    }
    // Vertical text: glyph pixel (gx, gy) lands at (right - 1 - gy, top + gx).
    for (int dy = clipped.top; dy < clipped.bottom; ++dy) {
        uint8_t* row = c.Target->Pixels + static_cast<size_t>(dy) * pitch;
        const int gx = dy - rect.top;
        for (int dx = clipped.left; dx < clipped.right; ++dx) {
            // The cache row follows from the target column: with rect.right = 120, column 119
            // reads glyph row 0 and column 118 reads row 1. The glyph's top thus faces right.
            const uint8_t* cacheRow = cell + static_cast<size_t>(rect.right - 1 - dx) * cachePitch;
            uint32_t value;
            int alpha;
            if (ShadePixel(c, cacheRow, gx, &value, &alpha))
                StoreShaded(c, row + static_cast<size_t>(dx) * bpp, bpp, value, alpha);
        }
    }
}

}  // namespace

// Lays the string out and returns its advance along the text direction, or -1 for a missing
// device, font or memory. With draw = 0 it still renders missing glyphs, because the advances come
// from the cache entries. Empty text returns 0 and leaves sizeOut untouched, so callers must
// preset it.
int Font_DrawTextCore(int draw, int x, int y, const char16_t* text, int color, MEMIMG* target, const RECT* clip,
                      int font, int edgeColor, int length, int vertical, int* sizeOut)
{
    font = Font_ResolveHandle(font);
    if (Graphics_Hardware_Device_IsCreated() == 0) return -1;
    FONT_HANDLE_DATA* record = Font_GetRecord(font, nullptr);
    if (record == nullptr) return -1;
    // Half of the leading adjustment moves the line up, or to the left for vertical text.
    const int half = record->LeadingAdjust / 2;
    const int lineY = vertical ? y : y - half;
    const int lineX = vertical ? x - half : x;
    const PREPARED_COLOR textColor = PrepareColor(color);
    const PREPARED_COLOR edgePrepared = PrepareColor(edgeColor);
    if (text == nullptr || text[0] == 0) return 0;
    int n = Char_WideStrLen(text);
    if (length != -1 && length < n) n = length;
    uint32_t* codes = g_decodeBuffer;
    uint32_t* block = nullptr;
    // Each code uses up at least one unit, so n elements are enough for any decoded string.
    if (n > 256) {
        block = static_cast<uint32_t*>(VQ_ALLOC(static_cast<size_t>(n) * 4));
        if (block == nullptr) return -1;
        codes = block;
    }
    int count = 0;
    // Prefetching renders the missing glyphs in one batch, so most lookups in the loop below
    // merely find them.
    if (Font_PrefetchString(font, text, n, codes, &count) < 0) {
        VQ_FREE(block);
        return -1;
    }
    const int spacing = record->CharSpacing;
    double sum = 0;
    SOFT_GLYPH_CONTEXT soft{record, target, {0, 0, 0, 0}, textColor.Screen, edgePrepared.Screen, GetScreenColorBits()};
    // These conditions do not change within a string, so they are tested once. If they fail for a
    // software font, the loop only measures.
    const int softDraw = draw && target != nullptr && !record->TextureCache && record->SoftCache != nullptr &&
                         MemImg_IsValid(target) && clip != nullptr;
    if (softDraw) soft.Clip = *clip;
    for (int i = 0; i < count; ++i) {
        const uint32_t code = codes[i];
        // A string with more distinct characters than slots renders some of them here. The
        // software path copies each glyph before the next lookup can reuse its slot.
        const FONT_GLYPH_ENTRY* entry = Font_FindOrCacheGlyph(record, code, 0);
        // Spaces and glyphs without a size are not drawn but still advance the pen below.
        if (draw && entry != nullptr && code != 0x20 && code != g_FontModule.IdeographicSpace &&
            (entry->Width != 0 || entry->Height != 0)) {
            const int pen = static_cast<int>(sum);
            if (record->TextureCache) {
                Font_DrawGlyphHardware(record, entry, lineX, lineY, x, y, pen, textColor.Packed, edgePrepared.Packed,
                                       vertical);
            } else if (softDraw) {
                RECT rect;
                if (vertical) {
                    // The glyph is turned, so YOffset counts leftward from the line's right side
                    // and the height becomes the width. With lineX = 100, LineHeight = 32, YOffset
                    // = 4 and Height = 20, the glyph covers x from 108 to 128.
                    rect.right = lineX + record->LineHeight - entry->YOffset;
                    rect.left = rect.right - entry->Height;
                    rect.top = y + pen + entry->XOffset;
                    rect.bottom = rect.top + entry->Width;
                } else {
                    rect.left = x + pen + entry->XOffset;
                    rect.top = lineY + entry->YOffset;
                    rect.right = rect.left + entry->Width;
                    rect.bottom = rect.top + entry->Height;
                }
                DrawGlyphSoftware(soft, entry, rect, vertical);
            }
        }
        // Spacing follows the last character as well: three advances of 16 with a spacing of 2 add
        // up to 54. A character without an entry contributes the spacing alone.
        sum += (entry != nullptr ? entry->Advance : 0) + spacing;
    }
    const int total = static_cast<int>(sum);
    if (sizeOut != nullptr) {
        sizeOut[0] = vertical ? record->LineHeight : total;
        sizeOut[1] = vertical ? total : record->LineHeight;
    }
    VQ_FREE(block);
    return total;
}

// Draws software-cached text into the current target image. Plain text without blending goes there
// directly; grey levels or blending need a detour through a work image, which the image blit then
// combines with the target.
int Font_DrawToTarget(int x, int y, const char16_t* text, int color, int font, int edgeColor, int vertical)
{
    font = Font_ResolveHandle(font);
    const FONT_HANDLE_DATA* record = Font_GetRecord(font, nullptr);
    MEMIMG* screen = g_GraphicsSettings.DrawTargetImage;
    if (record == nullptr || screen == nullptr || !MemImg_IsValid(screen)) return 0;
    int size[2] = {0, 0};
    // A pure measuring pass: its size limits how much of the work image is cleared and copied.
    Font_DrawTextCore(0, 0, 0, text, 0, nullptr, nullptr, font, 0, -1, vertical, size);
    const int antiAliased = (record->Kind & 2) != 0;
    const DRAW_STATE& d = g_DrawState;
    if (!antiAliased && (d.BlendMode == 0 || (d.BlendMode == 1 && d.BlendParam == 255))) {
        Font_DrawTextCore(1, x, y, text, color, screen, &d.DrawArea, font, edgeColor, -1, vertical, nullptr);
        return 0;
    }
    MEMIMG* work = &g_GraphicsSettings.StringWork[antiAliased ? 1 : 0];
    if (!MemImg_IsValid(work)) return 0;
    // Drawing area and tint are global and change below. There is no return between here and the
    // restoring lines at the end, and a new one would have to restore them first.
    const RECT savedArea = g_DrawState.DrawArea;
    const uint32_t savedTint = TintWord();
    // Slanted glyphs can reach past the measured advance, so italic text gets half a cell more on
    // the right, 16 pixels for a cell of 32.
    RECT r = {0, 0, size[0] + (record->Italic ? record->CellSize / 2 : 0), size[1]};
    const RECT screenRect = {0, 0, g_GraphicsSettings.EffectiveWidth, g_GraphicsSettings.EffectiveHeight};
    Math_ClipRect(&r, &screenRect);
    // The drawing area is kept in two places, the draw state and the image code, so each change is
    // made to both.
    g_DrawState.DrawArea = r;
    MemImg_SetDrawArea(&r);
    uint32_t transparent = 0;
    if (!antiAliased) {
        // The work image's transparent colour moves on until the text and edge colours differ from it.
        transparent = work->Storage->TransparentColor;
        while (transparent == static_cast<uint32_t>(color) || transparent == static_cast<uint32_t>(edgeColor)) {
            ++transparent;
        }
        work->Storage->TransparentColor = transparent;
    }
    // Pixels no glyph touches keep this value. For grey levels it is 0, hence alpha 0; otherwise
    // it is the transparent colour chosen above.
    MemImg_FillRect(work, &r, transparent);
    // The text is drawn at the work image's origin with the caller's tint still active, so its
    // colours are tinted here.
    Font_DrawTextCore(1, 0, 0, text, color, work, &r, font, edgeColor, -1, vertical, nullptr);
    RECT area = {x, y, x + r.right, y + r.bottom};
    Math_ClipRect(&area, &savedArea);
    g_DrawState.DrawArea = area;
    MemImg_SetDrawArea(&area);
    // The tint is set to white for the copy, otherwise it would apply twice: 200 under a tint of
    // 128 would become 100 and then 50.
    Graphics_SetDrawTintPacked(0xFFFFFF);
    if (area.right > area.left && area.bottom > area.top) {
        // The blend graph weighs the work image's pixels at their own places; one smaller than the
        // work image weighs the text as far as it reaches (the blit leaves out what lies beyond).
        MemImg_DrawImage(screen, work, x, y, 1, g_GraphicsSettings.BlendGraphImage);
    }
    g_DrawState.DrawArea = savedArea;
    MemImg_SetDrawArea(&savedArea);
    Graphics_SetDrawTintPacked(savedTint);
    return 0;
}

// Draws with fonts that have a texture cache and leaves others alone.
int Font_DrawTextHardware(int x, int y, const char16_t* text, int color, int font, int edgeColor, int vertical)
{
    font = Font_ResolveHandle(font);
    const FONT_HANDLE_DATA* record = Font_GetRecord(font, nullptr);
    if (record != nullptr && record->TextureCache) {
        // A lost graph has to be remade before the layout starts, since remaking it also empties
        // the glyph index.
        Font_SetupCacheGraph(font, nullptr);
        Font_DrawTextCore(1, x, y, text, color, nullptr, &g_DrawState.DrawArea, font, edgeColor, -1, vertical, nullptr);
    }
    return 0;
}

// Chooses the drawing path for UTF-16 text. Empty text and an empty drawing area return 0 before
// the font is checked, so an invalid handle is reported only when there would be something to
// draw.
int Font_DrawTextWide(int x, int y, const char16_t* text, int color, int font, int edgeColor, int vertical)
{
    font = Font_ResolveHandle(font);
    if (text == nullptr || text[0] == 0) return 0;
    const RECT& area = g_DrawState.DrawArea;
    if (g_DrawState.EmptyArea || area.right <= area.left || area.bottom <= area.top) return 0;
    const FONT_HANDLE_DATA* record = Font_GetRecord(font, nullptr);
    if (record == nullptr) {
        Log_WriteTextUtf16(u"フォントハンドル値が異常です\n");
        return -1;
    }
    Graphics_WaitForWindow(nullptr);
    int result = 0;
    if (Font_NeedsTextBracket(record)) {
        const int half = record->LeadingAdjust / 2;
        const int s = record->Size;
        RECT r;
        if (vertical) {
            r = RECT{x + half, y, x + half + s + 3, area.bottom};
        } else {
            // The text is not measured here, so the strip runs to the right end of the drawing
            // area. With y = 100, half = 2 and a size of 16 it spans rows 98 to 117.
            r = RECT{x, y - half, area.right, y - half + s + 3};
        }
        if (r.left >= area.right) return 0;
        if (r.right > area.left && r.bottom > area.top && area.right > r.left && area.bottom > r.top) {
            Math_ClipRect(&r, &area);
        }
        result = Font_DrawTextBracketed(x, y, text, color, font, edgeColor, vertical, r);
    } else if (record->TextureCache) {
        result = Font_DrawTextHardware(x, y, text, color, font, edgeColor, vertical);
    } else {
        result = Font_DrawToTarget(x, y, text, color, font, edgeColor, vertical);
    }
    return result;
}

// Converts text from the font's char code to UTF-16 and hands it on. Null text is passed through,
// so it gets the same result as empty text.
int Font_DrawText(int x, int y, const char* text, int color, int font, int edgeColor, int vertical)
{
    font = Font_ResolveHandle(font);
    const int code = Font_GetCharCode(font);
    if (code < 0) return -1;
    if (text == nullptr) return Font_DrawTextWide(x, y, nullptr, color, font, edgeColor, vertical);
    const int n = Char_StrLen(code, text);
    char16_t stackBuffer[512];
    char16_t* converted = stackBuffer;
    void* block = nullptr;
    // The stack buffer keeps at least 8 units beyond the counted length. The heap block adds 32
    // bytes, so n = 600 gets 1232 bytes, or 616 units.
    if (n > 504) {
        block = VQ_ALLOC(2 * static_cast<size_t>(n) + 32);
        if (block == nullptr) return -1;
        converted = static_cast<char16_t*>(block);
    }
    Char_ConvertString(text, static_cast<TEXT_CODE>(code), converted, Char_GetWideCode());
    const int result = Font_DrawTextWide(x, y, converted, color, font, edgeColor, vertical);
    VQ_FREE(block);
    return result;
}

namespace {

// Formats into the stack buffer; a result that may have been cut is formatted again into a heap
// block twice as large, until it fits. The text, or null (formatting failed or memory ran out).
char* FormatText(int code, char* stackBuffer, size_t stackSize, char** block, const char* format, va_list arguments)
{
    // The result points into the stack buffer or into *block, which the caller frees after using
    // the text. A text of 3000 bytes fails the length test at 2048 and passes it at 4096.
    size_t size = stackSize;
    char* buffer = stackBuffer;
    for (;;) {
        va_list copy;
        // Formatting uses up an argument list, so each attempt works on a fresh copy.
        va_copy(copy, arguments);
        const int result = Char_VFormatBounded(static_cast<TEXT_CODE>(code), 0, Char_GetNarrowCode(),
                                               Char_GetWideCode(), buffer, size, format, copy);
        va_end(copy);
        if (result < 0) return nullptr;
        // A cut result ends within the last character's width of the bound.
        if (std::strlen(buffer) + 8 < size) return buffer;
        // Doubling stops at this size, and the text is returned as it stands.
        if (size >= (size_t{1} << 30)) return buffer;
        size *= 2;
        // On the first retry *block is still null; later ones release the previous block before
        // asking for the larger one.
        VQ_FREE(*block);
        *block = static_cast<char*>(VQ_ALLOC(size));
        if (*block == nullptr) return nullptr;
        buffer = *block;
    }
}

// Shared body of the two public functions below: horizontal text with an edge colour of 0. The
// block is released only after drawing, because the text may lie in it.
int DrawFormatted(int x, int y, unsigned int color, int font, const char* format, va_list arguments)
{
    font = Font_ResolveHandle(font);
    const int code = Font_GetCharCode(font);
    if (code < 0) return -1;
    char stackBuffer[2048];
    char* block = nullptr;
    const char* text = FormatText(code, stackBuffer, sizeof stackBuffer, &block, format, arguments);
    const int result = text == nullptr ? -1 : Font_DrawText(x, y, text, static_cast<int>(color), font, 0, 0);
    VQ_FREE(block);
    return result;
}

}  // namespace

int DrawFormattedText(int x, int y, unsigned int color, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = DrawFormatted(x, y, color, FONT_DEFAULT_HANDLE, format, arguments);
    va_end(arguments);
    return result;
}

// Differs from DrawFormattedText only in taking the caller's font instead of the default handle.
// The result is kept in a variable so that va_end can run before the return.
int DrawFormattedTextToHandle(int x, int y, unsigned int color, int font, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int result = DrawFormatted(x, y, color, font, format, arguments);
    va_end(arguments);
    return result;
}

}  // namespace ViRez
