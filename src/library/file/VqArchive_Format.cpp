// The archive file format: layouts, key schedule, scrambling, name records, validation, LZ coding
// and text packing (see VqArchive_Format.h).
#include "file/VqArchive_Format.h"

#include <cstring>

#include "memory/VqHelpers.h"
#include "text/VqChar.h"

namespace ViRez {

// ---- Little-endian fields ----------------------------------------------------------------------

static uint32_t Read16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
// Joins single bytes, so neither alignment nor the machine's byte order matters. Each byte is
// widened first because shifting a value of 0x80 or more by 24 as a signed int would overflow.
static uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
static uint64_t Read64(const uint8_t* p) { return Read32(p) | (static_cast<uint64_t>(Read32(p + 4)) << 32); }
static void Write16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
static void Write32(uint8_t* p, uint32_t v)
{
    Write16(p, v);
    Write16(p + 2, v >> 16);
}
static void Write64(uint8_t* p, uint64_t v)
{
    Write32(p, static_cast<uint32_t>(v));
    Write32(p + 4, static_cast<uint32_t>(v >> 32));
}

// ---- Header and records ------------------------------------------------------------------------

int Archive_HeaderSize(int version) { return version >= 6 ? 48 : version >= 4 ? 28 : 24; }
// Version 6 has eight 8-byte fields. Earlier ones have three 8-byte times and five 4-byte fields,
// 44 bytes in all, and versions below 2 lack the stored size, leaving 40.
int Archive_FileRecordSize(int version) { return version >= 6 ? 64 : version >= 2 ? 44 : 40; }
int Archive_DirectoryRecordSize(int version) { return version >= 6 ? 32 : 16; }
// All bits set, in the width of the stored-size field.
uint64_t Archive_NoCompressionMark(int version) { return version >= 6 ? ~0ull : 0xFFFFFFFFull; }

int Archive_IsMagic(const uint8_t* bytes) { return bytes[0] == 'V' && bytes[1] == 'Q'; }

// The caller must supply as many bytes as Archive_HeaderSize gives for the version found at byte
// 2. From version 6 the offsets and the text code take 8 bytes, but HeadSize stays at 4.
void Archive_DecodeHeader(const uint8_t* b, ARCHIVE_HEADER* out)
{
    out->Magic = static_cast<uint16_t>(Read16(b));
    out->Version = static_cast<uint16_t>(Read16(b + 2));
    out->HeadSize = Read32(b + 4);
    if (out->Version >= 6) {
        out->DataStart = Read64(b + 8);
        out->HeadStart = Read64(b + 16);
        out->FileTableOffset = Read64(b + 24);
        out->DirectoryTableOffset = Read64(b + 32);
        out->TextCode = Read64(b + 40);
    } else {
        out->DataStart = Read32(b + 8);
        out->HeadStart = Read32(b + 12);
        out->FileTableOffset = Read32(b + 16);
        out->DirectoryTableOffset = Read32(b + 20);
        // Headers before version 4 end at byte 24, so the code is set to 1, which Archive_NameCode
        // later turns into the default name code.
        out->TextCode = out->Version >= 4 ? Read32(b + 24) : 1;
    }
}

// The buffer needs 48 bytes for version 6, 28 for versions 4 and 5, and 24 below that. Below
// version 6 only the low 32 bits of each offset are written, so the caller must keep them in that
// range.
int Archive_EncodeHeader(const ARCHIVE_HEADER* h, uint8_t* b)
{
    const int size = Archive_HeaderSize(h->Version);
    std::memset(b, 0, static_cast<size_t>(size));
    Write16(b, h->Magic);
    Write16(b + 2, h->Version);
    Write32(b + 4, h->HeadSize);
    if (h->Version >= 6) {
        Write64(b + 8, h->DataStart);
        Write64(b + 16, h->HeadStart);
        Write64(b + 24, h->FileTableOffset);
        Write64(b + 32, h->DirectoryTableOffset);
        Write64(b + 40, h->TextCode);
    } else {
        Write32(b + 8, static_cast<uint32_t>(h->DataStart));
        Write32(b + 12, static_cast<uint32_t>(h->HeadStart));
        Write32(b + 16, static_cast<uint32_t>(h->FileTableOffset));
        Write32(b + 20, static_cast<uint32_t>(h->DirectoryTableOffset));
        if (h->Version >= 4) Write32(b + 24, static_cast<uint32_t>(h->TextCode));
    }
    return size;
}

// Passes on only the listed codes, so the name functions are not handed an arbitrary number from a
// file: 65001 comes back as it is, 12345 becomes 1.
int Archive_HeaderTextCode(const ARCHIVE_HEADER* h)
{
    if (h->Version < 4 || h->TextCode > 0xFFFFFFFFull) return 1;
    switch (h->TextCode) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1200:
    case 1201:
    case 32766:
    case 32767:
    case 65001: return static_cast<int>(h->TextCode);
    default: return 1;
    }
}

int Archive_NameCode(int textCode) { return textCode == 1 ? ARCHIVE_DEFAULT_NAME_CODE : textCode; }

void Archive_ReadFileRecord(const uint8_t* b, int version, ARCHIVE_FILE_RECORD* out)
{
    if (version >= 6) {
        out->NameOffset = Read64(b);
        out->Attributes = Read64(b + 8);
        out->Created = Read64(b + 16);
        out->Accessed = Read64(b + 24);
        out->Written = Read64(b + 32);
        out->DataOffset = Read64(b + 40);
        out->Size = Read64(b + 48);
        out->StoredSize = Read64(b + 56);
    } else {
        out->NameOffset = Read32(b);
        out->Attributes = Read32(b + 4);
        out->Created = Read64(b + 8);
        out->Accessed = Read64(b + 16);
        out->Written = Read64(b + 24);
        out->DataOffset = Read32(b + 32);
        out->Size = Read32(b + 36);
        // Without the field the mark stands in, so the Compressed test below has the same meaning
        // for each version.
        out->StoredSize = version >= 2 ? Read32(b + 40) : Archive_NoCompressionMark(version);
    }
    // StoredSize is a real length only when this is set; Archive_StoredBytes makes that choice for
    // callers.
    out->Compressed = version >= 2 && out->StoredSize != Archive_NoCompressionMark(version);
}

