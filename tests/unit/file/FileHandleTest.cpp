// File handles: opening (at once and through the loading queue), lines, end of file; caller
// tables in the narrow code and the archive-off setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "ViRez.h"
#include "handle/VqASyncLoad.h"
#include "text/VqChar.h"
#include "handle/VqHandle.h"

using namespace ViRez;

namespace {

// Opens the file, collects its lines until the reader answers -1, and deletes the handle. The size
// counts the terminator too, so 4 gives pieces of at most three characters.
std::vector<std::string> Lines(const std::string& name, int size)
{
    std::vector<std::string> lines;
    const int handle = OpenFileHandle(name.c_str(), 0);
    EXPECT_GT(handle, 0);
    // The '#' filling lets the first check for '\0' see a terminator that the reader wrote, not
    // one the buffer began with.
    std::string buffer(static_cast<size_t>(size), '#');
    // A result of 0 is an empty line and keeps the loop going; -1 means that nothing is left.
    for (int n; (n = ReadFileHandleLine(buffer.data(), size, handle)) != -1;) {
        EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0');
        lines.emplace_back(buffer.data(), static_cast<size_t>(n));
        // A reader that never answered -1 would hang the test; this way it stops after 101 lines
        // and the comparison fails.
        if (lines.size() > 100) break;
    }
    EXPECT_EQ(Handle_Delete(handle), 0);
    return lines;
}

using Rows = std::vector<std::string>;

} // namespace

using FileHandleTest = FileFolderTest;

TEST_F(FileHandleTest, LinesEndAtCrLfOnly)
{
    // With size 4, "abcdefg" comes back as "abc", "def" and "g". "abc\r\nd" fills the buffer with
    // "abc" before the line end is seen, so the next call meets CR LF at once and gives an empty
    // row, then "d". The NUL case needs an explicit length of 8, as the literal would otherwise
    // stop at its NUL; the "x" after its CR LF is not returned either.
    struct Case {
        const char* what;
        std::string content;
        int size;
        Rows rows;
    } cases[] = {
        {"lone LF stays", std::string("ab\ncd\r\nef"), 100, {"ab\ncd", "ef"}},
        {"lone CR stays", std::string("a\rb\r\n\r\nc"), 100, {"a\rb", "", "c"}},
        {"long lines in pieces", std::string("abcdefg\r\nh"), 4, {"abc", "def", "g", "h"}},
        {"CR LF split over two reads", std::string("abc\r\nd"), 4, {"abc", "", "d"}},
        {"CR at the end of the data", std::string("ab\r"), 100, {"ab\r"}},
        {"a NUL ends the text", std::string("ab\0cd\r\nx", 8), 100, {"ab"}},
        {"empty file", std::string(), 100, {}},
    };
    for (const Case& c : cases) {
        Write("lines.txt", c.content);
        EXPECT_EQ(Lines("lines.txt", c.size), c.rows) << c.what;
    }
}

// An empty file is at its end before any read, while a file of two bytes gets there once its
// unterminated line has been read. After that a further read gives -1, not an empty line.
TEST_F(FileHandleTest, EndOfFileAndInvalidHandles)
{
    Write("empty.txt", "");
    Write("two.txt", "ab");
    int handle = OpenFileHandle("empty.txt", 0);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(IsFileHandleAtEnd(handle), 1);
    EXPECT_EQ(Handle_Delete(handle), 0);

    handle = OpenFileHandle("two.txt", 1);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(IsFileHandleAtEnd(handle), 0);
    char buffer[8];
    EXPECT_EQ(ReadFileHandleLine(buffer, 8, handle), 2);
    EXPECT_EQ(IsFileHandleAtEnd(handle), 1);
    EXPECT_EQ(ReadFileHandleLine(buffer, 8, handle), -1);
    EXPECT_EQ(Handle_Delete(handle), 0);

    // A name that is not found gives 0 and a null name gives -1, so a caller has to test for a
    // value above 0 to cover both.
    EXPECT_EQ(OpenFileHandle("missing.txt", 0), 0);
    EXPECT_EQ(OpenFileHandle(nullptr, 0), -1);
    // The variable handle still holds the number deleted above, so the loop also checks that a
    // handle is refused after its deletion.
    for (int bad : {0, -1, handle, 0x04010000}) {
        EXPECT_EQ(IsFileHandleAtEnd(bad), -1) << bad;
        EXPECT_EQ(ReadFileHandleLine(buffer, 8, bad), -1) << bad;
    }
}

