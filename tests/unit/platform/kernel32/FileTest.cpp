/*
 * Exercises Win32-style file calls, and the fopen_s family, against a real folder on a POSIX
 * system. The tests drive the emulated calls with relative or Windows-style names, then compare
 * the returned value, GetLastError and, through std::filesystem or a plain stream, what is really
 * on disk. Relative names work because the fixture's folder, root_, is the current directory. Many
 * tests are tables of cases run in a loop on one file name, so a case has to leave the folder fit
 * for the next. GetLastError is read straight after the call it belongs to, before another
 * emulated call can change it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PlatformCrt.h"
#include "PlatformKernel32.h"
#include "core/PlatformPath.h"
#include "PlatformTest.h"
#include "core/PlatformText.h"
#include "TempFolderTest.h"

using namespace platform;

namespace {

// A fresh, empty folder made the current directory for the test.
class PlatformFile : public TempFolderTest {
protected:
    // The file's content, or "<none>" when it does not exist.
    std::string Content(const std::string& name)
    {
        // Goes straight to the disk, past the emulated handles, so share modes and missing access
        // rights do not get in the way. The name is therefore a UTF-8 host path with forward
        // slashes, in the exact case stored on disk.
        std::ifstream in(root_ + "/" + name, std::ios::binary);
        if (!in) return "<none>";
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Makes a single ReadFile from the handle's current position and moves that position on, so a
    // second call continues where the first stopped. Content beyond 256 bytes would be cut off;
    // the tests stay well below that.
    static std::string ReadAll(HANDLE file)
    {
        char buffer[256];
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, nullptr));
        return std::string(buffer, got);
    }
};

constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST_F(PlatformFile, CreationDispositions)
{
    struct Case {
        DWORD disposition;
        DWORD access;
        bool exists;
        bool opens;
        DWORD error;          // GetLastError afterwards, also on success
        const char* content;  // of the file afterwards
    };
    // CREATE_ALWAYS and OPEN_ALWAYS report ERROR_ALREADY_EXISTS although they succeed, which is
    // how a caller learns that the file was there before. TRUNCATE_EXISTING without write access
    // and the unknown disposition 0 must fail with the old data intact.
    const Case cases[] = {
        {CREATE_NEW, kRW, true, false, ERROR_FILE_EXISTS, "old data"},
        {CREATE_NEW, kRW, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, GENERIC_WRITE, true, true, ERROR_ALREADY_EXISTS, ""},
        {CREATE_ALWAYS, GENERIC_WRITE, false, true, ERROR_SUCCESS, ""},
        {OPEN_EXISTING, GENERIC_READ, true, true, ERROR_SUCCESS, "old data"},
        {OPEN_EXISTING, GENERIC_READ, false, false, ERROR_FILE_NOT_FOUND, "<none>"},
        {OPEN_ALWAYS, kRW, true, true, ERROR_ALREADY_EXISTS, "old data"},
        {OPEN_ALWAYS, kRW, false, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, GENERIC_WRITE, true, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, GENERIC_WRITE, false, false, ERROR_FILE_NOT_FOUND, "<none>"},
        {TRUNCATE_EXISTING, GENERIC_READ, true, false, ERROR_INVALID_PARAMETER, "old data"},
        {0, GENERIC_READ, true, false, ERROR_INVALID_PARAMETER, "old data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
        // Cases that start with an existing file leave it behind as f.txt, so it is cleared here;
        // the name a new file gets, F.TXT, is cleared at the end of the loop. On a case-sensitive
        // disk these are two separate entries.
        std::filesystem::remove(root_ + "/f.txt");
        if (c.exists) Write("f.txt", "old data");
        // A marker value: cases expecting ERROR_SUCCESS pass only if a successful open resets the
        // last error instead of leaving it alone.
        SetLastError(0xDEAD);
        HANDLE file = CreateFileW(u"F.TXT", c.access, 0, nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
        // An existing file is found without regard to case; a new one keeps the name as written.
        const bool created = c.opens && !c.exists;
        // For example, OPEN_ALWAYS with no file gives created = true and looks for F.TXT, while
        // OPEN_ALWAYS on the existing file looks for f.txt and expects "old data".
        EXPECT_EQ(Content(created ? "F.TXT" : "f.txt"), c.content);
        std::filesystem::remove(root_ + "/F.TXT");
    }
}

TEST_F(PlatformFile, OpenFailures)
{
    std::filesystem::create_directory(root_ + "/folder");
    struct Case {
        const char16_t* path;
        DWORD access;
        DWORD disposition;
        DWORD error;
    };
    // A missing parent folder gives ERROR_PATH_NOT_FOUND even when the disposition could create
    // the file, unlike a missing last component, which gives ERROR_FILE_NOT_FOUND. A folder cannot
    // be opened as a file, but CREATE_NEW reports that the name is taken rather than that access
    // is denied.
    const Case cases[] = {
        {u"missing\\f.txt", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {u"missing\\f.txt", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {u"folder", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u"FOLDER", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {u"folder", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
        {u"Y:\\f.txt", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {nullptr, GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // The null path needs a label of its own, as there is no string to convert.
        SCOPED_TRACE(c.path ? Utf16ToUtf8(c.path) : "null");
        EXPECT_EQ(CreateFileW(c.path, c.access, 0, nullptr, c.disposition, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(PlatformFile, OpensWithoutRegardToCaseFromAbsoluteAndRelativePaths)
{
    std::filesystem::create_directory(root_ + "/img");
    Write("img/Player.png", "png bytes");
    // Together the three paths cover an absolute and a relative start, both kinds of slash, and
    // wrong case in the folder as well as in the file name.
    const std::u16string absolute = ToWindowsPath(root_) + u"\\IMG\\player.PNG";
    for (const std::u16string& path : {absolute, std::u16string(u"img\\Player.png"), std::u16string(u"Img/PLAYER.png")}) {
        SCOPED_TRACE(Utf16ToUtf8(path));
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // Ends the whole test, not just this round, since reading from an invalid handle would
        // only add misleading failures.
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(ReadAll(file), "png bytes");
        CloseHandle(file);
    }
    // The narrow form takes code page 932.
    std::filesystem::create_directory(root_ + "/\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96");  // "セーブ"
    // These are the code page 932 bytes of the folder name created above in UTF-8. The second
    // bytes 0x5A, 0x5B and 0x75 lie in the ASCII range, so the name has to be decoded before case
    // is compared; changing the case of raw bytes would turn them into other characters.
    HANDLE file = CreateFileA("\x83\x5A\x81\x5B\x83\x75\\a.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(Content("\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96/a.bin"), "");
}

TEST_F(PlatformFile, ShareModes)
{
    Write("shared.txt", "x");
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool opens;
    };
    // Two opens are compatible when each one's access is allowed by the other's share mode. In the
    // second row the newcomer wants to write but the first shares only reading. In the fourth the
    // first allows everything asked, yet it already holds write access, which the newcomer does
    // not share.
    const Case cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_READ, 0, GENERIC_READ, kShareAll, false},
        {kRW, kShareAll, kRW, kShareAll, true},
        {0, 0, kRW, 0, true},  // an open without data access takes no part
        {kRW, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                        << c.secondAccess << "/" << c.secondShare);
        HANDLE first = CreateFileW(u"shared.txt", c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        // The other spelling shows that sharing is tracked for the file, not for the name as
        // typed.
        HANDLE second = CreateFileW(u"SHARED.txt", c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
        if (second != INVALID_HANDLE_VALUE) {
            CloseHandle(second);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        CloseHandle(first);
        // Once the first handle is closed the second open succeeds.
        second = CreateFileW(u"SHARED.txt", c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        CloseHandle(second);
    }

    // A sharing violation must not truncate the file.
    HANDLE reader = CreateFileW(u"shared.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // CREATE_ALWAYS would empty the file on success, so the share check has to come before any
    // truncation; the "x" read back below proves it did.
    EXPECT_EQ(CreateFileW(u"shared.txt", GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Content("shared.txt"), "x");
    // Deleting needs every open to share deletion.
    EXPECT_FALSE(DeleteFileW(u"shared.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(reader);
    reader = CreateFileW(u"shared.txt", GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    // The reader is still open here; its FILE_SHARE_DELETE is what lets the deletion through.
    EXPECT_TRUE(DeleteFileW(u"shared.txt"));
    CloseHandle(reader);
}

TEST_F(PlatformFile, ReadWriteSeekAndSize)
{
    // Shares reading so that the second handle below can open the file. That handle in turn has to
    // share writing, because this one holds write access.
    HANDLE file = CreateFileW(u"rw.bin", kRW, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    // Reads from position 6 up to the end at 11, which leaves the position there for the next
    // read.
    EXPECT_EQ(ReadAll(file), "world");
    EXPECT_EQ(ReadAll(file), "");  // at the end: success with nothing read

    // 11 - 3 = 8. The next move would land at 8 - 20 = -12, so it is refused and the position
    // stays at 8.
    EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 8u);
    EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 8u);  // unchanged
    // 7 is none of FILE_BEGIN, FILE_CURRENT and FILE_END.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A second handle keeps its own position.
    HANDLE reader = CreateFileW(u"rw.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Starts at 0 although the first handle stands at 8.
    EXPECT_EQ(ReadAll(reader), "hello world");
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(reader);

    // A non-zero start value, so that the 0 checked below must have been written by GetFileSize.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(file, &high), 11u);
    EXPECT_EQ(high, 0u);
    // SetEndOfFile cuts at the current position, so moving to 5 first turns "hello world" into
    // "hello".
    EXPECT_EQ(SetFilePointer(file, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_TRUE(SetEndOfFile(file));
    LARGE_INTEGER size;
    EXPECT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 5);
    EXPECT_TRUE(FlushFileBuffers(file));

    // Serves as a non-null OVERLAPPED argument, aligned for the cast, and as the read buffer. The
    // handle was opened without FILE_FLAG_OVERLAPPED, and the call is expected to refuse the
    // argument.
    alignas(8) char fake[64] = {};
    EXPECT_FALSE(ReadFile(file, fake, 1, &done, reinterpret_cast<LPOVERLAPPED>(fake)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(Content("rw.bin"), "hello");

    // Stale and wrong handles are refused.
    EXPECT_FALSE(ReadFile(file, fake, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Closing twice fails the second time. No file is opened between the first close and these
    // checks, since a new handle could be given the same value and make the stale one valid again.
    EXPECT_FALSE(CloseHandle(file));

    // A write-only handle must refuse reading, the counterpart of the read-only handle above.
    file = CreateFileW(u"rw.bin", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_FALSE(ReadFile(file, fake, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(file);
}

TEST_F(PlatformFile, PositionsBeyondFourGigabytes)
{
    HANDLE file = CreateFileW(u"sparse.bin", kRW, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The high and low parts form one 64-bit distance: 1 and 0x10 give 0x100000010. The low half
    // of the new position is returned and the high half is written back through the pointer.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(file, 0x10, &high, FILE_BEGIN), 0x10u);
    EXPECT_EQ(high, 1);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(file, "x", 1, &done, nullptr));  // the file is sparse up to here
    DWORD sizeHigh = 0;
    // One byte written at 0x100000010 makes the size 0x100000011, so the low part is 0x11 and the
    // high part 1.
    EXPECT_EQ(GetFileSize(file, &sizeHigh), 0x11u);
    EXPECT_EQ(sizeHigh, 1u);
    LARGE_INTEGER size;
    EXPECT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 0x100000011LL);

    // Low part 0xFFFFFFFF is a valid position: success is told by ERROR_SUCCESS.
    high = 0;
    // The return value alone equals the failure code here, so the last error has to be reset by
    // the call; the marker shows that it is.
    SetLastError(0xDEAD);
    // With a high part given, the low part counts as unsigned: high 0 and low -1 mean 4294967295,
    // not one byte before the start.
    EXPECT_EQ(SetFilePointer(file, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(high, 0);
    LARGE_INTEGER move, position;
    // Moving by 0 from FILE_CURRENT asks for the position without changing it.
    move.QuadPart = 0;
    EXPECT_TRUE(SetFilePointerEx(file, move, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 0xFFFFFFFFLL);

    // High -1 and low 0 make -0x100000000, which from the beginning of the file lies before its
    // start.
    high = -1;  // a negative 64-bit distance
    EXPECT_EQ(SetFilePointer(file, 0, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // One byte before the end, 0x100000011 - 1, is where the "x" was written.
    move.QuadPart = -1;
    EXPECT_TRUE(SetFilePointerEx(file, move, &position, FILE_END));
    EXPECT_EQ(position.QuadPart, 0x100000010LL);
    char byte = 0;
    EXPECT_TRUE(ReadFile(file, &byte, 1, &done, nullptr));
    EXPECT_EQ(byte, 'x');

    // Cutting at position 0 empties the file, so nothing more than 4 GB long is left in the folder
    // once the handle is closed.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
}

TEST_F(PlatformFile, DeleteOnCloseWaitsForTheLastHandle)
{
    HANDLE first = CreateFileW(u"temp.dat", kRW, kShareAll, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // Other opens must share deletion with it.
    EXPECT_EQ(CreateFileW(u"temp.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    HANDLE second = CreateFileW(u"temp.dat", GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    // Closing the handle that carries the flag only marks the file for deletion, because the
    // second handle is still open.
    CloseHandle(first);
    EXPECT_EQ(Content("temp.dat"), "");  // still there while a handle is open
    // This open shares everything, so the refusal comes from the pending deletion and not from a
    // share conflict.
    EXPECT_EQ(CreateFileW(u"temp.dat", GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);  // delete pending
    // The last handle goes, and the file with it, even though this one was opened without the
    // delete flag.
    CloseHandle(second);
    EXPECT_EQ(Content("temp.dat"), "<none>");
    EXPECT_EQ(GetFileAttributesW(u"temp.dat"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PlatformFile, FoldersAttributesAndDeletion)
{
    EXPECT_TRUE(CreateDirectoryW(u"Saves", nullptr));
    // Neither the different case nor the trailing backslash makes this a new folder.
    EXPECT_FALSE(CreateDirectoryW(u"SAVES\\", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // Just the last component is created; a missing parent is an error.
    EXPECT_FALSE(CreateDirectoryW(u"nothing\\saves", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The parent is found as "Saves" without regard to case, and the new name is stored in UTF-8,
    // as the next check shows.
    EXPECT_TRUE(CreateDirectoryA("saves\\\x83\x6E\x83\x43", nullptr));  // "ハイ"
    EXPECT_TRUE(std::filesystem::is_directory(root_ + "/Saves/\xE3\x83\x8F\xE3\x82\xA4"));
    Write("Saves/file.txt", "data");
    Write("locked.txt", "data");
    // Without write permission bits the file is to be reported as FILE_ATTRIBUTE_READONLY.
    chmod((root_ + "/locked.txt").c_str(), 0444);

    struct Case {
        const char16_t* path;
        DWORD attributes;
        DWORD error;
    };
    // As with opening, a missing last component and a missing parent give different errors. An
    // error of 0 marks a successful lookup, for which the last error is not checked.
    const Case cases[] = {
        {u"saves", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u"saves\\FILE.TXT", FILE_ATTRIBUTE_ARCHIVE, 0},
        {u"locked.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 0},
        {u"Z:\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u"saves\\missing.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {u"missing\\file.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.path));
        EXPECT_EQ(GetFileAttributesW(c.path), c.attributes);
        if (c.error != 0) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_EQ(GetFileAttributesA("SAVES\\\x83\x6E\x83\x43"), FILE_ATTRIBUTE_DIRECTORY);

    EXPECT_FALSE(DeleteFileW(u"saves"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileW(u"saves\\missing.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The folder still holds file.txt and a subfolder, so both have to go before the removal
    // further down can succeed.
    EXPECT_FALSE(RemoveDirectoryW(u"saves"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // RemoveDirectoryW refuses a file, just as DeleteFileW refuses a folder above.
    EXPECT_FALSE(RemoveDirectoryW(u"saves\\file.txt"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_TRUE(DeleteFileA("saves\\FILE.txt"));
    // The same subfolder that was created through code page 932 bytes, now named in UTF-16.
    EXPECT_TRUE(RemoveDirectoryW(u"saves\\\u30CF\u30A4"));
    EXPECT_TRUE(RemoveDirectoryW(u"SAVES"));
    EXPECT_FALSE(std::filesystem::exists(root_ + "/Saves"));
}

// Names that differ in one unit are different files, with their own contents, and listings
// return each name as it was created: wide names with lone high and low surrogates, narrow names
// with each byte that code page 932 maps to no character of its table.
TEST_F(PlatformFile, NamesThatDifferInOneUnitAreDifferentFiles)
{
    // Lone surrogates have no valid UTF-8 form. U+FFFD is in the list because a conversion that
    // replaced them with it would merge these names; \xDC00\xD800 has the halves in the wrong
    // order, so it is no pair either.
    const std::u16string wide[] = {u"n\xD800" u".txt", u"n\xDC00" u".txt", u"n\xDBFF" u".txt",
                                   u"n\xFFFD" u".txt", u"n\xDC00\xD800" u".txt", u"n.txt"};
    const std::string narrow[] = {"m\x80.txt", "m\xA0.txt", "m\xFD.txt", "m\xFE.txt", "m\xFF.txt", "m.txt"};
    // Writes a content that differs for each name, such as "w0" or "a3", so that a mix-up can be
    // seen when reading back. A failed ASSERT_NE leaves only this lambda, and the test goes on
    // with the next name.
    auto create = [](HANDLE file, const std::string& content) {
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
        EXPECT_TRUE(CloseHandle(file));
    };
    // CREATE_NEW makes a collision visible at once: if two names led to the same file, the second
    // create would fail.
    for (size_t i = 0; i < std::size(wide); ++i)
        create(CreateFileW(wide[i].c_str(), kRW, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr), "w" + std::to_string(i));
    for (size_t i = 0; i < std::size(narrow); ++i)
        create(CreateFileA(narrow[i].c_str(), kRW, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr), "a" + std::to_string(i));
    // Runs after all the files exist, so a name that resolves to another one's file shows up as a
    // wrong index.
    for (size_t i = 0; i < std::size(wide); ++i) {
        HANDLE file = CreateFileW(wide[i].c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << i;
        EXPECT_EQ(ReadAll(file), "w" + std::to_string(i));
        CloseHandle(file);
    }
    for (size_t i = 0; i < std::size(narrow); ++i) {
        HANDLE file = CreateFileA(narrow[i].c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << i;
        EXPECT_EQ(ReadAll(file), "a" + std::to_string(i));
        CloseHandle(file);
    }

    std::vector<std::u16string> foundWide;
    WIN32_FIND_DATAW w;
    // The first letters n and m keep the two groups apart, so each listing sees only its own
    // names. The * also matches nothing at all, which brings in n.txt.
    HANDLE find = FindFirstFileW(u"n*.txt", &w);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // FindFirstFileW already delivers the first entry, so it has to be stored before asking for
    // the next.
    do foundWide.emplace_back(w.cFileName);
    while (FindNextFileW(find, &w));
    FindClose(find);
    std::vector<std::string> foundNarrow;
    WIN32_FIND_DATAA a;
    find = FindFirstFileA("m*.txt", &a);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do foundNarrow.emplace_back(a.cFileName);
    while (FindNextFileA(find, &a));
    FindClose(find);
    // The order of a listing is not relied on. Comparing sorted lists still catches a name that is
    // missing, altered or listed twice.
    std::sort(foundWide.begin(), foundWide.end());
    std::sort(foundNarrow.begin(), foundNarrow.end());
    std::vector<std::u16string> expectedWide(std::begin(wide), std::end(wide));
    std::vector<std::string> expectedNarrow(std::begin(narrow), std::end(narrow));
    std::sort(expectedWide.begin(), expectedWide.end());
    std::sort(expectedNarrow.begin(), expectedNarrow.end());
    EXPECT_EQ(foundWide, expectedWide);
    EXPECT_EQ(foundNarrow, expectedNarrow);
}

TEST_F(PlatformFile, FopenSWithCodePage932Names)
{
    std::filesystem::create_directory(root_ + "/save");
    const char* name = "SAVE\\\x83\x6E\x83\x43\x83\x58\x83\x52\x83\x41.dat";  // ハイスコア.dat
    FILE* stream = nullptr;
    ASSERT_EQ(fopen_s(&stream, name, "wt"), 0);
    ASSERT_NE(stream, nullptr);
    std::fputs("1000\n", stream);
    std::fclose(stream);
    // The line ends in a plain "\n", so text mode must not write a carriage return.
    EXPECT_EQ(Content("save/\xE3\x83\x8F\xE3\x82\xA4\xE3\x82\xB9\xE3\x82\xB3\xE3\x82\xA2.dat"), "1000\n");

    // The same file by another spelling: forward slash, lower-case folder and upper-case
    // extension.
    ASSERT_EQ(fopen_s(&stream, "save/\x83\x6E\x83\x43\x83\x58\x83\x52\x83\x41.DAT", "rb"), 0);
    char line[16] = {};
    EXPECT_NE(std::fgets(line, sizeof line, stream), nullptr);
    EXPECT_STREQ(line, "1000\n");
    std::fclose(stream);

    // Append mode keeps the first line. The content read back also shows that the ccs part of the
    // mode is accepted and puts no byte order mark into the file.
    ASSERT_EQ(_wfopen_s(&stream, u"save\\\u30CF\u30A4\u30B9\u30B3\u30A2.dat", u"a, ccs=UTF-8"), 0);
    std::fputs("2000\n", stream);
    std::fclose(stream);
    EXPECT_EQ(Content("save/\xE3\x83\x8F\xE3\x82\xA4\xE3\x82\xB9\xE3\x82\xB3\xE3\x82\xA2.dat"), "1000\n2000\n");

    struct Case {
        const char* path;
        const char* mode;
        errno_t error;
    };
    // A folder gives EACCES for reading as well as for writing, whereas a plain POSIX open for
    // reading can succeed on a folder. An unknown mode, a null path and a null mode give EINVAL.
    const Case failures[] = {
        {"save\\missing.dat", "r", ENOENT},
        {"missing\\new.dat", "w", ENOENT},
        {"save", "r", EACCES},
        {"save", "w", EACCES},
        {"save\\x.dat", "q", EINVAL},
        {nullptr, "r", EINVAL},
        {"save\\x.dat", nullptr, EINVAL},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(testing::Message() << (c.path ? c.path : "null") << " " << (c.mode ? c.mode : "null"));
        // A non-null pointer that is never used as a stream; finding null afterwards proves that a
        // failed call clears the result.
        stream = reinterpret_cast<FILE*>(&stream);
        EXPECT_EQ(fopen_s(&stream, c.path, c.mode), c.error);
        EXPECT_EQ(stream, nullptr);
    }
    // Path and mode are valid here, so the null result pointer has to be noticed before the file
    // is created; the last check of the test would otherwise find x.dat.
    EXPECT_EQ(fopen_s(nullptr, "save\\x.dat", "w"), EINVAL);
    EXPECT_EQ(_wfopen_s(&stream, nullptr, u"r"), EINVAL);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/save/x.dat"));
}

} // namespace