void Archive_WriteFileRecord(uint8_t* b, int version, const ARCHIVE_FILE_RECORD* r)
{
    // An uncompressed member gets the mark whatever StoredSize holds. Versions below 2 have no
    // place for it, so their records read back as uncompressed.
    const uint64_t stored = r->Compressed ? r->StoredSize : Archive_NoCompressionMark(version);
    if (version >= 6) {
        Write64(b, r->NameOffset);
        Write64(b + 8, r->Attributes);
        Write64(b + 16, r->Created);
        Write64(b + 24, r->Accessed);
        Write64(b + 32, r->Written);
        Write64(b + 40, r->DataOffset);
        Write64(b + 48, r->Size);
        Write64(b + 56, stored);
    } else {
        Write32(b, static_cast<uint32_t>(r->NameOffset));
        Write32(b + 4, static_cast<uint32_t>(r->Attributes));
        Write64(b + 8, r->Created);
        Write64(b + 16, r->Accessed);
        Write64(b + 24, r->Written);
        Write32(b + 32, static_cast<uint32_t>(r->DataOffset));
        Write32(b + 36, static_cast<uint32_t>(r->Size));
        if (version >= 2) Write32(b + 40, static_cast<uint32_t>(stored));
    }
}

void Archive_ReadDirectoryRecord(const uint8_t* b, int version, ARCHIVE_DIRECTORY_RECORD* out)
{
    if (version >= 6) {
        out->FileRecordOffset = Read64(b);
        out->ParentOffset = Read64(b + 8);
        out->FileCount = Read64(b + 16);
        out->FirstFileOffset = Read64(b + 24);
    } else {
        out->FileRecordOffset = Read32(b);
        const uint32_t parent = Read32(b + 4);
        // The 32-bit mark is widened to ARCHIVE_NO_PARENT, so the tree check compares one value
        // whatever the version.
        out->ParentOffset = parent == 0xFFFFFFFFu ? ARCHIVE_NO_PARENT : parent;
        out->FileCount = Read32(b + 8);
        out->FirstFileOffset = Read32(b + 12);
    }
}

void Archive_WriteDirectoryRecord(uint8_t* b, int version, const ARCHIVE_DIRECTORY_RECORD* r)
{
    if (version >= 6) {
        Write64(b, r->FileRecordOffset);
        Write64(b + 8, r->ParentOffset);
        Write64(b + 16, r->FileCount);
        Write64(b + 24, r->FirstFileOffset);
    } else {
        Write32(b, static_cast<uint32_t>(r->FileRecordOffset));
        Write32(b + 4, static_cast<uint32_t>(r->ParentOffset));
        Write32(b + 8, static_cast<uint32_t>(r->FileCount));
        Write32(b + 12, static_cast<uint32_t>(r->FirstFileOffset));
    }
}

uint64_t Archive_StoredBytes(const ARCHIVE_FILE_RECORD* r) { return r->Compressed ? r->StoredSize : r->Size; }

void Archive_CopyBytes(void* destination, const void* source, uint64_t bytes)
{
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    while (bytes != 0) {
        // Copies at most 1 GiB per call, so a 64-bit length is never cut to 32 bits: 2.5 GiB goes
        // as 1, 1 and 0.5 GiB.
        const uint32_t chunk = bytes > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(bytes);
        Memory_Copy(d, s, chunk);
        d += chunk;
        s += chunk;
        bytes -= chunk;
    }
}

// ---- Key schedule and scrambling ---------------------------------------------------------------

static uint8_t RotateLeft(uint8_t v, int n) { return static_cast<uint8_t>((v << n) | (v >> (8 - n))); }

// Repeats the key string over the key's length, so "AB" starts as A, B, A, B, and then changes
// each position in its own way. A null or empty string uses the fill byte instead. These steps are
// part of the format: changing one makes existing archives unreadable.
void Archive_BuildKey(const char* keyString, uint8_t key[ARCHIVE_KEY_LENGTH])
{
    const size_t length = keyString != nullptr ? std::strlen(keyString) : 0;
    for (int k = 0; k < ARCHIVE_KEY_LENGTH; ++k)
        key[k] = length != 0 ? static_cast<uint8_t>(keyString[static_cast<size_t>(k) % length]) : ARCHIVE_KEY_FILL;
    // Turning by 4 swaps the two halves of the byte: 0x41 becomes 0x14.
    key[0] = RotateLeft(key[0], 4);
    key[1] = RotateLeft(key[1], 3);
    key[2] = static_cast<uint8_t>(~key[2]);
    key[3] ^= 0x6D;
    key[4] = RotateLeft(key[4], 4) ^ 0x1F;
    key[5] = RotateLeft(key[5], 6);
    key[6] = RotateLeft(static_cast<uint8_t>(~key[6]), 1);
    key[7] ^= 0xB4;
    key[8] = RotateLeft(key[8], 5) ^ 0x39;
    key[9] = static_cast<uint8_t>(~RotateLeft(key[9], 4));
    key[10] = RotateLeft(key[10], 7) ^ 0xC2;
    // The XOR comes before the turn here, unlike for bytes 4, 8 and 10; swapping the two gives
    // another key.
    key[11] = RotateLeft(key[11] ^ 0x5E, 2);
}

