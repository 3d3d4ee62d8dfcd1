// The archive reader: archives standing for directories, members, listings, memory images and
// damaged archives.
#include <gtest/gtest.h>

#include "TestPrecondition.h"
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "FileTestSupport.h"
#include "file/VqArchive_Format.h"

using namespace ViRez;

namespace {

const std::string kPlayer = SampleData(70000, 7);

std::vector<TestFile> GameFiles()
{
    return {
        {"Player.png", kPlayer},
        {"sub/Deep.txt", "deep text\r\n"},
        {"Empty.bin", ""},
        {"b.txt", "bee"},
        {"A.txt", "ay"},
        {"emptydir", "", true},
    };
}

struct Head {
    ARCHIVE_HEADER Header;
    uint8_t Key[12];
};

// Versions below 5 are one scrambled run: descramble, edit, scramble again.
template <typename Edit>
std::vector<uint8_t> EditVersion4(std::vector<uint8_t> image, Edit edit)
{
    uint8_t key[12];
    Archive_BuildKey(nullptr, key);
    Archive_Descramble(image.data(), image.size(), 0, key);
    ARCHIVE_HEADER h;
    Archive_DecodeHeader(image.data(), &h);
    edit(image.data(), h);
    Archive_Descramble(image.data(), image.size(), 0, key);
    return image;
}

// Replaces five bytes of a stored name (the shown "abcde" or the compared "ABCDE") inside the
// head block of a version 4 image.
std::vector<uint8_t> RenamedInHead(const std::vector<uint8_t>& image, const char* from, const char* to)
{
    return EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER& h) {
        uint8_t* head = b + h.HeadStart;
        uint8_t* at = std::search(head, head + h.HeadSize, from, from + 5);
        ASSERT_NE(at, head + h.HeadSize);
        std::memcpy(at, to, 5);
    });
}

int OpensFromMemory(std::vector<uint8_t> image)
{
    ARCHIVE a;
    Archive_InitRecord(&a);
    if (Archive_OpenMemoryImage(&a, image.data(), image.size(), 1, 0, nullptr, nullptr) != 0) return 0;
    Archive_CloseRecord(&a);
    return 1;
}

std::string ReadMember(ARCHIVE* a, const char* path, int async = 0)
{
    ARCHIVE_MEMBER_STREAM m;
    if (Archive_OpenMember(&m, a, path, async) != 0) return "<none>";
    std::string out;
    char buffer[1000];
    for (uint64_t n; (n = Archive_MemberRead(&m, buffer, sizeof buffer)) != 0;) {
        while (!Archive_MemberIdleCheck(&m)) {
        }
        out.append(buffer, n);
    }
    Archive_CloseMember(&m);
    return out;
}

std::vector<std::string> List(const std::string& pattern)
{
    std::vector<std::string> names;
    FILE_FIND_RESULT r;
    const std::u16string wide = Utf16(pattern);
    const FILE_FIND_ID find = File_GetAccessOps()->FindFirst(wide.c_str(), &r);
    if (find == -1) return names;
    do {
        names.emplace_back(r.Name, r.Name + std::char_traits<char16_t>::length(r.Name));
        if (r.IsDirectory) names.back() += "/";
    } while (File_GetAccessOps()->FindNext(find, &r) == 0);
    EXPECT_EQ(File_GetAccessOps()->FindClose(find), 0);
    return names;
}

} // namespace

using ArchiveReaderTest = FileFolderTest;

TEST_F(ArchiveReaderTest, MembersReadBackForEveryVersionStoredAndCompressed)
{
    for (int version = 1; version <= 6; ++version) {
        for (int compress = 0; compress <= 1; ++compress) {
            SCOPED_TRACE("version " + std::to_string(version) + (compress ? " compressed" : " stored"));
            WriteBytes("IMG.VQA", PackArchive(GameFiles(), {version, compress}));
            EXPECT_TRUE(ReadFile("img/Player.png") == kPlayer);
            EXPECT_EQ(ReadFile("IMG\\sub\\deep.TXT"), "deep text\r\n");
            EXPECT_EQ(ReadFile("img/./sub/../Empty.bin"), "");
            EXPECT_EQ(ReadFile("img/sub"), "<none>") << "a directory is no member";
            EXPECT_EQ(ReadFile("img/Player.png/x"), "<none>") << "a member is no directory";
            Archive_Terminate();  // the next round writes the archive anew
        }
    }
}

