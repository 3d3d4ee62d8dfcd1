// The Theora player on its own: open and index, colour conversion, the YUV packings, the decode
// thread's seeks and steps, and files it must refuse. Movies come from libtheora's encoder and
// are read from memory.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MovieTestSupport.h"
#include "PlatformTest.h"
#include "movie/VqMovie.h"
#include "movie/VqMovieTheora.h"

using namespace ViRez;
using movietest::Bytes;
using movietest::TheoraSpec;

namespace {

class TheoraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Movie_Theora_InitYuvTables();
        handlesBefore_ = PlatformTest::LiveHandleCount();
    }
    void TearDown() override
    {
        for (MOVIE_THEORA_DECODER* d : open_) Movie_Theora_Close(d);
        EXPECT_EQ(PlatformTest::LiveHandleCount(), handlesBefore_) << "the decode thread was left";
    }

    // The player reads from a copy the fixture keeps for the whole test (its thread reads on).
    MOVIE_THEORA_DECODER* Open(const Bytes& source, int stockCount = 10)
    {
        data_.push_back(std::make_unique<Bytes>(source));
        const Bytes& bytes = *data_.back();
        files_.push_back(std::make_unique<movietest::MemoryFile>(movietest::MemoryFile{bytes.data(), bytes.size(), 0}));
        ops_ = movietest::MemoryOps();
        MOVIE_THEORA_DECODER* d =
            Movie_Theora_Open(&ops_, reinterpret_cast<FILE_STREAM_ID>(files_.back().get()), stockCount, 1, 0);
        if (d != nullptr) open_.push_back(d);
        return d;
    }
    void Close(MOVIE_THEORA_DECODER* d)
    {
        open_.erase(std::remove(open_.begin(), open_.end(), d), open_.end());
        Movie_Theora_Close(d);
    }

    // The converted image's pixel (B, G, R, X) at (x, y) after the wanted picture is in.
    static uint32_t Pixel(MOVIE_THEORA_DECODER* d, int x, int y)
    {
        const RASTER_IMAGE* image = Movie_Theora_GetImage(d);
        return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image->Pixels) +
                                                  static_cast<size_t>(y) * image->Pitch + 4 * x);
    }
    // The movie's three header pages alone: they end where its first data page begins.
    static Bytes HeadersOf(TheoraSpec spec)
    {
        spec.frames = 0;
        return movietest::MakeTheora(spec);
    }
    // The frame whose luma (40 + 8k) the picture shows.
    static int FrameShown(MOVIE_THEORA_DECODER* d)
    {
        Movie_Theora_ConvertFrame(d, 1, 0, 0);
        EXPECT_EQ(d->imageDone.load(), 1) << "the wanted picture did not come";
        const int grey = Pixel(d, 24, 24) & 0xff;
        // (luma - 16) x 1.164
        const double luma = grey / 1.164 + 16;
        return static_cast<int>(std::lround((luma - 40) / 8));
    }

    std::vector<std::unique_ptr<Bytes>> data_;
    std::vector<std::unique_ptr<movietest::MemoryFile>> files_;
    std::vector<MOVIE_THEORA_DECODER*> open_;
    FILE_ACCESS_OPS ops_{};
    long handlesBefore_ = 0;
};

}  // namespace

TEST_F(TheoraTest, TwentyFramesAtNtscRateIndexOneFramePerPacket)
{
    for (double vorbis : {0.0, 0.5}) {
        TheoraSpec spec;
        spec.frames = 20;
        spec.fpsNum = 30000;
        spec.fpsDen = 1001;
        spec.vorbisSeconds = vorbis;
        const Bytes bytes = movietest::MakeTheora(spec);
        MOVIE_THEORA_DECODER* d = Open(bytes);
        ASSERT_NE(d, nullptr) << "vorbis " << vorbis;
        MOVIE_THEORA_INFO info;
        Movie_Theora_GetInfo(d, &info);
        EXPECT_EQ(info.frameCount, 20);
        EXPECT_NEAR(info.fps, 29.97, 0.001);
        EXPECT_EQ(d->packetCount, 20);
        for (int f = 0; f < 20; ++f) EXPECT_EQ(d->frameToPacket[f], f);
        EXPECT_EQ(d->keyFlags[0], 1);
        EXPECT_EQ(d->keyFlags[4], 1);
        // Five pages of four frames each; the first entry restarts at the top of the file.
        ASSERT_EQ(d->pageCount, 5);
        EXPECT_EQ(d->pages[0].fileOffset, 0);
        for (int p = 0; p < 5; ++p) {
            EXPECT_EQ(d->pages[p].firstPacket, 4 * p);
            EXPECT_EQ(d->pages[p].packetCount, 4);
        }
        EXPECT_EQ(FrameShown(d), 0);
        Close(d);
    }
}

