// Direct3D 9 draw targets on the recording fake, with textures and depth surfaces behind the
// graphs: a multisampled render-target graph copied into its texture when it stops being a target
// (draw target or render-target slot), the depth surface each target draws with (the Z buffer of
// powers of two, a graph's own, the depth-target graph's), a clear of a rectangle, the read-back of
// each kind of target, and a transfer into a deleted graph handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3D9BackEndTestSupport.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Target.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "graphics/d3d9/VqD3D9VertexBatch.h"
#include "handle/VqHandle.h"

using namespace ViRez;

namespace {

class D3D9TargetTest : public D3D9FakeTest {
protected:
    void SetUp() override
    {
        D3D9FakeTest::SetUp();
        FakeD3D9::g_MakeTextures = true;
        FakeD3D9::g_MaxMultiSample = 4;
        UseDevice();
        savedApi_ = g_GraphicsApi;
        savedDraw_ = g_DrawState;
        g_GraphicsApi = GRAPHICS_API_D3D9;
        D3D9_DEVICE_CAPS& caps = g_D3D9DeviceCaps;
        caps.BackBufferFormat = D3DFMT_X8R8G8B8;
        caps.ColorFormat[STANDARD_FORMAT_XRGB8] = D3DFMT_X8R8G8B8;
        caps.ColorFormat[STANDARD_FORMAT_ARGB8] = D3DFMT_A8R8G8B8;
        caps.DepthFormat[0] = D3DFMT_D16;
        caps.DepthFormat[1] = caps.DepthFormat[2] = D3DFMT_D24X8;
        ASSERT_EQ(g_D3D9Api.SwapChain0->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &g_D3D9BackBuffer), D3D_OK);
        registered_ = g_HandleTypeManagers[HANDLE_TYPE_GRAPH].Initialised == 0;
        if (registered_) {
            ASSERT_EQ(Handle_RegisterType(HANDLE_TYPE_GRAPH, sizeof(GRAPH_HANDLE_DATA), 64, nullptr, nullptr, u"Graph"),
                      0);
        }
        g_DrawState.DrawTarget = SCREEN_BACK;
        g_DrawState.DepthTarget = -1;
        g_DrawState.TargetWidth = 640;
        g_DrawState.TargetHeight = 480;
        g_DrawState.DrawArea = RECT{0, 0, 640, 480};
        for (int i = 0; i < 4; ++i) {
            g_DrawState.RenderTargets[i] = i == 0 ? SCREEN_BACK : 0;
            g_DrawState.SurfaceIndex[i] = 0;
        }
        g_D3D9InScene = 0;
        Graphics_D3D9_VertexBatch_Prefill();
        FakeD3D9::g_Log.clear();
    }
    void TearDown() override
    {
        for (auto& g : graphs_) {
            Graphics_D3D9_Texture_Release(&g->Original);
            if (Handle_GetData(g->Handle) != nullptr) Handle_Delete(g->Handle);
        }
        graphs_.clear();
        if (registered_) Handle_UnregisterType(HANDLE_TYPE_GRAPH);
        Graphics_D3D9_ZBuffer_Release();
        Graphics_D3D9_Pools_Release();
        if (g_D3D9BackBuffer != nullptr) D3D9API_Object_Release(g_D3D9BackBuffer);
        g_D3D9BackBuffer = nullptr;
        g_D3D9InScene = 0;
        g_GraphicsApi = savedApi_;
        g_DrawState = savedDraw_;
        D3D9FakeTest::TearDown();
    }