TEST_F(ArchiveReaderTest, AMissingMemberFailsEvenWhenThePlainFileExists)
{
    WriteBytes("IMG.VQA", PackArchive(GameFiles()));
    std::filesystem::create_directory(root_ + "/img");
    Write("img/Other.png", "plain");
    EXPECT_EQ(ReadFile("img/Other.png"), "<none>");
    Write("plain.txt", "plain");
    EXPECT_EQ(ReadFile("plain.txt"), "plain") << "no archive stands for the folder";

    const std::u16string path = u"plain.txt";
    const FILE_STREAM_ID id = File_Open(path.c_str(), 0, 1, 0);
    EXPECT_EQ(static_cast<uint64_t>(id) & 0xF0000000u, 0xF0000000u);
    EXPECT_EQ(File_Close(id), 0);
    EXPECT_EQ(File_Close(id), -1) << "a closed stream";
    EXPECT_EQ(Archive_FileTell(0xF0000000 | 12345), -1) << "an empty slot";
}

// Every open looks for an archive beside each folder of its path, so what is on disk now decides:
// an archive added after an open (named in other case, inside a folder or beside it) is found by
// the next open, one removed is not, and a folder renamed into the place of another brings its
// own archive.
TEST_F(ArchiveReaderTest, EachOpenFindsTheArchivesOnDiskNow)
{
    std::filesystem::create_directories(root_ + "/data/img");
    Write("data/img/Player.png", "plain");
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(ReadFile("data/img/Player.png"), "plain") << pass;

    // Beside the folder "data", named in other case: it stands for "data" from now on.
    WriteBytes("Data.vqa", PackArchive({{"img/Player.png", "archived"}}));
    EXPECT_EQ(ReadFile("data/img/Player.png"), "archived");
    Archive_Terminate();  // the open archive goes; what is on disk is looked at again

    // Beside "img", once the outer one is gone.
    std::filesystem::remove(root_ + "/Data.vqa");
    EXPECT_EQ(ReadFile("data/img/Player.png"), "plain");
    WriteBytes("data/IMG.VQA", PackArchive({{"Player.png", "inner"}}));
    EXPECT_EQ(ReadFile("data/img/Player.png"), "inner");
    Archive_Terminate();
    std::filesystem::remove(root_ + "/data/IMG.VQA");
    EXPECT_EQ(ReadFile("data/img/Player.png"), "plain");

    // Another folder takes the place of "data"; it has an archive beside its "img".
    std::filesystem::create_directories(root_ + "/other/img");
    Write("other/img/Player.png", "other plain");
    WriteBytes("other/Img.vqa", PackArchive({{"Player.png", "other archived"}}));
    std::filesystem::rename(root_ + "/data", root_ + "/old");
    std::filesystem::rename(root_ + "/other", root_ + "/data");
    EXPECT_EQ(ReadFile("data/img/Player.png"), "other archived");
}

// The archive a mapping found last stays remembered when the layer ends and starts again: an open
// inside its folder goes straight to it, before an archive that has come to stand for a folder
// further up.
TEST_F(ArchiveReaderTest, TheArchiveFoundLastIsRememberedOverARestartOfTheLayer)
{
    std::filesystem::create_directories(root_ + "/data");
    WriteBytes("data/IMG.VQA", PackArchive({{"Player.png", "inner"}}));
    EXPECT_EQ(ReadFile("data/img/Player.png"), "inner");
    EXPECT_EQ(Archive_Terminate(), 0);
    EXPECT_EQ(Archive_Initialize(), 0);
    WriteBytes("DATA.VQA", PackArchive({{"img/Player.png", "outer"}, {"Other.txt", "outer other"}}));
    EXPECT_EQ(ReadFile("data/img/Player.png"), "inner");
    EXPECT_EQ(ReadFile("data/Other.txt"), "outer other") << "outside the remembered folder the walk finds DATA.VQA";
}

