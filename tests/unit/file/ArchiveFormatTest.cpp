// The archive format: name records, LZ coding, key schedule, scrambling, text packing, tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "file/VqArchive_Format.h"

using namespace ViRez;

namespace {

// Builds a packed stream by hand: a 9-byte header holding the unpacked size, the total size and
// the escape byte, then the body. The total counts the header too, so a 4-byte body gives 13. Both
// sizes are copied in the host's byte order.
std::vector<uint8_t> Stream(uint32_t unpacked, uint8_t escape, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> s(9 + body.size());
    const uint32_t total = static_cast<uint32_t>(s.size());
    std::memcpy(s.data(), &unpacked, 4);
    std::memcpy(s.data() + 4, &total, 4);
    s[8] = escape;
    std::memcpy(s.data() + 9, body.data(), body.size());
    return s;
}

// Unpacks into a buffer one byte larger than the capacity it declares; the extra byte holds 0xEE,
// so a write just past the end shows. A negative result becomes "<refused>", which lets the
// callers compare success and refusal as plain strings.
std::string Decode(const std::vector<uint8_t>& stream, size_t capacity)
{
    std::vector<uint8_t> out(capacity + 1, 0xEE);
    const int64_t n = Archive_DecompressChecked(stream.data(), stream.size(), out.data(), capacity);
    EXPECT_EQ(out[capacity], 0xEE) << "written past the capacity";
    return n < 0 ? "<refused>" : std::string(out.begin(), out.begin() + n);
}

std::string RoundTrip(const std::string& data)
{
    std::vector<uint8_t> packed(Archive_CompressBound(data.size()));
    std::vector<uint8_t> work(ARCHIVE_LZ_WORK_SIZE);
    const int64_t size = Archive_Compress(data.data(), data.size(), packed.data(), work.data());
    EXPECT_GT(size, 0);
    // The buffer was sized for the worst case; it is cut to the bytes really written because
    // Decode passes the vector's size as the source length.
    packed.resize(static_cast<size_t>(size));
    return Decode(packed, data.size());
}

} // namespace

TEST(ArchiveNameTest, LengthUnitsSumAndUpperCase)
{
    // The expected units follow bytes / 4 + 1, so there is room for a closing zero: 4 and 5 bytes
    // take 2 units, 8 take 3. The bytes used stop at either separator, so "dir/file" uses 3 and
    // takes 1 unit.
    struct Case {
        const char* name;
        int code;
        int units;
        int used;
    } cases[] = {
        {"ABCD", 932, 2, 4}, {"ABCDE", 932, 2, 5}, {"ABCDEFGH", 932, 3, 8}, {"a", 932, 1, 1},
        {"dir\\file", 932, 1, 3}, {"dir/file", 932, 1, 3}, {"", 932, 1, 0},
    };
    for (const Case& c : cases) {
        ARCHIVE_NAME_ENTRY e;
        EXPECT_EQ(Archive_MakeNameEntry(c.name, c.code, &e), c.used) << c.name;
        EXPECT_EQ(e.Length, c.units) << c.name;
    }
    ARCHIVE_NAME_ENTRY e;
    Archive_MakeNameEntry("ab.Png", 932, &e);
    EXPECT_EQ(std::memcmp(e.Name, "AB.PNG\0\0", 8), 0);
    // The sum is taken over the upper-cased bytes, not over the name as it was passed.
    EXPECT_EQ(e.Sum, 'A' + 'B' + '.' + 'P' + 'N' + 'G');
}

TEST(ArchiveNameTest, MultibyteTrailBytesAndWideCodesKeepTheirCharacters)
{
    ARCHIVE_NAME_ENTRY e;
    // A code page 932 character whose trail byte is 'a' (0x61), followed by an ASCII 'a'.
    Archive_MakeNameEntry("\x83\x61\x61", 932, &e);
    EXPECT_EQ(std::memcmp(e.Name, "\x83\x61\x41\0", 4), 0);
    // A trail byte 0x5C is no separator.
    EXPECT_EQ(Archive_MakeNameEntry("\x83\x5C" "b", 932, &e), 3);

    const char16_t wide[] = u"ab\\c";
    // Lengths are in bytes for wide names as well: two 2-byte characters before the backslash give
    // 4, and 4 / 4 + 1 gives the 2 units expected below.
    EXPECT_EQ(Archive_MakeNameEntry(wide, 1200, &e), 4);
    EXPECT_EQ(std::memcmp(e.Name, "A\0B\0\0\0\0\0", 8), 0);
    EXPECT_EQ(e.Length, 2);
}