    // A one-piece render-target graph of width x height with its device objects made by the back end.
    struct Graph : D3D9TestPiece {
        int Handle = -1;
        GRAPH_HANDLE_DATA* Record = nullptr;
    };
    Graph* MakeGraph(int width, int height, int multiSample, int ownDepth, bool drawValid = true)
    {
        auto g = std::make_unique<Graph>();
        g->Init(STANDARD_FORMAT_XRGB8, width, height, width, height);
        g->Original.Format.DrawValid = drawValid ? 1 : 0;
        g->Original.Format.MultiSampleCount = static_cast<uint8_t>(multiSample);
        g->Original.DepthFlag = ownDepth;
        g->Handle = Handle_Create(HANDLE_TYPE_GRAPH, 0, -1);
        g->Record = reinterpret_cast<GRAPH_HANDLE_DATA*>(Handle_GetData(g->Handle));
        EXPECT_NE(g->Record, nullptr);
        if (g->Record != nullptr) {
            g->Record->Original = &g->Original;
            g->Record->Width = width;
            g->Record->Height = height;
            g->Record->DrawValid = g->Original.Format.DrawValid;
        }
        EXPECT_EQ(Graphics_D3D9_Texture_Create(&g->Original, nullptr), 0);
        graphs_.push_back(std::move(g));
        return graphs_.back().get();
    }
    // Makes `graph` (or the back screen, when null) the draw target, coming from `previous`.
    static int SelectTarget(Graph* graph, Graph* previous)
    {
        g_DrawState.DrawTarget = graph != nullptr ? graph->Handle : SCREEN_BACK;
        g_DrawState.RenderTargets[0] = g_DrawState.DrawTarget;
        return Graphics_D3D9_DrawTarget_Set(g_DrawState.DrawTarget, 0, graph != nullptr ? graph->Record : nullptr,
                                            previous != nullptr ? previous->Record : nullptr, nullptr, nullptr);
    }
    // Where in the log the first call of `name` after position `from` is; -1 when none.
    static int Find(const std::string& name, int from = 0)
    {
        for (size_t i = static_cast<size_t>(from); i < FakeD3D9::g_Log.size(); ++i)
            if (FakeD3D9::g_Log[i].Name == name) return static_cast<int>(i);
        return -1;
    }
    static const void* LastObject(const std::string& name, size_t argument)
    {
        const std::vector<FakeD3D9::Call> calls = FakeD3D9::Calls(name);
        return calls.empty() ? reinterpret_cast<const void*>(-1) : calls.back().Objects.at(argument);
    }

    std::vector<std::unique_ptr<Graph>> graphs_;

private:
    bool registered_ = false;
    int savedApi_ = 0;
    DRAW_STATE savedDraw_{};
};

// A 4x multisampled render-target graph draws into its own multisample surface; when it stops being
// a target, what was drawn is drawn into that surface, the scene ended and the surface copied into
// the texture's, before the next target is bound, so that a later draw samples the picture.
TEST_F(D3D9TargetTest, AMultisampledGraphIsCopiedIntoItsTextureBeforeTheNextTargetIsBound)
{
    Graph* ms = MakeGraph(256, 128, 4, 0);
    const auto targets = FakeD3D9::Calls("CreateRenderTarget");
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].Args, (std::vector<std::string>{"256", "128", std::to_string(D3DFMT_X8R8G8B8), "4", "0", "0",
                                                         "null"}));  // not lockable
    ASSERT_NE(ms->Objects.MultisampleSurface, nullptr);
    // The screen has no multisampling and the graph has: a depth surface of its own, of its samples.
    const auto depths = FakeD3D9::Calls("CreateDepthStencilSurface");
    ASSERT_EQ(depths.size(), 1u);
    EXPECT_EQ(depths[0].Args[3], "4");
    ASSERT_NE(ms->Objects.DepthSurface, nullptr);
    ASSERT_NE(ms->Objects.Surfaces[0], nullptr);
    Graph* plain = MakeGraph(64, 64, 0, 0);
    EXPECT_EQ(plain->Objects.MultisampleSurface, nullptr);

    struct Case {
        const char* Name;
        Graph* Next;  // null: the back screen
    };
    for (const Case& c : {Case{"to the screen", nullptr}, Case{"to another graph", plain}}) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(SelectTarget(ms, nullptr), 0);
        EXPECT_EQ(LastObject("SetRenderTarget", 1), ms->Objects.MultisampleSurface);
        EXPECT_EQ(LastObject("SetDepthStencilSurface", 0), ms->Objects.DepthSurface);
        ASSERT_EQ(Graphics_D3D9_DrawFilledRectangle(0, 0, 16, 16, 0xFFFFFF), 0);
        FakeD3D9::g_Log.clear();
        ASSERT_EQ(SelectTarget(c.Next, ms), 0);
        const int draw = Find("DrawPrimitiveUP");
        const int end = Find("EndScene");
        const int copy = Find("StretchRect");
        const int bind = Find("SetRenderTarget");
        ASSERT_GE(draw, 0);
        ASSERT_GE(copy, 0);
        EXPECT_LT(draw, end);
        EXPECT_LT(end, copy);
        EXPECT_LT(copy, bind);
        const FakeD3D9::Call& stretch = FakeD3D9::g_Log[static_cast<size_t>(copy)];
        EXPECT_EQ(stretch.Objects[0], ms->Objects.MultisampleSurface);
        EXPECT_EQ(stretch.Objects[1], nullptr);  // whole
        EXPECT_EQ(stretch.Objects[2], ms->Objects.Surfaces[0]);
        EXPECT_EQ(stretch.Objects[3], nullptr);
        EXPECT_EQ(stretch.Args[4], std::to_string(D3DTEXF_NONE));
        EXPECT_EQ(FakeD3D9::Count("StretchRect"), 1);
        EXPECT_EQ(LastObject("SetRenderTarget", 1),
                  c.Next != nullptr ? static_cast<const void*>(c.Next->Objects.Surfaces[0]) : g_D3D9BackBuffer);
    }
    // A graph without multisampling leaves no copy behind.
    FakeD3D9::g_Log.clear();
    ASSERT_EQ(SelectTarget(nullptr, plain), 0);
    EXPECT_EQ(FakeD3D9::Count("StretchRect"), 0);

    // A render-target slot: the multisampled graph leaving slot 1 is copied into its texture first.
    g_GraphicsSettings.ProgrammableShaders = 1;
    ASSERT_EQ(Graphics_D3D9_RenderTarget_SetSlot(1, ms->Handle, 0), 0);
    EXPECT_EQ(LastObject("SetRenderTarget", 1), ms->Objects.MultisampleSurface);
    g_DrawState.RenderTargets[1] = ms->Handle;
    FakeD3D9::g_Log.clear();
    ASSERT_EQ(Graphics_D3D9_RenderTarget_SetSlot(1, plain->Handle, 0), 0);
    const int copy = Find("StretchRect");
    ASSERT_GE(copy, 0);
    EXPECT_LT(copy, Find("SetRenderTarget"));
    EXPECT_EQ(FakeD3D9::g_Log[static_cast<size_t>(copy)].Objects[0], ms->Objects.MultisampleSurface);
    EXPECT_EQ(FakeD3D9::g_Log[static_cast<size_t>(copy)].Objects[2], ms->Objects.Surfaces[0]);
    EXPECT_EQ(LastObject("SetRenderTarget", 1), plain->Objects.Surfaces[0]);
    g_DrawState.RenderTargets[1] = 0;
}