// An archive is opened where it lies, whether or not its folder can be listed: a folder that a
// user may pass through but not read still has its archive stand for the folder beside it. The
// open runs in a child process as a user without the right to list the folder (the test's own
// user when that is not the superuser, whom no folder refuses).
TEST_F(ArchiveReaderTest, AnArchiveInAFolderThatCannotBeListedIsStillFound)
{
    std::filesystem::create_directories(root_ + "/LOCKED/img");
    Write("LOCKED/img/Player.png", "plain");
    WriteBytes("LOCKED/IMG.VQA", PackArchive({{"Player.png", "archived"}}));
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(chmod((root_ + "/LOCKED").c_str(), 0311), 0);  // pass through, no listing
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        // The folder refuses a listing now.
        if (opendir((root_ + "/LOCKED").c_str()) != nullptr) _exit(4);
        _exit(ReadFile("LOCKED/img/Player.png") == "archived" ? 0 : ReadFile("LOCKED/img/Player.png") == "plain" ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod((root_ + "/LOCKED").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the plain file was read; 3: no user to turn to; 4: the folder lists";
}

// A drive's own archive ("Z:.VQA", the name ".VQA" in the current folder) stands for every path
// of the drive while the current folder holds it, whoever changes that folder: here the host, with
// chdir between opens. Relative paths follow the current folder too, and a folder never opens as
// a file.
TEST_F(ArchiveReaderTest, OpensFollowTheCurrentFolderTheHostSets)
{
    std::filesystem::create_directories(root_ + "/plain/data");
    std::filesystem::create_directories(root_ + "/drive/data");
    Write("plain/data/a.txt", "plain");
    Write("drive/data/a.txt", "beside the drive's archive");
    const std::string absolute = root_ + "/plain/data/a.txt";
    WriteBytes("drive/.VQA", PackArchive({{absolute.substr(1), "whole drive"}}));
    struct Case {
        const char* folder;  // the current folder, below the test's
        const char* path;    // "{A}": the absolute path of plain/data/a.txt
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "{A}", "plain"},
        {"plain", "data/a.txt", "plain"},
        {"plain", "data", "<none>"},
        {"drive", "{A}", "whole drive"},
        {"drive", "data/a.txt", "<none>"},  // the drive's archive lacks that member
        {"plain", "{A}", "plain"},
        {"plain", "data/a.txt", "plain"},
        {"drive", "{A}", "whole drive"},
        {"drive/data", "a.txt", "beside the drive's archive"},
        {"drive/data", "{A}", "plain"},
        {"", "drive/data/a.txt", "beside the drive's archive"},
        {"", "drive", "<none>"},
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            const std::string path = std::string(c.path) == "{A}" ? absolute : c.path;
            SCOPED_TRACE(std::string(c.folder) + ": " + path + " pass " + std::to_string(pass));
            ASSERT_EQ(chdir((root_ + "/" + c.folder).c_str()), 0);
            EXPECT_EQ(ReadFile(path), c.expected);
        }
    }
    ASSERT_EQ(chdir(root_.c_str()), 0);
}

TEST_F(ArchiveReaderTest, ListingsGiveDotsThenMembersInNameOrder)
{
    WriteBytes("IMG.VQA", PackArchive(GameFiles(), {4, 1}));
    EXPECT_EQ(List("img/*"), (std::vector<std::string>{".", "A.txt", "b.txt", "Empty.bin", "emptydir/", "Player.png", "sub/"}));
    EXPECT_EQ(List("img/sub/*"), (std::vector<std::string>{".", "..", "Deep.txt"}));
    EXPECT_EQ(List("img/*.TXT"), (std::vector<std::string>{"A.txt", "b.txt"}));
    EXPECT_EQ(List("img/?.txt"), (std::vector<std::string>{"A.txt", "b.txt"}));
    EXPECT_EQ(List("img/*.t"), std::vector<std::string>{}) << "the whole name must match";
    EXPECT_EQ(List("img/A.txtx"), std::vector<std::string>{});
    EXPECT_EQ(List("img/nothere/*"), std::vector<std::string>{});

    FILE_FIND_RESULT r;
    const FILE_FIND_ID find = File_GetAccessOps()->FindFirst(u"img/player.PNG", &r);
    ASSERT_NE(find, -1);
    EXPECT_EQ(r.Size, kPlayer.size());
    EXPECT_EQ(r.IsDirectory, 0);
    EXPECT_GT(r.LastWrite.Year, 1990);
    File_GetAccessOps()->FindClose(find);
}

