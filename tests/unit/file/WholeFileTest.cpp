// A game's own files written and read whole: the temporary beside the file, the old file kept
// when the write fails, short reads, and bad arguments refused without touching anything.
#include <gtest/gtest.h>

#include <string>

#include "FileTestSupport.h"
#include "ViRez.h"
#include "file/VqFileWin.h"

using WholeFileTest = FileFolderTest;

TEST_F(WholeFileTest, SavedBytesReplaceTheFileAndLoadBackWhole)
{
    const std::string data = SampleData(300, 7);
    ASSERT_EQ(ViRez::SaveMemoryToFile("save.dat", data.data(), static_cast<int>(data.size())), 0);
    EXPECT_EQ(ReadFile(root_ + "/save.dat"), data);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/save.dat.tmp"));
    ASSERT_EQ(ViRez::SaveMemoryToFile("save.dat", "ab", 2), 0);
    EXPECT_EQ(ReadFile(root_ + "/save.dat"), "ab") << "replaced, not overwritten in place";

    char buffer[8] = {};
    EXPECT_EQ(ViRez::LoadFileToMemory("save.dat", buffer, sizeof buffer), 2) << "a shorter file";
    EXPECT_EQ(std::string(buffer, 2), "ab");
    Write("long.dat", data);
    EXPECT_EQ(ViRez::LoadFileToMemory("long.dat", buffer, 4), 4) << "at most size bytes";
    EXPECT_EQ(std::string(buffer, 4), data.substr(0, 4));
    EXPECT_EQ(ViRez::LoadFileToMemory("missing.dat", buffer, 4), -1);
    EXPECT_EQ(ViRez::SaveMemoryToFile("empty.dat", nullptr, 0), 0);
    EXPECT_EQ(ViRez::LoadFileToMemory("empty.dat", nullptr, 0), 0);
}

TEST_F(WholeFileTest, FailedWritesKeepTheOldFileAndBadArgumentsChangeNothing)
{
    Write("keep.dat", "old");
    std::filesystem::create_directory(root_ + "/keep.dat.tmp");  // the temporary cannot be made
    EXPECT_EQ(ViRez::SaveMemoryToFile("keep.dat", "new", 3), -1);
    EXPECT_EQ(ReadFile(root_ + "/keep.dat"), "old");
    std::filesystem::remove(root_ + "/keep.dat.tmp");
    EXPECT_EQ(ViRez::SaveMemoryToFile("nofolder/x.dat", "new", 3), -1);

    char buffer[4];
    EXPECT_EQ(ViRez::SaveMemoryToFile(nullptr, "x", 1), -1);
    EXPECT_EQ(ViRez::SaveMemoryToFile("keep.dat", nullptr, 3), -1);
    EXPECT_EQ(ViRez::SaveMemoryToFile("keep.dat", "x", -1), -1);
    EXPECT_EQ(ViRez::LoadFileToMemory(nullptr, buffer, 4), -1);
    EXPECT_EQ(ViRez::LoadFileToMemory("keep.dat", nullptr, 4), -1);
    EXPECT_EQ(ViRez::LoadFileToMemory("keep.dat", buffer, -1), -1);
    const std::string tooLong(5000, 'a');
    EXPECT_EQ(ViRez::SaveMemoryToFile(tooLong.c_str(), "x", 1), -1);
    EXPECT_EQ(ViRez::LoadFileToMemory(tooLong.c_str(), buffer, 4), -1);
    EXPECT_EQ(ReadFile(root_ + "/keep.dat"), "old");
}
