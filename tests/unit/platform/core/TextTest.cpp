#include <gtest/gtest.h>

#include "core/PlatformText.h"

using namespace platform;

TEST(PlatformText, Utf8RoundTripAndReplacement)
{
    const std::u16string text = u"img/\u30CF\u30A4\u30B9\u30B3\u30A2.dat \U0001F600";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    // A lone surrogate and broken UTF-8 become U+FFFD, one per bad unit or byte.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToUtf16("a\xC3"), u"a\xFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xE3\x81x"), u"\xFFFD\xFFFDx");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\xFFFD\xFFFD");  // overlong form
}

TEST(PlatformText, Cp932BothWays)
{
    const std::string sjis = "\x83\x6E\x83\x43\x83\x58\x83\x52\x83\x41.dat";  // "ハイスコア.dat"
    EXPECT_EQ(Cp932ToUtf16(sjis), u"\u30CF\u30A4\u30B9\u30B3\u30A2.dat");
    EXPECT_EQ(Utf16ToCp932(u"\u30CF\u30A4\u30B9\u30B3\u30A2.dat"), sjis);
    EXPECT_EQ(Cp932ToUtf16("a\x83"), u"a\xFFFD");         // lead byte at the end
    EXPECT_EQ(Utf16ToCp932(u"x\U0001F600y"), "x?y");      // nothing in CP932 for it
}

TEST(PlatformText, CaseInsensitiveCompare)
{
    EXPECT_TRUE(EqualNoCase(u"Player.PNG", u"player.png"));
    EXPECT_TRUE(EqualNoCase(u"\u00E9t\u00E9", u"\u00C9T\u00C9"));
    EXPECT_FALSE(EqualNoCase(u"player.png", u"player.pn"));
    EXPECT_FALSE(EqualNoCase(u"a", u"b"));
}
