/*
 * Pins down the table of standard pixel formats and the basic operations on RASTER_IMAGE: which
 * row a request selects, how shifts, widths and unused bits follow from masks, and how images are
 * created, viewed, turned, filled and measured. Graph builds the requests for the format chooser,
 * and the indices it returns are the ones the table lookups use. The image tests compare bytes in
 * real pixel memory, so their offsets rely on rows padded to four bytes.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ImageTestSupport.h"

using namespace ViRez;
using namespace ViRez::ImageTest;

namespace {

GRAPH_FORMAT Graph(int compressed, int alpha, int drawValid, int alphaTest, int isFloat, int colorBits, int channels,
                   int channelBits)
{
    GRAPH_FORMAT g{};
    g.CompressedKind = uint8_t(compressed);
    g.AlphaChannel = uint8_t(alpha);
    g.DrawValid = uint8_t(drawValid);
    g.AlphaTest = uint8_t(alphaTest);
    g.FloatChannels = uint8_t(isFloat);
    g.ColorBits = uint8_t(colorBits);
    g.ChannelCount = uint8_t(channels);
    g.ChannelBits = uint8_t(channelBits);
    return g;
}

TEST(PixelFormat, StandardIndexChooser)
{
    // Compression wins over the other flags: kind 5 gives 5 + 5 = 10 even with alpha and drawing
    // set. Draw targets take 11 to 13. Where channel bits are 0 they come from the colour bits:
    // float with 64 bits and 2 channels means 32 each, index 24, while a channel count of 0 is
    // taken as four, so 16 each, index 15.
    struct Case {
        GRAPH_FORMAT format;
        int index;
    } cases[] = {
        {Graph(1, 0, 0, 0, 0, 16, 0, 0), 6},   {Graph(5, 1, 1, 0, 0, 32, 0, 0), 10},
        {Graph(0, 1, 1, 0, 0, 16, 0, 0), 13},  {Graph(0, 0, 1, 1, 0, 16, 0, 0), 13},
        {Graph(0, 0, 1, 0, 0, 16, 0, 0), 11},  {Graph(0, 0, 1, 0, 0, 32, 0, 0), 12},
        {Graph(0, 1, 0, 0, 0, 16, 0, 0), 2},   {Graph(0, 1, 0, 0, 0, 32, 0, 0), 3},
        {Graph(0, 0, 0, 1, 0, 16, 0, 0), 4},   {Graph(0, 0, 0, 1, 0, 32, 0, 0), 5},
        {Graph(0, 0, 0, 0, 0, 16, 0, 0), 0},   {Graph(0, 0, 0, 0, 0, 32, 0, 0), 1},
        {Graph(0, 0, 0, 0, 0, 32, 0, 16), 14}, {Graph(0, 0, 0, 0, 1, 0, 0, 16), 15},
        {Graph(0, 0, 0, 0, 1, 0, 0, 32), 16},  {Graph(0, 0, 0, 0, 1, 64, 0, 0), 15},
        {Graph(0, 0, 0, 0, 0, 0, 1, 8), 17},   {Graph(0, 0, 0, 0, 0, 0, 1, 16), 18},
        {Graph(0, 0, 0, 0, 1, 0, 1, 16), 19},  {Graph(0, 0, 0, 0, 1, 0, 1, 32), 20},
        {Graph(0, 0, 0, 0, 0, 8, 1, 0), 17},   {Graph(0, 0, 0, 0, 1, 32, 1, 0), 20},
        {Graph(0, 0, 0, 0, 0, 0, 2, 8), 21},   {Graph(0, 0, 0, 0, 0, 0, 2, 16), 22},
        {Graph(0, 0, 0, 0, 1, 0, 2, 16), 23},  {Graph(0, 0, 0, 0, 1, 64, 2, 0), 24},
    };
    for (const Case& c : cases) EXPECT_EQ(Graphics_GetStandardFormatIndex(&c.format), c.index) << c.index;

    EXPECT_EQ(BaseImage_GetStandardFormat(25), nullptr);
    EXPECT_EQ(BaseImage_GetStandardFormat(-1), nullptr);
    EXPECT_EQ(BaseImage_GetStandardFormat(15)->BytesPerPixel, 8);
    EXPECT_EQ(BaseImage_GetStandardFormat(16)->BytesPerPixel, 16);
    for (int k = 1; k <= 5; ++k) {
        const PIXEL_FORMAT* f = BaseImage_GetStandardFormat(5 + k);
        EXPECT_EQ(f->CompressedKind, k);
        EXPECT_EQ(f->ColorBits, k == 1 ? 4 : 8);
        // Stays 4 for the compressed rows, so it cannot serve to work out the size of their data.
        EXPECT_EQ(f->BytesPerPixel, 4);
    }
    EXPECT_EQ(Graphics_GetTextureColorFormat(1, 0, 1, 0), BaseImage_GetStandardFormat(3));
    EXPECT_EQ(Graphics_GetTextureColorFormat(0, 0, 0, 1), BaseImage_GetStandardFormat(11));
}

TEST(PixelFormat, ChannelRowsOfTheStandardTable)
{
    const struct {
        int index, count, bits, isFloat, bytes;
    } rows[] = {{14, 4, 16, 0, 8}, {17, 1, 8, 0, 1}, {18, 1, 16, 0, 2}, {19, 1, 16, 1, 2}, {20, 1, 32, 1, 4},
                {21, 2, 8, 0, 2},  {22, 2, 16, 0, 4}, {23, 2, 16, 1, 4}, {24, 2, 32, 1, 8}};
    for (const auto& r : rows) {
        const PIXEL_FORMAT* f = BaseImage_GetStandardFormat(r.index);
        EXPECT_EQ(f->ChannelCount, r.count) << r.index;
        EXPECT_EQ(f->ChannelBits, r.bits) << r.index;
        EXPECT_EQ(f->IsFloat, r.isFloat) << r.index;
        EXPECT_EQ(f->BytesPerPixel, r.bytes) << r.index;
        // Channel formats are described by count and bits, so colour bits and masks stay 0, even
        // in row 14, which the chooser picks for a request with 32 colour bits.
        EXPECT_EQ(f->ColorBits, 0) << r.index;
        EXPECT_EQ(f->RedMask, 0u) << r.index;
    }
}

TEST(PixelFormat, TableBuiltOnceFromManyThreads)
{
    std::vector<const PIXEL_FORMAT*> seen(8);
    std::vector<std::thread> threads;
    // i is captured by value because the loop moves on while the thread runs. Each thread writes
    // its own slot of a vector sized beforehand, so no lock is needed.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = BaseImage_GetStandardFormat(3); });
    for (auto& t : threads) t.join();
    for (auto* f : seen) {
        EXPECT_EQ(f, seen[0]);
        EXPECT_EQ(f->AlphaMask, 0xFF000000u);
    }
}

TEST(PixelFormat, BuilderDerivesShiftsWidthsAndUnusedBits)
{
    const PIXEL_FORMAT f = RGB565();
    EXPECT_EQ(f.RedShift, 11);
    EXPECT_EQ(f.GreenShift, 5);
    EXPECT_EQ(f.BlueShift, 0);
    EXPECT_EQ(f.RedWidth, 5);
    EXPECT_EQ(f.GreenWidth, 6);
    EXPECT_EQ(f.BlueWidth, 5);
    EXPECT_EQ(f.AlphaWidth, 0);
    EXPECT_EQ(f.BytesPerPixel, 2);
    EXPECT_EQ(f.UnusedMask, 0u);

    const PIXEL_FORMAT* x = BaseImage_GetStandardFormat(1);
    EXPECT_EQ(x->UnusedMask, 0xFF000000u);
    EXPECT_EQ(x->UnusedShift, 24);
    EXPECT_EQ(x->UnusedWidth, 8);
    EXPECT_EQ(X1R5G5B5().UnusedMask, 0x8000u);

    PIXEL_FORMAT p{};
    p.Palette[3].Red = 9;
    BaseImage_SetFormatXRGB8(&p);
    EXPECT_EQ(p.Palette[3].Red, 9);  // setters keep the palette
    BaseImage_SetFormatGreyPalette(&p);
    EXPECT_EQ(p.Palette[200].Green, 200);
    EXPECT_EQ(p.Palette[200].Reserved, 0);
    EXPECT_EQ(BaseImage_IsPaletteFormat(&p), 1);
    // Eight bits alone do not make a palette format; the masks mark this one as direct colour.
    const PIXEL_FORMAT r3g3b2 = Masks(8, 0xE0, 0x1C, 0x03, 0);
    EXPECT_EQ(BaseImage_IsPaletteFormat(&r3g3b2), 0);

    PIXEL_FORMAT d = Masks(32, 0x3FF00000, 0xFFC00, 0x3FF, 0);
    BaseImage_DeriveUnusedBits(&d);
    EXPECT_EQ(d.UnusedMask, 0xC0000000u);
    d = ARGB8();
    BaseImage_DeriveUnusedBits(&d);
    EXPECT_EQ(d.UnusedMask, 0u);
}

TEST(RasterImage, CreateReleaseAndRefusedSizes)
{
    RASTER_IMAGE image;
    ASSERT_EQ(BaseImage_CreateWithFormat(5, 3, BaseImage_GetStandardFormat(0), &image), 0);
    EXPECT_EQ(image.Pitch, 12);
    EXPECT_EQ(image.MipCount, 0);
    EXPECT_NE(image.Pixels, nullptr);
    BaseImage_Release(&image);
    EXPECT_EQ(image.Pixels, nullptr);
    EXPECT_EQ(image.Width, 0);

    ASSERT_EQ(BaseImage_CreateARGB8(3, 2, &image), 0);
    EXPECT_EQ(image.Pitch, 12);
    BaseImage_Release(&image);
    EXPECT_EQ(BaseImage_CreateXRGB8(0x7FFFFFFF, 0x7FFFFFFF, &image), -1);
    EXPECT_EQ(image.Pixels, nullptr);
    EXPECT_EQ(BaseImage_CreateARGB8(-1, 4, &image), -1);
    BaseImage_Release(&image);
}

TEST(RasterImage, SubImageViewAcceptsOneLevelAndRefusesTheRest)
{
    RASTER_IMAGE image;
    ASSERT_EQ(BaseImage_CreateARGB8(8, 6, &image), 0);
    RASTER_IMAGE view;
    // The four numbers are edges, right and bottom exclusive: width 5 - 2 = 3, height 6 - 1 = 5.
    // The view points into the image's own memory, 40 bytes in, so it gets no release.
    ASSERT_EQ(BaseImage_SubImageView(&image, 2, 1, 5, 6, &view), 0);  // mipCount 0: one level
    EXPECT_EQ(view.Width, 3);
    EXPECT_EQ(view.Height, 5);
    EXPECT_EQ(view.Pixels, static_cast<uint8_t*>(image.Pixels) + 1 * 32 + 2 * 4);
    image.MipCount = 1;
    EXPECT_EQ(BaseImage_SubImageView(&image, 0, 0, 8, 6, &view), 0);
    // In turn: left and top below zero, no width, no height, right past 8, bottom past 6.
    const int refused[][4] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {2, 0, 2, 2}, {0, 3, 2, 3}, {0, 0, 9, 2}, {0, 0, 2, 7}};
    for (const auto& r : refused) EXPECT_EQ(BaseImage_SubImageView(&image, r[0], r[1], r[2], r[3], &view), -1);
    image.MipCount = 3;
    EXPECT_EQ(BaseImage_SubImageView(&image, 0, 0, 2, 2, &view), -1);
    image.MipCount = 0;
    image.Format.CompressedKind = 1;
    EXPECT_EQ(BaseImage_SubImageView(&image, 0, 0, 4, 4, &view), -1);
    image.Format.CompressedKind = 0;
    BaseImage_Release(&image);
}

TEST(RasterImage, Rotate180ReversesEveryRowIncludingTheMiddleOne)
{
    // With three rows the middle one has no partner to swap with and must be reversed within
    // itself, at each pixel size.
    for (int bytes : {1, 2, 3, 4}) {
        PIXEL_FORMAT f = bytes == 1 ? Masks(8, 0xE0, 0x1C, 0x03, 0) : bytes == 2 ? RGB565() : bytes == 3 ? RGB8() : ARGB8();
        RASTER_IMAGE image;
        ASSERT_EQ(BaseImage_CreateWithFormat(3, 3, &f, &image), 0);
        auto* p = static_cast<uint8_t*>(image.Pixels);
        // x reaches at most 3 * 4 - 1 = 11, under 16, so every pixel byte gets a different value
        // and a misplaced one shows.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3 * bytes; ++x) p[y * image.Pitch + x] = uint8_t(y * 16 + x);
        std::vector<uint8_t> before(p, p + image.Pitch * 3);
        ASSERT_EQ(BaseImage_Rotate180(&image), 0);
        // Pixel (x, y) comes from (2 - x, 2 - y) while k keeps its place: pixels move, but their
        // bytes are not reversed.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                for (int k = 0; k < bytes; ++k)
                    EXPECT_EQ(p[y * image.Pitch + x * bytes + k], before[(2 - y) * image.Pitch + (2 - x) * bytes + k])
                        << bytes << " " << x << "," << y;
        // A half turn followed by a left-right flip equals a top-bottom flip, so the columns are
        // back in place.
        ASSERT_EQ(BaseImage_FlipHorizontal(&image), 0);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(p[x * bytes], before[2 * image.Pitch + x * bytes]);  // row 0 is the old row 2, unmirrored
        BaseImage_Release(&image);
    }
    RASTER_IMAGE compressed{};
    compressed.Format.CompressedKind = 1;
    EXPECT_EQ(BaseImage_Rotate180(&compressed), -1);
    RASTER_IMAGE empty{};
    EXPECT_EQ(BaseImage_FlipHorizontal(&empty), -1);
}

TEST(RasterImage, FillsClipAndLeaveThePaddingAlone)
{
    RASTER_IMAGE image;
    ASSERT_EQ(BaseImage_CreateWithFormat(5, 4, BaseImage_GetStandardFormat(0), &image), 0);  // pitch 12
    auto* p = static_cast<uint8_t*>(image.Pixels);
    // Marks the padding too: a row has 10 bytes of pixels, so bytes 10 and 11 must keep 0xAB
    // through the fills.
    std::memset(p, 0xAB, size_t(image.Pitch) * 4);
    ASSERT_EQ(BaseImage_FillColor(&image, 255, 255, 255, 0), 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(p[y * 12 + 2 * x], 0xFF);
        EXPECT_EQ(p[y * 12 + 10], 0xAB);
        EXPECT_EQ(p[y * 12 + 11], 0xAB);
    }
    // The last two sizes are width and height, unlike the edges SubImageView takes: starting at -2
    // with size 4 leaves x and y from 0 to 1.
    EXPECT_EQ(BaseImage_FillRectColor(&image, -2, -2, 4, 4, 0, 0, 0, 0), 0);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2 * 12 + 0], 0xFF);  // clipped at y = 2
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[4], 0xFF);
    EXPECT_EQ(BaseImage_ZeroFillRect(&image, 3, 3, 100, 100), 0);
    EXPECT_EQ(p[3 * 12 + 8], 0);
    EXPECT_EQ(p[3 * 12 + 10], 0xAB);
    EXPECT_EQ(BaseImage_FillRectColor(&image, 5, 0, 1, 1, 0, 0, 0, 0), -1);
    EXPECT_EQ(BaseImage_ZeroFillRect(&image, 0, 4, 1, 1), -1);
    EXPECT_EQ(BaseImage_ZeroFillRect(&image, 0, 0, 0, 1), -1);
    EXPECT_EQ(BaseImage_ZeroFillRect(&image, 0, 0, 1, -1), -1);
    // x + width does not fit in 32 bits here, so a wrapped sum must not pass as a valid edge.
    EXPECT_EQ(BaseImage_ZeroFillRect(&image, 0x7FFFFFF0, 0, 0x7FFFFFFF, 1), -1);
    // The right edge is exactly 0, so no column is covered, yet the call reports success.
    EXPECT_EQ(BaseImage_ZeroFillRect(&image, -0x7FFFFFFF, 0, 0x7FFFFFFF, 1), 0);
    BaseImage_Release(&image);
}

TEST(RasterImage, DataSizesPerLevelAndFace)
{
    // Sizes count 4 x 4 blocks, 8 bytes each for kind 1 and 16 for kinds 3 and 5: 6 x 6 of kind 1
    // is 2 * 2 blocks, 32 bytes. A level or face count of 0 is taken as one, and kind 6 gives -1.
    struct Case {
        int kind, width, height, mips, faces;
        int64_t face, total;
    } cases[] = {
        {5, 4, 4, 3, 0, 48, 48},      // 16 + 16 + 16: every level is at least one block
        {1, 4, 4, 3, 0, 24, 24},      {1, 6, 6, 0, 0, 32, 32},  {1, 2, 2, 0, 0, 8, 8},
        {3, 8, 4, 4, 6, 32 + 16 + 16 + 16, 6 * (32 + 16 + 16 + 16)},
        {6, 4, 4, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        RASTER_IMAGE image{};
        image.Format = *BaseImage_GetStandardFormat(3);
        image.Format.CompressedKind = uint8_t(c.kind);
        image.Width = c.width, image.Height = c.height, image.MipCount = c.mips, image.CubeFaces = c.faces;
        EXPECT_EQ(BaseImage_GetDataSize(&image), c.face) << c.kind << " " << c.width;
        EXPECT_EQ(BaseImage_GetTotalDataSize(&image), c.total) << c.kind << " " << c.width;
    }
    RASTER_IMAGE plain{};
    plain.Format = *BaseImage_GetStandardFormat(0);
    plain.Width = 5, plain.Height = 4, plain.Pitch = 12, plain.MipCount = 3;
    // Level 0 uses the pitch, 12 * 4 = 48; the lower levels are packed without padding, 8 and 2
    // bytes, for 58 in all.
    EXPECT_EQ(BaseImage_GetDataSize(&plain), 12 * 4 + 2 * 2 * 2 + 1 * 1 * 2);
}

TEST(BaseImageModule, StartsAndEndsOnce)
{
    // The result is ignored: the module may or may not be running, and the next line needs it
    // ended.
    BaseImage_Shutdown();
    EXPECT_EQ(BaseImage_Startup(), 0);
    EXPECT_EQ(BaseImage_Startup(), -1);
    EXPECT_EQ(BaseImage_Shutdown(), 0);
    EXPECT_EQ(BaseImage_Shutdown(), -1);
    EXPECT_EQ(BaseImage_MakeFloatColor(1, 2, 3, 4).Blue, 3.0f);
}

} // namespace
