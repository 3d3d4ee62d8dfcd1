// The high-score table and its file.
#include <climits>
#include <fstream>
#include <iterator>

#include "GameTestSupport.h"
#include "HighScore.h"
#include "system/VqLog.h"

namespace {

// UTF-8 on disk (narrow literals here are code page 932, as the game names the file).
const char* const kFile = reinterpret_cast<const char*>(u8"ハイスコア.dat");
const char* const kTemporary = reinterpret_cast<const char*>(u8"ハイスコア.dat.tmp");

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

std::vector<int> Scores() { return std::vector<int>(HighScores, HighScores + 5); }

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

TEST_F(HighScoreTest, DamagedEntriesReadAsZeroAndTheTableIsPutBestFirst)
{
    // Negative counts and one no game could reach (text bytes "GORB") are damage.
    Write(kFile, Table({-1, INT_MIN, 1112686919, 12345, 7}));
    LoadHighScores();
    EXPECT_EQ(Scores(), (std::vector<int>{12345, 7, 0, 0, 0}));
    InsertHighScore(500);
    EXPECT_EQ(HighScoreRank, 1) << "below 12345";
    EXPECT_EQ(FileBytes(kFile), Table({12345, 500, 7, 0, 0}));

    // A table out of order is sorted, so that insertion finds the right place.
    Write(kFile, Table({10, 30, 20, kHighScoreMax, kHighScoreMax + 1}));
    LoadHighScores();
    EXPECT_EQ(Scores(), (std::vector<int>{kHighScoreMax, 30, 20, 10, 0}));
    InsertHighScore(25);
    EXPECT_EQ(HighScoreRank, 2);
    EXPECT_EQ(Scores(), (std::vector<int>{kHighScoreMax, 30, 25, 20, 10}));
}

TEST_F(HighScoreTest, AFailedWriteKeepsTheOldFileAndIsLogged)
{
    ViRez::EnableLogFile(1);
    ViRez::Log_CloseFile();
    Write(kFile, Table({50, 40, 30, 20, 10}));
    LoadHighScores();
    std::filesystem::create_directory(kTemporary);  // the temporary cannot be written
    InsertHighScore(45);
    EXPECT_EQ(HighScores[1], 45);  // the table in memory is updated
    EXPECT_EQ(FileBytes(kFile), Table({50, 40, 30, 20, 10}));
    const std::string log = FileBytes("Log.txt");
    std::u16string text(log.size() / 2, u'\0');
    std::memcpy(text.data(), log.data(), text.size() * 2);
    const std::u16string line = u"ファイル " + std::u16string(u"Z:") +
                                std::u16string(root_.begin(), root_.end()) + u"/ハイスコア.dat の書き込みに失敗しました";
    std::u16string expected;
    for (char16_t unit : line) expected += unit == u'/' ? u'\\' : unit;
    EXPECT_NE(text.find(expected), std::u16string::npos) << "the failure names the file in the log";
    ViRez::Log_CloseFile();
    std::filesystem::remove(kTemporary);
    InsertHighScore(1);
    EXPECT_EQ(FileBytes(kFile), Table({50, 45, 40, 30, 20}));
}
