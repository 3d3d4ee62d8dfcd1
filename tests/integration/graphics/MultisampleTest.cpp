// Multisampling through the public functions on both hardware back ends in a real window: a
// screen multisample count taken by the device and written back into the settings, rotated graphs
// whose edges show coverage between the two colours only with samples, a multisampled draw-valid
// graph drawn into, drawn to the screen and read back resolved, and a filter into a multisampled
// destination giving what it gives into a plain one.

#include "../spine/SpineTest.h"
#include "DrawTargetPicture.h"
#include "FilterTestSupport.h"
#include "PlatformD3D11Test.h"
#include "PlatformD3D9Test.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"

using namespace ViRez;

namespace {

// The back end is the value parameter of the suite. Start turns it into a module switch, because
// the library picks its own back end and is not told which one to take.
enum class Api { D3D11, D3D9 };

// The base brings the gtest fixture, and WithParamInterface adds GetParam to it. The helpers are
// static because they depend on the running library and not on the fixture, so Start has to come
// before them.
class MultisampleTest : public filter_test::FilterTestBase, public ::testing::WithParamInterface<Api> {
protected:
    // The switches are global to the process. If a D3D9 run left "d3d11.dll" disabled, a D3D11
    // test after it would start on the wrong back end.
    void TearDown() override
    {
        filter_test::FilterTestBase::TearDown();
        D3D11Test::Reset();
        D3D9Test::Reset();
        PlatformTest::ResetModuleSwitches();
    }

    // Starts the library on the parameter's back end with a screen multisample count.
    void Start(int count)
    {
        D3D11Test::Reset();
        D3D9Test::Reset();
        // With D3D11 out of reach the library falls back to D3D9. The check of g_GraphicsApi below
        // confirms it, so a test cannot pass on the other back end unnoticed.
        if (GetParam() == Api::D3D9) PlatformTest::SetModuleDisabled("d3d11.dll", true);
        // The request has to be in the settings before InitLibrary, which creates the device from
        // it and replaces it with the count it really took.
        g_GraphicsSettings.MultiSampleCount = count;
        g_GraphicsSettings.MultiSampleQuality = 0;
        SetVSyncWait(0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, GetParam() == Api::D3D9 ? GRAPHICS_API_D3D9 : GRAPHICS_API_D3D11);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    }

    // Gives the handle of a square, opaque white graph. White on a black target makes the red
    // channel alone a measure of edge coverage.
    static int WhiteGraph(int size)
    {
        RASTER_IMAGE image{};
        EXPECT_EQ(BaseImage_CreateARGB8(size, size, &image), 0);
        // Rows are reached through Pitch, which counts bytes and may be larger than size * 4, so
        // one fill over the whole block could miss pixels.
        for (int y = 0; y < size; ++y)
            std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch), size,
                        0xFFFFFFFFu);
        const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
        BaseImage_Release(&image);
        return graph;
    }

    // A draw-valid 32-bit graph, multisampled with `count` samples (0: none).
    static int TargetGraph(int w, int h, int count)
    {
        GRAPH_CREATE_SETTINGS settings;
        // The structure starts uninitialised, so this call has to come before the sample fields
        // are set.
        Graphics_InitDrawableGraphSettings(&settings, 32, 0);
        settings.MultiSampleCount = count;
        settings.MultiSampleQuality = 0;
        return CreateBlankGraph(&settings, w, h, 0, 0, nullptr);
    }

    // Pixels of the rectangle whose red is strictly between black and white.
    static int Intermediate(const DrawTargetPicture& p, int x0, int y0, int x1, int y1)
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                // Shift 16 picks red out of 0xRRGGBB. With four samples, a pixel that white covers
                // in one of them resolves to about 255 / 4 = 64 and is counted, while 0 and 255
                // are not. The right and bottom bounds are exclusive.
                const int red = p.Channel(x, y, 16);
                count += red != 0 && red != 255 ? 1 : 0;
            }
        return count;
    }

    // Copies a graph's pixels into the same 0xRRGGBB form as the screen read-back, so the two can
    // be compared. Alpha is dropped. If the lock yields no pixels, the result is an empty picture.
    static DrawTargetPicture ReadGraph(int graph, int w, int h)
    {
        DrawTargetPicture p;
        RASTER_IMAGE image{};
        const RECT all{0, 0, w, h};
        // EXPECT is used because the ASSERT macros need a function that returns void.
        EXPECT_EQ(Graphics_LockDrawTargetRect(&all, &image, graph, 0, 1, 0), 0);
        if (image.Pixels == nullptr) return p;
        p.width = image.Width;
        p.height = image.Height;
        for (int y = 0; y < image.Height; ++y)
            for (int x = 0; x < image.Width; ++x) {
                const uint32_t raw = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(image.Pixels) +
                                                                       static_cast<size_t>(y) * image.Pitch)[x];
                int r, g, b, a;
                // Unpacking through the image's own format keeps the result independent of the
                // channel order, which may differ between the back ends.
                BaseImage_UnpackColor(&image.Format, raw, &r, &g, &b, &a);
                p.pixels.push_back(static_cast<uint32_t>(r << 16 | g << 8 | b));
            }
        Graphics_UnlockDrawTarget();
        return p;
    }
};