// The Z buffer covers a 640 x 480 screen with powers of two; each target draws with the depth
// surface that fits it.
TEST_F(D3D9TargetTest, EachTargetDrawsWithTheDepthSurfaceThatFitsIt)
{
    ASSERT_EQ(Graphics_D3D9_ZBuffer_Create(), 0);
    EXPECT_EQ(g_D3D9ZBuffer.Width, 1024);
    EXPECT_EQ(g_D3D9ZBuffer.Height, 512);
    const auto made = FakeD3D9::Calls("CreateDepthStencilSurface");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Args[0], "1024");
    EXPECT_EQ(made[0].Args[1], "512");
    const void* z = g_D3D9ZBuffer.Surface;
    ASSERT_NE(z, nullptr);

    Graph* wide = MakeGraph(1000, 500, 0, 0);   // fits in the Z buffer, no depth of its own
    Graph* wider = MakeGraph(1100, 500, 0, 0);  // does not fit
    Graph* own = MakeGraph(1000, 500, 0, 1);    // asks for its own depth
    Graph* depth = MakeGraph(1200, 600, 0, 1);  // a depth-target graph
    EXPECT_EQ(wide->Objects.DepthSurface, nullptr);
    ASSERT_NE(own->Objects.DepthSurface, nullptr);
    struct Case {
        const char* Name;
        Graph* Target;      // null: the back screen
        Graph* DepthGraph;  // null: none
        const void* Expected;
    };
    const Case cases[] = {
        {"1000x500 graph", wide, nullptr, z},
        {"1100x500 graph", wider, nullptr, nullptr},
        {"graph with its own depth", own, nullptr, own->Objects.DepthSurface},
        {"screen", nullptr, nullptr, z},
        {"1100x500 graph, depth graph 1200x600", wider, depth, depth->Objects.DepthSurface},
        {"screen, depth graph 1200x600", nullptr, depth, depth->Objects.DepthSurface},
        {"1100x500 graph, depth graph 1000x500", wider, own, nullptr},
    };
    for (const Case& c : cases) {
        g_DrawState.DepthTarget = c.DepthGraph != nullptr ? c.DepthGraph->Handle : -1;
        FakeD3D9::g_Log.clear();
        ASSERT_EQ(SelectTarget(c.Target, nullptr), 0) << c.Name;
        EXPECT_EQ(LastObject("SetRenderTarget", 1),
                  c.Target != nullptr ? static_cast<const void*>(c.Target->Objects.Surfaces[0]) : g_D3D9BackBuffer)
            << c.Name;
        EXPECT_EQ(LastObject("SetDepthStencilSurface", 0), c.Expected) << c.Name;
    }
}

