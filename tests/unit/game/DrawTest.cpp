// What the scenes draw, recorded in order: the play scene's sprites, bar, gauges and time, its
// scrolling grid, the title and the result with the high-score table; and the handles the scenes
// make, all deleted again by their Finalize.
#include <algorithm>
#include <climits>

#include "GameTestSupport.h"
#include "HighScore.h"
#include "S_Start.h"

namespace {

constexpr int kGridRects = 28 * 21 * 2;  // columns 0-27, rows 0-20, filled and outlined

// The line recorded for a sprite drawn around its centre. Callers pass the centre as already cut
// to whole pixels.
std::string Rot(int x, int y, int graph)
{
    return "rot " + std::to_string(x) + " " + std::to_string(y) + " 1 0 g" + std::to_string(graph) + " trans";
}

struct DrawTest : GameTest {
    void SetUp() override
    {
        GameTest::SetUp();
        // Queued before the scene is made, because making it takes the first number.
        FakeCalls::randoms = {7};  // the grid's first threshold: no cell tinted
        game = NewGame(changer);
        // Known handles, so that the expected lines can name them as "font 9" and "g8".
        game->timeFont = 9;
        game->barImage = 8;
        // Drops what was recorded so far, so a test sees only its own draws.
        FakeCalls::TakeDraws();
    }
    void TearDown() override
    {
        delete game;
        GameTest::TearDown();
    }
    // One Draw of the play scene, without the grid's rectangles.
    std::vector<std::string> DrawAfterGrid()
    {
        // Draw also moves the scene on by a frame, so a second call gives the next frame and not
        // the same one again.
        game->Draw();
        std::vector<std::string> draws = FakeCalls::TakeDraws();
        EXPECT_GE(draws.size(), size_t(kGridRects));
        // The min keeps the erase in range when too few draws were recorded, so the test reports a
        // failure instead of crashing.
        draws.erase(draws.begin(), draws.begin() + std::min(draws.size(), size_t(kGridRects)));
        return draws;
    }
    TestChanger changer;
    S_Game* game = nullptr;
};

}  // namespace

TEST_F(DrawTest, PlaySceneDrawsInItsOrderWithTheEnemyShotsTinted)
{
    // In the lists below the first two values are the centre and the fourth is the picture. The
    // pictures 20 to 24 are all different, so the order of the recorded lines shows which object
    // was drawn when.
    Player& p = game->player;
    p.image = 20;
    p.x = 30.9;
    p.y = 265.5;
    p.shots.push_back({100.2, 200.8, 10, 21, 0, 0, 0, false, 0});
    game->enemies.push_back({-3.7, 70.2, 16, 22, 0, 0, 0, false, 1, 0});  // truncated toward zero
    game->items.push_back({300, 300, 20, 23, 10});
    game->enemyShots.push_back({400.5, 410.5, 10, 24, 1, 0, 5, false, 4});
    p.energy = 60;
    p.life = 90;
    // Later lines lie on top: enemies cover the player, and the bar covers sprites that reach the
    // top. The tint goes back to 255 after the enemy shots, or the bar and gauges would be
    // coloured too. The gauges start at x 20, so life 90 ends at 110 with its outline at 112, and
    // energy 60 ends at 80.
    const std::vector<std::string> expected = {
        Rot(30, 265, 20),
        Rot(100, 200, 21),
        "at 0 0 g0",
        Rot(-3, 70, 22),
        Rot(300, 300, 23),
        "tint 185 80 185",
        Rot(400, 410, 24),
        "tint 255 255 255",
        "rect 0 0 640 50 #5573cd fill",
        "rect 2 2 638 48 #55c3f5 fill",
        "at 0 0 g8",
        "rect 17 7 123 43 #325032 fill",
        "rect 18 8 112 42 #78ffbe",
        "rect 20 10 110 40 #820000 fill",
        "rect 20 10 80 40 #00ff00 fill",
        "text 420 10 #ffffff font 9 time00000.000",
    };
    EXPECT_EQ(DrawAfterGrid(), expected);

    // Centres beyond the int range (far-off spawn points of a data file) are drawn at its ends.
    game->enemies = {{-3e9, 5e9, 16, 22, 0, 0, 0, false, 1, 0}};
    // Index 3 is the enemy, after the player, its shot and the picture at 0 0. Converting -3e9 or
    // 5e9 straight to int is undefined in C++, so the centre has to be limited first.
    EXPECT_EQ(DrawAfterGrid()[3], Rot(INT_MIN, INT_MAX, 22));

    // At life 0 the player and its shots are not drawn, and the gauges are the empty panel.
    p.life = p.energy = 0;
    const std::vector<std::string> over = DrawAfterGrid();
    // Three lines fewer: the player, its shot and the outline of the gauges.
    ASSERT_EQ(over.size(), expected.size() - 3);
    EXPECT_EQ(over[0], "at 0 0 g0");
    const std::vector<std::string> gauges(over.end() - 4, over.end() - 1);
    // Both bars run from x 20 to 20, so they have no width. The energy bar has the pale colour
    // because energy 0 equals life 0.
    EXPECT_EQ(gauges, (std::vector<std::string>{"rect 17 7 123 43 #325032 fill", "rect 20 10 20 40 #820000 fill",
                                                "rect 20 10 20 40 #78ffbe fill"}));
}