void Archive_BuildSecondKey(uint8_t key[ARCHIVE_KEY_LENGTH])
{
    // With all bytes equal, descrambling with this key gives the same result at any position.
    std::memset(key, ARCHIVE_SECOND_KEY_FILL, ARCHIVE_KEY_LENGTH);
}

// XORs the data with the repeating key, so the same call scrambles and descrambles. Position
// selects the key byte for data[0], which lets a run be handled in pieces: with a 12-byte key,
// position 26 starts at key[2].
void Archive_Descramble(void* data, size_t count, uint64_t position, const uint8_t key[ARCHIVE_KEY_LENGTH])
{
    auto* p = static_cast<uint8_t*>(data);
    // Two periods of the key rotated to the run's start, applied 24 bytes at a time.
    uint8_t rotated[24];
    const unsigned start = static_cast<unsigned>(position % ARCHIVE_KEY_LENGTH);
    for (unsigned i = 0; i < 24; ++i) rotated[i] = key[(start + i) % ARCHIVE_KEY_LENGTH];
    uint64_t words[3];
    std::memcpy(words, rotated, sizeof words);
    size_t i = 0;
    // A block of 24 bytes is two whole key periods, so the same three words fit each block without
    // turning the key again. The copies through memcpy allow data at any alignment.
    for (; i + 24 <= count; i += 24) {
        uint64_t block[3];
        std::memcpy(block, p + i, sizeof block);
        block[0] ^= words[0];
        block[1] ^= words[1];
        block[2] ^= words[2];
        std::memcpy(p + i, block, sizeof block);
    }
    // The tail starts at a multiple of 24, so it begins again at rotated[0]: of 50 bytes, the last
    // two use rotated[0] and rotated[1].
    for (size_t k = 0; i < count; ++i, ++k) p[i] ^= rotated[k];
}

// From version 5 the key starts at the member's unpacked size, so its bytes do not depend on where
// they lie. Before that it follows the file position: data start 28 and offset 100 give 128.
uint64_t Archive_MemberKeyPosition(int version, uint64_t dataStart, const ARCHIVE_FILE_RECORD* r)
{
    return version >= 5 ? r->Size : dataStart + r->DataOffset;
}

uint64_t Archive_HeadKeyPosition(int version, uint64_t headStart) { return version >= 5 ? 0 : headStart; }

// ---- Name records ------------------------------------------------------------------------------

static int IsBigEndianCode(int code) { return code == 1201 || code == 32767; }

// Reads a unit of up to 4 bytes: the bytes 12 34 (hex) give 0x1234 as big-endian and 0x3412
// otherwise.
static uint32_t ReadUnit(const uint8_t* p, int unit, int bigEndian)
{
    uint32_t v = 0;
    for (int i = 0; i < unit; ++i) v |= static_cast<uint32_t>(p[bigEndian ? unit - 1 - i : i]) << (8 * i);
    return v;
}

// The whole unit must be zero, since a 2-byte 'A' also contains one zero byte.
static int IsZeroUnit(const uint8_t* p, int unit)
{
    for (int i = 0; i < unit; ++i)
        if (p[i] != 0) return 0;
    return 1;
}

// Returns the bytes of the character at p, or 0 at the terminator or for a code without a unit
// size. It has no limit argument, so the name must be terminated.
int Archive_NameCharLength(const uint8_t* p, int code)
{
    const int unit = Char_GetUnitSize(code);
    if (unit <= 0 || IsZeroUnit(p, unit)) return 0;
    int length = Char_GetCharBytes(p, code);
    // Never less than one unit, so a caller stepping by the result moves on even over a malformed
    // character.
    if (length < unit) length = unit;
    for (int i = unit; i < length; i += unit)
        if (IsZeroUnit(p + i, unit)) return i;  // a character cut by the terminator
    return length;
}

// Like Archive_NameCharLength but bounded by remaining and without a terminator test. A 4-byte
// character in 2-byte units with 3 bytes left is cut to 2. The result is at least one unit, so the
// caller must have that much left.
int Archive_NameCharLengthWithin(const uint8_t* p, size_t remaining, int code)
{
    const int unit = Char_GetUnitSize(code) > 0 ? Char_GetUnitSize(code) : 1;
    int length = Char_GetCharBytes(p, code);
    if (length < unit) length = unit;
    if (static_cast<size_t>(length) > remaining)
        length = static_cast<int>(remaining / static_cast<size_t>(unit)) * unit;
    return length < unit ? unit : length;
}

uint32_t Archive_NameUnit(const uint8_t* p, int code)
{
    const int unit = Char_GetUnitSize(code);
    return ReadUnit(p, unit > 0 ? unit : 1, IsBigEndianCode(code));
}

// Gives the length in bytes, without the terminator. If no terminator lies before limit, the
// result is the whole units that fit.
size_t Archive_NameLength(const uint8_t* p, size_t limit, int code)
{
    const size_t unit = Char_GetUnitSize(code) > 0 ? static_cast<size_t>(Char_GetUnitSize(code)) : 1;
    size_t n = 0;
    while (n + unit <= limit && !IsZeroUnit(p + n, static_cast<int>(unit))) n += unit;
    return n;
}

// Widens each character to one unit of the code. The result leaves out the terminator, so out
// needs room for one unit more: "A" in 2-byte big-endian units writes 00 41 00 00 and returns 2.
int Archive_EncodeAscii(const char* ascii, int code, uint8_t* out)
{
    const int unit = Char_GetUnitSize(code) > 0 ? Char_GetUnitSize(code) : 1;
    const int bigEndian = IsBigEndianCode(code);
    int n = 0;
    for (;; ++ascii) {
        for (int i = 0; i < unit; ++i) out[n + i] = 0;
        out[n + (bigEndian ? unit - 1 : 0)] = static_cast<uint8_t>(*ascii);
        if (*ascii == 0) return n;
        n += unit;
    }
}

