// Movie handles over the Theora player: opening with size and sound, the playback clock on a
// steered clock (looping, the end, the sound), pause and resume, frame callbacks, refused files
// and hostile handles. Sound runs on the mixer's manual clock.
#include <gtest/gtest.h>

#include "../file/FileTestSupport.h"
#include "MovieTestSupport.h"
#include "SoundFixture.h"
#include "file/VqFile.h"
#include "movie/VqMovie.h"
#include "movie/VqMovieTheora.h"

using namespace ViRez;
using movietest::TheoraSpec;

namespace {

// Takes movie handles through opening, playing, pausing, resuming and deletion while the test
// itself supplies the time. The fixture installs SteeredClock as the movies' clock source, and it
// returns g_nowUs, so movie time passes only when a test writes that variable. ShowAt sets it for
// a wanted frame and runs one update, and Frame then reads which frame the Theora player stands
// on. ShowAt counts from 1000000, the value SetUp gives the clock, so a test that expects an exact
// frame requests play while the clock still stands there.
uint64_t g_nowUs = 0;
uint64_t SteeredClock() { return g_nowUs; }

// A sum of the callbacks' data values, not a number of calls: two calls with data 2 make 4, which
// also shows that the registered value is handed through.
int g_callbacks = 0;
int CountCallback(MOVIE_HANDLE_DATA*, int data)
{
    g_callbacks += data;
    return 0;
}

// The sound system comes up before the movies and goes down after them, as movies hold sound
// handles. The steered clock is taken out only once the movies are terminated.
class MovieHandleTest : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        ASSERT_EQ(Sound_Initialize(), 0);
        Movie_Theora_InitYuvTables();
        ASSERT_EQ(Movie_Initialize(), 0);
        // The variable is global and keeps its value from one test to the next, so each test has
        // to set the start again.
        g_nowUs = 1000000;
        Movie_SetClockSource(&SteeredClock);
    }
    void TearDown() override
    {
        EXPECT_EQ(Movie_Terminate(), 0);
        Movie_SetClockSource(nullptr);
        SoundFixture::TearDown();
    }

    // Writes the spec's movie into the test's folder and opens it by its bare name; returns the
    // handle, or what the failed open gave. The size lands in width_ and height_. A second movie
    // under the same name would overwrite the first one's file.
    int OpenMovie(const TheoraSpec& spec, const char* name = "m.ogv")
    {
        movietest::WriteFile(root_ + "/" + name, movietest::MakeTheora(spec));
        MOVIE_OPEN_PARAM param;
        Movie_InitOpenParam(&param);
        // Widens each char to one char16_t, which is right for ASCII names only.
        std::u16string path(name, name + std::strlen(name));
        return Movie_OpenFile(&param, path.c_str(), &width_, &height_, 0, 0);
    }
    // Needs a live handle of a Theora movie: neither pointer is checked.
    static int Frame(int movie) { return Movie_Theora_GetCurrentFrame(Movie_GetHandleData(movie)->theora); }
    // Moves the clock to the middle of frame f (at fps) and updates.
    static void ShowAt(int movie, double fps, double frame)
    {
        // Frame 3.5 at 30 fps gives 1116666. Frame 3 lasts from 1100000 to 1133333, so aiming at
        // the middle keeps rounding from landing on a neighbour.
        g_nowUs = 1000000 + static_cast<uint64_t>(frame * 1000000.0 / fps);
        // A failure here leaves only ShowAt, not the test that called it.
        ASSERT_EQ(Movie_UpdateFrame(movie, 0), 0);
    }
    int width_ = -1, height_ = -1;
};

}  // namespace

TEST_F(MovieHandleTest, OpeningGivesAStoppedMovieWithItsSizeAndSound)
{
    TheoraSpec spec;
    spec.frames = 20;
    spec.picWidth = 24;
    spec.picHeight = 16;
    spec.vorbisSeconds = 1.0;
    const int movie = OpenMovie(spec);
    ASSERT_GT(movie, 0);
    EXPECT_EQ(width_, 24);
    EXPECT_EQ(height_, 16);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->isTheora, 1);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->playRequested, 0);
    EXPECT_EQ(m->playType, 1);
    // 20 frames at 30 fps last 666.67 ms, and the fraction is dropped. The sound of about 1000 ms
    // is therefore the longer one.
    EXPECT_EQ(m->lengthMs, 666);
    EXPECT_NE(m->audio, -1);
    EXPECT_NEAR(m->audioLengthMs, 1000, 30);
    EXPECT_EQ(m->audioLonger, 1);
    // The picture is the frame's visible area of the coded image.
    EXPECT_EQ(m->currentImage->Width, 24);
    EXPECT_EQ(m->currentImage->Height, 16);
    // An opened movie is left alone by a resume.
    EXPECT_EQ(Movie_ResumeAll(), 0);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(Handle_Delete(movie), 0);
    EXPECT_EQ(Movie_GetHandleData(movie), nullptr);
}

