// The archive file format ("VQ" archives, extension "VQA"): header and table layouts, name
// records, the key schedule and the XOR scrambling, the LZ coding, table validation and the text
// packing of embedded data. Everything here works on caller buffers only, so that the reader
// (VqArchive_Reader.cpp), the writer (VqArchive_Pack.cpp) and the packer tool share one copy.
//
// ---- Layout (all integers little-endian) ------------------------------------------------------
// Header: versions 1-3 24 bytes, 4-5 28 bytes (adds the text code of the names), 6 48 bytes with
// 64-bit offsets. Then the head block (name table, file table, directory table; offsets inside
// records count from the start of their own table) and the member data, each member at data area
// start + its data offset, stored plainly or as one LZ stream (versions 2 and up).
//
// ---- Key schedule -----------------------------------------------------------------------------
// The key is 12 bytes. It is built from an optional key string (code page 1252):
//   1. a key string of n >= 1 bytes fills the 12 bytes with the string repeated from its first
//      byte (its first 12 bytes when n >= 12); no key string, and a key string of zero bytes,
//      fill all 12 bytes with the fill value 0xA7;
//   2. then every byte goes through the transform of its position k:
//        k  0: swap nibbles                      k  6: complement, then rotate left 1
//        k  1: rotate left 3                     k  7: XOR 0xB4
//        k  2: complement                        k  8: rotate left 5, then XOR 0x39
//        k  3: XOR 0x6D                          k  9: swap nibbles, then complement
//        k  4: swap nibbles, then XOR 0x1F       k 10: rotate right 1, then XOR 0xC2
//        k  5: rotate right 2                    k 11: XOR 0x5E, then rotate left 2
// The second built-in key, tried when the first 4 bytes give no "VQ" with the built key, is
// 12 bytes of 0x3C (no transform).
//
// ---- Scrambling -------------------------------------------------------------------------------
// Byte k of a run whose first byte has key position p is XORed with key[(p + k) mod 12].
// Versions below 5: the key position is the absolute file offset (one run over the whole file).
// Version 5 and 6: header bytes by absolute offset, the head block by its offset from the head
// block start, a member's stored bytes by its unpacked size + the offset within the stored bytes.
//
// ---- LZ stream --------------------------------------------------------------------------------
// 9-byte header: u32 unpacked size, u32 stream size (header included), u8 escape byte. In the
// body a byte other than the escape byte is a literal; escape + escape is a literal escape byte;
// escape + code byte b is a match: c = b - 1 when b > escape, else b. Length = (c >> 3) + 4, or
// ((c >> 3) | (x << 5)) + 4 when bit 2 of c is set and byte x follows. The distance field by
// c & 3: one byte, u16, u24 (low byte first), or none. Back distance = field + 1; with c & 3 = 3
// the back distance is the previous match's back distance + 1 (the previous back distance counts
// as 0 before the first match). A match copies byte by byte, so it may overlap its own output.
// The decoder refuses a match that reaches before the output or past the unpacked size, a body
// that ends inside a match, and a body that ends before the unpacked size is reached.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ViRez {

constexpr int ARCHIVE_KEY_LENGTH = 12;
constexpr int ARCHIVE_MAX_VERSION = 6;
constexpr int ARCHIVE_MAX_HEADER_SIZE = 48;
constexpr uint8_t ARCHIVE_KEY_FILL = 0xA7;
constexpr uint8_t ARCHIVE_SECOND_KEY_FILL = 0x3C;
constexpr int ARCHIVE_ATTRIBUTE_DIRECTORY = 0x10;
// Text code recorded as 1 (versions below 4, or a value that is not accepted): names are taken
// as code page 932.
constexpr int ARCHIVE_DEFAULT_NAME_CODE = 932;
// An LZ stream expands at most this much (a 3-byte match of 8195 bytes).
constexpr uint64_t ARCHIVE_LZ_MAX_RATIO = 2732;
constexpr int ARCHIVE_LZ_HEADER_SIZE = 9;

// The header, widened (versions below 6 store 32-bit fields).
struct ARCHIVE_HEADER {
    uint16_t Magic;
    uint16_t Version;
    uint32_t HeadSize;
    uint64_t DataStart;
    uint64_t HeadStart;
    uint64_t FileTableOffset;
    uint64_t DirectoryTableOffset;
    uint64_t TextCode;
};

struct ARCHIVE_FILE_RECORD {
    uint64_t NameOffset;
    uint64_t Attributes;
    uint64_t Created;  // FILETIME as one 64-bit value
    uint64_t Accessed;
    uint64_t Written;
    uint64_t DataOffset;  // directories: offset of their directory record
    uint64_t Size;
    uint64_t StoredSize;  // meaningful when Compressed
    int Compressed;
};

struct ARCHIVE_DIRECTORY_RECORD {
    uint64_t FileRecordOffset;
    uint64_t ParentOffset;  // ARCHIVE_NO_PARENT for the root
    uint64_t FileCount;
    uint64_t FirstFileOffset;
};

constexpr uint64_t ARCHIVE_NO_PARENT = ~0ull;

// A lookup name: upper-cased bytes padded with zeros to a multiple of 4.
constexpr int ARCHIVE_NAME_MAX_BYTES = 1024;
struct ARCHIVE_NAME_ENTRY {
    uint16_t Length;  // in 4-byte units
    uint16_t Sum;
    uint8_t Name[ARCHIVE_NAME_MAX_BYTES + 4];
};