// Pictures open at the size their header gives: one wider than any screen (10240 x 576) shows
// its frames to the last pixel, and a picture of no width or no height inside its coded frame
// opens as well.
TEST_F(TheoraTest, PicturesOfAnySizeOpen)
{
    const struct {
        int codedWidth, codedHeight, picWidth, picHeight;
    } cases[] = {{10240, 576, 10240, 576}, {32, 32, 0, 32}, {32, 32, 32, 0}};
    for (const auto& c : cases) {
        TheoraSpec spec;
        spec.codedWidth = c.codedWidth;
        spec.codedHeight = c.codedHeight;
        spec.picWidth = c.picWidth;
        spec.picHeight = c.picHeight;
        spec.frames = 2;
        MOVIE_THEORA_DECODER* d = Open(movietest::MakeTheora(spec));
        ASSERT_NE(d, nullptr) << c.picWidth << " x " << c.picHeight;
        MOVIE_THEORA_INFO info;
        Movie_Theora_GetInfo(d, &info);
        EXPECT_EQ(info.width, c.picWidth);
        EXPECT_EQ(info.height, c.picHeight);
        EXPECT_EQ(info.frameCount, 2);
        EXPECT_EQ(Movie_Theora_GetImage(d)->Width, c.codedWidth);
        EXPECT_EQ(Movie_Theora_GetImage(d)->Height, c.codedHeight);
        for (int f = 0; f < 2; ++f) {
            if (f > 0) Movie_Theora_AdvanceFrame(d, 1);
            if (c.picWidth == 0 || c.picHeight == 0) {
                // An empty picture carries no luma of its own; its frames still come.
                Movie_Theora_ConvertFrame(d, 1, 0, 0);
                EXPECT_EQ(d->imageDone.load(), 1) << c.picWidth << " x " << c.picHeight;
                continue;
            }
            EXPECT_EQ(FrameShown(d), f);
            EXPECT_EQ(Pixel(d, c.codedWidth - 1, c.codedHeight - 1), Pixel(d, 24, 24)) << "the last pixel";
        }
        Close(d);
    }
}

TEST_F(TheoraTest, ColourTablesGiveBt601VideoRange)
{
    struct Case {
        int luma, cb, cr;
        int b, g, r;
    };
    // Exact 14-bit arithmetic: 235 gives 254 (truncated coefficients), the extremes clamp.
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},     {235, 128, 128, 254, 254, 254}, {255, 128, 128, 255, 255, 255},
        {128, 128, 128, 130, 130, 130}, {0, 0, 255, 0, 0, 184},     {255, 255, 0, 255, 255, 73},
    };
    for (const Case& c : cases) {
        for (int layout = 0; layout < 3; ++layout) {  // 4:2:0 tables, 4:2:2 and 4:4:4 per pixel
            const int w = 4, h = 4;
            const int cw = layout == 2 ? w : w / 2, ch = layout == 0 ? h / 2 : h;
            std::vector<uint8_t> y(w * h, uint8_t(c.luma)), u(cw * ch, uint8_t(c.cb)), v(cw * ch, uint8_t(c.cr));
            MOVIE_THEORA_STOCK_FRAME f{1, 0, y.data(), u.data(), v.data(), w, h, w, cw, ch, cw};
            RASTER_IMAGE image{};
            ASSERT_EQ(BaseImage_CreateXRGB8(w, h, &image), 0);
            Movie_Theora_ConvertToImage(&f, &image);
            const uint8_t* p = static_cast<const uint8_t*>(image.Pixels) + image.Pitch * 3 + 4 * 3;
            // The float path truncates its own products: within one step of the tables.
            const int tolerance = layout == 0 ? 0 : 1;
            EXPECT_NEAR(p[0], c.b, tolerance) << c.luma << " layout " << layout;
            EXPECT_NEAR(p[1], c.g, tolerance) << c.luma << " layout " << layout;
            EXPECT_NEAR(p[2], c.r, tolerance) << c.luma << " layout " << layout;
            EXPECT_EQ(p[3], 255);
            BaseImage_Release(&image);
        }
    }
}