TEST(ArchiveLzTest, DecodesLiteralsEscapesAndMatches)
{
    // The escape byte written twice stands for one literal 0x80, so five body bytes give four
    // output bytes.
    EXPECT_EQ(Decode(Stream(4, 0x80, {0x41, 0x42, 0x80, 0x80, 0x43}), 4), std::string("AB\x80" "C"));
    // Code 0x08 is a match of length (0x08 >> 3) + 4 = 5 with a one-byte distance field; the field
    // holds the distance less one, so 0 copies from 1 back. Source and output overlap, which
    // repeats the single 'a' five times.
    EXPECT_EQ(Decode(Stream(6, 0x80, {0x61, 0x80, 0x08, 0x00}), 6), "aaaaaa");
    // Code 0x0B: length 5, no distance field; as the first match it copies from 1 byte back.
    EXPECT_EQ(Decode(Stream(6, 0x80, {0x61, 0x80, 0x0B}), 6), "aaaaaa");
    // A repeated distance is the previous back distance + 1: after a match from 2 back, 3 back.
    EXPECT_EQ(Decode(Stream(11, 0x80, {'a', 'b', 'c', 0x80, 0x00, 0x01, 0x80, 0x03}), 11), "abcbcbccbcc");
    // A code byte above the escape byte stands for one less; the long form adds a byte.
    EXPECT_EQ(Decode(Stream(38, 0x05, {'x', 0x05, 0x10, 0x01}), 38), std::string(38, 'x'));
    // A null destination reads the size only.
    const auto s = Stream(6, 0x80, {0x61, 0x80, 0x08, 0x00});
    EXPECT_EQ(Archive_DecompressChecked(s.data(), s.size(), nullptr, 0), 6);
}

TEST(ArchiveLzTest, RefusesMalformedStreams)
{
    // Each stream breaks one rule. In the second, distance byte 0x02 means 3 back with only 2
    // bytes written. Where the declared unpacked size is the limit under test, the capacity is 16,
    // so that the capacity can't be what causes the refusal.
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        size_t capacity;
    } cases[] = {
        {"match before the output", Stream(5, 0x80, {0x80, 0x08, 0x00}), 5},
        {"match reaching back too far", Stream(8, 0x80, {'a', 'b', 0x80, 0x00, 0x02}), 8},
        {"match past the unpacked size", Stream(3, 0x80, {0x61, 0x80, 0x08, 0x00}), 16},
        {"literals past the unpacked size", Stream(1, 0x80, {'a', 'b'}), 16},
        {"body ends inside a match", Stream(8, 0x80, {0x61, 0x80, 0x0C}), 8},
        {"body ends before the distance", Stream(8, 0x80, {0x61, 0x80, 0x09, 0x00}), 8},
        {"body ends after an escape", Stream(8, 0x80, {0x61, 0x80}), 8},
        {"body ends before the unpacked size", Stream(10, 0x80, {'a', 'b'}), 10},
        {"unpacked size above the capacity", Stream(6, 0x80, {0x61, 0x80, 0x08, 0x00}), 5},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.stream, c.capacity), "<refused>") << c.what;

    auto s = Stream(2, 0x80, {'a', 'b'});
    // The header still declares 11 bytes while only 10 are handed over.
    EXPECT_EQ(Archive_DecompressChecked(s.data(), s.size() - 1, s.data(), 2), -1) << "stream size beyond the source";
    const uint32_t tooSmall = 8;
    std::memcpy(s.data() + 4, &tooSmall, 4);
    EXPECT_EQ(Archive_DecompressChecked(s.data(), s.size(), s.data(), 2), -1) << "stream size below its header";
}

TEST(ArchiveLzTest, CompressesAndDecompressesRoundTrip)
{
    std::string everyByte;
    // 7 is odd, so i * 7 runs through all 256 byte values before repeating; whichever escape byte
    // the packer picks, the data contains it.
    for (int i = 0; i < 4096; ++i) everyByte += static_cast<char>(i * 7);
    const std::string inputs[] = {
        "", "x", std::string(20000, 'z'), SampleData(300000, 1), everyByte, std::string(9000, '\0') + "tail",
    };
    for (const std::string& data : inputs) EXPECT_TRUE(RoundTrip(data) == data) << data.size() << " bytes";

    // Text of words drawn from a small vocabulary.
    const char* words[] = {"archive ", "member ", "stream ", "the ", "of ", "directory ", "key ", "data\r\n"};
    std::string text;
    for (uint32_t state = 1; text.size() < (1u << 20);) {
        // The generator starts from a fixed seed, so the text is the same on every run. The word
        // is picked from the upper bits because the low bits of such a generator repeat after a
        // short cycle.
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 8];
    }
    std::vector<uint8_t> packed(Archive_CompressBound(text.size()));
    std::vector<uint8_t> work(ARCHIVE_LZ_WORK_SIZE);
    EXPECT_LT(Archive_Compress(text.data(), text.size(), packed.data(), work.data()), static_cast<int64_t>(text.size() / 3));
}

