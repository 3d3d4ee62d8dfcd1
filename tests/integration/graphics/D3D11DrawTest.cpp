// Drawing through the public functions on Direct3D 11 in a real 640 x 480 window: graphs made from
// images drawn at a point, stretched, mirrored, rotated and on free quads, rectangles with tint,
// outlines, user vertices, and what the window shows afterwards, read back exactly.

#include <png.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "../spine/SpineTest.h"
#include "DrawTargetPicture.h"
#include "MaskScreenSupport.h"
#include "PlatformD3D11Test.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawPath.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/VqMask.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Buffer.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11Draw.h"
#include "graphics/d3d11/VqD3D11Mask.h"
#include "graphics/d3d11/VqD3D11ShadowMap.h"
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11Target.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "memory/VqMemory.h"

using namespace ViRez;

namespace {

class D3D11DrawTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        SetVSyncWait(0);
        BeforeStart();
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    }

    void TearDown() override
    {
        SpineTest::TearDown();
        D3D11Test::Reset();
        g_D3D11MinimumFeatureLevel = 0;
    }
    virtual void BeforeStart() {}

    // A graph of w x h pixels, pixel (x, y) = colour(x, y) as 0xAARRGGBB.
    template <class Colour> static int MakeGraph(int w, int h, Colour colour)
    {
        RASTER_IMAGE image{};
        EXPECT_EQ(ColourImage(w, h, colour, &image), 0);
        const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
        BaseImage_Release(&image);
        return graph;
    }

    // A w x h ARGB8 image with pixel (x, y) = colour(x, y); 0 or -1.
    template <class Colour> static int ColourImage(int w, int h, Colour colour, RASTER_IMAGE* image)
    {
        if (BaseImage_CreateARGB8(w, h, image) != 0) return -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->Pixels) + y * image->Pitch)[x] = colour(x, y);
        return 0;
    }

    // Transfers a w x h picture of colour(x, y) into an existing graph (redIsAlpha as the transfer
    // takes it); the transfer's result.
    template <class Colour> static int FillGraph(int graph, int w, int h, Colour colour, int redIsAlpha = 0)
    {
        RASTER_IMAGE image{};
        if (ColourImage(w, h, colour, &image) != 0) return -1;
        const RECT all{0, 0, w, h};
        const int result = BltBmpOrBaseImageToGraph3(&all, 0, 0, graph, &image, nullptr, redIsAlpha, 0, 0, nullptr);
        BaseImage_Release(&image);
        return result;
    }

    // A blank blend graph of w x h pixels; its handle or -1.
    static int BlankBlendGraph(int w, int h)
    {
        GRAPH_CREATE_SETTINGS settings;
        Graphics_GetCurrentGraphCreateSettings(&settings);
        settings.BlendGraph = 1;
        return CreateBlankGraph(&settings, w, h, 0, 0, nullptr);
    }

    static int SolidGraph(int w, int h, uint32_t argb)
    {
        return MakeGraph(w, h, [argb](int, int) { return argb; });
    }

    using Picture = DrawTargetPicture;
    // The back screen read through the back end's lock (staging copy at the mapped pitch).
    static Picture Shown() { return DrawTargetPicture::ReadBackScreen(); }

    static uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFFu; }

    // A w x h DXT1 picture over the caller's blocks (rows of w / 4 blocks).
    static RASTER_IMAGE Dxt1Image(uint8_t* blocks, int w, int h)
    {
        RASTER_IMAGE image{};
        image.Format.CompressedKind = 1;
        image.Format.ColorBits = 4;
        image.Width = w;
        image.Height = h;
        image.Pitch = w / 4 * 8;
        image.Pixels = blocks;
        return image;
    }

    // The device objects the call layer counts as made and not yet released.
    static int LiveObjectTotal()
    {
        const int* counts = reinterpret_cast<const int*>(&g_D3D11Api.ObjectCount);
        int total = 0;
        for (int i = 0; i < D3D11API_OBJECT_COUNT_FIELDS; ++i) total += counts[i];
        return total;
    }
};

}  // namespace

TEST_F(D3D11DrawTest, AGraphDrawnAtAPointLandsPixelForPixel)
{
    const int graph = MakeGraph(4, 4, [](int x, int y) { return 0xFF000000u | (x * 60) << 16 | (y * 60) << 8 | 0x20; });
    ASSERT_NE(graph, -1);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
    const Picture frame = Shown();
    ASSERT_GE(frame.width, 640);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Rgb(frame.At(10 + x, 10 + y)), static_cast<uint32_t>((x * 60) << 16 | (y * 60) << 8 | 0x20))
                << x << "," << y;
    EXPECT_EQ(Rgb(frame.At(9, 10)), 0u);
    EXPECT_EQ(Rgb(frame.At(14, 10)), 0u);
    EXPECT_EQ(Rgb(frame.At(10, 14)), 0u);
}

TEST_F(D3D11DrawTest, RectanglesTakeTheTintAndOutlinesCoverTheirEdgeRowsAndColumns)
{
    ClearDrawTarget(nullptr);
    SetDrawTint(255, 128, 255);
    ASSERT_EQ(DrawRectangle(60, 40, 50, 30, PackScreenColor(255, 255, 255), 1), 0);  // corners reversed
    SetDrawTint(255, 255, 255);
    ASSERT_EQ(DrawRectangle(10, 10, 20, 20, PackScreenColor(0, 255, 0), 0), 0);
    const Picture frame = Shown();
    EXPECT_EQ(Rgb(frame.At(50, 30)), 0xFF80FFu);
    EXPECT_EQ(Rgb(frame.At(59, 39)), 0xFF80FFu);
    EXPECT_EQ(Rgb(frame.At(60, 40)), 0u);
    EXPECT_EQ(Rgb(frame.At(49, 30)), 0u);
    for (int i = 10; i < 20; ++i) {
        EXPECT_EQ(Rgb(frame.At(i, 10)), 0x00FF00u) << i;
        EXPECT_EQ(Rgb(frame.At(i, 19)), 0x00FF00u) << i;
        EXPECT_EQ(Rgb(frame.At(10, i)), 0x00FF00u) << i;
        EXPECT_EQ(Rgb(frame.At(19, i)), 0x00FF00u) << i;
    }
    EXPECT_EQ(Rgb(frame.At(15, 15)), 0u);
    EXPECT_EQ(Rgb(frame.At(20, 15)), 0u);
}

// The device's start and its rebuild after a loss draw nothing of their own: the screen keeps
// every pixel, no draw reaches the device, no device object stays behind, and graph draws after it
// are drawn as before.
TEST_F(D3D11DrawTest, TheDevicesStartAndRebuildLeaveNoTrace)
{
    const Picture started = Shown();
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5) ASSERT_EQ(Rgb(started.At(x, y)), 0u) << x << "," << y;
    const int draws = g_D3D11VertexBatch.DrawCount;
    const long platformDraws = D3D11Test::CallCount("Draw");
    const int objects = LiveObjectTotal();
    ASSERT_EQ(Graphics_RecreateDevice(), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(D3D11Test::CallCount("Draw"), platformDraws);
    EXPECT_EQ(g_D3D11VertexBatch.DrawCount, draws);
    EXPECT_EQ(LiveObjectTotal(), objects);
    EXPECT_EQ(g_D3D11StateCache.Draw.Texture, nullptr);
    EXPECT_EQ(g_D3D11StateCache.ShaderResources[0], nullptr);

    const int graph = SolidGraph(8, 8, 0xFF00FF00u);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 1), 0);
    ASSERT_EQ(DrawGraphAt(-4, 30, graph, 1), 0);
    const Picture frame = Shown();
    EXPECT_EQ(Rgb(frame.At(12, 12)), 0x00FF00u);
    EXPECT_EQ(Rgb(frame.At(1, 31)), 0x00FF00u);
    EXPECT_EQ(Rgb(frame.At(20, 20)), 0u);
    EXPECT_EQ(Rgb(frame.At(5, 31)), 0u);
}

TEST_F(D3D11DrawTest, QuadsBatchUntilTheKindsCapacityIsReached)
{
    const int graph = SolidGraph(4, 4, 0xFFFFFFFFu);
    ClearDrawTarget(nullptr);
    DrawGraphAt(0, 0, graph, 0);  // settles the draw state
    Graphics_Hardware_VertexBatch_Flush(0);
    const int draws = g_D3D11VertexBatch.DrawCount;
    for (int i = 0; i < 389; ++i) DrawGraphAt(i % 600, 1, graph, 0);
    EXPECT_EQ(g_D3D11VertexBatch.Count, 2334);
    EXPECT_EQ(g_D3D11VertexBatch.DrawCount, draws);
    DrawGraphAt(0, 1, graph, 0);
    EXPECT_EQ(g_D3D11VertexBatch.DrawCount, draws + 1);
    EXPECT_EQ(g_D3D11VertexBatch.Count, 6);

    // 542 untextured rectangles hold 3252 vertices; an outline's 24 would reach 3276.
    const unsigned white = PackScreenColor(255, 255, 255);
    DrawRectangle(0, 0, 2, 2, white, 1);
    Graphics_Hardware_VertexBatch_Flush(0);
    const int before = g_D3D11VertexBatch.DrawCount;
    for (int i = 0; i < 542; ++i) DrawRectangle(0, 0, 2, 2, white, 1);
    EXPECT_EQ(g_D3D11VertexBatch.Count, 3252);
    DrawRectangle(10, 10, 20, 20, white, 0);
    EXPECT_EQ(g_D3D11VertexBatch.DrawCount, before + 1);
    EXPECT_EQ(g_D3D11VertexBatch.Count, 24);
}

TEST_F(D3D11DrawTest, TheDrawColourPutsRedInBits16To23On10_0)
{
    SetDrawTint(255, 0, 0);
    EXPECT_EQ(g_D3D11VertexBatch.DrawColor, 0xFFFF0000u);
    SetBlendMode(1, 128);
    EXPECT_EQ(g_D3D11VertexBatch.DrawColor, 0x80FF0000u);
}

