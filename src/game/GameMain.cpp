// The entry function and the frame loop.
#include "GameMain.h"

#include "GameCalls.h"
#include "HighScore.h"
#include "HoldFrames.h"
#include "SceneMgr.h"
#include "ViRez.h"

namespace {

constexpr int kKeyEscape = 0x01;
constexpr int kBackScreen = -2;

}  // namespace

FrameLoopEnd RunFrameLoop(SceneMgr& scenes)
{
    const GAME_CALLS& g = g_GameCalls;
    for (;;) {
        if (g.PresentScreen() != 0) return FrameLoop_PresentFailed;
        if (g.ProcessWindowMessages() != 0) return FrameLoop_WindowGone;
        if (g.ClearDrawTarget() != 0) return FrameLoop_ClearFailed;
        unsigned char states[256] = {};
        g.GetAllKeyStates(states);
        UpdateKeyHoldFrames(reinterpret_cast<const char*>(states));
        if (g.IsKeyPressed(kKeyEscape) != 0) return FrameLoop_Escape;
        UpdatePadHoldFrames();
        scenes.Update();
        scenes.Draw();
    }
}

int WinMain(void*, void*, char*, int)
{
    const GAME_CALLS& g = g_GameCalls;
    ViRez::EnableLogFile(0);
    ViRez::SetWindowTitle("TOLVAN β");
    ViRez::SetWindowResizable(1, 1);
    ViRez::ChangeWindowMode(1);
    ViRez::SetScreenMode(640, 480, 16, 60);
    if (g.InitLibrary() != 0) {
        // Without the library there is no window to play in.
        g.MessageBox("ライブラリの初期化に失敗しました", "TOLVAN β");
        return 1;
    }
    g.SelectDrawTarget(kBackScreen);
    g.SetDefaultFontType(2);
    LoadHighScores();
    SceneMgr scenes;
    scenes.Initialize();
    RunFrameLoop(scenes);
    // The current scene is left as it is: the library's end releases every handle it holds.
    g.EndLibrary();
    return 0;
}