// Turns the first component of a path into the form that lookups compare: letters a to z in upper
// case, zero padding, a length and a byte sum. It returns the bytes used, stopping at the
// separator without consuming it, so the caller can go on from there. A code without a unit size
// or a name that is too long gives -1.
int Archive_MakeNameEntry(const void* name, int code, ARCHIVE_NAME_ENTRY* out)
{
    const int unit = Char_GetUnitSize(code);
    if (unit <= 0) return -1;
    const int bigEndian = IsBigEndianCode(code);
    const auto* p = static_cast<const uint8_t*>(name);
    int used = 0, written = 0;
    uint32_t sum = 0;
    for (;;) {
        const uint8_t* c = p + used;
        const int length = Archive_NameCharLength(c, code);
        if (length == 0) break;
        // Characters longer than one unit get the value 0, so a double-byte character whose second
        // byte equals '\\' neither ends the component nor has that byte changed.
        const uint32_t value = length == unit ? ReadUnit(c, unit, bigEndian) : 0;
        if (value == '\\' || value == '/') break;
        if (written + length > ARCHIVE_NAME_MAX_BYTES) return -1;
        std::memcpy(out->Name + written, c, static_cast<size_t>(length));
        if (value >= 'a' && value <= 'z') {
            // Only the low byte of an ASCII letter's unit changes.
            out->Name[written + (bigEndian ? unit - 1 : 0)] = static_cast<uint8_t>(value - 0x20);
        }
        // Summed after the upper-casing, so "data" and "DATA" both give 68 + 65 + 84 + 65 = 282.
        for (int i = 0; i < length; ++i) sum += out->Name[written + i];
        written += length;
        used += length;
    }
    // Length counts groups of 4 bytes and leaves room for at least one zero byte: 3 bytes take one
    // group, 4 bytes take two and an empty name takes one.
    const int units = (written + 4) / 4;
    std::memset(out->Name + written, 0, static_cast<size_t>(units * 4 - written));
    out->Length = static_cast<uint16_t>(units);
    out->Sum = static_cast<uint16_t>(sum);
    return used;
}

int Archive_NameRecordEquals(const uint8_t* record, const ARCHIVE_NAME_ENTRY* entry)
{
    // The length is compared first, so memcmp reads no more than the record itself declares; the
    // sum rejects most other names without a full comparison.
    return Read16(record) == entry->Length && Read16(record + 2) == entry->Sum &&
           std::memcmp(record + 4, entry->Name, static_cast<size_t>(entry->Length) * 4) == 0;
}

size_t Archive_NameRecordSize(const ARCHIVE_NAME_ENTRY* entry, size_t nameBytes, int unitSize)
{
    // Four bytes for length and sum, the padded upper-case name, the original name and its
    // terminator: "data" in 1-byte units takes 4 + 8 + 4 + 1 = 17.
    return 4 + static_cast<size_t>(entry->Length) * 4 + nameBytes + static_cast<size_t>(unitSize);
}

// Writes the upper-case form for lookups and then the name as given for display. The buffer must
// hold Archive_NameRecordSize bytes, which is also the result, so records can be written one after
// another.
size_t Archive_WriteNameRecord(uint8_t* out, const ARCHIVE_NAME_ENTRY* entry, const void* name, size_t nameBytes,
                               int unitSize)
{
    Write16(out, entry->Length);
    Write16(out + 2, entry->Sum);
    const size_t upper = static_cast<size_t>(entry->Length) * 4;
    std::memcpy(out + 4, entry->Name, upper);
    std::memcpy(out + 4 + upper, name, nameBytes);
    std::memset(out + 4 + upper + nameBytes, 0, static_cast<size_t>(unitSize));
    return Archive_NameRecordSize(entry, nameBytes, unitSize);
}

// ---- Validation --------------------------------------------------------------------------------

