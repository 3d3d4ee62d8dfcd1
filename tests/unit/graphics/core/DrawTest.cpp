// The public drawing functions over the recording back end and on the software path: the common
// checks of every graph draw, what reaches the device, the subtractive emulation, the rectangles
// given to the mask, clipped rectangles, vertex lists, clearing and copying the draw target, and
// the pixels the software path puts on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FakeD3D11.h"
#include "GraphicsCoreFixture.h"
#include "SoftBlitReference.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDraw.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsTestHooks.h"
#include "graphics/VqMask.h"
#include "graphics/image/VqMemImg.h"
#include "graphics/soft/VqMemImgBlit.h"
#include "handle/VqHandle.h"
#include "system/VqSystemWin.h"

using namespace ViRez;

namespace {

using Args = std::vector<std::string>;

class DrawTest : public GraphicsCoreTest {
protected:
    void TearDown() override
    {
        Graphics_Terminate();
        GraphicsCoreTest::TearDown();
    }
    // The recording device, library up, back screen selected.
    void StartDevice()
    {
        g_SystemState.Initialised = 1;
        ASSERT_EQ(Graphics_Initialize(), 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        FakeD3D11::g_Log.clear();
    }
    // The software path with a screen of the given colour bits.
    void StartSoftware(int bits)
    {
        g_SystemState.Initialised = 1;
        g_GraphicsSettings.SoftwareOnly = 1;
        g_GraphicsSettings.NoVSync = 1;
        g_GraphicsSettings.ColorBits = bits;
        MemImg_SetDefaultFormatType(bits == 32 ? 1 : 0);
        ASSERT_EQ(Graphics_Initialize(), 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        ASSERT_EQ(g_GraphicsSettings.HardwarePath, 0);
    }
    // A graph from 0xAARRGGBB words.
    // A graph from 0xAARRGGBB words; without alpha the top byte is ignored and black is keyed.
    static int Graph(int width, int height, const std::function<unsigned(int, int)>& colour, bool alpha = false)
    {
        RASTER_IMAGE image{};
        const int format = alpha ? STANDARD_FORMAT_ARGB8 : STANDARD_FORMAT_XRGB8;
        if (BaseImage_CreateWithFormat(width, height, BaseImage_GetStandardFormat(format), &image) != 0) return -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned c = colour(x, y);
                BaseImage_WritePixel(&image, x, y, (c >> 16) & 255, (c >> 8) & 255, c & 255, c >> 24);
            }
        const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
        BaseImage_Release(&image);
        return graph;
    }
    static int Solid(int width, int height, unsigned colour = 0xFF808080u)
    {
        return Graph(width, height, [=](int, int) { return colour; });
    }
    static const FakeD3D11::Call* Last(const std::string& name) { return GraphicsCoreTest::Last(name); }
    static Args ArgsOf(const std::string& name)
    {
        const FakeD3D11::Call* c = Last(name);
        return c != nullptr ? c->Args : Args{"(not called)"};
    }
    // An image's pixels, as raw values (2 or 4 bytes each).
    static std::vector<uint32_t> Pixels(const MEMIMG& s)
    {
        const int bytes = MemImg_BytesPerPixel(s.Storage);
        std::vector<uint32_t> out;
        for (int y = 0; y < s.Height; ++y)
            for (int x = 0; x < s.Width; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, s.Pixels + static_cast<size_t>(y) * s.Storage->Pitch + x * bytes, bytes);
                out.push_back(v);
            }
        return out;
    }
    static uint32_t ScreenPixel(int x, int y)
    {
        const MEMIMG& s = g_GraphicsSettings.Screen;
        const int bytes = MemImg_BytesPerPixel(s.Storage);
        uint32_t v = 0;
        std::memcpy(&v, s.Pixels + static_cast<size_t>(y) * s.Storage->Pitch + x * bytes, bytes);
        return v;
    }
    static uint32_t ScreenColor(int r, int g, int b)
    {
        return BaseImage_PackColor(g_GraphicsSettings.Screen.Storage->Format, r, g, b, 0) &
               (MemImg_BytesPerPixel(g_GraphicsSettings.Screen.Storage) == 2 ? 0xFFFFu : 0xFFFFFFu);
    }
    static uint32_t Rgb(uint32_t raw)
    {
        return MemImg_BytesPerPixel(g_GraphicsSettings.Screen.Storage) == 2 ? raw & 0xFFFF : raw & 0xFFFFFF;
    }
};

// Every graph draw, called with one graph handle.
struct GraphDraw {
    const char* Name;
    std::function<int(int)> Call;
};

std::vector<GraphDraw> GraphDraws()
{
    return {
        {"DrawGraphAt", [](int g) { return DrawGraphAt(1, 2, g, 1); }},
        {"DrawGraphAtF", [](int g) { return DrawGraphAtF(1.5f, 2.5f, g, 1); }},
        {"DrawGraphStretched", [](int g) { return DrawGraphStretched(1, 2, 30, 40, g, 1); }},
        {"DrawGraphStretchedF", [](int g) { return DrawGraphStretchedF(1, 2, 30, 40, g, 1); }},
        {"DrawGraphTurned", [](int g) { return DrawGraphTurned(1, 2, g, 1); }},
        {"DrawGraphRotated", [](int g) { return DrawGraphRotated(50, 50, 1.0, 0.5, g, 1, 0); }},
        {"DrawGraphQuadF", [](int g) { return DrawGraphQuadF(0, 0, 10, 0, 10, 10, 0, 10, g, 1); }},
        {"DrawGraphTexturedQuad",
         [](int g) {
             TEXTURED_QUAD q{{{0, 0, 0, 0}, {10, 0, 1, 0}, {0, 10, 0, 1}, {10, 10, 1, 1}}, g, 1};
             return DrawGraphTexturedQuad(&q);
         }},
        {"DrawGraphRectAtF", [](int g) { return DrawGraphRectAtF(1, 2, 0, 0, 8, 8, g, 1, 0); }},
        {"DrawGraphRectClipped", [](int g) { return DrawGraphRectClipped(1, 2, 0, 0, 8, 8, g, 1, 1); }},
    };
}

}  // namespace

