// The library's formatter: the conversion table, its float texts and the bounded variant.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "text/VqChar.h"

using namespace ViRez;

namespace {

// Runs the formatter with code page 932 for both the output and the format, and returns the text
// up to its terminator. With the 0 after the output code, %s takes a narrow argument and %S a wide
// one. The buffer is unbounded for the formatter, so a case must stay below 4096 bytes.
template <class... Arguments>
std::string Narrow(const char* format, Arguments... arguments)
{
    char buffer[4096];
    // 0x55 is the letter U, so a terminator that was not written shows up as a tail of U
    // characters instead of passing on a buffer that happened to hold zeros.
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(0, Char_Format(TEXTCODE_SHIFT_JIS, 0, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, buffer, format, arguments...));
    return buffer;
}

// The wide counterpart, in which the roles swap: %s takes a UTF-16 argument and %S a narrow one.
// The result must fit 2048 units, terminator included.
template <class... Arguments>
std::u16string Wide(const char16_t* format, Arguments... arguments)
{
    char16_t buffer[2048];
    EXPECT_EQ(0, Char_WideFormat(buffer, format, arguments...));
    return buffer;
}

const double kInfinity = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The formatter has already run by the time a case is compared, because actual is filled while the
// table is being built.
struct FormatCase {
    std::string actual;
    const char* expected;
};

TEST(CharFormat, IntegersCharactersAndStrings)
{
    // Several rows differ from standard printf: %.0d of zero still prints 0, %#x of zero keeps its
    // prefix, and a negative * width does not left-align. An invalid conversion loses what was
    // parsed so far, continues as plain text and takes no argument: in "%5-d|%d" the "%5"
    // vanishes, "-d|" is copied, and the 9 goes to the second %d. %Z and %n print nothing and take
    // no argument either, while a null %s prints nothing but does use up its argument.
    const FormatCase cases[] = {
        {Narrow("%5d|%-5d|%05d", 42, 42, 42), "   42|42   |00042"},
        {Narrow("%+d % d", 5, 5), "+5  5"},
        {Narrow("%+u", 5), "5"},
        {Narrow("%d %i", -2147483647 - 1, -7), "-2147483648 -7"},
        {Narrow("%.0d", 0), "0"},
        {Narrow("%.3d", 0), "000"},
        {Narrow("%#x", 0), "0x0"},
        {Narrow("%#o", 8), "010"},
        {Narrow("%#X", 255), "0XFF"},
        {Narrow("%x %X %o %u", 0xBEEFu, 0xBEEFu, 8u, 4294967295u), "beef BEEF 10 4294967295"},
        {Narrow("%08.3d", 5), "     005"},
        {Narrow("%-+6d|", 3), "+3    |"},
        {Narrow("%I64d", -1LL), "-1"},
        {Narrow("%lld", -1LL), "-1"},
        {Narrow("%llx", 0x123456789ABCDEFULL), "123456789abcdef"},
        {Narrow("%I64u", 18446744073709551615ULL), "18446744073709551615"},
        {Narrow("%lld", -9223372036854775807LL - 1), "-9223372036854775808"},
        {Narrow("%I32d|%ld|%wd", -1, -2, -3), "-1|-2|-3"},
        {Narrow("%hd", 65535), "-1"},
        {Narrow("%hu", 65537), "1"},
        {Narrow("%p", reinterpret_cast<void*>(0x1234)), "0000000000001234"},
        {Narrow("%#p", reinterpret_cast<void*>(0x1234)), "0X0000000000001234"},
        {Narrow("%p", reinterpret_cast<void*>(0x7FFF12345678ABCDULL)), "7FFF12345678ABCD"},
        {Narrow("%5s|%-5s|%.2s", "ab", "ab", "abc"), "   ab|ab   |ab"},
        {Narrow("%05s", "ab"), "000ab"},
        {Narrow("%s|%d", static_cast<const char*>(nullptr), 7), "|7"},
        {Narrow("[%c][%3c][%-3c][%03c]", 'a', 'b', 'c', 'd'), "[a][  b][c  ][00d]"},
        {Narrow("%*d", -5, 42), "42"},
        {Narrow("%*d|%.*d", 4, 42, 3, 7), "  42|007"},
        {Narrow("a%Zb%d", 5), "ab5"},
        {Narrow("a%nb%d", 5), "ab5"},
        {Narrow("%k"), "k"},
        {Narrow("%5-d|%d", 9), "-d|9"},
        {Narrow("%Lf"), "Lf"},
        {Narrow("100%%"), "100%"},
        {Narrow("end%"), "end"},
        {Narrow("%ld%d", 1, 2), "12"},
        {Narrow("%I6d", 3), "6d"},
        {Narrow("%hh5d", 1), "5d"},
        {Narrow("あ%dい", 1), "あ1い"},
        {Narrow("%S", u"漢字"), "漢字"},
        {Narrow("%C", u'あ'), "あ"},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(c.expected, c.actual);
}

TEST(CharFormat, Floats)
{
    const FormatCase cases[] = {
        {Narrow("%f", 1.5), "1.500000"},
        {Narrow("%.0f", 2.5), "2"},
        {Narrow("%.0f", 2.6), "3"},
        {Narrow("%.2f", 0.125), "0.12"},
        {Narrow("%.1f", 0.96), "1.0"},
        {Narrow("%#.0f", 3.0), "3."},
        {Narrow("%f", -0.0), "0.000000"},
        {Narrow("%010.3f|%-9.1f|%+f|% f", -3.14159, 2.25, 1.0, 1.0), "-00003.142|2.2      |+1.000000| 1.000000"},
        {Narrow("%e", 12345.678), "1.234568e+004"},
        {Narrow("%E", 0.0), "0.000000E+000"},
        {Narrow("%.2e", 0.000123), "1.23e-004"},
        {Narrow("%.0e", 9.6), "1e+001"},
        {Narrow("%g", 100000.0), "100000"},
        {Narrow("%g", 1000000.0), "1e+006"},
        {Narrow("%g", 0.0001), "0.0001"},
        {Narrow("%g", 0.00001), "1e-005"},
        {Narrow("%#g", 1.0), "1.00000"},
        {Narrow("%g|%g|%G", 0.5, 123.456, 1.5e-10), "0.5|123.456|1.5E-010"},
        {Narrow("%.3g", 3.14159), "3.14"},
        {Narrow("%a", 1.0), "0x1.000000p+0"},
        {Narrow("%A", 1.0), "0x1.000000P+0"},
        {Narrow("%.2a|%a", 0.75, 0.0), "0x1.80p-1|0x0.000000p+0"},
        {Narrow("%.0a", 1.99), "0x1p+1"},
        {Narrow("%f", kInfinity), "1.#INF00"},
        {Narrow("%f", -kInfinity), "-1.#INF00"},
        {Narrow("%f", kNan), "1.#QNAN0"},
        {Narrow("%.2f", kNan), "1.#R"},
        {Narrow("%.1f|%.2f|%.3f|%.4f|%.0f|%#.0f", kInfinity, kInfinity, kInfinity, kInfinity, kInfinity, kInfinity),
         "1.$|1.#J|1.#IO|1.#INF|1|1."},
        {Narrow("%.3f|%.4f|%.6f", kNan, kNan, kNan), "1.#QO|1.#QNB|1.#QNAN0"},
        {Narrow("%e", kInfinity), "1.#INF00e+000"},
        {Narrow("%a", kInfinity), "001.#INF00p+0"},
        {Narrow("%g|%g", kInfinity, kNan), "1.#INF|1.#QNAN"},
        {Narrow("%10f|%-10f|", kInfinity, kNan), "  1.#INF00|1.#QNAN0  |"},
        {Narrow("%.*f", -1, 1.5), "1.500000"},
        // The top of the double range rounds without overflowing.
        {Narrow("%.0e", DBL_MAX), "2e+308"},
        {Narrow("%.2e", DBL_MAX), "1.80e+308"},
        {Narrow("%.0a", DBL_MAX), "0x1p+1024"},
        {Narrow("%.0f", 1e20), "100000000000000000000"},
        {Narrow("%e", 4.9406564584124654e-324), "4.940656e-324"},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(c.expected, c.actual);
}

// A precision too large for the body area is clamped: the text is cut, never written past it.
TEST(CharFormat, HugePrecisionIsClamped)
{
    // DBL_MAX has 309 digits before the point, so the cut falls in the fraction and the leading
    // digits must survive it.
    const std::string fixed = Narrow("%.5000f", DBL_MAX);
    EXPECT_LE(fixed.size(), 1024u);
    EXPECT_EQ(0u, fixed.find("179769313486231"));
    // The # on %g matters: without it trailing zeros are removed, and the finite expansion of the
    // double nearest 1/3 would leave a text far shorter than the lower limit checked below.
    for (const char* format : {"%.5000e", "%#.5000g", "%.5000a", "%.5000f"}) {
        const std::string text = Narrow(format, 1.0 / 3);
        EXPECT_LE(text.size(), 1024u) << format;
        EXPECT_GT(text.size(), 1000u) << format;
    }
    // Twenty nines do not fit even a 64-bit integer, so this also covers overflow while the
    // precision is being read.
    EXPECT_LE(Narrow("%.99999999999999999999f", kNan).size(), 1024u);
}

TEST(CharFormat, WideOutputAndArgumentCodes)
{
    EXPECT_EQ(u"[漢字]", Wide(u"[%S]", "漢字"));
    EXPECT_EQ(u"[漢字]", Wide(u"[%s]", u"漢字"));
    EXPECT_EQ(u"あ", Wide(u"%c", 0x3042));
    EXPECT_EQ(u"A", Wide(u"%C", 0x4141));  // a narrow %C argument is only the low byte of its slot
    EXPECT_EQ(u"\U0001F600|-12|1.#INF00", Wide(u"\U0001F600|%d|%f", -12, kInfinity));
    // Width and precision count characters: two characters in a width of 4 get two spaces.
    EXPECT_EQ(u"  あい|あ", Wide(u"%4s|%.1s", u"あい", u"あい"));

    // A long converted argument goes through a heap block.
    std::u16string longText(700, u'字');
    // Each of the 700 characters takes two bytes in code page 932, hence 1400.
    const std::string longNarrow = Narrow("%S", longText.c_str());
    EXPECT_EQ(1400u, longNarrow.size());
    EXPECT_EQ(u"<" + longText + u">", Wide(u"<%s>", longText.c_str()));
}

// The format is parsed in a working form of one 32-bit value per character: a stack area for up to
// 1023 characters, a heap block beyond. A conversion such as "%d" at the very end looks past the
// last character either way.
TEST(CharFormat, FormatsOnBothSidesOfTheStackArea)
{
    // The limit counts characters, not bytes: the narrow format is one byte longer than this
    // number because its あ takes two. The smallest size is 6, which leaves the filler empty.
    for (const size_t characters : {size_t(6), size_t(1022), size_t(1023), size_t(1024), size_t(2000)}) {
        // A filler, then the six characters "あ%d%I6".
        const std::string filler(characters - 6, 'x');
        // The closing %I6 makes the parser look for a 4 that is not there. It drops "%I" and
        // copies the 6, so with the argument 7 the text ends in "76".
        const std::string format = filler + "\x82\xA0%d%I6";  // あ in code page 932
        // The literal is split because a hexadecimal escape would otherwise swallow the digits
        // after it.
        EXPECT_EQ(filler + "\x82\xA0" "76", Narrow(format.c_str(), 7)) << characters;
        const std::u16string wideFiller(characters - 6, u'y');
        EXPECT_EQ(wideFiller + u"あ76", Wide((wideFiller + u"あ%d%I6").c_str(), 7)) << characters;
    }
}

TEST(CharFormat, AnyOutputCode)
{
    // UTF-8 output with a narrow argument and UTF-32BE output with a wide one.
    char utf8[64];
    ASSERT_EQ(0, Char_Format(TEXTCODE_UTF8, 0, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, utf8, "\xC3\xA9%s%d", "あ", 5));
    EXPECT_STREQ("\xC3\xA9\xE3\x81\x82" "5", utf8);

    // The format must be in the output code, so it is converted to big-endian first. Both forms
    // use four bytes per character, so an array of the same length holds it with its terminator.
    char32_t formatLe[] = U"\U00003042%d%s";
    char32_t formatBe[std::size(formatLe)];
    Char_ConvertString(formatLe, TEXTCODE_UTF32LE, formatBe, TEXTCODE_UTF32BE);
    unsigned char out[64];
    ASSERT_EQ(0, Char_Format(TEXTCODE_UTF32BE, 1, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, out, formatBe, 7, u"x"));
    const unsigned char expected[] = {0, 0, 0x30, 0x42, 0, 0, 0, '7', 0, 0, 0, 'x', 0, 0, 0, 0};
    // Compared as raw bytes, since UTF-32 text is full of zero bytes that would end a string
    // comparison.
    EXPECT_EQ(0, std::memcmp(expected, out, sizeof expected));

    EXPECT_EQ(-1, Char_Format(static_cast<TEXT_CODE>(3), 0, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, out, "x"));
}

// The bounded variant writes at most the given bytes, terminator included, and never splits a
// character; the bytes after the bound stay untouched.
TEST(CharFormat, BoundedTruncates)
{
    char narrowOut[64];
    // Formats into the first bytes of the shared buffer and checks that everything from the bound
    // onward still holds the fill value.
    auto narrow = [&](size_t bytes, const char* format, auto... arguments) {
        std::memset(narrowOut, 0x55, sizeof narrowOut);
        EXPECT_EQ(0, Char_FormatBounded(TEXTCODE_SHIFT_JIS, 0, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, narrowOut, bytes,
                                        format, arguments...));
        for (size_t i = bytes; i < sizeof narrowOut; ++i) EXPECT_EQ(0x55, static_cast<unsigned char>(narrowOut[i]));
        return std::string(narrowOut);
    };
    EXPECT_EQ("abcde", narrow(6, "%s", "abcdefgh"));
    EXPECT_EQ("abcdefgh", narrow(9, "%s", "abcdefgh"));
    EXPECT_EQ("a", narrow(3, "aあ"));          // the 2-byte character would need 3 more bytes
    EXPECT_EQ("aあ", narrow(4, "aあ"));
    // Output stops at the first character that does not fit: the y would still have had room after
    // the x, but is not written.
    EXPECT_EQ("x", narrow(3, "x%Sy", u"漢"));  // a converted argument is cut on a character too
    EXPECT_EQ("", narrow(1, "%d", 12345));
    // The padding obeys the bound too: five spaces and the terminator use up the six bytes, and
    // the digit is never reached.
    EXPECT_EQ("     ", narrow(6, "%1000000000d", 1));
    EXPECT_EQ("1.#IN", narrow(6, "%f", kInfinity));
    EXPECT_EQ("-0000", narrow(6, "%020d", -5));

    char16_t wideOut[16];
    std::fill(std::begin(wideOut), std::end(wideOut), u'?');
    // Six bytes are three units, but a, the surrogate pair and the terminator need four. The pair
    // is dropped whole, the terminator lands in the second unit and the third keeps its fill.
    EXPECT_EQ(0, Char_FormatBounded(TEXTCODE_UTF16LE, 1, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, wideOut, 6,
                                    u"a\U0001F600b"));
    EXPECT_EQ(std::u16string(u"a"), std::u16string(wideOut));
    EXPECT_EQ(u'?', wideOut[2]);
    EXPECT_EQ(0, Char_FormatBounded(TEXTCODE_UTF16LE, 1, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, wideOut, 7,
                                    u"%s", u"abcdef"));
    EXPECT_EQ(std::u16string(u"ab"), std::u16string(wideOut));  // an odd byte count rounds down

    // One byte cannot hold a UTF-16 terminator, and zero bytes cannot hold any, so both calls fail
    // instead of returning an empty text.
    EXPECT_EQ(-1, Char_FormatBounded(TEXTCODE_UTF16LE, 1, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, wideOut, 1, u"x"));
    EXPECT_EQ(-1, Char_FormatBounded(TEXTCODE_SHIFT_JIS, 1, TEXTCODE_SHIFT_JIS, TEXTCODE_UTF16LE, narrowOut, 0, "x"));
}

} // namespace
