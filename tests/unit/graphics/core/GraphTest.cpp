// Graph handles and graph loading over the recording back end, whose texture pieces hold pixels:
// the split rule and piece layout, draw records, sub-graphs, deletion, the white graph, loads now
// and queued, set-up options, transfers and the reload after a device re-creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../../system/SystemTestSupport.h"
#include "../image/ImageFileSupport.h"
#include "FakeD3D11.h"
#include "GraphicsCoreFixture.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "handle/VqASyncLoad.h"
#include "movie/VqMovie.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"

using namespace ViRez;
using ViRez::ImageFiles::Bytes;

namespace {

// Drives graph creation, sub-graphs, loading, transfers and device re-creation through the
// library's own calls and reads the pixels back from the recording device or, on the software
// path, from the graph's memory image. The tests set global switches (graphics settings, device
// capabilities, movie callbacks) before they start graphics, and stop graphics before they change
// path. Calls expected to fail are bracketed by handle and texture counts, so leftovers show.
// Queued work follows one order: start the loader, queue, check the handle is pending, start the
// workers, wait, stop them, shut the loader down.
class GraphTest : public GraphicsCoreTest {
protected:
    void TearDown() override
    {
        // The decoder list and the load flag are global and outlive a test. Resetting them here
        // also covers a test that a failed ASSERT leaves early, so the next one does not start
        // with a counting decoder or with queued loads.
        BaseImage_SetUserDecoders(nullptr, 0);
        System_SetAsyncLoadFlag(0);
        GraphicsCoreTest::TearDown();
    }
    // Counts the handles of the graph type, sub-graphs included, since those are handles too.
    // Tests take the value before a call that must fail and compare it afterwards, so a handle
    // that was made and not given back shows up as a difference.
    static int LiveGraphs() { return g_HandleTypeManagers[HANDLE_TYPE_GRAPH].LiveCount; }
    // The result is null for a handle that has been deleted, which the queued test uses as its
    // proof. Callers that read a field straight away therefore need a live graph.
    static GRAPH_HANDLE_DATA* Data(int graph) { return Graphics_GetGraphRecord(graph, 1); }
    // Every word of a device graph, row by row.
    static std::vector<unsigned> Pixels(int graph)
    {
        std::vector<unsigned> out;
        const GRAPH_HANDLE_DATA* r = Data(graph);
        // The null test sits in the loop condition, so a dead handle gives an empty list instead
        // of a crash. For a live graph, pixel (x, y) ends up at index y * Width + x; in a graph 4
        // wide, (2, 2) is entry 10.
        for (int y = 0; r != nullptr && y < r->Height; ++y)
            for (int x = 0; x < r->Width; ++x) out.push_back(FakeD3D11::GraphPixel(graph, x, y));
        return out;
    }
};

// A 24-bit BMP whose pixel (x, y) is colour(x, y) (0xRRGGBB).
template <class F> Bytes Bmp24(int width, int height, F colour)
{
    std::vector<Bytes> rows;
    // A BMP of positive height stores its bottom row first, so the rows are gathered from the last
    // to the first. Without this the pictures would come out upside down against the expected
    // lists, which run from the top.
    for (int y = height - 1; y >= 0; --y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            const unsigned c = colour(x, y);
            // BMP pixels are stored blue, green, red, so the low byte of 0xRRGGBB goes first:
            // 0x102031 becomes 31 20 10.
            row.insert(row.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        }
        rows.push_back(row);
    }
    ImageFiles::BmpSpec spec;
    spec.Width = width;
    spec.Height = height;
    spec.Pixels = ImageFiles::BmpRows(rows);
    return ImageFiles::Bmp(spec);
}

// x moves only the red byte and y only the green one, so each pixel of the small test pictures
// differs and a shifted or swapped copy is noticed: (0, 0) is 0x102031 and (4, 2) is 0x142231.
// Blue stays 0x31, so no pixel is black, the colour that user loads key out. This holds while x is
// below 240 and y below 224; beyond that a channel would carry into the next.
unsigned Pattern(int x, int y) { return 0x102030u + static_cast<unsigned>(x * 0x010000 + y * 0x000100 + 1); }

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

int g_Decodes = 0;
int CountingDecoder(READ_STREAM*, RASTER_IMAGE*)
{
    // The count rises once each time an image is offered to the user decoders. As the offer is
    // then declined, the picture is decoded as usual, and the count measures decoding without
    // changing the result.
    ++g_Decodes;
    return -1;  // declines: the library's decoders follow
}

}  // namespace

TEST_F(GraphTest, SidesAreSplitIntoPiecesByTheTable)
{
    // The split rule is run on this setting alone, without starting graphics, so the test fixes
    // the device maximum itself.
    g_GraphicsSettings.MaxTextureSize = 2048;
    struct Case {
        int Length, Exact, Max;
        std::vector<int> Pieces;  // empty: refused
    };
    // Max 0 or below means the limit of 2048 set above. 3000 leaves 952 after the first piece,
    // which is rounded up to 1024, while 2100 leaves 52, which is cut into 32 + 16 + 4. 1024 at 32
    // needs 32 pieces and passes; 1056 needs 33 and is refused, with or without the exact flag.
    // That flag keeps 300 at 300, but 3000 still ends in a piece of 1024.
    const Case cases[] = {
        {100, 0, 0, {128}},
        {2048, 0, 0, {2048}},
        {3000, 0, 0, {2048, 1024}},
        {2100, 0, 0, {2048, 32, 16, 4}},
        {300, 1, 0, {300}},
        {300, 0, 0, {512}},
        {1, 0, 0, {1}},
        {0, 0, 0, {1}},
        {1056, 0, 32, {}},
        {1056, 1, 32, {}},
        {1024, 0, 32, std::vector<int>(32, 32)},
        {96, 0, 64, {64, 32}},
        {128, 0, 64, {64, 64}},
        {100, 0, -64, {128}},  // a negative maximum is none: the device's
        {3000, 1, -1, {2048, 1024}},
    };
    for (const Case& c : cases) {
        int out[GRAPH_MAX_PIECES_PER_SIDE + 1] = {};
        const int n = Graphics_SplitTextureSize(c.Length, out, c.Exact, c.Max);
        if (c.Pieces.empty()) {
            EXPECT_EQ(n, -1) << c.Length;
        } else {
            // A refusal where pieces were expected returns -1. Raising it to 0 keeps the iterator
            // range valid and empty, so the comparison fails cleanly instead of building a vector
            // from a backward range.
            EXPECT_EQ(std::vector<int>(out, out + std::max(n, 0)), c.Pieces) << c.Length;
        }
    }
    g_GraphicsSettings.MaxTextureSize = 0;
    int out[GRAPH_MAX_PIECES_PER_SIDE];
    // With pieces of 256, three cover 768 of the 1000 and the remaining 232 take a fourth.
    EXPECT_EQ(Graphics_SplitTextureSize(1000, out, 0, 0), 4) << "an unreported maximum is 256";
}

