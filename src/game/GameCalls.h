// The game's outside calls (the library's start and end, the frame loop's input and presentation,
// pictures, fonts and drawing, sound, random numbers, message boxes) in one table, so that tests
// can record them in order, answer them and feed the random numbers; the game keeps the library's
// own.
#pragma once

struct GAME_CALLS {
    // Start-up, end and the frame loop.
    int (*InitLibrary)();
    int (*EndLibrary)();
    int (*PresentScreen)();
    int (*ProcessWindowMessages)();
    int (*ClearDrawTarget)();  // the whole draw target
    int (*GetAllKeyStates)(unsigned char* buffer);
    int (*IsKeyPressed)(int keyCode);
    int (*GetPadInput)(int padId);
    int (*SelectDrawTarget)(int target);
    int (*SetDefaultFontType)(int kind);

    // Pictures, fonts and handles.
    int (*LoadGraphFile)(const char* path, int flag);
    int (*CreateFontToHandle)(const char* face, int size, int thickness, int kind, int charSet, int edgeSize,
                              int italic, int wantedHandle);
    int (*DeleteGraphOrSoundHandle)(int handle, int logFlag);
    int (*DeleteAnyHandle)(int handle);

    // Drawing.
    unsigned int (*PackScreenColor)(int r, int g, int b);
    int (*DrawGraphAt)(int x, int y, int graph, int transparent);
    int (*DrawGraphRotated)(int x, int y, double scale, double angle, int graph, int transparent, int turn);
    int (*DrawRectangle)(int x1, int y1, int x2, int y2, unsigned int color, int fill);
    int (*SetDrawTint)(int r, int g, int b);
    int (*SetBlendMode)(int mode, int parameter);
    int (*DrawFormattedText)(int x, int y, unsigned int color, const char* format, ...);
    int (*DrawFormattedTextToHandle)(int x, int y, unsigned int color, int font, const char* format, ...);

    // Sound, random numbers and message boxes.
    int (*PlaySoundToHandle)(int handle, int playType, int fromTop);
    int (*PlaySoundFromFile)(const char* path, int playType);
    int (*GetRandomNumber)(int max);
    int (*MessageBox)(const char* text, const char* caption);  // no owner, MB_OK
};

extern GAME_CALLS g_GameCalls;

// Puts the library's functions back into g_GameCalls and forgets that the missing sound output
// was said.
void GameCalls_Reset();

// What could not be loaded or saved, said on standard error as "TOLVAN β: <path>: <what>: <reason>"
// (what: "the picture could not be loaded" ...); the game goes on without it. The path is in UTF-8
// (the on-disk name), the reason read back from the file itself.
void ReportFileProblem(const char* utf8Path, const char* what, bool saving);

// What the game says once, after "TOLVAN β: ", when a sound fails to load because the machine has
// no working sound output (no sound device); the game then plays on silently.
inline constexpr const char* kNoSoundOutputLine =
    "no sound could be loaded: this machine has no working sound output, so the game plays without sound";

// The library's LoadSoundFromFile for one of the game's sounds (three buffers, no union): the
// handle, or -1 after the line saying which file could not be loaded and why. Without a sound
// output no file is to blame: the first failure says kNoSoundOutputLine, the later ones nothing.
int LoadGameSound(const char* path);
