// Drawing through the public functions on Direct3D 11 in a real 640 x 480 window: graphs made from
// images drawn at a point, stretched, mirrored, rotated and on free quads, rectangles with tint,
// outlines, user vertices, and what the window shows afterwards, read back exactly.

#include <cmath>
#include <vector>

#include "../spine/SpineTest.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11Target.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"

using namespace ViRez;

namespace {

class D3D11DrawTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        SetVSyncWait(0);
        ASSERT_EQ(InitLibrary(), 0);
        ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    }

    // A graph of w x h pixels, pixel (x, y) = colour(x, y) as 0xAARRGGBB.
    template <class Colour> static int MakeGraph(int w, int h, Colour colour)
    {
        RASTER_IMAGE image{};
        EXPECT_EQ(BaseImage_CreateARGB8(w, h, &image), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] = colour(x, y);
        const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
        BaseImage_Release(&image);
        return graph;
    }

    static int SolidGraph(int w, int h, uint32_t argb)
    {
        return MakeGraph(w, h, [argb](int, int) { return argb; });
    }

    struct Picture {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;  // 0xRRGGBB
        uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    };
    // The back screen read through the back end's lock (staging copy at the mapped pitch).
    static Picture Shown()
    {
        Picture p;
        RASTER_IMAGE image{};
        const RECT all{0, 0, 640, 480};
        EXPECT_EQ(Graphics_LockDrawTargetRect(&all, &image, SCREEN_BACK, 0, 1, 0), 0);
        if (image.Pixels == nullptr) return p;
        p.width = image.Width;
        p.height = image.Height;
        for (int y = 0; y < image.Height; ++y)
            for (int x = 0; x < image.Width; ++x) {
                int r, g, b, a;
                BaseImage_UnpackColor(&image.Format,
                                      reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(image.Pixels) +
                                                                        static_cast<size_t>(y) * image.Pitch)[x],
                                      &r, &g, &b, &a);
                p.pixels.push_back(static_cast<uint32_t>(r << 16 | g << 8 | b));
            }
        Graphics_UnlockDrawTarget();
        return p;
    }

    static uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFFu; }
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

