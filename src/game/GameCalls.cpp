// The table of the game's outside calls, filled with the library's functions.
#include "GameCalls.h"

#include "ViRez.h"

namespace {

int ClearWholeDrawTarget() { return ViRez::ClearDrawTarget(nullptr); }

GAME_CALLS Defaults()
{
    GAME_CALLS calls{};
    calls.InitLibrary = ViRez::InitLibrary;
    calls.EndLibrary = ViRez::EndLibrary;
    calls.PresentScreen = ViRez::PresentScreen;
    calls.ProcessWindowMessages = ViRez::ProcessWindowMessages;
    calls.ClearDrawTarget = ClearWholeDrawTarget;
    calls.GetAllKeyStates = ViRez::GetAllKeyStates;
    calls.IsKeyPressed = ViRez::IsKeyPressed;
    calls.GetPadInput = ViRez::GetPadInput;
    calls.SelectDrawTarget = ViRez::SelectDrawTarget;
    calls.SetDefaultFontType = ViRez::SetDefaultFontType;
    calls.LoadGraphFile = ViRez::LoadGraphFile;
    calls.CreateFontToHandle = ViRez::CreateFontToHandle;
    calls.DeleteGraphOrSoundHandle = ViRez::DeleteGraphOrSoundHandle;
    calls.DeleteAnyHandle = ViRez::DeleteAnyHandle;
    calls.PackScreenColor = ViRez::PackScreenColor;
    calls.DrawGraphAt = ViRez::DrawGraphAt;
    calls.DrawGraphRotated = ViRez::DrawGraphRotated;
    calls.DrawRectangle = ViRez::DrawRectangle;
    calls.SetDrawTint = ViRez::SetDrawTint;
    calls.SetBlendMode = ViRez::SetBlendMode;
    calls.DrawFormattedText = ViRez::DrawFormattedText;
    calls.DrawFormattedTextToHandle = ViRez::DrawFormattedTextToHandle;
    calls.PlaySoundToHandle = ViRez::PlaySoundToHandle;
    calls.PlaySoundFromFile = ViRez::PlaySoundFromFile;
    calls.GetRandomNumber = ViRez::GetRandomNumber;
    calls.MessageBox = ViRez::ShowMessageBox;
    return calls;
}

}  // namespace

GAME_CALLS g_GameCalls = Defaults();

void GameCalls_Reset() { g_GameCalls = Defaults(); }