TEST_F(DrawTest, EveryGraphDrawChecksInitialisationAreaHandleLoadingAndBlendGraph)
{
    StartDevice();
    const int graph = Solid(64, 32);
    const int small = Solid(32, 32);
    const int stale = Solid(4, 4);
    Handle_Delete(stale);
    const int loading = Handle_Create(HANDLE_TYPE_GRAPH, 1, -1);
    ASSERT_GT(graph, 0);
    ASSERT_GT(loading, 0);
    for (const GraphDraw& d : GraphDraws()) {
        SCOPED_TRACE(d.Name);
        EXPECT_EQ(d.Call(graph), 0);
        EXPECT_EQ(d.Call(stale), -1) << "a stale handle";
        EXPECT_EQ(d.Call(-1), -1);
        EXPECT_EQ(d.Call(loading), -1) << "a graph still loading";
        // A blend graph smaller than the graph refuses the draw; one as large lets it through.
        ASSERT_EQ(SelectBlendGraph(small, 0, 0), 0);
        EXPECT_EQ(d.Call(graph), std::string(d.Name) == "DrawGraphRectAtF" ? 0 : -1) << "it draws an 8 x 8 part";
        ASSERT_EQ(SelectBlendGraph(graph, 0, 0), 0);
        EXPECT_EQ(d.Call(graph), 0);
        ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
        // An empty draw area: 0 without looking at the handle, nothing reaches the device.
        ASSERT_EQ(SetDrawClipRect(10, 10, 10, 50), 0);
        FakeD3D11::g_Log.clear();
        // (Those that must look at the graph first, for its size or a part of it, still refuse.)
        const std::string name = d.Name;
        const bool looks = name == "DrawGraphTurned" || name == "DrawGraphRectAtF" || name == "DrawGraphRectClipped";
        EXPECT_EQ(d.Call(stale), looks ? -1 : 0);
        EXPECT_EQ(FakeD3D11::Count("DrawGraphAt") + FakeD3D11::Count("DrawGraphStretched") +
                      FakeD3D11::Count("DrawGraphRotated") + FakeD3D11::Count("DrawGraphQuad") +
                      FakeD3D11::Count("DrawGraphTexturedQuad"),
                  0);
        ASSERT_EQ(SetDrawClipRect(0, 0, 640, 480), 0);
    }
    // Before the library is initialised the point draw and the textured quad refuse.
    g_SystemState.Initialised = 0;
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 1), -1);
    TEXTURED_QUAD q{{}, graph, 0};
    EXPECT_EQ(DrawGraphTexturedQuad(&q), -1);
    EXPECT_EQ(DrawGraphTexturedQuad(nullptr), -1);
    Handle_FinishAsyncLoadStep(loading);
    Handle_Delete(loading);
}

TEST_F(DrawTest, DeviceDrawsGetTruncatedIntegersTheFloatsAndTheCornerOrder)
{
    StartDevice();
    const int graph = Solid(16, 8);
    struct Case {
        std::function<int()> Call;
        const char* Op;
        Args Expected;
    };
    const Case cases[] = {
        {[&] { return DrawGraphAt(3, -4, graph, 1); }, "DrawGraphAt", {"3", "-4", "3", "-4", "ptr", "null", "1", "1"}},
        {[&] { return DrawGraphAtF(3.75f, -4.5f, graph, 0); },
         "DrawGraphAt",
         {"3", "-4", "3.75", "-4.5", "ptr", "null", "0", "0"}},
        {[&] { return DrawGraphStretched(10, 20, 5, 40, graph, 1); },
         "DrawGraphStretched",
         {"10", "20", "5", "40", "10", "20", "5", "40", "ptr", "null", "1", "1"}},
        {[&] { return DrawGraphTurned(10, 20, graph, 1); },
         "DrawGraphStretched",
         {"26", "20", "10", "28", "26", "20", "10", "28", "ptr", "null", "1", "1"}},
        {[&] { return DrawGraphTurnedF(10.5f, 20, graph, 1); },
         "DrawGraphStretched",
         {"26", "20", "10", "28", "26.5", "20", "10.5", "28", "ptr", "null", "1", "0"}},
        {[&] { return DrawGraphRotated(7, 8, 2.0, 0.25, graph, 1, 1); },
         "DrawGraphRotated",
         {"7", "8", "7", "8", "2", "0.25", "ptr", "null", "1", "1", "1"}},
        // Clockwise in (TL, TR, BR, BL); TL, TR, BL, BR out.
        {[&] { return DrawGraphQuadFEx(1, 2, 3, 4, 5, 6, 7, 8, graph, 1, 9); },
         "DrawGraphQuad",
         {"1", "2", "3", "4", "7", "8", "5", "6", "ptr", "null", "1", "9"}},
        {[&] { return DrawRectangle(1, 2, 3, 4, 0xABCDu, 1); }, "DrawFilledRectangle", {"1", "2", "3", "4", "43981"}},
        {[&] { return DrawRectangle(4, 3, 2, 1, 7u, 0); }, "DrawRectangleOutline", {"4", "3", "2", "1", "7"}},
    };
    for (const Case& c : cases) {
        FakeD3D11::g_Log.clear();
        FakeD3D11::g_Results[c.Op] = -1;
        EXPECT_EQ(c.Call(), -1) << c.Op << ": the device's result is returned";
        EXPECT_EQ(ArgsOf(c.Op), c.Expected) << c.Op;
        FakeD3D11::g_Results.erase(c.Op);
    }
}

