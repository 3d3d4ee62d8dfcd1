// The play scene: its records (player, shots, enemies, items, spawn and type records), the
// program-wide stage and type tables, and the scene with its rules, run once per frame.
#pragma once

#include <vector>

#include "Task.h"

struct SpawnRecord {
    int time, kind, x, y;
};

struct EnemyType {
    int kind, pattern, third, radius, fireType;
};

struct ItemType {
    int kind, value;
};

struct Shot {
    double x, y;
    double radius;
    int image;
    int kind;  // 0 the player's, 1-3 the enemies' kinds
    double angle;
    double damage;
    bool firstFrame;
    int direction;  // 3, 4 or 5 for an enemy shot
};

struct Player {
    // Makes the gauges' colours and loads the shot picture "img/bullet.png".
    Player();
    double x = 30.0, y = 265.0;
    double radius = 16.0;
    int image = -1;
    int cooldown = 0;  // 0-7
    int shotCost = 1;
    int energy = 100;
    int life = 100;
    // The gauges' colours: panel (50, 80, 50), life (130, 0, 0), energy (0, 255, 0) and full
    // (120, 255, 190).
    unsigned int panelColor = 0, lifeColor = 0, energyColor = 0, fullColor = 0;
    std::vector<Shot> shots;
    int shotImage = -1;
};

struct Enemy {
    double x, y;
    double radius;
    int image;
    int counter;
    int step;
    double angleStep;
    bool firstFrame;
    int pattern;
    int fireType;
};

struct Item {
    double x, y;
    double radius;
    int image;
    int value;
};

struct GridBackground {
    int scrollCounter, tintSeed, tintThreshold, cellSize, scrollDivisor;
};

extern std::vector<SpawnRecord> StageEnemyLists[6];
extern std::vector<SpawnRecord> StageItemLists[6];
extern std::vector<EnemyType> EnemyTypes;
extern std::vector<ItemType> ItemTypes;
extern int CurrentStage;
extern int FramesAlive;  // frames drawn while the player lived, in the last game

// Two circles touch when the sum of their radii reaches the distance of their centres.
bool Touches(double x1, double y1, double r1, double x2, double y2, double r2);

class S_Game : public BaseScene {
public:
    explicit S_Game(ISceneChanger* changer);
    ~S_Game() override;

    // Loads the music, pictures, sounds, the time font and every data file; the tables of the last
    // game are replaced.
    void Initialize() override;
    // Stops the music, deletes every handle the scene and its player made, and enters
    // FramesAlive into the high-score table.
    void Finalize() override;
    void Update() override;
    // Draws the grid, the player and its shots, enemies, items, the enemies' shots tinted, the
    // bar with its gauges and the time; advances the time and the frames alive.
    void Draw() override;

    // Data files (a missing or damaged file shows its message boxes; the game runs on).
    void LoadStageFile(const char* path);
    void LoadEnemyData();
    void LoadItemData();

    // Rules, in the order Update runs them.
    void MoveEnemy(Enemy& enemy);
    void UpdatePlayer();
    void HitPlayer();
    void ShootEnemies();
    void PickUpItems();
    void ShootItems();
    void SpawnEnemies();
    void SpawnItems();
    void FireEnemyShots();
    void MoveEnemyShot(Shot& shot);
    void RemoveLeavingEnemies();
    void RemoveLeavingShots();

    int gameOverCount;
    int frameCount;
    int spawnPeriod;
    Player player;
    std::vector<Enemy> enemies;
    std::vector<Shot> enemyShots;
    std::vector<Item> items;
    GridBackground grid;
    std::vector<SpawnRecord> enemySpawnList, itemSpawnList;
    std::vector<EnemyType> enemyTypeList;
    std::vector<ItemType> itemTypeList;
    int bgmHandle;
    int timeFont;
    int itemImages[6];
    int badItemImages[5];
    int enemyImages[6];
    int itemGetSound, beepSound, shotSound, endSound;
    int playerImage;
    int endSoundPlayed;
    int barImage;

    // Drawing, in the order Draw runs it.
    void DrawGrid();
    void DrawPlayer();
    void DrawEnemies();
    void DrawItems();
    void DrawEnemyShots();
    void DrawGauges();

private:
    void ClampEnergy();
};
