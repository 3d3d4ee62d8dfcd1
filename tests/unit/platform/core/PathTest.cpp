#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PlatformKernel32.h"
#include "PlatformTest.h"
#include "core/PlatformPath.h"
#include "core/PlatformText.h"
#include "TempFolderTest.h"

using namespace platform;

namespace {

constexpr long long kPathNanoseconds = 1000000000;

long long PathClockNow()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * kPathNanoseconds + now.tv_nsec;
}

long long PathTimeOf(const timespec& time)
{
    return time.tv_sec * kPathNanoseconds + time.tv_nsec;
}

// A fresh folder holding a small tree, made the current directory for the test. Every case starts
// without kept folder listings and on the real clock.
class PlatformPath : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        PlatformTest::ForgetFolderListings();
        for (const char* folder : {"img", "Data", "sub", "sub/deep", "dup"})
            std::filesystem::create_directory(root_ + "/" + folder);
        for (const char* file : {"img/Player.png", "Data/Scores.csv", "sub/deep/x.txt", "dup/abc", "dup/ABC",
                                 "bad\xFF.txt"})
            Write(file, file);
    }

    void TearDown() override
    {
        PlatformTest::SetFolderListingClock(0);
        PlatformTest::ForgetFolderListings();
        TempFolderTest::TearDown();
    }

    // Folder listings read from now on are read as if their folders had last changed a minute
    // before: they are trusted, whatever the real clock says of the folders just made.
    static void TrustListings() { PlatformTest::SetFolderListingClock(PathClockNow() + 60 * kPathNanoseconds); }

    // The newest of a folder's modification and change times (ns).
    long long NewestTime(const std::string& folder) const
    {
        struct stat status;
        EXPECT_EQ(stat((root_ + "/" + folder).c_str(), &status), 0);
        return std::max(PathTimeOf(status.st_mtim), PathTimeOf(status.st_ctim));
    }

    // Sets a folder's modification time well into the past (with a fraction of a second, or a whole
    // second): a change of its entries from now on changes that time, even within one tick of the
    // clock.
    void AgeFolder(const std::string& folder, bool wholeSecond = false) const
    {
        timespec times[2];
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = PathClockNow() / kPathNanoseconds - 1000;
        times[1].tv_nsec = wholeSecond ? 0 : 500000000;
        ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/" + folder).c_str(), times, 0), 0);
    }

    // ResolvePath's answer: the path below the folder (or absolute), or "!" and the error.
    std::string Resolve(const std::u16string& path, PathPurpose purpose = PathPurpose::Existing) const
    {
        std::string linuxPath;
        SetLastError(0xDEAD);
        if (!ResolvePath(path, purpose, linuxPath)) return "!" + std::to_string(GetLastError());
        return linuxPath.rfind(root_ + "/", 0) == 0 ? linuxPath.substr(root_.size() + 1) : linuxPath;
    }

    // CreateFileW's answer for an open of an existing file to read: "open", or "!" and the error.
    static std::string Open(const std::u16string& path)
    {
        SetLastError(0xDEAD);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return "!" + std::to_string(GetLastError());
        CloseHandle(file);
        return "open";
    }

    // Runs a change in a child process, as another program would make it (system calls only).
    static void InAnotherProcess(const std::function<bool()>& change)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(change() ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the change failed";
    }

    // Fills in {R} (the folder as "Z:\\..."), {P} (the same without the drive).
    std::u16string Expand(std::u16string text) const
    {
        const std::u16string windows = ToWindowsPath(root_);
        for (size_t at; (at = text.find(u"{R}")) != std::u16string::npos;) text.replace(at, 3, windows);
        for (size_t at; (at = text.find(u"{P}")) != std::u16string::npos;) text.replace(at, 3, windows.substr(2));
        return text;
    }

};

