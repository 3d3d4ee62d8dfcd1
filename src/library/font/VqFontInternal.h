// The font module's own state and the helpers its files share.
#pragma once

#include <cstdint>

#include "font/VqFont.h"

namespace ViRez {

struct FONT_MODULE_STATE {
    int Started;
    int DefaultHandle = -1;  // 0 or negative: none
    // Default settings; each flag keeps a value given before Font_Startup.
    char16_t Face[FONT_FACE_NAME_LENGTH];
    int Size = 16, Thickness = 6, Kind, CharSet = -1, EdgeSize = 1, Italic, Spacing;
    int FaceSet, SizeSet, ThicknessSet, KindSet, CharSetSet, EdgeSizeSet, ItalicSet, SpacingSet;
    char16_t IdeographicSpace;  // U+3000 in the wide code
    FONT_CREATE_OPTIONS DefaultOptions;
    uint8_t BitCount[256];  // set bits per byte value
};
extern FONT_MODULE_STATE g_FontModule;

void Font_BuildBitCountTable();
// -2 -> the default font (rebuilt first when its settings changed); other values unchanged.
int Font_ResolveHandle(int font);
// The record of a valid font; a still-loading one only with an async context.
FONT_HANDLE_DATA* Font_GetRecord(int font, void* asyncContext);
// 1 for the eight kinds glyphs can be made in.
int Font_IsValidKind(int kind);
// The supersampling factor of a kind: 1, 4 or 8.
inline int Font_GetSampleFactor(int kind) { return (kind & 0x30) == 0x10 ? 4 : (kind & 0x30) == 0x20 ? 8 : 1; }

}  // namespace ViRez

namespace ViRez {

// The cache texture's size for a cell size (wanted glyph count 0: automatic) and the slot count
// (0 when the maximum texture size is below the cell).
int Font_ComputeTextureCacheSize(int cell, int wanted, int screenWidth, int screenHeight, int maxSize, int* width,
                                 int* height);
// The software cache's slot count.
int Font_ComputeSoftCacheCount(int cell, int wanted);

// Hardware path of the string core: one glyph of the cache texture (its edge first) at the pen.
void Font_DrawGlyphHardware(const FONT_HANDLE_DATA* font, const FONT_GLYPH_ENTRY* entry, int lineX, int lineY, int x,
                            int y, int pen, uint32_t textTint, uint32_t edgeTint, int vertical);
// 1 when text must be drawn inside a bracket: the mask screen is active, or subtraction is
// emulated for a texture-cache font.
int Font_NeedsTextBracket(const FONT_HANDLE_DATA* font);
// Draws the text inside the mask and subtraction brackets over rect; the path's result.
int Font_DrawTextBracketed(int x, int y, const char16_t* text, int color, int font, int edgeColor, int vertical,
                           RECT rect);

}  // namespace ViRez
