// Text on the device path: glyphs drawn from the cache texture through graph drawing, and the
// mask and subtraction brackets around text.
#include "font/VqFontInternal.h"

namespace ViRez {

void Font_DrawGlyphHardware(const FONT_HANDLE_DATA*, const FONT_GLYPH_ENTRY*, int, int, int, int, int, uint32_t,
                            uint32_t, int)
{
}

int Font_NeedsTextBracket(const FONT_HANDLE_DATA*) { return 0; }

int Font_DrawTextBracketed(int x, int y, const char16_t* text, int color, int font, int edgeColor, int vertical, RECT)
{
    const FONT_HANDLE_DATA* record = Font_GetRecord(font, nullptr);
    if (record != nullptr && record->TextureCache) return Font_DrawTextHardware(x, y, text, color, font, edgeColor, vertical);
    return Font_DrawToTarget(x, y, text, color, font, edgeColor, vertical);
}

}  // namespace ViRez