TEST_P(MultisampleTest, AScreenOfFourSamplesIsTakenAndShowsCoverageAlongRotatedEdges)
{
    for (int count : {0, 4}) {
        Start(count);
        // The device took the count and wrote it back (0 stays 0).
        EXPECT_EQ(g_GraphicsSettings.MultiSampleCount, count);
        const int graph = WhiteGraph(64);
        ASSERT_NE(graph, -1);
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        // The 64 pixel square turned by 0.4 radians reaches 32 * (cos 0.4 + sin 0.4), about 42
        // pixels, from (320, 240). It therefore lies inside the counted area of 260-380 by
        // 180-300, and (250, 170) stays background.
        ASSERT_EQ(DrawGraphRotated(320, 240, 1.0, 0.4, graph, 0, 0), 0);
        const DrawTargetPicture shown = DrawTargetPicture::ReadBackScreen();
        ASSERT_GE(shown.width, 640);
        EXPECT_EQ(shown.Channel(320, 240, 16), 255);
        EXPECT_EQ(shown.Channel(250, 170, 16), 0);
        // Without samples a pixel is either inside the square or outside it, so no grey can
        // appear.
        if (count == 0) EXPECT_EQ(Intermediate(shown, 260, 180, 380, 300), 0);
        else EXPECT_GE(Intermediate(shown, 260, 180, 380, 300), 60) << "anti-aliased edges";
        EXPECT_EQ(PresentScreen(), 0);
        // The count is fixed when the device is made, so the library is ended before the next pass
        // starts it with the other one.
        ASSERT_EQ(EndLibrary(), 0);
    }
}