TEST_F(DrawTest, SubtractionIsEmulatedOnADeviceWithoutItAndTheCallersModeComesBack)
{
    FakeD3D11::g_Caps.Subtract = 0;
    StartDevice();
    const int graph = Solid(16, 8);
    ASSERT_EQ(SetBlendMode(3, 128), 0);
    ASSERT_EQ(SetDrawTint(255, 0, 0), 0);
    FakeD3D11::g_Log.clear();
    ASSERT_EQ(DrawGraphAt(630, 5, graph, 1), 0);
    const std::vector<std::string> wanted = {"DrawColor_Update", "DrawFilledRectangle", "DrawGraphAt"};
    // Begin: white tint, mode 3 at 255, invert, tint back, mode 5 (the caller's parameter); the
    // draw; End: white tint, mode 3 at 255, invert, tint back, mode 3 with the caller's parameter.
    EXPECT_EQ(Only(wanted), (std::vector<std::string>{"DrawColor_Update", "DrawColor_Update", "DrawFilledRectangle",
                                                      "DrawColor_Update", "DrawColor_Update", "DrawGraphAt",
                                                      "DrawColor_Update", "DrawColor_Update", "DrawFilledRectangle",
                                                      "DrawColor_Update", "DrawColor_Update"}));
    std::vector<Args> fills;
    for (const FakeD3D11::Call& c : FakeD3D11::g_Log)
        if (c.Name == "DrawFilledRectangle") fills.push_back(c.Args);
    const std::string white = std::to_string(PackScreenColor(255, 255, 255));
    // The rectangle is the graph's, clamped to the draw area.
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0], (Args{"630", "5", "640", "13", white}));
    EXPECT_EQ(g_DrawState.BlendMode, 3);
    EXPECT_EQ(g_DrawState.BlendParam, 128);
    EXPECT_EQ(g_DrawState.TintRed, 255);
    EXPECT_EQ(g_DrawState.TintGreen, 0);

    // With reverse subtraction on the device, the draw goes straight through.
    Graphics_Terminate();
    FakeD3D11::g_Caps.Subtract = 1;
    StartDevice();
    const int again = Solid(16, 8);
    ASSERT_EQ(SetBlendMode(3, 128), 0);
    FakeD3D11::g_Log.clear();
    ASSERT_EQ(DrawGraphAt(0, 0, again, 1), 0);
    EXPECT_EQ(Only(wanted), (std::vector<std::string>{"DrawGraphAt"}));
}

TEST_F(DrawTest, TheMaskGetsTheAffectedRectangleOfEachDrawClampedToTheArea)
{
    StartDevice();
    const int graph = Solid(64, 64);
    ASSERT_EQ(Mask_CreateScreen(1, 640, 480), 0);
    g_MaskScreen.Created = 1;
    ASSERT_EQ(Mask_EnableScreen(1), 0);
    ASSERT_EQ(g_MaskScreen.Active, 1);
    struct Case {
        std::function<int()> Call;
        std::string Rect;
    };
    const Case cases[] = {
        {[&] { return DrawGraphRotated(100, 100, 1.0, 0.0, graph, 1, 0); }, "63,63,137,137"},
        {[&] { return DrawGraphRotated(20, 20, 1.0, 0.0, graph, 1, 0); }, "0,0,57,57"},
        {[&] { return DrawGraphAt(600, 450, graph, 1); }, "600,450,640,480"},
        {[&] { return DrawGraphStretched(50, 60, 10, 20, graph, 1); }, "10,20,50,60"},
        {[&] { return DrawGraphQuadF(-5.5f, 2, 30, 2, 30, 40, -5.5f, 40, graph, 1); }, "0,2,30,40"},
        {[&] { return DrawRectangle(20, 10, 700, 30, 1u, 1); }, "20,10,640,30"},
    };
    for (const Case& c : cases) {
        FakeD3D11::g_Log.clear();
        ASSERT_EQ(c.Call(), 0);
        EXPECT_EQ(ArgsOf("Mask_BeginDraw"), Args{c.Rect});
        EXPECT_EQ(ArgsOf("Mask_EndDraw"), Args{c.Rect});
    }
    // A quad's bounds start from 0x0FFFFFFF and 0: right and bottom never below 0, left and top
    // clipped to the area by the mask.
    FakeD3D11::g_Log.clear();
    ASSERT_EQ(DrawGraphQuadF(-50, -50, -10, -50, -10, -10, -50, -10, graph, 1), 0);
    EXPECT_EQ(ArgsOf("Mask_BeginDraw"), Args{"0,0,0,0"});
    EXPECT_EQ(FakeD3D11::Count("Mask_EndDraw"), 0) << "an empty rectangle copies nothing";
}

