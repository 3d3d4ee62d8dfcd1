// Text on the device path: glyphs drawn from the cache texture through graph drawing, and the
// mask and subtraction brackets around text.
#include "ViRez.h"
#include "font/VqFontInternal.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDraw.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqMask.h"
#include "math/VqMath.h"

namespace ViRez {

namespace {

// Draws single glyphs out of a font's cache texture and wraps whole strings in the brackets that
// masking and emulated subtraction need. Font_DrawTextBracketed opens the brackets and hands the
// string to the hardware or software path; Font_DrawGlyphHardware places one cached glyph, its
// edge beneath its body. Tint, blend graph and draw area live in the shared g_DrawState, so a
// glyph draw puts back those it changes.
uint32_t CurrentTint()
{
    return static_cast<uint32_t>(g_DrawState.TintRed) << 16 | static_cast<uint32_t>(g_DrawState.TintGreen) << 8 |
           g_DrawState.TintBlue;
}

int NeedsSubtractEmulation(const FONT_HANDLE_DATA* font)
{
    return g_DrawState.BlendMode == 3 && g_GraphicsSettings.SubtractSupported == 0 && font->TextureCache ? 1 : 0;
}

}  // namespace

void Font_DrawGlyphHardware(const FONT_HANDLE_DATA* font, const FONT_GLYPH_ENTRY* entry, int lineX, int lineY, int x,
                            int y, int pen, uint32_t textTint, uint32_t edgeTint, int vertical)
{
    const int cell = font->CellSize;
    // Slots run down a column first, and the + 1 steps over the cell's border. With 5 cells a
    // column and a cell of 20, slot 7 is column 1, row 2: cx = 21, cy = 41.
    const int cx = entry->Slot / font->CellsPerColumn * cell + 1;
    const int cy = entry->Slot % font->CellsPerColumn * cell + 1;
    const int w = entry->Width, h = entry->Height;
    const int edgeKind = (font->Kind & 1) != 0 && font->EdgeGraph >= 0;
    const int savedGraph = g_DrawState.BlendGraph;
    const int savedBorder = g_DrawState.BlendBorderParam;
    const int savedRange = g_DrawState.BlendBorderRange;
    const uint32_t savedTint = CurrentTint();
    SelectBlendGraph(-1, 0, 0);
    if (!vertical) {
        const int px = x + pen + entry->XOffset;
        const int py = lineY + entry->YOffset;
        // The edge goes first so that the body covers it.
        if (edgeKind) {
            Graphics_SetDrawTintPacked(edgeTint);
            DrawGraphRectClipped(px, py, cx, cy, w, h, font->EdgeGraph, 1, 0);
        }
        Graphics_SetDrawTintPacked(textTint);
        DrawGraphRectClipped(px, py, cx, cy, w, h, font->CacheGraph, 1, 0);
    } else {
        // Each glyph column becomes a screen row, turned 90 degrees clockwise.
        const int a = lineX + font->LineHeight - entry->YOffset;
        const int b = y + pen + entry->XOffset;
        int graphWidth = 0, graphHeight = 0;
        GetDrawTargetSize(font->CacheGraph, &graphWidth, &graphHeight);
        // The quad holds the whole graph, placed so that texel corner (cx, cy) meets (a, b): graph
        // x runs down the screen, graph y runs left. With a = 100 and cy = 41, x0 is 141, and 141
        // - 41 is 100 again.
        const float x0 = static_cast<float>(a + cy);
        const float y0 = static_cast<float>(b - cx);
        const RECT saved = g_DrawState.DrawArea;
        RECT narrow = {a - h - 1, b, a + 1, b + w};
        // The quad carries the other cached glyphs too; this clip leaves just the wanted one,
        // within the caller's draw area.
        Math_ClipRect(&narrow, &saved);
        SetDrawClipRect(narrow.left, narrow.top, narrow.right, narrow.bottom);
        const float c = Graphics_GetPixelCenterExactFlag() == 0 ? -0.5f : 0.0f;
        const float gw = static_cast<float>(graphWidth), gh = static_cast<float>(graphHeight);
        if (edgeKind) {
            Graphics_SetDrawTintPacked(edgeTint);
            // Edge cells lie CacheWidth to the right in the same image, so the edge graph spans
            // half of gw.
            DrawGraphQuadF(x0 + c, y0 + c, x0 + c, y0 + gw / 2 + c, x0 - gh + c, y0 + gw / 2 + c, x0 - gh + c, y0 + c,
                           font->EdgeGraph, 1);
        }
        Graphics_SetDrawTintPacked(textTint);
        DrawGraphQuadF(x0 + c, y0 + c, x0 + c, y0 + gw + c, x0 - gh + c, y0 + gw + c, x0 - gh + c, y0 + c,
                       font->CacheGraph, 1);
        SetDrawClipRect(saved.left, saved.top, saved.right, saved.bottom);
    }
    SelectBlendGraph(savedGraph, savedBorder, savedRange);
    Graphics_SetDrawTintPacked(savedTint);
}

int Font_NeedsTextBracket(const FONT_HANDLE_DATA* font)
{
    return g_MaskScreen.Active != 0 || NeedsSubtractEmulation(font) ? 1 : 0;
}

int Font_DrawTextBracketed(int x, int y, const char16_t* text, int color, int font, int edgeColor, int vertical,
                           RECT rect)
{
    const FONT_HANDLE_DATA* record = Font_GetRecord(font, nullptr);
    if (record == nullptr) return -1;
    // Read once, so that begin and end stay paired.
    const int masked = g_MaskScreen.Active != 0;
    if (masked) Mask_BeginMaskedDraw(rect);
    int result;
    if (NeedsSubtractEmulation(record)) {
        // The subtraction bracket nests inside the mask bracket, and the result is kept so that
        // both close even when drawing fails.
        Graphics_SubtractEmulation_Begin(rect);
        result = Font_DrawTextHardware(x, y, text, color, font, edgeColor, vertical);
        Graphics_SubtractEmulation_End(rect);
    } else if (record->TextureCache) {
        result = Font_DrawTextHardware(x, y, text, color, font, edgeColor, vertical);
    } else {
        result = Font_DrawToTarget(x, y, text, color, font, edgeColor, vertical);
    }
    if (masked) Mask_EndMaskedDraw(rect);
    return result;
}

}  // namespace ViRez