TEST_F(PlatformPath, ResolvesWindowsFormsAgainstTheTree)
{
    struct Case {
        const char16_t* path;
        PathPurpose purpose;
        const char* expected;  // below the folder, or absolute when it starts with '/'
        DWORD error;
    };
    const auto E = PathPurpose::Existing;
    const auto C = PathPurpose::Create;
    const Case cases[] = {
        {u"{R}\\img\\Player.png", E, "img/Player.png", 0},
        {u"z:{P}/IMG/player.PNG", E, "img/Player.png", 0},
        {u"{R}\\\\img//\\Player.png", E, "img/Player.png", 0},
        {u"\\\\?\\{R}\\img\\Player.png", E, "img/Player.png", 0},
        {u"img\\Player.png", E, "img/Player.png", 0},
        {u"Z:img/Player.png", E, "img/Player.png", 0},
        {u"{P}\\img\\Player.png", E, "img/Player.png", 0},  // root of the current drive
        {u"sub\\deep\\..\\..\\img\\.\\Player.png", E, "img/Player.png", 0},
        {u"img\\Player.png. .", E, "img/Player.png", 0},    // trailing dots and spaces
        {u"img.\\Player.png", E, "img/Player.png", 0},      // a folder's trailing dot
        {u"Z:\\..\\..{P}\\img\\Player.png", E, "img/Player.png", 0},
        {u"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..", E, "/", 0},
        {u"Sub\\DEEP\\X.txt", E, "sub/deep/x.txt", 0},
        {u"data\\", E, "Data", 0},
        {u"dup\\Abc", E, "dup/ABC", 0},                      // several matches: bytes sort first
        {u"BAD\uFFFD.TXT", E, "bad\xFF.txt", 0},             // not UTF-8 on disk
        {u"img\\nothing.png", C, "img/nothing.png", 0},
        {u"IMG\\PLAYER.PNG", C, "img/Player.png", 0},        // creating opens the existing file
        {u"IMG\\New.png", C, "img/New.png", 0},
        {u"img\\nothing.png", E, nullptr, ERROR_FILE_NOT_FOUND},
        {u"nothing\\Player.png", E, nullptr, ERROR_PATH_NOT_FOUND},
        {u"nothing\\New.png", C, nullptr, ERROR_PATH_NOT_FOUND},
        {u"img\\Player.png\\x", E, nullptr, ERROR_PATH_NOT_FOUND},
        {u"C:\\Windows", E, nullptr, ERROR_PATH_NOT_FOUND},
        {u"d:img\\Player.png", E, nullptr, ERROR_PATH_NOT_FOUND},
        {u"\\\\server\\share\\x", E, nullptr, ERROR_PATH_NOT_FOUND},
        {u"", E, nullptr, ERROR_PATH_NOT_FOUND},
        {u"img\\a*b.png", C, nullptr, ERROR_INVALID_NAME},
        {u"img\\a:b.png", C, nullptr, ERROR_INVALID_NAME},
    };
    // Once reading the folders, once more from the listings kept the first time: no folder is read
    // again, and every answer is the same.
    TrustListings();
    for (const char* pass : {"folders read", "listings kept"}) {
        SCOPED_TRACE(pass);
        const long reads = PlatformTest::FolderReads();
        for (const Case& c : cases) {
            const std::u16string path = Expand(c.path);
            SCOPED_TRACE(Utf16ToUtf8(path));
            std::string linuxPath;
            SetLastError(0xDEAD);
            const bool ok = ResolvePath(path, c.purpose, linuxPath);
            if (c.expected == nullptr) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(GetLastError(), c.error);
            } else {
                EXPECT_TRUE(ok);
                EXPECT_EQ(linuxPath, c.expected[0] == '/' ? std::string(c.expected) : root_ + "/" + c.expected);
            }
        }
        if (pass == std::string("listings kept")) {
            EXPECT_EQ(PlatformTest::FolderReads(), reads);
        } else {
            EXPECT_GT(PlatformTest::FolderReads(), reads);
        }
    }
}

