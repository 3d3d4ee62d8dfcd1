// Fuzz target for the archive reader: the input is an archive file. It is opened over memory (in
// place and kept scrambled) and as a file; every directory is listed and every member opened,
// read, seeked and read again. The LZ decoder also gets the input as a stream. An archive opened
// in place must come back byte for byte when it is closed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file/VqArchive_Reader.h"
#include "text/VqChar.h"

using namespace ViRez;

namespace {

// A path in the archive's name code, with room for the terminator.
std::vector<uint8_t> ToArchiveCode(const ARCHIVE* a, const std::u16string& path)
{
    const int bytes = Char_ConvertString(path.c_str(), TEXTCODE_UTF16LE, nullptr, static_cast<TEXT_CODE>(a->NameCode));
    std::vector<uint8_t> out(static_cast<size_t>(bytes > 0 ? bytes : 0) + 8, 0);
    if (bytes > 0) Char_ConvertString(path.c_str(), TEXTCODE_UTF16LE, out.data(), static_cast<TEXT_CODE>(a->NameCode));
    return out;
}

// Reads a member whole, then parts of it after seeks; with async the reads of a file-backed
// archive complete on idle checks. The position never passes the member's size.
void ReadMember(ARCHIVE* a, const std::u16string& path, int async)
{
    ARCHIVE_MEMBER_STREAM m;
    if (Archive_OpenMember(&m, a, ToArchiveCode(a, path).data(), async) != 0) return;
    auto settle = [&m] {
        while (!Archive_MemberIdleCheck(&m)) {
        }
    };
    settle();
    uint8_t buffer[4096];
    uint64_t total = 0;
    for (uint64_t n; (n = Archive_MemberRead(&m, buffer, sizeof buffer)) != 0;) {
        settle();
        total += n;
    }
    if (Archive_MemberTell(&m) != static_cast<int64_t>(total) || !Archive_MemberEof(&m)) std::abort();
    Archive_MemberSeek(&m, -static_cast<int64_t>(total / 2) - 1, 2);
    Archive_MemberRead(&m, buffer, sizeof buffer);
    settle();
    Archive_MemberSeek(&m, 3, 0);
    Archive_MemberRead(&m, buffer, 7);
    settle();
    if (Archive_MemberTell(&m) > static_cast<int64_t>(total)) std::abort();
    Archive_CloseMember(&m);
}

// Lists the names of a directory that match a pattern.
std::vector<std::u16string> List(ARCHIVE* a, const std::u16string& pattern)
{
    ARCHIVE_FIND_STATE find;
    FILE_FIND_RESULT r;
    std::vector<std::u16string> names;
    int budget = 64;
    for (int found = Archive_FindFirstMember(&find, a, ToArchiveCode(a, pattern).data(), &r);
         found == 0 && budget-- > 0; found = Archive_FindNextMember(&find, &r))
        names.push_back(r.Name);
    return names;
}

void Walk(ARCHIVE* a, const std::u16string& directory, int depth, int async)
{
    if (depth > 6) return;
    ARCHIVE_FIND_STATE find;
    FILE_FIND_RESULT r;
    std::vector<std::u16string> names, directories;
    int budget = 64;
    for (int found = Archive_FindFirstMember(&find, a, ToArchiveCode(a, directory + u"*").data(), &r);
         found == 0 && budget-- > 0; found = Archive_FindNextMember(&find, &r)) {
        const std::u16string name = r.Name;
        if (name.empty() || name == u"." || name == u"..") continue;
        // A listed name is one entry of its directory: joined to a folder it stays inside.
        if (name.find_first_of(u"\\/") != std::u16string::npos) std::abort();
        (r.IsDirectory ? directories : names).push_back(directory + name);
    }
    // Patterns built from the first name: its first character and a star, and the name with its
    // last character as a question mark.
    if (!names.empty()) {
        const std::u16string& first = names.front();
        const size_t cut = first.size() - first.find_last_of(u"\\") - 1;
        List(a, first.substr(0, first.size() - cut + 1) + u"*.*");
        List(a, first.substr(0, first.size() - 1) + u"?");
    }
    for (const std::u16string& name : names) ReadMember(a, name, async);
    for (const std::u16string& sub : directories) Walk(a, sub + u"\\", depth + 1, async);
}

void OverMemory(const uint8_t* data, size_t size, int keepScrambled)
{
    std::vector<uint8_t> image(data, data + size);
    ARCHIVE a;
    Archive_InitRecord(&a);
    if (Archive_OpenMemoryImage(&a, image.data(), image.size(), 0, keepScrambled, nullptr, nullptr) != 0) return;
    Walk(&a, u"", 0, 0);
    int offset = 0, length = 0;
    Archive_FindMember(&a, 1252, "A", &offset, &length);
    Archive_CloseRecord(&a);
    if (std::memcmp(image.data(), data, size) != 0) std::abort();  // the image must come back unchanged
}

// The folder the file runs write their archive into, removed when the program ends.
std::string g_folder;

void RemoveFolder()
{
    std::remove((g_folder + "/F.VQA").c_str());
    rmdir(g_folder.c_str());
}

void OverFile(const uint8_t* data, size_t size)
{
    if (g_folder.empty()) {
        char pattern[] = "/tmp/vqfuzz.XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        g_folder = pattern;
        std::atexit(RemoveFolder);
    }
    const std::string path = g_folder + "/F.VQA";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const std::u16string wide = u"Z:" + std::u16string(path.begin(), path.end());
    ARCHIVE a;
    Archive_InitRecord(&a);
    if (Archive_OpenFile(&a, wide.c_str(), nullptr) == 0) {
        Walk(&a, u"", 0, 1);
        Archive_CloseRecord(&a);
    }
    Archive_InitRecord(&a);
    if (Archive_OpenFileToMemory(&a, wide.c_str(), nullptr, 0) == 0) {
        Walk(&a, u"", 0, 0);
        Archive_CloseRecord(&a);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (data == nullptr) return 0;
    std::vector<uint8_t> out(1 << 16);
    Archive_DecompressChecked(data, size, out.data(), out.size());
    OverMemory(data, size, 0);
    OverMemory(data, size, 1);
    OverFile(data, size);
    return 0;
}
