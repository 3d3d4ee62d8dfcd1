// vqpack: packs a directory into an archive of the library's format.
//
//   vqpack [-v VERSION] [-s] [-k KEY] [-2] [-t CODE] [-o OUTPUT] DIRECTORY
//
//   -v VERSION  format version 1 to 6 (default 6)
//   -s          store members without compression (versions 1 and below never compress)
//   -k KEY      key string (bytes of code page 1252)
//   -2          scramble with the second built-in key
//   -t CODE     text code of the names for versions 4 to 6 (default 932)
//   -o OUTPUT   the archive to write (default: DIRECTORY.VQA beside the directory)
//
// Every directory lists its entries in the order of their upper-cased names.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file/VqArchive_Pack.h"
#include "text/VqChar.h"
#include "memory/VqMemory.h"

namespace fs = std::filesystem;

namespace {

struct Item {
    std::string Path;  // relative, in the archive's name code, with its terminator units
    bool Directory = false;
    uint64_t Time = 0;  // FILETIME
    std::vector<uint8_t> Data;
};

uint64_t FileTimeOf(const fs::path& path)
{
    std::error_code error;
    const auto written = fs::last_write_time(path, error);
    if (error) return 0;
    const auto system = std::chrono::file_clock::to_sys(written);
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(system.time_since_epoch()).count() / 100;
    return static_cast<uint64_t>(ticks) + 116444736000000000ull;  // 1601 to 1970 in 100 ns units
}

// The UTF-8 name in the archive's code; false when the code cannot hold it.
bool EncodeName(const std::string& utf8, int code, std::string& out)
{
    using ViRez::Char_ConvertString;
    const auto from = ViRez::TEXTCODE_UTF8;
    const auto to = static_cast<ViRez::TEXT_CODE>(code);
    const int bytes = Char_ConvertString(utf8.c_str(), from, nullptr, to);
    if (bytes <= 0) return false;
    out.assign(static_cast<size_t>(bytes) + 4, '\0');
    Char_ConvertString(utf8.c_str(), from, out.data(), to);
    const int back = Char_ConvertString(out.data(), to, nullptr, from);
    if (back <= 0) return false;
    std::string check(static_cast<size_t>(back), '\0');
    Char_ConvertString(out.data(), to, check.data(), from);
    return std::strcmp(check.c_str(), utf8.c_str()) == 0;
}

bool ReadFile(const fs::path& path, std::vector<uint8_t>& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int Usage()
{
    std::fprintf(stderr, "usage: vqpack [-v VERSION] [-s] [-k KEY] [-2] [-t CODE] [-o OUTPUT] DIRECTORY\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    ViRez::ARCHIVE_PACK_OPTIONS options{};
    options.Version = 6;
    options.Compress = 1;
    std::string key, output, input;
    bool hasKey = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-v" && hasValue) options.Version = std::atoi(argv[++i]);
        else if (arg == "-s") options.Compress = 0;
        else if (arg == "-k" && hasValue) key = argv[++i], hasKey = true;
        else if (arg == "-2") options.SecondKey = 1;
        else if (arg == "-t" && hasValue) options.TextCode = std::atoi(argv[++i]);
        else if (arg == "-o" && hasValue) output = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && input.empty()) input = arg;
        else return Usage();
    }
    if (input.empty() || options.Version < 1 || options.Version > 6) return Usage();
    if (hasKey) options.KeyString = key.c_str();
    const int nameCode = options.Version >= 4 && options.TextCode != 0 ? options.TextCode : 932;
    if (options.Version < 4 && options.TextCode != 0 && options.TextCode != 932) {
        std::fprintf(stderr, "vqpack: versions below 4 keep names in code page 932\n");
        return 1;
    }

    fs::path root = fs::path(input);
    while (root.has_relative_path() && root.filename().empty()) root = root.parent_path();  // trailing slash
    if (!fs::is_directory(root)) {
        std::fprintf(stderr, "vqpack: %s is not a directory\n", input.c_str());
        return 1;
    }
    if (output.empty()) output = root.string() + ".VQA";

    // Every file and directory below the root, with its path relative to the root.
    std::vector<Item> items;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        Item item;
        item.Directory = it->is_directory();
        item.Time = FileTimeOf(it->path());
        const std::string relative = fs::relative(it->path(), root).generic_string();
        if (!EncodeName(relative, nameCode, item.Path)) {
            std::fprintf(stderr, "vqpack: the name %s cannot be written in code %d\n", relative.c_str(), nameCode);
            return 1;
        }
        if (!item.Directory && !ReadFile(it->path(), item.Data)) {
            std::fprintf(stderr, "vqpack: cannot read %s\n", it->path().string().c_str());
            return 1;
        }
        items.push_back(std::move(item));
    }
    if (error) {
        std::fprintf(stderr, "vqpack: cannot list %s\n", root.string().c_str());
        return 1;
    }
    std::vector<ViRez::ARCHIVE_PACK_FILE> files(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        ViRez::ARCHIVE_PACK_FILE& f = files[i];
        f.Path = items[i].Path.data();
        f.IsDirectory = items[i].Directory ? 1 : 0;
        f.Created = f.Accessed = f.Written = items[i].Time;
        f.Data = items[i].Data.data();
        f.Size = items[i].Data.size();
    }

    uint8_t* image = nullptr;
    uint64_t size = 0;
    if (ViRez::Archive_PackFiles(files.data(), static_cast<int>(files.size()), &options, &image, &size) != 0) {
        std::fprintf(stderr, "vqpack: cannot pack %s (names that differ only in case, or too large for version %d)\n",
                     input.c_str(), options.Version);
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image), static_cast<std::streamsize>(size));
    out.close();
    ViRez::Memory_Free(image);
    if (!out) {
        std::fprintf(stderr, "vqpack: cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("%s: %zu entries, %llu bytes\n", output.c_str(), files.size(), static_cast<unsigned long long>(size));
    return 0;
}