// An open by the path as written takes a plain absolute path as it stands and every other form
// apart: both give what the components joined give, and refuse the same paths with the same error.
TEST_F(PlatformPath, WrittenPathsMatchTheirComponents)
{
    const char16_t* const paths[] = {
        u"Z:\\a\\b.txt",  u"z:/a/b",           u"\\a\\b",          u"/a//b///c/",      u"Z:\\",
        u"\\",             u"/",                u"Z:/a/./b",          u"/a/../b",         u"/a/b.",
        u"/a./b",          u"/a /b",            u"/a/b ",             u"/a/.hidden",      u"/a/b.c.d",
        u"\\\\?\\Z:\\x",   u"\\\\srv\\share",   u"/a/b:c",            u"/a/b*",           u"/a/\x01b",
        u"Y:\\a",           u"Z:a\\b",           u"a\\b",              u"/a/\u30BB",       u"/a/~b-c_d(1)+e",
        u"Z:",             u"/..",              u"/a/...",            u"/a/b..",          u"{R}\\img\\Player.png",
    };
    std::vector<std::u16string> all;
    for (const char16_t* written : paths) all.push_back(Expand(written));
    std::u16string deep = u"Z:";
    for (int i = 0; i < 20000; ++i) deep += i % 7 == 0 ? u"\\\\x" : u"/ab";
    all.push_back(deep);
    all.push_back(deep + u"\x7F");
    for (const std::u16string& path : all) {
        SCOPED_TRACE(Utf16ToUtf8(path.substr(0, 80)));
        std::vector<std::string> components;
        SetLastError(0xDEAD);
        const bool split = NormalizePath(path, components);
        const DWORD splitError = GetLastError();
        std::string joined;
        for (const std::string& c : components) joined += "/" + c;
        if (joined.empty()) joined = "/";

        std::string linuxPath;
        SetLastError(0xDEAD);
        ASSERT_EQ(WrittenPath(path, linuxPath), split);
        if (split) EXPECT_EQ(linuxPath, joined);
        else EXPECT_EQ(GetLastError(), splitError);
    }
}

TEST_F(PlatformPath, LinuxPathsShowAsDriveZ)
{
    EXPECT_EQ(ToWindowsPath("/"), u"Z:\\");
    EXPECT_EQ(ToWindowsPath("/home/user/"), u"Z:\\home\\user");
    EXPECT_EQ(ToWindowsPath("/a/\xE3\x83\x8F\xFF"), u"Z:\\a\\\u30CF\uFFFD");
}

TEST_F(PlatformPath, CurrentDirectoryLengthRules)
{
    const std::u16string expected = ToWindowsPath(root_);
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    EXPECT_EQ(needed, expected.size() + 1);

    std::u16string buffer(expected.size(), u'#');
    EXPECT_EQ(GetCurrentDirectoryW(DWORD(buffer.size()), buffer.data()), needed);
    EXPECT_EQ(buffer, std::u16string(expected.size(), u'#'));  // nothing written

    buffer.assign(expected.size() + 1, u'#');
    EXPECT_EQ(GetCurrentDirectoryW(DWORD(buffer.size()), buffer.data()), expected.size());
    EXPECT_EQ(buffer.c_str(), expected);

    char narrow[MAX_PATH];
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, narrow), expected.size());
    EXPECT_EQ(Cp932ToUtf16(narrow), expected);

    // Names beyond ASCII, and a folder longer than a short work area, read the same way.
    std::string deep = root_ + "/" + std::string(200, 'a');
    for (int level = 0; level < 6; ++level) deep += "/" + std::string(200, 'b');
    for (const std::string& folder : {root_ + "/\xE6\x97\xA5\xE6\x9C\xAC", deep}) {
        ASSERT_TRUE(std::filesystem::create_directories(folder));
        ASSERT_EQ(chdir(folder.c_str()), 0);
        const std::u16string windows = ToWindowsPath(folder);
        std::u16string read(windows.size() + 1, u'#');
        EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), windows.size() + 1);
        EXPECT_EQ(GetCurrentDirectoryW(DWORD(read.size()), read.data()), windows.size());
        EXPECT_EQ(read.c_str(), windows);
    }

    ASSERT_TRUE(SetCurrentDirectoryW(u"Z:\\"));
    char16_t root[8];
    EXPECT_EQ(GetCurrentDirectoryW(8, root), 3u);
    EXPECT_EQ(std::u16string(root), u"Z:\\");
}

