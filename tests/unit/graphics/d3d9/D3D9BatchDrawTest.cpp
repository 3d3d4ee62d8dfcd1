// The Direct3D 9 vertex batch, drawing and presentation on the recording fake: slot capacities,
// flush by DrawPrimitiveUP, the half-pixel shifts and flat-shading colours of the batched draws,
// user vertices, the scene, Present's answer to a lost device, and a flush asked for by a loading
// worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "D3D9BackEndTestSupport.h"
#include "LoadingWorkerSupport.h"
#include "ViRez.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/d3d9/VqD3D9Draw.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Present.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "graphics/d3d9/VqD3D9VertexBatch.h"
#include "handle/VqASyncLoad.h"
#include "system/VqSystemWin.h"

using namespace ViRez;

namespace {

struct Vertex {
    float X, Y, Z, Rhw;
    uint32_t Diffuse;
};

class D3D9BatchDrawTest : public D3D9FakeTest {
protected:
    void SetUp() override
    {
        D3D9FakeTest::SetUp();
        UseDevice();
        savedApi_ = g_GraphicsApi;
        savedDraw_ = g_DrawState;
        g_GraphicsApi = GRAPHICS_API_D3D9;
        g_DrawState.DrawArea = RECT{0, 0, 640, 480};
        g_DrawState.Depth2DValue = 0.0f;
        g_D3D9InScene = 0;
        Graphics_D3D9_VertexBatch_Prefill();
        FakeD3D9::g_Log.clear();
        // A 1-piece graph whose piece is a texture of its own size.
        std::memset(&original_, 0, sizeof original_);
        std::memset(static_cast<void*>(&graph_), 0, sizeof graph_);
        original_.PieceCount = 1;
        original_.Pieces = &piece_;
        graph_.Original = &original_;
        graph_.DrawInfoCount = 1;
        graph_.DrawInfo[0].Piece = &piece_;
        // A texture the fake device only passes along.
        objects_.Texture = reinterpret_cast<IDirect3DTexture9*>(&textureStandIn_);
        piece_.BackEnd = &objects_;
    }
    void TearDown() override
    {
        // The draws leave vertices pending (the base fixture empties the batch and puts back its
        // kind and colour).
        g_GraphicsApi = savedApi_;
        g_DrawState = savedDraw_;
        g_SystemState.EndRequested = 0;
        g_D3D9InScene = 0;
        D3D9FakeTest::TearDown();
    }
    void SizeGraph(int width, int height)
    {
        graph_.Width = width;
        graph_.Height = height;
        piece_.TextureWidth = width;
        piece_.TextureHeight = height;
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        const float corners[4][4] = {{0, 0, 0, 0}, {w, 0, 1, 0}, {0, h, 0, 1}, {w, h, 1, 1}};
        std::memcpy(graph_.DrawInfo[0].Corners, corners, sizeof corners);
    }
    // The pending vertices of the batch's slot, as positions and colours.
    static std::vector<Vertex> Pending()
    {
        const D3D9_VERTEX_BATCH& b = g_D3D9VertexBatch;
        std::vector<Vertex> out;
        const uint8_t* base = Graphics_D3D9_VertexBatch_SlotBuffer(g_D3D9DrawVertexSetup.Kind);
        for (int i = 0; i < b.Count; ++i) {
            Vertex v;
            std::memcpy(&v, base + static_cast<size_t>(i) * D3D9_VERTEX_KIND_SIZES[g_D3D9DrawVertexSetup.Kind],
                        sizeof v);
            out.push_back(v);
        }
        return out;
    }
    static std::vector<std::pair<int, int>> Draws()
    {
        std::vector<std::pair<int, int>> draws;
        for (const FakeD3D9::Call& c : FakeD3D9::Calls("DrawPrimitiveUP"))
            draws.emplace_back(std::stoi(c.Args[0]), std::stoi(c.Args[1]));
        return draws;
    }

