/*
 * Runs the Win32 file search functions against real files on disk and checks which names,
 * attributes, sizes, times and errors come back. SetUp builds the same data/ tree for each test,
 * and relative patterns resolve against the current folder. FindAll drives one search from first
 * entry to close and hands back copies of the entries, which Names then reduces to strings for
 * comparing. The last two tests call the API directly, for the narrow forms and for handles of the
 * wrong kind or already closed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "PlatformKernel32.h"
#include "PlatformTest.h"
#include "core/PlatformText.h"
#include "TempFolderTest.h"

using namespace platform;

namespace {

// 2000-01-01 00:00:00 UTC as FILETIME and as Linux time.
constexpr ULONGLONG kYear2000FileTime = 0x01BF53EB256D4000ULL;
// Linux time counts seconds from 1970, FILETIME counts 100 ns ticks from 1601, 11644473600 seconds
// earlier: (946684800 + 11644473600) * 10000000 = 125911584000000000, the value above.
constexpr time_t kYear2000Unix = 946684800;

ULONGLONG Ticks(const FILETIME& time)
{
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A fresh folder made current, holding data/ with a few files and a folder.
class PlatformFind : public TempFolderTest {
protected:
    void SetUp() override
    {
        // The base goes first: the lines below build on root_.
        TempFolderTest::SetUp();
        std::filesystem::create_directories(root_ + "/data/sub");
        // Names and contents are both relied on: the expected lists name every file here, and the
        // size checks count the 3 bytes of "1,2" and the 2 bytes of "hi". A file added here must
        // also go into the full listing of the pattern test.
        const std::pair<const char*, const char*> files[] = {
            {"a.csv", "1,2"}, {"B.CSV", "3,4,5"}, {"c.txt", ""}, {"noext", "n"}, {"x.csv.bak", "b"},
            {"\xE3\x83\x8F\xE3\x82\xA4.dat", "hi"},  // "ハイ.dat"
        };
        for (const auto& [name, content] : files) Write(std::string("data/") + name, content);
    }

    // Every entry a search yields, or the error of FindFirstFileW.
    static std::vector<WIN32_FIND_DATAW> FindAll(const char16_t* pattern, DWORD& error)
    {
        std::vector<WIN32_FIND_DATAW> found;
        WIN32_FIND_DATAW data;
        // Stays 0 when the search starts, so a caller can tell success from failure without
        // looking at the entries.
        error = 0;
        HANDLE find = FindFirstFileW(pattern, &data);
        if (find == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return found;
        }
        // FindFirstFileW has already delivered an entry, so it is stored before the first
        // FindNextFileW. Each push_back copies, because data is overwritten by the next step.
        do found.push_back(data);
        while (FindNextFileW(find, &data));
        // Read before FindClose, which could replace the last error. It tells a search that ran
        // out from one that broke off.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(find));
        return found;
    }

    static std::vector<std::u16string> Names(const std::vector<WIN32_FIND_DATAW>& found)
    {
        std::vector<std::u16string> names;
        for (const auto& data : found) names.emplace_back(data.cFileName);
        return names;
    }

};

TEST_F(PlatformFind, PatternsListMatchingNamesInOrder)
{
    using Names_ = std::vector<std::u16string>;
    // The order ignores case: by plain character codes B.CSV (0x42) would come before a.csv
    // (0x61). The dot entries lead and the non-ASCII name ends the list.
    const Names_ all = {u".", u"..", u"a.csv", u"B.CSV", u"c.txt", u"noext", u"sub", u"x.csv.bak", u"\u30CF\u30A4.dat"};
    struct Case {
        const char16_t* pattern;
        Names_ names;
        DWORD error;
    };
    const Case cases[] = {
        {u"data\\*.csv", {u"a.csv", u"B.CSV"}, 0},
        {u"DATA/*.CSV", {u"a.csv", u"B.CSV"}, 0},
        {u"data\\*", all, 0},
        {u"data\\*.*", all, 0},
        {u"data\\*.", {u".", u"..", u"noext", u"sub"}, 0},
        {u"data\\?.csv", {u"a.csv", u"B.CSV"}, 0},
        {u"data\\??.csv", {u"a.csv", u"B.CSV"}, 0},
        {u"data\\x.csv*", {u"x.csv.bak"}, 0},
        {u"data\\*.bak", {u"x.csv.bak"}, 0},
        {u"data\\A.CSV", {u"a.csv"}, 0},
        {u"data\\Sub", {u"sub"}, 0},
        {u"data\\\u30CF*", {u"\u30CF\u30A4.dat"}, 0},
        {u"data\\*.xyz", {}, ERROR_FILE_NOT_FOUND},
        {u"data\\", {}, ERROR_FILE_NOT_FOUND},
        {u"nothing\\*", {}, ERROR_PATH_NOT_FOUND},
        {u"data\\a.csv\\*", {}, ERROR_PATH_NOT_FOUND},
        {u"C:\\*", {}, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.pattern));
        DWORD error;
        const auto found = FindAll(c.pattern, error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Names(found), c.names);
    }

    // From inside the folder, relative and drive-relative.
    ASSERT_EQ(chdir("data"), 0);
    DWORD error;
    EXPECT_EQ(Names(FindAll(u"*.csv", error)), (Names_{u"a.csv", u"B.CSV"}));
    // With no slash after the colon the pattern is taken from the current folder, now data, not
    // from the root of the drive.
    EXPECT_EQ(Names(FindAll(u"z:B*", error)), (Names_{u"B.CSV"}));
}

TEST_F(PlatformFind, EntriesCarrySizesAttributesAndTimes)
{
    // utimensat takes the access time first, then the write time, here 1.5 seconds later.
    const struct timespec times[2] = {{kYear2000Unix, 0}, {kYear2000Unix + 1, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, "data/a.csv", times, 0), 0);
    const int big = open("data/big.bin", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(big, 0);
    // 0x140000007 needs more than 32 bits, so it must come back split as high 1 and low
    // 0x40000007.
    ASSERT_EQ(ftruncate(big, 0x140000007LL), 0);  // sparse: nothing is written
    close(big);

    DWORD error;
    const auto found = FindAll(u"data\\*", error);
    ASSERT_EQ(error, 0u);
    // Returns a copy. A missing name records a failure and yields a zeroed entry, so the checks
    // after it still run.
    const auto entry = [&](const std::u16string& name) {
        for (const auto& data : found)
            if (name == data.cFileName) return data;
        ADD_FAILURE() << "no entry " << Utf16ToUtf8(name);
        return WIN32_FIND_DATAW{};
    };

    const WIN32_FIND_DATAW csv = entry(u"a.csv");
    EXPECT_EQ(csv.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(csv.nFileSizeHigh, 0u);
    EXPECT_EQ(csv.nFileSizeLow, 3u);
    EXPECT_EQ(Ticks(csv.ftLastAccessTime), kYear2000FileTime);
    // 1.5 seconds are 15000000 ticks of 100 ns, so the fraction of a second must survive the
    // conversion.
    EXPECT_EQ(Ticks(csv.ftLastWriteTime), kYear2000FileTime + 15000000);
    // utimensat cannot set a creation time, so there is no exact value to compare with.
    EXPECT_NE(Ticks(csv.ftCreationTime), 0u);
    EXPECT_EQ(csv.cAlternateFileName[0], 0);

    const WIN32_FIND_DATAW bigEntry = entry(u"big.bin");
    EXPECT_EQ(bigEntry.nFileSizeHigh, 1u);
    EXPECT_EQ(bigEntry.nFileSizeLow, 0x40000007u);

    for (const char16_t* folder : {u".", u"..", u"sub"}) {
        SCOPED_TRACE(Utf16ToUtf8(folder));
        const WIN32_FIND_DATAW data = entry(folder);
        EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_EQ(data.nFileSizeLow, 0u);
    }
}

TEST_F(PlatformFind, RootHasNoDotEntries)
{
    DWORD error;
    const auto names = Names(FindAll(u"Z:\\*", error));
    ASSERT_EQ(error, 0u);
    // Without this an empty listing would pass, as the loop below would check nothing.
    EXPECT_FALSE(names.empty());
    for (const auto& name : names) {
        EXPECT_NE(name, u".");
        EXPECT_NE(name, u"..");
    }
}

TEST_F(PlatformFind, NarrowFormsUseCodePage932)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("data\\\x83\x6E*", &data);  // "ハ*"
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // The name is stored on disk as UTF-8 and must come back in code page 932: E3 83 8F E3 82 A4
    // becomes 83 6E 83 43.
    EXPECT_STREQ(data.cFileName, "\x83\x6E\x83\x43.dat");
    EXPECT_EQ(data.nFileSizeLow, 2u);
    EXPECT_FALSE(FindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
}

TEST_F(PlatformFind, HandlesAreChecked)
{
    HANDLE file = CreateFileW(u"data\\a.csv", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    WIN32_FIND_DATAW data;
    // A file handle is valid but of another kind; the refused calls must neither close nor change
    // it.
    EXPECT_FALSE(FindClose(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFileW(file, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(file));  // still a working file handle

    HANDLE find = FindFirstFileW(u"data\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FindClose(find));
    // The second close must be refused as an error, not release the search again.
    EXPECT_FALSE(FindClose(find));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFileW(find, &data));
    EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileW(u"data\\*", nullptr), INVALID_HANDLE_VALUE);
}

} // namespace