TEST_F(PlatformPath, SetCurrentDirectoryFindsFoldersWithoutCase)
{
    ASSERT_TRUE(SetCurrentDirectoryW(u"SUB\\Deep"));
    EXPECT_EQ(std::filesystem::current_path().string(), root_ + "/sub/deep");
    ASSERT_TRUE(SetCurrentDirectoryA("..\\..\\DATA"));
    EXPECT_EQ(std::filesystem::current_path().string(), root_ + "/Data");

    EXPECT_FALSE(SetCurrentDirectoryW(u"Scores.csv"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(SetCurrentDirectoryW(u"nothing"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SetCurrentDirectoryW(nullptr));
    EXPECT_EQ(std::filesystem::current_path().string(), root_ + "/Data");
}

TEST_F(PlatformPath, TempPathFollowsTmpdir)
{
    const char* old = getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", root_.c_str(), 1);
    char16_t buffer[MAX_PATH];
    const std::u16string expected = ToWindowsPath(root_) + u"\\";
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
    EXPECT_EQ(GetTempPathW(3, buffer), expected.size() + 1);

    unsetenv("TMPDIR");
    EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 7u);
    EXPECT_EQ(std::u16string(buffer), u"Z:\\tmp\\");
    if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST_F(PlatformPath, TempFileNamesAreUniqueAndCreated)
{
    char16_t first[MAX_PATH], second[MAX_PATH];
    const UINT a = GetTempFileNameW(u"img", u"save", 0, first);
    const UINT b = GetTempFileNameW(u"img\\", u"save", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    for (const char16_t* name : {first, second}) {
        const std::u16string text(name);
        SCOPED_TRACE(Utf16ToUtf8(text));
        EXPECT_EQ(text.rfind(u"img\\sav", 0), 0u);            // the prefix keeps 3 units
        EXPECT_EQ(text.substr(text.size() - 4), u".TMP");
        EXPECT_EQ(text.find_first_of(u"abcdef", 7), std::u16string::npos);  // upper-case hex
        std::error_code error;
        EXPECT_EQ(std::filesystem::file_size(root_ + "/img/" + Utf16ToUtf8(text.substr(4)), error), 0u);
    }

    // A given number only builds the name, even for a folder that does not exist.
    char16_t built[MAX_PATH];
    EXPECT_EQ(GetTempFileNameW(u"Z:\\nothing", u"ab", 0x1A2B, built), 0x1A2Bu);
    EXPECT_EQ(std::u16string(built), u"Z:\\nothing\\ab1A2B.TMP");
    EXPECT_EQ(GetTempFileNameW(u"nothing", u"ab", 0, built), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetTempFileNameW(nullptr, u"ab", 0, built), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(PlatformPath, ModuleFileNameTruncates)
{
    char16_t path[1024];
    const DWORD length = GetModuleFileNameW(nullptr, path, 1024);
    ASSERT_GT(length, 3u);
    ASSERT_LT(length, 1024u);
    const std::u16string full(path);
    EXPECT_EQ(full.size(), length);
    EXPECT_EQ(full.rfind(u"Z:\\", 0), 0u);
    EXPECT_EQ(GetFileAttributesW(path) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), path, 1024), length);

    char16_t small[6];
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 6), 6u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), full.substr(0, 5));

    // Exactly the length: no room for the terminator.
    std::u16string exact(length, u'#');
    EXPECT_EQ(GetModuleFileNameW(nullptr, exact.data(), length), length);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(exact.c_str(), full.substr(0, length - 1));

    int other;
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&other), path, 1024), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// A name missing from a folder whose listing is kept is answered by one stat of the folder; a
// file made, renamed (also in case only) or deleted by another process shows at the next lookup,
// through the path lookup and through CreateFileW.
TEST_F(PlatformPath, ChangesOfAnotherProcessShowAtTheNextLookup)
{
    struct Step {
        const char* change;
        std::function<bool()> make;  // in the other process
        const char16_t* path;
        const char* resolved;  // below the folder, or "!" and the error
        const char* opened;    // what CreateFileW answers; null: the path names no file to open
    };
    const std::string img = root_ + "/img/", data = root_ + "/Data/", dup = root_ + "/dup/";
    const std::string missing = "!" + std::to_string(ERROR_FILE_NOT_FOUND);
    const auto made = [](const std::string& path) { return close(open(path.c_str(), O_CREAT | O_WRONLY, 0644)) == 0; };
    const Step steps[] = {
        {"made", [&] { return made(img + "new.png"); }, u"img\\NEW.PNG", "img/new.png", "open"},
        {"renamed in case", [&] { return rename((img + "new.png").c_str(), (img + "NEW.png").c_str()) == 0; },
         u"img\\new.PNG", "img/NEW.png", "open"},
        {"renamed", [&] { return rename((img + "NEW.png").c_str(), (img + "Other.png").c_str()) == 0; },
         u"img\\NEW.PNG", missing.c_str(), missing.c_str()},
        {"deleted", [&] { return unlink((data + "Scores.csv").c_str()) == 0; }, u"data\\SCORES.CSV", missing.c_str(),
         missing.c_str()},
        {"made in another case", [&] { return made(dup + "Abc"); }, u"dup\\aBC", "dup/ABC", "open"},
        {"the first in byte order deleted", [&] { return unlink((dup + "ABC").c_str()) == 0; }, u"dup\\aBC",
         "dup/Abc", "open"},
        {"a folder for the files",
         [&] {
             return unlink((dup + "abc").c_str()) == 0 && unlink((dup + "Abc").c_str()) == 0 &&
                    mkdir((dup + "ABC").c_str(), 0755) == 0 && made(dup + "ABC/x");
         },
         u"dup\\abc\\X", "dup/ABC/x", "open"},
    };
    TrustListings();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        const std::u16string path = step.path;
        // The folders' listings are read with their times set well back, so that the change
        // changes those times whenever it is made.
        for (const char* folder : {"img", "Data", "dup"}) AgeFolder(folder);
        Resolve(path);
        Open(path);
        InAnotherProcess(step.make);
        EXPECT_EQ(Resolve(path), step.resolved);
        EXPECT_EQ(Open(path), step.opened);
        // Asked again: the listing read after the change answers, and no folder is read.
        const long reads = PlatformTest::FolderReads();
        EXPECT_EQ(Resolve(path), step.resolved);
        EXPECT_EQ(Open(path), step.opened);
        EXPECT_EQ(PlatformTest::FolderReads(), reads);
    }
}

