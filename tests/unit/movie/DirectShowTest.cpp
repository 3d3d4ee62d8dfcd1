// DirectShow movies: the library's renderer on its own (types, layouts, short samples, times),
// and movie handles over FFmpeg-made files through the platform's graph on a manual clock:
// size and stop position, frame k after k frame steps, looping and the end, pause, refused
// files, archive members through a temporary copy and the copy itself.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include "../file/FileTestSupport.h"
#include "MovieFfmpegSupport.h"
#include "MovieTestSupport.h"
#include "ReportingGraph.h"
#include "TestMediaSample.h"
#include "PlatformTest.h"
#include "SoundFixture.h"
#include "file/VqArchive_Reader.h"
#include "movie/VqMovie.h"
#include "movie/VqMovieFilterWin.h"
#include "movie/VqMovieWin.h"

using namespace ViRez;

namespace {

using movietest::TestSample;

// A video type with a VIDEOINFOHEADER (owned by the object).
struct VideoType {
    AM_MEDIA_TYPE type{};
    // The format block that type.pbFormat points to. The two live in one object, so the pointer
    // holds for as long as the VideoType does.
    VIDEOINFOHEADER info{};
    // Only the GUIDs, the picture size and the block's length and address are filled in.
    // Everything else stays zero, including the bit count and compression of the bitmap header, so
    // the results in these tests rest on the subtype GUID rather than on header details. A
    // positive height means bottom-up rows for RGB, a negative one top-down rows.
    VideoType(const GUID& subtype, int width, int height, const GUID& format = FORMAT_VideoInfo,
              const GUID& major = MEDIATYPE_Video)
    {
        type.majortype = major;
        type.subtype = subtype;
        type.formattype = format;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        type.cbFormat = sizeof info;
        type.pbFormat = reinterpret_cast<BYTE*>(&info);
    }
    // A member-wise copy would keep pbFormat pointing into the source object's info, and dangle
    // once the source is gone.
    VideoType(const VideoType&) = delete;
};

// Drives one renderer by direct calls, with no filter graph around it. Tests that need a clock, a
// graph or the input pin's IMemInputPin fetch it themselves and must let go of it before TearDown
// releases the renderer.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        HRESULT hr = E_FAIL;
        renderer_ = StrmBaseFilter_NewMovieRender(nullptr, &hr);
        ASSERT_NE(renderer_, nullptr);
        EXPECT_EQ(hr, S_OK);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when the ASSERT in SetUp failed, so the pointer can be
        // null here. The release comes before CoUninitialize because COM objects must be gone
        // before their apartment is closed.
        if (renderer_ != nullptr) renderer_->Release();
        CoUninitialize();
    }
    HRESULT Check(const VideoType& t) { return renderer_->CheckMediaType(&t.type); }
    // Takes the two steps of a connection in their order: the type is checked, then set.
    // CheckMediaType already stores formatIndex, while the tests read pitch, height and direction
    // after SetMediaType. A failed ASSERT returns from this helper only, and the calling test runs
    // on.
    void Set(const VideoType& t)
    {
        ASSERT_EQ(renderer_->CheckMediaType(&t.type), S_OK);
        ASSERT_EQ(renderer_->SetMediaType(&t.type), S_OK);
    }
    D_CMovieRender* renderer_ = nullptr;
};

int g_frames = 0;
// Brightness seen by the last CaptureFrame call; -1 means no call yet, or an image without pixels.
// It outlives a single test, so the movie fixture resets it in SetUp.
int g_lastGrey = -1;
// Frame callback that reduces a picture to one number: the green byte of pixel 4 in row 2, at four
// bytes a pixel. With a pitch of 128 bytes that is byte 2 * 128 + 4 * 4 + 1 only if the row is
// counted in pixels of four bytes, and the index used here is 2 * 128 + 4 * 2 + 1 = 265. The test
// pictures are flat greys, so the spot chosen does not matter.
int CaptureFrame(MOVIE_HANDLE_DATA* movie, int)
{
    ++g_frames;
    const RASTER_IMAGE* image = movie->currentImage;
    g_lastGrey = image->Pixels != nullptr ? static_cast<const uint8_t*>(image->Pixels)[image->Pitch * 2 + 4 * 2 + 1] : -1;
    return 0;
}

// Runs whole movies on a clock that moves only when a test advances it, and proves after each test
// that nothing leaked. SetUp records how many filters and temporary files exist, and TearDown
// compares the counts again after Movie_Terminate, so a test that merely refuses a file still
// checks the clean-up behind the refusal.
class DirectShowMovieTest : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        // Temporary copies go to a folder of the test's own, where they can be counted.
        savedTemp_ = getenv("TMPDIR") ? getenv("TMPDIR") : "";
        // The folder has to exist and TMPDIR has to name it before TempFiles takes its first count
        // below; otherwise the count before and the count after would look at different folders.
        std::filesystem::create_directory(root_ + "/temp");
        setenv("TMPDIR", (root_ + "/temp").c_str(), 1);
        PlatformTest::SetGraphManualClock(true);
        ASSERT_EQ(Movie_Initialize(), 0);
        // Baselines, so that TearDown judges differences: filters or files that were there
        // beforehand fail no test.
        filtersBefore_ = PlatformTest::LiveFilterCount();
        tempsBefore_ = TempFiles();
        g_frames = 0;
        g_lastGrey = -1;
    }
    void TearDown() override
    {
        // The order matters. The library is shut down first, so that whatever it still held is
        // released before the counts are compared, and the files are counted while TMPDIR still
        // names the test's folder.
        EXPECT_EQ(Movie_Terminate(), 0);
        EXPECT_EQ(PlatformTest::LiveFilterCount(), filtersBefore_) << "a filter was left";
        EXPECT_EQ(TempFiles(), tempsBefore_) << "a temporary copy was left";
        // Clock and latency are reset here as well as in some tests, because a failed ASSERT
        // leaves the test body early while TearDown still runs.
        PlatformTest::SetGraphManualClock(false);
        PlatformTest::SetAudioOutputLatency(-1);
        Archive_Terminate();
        // An unset and an empty TMPDIR were both saved as an empty string, and both end up unset.
        if (savedTemp_.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", savedTemp_.c_str(), 1);
        SoundFixture::TearDown();
    }
    static int TempFiles()
    {
        int count = 0;
        char16_t folder[300];
        GetTempPathW(300, folder);
        std::string path;
        for (int i = 0; folder[i]; ++i) path += static_cast<char>(folder[i] == u'\\' ? '/' : folder[i]);
        if (path.rfind("Z:", 0) == 0) path = path.substr(2);
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* e = readdir(dir))
                if (std::strncmp(e->d_name, "tmp", 3) == 0) ++count;
            closedir(dir);
        }
        return count;
    }
    // Returns the movie handle, or -1 when the file is refused. On success the picture size is in
    // width_ and height_, which start at -1 so that a size never written shows up.
    int Open(const char16_t* path)
    {
        MOVIE_OPEN_PARAM param;
        Movie_InitOpenParam(&param);
        return Movie_OpenFile(&param, path, &width_, &height_, 0, 0);
    }
    // Polls for something another thread brings about. The condition is tested before each sleep,
    // so one that already holds costs no time; otherwise 5000 sleeps of at least 1 ms give it five
    // seconds or more before the answer is false. The condition may run thousands of times, so it
    // must bear repeating.
    static bool WaitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 5000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // A filter graph holding a new movie renderer (the caller releases both).
    static IGraphBuilder* GraphWithRenderer(D_CMovieRender*& renderer)
    {
        IGraphBuilder* graph = nullptr;
        // Cleared before anything can fail, so the caller never reads a stale pointer next to a
        // null graph.
        renderer = nullptr;
        if (CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)) != S_OK) return nullptr;
        renderer = StrmBaseFilter_NewMovieRender(nullptr, nullptr);
        // The renderer has to be in the graph before RenderFile is called: the graph tries the
        // filters it already holds when it connects the video stream. Adding it gives the graph a
        // reference of its own beside the caller's.
        EXPECT_EQ(graph->AddFilter(renderer, u"MovieRenderer"), S_OK);
        return graph;
    }
    // Runs the graph until its renderer has shown a picture, then stops it.
    static bool ShowsAPicture(IGraphBuilder* graph, D_CMovieRender* renderer)
    {
        IMediaControl* control = nullptr;
        graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
        control->Run();
        // Run only starts the streaming, and the picture arrives from another thread, hence the
        // wait. The outcome is kept before the Stop, so the graph is stopped and the interface
        // released on failure too.
        const bool shown = WaitFor([&] { return renderer->RenderedCount() >= 1; });
        control->Stop();
        control->Release();
        return shown;
    }
    // Makes the movie, opens it and plays it until its first picture is shown; -1 on failure.
    int StartMovie(const std::string& name, const movietest::FfmpegSpec& spec, int playType)
    {
        if (!movietest::MakeFfmpegMovie(root_ + "/" + name, spec)) return -1;
        // Widens the name character by character, which is right for ASCII names only.
        const int movie = Open(std::u16string(name.begin(), name.end()).c_str());
        MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
        // The order of the tests counts: m is checked for null before the wait dereferences it,
        // and the callback is set before playing starts, so no update can run without it.
        if (m == nullptr || Movie_SetFrameCallback(movie, &CaptureFrame, 0) != 0 || Movie_RequestPlay(movie, playType) != 0 ||
            !WaitFor([&] { return m->renderer->RenderedCount() >= 1; }))
            return -1;
        return movie;
    }
    // The stream position in 100-ns units; the -1 remains if the graph writes none.
    static LONGLONG Position(MOVIE_HANDLE_DATA* m)
    {
        LONGLONG p = -1;
        m->mediaSeeking->GetCurrentPosition(&p);
        return p;
    }
    std::string savedTemp_;
    long filtersBefore_ = 0;
    int tempsBefore_ = 0;
    int width_ = -1, height_ = -1;
};

