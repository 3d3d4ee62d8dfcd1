// Graph filters and blends on Direct3D 9 ("d3d11.dll" switched off) in a real window: every kind and
// blend type gives what the same run on the CPU kernels gives (a run whose shaders the package lacks
// runs the kernels itself; the blur and the shrink give what their passes give); what the blur and
// the shrink read; a pass draws through the user-shader path; the draw settings a run changes are
// put back; shadow maps are filtered in place.

#include "D3D9ShaderAssembler.h"
#include "FilterTestSupport.h"
#include "PlatformD3D9Test.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Filter.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9ShadowMap.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9Texture.h"

using namespace ViRez;
using namespace filter_test;

namespace {

// Runs filters on a library that SetUp has started, and judges them by the pixels read back, by
// how often the device was asked to draw, or by global state compared before and after. SetUp
// switches the newer module off first, starts the library next, and then proves that Direct3D 9
// with shaders was really chosen. Several cases only call shared checks, which depend on the back
// end started there. The others call the filter functions themselves. Draw counts are running
// totals, so a case notes the count before its work and looks at the difference.
class D3D9FilterTest : public FilterTestBase {
protected:
    void SetUp() override
    {
        // Names SpineTest and not the direct base, so a SetUp in FilterTestBase would not run for
        // these cases. TearDown does the same.
        SpineTest::SetUp();
        D3D9Test::Reset();
        // Must come before InitLibrary, because the back end is chosen while the library starts.
        PlatformTest::SetModuleDisabled("d3d11.dll", true);
        SetVSyncWait(0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D9);
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, though TearDown still
        // runs. No case can therefore compare the CPU kernels with themselves just because the
        // shaders are off.
        ASSERT_EQ(g_GraphicsSettings.ProgrammableShaders, 1);
    }

    void TearDown() override
    {
        // The setting is a global that outlives the case, and SetUp of the next case expects to
        // find 1.
        g_GraphicsSettings.ProgrammableShaders = 1;
        SpineTest::TearDown();
        D3D9Test::Reset();
        PlatformTest::ResetModuleSwitches();
    }
};

}  // namespace

TEST_F(D3D9FilterTest, EveryKindAndBlendTypeThroughTheShadersGivesTheCpuKernelsResult)
{
    std::vector<Case> cases = Cases();
    // These two cases differ only in their parameter, 0 or 1, and go through the same four
    // comparisons as the rest.
    cases.push_back({"GradientMap", 0, GRAPH_FILTER_GRADIENT_MAP, {0}, 0});
    cases.push_back({"GradientMapRev", 0, GRAPH_FILTER_GRADIENT_MAP, {1}, 0});
    for (const Case& c : cases) {
        // The shader run draws its passes (the kernels' run draws nothing).
        const long draws = D3D9Test::CallCount("DrawPrimitiveUP");
        Compare(c, 61, 47, 61, 47, 0, 0, 61, 47, 0, 0, false, 0, "whole");
        Compare(c, 61, 47, 80, 70, 5, 3, 50, 40, 17, 21, false, 0, "sub-rectangle at an offset");
        Compare(c, 61, 47, 61, 47, 4, 6, 57, 41, 4, 6, true, 0, "in place");
        Compare(c, 61, 47, 61, 47, 0, 0, 61, 47, 0, 0, false, 32, "pieces", 32);
        // The bound is on the sum of the four comparisons: at least one pass each makes 4, and
        // kinds that need several passes give more. EXPECT rather than ASSERT lets the remaining
        // cases run after a failure.
        EXPECT_GE(D3D9Test::CallCount("DrawPrimitiveUP") - draws, 4) << c.name;
    }
}

TEST_F(D3D9FilterTest, TheBlurReadsOnPastTheRectangleButNotPastThePicture)
{
    ExpectTheBlurReadsOnPastTheRectangleButNotPastThePicture();
}

TEST_F(D3D9FilterTest, AResultBeyondTheSourcesTextureArrives)
{
    ExpectAResultBeyondTheSourcesTextureToArrive();
}

TEST_F(D3D9FilterTest, AShrinkSpreadsTheWholeRectangleOverTheDividedSize)
{
    ExpectTheShrinkSpreadsTheWholeRectangle();
}

TEST_F(D3D9FilterTest, AnEmptyShaderMemberIsRefusedByTheDevice)
{
    ExpectAnEmptyShaderMemberToReachTheDevice(g_D3D9ShaderCode.FilterArchive);
}