TEST_F(GraphTest, PiecesAreLaidOutAndTheDrawRecordsCoverTheGraph)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    GRAPH_CREATE_SETTINGS drawable, plain;
    Graphics_InitDrawableGraphSettings(&drawable, 32, 0);
    Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
    const int target = CreateBlankGraph(&drawable, 300, 200, 0, 0, nullptr);
    const int ordinary = CreateBlankGraph(&plain, 300, 200, 0, 0, nullptr);
    int w = 0, h = 0;
    ASSERT_EQ(GetGraphSurfaceSize(target, &w, &h), 0);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(300, 200));
    // An ordinary graph has its sides rounded up to powers of two, 300 to 512 and 200 to 256,
    // whereas the drawable one above keeps its exact size. The surface size reported is that of
    // the texture, not the size asked for.
    ASSERT_EQ(GetGraphSurfaceSize(ordinary, &w, &h), 0);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(512, 256));
    EXPECT_EQ(GetGraphSurfaceSize(12345, &w, &h), -1);

    // The piece limit stays in these settings for the graphs that follow: 320 x 64 becomes one row
    // of five pieces, and 96 x 32 is cut at x 64.
    plain.MaxPieceSize = 64;
    const int five = CreateBlankGraph(&plain, 320, 64, 0, 0, nullptr);
    ASSERT_GT(five, 0);
    EXPECT_EQ(Data(five)->DrawInfoCount, 5);
    // The record type already has room for four draw records, so five pieces enlarge it by exactly
    // one. The last piece starts at 4 * 64 = 256.
    EXPECT_EQ(Data(five)->Header.DataSize,
              static_cast<int>(sizeof(GRAPH_HANDLE_DATA) + sizeof(GRAPH_TEXTURE_DRAW_INFO)));
    const GRAPH_TEXTURE_DRAW_INFO* grown = Data(five)->DrawInfo;  // the record grown past four
    EXPECT_EQ(grown[4].Piece->X, 256);

    // Two pieces, 64 and 32 wide: exact corners, coordinates and diagonal flags.
    const int two = CreateBlankGraph(&plain, 96, 32, 0, 0, nullptr);
    ASSERT_EQ(Data(two)->DrawInfoCount, 2);
    const GRAPH_TEXTURE_DRAW_INFO& a = Data(two)->DrawInfo[0];
    const GRAPH_TEXTURE_DRAW_INFO& b = Data(two)->DrawInfo[1];
    // Each corner is x, y, u, v, in the order top-left, top-right, bottom-left, bottom-right.
    // Positions count across the whole graph, but texture coordinates start again at 0 in each
    // piece, so the second piece runs from x 64 to 96 with u from 0 to 1. The values are exact in
    // a float, which is what allows the byte comparison below.
    const float expectA[4][4] = {{0, 0, 0, 0}, {64, 0, 1, 0}, {0, 32, 0, 1}, {64, 32, 1, 1}};
    const float expectB[4][4] = {{64, 0, 0, 0}, {96, 0, 1, 0}, {64, 32, 0, 1}, {96, 32, 1, 1}};
    EXPECT_EQ(std::memcmp(a.Corners, expectA, sizeof expectA), 0);
    EXPECT_EQ(std::memcmp(b.Corners, expectB, sizeof expectB), 0);
    EXPECT_EQ(std::vector<int>(a.Diagonal, a.Diagonal + 4), (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(std::vector<int>(b.Diagonal, b.Diagonal + 4), (std::vector<int>{1, 1, 0, 0}));

    // A sub-graph across the seam: the end of the first piece and the start of the second.
    const int seam = CreateSubGraph(60, 0, 10, 32, two);
    ASSERT_EQ(Data(seam)->DrawInfoCount, 2);
    const GRAPH_TEXTURE_DRAW_INFO& s0 = Data(seam)->DrawInfo[0];
    const GRAPH_TEXTURE_DRAW_INFO& s1 = Data(seam)->DrawInfo[1];
    // Columns 60 to 69 are wanted and the first piece ends at 63. It gives 4 columns from its own
    // x 60; the second gives the other 6 from its x 0, placed at x 4 of the sub-graph. The
    // coordinates divide by each piece's own width: 60 / 64 on the left, 6 / 32 on the right.
    EXPECT_EQ((std::vector<int>{s0.GraphX, s0.TextureX, s0.Width, s1.GraphX, s1.TextureX, s1.Width}),
              (std::vector<int>{0, 60, 4, 4, 0, 6}));
    EXPECT_FLOAT_EQ(s0.Corners[0][2], 60.0f / 64.0f);
    EXPECT_FLOAT_EQ(s1.Corners[1][2], 6.0f / 32.0f);

    // Too many pieces: refused before anything is made, no handle left.
    const int live = LiveGraphs();
    // Textures are counted as well as handles, because a call could give its handle back and still
    // leave a texture behind.
    const int images = FakeD3D11::LiveTextureImages();
    // 512 / 16 is 32 pieces a side, a number the split rule still accepts, so the refusal has to
    // come from the total of 32 * 32 = 1024 pieces.
    plain.MaxPieceSize = 16;
    EXPECT_EQ(CreateBlankGraph(&plain, 512, 512, 0, 0, nullptr), -1);
    EXPECT_EQ(CreateBlankGraph(&plain, 0, 16, 0, 0, nullptr), -1);
    EXPECT_EQ(CreateBlankGraph(&plain, 16, -1, 0, 0, nullptr), -1);
    EXPECT_EQ(LiveGraphs(), live);
    EXPECT_EQ(FakeD3D11::LiveTextureImages(), images);
}

TEST_F(GraphTest, SquareOnlyDevicesGetSquarePiecesAppended)
{
    FakeD3D11::g_Caps.SquareOnly = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    GRAPH_CREATE_SETTINGS plain;
    Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
    // 128 x 64 is not square, so the longer side is cut to the length of the shorter one: two 64 x
    // 64 pieces at x 0 and x 64, each with its own draw record.
    const int graph = CreateBlankGraph(&plain, 128, 64, 0, 0, nullptr);
    const GRAPH_ORIGINAL* o = Data(graph)->Original;
    ASSERT_EQ(o->PieceCount, 2);
    EXPECT_EQ((std::vector<int>{o->Pieces[0].X, o->Pieces[0].TextureWidth, o->Pieces[1].X, o->Pieces[1].TextureWidth}),
              (std::vector<int>{0, 64, 64, 64}));
    EXPECT_EQ(Data(graph)->DrawInfoCount, 2);
}

TEST_F(GraphTest, SubGraphsAreClippedShareTheImageAndRefuseBadRectangles)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    GRAPH_CREATE_SETTINGS plain;
    Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
    const int parent = CreateBlankGraph(&plain, 100, 50, 0, 0, nullptr);
    const int live = LiveGraphs();
    // Each rectangle breaks one rule for the 100 x 50 parent: the corner must lie in 0 to 99
    // across and 0 to 49 down, and both sides must be above 0. A rectangle that merely reaches
    // past the right or bottom edge is not refused but clipped, as the next cases show.
    for (const auto& r : std::vector<std::array<int, 4>>{
             {100, 0, 10, 10}, {0, 50, 10, 10}, {-1, 0, 10, 10}, {0, 0, 0, 5}, {0, 0, -3, 5}, {0, 0, 5, 0}})
        EXPECT_EQ(CreateSubGraph(r[0], r[1], r[2], r[3], parent), -1) << r[0] << "," << r[1];
    EXPECT_EQ(CreateSubGraph(0, 0, 5, 5, 12345), -1);
    EXPECT_EQ(LiveGraphs(), live) << "no handle left behind";

    const int edge = CreateSubGraph(99, 0, 10, 0x7fffffff, parent);
    ASSERT_GT(edge, 0);
    // From x 99 only 100 - 99 = 1 column is left, and the largest int as a height is cut to the
    // parent's 50 rows.
    EXPECT_EQ(std::make_pair(Data(edge)->Width, Data(edge)->Height), std::make_pair(1, 50));
    const int first = CreateSubGraph(10, 5, 50, 20, parent);
    const int second = CreateSubGraph(5, 5, 100, 100, first);
    // The position is counted in the shared image, not in the sub-graph it was cut from: 10 + 5 =
    // 15 and 5 + 5 = 10. The size is clipped to the first sub-graph, 50 - 5 = 45 by 20 - 5 = 15,
    // so a sub-graph of a sub-graph cannot reach outside its own parent.
    EXPECT_EQ((std::vector<int>{Data(second)->X, Data(second)->Y, Data(second)->Width, Data(second)->Height}),
              (std::vector<int>{15, 10, 45, 15}));
    EXPECT_EQ(Data(second)->Original, Data(parent)->Original);
    // Parent, edge, first and second each hold one reference to the image. Deleting the parent
    // takes away only its own: the sub-graphs stay valid handles and the texture stays until the
    // last reference goes.
    EXPECT_EQ(Data(parent)->Original->RefCount, 4);
    EXPECT_EQ(Handle_Delete(parent), 0);
    EXPECT_EQ(Data(second)->Original->RefCount, 3);
    EXPECT_EQ(FakeD3D11::Count("Texture_Release"), 0) << "the image lives while a sub-graph uses it";
    // A graph is no sub-graph of itself: its image, whose only reference it holds, stays.
    const int alone = CreateBlankGraph(&plain, 8, 8, 0, 0, nullptr);
    ASSERT_GT(alone, 0);
    const GRAPH_ORIGINAL* image = Data(alone)->Original;
    EXPECT_EQ(Graphics_AttachSubGraph(alone, 0, 0, 4, 4, alone, nullptr), -1);
    EXPECT_EQ(Data(alone)->Original, image);
    EXPECT_EQ(image->RefCount, 1);
    EXPECT_EQ(Data(alone)->Width, 8);
    EXPECT_EQ(FakeD3D11::Count("Texture_Release"), 0);
}

// What the renderer cannot hold is refused before anything is made, with its log line: a shared
// image of more than 2^31 bytes on either path (a draw target's counted with its depth buffer).
// A draw-valid graph larger than one texture is laid out in pieces as any graph is, each side cut
// to exact lengths as far as the device allows.
TEST_F(GraphTest, ImagesPastTheByteLimitAreRefusedUnmadeAndDrawTargetsAreLaidOutInPieces)
{
    // Closing the log makes the next message start a new one, so the lines searched for below come
    // from this test.
    Log_CloseFile();
    ASSERT_EQ(Graphics_Initialize(), 0);
    const int live = LiveGraphs();
    GRAPH_CREATE_SETTINGS drawable, plain;
    Graphics_InitDrawableGraphSettings(&drawable, 32, 0);
    Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
    FakeD3D11::g_Log.clear();
    EXPECT_EQ(CreateBlankGraph(&plain, 32768, 32768, 0, 0, nullptr), -1);     // 64 pieces, 4 GiB
    // 16384 x 16384 at 8 bytes a pixel is exactly 2^31; the extra column adds 16384 * 8 = 131072
    // bytes and tips it over. At the 4 bytes of the colour alone this size would pass, so the case
    // depends on the depth buffer being counted.
    EXPECT_EQ(CreateBlankGraph(&drawable, 16385, 16384, 0, 0, nullptr), -1);  // 8 bytes a pixel
    EXPECT_EQ(FakeD3D11::Count("Texture_Create"), 0);
    EXPECT_EQ(LiveGraphs(), live);
    const std::u16string log = SystemTestSupport::LogText();
    EXPECT_NE(log.find(u"32768 x 32768 のグラフィックは大きすぎて作成できません"), std::u16string::npos);
    EXPECT_NE(log.find(u"16385 x 16384 のグラフィックは大きすぎて作成できません"), std::u16string::npos);
    const int target = CreateBlankGraph(&drawable, 4096, 16, 0, 0, nullptr);
    // One texel more than the 4096 that fits in one piece gives a second piece of exactly 1 texel,
    // because a drawable graph's sides are cut exactly and not rounded up.
    const int wide = CreateBlankGraph(&drawable, 4097, 16, 0, 0, nullptr);
    const int tall = CreateBlankGraph(&drawable, 16, 4097, 0, 0, nullptr);
    const int pieces = CreateBlankGraph(&plain, 4097, 16, 0, 0, nullptr);
    ASSERT_GT(target, 0);
    ASSERT_GT(wide, 0);
    ASSERT_GT(tall, 0);
    ASSERT_GT(pieces, 0);
    EXPECT_EQ(Data(target)->Original->PieceCount, 1);
    EXPECT_EQ(Data(pieces)->Original->PieceCount, 2);
    const GRAPH_ORIGINAL* w = Data(wide)->Original;
    ASSERT_EQ(w->PieceCount, 2);
    EXPECT_EQ(w->Pieces[0].TextureWidth, 4096);
    EXPECT_EQ(w->Pieces[0].TextureHeight, 16);
    EXPECT_EQ(w->Pieces[1].X, 4096);
    EXPECT_EQ(w->Pieces[1].TextureWidth, 1);
    EXPECT_EQ(Data(wide)->DrawInfoCount, 2);
    const GRAPH_ORIGINAL* t = Data(tall)->Original;
    ASSERT_EQ(t->PieceCount, 2);
    EXPECT_EQ(t->Pieces[1].Y, 4096);
    EXPECT_EQ(t->Pieces[1].TextureHeight, 1);
    Graphics_Terminate();

    g_GraphicsSettings.SoftwareOnly = 1;
    g_GraphicsSettings.NoVSync = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    // 46341 * 11586 * 4 is 2147627304, against a limit of 2147483648. One row less would come to
    // 2147441940 and stay under it, so the case sits right at the border.
    EXPECT_EQ(CreateBlankGraph(&plain, 46341, 11586, 0, 0, nullptr), -1);  // just over 2^31 bytes
    EXPECT_GT(CreateBlankGraph(&drawable, 40000, 16, 0, 0, nullptr), 0) << "no texture to fit on this path";
}

