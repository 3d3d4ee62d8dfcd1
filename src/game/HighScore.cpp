// The high-score table and its file.
#include "HighScore.h"

#include <cstdint>
#include <cstdio>

#include "GameCalls.h"
#include "PlatformCrt.h"
#include "PlatformKernel32.h"

int HighScores[5];
int HighScoreRank = 5;
int LastScore;
int ScoreFontSmall, ScoreFontLarge;

namespace {

const char kFileName[] = "ハイスコア.dat";
const char kTemporaryName[] = "ハイスコア.tmp";

bool WriteTable(const char* name)
{
    FILE* file = nullptr;
    if (fopen_s(&file, name, "wb") != 0 || file == nullptr) return false;
    uint8_t bytes[20];
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = uint8_t(uint32_t(HighScores[i]) >> (8 * b));
    const bool written = std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
    return (std::fclose(file) == 0) && written;
}

void ReadTable()
{
    for (int& score : HighScores) score = 0;
    FILE* file = nullptr;
    if (fopen_s(&file, kFileName, "rb") != 0 || file == nullptr) return;
    uint8_t bytes[20];
    const size_t read = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    for (size_t i = 0; i < read / 4; ++i)
        HighScores[i] = int32_t(uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 |
                                uint32_t(bytes[i * 4 + 2]) << 16 | uint32_t(bytes[i * 4 + 3]) << 24);
}

}  // namespace

void LoadHighScores()
{
    HighScoreRank = 5;
    ReadTable();
    ScoreFontSmall = g_GameCalls.CreateFontToHandle(nullptr, 24, 2, 2, -1, -1, 0, -1);
    ScoreFontLarge = g_GameCalls.CreateFontToHandle(nullptr, 40, 2, 2, -1, -1, 0, -1);
}

void DrawHighScores()
{
    const GAME_CALLS& g = g_GameCalls;
    const unsigned int grey = g.PackScreenColor(200, 200, 200);
    const unsigned int orange = g.PackScreenColor(250, 170, 80);
    g.DrawFormattedTextToHandle(100, 100, grey, ScoreFontLarge, "%d", LastScore);
    for (int i = 0; i < 5; ++i)
        g.DrawFormattedTextToHandle(100, 250 + 32 * i, i == HighScoreRank ? orange : grey, ScoreFontSmall, "%d",
                                    HighScores[i]);
}

void InsertHighScore(int score)
{
    HighScoreRank = 5;
    for (int i = 0; i < 5; ++i) {
        if (HighScores[i] < score) {
            for (int j = 4; j > i; --j) HighScores[j] = HighScores[j - 1];
            HighScores[i] = score;
            HighScoreRank = i;
            break;
        }
    }
    LastScore = score;
    if (!WriteTable(kTemporaryName) || MoveFileExA(kTemporaryName, kFileName, MOVEFILE_REPLACE_EXISTING) == 0)
        DeleteFileA(kTemporaryName);
}