TEST(ArchiveWildcardTest, RequiresAFullMatch)
{
    struct Case {
        const char* name;
        const char* pattern;
        int match;
    } cases[] = {
        {"A.B.PNG", "*.PNG", 1}, {"ABC", "AB", 0},   {"AB", "ABC", 0},   {"", "*", 1},     {"ABC", "A*C*", 1},
        {"ABC", "*?", 1},        {"", "?", 0},       {"ABC", "A?C", 1},  {"ABC", "A??C", 0}, {"AXBXC", "A*B*C", 1},
        {"AXBXD", "A*B*C", 0},   {"ABC", "***", 1},  {"ABC", "abc", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Archive_MatchWildcard(c.name, c.pattern, 932), c.match) << c.name << " " << c.pattern;
}

TEST_F(ArchiveReaderTest, MemberSeekTellAndEndOfFile)
{
    WriteBytes("IMG.VQA", PackArchive({{"x.bin", "0123456789"}}, {6, 0}));
    const FILE_STREAM_ID id = File_Open(u"img/x.bin", 0, 1, 0);
    ASSERT_NE(id, 0);
    char buffer[8];
    EXPECT_EQ(File_Seek(id, 4, 7), 0) << "another origin counts from the start";
    EXPECT_EQ(File_Tell(id), 4);
    EXPECT_EQ(File_Read(buffer, 4, 2, id), 1u) << "2 bytes of a second item are no whole item";
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(File_Eof(id), 0);
    EXPECT_EQ(File_Read(buffer, 1, 1, id), 0u);
    EXPECT_EQ(File_Eof(id), -1);
    EXPECT_EQ(File_Seek(id, -3, 2), 0);
    EXPECT_EQ(File_Eof(id), 0);
    EXPECT_EQ(File_Read(buffer, 1, 8, id), 3u);
    EXPECT_EQ(File_Seek(id, 100, 1), 0);
    EXPECT_EQ(File_Tell(id), 10);
    EXPECT_EQ(File_Seek(id, -100, 0), 0);
    EXPECT_EQ(File_Tell(id), 0);
    EXPECT_EQ(File_Close(id), 0);
}

TEST_F(ArchiveReaderTest, AsynchronousMemberReadsCompleteOnIdleCheck)
{
    WriteBytes("IMG.VQA", PackArchive(GameFiles(), {5, 1}));
    ARCHIVE a;
    Archive_InitRecord(&a);
    ASSERT_EQ(Archive_OpenFile(&a, u"IMG.VQA", nullptr), 0);
    EXPECT_TRUE(ReadMember(&a, "Player.png", 1) == kPlayer);
    Archive_CloseRecord(&a);
    WriteBytes("IMG.VQA", PackArchive(GameFiles(), {5, 0}));
    ASSERT_EQ(Archive_OpenFile(&a, u"IMG.VQA", nullptr), 0);
    EXPECT_TRUE(ReadMember(&a, "PLAYER.PNG", 1) == kPlayer);
    Archive_CloseRecord(&a);
}

TEST_F(ArchiveReaderTest, ThreadsFindTheirOwnMembers)
{
    std::vector<TestFile> files;
    for (int d = 0; d < 4; ++d)
        for (int f = 0; f < 4; ++f) files.push_back({"d" + std::to_string(d) + "/f" + std::to_string(f), std::to_string(d * 10 + f)});
    WriteBytes("IMG.VQA", PackArchive(files, {6, 1}));
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 100; ++i) {
                const int d = (t + i) % 4, f = i % 4;
                if (ReadFile("img/d" + std::to_string(d) + "/f" + std::to_string(f)) != std::to_string(d * 10 + f)) ++wrong[t];
                if (List("img/d" + std::to_string(d) + "/*").size() != 6) ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST_F(ArchiveReaderTest, TerminatingWhileSixThreadsUseTheLayerNeitherHangsNorBreaksThem)
{
    std::vector<TestFile> files;
    for (int d = 0; d < 3; ++d)
        for (int f = 0; f < 3; ++f) files.push_back({"d" + std::to_string(d) + "/f" + std::to_string(f), SampleData(500 + 300 * f, d)});
    WriteBytes("IMG.VQA", PackArchive(files, {6, 1}));
    std::atomic<int> running{6};
    std::vector<int> wrong(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t, &wrong, &running] {
            for (int i = 0; i < 60; ++i) {
                const int d = (t + i) % 3, f = i % 3;
                const std::string folder = "img/d" + std::to_string(d);
                if (ReadFile(folder + "/f" + std::to_string(f)) != SampleData(500 + 300 * f, d)) ++wrong[t];
                if (List(folder + "/*").size() != 5) ++wrong[t];
            }
            running.fetch_sub(1);
        });
    }
    // Terminates over and over while the workers run; each call either takes the layer down or
    // finds it down already.
    std::thread terminator([&running] {
        while (running.load() > 0) {
            const int result = Archive_Terminate();
            EXPECT_TRUE(result == 0 || result == -1);
            Sleep(2);
        }
    });
    // A hang fails the test instead of stopping the run.
    std::thread watchdog([&running] {
        for (int i = 0; i < 12000 && running.load() > 0; ++i) Sleep(10);
        if (running.load() > 0) {
            std::fprintf(stderr, "archive users hang after a terminate\n");
            std::_Exit(3);
        }
    });
    for (std::thread& thread : threads) thread.join();
    terminator.join();
    watchdog.join();
    EXPECT_EQ(wrong, std::vector<int>(6, 0));
    EXPECT_EQ(ReadFile("img/d1/f2"), SampleData(1100, 1)) << "the layer comes up again";
}

