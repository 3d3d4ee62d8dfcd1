// Code-aware string functions in narrow, wide and the other codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/VqChar.h"

using namespace ViRez;

namespace {

// Checks the code-aware string functions against fixed texts with known answers. One test covers
// functions that work on raw units, one covers walks by whole characters including malformed text,
// one covers number formatting, and the last covers a code the functions do not handle. Each test
// builds its own buffers, so the tests can run in any order. This constant is the unhandled code,
// a value cast from a plain number.
const TEXT_CODE kUnknown = static_cast<TEXT_CODE>(5);

TEST(CharString, UnitWiseFunctions)
{
    // Two UTF-16 units, 0xD83D and 0xDE00, form one character, which is why the length is 2 and
    // the character count is 1.
    const char16_t pair[] = u"\U0001F600";
    EXPECT_EQ(2, Char_StrLen(TEXTCODE_UTF16LE, pair));
    EXPECT_EQ(1, Char_CountChars(pair, TEXTCODE_UTF16LE));
    EXPECT_EQ(3, Char_StrLen(TEXTCODE_UTF32LE, U"abc"));
    // Three bytes, one for 'a' and two for the other character, hold only when narrow literals are
    // compiled as code page 932; UTF-8 would give four.
    EXPECT_EQ(3, Char_NarrowStrLen("aあ"));

    char16_t out[8];
    std::fill(std::begin(out), std::end(out), u'#');
    // The count is the number of units written: two copied, three zeros as padding, and the '#'
    // marks behind them untouched.
    Char_StrNCpy(TEXTCODE_UTF16LE, out, u"ab", 5);
    // The explicit length 7 is needed because the expected text holds zeros, at which a plain
    // construction would stop.
    EXPECT_EQ(std::u16string(u"ab\0\0\0##", 7), std::u16string(out, 7));
    std::fill(std::begin(out), std::end(out), u'#');
    Char_WideStrNCpy(out, u"abcdefg", 5);
    EXPECT_EQ(std::u16string(u"abcde##"), std::u16string(out, 7));  // no terminator
    std::fill(std::begin(out), std::end(out), u'#');
    // A count of 0 writes nothing, not even a terminator.
    Char_StrNCpy(TEXTCODE_UTF16LE, out, u"ab", 0);
    EXPECT_EQ(u'#', out[0]);

    char16_t text[16];
    Char_WideStrCpy(text, u"ab");
    Char_WideStrCat(text, u"cd");
    EXPECT_EQ(std::u16string(u"abcd"), text);
    char narrow[16];
    Char_NarrowStrCpy(narrow, "あ");
    Char_NarrowStrCat(narrow, "x");
    EXPECT_STREQ("あx", narrow);

    EXPECT_EQ(1, Char_WideStrCmp(u"\uFF21", u"A"));  // units compare unsigned
    EXPECT_EQ(-1, Char_WideStrCmp(u"ab", u"abc"));
    EXPECT_EQ(0, Char_WideStrCmp(u"ab", u"ab"));
    // As a signed char 0x82 would be negative and sort before 'a'; the expected 1 fixes an
    // unsigned comparison of bytes.
    EXPECT_EQ(1, Char_NarrowStrCmp("\x82\xA0", "a"));
    EXPECT_EQ(0, Char_StrCmpAscii(TEXTCODE_UTF32LE, U"Log", "Log"));
    EXPECT_EQ(-1, Char_StrCmpAscii(TEXTCODE_UTF16LE, u"Lo", "Log"));
    EXPECT_EQ(1, Char_StrCmpAscii(TEXTCODE_UTF16LE, u"\u3042", "z"));

    const char16_t* haystack = u"abcabd";
    // The attempt at index 0 matches "ab" and fails on 'c' against 'd', so the search has to
    // restart and find index 3.
    EXPECT_EQ(haystack + 3, Char_WideStrStr(haystack, u"abd"));
    EXPECT_EQ(nullptr, Char_WideStrStr(haystack, u"abe"));
    EXPECT_EQ(haystack, Char_WideStrStr(haystack, u""));
    // An empty haystack gives null even for an empty needle, where strstr would return the
    // haystack.
    EXPECT_EQ(nullptr, Char_WideStrStr(u"", u""));
    EXPECT_EQ(nullptr, Char_WideStrStr(u"ab", u"abc"));
}

TEST(CharString, CharacterWiseFunctions)
{
    // UTF-8: 'x' after a 3-byte character; upper-casing skips that character.
    char utf8[] = "\xE3\x81\x82x\xE3\x81\x82yz";
    EXPECT_EQ(utf8 + 3, Char_StrChr(TEXTCODE_UTF8, utf8, 'x'));
    // In UTF-8 the value searched for is the code point, not the bytes E3 81 82 that encode it.
    EXPECT_EQ(utf8, Char_StrChr(TEXTCODE_UTF8, utf8, 0x3042));
    Char_StrUpper(TEXTCODE_UTF8, utf8);
    EXPECT_STREQ("\xE3\x81\x82X\xE3\x81\x82YZ", utf8);
    EXPECT_EQ(5, Char_CountChars(utf8, TEXTCODE_UTF8));
    char overlong[] = "\xC1\xA1z";  // an over-long 'a' keeps its bytes
    Char_StrUpper(TEXTCODE_UTF8, overlong);
    EXPECT_STREQ("\xC1\xA1Z", overlong);

    // 932: searching for a 2-byte character's value finds it; its trail byte alone does not
    // stop inside it (0x8160 has the trail byte '`').
    const char sjis[] = "a\x81`b`";
    EXPECT_EQ(sjis + 1, Char_StrChr(TEXTCODE_SHIFT_JIS, sjis, 0x8160));
    EXPECT_EQ(sjis + 4, Char_StrChr(TEXTCODE_SHIFT_JIS, sjis, '`'));
    // Unlike strchr, a search for 0 does not return the terminator.
    EXPECT_EQ(nullptr, Char_StrChr(TEXTCODE_SHIFT_JIS, sjis, 0));
    char upper[] = "aｱｂz\x82";  // half-width and full-width letters stay; a lone lead byte ends it
    Char_StrUpper(TEXTCODE_SHIFT_JIS, upper);
    EXPECT_STREQ("AｱｂZ\x82", upper);

    const char16_t wide[] = u"ab\U0001F600c";
    EXPECT_EQ(wide + 4, Char_WideStrChr(wide, u'c'));
    // The code point cut to 16 bits is 0xF600, which must not match the surrogate pair.
    EXPECT_EQ(nullptr, Char_WideStrChr(wide, 0x1F600 & 0xFFFF));
    char16_t wideUpper[] = u"ab\uFF41";
    EXPECT_EQ(wideUpper, Char_WideStrUpper(wideUpper));
    EXPECT_EQ(std::u16string(u"AB\uFF41"), wideUpper);
    // The high byte comes first, so the letters sit at the odd indexes 1 and 7, with a surrogate
    // pair between them that the walk has to cross.
    unsigned char be[] = {0, 'a', 0xD8, 0x3D, 0xDE, 0x00, 0, 'q', 0, 0};
    Char_StrUpper(TEXTCODE_UTF16BE, be);
    EXPECT_EQ('A', be[1]);
    EXPECT_EQ('Q', be[7]);

    const char* three = "aあb";
    EXPECT_EQ(three, Char_GetNthChar(three, TEXTCODE_SHIFT_JIS, 0));
    EXPECT_EQ(three + 3, Char_GetNthChar(three, TEXTCODE_SHIFT_JIS, 2));
    // The index equal to the character count gives the terminator; one further gives null.
    EXPECT_EQ(three + 4, Char_GetNthChar(three, TEXTCODE_SHIFT_JIS, 3));
    EXPECT_EQ(nullptr, Char_GetNthChar(three, TEXTCODE_SHIFT_JIS, 4));

    // Malformed text at the end never makes a walk step over the terminator (exact-size blocks
    // let AddressSanitizer see it).
    const std::vector<char> loneLead = {'a', '\x82', 0};
    EXPECT_EQ(2, Char_CountChars(loneLead.data(), TEXTCODE_SHIFT_JIS));
    const std::vector<char> cutUtf8 = {'a', '\xF0', '\x9F', 0};
    // 0xF0 announces four bytes but the text ends after two, so 0xF0 and 0x9F count as one
    // character each, plus the 'a'.
    EXPECT_EQ(3, Char_CountChars(cutUtf8.data(), TEXTCODE_UTF8));
    EXPECT_EQ(nullptr, Char_StrChr(TEXTCODE_UTF8, cutUtf8.data(), 'z'));
    const std::vector<char16_t> highSurrogate = {u'a', 0xD83D, 0};
    EXPECT_EQ(2, Char_CountChars(highSurrogate.data(), TEXTCODE_UTF16LE));
    EXPECT_EQ(highSurrogate.data() + 2, Char_GetNthChar(highSurrogate.data(), TEXTCODE_UTF16LE, 2));
}

TEST(CharString, IntToStr)
{
    struct Case {
        int value, radix;
        const char* expected;
    };
    // Negative values are a sign and a magnitude in every radix, and a radix outside 2 to 36 gives
    // an empty text. The smallest int is written as a subtraction because 2147483648 does not fit
    // an int, and its magnitude does not fit either.
    const Case cases[] = {{-255, 16, "-ff"}, {0, 10, "0"},   {-2147483647 - 1, 10, "-2147483648"},
                          {5, 2, "101"},     {35, 36, "z"},  {2147483647, 36, "zik0zj"},
                          {7, 1, ""},        {7, 37, ""},    {7, 0, ""}};
    for (const Case& c : cases) {
        // The old content makes the empty-result cases fail if the buffer is left untouched.
        char narrow[40] = "garbage";
        EXPECT_EQ(narrow, Char_IntToStr(TEXTCODE_SHIFT_JIS, c.value, narrow, c.radix));
        EXPECT_STREQ(c.expected, narrow) << c.value << " radix " << c.radix;
        char16_t wide[40];
        EXPECT_EQ(wide, Char_WideIntToStr(c.value, wide, c.radix));
        std::u16string expectedWide(c.expected, c.expected + std::strlen(c.expected));
        EXPECT_EQ(expectedWide, wide);
    }
}

TEST(CharString, UnknownCodeLeavesTextAlone)
{
    char text[] = "abc";
    EXPECT_EQ(0, Char_StrLen(kUnknown, text));
    Char_StrCpy(kUnknown, text, "xyz");
    Char_StrCat(kUnknown, text, "xyz");
    Char_StrNCpy(kUnknown, text, "xyz", 3);
    EXPECT_EQ(text, Char_StrUpper(kUnknown, text));
    EXPECT_STREQ("abc", text);
    // The result 0 here does not mean equal texts, since "a" and "b" differ.
    EXPECT_EQ(0, Char_StrCmp(kUnknown, "a", "b"));
    EXPECT_EQ(nullptr, Char_StrStr(kUnknown, text, "b"));
    EXPECT_EQ(nullptr, Char_StrChr(kUnknown, text, 'b'));
    EXPECT_EQ(0, Char_CountChars(text, kUnknown));
    // Functions that return their buffer still do so for an unknown code, but leave its content as
    // it was.
    EXPECT_EQ(text, Char_IntToStr(kUnknown, 5, text, 10));
    EXPECT_STREQ("abc", text);
}

} // namespace