TEST_F(TheoraTest, PerPixelPathReadsChromaAtItsOwnSubsampling)
{
    // 4:2:2: chroma columns halved, rows not. Each chroma row differs, so a (x/2, y/2) read shows.
    const int w = 4, h = 4;
    std::vector<uint8_t> y(w * h, 128), u(2 * h, 128), v(2 * h);
    for (int r = 0; r < h; ++r) v[2 * r] = v[2 * r + 1] = uint8_t(r * 60);
    MOVIE_THEORA_STOCK_FRAME f{1, 0, y.data(), u.data(), v.data(), w, h, w, 2, h, 2};
    RASTER_IMAGE image{};
    ASSERT_EQ(BaseImage_CreateXRGB8(w, h, &image), 0);
    Movie_Theora_ConvertToImage(&f, &image);
    for (int r = 0; r < h; ++r) {
        const uint8_t red = static_cast<const uint8_t*>(image.Pixels)[image.Pitch * r + 2];
        const int expected = std::clamp(int((128 - 16) * 1.164f + (r * 60 - 128) * 1.596f), 0, 255);
        EXPECT_NEAR(red, expected, 1) << "row " << r;
    }
    BaseImage_Release(&image);
}

TEST_F(TheoraTest, YuvPackingsFillALockedSurface)
{
    const int w = 4, h = 2, pitch = 12;
    std::vector<uint8_t> y = {1, 2, 3, 4, 5, 6, 7, 8}, u = {20, 21}, v = {30, 31};
    MOVIE_THEORA_STOCK_FRAME f{1, 0, y.data(), u.data(), v.data(), w, h, w, 2, 1, 2};
    std::vector<uint8_t> yv12(pitch * 3, 0xEE);
    ASSERT_EQ(Movie_Theora_PackYuv(&f, MOVIE_FOURCC_YV12, yv12.data(), pitch), 0);
    EXPECT_EQ(std::vector<uint8_t>(yv12.begin(), yv12.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(yv12[4], 0xEE);  // the pitch's padding is left alone
    EXPECT_EQ(std::vector<uint8_t>(yv12.begin() + 12, yv12.begin() + 16), (std::vector<uint8_t>{5, 6, 7, 8}));
    // Cr first, then Cb, each at half the pitch.
    EXPECT_EQ(yv12[24], 30);
    EXPECT_EQ(yv12[25], 31);
    EXPECT_EQ(yv12[30], 20);
    EXPECT_EQ(yv12[31], 21);
    std::vector<uint8_t> yuy2(pitch * 2, 0), uyvy(pitch * 2, 0);
    ASSERT_EQ(Movie_Theora_PackYuv(&f, MOVIE_FOURCC_YUY2, yuy2.data(), pitch), 0);
    ASSERT_EQ(Movie_Theora_PackYuv(&f, MOVIE_FOURCC_UYVY, uyvy.data(), pitch), 0);
    EXPECT_EQ(std::vector<uint8_t>(yuy2.begin(), yuy2.begin() + 8), (std::vector<uint8_t>{1, 20, 2, 30, 3, 21, 4, 31}));
    EXPECT_EQ(std::vector<uint8_t>(yuy2.begin() + 12, yuy2.begin() + 20),
              (std::vector<uint8_t>{5, 20, 6, 30, 7, 21, 8, 31}));
    EXPECT_EQ(std::vector<uint8_t>(uyvy.begin(), uyvy.begin() + 8), (std::vector<uint8_t>{20, 1, 30, 2, 21, 3, 31, 4}));
    EXPECT_EQ(Movie_Theora_PackYuv(&f, 0x12345678, yuy2.data(), pitch), -1);
    // A 4:4:4 entry leaves the surface as it was.
    MOVIE_THEORA_STOCK_FRAME full{1, 0, y.data(), y.data(), y.data(), w, h, w, w, h, w};
    std::vector<uint8_t> untouched(pitch * 2, 0xEE);
    EXPECT_EQ(Movie_Theora_PackYuv(&full, MOVIE_FOURCC_YUY2, untouched.data(), pitch), 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(pitch * 2, 0xEE));
}

// Rows wider than a run of eight pairs (20 pixels: eight pairs a run, then two alone), both
// packings pair for pair against their byte orders.
TEST_F(TheoraTest, PackedPairsAreRightInRunsAndInTheRest)
{
    const int w = 20, h = 4, pitch = 2 * w + 6;
    std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(w / 2) * (h / 2)), v(u.size());
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 5 + 1);
    for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(100 + i), v[i] = static_cast<uint8_t>(200 - i);
    const MOVIE_THEORA_STOCK_FRAME f{1, 0, y.data(), u.data(), v.data(), w, h, w, w / 2, h / 2, w / 2};
    for (const uint32_t fourcc : {MOVIE_FOURCC_YUY2, MOVIE_FOURCC_UYVY}) {
        std::vector<uint8_t> out(static_cast<size_t>(pitch) * h, 0xEE);
        ASSERT_EQ(Movie_Theora_PackYuv(&f, fourcc, out.data(), pitch), 0);
        for (int r = 0; r < h; ++r)
            for (int i = 0; i < w / 2; ++i) {
                const uint8_t y0 = y[r * w + 2 * i], y1 = y[r * w + 2 * i + 1];
                const uint8_t cb = u[(r / 2) * (w / 2) + i], cr = v[(r / 2) * (w / 2) + i];
                const std::vector<uint8_t> pair = fourcc == MOVIE_FOURCC_YUY2 ? std::vector<uint8_t>{y0, cb, y1, cr}
                                                                             : std::vector<uint8_t>{cb, y0, cr, y1};
                const auto at = out.begin() + r * pitch + 4 * i;
                EXPECT_EQ(std::vector<uint8_t>(at, at + 4), pair) << fourcc << " row " << r << " pair " << i;
            }
        EXPECT_EQ(out[2 * w], 0xEE);  // the pitch's padding is left alone
    }
}