// A clear of a rectangle clears that rectangle of the target, colour then depth, over a viewport
// of the whole target, and gives the draw area its viewport back; without a rectangle the whole.
TEST_F(D3D9TargetTest, AClearOfARectangleClearsOnlyItColourAndDepthAndRestoresTheViewport)
{
    ASSERT_EQ(Graphics_D3D9_ZBuffer_Create(), 0);
    g_DrawState.DrawArea = RECT{10, 20, 300, 200};
    g_GraphicsSettings.BackgroundRed = 0x12;
    g_GraphicsSettings.BackgroundGreen = 0x34;
    g_GraphicsSettings.BackgroundBlue = 0x56;
    const auto viewport = [](const FakeD3D9::Call& c) {
        D3DVIEWPORT9 v{};
        if (c.Data.size() == sizeof v) std::memcpy(&v, c.Data.data(), sizeof v);
        return std::vector<DWORD>{v.X, v.Y, v.Width, v.Height};
    };
    const RECT rect{100, 100, 140, 120};
    for (const RECT* r : {&rect, static_cast<const RECT*>(nullptr)}) {
        SCOPED_TRACE(r != nullptr ? "a rectangle" : "the whole target");
        ASSERT_EQ(Graphics_D3D9_DrawFilledRectangle(50, 50, 60, 60, 0xFFFFFF), 0);  // inside the draw area
        FakeD3D9::g_Log.clear();
        ASSERT_EQ(Graphics_D3D9_ClearDrawTarget(r), 0);
        // What was pending is drawn first, and the scene ended.
        EXPECT_LT(Find("DrawPrimitiveUP"), Find("EndScene"));
        EXPECT_LT(Find("EndScene"), Find("Clear"));
        const auto clears = FakeD3D9::Calls("Clear");
        ASSERT_EQ(clears.size(), 2u);
        EXPECT_EQ(clears[0].Args[2], std::to_string(D3DCLEAR_TARGET));
        EXPECT_EQ(clears[0].Args[3], std::to_string(0x123456));
        EXPECT_EQ(clears[1].Args[2], std::to_string(D3DCLEAR_ZBUFFER));
        EXPECT_EQ(clears[1].Args[4], "1");
        for (const FakeD3D9::Call& c : clears) {
            if (r == nullptr) {
                EXPECT_EQ(c.Args[0], "0");
                EXPECT_EQ(c.Objects[1], nullptr);
                continue;
            }
            ASSERT_EQ(c.Args[0], "1");
            D3DRECT cleared{};
            ASSERT_EQ(c.Data.size(), sizeof cleared);
            std::memcpy(&cleared, c.Data.data(), sizeof cleared);
            EXPECT_EQ((std::vector<LONG>{cleared.x1, cleared.y1, cleared.x2, cleared.y2}),
                      (std::vector<LONG>{100, 100, 140, 120}));
        }
        // The whole target's viewport before the first clear, the draw area's after the second.
        const auto viewports = FakeD3D9::Calls("SetViewport");
        ASSERT_EQ(viewports.size(), 2u);
        EXPECT_LT(Find("SetViewport"), Find("Clear"));
        EXPECT_EQ(viewport(viewports[0]), (std::vector<DWORD>{0, 0, 640, 480}));
        EXPECT_GE(Find("SetViewport", Find("Clear", Find("Clear") + 1)), 0);
        EXPECT_EQ(viewport(viewports[1]), (std::vector<DWORD>{10, 20, 290, 180}));
    }
}