    GRAPH_ORIGINAL original_{};
    GRAPH_HANDLE_DATA graph_{};
    GRAPH_TEXTURE_PIECE piece_{};
    D3D9_TEXTURE_OBJECTS objects_{};
    uint64_t textureStandIn_[8] = {};

private:
    int savedApi_ = 0;
    DRAW_STATE savedDraw_{};
};

using DrawList = std::vector<std::pair<int, int>>;

TEST_F(D3D9BatchDrawTest, SlotCapacitiesFlushByPrimitiveCountAndDiscards)
{
    // Untextured: 537 rectangles (3222 vertices) stay pending, the 538th flushes first.
    Graphics_D3D9_VertexBatch_SelectKind(0);
    for (int i = 0; i < 537; ++i) ASSERT_EQ(Graphics_D3D9_DrawFilledRectangle(0, 0, 4, 4, 0xFFFFFF), 0);
    EXPECT_EQ(g_D3D9VertexBatch.Count, 3222);
    EXPECT_TRUE(Draws().empty());
    ASSERT_EQ(Graphics_D3D9_DrawFilledRectangle(0, 0, 4, 4, 0xFFFFFF), 0);
    EXPECT_EQ(Draws(), (DrawList{{D3DPT_TRIANGLELIST, 1074}}));
    EXPECT_EQ(g_D3D9VertexBatch.Count, 6);
    EXPECT_EQ(FakeD3D9::Calls("SetFVF").back().Args[0], "68");  // 0x44
    // Textured: 2334 vertices pending at most, flushed as 778 triangles.
    Graphics_D3D9_VertexBatch_Discard();
    Graphics_D3D9_VertexBatch_SelectKind(1);
    SizeGraph(16, 16);
    FakeD3D9::g_Log.clear();
    for (int i = 0; i < 389; ++i) ASSERT_EQ(Graphics_D3D9_DrawGraphAt(i, 0, i, 0, &graph_, nullptr, 1, 1), 0);
    EXPECT_EQ(g_D3D9VertexBatch.Count, 2334);
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(0, 0, 0, 0, &graph_, nullptr, 1, 1), 0);
    EXPECT_EQ(Draws(), (DrawList{{D3DPT_TRIANGLELIST, 778}}));
    EXPECT_EQ(FakeD3D9::Calls("SetFVF").back().Args[0], "324");  // 0x144
    // Skip-draw and an end request empty the batch without drawing.
    for (int mode = 0; mode < 2; ++mode) {
        FakeD3D9::g_Log.clear();
        ASSERT_EQ(Graphics_D3D9_DrawGraphAt(0, 0, 0, 0, &graph_, nullptr, 1, 1), 0);
        g_D3D9DrawVertexSetup.SkipDraw = mode == 0 ? 1 : 0;
        g_SystemState.EndRequested = mode == 1 ? 1 : 0;
        EXPECT_EQ(Graphics_D3D9_VertexBatch_Flush(0), 0);
        EXPECT_EQ(g_D3D9VertexBatch.Count, 0);
        EXPECT_TRUE(Draws().empty()) << mode;
    }
    g_D3D9DrawVertexSetup.SkipDraw = 0;
    g_SystemState.EndRequested = 0;
    // Without a device the flush keeps the vertices.
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(0, 0, 0, 0, &graph_, nullptr, 1, 1), 0);
    D3D9API_ReleaseDevice();
    EXPECT_EQ(Graphics_D3D9_VertexBatch_Flush(0), -1);
    EXPECT_EQ(g_D3D9VertexBatch.Count, 6);
}

