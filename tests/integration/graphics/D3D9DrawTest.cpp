// Drawing through the public functions on Direct3D 9 ("d3d11.dll" switched off) in a real 640 x 480
// window, read back exactly: graphs at a point and rotated (pixel centres on whole coordinates),
// flat rectangles and outlines, user vertices, a graph drawn the same after a device rebuild,
// a loading worker's transfer into a graph whose draw is still pending, a filtered graph after a
// rebuild, a whole-image transfer through a sub-graph, and what the start-up makes besides the
// device.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "../spine/SpineD3D9Test.h"
#include "DrawTargetPicture.h"
#include "FilterTestSupport.h"
#include "LoadingWorkerSupport.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "graphics/d3d9/VqD3D9VertexBatch.h"

using namespace ViRez;

namespace {

class D3D9DrawTest : public SpineD3D9Test {
protected:
    // A graph of w x h pixels, pixel (x, y) = colour(x, y) as 0xAARRGGBB.
    template <class Colour> static int MakeGraph(int w, int h, Colour colour)
    {
        RASTER_IMAGE image{};
        if (BaseImage_CreateARGB8(w, h, &image) != 0) return -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] = colour(x, y);
        const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
        BaseImage_Release(&image);
        return graph;
    }
    static DrawTargetPicture Shown() { return DrawTargetPicture::ReadBackScreen(); }
    // The device made to answer that it was not reset: the loss check rebuilds it, and the back
    // screen is the draw target again.
    static void RebuildOnTheLossCheck()
    {
        D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::NotReset);
        EXPECT_EQ(Graphics_Hardware_Device_CheckLost(), 0);
        D3D9Test::ForceCooperativeLevel(D3D9Test::CooperativeLevel::Ok);
        ASSERT_EQ(Graphics_Hardware_Device_IsCreated(), 1);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    }
    static uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFFu; }
    // The columns (rows) of row y (column x) that are not black, as [first, last]; {-1, -1} for none.
    static std::pair<int, int> Span(const DrawTargetPicture& p, int fixed, bool row)
    {
        int first = -1, last = -1;
        for (int i = 0; i < (row ? p.width : p.height); ++i) {
            if (Rgb(row ? p.At(i, fixed) : p.At(fixed, i)) == 0) continue;
            if (first < 0) first = i;
            last = i;
        }
        return {first, last};
    }
};

uint32_t Pattern(int x, int y) { return 0xFF000000u | (x * 60) << 16 | (y * 60) << 8 | 0x20; }

}  // namespace

TEST_F(D3D9DrawTest, AGraphLandsPixelForPixelAndAgainAfterARebuild)
{
    const int graph = MakeGraph(4, 4, Pattern);
    ASSERT_NE(graph, -1);
    for (int round = 0; round < 2; ++round) {
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawGraphAt(10, 20, graph, 0), 0);
        const DrawTargetPicture frame = Shown();
        ASSERT_GE(frame.width, 640);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(Rgb(frame.At(10 + x, 20 + y)), Rgb(Pattern(x, y))) << x << "," << y << " round " << round;
        EXPECT_EQ(Rgb(frame.At(9, 20)), 0u);
        EXPECT_EQ(Rgb(frame.At(14, 20)), 0u);
        EXPECT_EQ(Rgb(frame.At(10, 19)), 0u);
        EXPECT_EQ(Rgb(frame.At(10, 24)), 0u);
        EXPECT_EQ(PresentScreen(), 0);
        if (round == 1) break;
        // A device that was not reset: rebuilt on the loss check, the graph reloaded from its image.
        ASSERT_NO_FATAL_FAILURE(RebuildOnTheLossCheck());
    }
}

