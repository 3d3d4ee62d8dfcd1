// Rectangles placed so that they hang over a graph's top-left corner, on each back end in a real
// window: a picture transferred to a point left of and above a sub-graph, and a rectangle of the
// screen copied there, write the part that lands in the sub-graph; its neighbours in the shared
// image keep their pixels, and a rectangle that lands nowhere, however far out, writes nothing.

#include <climits>
#include <cstdint>

#include "BackEndTestSupport.h"
#include "DrawTargetPicture.h"
#include "graphics/VqGraphicsDraw.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"

using namespace ViRez;

namespace {

using TopLeftOverhangTest = BackEndTest;

// Colours of full or no channels, the same on a 16-bit screen: red always full, so that none is the
// sheet's fill colour, green and blue by the parity of x and y.
uint32_t Colour(int x, int y) { return 0xFF0000u | (x % 2 != 0 ? 0xFF00u : 0u) | (y % 2 != 0 ? 0xFFu : 0u); }
constexpr uint32_t kFill = 0x00FFFFu;

// An image of width x height whose pixel (x, y) is colour(x, y).
template <class F> RASTER_IMAGE Image(int width, int height, F colour)
{
    RASTER_IMAGE image{};
    EXPECT_EQ(BaseImage_CreateXRGB8(width, height, &image), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            BaseImage_WritePixel(&image, x, y, (c >> 16) & 255, (c >> 8) & 255, c & 255, 255);
        }
    return image;
}

// A 16 x 16 sheet of the screen's colour bits filled with kFill and its 8 x 8 sub-graph at
// (4, 4) (returned).
int SheetAndPart(int* sheet)
{
    GRAPH_CREATE_SETTINGS plain;
    Graphics_InitGraphCreateSettings(&plain, 0, 0, 0);
    *sheet = CreateBlankGraph(&plain, 16, 16, 0, 0, nullptr);
    RASTER_IMAGE fill = Image(16, 16, [](int, int) { return kFill; });
    const RECT whole{0, 0, 16, 16};
    EXPECT_EQ(BltBmpOrBaseImageToGraph3(&whole, 0, 0, *sheet, &fill, nullptr, 0, 0, 0, nullptr), 0);
    BaseImage_Release(&fill);
    return CreateSubGraph(4, 4, 8, 8, *sheet);
}

// The sheet drawn at (x, y) of the white screen shows kFill but where (sheet x, sheet y) maps to
// a pixel of the picture: `landed` gives that pixel's colour, or -1 for the fill.
template <class F> void ExpectSheet(int sheet, int x, int y, F landed)
{
    ASSERT_EQ(DrawGraphAt(x, y, sheet, 0), 0);
    const DrawTargetPicture p = DrawTargetPicture::ReadBackScreen();
    for (int sy = 0; sy < 16; ++sy)
        for (int sx = 0; sx < 16; ++sx) {
            const int64_t want = landed(sx, sy);
            EXPECT_EQ(p.At(x + sx, y + sy), want < 0 ? kFill : static_cast<uint32_t>(want)) << sx << "," << sy;
        }
}

TEST_P(TopLeftOverhangTest, APictureAndACopyHangingOverTheTopLeftWriteWhatLandsInTheGraph)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // A 4 x 4 picture at (-1, -2) of the sub-graph: its columns 1-3 and rows 2-3 land at the
    // sub-graph's (0, 0), the sheet's (4, 4).
    int sheet = -1;
    const int part = SheetAndPart(&sheet);
    ASSERT_GT(part, 0);
    RASTER_IMAGE picture = Image(4, 4, Colour);
    const RECT all{0, 0, 4, 4};
    EXPECT_EQ(BltBmpOrBaseImageToGraph3(&all, -1, -2, part, &picture, nullptr, 0, 0, 0, nullptr), 0);
    for (const auto& at : {std::pair{-4, 0}, std::pair{0, -4}, std::pair{INT_MIN, INT_MIN}})
        BltBmpOrBaseImageToGraph3(&all, at.first, at.second, part, &picture, nullptr, 0, 0, 0, nullptr);
    BaseImage_Release(&picture);
    ExpectSheet(sheet, 100, 100, [](int sx, int sy) -> int64_t {
        return sx >= 4 && sx < 7 && sy >= 4 && sy < 6 ? Colour(sx - 4 + 1, sy - 4 + 2) : int64_t{-1};
    });

    // The same 4 x 2 pixels of the screen copied to (-1, -1) of another sub-graph: the screen's
    // (301 .. 303, 201) land at the sheet's (4 .. 6, 4).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t c = Colour(x, y);
            ASSERT_EQ(DrawRectangle(300 + x, 200 + y, 301 + x, 201 + y,
                                    PackScreenColor((c >> 16) & 255, (c >> 8) & 255, c & 255), 1),
                      0);
        }
    int copySheet = -1;
    const int copyPart = SheetAndPart(&copySheet);
    ASSERT_GT(copyPart, 0);
    EXPECT_EQ(Graphics_CopyTargetRectToGraph(SCREEN_BACK, 0, 300, 200, 304, 202, -1, -1, copyPart), 0);
    for (const auto& at : {std::pair{-4, 0}, std::pair{0, -2}, std::pair{INT_MIN, 0}})
        EXPECT_EQ(Graphics_CopyTargetRectToGraph(SCREEN_BACK, 0, 300, 200, 304, 202, at.first, at.second, copyPart), 0);
    ExpectSheet(copySheet, 400, 100, [](int sx, int sy) -> int64_t {
        return sx >= 4 && sx < 7 && sy == 4 ? Colour(sx - 4 + 1, 1) : int64_t{-1};
    });
}

VQ_INSTANTIATE_BACK_END_TESTS(TopLeftOverhangTest);

}  // namespace
