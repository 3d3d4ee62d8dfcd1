// What the game could not load or save reaches the player on standard error, with the path and
// the reason, and the game goes on.
#include <filesystem>
#include <fstream>

#include "GameTestSupport.h"
#include "HighScore.h"
#include "SoundFixture.h"

namespace {

// The game's own calls (the library's functions, not the recording fakes).
class ReportTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        GameCalls_Reset();
    }
};

TEST_F(ReportTest, APictureThatCannotBeLoadedIsNamedWithTheReason)
{
    std::filesystem::create_directory("img");
    std::ofstream("img/damaged.png", std::ios::binary) << "\x89PNG\r\n\x1a\nnot really";
    struct Case {
        const char* path;
        const char* line;
    };
    const Case cases[] = {
        {"img/missing.png", "img/missing.png: the picture could not be loaded: No such file or directory"},
        {"img/damaged.png", "img/damaged.png: the picture could not be loaded: the file is damaged or not a picture"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const int handle = g_GameCalls.LoadGraphFile(c.path, 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(handle, -1) << c.path;
        EXPECT_NE(said.find(reinterpret_cast<const char*>(u8"TOLVAN β: ") + std::string(c.line)), std::string::npos)
            << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST_F(ReportTest, AScoreThatCannotBeSavedIsNamedWithTheSystemsReasonAndStillRanked)
{
    // A folder where the table's file belongs cannot be replaced, whoever runs the test; a
    // temporary whose disk is full cannot be written. A folder where the temporary belongs only
    // sends the table into its file in place: nothing to say.
    const std::string file = reinterpret_cast<const char*>(u8"ハイスコア.dat");
    const std::string temporary = file + ".tmp";
    struct Case {
        std::string madeAt;  // a folder, or with fullDisk the temporary as a way to /dev/full
        bool fullDisk;
        std::string reason;  // what follows "could not be saved: ", or "" when nothing is said
    };
    const Case cases[] = {
        {file, false, "Is a directory"},
        {temporary, true, "writing it failed (is the disk full?)"},
        {temporary, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.madeAt + (c.fullDisk ? " to /dev/full" : " folder"));
        std::filesystem::remove_all(file);
        std::filesystem::remove(temporary);
        std::filesystem::remove_all(temporary);
        if (c.fullDisk) std::filesystem::create_symlink("/dev/full", c.madeAt);
        else std::filesystem::create_directory(c.madeAt);
        LoadHighScores();
        testing::internal::CaptureStderr();
        InsertHighScore(250);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.reason.empty()) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(std::filesystem::file_size(file), 20u);
        } else {
            EXPECT_NE(said.find(file + ": the high score could not be saved: " + c.reason + "\n"), std::string::npos)
                << said;
        }
        EXPECT_EQ(HighScores[0], 250);
        EXPECT_EQ(HighScoreRank, 0);
    }
    std::filesystem::remove(temporary);
    std::filesystem::remove_all(temporary);
}

// The game's sounds on the library's sound module (the mixer on its manual clock), with the game's
// own calls.
class SoundReportTest : public SoundFixture {
protected:
    void SetUp() override
    {
        SoundFixture::SetUp();
        GameCalls_Reset();
        std::filesystem::create_directory("sound");
        WriteWave("sound/good.wav", 2, 44100, Ramp(441));
        std::ofstream("sound/damaged.ogg", std::ios::binary) << "OggS but nothing a decoder takes";
    }
    void TearDown() override
    {
        GameCalls_Reset();
        SoundFixture::TearDown();
    }
    static std::string Prefix() { return reinterpret_cast<const char*>(u8"TOLVAN β: "); }
    static std::string Line(const std::string& text) { return Prefix() + text + "\n"; }
    // The game's own lines of what was said on standard error (the library's lines left out).
    static std::string GameLines(const std::string& said)
    {
        std::string lines;
        for (size_t at = 0, end; at < said.size(); at = end) {
            end = std::min(said.find('\n', at), said.size() - 1) + 1;
            if (said.compare(at, Prefix().size(), Prefix()) == 0) lines += said.substr(at, end - at);
        }
        return lines;
    }
};

TEST_F(SoundReportTest, WithASoundOutputTheFileIsNamedWithTheReason)
{
    ASSERT_EQ(ViRez::Sound_Initialize(), 0);
    ASSERT_EQ(ViRez::IsSoundOutputReady(), 1);
    struct Case {
        const char* path;
        const char* said;  // empty: loaded
    };
    const Case cases[] = {
        {"sound/good.wav", ""},
        {"sound/damaged.ogg",
         "sound/damaged.ogg: the sound could not be loaded: the file is damaged or not a sound the library reads"},
        {"sound/missing.ogg", "sound/missing.ogg: the sound could not be loaded: No such file or directory"},
        {"sound/damaged.ogg",
         "sound/damaged.ogg: the sound could not be loaded: the file is damaged or not a sound the library reads"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const int handle = LoadGameSound(c.path);
        const std::string said = testing::internal::GetCapturedStderr();
        if (*c.said == 0) {
            EXPECT_NE(handle, -1) << c.path;
            EXPECT_EQ(GameLines(said), "") << c.path;
            EXPECT_EQ(ViRez::DeleteGraphOrSoundHandle(handle, 0), 0);
        } else {
            EXPECT_EQ(handle, -1) << c.path;
            EXPECT_EQ(GameLines(said), Line(c.said)) << c.path;
        }
    }
}

TEST_F(SoundReportTest, WithoutASoundOutputThatIsSaidOnceAndNoFileIsBlamed)
{
    // A machine without a sound device: the sound module stays down and every sound call fails.
    PlatformTest::SetAudioDeviceMissing(true);
    EXPECT_EQ(ViRez::Sound_Initialize(), -1);
    EXPECT_EQ(ViRez::IsSoundOutputReady(), 0);
    testing::internal::CaptureStderr();
    for (const char* path : {"sound/damaged.ogg", "sound/good.wav", "sound/missing.ogg", "sound/damaged.ogg"})
        EXPECT_EQ(LoadGameSound(path), -1) << path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              Line("no sound could be loaded: this machine has no working sound output, so the game plays "
                   "without sound"));

    // The sound output back: a file at fault is named again.
    PlatformTest::SetAudioDeviceMissing(false);
    ASSERT_EQ(ViRez::Sound_Initialize(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadGameSound("sound/damaged.ogg"), -1);
    EXPECT_EQ(GameLines(testing::internal::GetCapturedStderr()),
              Line("sound/damaged.ogg: the sound could not be loaded: the file is damaged or not a sound the "
                   "library reads"));
}

}  // namespace
