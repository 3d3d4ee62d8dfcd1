// The glyph cache of a font: its size (a texture of square cells, or a software bitmap of one
// column of cells), the cache graph, the index of cached characters, lookups and the rendering of
// missing characters into the next slot in round-robin order, alone or a string's batch at once.
#include <cstring>

#include "ViRez.h"
#include "font/VqFontInternal.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsGraph.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"
#include "text/VqChar.h"

namespace ViRez {

namespace {

// Work lists of strings of up to 256 characters.
uint32_t g_prefetchCodes[256];
uint32_t g_prefetchBatch[256];

// Bit 1 of a font's kind selects grey levels and bit 0 an edge, so kind 3 has both.
int IsAntiAliased(int kind) { return (kind & 2) != 0; }

}  // namespace

// Doubles the width, then the height, starting from 8 x 8, so the texture stays square or twice as
// wide as it is high. For a cell of 24 and 100 wanted glyphs, 256 x 128 gives 10 * 5 = 50 cells
// and 256 x 256 gives 10 * 10 = 100, which ends the growth if the slot limit and the maximum size
// allow it. The result is the number of usable slots, 0 if not one cell fits.
int Font_ComputeTextureCacheSize(int cell, int wanted, int screenWidth, int screenHeight, int maxSize, int* width,
                                 int* height)
{
    // Without a wanted count the goal is 85 percent of the screen's pixels: 640 x 480 gives
    // 261120, and 512 x 512 (262144) is the first size to reach it.
    const int target = screenWidth * screenHeight * 85 / 100;
    int w = 8, h = 8;
    int n = (8 / cell) * (8 / cell);
    while (n < FONT_GLYPH_SLOT_MAX) {
        if (wanted > 0) {
            if (n >= wanted) break;
        } else if (w * h >= target && n > 9) {
            break;
        }
        // Growth ends here only when both sides have reached the limit, so the result can hold
        // fewer cells than wanted.
        if (w >= maxSize && h >= maxSize) break;
        if (h < w) {
            h *= 2;
        } else {
            w *= 2;
        }
        n = (w / cell) * (h / cell);
    }
    *width = w;
    *height = h;
    // The texture may have room for more cells than the limit; the surplus cells stay unused.
    return n >= FONT_GLYPH_SLOT_MAX ? FONT_GLYPH_SLOT_MAX : n;
}

int Font_ComputeSoftCacheCount(int cell, int wanted)
{
    int count = wanted;
    if (count == 0) {
        // The default spends a fixed number of pixels: a cell of 32 gives 327680 / 1024 = 320
        // slots, while a cell of 160 gives 12, which is raised to 20.
        count = 0x50000 / (cell * cell);
        if (count < 20) count = 20;
    }
    if (count > FONT_GLYPH_SLOT_MAX) count = FONT_GLYPH_SLOT_MAX;
    // A negative wanted count ends up as one slot, so the software cache is not left without any.
    return count < 1 ? 1 : count;
}

// Turns the measured cell and line height into cache dimensions, chooses the texture or the
// software cache, allocates its buffers and leaves an empty index. The edge is added to CellSize
// and LineHeight in place, so both must hold the values without the edge on entry; a second call
// on the same values would add it twice.
int Font_SetupHandle(const FONT_CREATE_OPTIONS* options, FONT_HANDLE_DATA* font, void* asyncContext)
{
    const int edge = (font->Kind & 1) != 0;
    int cell = font->CellSize;
    if (edge) cell += 2 * font->EdgeSize;
    // The cell is rounded up to a multiple of 8 and the line to an even height: a cell of 27 with
    // an edge of 1 becomes 29, then 32. A line taller than the cell then enlarges the cell, since
    // a cell has to hold a full line.
    cell = (cell + 7) & ~7;
    int line = font->LineHeight;
    if (edge) line += 2 * font->EdgeSize;
    line = (line + 1) & ~1;
    if (cell < line) cell = line;
    font->CellSize = static_cast<uint16_t>(cell);
    font->LineHeight = static_cast<uint16_t>(line);
    font->TextureCache = (g_GraphicsSettings.HardwarePath != 0 && options->NoTextureCache == 0) ? 1 : 0;
    font->CacheColorBits = (font->TextureCache && IsAntiAliased(font->Kind) && options->Use16BitCache == 0) ? 32 : 16;
    font->Premultiplied = options->Premultiplied;
    const int handle = font->Header.Handle;

    if (font->TextureCache) {
        int maxSize = g_GraphicsSettings.MaxTextureSize;
        if (maxSize <= 0) maxSize = 256;
        int width = 0, height = 0;
        const int n = Font_ComputeTextureCacheSize(cell, options->WantedGlyphCount, g_GraphicsSettings.EffectiveWidth,
                                                   g_GraphicsSettings.EffectiveHeight, maxSize, &width, &height);
        font->SlotCount = n;
        // Font_SetupCacheGraph does nothing unless this flag is 1, so it has to be set before the
        // call below.
        font->CacheLost = 1;
        font->CellsPerColumn = height / cell;
        font->CacheWidth = width;
        font->CacheHeight = height;
        // A maximum texture size below the cell leaves no slot: the software cache serves instead.
        if (n <= 0 || Font_SetupCacheGraph(handle, asyncContext) < 0) {
            Log_WriteTextUtf16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
            font->TextureCache = 0;
        } else {
            RASTER_IMAGE& image = font->CacheImage;
            std::memset(&image, 0, sizeof image);
            const PIXEL_FORMAT* format = Graphics_GetTextureColorFormat(
                IsAntiAliased(font->Kind), !IsAntiAliased(font->Kind), font->CacheColorBits != 16, 0);
            image.Format = *format;
            // With an edge the image is twice as wide, matching the cache graph, whose right half
            // becomes the edge sub-graph.
            image.Width = width * (edge ? 2 : 1);
            image.Height = height;
            image.Pitch = format->ColorBits / 8 * image.Width;
            image.Pixels = VQ_ALLOC(static_cast<size_t>(image.Pitch) * image.Height);
            if (image.Pixels == nullptr) {
                Log_WriteTextUtf16(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
                return -1;
            }
            BaseImage_FillColor(&image, 255, 255, 255, 0);
        }
    }
    if (!font->TextureCache) {
        // A font with neither edge nor grey levels needs one bit per pixel; the other kinds use a
        // byte, read back by ShadePixel and the row functions of the text drawing.
        font->SoftCacheBits = font->Kind == 0 ? 1 : 8;
        const int count = Font_ComputeSoftCacheCount(cell, options->WantedGlyphCount);
        font->CacheHeight = count * cell;
        font->CacheWidth = cell;
        font->SlotCount = count;
        font->CellsPerColumn = count;
        // Rounded up to whole bytes: a cell of 32 takes 4 bytes a row at one bit and 32 bytes at
        // eight.
        font->SoftCachePitch = (cell * font->SoftCacheBits + 7) / 8;
        VQ_FREE(font->SoftCache);
        font->SoftCache =
            static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(font->SoftCachePitch) * font->CacheHeight));
        if (font->SoftCache == nullptr) {
            Log_WriteTextCp932("フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
            return -1;
        }
        if (Font_SetupCacheGraph(handle, asyncContext) < 0) {
            Log_WriteTextUtf16(u"フォント用描画スクリーンの作成に失敗しました\n");
            return -1;
        }
    }
    const int workSize = (cell + 4) * (cell + 4);
    VQ_FREE(font->WorkBuffer);
    font->WorkBuffer = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(workSize)));
    if (font->WorkBuffer == nullptr) {
        Log_WriteTextUtf16(u"フォントの作業用バッファの作成に失敗しました\n");
        return -1;
    }
    font->WorkBufferSize = workSize;
    // Font_SetupCacheGraph can return early without clearing, so the index is cleared here for
    // both kinds of cache.
    return Font_ClearGlyphCache(handle, asyncContext) < 0 ? -1 : 0;
}

