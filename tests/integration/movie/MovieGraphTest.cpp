// Movie graphs with the library up in a real window on the software path: LoadGraphFile of an Ogg
// Theora file gives a graph of the picture's size that shows frame k after k frame steps, keeps
// its frame through a device rebuild's re-delivery, and loads from the loading queue too; and the
// same graphs on Direct3D 11 and on Direct3D 9 (through the movie's YUV surface).
#include "../spine/SpineD3D9Test.h"
#include "DrawTargetPicture.h"
#include "PlatformD3D11Test.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "MovieFfmpegSupport.h"
#include "MovieTestSupport.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/image/VqMemImg.h"
#include "handle/VqASyncLoad.h"
#include "system/VqSystemWin.h"
#include "system/VqWindow.h"
#include "movie/VqMovie.h"
#include "movie/VqMovieFilterWin.h"
#include "movie/VqMovieTheora.h"

using namespace ViRez;
using movietest::TheoraSpec;

namespace {

std::atomic<uint64_t> g_nowUs{0};
uint64_t SteeredClock() { return g_nowUs; }

class MovieGraphTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        PlatformTest::SetModuleDisabled("d3d11.dll", true);
        PlatformTest::SetModuleDisabled("d3d9.dll", true);
        g_nowUs = 1000000;
        Movie_SetClockSource(&SteeredClock);
    }
    void TearDown() override
    {
        SpineTest::TearDown();
        Movie_SetClockSource(nullptr);
        PlatformTest::ResetModuleSwitches();
    }

    // The grey level of the graph's pixel (x, y) (software path).
    static int Grey(int graph, int x, int y)
    {
        GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
        if (record == nullptr || record->Image.Pixels == nullptr) return -1;
        const MEMIMG_STORAGE* storage = record->Image.Storage;
        const int bytes = MemImg_BytesPerPixel(storage);
        const uint8_t* p = record->Image.Pixels + static_cast<size_t>(y) * storage->Pitch + static_cast<size_t>(x) * bytes;
        uint32_t value = 0;
        std::memcpy(&value, p, bytes);
        int r, g, b, a;
        BaseImage_UnpackColor(storage->Format, value, &r, &g, &b, &a);
        return g;
    }
    // The frame whose luma 40 + 8k shows at (x, y).
    static int FrameShown(int graph, int x = 4, int y = 4)
    {
        const double luma = Grey(graph, x, y) / 1.164 + 16;
        return static_cast<int>(std::lround((luma - 40) / 8));
    }
};

}  // namespace

TEST_F(MovieGraphTest, ATheoraGraphShowsFrameKAfterKFrameSteps)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    // The picture's top left 8 x 8 block is bright in every frame; elsewhere the frame's luma.
    const TheoraSpec spec = movietest::PictureInsideSpec(6, 12, 235, [](int f) { return 40 + 8 * f; });
    movietest::WriteFile(root_ + "/clip.ogv", movietest::MakeTheora(spec));
    const int graph = LoadGraphFile("clip.ogv", 0);
    ASSERT_GT(graph, 0);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Width, 40);
    EXPECT_EQ(record->Height, 36);
    const int movie = record->Movie;
    ASSERT_GT(movie, 0);
    ASSERT_EQ(Graphics_UpdateGraphMovie(graph), 0);
    // The graph's corner is the picture's corner.
    EXPECT_NEAR(Grey(graph, 1, 1), 254, 6);
    EXPECT_EQ(FrameShown(graph, 20, 20), 0);
    ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_LOOP), 0);
    for (int k = 1; k < 16; ++k) {
        g_nowUs = 1000000 + static_cast<uint64_t>((k + 0.5) * 1000000.0 / 30);
        ASSERT_EQ(Graphics_UpdateGraphMovie(graph), 0);
        EXPECT_EQ(FrameShown(graph, 20, 20), k % 12) << k;
    }
    // A stopped movie keeps its frame; after the device's objects go, it is delivered again.
    ASSERT_EQ(Movie_PauseAll(), 0);
    const int shown = FrameShown(graph, 20, 20);
    GRAPH_HANDLE_DATA* r = Graphics_GetGraphRecord(graph, 0);
    std::memset(r->Image.Pixels, 0, static_cast<size_t>(r->Image.Storage->Pitch) * 4);
    ASSERT_EQ(Movie_MarkYuvSurfaceLost(movie), 0);
    ASSERT_EQ(Graphics_UpdateGraphMovie(graph), 0);
    EXPECT_EQ(FrameShown(graph, 20, 2), shown);
    // Deleting the graph deletes its movie.
    EXPECT_EQ(Handle_Delete(graph), 0);
    EXPECT_EQ(Movie_GetHandleData(movie), nullptr);
}