constexpr REFERENCE_TIME kFrame = 1000000;  // 10 fps in 100-ns units

}  // namespace

// Each refused type has a fault that tells which check answered. A wrong major type or subtype
// gives E_FAIL, a wrong or short format block gives E_INVALIDARG, and a type with both faults
// shows which comes first.
TEST_F(RendererTest, TypesAreCheckedInOrder)
{
    EXPECT_EQ(renderer_->CheckMediaType(nullptr), E_POINTER);
    // An acceptable subtype in another format block is refused as an argument error.
    EXPECT_EQ(Check(VideoType(MEDIASUBTYPE_YV12, 8, 8, FORMAT_WaveFormatEx)), E_INVALIDARG);
    EXPECT_EQ(Check(VideoType(MEDIASUBTYPE_YV12, 8, 8, FORMAT_VideoInfo, MEDIATYPE_Audio)),
              E_FAIL);
    EXPECT_EQ(Check(VideoType(MEDIASUBTYPE_PCM, 8, 8)), E_FAIL);
    // A format block too short for its header is never read; an unknown subtype is refused as
    // unknown whatever its block.
    VideoType shortBlock(MEDIASUBTYPE_RGB32, 8, 8);
    // 8 bytes against the 88 of a VIDEOINFOHEADER. The next step takes the block away altogether
    // while the length still claims 8 bytes; both must end in the same error without a read.
    shortBlock.type.cbFormat = 8;
    EXPECT_EQ(renderer_->CheckMediaType(&shortBlock.type), E_INVALIDARG);
    shortBlock.type.pbFormat = nullptr;
    EXPECT_EQ(renderer_->CheckMediaType(&shortBlock.type), E_INVALIDARG);
    // Two faults at once: an unknown subtype and a short block. E_FAIL rather than E_INVALIDARG
    // shows that the subtype is judged before the block is looked at.
    VideoType shortPcm(MEDIASUBTYPE_PCM, 8, 8);
    shortPcm.type.cbFormat = 8;
    EXPECT_EQ(renderer_->CheckMediaType(&shortPcm.type), E_FAIL);
    // Pairs each accepted subtype with the formatIndex that CheckMediaType stores for it, read
    // here without a SetMediaType. The movie tests rely on these numbers: 2 tells them that YV12
    // arrived, 1 that RGB32 did.
    const std::pair<const GUID*, int> layouts[] = {
        {&MEDIASUBTYPE_NV11, 7}, {&MEDIASUBTYPE_YVYU, 6}, {&MEDIASUBTYPE_UYVY, 5},  {&MEDIASUBTYPE_YUY2, 4},
        {&MEDIASUBTYPE_NV12, 3}, {&MEDIASUBTYPE_YV12, 2}, {&MEDIASUBTYPE_RGB32, 1}, {&MEDIASUBTYPE_RGB24, 0},
    };
    for (const auto& [subtype, index] : layouts) {
        EXPECT_EQ(Check(VideoType(*subtype, 8, 8)), S_OK);
        EXPECT_EQ(renderer_->formatIndex, index);
    }
}

// A type is taken at any size whose rows the renderer can address, in every layout: sizes of 0,
// a side far beyond any screen, a frame too large to allocate (its samples are dropped). Refused
// are a negative width, a row whose 4 bytes a pixel overflow an int pitch, and the one height
// whose negation is no int.
TEST_F(RendererTest, EveryAddressableFrameSizeIsTaken)
{
    const GUID* const subtypes[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_YUY2,
                                    &MEDIASUBTYPE_YV12, &MEDIASUBTYPE_NV12, &MEDIASUBTYPE_NV11};
    // The rows sit on both sides of each limit. INT_MAX / 4 is 536,870,911 pixels, whose
    // 2,147,483,644 bytes still fit an int; one pixel more makes 2,147,483,648 and does not. A
    // height of -0x7FFFFFFF can be negated, INT_MIN cannot. At 8 pixels a row, 0x40000000 rows
    // take 32 GiB as 32-bit pixels, so that type is accepted although no frame of it is expected
    // to be shown.
    const struct {
        int width, height;
        HRESULT result;
    } sizes[] = {
        {0, 8, S_OK},
        {8, 0, S_OK},
        {20000, 100, S_OK},
        {20000, -100, S_OK},
        {8, 0x40000000, S_OK},
        {8, -0x7FFFFFFF, S_OK},
        {INT_MAX / 4, 1, S_OK},
        {-1, 8, E_INVALIDARG},
        {INT_MIN, 8, E_INVALIDARG},
        {INT_MAX / 4 + 1, 1, E_INVALIDARG},
        {8, INT_MIN, E_INVALIDARG},
    };
    for (const GUID* subtype : subtypes) {
        for (const auto& size : sizes) {
            const VideoType type(*subtype, size.width, size.height);
            ASSERT_EQ(Check(type), size.result) << size.width << " x " << size.height;
            if (size.result != S_OK) continue;
            ASSERT_EQ(renderer_->SetMediaType(&type.type), S_OK);
            // A frame of no pixels, or one too large to allocate, drops every sample.
            renderer_->newFrame = 0;
            TestSample sample(std::vector<uint8_t>(64, 16));
            EXPECT_EQ(renderer_->DoRenderSample(&sample), S_OK);
            // Asks for a dropped sample only with an empty frame or one of the two huge heights.
            // For 20000 x 100 and INT_MAX / 4 x 1 the test stops at the type being taken and the
            // sample returning S_OK.
            if (size.width == 0 || size.height == 0 || std::abs(int64_t(size.height)) > 100) {
                EXPECT_EQ(renderer_->newFrame.load(), 0) << size.width << " x " << size.height;
            }
        }
    }
}

