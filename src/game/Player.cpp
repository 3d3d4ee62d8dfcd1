// The play scene's player: movement within the field, firing, its shots, and every collision
// with the player and its shots.
#include <algorithm>
#include <climits>

#include "GameCalls.h"
#include "HoldFrames.h"
#include "S_Game.h"

namespace {

constexpr int kKeyRight = 0xCD, kKeyLeft = 0xCB, kKeyUp = 0xC8, kKeyDown = 0xD0, kKeyZ = 0x2C;
constexpr int kPadDown = 1, kPadLeft = 2, kPadRight = 4, kPadUp = 8;
constexpr int kPadFire[] = {128, 16, 32, 64};
constexpr double kStep = 3.0;
constexpr int kCooldownCycle = 8;

// The pad counter is dereferenced unchecked, so padMask must be exactly one bit.
bool Held(int key, int padMask) { return KeyHoldFrames[key] > 0 || *PadHoldFramesOf(uint32_t(padMask)) > 0; }

// Removes the elements for which remove(element) is true, keeping the order of the rest.
template <class T, class Predicate>
void RemoveWhere(std::vector<T>& list, Predicate remove)
{
    list.erase(std::remove_if(list.begin(), list.end(), remove), list.end());
}

}  // namespace

void S_Game::UpdatePlayer()
{
    Player& p = player;
    // The edge is tested before the step, so the player can end up to a step past it: with radius
    // 10, x = 629 passes and becomes 632. Opposite keys held together cancel out inside the field.
    if (Held(kKeyRight, kPadRight) && p.x + p.radius < 640) p.x += kStep;
    if (Held(kKeyLeft, kPadLeft) && p.x - p.radius > 0) p.x -= kStep;
    if (Held(kKeyUp, kPadUp) && p.y - p.radius > 50) p.y -= kStep;
    if (Held(kKeyDown, kPadDown) && p.y + p.radius < 480) p.y += kStep;

    bool fire = KeyHoldFrames[kKeyZ] >= 1;
    for (int mask : kPadFire) fire = fire || *PadHoldFramesOf(uint32_t(mask)) > 0;
    if (fire) {
        // A shot leaves only at cooldown 0 and may use the last of the energy. The cooldown
        // advances even when energy is short, so held fire tries again every 8 frames.
        if (p.cooldown == 0 && p.energy - p.shotCost >= 0) {
            p.energy -= p.shotCost;
            p.shots.push_back({p.x, p.y, 10.0, p.shotImage, 0, 0.0, 0.0, true, 0});
            g_GameCalls.PlaySoundFromFile("sound/Shot2(Long).wav", 1);
        }
        // After release the count still runs on to 0, so tapping cannot fire faster than holding.
        p.cooldown = (p.cooldown + 1) % kCooldownCycle;
    } else if (p.cooldown != 0) {
        p.cooldown = (p.cooldown + 1) % kCooldownCycle;
    }
    // This includes a shot fired in this same call, which therefore starts 10 pixels ahead of the
    // player.
    for (Shot& shot : p.shots) shot.x += 10.0;
    RemoveWhere(p.shots, [](const Shot& s) { return s.x < 0 || s.x > 640; });
}

void S_Game::HitPlayer()
{
    Player& p = player;
    // The predicate also takes life and plays the sound; that works because remove_if calls it
    // exactly once per element.
    RemoveWhere(enemies, [&](const Enemy& e) {
        if (!Touches(e.x, e.y, e.radius, p.x, p.y, p.radius)) return false;
        p.life = std::max(0, p.life - 10);
        g_GameCalls.PlaySoundToHandle(beepSound, 1, 1);
        return true;
    });
    RemoveWhere(enemyShots, [&](const Shot& s) {
        if (!Touches(s.x, s.y, s.radius, p.x, p.y, p.radius)) return false;
        p.life = std::max(0, p.life - int(s.damage));
        g_GameCalls.PlaySoundToHandle(beepSound, 1, 1);
        return true;
    });
}

namespace {

// For each target in order, the first of the shots touching it removes both.
template <class Target>
void ShootTargets(std::vector<Target>& targets, std::vector<Shot>& shots)
{
    RemoveWhere(targets, [&](const Target& t) {
        for (auto shot = shots.begin(); shot != shots.end(); ++shot) {
            if (Touches(shot->x, shot->y, shot->radius, t.x, t.y, t.radius)) {
                // Erasing invalidates the iterator, so the search must return at once. The used
                // shot is gone for later targets: of two targets touching one shot, the earlier in
                // the list is hit.
                shots.erase(shot);
                return true;
            }
        }
        return false;
    });
}

}  // namespace

void S_Game::ShootEnemies() { ShootTargets(enemies, player.shots); }

void S_Game::PickUpItems()
{
    Player& p = player;
    RemoveWhere(items, [&](const Item& item) {
        if (!Touches(item.x, item.y, item.radius, p.x, p.y, p.radius)) return false;
        // An item's value comes from its data file: summed wide, so that no value overflows.
        p.energy = int(std::clamp<long long>((long long)p.energy + item.value, INT_MIN, p.life));
        g_GameCalls.PlaySoundToHandle(itemGetSound, 1, 1);
        return true;
    });
}

// A shot item is lost without giving its energy.
void S_Game::ShootItems() { ShootTargets(items, player.shots); }

void S_Game::RemoveLeavingEnemies()
{
    RemoveWhere(enemies, [&](const Enemy& e) {
        // An enemy that gets past on the left costs 5 life; one leaving on the right costs
        // nothing.
        if (e.x < 0) {
            player.life = std::max(0, player.life - 5);
            return true;
        }
        return e.x > 640;
    });
}
