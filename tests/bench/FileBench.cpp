// File layer speed: reading a 64 MiB file through a File handle in 64 KiB reads against read(2),
// decoding a 16 MiB LZ member against zlib's inflate of the same data, and opening and closing a
// plain file (no archive anywhere on its path) through the active file table against open(2), in a
// small tree and four levels below crowded folders.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ViRez.h"
#include "file/VqArchive_Format.h"
#include "file/VqFile.h"
#include "handle/VqHandle.h"
#include "memory/VqMemory.h"

namespace {

constexpr size_t kFileSize = 64u << 20;
constexpr size_t kChunk = 64u << 10;
constexpr size_t kMemberSize = 16u << 20;

// A 64 MiB file in the temporary folder, made once and removed at exit. (The paths are never
// destroyed: the exit handlers that remove the files run after static objects are gone.)
const std::string& BigFile()
{
    static const std::string& path = *new std::string([] {
        char name[] = "/tmp/vqbench.XXXXXX";
        const int fd = mkstemp(name);
        std::vector<char> block(kChunk);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
        for (size_t done = 0; done < kFileSize; done += block.size())
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
        close(fd);
        std::atexit([] { std::remove(BigFile().c_str()); });
        return std::string(name);
    }());
    return path;
}

void BM_ReadFileHandle(benchmark::State& state)
{
    const std::string path = BigFile();
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        const int handle = ViRez::OpenFileHandle(path.c_str(), 0);
        if (handle <= 0) {
            state.SkipWithError("the file does not open");
            return;
        }
        size_t total = 0;
        for (int64_t n; (n = ViRez::File_ReadHandle(handle, buffer.data(), buffer.size())) > 0;) total += static_cast<size_t>(n);
        ViRez::Handle_Delete(handle);
        if (total != kFileSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_ReadFileHandle)->Unit(benchmark::kMillisecond);

void BM_ReadPosix(benchmark::State& state)
{
    const std::string path = BigFile();
    std::vector<char> buffer(kChunk);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        size_t total = 0;
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<size_t>(n);
        close(fd);
        if (total != kFileSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_ReadPosix)->Unit(benchmark::kMillisecond);

// Trees made in fresh folders of the current one for the open benchmarks, removed at exit. (The
// list is never destroyed: the exit handler that removes the trees runs after static objects are
// gone.)
std::vector<std::string>& Trees()
{
    static std::vector<std::string>& trees = *new std::vector<std::string>;
    return trees;
}

// A fresh folder "<prefix>.XXXXXX" in the current one with the folders below it, one inside the
// other, and a small file in the last one; each folder of the chain holds `fill` entries in all
// (empty files beside the next folder or the file). Returns the file's absolute path.
std::string MakeTree(const char* prefix, const std::vector<const char*>& folders, const char* file, int fill)
{
    std::string name = std::string(prefix) + ".XXXXXX";
    char absolute[4096];
    if (mkdtemp(name.data()) == nullptr || realpath(name.c_str(), absolute) == nullptr) std::abort();
    if (Trees().empty())
        std::atexit([] {
            for (const std::string& tree : Trees()) std::filesystem::remove_all(tree);
        });
    Trees().push_back(absolute);
    std::string folder = absolute;
    for (size_t level = 0; level <= folders.size(); ++level) {
        for (int i = 1; i < fill; ++i) {
            char entry[32];
            std::snprintf(entry, sizeof entry, "/Save%04d.dat", i);
            const int fd = open((folder + entry).c_str(), O_WRONLY | O_CREAT, 0644);
            if (fd < 0) std::abort();
            close(fd);
        }
        if (level == folders.size()) break;
        folder += std::string("/") + folders[level];
        if (mkdir(folder.c_str(), 0755) != 0) std::abort();
    }
    const std::string path = folder + "/" + file;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0 || write(fd, "png", 3) != 3) std::abort();
    close(fd);
    return path;
}

// A small plain file two folders below a fresh folder in the current one, as a game's data lie
// beside it ("<folder>/data/img/Player.png"). Each open tries an archive beside every folder of the
// path first.
const std::string& NestedFile()
{
    static const std::string& path = *new std::string(MakeTree("vqopen", {"data", "img"}, "Player.png", 0));
    return path;
}

// The same four levels below a fresh folder, where that folder and each one below it hold 5,000
// entries, as a player's crowded home or download folder would.
const std::string& CrowdedFile()
{
    static const std::string& path =
        *new std::string(MakeTree("vqcrowd", {"Game", "data", "img", "chara"}, "Player.png", 5000));
    return path;
}

void BM_OpenCloseFileLayer(benchmark::State& state, const std::string& (*file)())
{
    const std::string& path = file();
    const std::u16string wide(path.begin(), path.end());
    // A running library holds blocks of its own, so that one open's record does not take (and give
    // back) a heap memory of its own each time.
    void* held = ViRez::Memory_Alloc(64, __FILE__, __LINE__);
    for (auto _ : state) {
        const ViRez::FILE_STREAM_ID id = ViRez::File_Open(wide.c_str(), 0, 1, 0);
        if (id == 0) {
            state.SkipWithError("the file does not open");
            return;
        }
        ViRez::File_Close(id);
    }
    ViRez::Memory_Free(held);
}
BENCHMARK_CAPTURE(BM_OpenCloseFileLayer, nested, &NestedFile);
BENCHMARK_CAPTURE(BM_OpenCloseFileLayer, crowded, &CrowdedFile);

void BM_OpenClosePosix(benchmark::State& state, const std::string& (*file)())
{
    const std::string& path = file();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) {
            state.SkipWithError("the file does not open");
            return;
        }
        close(fd);
    }
}
BENCHMARK_CAPTURE(BM_OpenClosePosix, nested, &NestedFile);
BENCHMARK_CAPTURE(BM_OpenClosePosix, crowded, &CrowdedFile);

