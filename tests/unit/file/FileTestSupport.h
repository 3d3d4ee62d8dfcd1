// Shared pieces of the file-layer tests: packing archives in memory and a temporary-folder
// fixture that drops the archive cache (and the archive files it holds open) after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "TempFolderTest.h"
#include "file/VqArchive_Pack.h"
#include "file/VqArchive_Reader.h"
#include "file/VqFile.h"
#include "file/VqFileWin.h"
#include "memory/VqMemory.h"

struct TestFile {
    std::string Path;  // '/'-separated, ASCII or code page 932 bytes
    std::string Data;
    bool Directory = false;
};

struct PackSettings {
    int Version = 6;
    int Compress = 1;
    const char* Key = nullptr;
    int SecondKey = 0;
    int TextCode = 0;
};

inline std::vector<uint8_t> PackArchive(const std::vector<TestFile>& files, const PackSettings& settings = {})
{
    std::vector<ViRez::ARCHIVE_PACK_FILE> list;
    for (const TestFile& f : files) {
        ViRez::ARCHIVE_PACK_FILE entry{};
        entry.Path = f.Path.c_str();
        entry.IsDirectory = f.Directory ? 1 : 0;
        entry.Created = 0x01D0000000000000ull;
        entry.Written = 0x01D9000000000000ull;
        entry.Data = f.Data.data();
        entry.Size = f.Data.size();
        list.push_back(entry);
    }
    ViRez::ARCHIVE_PACK_OPTIONS options{};
    options.Version = settings.Version;
    options.Compress = settings.Compress;
    options.KeyString = settings.Key;
    options.SecondKey = settings.SecondKey;
    options.TextCode = settings.TextCode;
    uint8_t* image = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(ViRez::Archive_PackFiles(list.data(), static_cast<int>(list.size()), &options, &image, &size), 0);
    std::vector<uint8_t> out(image, image + size);
    ViRez::Memory_Free(image);
    return out;
}

// Bytes that compress well, with some noise.
inline std::string SampleData(size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = (state >> 28) < 3 ? static_cast<char>(state >> 16) : "the quick brown fox "[i % 20];
    }
    return out;
}

inline std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class FileFolderTest : public TempFolderTest {
protected:
    void TearDown() override
    {
        // The default file table again, whatever the test installed.
        ViRez::File_SetArchiveOffSetting(0);
        ViRez::File_SetAccessOps(nullptr);
        // Closes the cached archives, so that no file stays open past the test.
        ViRez::Archive_Terminate();
        // An ended reading thread's object is released just after its waiters wake; give it a moment.
        for (int i = 0; i < 200 && PlatformTest::LiveHandleCount() > handlesBefore_; ++i) Sleep(5);
        TempFolderTest::TearDown();
    }

    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream(root_ + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Reads a whole stream of the active table.
    static std::string ReadAll(ViRez::FILE_STREAM_ID id)
    {
        std::string out;
        char buffer[777];
        for (size_t n; (n = ViRez::File_Read(buffer, 1, sizeof buffer, id)) != 0;) {
            while (ViRez::File_IdleCheck(id) == 0) {
            }
            out.append(buffer, n);
        }
        return out;
    }

    // Opens a path through the active table and reads it whole; "<none>" when it does not open.
    static std::string ReadFile(const std::string& path)
    {
        const std::u16string wide = Utf16(path);
        const ViRez::FILE_STREAM_ID id = ViRez::File_Open(wide.c_str(), 0, 1, 0);
        if (id == 0) return "<none>";
        std::string out = ReadAll(id);
        EXPECT_EQ(ViRez::File_Close(id), 0);
        return out;
    }
};