TEST_F(MovieGraphTest, SideBySideAlphaSplitsTheFrame)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    Movie_SetOpenSettings(1, 0, 0);
    TheoraSpec spec;
    spec.codedWidth = 64;
    spec.codedHeight = spec.picHeight = 16;
    spec.picWidth = 64;
    spec.frames = 2;
    // Left half: the colour (luma 200); right half: the alpha (luma 16 on the left of it, 235 on the right).
    spec.pixel = [](int, int x, int) { return x < 32 ? 200 : x < 48 ? 16 : 235; };
    movietest::WriteFile(root_ + "/alpha.ogv", movietest::MakeTheora(spec));
    const int graph = LoadGraphFile("alpha.ogv", 0);
    Movie_SetOpenSettings(0, 0, 0);
    ASSERT_GT(graph, 0);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    EXPECT_EQ(record->Width, 32);
    EXPECT_EQ(record->Height, 16);
    EXPECT_EQ(record->HasAlpha, 1);
    ASSERT_EQ(Graphics_UpdateGraphMovie(graph), 0);
    const MEMIMG_STORAGE* storage = record->Image.Storage;
    auto alphaAt = [&](int x) {
        uint32_t value = 0;
        std::memcpy(&value, record->Image.Pixels + static_cast<size_t>(x) * MemImg_BytesPerPixel(storage),
                    MemImg_BytesPerPixel(storage));
        int r, g, b, a;
        BaseImage_UnpackColor(storage->Format, value, &r, &g, &b, &a);
        return a;
    };
    EXPECT_LT(alphaAt(4), 20);
    EXPECT_GT(alphaAt(28), 235);
    EXPECT_NEAR(Grey(graph, 4, 4), 214, 8);
    Handle_Delete(graph);
}

TEST_F(MovieGraphTest, AQueuedLoadOpensTheMovieOnAWorker)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    TheoraSpec spec;
    spec.frames = 6;
    movietest::WriteFile(root_ + "/queued.ogv", movietest::MakeTheora(spec));
    System_SetAsyncLoadFlag(1);
    const int graph = LoadGraphFile("queued.ogv", 0);
    System_SetAsyncLoadFlag(0);
    ASSERT_GT(graph, 0);
    ASSERT_TRUE(WaitUntil([&] {
        ProcessWindowMessages();
        return Handle_IsAsyncLoading(graph) == 0;
    }));
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_GT(record->Movie, 0);
    ASSERT_EQ(Graphics_UpdateGraphMovie(graph), 0);
    EXPECT_EQ(FrameShown(graph), 0);
    // A missing file fails the queued load and leaves no movie.
    System_SetAsyncLoadFlag(1);
    const int missing = LoadGraphFile("nothing-here.ogv", 0);
    System_SetAsyncLoadFlag(0);
    if (missing > 0) {
        ASSERT_TRUE(WaitUntil([&] {
            ProcessWindowMessages();
            return Handle_IsAsyncLoading(missing) != 1;
        }));
    }
    EXPECT_EQ(g_HandleTypeManagers[HANDLETYPE_MOVIE].LiveCount, 1);
    // A DirectShow movie from the queue: the filter graph is made on the main thread.
    movietest::FfmpegSpec ffv1;
    ffv1.frames = 2;
    ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/queued.mkv", ffv1));
    System_SetAsyncLoadFlag(1);
    const int other = LoadGraphFile("queued.mkv", 0);
    System_SetAsyncLoadFlag(0);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(WaitUntil([&] {
        ProcessWindowMessages();
        return Handle_IsAsyncLoading(other) == 0;
    }));
    GRAPH_HANDLE_DATA* otherRecord = Graphics_GetGraphRecord(other, 0);
    ASSERT_NE(otherRecord, nullptr);
    EXPECT_EQ(otherRecord->Width, 32);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(otherRecord->Movie);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->isTheora, 0);
    Handle_Delete(other);
    Handle_Delete(graph);
}