TEST_P(MultisampleTest, CountsAboveWhatTheDeviceOffersAreLoweredToOneItOffers)
{
    Start(64);
    const int taken = g_GraphicsSettings.MultiSampleCount;
    // More than 1 shows that the request was lowered and not simply switched off.
    EXPECT_GT(taken, 1);
    EXPECT_LT(taken, 64);
    // The lowered count is one the device really draws with.
    const int graph = WhiteGraph(64);
    ASSERT_EQ(ClearDrawTarget(nullptr), 0);
    ASSERT_EQ(DrawGraphRotated(320, 240, 1.0, 0.4, graph, 0, 0), 0);
    EXPECT_GE(Intermediate(DrawTargetPicture::ReadBackScreen(), 260, 180, 380, 300), 60);
    // A graph asking for more than the device offers is lowered too, and drawn into.
    const int target = TargetGraph(64, 64, 64);
    ASSERT_NE(target, -1);
    ASSERT_EQ(SelectDrawTarget(target), 0);
    ASSERT_EQ(ClearDrawTarget(nullptr), 0);
    // At scale 0.6 the square's half side is 19.2 and its reach about 25 pixels, so it fits into
    // the 64 pixel target around (32, 32).
    ASSERT_EQ(DrawGraphRotated(32, 32, 0.6, 0.4, graph, 0, 0), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    EXPECT_GE(Intermediate(ReadGraph(target, 64, 64), 0, 0, 64, 64), 20);
    ASSERT_EQ(EndLibrary(), 0);
}

TEST_P(MultisampleTest, AFourSampleGraphDrawnIntoShowsItsAntialiasedEdgeOnTheScreenAndReadsBackResolved)
{
    // The screen itself has no samples, so grey pixels on it can come only from the graph's own
    // edges.
    Start(0);
    const int graph = WhiteGraph(64);
    for (int count : {0, 4}) {
        const int target = TargetGraph(128, 128, count);
        ASSERT_NE(target, -1);
        EXPECT_EQ(Graphics_IsMultiSampleGraph(target), count != 0 ? 1 : 0);
        ASSERT_EQ(SelectDrawTarget(target), 0);
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        ASSERT_EQ(DrawGraphRotated(64, 64, 1.0, 0.4, graph, 0, 0), 0);
        // The graph has to stop being the draw target before it is drawn from, since a surface
        // cannot be render target and source at once.
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        ASSERT_EQ(ClearDrawTarget(nullptr), 0);
        // Drawn unscaled, graph pixel (x, y) lands on screen pixel (100 + x, 100 + y), which the
        // comparison below relies on.
        ASSERT_EQ(DrawGraphAt(100, 100, target, 0), 0);
        const DrawTargetPicture shown = DrawTargetPicture::ReadBackScreen();
        const DrawTargetPicture read = ReadGraph(target, 128, 128);
        ASSERT_EQ(read.width, 128);
        if (count == 0) {
            EXPECT_EQ(Intermediate(shown, 100, 100, 228, 228), 0);
            EXPECT_EQ(Intermediate(read, 0, 0, 128, 128), 0);
        } else {
            EXPECT_GE(Intermediate(shown, 100, 100, 228, 228), 60);
            EXPECT_GE(Intermediate(read, 0, 0, 128, 128), 60);
        }
        // The graph's read-back is what it shows on the screen.
        int differing = 0;
        // Counts channels, not pixels, so one bad pixel can add up to 3. A difference of 1 is
        // tolerated as rounding.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                for (int shift : {0, 8, 16})
                    differing +=
                        std::abs(read.Channel(x, y, shift) - shown.Channel(100 + x, 100 + y, shift)) > 1 ? 1 : 0;
        EXPECT_EQ(differing, 0) << count;
    }
    ASSERT_EQ(EndLibrary(), 0);
}

TEST_P(MultisampleTest, AFilterIntoAMultisampledDestinationGivesWhatItGivesIntoAPlainOne)
{
    Start(4);
    const int w = 48, h = 40;
    const int source = MakeGraph(w, h, Random(w, h, 7));
    // The two destinations differ in their sample count alone, so a difference in the results can
    // come from nothing else.
    const int plain = TargetGraph(w, h, 0);
    const int multisampled = TargetGraph(w, h, 4);
    ASSERT_EQ(Graphics_IsMultiSampleGraph(multisampled), 1);
    for (const filter_test::Case& c : {filter_test::Case{"Invert", 0, GRAPH_FILTER_INVERT, {}, 0},
                                       filter_test::Case{"Mono", 0, GRAPH_FILTER_MONO, {40, -60}, 0}}) {
        ASSERT_EQ(Run(c, source, -1, plain, 0, 0, w, h, 0, 0, -1), 0) << c.name;
        ASSERT_EQ(Run(c, source, -1, multisampled, 0, 0, w, h, 0, 0, -1), 0) << c.name;
        const DrawTargetPicture a = ReadGraph(plain, w, h), b = ReadGraph(multisampled, w, h);
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        // Equality is exact here, unlike the edge tests. The filter covers the whole rectangle, so
        // the four samples of a pixel are equal, and averaging 120 four times gives 120 again.
        EXPECT_EQ(a.pixels, b.pixels) << c.name;
    }
    ASSERT_EQ(EndLibrary(), 0);
}

INSTANTIATE_TEST_SUITE_P(Api, MultisampleTest, ::testing::Values(Api::D3D11, Api::D3D9),
                         [](const ::testing::TestParamInfo<Api>& info) {
                             // Without this function gtest would name the runs by index, 0 and 1,
                             // which would hide the back end in a failure report.
                             return info.param == Api::D3D11 ? "D3D11" : "D3D9";
                         });

}  // namespace