TEST_F(MovieHandleTest, FilesNoPlayerTakesAreRefusedAndLeaveNothing)
{
    Write("text.txt", "just some text, not a movie at all");
    TheoraSpec spec;
    spec.frames = 4;
    const movietest::Bytes good = movietest::MakeTheora(spec);
    // 80 bytes hold the first page whole (28 bytes of page header, 42 of identification header)
    // and ten bytes of the next. The file thus starts as Ogg Theora, but its other headers cannot
    // be read.
    movietest::WriteFile(root_ + "/cut.ogv", movietest::Bytes(good.begin(), good.begin() + 80));
    MOVIE_OPEN_PARAM param;
    Movie_InitOpenParam(&param);
    const std::u16string longName = u"x" + std::u16string(5000, u'a') + u".ogv";
    for (const char16_t* path : {u"missing.ogv", u"text.txt", u"cut.ogv", longName.c_str()}) {
        EXPECT_EQ(Movie_OpenFile(&param, path, nullptr, nullptr, 0, 0), -1);
    }
    // No handle stays behind from an open that failed halfway.
    EXPECT_EQ(g_HandleTypeManagers[HANDLETYPE_MOVIE].LiveCount, 0);
    EXPECT_NE(LogText().find(u"ムービーファイルオープン処理時にエラーが発生しました"), std::u16string::npos);
}

TEST_F(MovieHandleTest, ALoopingClockWrapsToFrameModuloLength)
{
    TheoraSpec spec;
    spec.frames = 10;
    const int movie = OpenMovie(spec);
    ASSERT_GT(movie, 0);
    ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_LOOP), 0);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    EXPECT_EQ(m->stopped, 0);
    // 12.5 must show frame 2, 25.5 frame 5 and 39.5 frame 9. The later steps are longer than the
    // ten-frame loop, so one update has to cope with more than a whole round.
    for (double f : {0.5, 3.5, 9.5, 12.5, 25.5, 39.5}) {
        ShowAt(movie, 30, f);
        EXPECT_EQ(Frame(movie), static_cast<int>(f) % 10) << f;
        EXPECT_EQ(m->stopped, 0);
    }
}

TEST_F(MovieHandleTest, AMovieThatPlaysOnceHoldsItsLastFrameWhileTheSoundPlays)
{
    TheoraSpec spec;
    spec.frames = 10;
    spec.vorbisSeconds = 1.0;
    const int movie = OpenMovie(spec);
    ASSERT_GT(movie, 0);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    ASSERT_NE(m->audio, -1);
    ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_NORMAL), 0);
    EXPECT_EQ(CheckSoundPlayingToHandle(m->audio), 1);
    // Far past the ten frames: the picture is held at index 9 instead of wrapping to 5 as a loop
    // would.
    ShowAt(movie, 30, 25.5);
    EXPECT_EQ(Frame(movie), 9);
    ShowAt(movie, 30, 26.5);
    EXPECT_EQ(m->stopped, 0) << "the sound still plays";
    EXPECT_EQ(m->playRequested, 1);
    // The mixer runs on a manual clock, which this test does not move, so the sound would not end
    // by itself. Once it is stopped, the next update finds picture and sound both done and ends
    // the movie.
    StopSoundToHandle(m->audio);
    ShowAt(movie, 30, 27.5);
    EXPECT_EQ(Frame(movie), 9);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->playRequested, 0);
    // Ended: a resume leaves it alone.
    Movie_ResumeAll();
    EXPECT_EQ(m->stopped, 1);
}