TEST_F(D3D9DrawTest, RectanglesAreFlatAndOutlinesCoverTheirEdgeRowsAndColumns)
{
    ClearDrawTarget(nullptr);
    SetDrawTint(255, 128, 255);
    ASSERT_EQ(DrawRectangle(60, 40, 50, 30, PackScreenColor(255, 255, 255), 1), 0);  // corners reversed
    SetDrawTint(255, 255, 255);
    ASSERT_EQ(DrawRectangle(10, 10, 20, 20, PackScreenColor(0, 255, 0), 0), 0);
    const DrawTargetPicture frame = Shown();
    const uint32_t tinted = Rgb(frame.At(50, 30));
    EXPECT_NE(tinted, 0u);
    for (int y = 30; y < 40; ++y)
        for (int x = 50; x < 60; ++x) EXPECT_EQ(Rgb(frame.At(x, y)), tinted) << x << "," << y;
    EXPECT_EQ(Rgb(frame.At(60, 40)), 0u);
    EXPECT_EQ(Rgb(frame.At(49, 30)), 0u);
    const uint32_t green = Rgb(frame.At(10, 10));
    EXPECT_EQ(green & 0xFF00FFu, 0u);
    EXPECT_GE(green >> 8, 0xF8u);
    for (int i = 10; i < 20; ++i) {
        EXPECT_EQ(Rgb(frame.At(i, 10)), green) << i;
        EXPECT_EQ(Rgb(frame.At(i, 19)), green) << i;
        EXPECT_EQ(Rgb(frame.At(10, i)), green) << i;
        EXPECT_EQ(Rgb(frame.At(19, i)), green) << i;
    }
    EXPECT_EQ(Rgb(frame.At(15, 15)), 0u);
    EXPECT_EQ(Rgb(frame.At(20, 15)), 0u);
    EXPECT_EQ(Rgb(frame.At(15, 20)), 0u);
}

TEST_F(D3D9DrawTest, RotatedGraphsCoverThePixelsOfTheirCentring)
{
    struct Case {
        int size, first, last;  // covered columns and rows
    };
    // 3 x 3 at (100, 100) spans 98.5-101.5: pixels 99-101; 4 x 4 spans 97.5-101.5: pixels 98-101,
    // as on Direct3D 11.
    for (const Case& c : {Case{3, 99, 101}, Case{4, 98, 101}}) {
        const int graph = MakeGraph(c.size, c.size, [](int, int) { return 0xFFFFFFFFu; });
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawGraphRotated(100, 100, 1.0, 0.0, graph, 0, 0), 0);
        const DrawTargetPicture frame = Shown();
        EXPECT_EQ(Span(frame, 100, true), std::make_pair(c.first, c.last)) << c.size;
        EXPECT_EQ(Span(frame, 100, false), std::make_pair(c.first, c.last)) << c.size;
        DeleteGraphOrSoundHandle(graph, 0);
    }
}

TEST_F(D3D9DrawTest, UserVerticesDrawAsGivenAndAStripOfTwoDrawsNothing)
{
    ClearDrawTarget(nullptr);
    const uint32_t red = 0xFFFF0000u;
    VERTEX2D quad[4] = {
        {20, 20, 0, 1, red, 0, 0}, {30, 20, 0, 1, red, 0, 0}, {20, 30, 0, 1, red, 0, 0}, {30, 30, 0, 1, red, 0, 0}};
    EXPECT_EQ(DrawVertexList2D(quad, 2, D3DPT_TRIANGLESTRIP, -5, 0), 0);
    DrawTargetPicture frame = Shown();
    EXPECT_EQ(Span(frame, 25, true), std::make_pair(-1, -1));
    EXPECT_EQ(DrawVertexList2D(quad, 4, D3DPT_TRIANGLESTRIP, -5, 0), 0);
    frame = Shown();
    EXPECT_EQ(Rgb(frame.At(25, 25)), 0xFF0000u);
}

namespace {

// A transfer of a 4 x 4 image into a graph, made by a loading worker.
std::atomic<int> g_transferResult{-2};
std::atomic<int> g_transferDone{0};
int g_transferGraph = -1;
RASTER_IMAGE* g_transferImage = nullptr;

int TransferOnWorker(ASYNC_REQUEST*)
{
    const RECT rect{0, 0, 4, 4};
    g_transferResult =
        Graphics_Hardware_BltBmpOrBaseImageToGraph3(&rect, 0, 0, g_transferGraph, g_transferImage, nullptr, 0, 0, 0, 1);
    g_transferDone = 1;
    return 0;
}

}  // namespace

// A loading worker's transfer into a graph whose draw is still pending first has the pending
// vertices drawn on the main thread: that draw shows the old picture, a later one the new.
TEST_F(D3D9DrawTest, ALoadingWorkerTransferDrawsWhatIsPendingFirst)
{
    const int graph = MakeGraph(4, 4, [](int, int) { return 0xFFFF0000u; });
    ASSERT_NE(graph, -1);
    RASTER_IMAGE blue{};
    ASSERT_EQ(BaseImage_CreateARGB8(4, 4, &blue), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(blue.Pixels) + y * blue.Pitch)[x] = 0xFF0000FFu;
    ClearDrawTarget(nullptr);
    ASSERT_EQ(DrawGraphAt(10, 20, graph, 0), 0);
    ASSERT_GT(g_D3D9VertexBatch.Count, 0);  // pending

    g_transferGraph = graph;
    g_transferImage = &blue;
    g_transferResult = -2;
    g_transferDone = 0;
    ASSERT_TRUE(RunOnLoadingWorker(&TransferOnWorker, [] { return g_transferDone.load() == 1; }));
    EXPECT_EQ(g_transferResult.load(), 0);
    ASSERT_EQ(DrawGraphAt(30, 20, graph, 0), 0);
    const DrawTargetPicture frame = Shown();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(Rgb(frame.At(10 + x, 20 + y)), 0xFF0000u) << x << "," << y << ": drawn before the transfer";
            EXPECT_EQ(Rgb(frame.At(30 + x, 20 + y)), 0x0000FFu) << x << "," << y << ": drawn after it";
        }
    BaseImage_Release(&blue);
}