TEST_F(DrawTest, TheEnergyBarTurnsPaleWhenFull)
{
    // Full means energy equal to the present life, not to 100: 5 of 5 is pale, while 99 of 100 is
    // still green. A bar ends at its value + 20 and the outline at life + 22, so life 5 gives 25
    // and 27.
    const struct {
        int life, energy;
        const char* outline;
        const char* energyBar;
    } cases[] = {
        {100, 100, "rect 18 8 122 42 #78ffbe", "rect 20 10 120 40 #78ffbe fill"},
        {100, 99, "rect 18 8 122 42 #78ffbe", "rect 20 10 119 40 #00ff00 fill"},
        {5, 5, "rect 18 8 27 42 #78ffbe", "rect 20 10 25 40 #78ffbe fill"},
    };
    for (const auto& c : cases) {
        game->player.life = c.life;
        game->player.energy = c.energy;
        game->DrawGauges();
        const std::vector<std::string> draws = FakeCalls::TakeDraws();
        // Panel, outline, life bar, energy bar; fatal because the lines below index them.
        ASSERT_EQ(draws.size(), 4u);
        EXPECT_EQ(draws[1], c.outline);
        EXPECT_EQ(draws[2], "rect 20 10 " + std::to_string(c.life + 20) + " 40 #820000 fill");
        EXPECT_EQ(draws[3], c.energyBar);
    }
}

TEST_F(DrawTest, TimeShowsOneSecondInThe61stFrameAndFramesAliveStopAtGameOver)
{
    std::string text;
    // The time is drawn before the count moves on: frame 1 shows 0 and frame 61 shows 60 / 60 =
    // 1.000.
    for (int frame = 1; frame <= 61; ++frame) {
        text = DrawAfterGrid().back();
        if (frame == 1) { EXPECT_EQ(text, "text 420 10 #ffffff font 9 time00000.000"); }
    }
    EXPECT_EQ(text, "text 420 10 #ffffff font 9 time00001.000");
    EXPECT_EQ(FramesAlive, 61);
    game->player.life = 0;
    // The shown time runs on after the player's end: the 91st frame shows 90 / 60 = 1.500, while
    // FramesAlive stays at 61.
    for (int frame = 0; frame < 30; ++frame) text = DrawAfterGrid().back();
    EXPECT_EQ(text, "text 420 10 #ffffff font 9 time00001.500");
    EXPECT_EQ(FramesAlive, 61);
    EXPECT_EQ(game->frameCount, 91);
}

