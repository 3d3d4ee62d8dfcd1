// Code-aware string functions: unit-wise copies, lengths and comparisons in any text code,
// character-wise searches and walks, and the wrappers on the process-wide narrow and wide codes.
#include "text/VqChar.h"

#include <cstdint>
#include <cstring>

namespace ViRez {

namespace {

// One unit of a string of unitSize bytes (1, 2 or 4), as an unsigned number.
inline uint32_t LoadUnit(const uint8_t* p, int unitSize)
{
    if (unitSize == 1) return *p;
    if (unitSize == 2) {
        uint16_t unit;
        std::memcpy(&unit, p, 2);
        return unit;
    }
    uint32_t unit;
    std::memcpy(&unit, p, 4);
    return unit;
}

// A negative size marks a code that the public functions below refuse; each tests for it before
// touching memory.
inline int UnitSize(int code) { return Char_GetUnitSize(code); }

// Counts units up to, not including, the zero unit. Only a unit that is zero as a whole ends the
// string: the UTF-16 letter A has one zero byte but does not stop the count.
size_t UnitLength(const uint8_t* s, int unitSize)
{
    if (unitSize == 1) return std::strlen(reinterpret_cast<const char*>(s));
    size_t n = 0;
    if (unitSize == 2) {
        for (uint16_t unit;; ++n) {
            // Copying into a local lets the string start at any address, even an odd one.
            std::memcpy(&unit, s + 2 * n, 2);
            if (unit == 0) break;
        }
    } else {
        while (LoadUnit(s + 4 * n, 4) != 0) ++n;
    }
    return n;
}

// Units compare as unsigned numbers, so byte 0xE9 sorts after 'z' whether or not plain char is
// signed.
inline int CompareUnits(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

// Counts units, not characters: a two-byte UTF-8 letter counts as 2 here and as 1 in
// Char_CountChars. A null string has length 0.
int Char_StrLen(int code, const void* string)
{
    const int unitSize = UnitSize(code);
    if (unitSize < 0 || string == nullptr) return 0;
    return static_cast<int>(UnitLength(static_cast<const uint8_t*>(string), unitSize));
}

void Char_StrCpy(int code, void* destination, const void* source)
{
    const int unitSize = UnitSize(code);
    if (unitSize < 0) return;
    // The added 1 carries the terminator along: three UTF-16 units copy (3 + 1) * 2 = 8 bytes.
    const size_t bytes = (UnitLength(static_cast<const uint8_t*>(source), unitSize) + 1) * unitSize;
    // The length is taken before anything is written and memmove allows overlap, so a string may
    // be shifted within its own buffer.
    std::memmove(destination, source, bytes);
}

// n counts units, and exactly n units are written. "abc" with n = 5 gives the three letters and
// two zeros; with n = 3 it gives the letters and no terminator, so the caller must add one when
// the source may fill the field.
void Char_StrNCpy(int code, void* destination, const void* source, int n)
{
    const int unitSize = UnitSize(code);
    if (unitSize < 0 || n <= 0) return;
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    size_t copied = 0;
    while (copied < static_cast<size_t>(n) && LoadUnit(s + copied * unitSize, unitSize) != 0) ++copied;
    std::memmove(d, s, copied * unitSize);
    if (copied < static_cast<size_t>(n)) std::memset(d + copied * unitSize, 0, (n - copied) * unitSize);
}

void Char_StrCat(int code, void* destination, const void* source)
{
    const int unitSize = UnitSize(code);
    if (unitSize < 0) return;
    uint8_t* d = static_cast<uint8_t*>(destination);
    // The copy starts on the destination's terminator, which the first source unit replaces. The
    // destination needs room for both lengths plus one unit.
    Char_StrCpy(code, d + UnitLength(d, unitSize) * unitSize, source);
}

int Char_StrCmp(int code, const void* a, const void* b)
{
    const int unitSize = UnitSize(code);
    if (unitSize < 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (;; p += unitSize, q += unitSize) {
        const uint32_t x = LoadUnit(p, unitSize), y = LoadUnit(q, unitSize);
        // The first difference decides. A shorter string meets its terminator there and sorts
        // first, and neither string is read beyond that point.
        if (x != y) return CompareUnits(x, y);
        if (x == 0) return 0;
    }
}

int Char_StrCmpAscii(int code, const void* string, const char* ascii)
{
    const int unitSize = UnitSize(code);
    if (unitSize < 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(string);
    const uint8_t* q = reinterpret_cast<const uint8_t*>(ascii);
    for (;; p += unitSize, ++q) {
        // Each ASCII byte is widened to a full unit, so the plain literal can be compared with 1,
        // 2 or 4 byte units without converting it.
        const uint32_t x = LoadUnit(p, unitSize), y = *q;
        if (x != y) return CompareUnits(x, y);
        if (x == 0) return 0;
    }
}

const void* Char_StrStr(int code, const void* string, const void* substring)
{
    const int unitSize = UnitSize(code);
    if (unitSize < 0) return nullptr;
    const uint8_t* s = static_cast<const uint8_t*>(string);
    const size_t length = UnitLength(s, unitSize);
    // This test comes before the one for an empty substring, so an empty string gives null even
    // when the substring is empty too.
    if (length == 0) return nullptr;
    const size_t subLength = UnitLength(static_cast<const uint8_t*>(substring), unitSize);
    if (subLength == 0) return string;
    const size_t subBytes = subLength * unitSize;
    // Adding on the left avoids an unsigned wrap: with length 2 and subLength 5, length -
    // subLength would be a huge number, while 0 + 5 <= 2 simply ends the search.
    for (size_t i = 0; i + subLength <= length; ++i)
        if (std::memcmp(s + i * unitSize, substring, subBytes) == 0) return s + i * unitSize;
    return nullptr;
}

// Walks by whole characters, so a trailing byte of a multi-byte character is not taken for the
// value. Searching for 0 gives null, not the terminator's address as strchr would.
const void* Char_StrChr(int code, const void* string, unsigned value)
{
    if (UnitSize(code) < 0 || value == 0) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(string);
    for (;;) {
        int length = 0;
        const unsigned c = Char_DecodeChar(p, code, &length);
        if (c == 0) return nullptr;
        if (c == value) return p;
        p += length;
    }
}

// Changes the string in place and only the letters a to z, which lie 32 above their capitals: 'a'
// is 97 and 'A' is 65. Other characters stay as they are.
void* Char_StrUpper(int code, void* string)
{
    if (UnitSize(code) < 0) return string;
    uint8_t* p = static_cast<uint8_t*>(string);
    for (;;) {
        int length = 0;
        const unsigned c = Char_DecodeChar(p, code, &length);
        if (c == 0) return string;
        // An over-long UTF-8 form of a letter is left alone: rewriting it would change its length.
        if (c >= 'a' && c <= 'z' && Char_EncodeChar(c - 32, code, nullptr) == length) Char_EncodeChar(c - 32, code, p);
        p += length;
    }
}

int Char_CountChars(const void* string, int code)
{
    if (UnitSize(code) < 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(string);
    int count = 0;
    for (;; ++count) {
        int length = 0;
        if (Char_DecodeChar(p, code, &length) == 0) return count;
        p += length;
    }
}

// n counts from 0. For "ab", n = 2 gives the address of the terminator and n = 3 gives null; n of
// zero or less gives the string itself.
const void* Char_GetNthChar(const void* string, int code, int n)
{
    if (UnitSize(code) < 0) return nullptr;
    if (n <= 0) return string;
    const uint8_t* p = static_cast<const uint8_t*>(string);
    for (int i = 0; i < n; ++i) {
        int length = 0;
        if (Char_DecodeChar(p, code, &length) == 0) return nullptr;
        p += length;
    }
    return p;
}

// A radix outside 2-36 writes the empty string.
void* Char_IntToStr(int code, int value, void* buffer, int radix)
{
    if (UnitSize(code) < 0) return buffer;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    if (radix >= 2 && radix <= 36) {
        // Negating in unsigned arithmetic also covers the lowest int, whose magnitude 2147483648
        // does not fit in an int.
        uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        // The minus sign is written in any radix: -255 in radix 16 becomes "-ff". The longest
        // result, the lowest int in radix 2, takes a sign, 32 digits and the terminator.
        if (value < 0) p += Char_EncodeChar('-', code, p);
        char digits[33];
        int count = 0;
        // The digits come out lowest first and are written back in reverse. Testing at the end
        // makes 0 yield one digit, "0".
        do {
            const uint32_t d = magnitude % radix;
            digits[count++] = static_cast<char>(d <= 9 ? '0' + d : 'a' + d - 10);
            magnitude /= radix;
        } while (magnitude != 0);
        while (count > 0) p += Char_EncodeChar(static_cast<unsigned char>(digits[--count]), code, p);
    }
    Char_EncodeChar(0, code, p);
    return buffer;
}

// ---- The narrow and wide families.

int Char_NarrowStrLen(const char* string) { return Char_StrLen(Char_GetNarrowCode(), string); }
void Char_NarrowStrCpy(char* destination, const char* source)
{
    Char_StrCpy(Char_GetNarrowCode(), destination, source);
}
void Char_NarrowStrCat(char* destination, const char* source)
{
    Char_StrCat(Char_GetNarrowCode(), destination, source);
}
int Char_NarrowStrCmp(const char* a, const char* b) { return Char_StrCmp(Char_GetNarrowCode(), a, b); }

int Char_WideStrLen(const char16_t* string) { return Char_StrLen(Char_GetWideCode(), string); }
void Char_WideStrCpy(char16_t* destination, const char16_t* source)
{
    Char_StrCpy(Char_GetWideCode(), destination, source);
}
void Char_WideStrNCpy(char16_t* destination, const char16_t* source, int n)
{
    Char_StrNCpy(Char_GetWideCode(), destination, source, n);
}
void Char_WideStrCat(char16_t* destination, const char16_t* source)
{
    Char_StrCat(Char_GetWideCode(), destination, source);
}
int Char_WideStrCmp(const char16_t* a, const char16_t* b) { return Char_StrCmp(Char_GetWideCode(), a, b); }

const char16_t* Char_WideStrStr(const char16_t* string, const char16_t* substring)
{
    return static_cast<const char16_t*>(Char_StrStr(Char_GetWideCode(), string, substring));
}

const char16_t* Char_WideStrChr(const char16_t* string, unsigned value)
{
    // The value is cut to one 16-bit unit first: 0x10041 searches for 0x41, and 0x10000 becomes 0
    // and gives null.
    return static_cast<const char16_t*>(Char_StrChr(Char_GetWideCode(), string, value & 0xFFFF));
}

char16_t* Char_WideStrUpper(char16_t* string)
{
    return static_cast<char16_t*>(Char_StrUpper(Char_GetWideCode(), string));
}

char16_t* Char_WideIntToStr(int value, char16_t* buffer, int radix)
{
    return static_cast<char16_t*>(Char_IntToStr(Char_GetWideCode(), value, buffer, radix));
}

}  // namespace ViRez