TEST_F(TheoraTest, FlatGreyComesOutAsTheTablesSay)
{
    TheoraSpec spec;
    spec.frames = 2;
    spec.luma = [](int) { return 128; };
    MOVIE_THEORA_DECODER* d = Open(movietest::MakeTheora(spec));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Movie_Theora_ConvertFrame(d, 1, 0, 0), 0) << "the open converted the first picture already";
    EXPECT_EQ(Pixel(d, 5, 7), 0xFF828282u);
    EXPECT_EQ(Pixel(d, 31, 31), 0xFF828282u);
}

TEST_F(TheoraTest, PictureOffsetCountsFromTheTop)
{
    // A bright 8 x 8 block in the picture's top left corner, the rest dark.
    const TheoraSpec spec = movietest::PictureInsideSpec(2, 1, 200, [](int) { return 60; });
    MOVIE_THEORA_DECODER* d = Open(movietest::MakeTheora(spec));
    ASSERT_NE(d, nullptr);
    MOVIE_THEORA_INFO info;
    Movie_Theora_GetInfo(d, &info);
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 36);
    int x = -1, y = -1;
    Movie_Theora_GetPictureOffset(d, &x, &y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 2);
    EXPECT_NEAR(int(Pixel(d, 4 + 2, 2 + 2) & 0xff), 214, 4);
    EXPECT_NEAR(int(Pixel(d, 4 + 2, 2 + 12) & 0xff), 51, 4);
    EXPECT_NEAR(int(Pixel(d, 4 + 12, 2 + 2) & 0xff), 51, 4);
}

