// The game's rules under test: its outside calls replaced by counters and a queue of random
// numbers, the input tables cleared, and a fresh current folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GameCalls.h"
#include "HoldFrames.h"
#include "S_Game.h"
#include "SceneMgr.h"
#include "TempFolderTest.h"

// Key codes the tests hold down (DirectInput scan codes).
inline constexpr int kEscape = 0x01, kZ = 0x2C, kRight = 0xCD, kLeft = 0xCB, kUp = 0xC8, kDown = 0xD0;

// Colours come back as 0x00RRGGBB, pictures and fonts as handles from 100 up; every draw call is
// recorded as a line of text, for example "rect 0 0 640 50 #5573cd fill" or "text 420 10
// #ffffff font 105 time00001.000".
struct FakeCalls {
    static inline std::vector<int> played;            // handles given to PlaySoundToHandle
    static inline int filePlays = 0;                  // PlaySoundFromFile calls
    static inline std::deque<int> randoms;            // next results of GetRandomNumber (else 0)
    static inline std::vector<std::string> boxes;     // "caption: text" of each message box
    static inline std::vector<std::string> draws;     // the draw calls in order
    static inline std::map<std::string, int> loaded;  // picture name -> handle
    static inline std::set<int> live;                 // pictures and fonts made and not yet deleted
    static inline int nextHandle = 100;

    static std::string Hex(unsigned int color)
    {
        char text[16];
        std::snprintf(text, sizeof text, "#%06x", color);
        return text;
    }
    static std::string Text(const char* format, va_list args)
    {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        return text;
    }
    static void Draw(const std::string& line) { draws.push_back(line); }
    static int DrawFormattedText(int x, int y, unsigned int color, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        Draw("text " + std::to_string(x) + " " + std::to_string(y) + " " + Hex(color) + " default " +
             Text(format, args));
        va_end(args);
        return 0;
    }
    static int DrawFormattedTextToHandle(int x, int y, unsigned int color, int font, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        Draw("text " + std::to_string(x) + " " + std::to_string(y) + " " + Hex(color) + " font " +
             std::to_string(font) + " " + Text(format, args));
        va_end(args);
        return 0;
    }

    static void Install()
    {
        played.clear();
        filePlays = 0;
        randoms.clear();
        boxes.clear();
        draws.clear();
        loaded.clear();
        live.clear();
        nextHandle = 100;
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
        g_GameCalls.LoadGraphFile = [](const char* path, int) {
            const int handle = nextHandle++;
            loaded[path] = handle;
            live.insert(handle);
            return handle;
        };
        g_GameCalls.CreateFontToHandle = [](const char*, int size, int, int, int, int, int, int) {
            const int handle = nextHandle++;
            loaded["font " + std::to_string(size)] = handle;
            live.insert(handle);
            return handle;
        };
        g_GameCalls.DeleteGraphOrSoundHandle = [](int handle, int) { return live.erase(handle) == 1 ? 0 : -1; };
        g_GameCalls.DeleteAnyHandle = [](int handle) { return live.erase(handle) == 1 ? 0 : -1; };
        g_GameCalls.PackScreenColor = [](int r, int g, int b) { return unsigned(r << 16 | g << 8 | b); };
        g_GameCalls.DrawGraphAt = [](int x, int y, int graph, int transparent) {
            Draw("at " + std::to_string(x) + " " + std::to_string(y) + " g" + std::to_string(graph) +
                 (transparent ? " trans" : ""));
            return 0;
        };
        g_GameCalls.DrawGraphRotated = [](int x, int y, double scale, double angle, int graph, int transparent,
                                          int turn) {
            char text[96];
            std::snprintf(text, sizeof text, "rot %d %d %g %g g%d%s%s", x, y, scale, angle, graph,
                          transparent ? " trans" : "", turn ? " turn" : "");
            Draw(text);
            return 0;
        };
        g_GameCalls.DrawRectangle = [](int x1, int y1, int x2, int y2, unsigned int color, int fill) {
            Draw("rect " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " +
                 std::to_string(y2) + " " + Hex(color) + (fill ? " fill" : ""));
            return 0;
        };
        g_GameCalls.SetDrawTint = [](int r, int g, int b) {
            Draw("tint " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b));
            return 0;
        };
        g_GameCalls.SetBlendMode = [](int mode, int parameter) {
            Draw("blend " + std::to_string(mode) + " " + std::to_string(parameter));
            return 0;
        };
        g_GameCalls.DrawFormattedText = DrawFormattedText;
        g_GameCalls.DrawFormattedTextToHandle = DrawFormattedTextToHandle;
    }

    // The draws recorded since the last call, which are then forgotten.
    static std::vector<std::string> TakeDraws()
    {
        std::vector<std::string> taken;
        taken.swap(draws);
        return taken;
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