// The colour order of feature levels 9_1-9_3 (R8G8B8A8 vertex colours), with the layouts made again.
TEST_F(D3D11DrawTest, WithRgbaVertexColoursRedIsTheLowestByteAndUserVerticesStayAsGiven)
{
    g_GraphicsSettings.BgraVertexColors = 0;
    ASSERT_EQ(Graphics_D3D11_InputLayout_CreateBase(), 0);
    SetDrawTint(255, 0, 0);
    EXPECT_EQ(g_D3D11VertexBatch.DrawColor, 0xFF0000FFu);
    SetDrawTint(255, 255, 255);
    ClearDrawTarget(nullptr);
    VERTEX2D vertices[3] = {};
    const float corners[3][2] = {{100, 100}, {140, 100}, {100, 140}};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(&vertices[i], corners[i], 8);
        reinterpret_cast<float*>(&vertices[i])[3] = 1.0f;
        reinterpret_cast<uint32_t*>(&vertices[i])[4] = 0xFFFF0000u;  // 0xAARRGGBB: red
    }
    VERTEX2D copy[3];
    std::memcpy(copy, vertices, sizeof copy);
    EXPECT_EQ(DrawVertexList2D(vertices, 3, 4, -5, 0), 0);
    EXPECT_EQ(std::memcmp(copy, vertices, sizeof copy), 0);
    EXPECT_EQ(DrawVertexList2D(vertices, 3, 6, -5, 0), -1);  // no such primitive type
    EXPECT_EQ(Rgb(Shown().At(105, 105)), 0xFF0000u);
}

TEST_F(D3D11DrawTest, StretchedDrawsMirrorAndAreClampedToTheDrawArea)
{
    const int graph = MakeGraph(2, 1, [](int x, int) { return x == 0 ? 0xFFFF0000u : 0xFF0000FFu; });
    ClearDrawTarget(nullptr);
    ASSERT_EQ(DrawGraphStretched(100, 10, 120, 20, graph, 0), 0);
    ASSERT_EQ(DrawGraphStretched(120, 30, 100, 40, graph, 0), 0);  // x2 < x1: mirrored
    SetDrawClipRect(0, 0, 320, 240);
    ASSERT_EQ(DrawGraphStretched(300, 100, 340, 110, graph, 0), 0);  // crosses the area's right edge
    SetDrawClipRect(0, 0, 640, 480);
    const Picture frame = Shown();
    EXPECT_EQ(Rgb(frame.At(101, 15)), 0xFF0000u);
    EXPECT_EQ(Rgb(frame.At(118, 15)), 0x0000FFu);
    EXPECT_EQ(Rgb(frame.At(101, 35)), 0x0000FFu);
    EXPECT_EQ(Rgb(frame.At(118, 35)), 0xFF0000u);
    // Clamped to the area moved half a pixel up and left; the colours stay where they were.
    EXPECT_EQ(Rgb(frame.At(305, 105)), 0xFF0000u);
    EXPECT_EQ(Rgb(frame.At(318, 105)), 0xFF0000u);
    EXPECT_EQ(Rgb(frame.At(320, 105)), 0u);
}

TEST_F(D3D11DrawTest, RotatedQuadsFollowTheCentreTable)
{
    struct Case {
        int w, h;
        double scale, angle;
        int turn;
        float left, top, right, bottom;  // of the quad appended
    };
    const Case cases[] = {
        {4, 4, 1.0, 0.0, 0, 98, 98, 102, 102},
        {3, 3, 1.0, 0.0, 0, 98, 98, 101, 101},
        {3, 4, 1.0, 0.0, 0, 99, 98, 102, 102},  // half width 1.0, centre (100, 100)
        {4, 4, 2.0, 0.0, 0, 96, 96, 104, 104},
        {4, 4, 1.0, 0.0, 1, 102, 98, 98, 102},  // turned: mirrored about the centre
    };
    for (const Case& c : cases) {
        const int graph = SolidGraph(c.w, c.h, 0xFFFFFFFFu);
        DrawGraphAt(0, 0, graph, 0);
        Graphics_Hardware_VertexBatch_Flush(0);
        ASSERT_EQ(DrawGraphRotated(100, 100, c.scale, c.angle, graph, 0, c.turn), 0);
        ASSERT_EQ(g_D3D11VertexBatch.Count, 6);
        const float* v = reinterpret_cast<const float*>(g_D3D11VertexBatch.Vertices);
        EXPECT_FLOAT_EQ(v[0], c.left) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(v[1], c.top) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(v[3 * 7 + 0], c.right) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(v[3 * 7 + 1], c.bottom) << c.w << "x" << c.h;
        Graphics_Hardware_VertexBatch_Flush(0);
        DeleteGraphOrSoundHandle(graph, 0);
    }
    // A 3x3 graph at a right angle, doubled: every corner moved half a pixel up and left.
    const int graph = SolidGraph(3, 3, 0xFFFFFFFFu);
    ASSERT_EQ(DrawGraphRotated(100, 100, 2.0, 1.5707963267948966, graph, 0, 0), 0);
    const float* v = reinterpret_cast<const float*>(g_D3D11VertexBatch.Vertices);
    EXPECT_NEAR(v[0], 102.5f, 1e-4);
    EXPECT_NEAR(v[1], 96.5f, 1e-4);
    EXPECT_EQ(DrawGraphRotated(100, 100, 0.0, 0.0, graph, 0, 0), -1);
}

TEST_F(D3D11DrawTest, AParallelogramIsTwoTrianglesAndATrapezoidTheGrid)
{
    const int graph = SolidGraph(8, 8, 0xFF00FF00u);
    ClearDrawTarget(nullptr);
    DrawGraphAt(0, 0, graph, 0);
    Graphics_Hardware_VertexBatch_Flush(0);
    ASSERT_EQ(DrawGraphQuadF(10, 10, 30, 10, 35, 30, 15, 30, graph, 0), 0);
    EXPECT_EQ(g_D3D11VertexBatch.Count, 6);
    ASSERT_EQ(DrawGraphQuadF(50, 10, 70, 10, 71, 30, 49, 30, graph, 0), 0);  // 2 pixels wider at the bottom
    EXPECT_EQ(g_D3D11VertexBatch.Count, 0);
    const Picture frame = Shown();
    EXPECT_EQ(Rgb(frame.At(20, 20)), 0x00FF00u);
    EXPECT_EQ(Rgb(frame.At(60, 20)), 0x00FF00u);
    EXPECT_EQ(Rgb(frame.At(60, 35)), 0u);
}

TEST_F(D3D11DrawTest, GridStripsJoinRowsAndSplitAtAThousandIndices)
{
    struct Lists {
        std::vector<std::vector<uint16_t>> All;
    } lists;
    const auto emit = [](const uint16_t* list, int length, void* context) {
        static_cast<Lists*>(context)->All.emplace_back(list, list + length);
    };
    ASSERT_EQ(Graphics_VertexGrid_BuildStrips(3, 2, emit, &lists), 0);
    ASSERT_EQ(lists.All.size(), 1u);
    EXPECT_EQ(lists.All[0], (std::vector<uint16_t>{3, 0, 4, 1, 5, 2}));
    lists.All.clear();
    ASSERT_EQ(Graphics_VertexGrid_BuildStrips(8, 8, emit, &lists), 0);
    ASSERT_EQ(lists.All.size(), 1u);
    EXPECT_EQ(lists.All[0].size(), 124u);
    lists.All.clear();
    ASSERT_EQ(Graphics_VertexGrid_BuildStrips(400, 4, emit, &lists), 0);
    ASSERT_EQ(lists.All.size(), 3u);
    EXPECT_EQ(lists.All[0].size(), 801u);
    EXPECT_EQ(lists.All[1].size(), 801u);
    EXPECT_EQ(lists.All[2].size(), 800u);
    for (auto [columns, rows] : {std::pair{500, 2}, std::pair{1, 5}, std::pair{5, 1}, std::pair{300, 300}}) {
        lists.All.clear();
        EXPECT_EQ(Graphics_VertexGrid_BuildStrips(columns, rows, emit, &lists), -1) << columns << "x" << rows;
        EXPECT_TRUE(lists.All.empty());
    }
    std::vector<uint8_t> vertices(500 * 2 * 28);
    EXPECT_EQ(Graphics_D3D11_DrawVertexGrid2D(vertices.data(), 500, 2), -1);
}

TEST_F(D3D11DrawTest, BuffersRefuseOddConstantSizesAndGrowGeneralBuffersWithRoom)
{
    const int count = Graphics_D3D11_ConstantBuffer_Count();
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Create(20, 0), nullptr);
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), count);
    D3D11_CONSTANT_BUFFER* buffer = Graphics_D3D11_ConstantBuffer_Create(32, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), count + 1);
    Graphics_D3D11_ConstantBuffer_Delete(buffer);
    EXPECT_EQ(Graphics_D3D11_ConstantBuffer_Count(), count);

    Graphics_D3D11_GeneralBuffers_Release();
    std::vector<uint8_t> vertices(200 * 28);
    ASSERT_EQ(Graphics_D3D11_GeneralBuffer_Draw(1, 4, vertices.data(), 99, 1), 0);  // 99: a whole list of triangles
    EXPECT_EQ(g_D3D11GeneralBuffers.VertexBufferSize, 19168);  // 99 x 28 + 16384, up to a multiple of 16
    ID3D11Buffer* first = g_D3D11GeneralBuffers.VertexBuffer;
    ASSERT_EQ(Graphics_D3D11_GeneralBuffer_Draw(1, 4, vertices.data(), 198, 1), 0);
    EXPECT_EQ(g_D3D11GeneralBuffers.VertexBuffer, first);
    Graphics_D3D11_GeneralBuffers_Release();
    ASSERT_EQ(Graphics_D3D11_GeneralBuffer_Draw(1, 4, vertices.data(), 100, 1), 0);
    EXPECT_EQ(g_D3D11GeneralBuffers.VertexBufferSize, 19184);
    EXPECT_EQ(Graphics_D3D11_GeneralBuffer_Draw(7, 4, vertices.data(), 3, 1), -1);
    EXPECT_EQ(Graphics_D3D11_GeneralBuffer_Draw(1, 4, vertices.data(), -1, 1), -1);
}

