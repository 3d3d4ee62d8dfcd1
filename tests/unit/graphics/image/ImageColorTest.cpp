/*
 * Checks the colour arithmetic of the image layer against values worked out by hand or by a second
 * formula. Colours go into pixels and back through mask, palette and channel formats, first as
 * bare values, then through images that are created, written, read and released. The half float
 * tests do the same for number conversion, and the video tests recompute each pixel from the
 * frame's bytes and compare it with what a decoder wrote. The graphics settings and the SIMD
 * switch are global, so the tests that change them set them again at their end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ImageTestSupport.h"
#include "ViRez.h"
#include "graphics/VqGraphics.h"
#include "graphics/image/VqMemImg.h"

using namespace ViRez;
using namespace ViRez::ImageTest;

namespace {

TEST(ColourPacking, PackAndUnpack)
{
    const PIXEL_FORMAT f565 = RGB565();
    EXPECT_EQ(BaseImage_PackColor(&f565, 255, 255, 255, 0), 0xFFFFu);
    EXPECT_EQ(BaseImage_PackColor(&f565, 0x1FF, 0, 0, 0), 0xF800u);  // inputs taken as bytes
    // The pixel 0x0821 holds 1 in each of its three fields, which scales to 1 x 255 / 31 = 8 for
    // red and blue and 1 x 255 / 63 = 4 for green. The -7 shows that alpha is written here, as 0,
    // while the XRGB8 call below leaves it alone.
    int r, g, b, a = -7;
    BaseImage_UnpackColor(&f565, 0x0821, &r, &g, &b, &a);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(g, 4);
    EXPECT_EQ(b, 8);
    EXPECT_EQ(a, 0);
    // The output pointers may be null, so a caller can ask for just the channels it needs.
    BaseImage_UnpackColor(&f565, 0x0821, nullptr, nullptr, nullptr, nullptr);

    const PIXEL_FORMAT x = XRGB8();
    // The alpha argument 4 has no channel to go to; the unused top byte is filled with ones
    // instead.
    EXPECT_EQ(BaseImage_PackColor(&x, 1, 2, 3, 4), 0xFF010203u);
    a = -7;
    BaseImage_UnpackColor(&x, 0x12345678, &r, &g, &b, &a);
    EXPECT_EQ(a, -7);  // no alpha channel: not written
    const PIXEL_FORMAT f4444 = ARGB4444();
    // Narrow channels are packed by dropping low bits: green 0x80 becomes 8, where 128 x 15 / 255
    // would truncate to 7.
    EXPECT_EQ(BaseImage_PackColor(&f4444, 0xFF, 0x80, 0x10, 0x7F), 0x7F81u);
    const PIXEL_FORMAT argb = ARGB8();
    BaseImage_UnpackColor(&argb, 0x80FF0000, &r, &g, &b, &a);
    EXPECT_EQ(a, 0x80);

    // Wide channels: packed in proportion (255 fills the channel), unpacked as value x 255 /
    // (2^width - 1), so that 1022 of 1023 is 254, not the 255 its top eight bits would give.
    const PIXEL_FORMAT ten = Masks(32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u);
    // 128 x 1023 / 255 truncates to 513 and 1 x 1023 / 255 to 4; full red and full alpha together
    // make 0xFFF00000.
    EXPECT_EQ(BaseImage_PackColor(&ten, 255, 128, 1, 255), 0xFFF00000u | 513u << 10 | 4u);
    // The values sit beside steps of the truncated division: 1019 x 255 / 1023 is just over 254
    // while 1018 gives 253.7, and 5 gives 1.2 while 4 gives 0.997, so 0.
    const struct {
        uint32_t value;
        int byte;
    } tenBits[] = {{1023, 255}, {1022, 254}, {1019, 254}, {1018, 253}, {513, 127}, {512, 127}, {5, 1}, {4, 0}, {0, 0}};
    for (const auto& c : tenBits) {
        BaseImage_UnpackColor(&ten, c.value << 20 | c.value << 10 | c.value | 2u << 30, &r, &g, &b, &a);
        EXPECT_EQ(r, c.byte) << c.value;
        EXPECT_EQ(g, c.byte) << c.value;
        EXPECT_EQ(b, c.byte) << c.value;
        EXPECT_EQ(a, 170);  // 2 of 3
    }
    // Through a wide channel black and white come back as they were, every other byte at most
    // one step lower (both ways truncate).
    for (int v = 0; v < 256; ++v) {
        // The byte 1 becomes 4 of 1023 and comes back as 0; 128 becomes 513 and comes back as 127.
        BaseImage_UnpackColor(&ten, BaseImage_PackColor(&ten, v, v, v, v), &r, &g, &b, &a);
        ASSERT_LE(r, v);
        ASSERT_GE(r, v == 0 || v == 255 ? v : v - 1);
    }

    // A one-byte format with masks packs through its masks.
    const PIXEL_FORMAT r3g3b2 = Masks(8, 0xE0, 0x1C, 0x03, 0);
    // A palette format has one byte a pixel too, so the size alone must not send a colour to the
    // palette search. Red 7, green 0 and blue 3 make 0xE3.
    EXPECT_EQ(BaseImage_PackColor(&r3g3b2, 255, 0, 255, 0), 0xE3u);
    BaseImage_UnpackColor(&r3g3b2, 0xE3, &r, &g, &b, nullptr);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);

    // The arguments run red, green, blue, alpha, but alpha lands in the top byte. Red 0x112 is cut
    // to 0x12 so that it cannot spill into alpha.
    EXPECT_EQ(BaseImage_MakeARGB8Color(0x112, 0x34, 0x56, 0x78), 0x78123456u);
}

TEST(ColourPacking, NearestPaletteEntryFirstWins)
{
    PIXEL_FORMAT p{};
    BaseImage_SetFormatPalette8(&p);  // all entries black
    // With black everywhere the distances are equal, and the tie goes to index 0.
    EXPECT_EQ(BaseImage_PackColor(&p, 200, 10, 30, 0), 0u);
    // The initialiser runs blue, green, red, so entries 7 and 9 both hold red 200, green 10, blue
    // 30. They differ only in the fourth field, which has no part in the match, and 7 wins as the
    // lower index.
    p.Palette[7] = PALETTE_ENTRY{30, 10, 200, 99};
    p.Palette[9] = PALETTE_ENTRY{30, 10, 200, 0};
    EXPECT_EQ(BaseImage_PackColor(&p, 200, 10, 30, 0), 7u);
    // No entry has red 190, so the close one wins over black; the alpha argument changes nothing.
    EXPECT_EQ(BaseImage_PackColor(&p, 190, 10, 30, 255), 7u);
}

TEST(ScreenColour, SoftwareScreenFormats)
{
    // These settings are shared by the whole process, so the old values are kept here and put back
    // at the end. The checks in between are EXPECT, which carry on after a failure, so the
    // restoring lines are still reached.
    const int bits = g_GraphicsSettings.ColorBits, hardware = g_GraphicsSettings.HardwarePath;
    g_GraphicsSettings.HardwarePath = 0;
    g_GraphicsSettings.ColorBits = 16;
    // Pointers are compared: the screen format is the software image's own record, not an equal
    // copy.
    EXPECT_EQ(BaseImage_GetScreenColorFormat(), MemImg_GetPixelFormat(0, 0, 0));
    EXPECT_EQ(PackScreenColor(255, 255, 255), 0xFFFFu);
    int r, g, b;
    EXPECT_EQ(UnpackScreenColor(0x0821, &r, &g, &b), 0);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(g, 4);
    EXPECT_EQ(b, 8);
    g_GraphicsSettings.ColorBits = 32;
    const PIXEL_FORMAT* f = BaseImage_GetScreenColorFormat();
    EXPECT_EQ(f, MemImg_GetPixelFormat(1, 0, 0));
    // The byte above the colour follows the record's UnusedMask, so the expected value takes it
    // from there, and the next check masks it off.
    EXPECT_EQ(PackScreenColor(255, 255, 255), 0x00FFFFFFu | f->UnusedMask);
    EXPECT_EQ(PackScreenColor(1, 2, 3) & 0xFFFFFF, 0x010203u);
    g_GraphicsSettings.ColorBits = 0;  // not chosen yet: not 16 bits, so 32
    EXPECT_EQ(BaseImage_GetScreenColorFormat(), MemImg_GetPixelFormat(1, 0, 0));
    EXPECT_EQ(UnpackScreenColor(0x00FE8001, &r, &g, &b), 0);
    EXPECT_EQ(r, 0xFE);
    EXPECT_EQ(g, 0x80);
    EXPECT_EQ(b, 0x01);
    g_GraphicsSettings.ColorBits = bits;
    g_GraphicsSettings.HardwarePath = hardware;
}

// The first argument picks the type, the second asks for alpha and the third for a palette. When
// both are asked for, as in (1, 1, 1), the pixel has one byte. Types outside 0 to 3 give null, so
// the result needs a check before use.
TEST(SoftwareImageFormats, TheFourTypes)
{
    EXPECT_EQ(MemImg_GetPixelFormat(0, 0, 0)->ColorBits, 16);
    EXPECT_EQ(MemImg_GetPixelFormat(0, 1, 0)->BytesPerPixel, 4);
    // With alpha, the 16-bit type grows to four bytes a pixel and alpha sits in bits 16 to 23,
    // directly above the low 16 bits.
    EXPECT_EQ(MemImg_GetPixelFormat(0, 1, 0)->AlphaMask, 0xFF0000u);
    EXPECT_EQ(BaseImage_IsPaletteFormat(MemImg_GetPixelFormat(0, 0, 1)), 1);
    EXPECT_EQ(MemImg_GetPixelFormat(1, 1, 0)->AlphaMask, 0xFF000000u);
    EXPECT_EQ(MemImg_GetPixelFormat(1, 1, 1)->BytesPerPixel, 1);
    EXPECT_EQ(MemImg_GetPixelFormat(2, 0, 0)->BytesPerPixel, 1);
    EXPECT_EQ(MemImg_GetPixelFormat(3, 0, 0)->BytesPerPixel, 2);
    EXPECT_EQ(MemImg_GetPixelFormat(3, 0, 0)->RedMask, 0xFFFFu);
    EXPECT_EQ(MemImg_GetPixelFormat(4, 0, 0), nullptr);
    EXPECT_EQ(MemImg_GetPixelFormat(-1, 0, 0), nullptr);
    const PIXEL_FORMAT* xrgb = MemImg_GetPixelFormat(1, 0, 0);  // 32-bit, no alpha: X8R8G8B8
    ASSERT_NE(xrgb, nullptr);
    EXPECT_EQ(xrgb->BytesPerPixel, 4);
    EXPECT_EQ(xrgb->RedMask, 0xFF0000u);
    EXPECT_EQ(xrgb->GreenMask, 0xFF00u);
    EXPECT_EQ(xrgb->BlueMask, 0xFFu);
    EXPECT_EQ(xrgb->AlphaMask, 0u);
    EXPECT_NE(xrgb, MemImg_GetPixelFormat(1, 1, 0));
}

TEST(PixelAccess, ReadWriteEveryKindOfFormat)
{
    // Mask, palette, integer channel and float channel formats are mixed here because the expected
    // results below differ by kind.
    const PIXEL_FORMAT formats[] = {RGB565(), ARGB8(), RGB8(), ARGB4444(), Palette(5), Channels(1, 8, 0), Channels(4, 16, 0),
                                    Channels(2, 32, 0), Channels(4, 16, 1), Channels(1, 32, 1), Masks(8, 0xE0, 0x1C, 0x03, 0)};
    for (const PIXEL_FORMAT& f : formats) {
        RASTER_IMAGE image;
        ASSERT_EQ(BaseImage_CreateWithFormat(3, 2, &f, &image), 0);
        std::memset(image.Pixels, 0, size_t(image.Pitch) * 2);
        EXPECT_EQ(BaseImage_WritePixel(&image, 2, 1, 255, 0, 255, 255), 0);
        // No channel can read as -1, so an output that still holds it was not written.
        int r = -1, g = -1, b = -1, a = -1;
        EXPECT_EQ(BaseImage_ReadPixel(&image, 2, 1, &r, &g, &b, &a), 0);
        if (BaseImage_IsPaletteFormat(&f)) {
            // A palette gives back the colour of the nearest entry, not the colour written, so the
            // expected red is looked up through the index that packing chooses.
            const PALETTE_ENTRY& e = f.Palette[BaseImage_PackColor(&f, 255, 0, 255, 0)];
            EXPECT_EQ(r, e.Red);
        } else {
            SCOPED_TRACE(testing::Message() << int(f.ChannelCount) << " x " << int(f.ChannelBits));
            EXPECT_EQ(r, 255);
            if (f.ChannelCount == 0) {
                EXPECT_EQ(g, 0);
                EXPECT_EQ(b, 255);
            } else {
                // A channel format leaves the outputs of the channels it does not have alone.
                EXPECT_EQ(g, f.ChannelCount >= 2 ? 0 : -1);
                EXPECT_EQ(b, f.ChannelCount >= 3 ? 255 : -1);
                EXPECT_EQ(a, f.ChannelCount == 4 ? 255 : -1);
            }
        }
        // Valid coordinates end at width - 1 and height - 1: in this 3 x 2 image x = 3 and y = 2
        // are the first ones refused.
        EXPECT_EQ(BaseImage_WritePixel(&image, 3, 0, 1, 1, 1, 1), -1);
        EXPECT_EQ(BaseImage_WritePixel(&image, -1, 0, 1, 1, 1, 1), -1);
        EXPECT_EQ(BaseImage_WritePixel(&image, 0, 2, 1, 1, 1, 1), -1);
        EXPECT_EQ(BaseImage_ReadPixel(&image, 0, -1, &r, &g, &b, &a), -1);
        BaseImage_Release(&image);
    }
    // Integer channels read in proportion to their width: 0xFF00 of 0xFFFF is 254.
    const PIXEL_FORMAT wide = Channels(2, 16, 0);
    RASTER_IMAGE two;
    ASSERT_EQ(BaseImage_CreateWithFormat(1, 1, &wide, &two), 0);
    static_cast<uint16_t*>(two.Pixels)[0] = 0xFF00;
    // 0x8080 is 128 x 257 and 0xFFFF is 255 x 257, so this one scales to exactly 128.
    static_cast<uint16_t*>(two.Pixels)[1] = 0x8080;
    int r = -1, g = -1;
    EXPECT_EQ(BaseImage_ReadPixel(&two, 0, 0, &r, &g, nullptr, nullptr), 0);
    EXPECT_EQ(r, 254);
    EXPECT_EQ(g, 128);
    BaseImage_Release(&two);
    RASTER_IMAGE image;
    ASSERT_EQ(BaseImage_CreateARGB8(2, 1, &image), 0);
    static_cast<uint32_t*>(image.Pixels)[1] = 0x80402010u;
    EXPECT_EQ(BaseImage_ReadPixelXRGB(&image, 1, 0), 0x80402010u);
    BaseImage_Release(&image);
    RASTER_IMAGE small;
    const PIXEL_FORMAT f1555 = ARGB1555();
    ASSERT_EQ(BaseImage_CreateWithFormat(1, 1, &f1555, &small), 0);
    *static_cast<uint16_t*>(small.Pixels) = 0xFC1F;
    // 0xFC1F has alpha 1, red 31, green 0 and blue 31. This reader only shifts each field to the
    // top of its byte, 31 << 3 = 0xF8 and 1 << 7 = 0x80, whereas BaseImage_ReadPixel scales a full
    // field to 255.
    EXPECT_EQ(BaseImage_ReadPixelXRGB(&small, 0, 0), 0x80F800F8u);
    BaseImage_Release(&small);
}

TEST(HalfFloat, Conversions)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Both ways alike.
    const struct {
        float f;
        uint16_t h;
    } both[] = {{0.0f, 0x0000},
                {1.0f, 0x3C00},
                {-2.0f, 0xC000},
                {65504.0f, 0x7BFF},
                {inf, 0x7C00},
                {-inf, 0xFC00},
                {std::ldexp(1.0f, -14), 0x0400},
                {std::ldexp(1.0f, -15), 0x0200},
                {std::ldexp(-1.5f, -15), 0x8300},
                {std::ldexp(1023.0f, -24), 0x03FF},
                {0.333251953125f, 0x3555}};
    for (const auto& c : both) {
        EXPECT_EQ(BaseImage_FloatToHalf(c.f), c.h) << c.f;
        const float back = BaseImage_HalfToFloat(c.h);
        // 0.0f and -0.0f compare equal, so the sign needs its own check.
        EXPECT_EQ(std::signbit(back), std::signbit(c.f)) << c.h;
        EXPECT_EQ(back, c.f) << std::hex << c.h;
    }
    // Floats to halves: below 2^-15 (either sign, -0 too) 0, too large infinity, the mantissa
    // truncated.
    const struct {
        float f;
        uint16_t h;
    } toHalf[] = {{-0.0f, 0x0000},
                  {std::ldexp(1.99f, -16), 0x0000},
                  {std::ldexp(-1.0f, -16), 0x0000},
                  {std::ldexp(1.0f, -24), 0x0000},
                  {std::ldexp(1.0f, -26), 0x0000},
                  {std::numeric_limits<float>::denorm_min(), 0x0000},
                  {70000.0f, 0x7C00},
                  {65536.0f, 0x7C00},
                  {-1e30f, 0xFC00},
                  {std::numeric_limits<float>::max(), 0x7C00},
                  {1.0f + 1.0f / 4096, 0x3C00},
                  {std::ldexp(1.0f + 1.0f / 1024, -15), 0x0200}};
    for (const auto& c : toHalf) EXPECT_EQ(BaseImage_FloatToHalf(c.f), c.h) << c.f;
    // Halves as devices write them.
    EXPECT_EQ(BaseImage_HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(BaseImage_HalfToFloat(0x8000), 0.0f);
    EXPECT_TRUE(std::signbit(BaseImage_HalfToFloat(0x8000)));
    EXPECT_TRUE(std::isnan(BaseImage_HalfToFloat(0x7E00)));
    EXPECT_EQ(BaseImage_FloatToHalf(std::nanf("")) & 0x7C00, 0x7C00);
    // The mantissa must stay nonzero, because with a full exponent and mantissa 0 the half would
    // be infinity.
    EXPECT_NE(BaseImage_FloatToHalf(std::nanf("")) & 0x3FF, 0);
    // Every half of 2^-15 or more in magnitude comes back; smaller ones become 0.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF)) continue;  // NaNs
        // 0x0200 is 2^-15. Below it the sign is lost too, so 0x8001 is expected back as 0, not as
        // 0x8000.
        const uint16_t expected = (h & 0x7FFF) < 0x0200 ? 0 : uint16_t(h);
        ASSERT_EQ(BaseImage_FloatToHalf(BaseImage_HalfToFloat(uint16_t(h))), expected) << std::hex << h;
    }
}

// ---- Video frames ---------------------------------------------------------------------------------

uint32_t Reference(int y, int u, int v)
{
    // The sums carry 15 fraction bits. Negative ones become 0, those above 255 x 32768 become 255,
    // and the shift truncates the rest.
    auto clamp = [](int64_t s) { return s < 0 ? 0u : s > 255 * 32768 ? 255u : uint32_t(s >> 15); };
    const int64_t yy = int64_t(y) * 32768;
    // The factors are 1.772, 0.344, 0.714 and 1.402 times 32768. U and V are centred on 128, and Y
    // is used over its whole range from 0 to 255 with no offset.
    const uint32_t b = clamp(yy + int64_t(u - 128) * 58064);
    const uint32_t g = clamp(yy - int64_t(u - 128) * 11272 - int64_t(v - 128) * 23396);
    const uint32_t r = clamp(yy + int64_t(v - 128) * 45940);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

using Decoder = int (*)(const void*, int, int, RASTER_IMAGE*);

// Pairs a decoder with an independent reader of the same layout, so one loop can test the layouts
// alike. The size callback gives the bytes to allocate for a frame.
struct VideoCase {
    const char* name;
    Decoder decode;
    // The Y, U, V of pixel (x, y) of a frame.
    void (*sample)(const std::vector<uint8_t>& frame, int w, int h, int x, int y, int& Y, int& U, int& V);
    int64_t (*size)(int w, int h);
    int groupX, groupY;  // pixels written: multiples of these
};

const VideoCase kVideoCases[] = {
    {"NV11", BaseImage_DecodeNV11Frame,
     [](const std::vector<uint8_t>& f, int w, int h, int x, int y, int& Y, int& U, int& V) {
         Y = f[size_t(y) * w + x];
         // Chroma follows the whole Y plane, w / 2 bytes for each row, and four neighbouring
         // pixels share one U, V pair: x = 4 to 7 use bytes 2 and 3.
         const uint8_t* uv = f.data() + size_t(w) * h + size_t(y) * (w / 2);
         U = uv[2 * (x / 4)], V = uv[2 * (x / 4) + 1];
     },
     [](int w, int h) { return int64_t(w) * h + int64_t(w / 2) * h; }, 4, 1},
    {"NV12", BaseImage_DecodeNV12Frame,
     [](const std::vector<uint8_t>& f, int w, int h, int x, int y, int& Y, int& U, int& V) {
         Y = f[size_t(y) * w + x];
         // Two rows share one chroma row, hence y / 2, and two neighbouring pixels share a U, V
         // pair.
         const uint8_t* uv = f.data() + size_t(w) * h + size_t(y / 2) * w;
         U = uv[2 * (x / 2)], V = uv[2 * (x / 2) + 1];
     },
     [](int w, int h) { return int64_t(w) * h + int64_t(w) * (h / 2) + 1; }, 2, 2},
    {"YV12", BaseImage_DecodeYV12Frame,
     [](const std::vector<uint8_t>& f, int w, int h, int x, int y, int& Y, int& U, int& V) {
         Y = f[size_t(y) * w + x];
         // The size of one chroma plane. V comes first after the Y plane, and U starts this many
         // bytes later.
         const size_t c = size_t(w / 2) * (h / 2);
         V = f[size_t(w) * h + size_t(y / 2) * (w / 2) + x / 2];
         U = f[size_t(w) * h + c + size_t(y / 2) * (w / 2) + x / 2];
     },
     [](int w, int h) { return int64_t(w) * h + 2 * int64_t(w / 2) * (h / 2); }, 2, 2},
    {"UYVY", BaseImage_DecodeUYVYFrame,
     [](const std::vector<uint8_t>& f, int w, int, int x, int y, int& Y, int& U, int& V) {
         // Four bytes hold two pixels as U, Y, V, Y. Pixel x = 3 lies in the second group, and its
         // Y is byte 3 of that group. An odd width ends in half a group, so its last pixel is not
         // decoded.
         const uint8_t* q = f.data() + size_t(y) * w * 2 + 4 * (x / 2);
         U = q[0], Y = q[1 + 2 * (x & 1)], V = q[2];
     },
     [](int w, int h) { return int64_t(w) * 2 * h; }, 2, 1},
    {"YUY2", BaseImage_DecodeYUY2Frame,
     [](const std::vector<uint8_t>& f, int w, int, int x, int y, int& Y, int& U, int& V) {
         const uint8_t* q = f.data() + size_t(y) * w * 2 + 4 * (x / 2);
         // The Y bytes come first here: Y, U, Y, V.
         Y = q[2 * (x & 1)], U = q[1], V = q[3];
     },
     [](int w, int h) { return int64_t(w) * 2 * h; }, 2, 1},
    {"YVYU", BaseImage_DecodeYVYUFrame,
     [](const std::vector<uint8_t>& f, int w, int, int x, int y, int& Y, int& U, int& V) {
         const uint8_t* q = f.data() + size_t(y) * w * 2 + 4 * (x / 2);
         // Same places as in YUY2, with U and V exchanged.
         Y = q[2 * (x & 1)], V = q[1], U = q[3];
     },
     [](int w, int h) { return int64_t(w) * 2 * h; }, 2, 1},
};

TEST(VideoFrames, EveryLayoutAgainstTheFormulaWithAndWithoutSimd)
{
    // The sizes include odd ones and ones smaller than a group: at 1 x 1 no decoder writes a
    // pixel, yet the call must still return 0. Widths 33 and 67 leave a remainder after blocks of
    // 16.
    const int sizes[][2] = {{1, 1}, {2, 2}, {5, 3}, {7, 5}, {16, 2}, {33, 4}, {67, 3}, {64, 1}};
    for (const VideoCase& c : kVideoCases) {
        for (const auto& s : sizes) {
            const int w = s[0], h = s[1];
            std::vector<uint8_t> frame(size_t(c.size(w, h)) + 1);
            // The seed depends only on the size, so a failure repeats, and both SIMD settings
            // decode the same frame.
            std::mt19937 random(uint32_t(w * 31 + h));
            for (auto& byte : frame) byte = uint8_t(random());
            for (int simd : {1, 0}) {
                BaseImage_SetSimdEnabled(simd);
                RASTER_IMAGE image;
                // The image is one pixel wider and higher than the frame and is filled with 0xCD,
                // so a write past the last column or row is caught.
                ASSERT_EQ(BaseImage_CreateXRGB8(w + 1, h + 1, &image), 0);
                std::memset(image.Pixels, 0xCD, size_t(image.Pitch) * (h + 1));
                ASSERT_EQ(c.decode(frame.data(), w, h, &image), 0);
                // Rounds down to whole groups: a width of 67 gives 64 for groups of 4 and 66 for
                // groups of 2, and 3 rows taken in pairs give 2.
                const int doneX = w / c.groupX * c.groupX, doneY = c.groupY == 2 ? h / 2 * 2 : h;
                for (int y = 0; y <= h; ++y)
                    for (int x = 0; x <= w; ++x) {
                        uint32_t got;
                        std::memcpy(&got, static_cast<uint8_t*>(image.Pixels) + y * image.Pitch + x * 4, 4);
                        if (x < doneX && y < doneY && !(c.decode == BaseImage_DecodeYV12Frame && h < 2)) {
                            int Y, U, V;
                            c.sample(frame, w, h, x, y, Y, U, V);
                            ASSERT_EQ(got, Reference(Y, U, V)) << c.name << " " << w << "x" << h << " simd " << simd << " at " << x << "," << y;
                        } else {
                            ASSERT_EQ(got, 0xCDCDCDCDu) << c.name << " " << w << "x" << h << " at " << x << "," << y;
                        }
                    }
                BaseImage_Release(&image);
            }
        }
    }
    // The last round switched SIMD off, and later tests would otherwise run only the scalar code.
    BaseImage_SetSimdEnabled(1);
}

TEST(VideoFrames, KnownColoursAndRefusedImages)
{
    EXPECT_EQ(Reference(255, 128, 128), 0xFFFFFFFFu);
    EXPECT_EQ(Reference(0, 128, 255), 0xFFB20000u);  // red 178
    // One group of two pixels with Y 0, U 128 and V 255. Red is 127 x 45940 >> 15 = 178, green
    // falls below 0 and is clamped, and blue is 0.
    const uint8_t yuy2[4] = {0, 128, 0, 255};
    RASTER_IMAGE image;
    ASSERT_EQ(BaseImage_CreateXRGB8(2, 1, &image), 0);
    ASSERT_EQ(BaseImage_DecodeYUY2Frame(yuy2, 2, 1, &image), 0);
    EXPECT_EQ(static_cast<uint32_t*>(image.Pixels)[0], 0xFFB20000u);
    // The array holds a single group, so the decoder has to refuse the larger sizes before it
    // reads the source.
    EXPECT_EQ(BaseImage_DecodeYUY2Frame(yuy2, 4, 1, &image), -1);  // image too small
    EXPECT_EQ(BaseImage_DecodeYUY2Frame(yuy2, 2, 2, &image), -1);
    EXPECT_EQ(BaseImage_DecodeYUY2Frame(yuy2, -2, 1, &image), -1);
    BaseImage_Release(&image);
    RASTER_IMAGE small;
    // The decoders store four bytes a pixel, which would overrun the rows of a 16-bit image.
    ASSERT_EQ(BaseImage_CreateWithFormat(2, 1, BaseImage_GetStandardFormat(0), &small), 0);
    EXPECT_EQ(BaseImage_DecodeYUY2Frame(yuy2, 2, 1, &small), -1);  // 16-bit image
    BaseImage_Release(&small);
}

} // namespace
