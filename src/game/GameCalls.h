// The outside calls of the game's rules (sound, random numbers, message boxes) in one table, so
// that tests can count them and feed the random numbers; the game keeps the library's own.
#pragma once

struct GAME_CALLS {
    int (*PlaySoundToHandle)(int handle, int playType, int fromTop);
    int (*PlaySoundFromFile)(const char* path, int playType);
    int (*GetRandomNumber)(int max);
    int (*MessageBox)(const char* text, const char* caption);  // no owner, MB_OK
};

extern GAME_CALLS g_GameCalls;

// Puts the library's and the platform's functions back into g_GameCalls.
void GameCalls_Reset();