TEST_F(D3D9BatchDrawTest, PrimitiveCountsByType)
{
    struct Case {
        int Type, Vertices, Primitives;
    };
    const Case cases[] = {{D3DPT_POINTLIST, 5, 5},
                          {D3DPT_LINELIST, 5, 2},
                          {D3DPT_LINESTRIP, 5, 4},
                          {D3DPT_LINESTRIP, 1, 0},
                          {D3DPT_TRIANGLELIST, 8, 2},
                          {D3DPT_TRIANGLESTRIP, 6, 4},
                          {D3DPT_TRIANGLESTRIP, 2, 0},
                          {D3DPT_TRIANGLEFAN, 1, 0},
                          {D3DPT_TRIANGLEFAN, 0, 0},
                          {7, 9, 0},
                          {0, 9, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Graphics_D3D9_VertexBatch_PrimitiveCount(c.Type, c.Vertices), c.Primitives)
            << c.Type << " " << c.Vertices;
}

TEST_F(D3D9BatchDrawTest, GraphPositionsAreShiftedByHalfAPixelWithTheColourOnEachTrianglesFirstVertex)
{
    Graphics_D3D9_VertexBatch_SelectKind(1);
    g_D3D9DrawVertexSetup.DrawColor = 0x80FF0000u;
    SizeGraph(8, 8);
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(10, 20, 10.0f, 20.0f, &graph_, nullptr, 1, 1), 0);
    EXPECT_EQ(FakeD3D9::Count("BeginScene"), 1);
    std::vector<Vertex> v = Pending();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].X, 9.5f);
    EXPECT_FLOAT_EQ(v[0].Y, 19.5f);
    EXPECT_FLOAT_EQ(v[3].X, 17.5f);
    EXPECT_FLOAT_EQ(v[3].Y, 27.5f);
    EXPECT_FLOAT_EQ(v[1].Rhw, 1.0f);  // from the pre-fill
    EXPECT_EQ(v[0].Diffuse, 0x80FF0000u);
    EXPECT_EQ(v[3].Diffuse, 0x80FF0000u);
    // Rotation by 0 at scale 1: a 3 x 3 graph spans 98.5-101.5, a 4 x 4 graph 97.5-101.5.
    struct Case {
        int Size;
        float Low, High;
    };
    for (const Case& c : {Case{3, 98.5f, 101.5f}, Case{4, 97.5f, 101.5f}}) {
        Graphics_D3D9_VertexBatch_Discard();
        SizeGraph(c.Size, c.Size);
        ASSERT_EQ(Graphics_D3D9_DrawGraphRotated(100, 100, 100.0f, 100.0f, 1.0, 0.0, &graph_, nullptr, 1, 0, 1), 0);
        v = Pending();
        ASSERT_EQ(v.size(), 6u);
        EXPECT_FLOAT_EQ(v[0].X, c.Low) << c.Size;
        EXPECT_FLOAT_EQ(v[0].Y, c.Low) << c.Size;
        EXPECT_FLOAT_EQ(v[3].X, c.High) << c.Size;
        EXPECT_FLOAT_EQ(v[3].Y, c.High) << c.Size;
    }
    // Stretched draws shift the same way.
    Graphics_D3D9_VertexBatch_Discard();
    SizeGraph(8, 8);
    ASSERT_EQ(Graphics_D3D9_DrawGraphStretched(0, 0, 16, 16, 0, 0, 16, 16, &graph_, nullptr, 1, 1), 0);
    v = Pending();
    EXPECT_FLOAT_EQ(v[0].X, -0.5f);
    EXPECT_FLOAT_EQ(v[3].Y, 15.5f);
}

TEST_F(D3D9BatchDrawTest, RectanglesAreFlatFilledAndOutlinedWithoutShift)
{
    Graphics_D3D9_VertexBatch_SelectKind(0);
    g_D3D9DrawVertexSetup.DrawColor = 0xFF808080u;
    // The previous contents of the slot show that only vertices 0 and 3 get the colour.
    uint8_t* slot = Graphics_D3D9_VertexBatch_SlotBuffer(0);
    for (int i = 0; i < 6; ++i) std::memcpy(slot + 20 * i + 16, "\x11\x22\x33\x44", 4);
    const unsigned int color = PackScreenColor(255, 0, 128);
    ASSERT_EQ(Graphics_D3D9_DrawFilledRectangle(20, 10, 10, 20, color), 0);
    std::vector<Vertex> v = Pending();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].X, 10.0f);
    EXPECT_FLOAT_EQ(v[3].X, 20.0f);
    int r = 0, g = 0, b = 0;
    UnpackScreenColor(color, &r, &g, &b);
    const uint32_t expected = 0xFF000000u | (0x80u * static_cast<uint32_t>(r) / 255u) << 16 |
                              (0x80u * static_cast<uint32_t>(g) / 255u) << 8 |
                              (0x80u * static_cast<uint32_t>(b) / 255u);
    EXPECT_EQ(v[0].Diffuse, expected);
    EXPECT_EQ(v[3].Diffuse, expected);
    EXPECT_EQ(v[1].Diffuse, 0x44332211u);
    // Clipped away: nothing appended, no scene.
    Graphics_D3D9_VertexBatch_Discard();
    g_D3D9InScene = 0;
    FakeD3D9::g_Log.clear();
    ASSERT_EQ(Graphics_D3D9_DrawFilledRectangle(700, 10, 720, 20, 0), 0);
    EXPECT_EQ(g_D3D9VertexBatch.Count, 0);
    EXPECT_EQ(FakeD3D9::Count("BeginScene"), 0);
    // The outline from (10, 10) to (20, 20): rows 10 and 19, columns 10 and 19, each vertex coloured.
    ASSERT_EQ(Graphics_D3D9_DrawRectangleOutline(10, 10, 20, 20, PackScreenColor(255, 255, 255)), 0);
    v = Pending();
    ASSERT_EQ(v.size(), 24u);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const Vertex& p : v) {
        minX = std::min(minX, p.X), maxX = std::max(maxX, p.X), minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
        EXPECT_EQ(p.Diffuse, 0xFF808080u);
    }
    EXPECT_EQ(minX, 10.0f);
    EXPECT_EQ(maxX, 20.0f);
    EXPECT_EQ(minY, 10.0f);
    EXPECT_EQ(maxY, 20.0f);
}