TEST_F(MovieGraphTest, AnFfv1GraphShowsFrameKAfterKFrameSteps)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    PlatformTest::SetGraphManualClock(true);
    movietest::FfmpegSpec spec;
    spec.frames = 6;
    spec.width = 40;
    spec.height = 30;
    ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/clip.mkv", spec));
    const int graph = LoadGraphFile("clip.mkv", 0);
    ASSERT_GT(graph, 0);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Width, 40);
    EXPECT_EQ(record->Height, 30);
    const int movie = record->Movie;
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->isTheora, 0);
    ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_NORMAL), 0);
    for (int k = 0; k < 6; ++k) {
        if (k > 0) PlatformTest::AdvanceGraphClock(1000000);
        ASSERT_TRUE(WaitUntil([&] { return m->renderer->RenderedCount() >= k + 1; })) << k;
        ASSERT_EQ(Graphics_UpdateGraphMovie(graph), 0);
        // The graph's YV12 frames keep the luma level.
        EXPECT_NEAR(Grey(graph, 20, 15), 40 + 8 * k, 6) << k;
    }
    Handle_Delete(graph);
    PlatformTest::SetGraphManualClock(false);
}

namespace {
std::atomic<int> g_updates{0};
int CountUpdate(MOVIE_HANDLE_DATA*, int)
{
    ++g_updates;
    return 0;
}
}  // namespace

TEST_F(MovieGraphTest, FocusLossPausesAMovieAndFocusGainResumesItAtTheFrameOnShow)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    TheoraSpec spec;
    spec.frames = 8;
    movietest::WriteFile(root_ + "/focus.ogv", movietest::MakeTheora(spec));
    MOVIE_OPEN_PARAM param;
    Movie_InitOpenParam(&param);
    const int movie = Movie_OpenFile(&param, u"focus.ogv", nullptr, nullptr, 0, 0);
    ASSERT_GT(movie, 0);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    ASSERT_EQ(Movie_SetFrameCallback(movie, &CountUpdate, 0), 0);
    ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_LOOP), 0);
    g_nowUs = 1000000 + static_cast<uint64_t>(3.5 * 1000000.0 / 30);
    ASSERT_EQ(Movie_UpdateFrame(movie, 0), 0);
    ASSERT_EQ(Movie_Theora_GetCurrentFrame(m->theora), 3);
    const int before = g_updates.load();
    const HWND window = MainWindow();
    std::atomic<bool> paused{false}, back{false};
    std::thread activator([&] {
        // The pause brings the movie up to now once (its update), then the focus comes back.
        paused = WaitUntil([&] { return g_updates.load() > before; }, 10000);
        g_nowUs += 10000000;  // ten seconds away from the window
        PlatformTest::InjectFocus(window, true);
        if (!WaitUntil([&] { return back.load(); }, 10000)) PlatformTest::InjectClose(window);
    });
    PlatformTest::InjectFocus(window, false);
    for (int i = 0; i < 20 && !paused.load(); ++i) ProcessWindowMessages();
    for (int i = 0; i < 20 && Window_IsActive() == 0; ++i) ProcessWindowMessages();
    back = true;
    activator.join();
    EXPECT_TRUE(paused.load());
    EXPECT_EQ(m->stopped, 0) << "resumed with the focus";
    EXPECT_EQ(m->playRequested, 1);
    // Time went on while the window was inactive; the movie goes on from the frame it showed.
    ASSERT_EQ(Movie_UpdateFrame(movie, 0), 0);
    EXPECT_EQ(Movie_Theora_GetCurrentFrame(m->theora), 3);
    g_nowUs += 34000;  // one frame on
    ASSERT_EQ(Movie_UpdateFrame(movie, 0), 0);
    EXPECT_EQ(Movie_Theora_GetCurrentFrame(m->theora), 4);
    EXPECT_EQ(Handle_Delete(movie), 0);
}