TEST_F(DrawTest, GridScrollsRetintsAndJumpsBack)
{
    // One call is one frame of scrolling, as DrawGrid advances the counter itself.
    auto gridOf = [&]() {
        game->DrawGrid();
        return FakeCalls::TakeDraws();
    };
    std::vector<std::string> grid = gridOf();
    ASSERT_EQ(grid.size(), size_t(kGridRects));
    // Cells go down each column in turn, a filled rectangle and then its outline, so cell (column,
    // row) starts at index (column * 21 + row) * 2. The last outline is 27 * 24 = 648 across and
    // 20 * 24 = 480 down.
    EXPECT_EQ(grid[0], "rect 0 0 24 24 #002814 fill");
    EXPECT_EQ(grid[1], "rect 0 0 24 24 #00503c");
    EXPECT_EQ(grid.back(), "rect 648 480 672 504 #00503c") << "column 27, row 20";
    EXPECT_EQ(std::count_if(grid.begin(), grid.end(),
                            [](const std::string& d) { return d.find("#002814 fill") != std::string::npos; }),
              28 * 21)
        << "threshold 7: no cell tinted";

    // Threshold 0 tints every cell, (0, 0) included; with seed 1 cell (0, 0) is (7, 37, 27).
    game->grid.tintThreshold = 0;
    game->grid.tintSeed = 1;
    grid = gridOf();
    // 7, 37 and 27 are 07, 25 and 1b in hex. The second frame still starts at x 0.
    EXPECT_EQ(grid[0], "rect 0 0 24 24 #07251b fill") << "one pixel every second frame";
    // Threshold 1: cell (0, 0) has the value 0 and stays plain, cell (0, 1) (value 1) is tinted.
    game->grid.tintThreshold = 1;
    grid = gridOf();
    EXPECT_EQ(grid[0], "rect -1 0 23 24 #002814 fill") << "the third frame is one pixel to the left";
    // A cell is tinted when its value is not below the threshold. Value 1 adds 7 to green and blue
    // against cell (0, 0) with the same seed: 37 becomes 44 (2c) and 27 becomes 34 (22).
    EXPECT_EQ(grid[2], "rect -1 24 23 48 #072c22 fill");

    // The counter reaches 18: a new seed and threshold are drawn; 48 becomes 0.
    while (game->grid.scrollCounter != 17) gridOf();
    // Taken in this order: the seed first, then the threshold.
    FakeCalls::randoms = {2, 7};
    gridOf();
    EXPECT_EQ(game->grid.tintSeed, 2);
    EXPECT_EQ(game->grid.tintThreshold, 7);
    // Both queued numbers were used, and no more than those.
    EXPECT_TRUE(FakeCalls::randoms.empty());
    FakeCalls::randoms = {2, 7};  // for the counter's 36
    while (game->grid.scrollCounter != 47) gridOf();
    // At 47 the shift is 47 / 2 = 23 pixels. The 28 columns are 672 wide, so 649 pixels remain and
    // the 640 of the screen stay covered. The next step would be 24, exactly one cell, so going
    // back to 0 leaves the grid lines where they would have been.
    EXPECT_EQ(gridOf()[0], "rect -23 0 1 24 #002814 fill");
    EXPECT_EQ(game->grid.scrollCounter, 0);
    EXPECT_EQ(gridOf()[0], "rect 0 0 24 24 #002814 fill");
}

TEST_F(DrawTest, TitleDrawsItsTextUnderThePictureAndBlinksThePrompt)
{
    // The fixture's own scene may have made handles already; clearing them leaves only the title's
    // to be checked at the end.
    FakeCalls::live.clear();
    TestChanger titleChanger;
    S_Start* title = static_cast<S_Start*>(NewZeroedScene<S_Start>(&titleChanger));
    title->Initialize();
    const int titleImage = FakeCalls::loaded["img/title/title.png"];
    const int startImage = FakeCalls::loaded["img/title/start2.png"];
    title->Draw();
    // The closing "blend 0 0" ends the prompt's blending, so it does not carry over into later
    // draws.
    const std::vector<std::string> expected = {
        "at 0 0 g0",
        "text 0 0 #ffffff default スタート画面",
        "at 0 0 g" + std::to_string(titleImage),
        "blend 1 255",
        Rot(320, 340, startImage),
        "blend 0 0",
    };
    EXPECT_EQ(FakeCalls::TakeDraws(), expected);
    // Confirmed in the frame with blinkCount 5: the fast blink from the same count.
    for (int i = 0; i < 4; ++i) title->Draw();
    // A hold count of 1 is a key in its first frame down, which Update takes as the confirmation.
    KeyHoldFrames[0x39] = 1;
    title->Update();
    FakeCalls::TakeDraws();
    title->Draw();
    // Index 3 is the blend line before the prompt. Confirming must not restart the count, or the
    // opacity would be that of another step.
    EXPECT_EQ(FakeCalls::TakeDraws()[3], "blend 1 " + std::to_string(PromptOpacity(5, true)));
    title->Finalize();
    EXPECT_TRUE(FakeCalls::live.empty()) << "the pictures are deleted";
    delete title;
}

