// The high-score table and its file.
#include "HighScore.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "GameCalls.h"
#include "ViRez.h"

int HighScores[5];
int HighScoreRank = 5;
int LastScore;
int ScoreFontSmall, ScoreFontLarge;

namespace {

const char kFileName[] = "ハイスコア.dat";
constexpr int kFileBytes = 20;

void ReadTable()
{
    for (int& score : HighScores) score = 0;
    uint8_t bytes[kFileBytes];
    const int read = ViRez::LoadFileToMemory(kFileName, bytes, kFileBytes);
    for (int i = 0; i < read / 4; ++i) {
        const auto score = int32_t(uint32_t(bytes[i * 4]) | uint32_t(bytes[i * 4 + 1]) << 8 |
                                   uint32_t(bytes[i * 4 + 2]) << 16 | uint32_t(bytes[i * 4 + 3]) << 24);
        // Mend: a count of frames is never negative, so such an entry is damage and reads as no
        // score rather than as a time below zero. Every other count is kept, however long the
        // game lasted.
        HighScores[i] = score >= 0 ? score : 0;
    }
    // Mend: insertion looks for the first entry below the new score, so a table out of order
    // (a damaged file) would take a new score in above better ones and push one of those out of
    // the file for good: the table is put best first.
    std::sort(HighScores, HighScores + 5, std::greater<int>());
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
    uint8_t bytes[kFileBytes];
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = uint8_t(uint32_t(HighScores[i]) >> (8 * b));
    // Mend: the table is not rewritten in place but through the library's temporary file, which
    // then replaces it, so that a write that fails halfway (a full disk) leaves the old table
    // whole instead of a cut one. Where no temporary can be made the library writes in place.
    // A table that cannot be written is said on standard error; the table in memory stays.
    if (ViRez::SaveMemoryToFile(kFileName, bytes, kFileBytes) != 0)
        ReportFileProblem(reinterpret_cast<const char*>(u8"ハイスコア.dat"), "the high score could not be saved", true);
}