TEST_F(D3D11DrawTest, DrawingIntoASmallGraphLandsThereAndARectangleClearClearsOnlyIt)
{
    GRAPH_CREATE_SETTINGS settings;
    Graphics_InitDrawableGraphSettings(&settings, 32, 0);
    const int target = CreateBlankGraph(&settings, 64, 32, 0, 0, nullptr);
    ASSERT_NE(target, -1);
    ASSERT_EQ(SelectDrawTarget(target), 0);
    ASSERT_EQ(DrawRectangle(0, 0, 64, 32, PackScreenColor(0, 0, 255), 1), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ClearDrawTarget(nullptr);
    DrawRectangle(0, 0, 640, 480, PackScreenColor(255, 255, 255), 1);
    const PIXEL_RECT part{100, 100, 110, 105};
    ClearDrawTarget(&part);
    ASSERT_EQ(DrawGraphAt(300, 200, target, 0), 0);
    const Picture frame = Shown();
    EXPECT_EQ(Rgb(frame.At(300, 200)), 0x0000FFu);
    EXPECT_EQ(Rgb(frame.At(363, 231)), 0x0000FFu);
    EXPECT_EQ(Rgb(frame.At(364, 231)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(frame.At(100, 100)), 0u);
    EXPECT_EQ(Rgb(frame.At(109, 104)), 0u);
    EXPECT_EQ(Rgb(frame.At(110, 104)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(frame.At(99, 100)), 0xFFFFFFu);
    EXPECT_EQ(Rgb(frame.At(105, 105)), 0xFFFFFFu);
    EXPECT_EQ(Graphics_Hardware_RenderTarget_SetSlot(1, target, 6), -1);
}

// The depth buffer read through a staging copy, as values in 0..1 (D16, D24S8 or D32 float).
std::vector<float> ReadDepth(ID3D11Texture2D* depth, int& width)
{
    D3D11_TEXTURE2D_DESC desc{};
    D3D11API_Texture2D_GetDesc(depth, &desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    std::vector<float> values;
    width = static_cast<int>(desc.Width);
    if (D3D11API_Device_CreateTexture2D(&desc, nullptr, &staging) != S_OK) return values;
    D3D11API_DeviceContext_CopyResource(staging, depth);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (D3D11API_DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x) {
                const uint8_t* p = static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch;
                float v = -1.0f;
                if (desc.Format == DXGI_FORMAT_D16_UNORM) {
                    uint16_t u;
                    std::memcpy(&u, p + x * 2, 2);
                    v = u / 65535.0f;
                } else if (desc.Format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
                    uint32_t u;
                    std::memcpy(&u, p + x * 4, 4);
                    v = (u & 0xFFFFFFu) / 16777215.0f;
                } else {
                    std::memcpy(&v, p + x * 4, 4);
                }
                values.push_back(v);
            }
        D3D11API_DeviceContext_Unmap(staging, 0);
    }
    D3D11API_Texture2D_Release(staging);
    return values;
}

// A rectangle clear sets depth 1.0 inside rectangle and draw area only; the rest keeps its depth,
// and drawing afterwards still reaches the screen.
TEST_F(D3D11DrawTest, ARectangleClearSetsTheDepthOnlyInsideTheRectangleAndTheDrawArea)
{
    if (g_D3D11StateCache.DepthView == nullptr) {
        ASSERT_EQ(Graphics_D3D11_DepthBuffer_Create(), 0);
    }
    const D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    ASSERT_NE(c.DepthView, nullptr);
    ID3D11DepthStencilView* const view = c.DepthView;
    ID3D11DepthStencilState* const state = c.DepthStencilObject;
    D3D11API_DeviceContext_ClearDepthStencilView(c.DepthView, D3D11_CLEAR_DEPTH, 0.25f, 0);
    const PIXEL_RECT part{100, 100, 110, 105};
    ClearDrawTarget(&part);
    SetDrawClipRect(200, 200, 204, 300);
    const PIXEL_RECT clipped{190, 195, 300, 203};  // only x 200..203, y 200..202 lie in the draw area
    ClearDrawTarget(&clipped);
    SetDrawClipRect(0, 0, 640, 480);
    EXPECT_EQ(c.DepthView, view);
    EXPECT_EQ(c.DepthStencilObject, state);
    int width = 0;
    const std::vector<float> depth = ReadDepth(c.DepthTexture, width);
    ASSERT_GE(depth.size(), static_cast<size_t>(width) * 480);
    const auto at = [&](int x, int y) { return depth[static_cast<size_t>(y) * width + x]; };
    struct Case {
        int x, y;
        float expected;
    };
    const Case cases[] = {{100, 100, 1.0f},  {109, 104, 1.0f},  {105, 102, 1.0f},  {110, 104, 0.25f},
                          {99, 100, 0.25f},  {105, 105, 0.25f}, {105, 99, 0.25f},  {200, 200, 1.0f},
                          {203, 202, 1.0f},  {199, 200, 0.25f}, {204, 200, 0.25f}, {200, 199, 0.25f},
                          {200, 203, 0.25f}, {0, 0, 0.25f},     {639, 479, 0.25f}};
    for (const Case& k : cases) EXPECT_NEAR(at(k.x, k.y), k.expected, 0.001f) << k.x << "," << k.y;

    ClearDrawTarget(nullptr);
    const std::vector<float> whole = ReadDepth(c.DepthTexture, width);
    EXPECT_NEAR(whole[static_cast<size_t>(479) * width + 639], 1.0f, 0.001f);
    ASSERT_EQ(DrawRectangle(10, 10, 20, 20, PackScreenColor(0, 255, 0), 1), 0);
    EXPECT_EQ(Rgb(Shown().At(15, 15)), 0x00FF00u);
}

TEST_F(D3D11DrawTest, TheLockedBackScreenHasTheMappedPitch)
{
    ClearDrawTarget(nullptr);
    DrawRectangle(5, 7, 6, 8, PackScreenColor(8, 20, 24), 1);  // exact in a 16-bit screen
    RASTER_IMAGE image{};
    const RECT rect{4, 6, 8, 9};
    ASSERT_EQ(Graphics_LockDrawTargetRect(&rect, &image, SCREEN_BACK, 0, 1, 0), 0);
    EXPECT_EQ(image.Width, 4);
    EXPECT_EQ(image.Height, 3);
    EXPECT_GE(image.Pitch, 640 * 4);
    int r, g, b, a;
    const uint8_t* row = static_cast<const uint8_t*>(image.Pixels) + image.Pitch;
    BaseImage_UnpackColor(&image.Format, reinterpret_cast<const uint32_t*>(row)[1], &r, &g, &b, &a);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 24);
    Graphics_UnlockDrawTarget();
}

TEST_F(D3D11DrawTest, AMaskedBoxChangesOnlyThePixelsTheMaskLetsThroughAndEnlargingKeepsThem)
{
    ASSERT_EQ(Mask_CreateScreen(1, 320, 240), 0);
    ASSERT_EQ(Mask_CreateScreen(1, 640, 480), 0);  // enlarged
    EXPECT_EQ(g_D3D11MaskSurfaces.TextureWidth, 1024);
    EXPECT_EQ(g_D3D11MaskSurfaces.TextureHeight, 512);
    // Mask byte 0 (drawing shows) on the left half, 1 on the right; sent again through a resize.
    ASSERT_TRUE(MakeSplitMaskScreen(640, 480, 320, 0, 1));
    for (int reverse : {0, 1}) {
        g_MaskScreen.Reverse = reverse;
        ASSERT_EQ(Mask_EnableScreen(0), 0);
        ClearDrawTarget(nullptr);
        ASSERT_EQ(Mask_EnableScreen(1), 0);
        ASSERT_EQ(DrawRectangle(300, 100, 340, 120, PackScreenColor(255, 255, 255), 1), 0);
        ASSERT_EQ(Mask_EnableScreen(0), 0);
        const Picture frame = Shown();
        const uint32_t left = reverse == 0 ? 0xFFFFFFu : 0u, right = reverse == 0 ? 0u : 0xFFFFFFu;
        EXPECT_EQ(Rgb(frame.At(300, 100)), left) << reverse;
        EXPECT_EQ(Rgb(frame.At(319, 119)), left) << reverse;
        EXPECT_EQ(Rgb(frame.At(320, 100)), right) << reverse;
        EXPECT_EQ(Rgb(frame.At(339, 119)), right) << reverse;
        EXPECT_EQ(Rgb(frame.At(310, 121)), 0u) << reverse;
    }
}

TEST_F(D3D11DrawTest, TheColourRuleKeepsHueAndSaturationAtFullBrightness)
{
    struct Case {
        int r, g, b, R, G, B;
    };
    const Case cases[] = {
        {128, 64, 0, 255, 127, 0},   {255, 0, 0, 255, 0, 0},         {0, 0, 0, 255, 255, 255},
        {90, 90, 90, 255, 255, 255}, {300, 255, 255, 255, 255, 255}, {200, 200, 100, 255, 255, 128},
    };
    for (const Case& c : cases) {
        uint8_t r, g, b;
        Graphics_RgbToMaxBrightnessRgb(c.r, c.g, c.b, &r, &g, &b);
        EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{c.R, c.G, c.B}))
            << c.r << "," << c.g << "," << c.b;
    }
}