TEST_F(D3D9FilterTest, ABlendGraphWithoutItsPositionIsSpreadOverTheDrawnRectangle)
{
    ExpectTheBlendGraphSpreadOverTheDrawnRectangle();
}

TEST_F(D3D9FilterTest, ASubGraphIsFilteredWithinItsAreaOfTheSharedTexture)
{
    filter_test::ForBothParentKinds(filter_test::ExpectSubGraphsFilterOnlyTheirArea);
}

TEST_F(D3D9FilterTest, ASubGraphIsReadAtItsPlaceInTheSharedTextureWhenCopiedOrKept)
{
    filter_test::ForBothParentKinds(filter_test::ExpectSubGraphsAreReadAtTheirPlace);
}

TEST_F(D3D9FilterTest, TheDrawSettingsAreAsBeforeAfterARun)
{
    const int target = MakeGraph(32, 32, Random(32, 32, 5));
    ASSERT_EQ(SelectDrawTarget(target), 0);
    // Values such as 77 and 9 are unlikely to be met by chance, so a run that put back fixed
    // settings instead of the ones it found would fail the comparisons below.
    ASSERT_EQ(SetBlendMode(3, 77), 0);
    ASSERT_EQ(SetDrawInterpolation(0), 0);
    ASSERT_EQ(SetAlphaTestCompare(5, 9), 0);
    ASSERT_EQ(EnableFog(1), 0);
    ASSERT_EQ(EnableLighting(1), 0);
    ASSERT_EQ(EnableDepthBuffer3D(1), 0);
    const int other = MakeGraph(8, 8, Random(8, 8, 6));
    ASSERT_EQ(SelectShaderTexture(1, other), 0);
    // A copy by value, taken once every setting is made. The source and destination graphs are
    // created after it, so the comparisons cover their creation as well as the runs.
    const DRAW_STATE before = g_DrawState;
    IDirect3DSurface9* const targetSurface = g_D3D9StateCache.RenderTargets[0];
    const int source = MakeGraph(61, 47, Random(61, 47, 3));
    const int dest = MakeGraph(61, 47, Random(61, 47, 4));
    // Hue, saturation and brightness take two passes (to the work texture, back), hue lock one.
    for (const int mode : {0, 1}) {
        const long draws = D3D9Test::CallCount("DrawPrimitiveUP");
        ASSERT_EQ(Graphics_Filter_Run(0, source, -1, dest, 255, GRAPH_FILTER_HSB, 0, 0, 61, 47, 0, 0, 0, 0, 0, mode, 60,
                                      50, 20, 0),
                  0);
        EXPECT_EQ(D3D9Test::CallCount("DrawPrimitiveUP") - draws, mode == 0 ? 2 : 1);
    }
    // The third run in a row without setting anything again. The comparisons below see the state
    // after all three, so a change left behind by an earlier run shows too, unless a later run
    // undoes it.
    ASSERT_EQ(Graphics_Filter_Run(0, source, -1, dest, 255, GRAPH_FILTER_GAUSS, 0, 0, 61, 47, 0, 0, 0, 0, 0, 16, 400, 0,
                                  0, 0),
              0);
    EXPECT_EQ(GetDrawTarget(), target);
    // The draw target is checked twice: as the library reports it, and as the surface the device
    // cache holds in slot 0. Putting back only one of them would leave the two out of step.
    EXPECT_EQ(g_D3D9StateCache.RenderTargets[0], targetSurface);
    EXPECT_EQ(g_DrawState.BlendMode, before.BlendMode);
    EXPECT_EQ(g_DrawState.BlendParam, before.BlendParam);
    EXPECT_EQ(g_DrawState.Interpolation, before.Interpolation);
    EXPECT_EQ(g_DrawState.AlphaTestMode, before.AlphaTestMode);
    EXPECT_EQ(g_DrawState.AlphaTestRef, before.AlphaTestRef);
    EXPECT_EQ(g_DrawState.FogEnable, before.FogEnable);
    EXPECT_EQ(g_DrawState.LightingOff, before.LightingOff);
    EXPECT_EQ(g_DrawState.Depth3D[0], before.Depth3D[0]);
    EXPECT_EQ(g_DrawState.PixelShader, before.PixelShader);
    EXPECT_EQ(g_DrawState.VertexShader, before.VertexShader);
    for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(g_DrawState.ShaderTextures[slot], before.ShaderTextures[slot]);
    // Selects another target first, so that the graph is no longer being drawn to when its handle
    // is deleted.
    SelectDrawTarget(-2);
    Handle_Delete(target);
    Handle_Delete(other);
    Handle_Delete(source);
    Handle_Delete(dest);
}