TEST_F(GraphTest, SizesOfZeroFailWithTheirLogLineAndNegativeSizesAreRefusedBeforeAnythingIsMade)
{
    const std::u16string noRecords = u"テクスチャ描画情報の作成に失敗しました\r\n";
    // Counts how often a text stands in the whole log so far. The result is a running total, so
    // the checks compare it with an earlier count plus the lines expected since, not with a bare
    // number.
    const auto lines = [](const std::u16string& line) {
        const std::u16string log = SystemTestSupport::LogText();
        int n = 0;
        for (size_t at = log.find(line); at != std::u16string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    Log_CloseFile();  // a new log in this test's folder
    for (const int squareOnly : {0, 1}) {
        SCOPED_TRACE(squareOnly);
        // The capability is set before graphics start in each round, so that the device is set up
        // with it; the round ends by stopping graphics again.
        FakeD3D11::g_Caps.SquareOnly = squareOnly;
        ASSERT_EQ(Graphics_Initialize(), 0);
        GRAPH_CREATE_SETTINGS drawable, plain;
        Graphics_InitDrawableGraphSettings(&drawable, 32, 0);
        Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
        const int parent = CreateBlankGraph(&plain, 100, 50, 0, 0, nullptr);
        ASSERT_GT(parent, 0);
        const int live = LiveGraphs();
        const int images = FakeD3D11::LiveTextureImages();
        // A size of 0 is laid out and made as any other; its piece holds no pixel of the image, so
        // no draw record can be built: the graph fails with that line and takes its texture along.
        // (A draw-valid one has an exact piece of that side, which a square-only device cannot cut
        // into squares.)
        FakeD3D11::g_Log.clear();
        // The total is read afresh in each round because the log carries on from one to the next,
        // and the huge sizes at the end of a round may add such lines after the last comparison.
        int expected = lines(noRecords);
        for (const auto& size : {std::pair{0, 16}, std::pair{16, 0}, std::pair{0, 0}}) {
            EXPECT_EQ(CreateBlankGraph(&plain, size.first, size.second, 0, 0, nullptr), -1);
            EXPECT_EQ(CreateBlankGraph(&drawable, size.first, size.second, 0, 0, nullptr), -1);
            expected += 2;
        }
        EXPECT_EQ(CreateSubGraph(10, 5, 0, 20, parent), -1);
        EXPECT_EQ(CreateSubGraph(10, 5, 20, 0, parent), -1);
        expected += 2;
        EXPECT_EQ(lines(noRecords), expected);
        // Three sizes, each tried as a plain and as a drawable graph, make six textures, and each
        // is released when its graph fails. The two sub-graphs add log lines but no texture, since
        // they would share the parent's image.
        EXPECT_EQ(FakeD3D11::Count("Texture_Create"), 6);
        EXPECT_EQ(FakeD3D11::Count("Texture_Release"), 6);
        EXPECT_EQ(LiveGraphs(), live);
        EXPECT_EQ(FakeD3D11::LiveTextureImages(), images);

        // A negative size never reaches the device: laid out, a draw-valid graph's exact piece
        // would be a texture of 0xFFFFFFFB texels a side, and a sub-graph of width -5 at x 10
        // would have a draw record reaching five texels left of its corner. No line either.
        FakeD3D11::g_Log.clear();
        for (const auto& size : {std::pair{-5, 16}, std::pair{16, -5}, std::pair{-5, -5}}) {
            EXPECT_EQ(CreateBlankGraph(&plain, size.first, size.second, 0, 0, nullptr), -1);
            EXPECT_EQ(CreateBlankGraph(&drawable, size.first, size.second, 0, 0, nullptr), -1);
        }
        EXPECT_EQ(CreateSubGraph(10, 5, -5, 20, parent), -1);
        // The smallest int is written as a subtraction because the plain literal 0x80000000 has an
        // unsigned type. Negating this value overflows an int, so it also tests a check that would
        // flip the sign first.
        EXPECT_EQ(CreateSubGraph(10, 5, 20, -0x7FFFFFFF - 1, parent), -1);
        EXPECT_EQ(FakeD3D11::Count("Texture_Create"), 0);
        EXPECT_EQ(lines(noRecords), expected);
        EXPECT_EQ(LiveGraphs(), live);
        // Huge sides with the other 0: refused as too large or failed as empty, never allocated.
        EXPECT_EQ(CreateBlankGraph(&plain, 0x7FFFFFFF, 0, 0, 0, nullptr), -1);
        EXPECT_EQ(CreateBlankGraph(&plain, 0, 0x7FFFFFFF, 0, 0, nullptr), -1);
        EXPECT_EQ(LiveGraphs(), live);
        EXPECT_EQ(FakeD3D11::LiveTextureImages(), images);
        Graphics_Terminate();
    }
    FakeD3D11::g_Caps.SquareOnly = 0;

    // On the software path a blank graph of no pixels has no image to be made of.
    g_GraphicsSettings.SoftwareOnly = 1;
    g_GraphicsSettings.NoVSync = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    const int live = LiveGraphs();
    GRAPH_CREATE_SETTINGS plain;
    Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
    const std::u16string noImage = u"メモリイメージの作成に失敗しました\r\n";
    const int before = lines(noImage);
    EXPECT_EQ(CreateBlankGraph(&plain, 0, 16, 0, 0, nullptr), -1);
    EXPECT_EQ(CreateBlankGraph(&plain, 16, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(CreateBlankGraph(&plain, 0x7FFFFFFF, 0, 0, 0, nullptr), -1);
    // One line for each of the three calls with a side of 0. The negative size that follows is
    // turned away earlier and adds none, which is why the same total is expected twice.
    EXPECT_EQ(lines(noImage), before + 3);
    EXPECT_EQ(CreateBlankGraph(&plain, -1, 16, 0, 0, nullptr), -1);
    EXPECT_EQ(lines(noImage), before + 3);
    EXPECT_EQ(LiveGraphs(), live);
}

TEST_F(GraphTest, AQueuedBlankGraphOfNoSizeIsHandedOutAndDeletedWhenItsCreationFails)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    GRAPH_CREATE_SETTINGS plain;
    Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
    const int live = LiveGraphs();
    EXPECT_EQ(CreateBlankGraph(&plain, -1, 30, 0, 1, nullptr), -1) << "a negative size is refused now";
    EXPECT_EQ(LiveGraphs(), live);
    Log_CloseFile();
    // The queue is filled before any worker exists, so the pending state checked next cannot
    // change under the test. A size of 0 gets through the check made on the calling thread, unlike
    // the negative one above, and fails only when the worker makes the graph.
    const int queued = CreateBlankGraph(&plain, 0, 30, 0, 1, nullptr);
    ASSERT_GT(queued, 0);
    EXPECT_EQ(Graphics_IsValidGraph(queued), 0) << "pending";
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    Handle_BlockUntilLoaded(queued);
    // The worker finishes the loading step and then deletes the handle: once it has ended, the
    // handle is gone.
    ASyncLoad_StopWorkers();
    EXPECT_EQ(Graphics_GetGraphRecord(queued, 1), nullptr) << "deleted by its loader";
    EXPECT_EQ(LiveGraphs(), live);
    EXPECT_NE(SystemTestSupport::LogText().find(u"テクスチャ描画情報の作成に失敗しました"), std::u16string::npos);
    ASyncLoad_Terminate();
}

TEST_F(GraphTest, DeletingTheDrawTargetSelectsTheFrontScreenOnBothPaths)
{
    // Both paths run the same steps. The path is chosen when graphics start, so each round ends
    // with a full stop before the setting changes.
    for (const int software : {0, 1}) {
        g_GraphicsSettings.SoftwareOnly = software;
        g_GraphicsSettings.NoVSync = 1;
        ASSERT_EQ(Graphics_Initialize(), 0) << software;
        GRAPH_CREATE_SETTINGS drawable;
        Graphics_InitDrawableGraphSettings(&drawable, 32, 0);
        const int graph = CreateBlankGraph(&drawable, 64, 32, 0, 0, nullptr);
        ASSERT_EQ(SelectDrawTarget(graph), 0) << software;
        ASSERT_EQ(GetDrawTarget(), graph);
        EXPECT_EQ(Handle_Delete(graph), 0);
        EXPECT_EQ(GetDrawTarget(), SCREEN_FRONT) << software;
        if (software != 0) {
            // The software target is the screen again, not the freed graph's image.
            ASSERT_EQ(g_GraphicsSettings.DrawTargetImage, &g_GraphicsSettings.Screen);
            // Writes through the target pointer, so a pointer left on the deleted graph's image
            // would be used here and not merely compared.
            MemImg_FillRect(g_GraphicsSettings.DrawTargetImage, nullptr, 0);
        }
        Graphics_Terminate();
    }
}

TEST_F(GraphTest, LostFlagsReleasedGraphsAndTheWhiteGraphFollowADeviceReset)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    GRAPH_CREATE_SETTINGS plain;
    Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
    const int released = CreateBlankGraph(&plain, 8, 8, 0, 0, nullptr);
    const int kept = CreateBlankGraph(&plain, 8, 8, 0, 0, nullptr);
    // -7 is neither of the two values the library writes. A 0 after registration thus proves that
    // the call itself cleared the flag, and a 1 later that the graph was lost.
    int lostReleased = -7, lostKept = -7;
    EXPECT_EQ(SetGraphLostFlag(released, &lostReleased), 0);
    EXPECT_EQ(SetGraphLostFlag(kept, &lostKept), 0);
    EXPECT_EQ(lostReleased, 0);
    EXPECT_EQ(SetGraphReleaseOnDeviceLost(released, 1), 0);
    EXPECT_EQ(SetGraphReleaseOnDeviceLost(12345, 1), -1);

    const int white = Graphics_GetWhiteGraph();
    ASSERT_GT(white, 0);
    EXPECT_EQ(Graphics_GetWhiteGraph(), white);
    // The white graph is 8 x 8, hence 64 opaque white words. It is made on demand: a second
    // request returns the same handle, but a device reset invalidates it and the next request
    // makes a new one.
    EXPECT_EQ(Pixels(white), std::vector<unsigned>(64, 0xffffffffu));

    Graphics_RecreateDevice();
    EXPECT_EQ(Graphics_IsValidGraph(released), 0);
    EXPECT_EQ(lostReleased, 1);
    EXPECT_EQ(Graphics_IsValidGraph(kept), 1);
    EXPECT_EQ(lostKept, 0);
    EXPECT_EQ(Graphics_IsValidGraph(white), 0);
    const int renewed = Graphics_GetWhiteGraph();
    ASSERT_GT(renewed, 0);
    EXPECT_NE(renewed, white);
    EXPECT_EQ(Pixels(renewed), std::vector<unsigned>(64, 0xffffffffu));
    // Ordinary deletion sets the flag as well, not only a device reset. The library writes through
    // the stored address, so a registered variable has to live as long as its graph; deleting the
    // graph here ends that before the local goes out of scope.
    EXPECT_EQ(Handle_Delete(kept), 0);
    EXPECT_EQ(lostKept, 1);
}

TEST_F(GraphTest, LoadingAFileGivesTheSameGraphForBothFlagsAndAMissingFileNone)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    Write("pic.bmp", Text(Bmp24(5, 3, Pattern)));
    const int a = LoadGraphFile("pic.bmp", 0);
    const int b = LoadGraphFile("pic.bmp", 1);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    std::vector<unsigned> expected;
    // The expected alpha is 0xff throughout: the file has no alpha of its own and no pixel of the
    // pattern is black, so the black key matches nothing.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) expected.push_back(0xff000000u | Pattern(x, y));
    EXPECT_EQ(Pixels(a), expected);
    EXPECT_EQ(Pixels(b), expected);
    EXPECT_EQ(Data(a)->Original->TransparentColor, 0) << "user loads key black";
    const int live = LiveGraphs();
    Log_CloseFile();
    EXPECT_EQ(LoadGraphFile("nothere.png", 0), -1);
    char16_t full[FILE_PATH_UNITS];
    // The file is asked for by a relative name but the message gives the absolute path, so the
    // test resolves it in the same way before searching the log.
    ASSERT_EQ(File_ResolveFullPath(u"nothere.png", full, nullptr), 0);
    EXPECT_NE(SystemTestSupport::LogText().find(u"画像ファイル " + std::u16string(full) + u" がありません"),
              std::u16string::npos);
    Log_CloseFile();
    EXPECT_EQ(LoadGraphFile("nothere.png", 1), -1);
    EXPECT_EQ(LiveGraphs(), live);
    Write("junk.png", "not an image");
    EXPECT_EQ(LoadGraphFile("junk.png", 0), -1) << "no decoder and no movie";
    EXPECT_EQ(LiveGraphs(), live);
}

TEST_F(GraphTest, FailedLoadsFailWithTheLogSwitchedOff)
{
    // A game that switches the log off still gets -1 (and no graph) for a picture it cannot have.
    ASSERT_EQ(Graphics_Initialize(), 0);
    Write("junk.png", "not an image");
    Write("good.bmp", Text(Bmp24(2, 2, Pattern)));
    const int live = LiveGraphs();
    EnableLogFile(0);
    for (const char* name : {"nothere.png", "junk.png", "img/nothere.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadGraphFile(name, 0), -1);
        EXPECT_EQ(LiveGraphs(), live);
    }
    const int good = LoadGraphFile("good.bmp", 0);
    // The log switch is global, so it is turned on again before the result is judged.
    EnableLogFile(1);
    EXPECT_GT(good, 0);
}

TEST_F(GraphTest, TheCompanionAlphaFileGivesTheAlpha)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    Write("pic.bmp", Text(Bmp24(2, 2, Pattern)));
    // The companion is found by its name, the picture's with _a added. Its greys are 0x00, 0x40,
    // 0x80 and 0xC0 for the four pixels, for example 1 * 0x40 + 1 * 0x80 = 0xC0 at (1, 1), and
    // each becomes the alpha of the pixel in the same place. The colour is kept even where the
    // alpha is 0.
    Write("pic_a.bmp", Text(Bmp24(2, 2, [](int x, int y) { return unsigned(x * 0x40 + y * 0x80) * 0x010101u; })));
    const int graph = LoadGraphFile("pic.bmp", 0);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(Pixels(graph), (std::vector<unsigned>{0x00000000u | Pattern(0, 0), 0x40000000u | Pattern(1, 0),
                                                    0x80000000u | Pattern(0, 1), 0xc0000000u | Pattern(1, 1)}));
}

TEST_F(GraphTest, EdgeSpreadingAndTheTopLeftColourOnAThreeByThreeImage)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    RASTER_IMAGE image{};
    ASSERT_EQ(BaseImage_CreateXRGB8(3, 3, &image), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) BaseImage_WritePixel(&image, x, y, 255, 0, 255, 255);
    BaseImage_WritePixel(&image, 1, 1, 200, 10, 20, 255);
    GRAPH_LOAD_REQUEST request;
    Graphics_InitGraphLoadRequest(&request);
    request.Setup.Settings.TransparentColor = 0xff00ff;
    request.Setup.Options.EdgeSpreading = 1;
    // The 0 and -1 ask for a new graph and the result is its handle; a refill passes 1 and an
    // existing handle instead, and gets 0 on success.
    const int spread = NewGraphFromBaseImageWithSettings(&request.Setup, 0, -1, &image, nullptr, 0, 0, 0, nullptr);
    ASSERT_GT(spread, 0);
    // k is the key colour and e the centre's colour (200, 10, 20), both with alpha 0. Spreading
    // gives the centre's colour to its four direct neighbours while they stay transparent; the
    // corners touch it only diagonally and keep the key colour.
    const unsigned k = 0x00ff00ffu, e = 0x00c80a14u;
    EXPECT_EQ(Pixels(spread), (std::vector<unsigned>{k, e, k, e, 0xffc80a14u, e, k, e, k}));

    request.Setup.Options.EdgeSpreading = 0;
    request.Setup.Options.TopLeftTransparent = 1;
    // The top-left pixel turns green, so green replaces the key colour in the request, which is
    // still magenta. The magenta pixel next to it therefore comes out opaque.
    BaseImage_WritePixel(&image, 0, 0, 0, 255, 0, 255);
    const int topLeft = NewGraphFromBaseImageWithSettings(&request.Setup, 0, -1, &image, nullptr, 0, 0, 0, nullptr);
    ASSERT_GT(topLeft, 0);
    EXPECT_EQ(Data(topLeft)->Original->TransparentColor, 0x00ff00);
    EXPECT_EQ(FakeD3D11::GraphPixel(topLeft, 0, 0), 0x0000ff00u);
    EXPECT_EQ(FakeD3D11::GraphPixel(topLeft, 1, 0), 0xffff00ffu);
    BaseImage_Release(&image);
}