// Makes the cache graph when CacheLost is 1 and otherwise returns 0 at once, which makes it cheap
// enough to call before each hardware text draw.
int Font_SetupCacheGraph(int handle, void* asyncContext)
{
    if (asyncContext == nullptr) handle = Font_ResolveHandle(handle);
    FONT_HANDLE_DATA* font = Font_GetRecord(handle, asyncContext);
    if (font == nullptr) return -1;
    if (font->CacheLost != 1) return 0;
    font->CacheLost = 0;
    const int edge = (font->Kind & 1) != 0;
    GRAPH_CREATE_SETTINGS settings;
    if (IsAntiAliased(font->Kind)) {
        Graphics_InitGraphCreateSettings(&settings, font->CacheColorBits, 1, 0);
    } else {
        Graphics_InitGraphCreateSettings(&settings, 16, 0, 1);
    }
    // The global setting is switched off just for the creation. The failure test waits until it
    // has been restored, so no path leaves it changed.
    const int softwareOnly = g_GraphicsSettings.SoftwareOnly;
    g_GraphicsSettings.SoftwareOnly = 0;
    font->CacheGraph =
        CreateBlankGraph(&settings, font->CacheWidth * (edge ? 2 : 1), font->CacheHeight, 0, 0, asyncContext);
    // The edge sub-graph of a lost cache graph may outlive it: it goes before a new one is made.
    if (font->EdgeGraph >= 0) DeleteGraphOrSoundHandle(font->EdgeGraph, 0);
    font->EdgeGraph = -1;
    if (font->CacheGraph >= 0) {
        SetGraphReleaseOnDeviceLost(font->CacheGraph, 1);
        if (edge) {
            font->EdgeGraph = CreateSubGraphEx(font->CacheWidth, 0, font->CacheWidth, font->CacheHeight,
                                               font->CacheGraph, asyncContext);
        }
    }
    g_GraphicsSettings.SoftwareOnly = softwareOnly;
    if (font->CacheGraph < 0) return -1;
    // The graph gets the address of the flag tested at the top, so the record must stay where it
    // is while the graph can still report a loss.
    SetGraphLostFlag(font->CacheGraph, &font->CacheLost);
    GetGraphSurfaceSize(font->CacheGraph, &font->TextureWidth, &font->TextureHeight);
    font->InvTextureWidth = font->TextureWidth > 0 ? 1.0f / static_cast<float>(font->TextureWidth) : 0.0f;
    font->InvTextureHeight = font->TextureHeight > 0 ? 1.0f / static_cast<float>(font->TextureHeight) : 0.0f;
    // A new graph holds no glyphs. Entries kept from the old one would point at empty cells.
    return Font_ClearGlyphCache(handle, asyncContext);
}