// A frame of 20000 x 100 pixels plays: copied whole (RGB32), turned upright (bottom-up RGB32) or
// converted (YUY2), its last column in its place.
TEST_F(RendererTest, AFrameTwentyThousandPixelsWidePlays)
{
    const int w = 20000, h = 100;
    // The top-down case comes first, then the bottom-up one, with the same sample bytes. What
    // differs is where row r lands: in place for the negative height, at row 99 - r for the
    // positive one.
    for (const int height : {-h, h}) {
        Set(VideoType(MEDIASUBTYPE_RGB32, w, height));
        std::vector<uint8_t> bytes(size_t(w) * h * 4);
        for (int r = 0; r < h; ++r) {
            bytes[size_t(r) * w * 4] = uint8_t(r);                  // first pixel's blue: the row
            bytes[(size_t(r) * w + w - 1) * 4 + 1] = uint8_t(200);  // last pixel's green
        }
        TestSample sample(bytes);
        EXPECT_EQ(renderer_->DoRenderSample(&sample), S_OK);
        ASSERT_EQ(renderer_->newFrame.load(), 1) << height;
        ASSERT_EQ(renderer_->framePitch, w * 4);
        const uint8_t* frame = renderer_->frameBuffer;
        // Byte 0 holds the number of the sample row that became the top row: 0 when copied whole,
        // 99 when turned. The last row is checked the other way round, and the green 200 at the
        // end of a row shows that its full 80,000 bytes were moved.
        EXPECT_EQ(frame[0], height < 0 ? 0 : h - 1) << height;
        EXPECT_EQ(frame[size_t(h - 1) * w * 4], height < 0 ? h - 1 : 0) << height;
        EXPECT_EQ(frame[(size_t(h - 1) * w + w - 1) * 4 + 1], 200) << height;
    }
    Set(VideoType(MEDIASUBTYPE_YUY2, w, h));
    std::vector<uint8_t> yuy2(size_t(w) * h * 2);
    // YUY2 packs two pixels into four bytes: luma, U, luma, V. Chroma of 128 is neutral, so every
    // pixel comes out as a grey of its luma.
    for (size_t i = 0; i < yuy2.size(); i += 4) yuy2[i] = 16, yuy2[i + 1] = 128, yuy2[i + 2] = 16, yuy2[i + 3] = 128;
    // The second-last byte is the luma of the last pixel: 3,999,998 of 4,000,000 bytes. Its left
    // neighbour shares the chroma but keeps luma 16, which the last check uses to show that the
    // white has not spread.
    yuy2[yuy2.size() - 2] = 235;  // the last pixel white
    TestSample sample(yuy2);
    EXPECT_EQ(renderer_->DoRenderSample(&sample), S_OK);
    ASSERT_EQ(renderer_->newFrame.load(), 1);
    const uint8_t* last = renderer_->frameBuffer + (size_t(h) * w - 1) * 4;
    EXPECT_EQ(last[0], 235);
    EXPECT_EQ(last[-4], 16);
}

// Five pixels of 3 bytes make 15, and a row is padded to a multiple of four, hence the pitch of
// 16. Each sample row is filled with its own number from 1 to 3, padding included, so the first
// byte of a buffer row names the sample row it came from.
TEST_F(RendererTest, BottomUpRgb24RowsAreTurnedUpright)
{
    Set(VideoType(MEDIASUBTYPE_RGB24, 5, 3));
    EXPECT_EQ(renderer_->framePitch, 16);
    EXPECT_EQ(renderer_->bottomUp, 1);
    EXPECT_EQ(renderer_->convert, 0);
    std::vector<uint8_t> bytes(16 * 3);
    for (int r = 0; r < 3; ++r) std::fill(bytes.begin() + 16 * r, bytes.begin() + 16 * (r + 1), uint8_t(r + 1));
    TestSample sample(bytes);
    EXPECT_EQ(renderer_->DoRenderSample(&sample), S_OK);
    EXPECT_EQ(renderer_->newFrame.load(), 1);
    EXPECT_EQ(renderer_->frameBuffer[0], 3) << "the first sample row is the last buffer row";
    EXPECT_EQ(renderer_->frameBuffer[32], 1);
}

// A negative height marks top-down rows; the renderer keeps the height as a positive 2. Every one
// of the 4 * 2 * 4 = 32 bytes is different, so a shifted or reordered copy cannot pass.
TEST_F(RendererTest, TopDownRgb32IsCopiedWhole)
{
    Set(VideoType(MEDIASUBTYPE_RGB32, 4, -2));
    EXPECT_EQ(renderer_->frameHeight, 2);
    EXPECT_EQ(renderer_->bottomUp, 0);
    std::vector<uint8_t> bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    TestSample sample(bytes);
    renderer_->DoRenderSample(&sample);
    EXPECT_EQ(std::vector<uint8_t>(renderer_->frameBuffer, renderer_->frameBuffer + 32), bytes);
}