TEST_F(TheoraTest, SeeksAndStepsShowTheWantedFrame)
{
    TheoraSpec spec;
    spec.frames = 16;
    MOVIE_THEORA_DECODER* d = Open(movietest::MakeTheora(spec));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(FrameShown(d), 0);
    // A jump of several frames stores the target's picture.
    Movie_Theora_AdvanceFrame(d, 7);
    EXPECT_EQ(Movie_Theora_GetCurrentFrame(d), 7);
    EXPECT_EQ(FrameShown(d), 7);
    Movie_Theora_AdvanceFrame(d, 1);
    EXPECT_EQ(FrameShown(d), 8);
    // A step of 0 and a seek to the frame already wanted change nothing.
    Movie_Theora_AdvanceFrame(d, 0);
    Movie_Theora_SeekFrame(d, 8);
    EXPECT_EQ(d->imageDone.load(), 1);
    // Across the end of the loop: frame R is decoded from the top of the file.
    Movie_Theora_AdvanceFrame(d, 16 - 8 + 3);
    EXPECT_EQ(Movie_Theora_GetCurrentFrame(d), 3);
    EXPECT_EQ(FrameShown(d), 3);
    // Seeks clamp to the movie.
    Movie_Theora_SeekFrame(d, 99);
    EXPECT_EQ(Movie_Theora_GetCurrentFrame(d), 15);
    EXPECT_EQ(FrameShown(d), 15);
    Movie_Theora_SeekFrame(d, -5);
    EXPECT_EQ(FrameShown(d), 0);
    // A step longer than the whole movie comes to rest on its last frame, never past its index.
    Movie_Theora_AdvanceFrame(d, 3 * 16 + 2);
    EXPECT_EQ(Movie_Theora_GetCurrentFrame(d), 15);
    EXPECT_EQ(FrameShown(d), 15);
    Movie_Theora_SeekFrame(d, 0);
    EXPECT_EQ(FrameShown(d), 0);
    for (int f = 1; f < 16; ++f) {
        Movie_Theora_AdvanceFrame(d, 1);
        EXPECT_EQ(FrameShown(d), f);
    }
}

TEST_F(TheoraTest, EveryStockSizeLoopsBackToTheTop)
{
    TheoraSpec spec;
    spec.frames = 4;
    const Bytes bytes = movietest::MakeTheora(spec);
    // With one entry, the last picture held while the first is wanted must not keep the decoder
    // storing the same picture over and over.
    for (int stock : {1, 2, 10}) {
        MOVIE_THEORA_DECODER* d = Open(bytes, stock);
        ASSERT_NE(d, nullptr) << stock;
        EXPECT_EQ(FrameShown(d), 0) << stock;
        for (int step = 1; step <= 9; ++step) {
            Movie_Theora_AdvanceFrame(d, 1);
            EXPECT_EQ(FrameShown(d), step % 4) << "stock " << stock << ", step " << step;
        }
        Movie_Theora_AdvanceFrame(d, 3);
        EXPECT_EQ(FrameShown(d), 0) << stock;
        Close(d);
    }
}

TEST_F(TheoraTest, FilesWithoutAPlayableTheoraStreamAreRefused)
{
    TheoraSpec spec;
    spec.frames = 4;
    const Bytes good = movietest::MakeTheora(spec);
    const Bytes headers = HeadersOf(spec);
    ASSERT_LT(headers.size(), good.size());
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"not Ogg", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}},
        {"magic only", Bytes{'O', 'g', 'g', 'S'}},
        {"cut in the headers", Bytes(good.begin(), good.begin() + 60)},
        {"headers without a data packet", headers},
        {"garbage after the magic", [] {
             Bytes b(5000, 0x5a);
             std::memcpy(b.data(), "OggS", 4);
             return b;
         }()},
    };
    for (const auto& [name, bytes] : cases) EXPECT_EQ(Open(bytes), nullptr) << name;
    EXPECT_NE(Open(good), nullptr);
}

