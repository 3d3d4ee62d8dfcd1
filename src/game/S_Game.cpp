// The play scene's record, resources, data files and the order of one update.
#include "S_Game.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "Csv.h"
#include "GameCalls.h"
#include "HighScore.h"
#include "ViRez.h"

// Sets up, runs and tears down one game. Initialize reads the CSV files through the scene's own
// lists and copies the results into these tables, which outlive the scene. Update moves what is on
// screen, then either applies the player's rules or, once player.life is 0, counts towards the
// result scene. FramesAlive links the ends: Initialize resets it and Finalize enters it as the
// score, so both must run once per game.
std::vector<SpawnRecord> StageEnemyLists[6];
std::vector<SpawnRecord> StageItemLists[6];
std::vector<EnemyType> EnemyTypes;
std::vector<ItemType> ItemTypes;
int CurrentStage;
int FramesAlive;

namespace {

constexpr int kSceneResultWait = 300;  // game-over updates before the result is asked for

const char* const kItemPictures[6] = {"img/item/png.png", "img/item/bmp.png", "img/item/jpg.png",
                                      "img/item/mp4.png", "img/item/avi.png", "img/item/wmv.png"};
const char* const kEnemyPictures[6] = {"img/enemy/cyber.png", "img/enemy/elf.png",  "img/enemy/fish.png",
                                       "img/enemy/head.png",  "img/enemy/worm.png", "img/enemy/cyber2.png"};
const char* const kBadItemPictures[5] = {"img/BadItem/error.png", "img/BadItem/exe.png", "img/BadItem/hdd.png",
                                         "img/BadItem/kda.png", "img/BadItem/nensyu.png"};

int LoadSound(const char* path, int volume)
{
    const int handle = LoadGameSound(path);
    // A negative volume leaves the sound at the level it was loaded with; endSound is loaded that
    // way.
    if (volume >= 0) ViRez::SetSoundVolumeToHandle(volume, handle);
    return handle;
}

SpawnRecord SpawnFrom(const CsvRow& row, int timeOffset)
{
    // A repeat row's offset is added with 32-bit wrap-around: no numbers of a file make the sum
    // overflow.
    const int time = int(uint32_t(CsvInt(row, 2)) + uint32_t(timeOffset));
    // Columns 2 to 5 are time, kind, x and y. A row 2,120,3,640,200 with offset 0 gives time 120,
    // kind 3 at (640, 200); a repeat with offset 600 gives the same record at time 720.
    return {time, CsvInt(row, 3), CsvInt(row, 4), CsvInt(row, 5)};
}

bool ByTime(const SpawnRecord& a, const SpawnRecord& b) { return a.time < b.time; }

}  // namespace

bool Touches(double x1, double y1, double r1, double x2, double y2, double r2)
{
    // Comparing squares avoids a square root, and equality counts as touching: radii 16 and 10
    // with centres 26 apart give 676 >= 676.
    return (r1 + r2) * (r1 + r2) >= (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2);
}

Player::Player()
{
    const GAME_CALLS& g = g_GameCalls;
    panelColor = g.PackScreenColor(50, 80, 50);
    lifeColor = g.PackScreenColor(130, 0, 0);
    energyColor = g.PackScreenColor(0, 255, 0);
    fullColor = g.PackScreenColor(120, 255, 190);
    shotImage = g.LoadGraphFile("img/bullet.png", 0);
}

S_Game::S_Game(ISceneChanger* changer) : BaseScene(changer)
{
    // The random number is the tint threshold; the tint seed starts at 0. Cells are 24 pixels wide
    // and shift one pixel every 2 drawn frames. Counters not set here, such as gameOverCount, rely
    // on the scene's storage being zero-filled.
    grid = {0, 0, g_GameCalls.GetRandomNumber(20), 24, 2};
    endSoundPlayed = 0;
}

S_Game::~S_Game() {}