TEST_F(GraphTest, TransfersRefuseBadRectanglesAndMismatchedCubesAndChangeNothingWhenEmpty)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    RASTER_IMAGE image{};
    ASSERT_EQ(BaseImage_CreateXRGB8(4, 4, &image), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) BaseImage_WritePixel(&image, x, y, 10 * x + 1, 10 * y + 1, 7, 255);
    const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
    ASSERT_GT(graph, 0);
    const std::vector<unsigned> before = Pixels(graph);
    RASTER_IMAGE other{};
    ASSERT_EQ(BaseImage_CreateXRGB8(4, 4, &other), 0);
    // 0x55 occurs in no pixel of the graph, so a single pixel written by a call that should do
    // nothing would change the comparison below.
    std::memset(other.Pixels, 0x55, static_cast<size_t>(other.Pitch) * 4);
    // Left and right are both 2, so the rectangle holds no pixel. That counts as success with
    // nothing to do, whereas the rectangle starting at y -1 is an error.
    const RECT empty{2, 0, 2, 4};
    EXPECT_EQ(BltBmpOrBaseImageToGraph3(&empty, 0, 0, graph, &other, nullptr, 0, 0, 0, nullptr), 0);
    const RECT all{0, 0, 4, 4}, beforeTheImage{0, -1, 4, 3};
    EXPECT_EQ(BltBmpOrBaseImageToGraph3(&beforeTheImage, 0, 0, graph, &other, nullptr, 0, 0, 0, nullptr), -1);
    // Only the face count is changed; the pixels are still one 4 x 4 picture. The mismatch with
    // the one-faced graph has to be seen before any pixel is read or written.
    other.CubeFaces = 6;
    EXPECT_EQ(BltBmpOrBaseImageToGraph3(&all, 0, 0, graph, &other, nullptr, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(Pixels(graph), before);
    EXPECT_EQ(BltBmpOrBaseImageToGraph3(&all, 0, 0, 12345, &other, nullptr, 0, 0, 0, nullptr), -1);
    // An image smaller than the graph: only what it holds is read.
    RASTER_IMAGE small{};
    ASSERT_EQ(BaseImage_CreateXRGB8(2, 2, &small), 0);
    std::memset(small.Pixels, 0x33, static_cast<size_t>(small.Pitch) * 2);
    EXPECT_EQ(Graphics_BltImageToGraphAt(&small, nullptr, 0, 0, graph, 0, nullptr), 0);
    // The 2 x 2 image covers (0, 0) to (1, 1) of the 4 x 4 graph. (1, 1) is the last pixel it
    // changes, and (2, 2), entry 10 of the earlier list, keeps its old value.
    EXPECT_EQ(FakeD3D11::GraphPixel(graph, 1, 1), 0xff333333u);
    EXPECT_EQ(FakeD3D11::GraphPixel(graph, 2, 2), before[2 * 4 + 2]);
    BaseImage_Release(&small);
    BaseImage_Release(&other);
    BaseImage_Release(&image);
}

TEST_F(GraphTest, ARecreatedDeviceGetsFileMemoryAndImageGraphsBackWithOneDecodePerSource)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    const Bytes file = Bmp24(16, 8, Pattern);
    Write("sheet.bmp", Text(file));
    const int sheet = LoadGraphFile("sheet.bmp", 0);
    ASSERT_GT(sheet, 0);
    std::vector<int> subs;
    // Eight strips, 2 wide and 4 high, side by side across the 16 columns, every second one
    // starting a row lower. Together they check that each gets its own part of the sheet back.
    for (int i = 0; i < 8; ++i) subs.push_back(CreateSubGraph(2 * i, i % 2, 2, 4, sheet));
    const Bytes memoryFile = Bmp24(3, 3, [](int x, int y) { return Pattern(y, x); });
    GRAPH_LOAD_REQUEST request;
    Graphics_InitGraphLoadRequest(&request);
    const int fromMemory = NewGraphFromImageSourceWithSettings(
        &request.Setup, 0, -1, memoryFile.data(), static_cast<int>(memoryFile.size()), nullptr, 0, 0, 0, 0);
    RASTER_IMAGE image{};
    ASSERT_EQ(BaseImage_CreateXRGB8(2, 3, &image), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) BaseImage_WritePixel(&image, x, y, 90, 30 * x + 1, 40 * y + 1, 255);
    const int fromImage = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
    // The image is released before the device is re-created, so its pixels can only come back from
    // a copy kept with the graph.
    BaseImage_Release(&image);
    ASSERT_GT(fromMemory, 0);
    ASSERT_GT(fromImage, 0);
    // The order matters: entry 2 of the lists built from this one belongs to the image graph and
    // is used again at the end.
    std::vector<int> all{sheet, fromMemory, fromImage};
    all.insert(all.end(), subs.begin(), subs.end());
    std::vector<std::vector<unsigned>> before;
    for (const int g : all) before.push_back(Pixels(g));

    const IMAGE_USER_DECODER counting = &CountingDecoder;
    BaseImage_SetUserDecoders(&counting, 1);
    // The decoder is installed and the count cleared only after the loads, so it measures the
    // restore alone. The image graph adds nothing, since it is restored from pixels and not from a
    // file.
    g_Decodes = 0;
    Graphics_RecreateDevice();
    EXPECT_EQ(g_Decodes, 2) << "the sheet once for itself and its eight sub-graphs, the memory image once";
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(Pixels(all[i]), before[i]) << i;

    // A file that shrank on disk gives what it still holds and is read no further: the sheet's
    // top-left 4 x 2 and the sub-graphs' parts of it show the new picture, the rest stays as the
    // re-created device left it (cleared).
    const auto shrunk = [](int x, int y) { return 0x800000u + static_cast<unsigned>(x + y * 16); };
    Write("sheet.bmp", Text(Bmp24(4, 2, shrunk)));
    Graphics_RecreateDevice();
    // Gives the expected pixel of the whole sheet. A sub-graph's pixel is looked up by adding its
    // offset: strip 1 starts at (2, 1), so just its first row lies in the new 4 x 2 picture, and
    // the strips from x 4 onwards are cleared entirely.
    const auto reloaded = [&](int x, int y) { return x < 4 && y < 2 ? 0xFF000000u | shrunk(x, y) : 0u; };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) EXPECT_EQ(FakeD3D11::GraphPixel(sheet, x, y), reloaded(x, y)) << x << "," << y;
    for (int i = 0; i < 8; ++i)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(FakeD3D11::GraphPixel(subs[i], x, y), reloaded(2 * i + x, i % 2 + y)) << i;
    EXPECT_EQ(Pixels(fromImage), before[2]);
}