// The race: a name made in the same instant as a listing is read may leave its folder's times as
// they were. A listing whose folder changed too shortly before the clock reading taken before it
// was read (within the coarse clock's tick, or two seconds where the times are whole seconds) is
// read again at each lookup, although the folder's stat shows no change, so that such a name is
// found at once; a listing read clearly later answers without reading.
TEST_F(PlatformPath, AListingReadInTheSameInstantAsItsFolderChangedIsReadAgain)
{
    timespec tick;
    ASSERT_EQ(clock_getres(CLOCK_REALTIME_COARSE, &tick), 0);
    struct Case {
        const char* when;
        bool wholeSecond;       // the folder's modification time has no fraction of a second
        long long readAfterNs;  // the clock reading before the folder is read, after its newest time
        bool trusted;
    };
    const long long ms = kPathNanoseconds / 1000;
    const Case cases[] = {
        {"in the same instant", false, 0, false},
        {"within the coarse clock's tick", false, tick.tv_sec * kPathNanoseconds + tick.tv_nsec, false},
        {"a second later", false, 1000 * ms, true},
        {"a second later, whole seconds", true, 1000 * ms, false},
        {"three seconds later, whole seconds", true, 3000 * ms, true},
    };
    const std::string missing = "!" + std::to_string(ERROR_FILE_NOT_FOUND);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        AgeFolder("img", c.wholeSecond);
        PlatformTest::SetFolderListingClock(NewestTime("img") + c.readAfterNs);
        EXPECT_EQ(Resolve(u"img\\New.png"), missing);
        for (int again = 0; again < 2; ++again) {
            const long reads = PlatformTest::FolderReads();
            EXPECT_EQ(Resolve(u"img\\New.png"), missing);
            EXPECT_EQ(Open(u"img\\New.png"), missing);
            EXPECT_EQ(PlatformTest::FolderReads(), reads + (c.trusted ? 0 : 2));
        }
    }

    // On the real clock: a name made right after the lookup that read the folder is found at once.
    PlatformTest::SetFolderListingClock(0);
    Write("img/Later.png", "x");
    EXPECT_EQ(Resolve(u"img\\Sooner.png"), missing);
    Write("img/Sooner.png", "x");
    EXPECT_EQ(Resolve(u"IMG\\SOONER.PNG"), "img/Sooner.png");
    EXPECT_EQ(Open(u"img\\SOONER.png"), "open");
}