// A run through the user-shader path reads the source rectangle, writes it at the destination
// point, draws one pass, and gives the user's own shader bindings and sampling back.
TEST_F(D3D9FilterTest, ARunDrawsThroughTheUserShaderPathAndGivesTheUserBindingsBack)
{
    std::string error;
    // The user's shader copies its texture unchanged. Were it used in place of the filter's own
    // shader, the pixels would arrive without being inverted and the comparison at the end would
    // fail.
    const std::vector<uint32_t> code = d3d9test::AssembleShader("ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\n"
                                                                "mov oC0, r0\n",
                                                                &error);
    ASSERT_FALSE(code.empty()) << error;
    // The size is passed in bytes, four for each 32-bit word of the code.
    const int userShader =
        CreateShaderFromCode(SHADER_KIND_PIXEL, code.data(), static_cast<int>(code.size() * 4), 0, 0, nullptr);
    ASSERT_GE(userShader, 0);
    const std::vector<uint32_t> srcPixels = Random(61, 47, 21), destPixels = Random(80, 70, 22);
    const int source = MakeGraph(61, 47, srcPixels), dest = MakeGraph(80, 70, destPixels);
    const int other = MakeGraph(8, 8, Random(8, 8, 23));
    ASSERT_EQ(SelectPixelShader(userShader), 0);
    // Slots 0 and 2 are filled while slot 1 stays empty. The checks after the run can so tell
    // bindings that were given back from slots that were merely cleared, or all set alike.
    ASSERT_EQ(SelectShaderTexture(0, other), 0);
    ASSERT_EQ(SelectShaderTexture(2, other), 0);
    ASSERT_EQ(SetDrawInterpolation(1), 0);

    const long draws = D3D9Test::CallCount("DrawPrimitiveUP");
    ASSERT_EQ(Graphics_Filter_Run(0, source, -1, dest, 255, GRAPH_FILTER_INVERT, 5, 3, 50, 40, 0, 0, 0, 17, 21), 0);
    EXPECT_EQ(D3D9Test::CallCount("DrawPrimitiveUP"), draws + 1);  // one pass, straight into the destination
    // The sum of the Direct3D 9 vertex format flags: 0x004 for the transformed position, 0x040 and
    // 0x080 for the two colours, 0x200 for two coordinate sets.
    EXPECT_EQ(g_D3D9StateCache.Fvf, 0x2C4u);                       // transformed position, two colours, two coordinates

    EXPECT_EQ(g_DrawState.PixelShader, userShader);
    EXPECT_EQ(g_DrawState.VertexShader, 0);
    EXPECT_EQ(g_DrawState.ShaderTextures[0], other);
    EXPECT_EQ(g_DrawState.ShaderTextures[1], 0);
    EXPECT_EQ(g_DrawState.ShaderTextures[2], other);
    EXPECT_EQ(g_DrawState.Interpolation, 1);

    const std::vector<uint32_t> result = Read(dest);
    ASSERT_EQ(result.size(), destPixels.size());
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 80; ++x) {
            // Maps a destination pixel back to its source. Column 17 gives 5, column 61 gives 49,
            // the last one inside, and column 62 gives 50, which is outside because the far edges
            // are exclusive. Near the left edge sx is negative (column 0 gives -12), so srcPixels
            // may be indexed only when inside holds.
            const int sx = x - 17 + 5, sy = y - 21 + 3;
            const bool inside = sx >= 5 && sx < 50 && sy >= 3 && sy < 40;
            // The exclusive-or flips the three colour bytes and keeps the top byte: 0x80102030
            // becomes 0x80EFDFCF. Pixels outside the rectangle must still hold what the
            // destination held before.
            const uint32_t want = inside ? srcPixels[static_cast<size_t>(sy) * 61 + sx] ^ 0x00ffffffu
                                         : destPixels[static_cast<size_t>(y) * 80 + x];
            // ASSERT stops at the first wrong pixel, which otherwise could be followed by
            // thousands more messages from the 80 x 70 picture.
            ASSERT_EQ(result[static_cast<size_t>(y) * 80 + x], want) << x << "," << y;
        }
    Handle_Delete(userShader);
    Handle_Delete(source);
    Handle_Delete(dest);
    Handle_Delete(other);
}

