/*
 * Checks conversion between Windows DIBs and RASTER_IMAGE in both directions, and the making of
 * DIB sections. Info lays a header and its colours or masks out as one BITMAPINFO, used for input
 * and output. The converters return 0 when the result shares the source's pixels and 1 when it has
 * new memory to free, while BaseImage_DIBToImage gives -1 on refusal, so the release calls follow
 * from the results. SectionPixels reads finished sections back for comparison.
 */
#include <gtest/gtest.h>

#include <climits>

#include "ImageTestSupport.h"
#include "memory/VqMemory.h"

using namespace ViRez;
using namespace ViRez::ImageTest;

namespace {

// A header with room for 256 colours or three masks.
struct Info {
    // The header must stay the first member with the colours right behind it, because Get casts
    // the whole struct to BITMAPINFO.
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
    Info(int width, int height, int bits, DWORD compression = BI_RGB)
        : header{sizeof(BITMAPINFOHEADER), width, height, 1, WORD(bits), compression, 0, 0, 0, 0, 0}, colors{}
    {
    }
    const BITMAPINFO* Get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
    void Masks(DWORD r, DWORD g, DWORD b)
    {
        const DWORD m[3] = {r, g, b};
        std::memcpy(colors, m, sizeof(m));
    }
};

uint32_t Rgb8At(const RASTER_IMAGE& image, int x, int y)
{
    // Pixels are stored blue first, so the packed result reads 0xRRGGBB.
    const uint8_t* p = static_cast<const uint8_t*>(image.Pixels) + y * image.Pitch + x * 3;
    return uint32_t(p[0] | p[1] << 8 | p[2] << 16);
}

TEST(DibToImage, TopDownLayoutsTakenAsTheyAre)
{
    Info info(3, -2, 16, BI_BITFIELDS);
    info.Masks(0xF800, 0x07E0, 0x001F);
    std::vector<uint8_t> bits(8 * 2, 0x11);
    RASTER_IMAGE image;
    EXPECT_EQ(BaseImage_DIBToImage(info.Get(), bits.data(), &image, 0), 0);
    EXPECT_EQ(image.Pixels, bits.data());
    EXPECT_EQ(image.Pitch, 8);
    EXPECT_EQ(image.Format.GreenWidth, 6);
    EXPECT_EQ(image.Format.UnusedMask, 0u);
    // The earlier result borrowed the buffer, so overwriting image leaks nothing. With the last
    // argument 1 the pixels are copied, padding included: rows are 6 bytes padded to 8, and byte
    // 15 is padding of the second.
    EXPECT_EQ(BaseImage_DIBToImage(info.Get(), bits.data(), &image, 1), 1);
    EXPECT_NE(image.Pixels, bits.data());
    EXPECT_EQ(static_cast<uint8_t*>(image.Pixels)[15], 0x11);
    BaseImage_Release(&image);

    Info x555(2, -1, 16);
    EXPECT_EQ(BaseImage_DIBToImage(x555.Get(), bits.data(), &image, 0), 0);
    EXPECT_EQ(image.Format.RedMask, 0x7C00u);
    EXPECT_EQ(image.Format.UnusedMask, 0x8000u);

    Info top32(2, -2, 32);
    EXPECT_EQ(BaseImage_DIBToImage(top32.Get(), bits.data(), &image, 1), -1);
    // The previous call left image pointing into bits, so null here shows that a refusal clears
    // the old pointer.
    EXPECT_EQ(image.Pixels, nullptr);
}

TEST(DibToImage, OtherDibsDrawnIntoRgb8)
{
    // Bottom-up 1-bit, two colours: row 0 of the file is the bottom row.
    Info mono(9, 2, 1);
    mono.colors[0] = RGBQUAD{0x10, 0x20, 0x30, 0};
    mono.colors[1] = RGBQUAD{0xF0, 0xE0, 0xD0, 0};
    const uint8_t monoBits[8] = {0x80, 0x00, 0, 0, 0xFF, 0x80, 0, 0};  // bottom: 1 then 0s; top: nine 1s
    RASTER_IMAGE image;
    // The result is 1 although no copy was asked for, because expanding to 24 bits needs memory of
    // its own. Its rows take 9 * 3 = 27 bytes, padded to 28.
    ASSERT_EQ(BaseImage_DIBToImage(mono.Get(), monoBits, &image, 0), 1);
    EXPECT_EQ(image.Format.BytesPerPixel, 3);
    EXPECT_EQ(image.Pitch, 28);
    EXPECT_EQ(Rgb8At(image, 0, 1), 0xD0E0F0u);
    EXPECT_EQ(Rgb8At(image, 1, 1), 0x302010u);
    EXPECT_EQ(Rgb8At(image, 8, 0), 0xD0E0F0u);
    BaseImage_Release(&image);

    // Bottom-up 16-bit 5-5-5.
    Info x555(2, 2, 16);
    // The first two words are the bottom row, red and blue; green and white form the top row. So
    // red is read back at y = 1 and green at y = 0.
    const uint16_t pixels[4] = {0x7C00, 0x001F, 0x03E0, 0x7FFF};
    ASSERT_EQ(BaseImage_DIBToImage(x555.Get(), pixels, &image, 0), 1);
    int r, g, b, a;
    ASSERT_EQ(BaseImage_ReadPixel(&image, 0, 1, &r, &g, &b, &a), 0);
    EXPECT_GT(r, 240);
    EXPECT_EQ(g, 0);
    ASSERT_EQ(BaseImage_ReadPixel(&image, 0, 0, &r, &g, &b, &a), 0);
    EXPECT_GT(g, 240);
    EXPECT_EQ(r, 0);
    BaseImage_Release(&image);
}

TEST(DibToImage, BadHeadersAreRefused)
{
    std::vector<uint8_t> bits(4096);
    std::vector<Info> bad;
    bad.emplace_back(0, 2, 24);
    bad.emplace_back(-2, 2, 24);
    bad.emplace_back(2, 0, 24);
    // INT_MIN has no positive counterpart in 32 bits, so the row count cannot be found by negating
    // it.
    bad.emplace_back(2, INT_MIN, 24);
    bad.emplace_back(2, 2, 7);
    bad.emplace_back(2, 2, 24, BI_BITFIELDS);
    bad.emplace_back(2, 2, 8, 1 /* run-length */);
    bad.emplace_back(0x7FFFFFFF, 0x7FFFFFFF, 32);
    Info used(2, 2, 4);
    used.header.biClrUsed = 17;
    bad.push_back(used);
    Info small(2, 2, 24);
    small.header.biSize = 12;
    bad.push_back(small);
    for (const Info& info : bad) {
        RASTER_IMAGE image;
        EXPECT_EQ(BaseImage_DIBToImage(info.Get(), bits.data(), &image, 1), -1) << info.header.biWidth;
        EXPECT_EQ(CreateDIBGraph(info.Get(), bits.data(), 0, nullptr), nullptr);
    }
    RASTER_IMAGE image;
    EXPECT_EQ(BaseImage_DIBToImage(nullptr, bits.data(), &image, 1), -1);
    Info fine(2, 2, 24);
    EXPECT_EQ(BaseImage_DIBToImage(fine.Get(), nullptr, &image, 1), -1);
}

TEST(DibToImage, SizeBoundByTheRowsTheCallReallyUses)
{
    // A top-down 24-bit DIB taken without a copy uses its own rows: 16384 x 32769 of them are
    // 1.6 GB, inside 32-bit GDI arithmetic (as 32-bit rows they would not be); 43691 such rows
    // are past it.
    std::vector<uint8_t> bits(16);
    // The buffer has just 16 bytes, so a borrowing call must not read the pixels the header
    // promises.
    Info fits(16384, -32769, 24);
    RASTER_IMAGE image;
    ASSERT_EQ(BaseImage_DIBToImage(fits.Get(), bits.data(), &image, 0), 0);
    EXPECT_EQ(image.Pixels, bits.data());
    EXPECT_EQ(image.Pitch, 16384 * 3);
    EXPECT_EQ(image.Height, 32769);
    // 43691 * 49152 = 2147500032, which passes the signed 32-bit limit of 2147483647; 43690 rows
    // would give 2147450880.
    Info past(16384, -43691, 24);
    EXPECT_EQ(BaseImage_DIBToImage(past.Get(), bits.data(), &image, 0), -1);
    EXPECT_EQ(image.Pixels, nullptr);
}

TEST(ImageToDib, ConversionsAndOwnership)
{
    Info info(1, 1, 8);
    void* bits = nullptr;
    RASTER_IMAGE xrgb;
    ASSERT_EQ(BaseImage_CreateXRGB8(3, 2, &xrgb), 0);
    // The pitch is 3 * 4 = 12 without padding, so the six pixels can be indexed in one run; pixel
    // (2, 1) is number 5.
    for (int i = 0; i < 6; ++i) static_cast<uint32_t*>(xrgb.Pixels)[i] = 0xFF000000u | uint32_t(i * 0x010101);
    ASSERT_EQ(BaseImage_ImageToDIB(&xrgb, reinterpret_cast<BITMAPINFO*>(&info), &bits, 0, 0), 1);
    EXPECT_EQ(info.header.biBitCount, 24);
    EXPECT_EQ(info.header.biHeight, -2);
    EXPECT_EQ(static_cast<uint8_t*>(bits)[12 + 3 * 2], 5);  // pitch 12, pixel (2, 1)
    VQ_FREE(bits);

    RASTER_IMAGE rgb;
    const PIXEL_FORMAT f = RGB8();
    ASSERT_EQ(BaseImage_CreateWithFormat(4, 2, &f, &rgb), 0);  // pitch 12 = the DIB's
    // A return of 0 means bits aliases the image's pixels and must not be freed; the next call
    // asks for a copy and has one to free.
    EXPECT_EQ(BaseImage_ImageToDIB(&rgb, reinterpret_cast<BITMAPINFO*>(&info), &bits, 0, 0), 0);
    EXPECT_EQ(bits, rgb.Pixels);
    EXPECT_EQ(BaseImage_ImageToDIB(&rgb, reinterpret_cast<BITMAPINFO*>(&info), &bits, 1, 0), 1);
    EXPECT_NE(bits, rgb.Pixels);
    VQ_FREE(bits);

    RASTER_IMAGE pal;
    const PIXEL_FORMAT p = Palette(9);
    ASSERT_EQ(BaseImage_CreateWithFormat(4, 2, &p, &pal), 0);
    EXPECT_EQ(BaseImage_ImageToDIB(&pal, reinterpret_cast<BITMAPINFO*>(&info), &bits, 0, 0), 0);
    EXPECT_EQ(info.header.biBitCount, 8);
    EXPECT_EQ(info.colors[200].rgbRed, p.Palette[200].Red);
    // The last argument 1 turns the palette picture into 24-bit, so new memory comes back even
    // without the copy flag.
    EXPECT_EQ(BaseImage_ImageToDIB(&pal, reinterpret_cast<BITMAPINFO*>(&info), &bits, 0, 1), 1);
    EXPECT_EQ(info.header.biBitCount, 24);
    VQ_FREE(bits);
    BaseImage_Release(&xrgb);
    BaseImage_Release(&rgb);
    BaseImage_Release(&pal);
}

// The section's pixels as 32-bit words (24-bit sections widened).
std::vector<uint32_t> SectionPixels(HBITMAP bitmap, DIBSECTION& ds)
{
    // For a DIB section GetObjectW reports the full DIBSECTION size, so this also checks the kind
    // of bitmap. Callers go on to read ds.
    EXPECT_EQ(GetObjectW(bitmap, sizeof(ds), &ds), int(sizeof(ds)));
    std::vector<uint32_t> out;
    const auto* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
    const int bpp = ds.dsBm.bmBitsPixel / 8;
    for (int y = 0; y < ds.dsBm.bmHeight; ++y)
        for (int x = 0; x < ds.dsBm.bmWidth; ++x) {
            // Cleared first because a 24-bit pixel fills three of the four bytes: 1, 2, 3 becomes
            // 0x030201.
            uint32_t v = 0;
            std::memcpy(&v, bits + y * ds.dsBm.bmWidthBytes + x * bpp, size_t(bpp));
            out.push_back(v);
        }
    return out;
}

TEST(CreateDibGraph, MirrorAndWantedFormats)
{
    Info info(3, -1, 24);
    const uint8_t bits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
    DIBSECTION ds;
    HBITMAP plain = CreateDIBGraph(info.Get(), bits, 0, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(SectionPixels(plain, ds), (std::vector<uint32_t>{0x030201, 0x060504, 0x090807}));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    DeleteObject(plain);
    HBITMAP mirrored = CreateDIBGraph(info.Get(), bits, 1, nullptr);
    ASSERT_NE(mirrored, nullptr);
    EXPECT_EQ(SectionPixels(mirrored, ds), (std::vector<uint32_t>{0x090807, 0x060504, 0x030201}));
    DeleteObject(mirrored);

    PIXEL_FORMAT wanted = RGB565();
    HBITMAP sixteen = CreateDIBGraph(info.Get(), bits, 0, &wanted);
    ASSERT_NE(sixteen, nullptr);
    SectionPixels(sixteen, ds);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 16);
    EXPECT_EQ(ds.dsBmih.biCompression, BI_BITFIELDS);
    DeleteObject(sixteen);

    BaseImage_Dib16As24 = 1;
    wanted = RGB565();
    HBITMAP as24 = CreateDIBGraph(info.Get(), bits, 0, &wanted);
    ASSERT_NE(as24, nullptr);
    SectionPixels(as24, ds);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    // wanted is both input and output: it is rewritten to the format really used.
    EXPECT_EQ(wanted.ColorBits, 24);
    DeleteObject(as24);
    // The switch outlives the call, so it goes back to 0 before other requests are made.
    BaseImage_Dib16As24 = 0;

    wanted = XRGB8();
    HBITMAP from24 = CreateDIBGraph(info.Get(), bits, 0, &wanted);
    ASSERT_NE(from24, nullptr);
    EXPECT_EQ(wanted.ColorBits, 24);  // a 32-bit wish meeting a 24-bit source
    DeleteObject(from24);

    Info pal(2, 1, 8);
    pal.colors[3] = RGBQUAD{0x33, 0x22, 0x11, 0};
    const uint8_t indices[4] = {3, 0, 0, 0};
    HBITMAP eight = CreateDIBGraph(pal.Get(), indices, 0, nullptr);
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(SectionPixels(eight, ds)[0], 3u);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 8);
    DeleteObject(eight);
}

} // namespace
