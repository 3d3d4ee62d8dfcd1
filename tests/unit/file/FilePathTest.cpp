// Resolving paths to their absolute form, on drive Z: and against given bases.
#include <gtest/gtest.h>

#include <string>

#include "FileTestSupport.h"
#include "text/VqChar.h"

using namespace ViRez;

namespace {

// Turns a refusal into the text "<refused>", so that one comparison covers both outcomes. The
// units are both the size of the buffer and the limit passed on, and the result ends at the first
// terminator.
std::u16string Resolve(const char16_t* path, const char16_t* base, int units = FILE_PATH_UNITS)
{
    std::u16string out(static_cast<size_t>(units), u'#');
    if (File_ResolveFullPath(path, out.data(), base, units) != 0) return u"<refused>";
    return out.c_str();
}

} // namespace

TEST(FilePathTest, ResolvesAgainstABase)
{
    // Going up stops at the drive: "..\..\.." from Z:\x gives "Z:". A path with its own drive
    // ignores the base, so "C:foo" becomes C:\foo, while "/data" takes just the drive from it. A
    // null or empty path gives the base itself, with its slashes turned.
    struct Case {
        const char16_t* path;
        const char16_t* base;
        const char16_t* expected;
    } cases[] = {
        {u"..\\x\\.\\y", u"E:\\a\\b", u"E:\\a\\x\\y"},
        {u"\\\\srv\\share", u"E:\\a", u"\\\\srv\\share"},
        {u"/data", u"D:\\game", u"D:\\data"},
        {u"E:\\..\\", u"D:\\game", u"E:"},
        {u"a/b//c", u"Z:\\home\\", u"Z:\\home\\a\\b\\c"},
        {u"a\\b\\..", u"Z:\\x", u"Z:\\x\\a"},
        {u"a\\.", u"Z:\\x", u"Z:\\x\\a"},
        {u"C:foo", u"Z:\\x", u"C:\\foo"},
        {u"..\\..\\..", u"Z:\\x", u"Z:"},
        {u"", u"Z:\\x/y", u"Z:\\x\\y"},
        {nullptr, u"Z:\\base", u"Z:\\base"},
        // A drive's name is a run of ASCII letters, digits and surrogate pairs; a lone surrogate
        // ends it, so the path is relative.
        {u"\xD83D\xDE00x:a", u"Z:\\b", u"\xD83D\xDE00x:\\a"},
        {u"\xD83Dx:a", u"Z:\\b", u"Z:\\b\\\xD83Dx:a"},
        {u"x\xDE00:a", u"Z:\\b", u"Z:\\b\\x\xDE00:a"},
    };
    int index = 0;
    for (const Case& c : cases) EXPECT_EQ(Resolve(c.path, c.base), c.expected) << "case " << index++;
}

TEST(FilePathTest, RefusesWhatDoesNotFit)
{
    // Z:\x\abcdef needs 11 units and a terminator, more than 8. In the next check Z:\x\abc takes 8
    // and a terminator, exactly the 9 given.
    EXPECT_EQ(Resolve(u"abcdef", u"Z:\\x", 8), u"<refused>");
    EXPECT_EQ(Resolve(u"abc", u"Z:\\x", 9), u"Z:\\x\\abc");
    // The whole path would take 2003 units and fit into 4096, so the refusal comes from the length
    // of the single name.
    const std::u16string longName(2000, u'n');
    EXPECT_EQ(Resolve(longName.c_str(), u"Z:", 4096), u"<refused>");
    const std::u16string longPath = u"a\\" + std::u16string(1500, u'p');
    EXPECT_EQ(Resolve(longPath.c_str(), u"Z:\\x"), u"<refused>") << "longer than the buffer";
}

namespace {

int g_getDirCalls = 0;

int CountingGetDir(char16_t* buffer)
{
    ++g_getDirCalls;
    Char_WideStrCpy(buffer, u"Z:\\current");
    return 0;
}

} // namespace

// Without a base the current directory comes from the active table's GetDir, asked once for every
// path, also one that names its own drive or network root.
TEST(FilePathTest, WithoutABaseTheActiveTableGivesTheDirectory)
{
    // Puts the default table back in its destructor, so a failed ASSERT, which returns early, does
    // not leave the counting table installed for later tests.
    struct DefaultTableAfter {
        ~DefaultTableAfter() { File_SetAccessOps(nullptr); }
    } restore;
    // A copy of the active table with GetDir alone replaced, so the other operations behave as
    // before.
    FILE_ACCESS_OPS table = *File_GetAccessOps();
    table.GetDir = CountingGetDir;
    ASSERT_EQ(File_SetAccessOpsWide(&table), 0);
    const struct {
        const char16_t* path;
        const char16_t* expected;
    } cases[] = {{u"a", u"Z:\\current\\a"}, {u"\\a", u"Z:\\a"}, {u"C:\\a", u"C:\\a"}, {u"\\\\srv\\a", u"\\\\srv\\a"}};
    for (const auto& c : cases) {
        g_getDirCalls = 0;
        EXPECT_EQ(Resolve(c.path, nullptr), c.expected);
        EXPECT_EQ(g_getDirCalls, 1);
    }
}

using FileCurrentDirectoryTest = FileFolderTest;

TEST_F(FileCurrentDirectoryTest, RelativePathsStartAtTheCurrentDirectoryOnDriveZ)
{
    char16_t directory[FILE_DIR_UNITS];
    EXPECT_EQ(File_GetDir(directory), 0);
    EXPECT_EQ(std::u16string(directory, 3), u"Z:\\");
    const std::u16string resolved = Resolve(u"sub\\file.txt", nullptr);
    // GetDir returns the directory without a closing backslash, hence the separator added here.
    EXPECT_EQ(resolved, std::u16string(directory) + u"\\sub\\file.txt");
    EXPECT_EQ(Resolve(u"/etc", nullptr), u"Z:\\etc");

    Write("in.txt", "x");
    std::filesystem::create_directory(root_ + "/sub");
    // After the change "../in.txt" has to climb out of "sub" to find the file, which shows that
    // relative opens follow the new directory. The absolute path saved above then leads back.
    EXPECT_EQ(File_ChDir(u"sub"), 0);
    EXPECT_EQ(ReadFile("../in.txt"), "x");
    EXPECT_EQ(File_ChDir(directory), 0);
    char16_t back[FILE_DIR_UNITS];
    File_GetDir(back);
    EXPECT_EQ(std::u16string(back), std::u16string(directory));
}