namespace {

// What one validation run needs: the tables, how far each may be read, and the sizes that follow
// from the version. Only Budget changes during the walk.
struct TableCheck {
    const ARCHIVE_HEADER* Header;
    const uint8_t* Head;
    uint64_t HeadSize;
    const uint8_t* FileTable;
    // Bytes from the table's start to the end of the head, not the table's own length; the
    // directory region is measured the same way.
    uint64_t FileRegion;
    const uint8_t* DirectoryTable;
    uint64_t DirectoryRegion;
    uint64_t DataLimit;
    uint64_t Budget;  // file records that may still be visited
    int Version;
    int FileRecordSize;
    int DirectoryRecordSize;
    int Unit;
    int Code;  // the names' text code
};

// A name (terminated before limit) must name one entry of its directory: it is not empty, holds
// no backslash or slash, and is not "." or "..". A listing hands stored names to callers, who
// may join them to a folder of their own, so the name is read character by character as the
// conversion to UTF-16 reads it: that conversion ends at malformed UTF-8 (which Char_DecodeChar
// gives as one byte of its own value) and drops a character above U+10FFFF, so neither counts
// (counted, ".\xF4\x90\x80\x80" or "..\xC0\xAE" would pass and be listed as "." or "..").
int CheckEntryName(const TableCheck& t, const uint8_t* name, uint64_t limit)
{
    uint64_t at = 0;
    int characters = 0, dots = 0;
    while (at < limit) {
        int length = 0;
        const unsigned value = Char_DecodeChar(name + at, t.Code, &length);
        if (value == 0 || length <= 0) break;
        // The conversion would stop at this byte, so what was counted so far is the name a caller
        // would see.
        if (t.Code == TEXTCODE_UTF8 && length == 1 && value >= 0x80) break;
        at += static_cast<uint64_t>(length);
        const unsigned shown = Char_ConvertCodePoint(value, static_cast<TEXT_CODE>(t.Code), TEXTCODE_UTF16LE);
        // Skipped without being counted, because this character would be missing from the
        // converted name.
        if (shown > 0x10FFFF) continue;
        if (shown == '\\' || shown == '/') return -1;
        ++characters;
        dots += shown == '.';
    }
    // Refuses an empty name, "." and "..", while "..." with three dots and ".a" pass.
    return characters == 0 || (dots == characters && characters <= 2) ? -1 : 0;
}

// Checks both names of the record at offset, which counts from the start of the head. With offset
// 100 and a length of 2 groups, the upper-case name is at 104 and the displayed one at 112.
int CheckName(const TableCheck& t, uint64_t offset)
{
    // The size is tested first because the subtraction is unsigned and would wrap for a head under
    // 4 bytes.
    if (t.HeadSize < 4 || offset > t.HeadSize - 4) return -1;
    const uint64_t units = Read16(t.Head + offset);
    if (units == 0 || units * 4 > t.HeadSize - 4 - offset) return -1;
    const uint64_t shown = offset + 4 + units * 4;
    for (uint64_t p = shown; p + static_cast<uint64_t>(t.Unit) <= t.HeadSize; p += static_cast<uint64_t>(t.Unit)) {
        if (!IsZeroUnit(t.Head + p, t.Unit)) continue;
        // Both the upper-cased name that lookups compare and the name that listings show.
        if (CheckEntryName(t, t.Head + offset + 4, units * 4) != 0) return -1;
        // The range includes the terminator just found, so decoding stops inside the head. A name
        // whose terminator is not found falls out of the loop and is refused.
        return CheckEntryName(t, t.Head + shown, p + static_cast<uint64_t>(t.Unit) - shown);
    }
    return -1;
}

// Takes a directory record on the way down: it lies in its table, names the parent it was reached
// from and (but for the root) the file record that reached it, and its file records lie in theirs
// within the budget. 0, or -1 for a damaged table.
int EnterDirectory(TableCheck& t, uint64_t offset, uint64_t parent, uint64_t fileRecord, ARCHIVE_DIRECTORY_RECORD* d)
{
    // The subtraction cannot wrap: Archive_ValidateTables has made sure that the region holds at
    // least one record.
    if (offset > t.DirectoryRegion - static_cast<uint64_t>(t.DirectoryRecordSize)) return -1;
    Archive_ReadDirectoryRecord(t.DirectoryTable + offset, t.Version, d);
    if (d->ParentOffset != parent) return -1;
    if (parent != ARCHIVE_NO_PARENT && d->FileRecordOffset != fileRecord) return -1;
    // The count is compared with what is left before it is multiplied, which also keeps the
    // product below from overflowing. With a budget of 10, a directory of 6 records followed by
    // one of 5 is refused, so a loop in the tables cannot keep the walk going.
    if (d->FileCount > t.Budget) return -1;
    t.Budget -= d->FileCount;
    const uint64_t bytes = d->FileCount * static_cast<uint64_t>(t.FileRecordSize);
    if (d->FirstFileOffset > t.FileRegion || bytes > t.FileRegion - d->FirstFileOffset) return -1;
    return 0;
}

// Checks the whole tree from the root, however deep it nests, without recursion: a directory's
// record names its parent's record and the file record that reached it (both checked on the way
// down), so a finished directory leads back up to the record after that one. The budget of file
// records bounds the walk.
int CheckTree(TableCheck& t)
{
    const auto recordSize = static_cast<uint64_t>(t.FileRecordSize);
    uint64_t offset = 0;
    ARCHIVE_DIRECTORY_RECORD d;
    // The root is the record at offset 0 and must name no parent.
    if (EnterDirectory(t, offset, ARCHIVE_NO_PARENT, 0, &d) != 0) return -1;
    for (uint64_t i = 0;;) {
        if (i == d.FileCount) {
            if (d.ParentOffset == ARCHIVE_NO_PARENT) return 0;
            const uint64_t reachedBy = d.FileRecordOffset;
            offset = d.ParentOffset;
            // Read again without checks, because this record was already accepted on the way down.
            Archive_ReadDirectoryRecord(t.DirectoryTable + offset, t.Version, &d);
            // Works out the index of the record that led down and takes the next one. With the
            // first record at 88 and 44-byte records, a return from 176 was index 2, so the walk
            // goes on at 3.
            i = (reachedBy - d.FirstFileOffset) / recordSize + 1;
            continue;
        }
        const uint64_t at = d.FirstFileOffset + i * recordSize;
        ARCHIVE_FILE_RECORD r;
        Archive_ReadFileRecord(t.FileTable + at, t.Version, &r);
        if (CheckName(t, r.NameOffset) != 0) return -1;
        if (r.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) {
            // The current offset is what the child must name as its parent. On success d already
            // describes the child, so the walk restarts at its first record.
            if (EnterDirectory(t, r.DataOffset, offset, at, &d) != 0) return -1;
            offset = r.DataOffset;
            i = 0;
            continue;
        }
        const uint64_t stored = Archive_StoredBytes(&r);
        // Compares against the space left instead of adding, since offset plus size could wrap for
        // values from a damaged file.
        if (r.DataOffset > t.DataLimit || stored > t.DataLimit - r.DataOffset) return -1;
        // A compressed member must hold at least the LZ header, and its claimed size is limited by
        // what that many stored bytes can expand to.
        if (r.Compressed && (stored < ARCHIVE_LZ_HEADER_SIZE || r.Size > stored * ARCHIVE_LZ_MAX_RATIO)) return -1;
        ++i;
    }
}

}  // namespace