// A rectangle placed left of or above its graph writes the part of it that lands in the graph, on
// the device (piece by piece) and on the software path alike; the graph's neighbours in its shared
// image keep their pixels. A source rectangle that starts before the image is refused on both.
TEST_F(GraphTest, ARectangleHangingOverTheGraphsTopLeftWritesThePartThatLands)
{
    RASTER_IMAGE image{}, fill{};
    ASSERT_EQ(BaseImage_CreateXRGB8(4, 4, &image), 0);
    ASSERT_EQ(BaseImage_CreateXRGB8(8, 8, &fill), 0);
    const auto colour = [](int x, int y) { return static_cast<unsigned>((10 * x + 1) << 16 | (10 * y + 1) << 8 | 7); };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) BaseImage_WritePixel(&image, x, y, 10 * x + 1, 10 * y + 1, 7, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) BaseImage_WritePixel(&fill, x, y, 0x55, 0x55, 0x55, 255);
    constexpr unsigned kFill = 0x555555u;
    for (const bool software : {false, true}) {
        SCOPED_TRACE(software ? "software" : "device");
        g_GraphicsSettings.SoftwareOnly = software ? 1 : 0;
        g_GraphicsSettings.NoVSync = 1;
        // 32-bit colour makes the software image four bytes a pixel, as the reading code further
        // down assumes when it steps by x * 4.
        g_GraphicsSettings.ColorBits = 32;
        ASSERT_EQ(Graphics_Initialize(), 0);
        int sheet = -1;
        const int part = SubGraphOfBlank(8, 8, 2, 2, 4, 4, &sheet);
        ASSERT_GT(part, 0);
        const RECT whole{0, 0, 8, 8}, all{0, 0, 4, 4};
        // The whole sheet is filled first, so that a write outside the 4 x 4 part at (2, 2) shows
        // against a known colour.
        ASSERT_EQ(BltBmpOrBaseImageToGraph3(&whole, 0, 0, sheet, &fill, nullptr, 0, 0, 0, nullptr), 0);
        // The sheet's pixels, 0x00RRGGBB.
        const auto sheetPixels = [&] {
            std::vector<unsigned> out;
            const GRAPH_HANDLE_DATA* r = Data(sheet);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    uint32_t v = 0;
                    if (software) {
                        std::memcpy(&v, r->Image.Pixels + y * r->Image.Storage->Pitch + x * 4, 4);
                    } else {
                        v = FakeD3D11::GraphPixel(sheet, x, y);
                    }
                    // The top byte is dropped so that one list of expected colours serves both
                    // paths.
                    out.push_back(v & 0xFFFFFFu);
                }
            return out;
        };
        EXPECT_EQ(BltBmpOrBaseImageToGraph3(&all, -1, -2, part, &image, nullptr, 0, 0, 0, nullptr), 0);
        std::vector<unsigned> expected(64, kFill);
        // At (-1, -2) the first column and the first two rows of the source fall outside, leaving
        // 3 x 2 pixels. The part's corner receives source pixel (1, 2), colour 0x0B1507, which
        // lies at (2, 2) of the sheet, index 2 * 8 + 2 = 18.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) expected[(2 + y) * 8 + 2 + x] = colour(x + 1, y + 2);
        EXPECT_EQ(sheetPixels(), expected);
        // Nothing lands, from near or from as far out as an int goes; a source before the image is
        // refused: nothing is written.
        for (const auto& at : {std::pair{-4, 0}, std::pair{0, -4}, std::pair{INT_MIN, INT_MIN},
                               std::pair{INT_MAX, INT_MAX}, std::pair{INT_MIN, INT_MAX}})
            BltBmpOrBaseImageToGraph3(&all, at.first, at.second, part, &image, nullptr, 0, 0, 0, nullptr);
        // The third rectangle is wider than an int can hold, so computing right - left before
        // looking at the left edge would overflow.
        for (const RECT& before : {RECT{-1, 0, 3, 4}, RECT{0, -1, 4, 3}, RECT{INT_MIN, 0, INT_MAX, 4}})
            EXPECT_EQ(BltBmpOrBaseImageToGraph3(&before, 0, 0, part, &image, nullptr, 0, 0, 0, nullptr), -1);
        EXPECT_EQ(sheetPixels(), expected);
        Graphics_Terminate();
    }
    BaseImage_Release(&fill);
    BaseImage_Release(&image);
}