TEST_F(ArchiveReaderTest, KeyStringsAndTheSecondKey)
{
    WriteBytes("K.VQA", PackArchive({{"a.txt", "keyed"}}, {6, 1, "secret"}));
    EXPECT_EQ(ReadFile("k/a.txt"), "<none>") << "opened without its key";
    Archive_Terminate();
    Archive_SetKeyString("secret");
    EXPECT_EQ(ReadFile("k/a.txt"), "keyed");
    Archive_SetKeyString(nullptr);
    Archive_Terminate();

    WriteBytes("S.VQA", PackArchive({{"a.txt", "second"}}, {3, 1, nullptr, 1}));
    EXPECT_EQ(ReadFile("s/a.txt"), "second");
}

TEST_F(ArchiveReaderTest, MemoryImagesComeBackUnchanged)
{
    for (int version : {1, 4, 5, 6}) {
        const std::vector<uint8_t> original = PackArchive(GameFiles(), {version, 1});
        for (int mode = 0; mode < 3; ++mode) {  // in place, copied, kept scrambled
            SCOPED_TRACE("version " + std::to_string(version) + " mode " + std::to_string(mode));
            std::vector<uint8_t> image = original;
            ARCHIVE a;
            Archive_InitRecord(&a);
            ASSERT_EQ(Archive_OpenMemoryImage(&a, image.data(), image.size(), mode == 1, mode == 2, nullptr, nullptr), 0);
            EXPECT_TRUE(ReadMember(&a, "player.png") == kPlayer);
            EXPECT_EQ(ReadMember(&a, "sub\\Deep.txt"), "deep text\r\n");
            EXPECT_EQ(ReadMember(&a, "missing"), "<none>");
            int offset = 0, size = 0;
            EXPECT_EQ(Archive_FindMember(&a, 1252, "A.TXT", &offset, &size), 0);
            EXPECT_EQ(size, 2);
            if (mode == 0) {
                EXPECT_EQ(Archive_WaitImageLoaded(&a), image.data());
                // Descrambled in place, the image's own head block holds the tables.
                EXPECT_EQ(a.NameTable, image.data() + a.Header.HeadStart);
            }
            Archive_CloseRecord(&a);
            EXPECT_TRUE(image == original);
        }
    }
}