// Whether a link leads to a folder is asked at each lookup: its target can change without its
// folder changing. Among names in other cases, the first in byte order that is a folder is taken.
TEST_F(PlatformPath, LinksAreAskedWhetherTheyLeadToAFolderAtEachLookup)
{
    std::filesystem::create_directory(root_ + "/target");
    std::filesystem::create_directory(root_ + "/links");
    Write("target/x.txt", "x");
    std::filesystem::create_directory_symlink("../target", root_ + "/links/SUB");  // sorts first
    Write("links/Sub", "a file");
    std::filesystem::create_directory(root_ + "/links/sub");
    Write("links/sub/x.txt", "x");
    AgeFolder("links");
    TrustListings();
    EXPECT_EQ(Resolve(u"links\\sUB\\X.TXT"), "links/SUB/x.txt");
    EXPECT_EQ(Resolve(u"links\\sub\\X.TXT"), "links/sub/x.txt");
    // The link's target becomes a file, its folder "links" unchanged: the folder "sub" is found in
    // its place, from the listings already kept.
    const long reads = PlatformTest::FolderReads();
    std::filesystem::rename(root_ + "/target", root_ + "/target.old");
    Write("target", "a file now");
    EXPECT_EQ(Resolve(u"links\\sUB\\X.TXT"), "links/sub/x.txt");
    EXPECT_EQ(PlatformTest::FolderReads(), reads);
    std::filesystem::remove(root_ + "/target");
    std::filesystem::rename(root_ + "/target.old", root_ + "/target");
    EXPECT_EQ(Resolve(u"links\\sUB\\X.TXT"), "links/SUB/x.txt");
}

