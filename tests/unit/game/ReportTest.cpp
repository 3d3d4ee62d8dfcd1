// What the game could not load or save reaches the player on standard error, with the path and
// the reason, and the game goes on.
#include <filesystem>
#include <fstream>

#include "GameTestSupport.h"
#include "HighScore.h"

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

TEST_F(ReportTest, APictureOrSoundThatCannotBeLoadedIsNamedWithTheReason)
{
    std::filesystem::create_directory("img");
    std::ofstream("img/damaged.png", std::ios::binary) << "\x89PNG\r\n\x1a\nnot really";
    struct Case {
        const char* path;
        bool picture;
        const char* line;
    };
    const Case cases[] = {
        {"img/missing.png", true, "img/missing.png: the picture could not be loaded: No such file or directory"},
        {"img/damaged.png", true,
         "img/damaged.png: the picture could not be loaded: the file is damaged or not a picture"},
        {"sound/missing.ogg", false, "sound/missing.ogg: the sound could not be loaded: No such file or directory"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const int handle = c.picture ? g_GameCalls.LoadGraphFile(c.path, 0) : LoadGameSound(c.path);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(handle, -1) << c.path;
        EXPECT_NE(said.find(reinterpret_cast<const char*>(u8"TOLVAN β: ") + std::string(c.line)), std::string::npos)
            << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST_F(ReportTest, AScoreThatCannotBeSavedIsNamedAndStillRanked)
{
    // A folder where the table's file belongs: it cannot be replaced, whoever runs the test.
    const char* const file = reinterpret_cast<const char*>(u8"ハイスコア.dat");
    std::filesystem::create_directory(file);
    LoadHighScores();
    testing::internal::CaptureStderr();
    InsertHighScore(250);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(std::string(file) + ": the high score could not be saved: "), std::string::npos) << said;
    EXPECT_EQ(HighScores[0], 250);
    EXPECT_EQ(HighScoreRank, 0);
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

}  // namespace