TEST_F(RendererTest, YuvFramesBecomeTopDownXrgbAndAFormatChangeBackToRgbCopies)
{
    Set(VideoType(MEDIASUBTYPE_YUY2, 4, 2));  // positive height: YUV is top-down all the same
    EXPECT_EQ(renderer_->bottomUp, 0);
    EXPECT_EQ(renderer_->convert, 1);
    EXPECT_EQ(renderer_->framePitch, 16);
    std::vector<uint8_t> yuy2(16);
    for (int i = 0; i < 16; i += 4) yuy2[i] = 235, yuy2[i + 1] = 128, yuy2[i + 2] = 16, yuy2[i + 3] = 128;
    // A YUY2 row of 4 pixels is 8 bytes, so byte 8 opens the second row. In the converted frame
    // the same pixel sits at byte 16, one pitch further on.
    yuy2[8] = 16;  // the second row's first pixel black
    TestSample sample(yuy2);
    renderer_->DoRenderSample(&sample);
    // The graph's YUV layouts are converted as full-range luma: the level stays.
    EXPECT_EQ(renderer_->frameBuffer[0], 235);
    EXPECT_EQ(renderer_->frameBuffer[4], 16);
    EXPECT_EQ(renderer_->frameBuffer[16], 16);
    // Short samples are dropped: the frame stays.
    renderer_->newFrame = 0;
    // One byte less than the 4 * 2 * 2 = 16 the frame needs. The call still returns S_OK, so that
    // a short sample does not end the stream; newFrame staying 0 and the old first pixel show that
    // it was dropped.
    TestSample shortSample(std::vector<uint8_t>(15, 16));
    EXPECT_EQ(renderer_->DoRenderSample(&shortSample), S_OK);
    EXPECT_EQ(renderer_->newFrame.load(), 0);
    EXPECT_EQ(renderer_->frameBuffer[0], 235);
    // Going back to RGB has to clear the conversion too. If it stayed on, byte 5 would be computed
    // from the input instead of being the 6 that was sent.
    Set(VideoType(MEDIASUBTYPE_RGB32, 2, 1));
    EXPECT_EQ(renderer_->convert, 0);
    TestSample rgb(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    renderer_->DoRenderSample(&rgb);
    EXPECT_EQ(renderer_->frameBuffer[5], 6);
}

// Chroma sizes round down for odd sides. For 5 x 3, YV12 adds two planes of 2 x 1 to its 15 luma
// bytes and needs 19, NV12 adds one row of 5 for 20, NV11 adds 2 bytes in each of 3 rows for 21,
// and YUY2 takes 5 * 2 * 3 = 30.
TEST_F(RendererTest, OddSizedYuvFramesNeedTheirWholeLength)
{
    // Bytes a frame of width 5 and height 3 takes in each layout the decoders read.
    const std::pair<const GUID*, long> layouts[] = {
        {&MEDIASUBTYPE_YV12, 15 + 2 * 2 * 1}, {&MEDIASUBTYPE_NV12, 15 + 5 * 1}, {&MEDIASUBTYPE_NV11, 15 + 2 * 3},
        {&MEDIASUBTYPE_YUY2, 30},
    };
    for (const auto& [subtype, bytes] : layouts) {
        Set(VideoType(*subtype, 5, 3));
        EXPECT_EQ(renderer_->FrameBytes(), bytes);
        // One byte short must be dropped and the exact length shown, which pins FrameBytes from
        // both sides. newFrame is cleared first because the previous layout left it at 1.
        TestSample shortSample(std::vector<uint8_t>(static_cast<size_t>(bytes - 1), 128));
        renderer_->newFrame = 0;
        renderer_->DoRenderSample(&shortSample);
        EXPECT_EQ(renderer_->newFrame.load(), 0) << bytes;
        TestSample whole(std::vector<uint8_t>(static_cast<size_t>(bytes), 128));
        renderer_->DoRenderSample(&whole);
        EXPECT_EQ(renderer_->newFrame.load(), 1) << bytes;
    }
}

TEST_F(RendererTest, ASampleCarryingANewTypeChangesTheFormatWhenTheRendererTakesIt)
{
    Set(VideoType(MEDIASUBTYPE_YUY2, 2, 1));
    // The samples go through the input pin this time, and a stopped renderer refuses those with
    // VFW_E_WRONG_STATE.
    renderer_->Run(0);
    IMemInputPin* input = nullptr;
    ASSERT_EQ(renderer_->GetInputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)), S_OK);
    // To top-down RGB32 of 1 x 2: taken, and the sample is shown in the new format.
    VideoType rgb(MEDIASUBTYPE_RGB32, 1, -2);
    TestSample changed({1, 2, 3, 4, 5, 6, 7, 8});
    // The format block travels as bytes of its own beside the type, since the type by itself only
    // points to it.
    changed.CarryType(rgb.type, std::vector<uint8_t>(rgb.type.pbFormat, rgb.type.pbFormat + rgb.type.cbFormat));
    EXPECT_EQ(input->Receive(&changed), S_OK);
    EXPECT_EQ(renderer_->formatIndex, 1);
    EXPECT_EQ(renderer_->convert, 0);
    EXPECT_EQ(renderer_->frameHeight, 2);
    // One pixel a row gives a pitch of 4, so byte 4 is the start of the second row: the fifth byte
    // sent, in sample order because the height is negative.
    EXPECT_EQ(renderer_->frameBuffer[4], 5);
    // To audio: refused, nothing shown, the format stays.
    VideoType audio(MEDIASUBTYPE_PCM, 1, 1, FORMAT_VideoInfo, MEDIATYPE_Audio);
    TestSample refused({9, 9, 9, 9, 9, 9, 9, 9});
    refused.CarryType(audio.type, std::vector<uint8_t>(audio.type.pbFormat, audio.type.pbFormat + audio.type.cbFormat));
    // The refusal has to come before any change. Had the new type been partly applied, formatIndex
    // would differ; had the bytes been copied, the frame would hold 9s.
    EXPECT_EQ(input->Receive(&refused), E_FAIL);
    EXPECT_EQ(renderer_->formatIndex, 1);
    EXPECT_EQ(renderer_->frameBuffer[4], 5);
    input->Release();
    renderer_->Stop();
}

TEST_F(RendererTest, SamplesWaitForTheirTimeOnTheGraphClock)
{
    // Set before the graph is created, because the test takes its clock from that graph. The graph
    // does nothing else here, and the renderer is never added to it.
    PlatformTest::SetGraphManualClock(true);
    IMediaFilter* graphFilter = nullptr;
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)), S_OK);
    ASSERT_EQ(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&graphFilter)), S_OK);
    IReferenceClock* clock = nullptr;
    ASSERT_EQ(graphFilter->GetSyncSource(&clock), S_OK);
    ASSERT_NE(clock, nullptr);
    Set(VideoType(MEDIASUBTYPE_RGB32, 1, 1));
    IMemInputPin* input = nullptr;
    ASSERT_EQ(renderer_->GetInputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)), S_OK);
    // Start and end are stream times, counted from the value given to Run. After Run(0) the first
    // sample is due at once and the second when the clock reaches five frames.
    TestSample early({1, 1, 1, 1}, 0, kFrame), late({2, 2, 2, 2}, 5 * kFrame, 6 * kFrame);
    EXPECT_EQ(input->Receive(&early), VFW_E_WRONG_STATE) << "stopped";
    renderer_->SetSyncSource(clock);
    renderer_->Run(0);
    EXPECT_EQ(input->Receive(&early), S_OK);
    EXPECT_EQ(renderer_->frameBuffer[0], 1);
    // Atomic because this thread reads it while the other may be writing. The result further down
    // needs no such care, as it is read only after the join.
    std::atomic<bool> done{false};
    std::thread streaming([&] {
        input->Receive(&late);
        done = true;
    });
    // Four of the five frames have passed, and the sleep gives a sample shown too early the time
    // to appear. The next advance reaches exactly five and lets the Receive return.
    PlatformTest::AdvanceGraphClock(4 * kFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load()) << "not due yet";
    PlatformTest::AdvanceGraphClock(kFrame);
    streaming.join();
    EXPECT_EQ(renderer_->frameBuffer[0], 2);
    // A stop lets a waiting sample go unshown (dropped when it was already waiting, refused when the
    // stop came first).
    renderer_->Run(10 * kFrame);
    TestSample never({3, 3, 3, 3}, 5 * kFrame, 6 * kFrame);
    HRESULT waited = S_OK;
    std::thread waiting([&] { waited = input->Receive(&never); });
    // The sleep makes it likely, not certain, that the thread is already waiting when the stop
    // comes. Both outcomes are therefore accepted, and the dropped count must match the one that
    // happened.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    renderer_->Stop();
    waiting.join();
    EXPECT_TRUE(waited == S_FALSE || waited == VFW_E_WRONG_STATE) << waited;
    EXPECT_EQ(renderer_->DroppedCount(), waited == S_FALSE ? 1 : 0);
    EXPECT_EQ(renderer_->frameBuffer[0], 2);
    // The renderer gives up the clock before the test releases its own references to the clock and
    // the graph.
    renderer_->SetSyncSource(nullptr);
    input->Release();
    clock->Release();
    graphFilter->Release();
    graph->Release();
    PlatformTest::SetGraphManualClock(false);
}