TEST_F(DrawTest, ARectangleOfAGraphDrawsThroughANarrowedAreaAndRestoresIt)
{
    StartSoftware(32);
    const int graph = Graph(8, 4, [](int x, int y) { return 0xFF000000u | (x * 30) << 16 | (y * 60) << 8 | 1; });
    ASSERT_EQ(SetDrawClipRect(0, 0, 100, 50), 0);
    const RECT area = g_DrawState.DrawArea;
    double floats[4];
    std::memcpy(floats, g_DrawState.FrustumSource, sizeof floats);
    EXPECT_EQ(DrawGraphRectClipped(10, 10, 2, 1, 3, 2, 999, 0, 1), -1);
    EXPECT_EQ(DrawGraphRectClipped(10, 10, 2, 1, 0, 2, graph, 0, 0), -1);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(DrawGraphRectClipped(10, 10, 2, 1, 3, 2, graph, 0, 0), 0);
    EXPECT_EQ(std::memcmp(&g_DrawState.DrawArea, &area, sizeof area), 0);
    EXPECT_EQ(std::memcmp(g_DrawState.FrustumSource, floats, sizeof floats), 0);
    EXPECT_EQ(std::memcmp(&g_MemImgDrawState.DrawArea, &area, sizeof area), 0);
    // Exactly the 3 x 2 part from (2, 1) lands at (10, 10).
    for (int y = 8; y < 14; ++y)
        for (int x = 8; x < 15; ++x) {
            const bool inside = x >= 10 && x < 13 && y >= 10 && y < 12;
            const uint32_t want = inside ? ((x - 10 + 2) * 30) << 16 | ((y - 10 + 1) * 60) << 8 | 1 : 0;
            EXPECT_EQ(Rgb(ScreenPixel(x, y)), want) << x << "," << y;
        }
    // Turned: the part mirrored, still only inside its rectangle.
    ClearDrawTarget(nullptr);
    ASSERT_EQ(DrawGraphRectClipped(10, 10, 2, 1, 3, 2, graph, 0, 1), 0);
    for (int x = 10; x < 13; ++x)
        EXPECT_EQ(Rgb(ScreenPixel(x, 10)), uint32_t(((2 + 12 - x) * 30) << 16 | 60 << 8 | 1)) << x;
    EXPECT_EQ(Rgb(ScreenPixel(13, 10)), 0u);
    EXPECT_EQ(Rgb(ScreenPixel(9, 10)), 0u);
    // Huge sizes narrow to the area instead of wrapping.
    EXPECT_EQ(DrawGraphRectClipped(0x7FFFFFF0, 10, 0, 0, 0x7FFFFFF0, 2, graph, 0, 0), 0);
    EXPECT_EQ(std::memcmp(&g_DrawState.DrawArea, &area, sizeof area), 0);
    // A rectangle outside the area narrows it to nothing: the graph is still checked (a stale one
    // refused, turned or not), a valid one puts no pixel anywhere, and the area and its empty
    // flag come back as they were.
    ClearDrawTarget(nullptr);
    for (const int turn : {0, 1}) {
        EXPECT_EQ(DrawGraphRectClipped(200, 10, 2, 1, 3, 2, 999, 0, turn), -1) << turn;
        EXPECT_EQ(DrawGraphRectClipped(200, 10, 2, 1, 3, 2, graph, 0, turn), 0) << turn;
        EXPECT_EQ(DrawGraphRectClipped(10, 50, 2, 1, 3, 2, graph, 0, turn), 0) << turn;
    }
    EXPECT_EQ(g_DrawState.EmptyArea, 0);
    EXPECT_EQ(std::memcmp(&g_DrawState.DrawArea, &area, sizeof area), 0);
    const std::vector<uint32_t> screen = Pixels(g_GraphicsSettings.Screen);
    EXPECT_EQ(std::count_if(screen.begin(), screen.end(), [](uint32_t v) { return Rgb(v) != 0; }), 0);
}

TEST_F(DrawTest, OnTheSoftwarePathASubGraphOfNoWidthOrHeightIsAGraphThatDrawsNothing)
{
    StartSoftware(32);
    const int graph = Graph(8, 4, [](int, int) { return 0xFFFFFFFFu; });
    const int narrow = CreateSubGraph(3, 1, 0, 2, graph);
    const int flat = CreateSubGraph(3, 1, 2, 0, graph);
    ASSERT_GT(narrow, 0);
    ASSERT_GT(flat, 0);
    int w = -1, h = -1;
    EXPECT_EQ(GetGraphSurfaceSize(narrow, &w, &h), 0);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(0, 2));
    EXPECT_EQ(GetGraphSurfaceSize(flat, &w, &h), 0);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(2, 0));
    EXPECT_EQ(CreateSubGraph(0, 0, 1, 1, narrow), -1) << "no pixel to start at";
    EXPECT_EQ(CreateSubGraph(3, 1, -2, 2, graph), -1) << "a negative size";
    ClearDrawTarget(nullptr);
    for (const int g : {narrow, flat}) {
        for (const GraphDraw& d : GraphDraws()) {
            SCOPED_TRACE(d.Name);
            // The part draw cuts an 8 x 8 part, which a graph of no pixels does not have.
            EXPECT_EQ(d.Call(g), std::string(d.Name) == "DrawGraphRectAtF" ? -1 : 0);
        }
        EXPECT_EQ(DrawGraphStretched(10, 10, 300, 200, g, 0), 0);
        EXPECT_EQ(DrawGraphRotated(100, 100, 40.0, 1.0, g, 0, 1), 0);
        EXPECT_EQ(DrawGraphQuadF(10, 10, 300, 20, 290, 200, 20, 190, g, 0), 0);
    }
    const std::vector<uint32_t> screen = Pixels(g_GraphicsSettings.Screen);
    EXPECT_EQ(std::count_if(screen.begin(), screen.end(), [](uint32_t v) { return Rgb(v) != 0; }), 0);
    // As a blend graph it covers no graph.
    ASSERT_EQ(SelectBlendGraph(narrow, 0, 0), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), -1);
    ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
    // The source's image lives on with its views; the last one frees it.
    EXPECT_EQ(Handle_Delete(graph), 0);
    EXPECT_EQ(DrawGraphAt(0, 0, narrow, 0), 0);
    EXPECT_EQ(Handle_Delete(narrow), 0);
    EXPECT_EQ(Handle_Delete(flat), 0);
}