// The level count of a graph's format: the image's, or with -1 the settings' (where -1 is the
// full chain and 0 one level), held to 1 .. the full chain of the size; never wrapped in its byte.
TEST_F(GraphTest, TheLevelCountIsHeldToTheFullChainOfTheSize)
{
    // Set by hand because the format is built without starting graphics.
    g_GraphicsSettings.HardwarePath = 1;
    struct Case {
        int Width, Height, Request, Settings, Levels;
    };
    // The full chain halves the longer side down to 1: 16, 8, 4, 2, 1 is 5 levels, and 1000 gives
    // 10 whatever the other side is. Requests of 256, 257 and 300 would become 0, 1 and 44 if cut
    // to a byte, so they tell clamping from wrapping. A request of 0 or below, apart from -1,
    // gives one level.
    const Case cases[] = {
        {16, 16, -1, -1, 5}, {16, 16, -1, 0, 1},    {16, 16, -1, 3, 3},    {16, 16, 5, 1, 5}, {16, 16, 6, 1, 5},
        {16, 16, 200, 1, 5}, {16, 16, 256, 1, 5},   {16, 16, 257, 1, 5},   {16, 16, 0, 1, 1}, {16, 16, -5, 1, 1},
        {16, 16, -1, 9, 5},  {1000, 1, -1, -1, 10}, {1000, 1, 300, 1, 10}, {1, 1, 9, 1, 1},
    };
    for (const Case& c : cases) {
        GRAPH_CREATE_SETTINGS settings;
        Graphics_InitGraphCreateSettings(&settings, 32, 0, 0);
        settings.MipLevels = c.Settings;
        GRAPH_FORMAT format;
        Graphics_BuildGraphFormat(&format, &settings, c.Width, c.Height, 0, 0, 0, c.Request);
        EXPECT_EQ(format.MipLevels, c.Levels)
            << c.Width << " x " << c.Height << ", " << c.Request << " / " << c.Settings;
    }
}

TEST_F(GraphTest, QueuedLoadsArePendingUntilTheirWorkerEndsAndEqualSynchronousOnes)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    Write("pic.bmp", Text(Bmp24(6, 4, Pattern)));
    const int synchronous = LoadGraphFile("pic.bmp", 0);
    ASSERT_GT(synchronous, 0);
    const std::vector<unsigned> expected = Pixels(synchronous);
    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    // The flag is on only while the sixteen loads are made. No worker runs yet, so each handle is
    // still pending when it is checked.
    System_SetAsyncLoadFlag(1);
    std::vector<int> graphs;
    for (int i = 0; i < 16; ++i) graphs.push_back(LoadGraphFile("pic.bmp", i % 2));
    System_SetAsyncLoadFlag(0);
    for (const int g : graphs) {
        ASSERT_GT(g, 0);
        EXPECT_EQ(Graphics_IsValidGraph(g), 0) << "pending until the worker has run";
    }
    // Every second graph is deleted while its request still waits. The workers have to cope with
    // requests whose handle is gone and still finish the others.
    for (size_t i = 0; i < graphs.size(); i += 2) EXPECT_EQ(Handle_Delete(graphs[i]), 0);
    // The queued requests name the file by its absolute path: leaving the folder before the
    // workers run does not lose it.
    ASSERT_EQ(chdir("/"), 0);
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    for (size_t i = 1; i < graphs.size(); i += 2) {
        Handle_BlockUntilLoaded(graphs[i]);
        ASSERT_EQ(Graphics_IsValidGraph(graphs[i]), 1);
        EXPECT_EQ(Pixels(graphs[i]), expected);
    }
    // The working directory belongs to the whole process, so it is put back for whatever runs
    // next.
    ASSERT_EQ(chdir(root_.c_str()), 0);
    ASyncLoad_StopWorkers();
    ASyncLoad_Terminate();
}

TEST_F(GraphTest, ACompressedImageIsExpandedOnAPrivateCopyWhenTheDeviceAsks)
{
    FakeD3D11::g_ExpandCompressed = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    // One DXT1 block of white: colour 0 = 0xffff, every index 0.
    std::vector<uint8_t> block{0xff, 0xff, 0x00, 0x00, 0, 0, 0, 0};
    const std::vector<uint8_t> original = block;
    RASTER_IMAGE dxt{};
    dxt.Format.CompressedKind = 1;
    dxt.Format.ColorBits = 4;
    dxt.Width = dxt.Height = 4;
    // DXT1 packs 4 x 4 pixels into 8 bytes, which is 4 bits a pixel, so the pitch is that of one
    // row of blocks and not of one row of pixels.
    dxt.Pitch = 8;
    dxt.Pixels = block.data();
    const int graph = NewGraphFromBaseImage(&dxt, nullptr, 0, nullptr);
    ASSERT_GT(graph, 0);
    EXPECT_EQ(Pixels(graph), std::vector<unsigned>(16, 0xffffffffu));
    // The caller's format, pointer and bytes must all be as before: the image is still the
    // caller's, and here its pixels live in a local vector the library must not replace.
    EXPECT_EQ(dxt.Format.CompressedKind, 1);
    EXPECT_EQ(dxt.Pixels, block.data());
    EXPECT_EQ(block, original);
}

namespace {

// A movie of 4 x 3 frames held by the test.
struct FakeMovie {
    RASTER_IMAGE Frame{};
    GRAPH_MOVIE_INFO Info{};
    GRAPH_MOVIE_FRAME_CALLBACK Callback = nullptr;
    int Graph = -1;
    MOVIE_OPEN_PARAM Open{-1, -1, -1};  // as the load handed them over
};
// Movie callbacks are plain function pointers with no room for a test's own data, so what they
// hand out and what they receive is kept in this global. Each use starts by assigning a fresh
// FakeMovie.
FakeMovie g_Movie;
constexpr int kMovieHandle = (6 << 26) | (1 << 16) | 1;

int OpenFakeMovie(const char16_t*, const MOVIE_OPEN_PARAM* param, int, void*)
{
    g_Movie.Open = *param;
    return kMovieHandle;
}
int FakeMovieInfo(int, GRAPH_MOVIE_INFO* info)
{
    *info = g_Movie.Info;
    return 0;
}
RASTER_IMAGE* FakeMovieFrame(int) { return &g_Movie.Frame; }
int FakeMovieCallback(int, GRAPH_MOVIE_FRAME_CALLBACK callback, int graph)
{
    // The callback is only stored. The test calls it itself, which makes the arrival of a frame a
    // fixed step instead of something that depends on playback.
    g_Movie.Callback = callback;
    g_Movie.Graph = graph;
    return 0;
}

}  // namespace

TEST_F(GraphTest, AMovieFileBecomesAGraphWhoseFramesLandRowForRow)
{
    g_GraphicsSettings.SoftwareOnly = 1;
    g_GraphicsSettings.NoVSync = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    ASSERT_EQ(g_GraphicsSettings.ColorBits, 16);
    const GRAPH_MOVIE_OPS saved = g_GraphMovieOps;
    g_GraphMovieOps =
        GRAPH_MOVIE_OPS{&OpenFakeMovie, &FakeMovieInfo, &FakeMovieFrame, &FakeMovieCallback, nullptr, nullptr};
    // The content is deliberately no picture: the image decoders must decline it before the load
    // turns to the movie callbacks.
    Write("clip.ogv", "not an image");
    // The number is a label for the frame layout, not its depth: 24 stands for a second 32-bit
    // layout. The three cases are a 16-bit frame, one that matches the graph's layout and one of
    // equal pixel size with other channel masks.
    for (const int bits : {16, 32, 24}) {
        g_Movie = FakeMovie{};
        g_Movie.Info = GRAPH_MOVIE_INFO{4, 3, 0, 1, 0, 0};
        PIXEL_FORMAT format;
        if (bits == 16) {
            BaseImage_BuildPixelFormat(&format, 16, 0xF800, 0x07E0, 0x001F, 0);
        } else if (bits == 24) {
            // Another 32-bit layout: converted, not copied raw.
            BaseImage_BuildPixelFormat(&format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
        } else {
            // The graph's own layout (565 with the alpha above it): copied row for row, four bytes
            // a pixel, not the screen's two.
            BaseImage_BuildPixelFormat(&format, 32, 0xF800, 0x07E0, 0x001F, 0xFF0000);
        }
        ASSERT_EQ(BaseImage_CreateWithFormat(4, 3, &format, &g_Movie.Frame), 0);
        // Red and blue are multiples of 8 and green of 4, the steps of 5-6-5 colour, so converting
        // to the graph's format loses nothing and the values can be compared exactly.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) BaseImage_WritePixel(&g_Movie.Frame, x, y, 8 * (x + 1), 4 * (y + 1), 8, 255);
        const int graph = LoadGraphFile("clip.ogv", 0);
        ASSERT_GT(graph, 0) << bits;
        ASSERT_EQ(g_Movie.Graph, graph);
        EXPECT_EQ(Data(graph)->Movie, kMovieHandle);
        EXPECT_EQ(Data(graph)->HasAlpha, 1);
        g_Movie.Callback(graph);
        // Read the graph's image back through its own format.
        const MEMIMG& image = Data(graph)->Original->Image;
        // The view borrows the graph's pixels and format to read them with the ordinary pixel
        // reader. It owns nothing, so it is not released, and it is good only until the graph is
        // deleted.
        RASTER_IMAGE view{};
        view.Format = *image.Storage->Format;
        view.Width = image.Width;
        view.Height = image.Height;
        view.Pitch = image.Storage->Pitch;
        view.Pixels = image.Pixels;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                int r = 0, g = 0, b = 0, a = 0, er = 0, eg = 0, eb = 0, ea = 0;
                BaseImage_ReadPixel(&view, x, y, &r, &g, &b, &a);
                BaseImage_ReadPixel(&g_Movie.Frame, x, y, &er, &eg, &eb, &ea);
                EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{er, eg, eb})) << bits << " " << x << "," << y;
            }
        }
        Handle_Delete(graph);
        BaseImage_Release(&g_Movie.Frame);
    }
    g_GraphMovieOps = saved;
}