TEST_F(MovieGraphTest, DrawingAMovieGraphStepsTheMovie)
{
    SetVSyncWait(0);
    ASSERT_EQ(InitLibrary(), 0);
    TheoraSpec spec;
    spec.frames = 6;
    movietest::WriteFile(root_ + "/drawn.ogv", movietest::MakeTheora(spec));
    const int graph = LoadGraphFile("drawn.ogv", 0);
    ASSERT_GT(graph, 0);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(Movie_RequestPlay(record->Movie, MOVIE_PLAYTYPE_LOOP), 0);
    const MEMIMG* target = g_GraphicsSettings.DrawTargetImage;
    ASSERT_NE(target, nullptr);
    for (int k = 0; k < 8; ++k) {
        g_nowUs = 1000000 + static_cast<uint64_t>((k + 0.5) * 1000000.0 / 30);
        ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
        const MEMIMG_STORAGE* storage = target->Storage;
        const int bytes = MemImg_BytesPerPixel(storage);
        uint32_t value = 0;
        std::memcpy(&value, target->Pixels + static_cast<size_t>(20) * storage->Pitch + static_cast<size_t>(20) * bytes, bytes);
        int r, g, b, a;
        BaseImage_UnpackColor(storage->Format, value, &r, &g, &b, &a);
        EXPECT_NEAR(g, static_cast<int>((40 + 8 * (k % 6) - 16) * 1.164), 8) << k;
    }
    Handle_Delete(graph);
}

namespace {

class MovieD3D11GraphTest : public SpineTest {
protected:
    void SetUp() override
    {
        SpineTest::SetUp();
        D3D11Test::Reset();
        g_nowUs = 1000000;
        Movie_SetClockSource(&SteeredClock);
    }
    void TearDown() override
    {
        SpineTest::TearDown();
        Movie_SetClockSource(nullptr);
        D3D11Test::Reset();
    }
    // Draws the graph at the top left corner of a cleared screen and presents; the green level of
    // the presented pixel (x, y).
    static int PresentedGreen(int graph, int x, int y)
    {
        EXPECT_EQ(Graphics_Hardware_ClearDrawTarget(nullptr), 0);
        EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        EXPECT_EQ(PresentScreen(), 0);
        D3D11Test::Frame frame;
        if (!D3D11Test::GetPresentedFrame(g_D3D11OutputWindows.Windows[0].SwapChain, frame)) return -1;
        return static_cast<int>((frame.At(x, y) >> 8) & 0xFF);
    }
};

}  // namespace

