// The high-score table and its file.
#include <signal.h>
#include <sys/resource.h>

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

// While it lives, no file of the process may grow past the given size: a write beyond it fails as
// on a disk that has filled up (the signal such a write raises is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    sighandler_t oldHandler_ = SIG_DFL;
};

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
    // Negative counts are damage.
    Write(kFile, Table({-1, INT_MIN, 1234, 12345, 7}));
    LoadHighScores();
    EXPECT_EQ(Scores(), (std::vector<int>{12345, 1234, 7, 0, 0}));
    InsertHighScore(500);
    EXPECT_EQ(HighScoreRank, 2) << "below 12345 and 1234";
    EXPECT_EQ(FileBytes(kFile), Table({12345, 1234, 500, 7, 0}));

    // A table out of order is sorted, so that insertion finds the right place: taken as it stands,
    // 25 would enter above 10 at the top and push 40 out of the file.
    Write(kFile, Table({10, 30, 20, 50, 40}));
    LoadHighScores();
    EXPECT_EQ(Scores(), (std::vector<int>{50, 40, 30, 20, 10}));
    InsertHighScore(25);
    EXPECT_EQ(HighScoreRank, 3);
    EXPECT_EQ(FileBytes(kFile), Table({50, 40, 30, 25, 20}));
}

// The game saves whatever count a game reached, past what the time display shows (99999.983
// seconds, 5,999,999 frames) too: it comes back from the file as it went in.
TEST_F(HighScoreTest, LongGamesAreReadBackAsTheyWereSaved)
{
    LoadHighScores();
    for (int score : {5999999, 6000000, INT_MAX, 1112686919}) InsertHighScore(score);
    LoadHighScores();
    EXPECT_EQ(Scores(), (std::vector<int>{INT_MAX, 1112686919, 6000000, 5999999, 0}));
    InsertHighScore(7000000);
    EXPECT_EQ(HighScoreRank, 2);
}

// A write that fails leaves the old table whole: the temporary goes, the failure names the file in
// the log, and the table in memory keeps the score. A write that stops halfway (the disk filling
// up) does not leave the table cut to the bytes that went in.
TEST_F(HighScoreTest, AFailedWriteKeepsTheOldFileAndIsLogged)
{
    ViRez::EnableLogFile(1);
    ViRez::Log_CloseFile();
    const std::string old = Table({50, 40, 30, 20, 10});
    Write(kFile, old);
    LoadHighScores();
    std::filesystem::create_symlink("/dev/full", kTemporary);  // the temporary's disk is full
    InsertHighScore(45);
    EXPECT_EQ(HighScores[1], 45);  // the table in memory is updated
    EXPECT_EQ(FileBytes(kFile), old);
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(kTemporary))) << "the temporary goes";
    const std::string log = FileBytes("Log.txt");
    std::u16string text(log.size() / 2, u'\0');
    std::memcpy(text.data(), log.data(), text.size() * 2);
    const std::u16string line = u"ファイル " + std::u16string(u"Z:") +
                                std::u16string(root_.begin(), root_.end()) + u"/ハイスコア.dat の書き込みに失敗しました";
    std::u16string expected;
    for (char16_t unit : line) expected += unit == u'/' ? u'\\' : unit;
    EXPECT_NE(text.find(expected), std::u16string::npos) << "the failure names the file in the log";
    ViRez::Log_CloseFile();

    {
        const FileSizeLimit diskFillsUp(10);
        InsertHighScore(41);
    }
    EXPECT_EQ(FileBytes(kFile), old) << "not cut to the first 10 bytes";
    EXPECT_FALSE(std::filesystem::exists(kTemporary));

    InsertHighScore(1);
    EXPECT_EQ(FileBytes(kFile), Table({50, 45, 41, 40, 30}));
}

// Where no temporary can be made beside the table (its name taken by a folder here; a folder that
// takes no new file alike), the table is written in place.
TEST_F(HighScoreTest, WhereNoTemporaryCanBeMadeTheTableIsWrittenInPlace)
{
    Write(kFile, Table({50, 40, 30, 20, 10}));
    LoadHighScores();
    std::filesystem::create_directory(kTemporary);
    InsertHighScore(45);
    EXPECT_EQ(FileBytes(kFile), Table({50, 45, 40, 30, 20}));
    EXPECT_TRUE(std::filesystem::is_directory(kTemporary)) << "the folder is left alone";
}