// 16 MiB like game data: text of a small vocabulary with stretches of noise.
const std::vector<uint8_t>& MemberData()
{
    static const std::vector<uint8_t> data = [] {
        const char* words[] = {"sprite ", "enemy ", "score ", "stage ", "0,", "1,", "player ", "\r\n"};
        std::vector<uint8_t> out;
        out.reserve(kMemberSize);
        uint32_t state = 7;
        while (out.size() < kMemberSize) {
            state = state * 1103515245u + 12345u;
            if ((state >> 24) < 8) {
                for (int i = 0; i < 64 && out.size() < kMemberSize; ++i) {
                    state = state * 1103515245u + 12345u;
                    out.push_back(static_cast<uint8_t>(state >> 16));
                }
            }
            for (const char* w = words[(state >> 16) % 8]; *w != 0 && out.size() < kMemberSize; ++w) out.push_back(static_cast<uint8_t>(*w));
        }
        return out;
    }();
    return data;
}

void BM_DecompressMember(benchmark::State& state)
{
    const std::vector<uint8_t>& data = MemberData();
    std::vector<uint8_t> packed(ViRez::Archive_CompressBound(data.size()));
    std::vector<uint8_t> work(ViRez::ARCHIVE_LZ_WORK_SIZE);
    packed.resize(static_cast<size_t>(ViRez::Archive_Compress(data.data(), data.size(), packed.data(), work.data())));
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        if (ViRez::Archive_DecompressChecked(packed.data(), packed.size(), out.data(), out.size()) != static_cast<int64_t>(data.size()))
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(data.size());
}
BENCHMARK(BM_DecompressMember)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state)
{
    const std::vector<uint8_t>& data = MemberData();
    uLongf packedSize = compressBound(data.size());
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
    std::vector<uint8_t> out(data.size());
    for (auto _ : state) {
        uLongf outSize = out.size();
        if (uncompress(out.data(), &outSize, packed.data(), packedSize) != Z_OK || outSize != data.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(data.size());
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

} // namespace