TEST_F(FileHandleTest, ANameWithAByteWithoutACharacterOpensThatNameOrNothing)
{
    // A decoy: if the name were cut at the byte that has no character, the open would find this
    // file instead of failing.
    Write("ab", "the other file");
    // The literal is split because "c" and "d" are hex digits and would otherwise be taken into
    // the \x80 escape.
    Write("ab\xC2\x80" "cd.txt", "mine");  // the Linux name of "ab\x80cd.txt"
    EXPECT_EQ(Lines("ab\x80" "cd.txt", 100), Rows{"mine"});
    EXPECT_EQ(OpenFileHandle("ab\x80zz.txt", 0), 0) << "a missing name opens nothing, not \"ab\"";
}

TEST_F(FileHandleTest, ReadsMembersOfArchives)
{
    // The archive DATA.VQA is reached as the folder "data", in another case; the settings are
    // version 6 with compression 1.
    WriteBytes("DATA.VQA", PackArchive({{"list.csv", "1,2\r\n3,4\r\n"}}, {6, 1}));
    EXPECT_EQ(Lines("data/list.csv", 1000), (Rows{"1,2", "3,4"}));
    const int handle = OpenFileHandle("data/list.csv", 0);
    char buffer[4];
    // Reads plain bytes, not lines: the CR is delivered like any other byte and the four bytes
    // fill the buffer with no terminator, hence the explicit length in the next check.
    EXPECT_EQ(File_ReadHandle(handle, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "1,2\r");
    EXPECT_EQ(File_ReadHandle(-1, buffer, 4), -1);
    EXPECT_EQ(Handle_Delete(handle), 0);
    // A member that the archive lacks gives 0, just as a missing file on disk does.
    EXPECT_EQ(OpenFileHandle("data/none.csv", 0), 0);
}

TEST_F(FileHandleTest, OpensThroughTheLoadingQueue)
{
    Write("queued.txt", "line\r\n");
    // The queue is initialized with this thread's id before the workers start, and at the end the
    // workers are stopped before the queue is terminated.
    ASSERT_EQ(ASyncLoad_Initialize(GetCurrentThreadId()), 0);
    ASSERT_EQ(ASyncLoad_StartWorkers(2), 0);
    // The last argument, 1, sends the open through the queue: the handle comes back before loading
    // is known to be done, so the test blocks on it before it reads a line.
    const int handle = File_OpenHandle(u"queued.txt", 0, 1);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(Handle_BlockUntilLoaded(handle), 0);
    char buffer[16];
    EXPECT_EQ(ReadFileHandleLine(buffer, 16, handle), 4);
    EXPECT_EQ(Handle_Delete(handle), 0);

    // A missing file: the worker deletes the handle; its request leaves the queue after that.
    const int missing = File_OpenHandle(u"missing.txt", 0, 1);
    // Even a missing file gives a positive handle here, since the failure shows up later in a
    // worker.
    ASSERT_GT(missing, 0);
    // Polls up to 10000 times with a sleep of 1 ms, about ten seconds at least, and keeps serving
    // main-thread calls meanwhile. An empty request count means the handle has already been
    // deleted, so the check after the loop does not race with the worker.
    for (int i = 0; i < 10000 && ASyncLoad_GetRequestCount() != 0; ++i) {
        ASyncLoad_ServeMainThreadCalls();
        Sleep(1);
    }
    EXPECT_EQ(Handle_GetData(missing), nullptr);
    EXPECT_EQ(ASyncLoad_StopWorkers(), 0);
    EXPECT_EQ(ASyncLoad_Terminate(), 0);
}

namespace {

// A caller's table in the narrow code over the plain-file set; it records the paths it is given.
std::string g_lastNarrowPath;

// Converts a code page 932 path to UTF-16; the result is a string of its own, so it outlives the
// local array.
std::u16string WideOf(const char* narrow)
{
    char16_t wide[FILE_DIR_UNITS];
    Char_ConvertString(narrow, TEXTCODE_SHIFT_JIS, wide, TEXTCODE_UTF16LE);
    return wide;
}

// Records the narrow bytes received, then hands the widened path to the plain-file open, so the
// test can check both the conversion and the opened file.
FILE_STREAM_ID NarrowOpen(const char* path, int cache, int third, int async)
{
    g_lastNarrowPath = path;
    return File_Direct_Open(WideOf(path).c_str(), cache, third, async);
}
int NarrowChDir(const char* path) { return File_Direct_ChDir(WideOf(path).c_str()); }
int NarrowGetDir(char* buffer) { return GetCurrentDirectoryA(FILE_DIR_UNITS, buffer) != 0 ? 0 : -1; }
// Leaves the caller's record untouched when nothing matches; the search for "*.none" below depends
// on this to show what the layer hands back in that case.
FILE_FIND_ID NarrowFindFirst(const char* pattern, FILE_FIND_RESULT_NARROW* out)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return -1;
    std::snprintf(out->Name, sizeof out->Name, "%s", data.cFileName);
    out->IsDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    out->Size = data.nFileSizeLow;
    // The Win32 search handle itself serves as the id, and NarrowFindClose casts it back.
    return reinterpret_cast<FILE_FIND_ID>(find);
}
// Reports the end of the listing at once; the test looks at the first entry and no further.
int NarrowFindNext(FILE_FIND_ID, FILE_FIND_RESULT_NARROW*) { return -1; }
int NarrowFindClose(FILE_FIND_ID find) { return FindClose(reinterpret_cast<HANDLE>(find)) ? 0 : -1; }

} // namespace