// Returns 0 when the names, directories and data ranges reached from the root are consistent, else
// -1. The head must already be descrambled and hold HeadSize bytes; dataLimit is the number of
// data bytes that members may occupy.
int Archive_ValidateTables(const ARCHIVE_HEADER* header, const uint8_t* head, uint64_t dataLimit)
{
    TableCheck t{};
    t.Header = header;
    t.Head = head;
    t.HeadSize = header->HeadSize;
    t.Version = header->Version;
    t.FileRecordSize = Archive_FileRecordSize(t.Version);
    t.DirectoryRecordSize = Archive_DirectoryRecordSize(t.Version);
    t.Code = Archive_NameCode(Archive_HeaderTextCode(header));
    t.Unit = Char_GetUnitSize(t.Code);
    t.DataLimit = dataLimit;
    // Both offsets are checked before pointers are made from them and before the regions are
    // computed, which would otherwise wrap.
    if (t.Unit <= 0 || header->FileTableOffset > t.HeadSize || header->DirectoryTableOffset > t.HeadSize) return -1;
    t.FileTable = head + header->FileTableOffset;
    t.FileRegion = t.HeadSize - header->FileTableOffset;
    t.DirectoryTable = head + header->DirectoryTableOffset;
    t.DirectoryRegion = t.HeadSize - header->DirectoryTableOffset;
    if (t.DirectoryRegion < static_cast<uint64_t>(t.DirectoryRecordSize)) return -1;
    // The number of whole file records that fit, so a tree without shared records cannot run out
    // of budget.
    t.Budget = t.FileRegion / static_cast<uint64_t>(t.FileRecordSize);
    return CheckTree(t);
}

// ---- LZ decoding -------------------------------------------------------------------------------

int64_t Archive_DecompressChecked(const void* source, size_t sourceSize, void* destination, size_t capacity)
{
    if (source == nullptr || sourceSize < ARCHIVE_LZ_HEADER_SIZE) return -1;
    const auto* in = static_cast<const uint8_t*>(source);
    const uint32_t unpacked = Read32(in);
    // Counts the 9 header bytes as well as the body. It may be smaller than sourceSize, and bytes
    // after it are ignored.
    const uint32_t streamSize = Read32(in + 4);
    const uint8_t escape = in[8];
    if (streamSize < ARCHIVE_LZ_HEADER_SIZE || streamSize > sourceSize) return -1;
    // Without a destination the call only reports the unpacked size; the body is not looked at.
    if (destination == nullptr) return unpacked;
    if (unpacked > capacity) return -1;

    const uint8_t* end = in + streamSize;
    in += ARCHIVE_LZ_HEADER_SIZE;
    auto* const begin = static_cast<uint8_t*>(destination);
    uint8_t* out = begin;
    uint8_t* const outEnd = begin + unpacked;
    size_t previousBack = 0;
    while (out < outEnd) {
        if (in >= end) return -1;  // the body ends before the unpacked size is reached
        // A run of literals up to the next escape byte.
        const auto* mark = static_cast<const uint8_t*>(std::memchr(in, escape, static_cast<size_t>(end - in)));
        const size_t run = static_cast<size_t>((mark != nullptr ? mark : end) - in);
        if (run != 0) {
            // The room left is checked before the copy, so damaged input cannot write beyond the
            // declared size.
            if (run > static_cast<size_t>(outEnd - out)) return -1;
            std::memcpy(out, in, run);
            out += run;
            in += run;
            continue;
        }
        if (end - in < 2) return -1;
        const uint8_t code = in[1];
        in += 2;
        // An escape byte written twice stands for that byte itself.
        if (code == escape) {
            *out++ = escape;
            continue;
        }
        // The code byte must differ from the escape, so the encoder raises codes from that value
        // on by one. With escape 5, code 5 is stored as 6 and comes back here as 5.
        const unsigned c = code > escape ? code - 1u : code;
        // The code holds the low five length bits on top, then a flag for another length byte,
        // then two bits for the distance kind. Code 0x14 followed by 1 gives 2 + 32, and the
        // minimum of 4 added below makes a length of 38.
        size_t length = c >> 3;
        if (c & 4) {
            if (in >= end) return -1;
            length |= static_cast<size_t>(*in++) << 5;
        }
        length += 4;
        size_t back;
        switch (c & 3) {
        case 0:
            if (end - in < 1) return -1;
            // Distances are stored less one, so one byte reaches back 1 to 256.
            back = static_cast<size_t>(in[0]) + 1;
            in += 1;
            break;
        case 1:
            if (end - in < 2) return -1;
            back = static_cast<size_t>(Read16(in)) + 1;
            in += 2;
            break;
        case 2:
            if (end - in < 3) return -1;
            back = (static_cast<size_t>(Read16(in)) | (static_cast<size_t>(in[2]) << 16)) + 1;
            in += 3;
            break;
        // Kind 3 has no distance bytes and means one more than the previous match's distance:
        // after 10 comes 11.
        default: back = previousBack + 1; break;
        }
        previousBack = back;
        // The source must lie in output already written and the copy must fit. At the very start
        // no distance is valid, so a stream cannot open with a match.
        if (back > static_cast<size_t>(out - begin) || length > static_cast<size_t>(outEnd - out)) return -1;
        const uint8_t* from = out - back;
        // The ranges do not overlap here, so memcpy is allowed.
        if (back >= length) {
            std::memcpy(out, from, length);
            out += length;
        } else if (back == 1) {
            // Distance 1 repeats the last byte written.
            std::memset(out, *from, length);
            out += length;
        } else {
            // Source and target overlap, so bytes go one by one in rising order and read what was
            // just written: "ab" with distance 2 and length 6 gives "ababab".
            for (size_t i = 0; i < length; ++i) out[i] = from[i];
            out += length;
        }
    }
    if (in != end) return -1;  // more body than the unpacked size holds
    return unpacked;
}