TEST_F(DrawTest, VertexListsAreTintedOnACopyAndRefuseBadCounts)
{
    StartDevice();
    const VERTEX2D vertices[2] = {{1, 2, 0, 1, 0xFF8040C0u, 0, 0}, {3, 4, 0, 1, 0x80FFFFFFu, 1, 1}};
    const VERTEX2D before[2] = {vertices[0], vertices[1]};
    ASSERT_EQ(DrawVertexList2D(vertices, 2, 4, -5, 1), 0);
    EXPECT_EQ(FakeD3D11::g_LastVertexColors, (std::vector<unsigned>{0xFF8040C0u, 0x80FFFFFFu})) << "no copy";
    ASSERT_EQ(SetDrawTint(128, 64, 255), 0);
    ASSERT_EQ(SetBlendMode(1, 100), 0);
    ASSERT_EQ(DrawVertexList2D(vertices, 2, 4, -5, 1), 0);
    auto mul = [](unsigned v, unsigned p) { return v * p / 255; };
    EXPECT_EQ(FakeD3D11::g_LastVertexColors,
              (std::vector<unsigned>{mul(255, 100) << 24 | mul(0x80, 128) << 16 | mul(0x40, 64) << 8 | mul(0xC0, 255),
                                     mul(0x80, 100) << 24 | mul(255, 128) << 16 | mul(255, 64) << 8 | 255}));
    EXPECT_EQ(std::memcmp(vertices, before, sizeof before), 0) << "the caller's array is untouched";
    // Blend mode 0 leaves alpha whole.
    ASSERT_EQ(SetBlendMode(0, 100), 0);
    ASSERT_EQ(DrawVertexList2D(vertices, 1, 4, -5, 1), 0);
    EXPECT_EQ(FakeD3D11::g_LastVertexColors[0] >> 24, 255u);

    FakeD3D11::g_Log.clear();
    EXPECT_EQ(DrawVertexList2D(vertices, -1, 4, -5, 1), -1);
    EXPECT_EQ(DrawVertexList2D(nullptr, 3, 4, -5, 1), -1);
    EXPECT_EQ(DrawVertexList2D(vertices, 2, 4, 999, 1), -1) << "a stale graph";
    EXPECT_EQ(DrawVertexList2D(vertices, 0, 4, 999, 1), -1) << "an empty list has its graph checked too";
    EXPECT_EQ(FakeD3D11::Count("DrawUserPrimitive2D"), 0);
    // An empty list goes the whole way to the device (tinted: a copy of no vertices), with or
    // without an array; the device draws nothing.
    EXPECT_EQ(DrawVertexList2D(vertices, 0, 4, -5, 1), 0);
    EXPECT_EQ(DrawVertexList2D(nullptr, 0, 5, -5, 1), 0);
    EXPECT_EQ(FakeD3D11::Count("DrawUserPrimitive2D"), 2);
    EXPECT_EQ(ArgsOf("DrawUserPrimitive2D")[1], "0");
    EXPECT_TRUE(FakeD3D11::g_LastVertexColors.empty());
}

TEST_F(DrawTest, ClearingAndCopyingTheDrawTargetOnTheDevice)
{
    StartDevice();
    const PIXEL_RECT part{2, 3, 4, 5}, negative{-1, 0, 5, 5};
    ClearDrawTarget(&part);
    EXPECT_EQ(ArgsOf("ClearDrawTarget"), Args{"2,3,4,5"});
    ClearDrawTarget(&negative);
    EXPECT_EQ(ArgsOf("ClearDrawTarget"), Args{"null"});

    const int graph = Solid(10, 20);
    EXPECT_EQ(CaptureDrawTargetToGraph(0, 0, 10, 21, graph), -1) << "another size";
    EXPECT_EQ(CaptureDrawTargetToGraph(5, 5, 15, 25, graph), 0);
    EXPECT_EQ(ArgsOf("CopyTargetRectToGraph"),
              (Args{"ptr", "null", "-2", "0", "640", "480", "5", "5", "15", "25", "0", "0"}));
    struct Case {
        int x1, y1, x2, y2, x, y, result;
    };
    // A destination left of or above the graph passes: the device writes the part that lands.
    const Case cases[] = {
        {0, 0, 10, 20, 0, 0, 0},    {0, 0, 10, 20, -1, 0, 0},        {0, 0, 10, 20, 0, -1, 0},
        {0, 0, 10, 20, 1, 0, -1},   {5, 5, 5, 10, 0, 0, -1},         {-1, 0, 5, 5, 0, 0, -1},
        {630, 0, 641, 5, 0, 0, -1}, {0, 0, 2, 2, 0x7FFFFFFF, 0, -1}, {0, 0, 2, 2, INT_MIN, INT_MIN, 0},
    };
    for (const Case& c : cases) {
        FakeD3D11::g_Log.clear();
        EXPECT_EQ(Graphics_CopyTargetRectToGraph(SCREEN_BACK, 0, c.x1, c.y1, c.x2, c.y2, c.x, c.y, graph), c.result)
            << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " at " << c.x << "," << c.y;
        EXPECT_EQ(FakeD3D11::Count("CopyTargetRectToGraph"), c.result == 0 ? 1 : 0);
    }
    EXPECT_EQ(ArgsOf("CopyTargetRectToGraph"), (Args{"ptr", "null", "-2", "0", "640", "480", "0", "0", "2", "2",
                                                     std::to_string(INT_MIN), std::to_string(INT_MIN)}));
    EXPECT_EQ(Graphics_CopyTargetRectToGraph(SCREEN_BACK, 0, 0, 0, 1, 1, 0, 0, 999), -1);
}

