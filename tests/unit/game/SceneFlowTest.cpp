// The game's scenes in order: title, play and result, with the confirm inputs, the wait after a
// confirmation and the score entered when a game ends.
#include <filesystem>

#include "GameTestSupport.h"
#include "HighScore.h"
#include "S_Start.h"

namespace {

class SceneFlowTest : public GameTest {
protected:
    // One frame as the entry function runs it (the input tables are set by the test).
    void Frame()
    {
        manager.Update();
        manager.Draw();
        ++frame;
    }
    template <class Scene>
    Scene* Current()
    {
        return dynamic_cast<Scene*>(manager.Current());
    }
    SceneMgr manager;
    int frame = 0;
};

}  // namespace

TEST_F(SceneFlowTest, TitlePlayResultAndBackWithTheScoreEntered)
{
    LoadHighScores();
    manager.Initialize();
    Frame();
    Frame();
    KeyHoldFrames[kZ] = 1;  // confirms in frame 2
    const int confirmFrame = frame;
    while (Current<S_Game>() == nullptr && frame < 1000) Frame();
    EXPECT_EQ(frame - 1, confirmFrame + 102) << "the play scene's first frame";
    KeyHoldFrames[kZ] = 0;

    S_Game* game = Current<S_Game>();
    ASSERT_NE(game, nullptr);
    for (int i = 0; i < 10; ++i) Frame();
    game->player.life = 0;
    const int alive = FramesAlive;
    EXPECT_EQ(alive, 11);
    while (Current<S_Result>() == nullptr && frame < 2000) Frame();
    EXPECT_EQ(FramesAlive, alive);
    EXPECT_EQ(LastScore, alive) << "entered before the result's first frame";
    EXPECT_EQ(HighScoreRank, 0);

    // A pad button held from before does not confirm; pressed anew it does.
    *PadHoldFramesOf(8) = 5;
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_FALSE(Current<S_Result>()->confirmed);
    *PadHoldFramesOf(8) = 1;
    Frame();
    EXPECT_TRUE(Current<S_Result>()->confirmed);
    while (Current<S_Start>() == nullptr && frame < 3000) Frame();
    EXPECT_NE(Current<S_Start>(), nullptr);
}

TEST(PromptOpacityTest, SwingsBetween45And255FasterOnceConfirmed)
{
    EXPECT_EQ(PromptOpacity(0, false), 255);
    EXPECT_EQ(PromptOpacity(25, false), 46);  // 104.98 truncated
    EXPECT_EQ(PromptOpacity(5, true), 47);
    EXPECT_EQ(PromptOpacity(13, true), 74);
    int low = 255, high = 0;
    for (int t = 0; t < 100; ++t) {
        low = std::min(low, PromptOpacity(t, false));
        high = std::max(high, PromptOpacity(t, false));
    }
    EXPECT_GE(low, 45);
    EXPECT_LE(low, 50);
    EXPECT_EQ(high, 255);
}

// The end-to-end tests' data: six equal stages of ten enemies walking along the player's row.
// Standing still, the player is hit by each in turn and its life ends in update 283, so 283
// frames were drawn alive: the score those tests expect.
TEST_F(SceneFlowTest, ThePlayTestsDataEndsTheGameAfter283Frames)
{
    std::filesystem::create_directory("data");
    for (const auto& file : std::filesystem::directory_iterator(VQ_PLAY_TEST_DATA))
        std::filesystem::copy_file(file.path(), std::filesystem::path("data") / file.path().filename());
    TestChanger changer;
    S_Game* game = static_cast<S_Game*>(NewZeroedScene<S_Game>(&changer));
    game->Initialize();
    EXPECT_TRUE(FakeCalls::boxes.empty());
    FakeCalls::randoms = {3};  // any stage: they are equal
    int updates = 0;
    while (game->player.life > 0 && updates < 2000) {
        game->Update();
        game->Draw();
        ++updates;
    }
    EXPECT_EQ(updates, 284) << "the life ended in update 283";
    EXPECT_EQ(FramesAlive, 283);
    EXPECT_EQ(FakeCalls::played.size(), 10u) << "ten hits, ten beeps";
    game->Finalize();
    EXPECT_EQ(LastScore, 283);
    delete game;
}