TEST_F(MovieD3D11GraphTest, TheoraAndFfv1GraphsShowFrameKAfterKStepsOnDirect3D11)
{
    SetVSyncWait(0);
    D3D11Test::CapturePresents(true);
    ASSERT_EQ(InitLibrary(), 0);
    ASSERT_EQ(g_GraphicsApi, GRAPHICS_API_D3D11);
    TheoraSpec spec;
    spec.frames = 6;
    movietest::WriteFile(root_ + "/clip.ogv", movietest::MakeTheora(spec));
    const int theora = LoadGraphFile("clip.ogv", 0);
    ASSERT_GT(theora, 0);
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(theora, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(Movie_RequestPlay(record->Movie, MOVIE_PLAYTYPE_LOOP), 0);
    for (int k = 0; k < 6; ++k) {
        g_nowUs = 1000000 + static_cast<uint64_t>((k + 0.5) * 1000000.0 / 30);
        EXPECT_NEAR(PresentedGreen(theora, 16, 16), static_cast<int>((40 + 8 * k - 16) * 1.164), 8) << "Theora " << k;
    }
    // A stopped movie keeps its frame through a device rebuild. Releasing the device objects tells
    // the movie that its frame surface is lost.
    ASSERT_EQ(Movie_PauseAll(), 0);
    const int shown = PresentedGreen(theora, 16, 16);
    MOVIE_HANDLE_DATA* theoraMovie = Movie_GetHandleData(record->Movie);
    ASSERT_NE(theoraMovie, nullptr);
    theoraMovie->theora->surfaceLost = 0;
    ASSERT_EQ(Graphics_D3D11_Device_ReleaseHandleObjects(), 0);
    EXPECT_EQ(theoraMovie->theora->surfaceLost.load(), 1);
    ASSERT_EQ(Graphics_RecreateDevice(), 0);
    EXPECT_NEAR(PresentedGreen(theora, 16, 16), shown, 2) << "after the rebuild";
    Movie_ResumeAll();
    Handle_Delete(theora);

    PlatformTest::SetGraphManualClock(true);
    movietest::FfmpegSpec ffv1;
    ffv1.frames = 4;
    ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/clip.mkv", ffv1));
    const int graph = LoadGraphFile("clip.mkv", 0);
    ASSERT_GT(graph, 0);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(Graphics_GetGraphRecord(graph, 0)->Movie);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Movie_RequestPlay(m->header.Handle, MOVIE_PLAYTYPE_NORMAL), 0);
    for (int k = 0; k < 4; ++k) {
        if (k > 0) PlatformTest::AdvanceGraphClock(1000000);
        ASSERT_TRUE(WaitUntil([&] { return m->renderer->RenderedCount() >= k + 1; })) << k;
        EXPECT_NEAR(PresentedGreen(graph, 16, 16), 40 + 8 * k, 8) << "FFV1 " << k;
    }
    Handle_Delete(graph);
    PlatformTest::SetGraphManualClock(false);
}

namespace {

// Theora graphs drawn on Direct3D 9 ("d3d11.dll" switched off): the picture goes through the
// movie's YUV surface, stretched into the graph's texture.
class MovieD3D9GraphTest : public SpineD3D9Test {
protected:
    void SetUp() override
    {
        g_nowUs = 1000000;
        Movie_SetClockSource(&SteeredClock);
        SpineD3D9Test::SetUp();
    }
    void TearDown() override
    {
        SpineD3D9Test::TearDown();
        Movie_SetClockSource(nullptr);
    }
    // The graph drawn at the top left corner of a cleared screen; the screen's pixel (x, y) as 0xRRGGBB.
    static uint32_t Shown(int graph, int x, int y)
    {
        EXPECT_EQ(ClearDrawTarget(nullptr), 0);
        EXPECT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        const DrawTargetPicture picture = DrawTargetPicture::ReadBackScreen();
        return picture.width > x ? picture.At(x, y) & 0xFFFFFFu : 0xFFFFFFFFu;
    }
    // Video-range BT.601 as 0xRRGGBB.
    static uint32_t Rgb601(int y, int cb, int cr)
    {
        const double l = (y - 16) * 1.164;
        auto c = [](double v) { return static_cast<uint32_t>(std::clamp(static_cast<int>(v), 0, 255)); };
        return c(l + (cr - 128) * 1.596) << 16 | c(l - (cb - 128) * 0.391 - (cr - 128) * 0.813) << 8 |
               c(l + (cb - 128) * 2.018);
    }
    static void ExpectNear(uint32_t shown, uint32_t wanted, const std::string& what)
    {
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(static_cast<int>(shown >> shift & 0xFF), static_cast<int>(wanted >> shift & 0xFF), 2)
                << what << " channel at bit " << shift;
    }
};

}  // namespace

