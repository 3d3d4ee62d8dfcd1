// Character codes: one character in each code, mapping between codes and string conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "text/VqChar.h"

using namespace ViRez;

namespace {

using Bytes = std::vector<uint8_t>;

const TEXT_CODE kCodes[] = {TEXTCODE_SHIFT_JIS, TEXTCODE_GB2312, TEXTCODE_UHC,     TEXTCODE_BIG5,
                            TEXTCODE_WESTERN,   TEXTCODE_UTF8,   TEXTCODE_UTF16LE, TEXTCODE_UTF16BE,
                            TEXTCODE_UTF32LE,   TEXTCODE_UTF32BE};

// Byte images of zero-terminated strings.
Bytes NarrowBytes(const char* text) { return Bytes(text, text + std::strlen(text) + 1); }

Bytes Units16(std::u16string_view text, bool bigEndian = false)
{
    Bytes out;
    for (char16_t u : std::u16string(text) + u'\0') {
        out.push_back(static_cast<uint8_t>(bigEndian ? u >> 8 : u));
        out.push_back(static_cast<uint8_t>(bigEndian ? u : u >> 8));
    }
    return out;
}

Bytes Units32(std::u32string_view text, bool bigEndian = false)
{
    Bytes out;
    for (char32_t u : std::u32string(text) + U'\0')
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * (bigEndian ? 3 - i : i))));
    return out;
}

// Converts with a measuring call first and a destination of exactly the measured size (so that
// AddressSanitizer sees any write past it); the source is copied to a block of its exact size.
Bytes Convert(const Bytes& source, TEXT_CODE from, TEXT_CODE to, int* result = nullptr)
{
    const Bytes exactSource = source;
    const int measured = Char_ConvertString(exactSource.data(), from, nullptr, to);
    Bytes out(static_cast<size_t>(measured));
    const int written = Char_ConvertString(exactSource.data(), from, out.data(), to);
    EXPECT_EQ(measured, written) << from << " -> " << to;
    if (result) *result = written;
    return out;
}

struct ConversionCase {
    const char* name;
    Bytes source;
    TEXT_CODE from, to;
    Bytes expected;  // bytes written, terminator included; their count is the result
};