// A program may release its graph while the streaming thread reports the end: the report holds
// no reference of its own, so the graph's last release (which stops the graph and waits for the
// streaming thread) stays with the program.
TEST_F(RendererTest, TheEndReportLeavesTheGraphsLastReleaseToTheProgram)
{
    movietest::ReportingGraph graph;
    ASSERT_EQ(renderer_->JoinFilterGraph(&graph, u"Graph"), S_OK);
    renderer_->Run(0);
    movietest::ExpectTheProgramReleasesLast(graph, [this] { renderer_->GetInputPin()->EndOfStream(); });
    renderer_->Stop();
    // The graph is a local of this test, while the renderer lives on until TearDown; it must not
    // keep a pointer to the graph past this point.
    renderer_->JoinFilterGraph(nullptr, nullptr);
}

// Walks through a ten-frame movie of 32 x 24 one frame at a time. Frame k is due at k * kFrame and
// has grey 40 + 8 * k, so frame 3 reads 64.
TEST_F(DirectShowMovieTest, AnFfv1MovieShowsFrameKAfterKFrameSteps)
{
    movietest::FfmpegSpec spec;
    spec.audioSeconds = 1.0;
    ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/clip.mkv", spec));
    const int movie = Open(u"clip.mkv");
    ASSERT_GT(movie, 0);
    EXPECT_EQ(width_, 32);
    EXPECT_EQ(height_, 24);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    EXPECT_EQ(m->isTheora, 0);
    EXPECT_EQ(m->stopPosition, 10 * kFrame);
    EXPECT_EQ(m->renderer->formatIndex, 2) << "yuv420p reaches the renderer as YV12";
    ASSERT_EQ(Movie_SetFrameCallback(movie, &CaptureFrame, 0), 0);
    ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_NORMAL), 0);
    for (int k = 0; k < 10; ++k) {
        // Frame 0 is due as soon as the movie runs, so the clock first moves for frame 1. Each
        // round advances, waits until the streaming thread has delivered the picture, and only
        // then updates, because the update is what hands the picture to the callback.
        if (k > 0) PlatformTest::AdvanceGraphClock(kFrame);
        ASSERT_TRUE(WaitFor([&] { return m->renderer->RenderedCount() >= k + 1; })) << k;
        Movie_UpdateFrame(movie, 0);
        EXPECT_NEAR(g_lastGrey, 40 + 8 * k, 1) << k;
        LONGLONG position = -1;
        m->mediaSeeking->GetCurrentPosition(&position);
        EXPECT_EQ(position, k * kFrame);
    }
    // Pause holds the position.
    Movie_PauseAll();
    EXPECT_EQ(m->stopped, 1);
    PlatformTest::AdvanceGraphClock(kFrame / 2);
    LONGLONG held = -1;
    m->mediaSeeking->GetCurrentPosition(&held);
    EXPECT_EQ(held, 9 * kFrame);
    Movie_ResumeAll();
    // At the end: a movie that plays once pauses and reports itself ended.
    PlatformTest::AdvanceGraphClock(2 * kFrame);
    ASSERT_TRUE(WaitFor([&] {
        Movie_UpdateFrame(movie, 0);
        return m->stopped == 1;
    }));
    EXPECT_EQ(m->playRequested, 0);
    EXPECT_EQ(Handle_Delete(movie), 0);
}

TEST_F(DirectShowMovieTest, ALoopingMovieStartsAgainAtItsEnd)
{
    movietest::FfmpegSpec spec;
    spec.frames = 4;
    spec.width = 31;  // odd: no 4:2:0 type is offered, the frames come as RGB32
    spec.height = 17;
    ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/loop.mkv", spec));
    const int movie = Open(u"loop.mkv");
    ASSERT_GT(movie, 0);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    EXPECT_EQ(m->renderer->formatIndex, 1);
    ASSERT_EQ(Movie_SetFrameCallback(movie, &CaptureFrame, 0), 0);
    ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_LOOP), 0);
    // Five frames on the clock for a movie of four, so the position is past the stop before the
    // first update.
    PlatformTest::AdvanceGraphClock(5 * kFrame);
    ASSERT_TRUE(WaitFor([&] {
        LONGLONG p = 0;
        m->mediaSeeking->GetCurrentPosition(&p);
        return p >= m->stopPosition;
    }));
    // The clock can pass the end while the renderer still holds the last frame.
    ASSERT_TRUE(WaitFor([&] { return m->renderer->RenderedCount() >= spec.frames; })) << "every frame was shown";
    // Taken before the update that rewinds, so that any higher count afterwards belongs to the
    // second round.
    const long before = m->renderer->RenderedCount();
    Movie_UpdateFrame(movie, 0);
    LONGLONG position = -1;
    m->mediaSeeking->GetCurrentPosition(&position);
    // Exactly 0, since the manual clock has not moved since the rewind.
    EXPECT_EQ(position, 0) << "back at the start";
    EXPECT_EQ(m->stopped, 0);
    ASSERT_TRUE(WaitFor([&] { return m->renderer->RenderedCount() > before; })) << "it runs on";
    Movie_UpdateFrame(movie, 0);
    // Here limited-range luma is stretched: (40 - 16) * 1.164 = 27.9, cut to 27. In the YV12 case
    // the same frame reads 40, because the renderer's own conversion keeps the level.
    EXPECT_NEAR(g_lastGrey, static_cast<int>((40 - 16) * 1.164), 2) << "frame 0 again, converted by libswscale";
    EXPECT_EQ(Handle_Delete(movie), 0);
}

