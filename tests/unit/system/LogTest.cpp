// The log file: exact bytes of stamped, indented lines, line-end conversion, switching the log off,
// and whole lines from concurrent writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PlatformTest.h"
#include "SystemTestSupport.h"
#include "file/VqFile.h"
#include "system/VqLog.h"

using namespace ViRez;
using SystemTestSupport::Ascii16;
using SystemTestSupport::FakeClock;
using SystemTestSupport::LogText;

namespace {

// Runs the log writers in a fresh folder against a clock the test sets, then compares the
// resulting Log.txt with the text expected. The fixture starts the clock at 5000 and leaves the
// log switched on but closed, so a test either opens it itself or lets its first write do so. The
// clock at that opening becomes time 0 for the stamps. Most checks go through LogText, which drops
// the byte-order mark; two compare raw bytes, mark included. The switch, the file-access table and
// the debugger output are process-wide, so tests that change them put them back.
class LogTest : public SystemTestSupport::LogFolderTest {
protected:
    LogTest() : LogFolderTest(5000) {}
};

TEST_F(LogTest, PrintfLineHasStampTabsAndCrLf)
{
    ASSERT_EQ(Log_OpenFile(), 0);
    // The indents come after the opening, which would set them back to 0.
    Log_IndentInc();
    Log_IndentInc();
    // A stamp is the time since the opening: 6234 - 5000 gives "1234:", followed by one tab per
    // indent level.
    clock_.Set(5000 + 1234);
    EXPECT_EQ(Log_Printf(u"abc"), -1);  // -1 after a successful write too
    EXPECT_EQ(SystemTestSupport::ReadFile("Log.txt"), std::string("\xFF\xFE") + SystemTestSupport::Utf16Bytes(u"1234:\t\tabc\r\n"));
}

// One run of writes and the whole text it must leave, byte-order mark excluded. The writes receive
// the clock so that a case can let time pass between two of them.
struct LineCase {
    const char* name;
    std::function<void(FakeClock&)> writes;
    std::u16string expected;
};

TEST_F(LogTest, LineEndsStampsAndIndents)
{
    const LineCase cases[] = {
        {"a LF b then c: one stamp, the second write continues the line",
         [](FakeClock& clock) {
             // This leaves the line open after "b", so "c" joins it without a stamp although the
             // clock has moved. Its line feed closes the line, and "d" is stamped 5100 - 5000 =
             // 100.
             Log_WriteTextUtf16(u"a\nb");
             clock.Set(5100);
             Log_WriteTextUtf16(u"c\n");
             Log_Printf(u"d");
         },
         u"0:a\r\nbc\r\n100:d\r\n"},
        {"existing CR LF pairs are kept",
         [](FakeClock&) {
             // The first line feed already has its CR, so conversion stops there and the one after
             // "y" stays bare. It still ends the line: "z" gets a new stamp.
             Log_WriteTextWide(u"x\r\ny\n");
             Log_WriteTextWide(u"z\n");
         },
         u"0:x\r\ny\n0:z\r\n"},
        {"the first LF that has its CR ends the conversion",
         [](FakeClock&) { Log_WriteTextUtf16(u"a\nb\r\nc\nd\n"); },
         u"0:a\r\nb\r\nc\nd\n"},
        {"a LF at the very start gets its CR",
         [](FakeClock&) { Log_WriteTextUtf16(u"\n"); },
         u"0:\r\n"},
        {"indent goes down, not below 0",
         [](FakeClock&) {
             // One step up and two down: the second step down has to stop at 0, so "out" carries
             // no tab.
             Log_IndentInc();
             Log_Printf(u"in");
             Log_IndentDec();
             Log_IndentDec();
             Log_Printf(u"out");
         },
         u"0:\tin\r\n0:out\r\n"},
        {"narrow writers",
         [](FakeClock&) {
             // The first two writes share one line and one stamp; only the printf form supplies a
             // line end of its own.
             Log_WriteText("n1 ");
             Log_WriteTextCp932("n2\n");
             Log_PrintfNarrow("n%d", 3);
         },
         u"0:n1 n2\r\n0:n3\r\n"},
        {"Japanese text from code page 932 and UTF-16",
         [](FakeClock&) {
             Log_WriteTextCp932("ログ");
             Log_Printf(u"%d個の%S", 3, "行");
         },
         u"0:ログ3個の行\r\n"},
        {"printf forms format their arguments",
         [](FakeClock&) {
             Log_Printf(u"%d-%05d", 7, 42);
             Log_PrintfWide(u"w%x", 255);
         },
         u"0:7-00042\r\n0:wff\r\n"},
        {"a step and its result make one line, whichever text writer carries them",
         [](FakeClock&) {
             Log_WriteTextUtf16(u"step.... ");
             Log_WriteTextCp932("成功\n");
             Log_WriteText("next... ");
             Log_WriteTextWide(u"失敗\n");
         },
         u"0:step.... 成功\r\n0:next... 失敗\r\n"},
        {"the format writers add no line feed: a text with its own makes one line",
         [](FakeClock&) {
             // -1 is the expected result of these writers even though the text reaches the file.
             EXPECT_EQ(Log_WriteFormat(u"No.%d の作成に失敗しました\n", 3), -1);
             // With no line feed here the line stays open, so the error text that follows lands on
             // it without a second stamp.
             EXPECT_EQ(Log_WriteFormat(u"open %s.... ", u"a.wav"), -1);
             EXPECT_EQ(Log_WriteFormatError(u"Error : %S \n", "a.wav"), -1);
         },
         u"0:No.3 の作成に失敗しました\r\n0:open a.wav.... Error : a.wav \r\n"},
        {"a printf form adds its line feed also after one of the text's own",
         [](FakeClock&) {
             // "p\n" plus the added line feed gives "p\r\n\r\n". The empty line gets no stamp,
             // while "e1" after it does.
             Log_Printf(u"p\n");
             EXPECT_EQ(Log_PrintfError(u"e%d", 1), -1);
         },
         u"0:p\r\n\r\n0:e1\r\n"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new file whose time 0 is 5000, so the log is closed and the clock set
        // back before the opening. Otherwise the first case's 5100 and its text would carry over.
        Log_CloseFile();
        clock_.Set(5000);
        Log_OpenFile();  // opening resets the indent
        c.writes(clock_);
        EXPECT_EQ(LogText(), c.expected);
    }
}

// The current directory as the active file-access table reads it: one level below the real one.
int (*g_logTestPlainGetDir)(char16_t*) = nullptr;
// Calls on through g_logTestPlainGetDir, which therefore has to be set before this function is put
// into the table. The buffer needs room for ten more characters than the real path.
int GetDirOneLevelDown(char16_t* buffer)
{
    const int result = g_logTestPlainGetDir(buffer);
    std::u16string directory(buffer);
    directory += u"\\elsewhere";
    std::copy(directory.begin(), directory.end() + 1, buffer);
    return result;
}

TEST_F(LogTest, TheFileLiesInTheCurrentDirectoryTheFileTableNames)
{
    std::filesystem::create_directory("elsewhere");
    // Starts from a copy of the active table, so that only the directory lookup differs and the
    // other file calls work as before.
    FILE_ACCESS_OPS table = *File_GetAccessOps();
    g_logTestPlainGetDir = table.GetDir;
    table.GetDir = &GetDirOneLevelDown;
    File_SetAccessOpsWide(&table);
    // The log is still closed here, so this write opens it and looks up the directory through the
    // replaced table.
    Log_Printf(u"abc");
    File_SetAccessOps(nullptr);
    EXPECT_TRUE(std::filesystem::exists("elsewhere/Log.txt"));
    EXPECT_FALSE(std::filesystem::exists("Log.txt"));
}

// A current directory the file table cannot read gives the bare name, so the log stays beside the
// program's other files: a lone separator in front would put it at the root of the drive.
int FailingGetDir(char16_t* buffer)
{
    buffer[0] = 0;
    return -1;
}

TEST_F(LogTest, AnUnreadableCurrentDirectoryKeepsTheFileHere)
{
    FILE_ACCESS_OPS table = *File_GetAccessOps();
    table.GetDir = &FailingGetDir;
    File_SetAccessOpsWide(&table);
    Log_Printf(u"abc");
    File_SetAccessOps(nullptr);
    EXPECT_EQ(LogText(), u"0:abc\r\n");
    EXPECT_FALSE(std::filesystem::exists("/Log.txt"));
}

// The millisecond clock is 31 bits wide; a stamp taken after it wrapped still counts from the
// opening instead of going negative.
TEST_F(LogTest, StampsCountOnAcrossTheClocksWrap)
{
    // The opening lies 0x100 ticks before the 31-bit wrap and the write 0x10 after it: 256 + 16 =
    // 272.
    clock_.Set(0x7FFFFF00u);
    Log_OpenFile();
    clock_.Set(0x80000010u);  // read as 0x10
    Log_Printf(u"after");
    EXPECT_EQ(LogText(), u"272:after\r\n");
}

TEST_F(LogTest, FirstWriteReplacesAnOldFile)
{
    Write("Log.txt", "old contents of a previous run");
    // The write itself opens the file, so time 0 is 7000 rather than the fixture's 5000 and the
    // stamp is 0.
    clock_.Set(7000);
    Log_Printf(u"new");
    EXPECT_EQ(SystemTestSupport::ReadFile("Log.txt"), std::string("\xFF\xFE") + SystemTestSupport::Utf16Bytes(u"0:new\r\n"));
}

TEST_F(LogTest, LongTextIsWrittenWhole)
{
    // Three writers build a single line of 5000 characters: one stamp in front, nothing cut, and
    // the line end from the last call. The printf forms, in contrast, do cut long output.
    const std::u16string text(3000, u'q');
    Log_WriteTextUtf16(text.c_str());
    Log_WriteText(std::string(2000, 'r').c_str());
    Log_WriteCore(u"\n");
    EXPECT_EQ(LogText(), u"0:" + text + std::u16string(2000, u'r') + u"\r\n");
}

TEST_F(LogTest, PrintfOutputPastItsBufferIsCut)
{
    const std::u16string format(3000, u'x');
    Log_Printf(format.c_str());
    const std::u16string text = LogText();
    // Guards the size() - 4 below, which would wrap to a huge unsigned value on a shorter text.
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(0, 2), u"0:");
    EXPECT_EQ(text.substr(text.size() - 2), u"\r\n");
    const size_t cut = text.size() - 4;  // stamp and line end taken off
    // The range leaves the exact cut open. What counts is that the stamp and the CR LF survive it
    // and that only the tail of the text is lost.
    EXPECT_LE(cut, 1022u);
    EXPECT_GE(cut, 1000u);
    EXPECT_EQ(text.substr(2, cut), std::u16string(cut, u'x'));
}

TEST_F(LogTest, LinesAlsoReachTheDebuggerOutput)
{
    const bool saved = PlatformTest::SetDebugOutputEnabled(true);
    testing::internal::CaptureStderr();
    Log_Printf(u"to the debugger");
    const std::string output = testing::internal::GetCapturedStderr();
    PlatformTest::SetDebugOutputEnabled(saved);
    EXPECT_NE(output.find("0:to the debugger\r\n"), std::string::npos) << output;
}

TEST_F(LogTest, SwitchedOffWritersReturnZeroAndLeaveNoTrace)
{
    // Debugger output is switched on so that the empty capture below proves the silence there as
    // well as in the file.
    const bool saved = PlatformTest::SetDebugOutputEnabled(true);
    testing::internal::CaptureStderr();
    EXPECT_EQ(EnableLogFile(0), 0);
    EXPECT_EQ(Log_IsEnabled(), 0);
    // 0 comes back with the log off too, so this result alone does not mean that a file is open.
    EXPECT_EQ(Log_OpenFile(), 0);
    EXPECT_EQ(Log_WriteText("a"), 0);
    EXPECT_EQ(Log_WriteTextCp932("a"), 0);
    EXPECT_EQ(Log_WriteTextUtf16(u"a"), 0);
    EXPECT_EQ(Log_WriteTextWide(u"a"), 0);
    EXPECT_EQ(Log_WriteCore(u"a"), 0);
    EXPECT_EQ(Log_Printf(u"a%d", 1), 0);
    EXPECT_EQ(Log_PrintfWide(u"a%d", 1), 0);
    EXPECT_EQ(Log_WriteFormat(u"a%d", 1), 0);
    // The failure forms stay failures with the log off.
    EXPECT_EQ(Log_PrintfError(u"a%d", 1), -1);
    EXPECT_EQ(Log_WriteFormatError(u"a%d", 1), -1);
    Log_PrintfNarrow("a%d", 1);
    const std::string output = testing::internal::GetCapturedStderr();
    PlatformTest::SetDebugOutputEnabled(saved);
    EXPECT_FALSE(std::filesystem::exists("Log.txt"));
    EXPECT_EQ(output, "");

    // Switched on again, the first write creates the file.
    EnableLogFile(1);
    EXPECT_EQ(Log_IsEnabled(), 1);
    Log_Printf(u"b");
    // None of the earlier texts were kept for later: the new file holds just this line.
    EXPECT_EQ(LogText(), u"0:b\r\n");
}

TEST_F(LogTest, AStartFailureGoesToTheLogOrWithTheLogOffToStandardError)
{
    const char16_t* const line = u"二重起動されています、ソフトを終了します\n";
    const std::string utf8 = reinterpret_cast<const char*>(u8"二重起動されています、ソフトを終了します\n");
    for (int logOn : {1, 0}) {
        EnableLogFile(logOn);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Log_WriteStartFailure(line), 0);
        const std::string output = testing::internal::GetCapturedStderr();
        // The message takes one way or the other: with the log on, standard error stays empty;
        // with it off, the same text arrives there as UTF-8 and no file appears.
        EXPECT_EQ(output, logOn ? "" : utf8) << logOn;
        EXPECT_EQ(std::filesystem::exists("Log.txt"), logOn == 1) << logOn;
        // Removed so that the second pass, with the log off, does not find the first pass's file.
        std::filesystem::remove("Log.txt");
    }
    EnableLogFile(1);
    EXPECT_EQ(Log_WriteStartFailure(nullptr), -1);
}

TEST_F(LogTest, ConcurrentWritersKeepEveryLineWhole)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 150;
    Log_OpenFile();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) Log_Printf(u"thread %d line %d", t, i);
        });
    for (std::thread& thread : threads) thread.join();

    const std::u16string text = LogText();
    // The lines are plain ASCII, so narrowing each UTF-16 unit to a char loses nothing.
    std::string narrow(text.begin(), text.end());
    const std::regex line("(\\d+):(thread (\\d+ line \\d+))?\r\n");
    std::set<std::string> seen;
    size_t position = 0;
    int stampedOnly = 0;
    for (std::sregex_iterator it(narrow.begin(), narrow.end(), line), end; it != end; ++it) {
        // Each match has to begin where the last one ended; text torn by another thread leaves a
        // gap here.
        ASSERT_EQ(static_cast<size_t>(it->position()), position) << "broken line near " << narrow.substr(position, 60);
        position += it->length();
        if ((*it)[2].matched)
            seen.insert((*it)[3].str());
        else
            ++stampedOnly;
    }
    EXPECT_EQ(position, narrow.size());
    // 8 threads x 150 lines make 1200 different keys, so a lost line shows as a smaller set.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    EXPECT_EQ(stampedOnly, 0);
}

} // namespace