TEST_F(MovieHandleTest, WithoutSoundTheMovieEndsOnItsLastFrame)
{
    TheoraSpec spec;
    spec.frames = 6;
    const int movie = OpenMovie(spec);
    ASSERT_GT(movie, 0);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    EXPECT_EQ(m->audio, -1);
    ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_NORMAL), 0);
    // Ending takes two updates: this one steps onto frame 5, and the next finds the movie already
    // there and stops it.
    ShowAt(movie, 30, 8.5);
    EXPECT_EQ(Frame(movie), 5);
    EXPECT_EQ(m->stopped, 0);  // the step onto the last frame
    ShowAt(movie, 30, 9.5);
    EXPECT_EQ(m->stopped, 1);
    // A clock so far on that its frame's low 32 bits turn negative is past the end as well: the
    // movie ends on its last frame, where a negative frame would have stepped it nowhere for good.
    ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_NORMAL), 0);
    // Moves off the last frame, so that finding frame 5 below proves the updates stepped there.
    Movie_Theora_SeekFrame(m->theora, 2);
    // 2^31 frames at 30 fps are about 828 days, or 7.2e13 microseconds: too many for 32 bits, but
    // still exact in the double that ShowAt calculates with.
    ShowAt(movie, 30, 2147483648.0 + 5.5);
    ShowAt(movie, 30, 2147483648.0 + 6.5);
    EXPECT_EQ(Frame(movie), 5);
    EXPECT_EQ(m->stopped, 1);
}

TEST_F(MovieHandleTest, FocusLossPausesAndGainResumesAtTheFrameOnShow)
{
    TheoraSpec spec;
    spec.frames = 40;
    spec.fpsNum = 30000;
    spec.fpsDen = 1001;
    // The default of 8 a frame would pass 255 within 40 frames; with 4 the last frame has 196.
    spec.luma = [](int f) { return 40 + 4 * f; };
    const int movie = OpenMovie(spec);
    ASSERT_GT(movie, 0);
    const double fps = 30000.0 / 1001.0;
    ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_LOOP), 0);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    for (int frame = 1; frame < 40; frame += 3) {
        // Just 0.01 of a frame, about 334 microseconds, after the frame begins. A resume that set
        // the play time back by more than that would show the frame before.
        ShowAt(movie, fps, frame + 0.01);
        ASSERT_EQ(Frame(movie), frame);
        ASSERT_EQ(Movie_PauseAll(), 0);
        EXPECT_EQ(m->stopped, 1);
        // This flag stays set through a pause and tells a paused movie from one that was only
        // opened or has ended, which ResumeAll leaves stopped.
        EXPECT_EQ(m->playRequested, 1);
        // Time passes while paused; nothing moves.
        g_nowUs += 5000000;
        Movie_UpdateFrame(movie, 0);
        EXPECT_EQ(Frame(movie), frame);
        ASSERT_EQ(Movie_ResumeAll(), 0);
        EXPECT_EQ(m->stopped, 0);
        // Right after the resume the frame stays; the clock never steps back (which a looping
        // movie would take for a wrap).
        Movie_UpdateFrame(movie, 0);
        EXPECT_EQ(Frame(movie), frame);
        // Back on the steered time line for the next round.
        m->lastClockUs = g_nowUs = 1000000 + static_cast<uint64_t>((frame + 0.01) * 1000000.0 / fps);
        // The clock reading less the time played is 1000000 again, the offset ShowAt relies on.
        // Without this the five seconds of each pause would add up and the next round would miss
        // its frame.
        m->playTimeUs = static_cast<uint64_t>((frame + 0.01) * 1000000.0 / fps);
    }
}

TEST_F(MovieHandleTest, FrameCallbacksRunOnEveryUpdateAndALostSurfaceDeliversAgain)
{
    TheoraSpec spec;
    spec.frames = 4;
    const int movie = OpenMovie(spec);
    ASSERT_GT(movie, 0);
    g_callbacks = 0;
    ASSERT_EQ(Movie_SetFrameCallback(movie, &CountCallback, 2), 0);
    Movie_UpdateFrame(movie, 0);
    Movie_UpdateFrame(movie, 0);
    EXPECT_EQ(g_callbacks, 4) << "stopped movies call back too";
    MOVIE_THEORA_DECODER* d = Movie_GetHandleData(movie)->theora;
    // Converting the same picture twice gives 0 the second time; marking the surface lost makes
    // the unchanged picture count as new.
    EXPECT_EQ(Movie_Theora_ConvertFrame(d, 1, 0, 0), 0) << "nothing new";
    EXPECT_EQ(Movie_MarkYuvSurfaceLost(movie), 0);
    EXPECT_EQ(Movie_Theora_ConvertFrame(d, 1, 0, 0), 1) << "the picture comes again after a device rebuild";
}

