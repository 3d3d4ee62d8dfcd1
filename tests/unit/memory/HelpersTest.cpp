/*
 * Checks the low-level helpers for raw memory, number conversion, 128-bit arithmetic and the
 * current directory against fixed expected results. The memory, scalar and wide-arithmetic tests
 * work on local arrays and constants, so they share no state and can run in any order. Much of the
 * weight lies on edges: overlapping ranges, size zero, values outside the int range, a zero
 * divisor. The directory tests differ in that they change or query process-wide state, so the
 * round trip ends by going back to where it began.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "PlatformWin32.h"
#include "TempFolderTest.h"
#include "memory/VqHelpers.h"

using namespace ViRez;

namespace {

TEST(MemoryHelpers, CopyShiftsDownAndMoveShiftsUp)
{
    uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The destination lies below the source, so an ascending copy reads each byte before
    // overwriting it. Only nine bytes are written, which leaves the old 9 in the last place.
    Memory_Copy(bytes, bytes + 1, 9);
    EXPECT_EQ(0, std::memcmp(bytes, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x09", 10));

    uint8_t moved[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Here the destination lies above the source. A plain ascending copy would spread the first 0
    // over the whole array; the move has to keep 0 to 8 intact.
    Memory_Move(moved + 1, moved, 9);
    EXPECT_EQ(0, std::memcmp(moved, "\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08", 10));
    Memory_Move(moved + 1, moved + 2, 8);  // downward overlap
    EXPECT_EQ(0, std::memcmp(moved, "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x08", 10));
}

TEST(MemoryHelpers, CopyUpwardOverAnOverlapRepeatsTheLeadingBytes)
{
    // The copy runs byte by byte in ascending order, so an upward overlap replicates the start.
    uint8_t bytes[8] = {'a', 'b', 'c', 0, 0, 0, 0, 0};
    // Each write supplies the next read: 'a' goes to index 1, is read from there for index 2, and
    // so on, so 'b' and 'c' are lost before they are read.
    Memory_Copy(bytes + 1, bytes, 7);
    EXPECT_EQ(0, std::memcmp(bytes, "aaaaaaaa", 8));
}

TEST(MemoryHelpers, FillCompareAndSizeZero)
{
    uint8_t a[7], b[7];
    Memory_Fill(a, 0x5A, 7);
    Memory_Fill(b, 0x5A, 7);
    EXPECT_EQ(Memory_Compare(a, b, 7), 0);
    // The difference sits in the last byte, so the comparison must cover the full count to notice
    // it.
    b[6] = 0x5B;
    EXPECT_EQ(Memory_Compare(a, b, 7), 1);
    EXPECT_EQ(Memory_Compare(b, a, 7), 1);  // no ordering
    EXPECT_EQ(Memory_Compare(nullptr, nullptr, 0), 0);
    Memory_Copy(nullptr, nullptr, 0);
    Memory_Move(nullptr, nullptr, 0);
    Memory_Fill(nullptr, 1, 0);

    // Words at an odd address.
    uint8_t words[4 * 3 + 1] = {};
    // The count is in words, not bytes: 3 words fill the 12 bytes after the first, which must stay
    // 0.
    Memory_FillInt32(words + 1, 0x11223344u, 3);
    EXPECT_EQ(words[0], 0);
    for (int i = 0; i < 3; ++i) {
        uint32_t value;
        std::memcpy(&value, words + 1 + 4 * i, 4);
        EXPECT_EQ(value, 0x11223344u);
    }
}

TEST(ScalarHelpers, TruncatingConversions)
{
    // The smallest int marks a failed conversion but is also a valid result, as for -2147483648.9,
    // so callers can't tell the two apart by value.
    const int invalid = std::numeric_limits<int>::min();
    struct Case {
        double value;
        int expected;
    } const cases[] = {
        {-2.7, -2},        {2.7, 2},          {3e9, invalid},          {-3e9, invalid},
        {2147483647.9, 2147483647},           {-2147483648.9, -2147483647 - 1},  // in range after truncation
        {2147483648.0, invalid},              {std::nan(""), invalid}, {INFINITY, invalid},
    };
    for (const Case& c : cases) EXPECT_EQ(Math_DoubleToInt(c.value), c.expected) << c.value;
    EXPECT_EQ(Math_FloatToInt(-2.7f), -2);
    EXPECT_EQ(Math_FloatToInt(2147483648.0f), invalid);
    EXPECT_EQ(Math_FloatToInt(std::nanf("")), invalid);

    const float rect[4] = {0.9f, -0.9f, 10.5f, 20.99f};
    int out[4];
    Math_FloatRectToInt(rect, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[3], 20);
    // An element out of range yields the marker for itself alone; its neighbours still convert.
    const double rectD[4] = {-1.5, 1e10, 3.99, -0.0};
    Math_DoubleRectToInt(rectD, out);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], invalid);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 0);
}

TEST(ScalarHelpers, AbsoluteValuesAndMaths)
{
    // The smallest int has no positive counterpart, so it comes back unchanged and still negative.
    EXPECT_EQ(Math_AbsInt(std::numeric_limits<int>::min()), std::numeric_limits<int>::min());
    EXPECT_EQ(Math_AbsInt(-5), 5);
    // Tests the sign bit because -0.0f compares equal to 0.0f.
    EXPECT_FALSE(std::signbit(Math_AbsF(-0.0f)));
    EXPECT_EQ(Math_AbsD(-2.5), 2.5);
    EXPECT_FLOAT_EQ(Math_SqrtF(2.0f), 1.41421356f);
    EXPECT_FLOAT_EQ(Math_PowF(2.0f, 10.0f), 1024.0f);
    EXPECT_FLOAT_EQ(Math_ExpF(1.0f), 2.7182818f);
    EXPECT_FLOAT_EQ(Math_AcosF(-1.0f), 3.14159265f);
    EXPECT_DOUBLE_EQ(Math_Atan2(1.0, -1.0), 3 * M_PI / 4);
    EXPECT_DOUBLE_EQ(Math_Log10(1000.0), 3.0);
    float s, c;
    Math_SinCosF(static_cast<float>(M_PI / 6), &s, &c);
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(c, 0.8660254f);
    double sd, cd;
    Math_SinCosD(M_PI, &sd, &cd);
    // M_PI is only close to pi, so the sine is a tiny nonzero value and needs an absolute
    // tolerance.
    EXPECT_NEAR(sd, 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(cd, -1.0);
}

TEST(WideArithmetic, MultiplyAndDivide)
{
    const uint64_t max = ~uint64_t(0);
    uint64_t product[2];
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1, which gives a high half of 2^64 - 2 and a low half of 1.
    // The low half comes first in the array.
    Math_Mul64To128(&max, &max, product);
    EXPECT_EQ(product[1], max - 1);
    EXPECT_EQ(product[0], 1u);

    struct Case {
        uint64_t low, high, divisor, expected;
    } const cases[] = {
        {0, 1, 3, 0x5555555555555555ull},                          // 2^64 / 3
        {0x1BCECCEDA1000000ull, 0xD3C2ull, 1000000, 1000000000000000000ull},  // 10^24 / 10^6
        {7, 0, 0, 0},                                              // divisor 0
        {0, 0x8000000000000000ull, 0x8000000000000000ull, 0},      // 2^127 / 2^63 = 2^64: low half
        {max, max, max, 1},                                        // (2^128 - 1) / (2^64 - 1) = 2^64 + 1
        {5, 0, 7, 0},
    };
    for (const Case& c : cases) {
        const uint64_t dividend[2] = {c.low, c.high};
        // A nonzero start value exposes a call that leaves the quotient unwritten, notably for
        // divisor 0.
        uint64_t quotient = 12345;
        Math_Div128By64(dividend, &c.divisor, &quotient);
        EXPECT_EQ(quotient, c.expected) << c.high << ":" << c.low << " / " << c.divisor;
    }
    // The 10^24 dividend above is 10^18 x 10^6.
    const uint64_t a = 1000000000000000000ull, b = 1000000;
    Math_Mul64To128(&a, &b, product);
    EXPECT_EQ(product[0], 0x1BCECCEDA1000000ull);
    EXPECT_EQ(product[1], 0xD3C2ull);
}

class CurrentDirectory : public TempFolderTest {};

TEST_F(CurrentDirectory, SetAndGetRoundTrip)
{
    char16_t here[1024];
    // The size is passed in bytes, not in char16_t units, and success returns the buffer itself.
    ASSERT_EQ(System_GetCurrentDirectory(here, sizeof here), here);
    std::u16string expected = u"Z:";
    for (char ch : root_) expected += ch == '/' ? u'\\' : static_cast<char16_t>(ch);
    EXPECT_EQ(std::u16string(here), expected);

    Write("keep", "");
    ASSERT_TRUE(CreateDirectoryW(u"sub", nullptr));
    EXPECT_EQ(System_SetCurrentDirectory(u"sub"), 0);
    char16_t now[1024];
    ASSERT_NE(System_GetCurrentDirectory(now, sizeof now), nullptr);
    EXPECT_EQ(std::u16string(now), expected + u"\\sub");
    EXPECT_EQ(System_SetCurrentDirectory(u"does-not-exist"), -1);
    EXPECT_EQ(System_SetCurrentDirectory(here), 0);
}

TEST_F(CurrentDirectory, TooLongForTheBufferOrTheAreaIsRefused)
{
    char16_t small[8];
    for (char16_t& unit : small) unit = u'#';
    // The 16 bytes hold 8 units including the terminator, too few for this path; the refusal
    // leaves an empty string.
    EXPECT_EQ(System_GetCurrentDirectory(small, sizeof small), nullptr);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(small[1], u'#');  // nothing written past the terminator

    std::u16string longPath(1100, u'a');
    EXPECT_EQ(System_SetCurrentDirectory(longPath.c_str()), -1);
    char16_t still[1024];
    ASSERT_NE(System_GetCurrentDirectory(still, sizeof still), nullptr);
}

} // namespace