TEST_F(DirectShowMovieTest, AStreamOfUnknownLengthIsNeitherEndedNorRewoundByItsPosition)
{
    movietest::FfmpegSpec spec;
    ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/open.mkv", spec));
    for (const int playType : {MOVIE_PLAYTYPE_NORMAL, MOVIE_PLAYTYPE_LOOP}) {
        const int movie = Open(u"open.mkv");
        ASSERT_GT(movie, 0);
        MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
        // With a stop position of 0 every position is at or past the end, so a plain comparison
        // would end or rewind the movie at its first update. The clock goes only three frames into
        // the ten, which keeps the real end of the stream out of the result.
        m->stopPosition = 0;  // what a graph reports for a stream whose length it does not know
        ASSERT_EQ(Movie_RequestPlay(movie, playType), 0);
        PlatformTest::AdvanceGraphClock(3 * kFrame);
        ASSERT_TRUE(WaitFor([&] { return Position(m) >= 3 * kFrame; })) << playType;
        Movie_UpdateFrame(movie, 0);
        EXPECT_EQ(m->stopped, 0) << playType;
        EXPECT_EQ(m->playRequested, 1) << playType;
        EXPECT_GE(Position(m), 3 * kFrame) << playType << ": not sent back to the start";
        EXPECT_EQ(Handle_Delete(movie), 0);
    }
}

// Covers different reasons for a refusal: no media at all, sound without pictures in two
// containers, a single still image, a missing file and a name of 3,008 characters. All must give
// -1 and leave no live handle; TearDown adds the check for filters and temporary files.
TEST_F(DirectShowMovieTest, FilesWithoutPlayableVideoAreRefusedAndLeaveNothing)
{
    Write("notes.txt", "plain text, no movie here");
    movietest::FfmpegSpec soundOnly;
    soundOnly.video = false;
    soundOnly.audioSeconds = 0.5;
    ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/sound.mkv", soundOnly));
    movietest::FfmpegSpec still;
    still.frames = 1;
    still.format = AV_PIX_FMT_RGB24;
    still.muxer = "image2";
    still.codec = AV_CODEC_ID_PNG;
    ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/still.png", still));
    movietest::TheoraSpec vorbisOnly;
    vorbisOnly.video = false;
    vorbisOnly.vorbisSeconds = 0.5;
    movietest::WriteFile(root_ + "/vorbis.ogg", movietest::MakeTheora(vorbisOnly));
    const std::u16string longName = u"dir/" + std::u16string(3000, u'n') + u".mkv";
    for (const char16_t* path :
         {u"notes.txt", u"sound.mkv", u"vorbis.ogg", u"still.png", u"missing.mkv", longName.c_str()}) {
        EXPECT_EQ(Open(path), -1);
    }
    EXPECT_EQ(g_HandleTypeManagers[HANDLETYPE_MOVIE].LiveCount, 0);
    EXPECT_NE(LogText().find(u"Movie File Open Error : notes.txt"), std::u16string::npos);
}

TEST_F(DirectShowMovieTest, AnArchiveMemberPlaysFromATemporaryCopyDeletedWithTheMovie)
{
    movietest::FfmpegSpec spec;
    spec.frames = 3;
    ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/member.mkv", spec));
    std::ifstream in(root_ + "/member.mkv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<uint8_t> archive = PackArchive({{"clip.mkv", bytes}});
    // The stream is a temporary that closes at the end of the statement, so the archive is
    // complete on disk before the movie is opened. The loose file is then removed, leaving the
    // archive as the only source of the clip.
    std::ofstream(root_ + "/MOV.VQA", std::ios::binary).write(reinterpret_cast<const char*>(archive.data()), archive.size());
    std::remove((root_ + "/member.mkv").c_str());
    const int movie = Open(u"mov/clip.mkv");
    ASSERT_GT(movie, 0);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    EXPECT_EQ(m->usesTempFile, 1);
    // Exactly one copy while the movie is open. The check after the delete comes before TearDown,
    // so the copy must go with the handle and not at Movie_Terminate.
    EXPECT_EQ(TempFiles(), tempsBefore_ + 1);
    EXPECT_EQ(width_, 32);
    EXPECT_EQ(Handle_Delete(movie), 0);
    EXPECT_EQ(TempFiles(), tempsBefore_);
}

TEST_F(DirectShowMovieTest, TheTemporaryCopyTakesAnySizeWhole)
{
    // Empty, exactly 1 MiB, one byte more, and three times that with a remainder of 5.
    for (size_t size : {size_t(0), size_t(1048576), size_t(1048577), size_t(3 * 1048576 + 5)}) {
        std::string data(size, '\0');
        // i * 131 alone repeats every 256 bytes, so each MiB would look like the next. Adding i >>
        // 20 sets them apart: byte 0 is 0 and byte 1,048,576 is 1, and a block copied twice or out
        // of order shows.
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + (i >> 20));
        Write("blob.bin", data);
        MOVIE_HANDLE_DATA movie{};
        ASSERT_EQ(Movie_DirectShow_CopyToTempFile(&movie, u"blob.bin"), 0) << size;
        EXPECT_EQ(movie.usesTempFile, 1);
        std::string path;
        for (int i = 0; movie.filePath[i]; ++i) path += static_cast<char>(movie.filePath[i] == u'\\' ? '/' : movie.filePath[i]);
        if (path.rfind("Z:", 0) == 0) path = path.substr(2);
        std::ifstream copy(path, std::ios::binary);
        const std::string copied((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
        EXPECT_EQ(copied.size(), size);
        // Compared inside EXPECT_TRUE, so a mismatch reports the size and does not print megabytes
        // of data.
        EXPECT_TRUE(copied == data) << size;
        // No movie handle owns this copy, so the test has to delete it; otherwise TearDown would
        // count it as left behind.
        DeleteFileW(movie.filePath);
    }
    MOVIE_HANDLE_DATA missing{};
    EXPECT_EQ(Movie_DirectShow_CopyToTempFile(&missing, u"none.bin"), -1);
    EXPECT_EQ(missing.usesTempFile, 0);
}

TEST_F(DirectShowMovieTest, ARefusedRendererLeavesNoFilterBehind)
{
    movietest::FfmpegSpec spec;
    spec.frames = 2;
    ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/clip.mkv", spec));
    // Hits the next AddFilter call, so it is armed directly before the Open, after the file has
    // been made. The renderer exists by then but belongs to no graph, and the filter count in
    // TearDown shows whether it was released all the same.
    PlatformTest::FailNextAddFilter();
    EXPECT_EQ(Open(u"clip.mkv"), -1);
    EXPECT_NE(LogText().find(u"Could not add renderer filter to graph!"), std::u16string::npos);
}

TEST_F(DirectShowMovieTest, TheSoundReachesTheMixerAndPauseSilencesIt)
{
    movietest::FfmpegSpec spec;
    spec.frames = 10;
    spec.audioSeconds = 1.0;
    ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/sound.mkv", spec));
    const int movie = Open(u"sound.mkv");
    ASSERT_GT(movie, 0);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    EXPECT_EQ(PlatformTest::AudioVoiceCount(), 1);
    // The largest absolute sample value of a mix; 0 means complete silence. Each mix below is 441
    // frames, 10 ms at 44100 Hz.
    auto loud = [](const std::vector<int16_t>& samples) {
        int peak = 0;
        for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        return peak;
    };
    EXPECT_EQ(loud(PlatformTest::RenderAudio(441)), 0) << "silent before the movie runs";
    ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_NORMAL), 0);
    ASSERT_TRUE(WaitFor([&] { return m->renderer->RenderedCount() >= 1; }));
    int peak = 0;
    // Polled, since the first mixes may run before the streaming thread has queued any sound.
    ASSERT_TRUE(WaitFor([&] { return (peak = loud(PlatformTest::RenderAudio(441))) > 1000; })) << "the sound plays";
    Movie_PauseAll();
    EXPECT_EQ(loud(PlatformTest::RenderAudio(441)), 0) << "paused";
    Movie_ResumeAll();
    EXPECT_GT(loud(PlatformTest::RenderAudio(441)), 1000) << "running on";
    // The volume reaches the voice: silent at -10000.
    EXPECT_EQ(m->basicAudio->put_Volume(-10000), S_OK);
    EXPECT_EQ(loud(PlatformTest::RenderAudio(441)), 0);
    EXPECT_EQ(Handle_Delete(movie), 0);
    EXPECT_EQ(PlatformTest::AudioVoiceCount(), 0);
}

