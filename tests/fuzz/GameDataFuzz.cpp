// The game's data files as they come from outside, read the way the game reads them: the first
// byte chooses the file (a stage file, "data/EnemyData.csv", "data/ItemData.csv" or the high-score
// file), the rest is its contents. Whatever the bytes, the spawn lists come out sorted by time, a
// type list holds no more records than the file has bytes, and the high-score table is best first
// within what a game can score before an insertion and still best first after it, and is written
// back whole.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "GameCalls.h"
#include "HighScore.h"
#include "S_Game.h"
#include "SceneMgr.h"
#include "ViRez.h"

namespace {

// The name as the game gives it (this file's narrow literals are the game's code page too).
const char kHighScoreFile[] = "ハイスコア.dat";

void Check(bool condition)
{
    if (!condition) std::abort();
}

struct NoChange : ISceneChanger {
    void ChangeScene(int) override {}
};

std::string g_folder;

// A folder of the run's own as the current directory (with data/ in it), removed at exit; the
// game's calls that would show or load something answer at once.
void Prepare()
{
    if (!g_folder.empty()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "vqgamefuzz.XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    g_folder = pattern;
    Check(chdir(g_folder.c_str()) == 0);
    std::filesystem::create_directory("data");
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_folder, ignored);
    });
    g_GameCalls.MessageBox = [](const char*, const char*) { return 0; };
    g_GameCalls.LoadGraphFile = [](const char*, int) { return -1; };
    g_GameCalls.CreateFontToHandle = [](const char*, int, int, int, int, int, int, int) { return -1; };
    g_GameCalls.PackScreenColor = [](int, int, int) { return 0u; };
    g_GameCalls.GetRandomNumber = [](int) { return 0; };
}

void WriteFile(const char* name, const uint8_t* data, size_t size)
{
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

template <class List> bool SortedByTime(const List& list)
{
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i - 1].time > list[i].time) return false;
    return true;
}

bool BestFirst()
{
    for (int i = 1; i < 5; ++i)
        if (HighScores[i - 1] < HighScores[i]) return false;
    return true;
}

void ReadDataFile(int which, const uint8_t* data, size_t size)
{
    NoChange changer;
    S_Game* game = static_cast<S_Game*>(NewZeroedScene<S_Game>(&changer));
    switch (which) {
    case 0:
        WriteFile("data/StageData0.csv", data, size);
        game->LoadStageFile("data/StageData0.csv");
        Check(SortedByTime(game->enemySpawnList) && SortedByTime(game->itemSpawnList));
        break;
    case 1:
        WriteFile("data/EnemyData.csv", data, size);
        game->LoadEnemyData();
        Check(game->enemyTypeList.size() <= size);
        break;
    default:
        WriteFile("data/ItemData.csv", data, size);
        game->LoadItemData();
        Check(game->itemTypeList.size() <= size);
        break;
    }
    delete game;
}

void ReadHighScores(const uint8_t* data, size_t size)
{
    Check(ViRez::SaveMemoryToFile(kHighScoreFile, data, int(size)) == 0);
    LoadHighScores();
    Check(HighScoreRank == 5 && BestFirst());
    for (int score : HighScores) Check(score >= 0);
    // Any count at all, as a damaged caller might give it.
    int32_t score = 0;
    for (size_t i = 0; i < 4 && i < size; ++i) score |= int32_t(uint32_t(data[i]) << (8 * i));
    InsertHighScore(score);
    Check(LastScore == score && BestFirst());
    Check(HighScoreRank == 5 || HighScores[HighScoreRank] == score);
    uint8_t back[32];
    Check(ViRez::LoadFileToMemory(kHighScoreFile, back, int(sizeof back)) == 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    Prepare();
    const int which = data[0] % 4;
    if (which == 3) {
        ReadHighScores(data + 1, size - 1);
    } else {
        ReadDataFile(which, data + 1, size - 1);
    }
    return 0;
}
