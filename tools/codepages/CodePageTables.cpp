// Writes the code-page tables of the library's multibyte code pages, taken from the system's
// iconv, into the folder named on the command line:
//   VqCodePageTables.bin  for each code page in the order 932, 936, 949, 950: to_unicode (65536
//                         little-endian 16-bit entries indexed by the code page's character value,
//                         lead << 8 | trail for a 2-byte character), then from_unicode (65536
//                         entries indexed by a BMP code point). Unmapped entries are 0; where
//                         several values map to one code point the highest value wins.
//                         Code page 932 also maps the single bytes that iconv leaves out as the
//                         Windows code page does (0x80 <-> U+0080, 0xA0 <-> U+F8F0, 0xFD-0xFF <->
//                         U+F8F1-U+F8F3), and a lead byte on its own or a lead byte with any
//                         second byte that gives no character becomes U+30FB (one way only), so
//                         no byte of a name ever becomes a terminator.
//   VqCodePageTables.cpp  a source that embeds the blob as the symbol vq_codepage_tables.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

struct CodePage {
    int number;
    const char* iconvName;
};

constexpr CodePage kCodePages[] = {{932, "CP932"}, {936, "CP936"}, {949, "CP949"}, {950, "CP950"}};

// The lead-byte rule of the library's decoder: which first bytes start a 2-byte character.
bool IsLeadByte(int codePage, unsigned byte)
{
    if (codePage == 932) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    return byte >= 0x80;
}

// The one UTF-16 unit that the byte sequence of value decodes to, or 0.
uint16_t ToUnicode(iconv_t cd, int codePage, unsigned value)
{
    unsigned char in[2];
    size_t inLength;
    if (value == 0) return 0;
    if (value < 0x100) {
        if (IsLeadByte(codePage, value)) return 0;
        in[0] = static_cast<unsigned char>(value);
        inLength = 1;
    } else {
        in[0] = static_cast<unsigned char>(value >> 8);
        in[1] = static_cast<unsigned char>(value);
        if (!IsLeadByte(codePage, in[0]) || in[1] == 0) return 0;
        inLength = 2;
    }
    unsigned char out[16];
    char* inPointer = reinterpret_cast<char*>(in);
    char* outPointer = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPointer, &inLength, &outPointer, &outLeft) == static_cast<size_t>(-1) || inLength != 0)
        return 0;
    if (iconv(cd, nullptr, nullptr, &outPointer, &outLeft) == static_cast<size_t>(-1)) return 0;
    if (sizeof out - outLeft != 2) return 0;
    const uint16_t unit = static_cast<uint16_t>(out[0] | out[1] << 8);
    if (unit >= 0xD800 && unit <= 0xDFFF) return 0;
    return unit;
}

void AddWindowsSingleBytes(std::vector<uint16_t>& toUnicode, std::vector<uint16_t>& fromUnicode)
{
    constexpr struct {
        uint16_t value, unicode;
    } kSingles[] = {{0x80, 0x0080}, {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3}};
    for (const auto& single : kSingles) {
        toUnicode[single.value] = single.unicode;
        fromUnicode[single.unicode] = single.value;
    }
    // What is left unmapped reads as the middle dot the code page uses for what it cannot show.
    constexpr uint16_t kNoCharacter = 0x30FB;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsLeadByte(932, lead)) continue;
        toUnicode[lead] = kNoCharacter;
        // The library's decoder takes a lead byte with whatever byte follows it.
        for (unsigned second = 0x01; second <= 0xFF; ++second)
            if (toUnicode[lead << 8 | second] == 0) toUnicode[lead << 8 | second] = kNoCharacter;
    }
}

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<unsigned char> blob;
    blob.reserve(std::size(kCodePages) * 2 * 65536 * 2);
    for (const CodePage& page : kCodePages) {
        iconv_t cd = iconv_open("UTF-16LE", page.iconvName);
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "vq_codepage_tables: iconv has no %s: %s\n", page.iconvName, std::strerror(errno));
            return 1;
        }
        std::vector<uint16_t> toUnicode(65536), fromUnicode(65536);
        int mapped = 0;
        for (unsigned value = 0; value < 65536; ++value) {
            toUnicode[value] = ToUnicode(cd, page.number, value);
            mapped += toUnicode[value] != 0;
        }
        iconv_close(cd);
        if (mapped < 128) {
            std::fprintf(stderr, "vq_codepage_tables: %s maps only %d values\n", page.iconvName, mapped);
            return 1;
        }
        for (unsigned value = 1; value < 65536; ++value)
            if (toUnicode[value] != 0) fromUnicode[toUnicode[value]] = static_cast<uint16_t>(value);
        if (page.number == 932) AddWindowsSingleBytes(toUnicode, fromUnicode);
        for (const std::vector<uint16_t>* table : {&toUnicode, &fromUnicode})
            for (uint16_t entry : *table) {
                blob.push_back(static_cast<unsigned char>(entry));
                blob.push_back(static_cast<unsigned char>(entry >> 8));
            }
    }
    const std::string blobPath = folder + "/VqCodePageTables.bin";
    std::string source =
        "// Generated by vq_codepage_tables from the system's iconv; do not edit.\n"
        "// The code-page tables, embedded as the symbol vq_codepage_tables.\n"
        "__asm__(\".section .rodata.vq_codepage_tables,\\\"a\\\",@progbits\\n\"\n"
        "        \".balign 64\\n\"\n"
        "        \".globl vq_codepage_tables\\n\"\n"
        "        \".hidden vq_codepage_tables\\n\"\n"
        "        \".type vq_codepage_tables, @object\\n\"\n"
        "        \"vq_codepage_tables:\\n\"\n"
        "        \".incbin \\\"";
    for (char c : blobPath) {
        if (c == '"' || c == '\\') source += "\\\\\\";
        source += c;
    }
    source +=
        "\\\"\\n\"\n"
        "        \".size vq_codepage_tables, .-vq_codepage_tables\\n\"\n"
        "        \".previous\\n\");\n";
    if (!WriteFile(blobPath, blob.data(), blob.size()) ||
        !WriteFile(folder + "/VqCodePageTables.cpp", source.data(), source.size())) {
        std::fprintf(stderr, "vq_codepage_tables: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
