// The game's rules under test: its outside calls replaced by counters and a queue of random
// numbers, the input tables cleared, and a fresh current folder.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "GameCalls.h"
#include "HoldFrames.h"
#include "S_Game.h"
#include "SceneMgr.h"
#include "TempFolderTest.h"

struct FakeCalls {
    static inline std::vector<int> played;      // handles given to PlaySoundToHandle
    static inline int filePlays = 0;            // PlaySoundFromFile calls
    static inline std::deque<int> randoms;      // next results of GetRandomNumber (else 0)
    static inline std::vector<std::string> boxes;  // "caption: text" of each message box

    static void Install()
    {
        played.clear();
        filePlays = 0;
        randoms.clear();
        boxes.clear();
        g_GameCalls.PlaySoundToHandle = [](int handle, int, int) {
            played.push_back(handle);
            return 0;
        };
        g_GameCalls.PlaySoundFromFile = [](const char*, int) {
            ++filePlays;
            return 0;
        };
        g_GameCalls.GetRandomNumber = [](int max) {
            if (randoms.empty()) return 0;
            const int r = randoms.front();
            randoms.pop_front();
            return r > max ? max : r;
        };
        g_GameCalls.MessageBox = [](const char* text, const char* caption) {
            boxes.push_back(std::string(caption) + ": " + text);
            return 1;
        };
    }
};

class GameTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        FakeCalls::Install();
        for (int& k : KeyHoldFrames) k = 0;
        for (int& p : PadHoldFrames) p = 0;
        for (auto& list : StageEnemyLists) list.clear();
        for (auto& list : StageItemLists) list.clear();
        EnemyTypes.clear();
        ItemTypes.clear();
        CurrentStage = 0;
        FramesAlive = 0;
    }
    void TearDown() override
    {
        GameCalls_Reset();
        TempFolderTest::TearDown();
    }
};

// A play scene without its files: the period 1000, sound handles 1-4 for item, beep, shot, end.
struct TestChanger : ISceneChanger {
    std::vector<int> asked;
    void ChangeScene(int id) override { asked.push_back(id); }
};

inline S_Game* NewGame(TestChanger& changer)
{
    S_Game* game = static_cast<S_Game*>(NewZeroedScene<S_Game>(&changer));
    game->spawnPeriod = 1000;
    game->itemGetSound = 1;
    game->beepSound = 2;
    game->shotSound = 3;
    game->endSound = 4;
    return game;
}