// Reading a target back: a lockable back buffer is locked directly (and read through system memory
// when that lock fails); a back buffer that cannot be locked and every graph go through a render
// target, GetRenderTargetData and a pooled surface, a multisampled graph from its multisample
// surface. The unlock unlocks what was locked and gives the pooled surface back.
TEST_F(D3D9TargetTest, ReadBackLocksDirectlyOnlyALockableBackBufferAndReadsGraphsThroughThePool)
{
    Graph* ms = MakeGraph(64, 32, 4, 0);
    Graph* plain = MakeGraph(64, 32, 0, 0);
    struct Case {
        const char* Name;
        Graph* Target;  // null: the back screen
        int Lockable;
        bool LockFails;
        bool Direct;
        const void* Source;
    };
    const Case cases[] = {
        {"lockable back buffer", nullptr, 1, false, true, g_D3D9BackBuffer},
        {"lockable back buffer whose lock fails", nullptr, 1, true, false, g_D3D9BackBuffer},
        {"back buffer that cannot be locked", nullptr, 0, false, false, g_D3D9BackBuffer},
        {"graph", plain, 1, false, false, plain->Objects.Surfaces[0]},
        {"multisampled graph", ms, 1, false, false, ms->Objects.MultisampleSurface},
    };
    const RECT rect{4, 2, 20, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        g_D3D9DeviceCaps.BackBufferLock = c.Lockable;
        FakeD3D9::g_Log.clear();
        if (c.LockFails) FakeD3D9::g_NextResults["Surface::LockRect"] = {E_FAIL};
        RASTER_IMAGE out{};
        ASSERT_EQ(Graphics_D3D9_DrawTarget_LockRect(&rect, &out, 0, c.Target != nullptr ? c.Target->Record : nullptr, 0,
                                                    1, 0),
                  0);
        ASSERT_NE(out.Pixels, nullptr);
        EXPECT_EQ(out.Width, 16);
        EXPECT_EQ(out.Height, 8);
        const int index = g_D3D9ReadBack.PoolIndex;
        if (c.Direct) {
            EXPECT_EQ(FakeD3D9::Count("GetRenderTargetData"), 0);
            EXPECT_EQ(index, -1);
            EXPECT_EQ(FakeD3D9::Count("CreateRenderTarget"), 0);
        } else {
            const auto stretches = FakeD3D9::Calls("StretchRect");
            ASSERT_EQ(stretches.size(), 1u);
            EXPECT_EQ(stretches[0].Objects[0], c.Source);
            EXPECT_EQ(FakeD3D9::Count("GetRenderTargetData"), 1);
            ASSERT_GE(index, 0);
            EXPECT_EQ(g_D3D9SysMemSurfacePool.Entries[index].InUse, 1);
        }
        for (const FakeD3D9::Call& lock : FakeD3D9::Calls("Surface::LockRect"))
            EXPECT_EQ(lock.Args[1], std::to_string(D3DLOCK_READONLY));
        FakeD3D9::g_NextResults.clear();
        EXPECT_EQ(Graphics_D3D9_DrawTarget_UnlockRect(), 0);
        EXPECT_EQ(FakeD3D9::Count("Surface::UnlockRect"), 1);
        if (index >= 0) {
            EXPECT_EQ(g_D3D9SysMemSurfacePool.Entries[index].InUse, 0);
        }
        EXPECT_EQ(g_D3D9ReadBack.PoolIndex, -1);
    }
}

// A transfer into a graph handle that was deleted is refused before any device object is touched.
TEST_F(D3D9TargetTest, ADeletedGraphHandleIsRefused)
{
    Graph* graph = MakeGraph(32, 32, 0, 0, false);
    const int stale = graph->Handle;
    Graphics_D3D9_Texture_Release(&graph->Original);
    ASSERT_EQ(Handle_Delete(stale), 0);
    // The slot is taken again by a new handle: the old value differs in its check bits only.
    Graph* successor = MakeGraph(32, 32, 0, 0, false);
    ASSERT_NE(successor->Handle, stale);
    uint32_t pixels[4 * 4] = {};
    RASTER_IMAGE image{};
    BaseImage_BuildPixelFormat(&image.Format, 32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u);
    image.Width = image.Height = 4;
    image.Pitch = 16;
    image.Pixels = pixels;
    const RECT rect{0, 0, 4, 4};
    FakeD3D9::g_Log.clear();
    EXPECT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&rect, 0, 0, stale, &image, nullptr, 0, 0, 0, 0), -1);
    for (const char* touched : {"CreateOffscreenPlainSurface", "Surface::LockRect", "Texture::GetSurfaceLevel",
                                "UpdateSurface", "UpdateTexture", "StretchRect", "LockRect"})
        EXPECT_EQ(FakeD3D9::Count(touched), 0) << touched;
    // The live handle still takes the transfer.
    EXPECT_EQ(Graphics_D3D9_BltBmpOrBaseImageToGraph3(&rect, 0, 0, successor->Handle, &image, nullptr, 0, 0, 0, 0), 0);
}

}  // namespace
