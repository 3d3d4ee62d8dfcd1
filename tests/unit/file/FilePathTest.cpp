// Resolving paths to their absolute form, on drive Z: and against given bases.
#include <gtest/gtest.h>

#include <string>

#include "FileTestSupport.h"

using namespace ViRez;

namespace {

std::u16string Resolve(const char16_t* path, const char16_t* base, int units = FILE_PATH_UNITS)
{
    std::u16string out(static_cast<size_t>(units), u'#');
    if (File_ResolveFullPath(path, out.data(), base, units) != 0) return u"<refused>";
    return out.c_str();
}

} // namespace

TEST(FilePathTest, ResolvesAgainstABase)
{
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
    };
    int index = 0;
    for (const Case& c : cases) EXPECT_EQ(Resolve(c.path, c.base), c.expected) << "case " << index++;
}

TEST(FilePathTest, RefusesWhatDoesNotFit)
{
    EXPECT_EQ(Resolve(u"abcdef", u"Z:\\x", 8), u"<refused>");
    EXPECT_EQ(Resolve(u"abc", u"Z:\\x", 9), u"Z:\\x\\abc");
    const std::u16string longName(2000, u'n');
    EXPECT_EQ(Resolve(longName.c_str(), u"Z:", 4096), u"<refused>");
    const std::u16string longPath = u"a\\" + std::u16string(1500, u'p');
    EXPECT_EQ(Resolve(longPath.c_str(), u"Z:\\x"), u"<refused>") << "longer than the buffer";
}

using FileCurrentDirectoryTest = FileFolderTest;

TEST_F(FileCurrentDirectoryTest, RelativePathsStartAtTheCurrentDirectoryOnDriveZ)
{
    char16_t directory[FILE_DIR_UNITS];
    EXPECT_EQ(File_GetDir(directory), 0);
    EXPECT_EQ(std::u16string(directory, 3), u"Z:\\");
    const std::u16string resolved = Resolve(u"sub\\file.txt", nullptr);
    EXPECT_EQ(resolved, std::u16string(directory) + u"\\sub\\file.txt");
    EXPECT_EQ(Resolve(u"/etc", nullptr), u"Z:\\etc");

    Write("in.txt", "x");
    std::filesystem::create_directory(root_ + "/sub");
    EXPECT_EQ(File_ChDir(u"sub"), 0);
    EXPECT_EQ(ReadFile("../in.txt"), "x");
    EXPECT_EQ(File_ChDir(directory), 0);
    char16_t back[FILE_DIR_UNITS];
    File_GetDir(back);
    EXPECT_EQ(std::u16string(back), std::u16string(directory));
}