// An image whose member data lie inside its head block is damaged: descrambling the members in
// place would change the tables they were found by. It is refused before the image is touched,
// unless it stays scrambled (each read then descrambles its own copy).
TEST_F(ArchiveReaderTest, MemoryImagesWhoseMembersLieInTheHeadAreRefused)
{
    for (int version : {5, 6}) {
        SCOPED_TRACE("version " + std::to_string(version));
        std::vector<uint8_t> image = PackArchive({{"a.txt", "ay"}}, {version, 0});
        ARCHIVE probe;
        Archive_InitRecord(&probe);
        ASSERT_EQ(Archive_OpenMemoryImage(&probe, image.data(), image.size(), 0, 1, nullptr, nullptr), 0);
        const ARCHIVE_HEADER h = probe.Header;
        const uint64_t recordAt = h.HeadStart + h.FileTableOffset;
        Archive_CloseRecord(&probe);
        // The one member's data offset, moved to the head block's start (head and records are
        // scrambled from key position 0 of the head in versions 5 and 6).
        uint8_t key[12];
        Archive_BuildKey(nullptr, key);
        Archive_Descramble(image.data() + h.HeadStart, h.HeadSize, 0, key);
        ARCHIVE_FILE_RECORD r;
        Archive_ReadFileRecord(image.data() + recordAt, version, &r);
        r.DataOffset = h.HeadStart - h.DataStart;
        ASSERT_LT(h.DataStart, h.HeadStart);
        Archive_WriteFileRecord(image.data() + recordAt, version, &r);
        Archive_Descramble(image.data() + h.HeadStart, h.HeadSize, 0, key);
        const std::vector<uint8_t> damaged = image;
        ARCHIVE a;
        Archive_InitRecord(&a);
        EXPECT_EQ(Archive_OpenMemoryImage(&a, image.data(), image.size(), 0, 0, nullptr, nullptr), -1);
        EXPECT_TRUE(image == damaged) << "untouched";
        EXPECT_EQ(Archive_OpenMemoryImage(&a, image.data(), image.size(), 1, 0, nullptr, nullptr), -1) << "copied";
        ASSERT_EQ(Archive_OpenMemoryImage(&a, image.data(), image.size(), 0, 1, nullptr, nullptr), 0) << "kept";
        Archive_CloseRecord(&a);
        EXPECT_TRUE(image == damaged);
    }
}

TEST_F(ArchiveReaderTest, LoadsArchiveFilesIntoMemoryInTheBackground)
{
    WriteBytes("IMG.VQA", PackArchive(GameFiles(), {6, 1}));
    for (int background = 0; background <= 1; ++background) {
        ARCHIVE a;
        Archive_InitRecord(&a);
        ASSERT_EQ(Archive_OpenFileToMemory(&a, u"IMG.VQA", nullptr, background), 0);
        EXPECT_NE(Archive_WaitImageLoaded(&a), nullptr);
        EXPECT_TRUE(ReadMember(&a, "Player.png") == kPlayer);
        EXPECT_EQ(ReadMember(&a, "b.txt"), "bee");
        Archive_CloseRecord(&a);
    }
    ARCHIVE a;
    Archive_InitRecord(&a);
    EXPECT_EQ(Archive_OpenFileToMemory(&a, u"NONE.VQA", nullptr, 0), -1);
}

TEST_F(ArchiveReaderTest, DamagedTablesAreRefused)
{
    const auto image = PackArchive({{"A/x.txt", "x"}, {"y.txt", "y"}}, {4, 0});
    ASSERT_TRUE(OpensFromMemory(image));
    auto fileRecord = [](uint8_t* b, const ARCHIVE_HEADER& h, int index) { return b + h.HeadStart + h.FileTableOffset + 44 * index; };
    auto dirRecord = [](uint8_t* b, const ARCHIVE_HEADER& h, int index) { return b + h.HeadStart + h.DirectoryTableOffset + 16 * index; };
    auto put = [](uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); };
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    } cases[] = {
        // The root lists A (a directory) and y.txt; A lists x.txt.
        {"a directory pointing at the root", EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER& h) { put(fileRecord(b, h, 0) + 32, 0); })},
        {"a directory that is its own parent", EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER& h) { put(dirRecord(b, h, 1) + 4, 16); })},
        {"member data past the file", EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER& h) { put(fileRecord(b, h, 1) + 32, 1u << 30); })},
        {"member size past the file", EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER& h) { put(fileRecord(b, h, 1) + 36, 0xFFFFFFF0u); })},
        {"a file count beyond the table", EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER& h) { put(dirRecord(b, h, 0) + 8, 1000000); })},
        {"a first record beyond the table", EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER& h) { put(dirRecord(b, h, 0) + 12, 4000); })},
        {"a name beyond the head block", EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER& h) { put(fileRecord(b, h, 1), h.HeadSize - 2); })},
        {"a name of zero length", EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER& h) { b[h.HeadStart] = 0; b[h.HeadStart + 1] = 0; })},
        {"a head block past the file", EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER&) { put(b + 4, 1u << 20); })},
        {"a directory table past the head", EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER& h) { put(b + 20, h.HeadSize); })},
        {"version 7", EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER&) { b[2] = 7; })},
        {"no magic with either key", EditVersion4(image, [&](uint8_t* b, const ARCHIVE_HEADER&) { b[0] = 'X'; })},
    };
    for (const Case& c : cases) EXPECT_FALSE(OpensFromMemory(c.image)) << c.what;

    // Files: the path mapping moves on and finds no member.
    WriteBytes("D.VQA", cases[0].image);
    EXPECT_EQ(ReadFile("d/y.txt"), "<none>");
}

