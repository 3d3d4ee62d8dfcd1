// A game's own files written and read whole: the temporary beside the file, the old file kept
// when the write fails, the file written in place where no temporary can be made, short reads,
// and bad arguments refused without touching anything.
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
    std::filesystem::create_symlink("/dev/full", root_ + "/keep.dat.tmp");  // the temporary's disk is full
    EXPECT_EQ(ViRez::SaveMemoryToFile("keep.dat", "new", 3), -1);
    EXPECT_EQ(ReadFile(root_ + "/keep.dat"), "old");
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(root_ + "/keep.dat.tmp")))
        << "the temporary goes again";
    EXPECT_EQ(ViRez::SaveMemoryToFile("nofolder/x.dat", "new", 3), -1) << "neither a temporary nor the file";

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

// Where no temporary can be made beside the file (its name taken by a folder here; a folder that
// takes no new file alike), the file itself is rewritten in place, a new one made.
TEST_F(WholeFileTest, WhereNoTemporaryCanBeMadeTheFileIsWrittenInPlace)
{
    Write("keep.dat", "old contents");
    std::filesystem::create_directory(root_ + "/keep.dat.tmp");
    std::filesystem::create_directory(root_ + "/made.dat.tmp");
    EXPECT_EQ(ViRez::SaveMemoryToFile("keep.dat", "new", 3), 0);
    EXPECT_EQ(ReadFile(root_ + "/keep.dat"), "new") << "cut to the new length";
    EXPECT_EQ(ViRez::SaveMemoryToFile("made.dat", "made", 4), 0);
    EXPECT_EQ(ReadFile(root_ + "/made.dat"), "made");
    EXPECT_TRUE(std::filesystem::is_directory(root_ + "/keep.dat.tmp")) << "the folder is left alone";
}
