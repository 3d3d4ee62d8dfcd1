// Character codes: the process-wide narrow and wide codes, one character in each code, mapping a
// character between codes and converting zero-terminated strings between codes.
#include "text/VqChar.h"

#include <atomic>
#include <bit>
#include <cstdint>

#include "PlatformWin32.h"

// The code-page tables, generated at build time (tools/codepages): for 932, 936, 949 and 950 in
// that order, 65536 entries to Unicode followed by 65536 entries from Unicode.
extern "C" {
extern const uint16_t vq_codepage_tables[] __attribute__((visibility("hidden")));
}

namespace ViRez {

static_assert(std::endian::native == std::endian::little, "the code-page tables are little-endian");

namespace {

constexpr int kTableEntries = 65536;

std::atomic<int> g_charSet{0};
std::atomic<int> g_narrowCode{0};
std::atomic<int> g_wideCode{0};
std::atomic<int> g_tablesBuilt{0};

// 0-3 for 932, 936, 949, 950; -1 for any other code.
inline int CodePageIndex(int code)
{
    switch (code) {
    case TEXTCODE_SHIFT_JIS: return 0;
    case TEXTCODE_GB2312: return 1;
    case TEXTCODE_UHC: return 2;
    case TEXTCODE_BIG5: return 3;
    default: return -1;
    }
}

inline const uint16_t* ToUnicodeTable(int index) { return vq_codepage_tables + index * 2 * kTableEntries; }
inline const uint16_t* FromUnicodeTable(int index) { return ToUnicodeTable(index) + kTableEntries; }

inline bool IsUnicodeCode(int code)
{
    return code == TEXTCODE_UTF8 || code == TEXTCODE_UTF16LE || code == TEXTCODE_UTF16BE || code == TEXTCODE_UTF32LE ||
           code == TEXTCODE_UTF32BE;
}

inline bool IsLeadByte(int code, unsigned byte)
{
    if (code == TEXTCODE_SHIFT_JIS) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    return byte >= 0x80;
}

// Byte length of a UTF-8 character by its first byte; 0 for a byte that cannot start one.
inline int Utf8Length(unsigned byte)
{
    if (byte < 0x80) return 1;
    if (byte < 0xC0) return 0;
    if (byte < 0xE0) return 2;
    if (byte < 0xF0) return 3;
    if (byte < 0xF8) return 4;
    if (byte < 0xFC) return 5;
    if (byte < 0xFE) return 6;
    return 0;
}

// Decodes one well-formed UTF-8 character: the shortest form of a value up to 0x7FFFFFFF, the
// four-byte forms above U+10FFFF and the five- and six-byte forms that EncodeUtf8 writes
// included, its continuation bytes all 10xxxxxx. Returns its byte length, or 0 when the bytes at
// p are no such character (a terminator inside it included); never reads past a zero.
// Two spellings are refused so that one text cannot pass for another: a form longer than the
// shortest (an overlong "/" or "." would read as the real one), and a surrogate pair written as
// two three-byte forms (in UTF-16 it would be the same text as the four-byte form of its
// character). A lone surrogate has no other spelling: it reads as its value, as EncodeUtf8
// writes it.
inline int DecodeUtf8Strict(const uint8_t* p, uint32_t& value)
{
    const unsigned first = p[0];
    if (first < 0x80) {
        value = first;
        return 1;
    }
    int length;
    unsigned low = 0x80;  // the lowest second byte of the shortest form
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) low = 0xA0;  // overlong below U+0800
    } else if (first >= 0xF0 && first <= 0xF7) {
        length = 4;
        if (first == 0xF0) low = 0x90;  // overlong below U+10000
    } else if (first >= 0xF8 && first <= 0xFB) {
        length = 5;
        if (first == 0xF8) low = 0x88;  // overlong below 0x200000
    } else if (first >= 0xFC && first <= 0xFD) {
        length = 6;
        if (first == 0xFC) low = 0x84;  // overlong below 0x4000000
    } else {
        return 0;
    }
    if (p[1] < low || p[1] > 0xBF) return 0;
    uint32_t decoded = first & (0x7Fu >> length);
    decoded = decoded << 6 | (p[1] & 0x3Fu);
    for (int i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        decoded = decoded << 6 | (p[i] & 0x3Fu);
    }
    // A high surrogate directly followed by the three-byte form of a low one (p[3] is at most
    // the terminator; each later byte is read only when the one before it is no zero).
    if (decoded >= 0xD800 && decoded <= 0xDBFF && p[3] == 0xED && p[4] >= 0xB0 && p[4] <= 0xBF && (p[5] & 0xC0) == 0x80)
        return 0;
    value = decoded;
    return length;
}