// A folder that may be searched but not read, read but not searched, or neither answers as it
// does without listings. The cases run on a thread to which file permissions apply also where the
// tests run as root: capabilities belong to each thread, and that one drops those that pass over
// file permissions.
TEST_F(PlatformPath, UnreadableFoldersAnswerAsWithoutListings)
{
    for (const char* folder : {"locked", "hidden", "zero"}) std::filesystem::create_directory(root_ + "/" + folder);
    for (const char* file : {"locked/Inside.txt", "hidden/x.txt", "hidden/X.TXT", "zero/a"}) Write(file, file);
    ASSERT_EQ(chmod((root_ + "/locked").c_str(), 0311), 0);  // searched, not read
    ASSERT_EQ(chmod((root_ + "/hidden").c_str(), 0644), 0);  // read, not searched
    ASSERT_EQ(chmod((root_ + "/zero").c_str(), 0), 0);
    TrustListings();
    const std::string denied = "!" + std::to_string(ERROR_ACCESS_DENIED);
    const std::string missing = "!" + std::to_string(ERROR_FILE_NOT_FOUND);
    struct Case {
        const char16_t* path;
        PathPurpose purpose;
        std::string resolved;
        std::string opened;  // empty: not opened
    };
    const Case cases[] = {
        {u"locked\\Inside.txt", PathPurpose::Existing, "locked/Inside.txt", "open"},
        {u"locked\\INSIDE.TXT", PathPurpose::Existing, denied, denied},
        {u"locked\\new.txt", PathPurpose::Create, denied, ""},
        {u"hidden\\x.txt", PathPurpose::Existing, "hidden/X.TXT", denied},
        {u"hidden\\nothing.txt", PathPurpose::Existing, missing, denied},
        {u"hidden\\nothing.txt", PathPurpose::Create, "hidden/nothing.txt", ""},
        {u"zero\\a", PathPurpose::Existing, denied, denied},
        {u"zero\\A\\b", PathPurpose::Existing, denied, denied},
    };
    std::thread restricted([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
        // Twice: the second time with the listings kept of the folders that could be read.
        for (int pass = 0; pass < 2; ++pass) {
            for (const Case& c : cases) {
                SCOPED_TRACE(Utf16ToUtf8(c.path) + (pass == 0 ? " (first)" : " (again)"));
                EXPECT_EQ(Resolve(c.path, c.purpose), c.resolved);
                if (!c.opened.empty()) {
                    EXPECT_EQ(Open(c.path), c.opened);
                }
            }
        }
    });
    restricted.join();
    for (const char* folder : {"locked", "hidden", "zero"}) chmod((root_ + "/" + folder).c_str(), 0755);
}

// Names a hostile caller may pass, and names on disk that are not UTF-8, answer the same from a
// kept listing as from reading the folder.
TEST_F(PlatformPath, HostileNamesAnswerTheSameFromKeptListings)
{
    Write("dup/abd", "one unit off");
    Write("dup/\xED\xA0\x80x", "a lone surrogate");
    Write("dup/\xF0\x9D\x90\x80", "outside the basic plane");
    Write("dup/" + std::string(255, 'n'), "the longest name");
    Write("dup/\xC3\x84rger", "a letter beyond ASCII");
    Write("dup/\xEF\xBD\x81", "a full-width letter");
    const std::string missing = "!" + std::to_string(ERROR_FILE_NOT_FOUND);
    const std::string tooLong = "!" + std::to_string(ERROR_FILENAME_EXCED_RANGE);
    std::u16string deep;
    for (int i = 0; i < 3000; ++i) deep += u"dup\\";
    struct Case {
        std::u16string path;
        std::string resolved;
        std::string opened = "";  // what CreateFileW answers where the lookup does not say it
    };
    const Case cases[] = {
        {u"DUP\\ABD", "dup/abd"},
        {u"dup\\abe", missing},
        {u"dup\\ab", missing},
        {u"dup\\abcd", missing},
        {u"dup\\\xD800X", "dup/\xED\xA0\x80x"},
        {u"dup\\\xDC00X", missing},
        {u"dup\\\U0001D400", "dup/\xF0\x9D\x90\x80"},
        {u"dup\\\xD835", missing},
        {u"dup\\\u00E4RGER", "dup/\xC3\x84rger"},
        {u"dup\\\uFF21", "dup/\xEF\xBD\x81"},
        {u"BAD\uFFFD.TXT", "bad\xFF.txt"},
        {u"bad\uFFFD\uFFFD.txt", missing},
        {u"dup\\" + std::u16string(255, u'N'), "dup/" + std::string(255, 'n')},
        // The open of the path as written comes first, and meets the system's limits.
        {u"dup\\" + std::u16string(256, u'N'), missing, tooLong},
        {u"dup\\" + std::u16string(20000, u'\uFFFD'), missing, tooLong},
        {deep + u"abc", "!" + std::to_string(ERROR_PATH_NOT_FOUND), tooLong},
    };
    TrustListings();
    for (const char* pass : {"folders read", "listings kept"}) {
        const long reads = PlatformTest::FolderReads();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pass) + ": " + Utf16ToUtf8(c.path.substr(0, 40)));
            EXPECT_EQ(Resolve(c.path), c.resolved);
            EXPECT_EQ(Open(c.path), !c.opened.empty() ? c.opened : c.resolved[0] == '!' ? c.resolved : "open");
        }
        if (pass == std::string("listings kept")) {
            EXPECT_EQ(PlatformTest::FolderReads(), reads);
        }
    }
}

