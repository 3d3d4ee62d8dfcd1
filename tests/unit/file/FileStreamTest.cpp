// Read streams over memory and plain files (direct, cached and asynchronous), listings and the
// temporary file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "FileTestSupport.h"
#include "PlatformWin32.h"

using namespace ViRez;

TEST(MemoryStreamTest, WholeItemsPartialTailAndEnd)
{
    const char data[] = "0123456789";
    // The length of 10 leaves out the literal's terminator.
    MEMORY_STREAM* s = File_OpenMemoryStream(data, 10);
    ASSERT_NE(s, nullptr);
    const READ_STREAM_OPS* ops = File_GetMemoryStreamOps();
    char buffer[16] = {};
    // Three items of 4 are asked of 10 bytes: the result counts whole items, so it is 2, and the
    // position ends up at 8.
    EXPECT_EQ(ops->Read(buffer, 4, 3, s), 2u);
    EXPECT_EQ(std::string(buffer, 8), "01234567");
    // Cleared so that the "89" checked below must come from the next read.
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(ops->Read(buffer, 4, 1, s), 0u) << "2 bytes are no whole item";
    EXPECT_EQ(std::string(buffer, 2), "89") << "but they are copied";
    // The read that takes the last bytes does not set the end flag; the following read, which
    // finds nothing left, does.
    EXPECT_EQ(ops->Eof(s), 0);
    EXPECT_EQ(ops->Read(buffer, 4, 1, s), 0u);
    EXPECT_EQ(ops->Eof(s), 1);
    EXPECT_EQ(ops->Read(buffer, 0, 5, s), 0u);
    // A read of no items copies nothing (into a buffer of none), also where the rest is shorter
    // than an item.
    for (int64_t at : {0, 9}) {
        ASSERT_EQ(ops->Seek(s, at, 0), 0);
        EXPECT_EQ(ops->Read(nullptr, 4, 0, s), 0u);
        EXPECT_EQ(ops->Tell(s), at);
    }

    // An unknown origin succeeds and goes to 0, whereas the plain-file streams refuse origin 3
    // with -1. The seek also leaves the end flag cleared.
    EXPECT_EQ(ops->Seek(s, 7, 5), 0) << "another origin goes to 0";
    EXPECT_EQ(ops->Tell(s), 0);
    EXPECT_EQ(ops->Eof(s), 0);
    EXPECT_EQ(ops->Seek(s, -1, 0), 0);
    EXPECT_EQ(ops->Tell(s), 0);
    // Positions are clamped to the data: 5 past the end becomes 10. From there -3 gives 7, so a
    // request for 100 bytes gets the last 3.
    EXPECT_EQ(ops->Seek(s, 5, 2), 0);
    EXPECT_EQ(ops->Tell(s), 10);
    EXPECT_EQ(ops->Seek(s, -3, 1), 0);
    EXPECT_EQ(ops->Read(buffer, 1, 100, s), 3u);
    EXPECT_EQ(ops->IdleCheck(s), 1);
    EXPECT_EQ(ops->Close(s), 0);
}

class PlainFileTest : public FileFolderTest, public ::testing::WithParamInterface<int> {
protected:
    // Parameter: 0 direct, 1 with the read cache, 2 asynchronous.
    FILE_STREAM_ID Open(const char16_t* path) const { return File_Direct_Open(path, GetParam() == 1, 1, GetParam() == 2); }
    // An asynchronous read returns its count before the bytes have to be there, so the buffer must
    // stay alive and unread until the idle check is no longer 0. The other modes go through the
    // same loop.
    static size_t ReadWait(void* buffer, size_t item, size_t count, FILE_STREAM_ID id)
    {
        const size_t n = File_Direct_Read(buffer, item, count, id);
        while (File_Direct_IdleCheck(id) == 0) std::this_thread::yield();
        return n;
    }
};