TEST_F(GraphTest, AMovieOpensWithTheSettingsOfTheMomentItsLoadWasAskedFor)
{
    g_GraphicsSettings.SoftwareOnly = 1;
    g_GraphicsSettings.NoVSync = 1;
    ASSERT_EQ(Graphics_Initialize(), 0);
    const GRAPH_MOVIE_OPS saved = g_GraphMovieOps;
    g_GraphMovieOps =
        GRAPH_MOVIE_OPS{&OpenFakeMovie, &FakeMovieInfo, &FakeMovieFrame, &FakeMovieCallback, nullptr, nullptr};
    Write("clip.ogv", "not an image");
    g_Movie = FakeMovie{};
    g_Movie.Info = GRAPH_MOVIE_INFO{4, 3, 0, 1, 0, 0};
    Movie_SetOpenSettings(1, 1, 0);
    GRAPH_LOAD_REQUEST request;
    // The request takes the movie settings over at this moment. The different values set next must
    // not reach the movie, even though the load is submitted after them.
    Graphics_InitGraphLoadRequest(&request);
    Movie_SetOpenSettings(0, 0, 1);  // after the request was made: not the load's
    request.FileName = u"clip.ogv";
    const int graph = Graphics_SubmitGraphLoadRequest(&request, 0, nullptr);
    // Settings and callbacks are global, so both are put back before the ASSERT, which may leave
    // the test early.
    Movie_SetOpenSettings(0, 0, 0);
    g_GraphMovieOps = saved;
    ASSERT_GT(graph, 0);
    EXPECT_EQ((std::vector<int>{g_Movie.Open.sideBySideAlpha, g_Movie.Open.keepAlpha, g_Movie.Open.noYuvSurface}),
              (std::vector<int>{1, 1, 0}));
    Handle_Delete(graph);
}