// A stored name that would lead a caller who extracts what a listing shows out of its folder
// makes the archive damaged: it is refused at open, as other inconsistent tables are.
TEST_F(ArchiveReaderTest, NamesThatLeaveTheirFolderAreRefused)
{
    const auto image = PackArchive({{"sub/abcde", "x"}, {"keep.txt", "k"}}, {4, 0});
    ASSERT_TRUE(OpensFromMemory(image));
    auto renamed = [&](const char* from, const char* to) { return RenamedInHead(image, from, to); };
    const struct {
        const char* what;
        std::vector<uint8_t> image;
    } cases[] = {
        {"shown as ..\\..", renamed("abcde", "..\\..")},
        {"shown as ../..", renamed("abcde", "../..")},
        {"shown as a\\b", renamed("abcde", "ab\\de")},
        {"shown as ..", renamed("abcde", "..\0\0\0")},
        {"shown as .", renamed("abcde", ".\0\0\0\0")},
        {"shown empty", renamed("abcde", "\0\0\0\0\0")},
        {"compared as ..\\..", renamed("ABCDE", "..\\..")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(OpensFromMemory(c.image)) << c.what;
        WriteBytes("BAD.VQA", c.image);
        EXPECT_TRUE(List("bad/sub/*").empty()) << c.what;
        Archive_Terminate();
    }
    // Dots inside a name, and a trail byte 0x5C of a code page 932 character, are no escape.
    EXPECT_TRUE(OpensFromMemory(PackArchive({{"..a", "x"}, {"a..", "y"}, {"...", "z"}, {"\x95\x5C.txt", "t"}}, {4, 0})));
    // Nor is a slash behind a lead byte: it is that byte's second byte, and the two are one
    // character without a form of its own, shown as such.
    const auto leadSlash = renamed("abcde", "a\x81/de");
    EXPECT_TRUE(OpensFromMemory(leadSlash));
    WriteBytes("BAD.VQA", leadSlash);
    const std::vector<std::string> names = List("bad/sub/*");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2], std::string("a") + static_cast<char>(0xFB) + "de") << "U+30FB, cut to a byte";
    Archive_Terminate();

    // UTF-8 names are shown as far as they convert: the listing ends a name at malformed bytes and
    // drops a character above U+10FFFF, so what is left is checked.
    const auto utf8Image = PackArchive({{"sub/abcde", "x"}, {"keep.txt", "k"}}, {4, 0, nullptr, 0, 65001});
    ASSERT_TRUE(OpensFromMemory(utf8Image));
    auto renamedUtf8 = [&](const char* to) { return RenamedInHead(utf8Image, "abcde", to); };
    const struct {
        const char* what;
        std::vector<uint8_t> image;
    } utf8Cases[] = {
        {"shown as . before U+110000", renamedUtf8(".\xF4\x90\x80\x80")},
        {"shown as .. before an overlong dot", renamedUtf8("..\xC0\xAE" "a")},
        {"shown empty", renamedUtf8("\xF8\x88\x80\x80\x80")},
    };
    for (const auto& c : utf8Cases) {
        EXPECT_FALSE(OpensFromMemory(c.image)) << c.what;
        WriteBytes("BAD.VQA", c.image);
        EXPECT_TRUE(List("bad/sub/*").empty()) << c.what;
        Archive_Terminate();
    }
    const auto beyondUnicode = renamedUtf8("a\xF4\x90\x80\x80");
    EXPECT_TRUE(OpensFromMemory(beyondUnicode));
    WriteBytes("BAD.VQA", beyondUnicode);
    EXPECT_EQ(List("bad/sub/*"), (std::vector<std::string>{".", "..", "a"}));
    Archive_Terminate();
}