// Thirty bytes hold seven items of 4, which leaves the position at 28. Asking for one more item
// returns 0 and sets the end flag without moving, unlike the memory stream, which hands over the
// partial tail.
TEST_P(PlainFileTest, ItemsOfFourFromThirtyBytes)
{
    Write("t.bin", "abcdefghijklmnopqrstuvwxyz0123");
    const FILE_STREAM_ID id = Open(u"t.bin");
    ASSERT_NE(id, 0);
    char buffer[64] = {};
    EXPECT_EQ(ReadWait(buffer, 4, 10, id), 7u);
    EXPECT_EQ(std::string(buffer), "abcdefghijklmnopqrstuvwxyz01");
    EXPECT_EQ(File_Direct_Eof(id), 0);
    EXPECT_EQ(ReadWait(buffer, 4, 1, id), 0u) << "the 2-byte tail is never returned";
    EXPECT_EQ(File_Direct_Eof(id), -1);
    // A refused origin leaves the position at 28, as the next check shows.
    EXPECT_EQ(File_Direct_Seek(id, 0, 3), -1);
    EXPECT_EQ(File_Direct_Tell(id), 28);
    // Seeks are clamped to 0 and 30, and a successful seek clears the end flag, even one that
    // lands on the end.
    EXPECT_EQ(File_Direct_Seek(id, 100, 2), 0);
    EXPECT_EQ(File_Direct_Tell(id), 30);
    EXPECT_EQ(File_Direct_Eof(id), 0);
    EXPECT_EQ(File_Direct_Seek(id, -5, 0), 0);
    EXPECT_EQ(File_Direct_Tell(id), 0);
    EXPECT_EQ(File_Direct_Seek(id, 26, 1), 0);
    EXPECT_EQ(ReadWait(buffer, 1, 10, id), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(File_Direct_Close(id), 0);
    EXPECT_EQ(Open(u"missing.bin"), 0);
}

TEST_P(PlainFileTest, SequentialAndScatteredReadsMatchTheFile)
{
    const std::string content = SampleData(400000, 5);
    Write("big.bin", content);
    const FILE_STREAM_ID id = Open(u"big.bin");
    ASSERT_NE(id, 0);
    std::string read(content.size(), '\0');
    size_t at = 0;
    // The steps run 1, 4, 13, 40 and so on, up to at most 70001, so tiny and large requests are
    // mixed. The min in the read keeps the last request inside the string.
    for (size_t step = 1; at < content.size(); step = step * 3 % 70001 + 1) {
        const size_t n = ReadWait(&read[at], 1, std::min(step, content.size() - at), id);
        // Without this check a read that returned 0 would leave the position unchanged and the
        // loop would not end.
        ASSERT_GT(n, 0u);
        at += n;
        // Let the reading thread fill its cache ahead now and then.
        if (GetParam() == 1 && step % 5 == 0) Sleep(120);
    }
    // Compared as a bool so that a failure does not print 400000 bytes twice.
    EXPECT_TRUE(read == content);
    char buffer[10];
    // 399990 reads exactly the last ten bytes. 131071 steps back by one after 131072, so its ten
    // bytes lie on both sides of that position.
    for (uint64_t position : {399990ull, 5ull, 131072ull, 131071ull}) {
        ASSERT_EQ(File_Direct_Seek(id, static_cast<int64_t>(position), 0), 0);
        ASSERT_EQ(ReadWait(buffer, 1, 10, id), 10u);
        EXPECT_EQ(std::string(buffer, 10), content.substr(position, 10)) << position;
    }
    EXPECT_EQ(File_Direct_Close(id), 0);
}

TEST_P(PlainFileTest, AShortReadReportsTheBytesRead)
{
    Write("shrink.bin", std::string(30, 'x'));
    const FILE_STREAM_ID id = Open(u"shrink.bin");
    ASSERT_NE(id, 0);
    // Cut between open and read: the stream still has the size 30 from the open, but the file can
    // deliver just 10 bytes.
    std::filesystem::resize_file(root_ + "/shrink.bin", 10);
    char buffer[30];
    const size_t n = File_Direct_Read(buffer, 1, 30, id);
    while (File_Direct_IdleCheck(id) == 0) std::this_thread::yield();
    if (GetParam() != 2) {
        EXPECT_EQ(n, 10u);  // an asynchronous read answers the request at once
    }
    EXPECT_EQ(File_Direct_Close(id), 0);
}

// The size is the one the file had at the open: bytes added to the file afterwards lie past the
// end of the stream, for seeks from every origin and for reads, whatever the first call is.
TEST_P(PlainFileTest, TheSizeIsTheOneAtTheOpen)
{
    // From a 30-byte file, -4 from the end gives 26 and leaves "0123" to read; the offsets 100 and
    // 31 are both clamped to 30 and leave nothing. The bytes added later would show up as a larger
    // position or count.
    struct Case {
        const char* name;
        int64_t offset;
        int origin;
        int64_t position;
    };
    const Case cases[] = {
        {"from the end", -4, 2, 26},
        {"past the end", 100, 0, 30},
        {"from here, past the end", 31, 1, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew in each pass, because the pass before has appended to the file.
        Write("s.bin", "abcdefghijklmnopqrstuvwxyz0123");
        const FILE_STREAM_ID id = Open(u"s.bin");
        ASSERT_NE(id, 0);
        // The temporary stream is destroyed at the end of this statement, so the added bytes are
        // in the file before the seek.
        std::ofstream(root_ + "/s.bin", std::ios::binary | std::ios::app) << "added later";
        EXPECT_EQ(File_Direct_Seek(id, c.offset, c.origin), 0);
        EXPECT_EQ(File_Direct_Tell(id), c.position);
        char buffer[8] = {};
        EXPECT_EQ(ReadWait(buffer, 1, 8, id), static_cast<size_t>(30 - c.position));
        EXPECT_EQ(std::string(buffer), std::string("abcdefghijklmnopqrstuvwxyz0123").substr(c.position));
        EXPECT_EQ(File_Direct_Close(id), 0);
    }
    Write("r.bin", "abcdefghijklmnopqrstuvwxyz0123");
    const FILE_STREAM_ID id = Open(u"r.bin");
    ASSERT_NE(id, 0);
    std::ofstream(root_ + "/r.bin", std::ios::binary | std::ios::app) << "added later";
    // Has room for more than the 41 bytes now in the file, so the result of 30 comes from the size
    // at the open and not from the buffer. No seek comes first here, in case the size were taken
    // by the first seek.
    std::string all(64, '\0');
    EXPECT_EQ(ReadWait(all.data(), 1, all.size(), id), 30u) << "the first call a read";
    EXPECT_EQ(ReadWait(all.data(), 1, all.size(), id), 0u);
    EXPECT_EQ(File_Direct_Eof(id), -1);
    EXPECT_EQ(File_Direct_Close(id), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, PlainFileTest, ::testing::Values(0, 1, 2));

// The read-ahead stream answers every call as the plain file under it does (results, positions,
// end-of-file flag, bytes) and reads the file in whole blocks: a mixed sequence of small and
// large reads with item sizes 1-7, seeks from all origins (clamped), reads across the end and
// past it, against a plain file stream over the same file.
using BufferedStreamTest = FileFolderTest;

// The same random calls go to the read-ahead stream and to a second plain stream, the model, and
// result, bytes, position and end flag are compared after each step. Source and model are separate
// opens, so reading ahead on one does not move the other.
TEST_F(BufferedStreamTest, AnswersAsThePlainFileUnderIt)
{
    // Three whole blocks and 1234 bytes more, so the last block is a partial one.
    const std::string content = SampleData(3 * FILE_BUFFERED_STREAM_BLOCK + 1234, 9);
    Write("b.bin", content);
    const FILE_STREAM_ID model = File_Direct_Open(u"b.bin", 0, 1, 0);
    const FILE_STREAM_ID source = File_Direct_Open(u"b.bin", 0, 1, 0);
    ASSERT_NE(model, 0);
    ASSERT_NE(source, 0);
    ASSERT_EQ(File_Direct_Seek(source, 17, 0), 0);
    const READ_STREAM_OPS* ops = File_GetBufferedStreamOps();
    // The source: the plain file's own functions as stream operations.
    const READ_STREAM_OPS direct = {
        [](void* d) { return File_Direct_Tell(reinterpret_cast<FILE_STREAM_ID>(d)); },
        [](void* d, int64_t offset, int origin) { return File_Direct_Seek(reinterpret_cast<FILE_STREAM_ID>(d), offset, origin); },
        [](void* b, size_t item, size_t count, void* d) { return File_Direct_Read(b, item, count, reinterpret_cast<FILE_STREAM_ID>(d)); },
        [](void* d) { return File_Direct_Eof(reinterpret_cast<FILE_STREAM_ID>(d)); },
        [](void* d) { return File_Direct_IdleCheck(reinterpret_cast<FILE_STREAM_ID>(d)); },
        [](void* d) { return File_Direct_Close(reinterpret_cast<FILE_STREAM_ID>(d)); },
    };
    // The stream id travels in the void pointer itself, and the lambdas cast it back.
    const READ_STREAM under{direct, reinterpret_cast<void*>(source)};
    BUFFERED_STREAM* s = File_OpenBufferedStream(&under);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ops->Tell(s), 17) << "starts where the source stood";
    ASSERT_EQ(File_Direct_Seek(model, 17, 0), 0);

    // A fixed seed gives the same sequence in each run, so the step number in a failure can be
    // reproduced.
    uint32_t random = 12345;
    auto next = [&random](uint32_t range) {
        random = random * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return (random >> 8) % range;
    };
    std::string got(2 * FILE_BUFFERED_STREAM_BLOCK + 64, '\0'), want(got.size(), '\0');
    for (int step = 0; step < 3000; ++step) {
        // Kinds 0 and 1 seek, 2 to 7 read at least one item, 8 may ask for no items, and 9 reads
        // between about one and two blocks.
        const uint32_t kind = next(10);
        if (kind < 2) {
            const int origin = static_cast<int>(next(4));  // 3: refused by both
            // Targets run from 100 before the start to 99 past the end. For origin 2 the length is
            // subtracted, so that offsets from the end cover the same range.
            const int64_t offset = static_cast<int64_t>(next(static_cast<uint32_t>(content.size()) + 200)) - 100 -
                                   (origin == 2 ? static_cast<int64_t>(content.size()) : 0);
            ASSERT_EQ(ops->Seek(s, offset, origin), File_Direct_Seek(model, offset, origin)) << step;
        } else {
            const size_t item = 1 + next(7);
            const size_t count = kind == 9 ? (FILE_BUFFERED_STREAM_BLOCK + next(FILE_BUFFERED_STREAM_BLOCK)) / item
                                           : next(3000) / item + (kind == 8 ? 0 : 1);
            const size_t n = ops->Read(got.data(), item, count, s);
            ASSERT_EQ(n, File_Direct_Read(want.data(), item, count, model)) << step;
            // Compares the returned whole items and nothing beyond them, so bytes of a partial
            // item are left out.
            ASSERT_EQ(got.compare(0, n * item, want, 0, n * item), 0) << step;
        }
        ASSERT_EQ(ops->Tell(s), File_Direct_Tell(model)) << step;
        ASSERT_EQ(ops->Eof(s), File_Direct_Eof(model)) << step;
    }
    EXPECT_EQ(ops->IdleCheck(s), 1);
    EXPECT_EQ(ops->Close(s), 0);
    EXPECT_EQ(File_Direct_Close(source), 0) << "the source stays open";
    EXPECT_EQ(File_Direct_Close(model), 0);
}

TEST(BufferedStreamSourceTest, RefusesASourceWithoutALength)
{
    READ_STREAM_OPS ops = *File_GetMemoryStreamOps();
    // With Tell answering -1 the length cannot be found, and the open gives null. The memory
    // stream still belongs to the test, which closes it at the end.
    ops.Tell = [](void*) -> int64_t { return -1; };
    const char data[] = "abc";
    MEMORY_STREAM* memory = File_OpenMemoryStream(data, 3);
    const READ_STREAM source{ops, memory};
    EXPECT_EQ(File_OpenBufferedStream(&source), nullptr);
    EXPECT_EQ(File_OpenBufferedStream(nullptr), nullptr);
    File_MemoryStream_Close(memory);
}

using PlainFileFindTest = FileFolderTest;

TEST_F(PlainFileFindTest, ListsEntriesAndRefusesNoMatch)
{
    std::filesystem::create_directory(root_ + "/dir");
    Write("b.txt", "12345");
    FILE_FIND_RESULT r;
    EXPECT_EQ(File_Direct_FindFirst(u"*.none", &r), -1);
    const FILE_FIND_ID find = File_Direct_FindFirst(u"*", &r);
    ASSERT_NE(find, -1);
    int seen = 0;
    // FindFirst has already filled the record with an entry, so the body runs before the first
    // FindNext. Other names, such as "." and "..", are passed over.
    do {
        const std::u16string name = r.Name;
        if (name == u"dir") {
            EXPECT_EQ(r.IsDirectory, 1);
            ++seen;
        } else if (name == u"b.txt") {
            EXPECT_EQ(r.IsDirectory, 0);
            EXPECT_EQ(r.Size, 5u);
            EXPECT_GT(r.LastWrite.Year, 2000);
            ++seen;
        }
    } while (File_Direct_FindNext(find, &r) == 0);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(File_Direct_FindClose(find), 0);
}

TEST_F(PlainFileFindTest, CreatesATemporaryFile)
{
    char16_t path[FILE_PATH_UNITS];
    HANDLE file = File_Platform_CreateTempFile(path);
    ASSERT_NE(file, nullptr);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    // The handle belongs to the caller. The file is still there after the close, as the attribute
    // check shows, so the test has to delete it itself.
    CloseHandle(file);
    EXPECT_EQ(path[1], u':');
    EXPECT_NE(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFileW(path));
}