void S_Game::Initialize()
{
    bgmHandle = LoadGameSound("sound/no2(mastered).ogg");
    ViRez::SetSoundLoopPosToHandle(10900, bgmHandle);
    frameCount = 0;
    ViRez::PlaySoundToHandle(bgmHandle, 3, 1);
    ViRez::SetSoundVolumeToHandle(170, bgmHandle);
    playerImage = g_GameCalls.LoadGraphFile("img/Player.png", 0);
    for (int i = 0; i < 6; ++i) itemImages[i] = g_GameCalls.LoadGraphFile(kItemPictures[i], 0);
    for (int i = 0; i < 6; ++i) enemyImages[i] = g_GameCalls.LoadGraphFile(kEnemyPictures[i], 0);
    for (int i = 0; i < 5; ++i) badItemImages[i] = g_GameCalls.LoadGraphFile(kBadItemPictures[i], 0);
    itemGetSound = LoadSound("sound/ItemGet.wav", 150);
    beepSound = LoadSound("sound/Beep.wav", 180);
    shotSound = LoadSound("sound/Shot4(Short).wav", 160);
    endSound = LoadSound("sound/endSE.ogg", -1);
    barImage = g_GameCalls.LoadGraphFile("img/bar.png", 0);
    timeFont = g_GameCalls.CreateFontToHandle(nullptr, 30, 2, 2, -1, -1, 0, -1);
    // Shares the handle in playerImage, so Finalize deletes it through playerImage alone.
    player.image = playerImage;

    for (int n = 0; n < 6; ++n) {
        char path[32];
        std::snprintf(path, sizeof path, "data/StageData%d.csv", n);
        LoadStageFile(path);
        // LoadStageFile appends to the scene's two lists, so each file's result is copied out and
        // the lists emptied; otherwise stage 1 would also hold the spawns of stage 0.
        StageEnemyLists[n] = enemySpawnList;
        StageItemLists[n] = itemSpawnList;
        enemySpawnList.clear();
        itemSpawnList.clear();
    }
    // Both loaders append to lists that are not cleared here, so Initialize expects a newly
    // created scene.
    LoadEnemyData();
    LoadItemData();
    EnemyTypes = enemyTypeList;
    ItemTypes = itemTypeList;
    FramesAlive = 0;
    spawnPeriod = 1000;
}

void S_Game::Finalize()
{
    const GAME_CALLS& g = g_GameCalls;
    // The music is stopped while its handle is still valid, then deleted.
    ViRez::StopSoundToHandle(bgmHandle);
    g.DeleteGraphOrSoundHandle(bgmHandle, 0);
    g.DeleteGraphOrSoundHandle(playerImage, 0);
    for (int handle : itemImages) g.DeleteGraphOrSoundHandle(handle, 0);
    for (int handle : enemyImages) g.DeleteGraphOrSoundHandle(handle, 0);
    for (int handle : badItemImages) g.DeleteGraphOrSoundHandle(handle, 0);
    g.DeleteAnyHandle(timeFont);
    // The shot picture was loaded by Player's constructor, but Player has no destructor, so it is
    // released here.
    for (int handle : {barImage, itemGetSound, beepSound, shotSound, endSound, player.shotImage})
        g.DeleteGraphOrSoundHandle(handle, 0);
    // The finished game's score, before the result scene first shows it.
    InsertHighScore(FramesAlive);
}

void S_Game::ClampEnergy()
{
    // Life is the ceiling for energy: life 60 and energy 80 become 60 and 60, while energy 40
    // stays 40.
    if (player.life < player.energy) player.energy = player.life;
}