// Forgets the cached characters without touching the pixels. SlotCount must already be set,
// because the slot numbers are written again after the tables are zeroed.
int Font_ClearGlyphCache(int handle, void* asyncContext)
{
    if (asyncContext == nullptr) handle = Font_ResolveHandle(handle);
    FONT_HANDLE_DATA* font = Font_GetRecord(handle, asyncContext);
    if (font == nullptr) return -1;
    std::memset(font->CodeTable, 0, sizeof font->CodeTable);
    std::memset(font->Glyphs, 0, sizeof font->Glyphs);
    std::memset(font->BigCodeList, 0, sizeof font->BigCodeList);
    font->BigCodeCount = 0;
    for (int i = 0; i < font->SlotCount; ++i) font->Glyphs[i].Slot = i;
    // The entry after the last slot is marked with -1, so Glyphs needs SlotCount + 1 elements.
    font->Glyphs[font->SlotCount].Slot = -1;
    font->NextSlot = 0;
    return 0;
}

// Codes up to 0xFFFF are looked up directly in CodeTable, larger ones by a linear search of
// BigCodeList. A missing character is rendered into the next slot. The returned entry belongs to
// the font and stays valid only until its slot is reused or the cache is cleared.
FONT_GLYPH_ENTRY* Font_FindOrCacheGlyph(FONT_HANDLE_DATA* font, unsigned code, int logFailure)
{
    if (code > 0xFFFF) {
        for (int i = 0; i < font->BigCodeCount; ++i) {
            if (font->BigCodeList[i]->Code == code) return font->BigCodeList[i];
        }
    } else if (font->CodeTable[code].Present) {
        return font->CodeTable[code].Entry;
    }
    FONT_GLYPH_ENTRY* entry = nullptr;
    if (Font_GetRecord(font->Header.Handle, nullptr) == font && Graphics_Hardware_Device_IsCreated() != 0 &&
        font->SlotCount > 0) {
        Font_BeginGlyphRendering(font);
        FONT_GLYPH_ENTRY* slot = &font->Glyphs[font->NextSlot];
        if (Font_RenderGlyph(font, slot, code, 1) == 0) {
            entry = slot;
            // The slot advances only after a successful rendering, so a failed character leaves it
            // for the next one. With 4 slots the order is 0, 1, 2, 3, 0.
            if (++font->NextSlot >= font->SlotCount) font->NextSlot = 0;
        }
        Font_EndGlyphRendering(font);
    }
    if (entry == nullptr && logFailure) Log_WriteTextUtf16(u"テキストキャッシュの追加に失敗しました\n");
    return entry;
}

