// Shared helpers of the system tests: a clock the test sets, the log file's bytes, UTF-16LE text.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>

#include "TempFolderTest.h"
#include "system/VqLog.h"
#include "system/VqSystemWinFunctions.h"

namespace SystemTestSupport {

inline std::atomic<DWORD> g_fakeTime{0};
inline DWORD FakeTimeGetTime() { return g_fakeTime.load(); }

// Replaces the multimedia clock of the run-time table with g_fakeTime while it lives.
class FakeClock {
public:
    explicit FakeClock(DWORD start)
    {
        ViRez::WinAPI_LoadFunctions();
        saved_ = ViRez::g_WinAPI.timeGetTimeFunc;
        g_fakeTime = start;
        ViRez::g_WinAPI.timeGetTimeFunc = &FakeTimeGetTime;
    }
    ~FakeClock() { ViRez::g_WinAPI.timeGetTimeFunc = saved_; }
    void Set(DWORD now) { g_fakeTime = now; }

private:
    decltype(ViRez::WINAPI_FUNCTION_TABLE::timeGetTimeFunc) saved_;
};

// Sets the death-test style while it lives.
class DeathTestStyle {
public:
    explicit DeathTestStyle(const char* style) : saved_(GTEST_FLAG_GET(death_test_style))
    {
        GTEST_FLAG_SET(death_test_style, style);
    }
    ~DeathTestStyle() { GTEST_FLAG_SET(death_test_style, saved_); }

private:
    std::string saved_;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Utf16Bytes(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

inline std::u16string Utf16FromBytes(const std::string& bytes)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    return text;
}

// The log file's text after its byte-order mark; empty when there is no such file or mark.
inline std::u16string LogText(const std::string& path = "Log.txt")
{
    const std::string bytes = ReadFile(path);
    if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return u"";
    return Utf16FromBytes(bytes.substr(2));
}

// True when the log holds `text` ended by one CR LF and no empty line after it: a text that
// brings its own line feed makes exactly one line, whichever writer carries it.
inline bool LoggedAsOneLine(const std::u16string& log, const std::u16string& text)
{
    const std::u16string line = text + u"\r\n";
    const size_t at = log.find(line);
    return at != std::u16string::npos && log.compare(at + line.size(), 2, u"\r\n") != 0;
}

inline std::u16string Ascii16(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// A fresh folder as the current directory, the log switched on with no file open yet, and the
// multimedia clock standing at the given time.
class LogFolderTest : public TempFolderTest {
protected:
    explicit LogFolderTest(DWORD startTime) : clock_(startTime) {}
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ViRez::EnableLogFile(1);
        ViRez::Log_CloseFile();
    }
    void TearDown() override
    {
        ViRez::Log_CloseFile();
        ViRez::EnableLogFile(1);
        TempFolderTest::TearDown();
    }
    FakeClock clock_;
};

} // namespace SystemTestSupport
