// The CSV reader, its message boxes and the play scene's data loaders.
#include <string>
#include <vector>

#include "Csv.h"
#include "GameTestSupport.h"

namespace {

using Fields = std::vector<std::string>;

// Keeps the order of the list, so a comparison checks the sorting as well as the values.
std::vector<std::pair<int, int>> TimesAndX(const std::vector<SpawnRecord>& list)
{
    std::vector<std::pair<int, int>> out;
    for (const SpawnRecord& r : list) out.emplace_back(r.time, r.x);
    return out;
}

}  // namespace

TEST(SplitStringTest, EmptyFieldsAreDroppedAndFieldsKeptWhole)
{
    const struct {
        const char* text;
        Fields fields;
    } cases[] = {
        {"1,,2", {"1", "2"}}, {",a,b,", {"a", "b"}}, {"", {}}, {",,,", {}}, {" 12,x y", {" 12", "x y"}}, {"abc", {"abc"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitString(c.text, ","), c.fields) << c.text;
    // Columns count from 1. Leading blanks are skipped, digits are read up to the first other
    // character ("7abc" gives 7), and a field without a number gives 0.
    EXPECT_EQ(CsvInt({" 42", "7abc", "abc"}, 1), 42);
    EXPECT_EQ(CsvInt({" 42", "7abc", "abc"}, 2), 7);
    EXPECT_EQ(CsvInt({" 42", "7abc", "abc"}, 3), 0);
}

using CsvFileTest = GameTest;

TEST_F(CsvFileTest, RowsAreTheNonEmptyLinesEndedByCrLf)
{
    // Only CR LF ends a row: the lone LF stays inside the field "2\n3", the empty line gives no
    // row, and the last line counts without an ending. The header is returned like any other row.
    Write("a.csv", "h,e\r\n\r\n1,2\n3\r\n4,5");
    EXPECT_EQ(LoadCsvFile("a.csv"), (std::vector<CsvRow>{{"h", "e"}, {"1", "2\n3"}, {"4", "5"}}));
    EXPECT_TRUE(FakeCalls::boxes.empty());
}

TEST_F(CsvFileTest, MissingAndEmptyFilesShowTheirBoxes)
{
    TestChanger changer;
    S_Game* game = NewGame(changer);
    // One box comes from the reader for the missing file, the other from the stage loader, which
    // gets no rows. A file that exists but is empty shows only the second kind, as the item table
    // does below.
    game->LoadStageFile("data/StageData0.csv");  // missing: two boxes
    EXPECT_EQ(FakeCalls::boxes, (std::vector<std::string>{"読み込みエラー: ファイルが存在していないか名前が間違っています",
                                                          "Stage読み込みエラー: 中身が空です"}));
    // The boxes add up across calls, so the first two are dropped before the next check.
    FakeCalls::boxes.clear();
    std::filesystem::create_directory("data");
    Write("data/ItemData.csv", "");
    game->LoadItemData();
    Write("data/EnemyData.csv", "1,1,0,20\r\n");
    game->LoadEnemyData();
    EXPECT_EQ(FakeCalls::boxes,
              (std::vector<std::string>{"Item読み込みエラー: 中身が空です", "Enemy読み込みエラー: データの形式が違います"}));
    EXPECT_TRUE(game->enemyTypeList.empty());  // the short row is skipped
    delete game;
}

TEST_F(CsvFileTest, StageRowsRepeatsAndSorting)
{
    // Type 1 rows are items, type 2 enemies, and type 4 sets the period. A type 3 row repeats
    // earlier rows with its third field added to their times. Its last two fields bound the rows,
    // in either order, lower included and higher not: 6,3 means rows 3, 4 and 5, and 4,4 means
    // none. Its second field chooses what is copied: 2 takes enemies only, so item row 3 gives no
    // 140, while 3 takes both.
    std::filesystem::create_directory("data");
    Write("data/s.csv",
          "type,time,kind,x,y\r\n"     // row 1
          "2,50,1,600,10\r\n"         // row 2
          "1,40,2,610,20\r\n"         // row 3
          "2,30,3,620,30\r\n"         // row 4
          "4,777,-,-,-\r\n"           // row 5
          "2,20,4,630,40\r\n"         // row 6
          "3,2,100,6,3\r\n"           // rows 3, 4, 5 -> enemy 30 +100
          "3,3,200,2,4\r\n"           // rows 2, 3 -> enemy 50, item 40, +200
          "3,3,500,4,4\r\n"           // nothing
          "3,3,900,0,99\r\n"          // rows past the end (and row 0) are not there
          "2,5,9\r\n");               // short: skipped
    TestChanger changer;
    S_Game* game = NewGame(changer);
    game->LoadStageFile("data/s.csv");
    // The past-the-end range copies rows 1-11 that exist: enemies 50, 30, 20 and item 40, +900.
    EXPECT_EQ(TimesAndX(game->enemySpawnList),
              (std::vector<std::pair<int, int>>{{20, 630}, {30, 620}, {50, 600}, {130, 620}, {250, 600}, {920, 630},
                                                {930, 620}, {950, 600}}));
    // Repeats are not repeated again: the last range spans the other type 3 rows too, yet adds
    // only 940, not 1140.
    EXPECT_EQ(TimesAndX(game->itemSpawnList), (std::vector<std::pair<int, int>>{{40, 610}, {240, 610}, {940, 610}}));
    EXPECT_EQ(game->spawnPeriod, 777);
    // The short stage row is dropped silently, unlike a short row in the enemy table, which shows
    // a box.
    EXPECT_EQ(FakeCalls::boxes.size(), 0u);
    delete game;
}

TEST_F(CsvFileTest, TheGamesOwnDataFilesReadCleanly)
{
    // The loaders use paths relative to the working directory, so the real tables are copied to
    // where they look.
    std::filesystem::create_directory("data");
    for (const char* name : {"StageData0", "StageData1", "StageData2", "StageData3", "StageData4", "StageData5",
                             "EnemyData", "ItemData"})
        std::filesystem::copy_file(std::string(VQ_GAME_DATA) + "/" + name + ".csv", std::string("data/") + name + ".csv");
    TestChanger changer;
    S_Game* game = NewGame(changer);
    game->Initialize();
    EXPECT_TRUE(FakeCalls::boxes.empty());
    EXPECT_EQ(EnemyTypes.size(), 6u);
    EXPECT_EQ(ItemTypes.size(), 2u);
    EXPECT_EQ(game->spawnPeriod, 1000);
    for (int n = 0; n < 6; ++n) {
        EXPECT_FALSE(StageEnemyLists[n].empty()) << n;
        for (const SpawnRecord& r : StageEnemyLists[n]) {
            // Times up to 999 stay inside the period of 1000 checked above.
            EXPECT_TRUE(r.time >= 0 && r.time <= 999 && r.x >= 0 && r.x <= 640) << n;
        }
    }
    game->Finalize();
    delete game;
}