TEST_F(D3D9BatchDrawTest, UserVerticesAreDrawnAtOnceAndTooFewDrawNothing)
{
    VERTEX2D strip[4] = {};
    for (int i = 0; i < 4; ++i) strip[i] = VERTEX2D{float(i), float(i), 0, 1, 0xFF00FF00u, 0, 0};
    ASSERT_EQ(Graphics_D3D9_DrawUserPrimitive2D(strip, 4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(Draws(), (DrawList{{D3DPT_TRIANGLESTRIP, 2}}));
    EXPECT_EQ(FakeD3D9::Calls("DrawPrimitiveUP")[0].Args[3], "28");
    // Hostile arrays and primitive types the device does not know never reach it (such a type
    // would count 0 primitives and answer 0 for a draw that never happens).
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Graphics_D3D9_DrawUserPrimitive2D(nullptr, 4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(Graphics_D3D9_DrawUserPrimitive2D(strip, -4, D3DPT_TRIANGLESTRIP, nullptr, 0, 0, 0, 0), -1);
    EXPECT_EQ(Graphics_D3D9_DrawUserPrimitive2D(strip, -4, D3DPT_POINTLIST, nullptr, 0, 0, 0, 0), -1);
    for (const int type : {0, 7, 9, -1, 0x7FFFFFFF})
        EXPECT_EQ(Graphics_D3D9_DrawUserPrimitive2D(strip, 4, type, nullptr, 0, 0, 0, 0), -1) << type;
    EXPECT_EQ(Graphics_D3D9_DrawTexturedVerticesDirect(strip, 4, 0, &graph_, 1, 0), -1);
    EXPECT_TRUE(FakeD3D9::g_Log.empty()) << "refused before the batch is drawn or the scene opened";
    // Too few vertices for a primitive go the whole way and draw 0 primitives (a strip of two
    // once made a huge count of n - 2), from the caller's array or from none.
    EXPECT_EQ(Graphics_D3D9_DrawUserPrimitive2D(strip, 2, D3DPT_TRIANGLESTRIP, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(Graphics_D3D9_DrawUserPrimitive2D(strip, 0, D3DPT_TRIANGLELIST, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(Graphics_D3D9_DrawUserPrimitive2D(nullptr, 0, D3DPT_TRIANGLEFAN, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(Graphics_D3D9_DrawUserPrimitive2D(nullptr, 1, D3DPT_LINESTRIP, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(
        Draws(),
        (DrawList{{D3DPT_TRIANGLESTRIP, 0}, {D3DPT_TRIANGLELIST, 0}, {D3DPT_TRIANGLEFAN, 0}, {D3DPT_LINESTRIP, 0}}));
    FakeD3D9::g_Log.clear();
    // The filter path's vertices: the piece must exist.
    SizeGraph(4, 4);
    EXPECT_EQ(Graphics_D3D9_DrawTexturedVerticesDirect(strip, 4, D3DPT_TRIANGLESTRIP, &graph_, 1, 1), -1);
    EXPECT_EQ(Graphics_D3D9_DrawTexturedVerticesDirect(strip, 4, D3DPT_TRIANGLESTRIP, &graph_, 1, -1), -1);
    EXPECT_EQ(Graphics_D3D9_DrawTexturedVerticesDirect(strip, 4, D3DPT_TRIANGLESTRIP, &graph_, 1, 0), 0);
    EXPECT_EQ(Graphics_D3D9_DrawTexturedVerticesDirect(strip, 1, D3DPT_TRIANGLESTRIP, &graph_, 1, 0), 0);
    EXPECT_EQ(Draws(), (DrawList{{D3DPT_TRIANGLESTRIP, 2}, {D3DPT_TRIANGLESTRIP, 0}}));
}

TEST_F(D3D9BatchDrawTest, PresentEndsTheSceneAndALostDeviceDoesNotEndTheLoop)
{
    Graphics_D3D9_VertexBatch_SelectKind(1);
    SizeGraph(4, 4);
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(0, 0, 0, 0, &graph_, nullptr, 1, 1), 0);
    ASSERT_EQ(Graphics_D3D9_Present(), 0);
    std::vector<std::string> scene;
    for (const std::string& name : FakeD3D9::Names())
        if (name == "BeginScene" || name == "DrawPrimitiveUP" || name == "EndScene" || name == "Present")
            scene.push_back(name);
    EXPECT_EQ(scene, (std::vector<std::string>{"BeginScene", "DrawPrimitiveUP", "EndScene", "Present"}));
    EXPECT_EQ(g_D3D9InScene, 0);
    // The next draw begins a new scene before it appends.
    FakeD3D9::g_Log.clear();
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(0, 0, 0, 0, &graph_, nullptr, 1, 1), 0);
    EXPECT_EQ(FakeD3D9::Count("BeginScene"), 1);
    EXPECT_EQ(g_D3D9InScene, 1);
    // A present answering lost or not reset: 0, and the loss check asks the device.
    for (long result : {static_cast<long>(D3DERR_DEVICELOST), static_cast<long>(D3DERR_DEVICENOTRESET)}) {
        FakeD3D9::g_Log.clear();
        FakeD3D9::g_NextResults["Present"].push_back(result);
        EXPECT_EQ(Graphics_D3D9_Present(), 0) << std::hex << result;
        EXPECT_EQ(FakeD3D9::Count("TestCooperativeLevel"), 1);
    }
    // Any other failure ends the loop.
    FakeD3D9::g_NextResults["Present"].push_back(static_cast<long>(D3DERR_INVALIDCALL));
    EXPECT_EQ(Graphics_D3D9_Present(), -1);
}

TEST_F(D3D9BatchDrawTest, TheStartUpStateLeavesThePrefilledBatchEmpty)
{
    uint8_t* slot = Graphics_D3D9_VertexBatch_SlotBuffer(2);
    std::memset(slot, 0x55, 40 * 3);
    ASSERT_EQ(Graphics_D3D9_Device_SetupInitialState(), 0);
    // rhw 1.0 and the blend kind's specular word are in place; nothing is pending (no point at (0, 0)).
    float rhw = 0;
    uint32_t specular = 0;
    std::memcpy(&rhw, slot + 40 * 2 + 12, 4);
    std::memcpy(&specular, slot + 40 * 2 + 20, 4);
    EXPECT_EQ(rhw, 1.0f);
    EXPECT_EQ(specular, 0xFFFFFFFFu);
    EXPECT_EQ(g_D3D9VertexBatch.Count, 0);
    EXPECT_EQ(g_D3D9InScene, 1);
    FakeD3D9::g_Log.clear();
    SizeGraph(4, 4);
    ASSERT_EQ(Graphics_D3D9_DrawGraphAt(0, 0, 0, 0, &graph_, nullptr, 1, 1), 0);
    ASSERT_EQ(Graphics_D3D9_VertexBatch_Flush(0), 0);
    EXPECT_EQ(Draws(), (DrawList{{D3DPT_TRIANGLELIST, 2}}));
}

TEST_F(D3D9BatchDrawTest, RefusedDrawsAppendAndDrawNothing)
{
    SizeGraph(4, 4);
    GRAPH_HANDLE_DATA empty{};  // no image behind it
    float quad[18] = {};
    const auto refused = [&](const char* what, int result) {
        EXPECT_EQ(result, -1) << what;
        EXPECT_EQ(g_D3D9VertexBatch.Count, 0) << what;
    };
    for (int device = 1; device >= 0; --device) {
        if (device == 0) D3D9API_ReleaseDevice();
        FakeD3D9::g_Log.clear();
        refused("stretched to no width",
                Graphics_D3D9_DrawGraphStretched(5, 5, 5, 9, 5, 5, 5, 9, &graph_, nullptr, 1, 1));
        refused("null graph", Graphics_D3D9_DrawGraphAt(0, 0, 0, 0, nullptr, nullptr, 1, 1));
        refused("graph without image", Graphics_D3D9_DrawGraphAt(0, 0, 0, 0, &empty, nullptr, 1, 1));
        refused("null quad record", Graphics_D3D9_DrawGraphTexturedQuad(nullptr, &graph_, nullptr));
        refused("rotated at scale 0", Graphics_D3D9_DrawGraphRotated(0, 0, 0, 0, 0.0, 0.0, &graph_, nullptr, 1, 0, 1));
        refused("free quad without image", Graphics_D3D9_DrawGraphQuad(0, 0, 1, 0, 0, 1, 1, 1, &empty, nullptr, 1, 1));
        refused("split quad without image",
                Graphics_D3D9_DrawGraphQuadSplit(0, 0, 8, 1, 1, 8, 9, 9, &empty, nullptr, 1));
        if (device == 0) {
            refused("no device", Graphics_D3D9_DrawFilledRectangle(0, 0, 4, 4, 0));
            refused("no device", Graphics_D3D9_DrawRectangleOutline(0, 0, 4, 4, 0));
            refused("no device", Graphics_D3D9_DrawGraphAt(0, 0, 0, 0, &graph_, nullptr, 1, 1));
            refused("no device", Graphics_D3D9_DrawGraphTexturedQuad(quad, &graph_, nullptr));
        }
        EXPECT_TRUE(Draws().empty());
    }
}

// A loading worker's flush: the worker only posts it; the flush itself runs on the main thread.
std::atomic<int> g_workerFlushResult{-2};
std::atomic<int> g_workerFlushDone{0};

int FlushFromWorker(ASYNC_REQUEST*)
{
    g_workerFlushResult = Graphics_Hardware_VertexBatch_Flush(1);
    g_workerFlushDone = 1;
    return 0;
}

// A flush asked for from a loading worker draws the pending vertices on the main thread, opening the
// scene there when it is closed, and hands the flush's answer back to the worker: 0, or -1 without
// a device (the vertices then stay).
TEST_F(D3D9BatchDrawTest, AFlushFromALoadingWorkerRunsOnTheMainThread)
{
    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    struct Case {
        bool Device;
        int Result, PendingAfter;
        DrawList Drawn;
    };
    for (const Case& c : {Case{true, 0, 0, {{D3DPT_TRIANGLELIST, 4}}}, Case{false, -1, 12, {}}}) {
        SCOPED_TRACE(c.Device ? "with a device" : "without a device");
        Graphics_D3D9_VertexBatch_Discard();
        Graphics_D3D9_VertexBatch_SelectKind(0);
        ASSERT_EQ(Graphics_D3D9_DrawFilledRectangle(0, 0, 4, 4, 0xFFFFFF), 0);
        ASSERT_EQ(Graphics_D3D9_DrawFilledRectangle(8, 8, 12, 12, 0xFFFFFF), 0);
        ASSERT_EQ(g_D3D9VertexBatch.Count, 12);
        if (!c.Device) D3D9API_ReleaseDevice();
        // The scene was ended since the vertices were appended.
        g_D3D9InScene = 0;
        FakeD3D9::g_Log.clear();
        g_workerFlushResult = -2;
        g_workerFlushDone = 0;
        ASSERT_TRUE(RunOnLoadingWorker(&FlushFromWorker, [] { return g_workerFlushDone.load() == 1; }));
        EXPECT_EQ(g_workerFlushResult.load(), c.Result);
        EXPECT_EQ(g_D3D9VertexBatch.Count, c.PendingAfter);
        EXPECT_EQ(Draws(), c.Drawn);
        if (c.Device) {
            EXPECT_EQ(FakeD3D9::Names(), (std::vector<std::string>{"BeginScene", "SetFVF", "DrawPrimitiveUP"}));
            EXPECT_EQ(g_D3D9InScene, 1);
        }
        for (const FakeD3D9::Call& call : FakeD3D9::g_Log) EXPECT_EQ(call.Thread, GetCurrentThreadId()) << call.Name;
    }
    EXPECT_EQ(ASyncLoad_StopWorkers(), 0);
    ASyncLoad_Terminate();
}

}  // namespace