TEST(ArchiveKeyTest, KeyStringsAndTheSecondKey)
{
    uint8_t none[12], empty[12], a[12], b[12], c[12], second[12];
    Archive_BuildKey(nullptr, none);
    Archive_BuildKey("", empty);
    EXPECT_EQ(std::memcmp(none, empty, 12), 0) << "an empty key string counts as none";
    Archive_BuildKey("abcdefghijkl", a);
    Archive_BuildKey("abcdefghijklXYZ", b);
    EXPECT_EQ(std::memcmp(a, b, 12), 0) << "only the first 12 bytes count";
    Archive_BuildKey("abc", c);
    uint8_t repeated[12];
    Archive_BuildKey("abcabcabcabc", repeated);
    EXPECT_EQ(std::memcmp(c, repeated, 12), 0) << "a short key string repeats";
    EXPECT_NE(std::memcmp(a, none, 12), 0);
    Archive_BuildSecondKey(second);
    for (uint8_t v : second) EXPECT_EQ(v, 0x3C);
}

TEST(ArchiveKeyTest, DescramblingFollowsTheKeyPosition)
{
    uint8_t key[12];
    Archive_BuildKey("k", key);
    // The positions enter the 12-byte key at different places: 11 wraps after one byte, 25 starts
    // at index 1 and 1000003 at index 7.
    for (uint64_t position : {0ull, 5ull, 11ull, 25ull, 1000003ull}) {
        std::vector<uint8_t> data(100);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
        const std::vector<uint8_t> original = data;
        Archive_Descramble(data.data(), data.size(), position, key);
        for (size_t i = 0; i < data.size(); ++i)
            ASSERT_EQ(data[i], original[i] ^ key[(position + i) % 12]) << "position " << position << " byte " << i;
        // Scrambling is an exclusive or, so a second pass at the same position restores the data;
        // at another position it would not.
        Archive_Descramble(data.data(), data.size(), position, key);
        EXPECT_EQ(data, original);
    }
}

TEST(ArchiveFormatTest, VersionFiveMemberKeyStartsAtItsUnpackedSize)
{
    // A stored member of 25 bytes: its first stored byte uses key position 25 mod 12 = 1.
    const std::string content = "0123456789012345678901234";
    const auto image = PackArchive({{"A.BIN", content}}, {5, 0});
    uint8_t key[12];
    Archive_BuildKey(nullptr, key);
    ARCHIVE_HEADER header;
    uint8_t headerBytes[28];
    // Descrambling works in place, so the header is copied out and the image stays scrambled for
    // the member checks below.
    std::memcpy(headerBytes, image.data(), 28);
    Archive_Descramble(headerBytes, 28, 0, key);
    Archive_DecodeHeader(headerBytes, &header);
    // Stops here on a mismatch, since DataStart from a badly decoded header could index outside
    // the image.
    ASSERT_EQ(header.Version, 5);
    EXPECT_EQ(image[header.DataStart] ^ key[1], '0');
    EXPECT_EQ(image[header.DataStart + 1] ^ key[2], '1');
}

TEST(ArchiveFormatTest, TextPackRoundTripsAndDecodesInPlace)
{
    // The sizes lie on and either side of 7 and 14, besides very short and long data.
    for (uint32_t size : {0u, 1u, 6u, 7u, 8u, 13u, 14u, 15u, 1000u}) {
        std::vector<uint8_t> data(size);
        for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
        // With no destination the encoder only returns the text length, without a terminator; the
        // extra byte keeps the string closed.
        std::string text(Archive_EncodeTextPack(data.data(), size, nullptr) + 1, '\0');
        Archive_EncodeTextPack(data.data(), size, text.data());
        for (unsigned char ch : text.substr(0, text.size() - 1)) EXPECT_TRUE(ch != '"' && ch != '\\' && ch > 0x20);
        EXPECT_EQ(Archive_DecodeTextPack(text.c_str(), nullptr), size);
        std::string copy = text;
        // Source and destination are the same buffer, so the decoder must not overwrite text it
        // has yet to read.
        EXPECT_EQ(Archive_DecodeTextPack(copy.c_str(), copy.data()), size);
        EXPECT_TRUE(std::vector<uint8_t>(copy.begin(), copy.begin() + size) == data) << size;
    }
}