TEST_F(ArchiveReaderTest, EveryTruncationAndByteFlipIsHandled)
{
    const auto image = PackArchive({{"a/b.txt", SampleData(3000, 3)}, {"c.txt", "cee"}}, {6, 1});
    for (size_t length = 0; length < image.size(); length += 7) {
        std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<long>(length));
        EXPECT_FALSE(OpensFromMemory(cut)) << length;
    }
    for (size_t at = 0; at < image.size(); ++at) {
        std::vector<uint8_t> flipped = image;
        flipped[at] ^= 0x5A;
        ARCHIVE a;
        Archive_InitRecord(&a);
        if (Archive_OpenMemoryImage(&a, flipped.data(), flipped.size(), 0, 0, nullptr, nullptr) != 0) continue;
        ReadMember(&a, "a/b.txt");
        ReadMember(&a, "c.txt");
        ARCHIVE_FIND_STATE find;
        FILE_FIND_RESULT r;
        for (int found = Archive_FindFirstMember(&find, &a, "*", &r); found == 0; found = Archive_FindNextMember(&find, &r)) {
        }
        Archive_CloseRecord(&a);
    }
}

// Directories nest as deep as a path can reach: an archive 300 deep packs, opens from a file and
// from memory (whose members are descrambled and scrambled back through the whole tree) and
// reads; a listing at the bottom finds the member.
TEST_F(ArchiveReaderTest, ArchivesNestedDeeplyArePackedAndRead)
{
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "d/";
    const std::string member = deep + "x";
    for (int version : {4, 5, 6}) {
        SCOPED_TRACE("version " + std::to_string(version));
        std::vector<uint8_t> image = PackArchive({{member, "deep"}, {"top.txt", "top"}}, {version, 1});
        ASSERT_FALSE(image.empty());
        const std::vector<uint8_t> packed = image;
        ARCHIVE a;
        Archive_InitRecord(&a);
        ASSERT_EQ(Archive_OpenMemoryImage(&a, image.data(), image.size(), 0, 0, nullptr, nullptr), 0);
        EXPECT_EQ(ReadMember(&a, member.c_str()), "deep");
        EXPECT_EQ(ReadMember(&a, "top.txt"), "top");
        Archive_CloseRecord(&a);
        EXPECT_TRUE(image == packed) << "the caller's image is given back as it was";

        WriteBytes("IMG.VQA", image);
        EXPECT_EQ(ReadFile("img/" + member), "deep");
        EXPECT_EQ(List("img/" + deep + "*"), (std::vector<std::string>{".", "..", "x"}));
        Archive_Terminate();
    }
}

TEST_F(ArchiveReaderTest, NamesInOtherCodes)
{
    // A code page 932 name (katakana A) and the same name in a UTF-8 archive.
    WriteBytes("J.VQA", PackArchive({{"\x83\x41.txt", "kana"}}, {6, 1}));
    WriteBytes("U.VQA", PackArchive({{"\xE3\x82\xA2.txt", "utf8"}}, {6, 1, nullptr, 0, 65001}));
    for (const char16_t* path : {u"j/\u30A2.txt", u"u/\u30A2.TXT"}) {
        const FILE_STREAM_ID id = File_Open(path, 0, 1, 0);
        ASSERT_NE(id, 0);
        EXPECT_EQ(ReadAll(id), path[0] == u'j' ? "kana" : "utf8");
        File_Close(id);
    }
    FILE_FIND_RESULT r;
    const FILE_FIND_ID find = File_GetAccessOps()->FindFirst(u"j/*.TXT", &r);
    ASSERT_NE(find, -1);
    EXPECT_EQ(std::u16string(r.Name), u"\u30A2.txt");
    File_GetAccessOps()->FindClose(find);
}

TEST_F(ArchiveReaderTest, VqpackPacksADirectory)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    const std::filesystem::path tool = std::filesystem::path(self).parent_path().parent_path() / "tools/vqpack/vqpack";
    VQ_REQUIRE_PRECONDITION(std::filesystem::exists(tool), "vqpack is not built");
    std::filesystem::create_directories(root_ + "/data/img/sub");
    Write("data/img/Player.png", kPlayer);
    Write("data/img/sub/t.txt", "text");
    for (const char* flags : {"-v 1", "-v 4", "-v 4 -s", "-v 5", "-v 5 -s", "-v 6", "-v 6 -s -t 65001"}) {
        SCOPED_TRACE(flags);
        const std::string command = tool.string() + " " + flags + " -o " + root_ + "/IMG.VQA " + root_ + "/data/img > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_TRUE(ReadFile("img/Player.png") == kPlayer);
        EXPECT_EQ(ReadFile("img/SUB/T.TXT"), "text");
        Archive_Terminate();
    }
}