inline uint32_t Load16(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? static_cast<uint32_t>(p[0] << 8 | p[1]) : static_cast<uint32_t>(p[0] | p[1] << 8);
}

inline uint32_t Load32(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3]
                     : static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
}

inline void Store16(uint8_t* p, uint32_t unit, bool bigEndian)
{
    p[bigEndian ? 0 : 1] = static_cast<uint8_t>(unit >> 8);
    p[bigEndian ? 1 : 0] = static_cast<uint8_t>(unit);
}

inline void Store32(uint8_t* p, uint32_t unit, bool bigEndian)
{
    for (int i = 0; i < 4; ++i) p[bigEndian ? 3 - i : i] = static_cast<uint8_t>(unit >> (8 * i));
}

// UTF-8 bytes of value (1-6; 0 when bit 31 is set); writes them when out is not null.
inline int EncodeUtf8(uint32_t value, uint8_t* out)
{
    int length;
    uint8_t lead;
    if (value < 0x80) {
        if (out) out[0] = static_cast<uint8_t>(value);
        return 1;
    }
    if (value < 0x800) length = 2, lead = 0xC0;
    else if (value <= 0xFFFF) length = 3, lead = 0xE0;
    else if (value <= 0x1FFFFF) length = 4, lead = 0xF0;
    else if (value <= 0x3FFFFFF) length = 5, lead = 0xF8;
    else if (value <= 0x7FFFFFFF) length = 6, lead = 0xFC;
    else return 0;
    if (out) {
        for (int i = length - 1; i > 0; --i, value >>= 6) out[i] = static_cast<uint8_t>(0x80 | (value & 0x3F));
        out[0] = static_cast<uint8_t>(lead | value);
    }
    return length;
}

// UTF-16 units of value (2 or 4 bytes; 0 above 0x10FFFF); writes them when out is not null.
inline int EncodeUtf16(uint32_t value, uint8_t* out, bool bigEndian)
{
    if (value <= 0xFFFF) {
        if (out) Store16(out, value, bigEndian);
        return 2;
    }
    if (value > 0x10FFFF) return 0;
    if (out) {
        Store16(out, (((value >> 10) - 64) & 0x3FF) | 0xD800, bigEndian);
        Store16(out + 2, (value & 0x3FF) | 0xDC00, bigEndian);
    }
    return 4;
}

// ---- Direct conversion routines: one reader per source code, one writer per destination code.
// A reader's Next returns false at the end of the source; a writer's Put returns its byte count
// and writes only when kWrite is set, so measuring and converting run the same code.

struct ReadCp932 {
    const uint16_t* toUnicode = ToUnicodeTable(0);
    bool Next(const uint8_t*& s, uint32_t& cp) const
    {
        const unsigned first = s[0];
        if (first == 0) return false;
        if (IsLeadByte(TEXTCODE_SHIFT_JIS, first) && s[1] != 0) {
            // A lead byte takes the byte after it whatever it is (a pair without a character reads
            // as the table gives it); a lead byte just before the terminator stands alone.
            cp = toUnicode[first << 8 | s[1]];
            s += 2;
        } else {
            cp = toUnicode[first];
            s += 1;
        }
        return true;
    }
};