TEST_F(DirectShowMovieTest, WithoutAnOutputDeviceTheVideoPlaysAlone)
{
    // The audio settings are changed before the graph is built and put back at the end of the
    // test. The graph is driven directly, so that the result of RenderFile itself can be seen.
    PlatformTest::SetAudioManualClock(false);
    PlatformTest::SetAudioDeviceMissing(true);
    movietest::FfmpegSpec spec;
    spec.frames = 3;
    spec.audioSeconds = 0.3;
    ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/quiet.mkv", spec));
    D_CMovieRender* renderer = nullptr;
    IGraphBuilder* graph = GraphWithRenderer(renderer);
    ASSERT_NE(graph, nullptr);
    std::u16string path = u"Z:" + std::u16string(root_.begin(), root_.end()) + u"/QUIET.MKV";
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    // The code is a success code: the video is connected and only the sound was left out. The file
    // was written as quiet.mkv, so the upper-case name also tests the lookup.
    EXPECT_EQ(graph->RenderFile(path.c_str(), nullptr), VFW_S_AUDIO_NOT_RENDERED) << "any case, backslashes";
    EXPECT_TRUE(ShowsAPicture(graph, renderer));
    renderer->Release();
    graph->Release();
    PlatformTest::SetAudioDeviceMissing(false);
    PlatformTest::SetAudioManualClock(true);
}

TEST_F(DirectShowMovieTest, TheSoundPlayedTimesThePictures)
{
    PlatformTest::SetGraphManualClock(true, true);  // the graph runs on its sound; the manual time stands
    movietest::FfmpegSpec spec;
    spec.frames = 10;
    spec.audioSeconds = 1.0;
    const int movie = StartMovie("synced.mkv", spec, MOVIE_PLAYTYPE_NORMAL);
    ASSERT_GT(movie, 0);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    auto position = [&] { return Position(m); };
    EXPECT_EQ(position(), 0) << "no sound played yet";
    // One frame's length of sound (22050 Hz mono 16-bit: 4410 bytes, 4410 mixed frames at
    // 44100 Hz), mixed once the renderer has queued it.
    auto playFrame = [&] {
        // The sound must be queued before it is mixed. Mixing earlier would produce silence, which
        // moves the clock by less than a frame and upsets the exact positions below.
        if (!WaitFor([] { return PlatformTest::GraphAudioQueuedBytes() >= 4410; })) return false;
        PlatformTest::RenderAudio(4410);
        return true;
    };
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(playFrame()) << k;
        EXPECT_EQ(position(), k * kFrame) << k;
        ASSERT_TRUE(WaitFor([&] { return m->renderer->RenderedCount() >= k + 1; })) << k;
        Movie_UpdateFrame(movie, 0);
        EXPECT_NEAR(g_lastGrey, 40 + 8 * k, 1) << k;
        // The count has to be exact: with no more sound mixed the clock stands, so one picture too
        // many means that pictures ran ahead of the sound.
        EXPECT_EQ(m->renderer->RenderedCount(), k + 1) << "the next picture waits for its sound";
    }
    // Pause holds the clock (the voice is silent); running on continues from there.
    Movie_PauseAll();
    EXPECT_EQ(position(), 3 * kFrame);
    // A frame's length is mixed while paused and must not count. After the resume the position is
    // still three frames, and the next queued frame makes it four.
    PlatformTest::RenderAudio(4410);
    EXPECT_EQ(position(), 3 * kFrame) << "paused";
    Movie_ResumeAll();
    EXPECT_EQ(position(), 3 * kFrame);
    ASSERT_TRUE(playFrame());
    EXPECT_EQ(position(), 4 * kFrame);
    ASSERT_TRUE(WaitFor([&] { return m->renderer->RenderedCount() >= 5; }));
    EXPECT_EQ(Handle_Delete(movie), 0);
}

// Checks which clock a graph picks by reading it before anything plays. A sound clock reads 0
// because no sound has been mixed; the other graphs must give the system's monotonic time.
TEST_F(DirectShowMovieTest, OnlyARenderedSoundClocksTheGraph)
{
    PlatformTest::SetGraphManualClock(false);
    struct Case {
        const char* name;
        double audioSeconds;
        bool deviceMissing;
        bool soundClock;
    } const cases[] = {
        {"sound", 1.0, false, true},
        {"video only", 0, false, false},
        {"no output device", 0.3, true, false},
    };
    auto monotonic = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Seconds and nanoseconds brought to 100-ns units, the unit of REFERENCE_TIME: 2 s and 500
        // ns make 20,000,005.
        return static_cast<REFERENCE_TIME>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformTest::SetAudioManualClock(!c.deviceMissing);
        PlatformTest::SetAudioDeviceMissing(c.deviceMissing);
        movietest::FfmpegSpec spec;
        spec.frames = 3;
        spec.audioSeconds = c.audioSeconds;
        ASSERT_TRUE(movietest::MakeFfmpegMovie(root_ + "/clock.mkv", spec));
        D_CMovieRender* renderer = nullptr;
        IGraphBuilder* graph = GraphWithRenderer(renderer);
        ASSERT_NE(graph, nullptr);
        const std::u16string path = u"Z:" + std::u16string(root_.begin(), root_.end()) + u"/clock.mkv";
        EXPECT_EQ(graph->RenderFile(path.c_str(), nullptr), c.deviceMissing ? VFW_S_AUDIO_NOT_RENDERED : S_OK);
        IMediaFilter* filter = nullptr;
        ASSERT_EQ(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter)), S_OK);
        IReferenceClock* clock = nullptr;
        ASSERT_EQ(filter->GetSyncSource(&clock), S_OK);
        ASSERT_NE(clock, nullptr);
        // Readings on both sides of GetTime bracket its answer, so no tolerance is needed.
        const REFERENCE_TIME before = monotonic();
        REFERENCE_TIME now = -1;
        EXPECT_EQ(clock->GetTime(&now), S_OK);
        const REFERENCE_TIME after = monotonic();
        if (c.soundClock) {
            EXPECT_EQ(now, 0) << "no sound played yet";
        } else {
            EXPECT_GE(now, before);
            EXPECT_LE(now, after);
        }
        // This works under the standing sound clock as well, since the first picture is due at
        // time 0.
        EXPECT_TRUE(ShowsAPicture(graph, renderer));
        clock->Release();
        filter->Release();
        renderer->Release();
        graph->Release();
    }
    PlatformTest::SetAudioDeviceMissing(false);
    PlatformTest::SetAudioManualClock(true);
}

