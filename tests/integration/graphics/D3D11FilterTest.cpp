// Graph filters and blends on Direct3D 11 in a real window: every kind and blend type run as
// shader passes and compared with the CPU kernels (the same run with shaders switched off; for the
// blur and the shrink, with what their passes give) on a random 61 x 47 graph, whole, in 32-pixel
// pieces, into another graph at an offset and in place; what the blur and the shrink read; the
// channel-mix shader choice; work textures; the shader table after a device rebuild.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../spine/SpineTest.h"
#include "FilterTestSupport.h"
#include "PlatformD3D11Test.h"
#include "SystemTestSupport.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/VqMask.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11Filter.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11ShadowMap.h"
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "graphics/filter/VqGraphFilter.h"
#include "handle/VqHandle.h"
#include "system/VqLog.h"

using namespace ViRez;
using namespace filter_test;

namespace {

class D3D11FilterTest : public filter_test::FilterTestBase {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        SetVSyncWait(0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
        ASSERT_EQ(g_GraphicsSettings.ProgrammableShaders, 1);
        gpuDrawCount_ = [] { return D3D11Test::CallCount("Draw"); };
    }

    void TearDown() override
    {
        g_GraphicsSettings.ProgrammableShaders = 1;
        SpineTest::TearDown();
        D3D11Test::Reset();
    }
};

TEST_F(D3D11FilterTest, EveryKindAndBlendTypeMatchesTheCpuKernels)
{
    std::vector<Case> cases = Cases();
    cases.push_back({"GradientMap", 0, GRAPH_FILTER_GRADIENT_MAP, {0}, 0});
    cases.push_back({"GradientMapRev", 0, GRAPH_FILTER_GRADIENT_MAP, {1}, 0});
    for (const Case& c : cases) {
        Compare(c, 61, 47, 61, 47, 0, 0, 61, 47, 0, 0, false, 0, "whole");
        Compare(c, 61, 47, 80, 70, 5, 3, 50, 40, 17, 21, false, 0, "sub-rectangle at an offset");
        Compare(c, 61, 47, 61, 47, 4, 6, 57, 41, 4, 6, true, 0, "in place");
    }
}

TEST_F(D3D11FilterTest, SourcesInThirtyTwoPixelPiecesAreGatheredFirst)
{
    for (const Case& c : Cases()) {
        Compare(c, 61, 47, 61, 47, 0, 0, 61, 47, 0, 0, false, 32, "pieces");
        // In place: the pieces gathered, filtered into a work texture and copied back piece by piece.
        Compare(c, 61, 47, 61, 47, 3, 2, 59, 45, 3, 2, true, 32, "pieces in place");
    }
}

TEST_F(D3D11FilterTest, ASubGraphIsFilteredWithinItsAreaOfTheSharedTexture)
{
    filter_test::ForBothParentKinds(filter_test::ExpectSubGraphsFilterOnlyTheirArea);
}

TEST_F(D3D11FilterTest, ASubGraphIsReadAtItsPlaceInTheSharedTextureWhenCopiedOrKept)
{
    filter_test::ForBothParentKinds(filter_test::ExpectSubGraphsAreReadAtTheirPlace);
}

TEST_F(D3D11FilterTest, BlendAndGradientGraphsInPiecesAreGatheredAsTheSourceIs)
{
    // Every piece of the second image is read, not only its first: the right and lower pieces
    // hold most of the pixels.
    std::vector<Case> cases;
    for (const Case& c : Cases())
        if (c.isBlend != 0) cases.push_back(c);
    cases.push_back({"GradientMap", 0, GRAPH_FILTER_GRADIENT_MAP, {0}, 0});
    cases.push_back({"GradientMapRev", 0, GRAPH_FILTER_GRADIENT_MAP, {1}, 0});
    for (const Case& c : cases) {
        Compare(c, 61, 47, 61, 47, 0, 0, 61, 47, 0, 0, false, 0, "second image in pieces", 32);
        Compare(c, 61, 47, 80, 70, 5, 3, 50, 40, 17, 21, false, 32, "source and second image in pieces", 32);
        Compare(c, 61, 47, 61, 47, 3, 2, 59, 45, 3, 2, true, 32, "in place, all in pieces", 32);
    }
    // The gather texture of second images is kept for the next run and forgotten when deleted.
    const int blend = MakeGraph(61, 47, Random(61, 47, 41), 32);
    const int dest = MakeGraph(61, 47, Random(61, 47, 42));
    ASSERT_EQ(Graphics_Filter_Run(1, dest, blend, dest, 255, GRAPH_BLEND_NORMAL, 0, 0, 61, 47, 0, 0, 0, 0, 0), 0);
    int& entry = g_GraphFilterSecondTexture[Graphics_GetGraphRecord(blend, 0)->Original->FormatCode *
                                                GRAPH_FILTER_WORK_EXPONENTS +
                                            6];
    ASSERT_GE(entry, 0);
    const int gathered = entry;
    ASSERT_EQ(Graphics_Filter_Run(1, dest, blend, dest, 255, GRAPH_BLEND_NORMAL, 0, 0, 61, 47, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(entry, gathered);
    Handle_Delete(gathered);
    EXPECT_EQ(entry, -1);
    // A gather texture past the device's limit: the pass draws nothing, the destination is kept.
    const std::vector<uint32_t> before = Read(dest);
    const int source = MakeGraph(61, 47, Random(61, 47, 43));
    const int saved = g_GraphicsSettings.MaxTextureSize;
    g_GraphicsSettings.MaxTextureSize = 32;
    Graphics_Filter_Run(1, source, blend, dest, 255, GRAPH_BLEND_NORMAL, 0, 0, 61, 47, 0, 0, 0, 0, 0);
    g_GraphicsSettings.MaxTextureSize = saved;
    EXPECT_EQ(entry, -1);
    EXPECT_EQ(Read(dest), before);
    Handle_Delete(source);
    Handle_Delete(blend);
    Handle_Delete(dest);
}

TEST_F(D3D11FilterTest, ChannelMixMemberChoice)
{
    struct Row {
        int s[4];
        const char* name;  // "" for the precompiled table
        int table, swap;
        int selectors[4];
    } rows[] = {
        {{0, 1, 2, 3}, "", 27, 0, {0, 1, 2, 3}},
        {{3, 3, 3, 3}, "", 255, 0, {3, 3, 3, 3}},
        {{4, 5, 6, 7}, "", 27, 1, {0, 1, 2, 3}},
        {{0, 0, 0, 7}, "RGBAMix_SRSRSRBA.pso", -1, 0, {0, 0, 0, 7}},
        {{5, 5, 5, 0}, "RGBAMix_SGSGSGBR.pso", -1, 1, {1, 1, 1, 4}},
        {{6, 6, 6, 2}, "RGBAMix_SBSBSBBB.pso", -1, 1, {2, 2, 2, 6}},
        {{0, 1, 2, 5}, "RGBAMix_SRSGSBBG.pso", -1, 0, {0, 1, 2, 5}},
        {{4, 5, 6, 3}, "RGBAMix_SRSGSBBA.pso", -1, 1, {0, 1, 2, 7}},
        {{3, 3, 3, 4}, "RGBAMix_Base.pso", -1, 0, {3, 3, 3, 4}},
        {{0, 5, 2, 3}, "RGBAMix_Base.pso", -1, 0, {0, 5, 2, 3}},
    };
    for (const Row& r : rows) {
        GRAPH_CHANNEL_MIX_CHOICE choice;
        ASSERT_EQ(Graphics_Filter_ChooseChannelMix(r.s[0], r.s[1], r.s[2], r.s[3], &choice), 0);
        EXPECT_STREQ(choice.Name, r.name);
        EXPECT_EQ(choice.TableIndex, r.table) << r.name;
        EXPECT_EQ(choice.Swap, r.swap) << r.name;
        EXPECT_EQ(std::vector<int>(choice.Selectors, choice.Selectors + 4),
                  std::vector<int>(r.selectors, r.selectors + 4));
    }
    GRAPH_CHANNEL_MIX_CHOICE choice;
    EXPECT_EQ(Graphics_Filter_ChooseChannelMix(0, 1, 8, 3, &choice), -1);
    EXPECT_EQ(Graphics_Filter_ChooseChannelMix(-1, 1, 2, 3, &choice), -1);
}

// A graph a filter rewrote (the whole of it, or the part a down-scale writes) is the same after a
// rebuild reloads the graphs, whatever picture it was made from.
TEST_F(D3D11FilterTest, AFilteredGraphIsTheSameAfterARebuildWhateverItsPicture)
{
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    filter_test::ExpectFilteredGraphsComeBackFromARestore({true, true}, [] {
        ASSERT_EQ(Graphics_Hardware_Device_Rebuild(0, -1, -1, -1, -1), 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    });
}

// A parent and a sub-graph sharing its texture, filtered in either order, whole or in part, the
// sub-graph in a slot below or above its parent's, are the same after a rebuild: the later picture
// is not painted over by the earlier one, nor does it paint the earlier one's area unfiltered.
TEST_F(D3D11FilterTest, GraphsSharingATextureAreTheSameAfterARebuildWhateverTheirSlotsAndFilterOrder)
{
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    filter_test::ExpectGraphsSharingATextureComeBackFromARestore({true, true}, [] {
        ASSERT_EQ(Graphics_Hardware_Device_Rebuild(0, -1, -1, -1, -1), 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    });
}

// A filter writing a part of a graph whose file is gone: the log says that a restore will bring the
// graph back without the filter's result, and the graph keeps its file as its picture.
TEST_F(D3D11FilterTest, AFilterOverAGraphWhoseFileIsGoneSaysSoInTheLog)
{
    filter_test::WriteFile("gone.bmp", filter_test::PictureBmp(16, 12, false));
    const int graph = LoadGraphFile("gone.bmp", 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(std::remove("gone.bmp"), 0);
    Log_CloseFile();
    EnableLogFile(1);
    ASSERT_EQ(Log_OpenFile(), 0);
    EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_DOWN_SCALE, 2), 0);
    EXPECT_NE(SystemTestSupport::LogText().find(u"a device restore will bring it back without the filter's result"),
              std::u16string::npos);
    const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->Source, nullptr);
    EXPECT_NE(record->Source->FileName, nullptr);
    Handle_Delete(graph);
}

TEST_F(D3D11FilterTest, WorkTexturesAndShadersAreCachedAndTheTableIsResetByARebuild)
{
    const int a = Graphics_D3D11_Filter_GetWorkTexture(13, 61, 47, 0);
    ASSERT_GE(a, 0);
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphSurfaceSize(a, &w, &h), 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(Graphics_D3D11_Filter_GetWorkTexture(13, 33, 64, 0), a);
    const int b = Graphics_D3D11_Filter_GetWorkTexture(13, 64, 64, 1);
    EXPECT_NE(b, a);
    Handle_Delete(a);
    EXPECT_EQ(g_GraphFilterWorkTexture[13 * 32 + 6 * 2], -1);  // delete notify
    // Over the device's maximum, and out of the table: refused.
    EXPECT_EQ(Graphics_D3D11_Filter_GetWorkTexture(13, g_GraphicsSettings.MaxTextureSize + 1, 1, 0), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_GetWorkTexture(13, 1 << 20, 1, 0), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_GetWorkTexture(40, 8, 8, 0), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_CreateShaderByName("Mono.ps", 0), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_CreateShaderByName(nullptr, 0), -1);

    // A run whose work texture would exceed the device's limit stops before its pass: -1 and the
    // destination as it was.
    {
        const std::vector<uint32_t> before = Random(61, 47, 5);
        const int source = MakeGraph(61, 47, before);
        const int saved = g_GraphicsSettings.MaxTextureSize;
        g_GraphicsSettings.MaxTextureSize = 32;
        EXPECT_EQ(
            Graphics_Filter_Run(0, source, -1, source, 255, GRAPH_FILTER_GAUSS, 0, 0, 61, 47, 0, 0, 0, 0, 0, 8, 300),
            -1);
        g_GraphicsSettings.MaxTextureSize = saved;
        EXPECT_EQ(Read(source), before);
        Handle_Delete(source);
    }

    // A filter creates its shader; a rebuild forgets it, the next run makes it again.
    const std::vector<uint32_t> pixels = Random(61, 47, 3);
    const int graph = MakeGraph(61, 47, pixels);
    ASSERT_EQ(Graphics_Filter_Run(0, graph, -1, graph, 255, GRAPH_FILTER_INVERT, 0, 0, 61, 47, 0, 0, 0, 0, 0), 0);
    EXPECT_GE(g_GraphFilterShaderHandle.Shaders[GRAPH_FILTER_SLOT_INVERT], 0);
    ASSERT_EQ(Graphics_Hardware_Device_Rebuild(0, -1, -1, -1, -1), 0);
    EXPECT_EQ(g_GraphFilterShaderHandle.Shaders[GRAPH_FILTER_SLOT_INVERT], -1);
    Fill(graph, 61, 47, pixels);
    ASSERT_EQ(Graphics_Filter_Run(0, graph, -1, graph, 255, GRAPH_FILTER_INVERT, 0, 0, 61, 47, 0, 0, 0, 0, 0), 0);
    EXPECT_GE(g_GraphFilterShaderHandle.Shaders[GRAPH_FILTER_SLOT_INVERT], 0);
    const std::vector<uint32_t> inverted = Read(graph);
    ASSERT_EQ(inverted.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(inverted[i], pixels[i] ^ 0x00ffffffu) << i;
}

}  // namespace

namespace {

TEST_F(D3D11FilterTest, ABlurWidthOutsideTheClassesTakesTheEightPixelShader)
{
    // The engine hands the back end a width class; any other width given to the pass (12 here)
    // takes the 8-pixel shader.
    const std::vector<uint32_t> pixels = Random(61, 47, 9);
    const int source = MakeGraph(61, 47, pixels), dest = MakeGraph(61, 47, pixels);
    ASSERT_EQ(Graphics_Filter_ReleaseShaders(), 0);
    GRAPH_FILTER_CONTEXT context{};
    context.KindOrType = GRAPH_FILTER_GAUSS;
    context.SrcGrHandle = source;
    context.DestGrHandle = dest;
    context.SrcX2 = 61;
    context.SrcY2 = 47;
    context.SrcDivNum = 1;
    context.PassNum = 2;
    const float* weights = Graphics_Filter_GetGaussWeights(8, 2.0f);
    EXPECT_EQ(Graphics_D3D11_Filter_GaussBlur(&context, 12, 2.0f, weights), 0);
    EXPECT_GE(g_GraphFilterShaderHandle.Shaders[GRAPH_FILTER_SLOT_GAUSS], 0);
    EXPECT_EQ(g_GraphFilterShaderHandle.Shaders[GRAPH_FILTER_SLOT_GAUSS + 1], -1);
    EXPECT_EQ(g_GraphFilterShaderHandle.Shaders[GRAPH_FILTER_SLOT_GAUSS + 2], -1);
    EXPECT_EQ(Graphics_D3D11_Filter_GaussBlur(&context, 16, 2.0f, weights), 0);
    EXPECT_GE(g_GraphFilterShaderHandle.Shaders[GRAPH_FILTER_SLOT_GAUSS + 1], 0);
    // A handle that is not live: nothing drawn.
    context.SrcGrHandle = -1;
    EXPECT_EQ(Graphics_D3D11_Filter_GaussBlur(&context, 8, 2.0f, weights), -1);
    int passSource = source, passDest = -1;
    context.SrcGrHandle = source;
    context.DestGrHandle = source + 1;  // stale
    EXPECT_EQ(Graphics_D3D11_Filter_PreparePass(&context, &passSource, &passDest), -1);
    Handle_Delete(source);
    Handle_Delete(dest);
}

}  // namespace

namespace {

// Null records and pointers reach the back end as a hostile caller would pass them: every
// operation answers -1 (the finish 0), draws nothing and keeps its hands off the graphs.
TEST_F(D3D11FilterTest, NullRecordsAndPointersDrawNothing)
{
    const std::vector<uint32_t> pixels = Random(16, 16, 44);
    const int source = MakeGraph(16, 16, pixels), dest = MakeGraph(16, 16, pixels);
    const FLOAT_COLOR colour{0.5f, 0.5f, 0.5f, 1.0f};
    const float weights[16] = {1.0f};
    const int shader = Graphics_Filter_NamedShader(GRAPH_FILTER_SLOT_INVERT, Graphics_D3D11_Filter_CreateShaderByName);
    ASSERT_GE(shader, 0);
    const long draws = D3D11Test::CallCount("Draw");
    GRAPH_FILTER_CONTEXT* none = nullptr;
    EXPECT_EQ(Graphics_D3D11_Filter_Begin(none, nullptr), -1);
    int passSource = source, passDest = -1;
    EXPECT_EQ(Graphics_D3D11_Filter_PreparePass(none, &passSource, &passDest), -1);
    GRAPH_FILTER_CONTEXT context{};
    context.SrcGrHandle = source;
    context.DestGrHandle = dest;
    context.SrcX2 = context.SrcY2 = 16;
    context.SrcDivNum = 1;
    context.PassNum = 1;
    EXPECT_EQ(Graphics_D3D11_Filter_PreparePass(&context, nullptr, &passDest), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_PreparePass(&context, &passSource, nullptr), -1);
    EXPECT_EQ(passSource, source);
    EXPECT_EQ(passDest, -1);
    EXPECT_EQ(Graphics_D3D11_Filter_DrawPass(shader, none, 1, -1), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_Monotone(none, 0.1f, 0.1f), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_GaussBlur(none, 8, 1.0f, weights), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_Shrink(none, 2), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_BrightnessClip(none, 2, 0.5f, 0, nullptr), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_HueSatBright(none, 1, 1.0f, 0.5f, 0.5f), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_Negate(none), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_TwoColor(none, 128.0f, &colour, &colour), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_GradientMap(none, source, 0), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_ToPremultiplied(none), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_FromPremultiplied(none), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_Blend(none), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_ChannelMix(none, 0, 1, 2, 3), -1);
    EXPECT_EQ(Graphics_D3D11_Filter_Finish(none, dest, 0), 0);
    EXPECT_EQ(D3D11Test::CallCount("Draw"), draws);
    EXPECT_EQ(Read(dest), pixels);
    Handle_Delete(source);
    Handle_Delete(dest);
}

}  // namespace

namespace {

TEST_F(D3D11FilterTest, TheBlurReadsOnPastTheRectangleButNotPastThePicture)
{
    ExpectTheBlurReadsOnPastTheRectangleButNotPastThePicture();
}

TEST_F(D3D11FilterTest, AResultBeyondTheSourcesTextureArrives)
{
    ExpectAResultBeyondTheSourcesTextureToArrive();
}

TEST_F(D3D11FilterTest, AShrinkSpreadsTheWholeRectangleOverTheDividedSize)
{
    ExpectTheShrinkSpreadsTheWholeRectangle();
}

TEST_F(D3D11FilterTest, AnEmptyShaderMemberIsRefusedByTheDevice)
{
    ExpectAnEmptyShaderMemberToReachTheDevice(g_D3D11ShaderCode.FilterArchive);
}

TEST_F(D3D11FilterTest, ABlendGraphWithoutItsPositionIsSpreadOverTheDrawnRectangle)
{
    ExpectTheBlendGraphSpreadOverTheDrawnRectangle();
}

TEST_F(D3D11FilterTest, ABlendGraphIsReadAtTheBlendPositionWhenItsFlagIsSet)
{
    // The device reads the blend graph at (5, 7) on; the CPU path reads it at the source
    // rectangle, so its reference is a blend graph already shifted by (5, 7).
    const std::vector<uint32_t> src = Random(40, 30, 21), blendPixels = Random(61, 47, 22),
                                destPixels = Random(40, 30, 23);
    std::vector<uint32_t> shifted(40 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) shifted[y * 40 + x] = blendPixels[(y + 7) * 61 + x + 5];
    const int source = MakeGraph(40, 30, src), blendShifted = MakeGraph(40, 30, shifted);
    for (const int piece : {0, 32}) {
        // In 32-pixel pieces the read rectangle crosses the pieces' borders.
        const int blend = MakeGraph(61, 47, blendPixels, piece);
        for (const int type : {GRAPH_BLEND_MULTIPLE, GRAPH_BLEND_NORMAL_ALPHACH}) {
            std::vector<uint32_t> results[2];
            for (int gpu = 1; gpu >= 0; --gpu) {
                g_GraphicsSettings.ProgrammableShaders = gpu;
                const int dest = MakeGraph(40, 30, destPixels);
                EXPECT_EQ(Graphics_Filter_Run(1, source, gpu != 0 ? blend : blendShifted, dest, 200, type, 0, 0, 40, 30,
                                              gpu != 0 ? 5 : 0, gpu != 0 ? 7 : 0, gpu, 0, 0),
                          0);
                results[gpu] = Read(dest);
                Handle_Delete(dest);
            }
            g_GraphicsSettings.ProgrammableShaders = 1;
            EXPECT_EQ(results[1], results[0]) << type << " pieces " << piece;
        }
        Handle_Delete(blend);
    }
    Handle_Delete(source);
    Handle_Delete(blendShifted);
}

}  // namespace

namespace {

TEST_F(D3D11FilterTest, APassWhoseShaderCannotBeMadeLeavesTheGraphAsItWas)
{
    // The first run leaves the inverted picture in the work texture; when the second run cannot
    // make its shader, that stale texture must not be copied back.
    const std::vector<uint32_t> pixels = Random(61, 47, 31);
    const int graph = MakeGraph(61, 47, pixels);
    ASSERT_EQ(Graphics_Filter_Run(0, graph, -1, graph, 255, GRAPH_FILTER_INVERT, 0, 0, 61, 47, 0, 0, 0, 0, 0), 0);
    Fill(graph, 61, 47, pixels);
    ASSERT_EQ(Graphics_Filter_ReleaseShaders(), 0);
    g_D3D11ShaderCode.FilterPackage.Open.store(0);
    Graphics_Filter_Run(0, graph, -1, graph, 255, GRAPH_FILTER_INVERT, 0, 0, 61, 47, 0, 0, 0, 0, 0);
    g_D3D11ShaderCode.FilterPackage.Open.store(1);
    EXPECT_EQ(g_GraphFilterShaderHandle.Shaders[GRAPH_FILTER_SLOT_INVERT], -1);
    EXPECT_EQ(Read(graph), pixels);
    Handle_Delete(graph);
}

}  // namespace

namespace {

// The texture objects of a one-piece graph.
const D3D11_TEXTURE_OBJECTS* Objects(int graph)
{
    const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    return record != nullptr ? Graphics_D3D11_PieceObjects(&record->Original->Pieces[0]) : nullptr;
}

// Copies a whole texture onto another of the same size (point sampling, no blending).
void Transfer(ID3D11Texture2D* from, ID3D11ShaderResourceView* view, ID3D11Texture2D* to,
              ID3D11RenderTargetView* target, int w, int h)
{
    const RECT r{0, 0, w, h};
    ASSERT_EQ(Graphics_D3D11_SimpleTransfer_Draw(from, view, &r, to, target, &r, 0, 0, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr),
              0);
}

// Makes drawing into a shadow map begin as a caller would begin it: the state to restore saved,
// the request made, the map selected.
void BeginShadowMapDraw(int handle, SHADOWMAP_HANDLE_DATA* map)
{
    DRAW_STATE& d = g_DrawState;
    std::copy_n(d.RenderTargets, 8, map->SavedTargets);
    std::copy_n(d.SurfaceIndex, 8, map->SavedSurfaces);
    map->SavedMaskSwitch = Mask_IsScreenRequested();
    map->SavedCamera = g_Camera;
    map->SavedView = d.View;
    map->SavedProjectionMode = d.ProjectionMode;
    map->SavedNear = d.Near;
    map->SavedFar = d.Far;
    map->SavedAspectScale = d.AspectScale;
    map->SavedFieldOfView = d.FieldOfView;
    map->SavedOrthoSize = d.OrthoSize;
    map->SavedSourceProjection = d.SourceProjection;
    d.ShadowMapDrawRequest = 1;
    ASSERT_EQ(SelectDrawTarget(handle), 0);
    map->Drawing = 1;
}

TEST_F(D3D11FilterTest, ShadowMapsAreFilteredInPlaceAsGraphsOfTheirDepths)
{
    // A map of each depth format holds bytes as depths. Its blur at the end of drawing into it,
    // and filters run on it directly, must give what the passes give for a graph of those bytes.
    constexpr int W = 61, H = 47, BLUR = 300;
    const std::vector<uint32_t> pixels = DepthPicture(W, H, 51);
    const int source = MakeGraph(W, H, pixels), shown = MakeGraph(W, H, std::vector<uint32_t>(pixels.size()));
    const struct {
        const char* name;
        int kind, param1, param2;
        bool atEndOfDrawing;
        int tolerance;
    } runs[] = {
        {"blur at the end of drawing", GRAPH_FILTER_GAUSS, 8, BLUR, true, 3},
        {"invert in place", GRAPH_FILTER_INVERT, 0, 0, false, 0},
        {"shrink in place", GRAPH_FILTER_DOWN_SCALE, 2, 0, false, 2},
    };
    for (const auto& run : runs) {
        const std::vector<uint32_t> expected = ExpectedDepths(W, H, pixels, run.kind, run.param1, run.param2);
        for (const DepthFormat& f : kDepthFormats) {
            SCOPED_TRACE(std::string(run.name) + " format " + std::to_string(f.formatIndex));
            SHADOWMAP_HANDLE_DATA* map = nullptr;
            const int handle = NewShadowMap(W, H, &map);
            ASSERT_GE(handle, 0);
            map->BlurParam = run.atEndOfDrawing ? run.param2 : 0;
            D3D11_SHADOWMAP_OBJECTS* o = Graphics_D3D11_ShadowMapObjects(map);
            o->BitDepth = f.bitDepth;
            o->FloatFormat = f.floatFormat;
            ASSERT_EQ(Graphics_D3D11_ShadowMap_Create(map, 0), 0);
            ASSERT_EQ(o->ColorFormatIndex, f.formatIndex);
            const auto read = [&] {
                Transfer(o->Texture, o->ShaderResourceView, Objects(shown)->Texture,
                         Objects(shown)->RenderTargetViews[0], W, H);
                return Depths(Read(shown));
            };

            const int screen = g_DrawState.DrawTarget;
            if (run.atEndOfDrawing) BeginShadowMapDraw(handle, map);
            Transfer(Objects(source)->Texture, Objects(source)->ShaderResourceView, o->Texture, o->RenderTargetView, W,
                     H);
            ASSERT_EQ(read(), pixels);
            if (run.atEndOfDrawing) {
                ASSERT_EQ(Graphics_EndShadowMapDraw(), 0);
                EXPECT_EQ(g_DrawState.DrawTarget, screen);
                EXPECT_EQ(g_DrawState.ShadowMapDrawActive, 0);
            } else {
                ASSERT_EQ(ApplyGraphFilter(handle, run.kind, run.param1, run.param2), 0);
            }
            ExpectWithin(read(), expected, W, run.tolerance);
            ASSERT_EQ(Handle_Delete(handle), 0);
        }
    }
    Handle_Delete(source);
    Handle_Delete(shown);
}

}  // namespace