TEST(CharConvert, ConversionTable)
{
    const ConversionCase cases[] = {
        {"A to UTF-16", NarrowBytes("A"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, {'A', 0, 0, 0}},
        {"A to UTF-32", NarrowBytes("A"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF32LE, {'A', 0, 0, 0, 0, 0, 0, 0}},
        {"A to UTF-8", NarrowBytes("A"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF8, {'A', 0}},
        {"hiragana to UTF-16", NarrowBytes("あ"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, {0x42, 0x30, 0, 0}},
        {"hiragana to UTF-16BE", NarrowBytes("あ"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16BE, {0x30, 0x42, 0, 0}},
        {"hiragana to UTF-32BE", NarrowBytes("あ"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF32BE, {0, 0, 0x30, 0x42, 0, 0, 0, 0}},
        {"hiragana to UTF-8", NarrowBytes("あ"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF8, {0xE3, 0x81, 0x82, 0}},
        {"half-width kana to UTF-16", {0xB1, 0}, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, {0x71, 0xFF, 0, 0}},
        {"932 loses what 1252 cannot hold", NarrowBytes("aあb"), TEXTCODE_SHIFT_JIS, TEXTCODE_WESTERN, {'a', 'b', 0}},
        {"UTF-16 to 932", Units16(u"xあ"), TEXTCODE_UTF16LE, TEXTCODE_SHIFT_JIS, {'x', 0x82, 0xA0, 0}},
        {"UTF-8 to 932", {0xE3, 0x81, 0x82, 0}, TEXTCODE_UTF8, TEXTCODE_SHIFT_JIS, {0x82, 0xA0, 0}},
        {"UTF-32BE to 932", Units32(U"あ", true), TEXTCODE_UTF32BE, TEXTCODE_SHIFT_JIS, {0x82, 0xA0, 0}},
        {"emoji to UTF-8", Units16(u"\U0001F600"), TEXTCODE_UTF16LE, TEXTCODE_UTF8, {0xF0, 0x9F, 0x98, 0x80, 0}},
        {"emoji to UTF-16BE", Units16(u"\U0001F600"), TEXTCODE_UTF16LE, TEXTCODE_UTF16BE, {0xD8, 0x3D, 0xDE, 0x00, 0, 0}},
        {"emoji to UTF-32", Units16(u"\U0001F600"), TEXTCODE_UTF16LE, TEXTCODE_UTF32LE, {0x00, 0xF6, 0x01, 0, 0, 0, 0, 0}},
        {"emoji dropped toward 932", Units16(u"\U0001F600"), TEXTCODE_UTF16LE, TEXTCODE_SHIFT_JIS, {0}},
        {"UTF-8 emoji to UTF-16", {0xF0, 0x9F, 0x98, 0x80, 0}, TEXTCODE_UTF8, TEXTCODE_UTF16LE, {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
        {"BMP character without a 932 form becomes a zero byte", Units16(u"a\u00E9b"), TEXTCODE_UTF16LE,
         TEXTCODE_SHIFT_JIS, {'a', 0, 'b', 0}},
        {"1252 byte is its code point", {0xE9, 0x80, 0x9F, 0}, TEXTCODE_WESTERN, TEXTCODE_UTF16LE,
         {0xE9, 0, 0x80, 0, 0x9F, 0, 0, 0}},
        {"UTF-16 above 255 dropped toward 1252", Units16(u"\u00E9\u3042z"), TEXTCODE_UTF16LE, TEXTCODE_WESTERN, {0xE9, 'z', 0}},
        {"same code copies", Units16(u"ab"), TEXTCODE_UTF16LE, TEXTCODE_UTF16LE, {'a', 0, 'b', 0, 0, 0}},
        {"932 to itself", NarrowBytes("aあ"), TEXTCODE_SHIFT_JIS, TEXTCODE_SHIFT_JIS, {'a', 0x82, 0xA0, 0}},
        {"UTF-32 above U+10FFFF dropped toward UTF-16", Units32(U"a\x110000z"), TEXTCODE_UTF32LE, TEXTCODE_UTF16LE,
         {'a', 0, 'z', 0, 0, 0}},
        {"UTF-32 with bit 31 dropped toward UTF-8", Units32(U"a\x80000000z"), TEXTCODE_UTF32LE, TEXTCODE_UTF8, {'a', 'z', 0}},
        {"UTF-32 0x7FFFFFFF as six UTF-8 bytes", Units32(U"\x7FFFFFFF"), TEXTCODE_UTF32LE, TEXTCODE_UTF8,
         {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0}},
        // A continuation byte where a character should start ends a UTF-8 source.
        {"UTF-8 stray byte to UTF-16", {'a', 0x80, 'b', 0}, TEXTCODE_UTF8, TEXTCODE_UTF16LE, {'a', 0, 0, 0}},
        {"UTF-8 stray byte to UTF-32", {'a', 0xBF, 'b', 0}, TEXTCODE_UTF8, TEXTCODE_UTF32BE, {0, 0, 0, 'a', 0, 0, 0, 0}},
        {"UTF-8 stray byte to 932", {'a', 0x80, 'b', 0}, TEXTCODE_UTF8, TEXTCODE_SHIFT_JIS, {'a', 0}},
        {"UTF-8 stray byte to 1252", {'a', 0xFE, 'b', 0}, TEXTCODE_UTF8, TEXTCODE_WESTERN, {'a', 0}},
        // Sources cut off by the terminator never make the conversion read past it.
        {"932 lead byte before the terminator", {'a', 0x82, 0}, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF8, {'a', 0xE3, 0x83, 0xBB, 0}},
        {"high surrogate before the terminator", Units16(u"a\xD83D"), TEXTCODE_UTF16LE, TEXTCODE_UTF8,
         {'a', 0xED, 0xA0, 0xBD, 0}},
        {"UTF-8 cut by the terminator", {'a', 0xE3, 0x81, 0}, TEXTCODE_UTF8, TEXTCODE_UTF16LE, {'a', 0, 0, 0}},
        // Pairs without a direct routine take the generic path.
        {"936 to UTF-16", {0xD6, 0xD0, 'a', 0}, TEXTCODE_GB2312, TEXTCODE_UTF16LE, {0x2D, 0x4E, 'a', 0, 0, 0}},
        {"950 to 932", {0xA4, 0xA4, 0}, TEXTCODE_BIG5, TEXTCODE_SHIFT_JIS, {0x92, 0x86, 0}},
        {"932 to 949", NarrowBytes("あ"), TEXTCODE_SHIFT_JIS, TEXTCODE_UHC, {0xAA, 0xA2, 0}},
        {"1252 to UTF-8", {0xE9, 0}, TEXTCODE_WESTERN, TEXTCODE_UTF8, {0xC3, 0xA9, 0}},
        {"1252 to 932 maps through Unicode", {'A', 0xA5, 0xE9, 0}, TEXTCODE_WESTERN, TEXTCODE_SHIFT_JIS, {'A', 0, 0, 0}},
        {"UTF-8 stray byte on the generic path", {0x80, 'b', 0}, TEXTCODE_UTF8, TEXTCODE_GB2312, {0, 'b', 0}},
        {"936 lead byte before the terminator", {'a', 0xD6, 0}, TEXTCODE_GB2312, TEXTCODE_UTF16LE, {'a', 0, 0, 0, 0, 0}},
        {"936 unmappable toward 1252 becomes zero", {0xD6, 0xD0, 'a', 0}, TEXTCODE_GB2312, TEXTCODE_WESTERN, {0, 'a', 0}},
        // Unknown codes.
        {"from an unknown code", NarrowBytes("abc"), static_cast<TEXT_CODE>(1234), TEXTCODE_UTF16LE, {0, 0}},
        {"to an unknown code", NarrowBytes("abc"), TEXTCODE_SHIFT_JIS, static_cast<TEXT_CODE>(1234), {}},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        const Bytes out = Convert(c.source, c.from, c.to, &result);
        EXPECT_EQ(static_cast<int>(c.expected.size()), result);
        EXPECT_EQ(c.expected, out);
    }
}

// Bytes of code page 932 that hold no character never become a terminator: the single bytes map
// as the Windows code page maps them, and back; a lead byte takes the byte after it whatever it
// is, and a pair without a character reads as U+30FB; a lead byte just before the terminator
// stands alone.
TEST(CharConvert, Cp932BytesWithoutACharacter)
{
    const ConversionCase cases[] = {
        {"0x80", NarrowBytes("ab\x80" "cd.txt"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, Units16(u"ab\u0080cd.txt")},
        {"0xA0", NarrowBytes("ab\xA0" "cd"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, Units16(u"ab\uF8F0cd")},
        {"0xFD-0xFF", NarrowBytes("\xFD\xFE\xFF"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, Units16(u"\uF8F1\uF8F2\uF8F3")},
        {"back from U+0080", Units16(u"ab\u0080cd"), TEXTCODE_UTF16LE, TEXTCODE_SHIFT_JIS, NarrowBytes("ab\x80" "cd")},
        {"back from U+F8F0-U+F8F3", Units16(u"\uF8F0\uF8F1\uF8F2\uF8F3"), TEXTCODE_UTF16LE, TEXTCODE_SHIFT_JIS,
         NarrowBytes("\xA0\xFD\xFE\xFF")},
        {"0x80 to UTF-8", NarrowBytes("a\x80"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF8, NarrowBytes("a\xC2\x80")},
        {"a pair without a character", NarrowBytes("x\x85\x40y"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, Units16(u"x\u30FBy")},
        {"a lead byte before a byte that cannot be a second byte", NarrowBytes("x\x81 y"), TEXTCODE_SHIFT_JIS,
         TEXTCODE_UTF16LE, Units16(u"x\u30FBy")},
        {"the same toward 1252 drops the pair", NarrowBytes("x\x81 y"), TEXTCODE_SHIFT_JIS, TEXTCODE_WESTERN,
         NarrowBytes("xy")},
        {"the generic path too", NarrowBytes("a\x80" "b"), TEXTCODE_SHIFT_JIS, TEXTCODE_UTF32LE, Units32(U"a\u0080b")},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Convert(c.source, c.from, c.to));
    }
    int length = 0;
    const uint8_t badTrail[] = {0x81, 0x20, 0};
    EXPECT_EQ(0x8120u, Char_DecodeChar(badTrail, TEXTCODE_SHIFT_JIS, &length));
    EXPECT_EQ(2, length);
    EXPECT_EQ(1, Char_CountChars(badTrail, TEXTCODE_SHIFT_JIS));
    EXPECT_EQ(0x80u, Char_ConvertCodePoint(0x80, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE));
    EXPECT_EQ(0xFFu, Char_ConvertCodePoint(0xF8F3, TEXTCODE_UTF16LE, TEXTCODE_SHIFT_JIS));
}

// Malformed UTF-8 is an error: Char_DecodeChar gives its first byte alone (length 1), as for a
// byte that cannot start a character, and the conversions end the text there. No form of a
// character other than its shortest decodes, nor a surrogate pair spelt as two three-byte forms
// (in UTF-16 both would be the text of the four-byte form).
TEST(CharConvert, MalformedUtf8ProducesNoCharacter)
{
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"overlong two bytes", {0xC1, 0xB3}},
        {"overlong two-byte zero", {0xC0, 0x80}},
        {"overlong three bytes", {0xE0, 0x81, 0xB3}},
        {"overlong four bytes", {0xF0, 0x80, 0x81, 0xB3}},
        {"overlong five bytes", {0xF8, 0x87, 0xBF, 0xBF, 0xBF}},
        {"overlong six bytes", {0xFC, 0x83, 0xBF, 0xBF, 0xBF, 0xBF}},
        {"bad continuation after a good lead", {0xC3, 0x33}},
        {"bad lead and continuation", {0xC1, 0x33}},
        {"bad third byte", {0xE3, 0x81, 0x33}},
        {"bad fifth byte", {0xF8, 0x88, 0x80, 0x80, 0x33}},
        {"bad sixth byte", {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0x33}},
        {"surrogate pair in three-byte forms", {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
        {"lead byte 0xFE", {0xFE, 0x80, 0x80, 0x80, 0x80, 0x80}},
        {"lead byte 0xFF", {0xFF, 0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes text = c.bytes;
        text.push_back(0);
        int length = 0;
        EXPECT_EQ(c.bytes[0], Char_DecodeChar(text.data(), TEXTCODE_UTF8, &length));
        EXPECT_EQ(1, length);
        Bytes framed{'a'};
        framed.insert(framed.end(), c.bytes.begin(), c.bytes.end());
        framed.push_back('b');
        framed.push_back(0);
        EXPECT_EQ(Units16(u"a"), Convert(framed, TEXTCODE_UTF8, TEXTCODE_UTF16LE));
        EXPECT_EQ(NarrowBytes("a"), Convert(framed, TEXTCODE_UTF8, TEXTCODE_SHIFT_JIS));
    }
    // The edges that are characters: the shortest forms, values above U+10FFFF in four, five and
    // six bytes, and lone surrogates (a high one followed by anything but a low one).
    const struct {
        Bytes bytes;
        unsigned value;
    } good[] = {{{0xC2, 0x80}, 0x80},
                {{0xE0, 0xA0, 0x80}, 0x800},
                {{0xED, 0x9F, 0xBF}, 0xD7FF},
                {{0xEE, 0x80, 0x80}, 0xE000},
                {{0xF0, 0x90, 0x80, 0x80}, 0x10000},
                {{0xF4, 0x8F, 0xBF, 0xBF}, 0x10FFFF},
                {{0xF4, 0x90, 0x80, 0x80}, 0x110000},
                {{0xF7, 0xBF, 0xBF, 0xBF}, 0x1FFFFF},
                {{0xF8, 0x88, 0x80, 0x80, 0x80}, 0x200000},
                {{0xFB, 0xBF, 0xBF, 0xBF, 0xBF}, 0x3FFFFFF},
                {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 0x4000000},
                {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 0x7FFFFFFF},
                {{0xED, 0xA0, 0x80}, 0xD800},
                {{0xED, 0xBF, 0xBF}, 0xDFFF},
                {{0xED, 0xA0, 0xBD, 0xED, 0x9F, 0xBF}, 0xD83D},
                {{0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD}, 0xDE00}};
    for (const auto& g : good) {
        SCOPED_TRACE(g.value);
        Bytes text = g.bytes;
        text.push_back(0);
        int length = 0;
        EXPECT_EQ(g.value, Char_DecodeChar(text.data(), TEXTCODE_UTF8, &length));
        EXPECT_EQ(Char_EncodeChar(g.value, TEXTCODE_UTF8, nullptr), length);
    }
}

// Every value the encoder writes in UTF-8 decodes to itself from exactly the bytes written: all of
// Unicode, and values above it up to 0x7FFFFFFF, densest at the edges of each length.
TEST(CharConvert, Utf8EncoderAndDecoderAgree)
{
    std::vector<uint32_t> values;
    for (uint32_t v = 1; v <= 0x10FFFF; ++v) values.push_back(v);
    for (uint64_t v = 0x110000; v <= 0x7FFFFFFF; v += 0x1003) values.push_back(static_cast<uint32_t>(v));
    for (uint32_t edge : {0x110000u, 0x200000u, 0x4000000u, 0x80000000u})
        for (uint32_t v = edge - 64; v < edge + 64 && v <= 0x7FFFFFFF; ++v) values.push_back(v);
    int mismatches = 0;
    for (uint32_t v : values) {
        uint8_t bytes[8] = {};
        const int written = Char_EncodeChar(v, TEXTCODE_UTF8, bytes);
        int length = 0;
        const unsigned decoded = Char_DecodeChar(bytes, TEXTCODE_UTF8, &length);
        if (written < 1 || decoded != v || length != written) {
            if (++mismatches <= 5) ADD_FAILURE() << std::hex << "0x" << v << " wrote " << written << " read 0x" << decoded;
        }
    }
    EXPECT_EQ(0, mismatches);
}

// A value above U+10FFFF in UTF-8 text is a character: the codes that cannot hold it drop it (a
// multibyte code page on the generic path writes a zero byte) and the rest of the text follows;
// UTF-32 and UTF-8 keep it. The six-byte form of 0x7FFFFFFF reads back as one character.
TEST(CharConvert, Utf8ValuesAboveUnicodeKeepTheRestOfTheText)
{
    const Bytes text = {'a', 0xF4, 0x90, 0x80, 0x80, 'b', 0};
    const Bytes six = {'a', 0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 'b', 0};
    const ConversionCase cases[] = {
        {"to UTF-16", text, TEXTCODE_UTF8, TEXTCODE_UTF16LE, Units16(u"ab")},
        {"to UTF-16BE", text, TEXTCODE_UTF8, TEXTCODE_UTF16BE, Units16(u"ab", true)},
        {"to UTF-32", text, TEXTCODE_UTF8, TEXTCODE_UTF32LE, Units32(U"a\x110000" U"b")},
        {"to UTF-32BE", six, TEXTCODE_UTF8, TEXTCODE_UTF32BE, Units32(U"a\x7FFFFFFF" U"b", true)},
        {"to 932", text, TEXTCODE_UTF8, TEXTCODE_SHIFT_JIS, NarrowBytes("ab")},
        {"to 1252", six, TEXTCODE_UTF8, TEXTCODE_WESTERN, NarrowBytes("ab")},
        {"to 936 on the generic path", text, TEXTCODE_UTF8, TEXTCODE_GB2312, {'a', 0, 'b', 0}},
        {"to itself", six, TEXTCODE_UTF8, TEXTCODE_UTF8, six},
        {"back from UTF-32", Units32(U"a\x7FFFFFFF" U"b"), TEXTCODE_UTF32LE, TEXTCODE_UTF8, six},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Convert(c.source, c.from, c.to));
    }
    int length = 0;
    EXPECT_EQ(0x7FFFFFFFu, Char_DecodeChar(six.data() + 1, TEXTCODE_UTF8, &length));
    EXPECT_EQ(6, length);
    EXPECT_EQ(3, Char_CountChars(six.data(), TEXTCODE_UTF8));
    EXPECT_EQ(six.data() + 7, Char_GetNthChar(six.data(), TEXTCODE_UTF8, 2));
    EXPECT_EQ(6, Char_GetCharBytes(six.data() + 1, TEXTCODE_UTF8));
    // A lone surrogate goes to UTF-8 and back unchanged, with the text behind it.
    EXPECT_EQ(Units16(u"x\xD800y\xDFFFz"),
              Convert(Convert(Units16(u"x\xD800y\xDFFFz"), TEXTCODE_UTF16LE, TEXTCODE_UTF8), TEXTCODE_UTF8, TEXTCODE_UTF16LE));
}

// Only a low surrogate completes a pair; a high surrogate before anything else stands alone.
TEST(CharConvert, Utf16PairsNeedALowSurrogate)
{
    EXPECT_EQ(NarrowBytes("\xED\xA0\x80" "A"), Convert(Units16(u"\xD800" "A"), TEXTCODE_UTF16LE, TEXTCODE_UTF8));
    EXPECT_EQ(Units32(U"\xD83D\U0001F600"), Convert(Units16(u"\xD83D\xD83D\xDE00"), TEXTCODE_UTF16LE, TEXTCODE_UTF32LE));
    int length = 0;
    const Bytes highThenA = Units16(u"\xD800" "A", true);
    EXPECT_EQ(0xD800u, Char_DecodeChar(highThenA.data(), TEXTCODE_UTF16BE, &length));
    EXPECT_EQ(2, length);
}

TEST(CharConvert, EmptySourceWritesOnlyTheTerminator)
{
    for (TEXT_CODE from : kCodes)
        for (TEXT_CODE to : kCodes) {
            const Bytes empty(4, 0);
            int result = 0;
            const Bytes out = Convert(empty, from, to, &result);
            EXPECT_EQ(Char_GetUnitSize(to), result) << from << " -> " << to;
            EXPECT_EQ(Bytes(static_cast<size_t>(Char_GetUnitSize(to)), 0), out);
        }
    EXPECT_EQ(2, Char_ConvertString(nullptr, TEXTCODE_SHIFT_JIS, nullptr, TEXTCODE_UTF16LE));  // a missing source is empty
}

// Random strings, both well-formed text and raw units, in every code converted to every code:
// the measuring call equals the written size, the written size ends in a zero unit, and nothing
// is read or written outside the exact-sized blocks (under AddressSanitizer).
TEST(CharConvert, MeasuringEqualsWrittenForRandomStrings)
{
    std::mt19937 random(20240611);
    const char32_t samples[] = {U'A', U'z', U'~', U'\\', 0xE9, 0xFF, 0x3042, 0x30A2, 0x4E2D, 0x6F22, 0xFF71,
                                0xAC00, 0xD7A3, 0x1F600, 0x10FFFF, 0xFFFD, 0x80, 0x7FF, 0x800};
    for (int round = 0; round < 60; ++round) {
        // Well-formed text in UTF-32, converted to each code first.
        std::u32string text;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) text += samples[random() % std::size(samples)];
        const Bytes utf32 = Units32(text);
        for (TEXT_CODE from : kCodes) {
            const Bytes source = Convert(utf32, TEXTCODE_UTF32LE, from);
            for (TEXT_CODE to : kCodes) {
                const Bytes out = Convert(source, from, to);
                const int unit = Char_GetUnitSize(to);
                ASSERT_GE(out.size(), static_cast<size_t>(unit));
                for (int i = 1; i <= unit; ++i) EXPECT_EQ(0, out[out.size() - i]);
            }
        }
        // Raw units: malformed sequences, lone lead bytes and surrogates, anything.
        for (TEXT_CODE from : kCodes) {
            const int unit = Char_GetUnitSize(from);
            Bytes source(static_cast<size_t>((random() % 20 + 1) * unit));
            for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(random() % 3 ? random() : 0x80 + random() % 0x80);
            for (size_t i = 0; i < source.size(); i += unit) {
                bool zero = true;
                for (int k = 0; k < unit; ++k) zero &= source[i + k] == 0;
                if (zero) source[i] = 1;
            }
            for (int k = 0; k < unit; ++k) source.push_back(0);
            for (TEXT_CODE to : kCodes) Convert(source, from, to);
        }
    }
}

TEST(CharConvert, RoundTripsThroughEveryUnicodeCode)
{
    const Bytes original = NarrowBytes("Aあ漢字ｱ\\~、テスト");
    for (TEXT_CODE middle : {TEXTCODE_UTF8, TEXTCODE_UTF16LE, TEXTCODE_UTF16BE, TEXTCODE_UTF32LE, TEXTCODE_UTF32BE}) {
        const Bytes back = Convert(Convert(original, TEXTCODE_SHIFT_JIS, middle), middle, TEXTCODE_SHIFT_JIS);
        EXPECT_EQ(original, back) << middle;
    }
}

TEST(CharConvert, OneCharacter)
{
    uint8_t out[8] = {};
    EXPECT_EQ(4, Char_EncodeChar(0x10000, TEXTCODE_UTF16LE, out));
    EXPECT_EQ((Bytes{0x00, 0xD8, 0x00, 0xDC}), Bytes(out, out + 4));
    EXPECT_EQ(0, Char_EncodeChar(0x110000, TEXTCODE_UTF16LE, out));
    EXPECT_EQ(6, Char_EncodeChar(0x7FFFFFFF, TEXTCODE_UTF8, out));
    EXPECT_EQ(0, Char_EncodeChar(0x80000000u, TEXTCODE_UTF8, out));
    EXPECT_EQ(2, Char_EncodeChar(0x82A0, TEXTCODE_SHIFT_JIS, nullptr));
    EXPECT_EQ(0, Char_EncodeChar('a', static_cast<TEXT_CODE>(7), out));

    const uint8_t e0[] = {0xE0, 0x40, 0}, a1[] = {0xA1, 0};
    EXPECT_EQ(2, Char_GetCharBytes(e0, TEXTCODE_SHIFT_JIS));
    EXPECT_EQ(1, Char_GetCharBytes(a1, TEXTCODE_SHIFT_JIS));
    EXPECT_EQ(2, Char_GetCharBytes(a1, TEXTCODE_GB2312));
    EXPECT_EQ(-1, Char_GetCharBytes(a1, TEXTCODE_UTF8));
    EXPECT_EQ(-1, Char_GetCharBytes(a1, static_cast<TEXT_CODE>(7)));
    EXPECT_EQ(-1, Char_GetUnitSize(7));

    int length = -5;
    const Bytes pair = Units16(u"\U0001F600", true);
    EXPECT_EQ(0x1F600u, Char_DecodeChar(pair.data(), TEXTCODE_UTF16BE, &length));
    EXPECT_EQ(4, length);
    const Bytes terminator = Units32(U"");
    EXPECT_EQ(0u, Char_DecodeChar(terminator.data(), TEXTCODE_UTF32LE, &length));
    EXPECT_EQ(4, length);
    length = -5;
    EXPECT_EQ(0u, Char_DecodeChar("a", static_cast<TEXT_CODE>(7), &length));
    EXPECT_EQ(-5, length);
    const uint8_t sjis[] = {0x82, 0xA0, 0};
    EXPECT_EQ(0x82A0u, Char_DecodeChar(sjis, TEXTCODE_SHIFT_JIS, &length));
    EXPECT_EQ(2, length);
    // Malformed starts are one character each and never step over the terminator.
    const uint8_t loneLead[] = {0x82, 0};
    EXPECT_EQ(0x82u, Char_DecodeChar(loneLead, TEXTCODE_SHIFT_JIS, &length));
    EXPECT_EQ(1, length);
    const uint8_t stray[] = {0x80, 0};
    EXPECT_EQ(0x80u, Char_DecodeChar(stray, TEXTCODE_UTF8, &length));
    EXPECT_EQ(1, length);
    const uint8_t cut[] = {0xE3, 0x81, 0};
    Char_DecodeChar(cut, TEXTCODE_UTF8, &length);
    EXPECT_EQ(1, length);
}

TEST(CharConvert, CodePointMapping)
{
    EXPECT_EQ(0x3042u, Char_ConvertCodePoint(0x82A0, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE));
    EXPECT_EQ(0x82A0u, Char_ConvertCodePoint(0x3042, TEXTCODE_UTF8, TEXTCODE_SHIFT_JIS));
    EXPECT_EQ(0u, Char_ConvertCodePoint(0x1F600, TEXTCODE_UTF8, TEXTCODE_SHIFT_JIS));
    EXPECT_EQ(0x1F600u, Char_ConvertCodePoint(0x1F600, TEXTCODE_UTF8, TEXTCODE_UTF32BE));
    EXPECT_EQ(0xE9u, Char_ConvertCodePoint(0xE9, TEXTCODE_UTF16LE, TEXTCODE_WESTERN));
    EXPECT_EQ(0u, Char_ConvertCodePoint(0x100, TEXTCODE_UTF16LE, TEXTCODE_WESTERN));
    EXPECT_EQ(0x9286u, Char_ConvertCodePoint(0xA4A4, TEXTCODE_BIG5, TEXTCODE_SHIFT_JIS));
    EXPECT_EQ(0x1234u, Char_ConvertCodePoint(0x1234, TEXTCODE_UHC, TEXTCODE_UHC));
    EXPECT_EQ(0xE9u, Char_ConvertCodePoint(0xE9, TEXTCODE_WESTERN, TEXTCODE_UTF8));
    // 1252 is the first 256 code points, so its letters go through the tables toward the code
    // pages (a half-width kana is not a Latin letter, nor is é a 932 lead byte).
    EXPECT_EQ(0u, Char_ConvertCodePoint(0xE9, TEXTCODE_WESTERN, TEXTCODE_SHIFT_JIS));
    EXPECT_EQ(0u, Char_ConvertCodePoint(0xB1, TEXTCODE_SHIFT_JIS, TEXTCODE_WESTERN));
    EXPECT_EQ(u'A', Char_ConvertCodePoint('A', TEXTCODE_SHIFT_JIS, TEXTCODE_WESTERN));
    EXPECT_EQ(0u, Char_ConvertCodePoint('A', static_cast<TEXT_CODE>(1), TEXTCODE_UTF8));
    EXPECT_EQ(0u, Char_ConvertCodePoint('A', TEXTCODE_UTF8, static_cast<TEXT_CODE>(1)));
}

TEST(CharConvert, DefaultCodes)
{
    Char_InitDefaultCodes();
    EXPECT_EQ(TEXTCODE_SHIFT_JIS, Char_GetNarrowCode());
    EXPECT_EQ(TEXTCODE_UTF16LE, Char_GetWideCode());
    EXPECT_EQ(1, Char_GetCharSet());
    Char_InitDefaultCodes();
    EXPECT_EQ(TEXTCODE_SHIFT_JIS, Char_GetNarrowCode());
    EXPECT_EQ(0, Char_BuildTables());
}

} // namespace