// A game's frame run twice from the same place: a graph from a 16 x 16 picture, text, a filter
// and a present. Every texture is made both times, in the same session and after a restart of
// the library, and the graph's pixels come out the same.
TEST_F(D3D9DrawTest, TheSameSequenceRunTwiceMakesEveryTextureBothTimes)
{
    std::vector<uint32_t> first;
    const auto sequence = [&](const char* when) {
        const long before = D3D9Test::CallCount("CreateTexture");
        const int graph = MakeGraph(16, 16, Pattern);
        ASSERT_NE(graph, -1) << when;
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawFormattedText(100, 100, 0xFFFFFF, "frame %d", 1), 0) << when;
        ASSERT_EQ(ApplyGraphFilter(graph, 5), 0) << when;
        ASSERT_EQ(DrawGraphAt(10, 20, graph, 0), 0) << when;
        const DrawTargetPicture frame = Shown();
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                pixels.push_back(Rgb(frame.At(10 + x, 20 + y)));
                EXPECT_EQ(pixels.back(), Rgb(~Pattern(x, y))) << x << "," << y << " " << when;
            }
        EXPECT_EQ(PresentScreen(), 0) << when;
        EXPECT_EQ(DeleteAnyHandle(graph), 0) << when;
        EXPECT_GT(D3D9Test::CallCount("CreateTexture"), before) << when;
        if (first.empty()) first = pixels;
        EXPECT_EQ(pixels, first) << when;
    };
    sequence("first run");
    sequence("second run");
    ASSERT_EQ(EndLibrary(), 0);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D9);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    sequence("after a restart");
    sequence("after a restart, again");
}

// An image record filled in by its caller whose level count says more than its size has (a value
// left over from an earlier use of the record, a file's header): the graph gets the full chain of
// its size, never a texture creation the device refuses.
TEST_F(D3D9DrawTest, AnImageClaimingMoreLevelsThanItsSizeHasMakesTheFullChain)
{
    // 16 x 16: 5 levels; the buffer holds every level the record claims (1 x 1 after the fifth).
    for (const int claimed : {0, 1, 5, 6, 9, 200}) {
        const int levels = std::max(claimed, 1);
        std::vector<uint32_t> texels(16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + static_cast<size_t>(std::max(levels - 4, 0)));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) texels[static_cast<size_t>(y * 16 + x)] = Pattern(x, y);
        RASTER_IMAGE image{};
        BaseImage_SetFormatARGB8(&image.Format);
        image.Width = image.Height = 16;
        image.Pitch = 16 * 4;
        image.Pixels = texels.data();
        image.MipCount = claimed;
        const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
        ASSERT_NE(graph, -1) << claimed << " levels claimed";
        const GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Original->MipLevels, std::clamp(claimed, 1, 5)) << claimed << " levels claimed";
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawGraphAt(10, 20, graph, 0), 0);
        const DrawTargetPicture frame = Shown();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(Rgb(frame.At(10 + x, 20 + y)), Rgb(Pattern(x, y))) << x << "," << y << ", " << claimed;
        EXPECT_EQ(DeleteAnyHandle(graph), 0);
    }
}

// A graph a filter rewrote (the whole of it, or the part a down-scale writes) is the same after
// the device is rebuilt and its graphs reloaded, whatever picture it was made from (an image, with
// an alpha image or not, a file, with an alpha file or not, encoded bytes, with alpha bytes or not,
// a part of a divided file): the filter's result, not the picture, and again after a second filter
// and a second rebuild.
TEST_F(D3D9DrawTest, AFilteredGraphDrawsTheSameAfterARestore)
{
    filter_test::ExpectFilteredGraphsComeBackFromARestore({false, true}, [] { RebuildOnTheLossCheck(); });
}