// Header and record layout.
int Archive_HeaderSize(int version);
int Archive_FileRecordSize(int version);
int Archive_DirectoryRecordSize(int version);
uint64_t Archive_NoCompressionMark(int version);
void Archive_DecodeHeader(const uint8_t* bytes, ARCHIVE_HEADER* out);
int Archive_EncodeHeader(const ARCHIVE_HEADER* header, uint8_t* out);  // returns the size
int Archive_IsMagic(const uint8_t* bytes);
// The accepted text code of the header, or 1.
int Archive_HeaderTextCode(const ARCHIVE_HEADER* header);
// The code names are in: the accepted code, or ARCHIVE_DEFAULT_NAME_CODE for 1.
int Archive_NameCode(int textCode);
void Archive_ReadFileRecord(const uint8_t* bytes, int version, ARCHIVE_FILE_RECORD* out);
void Archive_WriteFileRecord(uint8_t* bytes, int version, const ARCHIVE_FILE_RECORD* record);
void Archive_ReadDirectoryRecord(const uint8_t* bytes, int version, ARCHIVE_DIRECTORY_RECORD* out);
void Archive_WriteDirectoryRecord(uint8_t* bytes, int version, const ARCHIVE_DIRECTORY_RECORD* record);
// Stored bytes of a member (stored size when compressed, else size).
uint64_t Archive_StoredBytes(const ARCHIVE_FILE_RECORD* record);

// Copies a 64-bit count of bytes through Memory_Copy.
void Archive_CopyBytes(void* destination, const void* source, uint64_t bytes);

// Key schedule and scrambling.
void Archive_BuildKey(const char* keyString, uint8_t key[ARCHIVE_KEY_LENGTH]);
void Archive_BuildSecondKey(uint8_t key[ARCHIVE_KEY_LENGTH]);
void Archive_Descramble(void* data, size_t count, uint64_t position, const uint8_t key[ARCHIVE_KEY_LENGTH]);
// Key position of a member's first stored byte.
uint64_t Archive_MemberKeyPosition(int version, uint64_t dataStart, const ARCHIVE_FILE_RECORD* record);
// Key position of the head block's first byte.
uint64_t Archive_HeadKeyPosition(int version, uint64_t headStart);

// Name records. Builds the lookup name of the first path component of name (up to its end, a
// backslash or a slash); returns the bytes of name consumed, or -1 when the component does not
// fit ARCHIVE_NAME_MAX_BYTES or the code is unknown.
int Archive_MakeNameEntry(const void* name, int code, ARCHIVE_NAME_ENTRY* out);
// Characters of names in a text code. ASCII characters are one unit in every accepted code.
// Length of the character at p (never past a terminator unit; 0 at the terminator).
int Archive_NameCharLength(const uint8_t* p, int code);
// The same within remaining bytes (at least one unit must remain).
int Archive_NameCharLengthWithin(const uint8_t* p, size_t remaining, int code);
// The value of the unit at p (in the code's byte order).
uint32_t Archive_NameUnit(const uint8_t* p, int code);
// Bytes before the first zero unit within limit bytes.
size_t Archive_NameLength(const uint8_t* p, size_t limit, int code);
// Writes ASCII text in the code, terminated; returns the bytes written without the terminator.
int Archive_EncodeAscii(const char* ascii, int code, uint8_t* out);
// 1 when the name record at record (Length, Sum, upper-cased name) equals the entry.
int Archive_NameRecordEquals(const uint8_t* record, const ARCHIVE_NAME_ENTRY* entry);
// Size of a whole name record (both names) for a name of nameBytes bytes (terminator excluded)
// in a code of unitSize bytes per unit.
size_t Archive_NameRecordSize(const ARCHIVE_NAME_ENTRY* entry, size_t nameBytes, int unitSize);
// Writes a whole name record; returns its size.
size_t Archive_WriteNameRecord(uint8_t* out, const ARCHIVE_NAME_ENTRY* entry, const void* name, size_t nameBytes,
                               int unitSize);

// Checks every table of a descrambled head block against itself and the data area: offsets and
// counts inside the head block, names terminated, members inside dataLimit bytes from the data
// area start, a consistent tree (parents, no shared or cyclic directories; any depth). 0 when
// sound, -1 otherwise.
int Archive_ValidateTables(const ARCHIVE_HEADER* header, const uint8_t* head, uint64_t dataLimit);

// LZ coding. Decompress: the unpacked size, or -1 for a malformed stream or one that does not fit
// destinationCapacity; a null destination only reads the header (after checking it).
int64_t Archive_DecompressChecked(const void* source, size_t sourceSize, void* destination, size_t destinationCapacity);
// Unchecked form for trusted embedded data: sizes taken from the stream's header.
int64_t Archive_Decompress(const void* source, void* destination);
// Worst-case stream size for n input bytes.
size_t Archive_CompressBound(size_t size);
constexpr size_t ARCHIVE_LZ_WORK_SIZE = (size_t{1} << 16) * sizeof(uint32_t) + (size_t{1} << 16) * sizeof(uint32_t);
// Compress into destination (Archive_CompressBound bytes); work: ARCHIVE_LZ_WORK_SIZE bytes.
// Returns the stream size, or -1 when the input is larger than 4 GiB - 1.
int64_t Archive_Compress(const void* source, size_t size, void* destination, void* work);

// Text packing of embedded data: 7 bits per character.
size_t Archive_DecodeTextPack(const char* source, void* destination);
// Writes the text (NUL-terminated) and returns its length; null text only measures.
size_t Archive_EncodeTextPack(const void* source, uint32_t size, char* text);

}  // namespace ViRez
