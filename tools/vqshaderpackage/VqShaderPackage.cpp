// vqshaderpackage: gathers shader containers into the library's embedded shader packages and
// writes them as C++ arrays. A table package is a table of little-endian u16 sizes (0 = absent
// entry) followed by the entries in order; an archive package is an archive image whose members
// are the named files. Each package is LZ-compressed and then text-packed with the library's own
// archive code, as the library unpacks it.
//
//   vqshaderpackage OUTPUT.cpp [--table SYMBOL LIST] [--absent SYMBOL COUNT] [--archive SYMBOL LIST] ...
//
// A table list holds one container path per line, "-" for an absent entry; an archive list holds
// "NAME PATH" per line (it may be empty).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "file/VqArchive_Format.h"
#include "file/VqArchive_Pack.h"
#include "text/VqChar.h"

// The archive code's few calls into the library's memory and text modules, for this tool alone.
namespace ViRez {
void* Memory_Alloc(size_t size, const char*, int) { return std::malloc(size == 0 ? 1 : size); }
void* Memory_AllocZeroed(size_t size, const char*, int) { return std::calloc(1, size == 0 ? 1 : size); }
void Memory_Free(void* pointer) { std::free(pointer); }
void Memory_Copy(void* destination, const void* source, uint32_t size) { std::memmove(destination, source, size); }
void Memory_Fill(void* destination, uint8_t value, uint32_t size) { std::memset(destination, value, size); }
int Memory_Compare(const void* a, const void* b, uint32_t size) { return std::memcmp(a, b, size); }
// Member names are plain ASCII: one byte per character.
int Char_GetUnitSize(int) { return 1; }
int Char_GetCharBytes(const void*, int) { return 1; }
unsigned Char_DecodeChar(const void* text, int, int* length)
{
    if (length != nullptr) *length = 1;
    return *static_cast<const unsigned char*>(text);
}
unsigned Char_ConvertCodePoint(unsigned value, TEXT_CODE, TEXT_CODE) { return value; }
}  // namespace ViRez

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool ReadLines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return true;
}

bool Table(const std::vector<std::string>& paths, std::vector<uint8_t>& out)
{
    out.assign(paths.size() * 2, 0);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i] == "-") continue;
        std::vector<uint8_t> entry;
        if (!ReadFile(paths[i], entry) || entry.empty() || entry.size() > 0xFFFF) {
            std::cerr << "vqshaderpackage: " << paths[i] << ": missing, empty or over 65,535 bytes\n";
            return false;
        }
        out[2 * i] = static_cast<uint8_t>(entry.size() & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(entry.size() >> 8);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return true;
}

bool Archive(const std::vector<std::string>& lines, std::vector<uint8_t>& out)
{
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> data(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string name, path;
        if (!(words >> name >> path) || !ReadFile(path, data[i])) {
            std::cerr << "vqshaderpackage: bad archive line \"" << lines[i] << "\"\n";
            return false;
        }
        names.push_back(name);
    }
    std::vector<ViRez::ARCHIVE_PACK_FILE> files(lines.size());
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].Path = names[i].c_str();
        files[i].Data = data[i].data();
        files[i].Size = data[i].size();
    }
    ViRez::ARCHIVE_PACK_OPTIONS options{};
    options.Version = 6;
    options.TextCode = 1252;
    uint8_t* image = nullptr;
    uint64_t size = 0;
    if (ViRez::Archive_PackFiles(files.data(), static_cast<int>(files.size()), &options, &image, &size) != 0) {
        std::cerr << "vqshaderpackage: the archive could not be packed\n";
        return false;
    }
    out.assign(image, image + size);
    std::free(image);
    return true;
}

// LZ, then text packing.
std::string Packed(const std::vector<uint8_t>& raw)
{
    std::vector<uint8_t> lz(ViRez::Archive_CompressBound(raw.size()));
    std::vector<uint8_t> work(ViRez::ARCHIVE_LZ_WORK_SIZE);
    const int64_t size = ViRez::Archive_Compress(raw.data(), raw.size(), lz.data(), work.data());
    if (size < 0) return {};
    std::string text(ViRez::Archive_EncodeTextPack(lz.data(), static_cast<uint32_t>(size), nullptr), '\0');
    ViRez::Archive_EncodeTextPack(lz.data(), static_cast<uint32_t>(size), text.data());
    return text;
}

void WriteArray(std::ostream& out, const std::string& symbol, const std::string& text)
{
    out << "// " << text.size() << " characters\nchar " << symbol << "[] = {";
    for (size_t i = 0; i < text.size(); ++i) {
        if (i % 24 == 0) out << "\n   ";
        out << ' ' << static_cast<int>(static_cast<signed char>(text[i])) << ',';
    }
    out << "\n    0};\n\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: vqshaderpackage OUTPUT.cpp [--table SYMBOL LIST] [--absent SYMBOL COUNT] [--archive SYMBOL LIST] ...\n";
        return 2;
    }
    std::ostringstream out;
    out << "// Generated by vqshaderpackage: the built-in shader packages (LZ-compressed, text-packed).\n"
           "namespace ViRez {\n\n";
    for (int i = 2; i < argc; i += 3) {
        if (i + 2 >= argc) {
            std::cerr << "vqshaderpackage: " << argv[i] << " needs two values\n";
            return 2;
        }
        const std::string kind = argv[i], symbol = argv[i + 1], argument = argv[i + 2];
        std::vector<uint8_t> raw;
        std::vector<std::string> lines;
        if (kind == "--absent") {
            raw.assign(static_cast<size_t>(std::stoul(argument)) * 2, 0);
        } else if (kind == "--table" || kind == "--archive") {
            if (!ReadLines(argument, lines)) {
                std::cerr << "vqshaderpackage: cannot read " << argument << "\n";
                return 1;
            }
            if (!(kind == "--table" ? Table(lines, raw) : Archive(lines, raw))) return 1;
        } else {
            std::cerr << "vqshaderpackage: unknown option " << kind << "\n";
            return 2;
        }
        const std::string text = Packed(raw);
        if (text.empty()) return 1;
        WriteArray(out, symbol, text);
    }
    out << "}  // namespace ViRez\n";
    std::ofstream file(argv[1], std::ios::binary);
    file << out.str();
    return file ? 0 : 1;
}