TEST_F(DrawTest, SoftwarePathDrawsGraphsAndClearsTheScreenToTheBackground)
{
    for (const int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        StartSoftware(bits);
        g_GraphicsSettings.BackgroundRed = 0;
        g_GraphicsSettings.BackgroundGreen = 0;
        g_GraphicsSettings.BackgroundBlue = 255;
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        EXPECT_EQ(Rgb(ScreenPixel(639, 479)), ScreenColor(0, 0, 255));
        // A keyed graph: black is its transparent colour.
        const int graph = Graph(4, 2, [](int x, int) { return x == 1 ? 0xFF000000u : 0xFFFF0000u; });
        ASSERT_GT(graph, 0);
        ASSERT_EQ(DrawGraphAt(10, 20, graph, 1), 0);
        EXPECT_EQ(Rgb(ScreenPixel(10, 20)), ScreenColor(255, 0, 0));
        EXPECT_EQ(Rgb(ScreenPixel(11, 20)), ScreenColor(0, 0, 255)) << "keyed pixel left alone";
        EXPECT_EQ(Rgb(ScreenPixel(13, 21)), ScreenColor(255, 0, 0));
        EXPECT_EQ(Rgb(ScreenPixel(14, 21)), ScreenColor(0, 0, 255));
        ASSERT_EQ(DrawGraphAt(30, 20, graph, 0), 0);
        EXPECT_EQ(Rgb(ScreenPixel(31, 20)), ScreenColor(0, 0, 0)) << "without transparency";
        // Stretched and mirrored.
        ASSERT_EQ(DrawGraphStretched(108, 40, 100, 44, graph, 0), 0);
        EXPECT_EQ(Rgb(ScreenPixel(107, 40)), ScreenColor(255, 0, 0));
        EXPECT_EQ(Rgb(ScreenPixel(105, 40)), ScreenColor(0, 0, 0));
        EXPECT_EQ(Rgb(ScreenPixel(104, 40)), ScreenColor(0, 0, 0));
        // A partial clear, and one whose left is negative clears everything.
        const PIXEL_RECT part{10, 20, 11, 21};
        ASSERT_EQ(ClearDrawTarget(&part), 0);
        EXPECT_EQ(Rgb(ScreenPixel(10, 20)), ScreenColor(0, 0, 255));
        EXPECT_EQ(Rgb(ScreenPixel(12, 20)), ScreenColor(255, 0, 0));
        const PIXEL_RECT negative{-1, 0, 1, 1};
        ASSERT_EQ(ClearDrawTarget(&negative), 0);
        EXPECT_EQ(Rgb(ScreenPixel(12, 20)), ScreenColor(0, 0, 255));
        // Vertex lists draw nothing here.
        const VERTEX2D v[3] = {};
        EXPECT_EQ(DrawVertexList2D(v, 3, 4, -5, 0), 0);
        // Into a graph target, and out of it through a capture.
        GRAPH_CREATE_SETTINGS drawable;
        Graphics_InitDrawableGraphSettings(&drawable, bits, 0);
        const int target = CreateBlankGraph(&drawable, 16, 16, 0, 0, nullptr);
        ASSERT_EQ(SelectDrawTarget(target), 0);
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        ASSERT_EQ(DrawGraphAt(2, 3, graph, 0), 0);
        const int copy = CreateBlankGraph(&drawable, 4, 2, 0, 0, nullptr);
        ASSERT_EQ(CaptureDrawTargetToGraph(2, 3, 6, 5, copy), 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        ASSERT_EQ(DrawGraphAt(200, 200, copy, 0), 0);
        EXPECT_EQ(Rgb(ScreenPixel(200, 200)), ScreenColor(255, 0, 0));
        EXPECT_EQ(Rgb(ScreenPixel(201, 200)), ScreenColor(0, 0, 0));
        // Copied to a point left of and above the graph: the part that lands in it, the rest of
        // the graph and its neighbours in the shared image as they were. Copies landing nowhere,
        // however far out, write nothing.
        const int sheet = CreateBlankGraph(&drawable, 8, 4, 0, 0, nullptr);
        const int inner = CreateSubGraph(2, 1, 4, 2, sheet);
        ASSERT_GT(inner, 0);
        MemImg_FillRect(&Graphics_GetGraphRecord(sheet, 0)->Original->Image, nullptr, 0x1234);
        const std::vector<uint32_t> untouched = Pixels(Graphics_GetGraphRecord(sheet, 0)->Image);
        ASSERT_EQ(Graphics_CopyTargetRectToGraph(SCREEN_BACK, 0, 200, 200, 204, 202, -1, -1, inner), 0);
        std::vector<uint32_t> expected = untouched;
        expected[1 * 8 + 2] = ScreenPixel(201, 201);
        expected[1 * 8 + 3] = ScreenPixel(202, 201);
        expected[1 * 8 + 4] = ScreenPixel(203, 201);
        EXPECT_NE(Rgb(expected[1 * 8 + 2]), Rgb(untouched[1 * 8 + 2]));
        EXPECT_EQ(Pixels(Graphics_GetGraphRecord(sheet, 0)->Image), expected);
        for (const auto& at : {std::pair{-4, 0}, std::pair{0, -2}, std::pair{INT_MIN, 0}, std::pair{0, INT_MIN}})
            EXPECT_EQ(Graphics_CopyTargetRectToGraph(SCREEN_BACK, 0, 200, 200, 204, 202, at.first, at.second, inner),
                      0);
        EXPECT_EQ(Pixels(Graphics_GetGraphRecord(sheet, 0)->Image), expected);
        Graphics_Terminate();
    }
}

// The software outline draws the four lines of its corners as they are given: a box given the
// other way round is outlined from its second corner less one to its first, as its lines run. Each
// pixel once: in the additive mode none is added twice, a box one pixel wide or high included (and
// a box of one pixel, whose lines have no length, has that pixel drawn).
TEST_F(DrawTest, TheSoftwareOutlineDrawsTheFourLinesOfItsCornersAsGiven)
{
    StartSoftware(32);
    ASSERT_EQ(SetBlendMode(2, 255), 0);
    const std::vector<std::array<int, 4>> boxes = {
        {10, 10, 5, 5},   {5, 5, 10, 10},   {20, 30, 21, 25}, {20, 25, 21, 30}, {40, 30, 35, 31}, {35, 30, 40, 31},
        {50, 50, 51, 51}, {60, 60, 61, 59}, {70, 70, 70, 70}, {80, 80, 80, 85}, {90, 90, 89, 95}, {30, 60, 31, 40},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(::testing::Message() << b[0] << "," << b[1] << " - " << b[2] << "," << b[3]);
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        DrawRectangle(b[0], b[1], b[2], b[3], ScreenColor(0, 0, 10), 0);
        // The four lines, each from its start towards its end, the end left out.
        std::vector<int> lit(100 * 100, 0);
        const int x1 = b[0], y1 = b[1], x2 = b[2] - 1, y2 = b[3] - 1;
        const int lines[4][4] = {{x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
        for (const auto& l : lines) {
            const int dx = (l[2] > l[0]) - (l[2] < l[0]), dy = (l[3] > l[1]) - (l[3] < l[1]);
            for (int x = l[0], y = l[1]; x != l[2] || y != l[3]; x += dx, y += dy) lit[y * 100 + x] = 1;
        }
        // A box of one pixel: its four lines are all of no length, and its border is that pixel.
        if (b[2] - b[0] == 1 && b[3] - b[1] == 1) lit[b[1] * 100 + b[0]] = 1;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(Rgb(ScreenPixel(x, y)), ScreenColor(0, 0, lit[y * 100 + x] != 0 ? 10 : 0)) << x << "," << y;
    }
    // The example of a box given from its bottom-right corner: 4 .. 10 on both axes.
    ASSERT_EQ(ClearDrawTarget(nullptr), 0);
    DrawRectangle(10, 10, 5, 5, ScreenColor(0, 0, 10), 0);
    for (const auto& p : {std::pair{4, 4}, std::pair{10, 4}, std::pair{4, 10}, std::pair{10, 10}, std::pair{7, 4}})
        EXPECT_EQ(Rgb(ScreenPixel(p.first, p.second)), ScreenColor(0, 0, 10)) << p.first << "," << p.second;
    EXPECT_EQ(Rgb(ScreenPixel(5, 5)), ScreenColor(0, 0, 0));
}

// A restart of graphics (a screen-mode change makes one) puts the software path's blend mode back
// with the draw state's: a graph drawn after it lands whole, not blended in the mode of before.
TEST_F(DrawTest, ARestartPutsTheSoftwareBlendModeBackWithTheDrawState)
{
    StartSoftware(32);
    ASSERT_EQ(SetBlendMode(1, 128), 0);
    Graphics_Terminate();
    StartSoftware(32);
    EXPECT_EQ(g_DrawState.BlendMode, 0);
    EXPECT_EQ(g_MemImgDrawState.BlendMode, 0);
    ASSERT_EQ(ClearDrawTarget(nullptr), 0);
    const int graph = Solid(4, 4, 0xFFC08040u);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
    EXPECT_EQ(Rgb(ScreenPixel(11, 11)), ScreenColor(0xC0, 0x80, 0x40));
}

TEST_F(DrawTest, SoftwareDrawGraphAtEqualsTheBlitCalledDirectly)
{
    for (const int bits : {16, 32}) {
        StartSoftware(bits);
        const int graph = Graph(
            32, 32,
            [](int x, int y) { return static_cast<unsigned>((x * 8) << 24 | (y * 8) << 16 | (x ^ y) << 8 | 77); },
            true);
        const int keyed = Graph(32, 32, [](int x, int y) { return (x + y) % 3 == 0 ? 0u : 0x00FF8040u + x; });
        for (const int mode : {0, 1, 2}) {
            ASSERT_EQ(SetBlendMode(mode, 200), 0);
            MEMIMG expected{};
            ASSERT_EQ(MemImg_CreateSimple(&expected, 640, 480, -1), 0);
            MemImg_FillRect(&expected, nullptr, 0x1234);
            MemImg_FillRect(&g_GraphicsSettings.Screen, nullptr, 0x1234);
            GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
            GRAPH_HANDLE_DATA* keyedRecord = Graphics_GetGraphRecord(keyed, 0);
            MemImg_SetMmxFlagForTest(1);
            for (int i = 0; i < 20; ++i) {
                const int x = i * 37 % 660 - 10, y = i * 53 % 500 - 10;
                const int g = i % 3 == 0 ? keyed : graph;
                ASSERT_EQ(DrawGraphAt(x, y, g, i & 1), 0);
                // The blit's own model, written apart from the kernels, under the state the draw set.
                const MEMIMG_DRAW_STATE& d = g_MemImgDrawState;
                const SoftRef::State state{d.DrawArea, d.BlendMode, d.BlendParam, d.Brightness, MemImg_BlendGraphTable,
                                           1};
                SoftRef::Plain(state, &expected, g == keyed ? &keyedRecord->Image : &record->Image, x, y, i & 1,
                               nullptr);
            }
            MemImg_SetMmxFlagForTest(-1);
            EXPECT_EQ(Pixels(g_GraphicsSettings.Screen), Pixels(expected)) << bits << " bits, mode " << mode;
            MemImg_Release(&expected);
        }
        Graphics_Terminate();
    }
}

TEST_F(DrawTest, PartsOfGraphsReportTheDrawAndLeaveNoSubGraphBehind)
{
    StartDevice();
    const int graph = Solid(16, 16);
    const int live = g_HandleTypeManagers[HANDLE_TYPE_GRAPH].LiveCount;
    EXPECT_EQ(DrawGraphRectStretchedF(0, 0, 20, 20, 2, 2, 0, 4, graph, 1), -1);
    EXPECT_EQ(DrawGraphRectAtF(0, 0, 2, 2, 4, -1, graph, 1, 0), -1);
    EXPECT_EQ(DrawGraphRectStretchedF(0, 0, 20, 20, 2, 2, 4, 4, 999, 1), -1) << "no sub-graph of a stale graph";
    FakeD3D11::g_Results["DrawGraphStretched"] = -1;
    EXPECT_EQ(DrawGraphRectStretchedF(0, 0, 20, 20, 2, 2, 4, 4, graph, 1), -1) << "the draw's own result";
    EXPECT_EQ(DrawGraphRectAtF(1.5f, 2.5f, 2, 2, 4, 4, graph, 1, 1), -1) << "turned: a stretched draw";
    FakeD3D11::g_Results.erase("DrawGraphStretched");
    EXPECT_EQ(DrawGraphRectAtF(1.5f, 2.5f, 2, 2, 4, 4, graph, 1, 0), 0);
    EXPECT_EQ(ArgsOf("DrawGraphAt"), (Args{"1", "2", "1.5", "2.5", "ptr", "null", "1", "0"}));
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_GRAPH].LiveCount, live);
}

TEST_F(DrawTest, HostileGeometryOnTheSoftwarePathStaysInsideTheImages)
{
    StartSoftware(16);
    const int graph = Graph(8, 8, [](int x, int y) { return 0xFF000000u | (x * 30u) << 16 | y * 30u; });
    ClearDrawTarget(nullptr);
    const int huge = 0x7FFFFFFF, low = -0x7FFFFFFF - 1;
    ASSERT_EQ(SetDrawClipRect(100, 100, 200, 200), 0);
    EXPECT_EQ(DrawGraphAt(huge, huge, graph, 0), 0);
    EXPECT_EQ(DrawGraphAt(low, low, graph, 0), 0);
    EXPECT_EQ(DrawGraphAtF(1e30f, -1e30f, graph, 0), 0);
    EXPECT_EQ(DrawGraphStretched(low, low, huge, huge, graph, 0), 0);
    EXPECT_EQ(DrawGraphStretched(huge, 150, low, 160, graph, 1), 0);
    EXPECT_EQ(DrawGraphRotated(150, 150, 1e9, 0.5, graph, 0, 0), 0);
    EXPECT_EQ(DrawGraphRotated(150, 150, -3.0, std::nan(""), graph, 0, 1), 0);
    EXPECT_EQ(DrawGraphQuadF(-1e9f, -1e9f, 1e9f, -1e9f, 1e9f, 1e9f, -1e9f, 1e9f, graph, 0), 0);
    EXPECT_EQ(DrawRectangle(low, low, huge, huge, 0xFFFFu, 1), 0);
    EXPECT_EQ(DrawRectangle(huge, huge, low, low, 0xFFFFu, 0), 0);
    EXPECT_EQ(DrawGraphRectClipped(low, low, huge, huge, huge, huge, graph, 0, 1), 0);
    const PIXEL_RECT inverted{300, 300, 10, 10};
    EXPECT_EQ(ClearDrawTarget(&inverted), 0);
    // Nothing outside the draw area changed.
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 7)
            if (x < 100 || x >= 200 || y < 100 || y >= 200) {
                ASSERT_EQ(Rgb(ScreenPixel(x, y)), 0u) << x << "," << y;
            }
    // Stale handles after a restart: -1, nothing drawn.
    Graphics_Terminate();
    StartSoftware(16);
    EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), -1);
    EXPECT_EQ(DrawGraphRotated(0, 0, 1.0, 0.0, graph, 0, 0), -1);
    EXPECT_EQ(CaptureDrawTargetToGraph(0, 0, 8, 8, graph), -1);
}

