// Fonts over the recording Direct3D 11 back end: the glyph cache in a texture (its size, the cells
// uploaded to the cache graph, re-creation after the graph is lost) and text drawn from it with
// graph draws in the tint of the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeD3D11.h"
#include "GraphicsCoreFixture.h"
#include "PlatformTest.h"
#include "ViRez.h"
#include "font/VqFont.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "system/VqSystemWin.h"

using namespace ViRez;

namespace {

class FontTextureCacheTest : public GraphicsCoreTest {
protected:
    void SetUp() override
    {
        GraphicsCoreTest::SetUp();
        FakeD3D11::g_Results["D3D11API_Device_IsCreated"] = 1;
        ASSERT_EQ(Graphics_Initialize(), 0);
        ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
        g_SystemState.Initialised = 1;  // graph draws need a started library
    }
    // The highest alpha in the cell of slot 0 of the font's cache graph.
    static unsigned MaxAlphaOfFirstCell(const FONT_HANDLE_DATA* font)
    {
        unsigned best = 0;
        for (int y = 0; y < font->CellSize; ++y) {
            for (int x = 0; x < font->CellSize; ++x) {
                const unsigned a = FakeD3D11::GraphPixel(font->CacheGraph, x, y) >> 24;
                if (a > best) best = a;
            }
        }
        return best;
    }
};

}  // namespace

TEST_F(FontTextureCacheTest, GlyphCellsReachTheCacheGraphAndComeBackAfterItIsLost)
{
    const int font = CreateFontToHandle(nullptr, 24, -1, 2, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    FONT_HANDLE_DATA* record = Font_GetHandleData(font);
    ASSERT_EQ(record->TextureCache, 1);
    EXPECT_EQ(record->CacheColorBits, 32);
    int w = 0, h = 0;
    ASSERT_EQ(GetGraphSurfaceSize(record->CacheGraph, &w, &h), 0);
    EXPECT_EQ(w, record->CacheWidth);
    EXPECT_EQ(h, record->CacheHeight);
    EXPECT_EQ(record->SlotCount, (w / record->CellSize) * (h / record->CellSize));

    ASSERT_EQ(SetDrawTint(255, 128, 255), 0);
    GRAPH_CREATE_SETTINGS settings;
    Graphics_InitGraphCreateSettings(&settings, 32, 0, 0);
    const int blend = CreateBlankGraph(&settings, 640, 480, 0, 0, nullptr);
    ASSERT_GT(blend, 0);
    ASSERT_EQ(SelectBlendGraph(blend, 64, 32), 0);
    ASSERT_EQ(g_DrawState.BlendGraph, blend);
    FakeD3D11::g_Log.clear();
    ASSERT_EQ(Font_DrawTextWide(10, 10, u"W W", PackScreenColor(255, 255, 0), font, 0, 0), 0);
    EXPECT_EQ(MaxAlphaOfFirstCell(record), 252u);  // a fully covered pixel of kind 2
    // One graph draw per glyph (none for the space), in the tinted text colour; the tint comes back.
    EXPECT_EQ(FakeD3D11::Count("DrawGraphAt"), 2);
    EXPECT_EQ(g_DrawState.TintGreen, 128);
    EXPECT_EQ(g_DrawState.TintBlue, 255);
    EXPECT_EQ(g_DrawState.BlendGraph, blend);
    EXPECT_EQ(g_DrawState.BlendBorderParam, 64);
    EXPECT_EQ(g_DrawState.BlendBorderRange, 32);
    SelectBlendGraph(-1, 0, 0);

    // The device drops the graph: the next draw makes a new one and renders the glyph again.
    const int oldGraph = record->CacheGraph;
    ASSERT_EQ(DeleteGraphOrSoundHandle(oldGraph, 0), 0);
    EXPECT_EQ(record->CacheLost, 1);
    const long before = PlatformTest::GlyphRenderCount();
    ASSERT_EQ(Font_DrawTextWide(10, 10, u"W", 0xFFFFFF, font, 0, 0), 0);
    EXPECT_EQ(record->CacheLost, 0);
    EXPECT_EQ(PlatformTest::GlyphRenderCount() - before, 1);
    EXPECT_EQ(MaxAlphaOfFirstCell(record), 252u);
}

TEST_F(FontTextureCacheTest, EdgeFontsKeepTheirEdgesInTheRightHalf)
{
    const int font = CreateFontToHandle(nullptr, 24, -1, 1, -1, 2, 0, -1);
    ASSERT_NE(font, -1);
    const FONT_HANDLE_DATA* record = Font_GetHandleData(font);
    ASSERT_EQ(record->TextureCache, 1);
    int w = 0, h = 0;
    ASSERT_EQ(GetGraphSurfaceSize(record->CacheGraph, &w, &h), 0);
    EXPECT_EQ(w, 2 * record->CacheWidth);
    int ew = 0, eh = 0;
    ASSERT_EQ(GetGraphSurfaceSize(record->EdgeGraph, &ew, &eh), 0);
    FakeD3D11::g_Log.clear();
    ASSERT_EQ(Font_DrawTextWide(0, 0, u"O", 0xFFFFFF, font, 0, 0), 0);
    EXPECT_EQ(FakeD3D11::Count("DrawGraphAt"), 2);  // the edge, then the glyph
    int glyph = 0, edge = 0;
    for (int y = 0; y < record->CellSize; ++y) {
        for (int x = 0; x < record->CellSize; ++x) {
            glyph += (FakeD3D11::GraphPixel(record->CacheGraph, x, y) >> 24) != 0;
            edge += (FakeD3D11::GraphPixel(record->CacheGraph, record->CacheWidth + x, y) >> 24) != 0;
        }
    }
    EXPECT_GT(glyph, 0);
    EXPECT_GT(edge, glyph / 2);

    // The cache graph lost: the next draw makes both graphs again, and no graph is left over.
    const int live = g_HandleTypeManagers[HANDLE_TYPE_GRAPH].LiveCount;
    const int oldEdge = record->EdgeGraph;
    ASSERT_EQ(DeleteGraphOrSoundHandle(record->CacheGraph, 0), 0);
    ASSERT_EQ(Font_DrawTextWide(0, 0, u"O", 0xFFFFFF, font, 0, 0), 0);
    EXPECT_EQ(Graphics_IsValidGraph(oldEdge), 0);
    EXPECT_GE(record->EdgeGraph, 0);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_GRAPH].LiveCount, live);
}

