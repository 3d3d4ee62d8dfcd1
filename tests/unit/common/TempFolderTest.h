// A fixture that gives each test a fresh, empty folder as the current directory, removes it
// afterwards, and checks that the test closed every handle it opened.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PlatformTest.h"

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vqtest.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        char real[PATH_MAX];
        ASSERT_NE(realpath(pattern.c_str(), real), nullptr);
        root_ = real;
        saved_ = std::filesystem::current_path();
        ASSERT_EQ(chdir(root_.c_str()), 0);
        handlesBefore_ = PlatformTest::LiveHandleCount();
    }

    void TearDown() override
    {
        EXPECT_EQ(PlatformTest::LiveHandleCount(), handlesBefore_) << "a handle was left open";
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(root_);
    }

    // Writes a file below the folder (its folders must exist).
    void Write(const std::string& name, const std::string& content) const
    {
        std::ofstream(root_ + "/" + name, std::ios::binary) << content;
    }

    std::string root_;  // the folder as a Linux path, without links
    std::filesystem::path saved_;
    long handlesBefore_ = 0;
};