// Stale handles and missing records reach the passes as a hostile caller would pass them: every
// operation answers -1, draws nothing and leaves the user's bindings as they were.
TEST_F(D3D9FilterTest, StaleHandlesAndNullRecordsDrawNothing)
{
    const int source = MakeGraph(16, 16, Random(16, 16, 41)), dest = MakeGraph(16, 16, Random(16, 16, 42));
    const int stale = MakeGraph(16, 16, Random(16, 16, 43));
    // The test makes no further graph after this, so it does not itself give the old handle a new
    // owner.
    Handle_Delete(stale);
    const DRAW_STATE before = g_DrawState;
    const long draws = D3D9Test::CallCount("DrawPrimitiveUP");
    const FLOAT_COLOR colour{0.5f, 0.5f, 0.5f, 1.0f};
    const float weights[16] = {1.0f};
    // Each round spoils one handle: 0 the source, 1 the destination, 2 the blend graph. The rest
    // of the record stays valid, so a refusal can only come from the stale handle.
    for (const int bad : {0, 1, 2}) {
        GRAPH_FILTER_CONTEXT context{};
        context.SrcGrHandle = bad == 0 ? stale : source;
        context.DestGrHandle = bad == 1 ? stale : dest;
        context.BlendGrHandle = bad == 2 ? stale : source;
        context.IsBlend = bad == 2 ? 1 : 0;
        context.SrcX2 = context.SrcY2 = 16;
        context.SrcDivNum = 1;
        context.PassNum = 1;
        SCOPED_TRACE(bad);
        // The plain filters are tried with a stale source or destination. The round with the stale
        // blend graph is left to the two operations that are given one.
        if (bad != 2) {
            EXPECT_EQ(Graphics_D3D9_Filter_Monotone(&context, 0.1f, 0.1f), -1);
            EXPECT_EQ(Graphics_D3D9_Filter_GaussBlur(&context, 8, 1.0f, weights), -1);
            EXPECT_EQ(Graphics_D3D9_Filter_Shrink(&context, 2), -1);
            EXPECT_EQ(Graphics_D3D9_Filter_BrightnessClip(&context, 2, 0.5f, 1, &colour), -1);
            EXPECT_EQ(Graphics_D3D9_Filter_HueSatBright(&context, 1, 1.0f, 0.5f, 0.5f), -1);
            EXPECT_EQ(Graphics_D3D9_Filter_Negate(&context), -1);
            EXPECT_EQ(Graphics_D3D9_Filter_TwoColor(&context, 128.0f, &colour, &colour), -1);
            EXPECT_EQ(Graphics_D3D9_Filter_GradientMap(&context, source, 0), -1);
            EXPECT_EQ(Graphics_D3D9_Filter_ToPremultiplied(&context), -1);
            EXPECT_EQ(Graphics_D3D9_Filter_DrawPass(&context, 1), -1);
            int passSource = context.SrcGrHandle, passDest = -1;
            EXPECT_EQ(Graphics_D3D9_Filter_PreparePass(&context, &passSource, &passDest), -1);
        } else {
            context.KindOrType = GRAPH_BLEND_MULTIPLE;
            EXPECT_EQ(Graphics_D3D9_Filter_Blend(&context), -1);
            EXPECT_EQ(Graphics_D3D9_Filter_ChannelMix(&context, 0, 5, 2, 3), -1);
        }
        // Here the gradient graph is stale as well. In the last round the source and destination
        // are good, so a valid pair alone must not be enough.
        EXPECT_EQ(Graphics_D3D9_Filter_GradientMap(&context, stale, 0), -1);
    }
    EXPECT_EQ(Graphics_D3D9_Filter_Negate(nullptr), -1);
    EXPECT_EQ(Graphics_D3D9_Filter_DrawPass(nullptr, 1), -1);
    EXPECT_EQ(Graphics_D3D9_Filter_ChannelMix(nullptr, 0, 1, 2, 3), -1);
    // One count spans the three rounds and the null calls, so a single pass drawn by any of them
    // shows.
    EXPECT_EQ(D3D9Test::CallCount("DrawPrimitiveUP"), draws);
    EXPECT_EQ(g_DrawState.PixelShader, before.PixelShader);
    for (int slot = 0; slot < 16; ++slot) EXPECT_EQ(g_DrawState.ShaderTextures[slot], before.ShaderTextures[slot]);
    Handle_Delete(source);
    Handle_Delete(dest);
}