TEST_F(DrawTest, RectanglesAndVertexListsAreEmulatedAndMaskedOverTheirOwnRectangles)
{
    FakeD3D11::g_Caps.Subtract = 0;
    StartDevice();
    ASSERT_EQ(SetDrawClipRect(5, 6, 300, 200), 0);
    ASSERT_EQ(SetBlendMode(3, 255), 0);
    const std::string white = std::to_string(PackScreenColor(255, 255, 255));
    const VERTEX2D v[3] = {};
    struct Case {
        std::function<int()> Call;
        const char* Op;
        Args Inverted;  // the emulation's white fill
    };
    const Case cases[] = {
        {[] { return DrawRectangle(10, 20, 400, 30, 7u, 1); }, "DrawFilledRectangle", {"10", "20", "300", "30", white}},
        {[] { return DrawRectangle(10, 20, 40, 30, 7u, 0); }, "DrawRectangleOutline", {"10", "20", "40", "30", white}},
        {[&] { return DrawVertexList2D(v, 3, 4, -5, 0); }, "DrawUserPrimitive2D", {"5", "6", "300", "200", white}},
    };
    for (const Case& c : cases) {
        FakeD3D11::g_Log.clear();
        ASSERT_EQ(c.Call(), 0) << c.Op;
        std::vector<Args> fills;
        for (const FakeD3D11::Call& call : FakeD3D11::g_Log)
            if (call.Name == "DrawFilledRectangle" && call.Args.back() == white) fills.push_back(call.Args);
        ASSERT_EQ(fills.size(), 2u) << c.Op << ": inverted before and after";
        EXPECT_EQ(fills[0], c.Inverted) << c.Op;
        EXPECT_EQ(FakeD3D11::Count(c.Op), std::string(c.Op) == "DrawFilledRectangle" ? 3 : 1) << c.Op;
        EXPECT_EQ(g_DrawState.BlendMode, 3);
        EXPECT_EQ(g_DrawState.BlendParam, 255);
    }
    // A clipped graph rectangle under an active mask restores the area through the clip setter.
    ASSERT_EQ(SetBlendMode(0, 255), 0);
    ASSERT_EQ(Mask_CreateScreen(1, 640, 480), 0);
    g_MaskScreen.Created = 1;
    ASSERT_EQ(Mask_EnableScreen(1), 0);
    const int graph = Solid(16, 16);
    FakeD3D11::g_Log.clear();
    ASSERT_EQ(DrawGraphRectClipped(20, 20, 4, 4, 8, 8, graph, 1, 0), 0);
    EXPECT_EQ(ArgsOf("Mask_BeginDraw"), Args{"20,20,28,28"}) << "the graph's rectangle, clamped to the narrowed area";
    EXPECT_EQ(g_DrawState.DrawArea.left, 5);
    EXPECT_EQ(g_DrawState.DrawArea.bottom, 200);
    EXPECT_EQ(ArgsOf("DrawArea_Apply"), (Args{"5", "6", "300", "200"})) << "the device's area is back too";
}
