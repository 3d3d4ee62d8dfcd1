// A draw-valid graph wider than the device's largest texture, on each device back end in a real
// window: it is laid out in texture pieces like any graph, drawn whole as a texture, selected as
// the draw target (draws reach its first piece, where the device draws), read piece by piece and
// deleted. A lock of a rectangle past the piece it reads is refused, not read past its copy.

#include <cstdint>
#include <string>

#include "BackEndTestSupport.h"
#include "DrawTargetPicture.h"
#include "graphics/VqGraphicsDraw.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/filter/VqGraphFilter.h"
#include "graphics/image/VqBaseImage.h"

using namespace ViRez;

namespace {

constexpr uint32_t kGreen = 0x00FF00u, kBlue = 0x0000FFu, kRed = 0xFF0000u, kWhite = 0xFFFFFFu;

class WideDrawTargetTest : public BackEndTest {
protected:
    static int LiveGraphs() { return g_HandleTypeManagers[HANDLE_TYPE_GRAPH].LiveCount; }

    // A 32-bit draw-valid graph of the device's largest texture side + 100 by 64, green all over
    // (its every piece written); -1 when it cannot be made. The picture goes in two strips: on
    // Direct3D 9 a transfer into a draw target passes through one system-memory surface of its
    // size, which can be no wider than a texture.
    static int MakeWideGreenGraph()
    {
        const int m = g_GraphicsSettings.MaxTextureSize, height = 64;
        GRAPH_CREATE_SETTINGS drawable;
        Graphics_InitDrawableGraphSettings(&drawable, 32, 0);
        const int graph = CreateBlankGraph(&drawable, m + 100, height, 0, 0, nullptr);
        if (graph < 0) return -1;
        RASTER_IMAGE green{};
        EXPECT_EQ(BaseImage_CreateXRGB8(m, height, &green), 0);
        BaseImage_FillColor(&green, 0, 255, 0, 255);
        const RECT strip{0, 0, m, height};
        EXPECT_EQ(BltBmpOrBaseImageToGraph3(&strip, 0, 0, graph, &green, nullptr, 0, 0, 0, nullptr), 0);
        EXPECT_EQ(BltBmpOrBaseImageToGraph3(&strip, 100, 0, graph, &green, nullptr, 0, 0, 0, nullptr), 0);
        BaseImage_Release(&green);
        return graph;
    }

    static uint32_t Pixel(RASTER_IMAGE* image, int x, int y)
    {
        int r = 0, g = 0, b = 0, a = 0;
        BaseImage_ReadPixel(image, x, y, &r, &g, &b, &a);
        return static_cast<uint32_t>(r << 16 | g << 8 | b);
    }
};

TEST_P(WideDrawTargetTest, IsMadeDrawnIntoDrawnWholeReadAndDeleted)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int m = g_GraphicsSettings.MaxTextureSize;
    ASSERT_GT(m, 300);
    const int live = LiveGraphs();
    const int graph = MakeWideGreenGraph();
    ASSERT_GT(graph, 0);
    const GRAPH_ORIGINAL* original = Graphics_GetGraphRecord(graph, 0)->Original;
    ASSERT_GT(original->PieceCount, 1);
    EXPECT_EQ(original->Pieces[0].TextureWidth, m);
    EXPECT_EQ(original->Pieces[1].X, m);

    // A bar across the border of the first piece and a block at the left: the device draws into
    // the first piece, so the bar stops at its edge and the pieces after it keep their green.
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    int w = 0, h = 0;
    ASSERT_EQ(GetDrawTargetSize(GetDrawTarget(), &w, &h), 0);
    EXPECT_EQ(w, m + 100);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(DrawRectangle(m - 50, 10, m + 50, 20, PackScreenColor(0, 0, 255), 1), 0);
    EXPECT_EQ(DrawRectangle(0, 30, 10, 40, PackScreenColor(255, 0, 0), 1), 0);

    // Drawn whole on the white back screen, its columns from m - 300 on at x 0 and its left end
    // below them.
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(DrawGraphAt(-(m - 300), 100, graph, 0), 0);
    ASSERT_EQ(DrawGraphAt(0, 200, graph, 0), 0);
    const DrawTargetPicture p = DrawTargetPicture::ReadBackScreen();
    for (int x = 0; x < 640; ++x) {
        const int column = x + m - 300;
        const uint32_t want = column >= m + 100 ? kWhite : column >= m - 50 && column < m ? kBlue : kGreen;
        EXPECT_EQ(p.At(x, 115), want) << "column " << column;
        EXPECT_EQ(p.At(x, 105), column >= m + 100 ? kWhite : kGreen) << "column " << column;
    }
    EXPECT_EQ(p.At(5, 235), kRed);
    EXPECT_EQ(p.At(15, 235), kGreen);