TEST_F(DrawTest, ResultDrawsItsPicturesAndTheTableWithTheNewRowInOrange)
{
    FakeCalls::live.clear();
    LoadHighScores();
    // The table is kept highest first. The last insertion decides both the large score on top and
    // the orange row: 400 lands at index 1, drawn at 250 + 1 * 32 = 282. The fifth place, still
    // unused, shows 0.
    for (int score : {500, 300, 100}) InsertHighScore(score);
    InsertHighScore(400);  // enters at index 1
    TestChanger resultChanger;
    S_Result* result = static_cast<S_Result*>(NewZeroedScene<S_Result>(&resultChanger));
    result->Initialize();
    const auto g = [](const char* name) { return " g" + std::to_string(FakeCalls::loaded[name]); };
    const std::string large = std::to_string(ScoreFontLarge), small = std::to_string(ScoreFontSmall);
    result->Draw();
    const std::vector<std::string> expected = {
        "at 0 0 g0",
        "at 0 0" + g("img/end/endback.png") + " trans",
        "at 0 0" + g("img/end/result1.png") + " trans",
        "blend 1 255",
        "at 450 350" + g("img/end/back.png") + " trans",
        "blend 0 0",
        "text 100 100 #c8c8c8 font " + large + " 400",
        "text 100 250 #c8c8c8 font " + small + " 500",
        "text 100 282 #faaa50 font " + small + " 400",
        "text 100 314 #c8c8c8 font " + small + " 300",
        "text 100 346 #c8c8c8 font " + small + " 100",
        "text 100 378 #c8c8c8 font " + small + " 0",
    };
    EXPECT_EQ(FakeCalls::TakeDraws(), expected);
    EXPECT_EQ(FakeCalls::loaded["font 24"], ScoreFontSmall);
    EXPECT_EQ(FakeCalls::loaded["font 40"], ScoreFontLarge);
    result->Finalize();
    // The scene deletes its pictures but leaves the two fonts, so they are the only handles still
    // live.
    EXPECT_EQ(FakeCalls::live, (std::set<int>{ScoreFontSmall, ScoreFontLarge})) << "only the kept score fonts";
    delete result;
}

TEST_F(DrawTest, PlaySceneLoadsEveryPictureAndItsFinalizeDeletesThemAll)
{
    TestChanger playChanger;
    FakeCalls::live.clear();
    // Cleared before the scene is made, since the player loads its shot picture already then,
    // ahead of Initialize, and the count below includes it.
    FakeCalls::loaded.clear();
    S_Game* play = static_cast<S_Game*>(NewZeroedScene<S_Game>(&playChanger));
    EXPECT_EQ(play->player.shotImage, FakeCalls::loaded["img/bullet.png"]) << "loaded by the player";
    EXPECT_EQ(play->player.fullColor, 0x78ffbeu);
    EXPECT_EQ(play->player.panelColor, 0x325032u);
    play->Initialize();
    // Distinct names are counted: 1 + 6 + 6 + 5 + 1 + 1 + 1 = 21.
    EXPECT_EQ(FakeCalls::loaded.size(), 21u) << "player, 6 items, 6 enemies, 5 bad items, bar, bullet, font 30";
    EXPECT_EQ(play->player.image, FakeCalls::loaded["img/Player.png"]);
    // Comparing handles at single indexes checks that each of these files lands in the slot that
    // the data refers to by number.
    EXPECT_EQ(play->enemyImages[5], FakeCalls::loaded["img/enemy/cyber2.png"]);
    EXPECT_EQ(play->itemImages[3], FakeCalls::loaded["img/item/mp4.png"]);
    EXPECT_EQ(play->badItemImages[4], FakeCalls::loaded["img/BadItem/nensyu.png"]);
    EXPECT_EQ(play->barImage, FakeCalls::loaded["img/bar.png"]);
    EXPECT_EQ(play->timeFont, FakeCalls::loaded["font 30"]);
    play->Finalize();
    EXPECT_TRUE(FakeCalls::live.empty());
    delete play;
}
