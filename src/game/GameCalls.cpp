// The table of the game's outside calls, filled with the library's and the platform's functions.
#include "GameCalls.h"

#include "PlatformUser32.h"
#include "ViRez.h"

namespace {

int ShowMessageBox(const char* text, const char* caption) { return MessageBoxA(nullptr, text, caption, MB_OK); }

GAME_CALLS Defaults()
{
    return {ViRez::PlaySoundToHandle, ViRez::PlaySoundFromFile, ViRez::GetRandomNumber, ShowMessageBox};
}

}  // namespace

GAME_CALLS g_GameCalls = Defaults();

void GameCalls_Reset() { g_GameCalls = Defaults(); }
