#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    EXPECT_EQ(Cp932ToUtf16("a\x83"), u"a\x30FB");         // lead byte at the end
    EXPECT_EQ(Utf16ToCp932(u"x\U0001F600y"), "x?y");      // nothing in CP932 for it
}

TEST(PlatformText, Cp932BytesWithoutACharacterKeepTheirPlace)
{
    // The single bytes map as the Windows code page maps them, both ways; bad pairs read as U+30FB
    // and the byte after a lead byte that cannot follow it stays a character of its own.
    const struct {
        const char* narrow;
        std::u16string_view wide;
        bool back;  // the wide text converts back to the same bytes
    } cases[] = {
        {"ab\x80" "cd.txt", u"ab\u0080cd.txt", true}, {"ab\xA0" "cd", u"ab\uF8F0cd", true},
        {"\xFD\xFE\xFF", u"\uF8F1\uF8F2\uF8F3", true}, {"x\x85\x40y", u"x\u30FBy", false},
        {"x\x81 y", u"x\u30FB y", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.narrow);
        EXPECT_EQ(Cp932ToUtf16(c.narrow), c.wide);
        if (c.back) { EXPECT_EQ(Utf16ToCp932(c.wide), c.narrow); }
    }
}

TEST(PlatformText, DiskNamesKeepLoneSurrogates)
{
    const std::u16string names[] = {u"a\xD800" u"b", u"a\xDC00" u"b", u"a\xFFFD" u"b", u"a\xDBFF", u"\xDFFFz", u"\U0001F600"};
    std::vector<std::string> disk;
    for (const std::u16string& name : names) {
        disk.push_back(Utf16ToDiskName(name));
        EXPECT_EQ(DiskNameToUtf16(disk.back()), name);
    }
    for (size_t i = 0; i < disk.size(); ++i)
        for (size_t j = i + 1; j < disk.size(); ++j) EXPECT_NE(disk[i], disk[j]) << i << " " << j;
    EXPECT_EQ(Utf16ToDiskName(u"a\xD800" u"b"), "a\xED\xA0\x80" "b");
    EXPECT_EQ(Utf16ToDiskName(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(DiskNameToUtf16("a\x80"), u"a\xFFFD") << "other bad bytes of a name found on disk";
}

TEST(PlatformText, CaseInsensitiveCompare)
{
    EXPECT_TRUE(EqualNoCase(u"Player.PNG", u"player.png"));
    EXPECT_TRUE(EqualNoCase(u"\u00E9t\u00E9", u"\u00C9T\u00C9"));
    EXPECT_FALSE(EqualNoCase(u"player.png", u"player.pn"));
    EXPECT_FALSE(EqualNoCase(u"a", u"b"));
}