namespace {

// The level-0 surface of a one-piece draw-valid graph.
IDirect3DSurface9* SurfaceOf(int graph)
{
    // Gives null when the handle has no record or its piece has no objects. A graph split into
    // several pieces would yield the surface of the first one only. The caller does not own the
    // surface and must not release it.
    const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    const D3D9_TEXTURE_OBJECTS* objects =
        record != nullptr ? Graphics_D3D9_PieceObjects(&record->Original->Pieces[0]) : nullptr;
    return objects != nullptr ? objects->Surfaces[0] : nullptr;
}

TEST_F(D3D9FilterTest, ShadowMapsAreFilteredInPlaceAsGraphsOfTheirDepths)
{
    // A map of each depth format holds bytes as depths. A one-pass filter run on it in place reads
    // it from a copy and must give what the passes give for a graph of those bytes.
    constexpr int W = 61, H = 47;
    const std::vector<uint32_t> pixels = DepthPicture(W, H, 52);
    // The map's contents are copied into this second graph to be read back. It starts as all
    // zeros, so a copy that wrote nothing would not pass for the picture.
    const int source = MakeGraph(W, H, pixels), shown = MakeGraph(W, H, std::vector<uint32_t>(pixels.size()));
    const auto copy = [](IDirect3DSurface9* from, IDirect3DSurface9* to) {
        const RECT whole{0, 0, W, H};
        // Equal rectangles and point sampling keep every pixel in its place. A failed ASSERT
        // leaves only the lambda, and the test then goes on to the comparison that follows.
        ASSERT_EQ(D3D9API_Device_StretchRect(from, &whole, to, &whole, D3DTEXF_POINT), D3D_OK);
    };
    // The invert must match exactly, while the shrink may differ by up to 2.
    const struct {
        const char* name;
        int kind, param1;
        int tolerance;
    } runs[] = {{"invert", GRAPH_FILTER_INVERT, 0, 0}, {"shrink", GRAPH_FILTER_DOWN_SCALE, 2, 2}};
    for (const auto& run : runs) {
        // Worked out once per filter, outside the format loop: the expected depths depend on the
        // picture and the filter, not on the format of the map.
        const std::vector<uint32_t> expected = ExpectedDepths(W, H, pixels, run.kind, run.param1, 0);
        for (const DepthFormat& f : kDepthFormats) {
            SCOPED_TRACE(std::string(run.name) + " format " + std::to_string(f.formatIndex));
            SHADOWMAP_HANDLE_DATA* map = nullptr;
            const int handle = NewShadowMap(W, H, &map);
            ASSERT_GE(handle, 0);
            D3D9_SHADOWMAP_OBJECTS* o = Graphics_D3D9_ShadowMapObjects(map);
            // Both fields must be set before the create call, which picks the colour format from
            // them; the index checked afterwards confirms the choice.
            o->BitDepth = f.bitDepth;
            o->FloatFormat = f.floatFormat;
            ASSERT_EQ(Graphics_D3D9_ShadowMap_Create(map, 0), 0);
            ASSERT_EQ(o->ColorFormatIndex, f.formatIndex);
            copy(SurfaceOf(source), o->Surface);
            copy(o->Surface, SurfaceOf(shown));
            // Proves that the picture survives the way into the map and back before anything is
            // filtered. A later mismatch then belongs to the filter and not to the copies or the
            // format.
            ASSERT_EQ(Depths(Read(shown)), pixels);
            const long draws = D3D9Test::CallCount("DrawPrimitiveUP");
            ASSERT_EQ(ApplyGraphFilter(handle, run.kind, run.param1, 0), 0);
            // Exactly one more draw: the copy of the map that the pass reads must be made without
            // drawing.
            EXPECT_EQ(D3D9Test::CallCount("DrawPrimitiveUP"), draws + 1);
            copy(o->Surface, SurfaceOf(shown));
            ExpectWithin(Depths(Read(shown)), expected, W, run.tolerance);
            ASSERT_EQ(Handle_Delete(handle), 0);
        }
    }
    Handle_Delete(source);
    Handle_Delete(shown);
}

}  // namespace
