// Fonts: Font handles (type 8) with their creation settings, the GDI font behind each, a per-font
// glyph cache (cells in a cache texture or in a software bitmap) and string drawing through the
// graphics core. Every function taking a font handle accepts -2 for the library's default font,
// except Font_GetCharCode. Results are 0 for success and -1 for failure unless stated.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"
#include "graphics/image/VqBaseImage.h"
#include "graphics/image/VqMemImg.h"
#include "handle/VqASyncLoad.h"
#include "handle/VqHandle.h"

namespace ViRez {

// How glyphs are made: bit 0 edge, bit 1 anti-aliased, bits 4-5 supersampling (1: 4x, 2: 8x).
enum FONT_KIND : int {
    FONT_KIND_NORMAL = 0x00,
    FONT_KIND_EDGE = 0x01,
    FONT_KIND_ANTIALIASING = 0x02,
    FONT_KIND_ANTIALIASING_EDGE = 0x03,
    FONT_KIND_ANTIALIASING_4X4 = 0x12,
    FONT_KIND_ANTIALIASING_4X4_EDGE = 0x13,
    FONT_KIND_ANTIALIASING_8X8 = 0x22,
    FONT_KIND_ANTIALIASING_8X8_EDGE = 0x23,
};

constexpr int FONT_HANDLE_MAX = 40;
constexpr int FONT_GLYPH_ENTRY_COUNT = 2025;  // at most FONT_GLYPH_SLOT_MAX are usable
constexpr int FONT_GLYPH_SLOT_MAX = 2024;
constexpr int FONT_BIG_CODE_MAX = 1024;
constexpr int FONT_FACE_NAME_LENGTH = 128;  // units, terminator included
constexpr int FONT_ENUM_NAME_LENGTH = 64;
constexpr int FONT_DEFAULT_HANDLE = -2;

struct FONT_CREATE_OPTIONS {
    int NoTextureCache;    // 1: always the software cache
    int Use16BitCache;     // 1: an anti-aliased font's cache texture is 16-bit
    int WantedGlyphCount;  // 0: automatic
    int Premultiplied;
};

struct FONT_GLYPH_ENTRY;
struct FONT_CODE_TABLE_ENTRY {
    int Present;
    FONT_GLYPH_ENTRY* Entry;
};

struct FONT_GLYPH_ENTRY {
    uint32_t Code;
    uint16_t InUse;
    int16_t XOffset;
    int16_t YOffset;
    int16_t Advance;
    uint16_t Width;
    uint16_t Height;
    int Slot;
    FONT_CODE_TABLE_ENTRY* CodeTableLink;  // null for codes above 0xFFFF
};

// The GDI objects of a font.
struct FONT_PLATFORM_DATA {
    int NoOutline;  // the face delivers no outlines: glyphs drawn with TextOutW into the DIB
    HBITMAP Dib;
    uint8_t* DibBits;
    int DibPitch;
    HFONT Font;
    uint8_t* GlyphBuffer;
    int GlyphBufferSize;
    int DibSize;  // side of the DIB in pixels (the cell size when it was made)
};

struct FONT_HANDLE_DATA {
    HANDLE_HEADER Header;
    FONT_PLATFORM_DATA* PlatformPart;  // points at Platform below
    int* LostFlag;
    FONT_GLYPH_ENTRY Glyphs[FONT_GLYPH_ENTRY_COUNT];
    FONT_CODE_TABLE_ENTRY CodeTable[0x10000];
    int BigCodeCount;
    FONT_GLYPH_ENTRY* BigCodeList[FONT_BIG_CODE_MAX];
    int NextSlot;
    int SlotCount;
    uint8_t* SoftCache;
    int SoftCachePitch;
    int SoftCacheBits;
    char16_t FaceName[FONT_FACE_NAME_LENGTH];
    uint16_t Thickness;
    uint16_t Size;
    uint16_t LineHeight;
    uint16_t LeadingAdjust;
    uint8_t Italic;
    uint16_t CellSize;
    uint16_t CharSetIndex;
    uint16_t CharCode;  // 0xFFFF: the library's current multibyte code
    int CharSpacing;
    int Kind;
    int EdgeSize;
    int CacheWidth;
    int CacheHeight;
    int CellsPerColumn;
    uint8_t* WorkBuffer;
    int WorkBufferSize;
    int CacheGraph;
    int EdgeGraph;
    int CacheLost;
    RASTER_IMAGE CacheImage;
    int CacheColorBits;
    int Premultiplied;
    int TextureWidth, TextureHeight;
    float InvTextureWidth, InvTextureHeight;
    int TextureCache;
    FONT_PLATFORM_DATA Platform;
};

// ---- Module start and end (graphics initialisation and termination) ----------------------------
int Font_Startup();   // -1 when already started
int Font_Shutdown();  // -1 when not started
// Deletes every font and (unless releaseOnly) re-creates the default one; -1 when a hardware API
// is chosen but its device does not exist.
int Font_InitializeHandles(int releaseOnly);
// After the device was re-created: every font rebuilt under its own handle value, the default
// font and spacing kept. -1 when the font type is not registered.
int Font_RecreateAll();
int Font_InitCallback(HANDLE_HEADER* record);
int Font_DeleteCallback(HANDLE_HEADER* record);

// ---- Creation ------------------------------------------------------------------------------------
int Font_CreateHandle(const FONT_CREATE_OPTIONS* options, const char16_t* face, int size, int thickness, int kind,
                      int charSet, int edgeSize, int italic, int wantedHandle, int async);
int Font_CreateHandleAsyncCallback(ASYNC_REQUEST* request);
int Font_CreateHandleSync(const FONT_CREATE_OPTIONS* options, int handle, const char16_t* face, int size, int thickness,
                          int kind, int charSet, int edgeSize, int italic, void* asyncContext);
void Font_GetDefaultCreateOptions(FONT_CREATE_OPTIONS* out);

// ---- Handles, settings and the default font ------------------------------------------------------
int Font_IsValidHandle(int font);                // 1 or 0
FONT_HANDLE_DATA* Font_GetHandleData(int font);  // valid and ready, or null
int Font_GetSize(int font);
int Font_GetCharSpacing(int font);
int Font_GetCharCode(int font);  // -2 is not accepted
// Every out pointer may be null; face receives up to FONT_FACE_NAME_LENGTH units.
int Font_GetSettings(char16_t* face, int* size, int* thickness, int font, int* kind, int* charSet, int* edgeSize,
                     int* italic);
int Font_SetCharSpacing(int spacing, int font);
int Font_GetDefaultHandle();  // as stored, no rebuild
int Font_SetDefaultSettings(const char16_t* face, int size, int thickness, int kind, int charSet, int edgeSize,
                            int italic);
int Font_SetDefaultCharSpacing(int spacing);
int Font_RebuildDefault();
int Font_SetLostFlag(int font, int* flag);

// ---- Platform half (GDI) -------------------------------------------------------------------------
int Font_CreatePlatformFont(FONT_HANDLE_DATA* font, int faceCheck);
int Font_DeletePlatformFont(FONT_HANDLE_DATA* font);
int Font_ReleasePlatformFont(FONT_HANDLE_DATA* font);
// names: a buffer of maxCount names of FONT_ENUM_NAME_LENGTH units, or null (up to 2048 counted).
int Font_EnumFontNames(char16_t (*names)[FONT_ENUM_NAME_LENGTH], int maxCount, const char16_t* faceFilter,
                       int charSetIndex);
int Font_BeginGlyphRendering(FONT_HANDLE_DATA* font);
int Font_RenderGlyph(FONT_HANDLE_DATA* font, FONT_GLYPH_ENTRY* slot, unsigned code, int upload);
int Font_EndGlyphRendering(FONT_HANDLE_DATA* font);

// ---- Glyph cache -----------------------------------------------------------------------------------
int Font_SetupHandle(const FONT_CREATE_OPTIONS* options, FONT_HANDLE_DATA* font, void* asyncContext);
int Font_SetupCacheGraph(int font, void* asyncContext);
int Font_ClearGlyphCache(int font, void* asyncContext);
FONT_GLYPH_ENTRY* Font_FindOrCacheGlyph(FONT_HANDLE_DATA* font, unsigned code, int logFailure);
// Decodes the text's first `length` units (-1: all of it) into codes (count: how many) and caches
// the missing characters in one batch; a surrogate pair that starts inside the length is decoded
// whole. 0, or -1 for a bad handle or text. Over 256 units, codes null goes to a block of its own.
int Font_PrefetchString(int font, const char16_t* text, int length, uint32_t* codes, int* count);
FONT_GLYPH_ENTRY* Font_CacheGlyphBatch(int count, const uint32_t* codes, int font, int upload);
// type: 0 1-bit, 1 / 2 1-bit at 4x / 8x, 5 bytes (zero empty), 6 levels 0-16, 7 levels 0-64.
int Font_CacheGlyph(FONT_HANDLE_DATA* font, FONT_GLYPH_ENTRY* slot, unsigned code, int space, int type,
                    const uint8_t* bitmap, unsigned width, unsigned height, unsigned pitch, int xOffset, int yOffset,
                    int advance, int upload);

// ---- Drawing ---------------------------------------------------------------------------------------
// draw 0 measures only. A texture-cache font draws from the cache texture, a software-cache font
// into target (null: nothing drawn), clipped to clip. sizeOut receives {width, line height}
// (vertical: {line height, height}) unless the text is empty. The total advance, 0 for empty
// text, or -1.
int Font_DrawTextCore(int draw, int x, int y, const char16_t* text, int color, MEMIMG* target, const RECT* clip,
                      int font, int edgeColor, int length, int vertical, int* sizeOut);
// Text in the font's char code.
int Font_DrawText(int x, int y, const char* text, int color, int font, int edgeColor, int vertical);
int Font_DrawTextWide(int x, int y, const char16_t* text, int color, int font, int edgeColor, int vertical);
int Font_DrawTextHardware(int x, int y, const char16_t* text, int color, int font, int edgeColor, int vertical);
int Font_DrawToTarget(int x, int y, const char16_t* text, int color, int font, int edgeColor, int vertical);

}  // namespace ViRez
