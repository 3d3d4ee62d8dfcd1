// The high-score table and its file.
#include <fstream>
#include <iterator>

#include "GameTestSupport.h"
#include "HighScore.h"

namespace {

// UTF-8 on disk (narrow literals here are code page 932, as the game names the file).
const char* const kFile = reinterpret_cast<const char*>(u8"ハイスコア.dat");
const char* const kTemporary = reinterpret_cast<const char*>(u8"ハイスコア.tmp");

std::string FileBytes(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Table(std::initializer_list<int> scores)
{
    std::string bytes;
    for (int s : scores)
        for (int b = 0; b < 4; ++b) bytes += char(uint32_t(s) >> (8 * b));
    return bytes;
}

}  // namespace

using HighScoreTest = GameTest;

TEST_F(HighScoreTest, InsertionRanksAndRewritesTheFile)
{
    LoadHighScores();  // missing: zeros
    InsertHighScore(0);
    EXPECT_EQ(HighScoreRank, 5);
    EXPECT_EQ(FileBytes(kFile), Table({0, 0, 0, 0, 0}));
    InsertHighScore(300);
    InsertHighScore(300);
    EXPECT_EQ(HighScoreRank, 1);  // equal to the best: below it
    InsertHighScore(-1);
    EXPECT_EQ(HighScoreRank, 5);
    EXPECT_EQ(LastScore, -1);
    for (int s : {100, 200, 250, 50}) InsertHighScore(s);
    EXPECT_EQ(FileBytes(kFile), Table({300, 300, 250, 200, 100}));
    EXPECT_FALSE(std::filesystem::exists(kTemporary));
    LoadHighScores();
    EXPECT_EQ(HighScores[2], 250);
    EXPECT_EQ(HighScoreRank, 5);
}

TEST_F(HighScoreTest, ShortFilesGiveWholeEntriesOnly)
{
    Write(kFile, Table({7, 6}) + std::string("\x05\x00", 2));  // 10 bytes
    LoadHighScores();
    EXPECT_EQ(std::vector<int>(HighScores, HighScores + 5), (std::vector<int>{7, 6, 0, 0, 0}));
    Write(kFile, Table({9}).substr(0, 3));
    LoadHighScores();
    EXPECT_EQ(HighScores[0], 0);
}

TEST_F(HighScoreTest, AFailedWriteKeepsTheOldFile)
{
    Write(kFile, Table({50, 40, 30, 20, 10}));
    LoadHighScores();
    std::filesystem::create_directory(kTemporary);  // the temporary cannot be written
    InsertHighScore(45);
    EXPECT_EQ(HighScores[1], 45);  // the table in memory is updated
    EXPECT_EQ(FileBytes(kFile), Table({50, 40, 30, 20, 10}));
    std::filesystem::remove(kTemporary);
    InsertHighScore(1);
    EXPECT_EQ(FileBytes(kFile), Table({50, 45, 40, 30, 20}));
}
