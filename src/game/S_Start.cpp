// The title and result scenes: their music, the confirm input and the wait before the change.
#include "S_Start.h"

#include <cmath>
#include <initializer_list>

#include "GameCalls.h"
#include "HighScore.h"
#include "HoldFrames.h"
#include "ViRez.h"

namespace {

// Runs the two scenes around a game with one shared confirm-and-wait routine. Each Update passes
// its own pad buttons and next scene to WaitForConfirm, which keeps its state in the scene's
// confirmed and waitCount. Each Draw reads confirmed to choose the blink speed and counts its own
// frames in blinkCount. The wait therefore runs on updates and the blink on drawn frames.
constexpr int kConfirmKeys[] = {0x1E, 0x2C, 0x1C, 0x39};  // A, Z, Enter, Space
constexpr uint32_t kTitlePadButtons[] = {128, 16, 32, 64};
constexpr uint32_t kResultPadButtons[] = {8};
constexpr int kWaitAfterConfirm = 100;

template <size_t N> bool ConfirmInput(const uint32_t (&padMasks)[N])
{
    // A held key counts in every update, so a key still down when the scene begins confirms at
    // once. A pad button counts only in the update where its hold count is 1.
    for (int key : kConfirmKeys)
        if (KeyHoldFrames[key] > 0) return true;
    for (uint32_t mask : padMasks)
        if (*PadHoldFramesOf(mask) == 1) return true;
    return false;
}

// Confirms on the input and, 101 updates after the confirming one, asks for the next scene.
template <size_t N>
void WaitForConfirm(bool& confirmed, int& waitCount, const uint32_t (&padMasks)[N], ISceneChanger* changer, int next)
{
    // The flag is set but not cleared here, so releasing the input does not stop the wait.
    if (ConfirmInput(padMasks)) confirmed = true;
    if (confirmed) {
        if (waitCount > kWaitAfterConfirm) changer->ChangeScene(next);
        ++waitCount;
    }
}

}  // namespace

int PromptOpacity(int blinkCount, bool confirmed)
{
    const double t = blinkCount;
    const double wave = confirmed ? std::cos(t / 1.5) : std::cos(t * 0.125);
    // A wave of 1 gives 150 + 105 = 255 and -1 gives 150 - 105 = 45. A blink takes about 50 frames
    // before the confirm and about 9 after it.
    return 150 - int(std::trunc(wave * -105));
}

void S_Start::Initialize()
{
    bgmHandle = LoadGameSound("sound/Title.ogg");
    ViRez::SetSoundLoopPosToHandle(6000, bgmHandle);
    ViRez::PlaySoundToHandle(bgmHandle, 3, 1);
    titleImage = g_GameCalls.LoadGraphFile("img/title/title.png", 0);
    startImage = g_GameCalls.LoadGraphFile("img/title/start2.png", 0);
    // waitCount is not set here; it starts at 0 because the scene's storage is zero-filled before
    // construction.
    confirmed = false;
    blinkCount = 0;
}

void S_Start::Finalize()
{
    ViRez::StopSoundToHandle(bgmHandle);
    for (int handle : {bgmHandle, titleImage, startImage}) g_GameCalls.DeleteGraphOrSoundHandle(handle, 0);
}

void S_Start::Update() { WaitForConfirm(confirmed, waitCount, kTitlePadButtons, changer, Scene_Game); }

void S_Start::Draw()
{
    const GAME_CALLS& g = g_GameCalls;
    g.DrawGraphAt(0, 0, baseImage, 0);
    g.DrawFormattedText(0, 0, g.PackScreenColor(255, 255, 255), "スタート画面");
    g.DrawGraphAt(0, 0, titleImage, 0);  // opaque, over the text
    g.SetBlendMode(1, PromptOpacity(blinkCount, confirmed));
    g.DrawGraphRotated(320, 340, 1.0, 0.0, startImage, 1, 0);
    // Blending stays on until reset; left on, it would fade whatever is drawn next.
    g.SetBlendMode(0, 0);
    ++blinkCount;
}

void S_Result::Initialize()
{
    bgmHandle = LoadGameSound("sound/Result.ogg");
    ViRez::SetSoundVolumeToHandle(170, bgmHandle);
    ViRez::PlaySoundToHandle(bgmHandle, 3, 1);
    endBackImage = g_GameCalls.LoadGraphFile("img/end/endback.png", 0);
    resultImage = g_GameCalls.LoadGraphFile("img/end/result1.png", 0);
    backImage = g_GameCalls.LoadGraphFile("img/end/back.png", 0);
    blinkCount = 0;
}

void S_Result::Finalize()
{
    for (int handle : {endBackImage, resultImage, backImage}) g_GameCalls.DeleteGraphOrSoundHandle(handle, 0);
    // The music must stop before its handle is deleted below.
    ViRez::StopSoundToHandle(bgmHandle);
    g_GameCalls.DeleteGraphOrSoundHandle(bgmHandle, 0);
}

void S_Result::Update() { WaitForConfirm(confirmed, waitCount, kResultPadButtons, changer, Scene_Start); }

void S_Result::Draw()
{
    const GAME_CALLS& g = g_GameCalls;
    g.DrawGraphAt(0, 0, baseImage, 0);
    g.DrawGraphAt(0, 0, endBackImage, 1);
    g.DrawGraphAt(0, 0, resultImage, 1);
    g.SetBlendMode(1, PromptOpacity(blinkCount, confirmed));
    g.DrawGraphAt(450, 350, backImage, 1);
    g.SetBlendMode(0, 0);
    // Drawn after the blend is reset, so the scores do not blink with the prompt.
    DrawHighScores();
    ++blinkCount;
}
