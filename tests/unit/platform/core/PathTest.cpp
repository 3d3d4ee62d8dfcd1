#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PlatformKernel32.h"
#include "core/PlatformPath.h"
#include "core/PlatformText.h"
#include "TempFolderTest.h"

using namespace platform;

namespace {

// A fresh folder holding a small tree, made the current directory for the test.
class PlatformPath : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        for (const char* folder : {"img", "Data", "sub", "sub/deep", "dup"})
            std::filesystem::create_directory(root_ + "/" + folder);
        for (const char* file : {"img/Player.png", "Data/Scores.csv", "sub/deep/x.txt", "dup/abc", "dup/ABC",
                                 "bad\xFF.txt"})
            Write(file, file);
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

} // namespace