TEST_F(FontTextureCacheTest, VerticalTextDrawsTurnedQuadsInsideANarrowedArea)
{
    const int font = CreateFontToHandle(nullptr, 20, -1, 3, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    const FONT_HANDLE_DATA* record = Font_GetHandleData(font);
    ASSERT_EQ(record->TextureCache, 1);
    ASSERT_EQ(SetDrawClipRect(0, 0, 600, 400), 0);
    FakeD3D11::g_Log.clear();
    ASSERT_EQ(Font_DrawTextWide(300, 40, u"あい", 0xFFFFFF, font, 0, 1), 0);
    // Two glyphs, each its edge and itself as a quad of the whole cache graph.
    EXPECT_EQ(FakeD3D11::Count("DrawGraphQuad"), 4);
    EXPECT_EQ(FakeD3D11::Count("DrawGraphAt"), 0);
    const RECT area = g_DrawState.DrawArea;
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, 600);
    EXPECT_EQ(area.bottom, 400);
    // The first glyph's quad: the cache graph turned 90 degrees clockwise about its cell.
    const FONT_GLYPH_ENTRY* entry = record->CodeTable[u'あ'].Entry;
    ASSERT_NE(entry, nullptr);
    int w = 0, h = 0;
    ASSERT_EQ(GetDrawTargetSize(record->CacheGraph, &w, &h), 0);
    const int cx = entry->Slot / record->CellsPerColumn * record->CellSize + 1;
    const int cy = entry->Slot % record->CellsPerColumn * record->CellSize + 1;
    const float c = Graphics_GetPixelCenterExactFlag() == 0 ? -0.5f : 0.0f;
    const float x0 = static_cast<float>(300 - record->LeadingAdjust / 2 + record->LineHeight - entry->YOffset + cy) + c;
    const float y0 = static_cast<float>(40 + entry->XOffset - cx) + c;
    std::vector<std::vector<float>> quads;
    for (const FakeD3D11::Call& call : FakeD3D11::g_Log) {
        if (call.Name != "DrawGraphQuad") continue;
        std::vector<float> corners;
        for (int i = 0; i < 8; ++i) corners.push_back(std::stof(call.Args[static_cast<size_t>(i)]));
        quads.push_back(corners);
    }
    ASSERT_EQ(quads.size(), 4u);
    // The back end receives the corners top-left, top-right, bottom-left, bottom-right.
    const std::vector<float> text = {x0, y0, x0, y0 + w, x0 - h, y0, x0 - h, y0 + w};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(quads[1][static_cast<size_t>(i)], text[static_cast<size_t>(i)]) << i;
    // The edge quad covers the left half (the edge graph is half as wide).
    EXPECT_FLOAT_EQ(quads[0][3], y0 + w / 2.0f);
}

TEST_F(FontTextureCacheTest, CellsGoUpWithTheColourKeyOfGraphLoading)
{
    struct KeyBack {
        ~KeyBack() { g_GraphCreateDefaults.Load.ColorKeyOff = 0; }
    } keyBack;
    for (const int keyOff : {0, 1}) {
        g_GraphCreateDefaults.Load.ColorKeyOff = keyOff;
        const int font = CreateFontToHandle(nullptr, 24, -1, 1, -1, -1, 0, -1);
        ASSERT_NE(font, -1);
        const FONT_HANDLE_DATA* record = Font_GetHandleData(font);
        FakeD3D11::g_Log.clear();
        ASSERT_EQ(Font_DrawTextWide(0, 0, u"A", 0xFFFFFF, font, 0, 0), 0);
        // The glyph cell and its edge cell, each keyed as graph loading keys its pictures; the key
        // is the cache graph's transparent colour, which white glyph texels never are.
        int uploads = 0;
        for (const FakeD3D11::Call& call : FakeD3D11::g_Log) {
            if (call.Name != "BltBmpOrBaseImageToGraph3") continue;
            ++uploads;
            EXPECT_EQ(call.Args[7], keyOff ? "0" : "1") << keyOff;
        }
        EXPECT_EQ(uploads, 2) << keyOff;
        EXPECT_EQ(MaxAlphaOfFirstCell(record), 255u) << keyOff;
        DeleteAnyHandle(font);
    }
}