void S_Game::Update()
{
    for (Enemy& enemy : enemies) MoveEnemy(enemy);
    for (Item& item : items) item.x -= 1.0;
    // At life 0 the player's rules and both spawners stop, but enemies, items and enemy shots keep
    // moving behind the game-over wait.
    if (player.life == 0) {
        player.shots.clear();
        // The count is tested before it is raised, so the values 0 to 300 pass first and the 302nd
        // update with life 0 makes the request.
        if (gameOverCount > kSceneResultWait) changer->ChangeScene(Scene_Result);
        ++gameOverCount;
        if (endSoundPlayed == 0) {
            g_GameCalls.PlaySoundToHandle(endSound, 1, 1);
            endSoundPlayed = 1;
        }
    } else {
        UpdatePlayer();
        HitPlayer();
        ShootEnemies();
        PickUpItems();
        ShootItems();
        SpawnEnemies();
        SpawnItems();
    }
    ClampEnergy();
    FireEnemyShots();
    // Runs after FireEnemyShots, so a shot added there already moves in the same update.
    for (Shot& shot : enemyShots) MoveEnemyShot(shot);
    RemoveLeavingEnemies();
    RemoveLeavingShots();
    // An enemy escaping left lowers the life after the clamp above; the energy must follow.
    ClampEnergy();
}

void S_Game::LoadStageFile(const char* path)
{
    const std::vector<CsvRow> rows = LoadCsvFile(path);
    CheckCsvShape(rows, 5, "Stage読み込みエラー");
    for (const CsvRow& row : rows) {
        if (row.empty()) continue;
        const int type = CsvInt(row, 1);
        // A type 4 row needs just two columns, so it is handled before the five-column test below.
        if (type == 4 && row.size() >= 2) spawnPeriod = CsvInt(row, 2);
        if (type < 1 || type > 3 || row.size() < 5) continue;  // short rows are skipped
        if (type == 2) enemySpawnList.push_back(SpawnFrom(row, 0));
        if (type == 1) itemSpawnList.push_back(SpawnFrom(row, 0));
        if (type != 3) continue;
        const int a = CsvInt(row, 4), b = CsvInt(row, 5);
        const int selection = CsvInt(row, 2), offset = CsvInt(row, 3);
        // The two row numbers may come in either order and the larger is excluded: 5 and 2 repeat
        // rows 2, 3 and 4, while equal numbers repeat nothing.
        const long long first = std::min(a, b), last = std::max(a, b);  // rows first .. last - 1
        // Row numbers count from 1 and are cut to the rows that exist, so a range reaching outside
        // the file is harmless to the index below.
        for (long long number = std::max(first, 1LL); number < last && number <= (long long)rows.size(); ++number) {
            const CsvRow& source = rows[size_t(number - 1)];
            if (source.size() < 5) continue;
            // Selection 1 copies items, 2 enemies and 3 both. Repeat rows inside the range match
            // neither type, so repeats do not nest.
            const int sourceType = CsvInt(source, 1);
            if ((selection == 2 || selection == 3) && sourceType == 2)
                enemySpawnList.push_back(SpawnFrom(source, offset));
            if ((selection == 1 || selection == 3) && sourceType == 1)
                itemSpawnList.push_back(SpawnFrom(source, offset));
        }
    }
    // Repeated rows are appended where the repeat stands, not by time, so both lists are ordered
    // at the end. Records with equal times may come out in either order.
    std::sort(itemSpawnList.begin(), itemSpawnList.end(), ByTime);
    std::sort(enemySpawnList.begin(), enemySpawnList.end(), ByTime);
}

void S_Game::LoadEnemyData()
{
    const std::vector<CsvRow> rows = LoadCsvFile("data/EnemyData.csv");
    CheckCsvShape(rows, 5, "Enemy読み込みエラー");
    // A short row is dropped, so the types after it move up one place in the table.
    for (const CsvRow& row : rows)
        if (row.size() >= 5)
            enemyTypeList.push_back({CsvInt(row, 1), CsvInt(row, 2), CsvInt(row, 3), CsvInt(row, 4), CsvInt(row, 5)});
}

void S_Game::LoadItemData()
{
    const std::vector<CsvRow> rows = LoadCsvFile("data/ItemData.csv");
    CheckCsvShape(rows, 2, "Item読み込みエラー");
    for (const CsvRow& row : rows)
        if (row.size() >= 2) itemTypeList.push_back({CsvInt(row, 1), CsvInt(row, 2)});
}