// A sub-graph cut from a graph filtered afterwards, made in a slot below or above its parent's,
// draws the same after a restore as before, and so does its parent.
TEST_F(D3D9DrawTest, ASubGraphOfAGraphFilteredAfterwardsDrawsTheSameAfterARestore)
{
    filter_test::ExpectGraphsSharingATextureComeBackFromARestore({false, true}, [] { RebuildOnTheLossCheck(); });
}

// The whole-image flag places a transfer in the graph's image record, not in the part of it a
// sub-graph shows: for a plain graph (staged through the pools) and for a drawable one (copied from
// a system-memory surface).
TEST_F(D3D9DrawTest, AWholeImageTransferThroughASubGraphLandsInTheImagesCoordinates)
{
    RASTER_IMAGE red{}, green{};
    ASSERT_EQ(BaseImage_CreateARGB8(8, 8, &red), 0);
    ASSERT_EQ(BaseImage_CreateARGB8(2, 2, &green), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(red.Pixels) + y * red.Pitch)[x] = 0xFFFF0000u;
            if (x < 2 && y < 2)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(green.Pixels) + y * green.Pitch)[x] = 0xFF00FF00u;
        }
    const RECT all{0, 0, 2, 2}, redAll{0, 0, 8, 8};
    for (bool drawable : {false, true}) {
        for (int whole : {0, 1}) {
            SCOPED_TRACE(testing::Message() << (drawable ? "drawable" : "plain") << " graph, flag " << whole);
            GRAPH_CREATE_SETTINGS settings;
            Graphics_GetCurrentGraphCreateSettings(&settings);
            if (drawable) Graphics_InitDrawableGraphSettings(&settings, 32, 0);
            const int parent = CreateBlankGraph(&settings, 8, 8, 0, 0, nullptr);
            ASSERT_NE(parent, -1);
            ASSERT_EQ(Graphics_GetGraphRecord(parent, 0)->Original->Format.DrawValid != 0, drawable);
            ASSERT_EQ(BltBmpOrBaseImageToGraph3(&redAll, 0, 0, parent, &red, nullptr, 0, 0, 0, nullptr), 0);
            const int sub = CreateSubGraph(4, 4, 4, 4, parent);
            ASSERT_NE(sub, -1);
            ASSERT_EQ(BltBmpOrBaseImageToGraph3(&all, 1, 1, sub, &green, nullptr, 0, 0, whole, nullptr), 0);
            ClearDrawTarget(nullptr);
            ASSERT_EQ(DrawGraphAt(100, 100, parent, 0), 0);
            const DrawTargetPicture frame = Shown();
            // Through the sub-graph (5, 5) of the image; as the whole image (1, 1).
            EXPECT_EQ(Rgb(frame.At(105, 105)), whole != 0 ? 0xFF0000u : 0x00FF00u);
            EXPECT_EQ(Rgb(frame.At(101, 101)), whole != 0 ? 0x00FF00u : 0xFF0000u);
            EXPECT_EQ(Rgb(frame.At(102, 102)), whole != 0 ? 0x00FF00u : 0xFF0000u);
            EXPECT_EQ(Rgb(frame.At(103, 103)), 0xFF0000u);
            EXPECT_EQ(DeleteGraphOrSoundHandle(sub, 0), 0);
            EXPECT_EQ(DeleteGraphOrSoundHandle(parent, 0), 0);
        }
    }
    BaseImage_Release(&green);
    BaseImage_Release(&red);
}

// The start-up makes the maximum-brightness volume (programmable shaders) and times reads of the
// back buffer before anything is drawn; a rebuilt device does both again, and the screen reads
// back the picture either way.
TEST_F(D3D9DrawTest, TheStartUpAndARebuildMakeTheBrightnessVolume)
{
    const int graph = MakeGraph(4, 4, Pattern);
    ASSERT_NE(graph, -1);
    ASSERT_EQ(g_GraphicsSettings.ProgrammableShaders, 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_NE(g_D3D9RgbToMaxBrightnessVolume, nullptr);
        EXPECT_EQ(Graphics_D3D9_RgbToMaxBrightnessVolume_Get(), g_D3D9RgbToMaxBrightnessVolume);
        ClearDrawTarget(nullptr);
        ASSERT_EQ(DrawGraphAt(30, 40, graph, 0), 0);
        const DrawTargetPicture frame = Shown();
        ASSERT_GE(frame.width, 640);
        EXPECT_EQ(Rgb(frame.At(31, 42)), Rgb(Pattern(1, 2)));
        EXPECT_EQ(Rgb(frame.At(29, 40)), 0u);
        EXPECT_EQ(PresentScreen(), 0);
        if (round == 1) break;
        ASSERT_NO_FATAL_FAILURE(RebuildOnTheLossCheck());
    }
}