TEST_F(GraphTest, ARefillMustMatchTheGraphsSizeAndAQueuedBlankGraphWaitsForItsWorker)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    RASTER_IMAGE image{}, bigger{};
    ASSERT_EQ(BaseImage_CreateXRGB8(3, 2, &image), 0);
    ASSERT_EQ(BaseImage_CreateXRGB8(4, 2, &bigger), 0);
    std::memset(image.Pixels, 0x21, static_cast<size_t>(image.Pitch) * 2);
    std::memset(bigger.Pixels, 0x42, static_cast<size_t>(bigger.Pitch) * 2);
    const int graph = NewGraphFromBaseImage(&image, nullptr, 0, nullptr);
    ASSERT_GT(graph, 0);
    GRAPH_LOAD_REQUEST request;
    Graphics_InitGraphLoadRequest(&request);
    const int live = LiveGraphs();
    // With 1 and a handle the call refills that graph in place. The image is 4 wide and the graph
    // 3, so it is refused and the old pixels stay.
    EXPECT_EQ(NewGraphFromBaseImageWithSettings(&request.Setup, 1, graph, &bigger, nullptr, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(Pixels(graph), std::vector<unsigned>(6, 0xff212121u)) << "the graph as it was";
    std::memset(image.Pixels, 0x63, static_cast<size_t>(image.Pitch) * 2);
    EXPECT_EQ(NewGraphFromBaseImageWithSettings(&request.Setup, 1, graph, &image, nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Pixels(graph), std::vector<unsigned>(6, 0xff636363u));
    // A refill whose pixels cannot go in (six faces for a plain graph) fails, and so does one of a
    // graph that is still loading, also inside a load of its own.
    RASTER_IMAGE cube = image;
    // The copy shares the pixels of the first image and is not released, as that would free them
    // twice.
    cube.CubeFaces = 6;
    EXPECT_EQ(NewGraphFromBaseImageWithSettings(&request.Setup, 1, graph, &cube, nullptr, 0, 0, 0, nullptr), -1);
    // The new bytes differ from the graph's, so a refill that went through by mistake would show
    // when the pixels are compared below.
    std::memset(image.Pixels, 0x35, static_cast<size_t>(image.Pitch) * 2);
    ASYNC_REQUEST context{};
    // Puts the graph into the loading state without a real request, so the refusal can be tested
    // with no worker involved. Handle_FinishAsyncLoadStep ends that state again; the pixels are
    // read only after it.
    Handle_SetAsyncLoadRequest(graph, -1);
    EXPECT_EQ(NewGraphFromBaseImageWithSettings(&request.Setup, 1, graph, &image, nullptr, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(NewGraphFromBaseImageWithSettings(&request.Setup, 1, graph, &image, nullptr, 0, 0, 0, &context), -1);
    Handle_FinishAsyncLoadStep(graph);
    EXPECT_EQ(Pixels(graph), std::vector<unsigned>(6, 0xff636363u));
    EXPECT_EQ(LiveGraphs(), live);
    BaseImage_Release(&bigger);
    BaseImage_Release(&image);

    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    GRAPH_CREATE_SETTINGS plain;
    Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
    const int queued = CreateBlankGraph(&plain, 40, 30, 0, 1, nullptr);
    ASSERT_GT(queued, 0);
    EXPECT_EQ(Graphics_IsValidGraph(queued), 0);
    EXPECT_EQ(SetGraphReleaseOnDeviceLost(queued, 1), 0) << "a loading graph is accepted here";
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    Handle_BlockUntilLoaded(queued);
    ASSERT_EQ(Graphics_IsValidGraph(queued), 1);
    EXPECT_EQ(std::make_pair(Data(queued)->Width, Data(queued)->Height), std::make_pair(40, 30));
    ASyncLoad_StopWorkers();
    ASyncLoad_Terminate();
}

namespace {

// A top-down 32-bit DIB section whose pixel (x, y) is colour(x, y) (0xRRGGBB); null on failure.
template <class F> HBITMAP Section32(int width, int height, F colour, uint32_t** bits = nullptr)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // The negative height asks for a top-down section, so row 0 comes first in memory. Rows of
    // 32-bit pixels need no padding either, which is why the plain index y * width + x is enough.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    // The pixel memory belongs to the section. The caller ends both with DeleteObject, and the
    // address handed out through bits must not be used after that.
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (dib == nullptr || pixels == nullptr) return nullptr;
    auto* words = static_cast<uint32_t*>(pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) words[y * width + x] = colour(x, y);
    if (bits != nullptr) *bits = words;
    return dib;
}

}  // namespace

TEST_F(GraphTest, DibSectionsAreTransferredAndKeptAsCopiesOfTheirPixels)
{
    PIXEL_FORMAT xrgb, rgb565;
    BaseImage_BuildPixelFormat(&xrgb, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    BaseImage_BuildPixelFormat(&rgb565, 16, 0xF800, 0x07E0, 0x001F, 0);
    uint32_t* bits = nullptr;
    HBITMAP color = Section32(5, 3, Pattern, &bits);
    HBITMAP alpha = Section32(5, 3, [](int x, int) { return 0x40u * static_cast<unsigned>(x); });
    ASSERT_NE(color, nullptr);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(Graphics_BltBitmapOrImageToGraph(&xrgb, color, nullptr, 1, nullptr, nullptr, 0, 0, 1), -1)
        << "graphics are down";
    ASSERT_EQ(Graphics_Initialize(), 0);
    GRAPH_CREATE_SETTINGS plain;
    Graphics_InitGraphCreateSettings(&plain, 32, 0, 0);
    const int graph = CreateBlankGraph(&plain, 5, 3, 0, 0, nullptr);
    ASSERT_GT(graph, 0);

    // The 1 selects the bitmap sections as the source; a 0 in the same place, further down,
    // selects the images and leaves the sections unused.
    EXPECT_EQ(Graphics_BltBitmapOrImageToGraph(&xrgb, color, nullptr, 1, nullptr, nullptr, 0, 0, graph), 0);
    std::vector<unsigned> expected;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) expected.push_back(0xff000000u | Pattern(x, y));
    EXPECT_EQ(Pixels(graph), expected);
    ASSERT_NE(Data(graph)->Source, nullptr);
    ASSERT_NE(Data(graph)->Source->Color, nullptr);
    EXPECT_NE(Data(graph)->Source->Color->Pixels, bits) << "the source is a copy";

    // The section changes and goes; the device comes back with the pixels of the transfer.
    for (int i = 0; i < 15; ++i) bits[i] = 0x123456;
    DeleteObject(color);
    Graphics_RecreateDevice();
    EXPECT_EQ(Pixels(graph), expected);

    // An alpha section is remembered with it.
    HBITMAP again = Section32(5, 3, Pattern);
    EXPECT_EQ(Graphics_RememberGraphSource(0, graph, nullptr, &xrgb, again, alpha, nullptr, 0, nullptr, 0, nullptr,
                                           nullptr, 0, -1, nullptr),
              0);
    ASSERT_NE(Data(graph)->Source->Alpha, nullptr);
    // The alpha section holds 0x40 * x, so column 3 reads 0xC0.
    EXPECT_EQ(BaseImage_ReadPixelXRGB(Data(graph)->Source->Alpha, 3, 1), 0xC0u);

    // Images instead of sections: the images are kept, the sections ignored.
    RASTER_IMAGE image{};
    ASSERT_EQ(BaseImage_CreateXRGB8(5, 3, &image), 0);
    std::memset(image.Pixels, 0x22, static_cast<size_t>(image.Pitch) * 3);
    EXPECT_EQ(Graphics_BltBitmapOrImageToGraph(&xrgb, again, nullptr, 0, &image, nullptr, 0, 0, graph), 0);
    EXPECT_EQ(FakeD3D11::GraphPixel(graph, 4, 2), 0xff222222u);
    EXPECT_EQ(BaseImage_ReadPixelXRGB(Data(graph)->Source->Color, 4, 2), 0x222222u);
    // Remembering a new source replaces the old one completely. The alpha kept from the call
    // before is gone, because this transfer brought none.
    EXPECT_EQ(Data(graph)->Source->Alpha, nullptr);

    // Hostile callers: no template, a template of another pixel size, no section, a brush, a
    // device bitmap, a stale graph. The graph keeps its pixels.
    const std::vector<unsigned> before = Pixels(graph);
    HBRUSH brush = CreateSolidBrush(0x00ff00);
    HBITMAP device = CreateCompatibleBitmap(nullptr, 5, 3);
    struct Case {
        const PIXEL_FORMAT* Format;
        HBITMAP Section;
        int Graph;
    };
    for (const Case& c : {Case{nullptr, again, graph}, Case{&rgb565, again, graph}, Case{&xrgb, nullptr, graph},
                          Case{&xrgb, reinterpret_cast<HBITMAP>(brush), graph}, Case{&xrgb, device, graph},
                          Case{&xrgb, again, graph ^ (1 << 16)}}) {
        // The same bad input goes to both the transfer and the remembering call, so neither may
        // rely on the other's check.
        EXPECT_EQ(Graphics_BltBitmapOrImageToGraph(c.Format, c.Section, nullptr, 1, nullptr, nullptr, 0, 0, c.Graph),
                  -1);
        EXPECT_EQ(Graphics_RememberGraphSource(0, c.Graph, nullptr, c.Format,
                                               c.Section != nullptr ? c.Section : reinterpret_cast<HBITMAP>(brush),
                                               nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, -1, nullptr),
                  -1);
    }
    EXPECT_EQ(Pixels(graph), before);
    DeleteObject(brush);
    if (device != nullptr) DeleteObject(device);
    DeleteObject(again);
    DeleteObject(alpha);
    BaseImage_Release(&image);
}

TEST_F(GraphTest, APaletteImageOnTheSoftwarePathKeysTheFirstEntryOfTheDefaultColour)
{
    g_GraphicsSettings.SoftwareOnly = 1;
    g_GraphicsSettings.NoVSync = 1;
    // 256 entries none of which is black (also not after packing to 16 bits), black put at the
    // listed indexes; the first of them is the transparent index, 0 without any.
    struct Case {
        int Bits;
        std::vector<int> Black;
        uint32_t Index;
    };
    for (const Case& c :
         {Case{16, {5, 200}, 5}, Case{32, {5, 200}, 5}, Case{16, {}, 0}, Case{32, {}, 0}, Case{32, {255}, 255}}) {
        // The colour depth is set before graphics start, which is why each round stops graphics at
        // its end.
        ASSERT_EQ(SetScreenMode(640, 480, c.Bits, 0), 0);
        ASSERT_EQ(Graphics_Initialize(), 0);
        ImageFiles::BmpSpec spec;
        spec.Width = 2;
        spec.Height = 2;
        spec.Bits = 8;
        spec.ClrUsed = 256;
        for (int i = 0; i < 256; ++i) {
            const bool black = std::find(c.Black.begin(), c.Black.end(), i) != c.Black.end();
            // Table entries are stored blue, green, red and a spare byte. The other entries are
            // (128, i, 255): with full red and half blue they stay far from black after packing to
            // 16 bits, while green makes each of them different.
            spec.Table.insert(spec.Table.end(),
                              {uint8_t(black ? 0 : 128), uint8_t(black ? 0 : i), uint8_t(black ? 0 : 255), 0});
        }
        // Two pixels a row, padded with two zero bytes because BMP rows fill whole groups of four.
        spec.Pixels = {1, 2, 0, 0, 3, 4, 0, 0};
        Write("pal.bmp", Text(ImageFiles::Bmp(spec)));
        const int graph = LoadGraphFile("pal.bmp", 0);
        ASSERT_GT(graph, 0) << c.Bits;
        const GRAPH_ORIGINAL* original = Data(graph)->Original;
        ASSERT_EQ(original->Format.Palette, 1) << c.Bits;
        ASSERT_NE(original->Image.Storage->PaletteFlag, 0);
        // A palette image stores an index here, not a colour: with black at 5 and 200 it is 5, the
        // lower one. Without any black entry it is 0, the same value as for black at index 0.
        EXPECT_EQ(original->Image.Storage->TransparentColor, c.Index) << c.Bits << " " << c.Black.size();
        Graphics_Terminate();
    }
}

TEST_F(GraphTest, LoadAndReloadFailuresAreLoggedWithTheirNames)
{
    ASSERT_EQ(Graphics_Initialize(), 0);
    const auto logged = [](const std::u16string& line) {
        return SystemTestSupport::LogText().find(line) != std::u16string::npos;
    };
    // A file no decoder takes and no movie opens.
    Write("junk.png", "not an image");
    Log_CloseFile();
    EXPECT_EQ(LoadGraphFile("junk.png", 0), -1);
    // The message brings its own line feed: one line, no empty one after it.
    EXPECT_TRUE(SystemTestSupport::LoggedAsOneLine(SystemTestSupport::LogText(), u"Image File Load Error : junk.png "));

    // A movie whose picture cannot become a graph (more texture pieces than allowed).
    const GRAPH_MOVIE_OPS saved = g_GraphMovieOps;
    g_GraphMovieOps =
        GRAPH_MOVIE_OPS{&OpenFakeMovie, &FakeMovieInfo, &FakeMovieFrame, &FakeMovieCallback, nullptr, nullptr};
    g_Movie = FakeMovie{};
    // 4096 * 40 is 163840 pixels wide, so 40 pieces of 4096 would be needed where 32 a side is the
    // most. The movie itself opens; the failure comes when its graph is set up, hence the
    // different message.
    g_Movie.Info = GRAPH_MOVIE_INFO{4096 * 40, 16, 0, 0, 0, 0};
    Write("wide.ogv", "not an image");
    EXPECT_EQ(LoadGraphFile("wide.ogv", 0), -1);
    EXPECT_TRUE(logged(u"Graph Handle Setup Error : wide.ogv"));
    g_GraphMovieOps = saved;

    // A reload whose file is gone, and one whose memory image no longer decodes: logged and
    // skipped, the restore goes on to its end.
    Write("gone.bmp", Text(Bmp24(3, 2, Pattern)));
    const int fromFile = LoadGraphFile("gone.bmp", 0);
    const Bytes memoryFile = Bmp24(3, 3, Pattern);
    GRAPH_LOAD_REQUEST request;
    Graphics_InitGraphLoadRequest(&request);
    const int fromMemory = NewGraphFromImageSourceWithSettings(
        &request.Setup, 0, -1, memoryFile.data(), static_cast<int>(memoryFile.size()), nullptr, 0, 0, 0, 0);
    ASSERT_GT(fromFile, 0);
    ASSERT_GT(fromMemory, 0);
    ASSERT_EQ(std::remove((root_ + "/gone.bmp").c_str()), 0);
    // This changes the graph's own kept copy of the file, not the test's buffer, so the copy no
    // longer decodes when the device is re-created.
    std::memset(Data(fromMemory)->Source->Memory, 0, 2);  // the "BM" signature
    char16_t full[FILE_PATH_UNITS];
    ASSERT_EQ(File_ResolveFullPath(u"gone.bmp", full, nullptr), 0);
    // The log is started anew after the setup and just before the restore, so the checks see the
    // restore's lines and not those of the failed loads above.
    Log_CloseFile();
    Graphics_RecreateDevice();
    // Each text as it is given: the restore's lines bring their own line feeds, the formatted
    // file message gets one from its printf writer, and the memory message has none, so the
    // restore's last line continues it.
    const std::u16string log = SystemTestSupport::LogText();
    EXPECT_TRUE(SystemTestSupport::LoggedAsOneLine(log, u"グラフィックを復帰します"));
    EXPECT_TRUE(SystemTestSupport::LoggedAsOneLine(log, u"Image File Load Error : " + std::u16string(full)));
    EXPECT_TRUE(SystemTestSupport::LoggedAsOneLine(
        log, u"メモリからの画像データのローができませんでしたグラフィックの復帰が完了しました"));
}