// Renders the codes inside one begin and end pair and returns the last entry made, or null if
// there was none. It does not check whether a code is already cached, and more codes than slots
// would overwrite the batch's own first glyphs; Font_PrefetchString rules out both.
FONT_GLYPH_ENTRY* Font_CacheGlyphBatch(int count, const uint32_t* codes, int handle, int upload)
{
    handle = Font_ResolveHandle(handle);
    if (Graphics_Hardware_Device_IsCreated() == 0) return nullptr;
    FONT_HANDLE_DATA* font = Font_GetRecord(handle, nullptr);
    if (font == nullptr || font->SlotCount <= 0) return nullptr;
    if (Font_BeginGlyphRendering(font) != 0) return nullptr;
    FONT_GLYPH_ENTRY* last = nullptr;
    for (int i = 0; i < count; ++i) {
        FONT_GLYPH_ENTRY* slot = &font->Glyphs[font->NextSlot];
        if (Font_RenderGlyph(font, slot, codes[i], upload) != 0) continue;
        last = slot;
        if (++font->NextSlot >= font->SlotCount) font->NextSlot = 0;
    }
    Font_EndGlyphRendering(font);
    return last;
}

// Decodes the text into codes and renders its missing characters as one batch. A length of -1
// means the whole text. A caller's array needs room for one code per UTF-16 unit used; a caller
// passing null gets just the count.
int Font_PrefetchString(int handle, const char16_t* text, int length, uint32_t* codes, int* countOut)
{
    handle = Font_ResolveHandle(handle);
    FONT_HANDLE_DATA* font = Font_GetRecord(handle, nullptr);
    if (font == nullptr || text == nullptr) return -1;
    int n = Char_WideStrLen(text);
    if (length != -1 && length < n) n = length;
    if (n < 0) n = 0;
    uint32_t* batch = g_prefetchBatch;
    uint32_t* block = nullptr;
    if (n > 256) {
        block = static_cast<uint32_t*>(VQ_ALLOC(static_cast<size_t>(n) * 2 * sizeof(uint32_t)));
        if (block == nullptr) return -1;
        batch = block;
        // Without a caller's array the codes go to the block's second half: a long text
        // prefetched without one would otherwise have its codes written through a null pointer.
        if (codes == nullptr) codes = block + n;
    } else if (codes == nullptr) {
        codes = g_prefetchCodes;
    }
    const TEXT_CODE wide = Char_GetWideCode();
    int consumed = 0;
    int count = 0;
    int batchCount = 0;
    const int unitSize = Char_GetUnitSize(wide);
    while (consumed < n) {
        int bytes = 0;
        const uint32_t code = Char_DecodeChar(text + consumed, wide, &bytes);
        int units = bytes / unitSize;
        // At least one unit is consumed per step, so the loop ends and count cannot exceed n.
        if (units <= 0) units = 1;
        consumed += units;
        codes[count++] = code;
        // Once the batch fills the cache, later characters are still decoded but no longer queued.
        // The string core looks them up one by one.
        if (batchCount >= font->SlotCount) continue;
        if (code <= 0xFFFF) {
            if (!font->CodeTable[code].Present) {
                // Present serves as a temporary mark against duplicates: "ABA" on an empty cache
                // queues A and B, and the second A is skipped.
                font->CodeTable[code].Present = 1;
                batch[batchCount++] = code;
            }
        } else {
            int known = 0;
            for (int i = 0; i < batchCount && !known; ++i) known = batch[i] == code;
            for (int i = 0; i < font->BigCodeCount && !known; ++i) known = font->BigCodeList[i]->Code == code;
            if (!known) batch[batchCount++] = code;
        }
    }
    // The marks must go before rendering, because Font_FindOrCacheGlyph would take a marked code
    // as cached and return an Entry that was not set for it.
    for (int i = 0; i < batchCount; ++i) {
        if (batch[i] <= 0xFFFF) font->CodeTable[batch[i]].Present = 0;
    }
    if (batchCount > 0) Font_CacheGlyphBatch(batchCount, batch, handle, 1);
    if (countOut != nullptr) *countOut = count;
    VQ_FREE(block);
    return 0;
}

}  // namespace ViRez