// Takes both limits from the stream's own header, so the source must be non-null and really that
// long, and the destination must hold the unpacked size. Use Archive_DecompressChecked where the
// true sizes are known.
int64_t Archive_Decompress(const void* source, void* destination)
{
    const auto* in = static_cast<const uint8_t*>(source);
    return Archive_DecompressChecked(source, Read32(in + 4), destination, Read32(in));
}

// ---- LZ encoding -------------------------------------------------------------------------------

namespace {

constexpr int kHashBits = 16;
constexpr uint32_t kWindow = 1u << 16;  // positions remembered per hash chain
// The longest length the format can express: five low bits and one extra byte give 255 * 32 + 31 =
// 8191, plus the minimum of 4.
constexpr size_t kMaxLength = 8195;
// Limits the candidates tried at each position; a larger value may find longer matches but takes
// more time. The decoder does not depend on it.
constexpr int kChainDepth = 24;

uint32_t Hash4(const uint8_t* p)
{
    // The word is read in the machine's byte order, which may change the matches chosen but not
    // whether the output decodes.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

// Bytes of a match's distance field, 0 when the previous back distance + 1 can be reused.
int DistanceBytes(size_t back, size_t previousBack)
{
    if (back == previousBack + 1) return 0;
    // The field holds the distance less one, so 256 still fits in one byte and 65536 in two.
    return back <= 0x100 ? 1 : back <= 0x10000 ? 2 : 3;
}

}  // namespace

// In the worst case each byte is an escape and takes two. A match is used only when it is shorter
// than the bytes it replaces, so it cannot exceed that.
size_t Archive_CompressBound(size_t size) { return ARCHIVE_LZ_HEADER_SIZE + size * 2 + 16; }

// Writes the stream and returns its length, header included, or -1 for input too large for the
// 32-bit positions. The destination needs Archive_CompressBound bytes, and work needs two tables
// of 65536 32-bit entries, 524288 bytes.
int64_t Archive_Compress(const void* source, size_t size, void* destination, void* work)
{
    if (size > 0xFFFFFFF0u) return -1;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    auto* head = static_cast<uint32_t*>(work);  // position + 1 of the newest occurrence, 0 none
    uint32_t* chain = head + (size_t{1} << kHashBits);
    // Only the heads are cleared. A chain entry is written when its position is inserted, and the
    // search reaches only inserted positions.
    std::memset(head, 0, (size_t{1} << kHashBits) * sizeof(uint32_t));

    // The escape byte is the rarest byte of the input.
    size_t counts[256] = {};
    for (size_t i = 0; i < size; ++i) ++counts[in[i]];
    int escape = 0;
    // Ties go to the lowest value. A byte that does not occur costs nothing as escape, since no
    // literal then has to be doubled.
    for (int v = 1; v < 256; ++v)
        if (counts[v] < counts[escape]) escape = v;

    size_t o = ARCHIVE_LZ_HEADER_SIZE;
    size_t previousBack = 0;
    auto insert = [&](size_t at) {
        // The hash reads 4 bytes, so the last three positions of the input are left out.
        if (at + 4 > size) return;
        const uint32_t h = Hash4(in + at);
        chain[at & (kWindow - 1)] = head[h];
        head[h] = static_cast<uint32_t>(at + 1);
    };
    size_t i = 0;
    while (i < size) {
        size_t bestLength = 0, bestBack = 0;
        if (i + 4 <= size) {
            const size_t limit = size - i < kMaxLength ? size - i : kMaxLength;
            uint32_t candidate = head[Hash4(in + i)];
            for (int depth = 0; depth < kChainDepth && candidate != 0; ++depth) {
                const size_t at = candidate - 1;
                // Chain slots are reused after 65536 positions, so an entry that old may belong to
                // a newer position and ends the search.
                if (at >= i || i - at >= kWindow) break;
                size_t length = 0;
                while (length < limit && in[at + length] == in[i + length]) ++length;
                // Only a longer match replaces the best, so among equal lengths the nearest wins,
                // which may need fewer distance bytes.
                if (length > bestLength) {
                    bestLength = length;
                    bestBack = i - at;
                    if (length == limit) break;
                }
                candidate = chain[at & (kWindow - 1)];
            }
        }
        if (bestLength >= 4) {
            int distanceBytes = DistanceBytes(bestBack, previousBack);
            const size_t extra = bestLength - 4;
            const int extended = extra >= 32;
            unsigned c = static_cast<unsigned>((extra & 31) << 3) | (extended ? 4u : 0u);
            // Kind 3 would make the code 255, and stepping over the escape could raise it to 256,
            // which does not fit a byte. This happens when the low five length bits are all set
            // and the extra byte is used, as at length 67; the distance is then written out.
            if (distanceBytes == 0 && (c | 3u) == 255u)
                distanceBytes = bestBack <= 0x100 ? 1 : bestBack <= 0x10000 ? 2 : 3;
            const size_t cost = 2 + static_cast<size_t>(extended) + static_cast<size_t>(distanceBytes);
            // A match of 4 with a 3-byte distance would cost 5 and is written as a literal; with a
            // 1-byte distance it costs 3 and is used.
            if (cost < bestLength) {
                const unsigned kind = distanceBytes == 0 ? 3u : static_cast<unsigned>(distanceBytes - 1);
                c |= kind;
                out[o++] = static_cast<uint8_t>(escape);
                out[o++] = static_cast<uint8_t>(c >= static_cast<unsigned>(escape) ? c + 1 : c);
                if (extended) out[o++] = static_cast<uint8_t>(extra >> 5);
                const size_t field = bestBack - 1;
                for (int k = 0; k < distanceBytes; ++k) out[o++] = static_cast<uint8_t>(field >> (8 * k));
                // Follows the decoder's own previousBack, which changes only on a match; if the
                // two differed, kind 3 would copy from the wrong place.
                previousBack = bestBack;
                // Positions inside the match are entered too, so later data can match from the
                // middle of it.
                for (size_t k = 0; k < bestLength; ++k) insert(i + k);
                i += bestLength;
                continue;
            }
        }
        out[o++] = in[i];
        if (in[i] == escape) out[o++] = static_cast<uint8_t>(escape);
        insert(i);
        ++i;
    }
    // The header comes last because the stream length is known only now. Empty input gives just
    // the 9 header bytes.
    Write32(out, static_cast<uint32_t>(size));
    Write32(out + 4, static_cast<uint32_t>(o));
    out[8] = static_cast<uint8_t>(escape);
    return static_cast<int64_t>(o);
}

// ---- Text packing ------------------------------------------------------------------------------

// 128 characters: the printable ASCII characters but '"' and '\\', then 0xA1 upwards.
static constexpr unsigned char TextPackChar(unsigned value)
{
    // The first 92 values use the printable range and 92 to 127 become 0xA1 to 0xC4. Each skip
    // below closes one gap: value 1 would be 0x22 and becomes 0x23.
    if (value >= 92) return static_cast<unsigned char>(0xA1 + (value - 92));
    unsigned ch = 0x21 + value;
    if (ch >= 0x22) ++ch;
    if (ch >= 0x5C) ++ch;
    return static_cast<unsigned char>(ch);
}

struct TextPackTable {
    unsigned char Values[256];
    constexpr TextPackTable() : Values{}
    {
        // Built from TextPackChar itself, so the two directions cannot drift apart. Characters
        // outside the alphabet keep the value 0 and are not reported.
        for (unsigned v = 0; v < 128; ++v) Values[TextPackChar(v)] = static_cast<unsigned char>(v);
    }
};
static constexpr TextPackTable kTextPackTable;

static unsigned TextPackValue(unsigned char ch) { return kTextPackTable.Values[ch]; }

namespace {

// Reads bits, most significant first, from 7-bit characters.
struct TextBits {
    const unsigned char* Text;
    size_t Next;
    uint32_t Buffer;
    int Count;
    unsigned Byte()
    {
        // Reads one or two characters until 8 bits are present. Up to 6 bits stay for the next
        // call, and older bits above them are masked off.
        while (Count < 8) {
            Buffer = (Buffer << 7) | TextPackValue(Text[Next++]);
            Count += 7;
        }
        Count -= 8;
        return (Buffer >> Count) & 0xFF;
    }
};

struct TextWriter {
    char* Text;
    size_t Length;
    uint32_t Buffer;
    int Count;
    void Byte(unsigned value)
    {
        Buffer = (Buffer << 8) | value;
        Count += 8;
        while (Count >= 7) {
            // A byte adds 8 bits but a character takes 7, so one bit more is left each time, and
            // the seventh byte of a group yields two characters.
            Count -= 7;
            Put((Buffer >> Count) & 0x7F);
        }
    }
    void Flush()  // pads the last character with zero bits
    {
        if (Count > 0) Put((Buffer << (7 - Count)) & 0x7F);
        Count = 0;
    }
    void Put(unsigned value)
    {
        // With no buffer the characters are only counted, which lets a caller measure the text
        // first.
        if (Text != nullptr) Text[Length] = static_cast<char>(TextPackChar(value));
        ++Length;
    }
};

}  // namespace

// Returns the decoded size; a null destination asks for that alone. The text must be complete,
// since neither its end nor its characters are checked.
size_t Archive_DecodeTextPack(const char* source, void* destination)
{
    TextBits bits{reinterpret_cast<const unsigned char*>(source), 0, 0, 0};
    uint32_t size = 0;
    for (int k = 0; k < 4; ++k) size |= static_cast<uint32_t>(bits.Byte()) << (8 * k);
    // The size field occupies five characters (35 bits); groups start after them.
    bits.Next = 5;
    bits.Count = 0;
    bits.Buffer = 0;
    if (destination == nullptr) return size;
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < size; i += 7) {
        // Each group of eight characters is read fully before its seven bytes are written, so
        // decoding in place (destination == source) stays behind the reading position.
        const uint32_t bytes = size - i < 7 ? size - i : 7;
        uint8_t group[7];
        for (uint32_t k = 0; k < bytes; ++k) group[k] = static_cast<uint8_t>(bits.Byte());
        // Drops the padding bits of a short last group; a full group of 56 bits leaves none.
        bits.Count = 0;
        bits.Buffer = 0;
        std::memcpy(out + i, group, bytes);
    }
    return size;
}

// Returns the text length without the closing zero, which needs one character more. Ten bytes give
// 5 for the size, 8 for the first seven and 4 for the last three, 17 in all. The text outgrows the
// source, so the buffers must not overlap.
size_t Archive_EncodeTextPack(const void* source, uint32_t size, char* text)
{
    TextWriter w{text, 0, 0, 0};
    for (int k = 0; k < 4; ++k) w.Byte((size >> (8 * k)) & 0xFF);
    w.Flush();  // 32 bits fill five characters
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < size; i += 7) {
        const uint32_t bytes = size - i < 7 ? size - i : 7;
        for (uint32_t k = 0; k < bytes; ++k) w.Byte(in[i + k]);
        // Ends each group on a character boundary, which is what lets the decoder restart its bit
        // count for every group.
        w.Flush();
    }
    if (text != nullptr) text[w.Length] = 0;
    return w.Length;
}

}  // namespace ViRez