TEST_F(DirectShowMovieTest, ASoundShorterThanThePicturesRunsOnToTheEnd)
{
    // Two frames' length of sound under six pictures (their file gives 0.5 s as the length). The
    // graph runs on the sound played; what its clock runs on beyond the sound reads the manual
    // time, which the test advances.
    movietest::FfmpegSpec spec;
    spec.frames = 6;
    spec.audioSeconds = 0.2;
    for (const int playType : {MOVIE_PLAYTYPE_NORMAL, MOVIE_PLAYTYPE_LOOP}) {
        SCOPED_TRACE(playType);
        PlatformTest::SetGraphManualClock(true, true);
        const int movie = StartMovie("short.mkv", spec, playType);
        ASSERT_GT(movie, 0);
        MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
        ASSERT_EQ(m->stopPosition, 5 * kFrame);
        LONGLONG last = 0;
        auto position = [&] {
            const LONGLONG p = Position(m);
            EXPECT_GE(p, last) << "the clock stepped back";
            // Remembers the highest position so far, so that each reading also checks that the
            // clock did not run backwards. The loop case must set last to 0 before it reads the
            // rewound position.
            last = p;
            return p;
        };
        // Picture k is the last one the renderer took (read from its buffer: an update would end
        // or wrap the movie at its stop position).
        auto shows = [&](int frame, int round = 0) {
            // Pictures are counted over the whole run, six a round: frame 1 of round 1 is number 6
            // + 1 + 1 = 8.
            const long rendered = 6 * round + frame + 1;
            if (!WaitFor([&] { return m->renderer->RenderedCount() >= rendered; })) return false;
            // The streaming thread writes this buffer, so it is read between lock and unlock. The
            // byte is at the same spot that CaptureFrame uses.
            m->renderer->LockFrame();
            const int grey = m->renderer->frameBuffer[m->renderer->framePitch * 2 + 4 * 2 + 1];
            m->renderer->UnlockFrame();
            // Equal, not just reached: a later picture already shown would also make this false.
            return m->renderer->RenderedCount() == rendered && std::abs(grey - (40 + 8 * frame)) <= 1;
        };
        auto playFrame = [] {
            if (!WaitFor([] { return PlatformTest::GraphAudioQueuedBytes() >= 4410; })) return false;
            PlatformTest::RenderAudio(4410);
            return true;
        };
        ASSERT_TRUE(shows(0));
        for (int k = 1; k <= 2; ++k) {
            ASSERT_TRUE(playFrame()) << k;
            EXPECT_EQ(position(), k * kFrame) << k;
            EXPECT_TRUE(shows(k)) << k;
        }
        // Played out: mixing on adds no time. The clock stands while the voice may still get
        // sound (a tenth of a second), then runs on with the manual time from the sound's end.
        PlatformTest::RenderAudio(4410);
        EXPECT_EQ(PlatformTest::GraphAudioQueuedBytes(), 0);
        EXPECT_EQ(position(), 2 * kFrame);
        // Half a frame is 0.05 s, within the tenth of a second the clock allows for late sound, so
        // it stands. The second half completes the tenth, and the position goes to 3 frames at
        // once: two of sound plus the whole manual time since the sound ended.
        PlatformTest::AdvanceGraphClock(kFrame / 2);
        EXPECT_EQ(position(), 2 * kFrame);
        EXPECT_TRUE(shows(2));
        PlatformTest::AdvanceGraphClock(kFrame / 2);
        EXPECT_EQ(position(), 3 * kFrame);
        EXPECT_TRUE(shows(3));
        for (int k = 4; k <= 5; ++k) {
            PlatformTest::AdvanceGraphClock(kFrame);
            EXPECT_EQ(position(), k * kFrame) << k;
            EXPECT_TRUE(shows(k)) << k;
        }
        // The last picture's end completes the graph; the update ends the movie or starts it again.
        PlatformTest::AdvanceGraphClock(kFrame);
        IMediaEvent* events = nullptr;
        ASSERT_EQ(m->graphBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
        long code = 0;
        // A timeout of 0 only asks whether the graph has completed; WaitFor does the waiting.
        EXPECT_TRUE(WaitFor([&] { return events->WaitForCompletion(0, &code) == S_OK; }));
        EXPECT_EQ(code, EC_COMPLETE);
        events->Release();
        // The manual time is a frame further on, but the position stays at the stop position of
        // five frames.
        EXPECT_EQ(position(), m->stopPosition);
        Movie_UpdateFrame(movie, 0);
        if (playType == MOVIE_PLAYTYPE_NORMAL) {
            EXPECT_EQ(m->stopped, 1);
            EXPECT_EQ(m->playRequested, 0);
        } else {
            // From the top with its sound again, the clock going on from where it ran.
            EXPECT_EQ(m->stopped, 0);
            last = 0;
            EXPECT_EQ(position(), 0);
            // The seventh picture overall: frame 0 again, after the six of the first round.
            EXPECT_TRUE(shows(0, 1));
            ASSERT_TRUE(playFrame());
            EXPECT_EQ(position(), kFrame);
            EXPECT_TRUE(shows(1, 1));
        }
        EXPECT_EQ(Handle_Delete(movie), 0);
    }
}

TEST_F(DirectShowMovieTest, TheClockIsTheSoundHeardBehindTheOutputBuffer)
{
    PlatformTest::SetGraphManualClock(true, true);
    PlatformTest::SetAudioOutputLatency(882);  // 20 ms of mixed sound wait in the output
    movietest::FfmpegSpec spec;
    spec.audioSeconds = 1.0;
    const int movie = StartMovie("heard.mkv", spec, MOVIE_PLAYTYPE_NORMAL);
    ASSERT_GT(movie, 0);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    auto position = [&] { return Position(m); };
    // 0.12 s of sound (5292 bytes at 22050 Hz mono 16-bit), mixed in even passes (whole samples).
    ASSERT_TRUE(WaitFor([] { return PlatformTest::GraphAudioQueuedBytes() >= 5292; }));
    // The position is the sound mixed less the 882 frames still in the output. 882 mixed leave 0,
    // 1,764 leave 882 or 20 ms, 4,410 leave 3,528 or 80 ms, and 5,292 leave 4,410, a full
    // picture's length. The four passes add up to just the 0.12 s waited for above.
    PlatformTest::RenderAudio(882);
    EXPECT_EQ(position(), 0) << "the first sound is still in the output";
    PlatformTest::RenderAudio(882);
    EXPECT_EQ(position(), kFrame / 5);
    PlatformTest::RenderAudio(4410 - 2 * 882);
    EXPECT_EQ(position(), kFrame - kFrame / 5) << "a picture's length mixed, 20 ms less heard";
    // Checked while 100 ms are mixed but 80 ms heard, the moment at which a clock counting mixed
    // sound would already have released picture 1.
    EXPECT_EQ(m->renderer->RenderedCount(), 1) << "picture 1 waits until its time is heard";
    PlatformTest::RenderAudio(882);
    EXPECT_EQ(position(), kFrame);
    EXPECT_TRUE(WaitFor([&] { return m->renderer->RenderedCount() >= 2; }));
    EXPECT_EQ(Handle_Delete(movie), 0);
}
