// The play scene's waves: stage choice and spawning, the enemies' movement patterns and firing,
// and the movement and removal of their shots.
#include <cmath>

#include "GameCalls.h"
#include "S_Game.h"

namespace {

// Five degrees in radians, the turn per frame of movement pattern 4.
constexpr double kAngleStep = 0.08726646259972222;  // pi / 36

// Fire types beyond the three kinds of shot fire shots that take nothing (and do not move).
double ShotDamage(int kind)
{
    switch (kind) {
    case 1: return 5.0;
    case 2: return 4.0;
    case 3: return 3.0;
    default: return 0.0;
    }
}

}  // namespace

void S_Game::SpawnEnemies()
{
    // Spawn times count from the start of the current period, so a wave repeats its timing every
    // spawnPeriod frames; the period must not be 0.
    const int frame = frameCount % spawnPeriod;
    // The stage is chosen before the list is read, so records with time 0 already come from the
    // new stage. SpawnItems only reads CurrentStage, so on frame 0 it sees the new stage only when
    // it runs after this.
    if (frame == 0) CurrentStage = g_GameCalls.GetRandomNumber(5);
    for (const SpawnRecord& e : StageEnemyLists[CurrentStage]) {
        if (e.time != frame) continue;
        // The search does not stop at the first match: a kind listed twice spawns two enemies, an
        // unlisted kind none.
        for (const EnemyType& t : EnemyTypes) {
            if (t.kind != e.kind) continue;
            const int image = e.kind >= 1 && e.kind <= 6 ? enemyImages[e.kind - 1] : 0;
            enemies.push_back({double(e.x), double(e.y), double(t.radius), image, 0, 0, kAngleStep, true, t.pattern,
                               t.fireType});
        }
    }
}

void S_Game::SpawnItems()
{
    const int frame = frameCount % spawnPeriod;
    for (const SpawnRecord& i : StageItemLists[CurrentStage]) {
        if (i.time != frame) continue;
        for (const ItemType& t : ItemTypes) {
            if (t.kind != i.kind) continue;
            int image = 0;  // other kinds have no picture
            if (i.kind == 1) image = itemImages[g_GameCalls.GetRandomNumber(2)];
            if (i.kind == 2) image = itemImages[3 + g_GameCalls.GetRandomNumber(2)];
            items.push_back({double(i.x), double(i.y), 20.0, image, t.value});
        }
    }
}

void S_Game::MoveEnemy(Enemy& e)
{
    const int c = e.counter;
    switch (e.pattern) {
    case 1: e.x -= 3; break;
    case 2:
        e.x -= 3;
        // The integer division holds the sine's argument for ten frames: counters 20 to 29 all
        // give sin(2), about 9 pixels down a frame.
        e.y += 10 * std::sin(double(c / 10));
        break;
    case 3:
        if (c < 100)
            e.x -= 3;
        else if (c < 150)
            e.y += 3;
        else
            e.x += 3;
        break;
    case 4:
        // Left for 90 frames, then an arc of 40 frames, then right. The arc's heading goes from 0
        // to 195 degrees in steps of 5: it starts leftwards, points straight down at step 18 and
        // ends heading right.
        if (c < 90) {
            e.x -= 3;
        } else if (c < 130) {
            const double a = e.step * e.angleStep;
            e.x -= 10 * std::cos(a);
            e.y += 10 * std::sin(a);
            ++e.step;
        } else {
            e.x += 3;
        }
        break;
    case 5:
        // The first call places the enemy, overriding its spawn position; it then stands still
        // until the counter passes 150.
        if (e.firstFrame) {
            e.x = 500;
            e.y = g_GameCalls.GetRandomNumber(440) + 20;
            e.firstFrame = false;
        } else if (c > 150) {
            e.x += 3;
        }
        break;
    case 6:
        e.x -= 3;
        if (c % 20 == 0) e.y += g_GameCalls.GetRandomNumber(1) == 1 ? -30 : 30;
        if (e.y < 0) e.y = 20;
        if (e.y > 480) e.y = 460;
        break;
    default: break;
    }
    ++e.counter;
}

void S_Game::FireEnemyShots()
{
    for (const Enemy& e : enemies) {
        // The number is drawn for every enemy, even one that never fires, so the order of random
        // numbers depends on how many enemies are alive. It gives a fresh divisor each frame:
        // frame 120 fires with r = 10, since 120 % 60 is 0.
        const int r = g_GameCalls.GetRandomNumber(20);
        if (e.fireType == 0 || frameCount % (r + 50) != 0) continue;
        const int image = badItemImages[g_GameCalls.GetRandomNumber(4)];
        const int direction = g_GameCalls.GetRandomNumber(2) + 3;
        enemyShots.push_back({e.x, e.y, 10.0, image, e.fireType, 0.0, ShotDamage(e.fireType), true, direction});
        if (player.life > 0) g_GameCalls.PlaySoundToHandle(shotSound, 1, 1);
    }
}

void S_Game::MoveEnemyShot(Shot& s)
{
    switch (s.kind) {
    case 1: s.x -= 7; break;
    case 2:
        if (s.firstFrame) {
            // The direction counts steps of 45 degrees: 4 is 180 degrees, straight left, and 3 is
            // 135 degrees, left and down.
            s.angle = s.direction * 45 / 180.0 * 3.14159265359;
            s.firstFrame = false;
        }
        s.x += 5 * std::cos(s.angle);
        s.y += 5 * std::sin(s.angle);
        break;
    case 3:
        if (s.firstFrame) {
            // The angle is taken once, so the shot keeps its course when the player moves on. The
            // arguments are x before y, which is why sine moves x and cosine moves y below; the
            // two must change together.
            s.angle = std::atan2(player.x - s.x, player.y - s.y);
            s.firstFrame = false;
        }
        s.x += 3 * std::sin(s.angle);
        s.y += 3 * std::cos(s.angle);
        break;
    default: break;
    }
}

void S_Game::RemoveLeavingShots()
{
    std::erase_if(enemyShots, [](const Shot& s) { return s.x < 0 || s.x > 640; });
}