template <bool kBigEndian> struct ReadUtf16 {
    bool Next(const uint8_t*& s, uint32_t& cp) const
    {
        const uint32_t unit = Load16(s, kBigEndian);
        if (unit == 0) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // Only a low surrogate completes a pair; a lone surrogate stands for itself.
            const uint32_t second = Load16(s + 2, kBigEndian);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                cp = (((unit & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
                s += 4;
                return true;
            }
        }
        cp = unit;
        s += 2;
        return true;
    }
};

template <bool kBigEndian> struct ReadUtf32 {
    bool Next(const uint8_t*& s, uint32_t& cp) const
    {
        cp = Load32(s, kBigEndian);
        s += 4;
        return cp != 0;
    }
};

struct ReadUtf8 {
    // A byte that cannot start a character, or a malformed character (overlong, a bad or missing
    // continuation byte, a surrogate pair in two three-byte forms), ends the source as if it were
    // the terminator.
    bool Next(const uint8_t*& s, uint32_t& cp) const
    {
        const unsigned first = s[0];
        if (first < 0x80) {
            cp = first;
            s += 1;
            return first != 0;
        }
        const int length = DecodeUtf8Strict(s, cp);
        s += length;
        return length != 0;
    }
};

struct Write1252 {
    static constexpr int kUnit = 1;
    template <bool kWrite> int Put(uint32_t cp, uint8_t* d) const
    {
        if (cp > 0xFF) return 0;
        if constexpr (kWrite) d[0] = static_cast<uint8_t>(cp);
        return 1;
    }
};

struct WriteCp932 {
    static constexpr int kUnit = 1;
    const uint16_t* fromUnicode = FromUnicodeTable(0);
    template <bool kWrite> int Put(uint32_t cp, uint8_t* d) const
    {
        if (cp > 0xFFFF) return 0;
        const uint32_t value = fromUnicode[cp];
        if (value < 0x100) {
            if constexpr (kWrite) d[0] = static_cast<uint8_t>(value);
            return 1;
        }
        if constexpr (kWrite) {
            d[0] = static_cast<uint8_t>(value >> 8);
            d[1] = static_cast<uint8_t>(value);
        }
        return 2;
    }
};

template <bool kBigEndian> struct WriteUtf16 {
    static constexpr int kUnit = 2;
    template <bool kWrite> int Put(uint32_t cp, uint8_t* d) const
    {
        return EncodeUtf16(cp, kWrite ? d : nullptr, kBigEndian);
    }
};

template <bool kBigEndian> struct WriteUtf32 {
    static constexpr int kUnit = 4;
    template <bool kWrite> int Put(uint32_t cp, uint8_t* d) const
    {
        if constexpr (kWrite) Store32(d, cp, kBigEndian);
        return 4;
    }
};

struct WriteUtf8 {
    static constexpr int kUnit = 1;
    template <bool kWrite> int Put(uint32_t cp, uint8_t* d) const
    {
        if (cp < 0x80) {
            if constexpr (kWrite) d[0] = static_cast<uint8_t>(cp);
            return 1;
        }
        return EncodeUtf8(cp, kWrite ? d : nullptr);
    }
};

template <bool kWrite, class Reader, class Writer>
int ConvertDirect(const Reader& reader, const Writer& writer, const uint8_t* s, uint8_t* d)
{
    size_t n = 0;
    uint32_t cp = 0;
    while (reader.Next(s, cp)) n += writer.template Put<kWrite>(cp, d + (kWrite ? n : 0));
    if constexpr (kWrite)
        for (int i = 0; i < Writer::kUnit; ++i) d[n + i] = 0;
    return static_cast<int>(n + Writer::kUnit);
}

template <class Reader, class Writer>
int RunDirect(const Reader& reader, const Writer& writer, const void* source, void* destination)
{
    const uint8_t* s = static_cast<const uint8_t*>(source);
    if (destination == nullptr) return ConvertDirect<false>(reader, writer, s, nullptr);
    return ConvertDirect<true>(reader, writer, s, static_cast<uint8_t*>(destination));
}

// Runs the direct routine from reader's code to destinationCode; -1 when there is none.
template <class Reader>
int ConvertFrom(const Reader& reader, int sourceCode, const void* source, void* destination, int destinationCode)
{
    if (sourceCode == destinationCode) return -1;
    switch (destinationCode) {
    case TEXTCODE_WESTERN: return RunDirect(reader, Write1252{}, source, destination);
    case TEXTCODE_SHIFT_JIS: return RunDirect(reader, WriteCp932{}, source, destination);
    case TEXTCODE_UTF16LE: return RunDirect(reader, WriteUtf16<false>{}, source, destination);
    case TEXTCODE_UTF16BE: return RunDirect(reader, WriteUtf16<true>{}, source, destination);
    case TEXTCODE_UTF32LE: return RunDirect(reader, WriteUtf32<false>{}, source, destination);
    case TEXTCODE_UTF32BE: return RunDirect(reader, WriteUtf32<true>{}, source, destination);
    case TEXTCODE_UTF8: return RunDirect(reader, WriteUtf8{}, source, destination);
    default: return -1;
    }
}

int ConvertDirectPair(const void* source, int sourceCode, void* destination, int destinationCode)
{
    switch (sourceCode) {
    case TEXTCODE_SHIFT_JIS: return ConvertFrom(ReadCp932{}, sourceCode, source, destination, destinationCode);
    case TEXTCODE_UTF16LE: return ConvertFrom(ReadUtf16<false>{}, sourceCode, source, destination, destinationCode);
    case TEXTCODE_UTF16BE: return ConvertFrom(ReadUtf16<true>{}, sourceCode, source, destination, destinationCode);
    case TEXTCODE_UTF32LE: return ConvertFrom(ReadUtf32<false>{}, sourceCode, source, destination, destinationCode);
    case TEXTCODE_UTF32BE: return ConvertFrom(ReadUtf32<true>{}, sourceCode, source, destination, destinationCode);
    case TEXTCODE_UTF8: return ConvertFrom(ReadUtf8{}, sourceCode, source, destination, destinationCode);
    default: return -1;
    }
}

// ---- One character.

int Char_GetUnitSize_Impl(int code)
{
    switch (code) {
    case TEXTCODE_SHIFT_JIS:
    case TEXTCODE_GB2312:
    case TEXTCODE_UHC:
    case TEXTCODE_BIG5:
    case TEXTCODE_WESTERN:
    case TEXTCODE_UTF8: return 1;
    case TEXTCODE_UTF16LE:
    case TEXTCODE_UTF16BE: return 2;
    case TEXTCODE_UTF32LE:
    case TEXTCODE_UTF32BE: return 4;
    default: return -1;
    }
}

int Char_GetCharBytes_Impl(const void* text, int code)
{
    const uint8_t* p = static_cast<const uint8_t*>(text);
    switch (code) {
    case TEXTCODE_SHIFT_JIS:
    case TEXTCODE_GB2312:
    case TEXTCODE_UHC:
    case TEXTCODE_BIG5: return IsLeadByte(code, p[0]) ? 2 : 1;
    case TEXTCODE_WESTERN: return 1;
    case TEXTCODE_UTF8: {
        const int length = Utf8Length(p[0]);
        return length ? length : -1;
    }
    case TEXTCODE_UTF16LE: return p[1] >= 0xD8 && p[1] <= 0xDB ? 4 : 2;
    case TEXTCODE_UTF16BE: return p[0] >= 0xD8 && p[0] <= 0xDB ? 4 : 2;
    case TEXTCODE_UTF32LE:
    case TEXTCODE_UTF32BE: return 4;
    default: return -1;
    }
}

// Never reads past the terminator. Malformed text gives one unit as a character on its own: a
// lead byte of a multibyte code page just before the terminator, a high surrogate not followed by
// a low one, and a UTF-8 byte that cannot start a character or whose character is malformed
// (overlong, a bad or missing continuation byte, a surrogate pair in two three-byte forms): one
// byte, its own value. Taking the unit after a high surrogate as it stands, or decoding a
// malformed UTF-8 sequence by its payload bits, would turn different text into the same
// character (an overlong "/" or "." into the real one, D800 0041 into U+10041): a name would then
// pass for another. UTF-8 values above U+10FFFF, up to the six-byte 0x7FFFFFFF, decode.
unsigned Char_DecodeChar_Impl(const void* text, int code, int* length)
{
    const uint8_t* p = static_cast<const uint8_t*>(text);
    unsigned value;
    int bytes;
    switch (code) {
    case TEXTCODE_SHIFT_JIS:
    case TEXTCODE_GB2312:
    case TEXTCODE_UHC:
    case TEXTCODE_BIG5:
        value = p[0];
        bytes = 1;
        if (value != 0 && IsLeadByte(code, value) && p[1] != 0) {
            value = value << 8 | p[1];
            bytes = 2;
        }
        break;
    case TEXTCODE_WESTERN:
        value = p[0];
        bytes = 1;
        break;
    case TEXTCODE_UTF8: {
        uint32_t decoded;
        bytes = DecodeUtf8Strict(p, decoded);
        if (bytes != 0) {
            value = decoded;
        } else {
            value = p[0];
            bytes = 1;
        }
        break;
    }
    case TEXTCODE_UTF16LE:
    case TEXTCODE_UTF16BE: {
        const bool bigEndian = code == TEXTCODE_UTF16BE;
        value = Load16(p, bigEndian);
        bytes = 2;
        if (value >= 0xD800 && value <= 0xDBFF) {
            const unsigned second = Load16(p + 2, bigEndian);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                value = (((value & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000;
                bytes = 4;
            }
        }
        break;
    }
    case TEXTCODE_UTF32LE:
    case TEXTCODE_UTF32BE:
        value = Load32(p, code == TEXTCODE_UTF32BE);
        bytes = 4;
        break;
    default: return 0;
    }
    if (length) *length = bytes;
    return value;
}

int Char_EncodeChar_Impl(unsigned value, int code, void* destination)
{
    uint8_t* d = static_cast<uint8_t*>(destination);
    switch (code) {
    case TEXTCODE_SHIFT_JIS:
    case TEXTCODE_GB2312:
    case TEXTCODE_UHC:
    case TEXTCODE_BIG5:
        if (value >= 0x100) {
            if (d) {
                d[0] = static_cast<uint8_t>(value >> 8);
                d[1] = static_cast<uint8_t>(value);
            }
            return 2;
        }
        [[fallthrough]];
    case TEXTCODE_WESTERN:
        if (d) d[0] = static_cast<uint8_t>(value);
        return 1;
    case TEXTCODE_UTF8: return EncodeUtf8(value, d);
    case TEXTCODE_UTF16LE:
    case TEXTCODE_UTF16BE: return EncodeUtf16(value, d, code == TEXTCODE_UTF16BE);
    case TEXTCODE_UTF32LE:
    case TEXTCODE_UTF32BE:
        if (d) Store32(d, value, code == TEXTCODE_UTF32BE);
        return 4;
    default: return 0;
    }
}

int ConvertGeneric(const void* source, int sourceCode, void* destination, int destinationCode)
{
    const int unit = Char_GetUnitSize_Impl(destinationCode);
    if (unit < 0) return 0;
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(destination);
    size_t n = 0;
    for (;;) {
        int length = 0;
        const unsigned value = Char_DecodeChar_Impl(s, sourceCode, &length);
        if (value == 0) break;
        s += length;
        const unsigned mapped =
            Char_ConvertCodePoint(value, static_cast<TEXT_CODE>(sourceCode), static_cast<TEXT_CODE>(destinationCode));
        n += Char_EncodeChar_Impl(mapped, destinationCode, d ? d + n : nullptr);
    }
    if (d)
        for (int i = 0; i < unit; ++i) d[n + i] = 0;
    return static_cast<int>(n + unit);
}

}  // namespace

// ---- Process-wide codes.

void Char_SetCharSet(int charSet) { g_charSet.store(charSet, std::memory_order_release); }
void Char_SetNarrowCode(TEXT_CODE code) { g_narrowCode.store(code, std::memory_order_relaxed); }
void Char_SetWideCode(TEXT_CODE code) { g_wideCode.store(code, std::memory_order_relaxed); }
int Char_GetCharSet() { return g_charSet.load(std::memory_order_acquire); }

void Char_InitDefaultCodes()
{
    if (Char_GetCharSet() != 0) return;
    Char_SetWideCode(TEXTCODE_UTF16LE);
    switch (GetOEMCP()) {
    case 936: Char_SetNarrowCode(TEXTCODE_GB2312), Char_SetCharSet(4); break;
    case 949: Char_SetNarrowCode(TEXTCODE_UHC), Char_SetCharSet(2); break;
    case 950: Char_SetNarrowCode(TEXTCODE_BIG5), Char_SetCharSet(3); break;
    default: Char_SetNarrowCode(TEXTCODE_SHIFT_JIS), Char_SetCharSet(1); break;
    }
}

TEXT_CODE Char_GetNarrowCode()
{
    if (Char_GetCharSet() == 0 || g_narrowCode.load(std::memory_order_relaxed) == 0) Char_InitDefaultCodes();
    return static_cast<TEXT_CODE>(g_narrowCode.load(std::memory_order_relaxed));
}

TEXT_CODE Char_GetWideCode()
{
    if (Char_GetCharSet() == 0 || g_wideCode.load(std::memory_order_relaxed) == 0) Char_InitDefaultCodes();
    return static_cast<TEXT_CODE>(g_wideCode.load(std::memory_order_relaxed));
}

// ---- One character.

int Char_GetUnitSize(int code) { return Char_GetUnitSize_Impl(code); }
int Char_GetCharBytes(const void* text, int code) { return Char_GetCharBytes_Impl(text, code); }
unsigned Char_DecodeChar(const void* text, int code, int* length) { return Char_DecodeChar_Impl(text, code, length); }
int Char_EncodeChar(unsigned value, int code, void* destination)
{
    return Char_EncodeChar_Impl(value, code, destination);
}

// The tables are generated at build time and linked in, so building them only records that
// they are there.
int Char_BuildTables()
{
    g_tablesBuilt.store(1, std::memory_order_relaxed);
    return 0;
}

unsigned Char_ConvertCodePoint(unsigned value, TEXT_CODE from, TEXT_CODE to)
{
    if (g_tablesBuilt.load(std::memory_order_relaxed) == 0) Char_BuildTables();
    if (Char_GetUnitSize_Impl(from) < 0 || Char_GetUnitSize_Impl(to) < 0) return 0;
    if (from == to) return value;
    const int fromPage = CodePageIndex(from), toPage = CodePageIndex(to);
    // Code 1252 stands for the first 256 code points, so it maps like a Unicode code, both ways:
    // a Western byte taken unchanged into a multibyte code page would become a lead byte there
    // (é, 0xE9, in code page 932) and swallow the character after it, and a code page's single
    // byte taken unchanged into 1252 would become another letter (the half-width kana 0xB1 a
    // plus-minus sign).
    const bool fromUnicode = IsUnicodeCode(from) || from == TEXTCODE_WESTERN;
    if (fromPage >= 0) {
        if (value > 0xFFFF) return 0;
        const unsigned cp = ToUnicodeTable(fromPage)[value];
        if (toPage >= 0) return FromUnicodeTable(toPage)[cp];
        if (to == TEXTCODE_WESTERN) return cp < 0x100 ? cp : 0;
        return cp;
    }
    if (fromUnicode) {
        if (toPage >= 0) return value <= 0xFFFF ? FromUnicodeTable(toPage)[value] : 0;
        if (to == TEXTCODE_WESTERN) return value < 0x100 ? value : 0;
        return value;
    }
    return 0;
}

int Char_ConvertString(const void* source, TEXT_CODE sourceCode, void* destination, TEXT_CODE destinationCode)
{
    if (g_tablesBuilt.load(std::memory_order_relaxed) == 0) Char_BuildTables();
    static const uint32_t kEmpty = 0;
    if (source == nullptr) source = &kEmpty;  // a missing source converts as the empty string
    const int direct = ConvertDirectPair(source, sourceCode, destination, destinationCode);
    if (direct >= 0) return direct;
    return ConvertGeneric(source, sourceCode, destination, destinationCode);
}

}  // namespace ViRez