TEST_F(TheoraTest, DataThatEndsEarlyGivesNoPictureAndNoHang)
{
    TheoraSpec spec;
    spec.frames = 40;
    spec.codedWidth = spec.codedHeight = spec.picWidth = spec.picHeight = 64;
    // Noise in the corner keeps the pages large; the middle carries the frame's luma.
    spec.pixel = [](int f, int x, int y) { return x < 16 && y < 16 ? (x * 97 + y * 31 + f * 53) % 200 + 20 : 40 + 8 * (f % 20); };
    const Bytes bytes = movietest::MakeTheora(spec);
    ASSERT_GT(bytes.size(), 12000u);
    MOVIE_THEORA_DECODER* d = Open(bytes);
    ASSERT_NE(d, nullptr);
    // The file shrinks under the player: later pictures cannot come.
    files_.back()->size = bytes.size() / 2;
    Movie_Theora_AdvanceFrame(d, 35);
    EXPECT_EQ(Movie_Theora_ConvertFrame(d, 1, 0, 0), 0);
    // A seek clears the end and the first picture comes again.
    files_.back()->size = bytes.size();
    Movie_Theora_SeekFrame(d, 2);
    EXPECT_EQ(FrameShown(d), 2);
}

namespace {

// The decode thread's end-of-data tests, counted: a forward decode that finds no packet asks.
std::atomic<int> g_theoraEofCalls{0};
int CountingEof(FILE_STREAM_ID id)
{
    ++g_theoraEofCalls;
    return movietest::MemoryOps().Eof(id);
}

}  // namespace

// Crossing the end of a looping movie decodes from the top of the file again; when the data ends
// before the wrapped packet, that is the end of the data, and the picture the decoder still holds
// (the stream's last) is not stored as the wrapped frame's.
TEST_F(TheoraTest, DataThatEndsAcrossTheLoopsEndGivesNoEarlierPicture)
{
    TheoraSpec spec;
    spec.frames = 20;
    const Bytes bytes = movietest::MakeTheora(spec);
    const size_t headers = HeadersOf(spec).size();
    // One stock entry: holding the last picture, the thread reads nothing until the next is wanted.
    MOVIE_THEORA_DECODER* d = Open(bytes, 1);
    ASSERT_NE(d, nullptr);
    Movie_Theora_SeekFrame(d, 19);
    EXPECT_EQ(FrameShown(d), 19);
    // The file loses everything after its headers; changed under the decoder's lock, which the
    // thread takes before its next read.
    VQ_LOCK(&d->lock);
    files_.back()->size = headers;
    d->fileOps.Eof = &CountingEof;
    VQ_UNLOCK(&d->lock);
    // Frame 0 is decoded again from the top of the file, which ends before its packet.
    Movie_Theora_AdvanceFrame(d, 1);
    EXPECT_EQ(Movie_Theora_GetCurrentFrame(d), 0);
    EXPECT_EQ(Movie_Theora_ConvertFrame(d, 1, 0, 0), 0) << "frame 19's picture stood in for frame 0";
    // Some passes later the thread still has no picture to give for the frame: it keeps trying
    // forward (asking for the end each time) and never settles on the picture it holds.
    const int seen = g_theoraEofCalls.load();
    for (;;) {
        VQ_LOCK(&d->lock);
        const bool idle = d->threadState.load() == MOVIE_THEORA_THREAD_IDLE;
        VQ_UNLOCK(&d->lock);
        if (idle || g_theoraEofCalls.load() >= seen + 2) break;
        std::this_thread::yield();
    }
    VQ_LOCK(&d->lock);
    EXPECT_NE(d->threadState.load(), MOVIE_THEORA_THREAD_IDLE);
    EXPECT_EQ(d->endOfData, 1);
    for (int i = 0; i < d->stockCount; ++i)
        EXPECT_FALSE(d->stock[i].filled && d->stock[i].packet == d->wantedPacket.load()) << "entry " << i;
    files_.back()->size = bytes.size();
    VQ_UNLOCK(&d->lock);
    EXPECT_EQ(Movie_Theora_ConvertFrame(d, 1, 0, 0), 0);
    // With the data back, a seek plays again, across the end as well.
    Movie_Theora_SeekFrame(d, 2);
    EXPECT_EQ(FrameShown(d), 2);
    Movie_Theora_SeekFrame(d, 19);
    EXPECT_EQ(FrameShown(d), 19);
    Movie_Theora_AdvanceFrame(d, 1);
    EXPECT_EQ(FrameShown(d), 0);
}