// The lookup volume is made with the device (again after a rebuild); its view is the same at every
// use and it holds the rule's volume texel for texel.
TEST_F(D3D11DrawTest, TheColourRuleVolumeIsMadeWithTheDeviceAndHoldsTheRule)
{
    EXPECT_NE(g_D3D11RgbToMaxBrightnessVolume.Texture, nullptr);
    ID3D11ShaderResourceView* view = Graphics_D3D11_RgbToMaxBrightnessVolume_GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Graphics_D3D11_RgbToMaxBrightnessVolume_GetView(), view);
    D3D11_TEXTURE3D_DESC desc{};
    desc.Width = desc.Height = desc.Depth = 128;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture3D* staging = nullptr;
    ASSERT_EQ(D3D11API_Device_CreateTexture3D_AnyThread(&desc, nullptr, &staging, 0), S_OK);
    D3D11API_DeviceContext_CopyResource(staging, g_D3D11RgbToMaxBrightnessVolume.Texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(D3D11API_DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    std::vector<uint8_t> expected(8388608);
    Graphics_FillRgbToMaxBrightnessVolume(expected.data(), 512, 65536);
    int wrongRows = 0;
    for (int z = 0; z < 128; ++z)
        for (int y = 0; y < 128; ++y)
            wrongRows +=
                std::memcmp(static_cast<const uint8_t*>(mapped.pData) + z * mapped.DepthPitch + y * mapped.RowPitch,
                            &expected[(static_cast<size_t>(z) * 128 + y) * 512], 512) != 0;
    EXPECT_EQ(wrongRows, 0);
    D3D11API_DeviceContext_Unmap(staging, 0);
    D3D11API_Texture3D_Release(staging);
    // The rebuilt device makes its own.
    ASSERT_EQ(Graphics_Hardware_Device_Rebuild(0, -1, -1, -1, -1), 0);
    EXPECT_NE(g_D3D11RgbToMaxBrightnessVolume.ShaderResourceView, nullptr);
    EXPECT_NE(Graphics_D3D11_RgbToMaxBrightnessVolume_GetView(), nullptr);
}

// A 100 x 60 picture transferred into a 128 x 64 texture of several formats: the last column and
// row repeat once beyond it, and the corner.
TEST_F(D3D11DrawTest, ThePiecesEdgeIsRepeatedBeyondThePictureInAnyPixelSize)
{
    for (int dxgi : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R32G32B32A32_FLOAT}) {
        const PIXEL_FORMAT* format = Graphics_D3D11_Texture_GetColorFormat(dxgi);
        ASSERT_NE(format, nullptr);
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = 128;
        desc.Height = 64;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = static_cast<DXGI_FORMAT>(dxgi);
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        ID3D11Texture2D* texture = nullptr;
        ASSERT_EQ(D3D11API_Device_CreateTexture2D(&desc, nullptr, &texture), S_OK);
        RASTER_IMAGE image{};
        ASSERT_EQ(ColourImage(
                      100, 60,
                      [](int x, int y) {
                          return 0xFF000000u | static_cast<uint32_t>(x * 2) << 16 | static_cast<uint32_t>(y * 4) << 8;
                      },
                      &image),
                  0);
        GRAPH_ORIGINAL original{};
        const RECT source{0, 0, 100, 60};
        ASSERT_EQ(Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(&original, &source, &source, texture, 128, 64,
                                                                       100, 60, &image, nullptr, format, 0, 0, 0),
                  0);
        RASTER_IMAGE read{};
        ID3D11Texture2D* staging = nullptr;
        ASSERT_EQ(Graphics_D3D11_ReadBack_Create(texture, nullptr, nullptr, &read, &staging), 0);
        const auto red = [&](int x, int y) {
            int r, g, b, a;
            const uint8_t* p = static_cast<const uint8_t*>(read.Pixels) + y * read.Pitch + x * format->BytesPerPixel;
            uint32_t value = 0;
            if (format->ChannelCount == 4 && format->IsFloat) {
                float f;
                std::memcpy(&f, p, 4);
                return static_cast<int>(f * 255.0f + 0.5f);
            }
            std::memcpy(&value, p, format->BytesPerPixel);
            if (format->ChannelCount == 1) return static_cast<int>(value & 0xFF);
            BaseImage_UnpackColor(format, value, &r, &g, &b, &a);
            return r;
        };
        EXPECT_EQ(red(99, 10), 198) << dxgi;
        EXPECT_EQ(red(100, 10), 198) << dxgi;  // column 99 repeated
        EXPECT_EQ(red(100, 59), 198) << dxgi;  // the corner
        EXPECT_EQ(red(50, 60), 100) << dxgi;   // row 59 repeated
        D3D11API_DeviceContext_Unmap(staging, 0);
        D3D11API_Texture2D_Release(staging);
        D3D11API_Texture2D_Release(texture);
        BaseImage_Release(&image);
    }
}

// Detaching the mask surfaces again before new ones are made releases what the first detach kept
// instead of losing it.
TEST_F(D3D11DrawTest, DetachingTheMaskSurfacesTwiceLosesNoObjects)
{
    ASSERT_EQ(Mask_CreateScreen(1, 320, 240), 0);
    ASSERT_NE(g_D3D11MaskSurfaces.ScreenTexture, nullptr);
    ASSERT_EQ(Graphics_Hardware_Mask_DetachSurfaces(), 0);
    ASSERT_EQ(Graphics_Hardware_Mask_DetachSurfaces(), 0);
    EXPECT_EQ(g_D3D11MaskSurfaces.OldScreenTexture, nullptr);
    EndLibrary();
    EXPECT_EQ(LiveObjectTotal(), 0);
}