// A few folders' listings are kept, the least recently used goes first; they all go when the
// library lets go of kernel32.dll as it ends, and no descriptor stays open.
TEST_F(PlatformPath, KeepsAFewListingsAndLetsThemGoWhenTheLibraryEnds)
{
    ASSERT_EQ(PlatformTest::ModuleLoadCount("kernel32.dll"), 0) << "a test left kernel32.dll loaded";
    HMODULE kernel32 = LoadLibraryW(u"kernel32.dll");
    ASSERT_NE(kernel32, nullptr);
    TrustListings();
    const int folders = 40;
    for (int i = 0; i < folders; ++i) std::filesystem::create_directory(root_ + "/f" + std::to_string(i));
    const auto miss = [this](int folder) {
        return Resolve(u"f" + Utf8ToUtf16(std::to_string(folder)) + u"\\MISSING");
    };
    for (int i = 0; i < folders; ++i) miss(i);
    const long kept = PlatformTest::KeptFolderListings();
    EXPECT_GE(kept, 8);
    EXPECT_LT(kept, folders);
    // The last folders looked into are kept; the first went.
    long reads = PlatformTest::FolderReads();
    for (int i = folders - static_cast<int>(kept); i < folders; ++i) miss(i);
    EXPECT_EQ(PlatformTest::FolderReads(), reads);
    miss(0);
    EXPECT_EQ(PlatformTest::FolderReads(), reads + 1);
    EXPECT_EQ(PlatformTest::KeptFolderListings(), kept);
    // f0 took the place of the least recently used one, f(folders - kept).
    reads = PlatformTest::FolderReads();
    miss(folders - static_cast<int>(kept));
    EXPECT_EQ(PlatformTest::FolderReads(), reads + 1);

    // Nothing of the tree stays open.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        EXPECT_NE(target.rfind(root_, 0), 0u) << target;
    }

    EXPECT_TRUE(FreeLibrary(kernel32));
    EXPECT_EQ(PlatformTest::KeptFolderListings(), 0);
}

// Loading threads look names up while listings are read, replaced and let go.
TEST_F(PlatformPath, ThreadsLookUpWhileListingsComeAndGo)
{
    TrustListings();
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int i = 0; !stop.load(); ++i) {
            Write("dup/n" + std::to_string(i % 50), "x");
            if (i % 7 == 0) PlatformTest::ForgetFolderListings();
        }
    });
    std::vector<std::thread> lookups;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        lookups.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                if (Resolve(u"IMG\\PLAYER.PNG") != "img/Player.png") ++wrong;
                if (Resolve(u"dup\\aBc") != "dup/ABC") ++wrong;
                if (Resolve(u"dup\\missing") != "!" + std::to_string(ERROR_FILE_NOT_FOUND)) ++wrong;
                if (Open(u"DATA\\scores.csv") != "open") ++wrong;
            }
        });
    for (std::thread& thread : lookups) thread.join();
    stop = true;
    changer.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
