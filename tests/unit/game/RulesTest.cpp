// The play scene's rules: movement bounds, firing, collisions, life and energy, waves, enemy
// patterns and shots, and the game-over wait.
#include <climits>
#include <cmath>
#include <utility>

#include "GameTestSupport.h"

namespace {

Enemy EnemyAt(double x, double y, int pattern = 1, int fireType = 0)
{
    return {x, y, 16.0, 0, 0, 0, 0.08726646259972222, true, pattern, fireType};
}

struct RulesTest : GameTest {
    void SetUp() override
    {
        GameTest::SetUp();
        game = NewGame(changer);
    }
    void TearDown() override
    {
        delete game;
        GameTest::TearDown();
    }
    TestChanger changer;
    S_Game* game = nullptr;
};

}  // namespace

TEST_F(RulesTest, MovementStaysInTheFieldAndOppositeKeysCancel)
{
    const struct {
        int key;
        double Player::*axis;
        double bound;
    } cases[] = {{kRight, &Player::x, 624}, {kLeft, &Player::x, 15}, {kUp, &Player::y, 64}, {kDown, &Player::y, 466}};
    for (const auto& c : cases) {
        game->player = Player();
        KeyHoldFrames[c.key] = 1;
        for (int i = 0; i < 300; ++i) game->UpdatePlayer();
        KeyHoldFrames[c.key] = 0;
        EXPECT_EQ(game->player.*c.axis, c.bound) << c.key;
    }
    game->player = Player();
    KeyHoldFrames[kRight] = KeyHoldFrames[kLeft] = 5;
    game->UpdatePlayer();
    EXPECT_EQ(game->player.x, 30.0);
}

TEST_F(RulesTest, AShotEveryEightFramesAndTheCooldownCyclesWithoutEnergy)
{
    KeyHoldFrames[kZ] = 1;
    for (int i = 0; i < 17; ++i) game->UpdatePlayer();
    EXPECT_EQ(FakeCalls::filePlays, 3);  // frames 0, 8, 16
    EXPECT_EQ(game->player.energy, 97);
    game->player.energy = 0;
    for (int i = 0; i < 16; ++i) game->UpdatePlayer();
    EXPECT_EQ(FakeCalls::filePlays, 3);
    EXPECT_EQ(game->player.cooldown, 1);
    KeyHoldFrames[kZ] = 0;  // released: the cooldown runs back to 0
    for (int i = 0; i < 7; ++i) game->UpdatePlayer();
    EXPECT_EQ(game->player.cooldown, 0);
}

TEST_F(RulesTest, CollisionsCountAtExactlyTheSumOfTheRadii)
{
    EXPECT_TRUE(Touches(0, 0, 16, 26, 0, 10));
    EXPECT_FALSE(Touches(0, 0, 16, 26.000001, 0, 10));
    EXPECT_TRUE(Touches(0, 0, 3, 3, 4, 2));  // 5 = 3 + 2 along a diagonal

    game->enemies = {EnemyAt(30 + 32, 265), EnemyAt(30, 265 + 30), EnemyAt(200, 200)};
    game->HitPlayer();
    EXPECT_EQ(game->player.life, 80);
    EXPECT_EQ(FakeCalls::played, (std::vector<int>{2, 2}));
    EXPECT_EQ(game->enemies.size(), 1u);

    game->enemyShots = {{30, 265, 10, 0, 2, 0, 4.0, true, 3}};
    game->HitPlayer();
    EXPECT_EQ(game->player.life, 76);

    // A shot touching two enemies removes the first of them only.
    game->enemies = {EnemyAt(100, 100), EnemyAt(100, 110)};
    game->player.shots = {{100, 105, 10, 0, 0, 0, 0, true, 0}};
    game->ShootEnemies();
    ASSERT_EQ(game->enemies.size(), 1u);
    EXPECT_EQ(game->enemies[0].y, 110);
    EXPECT_TRUE(game->player.shots.empty());
}

TEST_F(RulesTest, LifeAndEnergyClamps)
{
    game->items = {{30, 265, 20, 0, 50}};
    game->player.energy = 60;
    game->player.life = 90;
    game->PickUpItems();
    EXPECT_EQ(game->player.energy, 90);  // up to the life
    EXPECT_EQ(FakeCalls::played, (std::vector<int>{1}));
    // Values of a hostile item file: the sum does not overflow either way.
    for (const auto& [value, energy] : {std::pair{INT_MAX, 90}, std::pair{INT_MIN, INT_MIN + 90}}) {
        game->items = {{30, 265, 20, 0, value}};
        game->player.energy = 90;
        game->PickUpItems();
        EXPECT_EQ(game->player.energy, energy) << value;
    }

    // An enemy escaping left costs 5 after the energy was clamped; it is clamped again.
    game->player.energy = game->player.life = 100;
    game->enemies = {EnemyAt(1, 400)};
    game->Update();
    EXPECT_EQ(game->player.life, 95);
    EXPECT_EQ(game->player.energy, 95);

    game->player.life = 3;
    game->player.energy = 3;
    game->enemies = {EnemyAt(2, 400), EnemyAt(2, 300)};
    game->Update();
    EXPECT_EQ(game->player.life, 0);
    EXPECT_EQ(game->player.energy, 0);
}