TEST_F(D3D11DrawTest, GraphsSharingAnImageComeBackAfterARebuildAndEndingLeavesNoObjects)
{
    const int graph =
        MakeGraph(8, 8, [](int x, int y) { return 0xFF000000u | (x < 4 ? 0xFF0000u : 0x00FF00u) | (y * 30); });
    const int sub = CreateSubGraph(4, 0, 4, 8, graph);
    ASSERT_NE(sub, -1);
    const auto frame = [&] {
        ClearDrawTarget(nullptr);
        DrawGraphAt(10, 10, graph, 0);
        DrawGraphAt(30, 10, sub, 0);
        return Shown();
    };
    const Picture before = frame();
    EXPECT_EQ(Rgb(before.At(10, 10)), 0xFF0000u);
    EXPECT_EQ(Rgb(before.At(30, 11)), 0x00FF1Eu);
    ASSERT_EQ(Graphics_Hardware_Device_Rebuild(0, -1, -1, -1, -1), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    const Picture after = frame();
    for (int y = 8; y < 20; ++y)
        for (int x = 8; x < 36; ++x) EXPECT_EQ(after.At(x, y), before.At(x, y)) << x << "," << y;
    EndLibrary();
    EXPECT_EQ(LiveObjectTotal(), 0);
}

// A graph cut into four 4 x 4 pieces: the transfer fills each piece, the draw appends one quad per
// piece (re-binding the texture between them) and the picture comes out whole.
TEST_F(D3D11DrawTest, AGraphOfFourPiecesIsTransferredAndDrawnWhole)
{
    GRAPH_CREATE_SETTINGS settings;
    Graphics_GetCurrentGraphCreateSettings(&settings);
    settings.MaxPieceSize = 4;
    const int graph = CreateBlankGraph(&settings, 8, 8, 0, 0, nullptr);
    ASSERT_NE(graph, -1);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    ASSERT_EQ(record->Original->PieceCount, 4);
    ASSERT_EQ(FillGraph(graph, 8, 8,
                        [](int x, int y) {
                            return 0xFF000000u | static_cast<uint32_t>(x * 32) << 16 |
                                   static_cast<uint32_t>(y * 32) << 8;
                        }),
              0);
    ClearDrawTarget(nullptr);
    Graphics_Hardware_VertexBatch_Flush(0);
    const int draws = g_D3D11VertexBatch.DrawCount;
    ASSERT_EQ(DrawGraphAt(20, 30, graph, 0), 0);
    EXPECT_GE(g_D3D11VertexBatch.DrawCount, draws + 3);  // each texture change drew the quad before it
    const Picture frame = Shown();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(Rgb(frame.At(20 + x, 30 + y)), static_cast<uint32_t>(x * 32) << 16 | static_cast<uint32_t>(y * 32)
                                                                                               << 8)
                << x << "," << y;
    // One quad of explicit vertices needs a graph of exactly one piece.
    float quad[16] = {0, 0, 0, 0, 8, 0, 1, 0, 0, 8, 0, 1, 8, 8, 1, 1};
    EXPECT_EQ(Graphics_Hardware_DrawGraphTexturedQuad(quad, record, nullptr), -1);
}

// What a hostile caller hands over: deleted handles, empty rectangles, code that is no shader.
TEST_F(D3D11DrawTest, BadTransfersAndShaderCodeAreRefusedAndTheCodeIsFreed)
{
    const int graph = SolidGraph(4, 4, 0xFFFFFFFFu);
    RASTER_IMAGE image{};
    ASSERT_EQ(BaseImage_CreateARGB8(4, 4, &image), 0);
    const RECT all{0, 0, 4, 4}, empty{2, 2, 2, 4};
    EXPECT_EQ(Graphics_Hardware_BltBmpOrBaseImageToGraph3(&empty, 0, 0, graph, &image, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(Graphics_Hardware_BltBmpOrBaseImageToGraph3(&all, 0, 0, graph, nullptr, nullptr, 0, 0, 0, 0), -1);
    ASSERT_EQ(DeleteGraphOrSoundHandle(graph, 0), 0);
    EXPECT_EQ(Graphics_Hardware_BltBmpOrBaseImageToGraph3(&all, 0, 0, graph, &image, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(Graphics_Hardware_BltBmpOrBaseImageToGraph3(&all, 0, 0, graph + 1, &image, nullptr, 0, 0, 0, 0), -1);
    BaseImage_Release(&image);

    const int before = Memory_GetAllocCount();
    void* code = VQ_ALLOC(64);
    std::memset(code, 0x5A, 64);
    EXPECT_EQ(CreateShaderFromCode(SHADER_KIND_PIXEL, code, 64, 1, 0, nullptr), -1);
    EXPECT_EQ(Memory_GetAllocCount(), before);
    const uint8_t junk[16] = {1, 2, 3};
    EXPECT_EQ(CreateShaderFromCode(SHADER_KIND_VERTEX, junk, sizeof junk, 0, 0, nullptr), -1);
}

// A blend graph whose red (its alpha as a blend graph) rises from left to right, used as a hard
// threshold: the drawn graph shows where the blend value reaches the border; at 255 nothing is drawn.
TEST_F(D3D11DrawTest, AThresholdBlendGraphShowsTheGraphOnlyPastTheBorder)
{
    const int blend = BlankBlendGraph(8, 8);
    ASSERT_NE(blend, -1);
    ASSERT_EQ(FillGraph(
                  blend, 8, 8, [](int x, int) { return 0xFF000000u | static_cast<uint32_t>(x * 32 + 16) << 16; }, 1),
              0);
    const int graph = SolidGraph(8, 8, 0xFF00FF00u);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(SelectBlendGraph(blend, 128, 1), 0);
    ASSERT_EQ(DrawGraphAt(40, 40, graph, 0), 0);
    ASSERT_EQ(SelectBlendGraph(blend, 255, 1), 0);
    ASSERT_EQ(DrawGraphAt(60, 40, graph, 0), 0);
    ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
    const Picture frame = Shown();
    EXPECT_EQ(Rgb(frame.At(40, 44)), 0u);         // blend 16: below the border
    EXPECT_EQ(Rgb(frame.At(43, 44)), 0u);         // blend 112
    EXPECT_EQ(Rgb(frame.At(44, 44)), 0x00FF00u);  // blend 144
    EXPECT_EQ(Rgb(frame.At(47, 44)), 0x00FF00u);
    for (int x = 60; x < 68; ++x) EXPECT_EQ(Rgb(frame.At(x, 44)), 0u) << x;  // border 255: skipped
}

// What the back end must not take as it comes: a blend graph without pieces handed to the
// textured-quad and split-quad draws is drawn as no blend graph (nothing of it is read), and a
// transfer from an image without pixels or into a graph that is not a hardware graph is refused.
TEST_F(D3D11DrawTest, ABlendGraphWithoutPiecesIsNoBlendGraphAndTransfersWithoutPixelsOrHardwareAreRefused)
{
    GRAPH_CREATE_SETTINGS settings;
    Graphics_GetCurrentGraphCreateSettings(&settings);
    settings.BlendGraph = 1;
    const int selected = CreateBlankGraph(&settings, 8, 8, 0, 0, nullptr);
    const int emptied = CreateBlankGraph(&settings, 8, 8, 0, 0, nullptr);
    ASSERT_NE(selected, -1);
    ASSERT_NE(emptied, -1);
    ASSERT_EQ(FillGraph(
                  selected, 8, 8, [](int, int) { return 0xFF808080u; }, 1),
              0);
    const int graph = SolidGraph(8, 8, 0xFF00FF00u);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    GRAPH_HANDLE_DATA* blend = Graphics_GetGraphRecord(emptied, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(blend, nullptr);
    RASTER_IMAGE image{};
    ASSERT_EQ(BaseImage_CreateARGB8(8, 8, &image), 0);
    const RECT all{0, 0, 8, 8};
    // The quad record: four corners of x, y, u, v, then the graph handle and the flags word.
    struct {
        float Corners[16];
        int Tail[2];
    } quad{{10, 10, 0, 0, 18, 10, 1, 0, 10, 18, 0, 1, 18, 18, 1, 1}, {graph, 0}};

    struct Case {
        const char* Name;
        std::function<int()> Run;
        int Expected;
    };
    const Case cases[] = {
        {"textured quad", [&] { return Graphics_Hardware_DrawGraphTexturedQuad(&quad, record, blend); }, 0},
        {"split quad",
         [&] { return Graphics_D3D11_DrawGraphQuadSplit(30, 10, 40, 12, 28, 20, 41, 22, record, blend, 0); }, 0},
        {"image without pixels",
         [&] {
             void* pixels = image.Pixels;
             image.Pixels = nullptr;
             const int result =
                 Graphics_Hardware_BltBmpOrBaseImageToGraph3(&all, 0, 0, graph, &image, nullptr, 0, 0, 0, 0);
             image.Pixels = pixels;
             return result;
         },
         -1},
        {"graph that is not a hardware graph",
         [&] {
             GRAPH_FORMAT& format = record->Original->Format;
             const int hardware = format.Hardware;
             format.Hardware = 0;
             const int result =
                 Graphics_Hardware_BltBmpOrBaseImageToGraph3(&all, 0, 0, graph, &image, nullptr, 0, 0, 0, 0);
             format.Hardware = hardware;
             return result;
         },
         -1},
    };
    // The blend graph handed to the draws has no pieces left (its first entry cleared), while the
    // draw state's blend graph keeps the blended kind of draw.
    const int pieces = blend->DrawInfoCount;
    const GRAPH_TEXTURE_DRAW_INFO first = blend->DrawInfo[0];
    blend->DrawInfoCount = 0;
    blend->DrawInfo[0] = GRAPH_TEXTURE_DRAW_INFO{};
    ASSERT_EQ(SelectBlendGraph(selected, 128, 1), 0);
    for (const Case& c : cases) EXPECT_EQ(c.Run(), c.Expected) << c.Name;
    ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
    blend->DrawInfoCount = pieces;
    blend->DrawInfo[0] = first;
    BaseImage_Release(&image);
}

TEST_F(D3D11DrawTest, AShadowMapGetsItsFormatsAndEmptySlotsNeutralConstants)
{
    const int handle = Handle_Create(HANDLE_TYPE_SHADOW_MAP, 0, -1);
    ASSERT_NE(handle, -1);
    SHADOWMAP_HANDLE_DATA* map = Graphics_GetShadowMapRecord(handle, 0);
    ASSERT_NE(map, nullptr);
    map->Width = 64;
    map->Height = 32;
    D3D11_SHADOWMAP_OBJECTS* o = Graphics_D3D11_ShadowMapObjects(map);
    o->BitDepth = 32;  // without the float flag: still one 32-bit float channel and 32-bit depth
    ASSERT_EQ(Graphics_D3D11_ShadowMap_Create(map, 0), 0);
    EXPECT_EQ(o->ColorFormatIndex, 20);
    EXPECT_EQ(o->DepthFormatIndex, 2);
    EXPECT_NE(o->RenderTargetView, nullptr);
    EXPECT_NE(o->DepthStencilView, nullptr);
    ID3D11Texture2D* texture = o->Texture;
    ASSERT_EQ(Graphics_D3D11_ShadowMap_Create(map, 0), 0);  // nothing made twice
    EXPECT_EQ(o->Texture, texture);

    for (int& slot : g_DrawState.ShadowMapSlots) slot = 0;
    ASSERT_EQ(Graphics_Hardware_ShadowMap_UpdateParamConstants(), 0);
    ASSERT_EQ(Graphics_Hardware_ShadowMap_UpdateShaderConstants(), 0);
    const float* p = static_cast<const float*>(g_D3D11StateCache.BaseBuffers[D3D11_CB_PIXEL2]->Image);
    const float* v = static_cast<const float*>(g_D3D11StateCache.BaseBuffers[D3D11_CB_VERTEX2]->Image);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(p[8 * s], 1.0f);
        EXPECT_EQ(p[8 * s + 1], 0.0f);
        for (int j = 2; j < 5; ++j) EXPECT_EQ(p[8 * s + j], 1.0f);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(v[16 * s + i], i % 4 == 3 ? -1.0f : 0.0f) << s << "," << i;
    }
    g_DrawState.ShadowMapSlots[1] = handle;
    Graphics_Hardware_ShadowMap_UpdateParamConstants();
    EXPECT_FLOAT_EQ(p[8], map->DepthBias);
    EXPECT_FLOAT_EQ(p[9], map->DepthBias2);
    g_DrawState.ShadowMapSlots[1] = 0;
    ASSERT_EQ(Graphics_Hardware_ShadowMap_Release(map), 0);
    EXPECT_EQ(o->Texture, nullptr);
    EXPECT_EQ(o->DepthStencilView, nullptr);
    ASSERT_EQ(Handle_Delete(handle), 0);
}

// A light that ignores a slot's shadow map gets the factor 0.0 in that slot; the factors follow the
// lights' device slots (directional lights first), the third stays 1.0 with two lights placed.
TEST_F(D3D11DrawTest, ALightThatIgnoresAShadowMapGetsAFactorOfZeroInItsSlot)
{
    const int handle = Handle_Create(HANDLE_TYPE_SHADOW_MAP, 0, -1);
    ASSERT_NE(handle, -1);
    SHADOWMAP_HANDLE_DATA* map = Graphics_GetShadowMapRecord(handle, 0);
    ASSERT_NE(map, nullptr);
    map->Width = map->Height = 32;
    ASSERT_EQ(Graphics_D3D11_ShadowMap_Create(map, 0), 0);
    const int point = CreateDirectionalLight(0.0f, 0.0f, 1.0f);
    ASSERT_NE(point, -1);
    LIGHT_RECORD* made = g_Lights.Records[point & 0xFFFF];
    made->Param.Type = 1;  // a point light: placed after the default directional light
    LIGHT_RECORD* first = g_Lights.Records[g_Lights.DefaultLight & 0xFFFF];
    for (int use : first->UseShadowMap) EXPECT_EQ(use, 1) << "a new light uses every map";
    first->UseShadowMap[2] = 0;
    made->UseShadowMap[0] = 0;
    g_Lights.Changed = 1;
    ASSERT_EQ(Graphics_ApplyLights(), 0);
    ASSERT_EQ(g_Lights.DeviceSlotsUsed, 2);
    const float* p = static_cast<const float*>(g_D3D11StateCache.BaseBuffers[D3D11_CB_PIXEL2]->Image);
    const struct {
        int slot;
        float factors[3];
    } cases[] = {{0, {1.0f, 0.0f, 1.0f}}, {1, {1.0f, 1.0f, 1.0f}}, {2, {0.0f, 1.0f, 1.0f}}};
    for (const auto& c : cases) {
        for (int& slot : g_DrawState.ShadowMapSlots) slot = 0;
        g_DrawState.ShadowMapSlots[c.slot] = handle;
        ASSERT_EQ(Graphics_Hardware_ShadowMap_UpdateParamConstants(), 0);
        for (int j = 0; j < 3; ++j) EXPECT_EQ(p[8 * c.slot + 2 + j], c.factors[j]) << c.slot << ", light " << j;
    }
    // An empty slot has no light ignore it.
    g_DrawState.ShadowMapSlots[2] = 0;
    ASSERT_EQ(Graphics_Hardware_ShadowMap_UpdateParamConstants(), 0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(p[16 + 2 + j], 1.0f) << j;
    first->UseShadowMap[2] = 1;
    ASSERT_EQ(DeleteLight(point), 0);
    ASSERT_EQ(Handle_Delete(handle), 0);
}

#ifdef VQ_TEST_INVERT_PS
// A user pixel shader made from a packed container (it inverts the source's colour) draws a 2 x 2
// picture stretched over 8 x 8 pixels; after a rebuild the handle has a new shader object from its
// kept code and the same draw gives the same pixels.
TEST_F(D3D11DrawTest, AUserPixelShaderIsRestoredAfterARebuildAndDrawsTheSame)
{
    std::ifstream in(VQ_TEST_INVERT_PS, std::ios::binary);
    const std::vector<char> code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(code.empty());
    const int shader =
        CreateShaderFromCode(SHADER_KIND_PIXEL, code.data(), static_cast<int>(code.size()), 0, 0, nullptr);
    ASSERT_GT(shader, 0);
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF204080u};  // R8G8B8A8 in memory order
    const auto frame = [&] {
        ClearDrawTarget(nullptr);
        SHADER_HANDLE_DATA* record = Graphics_GetShaderRecord(shader, 0);
        EXPECT_NE(record, nullptr);
        if (record == nullptr) return Shown();
        auto* ps = static_cast<ID3D11PixelShader*>(Graphics_D3D11_ShaderObjects(record)->Shader);
        EXPECT_NE(ps, nullptr);
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = 2;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        const D3D11_SUBRESOURCE_DATA data{texels, 8, 0};
        ID3D11Texture2D* source = nullptr;
        ID3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(D3D11API_Device_CreateTexture2D(&desc, &data, &source), S_OK);
        EXPECT_EQ(D3D11API_Device_CreateShaderResourceView(source, nullptr, &view), S_OK);
        const RECT to{20, 20, 28, 28};
        EXPECT_EQ(Graphics_D3D11_SimpleTransfer_Draw(source, view, nullptr, Graphics_D3D11_ScreenSource_GetTexture(),
                                                     Graphics_D3D11_ScreenSource_GetTargetView(), &to, 0, 0, nullptr,
                                                     ps, nullptr, nullptr, nullptr),
                  0);
        if (view != nullptr) D3D11API_ShaderResourceView_Release(view);
        if (source != nullptr) D3D11API_Texture2D_Release(source);
        return Shown();
    };
    const Picture before = frame();
    // Inverted: red -> cyan, green -> magenta, blue -> yellow, 0x804020 -> 0x7FBFDF.
    EXPECT_EQ(Rgb(before.At(20, 20)), 0x00FFFFu);
    EXPECT_EQ(Rgb(before.At(27, 20)), 0xFF00FFu);
    EXPECT_EQ(Rgb(before.At(20, 27)), 0xFFFF00u);
    EXPECT_EQ(Rgb(before.At(27, 27)), 0x7FBFDFu);
    EXPECT_EQ(Rgb(before.At(19, 20)), 0u);
    EXPECT_EQ(Rgb(before.At(28, 27)), 0u);
    SHADER_HANDLE_DATA* record = Graphics_GetShaderRecord(shader, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(Graphics_Hardware_Device_Rebuild(0, -1, -1, -1, -1), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    record = Graphics_GetShaderRecord(shader, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(Graphics_D3D11_ShaderObjects(record)->Shader, nullptr);
    const Picture after = frame();
    for (int y = 16; y < 32; ++y)
        for (int x = 16; x < 32; ++x) EXPECT_EQ(after.At(x, y), before.At(x, y)) << x << "," << y;
}
#endif

TEST_F(D3D11DrawTest, AVertexBufferGetsItsWholeContentsBackAfterARebuild)
{
    const int handle = Handle_Create(HANDLE_TYPE_VERTEX_BUFFER, 0, -1);
    ASSERT_NE(handle, -1);
    auto* record = reinterpret_cast<BUFFER_HANDLE_DATA*>(Handle_GetData(handle));
    record->ElementSize = 28;
    record->ElementCount = 10;
    record->SystemCopy = VQ_ALLOC(280);
    for (int i = 0; i < 280; ++i) static_cast<uint8_t*>(record->SystemCopy)[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(Graphics_Hardware_Device_Rebuild(0, -1, -1, -1, -1), 0);
    ID3D11Buffer* buffer = Graphics_D3D11_BufferSlot(record);
    ASSERT_NE(buffer, nullptr);
    // A write of no elements reaches the device as an empty box, with or without data, and changes
    // nothing.
    const long updates = D3D11Test::CallCount("UpdateSubresource");
    const uint8_t zeros[28] = {};
    EXPECT_EQ(Graphics_D3D11_Buffer_SetData(record, 3, zeros, 0), 0);
    EXPECT_EQ(Graphics_D3D11_Buffer_SetData(record, 10, nullptr, 0), 0);
    EXPECT_EQ(D3D11Test::CallCount("UpdateSubresource"), updates + 2);
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = 280;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer* staging = nullptr;
    ASSERT_EQ(D3D11API_Device_CreateBuffer(&desc, nullptr, &staging), S_OK);
    D3D11API_DeviceContext_CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(D3D11API_DeviceContext_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    EXPECT_EQ(std::memcmp(mapped.pData, record->SystemCopy, 280), 0);
    D3D11API_DeviceContext_Unmap(staging, 0);
    D3D11API_Buffer_Release(staging);
    VQ_FREE(record->SystemCopy);
    record->SystemCopy = nullptr;
    ASSERT_EQ(Handle_Delete(handle), 0);
}

// The device objects behind a graph's texture pieces, made again over an existing record: only
// what is missing is made, the render-target views are cleared again and the managed request is
// dropped (Direct3D 11 has no managed pool).
TEST_F(D3D11DrawTest, MakingAPiecesObjectsAgainMakesOnlyWhatIsMissingAndDropsTheManagedRequest)
{
    GRAPH_CREATE_SETTINGS settings;
    Graphics_InitDrawableGraphSettings(&settings, 32, 0);
    const int graph = CreateBlankGraph(&settings, 64, 32, 0, 0, nullptr);
    ASSERT_NE(graph, -1);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    ASSERT_NE(record, nullptr);
    GRAPH_ORIGINAL* original = record->Original;
    D3D11_TEXTURE_OBJECTS* o = Graphics_D3D11_PieceObjects(&original->Pieces[0]);
    ID3D11Texture2D* const texture = o->Texture;
    ID3D11RenderTargetView* const view = o->RenderTargetViews[0];
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(view, nullptr);

    // Something drawn into the graph, then its objects made again.
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    ASSERT_EQ(DrawRectangle(0, 0, 64, 32, PackScreenColor(255, 0, 0), 1), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    original->Format.TextureOption = 1;
    const int textures = g_D3D11Api.ObjectCount.Texture2D, views = g_D3D11Api.ObjectCount.RenderTargetView;
    ASSERT_EQ(Graphics_D3D11_Texture_Create(original, nullptr), 0);
    EXPECT_EQ(original->Format.TextureOption, 0);
    EXPECT_EQ(o->Texture, texture);
    EXPECT_EQ(o->RenderTargetViews[0], view);
    EXPECT_EQ(g_D3D11Api.ObjectCount.Texture2D, textures);
    EXPECT_EQ(g_D3D11Api.ObjectCount.RenderTargetView, views);

    // The view was cleared to (0, 0, 0, 0) again.
    RASTER_IMAGE image{};
    ID3D11Texture2D* readBack = nullptr;
    ASSERT_EQ(Graphics_D3D11_ReadBack_Create(o->Texture, o->ShaderResourceView, nullptr, &image, &readBack), 0);
    EXPECT_EQ(*static_cast<const uint32_t*>(image.Pixels), 0u);
    D3D11API_DeviceContext_Unmap(readBack, 0);
    D3D11API_Texture2D_Release(readBack);
    ASSERT_EQ(Handle_Delete(graph), 0);
}

// A device of feature level 9_3: vertex colours in R8G8B8A8 order from the start.
class D3D11DrawTestLevel9_3 : public D3D11DrawTest {
protected:
    void BeforeStart() override
    {
        D3D11Test::SetMaxFeatureLevel(D3D_FEATURE_LEVEL_9_3);
        g_D3D11MinimumFeatureLevel = D3D_FEATURE_LEVEL_9_1;
    }
};

TEST_F(D3D11DrawTestLevel9_3, RedIsTheLowestByteAndTheTintAndUserVerticesDrawTrue)
{
    ASSERT_EQ(g_D3D11DeviceCaps.FeatureLevel, D3D_FEATURE_LEVEL_9_3);
    ASSERT_EQ(g_GraphicsSettings.BgraVertexColors, 0);
    SetDrawTint(255, 0, 0);
    EXPECT_EQ(g_D3D11VertexBatch.DrawColor, 0xFF0000FFu);
    ClearDrawTarget(nullptr);
    DrawRectangle(10, 10, 20, 20, PackScreenColor(255, 255, 255), 1);
    SetDrawTint(255, 255, 255);
    VERTEX2D vertices[3] = {};
    const float corners[3][2] = {{100, 100}, {140, 100}, {100, 140}};
    for (int i = 0; i < 3; ++i) {
        std::memcpy(&vertices[i], corners[i], 8);
        reinterpret_cast<float*>(&vertices[i])[3] = 1.0f;
        reinterpret_cast<uint32_t*>(&vertices[i])[4] = 0xFF0000FFu;  // 0xAARRGGBB: blue
    }
    VERTEX2D copy[3];
    std::memcpy(copy, vertices, sizeof copy);
    EXPECT_EQ(DrawVertexList2D(vertices, 3, 4, -5, 0), 0);
    EXPECT_EQ(std::memcmp(copy, vertices, sizeof copy), 0);
    const Picture frame = Shown();
    EXPECT_EQ(Rgb(frame.At(15, 15)), 0xFF0000u);
    EXPECT_EQ(Rgb(frame.At(105, 105)), 0x0000FFu);
}

namespace {

// A 4 x 4 RGBA PNG file, pixel (x, y) = (x * 60, y * 60, 0x20, alpha).
void WritePng(const char* path, uint8_t alpha)
{
    FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 4, 4, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < 4; ++y) {
        uint8_t row[16];
        for (int x = 0; x < 4; ++x) {
            row[x * 4] = static_cast<uint8_t>(x * 60);
            row[x * 4 + 1] = static_cast<uint8_t>(y * 60);
            row[x * 4 + 2] = 0x20;
            row[x * 4 + 3] = alpha;
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

}  // namespace

TEST_F(D3D11DrawTest, APngFileLoadedAndDrawnAtAPointLandsPixelForPixel)
{
    WritePng("sprite.png", 255);
    const int graph = LoadGraphFile("sprite.png", 0);
    ASSERT_NE(graph, -1);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 1), 0);
    const Picture frame = Shown();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Rgb(frame.At(10 + x, 10 + y)), static_cast<uint32_t>((x * 60) << 16 | (y * 60) << 8 | 0x20))
                << x << "," << y;
    EXPECT_EQ(Rgb(frame.At(14, 14)), 0u);
}

// A graph with three mip levels: each level is the average of the one above, built on the CPU, and
// bytes past the picture never leak into the smaller levels.
TEST_F(D3D11DrawTest, MipLevelsAreAveragedFromThePicture)
{
    GRAPH_CREATE_SETTINGS settings;
    Graphics_GetCurrentGraphCreateSettings(&settings);
    settings.MipLevels = 3;
    const int graph = CreateBlankGraph(&settings, 8, 8, 0, 0, nullptr);
    ASSERT_NE(graph, -1);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    ASSERT_EQ(record->Original->MipLevels, 3);
    // Red 200 in every other column.
    ASSERT_EQ(FillGraph(graph, 8, 8, [](int x, int) { return x % 2 == 0 ? 0xFFC80000u : 0xFF000000u; }), 0);
    ID3D11Texture2D* texture = Graphics_D3D11_PieceObjects(&record->Original->Pieces[0])->Texture;
    D3D11_TEXTURE2D_DESC desc{};
    D3D11API_Texture2D_GetDesc(texture, &desc);
    ASSERT_EQ(desc.MipLevels, 3u);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(D3D11API_Device_CreateTexture2D(&desc, nullptr, &staging), S_OK);
    D3D11API_DeviceContext_CopyResource(staging, texture);
    for (UINT level : {1u, 2u}) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ASSERT_EQ(D3D11API_DeviceContext_Map(staging, level, D3D11_MAP_READ, 0, &mapped), S_OK);
        const int size = 8 >> level;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const uint8_t* p = static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4;
                EXPECT_NEAR(p[0], 100, 1) << "level " << level << " " << x << "," << y;  // red averaged
                EXPECT_EQ(p[3], 255) << "level " << level;
            }
        D3D11API_DeviceContext_Unmap(staging, level);
    }
    D3D11API_Texture2D_Release(staging);
}

// A DXT1 picture goes into a BC1 texture as it is (no conversion) and draws.
TEST_F(D3D11DrawTest, ADxt1PictureIsCopiedIntoItsBlockCompressedTexture)
{
    uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};  // colour 0 = pure red, every index 0
    RASTER_IMAGE image = Dxt1Image(block, 4, 4);
    const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
    ASSERT_NE(graph, -1);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    ASSERT_EQ(g_D3D11DeviceCaps.ColorFormat[record->Original->FormatCode], DXGI_FORMAT_BC1_UNORM);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(DrawGraphAt(50, 50, graph, 0), 0);
    const Picture frame = Shown();
    EXPECT_EQ(Rgb(frame.At(50, 50)), 0xFF0000u);
    EXPECT_EQ(Rgb(frame.At(53, 53)), 0xFF0000u);
    // Block data cannot go into part of the texture: logged, nothing changed, not an error.
    uint8_t green[8] = {0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0};
    image.Pixels = green;
    const RECT part{0, 0, 2, 2};
    EXPECT_EQ(BltBmpOrBaseImageToGraph3(&part, 0, 0, graph, &image, nullptr, 0, 0, 0, nullptr), 0);
    ClearDrawTarget(nullptr);
    DrawGraphAt(50, 50, graph, 0);
    EXPECT_EQ(Rgb(Shown().At(50, 50)), 0xFF0000u);
}

// Block data goes in at the block rows' pitch: an 8 x 8 picture of four single-colour blocks (two
// block rows) lands block for block.
TEST_F(D3D11DrawTest, ABlockCompressedPictureOfTwoBlockRowsLandsBlockForBlock)
{
    // DXT1 blocks: colour 0 (R5G6B5, little-endian), colour 1 = 0, every index 0.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};  // red, green, blue, white
    uint8_t blocks[32] = {};
    for (int i = 0; i < 4; ++i) {
        blocks[8 * i] = static_cast<uint8_t>(colours[i] & 0xFF);
        blocks[8 * i + 1] = static_cast<uint8_t>(colours[i] >> 8);
    }
    RASTER_IMAGE image = Dxt1Image(blocks, 8, 8);
    const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
    ASSERT_NE(graph, -1);
    ASSERT_EQ(g_D3D11DeviceCaps.ColorFormat[Graphics_GetGraphRecord(graph, 0)->Original->FormatCode],
              DXGI_FORMAT_BC1_UNORM);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(DrawGraphAt(50, 50, graph, 0), 0);
    const Picture frame = Shown();
    const struct {
        int x, y;
        uint32_t rgb;
    } cases[] = {{50, 50, 0xFF0000u}, {53, 53, 0xFF0000u}, {54, 50, 0x00FF00u}, {57, 53, 0x00FF00u},
                 {50, 54, 0x0000FFu}, {53, 57, 0x0000FFu}, {54, 54, 0xFFFFFFu}, {57, 57, 0xFFFFFFu}};
    for (const auto& c : cases) EXPECT_EQ(Rgb(frame.At(c.x, c.y)), c.rgb) << c.x << ", " << c.y;
}

// The whole-image flag places a transfer in the graph's image record, not in the part of it a
// sub-graph shows.
TEST_F(D3D11DrawTest, AWholeImageTransferThroughASubGraphLandsInTheImagesCoordinates)
{
    const int parent = SolidGraph(8, 8, 0xFFFF0000u);
    ASSERT_NE(parent, -1);
    const int sub = CreateSubGraph(4, 4, 4, 4, parent);
    ASSERT_NE(sub, -1);
    RASTER_IMAGE green{};
    ASSERT_EQ(ColourImage(
                  2, 2, [](int, int) { return 0xFF00FF00u; }, &green),
              0);
    const RECT all{0, 0, 2, 2};
    for (int whole : {0, 1}) {
        ASSERT_EQ(BltBmpOrBaseImageToGraph3(&all, 1, 1, sub, &green, nullptr, 0, 0, whole, nullptr), 0) << whole;
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawGraphAt(100, 100, parent, 0), 0);
        const Picture frame = Shown();
        // Through the sub-graph (5, 5) of the image; as the whole image (1, 1).
        EXPECT_EQ(Rgb(frame.At(105, 105)), 0x00FF00u) << whole;
        EXPECT_EQ(Rgb(frame.At(101, 101)), whole != 0 ? 0x00FF00u : 0xFF0000u) << whole;
        EXPECT_EQ(Rgb(frame.At(103, 103)), 0xFF0000u) << whole;
    }
    BaseImage_Release(&green);
}

// A clear reaches the draw target and the slots' entries themselves: with the mask screen on the
// real back screen is cleared (not the mask's draw screen), and a slot whose entry names no graph
// falls back to the screen.
TEST_F(D3D11DrawTest, AClearReachesTheTargetsEntriesNotWhatIsBoundInTheirPlace)
{
    const auto white = [] { return DrawRectangle(0, 0, 640, 480, PackScreenColor(255, 255, 255), 1); };
    ASSERT_EQ(Mask_CreateScreen(1, 640, 480), 0);
    ASSERT_TRUE(MakeSplitMaskScreen(640, 480, 320, 0, 1));
    ASSERT_EQ(Mask_EnableScreen(0), 0);
    ASSERT_EQ(white(), 0);
    ASSERT_EQ(Mask_EnableScreen(1), 0);
    ASSERT_EQ(ClearDrawTarget(nullptr), 0);
    ASSERT_EQ(Mask_EnableScreen(0), 0);
    EXPECT_EQ(Rgb(Shown().At(10, 10)), 0u) << "left of the mask's split";
    EXPECT_EQ(Rgb(Shown().At(630, 470)), 0u) << "right of it";

    GRAPH_CREATE_SETTINGS settings;
    Graphics_InitDrawableGraphSettings(&settings, 32, 0);
    const int target = CreateBlankGraph(&settings, 64, 32, 0, 0, nullptr);
    ASSERT_NE(target, -1);
    ASSERT_GE(g_GraphicsSettings.RenderTargetSlots, 2);
    ASSERT_EQ(white(), 0);
    ASSERT_EQ(SelectDrawTarget(target), 0);
    g_DrawState.RenderTargets[1] = 0x7FFF0000;  // no graph: the screen stands for it
    EXPECT_EQ(ClearDrawTarget(nullptr), 0);
    g_DrawState.RenderTargets[1] = 0;
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_EQ(Rgb(Shown().At(320, 240)), 0u);
}

// Cross-fade towards a blend graph at 128 (half way), and the blend graph's mask kind (the drawn
// alpha times the blend graph's): the blend coordinates follow the drawn graph's pixels.
TEST_F(D3D11DrawTest, CrossFadeAndMaskBlendGraphsMixPerPixel)
{
    const int blend = BlankBlendGraph(8, 8);
    ASSERT_NE(blend, -1);
    // As alpha: 0 on the left, 255 on the right.
    ASSERT_EQ(FillGraph(
                  blend, 8, 8, [](int x, int) { return x < 4 ? 0xFF000000u : 0xFFFFFFFFu; }, 1),
              0);
    const int graph = SolidGraph(8, 8, 0xFF00FF00u);
    ClearDrawTarget(nullptr);
    const int mask[1] = {0};
    ASSERT_EQ(Graphics_SelectBlendGraphCore(blend, 2, mask), 0);
    ASSERT_EQ(DrawGraphAt(100, 40, graph, 1), 0);
    ASSERT_EQ(Graphics_SelectBlendGraphV(blend, 0, 128), 0);
    ASSERT_EQ(DrawGraphAt(200, 40, graph, 1), 0);
    ASSERT_EQ(Graphics_SelectBlendGraphCore(-1, 0, nullptr), 0);
    const Picture frame = Shown();
    EXPECT_EQ(Rgb(frame.At(101, 44)), 0u);  // blend alpha 0: masked out
    EXPECT_EQ(Rgb(frame.At(106, 44)), 0x00FF00u);
    // Half way to black with alpha 0 (colour (0, 128, 0), alpha 1/2 over black) and to white.
    const auto near = [](uint32_t pixel, int r, int g, int b) {
        return std::abs(static_cast<int>(pixel >> 16 & 0xFF) - r) <= 2 &&
               std::abs(static_cast<int>(pixel >> 8 & 0xFF) - g) <= 2 &&
               std::abs(static_cast<int>(pixel & 0xFF) - b) <= 2;
    };
    EXPECT_TRUE(near(frame.At(201, 44), 0, 64, 0)) << std::hex << frame.At(201, 44);
    EXPECT_TRUE(near(frame.At(206, 44), 128, 255, 128)) << std::hex << frame.At(206, 44);
}

// A blend graph lies under the drawn graph at the draw state's blend position: each vertex's blend
// coordinates are its graph pixels from the blend piece's corner moved by that position, times the
// blend texture's reciprocal size, for graphs drawn at a point, rotated and as textured quads.
TEST_F(D3D11DrawTest, BlendCoordinatesStartAtTheBlendGraphsPosition)
{
    const int blend = BlankBlendGraph(8, 8);
    ASSERT_NE(blend, -1);
    const int graph = SolidGraph(4, 4, 0xFF00FF00u);
    ASSERT_EQ(Graphics_SelectBlendGraphV(blend, 0, 128), 0);
    TEXTURED_QUAD quad{};
    for (int k = 0; k < 4; ++k)
        quad.Corners[k] = TEXTURED_QUAD_VERTEX{static_cast<float>(300 + k % 2 * 4), static_cast<float>(300 + k / 2 * 4),
                                               static_cast<float>(k % 2), static_cast<float>(k / 2)};
    quad.Graph = graph;
    const std::function<int()> draws[] = {[&] { return DrawGraphAt(100, 40, graph, 1); },
                                          [&] { return DrawGraphRotated(100, 40, 1.0, 0.0, graph, 1, 0); },
                                          [&] { return DrawGraphTexturedQuad(&quad); }};
    const struct {
        int x, y;
    } positions[] = {{0, 0}, {2, 3}, {-1, 5}};
    for (const auto& p : positions)
        for (size_t i = 0; i < std::size(draws); ++i) {
            g_DrawState.BlendGraphX = p.x;
            g_DrawState.BlendGraphY = p.y;
            Graphics_Hardware_VertexBatch_Flush(0);
            ASSERT_EQ(draws[i](), 0) << i;
            ASSERT_EQ(g_D3D11VertexBatch.Kind, 2) << i;
            ASSERT_EQ(g_D3D11VertexBatch.Count, 6) << i;
            const auto* v = reinterpret_cast<const DRAW_VERTEX_BLEND_2D*>(g_D3D11VertexBatch.Vertices);
            const float iw = g_D3D11StateCache.Draw.BlendInvWidth, ih = g_D3D11StateCache.Draw.BlendInvHeight;
            EXPECT_FLOAT_EQ(v[0].BlendU, static_cast<float>(p.x) * iw) << i << ": " << p.x;
            EXPECT_FLOAT_EQ(v[0].BlendV, static_cast<float>(p.y) * ih) << i << ": " << p.y;
            EXPECT_FLOAT_EQ(v[3].BlendU, static_cast<float>(4 + p.x) * iw) << i << ": " << p.x;
            EXPECT_FLOAT_EQ(v[3].BlendV, static_cast<float>(4 + p.y) * ih) << i << ": " << p.y;
        }
    g_DrawState.BlendGraphX = g_DrawState.BlendGraphY = 0;
    Graphics_Hardware_VertexBatch_Flush(0);
    // Corners far beyond any int go to the integer split draw without overflowing.
    EXPECT_EQ(Graphics_D3D11_DrawGraphQuad(-1e20f, 0.0f, 50.0f, 0.0f, 10.0f, 1e20f, 60.0f, 40.0f,
                                           Graphics_GetGraphRecord(graph, 0), Graphics_GetGraphRecord(blend, 0), 1, 0),
              0);
    Graphics_Hardware_VertexBatch_Flush(0);
    ASSERT_EQ(Graphics_SelectBlendGraphCore(-1, 0, nullptr), 0);
}

// The back screen's rectangle captured into a draw-valid graph (drawn across) and into a plain one
// (read back and transferred), each then drawn elsewhere.
TEST_F(D3D11DrawTest, ACapturedRectangleOfTheScreenDrawsTheSameAgain)
{
    ClearDrawTarget(nullptr);
    DrawRectangle(10, 10, 14, 12, PackScreenColor(255, 0, 0), 1);
    DrawRectangle(14, 12, 18, 14, PackScreenColor(0, 0, 255), 1);
    GRAPH_CREATE_SETTINGS drawable;
    Graphics_InitDrawableGraphSettings(&drawable, 32, 0);
    const int target = CreateBlankGraph(&drawable, 8, 4, 0, 0, nullptr);
    GRAPH_CREATE_SETTINGS plain;
    Graphics_GetCurrentGraphCreateSettings(&plain);
    const int image = CreateBlankGraph(&plain, 8, 4, 0, 0, nullptr);
    ASSERT_NE(target, -1);
    ASSERT_NE(image, -1);
    ASSERT_EQ(CaptureDrawTargetToGraph(10, 10, 18, 14, target), 0);
    ASSERT_EQ(CaptureDrawTargetToGraph(10, 10, 18, 14, image), 0);
    DrawGraphAt(100, 100, target, 0);
    DrawGraphAt(200, 100, image, 0);
    const Picture frame = Shown();
    for (int x0 : {100, 200}) {
        EXPECT_EQ(Rgb(frame.At(x0, 100)), 0xFF0000u) << x0;
        EXPECT_EQ(Rgb(frame.At(x0 + 3, 101)), 0xFF0000u) << x0;
        EXPECT_EQ(Rgb(frame.At(x0 + 4, 102)), 0x0000FFu) << x0;
        EXPECT_EQ(Rgb(frame.At(x0 + 7, 103)), 0x0000FFu) << x0;
        EXPECT_EQ(Rgb(frame.At(x0, 103)), 0u) << x0;
    }
}

// Explicit corners with texture coordinates, and user triangles with the graph's texture: both give
// the picture DrawGraphAt gives.
TEST_F(D3D11DrawTest, TexturedQuadsAndTexturedUserTrianglesDrawThePicture)
{
    const int graph = MakeGraph(4, 4, [](int x, int y) { return 0xFF000000u | (x * 60) << 16 | (y * 60) << 8; });
    ClearDrawTarget(nullptr);
    TEXTURED_QUAD quad{};
    const float xy[4][2] = {{300, 300}, {304, 300}, {300, 304}, {304, 304}};
    for (int k = 0; k < 4; ++k)
        quad.Corners[k] =
            TEXTURED_QUAD_VERTEX{xy[k][0], xy[k][1], static_cast<float>(k % 2), static_cast<float>(k / 2)};
    quad.Graph = graph;
    ASSERT_EQ(DrawGraphTexturedQuad(&quad), 0);
    VERTEX2D v[6] = {};
    const int order[6] = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < 6; ++i) {
        const TEXTURED_QUAD_VERTEX& c = quad.Corners[order[i]];
        v[i] = VERTEX2D{c.x + 100, c.y, 0.0f, 1.0f, 0xFFFFFFFFu, c.u, c.v};
    }
    ASSERT_EQ(DrawVertexList2D(v, 6, 4, graph, 0), 0);
    const Picture frame = Shown();
    for (int x0 : {300, 400})
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(Rgb(frame.At(x0 + x, 300 + y)), static_cast<uint32_t>((x * 60) << 16 | (y * 60) << 8))
                    << x0 << ": " << x << "," << y;
}

// Deleting a graph whose quads are still batched draws them first; a graph made next (its objects
// may reuse the addresses) is bound afresh.
TEST_F(D3D11DrawTest, DeletingABatchedGraphDrawsItFirstAndTheNextGraphBindsAfresh)
{
    ClearDrawTarget(nullptr);
    for (int round = 0; round < 3; ++round) {
        const uint32_t colour = round % 2 == 0 ? 0xFFFF0000u : 0xFF00FF00u;
        const int graph = SolidGraph(4, 4, colour);
        ASSERT_EQ(DrawGraphAt(10 + round * 10, 10, graph, 0), 0);
        ASSERT_EQ(DeleteGraphOrSoundHandle(graph, 0), 0);
    }
    const Picture frame = Shown();
    EXPECT_EQ(Rgb(frame.At(11, 11)), 0xFF0000u);
    EXPECT_EQ(Rgb(frame.At(21, 11)), 0x00FF00u);
    EXPECT_EQ(Rgb(frame.At(31, 11)), 0xFF0000u);
}

TEST_F(D3D11DrawTest, WithTheIgnoreColourFlagATextureGivesOnlyItsAlphaToTheTint)
{
    // Left half transparent, right half an opaque colour.
    const int graph = MakeGraph(4, 4, [](int x, int) { return x < 2 ? 0x00102030u : 0xFF405060u; });
    ASSERT_NE(graph, -1);
    ClearDrawTarget(nullptr);
    SetDrawTint(200, 100, 50);
    g_DrawState.IgnoreColor = 1;
    g_DrawState.Changed = 1;
    ASSERT_EQ(DrawGraphAt(10, 10, graph, 1), 0);
    g_DrawState.IgnoreColor = 0;
    g_DrawState.Changed = 1;
    ASSERT_EQ(DrawGraphAt(20, 10, graph, 1), 0);
    SetDrawTint(255, 255, 255);
    const Picture frame = Shown();
    for (int y = 10; y < 14; ++y) {
        EXPECT_EQ(Rgb(frame.At(10, y)), 0u) << y;  // alpha 0 still hides
        EXPECT_EQ(Rgb(frame.At(13, y)), 0xC86432u) << y;
        EXPECT_EQ(Rgb(frame.At(20, y)), 0u) << y;
    }
    // Without the flag: texture colour times tint, 0x40 x 200 / 255 ...
    const uint32_t modulated = frame.At(23, 10);
    const int expected[3] = {0x40 * 200 / 255, 0x50 * 100 / 255, 0x60 * 50 / 255};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(static_cast<int>((modulated >> (16 - 8 * i)) & 0xFF), expected[i], 1) << i;
    EXPECT_EQ(g_D3D11StateCache.Draw.IgnoreColor, 0);
}

TEST_F(D3D11DrawTest, TheDrawPreparationSendsChangedLightsAndPutsTheLibrarysTextureTransformBack)
{
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // Lights: the default light goes to device slot 0 at the first lit draw, a new one to slot 1.
    Graphics_D3D11_PrepareDrawState(0x200);
    EXPECT_EQ(g_Lights.Changed, 0);
    EXPECT_EQ(c.Lighting, 1);
    EXPECT_EQ(c.LightEnabled[0], 1);
    EXPECT_EQ(c.LightEnabled[1], 0);
    const int light = CreateDirectionalLight(0.0f, 0.0f, 1.0f);
    ASSERT_NE(light, -1);
    EXPECT_EQ(g_Lights.Changed, 1);
    Graphics_D3D11_PrepareDrawState(0x200);
    EXPECT_EQ(g_Lights.Changed, 0);
    EXPECT_EQ(c.LightEnabled[1], 1);
    EXPECT_FLOAT_EQ(c.Lights[1].Direction[2], 1.0f);
    ASSERT_EQ(DeleteLight(light), 0);
    Graphics_D3D11_PrepareDrawState(0x200);
    EXPECT_EQ(c.LightEnabled[1], 0);
    Graphics_D3D11_PrepareDrawState(0);  // a 2D draw switches lighting off
    EXPECT_EQ(c.Lighting, 0);

    // A user's texture transform stays until the next draw puts the library's own (off) back.
    const float* f = static_cast<float*>(c.BaseBuffers[D3D11_CB_VERTEX2]->Image);
    ASSERT_NE(f, nullptr);
    MAT4F scale{};
    scale.m[0][0] = 2.0f;
    scale.m[1][1] = 3.0f;
    scale.m[2][2] = scale.m[3][3] = 1.0f;
    ASSERT_EQ(Graphics_SetTextureTransform(1, &scale, -1), 0);
    EXPECT_EQ(c.TextureTransformUse, 1);
    EXPECT_FLOAT_EQ(f[48], 2.0f);
    EXPECT_EQ(g_DrawState.OwnTextureMatrix, 0);
    const int graph = SolidGraph(2, 2, 0xFFFFFFFFu);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(c.TextureTransformUse, 0);
    EXPECT_FLOAT_EQ(f[48], 1.0f);
    EXPECT_EQ(g_DrawState.OwnTextureMatrix, 1);
}