    // Read: the whole graph with every piece in its place, and a rectangle of the first piece
    // copied out of the draw target.
    RASTER_IMAGE image{};
    ASSERT_EQ(Graphics_Filter_ReadGraph(graph, &image, nullptr), 0);
    EXPECT_EQ(image.Width, m + 100);
    EXPECT_EQ(Pixel(&image, 5, 35), kRed);
    EXPECT_EQ(Pixel(&image, m - 50, 15), kBlue);
    EXPECT_EQ(Pixel(&image, m - 1, 15), kBlue);
    EXPECT_EQ(Pixel(&image, m, 15), kGreen);
    EXPECT_EQ(Pixel(&image, m + 99, 63), kGreen);
    BaseImage_Release(&image);
    GRAPH_CREATE_SETTINGS plain;
    Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
    const int copy = CreateBlankGraph(&plain, 20, 10, 0, 0, nullptr);
    ASSERT_GT(copy, 0);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    ASSERT_EQ(CaptureDrawTargetToGraph(m - 60, 10, m - 40, 20, copy), 0);
    ASSERT_EQ(Graphics_Filter_ReadGraph(copy, &image, nullptr), 0);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(Pixel(&image, x, 5), x < 10 ? kGreen : kBlue) << x;
    BaseImage_Release(&image);

    // A filter would gather the graph into one work texture, a square of 2^15 a side, which no
    // image may be: refused, and the graph keeps its picture.
    EXPECT_EQ(ApplyGraphFilter(graph, GRAPH_FILTER_INVERT), -1);
    ASSERT_EQ(Graphics_Filter_ReadGraph(graph, &image, nullptr), 0);
    EXPECT_EQ(Pixel(&image, m - 1, 15), kBlue);
    EXPECT_EQ(Pixel(&image, m + 50, 15), kGreen);
    BaseImage_Release(&image);

    // Deleted while it is the draw target: the front screen is drawn to again.
    EXPECT_EQ(DeleteGraphOrSoundHandle(graph, 0), 0);
    EXPECT_EQ(GetDrawTarget(), SCREEN_FRONT);
    EXPECT_EQ(DeleteGraphOrSoundHandle(copy, 0), 0);
    EXPECT_EQ(LiveGraphs(), live);
}

// The device reads a draw target one texture piece at a time: a rectangle of the graph that lies
// in the piece is read, one that reaches past it is refused (its rows would run past the piece's
// copy), and so is a copy of such a rectangle into a graph that cannot be drawn to.
TEST_P(WideDrawTargetTest, ALockPastThePieceItReadsIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const int m = g_GraphicsSettings.MaxTextureSize;
    const int graph = MakeWideGreenGraph();
    ASSERT_GT(graph, 0);
    ASSERT_EQ(SelectDrawTarget(graph), 0);
    EXPECT_EQ(DrawRectangle(m - 10, 0, m + 10, 64, PackScreenColor(0, 0, 255), 1), 0);

    RASTER_IMAGE locked{};
    const RECT inside{m - 20, 0, m, 64};
    ASSERT_EQ(Graphics_LockDrawTargetRect(&inside, &locked, graph, 0, 1, 0), 0);
    EXPECT_EQ(locked.Width, 20);
    EXPECT_EQ(Pixel(&locked, 0, 63), kGreen);
    EXPECT_EQ(Pixel(&locked, 19, 63), kBlue);
    EXPECT_EQ(Graphics_UnlockDrawTarget(), 0);
    for (const RECT& across : {RECT{m - 10, 0, m + 10, 64}, RECT{m - 1, 63, m + 100, 64}, RECT{0, 0, m + 100, 64}}) {
        locked = RASTER_IMAGE{};
        EXPECT_EQ(Graphics_LockDrawTargetRect(&across, &locked, graph, 0, 1, 0), -1)
            << across.left << "-" << across.right;
        EXPECT_EQ(locked.Pixels, nullptr);
        Graphics_UnlockDrawTarget();
    }

    GRAPH_CREATE_SETTINGS plain;
    Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
    const int copy = CreateBlankGraph(&plain, 20, 64, 0, 0, nullptr);
    ASSERT_GT(copy, 0);
    RASTER_IMAGE white{};
    ASSERT_EQ(BaseImage_CreateXRGB8(20, 64, &white), 0);
    BaseImage_FillColor(&white, 255, 255, 255, 255);
    const RECT whole{0, 0, 20, 64};
    ASSERT_EQ(BltBmpOrBaseImageToGraph3(&whole, 0, 0, copy, &white, nullptr, 0, 0, 0, nullptr), 0);
    BaseImage_Release(&white);
    EXPECT_EQ(CaptureDrawTargetToGraph(m - 10, 0, m + 10, 64, copy), -1);
    RASTER_IMAGE image{};
    ASSERT_EQ(Graphics_Filter_ReadGraph(copy, &image, nullptr), 0);
    EXPECT_EQ(Pixel(&image, 0, 0), kWhite);
    EXPECT_EQ(Pixel(&image, 19, 63), kWhite);
    BaseImage_Release(&image);
    EXPECT_EQ(DeleteGraphOrSoundHandle(copy, 0), 0);
    EXPECT_EQ(DeleteGraphOrSoundHandle(graph, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(DeviceBackEnds, WideDrawTargetTest, ::testing::Values(GRAPHICS_API_D3D9, GRAPHICS_API_D3D11),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == GRAPHICS_API_D3D9 ? std::string("Direct3D9")
                                                                    : std::string("Direct3D11");
                         });

}  // namespace