TEST_F(FileHandleTest, CallerTablesInTheNarrowCode)
{
    // The entries are positional. Functions that take or return text have narrow versions here,
    // while those that work on a stream id are the plain-file ones unchanged.
    const FILE_ACCESS_OPS_NARROW table = {
        NarrowOpen,          File_Direct_Close,     File_Direct_Tell, File_Direct_Seek, File_Direct_Read,
        File_Direct_Eof,     File_Direct_IdleCheck, NarrowChDir,      NarrowGetDir,     NarrowFindFirst,
        NarrowFindNext,      NarrowFindClose,
    };
    Write("\xE3\x82\xA2.txt", "kana");  // katakana A, as UTF-8 on disk
    ASSERT_EQ(File_SetAccessOps(&table), 0);
    const FILE_STREAM_ID id = File_Open(u"\u30A2.txt", 0, 1, 0);
    // U+30A2 is the two bytes 83 41 in code page 932. The second byte equals an ASCII "A", so the
    // path must not be treated as one character per byte.
    EXPECT_EQ(g_lastNarrowPath, "\x83\x41.txt");
    ASSERT_NE(id, 0);
    EXPECT_EQ(ReadAll(id), "kana");
    File_Close(id);
    FILE_FIND_RESULT r;
    const FILE_FIND_ID find = File_GetAccessOps()->FindFirst(u"*.txt", &r);
    ASSERT_NE(find, -1);
    EXPECT_EQ(std::u16string(r.Name), u"\u30A2.txt");
    EXPECT_EQ(r.Size, 4u);
    File_GetAccessOps()->FindClose(find);
    // A search that finds nothing still hands back the caller's record, converted: empty.
    std::fill(std::begin(r.Name), std::end(r.Name), u'?');
    EXPECT_EQ(File_GetAccessOps()->FindFirst(u"*.none", &r), -1);
    EXPECT_EQ(r.Name[0], 0);
    char16_t directory[FILE_DIR_UNITS];
    EXPECT_EQ(File_GetDir(directory), 0);
    EXPECT_EQ(std::u16string(directory, 3), u"Z:\\");

    // The archive-off setting makes the default set the plain-file set.
    WriteBytes("A.VQA", PackArchive({{"m.txt", "member"}}));
    // Each change of the setting is followed by File_SetAccessOps(nullptr), which installs the
    // default set. With the plain-file set "a/m.txt" needs a real folder "a", so it does not open;
    // with the archive set it is found inside A.VQA.
    File_SetArchiveOffSetting(1);
    File_SetAccessOps(nullptr);
    EXPECT_EQ(File_GetAccessOps()->Open, &File_Direct_Open);
    EXPECT_EQ(ReadFile("a/m.txt"), "<none>");
    File_SetArchiveOffSetting(0);
    File_SetAccessOps(nullptr);
    EXPECT_EQ(ReadFile("a/m.txt"), "member");
}
