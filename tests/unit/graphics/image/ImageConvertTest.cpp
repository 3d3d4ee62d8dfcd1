/*
 * Checks the rectangle converter by running it on small pictures and comparing each result with
 * rules written out a second time here. One set of references covers the fixed fast paths, which
 * mostly shift and drop bits, and another the general path, which widens channels in proportion,
 * so the same pixel can rightly give different results. The later tests cover dithering, colour
 * keys, mirroring, separate alpha, palettes, channel and float formats, and refused input. The
 * SIMD switch is global: tests that turn it off turn it on again before they end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "ImageTestSupport.h"

using namespace ViRez;
using namespace ViRez::ImageTest;

namespace {

// ---- References written from the conversion rules ----------------------------------------------

uint32_t Field(uint32_t p, uint32_t mask)
{
    // An absent channel has mask 0, for which __builtin_ctz is undefined, so it is answered before
    // the shift.
    return mask ? (p & mask) >> __builtin_ctz(mask) : 0;
}
int Width(uint32_t mask)
{
    // Counting bits gives the field width because the masks used here are unbroken runs of ones.
    return __builtin_popcount(mask);
}

// The general path of a mask format into a mask format, no options.
uint32_t GeneralReference(const PIXEL_FORMAT& s, const PIXEL_FORMAT& d, uint32_t p)
{
    const uint32_t sm[4] = {s.RedMask, s.GreenMask, s.BlueMask, s.AlphaMask};
    const uint32_t dm[4] = {d.RedMask, d.GreenMask, d.BlueMask, d.AlphaMask};
    // Bits of the destination that belong to no channel are filled from UnusedMask, but only for
    // 16-bit and 32-bit pixels; other sizes start from 0.
    uint32_t out = (d.ColorBits == 16 || d.ColorBits == 32) ? d.UnusedMask : 0;
    for (int c = 0; c < 4; ++c) {
        // Also keeps a zero mask away from the __builtin_ctz below.
        if (!dm[c]) continue;
        const int sw = Width(sm[c]), dw = Width(dm[c]);
        const uint64_t v = Field(p, sm[c]);
        uint64_t r;
        // A channel the source lacks becomes full for alpha and 0 for a colour. Otherwise widening
        // scales, so 5-bit 16 becomes 16 x 255 / 31 = 131, and narrowing drops low bits, so 131
        // becomes 16 again.
        if (sw == 0) r = c == 3 ? (1ull << dw) - 1 : 0;
        else if (dw > sw) r = v * ((1ull << dw) - 1) / ((1ull << sw) - 1);
        else r = v >> (sw - dw);
        out |= uint32_t(r) << __builtin_ctz(dm[c]);
    }
    return out;
}

// One fixed conversion with its expected result. The rule gets the source format as an argument
// because planting keys changes the palette of the test picture, not the one stored here.
struct FastCase {
    std::string name;
    PIXEL_FORMAT src, dst;
    int keyToAlpha;
    std::function<uint32_t(uint32_t, const PIXEL_FORMAT&)> expected;  // source pixel (palette: index)
};

uint32_t Rgb(const PIXEL_FORMAT& f, uint32_t i)
{
    const PALETTE_ENTRY& e = f.Palette[i & 0xFF];
    return uint32_t(e.Red) << 16 | uint32_t(e.Green) << 8 | e.Blue;
}
uint32_t To565(uint32_t rgb)
{
    // Takes 0xRRGGBB and keeps the top bits of each byte: 0x848484 gives red 16, green 33 and blue
    // 16.
    return (rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F);
}
uint32_t To555(uint32_t rgb)
{
    // Green is shifted by 11, not 10, as it loses one bit more than in 5-6-5.
    return (rgb >> 19 & 0x1F) << 10 | (rgb >> 11 & 0x1F) << 5 | (rgb >> 3 & 0x1F);
}
uint32_t From565(uint32_t p)
{
    // The low bits stay 0, so white 0xFFFF becomes 0xF8FCF8 and not 0xFFFFFF.
    return ((p >> 11) & 0x1F) << 19 | ((p >> 5) & 0x3F) << 10 | (p & 0x1F) << 3;
}
uint32_t SwapRB(uint32_t p)
{
    // Alpha and green stay in place: 0x80112233 becomes 0x80332211.
    return (p & 0xFF00FF00u) | (p >> 16 & 0xFF) | (p & 0xFF) << 16;
}
// Red and blue are equal in this key, so it reads the same after SwapRB; at 5-5-5 it is 0x7C1F.
constexpr uint32_t kKey = 0x00FF00FF;

// The rules differ in the bits above the colour. Into XRGB8, palette and RGB8 sources set the top
// byte to 0xFF while RGB565 leaves it 0. With a key, a matching pixel loses its alpha but keeps
// its colour.
std::vector<FastCase> FastCases()
{
    const PIXEL_FORMAT pal = Palette(7);
    return {
        {"pal>565", pal, RGB565(), 0, [](uint32_t p, const PIXEL_FORMAT& f) { return To565(Rgb(f, p)); }},
        {"pal>x555", pal, X1R5G5B5(), 0, [](uint32_t p, const PIXEL_FORMAT& f) { return 0x8000 | To555(Rgb(f, p)); }},
        {"pal>xrgb", pal, XRGB8(), 0, [](uint32_t p, const PIXEL_FORMAT& f) { return 0xFF000000u | Rgb(f, p); }},
        {"argb>abgr", ARGB8(), ABGR8(), 0, [](uint32_t p, const PIXEL_FORMAT&) { return SwapRB(p); }},
        {"xrgb>565", XRGB8(), RGB565(), 0, [](uint32_t p, const PIXEL_FORMAT&) { return To565(p & 0xFFFFFF); }},
        {"1555>abgr", ARGB1555(), ABGR8(), 0,
         [](uint32_t p, const PIXEL_FORMAT&) {
             // The single alpha bit becomes 0 or 0xFF, while the colours are only shifted, so 31
             // becomes 0xF8. Red moves to the low byte and blue to bits 16 to 23.
             return (p & 0x8000 ? 0xFF000000u : 0) | ((p & 0x1F) << 3) << 16 | ((p >> 5 & 0x1F) << 3) << 8 | (p >> 10 & 0x1F) << 3;
         }},
        {"565>rgb", RGB565(), RGB8(), 0, [](uint32_t p, const PIXEL_FORMAT&) { return From565(p); }},
        {"565>xrgb", RGB565(), XRGB8(), 0, [](uint32_t p, const PIXEL_FORMAT&) { return From565(p); }},
        {"565>x555", RGB565(), X1R5G5B5(), 0, [](uint32_t p, const PIXEL_FORMAT&) { return (p >> 11) << 10 | (p >> 6 & 0x1F) << 5 | (p & 0x1F); }},
        {"x555>565", X1R5G5B5(), RGB565(), 0,
         [](uint32_t p, const PIXEL_FORMAT&) {
             const uint32_t g = p >> 5 & 0x1F;
             // Green grows to six bits by repeating its lowest bit: 31 becomes 63, 1 becomes 3 and
             // 16 becomes 32.
             return (p >> 10 & 0x1F) << 11 | (g * 2 + (g & 1)) << 5 | (p & 0x1F);
         }},
        {"rgb>565", RGB8(), RGB565(), 0, [](uint32_t p, const PIXEL_FORMAT&) { return To565(p); }},
        {"rgb>x555", RGB8(), X1R5G5B5(), 0, [](uint32_t p, const PIXEL_FORMAT&) { return 0x8000 | To555(p); }},
        {"rgb>xrgb", RGB8(), XRGB8(), 0, [](uint32_t p, const PIXEL_FORMAT&) { return 0xFF000000u | p; }},
        {"rgb>abgr", RGB8(), ABGR8(), 0, [](uint32_t p, const PIXEL_FORMAT&) { return 0xFF000000u | SwapRB(p); }},
        {"pal>1555 key", pal, ARGB1555(), 1,
         [](uint32_t p, const PIXEL_FORMAT& f) { return (Rgb(f, p) == kKey ? 0 : 0x8000) | To555(Rgb(f, p)); }},
        {"pal>argb key", pal, ARGB8(), 1,
         [](uint32_t p, const PIXEL_FORMAT& f) { return (Rgb(f, p) == kKey ? 0 : 0xFF000000u) | Rgb(f, p); }},
        {"pal>abgr key", pal, ABGR8(), 1,
         [](uint32_t p, const PIXEL_FORMAT& f) { return (Rgb(f, p) == kKey ? 0 : 0xFF000000u) | SwapRB(Rgb(f, p)); }},
        {"rgb>1555 key", RGB8(), ARGB1555(), 1, [](uint32_t p, const PIXEL_FORMAT&) { return (p == kKey ? 0 : 0x8000) | To555(p); }},
        {"rgb>argb key", RGB8(), ARGB8(), 1, [](uint32_t p, const PIXEL_FORMAT&) { return (p == kKey ? 0 : 0xFF000000u) | p; }},
        {"rgb>abgr key", RGB8(), ABGR8(), 1,
         [](uint32_t p, const PIXEL_FORMAT&) { return (p == kKey ? 0 : 0xFF000000u) | SwapRB(p); }},
        {"565>1555 key", RGB565(), ARGB1555(), 1,
         [](uint32_t p, const PIXEL_FORMAT&) {
             // The pixel is brought to 5-5-5 before the comparison, so green's lowest bit does not
             // count towards the key.
             const uint32_t c = (p >> 11) << 10 | (p >> 6 & 0x1F) << 5 | (p & 0x1F);
             return (c == To555(kKey) ? 0 : 0x8000) | c;
         }},
        {"565>argb key", RGB565(), ARGB8(), 1,
         [](uint32_t p, const PIXEL_FORMAT&) {
             const uint32_t c = (p >> 11) << 10 | (p >> 6 & 0x1F) << 5 | (p & 0x1F);
             // Only the comparison is done at 5-5-5; the colour written still has all six bits of
             // green.
             return (c == To555(kKey) ? 0 : 0xFF000000u) | From565(p);
         }},
    };
}

// Sources with some pixels equal to the key.
void PlantKeys(Pixels& src)
{
    // Every seventh pixel is taken, with a start that moves from row to row, so keys fall on
    // different columns.
    for (int y = 0; y < src.height; ++y)
        for (int x = y % 5; x < src.width; x += 7) {
            // A palette picture gets its key through the palette: the entry this pixel points to
            // is recoloured, which also keys other pixels with the same index.
            if (BaseImage_IsPaletteFormat(&src.format)) src.format.Palette[src.Get(x, y) & 0xFF] = PALETTE_ENTRY{0xFF, 0, 0xFF, 0};
            else if (src.format.BytesPerPixel == 3) src.Set(x, y, kKey);
            else if (src.format.ColorBits == 16) src.Set(x, y, 0xF81F | (x & 1 ? 0x0421 : 0));  // differs below 5-5-5
        }
}

TEST(ConvertPixelRect, EveryFixedFastPathFollowsItsRuleWithAndWithoutSimd)
{
    for (FastCase& c : FastCases()) {
        for (int simd : {1, 0}) {
            BaseImage_SetSimdEnabled(simd);
            Pixels src(c.src, 67, 5);
            // The fixed seed gives both SIMD rounds the same picture. Keys are planted afterwards,
            // since they replace some of these pixels or the entries they point to.
            src.Random(11);
            if (c.keyToAlpha) PlantKeys(src);
            Pixels dst(c.dst, 67, 5);
            CONVERT_OPTIONS o{};
            o.KeyToAlpha = c.keyToAlpha;
            o.KeyColor = kKey;
            ASSERT_EQ(Convert(dst, src, o), 0);
            // Expected values are cut to the pixel's size. Four bytes need their own case because
            // 1u << 32 is undefined.
            const uint32_t mask = c.dst.BytesPerPixel == 4 ? 0xFFFFFFFFu : (1u << (8 * c.dst.BytesPerPixel)) - 1;
            // Reports at most three wrong pixels for each conversion and SIMD setting.
            int mismatches = 0;
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 67; ++x)
                    if (dst.Get(x, y) != (c.expected(src.Get(x, y), src.format) & mask) && mismatches++ < 3)
                        ADD_FAILURE() << c.name << " simd " << simd << " at " << x << "," << y << ": " << std::hex
                                      << dst.Get(x, y) << " for " << src.Get(x, y);
            // The padding after each row stays untouched.
            for (int y = 0; y < 5; ++y) EXPECT_EQ(*dst.At(67, y), 0xCD) << c.name;
        }
    }
    // The last round ran with SIMD off.
    BaseImage_SetSimdEnabled(1);
}

TEST(ConvertPixelRect, SimdRowsEqualScalarRowsForEveryWidth)
{
    const std::pair<PIXEL_FORMAT, PIXEL_FORMAT> pairs[] = {{RGB565(), XRGB8()}, {XRGB8(), RGB565()}, {ARGB8(), ABGR8()}};
    for (const auto& [s, d] : pairs) {
        // Widths from 1 to 67 give many different remainders after a vector's worth of pixels,
        // where a SIMD row has to finish correctly.
        for (int w = 1; w <= 67; ++w) {
            Pixels src(s, w, 2);
            src.Random(w);
            Pixels a(d, w, 2), b(d, w, 2);
            BaseImage_SetSimdEnabled(1);
            Convert(a, src);
            BaseImage_SetSimdEnabled(0);
            Convert(b, src);
            // The whole buffers are compared, so a difference in the padding between rows shows up
            // as well.
            EXPECT_EQ(a.bytes, b.bytes) << w;
        }
    }
    BaseImage_SetSimdEnabled(1);
}

TEST(ConvertPixelRect, WhiteOnTheFastPathAndTheGeneralPath)
{
    Pixels src(RGB565(), 1, 1);
    src.Set(0, 0, 0xFFFF);
    Pixels fast(XRGB8(), 1, 1), general(ARGB8(), 1, 1);
    Convert(fast, src);
    Convert(general, src);
    // The fixed path shifts 31 to 0xF8 and 63 to 0xFC and leaves the top byte 0. The general path
    // scales both to 255 and fills alpha, so the choice of path is visible in the result.
    EXPECT_EQ(fast.Get(0, 0), 0x00F8FCF8u);
    EXPECT_EQ(general.Get(0, 0), 0xFFFFFFFFu);

    Pixels five(X1R5G5B5(), 1, 1);
    five.Set(0, 0, 16u << 10 | 16u << 5 | 16u);
    Convert(general, five);
    EXPECT_EQ(general.Get(0, 0), 0xFF838383u);  // 16 x 255 / 31 = 131
}

TEST(ConvertPixelRect, GeneralPathMatchesTheChannelRules)
{
    // Besides the usual layouts there are 10-bit channels, a one-byte format, one with red in the
    // low bits, and one with two 16-bit channels and no blue.
    const PIXEL_FORMAT formats[] = {ARGB8(), ARGB4444(), RGB565(), ARGB1555(), RGB8(), XRGB8(),
                                    Masks(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u), Masks(8, 0xE0, 0x1C, 0x03, 0),
                                    Masks(16, 0x000F, 0x00F0, 0x0F00, 0x0000), Masks(32, 0xFFFF, 0xFFFF0000u, 0, 0)};
    for (const PIXEL_FORMAT& s : formats) {
        for (const PIXEL_FORMAT& d : formats) {
            Pixels src(s, 9, 3);
            src.Random(s.RedMask ^ d.GreenMask);
            Pixels dst(d, 9, 3);
            CONVERT_OPTIONS o{};
            o.Mirror = 1;  // keeps the fixed fast paths out
            ASSERT_EQ(Convert(dst, src, o), 0);
            const uint32_t keep = d.BytesPerPixel == 4 ? 0xFFFFFFFFu : (1u << (8 * d.BytesPerPixel)) - 1;
            // Equal layouts are copied as they are, so unused bits keep the source's value and are
            // not filled from UnusedMask.
            const bool same = s.ColorBits == d.ColorBits && s.RedMask == d.RedMask && s.GreenMask == d.GreenMask &&
                              s.BlueMask == d.BlueMask && s.AlphaMask == d.AlphaMask;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 9; ++x) {
                    const uint32_t p = src.Get(x, y) & keep;
                    const uint32_t want = same ? p : GeneralReference(s, d, src.Get(x, y)) & keep;
                    // With Mirror, pixel x of a 9-pixel row arrives at 8 - x.
                    ASSERT_EQ(dst.Get(8 - x, y), want) << std::hex << s.RedMask << ">" << d.RedMask << " at " << x;
                }
        }
    }
}

TEST(ConvertPixelRect, OrderedDitherDependsOnThePlaceInTheRectangle)
{
    Pixels src(ARGB8(), 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) src.Set(x, y, 0xFF848484u);  // 4 bits lost of 5-bit red and blue, 2 of green... 
    Pixels dst(RGB565(), 8, 8);
    CONVERT_OPTIONS o{};
    o.DitherMode = 1;
    ASSERT_EQ(Convert(dst, src, o), 0);
    std::set<uint32_t> seen;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The threshold comes from a 4 x 4 matrix and depends only on the place in the
            // rectangle. Here red and blue go up where m is below 8: m = 7 gives 4 > 3, m = 8
            // gives 4 > 4, which fails.
            const int m = BaseImage_DitherMatrix[(x & 3) + 4 * (y & 3)];
            // red/blue: 0x84 = 132: 16 (5 bits) with lost 4 (of 8); green 0x84 >> 2 = 33, lost 0 (of 4)
            const uint32_t rb = 16 + (4 > 8 * m / 16 ? 1 : 0);
            const uint32_t g = 33 + (0 > 4 * m / 16 ? 1 : 0);
            EXPECT_EQ(dst.Get(x, y), rb << 11 | g << 5 | rb) << x << "," << y;
            // Moving four pixels across and four down meets the same threshold.
            EXPECT_EQ(dst.Get(x, y), dst.Get(x ^ 4, y ^ 4));
            seen.insert(dst.Get(x, y));
        }
    // Both results, 16 and 17 for red and blue, must occur; a plain truncation would give just
    // one.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(ConvertPixelRect, RunningErrorDitherCarriesAcrossRows)
{
    // Red 0x0B keeps 1 (5 bits) and loses 3 of 8 each pixel: the error reaches 8 every 8/3 pixels.
    Pixels src(ARGB8(), 3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) src.Set(x, y, 0xFF0B0000u);
    Pixels dst(RGB565(), 3, 3);
    CONVERT_OPTIONS o{};
    o.DitherMode = 2;
    ASSERT_EQ(Convert(dst, src, o), 0);
    // The error is not reset at the start of a row. It runs 3, 6, 9 (up, 1 left), 4, 7, 10 (up, 2
    // left), 5, 8 (up, 0 left), 3, so the last row goes up at x = 1, not at x = 2.
    uint32_t error = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            error += 3;
            uint32_t red = 1;
            // Only 8 is taken off when red goes up; the excess stays for the next pixel.
            if (error > 7) ++red, error &= 7;
            EXPECT_EQ(dst.Get(x, y) >> 11, red) << x << "," << y;
        }
}

TEST(ConvertPixelRect, OptionInterplay)
{
    // skipKeyed with mirror writes every pixel.
    Pixels src(XRGB8(), 4, 1);
    for (int x = 0; x < 4; ++x) src.Set(x, 0, x == 1 ? 0x00123456u : 0x00ABCDEFu);
    // The fill 0x11 makes a skipped pixel recognisable.
    Pixels dst(ARGB8(), 4, 1, 0x11);
    CONVERT_OPTIONS o{};
    o.SkipKeyed = 1;
    o.KeyColor = 0x123456;
    ASSERT_EQ(Convert(dst, src, o), 0);
    EXPECT_EQ(dst.Get(1, 0), 0x11111111u);
    EXPECT_EQ(dst.Get(0, 0), 0xFFABCDEFu);
    o.Mirror = 1;
    ASSERT_EQ(Convert(dst, src, o), 0);
    // Pixel 1 arrives at 3 - 1 = 2, written with full alpha although it has the key colour.
    EXPECT_EQ(dst.Get(2, 0), 0xFF123456u);
    // Between formats that have a fixed row (RGB8 into XRGB8), keyed pixels are still skipped.
    Pixels rgbRow(RGB8(), 3, 1);
    for (int x = 0; x < 3; ++x) rgbRow.Set(x, 0, x == 1 ? 0x123456u : 0xABCDEFu);
    Pixels xrgb(XRGB8(), 3, 1, 0x22);
    // Mirror has to go back to 0, since skipping does not take effect together with it.
    o.Mirror = 0;
    ASSERT_EQ(Convert(xrgb, rgbRow, o), 0);
    EXPECT_EQ(xrgb.Get(0, 0), 0xFFABCDEFu);
    EXPECT_EQ(xrgb.Get(1, 0), 0x22222222u);
    EXPECT_EQ(xrgb.Get(2, 0), 0xFFABCDEFu);

    // keyToAlpha into XRGB8 is ignored; from an XRGB8 source into ARGB8 it clears alpha.
    Pixels rgb(RGB8(), 2, 1);
    rgb.Set(0, 0, 0x123456);
    rgb.Set(1, 0, 0x654321);
    Pixels x1(XRGB8(), 2, 1), x2(XRGB8(), 2, 1);
    CONVERT_OPTIONS key{};
    key.KeyToAlpha = 1;
    key.KeyColor = 0x123456;
    Convert(x1, rgb, key);
    Convert(x2, rgb);
    // XRGB8 has no alpha to clear, so the key leaves no trace in the output.
    EXPECT_EQ(x1.bytes, x2.bytes);
    Pixels a(ARGB8(), 4, 1);
    Convert(a, src, key);
    EXPECT_EQ(a.Get(1, 0), 0x00123456u);
    EXPECT_EQ(a.Get(0, 0), 0xFFABCDEFu);

    // RGB565 into ARGB1555: the key compared at 5-5-5.
    Pixels s565(RGB565(), 2, 1);
    s565.Set(0, 0, 0xF81F);
    s565.Set(1, 0, 0xF83F);  // green's lowest bit differs
    Pixels d1555(ARGB1555(), 2, 1);
    key.KeyColor = 0xFF00FF;
    Convert(d1555, s565, key);
    // The key 0xFF00FF is 0x7C1F at 5-5-5. 0xF81F has green 0 and 0xF83F has green 1 of 63, which
    // is also 0 in five bits, so both match and their alpha bit is cleared.
    EXPECT_EQ(d1555.Get(0, 0), 0x7C1Fu);
    EXPECT_EQ(d1555.Get(1, 0), 0x7C1Fu);

    // A palette destination refuses a mirrored colour source; empty rectangles are refused.
    Pixels pal(Palette(3), 2, 1);
    CONVERT_OPTIONS mirror{};
    mirror.Mirror = 1;
    EXPECT_EQ(Convert(pal, rgb, mirror), -1);
    CONVERT_OPTIONS fromRed{};
    fromRed.AlphaFromRed = 1;
    EXPECT_EQ(Convert(pal, rgb, fromRed), -1);
    // Right and bottom are exclusive, so left 1 and right 1 enclose no pixel.
    const RECT empty{1, 0, 1, 1};
    EXPECT_EQ(BaseImage_ConvertPixelRect(a.bytes.data(), a.pitch, &a.format, src.bytes.data(), src.pitch, &src.format,
                                         nullptr, 0, nullptr, 0, 0, &empty, CONVERT_OPTIONS{}),
              -1);
    const RECT reversed{2, 0, 1, 1};
    EXPECT_EQ(BaseImage_ConvertPixelRect(a.bytes.data(), a.pitch, &a.format, src.bytes.data(), src.pitch, &src.format,
                                         nullptr, 0, nullptr, 0, 0, &reversed, CONVERT_OPTIONS{}),
              -1);
}

TEST(ConvertPixelRect, CompressedAndEmptyFormatsAreRefusedWithNothingWritten)
{
    // A DXT1 block of 8 bytes holds a 4 x 4 picture: as 32-bit pixels its rows would be read far
    // past the block. A format record of zeros has no bytes a pixel.
    PIXEL_FORMAT dxt1 = *BaseImage_GetStandardFormat(6);
    // If this format were not compressed, the refusals below would prove nothing.
    ASSERT_EQ(dxt1.CompressedKind, 1);
    PIXEL_FORMAT none{};
    const PIXEL_FORMAT argb = ARGB8();
    std::vector<uint8_t> block(8, 0x11), out(4 * 4 * 4, 0xCD);
    const RECT rect{0, 0, 4, 4};
    const struct {
        const char* name;
        const PIXEL_FORMAT* dst;
        const PIXEL_FORMAT* src;
    } cases[] = {{"compressed source", &argb, &dxt1},
                 {"compressed destination", &dxt1, &argb},
                 {"empty source", &argb, &none},
                 {"empty destination", &none, &argb}};
    for (const auto& c : cases) {
        std::vector<uint8_t> src(4 * 4 * 4, 0x22);
        // The compressed source really is only the 8-byte block; read as four rows of 16 bytes it
        // would be overrun.
        const void* from = c.src == &dxt1 ? static_cast<const void*>(block.data()) : src.data();
        EXPECT_EQ(BaseImage_ConvertPixelRect(out.data(), 16, c.dst, from, 16, c.src, nullptr, 0, nullptr, 0, 0, &rect,
                                             CONVERT_OPTIONS{}),
                  -1)
            << c.name;
        // The output is not refilled between cases, so a write by one refused call would still
        // show in the later ones.
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xCD)) << c.name;
    }
}

TEST(ConvertPixelRect, SkipKeyedTakesAPaletteKeyAsAByte)
{
    // Indices 4, 5, 6: only the byte of the key names an index, whatever lies above it.
    Pixels src(Palette(11), 3, 1);
    for (int x = 0; x < 3; ++x) src.Set(x, 0, uint32_t(4 + x));
    const PIXEL_FORMAT destinations[] = {XRGB8(), ARGB8(), RGB565(), ARGB4444(), RGB8(), Palette(11)};
    // An index is compared before its colour is looked up, so the same pixel has to be skipped for
    // each destination, including another palette.
    for (const PIXEL_FORMAT& format : destinations) {
        SCOPED_TRACE(format.ColorBits);
        // The unkeyed conversion supplies the expected value of the pixels that are not skipped.
        Pixels plain(format, 3, 1, 0x11);
        ASSERT_EQ(Convert(plain, src), 0);
        for (uint32_t key : {0x105u, 0x05u, 0xFFFFFF05u, 0x106u}) {
            SCOPED_TRACE(key);
            Pixels dst(format, 3, 1, 0x11);
            CONVERT_OPTIONS o{};
            o.SkipKeyed = 1;
            o.KeyColor = key;
            ASSERT_EQ(Convert(dst, src, o), 0);
            // 0x105 and 0xFFFFFF05 both end in 05 and name index 5, at x = 1; 0x106 names index 6,
            // at x = 2.
            const int skipped = (key & 0xFF) == 5 ? 1 : (key & 0xFF) == 6 ? 2 : -1;
            for (int x = 0; x < 3; ++x) {
                Pixels untouched(format, 1, 1, 0x11);
                EXPECT_EQ(dst.Get(x, 0), x == skipped ? untouched.Get(0, 0) : plain.Get(x, 0)) << x;
            }
        }
    }
}

TEST(ConvertPixelRect, AlphaSourcesAndAlphaOnly)
{
    Pixels src(XRGB8(), 3, 1);
    src.Set(0, 0, 0x00102030u);
    src.Set(1, 0, 0x00405060u);
    src.Set(2, 0, 0x00FF0000u);
    PIXEL_FORMAT grey{};
    // The separate alpha picture has one byte a pixel, and that byte is used as the alpha value.
    BaseImage_SetFormatGreyPalette(&grey);
    Pixels alpha(grey, 3, 1);
    *alpha.At(0, 0) = 7, *alpha.At(1, 0) = 200, *alpha.At(2, 0) = 0;
    Pixels dst(ARGB4444(), 3, 1);
    Convert(dst, src, {}, &alpha);
    EXPECT_EQ(dst.Get(0, 0), 0x0123u);  // alpha 7 >> 4 = 0
    // Alpha 200 is 0xC8 and keeps its top four bits, 0xC; the colour bytes 0x40, 0x50 and 0x60 are
    // cut in the same way.
    EXPECT_EQ(dst.Get(1, 0), 0xC456u);

    CONVERT_OPTIONS o{};
    o.AlphaOnly = 1;
    Convert(dst, src, o, &alpha);
    // This pixel held 0xC456 from the conversion before, so AlphaOnly clears the colour bits and
    // does not keep them.
    EXPECT_EQ(dst.Get(1, 0), 0xC000u);
    // AlphaOnly must be cleared first, or the colours checked below would be missing.
    o = {};
    o.AlphaFromRed = 1;
    Pixels argb(ARGB8(), 3, 1);
    Convert(argb, src, o);
    // Alpha repeats the red byte: 0xFF here and 0x10 for the first pixel.
    EXPECT_EQ(argb.Get(2, 0), 0xFFFF0000u);
    EXPECT_EQ(argb.Get(0, 0), 0x10102030u);
}

TEST(ConvertPixelRect, PaletteDestinationsAndRemapping)
{
    PIXEL_FORMAT two{};
    BaseImage_SetFormatPalette8(&two);
    // Entry 0 is what 0xFFFF becomes by shifting alone and entry 1 is true white, so the index
    // found shows which widening came before the search.
    two.Palette[0] = PALETTE_ENTRY{248, 252, 248, 0};
    two.Palette[1] = PALETTE_ENTRY{255, 255, 255, 0};
    Pixels src(RGB565(), 1, 1);
    src.Set(0, 0, 0xFFFF);  // widened to 255 before the search
    Pixels dst(two, 1, 1);
    Convert(dst, src);
    EXPECT_EQ(dst.Get(0, 0), 1u);

    // Remapping between two palettes: index 0 of the source is white, found at 1.
    PIXEL_FORMAT from{};
    BaseImage_SetFormatPalette8(&from);
    from.Palette[0] = PALETTE_ENTRY{255, 255, 255, 0};
    Pixels p(from, 2, 1);
    *p.At(0, 0) = 0;
    *p.At(1, 0) = 5;  // black: the first black entry of `two` is 2
    Pixels q(two, 2, 1);
    CONVERT_OPTIONS remap{};
    // Each source index is replaced by the index of the matching colour in the destination's
    // palette.
    remap.RemapPalette = 1;
    Convert(q, p, remap);
    EXPECT_EQ(q.Get(0, 0), 1u);
    EXPECT_EQ(q.Get(1, 0), 2u);
    Convert(q, p);  // no remapping: the indices as they are
    EXPECT_EQ(q.Get(1, 0), 5u);

    // Palette to palette mirrored: the same-layout reverse copy.
    CONVERT_OPTIONS mirror{};
    mirror.Mirror = 1;
    // Mirroring into a palette works here because the source is a palette too; a colour source is
    // refused.
    Convert(q, p, mirror);
    EXPECT_EQ(q.Get(0, 0), 5u);
}

TEST(ConvertPixelRect, PaletteDestinationsMatchPixelsOf16To32BitsBroughtTo8BitChannels)
{
    PIXEL_FORMAT greys{};
    BaseImage_SetFormatPalette8(&greys);
    for (auto& e : greys.Palette) e = PALETTE_ENTRY{0, 0, 0, 0};
    greys.Palette[1] = PALETTE_ENTRY{255, 255, 255, 0};
    greys.Palette[2] = PALETTE_ENTRY{128, 128, 128, 0};
    const struct {
        const char* name;
        PIXEL_FORMAT format;
        uint32_t pixel;
        int index;  // -1: nothing written
    } cases[] = {
        // A 10-bit mid grey (512) finds the grey entry, not white.
        {"10-bit", Masks(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u), 512u << 20 | 512u << 10 | 512u, 2},
        {"16-bit", RGB565(), 0x8410, 2},
        {"24-bit", RGB8(), 0xFFFFFF, 1},
        {"32-bit", XRGB8(), 0x00808080, 2},
        // Other sources leave the destination as it was.
        {"8-bit colour", Masks(8, 0xE0, 0x1C, 0x03, 0), 0xFF, -1},
        {"8-bit alpha", Masks(8, 0, 0, 0, 0xFF), 0x80, -1},
        {"channels", Channels(2, 8, 0), 0xFFFF, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels src(c.format, 3, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) src.Set(x, y, c.pixel);
        Pixels dst(greys, 3, 2, 0x11);
        // The call returns 0 even for sources that write nothing, so only the 0x11 fill tells the
        // two outcomes apart.
        ASSERT_EQ(Convert(dst, src), 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.Get(x, y), c.index < 0 ? 0x11u : uint32_t(c.index)) << x << "," << y;
    }
}

TEST(ConvertPixelRect, KeyToAlphaComparesTheColourBitsWhateverTheUnusedBitsHold)
{
    // Formats whose colour layout is the same on both sides; the source's unused bits lie under
    // the destination's alpha. A pixel of the key colour is keyed with those bits 0 or 1.
    const struct {
        const char* name;
        PIXEL_FORMAT src, dst;
        uint32_t key, unused, other;
    } cases[] = {
        {"x555", X1R5G5B5(), ARGB1555(), 0x7C1F, 0x8000, 0x03E0},
        {"x444", Masks(16, 0x0F00, 0x00F0, 0x000F, 0), ARGB4444(), 0x0F0F, 0xF000, 0x00F0},
        {"xrgb", XRGB8(), ARGB8(), 0xFF00FF, 0xFF000000u, 0x00FF00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels src(c.src, 4, 1);
        src.Set(0, 0, c.key);
        src.Set(1, 0, c.key | c.unused);
        src.Set(2, 0, c.other);
        src.Set(3, 0, c.other | c.unused);
        // KeyToAlpha keeps working with Mirror, unlike SkipKeyed, so both directions are checked.
        for (int mirror : {0, 1}) {
            SCOPED_TRACE(mirror);
            Pixels dst(c.dst, 4, 1, 0x11);
            CONVERT_OPTIONS o{};
            o.KeyToAlpha = 1;
            o.KeyColor = 0xFF00FF;
            o.Mirror = mirror;
            ASSERT_EQ(Convert(dst, src, o), 0);
            // Keyed pixels come out with alpha 0 even when the source's unused bits were 1, and
            // the others get full alpha even when those bits were 0.
            const uint32_t want[4] = {c.key, c.key, c.other | c.dst.AlphaMask, c.other | c.dst.AlphaMask};
            for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Get(mirror ? 3 - x : x, 0), want[x]) << x;
        }
    }
}

TEST(ConvertPixelRect, ChannelAndFloatFormats)
{
    // One 16-bit channel into ARGB8: red narrowed by a shift, green and blue 0, alpha full.
    Pixels one(Channels(1, 16, 0), 2, 1);
    // 0xABCD >> 8 is 0xAB.
    one.Set(0, 0, 0xABCD);
    one.Set(1, 0, 0x0100);
    Pixels argb(ARGB8(), 2, 1);
    Convert(argb, one);
    EXPECT_EQ(argb.Get(0, 0), 0xFFAB0000u);
    EXPECT_EQ(argb.Get(1, 0), 0xFF010000u);

    // Floats into ARGB8: above 1 is 255, negative is 0, truncation in between.
    Pixels floats(Channels(4, 32, 1), 1, 1);
    const float values[4] = {1.5f, 0.5f, -1.0f, 1.0f};
    // A pixel of four floats takes 16 bytes, too many for a 32-bit value, so it is copied straight
    // into the buffer.
    std::memcpy(floats.At(0, 0), values, 16);
    Pixels out(ARGB8(), 1, 1);
    Convert(out, floats);
    // Red 1.5 is limited to 0xFF, green is 0.5 x 255 = 127.5 and truncates to 0x7F, blue is raised
    // to 0, and alpha 1.0 is 0xFF.
    EXPECT_EQ(out.Get(0, 0), 0xFFFF7F00u);

    // ARGB8 into half floats: v / 255; XRGB8 without alpha gives alpha 1.0.
    Pixels src(XRGB8(), 1, 1);
    src.Set(0, 0, 0x00FF0000u);
    Pixels halves(Channels(4, 16, 1), 1, 1);
    Convert(halves, src);
    uint16_t h[4];
    std::memcpy(h, halves.At(0, 0), 8);
    EXPECT_EQ(h[0], 0x3C00);
    EXPECT_EQ(h[1], 0);
    EXPECT_EQ(h[3], 0x3C00);

    // Identical float layouts copy, mirrored when asked; two-channel 8-bit into four-channel
    // 16-bit widens.
    Pixels copy(Channels(4, 16, 1), 1, 1);
    Convert(copy, halves);
    EXPECT_EQ(copy.bytes, halves.bytes);
    Pixels row(Channels(2, 32, 1), 3, 1), mirrored(Channels(2, 32, 1), 3, 1);
    for (int x = 0; x < 3; ++x) {
        // The two channels differ, so the check below also shows that pixels are reversed as a
        // whole, with their channels still in order.
        const float pair[2] = {float(x), float(x) + 0.5f};
        std::memcpy(row.At(x, 0), pair, 8);
    }
    CONVERT_OPTIONS mirror{};
    mirror.Mirror = 1;
    ASSERT_EQ(Convert(mirrored, row, mirror), 0);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(std::memcmp(mirrored.At(x, 0), row.At(2 - x, 0), 8), 0) << x;
    Pixels two(Channels(2, 8, 0), 1, 1);
    // The low byte is the first channel, so red is 0xFF and green 0x80.
    two.Set(0, 0, 0x80FF);
    Pixels wide(Channels(4, 16, 0), 1, 1);
    Convert(wide, two);
    uint16_t w[4];
    std::memcpy(w, wide.At(0, 0), 8);
    EXPECT_EQ(w[0], 0xFFFF);
    // Widening from 8 to 16 bits multiplies by 65535 / 255 = 257, which turns 0x80 into 0x8080.
    // The missing blue becomes 0 and the missing alpha full.
    EXPECT_EQ(w[1], 0x8080);
    EXPECT_EQ(w[2], 0);
    EXPECT_EQ(w[3], 0xFFFF);
}

} // namespace