TEST_F(MovieD3D9GraphTest, ATheoraGraphShowsEachFramesColoursThroughItsYuvSurface)
{
    TheoraSpec spec;
    spec.frames = 4;
    spec.luma = [](int f) { return 120 + 12 * f; };
    spec.cb = 150;
    spec.cr = 110;
    movietest::WriteFile(root_ + "/clip.ogv", movietest::MakeTheora(spec));
    // The first format the device makes is YV12; with that creation failing, YUY2.
    struct Case {
        bool failFirst;
        uint32_t format;
    };
    for (const Case c : {Case{false, MOVIE_FOURCC_YV12}, Case{true, MOVIE_FOURCC_YUY2}}) {
        if (c.failFirst) D3D9Test::FailNextCreation();
        g_nowUs = 1000000;
        const int graph = LoadGraphFile("clip.ogv", 0);
        ASSERT_GT(graph, 0);
        MOVIE_HANDLE_DATA* movie = Movie_GetHandleData(Graphics_GetGraphRecord(graph, 0)->Movie);
        ASSERT_NE(movie, nullptr);
        ASSERT_NE(Movie_Theora_GetYuvSurface(movie->theora), nullptr);
        EXPECT_EQ(movie->theora->surfaceFormat, c.format);
        ASSERT_EQ(Movie_RequestPlay(movie->header.Handle, MOVIE_PLAYTYPE_LOOP), 0);
        const long stretches = D3D9Test::CallCount("StretchRect");
        for (int k = 0; k < 4; ++k) {
            g_nowUs = 1000000 + static_cast<uint64_t>((k + 0.5) * 1000000.0 / 30);
            ExpectNear(Shown(graph, 16, 16), Rgb601(spec.luma(k), spec.cb, spec.cr),
                       "frame " + std::to_string(k) + (c.failFirst ? " YUY2" : " YV12"));
        }
        // Each new frame was stretched from the surface, not taken from the converted image.
        EXPECT_GE(D3D9Test::CallCount("StretchRect") - stretches, 3);
        EXPECT_EQ(movie->theora->imageDone.load(), 0);

        // A stopped movie keeps its frame through a device rebuild: the lost surface is made again.
        ASSERT_EQ(Movie_PauseAll(), 0);
        const uint32_t shown = Shown(graph, 16, 16);
        ASSERT_EQ(Graphics_RecreateDevice(), 0);
        ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
        ExpectNear(Shown(graph, 16, 16), shown, "after the rebuild");
        EXPECT_NE(Movie_Theora_GetYuvSurface(movie->theora), nullptr);
        EXPECT_EQ(movie->theora->surfaceLost.load(), 0);
        Movie_ResumeAll();
        EXPECT_EQ(Handle_Delete(graph), 0);
    }
}

TEST_F(MovieD3D9GraphTest, APictureInsideTheCodedFrameShowsFromItsCorner)
{
    // The picture's top left 8 x 8 block is bright; the rest of the coded frame dark.
    const TheoraSpec spec = movietest::PictureInsideSpec(6, 1, 235, [](int) { return 40; });
    movietest::WriteFile(root_ + "/inside.ogv", movietest::MakeTheora(spec));
    const int graph = LoadGraphFile("inside.ogv", 0);
    ASSERT_GT(graph, 0);
    ASSERT_NE(Movie_Theora_GetYuvSurface(Movie_GetHandleData(Graphics_GetGraphRecord(graph, 0)->Movie)->theora), nullptr);
    // From the frame's own corner instead, (10, 10) would still be in the bright block.
    ExpectNear(Shown(graph, 5, 5), Rgb601(235, 128, 128), "the picture's corner");
    ExpectNear(Shown(graph, 10, 10), Rgb601(40, 128, 128), "beside the picture's corner");
    EXPECT_EQ(Handle_Delete(graph), 0);
}