TEST_F(MovieHandleTest, ForeignAndStaleHandlesAreRefused)
{
    TheoraSpec spec;
    spec.frames = 2;
    const int movie = OpenMovie(spec);
    ASSERT_GT(movie, 0);
    const int stale = movie;
    ASSERT_EQ(Handle_Delete(movie), 0);
    const int sound = Sound_CreateHandle(0, 0, nullptr);
    // A negative value, zero, a deleted handle, the same with one bit changed, a live handle of
    // another type, and the largest int. Each must be refused by each call.
    for (int h : {-1, 0, stale, stale ^ 0x10000, sound, 0x7fffffff}) {
        EXPECT_EQ(Movie_GetHandleData(h), nullptr) << h;
        EXPECT_EQ(Movie_UpdateFrame(h, 0), -1) << h;
        EXPECT_EQ(Movie_SetFrameCallback(h, &CountCallback, 0), -1) << h;
        EXPECT_EQ(Movie_MarkYuvSurfaceLost(h), -1) << h;
        EXPECT_EQ(Movie_RequestPlay(h, 1), -1) << h;
    }
    Handle_Delete(sound);
    // The refused second start changes nothing: the single Movie_Terminate in TearDown still
    // succeeds.
    EXPECT_EQ(Movie_Initialize(), -1) << "already up";
}

TEST_F(MovieHandleTest, AWrapRestartsTheSoundOnlyWhenItIsNotLongerThanThePicture)
{
    for (const bool longer : {false, true}) {
        TheoraSpec spec;
        spec.frames = 10;  // a third of a second
        spec.vorbisSeconds = longer ? 1.0 : 0.2;
        const int movie = OpenMovie(spec, longer ? "long.ogv" : "short.ogv");
        ASSERT_GT(movie, 0);
        MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
        ASSERT_NE(m->audio, -1);
        EXPECT_EQ(m->audioLonger, longer ? 1 : 0);
        // The round before moved the clock on, and ShowAt counts from this value, so it is set
        // back before play is requested.
        g_nowUs = 1000000;
        ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_LOOP), 0);
        EXPECT_EQ(CheckSoundPlayingToHandle(m->audio), 1);
        ShowAt(movie, 30, 5.5);
        // Stopped by hand before the wrap, so that a sound heard afterwards can only have been
        // started by the wrap itself.
        StopSoundToHandle(m->audio);
        // 12.5 is 2.5 frames into the second round. The 0.2 s sound is shorter than the picture's
        // third of a second and starts anew; the 1.0 s sound does not.
        ShowAt(movie, 30, 12.5);  // across the loop's end
        EXPECT_EQ(Frame(movie), 2);
        EXPECT_EQ(CheckSoundPlayingToHandle(m->audio), longer ? 0 : 1) << (longer ? "longer" : "shorter");
        EXPECT_EQ(Handle_Delete(movie), 0);
    }
}

TEST_F(MovieHandleTest, ATheoraMovieInsideAnArchivePlaysThroughTheFileLayer)
{
    TheoraSpec spec;
    spec.frames = 6;
    spec.vorbisSeconds = 0.3;
    const movietest::Bytes bytes = movietest::MakeTheora(spec);
    const std::vector<uint8_t> archive = PackArchive({{"clip.ogv", std::string(bytes.begin(), bytes.end())}});
    // The folder in the path opened below, "mov", leads to this file. The temporary stream closes
    // at the end of the statement, so the archive is complete on disk before the open.
    std::ofstream(root_ + "/MOV.VQA", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    MOVIE_OPEN_PARAM param;
    Movie_InitOpenParam(&param);
    const int movie = Movie_OpenFile(&param, u"mov/clip.ogv", &width_, &height_, 0, 0);
    ASSERT_GT(movie, 0);
    MOVIE_HANDLE_DATA* m = Movie_GetHandleData(movie);
    EXPECT_EQ(m->isTheora, 1);
    EXPECT_EQ(width_, 32);
    EXPECT_NE(m->audio, -1) << "the sound comes from the same archive member";
    ASSERT_EQ(Movie_RequestPlay(movie, MOVIE_PLAYTYPE_LOOP), 0);
    ShowAt(movie, 30, 4.5);
    EXPECT_EQ(Frame(movie), 4);
    EXPECT_EQ(Handle_Delete(movie), 0);
    // Comes after the movie's deletion, since picture and sound are read out of the archive.
    Archive_Terminate();
}