TEST_F(RulesTest, StagesArePickedAtPeriodStartsAndEntriesSpawnByTime)
{
    StageEnemyLists[2] = {{0, 1, 600, 100}, {5, 1, 600, 200}, {1000, 1, 600, 300}, {-1, 1, 600, 400}};
    StageEnemyLists[4] = {{0, 7, 600, 100}};
    EnemyTypes = {{1, 1, 0, 20, 0}, {1, 3, 0, 30, 2}};
    FakeCalls::randoms = {2};
    game->frameCount = 0;
    game->SpawnEnemies();
    EXPECT_EQ(CurrentStage, 2);
    ASSERT_EQ(game->enemies.size(), 2u);  // two type rows: two enemies on one spot
    EXPECT_EQ(game->enemies[1].radius, 30);
    EXPECT_EQ(game->enemies[1].pattern, 3);
    for (int frame = 1; frame < 1000; ++frame) {
        game->frameCount = frame;
        game->SpawnEnemies();
    }
    EXPECT_EQ(game->enemies.size(), 4u);  // time 5 only; 1000 and -1 never
    FakeCalls::randoms = {4};
    game->frameCount = 1000;
    game->SpawnEnemies();
    EXPECT_EQ(CurrentStage, 4);
    EXPECT_EQ(game->enemies.size(), 4u);  // kind 7 has no type
}

TEST_F(RulesTest, ItemsGetTheirPictureByKind)
{
    StageItemLists[0] = {{0, 1, 600, 100}, {0, 2, 600, 200}, {0, 3, 600, 300}};
    ItemTypes = {{1, 30}, {2, 60}, {3, 90}};
    for (int i = 0; i < 6; ++i) game->itemImages[i] = 100 + i;
    FakeCalls::randoms = {0, 2, 1};
    game->SpawnEnemies();
    game->SpawnItems();
    ASSERT_EQ(game->items.size(), 3u);
    EXPECT_EQ(game->items[0].image, 102);
    EXPECT_EQ(game->items[1].image, 104);
    EXPECT_EQ(game->items[2].image, 0);  // no picture, but its value
    EXPECT_EQ(game->items[2].value, 90);
}

TEST_F(RulesTest, PatternsAndShots)
{
    Enemy six = EnemyAt(600, 20, 6);
    FakeCalls::randoms = {1};  // up 30: -10 becomes 20
    game->MoveEnemy(six);
    EXPECT_EQ(six.y, 20);
    EXPECT_EQ(six.x, 597);

    Enemy two = EnemyAt(600, 100, 2);
    two.counter = 25;
    game->MoveEnemy(two);
    EXPECT_DOUBLE_EQ(two.y, 100 + 10 * std::sin(2.0));

    Shot shot{100, 100, 10, 0, 2, 0, 4.0, true, 3};
    game->MoveEnemyShot(shot);
    EXPECT_NEAR(shot.x, 100 - 3.536, 0.001);
    EXPECT_NEAR(shot.y, 100 + 3.536, 0.001);
    Shot aimed{130, 265, 10, 0, 3, 0, 3.0, true, 4};
    game->MoveEnemyShot(aimed);
    game->player.x = 500;  // the aim stays where the player was
    game->MoveEnemyShot(aimed);
    EXPECT_DOUBLE_EQ(aimed.x, 124);
    EXPECT_NEAR(aimed.y, 265, 1e-9);

    // Fire type 0 never fires but still draws its number; a type beyond the three kinds fires a
    // shot that takes nothing and stays where it was fired. Numbers: r, picture, direction.
    game->enemies = {EnemyAt(300, 100, 9, 0), EnemyAt(300, 150, 9, 7), EnemyAt(300, 200, 9, 1)};
    for (int i = 0; i < 5; ++i) game->badItemImages[i] = 200 + i;
    game->frameCount = 0;
    FakeCalls::randoms = {0, 3, 2, 0, 1, 4, 2};
    game->FireEnemyShots();
    ASSERT_EQ(game->enemyShots.size(), 2u);
    const Shot& still = game->enemyShots[0];
    EXPECT_EQ(still.y, 150);
    EXPECT_EQ(still.kind, 7);
    EXPECT_EQ(still.image, 202);
    EXPECT_EQ(still.direction, 3);
    EXPECT_EQ(still.damage, 0.0);
    const Shot& falling = game->enemyShots[1];
    EXPECT_EQ(falling.y, 200);
    EXPECT_EQ(falling.image, 204);
    EXPECT_EQ(falling.direction, 5);
    EXPECT_EQ(falling.damage, 5.0);
    EXPECT_TRUE(FakeCalls::randoms.empty());
    EXPECT_EQ(FakeCalls::played, (std::vector<int>{3, 3}));
    game->MoveEnemyShot(game->enemyShots[0]);
    EXPECT_EQ(game->enemyShots[0].x, 300);
    game->enemies.clear();
    game->player.x = 300;
    game->player.y = 150;
    game->HitPlayer();
    EXPECT_EQ(game->player.life, 100);  // touched and removed, nothing taken
    EXPECT_EQ(game->enemyShots.size(), 1u);
}

TEST_F(RulesTest, TheGameOverWaitAsksForTheResultInIts302ndUpdate)
{
    game->player.life = 0;
    for (int i = 0; i < 301; ++i) game->Update();
    EXPECT_TRUE(changer.asked.empty());
    game->Update();
    EXPECT_EQ(changer.asked, (std::vector<int>{Scene_Result}));
    EXPECT_EQ(FakeCalls::played, (std::vector<int>{4}));  // the end sound once
}

TEST_F(RulesTest, TimeAndFramesAliveAdvanceInDraw)
{
    for (int i = 0; i < 60; ++i) game->Draw();
    EXPECT_EQ(game->frameCount / 60.0, 1.0);  // shown in the 61st frame
    game->player.life = 0;
    game->Draw();
    EXPECT_EQ(FramesAlive, 60);
    EXPECT_EQ(game->frameCount, 61);
}
