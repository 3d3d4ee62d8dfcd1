// Counts and sizes of 0 (and below) through the public functions, on each back end in a real
// window: empty vertex lists go the whole way and draw nothing, graphs of no pixels fail on a
// device (as a sub-graph of no width does) and are graphs that draw nothing in the software
// renderer, empty shader code is refused (on a device with the device's failure line), and the
// picture stays as it was; an outline of no width is a bar at its edge on every renderer.

#include <algorithm>
#include <cstdint>
#include <string>

#include "BackEndTestSupport.h"
#include "DrawTargetPicture.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsShader.h"

using namespace ViRez;

namespace {

class EmptySizesTest : public BackEndTest {
protected:
    static int LiveGraphs() { return g_HandleTypeManagers[HANDLE_TYPE_GRAPH].LiveCount; }
    // The pixels of the back screen that are not white.
    static int Marked()
    {
        const DrawTargetPicture p = DrawTargetPicture::ReadBackScreen();
        int marked = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) marked += (p.At(x, y) & 0xFFFFFFu) != 0xFFFFFFu ? 1 : 0;
        return marked;
    }
};

TEST_P(EmptySizesTest, EmptyListsAndGraphsOfNoPixelsDrawNothingAndBreakNothing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const bool device = GetParam() != GRAPHICS_API_NONE;
    const uint32_t red = 0xFFFF0000u;
    const VERTEX2D triangle[3] = {
        {100, 100, 0, 1, red, 0, 0}, {140, 100, 0, 1, red, 0, 0}, {100, 140, 0, 1, red, 0, 0}};
    // Vertex lists too short for a primitive, with or without an array, are drawn as lists and
    // draw nothing; a negative count and a primitive type the device does not know are refused.
    EXPECT_EQ(DrawVertexList2D(triangle, 0, 4, -5, 0), 0);
    EXPECT_EQ(DrawVertexList2D(nullptr, 0, 5, -5, 0), 0);
    EXPECT_EQ(DrawVertexList2D(triangle, 2, 5, -5, 0), 0);
    EXPECT_EQ(DrawVertexList2D(triangle, 2, 4, -5, 0), 0);
    EXPECT_EQ(DrawVertexList2D(triangle, -3, 4, -5, 0), -1);
    EXPECT_EQ(DrawVertexList2D(triangle, 3, 7, -5, 0), device ? -1 : 0) << "the software path draws no list";
    EXPECT_EQ(DrawVertexList2D(triangle, 3, 0, -5, 0), device ? -1 : 0);

    // Blank graphs of no pixels fail (no draw record, no texture or no software image); a
    // negative size is refused before anything is made.
    const int live = LiveGraphs();
    GRAPH_CREATE_SETTINGS drawable, plain;
    Graphics_InitDrawableGraphSettings(&drawable, 32, 0);
    Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
    for (const auto& size : {std::pair{0, 16}, std::pair{16, 0}, std::pair{0, 0}, std::pair{-1, 16}}) {
        EXPECT_EQ(CreateBlankGraph(&drawable, size.first, size.second, 0, 0, nullptr), -1) << size.first;
        EXPECT_EQ(CreateBlankGraph(&plain, size.first, size.second, 0, 0, nullptr), -1) << size.first;
    }
    EXPECT_EQ(LiveGraphs(), live);

    // A sub-graph of no width: -1 on a device; in the software renderer a graph that draws nothing.
    const int parent = CreateBlankGraph(&drawable, 16, 16, 0, 0, nullptr);
    ASSERT_GT(parent, 0);
    ASSERT_EQ(SelectDrawTarget(parent), 0);
    ASSERT_EQ(DrawRectangle(0, 0, 16, 16, PackScreenColor(0, 0, 255), 1), 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    for (const auto& size : {std::pair{0, 4}, std::pair{4, 0}}) {
        const int empty = CreateSubGraph(2, 2, size.first, size.second, parent);
        if (device) {
            EXPECT_EQ(empty, -1);
            continue;
        }
        ASSERT_GT(empty, 0);
        EXPECT_EQ(DrawGraphAt(10, 10, empty, 0), 0);
        EXPECT_EQ(DrawGraphStretched(10, 10, 300, 200, empty, 0), 0);
        EXPECT_EQ(DrawGraphRotated(200, 200, 8.0, 0.5, empty, 0, 0), 0);
        EXPECT_EQ(DrawGraphQuadF(10, 10, 300, 20, 290, 200, 20, 190, empty, 0), 0);
        EXPECT_EQ(DrawGraphTurned(10, 10, empty, 0), 0);
        EXPECT_EQ(DeleteGraphOrSoundHandle(empty, 0), 0);
    }
    EXPECT_EQ(CreateSubGraph(2, 2, -1, 4, parent), -1);
    EXPECT_EQ(DeleteGraphOrSoundHandle(parent, 0), 0);
    EXPECT_EQ(LiveGraphs(), live);

    // Empty shader code: no shader (without a device none at all); a device refuses it as any code
    // it cannot make, with its own line.
    const uint8_t code[4] = {};
    EXPECT_EQ(CreateShaderFromCode(0, code, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(CreateShaderFromCode(1, code, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(g_HandleTypeManagers[HANDLE_TYPE_SHADER].LiveCount, 0);
    for (const char16_t* line : {u"ピクセルシェーダーの作成に失敗しました\r\n", u"頂点シェーダーの作成に失敗しました\r\n"})
        EXPECT_EQ(LogText().find(line) != std::u16string::npos, device) << (device ? "not logged" : "logged");

    EXPECT_EQ(Marked(), 0) << "the back screen is still white";

    // An outline of no width is drawn as its four lines (four strips on a device): a bar two
    // pixels across on the rectangle's left edge, nothing beyond it.
    ASSERT_EQ(DrawRectangle(10, 10, 10, 20, PackScreenColor(0, 0, 0), 0), 0);
    const DrawTargetPicture p = DrawTargetPicture::ReadBackScreen();
    int bar = 0, elsewhere = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if ((p.At(x, y) & 0xFFFFFFu) == 0xFFFFFFu) continue;
            (x >= 9 && x <= 10 && y >= 10 && y < 20 ? bar : elsewhere) += 1;
        }
    EXPECT_GE(bar, 18);
    EXPECT_EQ(elsewhere, 0);
}

VQ_INSTANTIATE_BACK_END_TESTS(EmptySizesTest);

}  // namespace
