// The window's pixel work that needs no window: regions cut from pixels and the fill of the
// layered window's picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PlatformWin32.h"
#include "system/VqWindowExtras.h"

using namespace ViRez;

namespace {

// The region of the set pixels, combined rectangle by rectangle the slow, obvious way.
HRGN RegionByHand(const std::vector<std::vector<int>>& rows)
{
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] != 0) {
                HRGN pixel = CreateRectRgn(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x) + 1,
                                           static_cast<int>(y) + 1);
                CombineRgn(region, region, pixel, RGN_OR);
                DeleteObject(pixel);
            }
    return region;
}

// Rows of set (non-zero) and clear pixels as bytes of the given width; a set pixel has one
// non-zero byte, at a position that walks through the pixel's bytes.
std::vector<uint8_t> Pixels(const std::vector<std::vector<int>>& rows, int bytesPerPixel, int pitch)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(pitch) * rows.size(), 0);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] != 0) bytes[y * pitch + x * bytesPerPixel + (x + y) % bytesPerPixel] = 0x80;
    return bytes;
}

const std::vector<std::vector<int>> kPattern = {
    {1, 1, 0, 0, 1, 1, 1, 0, 1},
    {1, 1, 0, 0, 1, 1, 1, 0, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 1, 1, 1, 1, 0},
    {1, 0, 1, 0, 1, 0, 1, 0, 1},
};

TEST(WindowRegion, EachPixelWidthGivesTheRegionOfItsSetPixels)
{
    const HRGN expected = RegionByHand(kPattern);
    for (int bytesPerPixel = 1; bytesPerPixel <= 4; ++bytesPerPixel) {
        const int width = static_cast<int>(kPattern[0].size());
        const int pitch = (width * bytesPerPixel + 3) / 4 * 4;
        const std::vector<uint8_t> pixels = Pixels(kPattern, bytesPerPixel, pitch);
        const HRGN region =
            Window_BuildRegionFromPixels(width, static_cast<int>(kPattern.size()), pixels.data(), pitch, bytesPerPixel);
        ASSERT_NE(region, nullptr) << bytesPerPixel;
        EXPECT_TRUE(EqualRgn(region, expected)) << bytesPerPixel << " bytes per pixel";
        DeleteObject(region);
    }
    DeleteObject(expected);
}

// All-zero pixels, and sides of no pixels (0 or negative: no row or no run is walked), give an
// empty region.
TEST(WindowRegion, AllZeroPixelsGiveAnEmptyRegion)
{
    const std::vector<uint8_t> pixels(64 * 32 * 4, 0);
    const std::vector<uint8_t> set(16, 1);
    const struct {
        int width, height;
        const uint8_t* pixels;
        int pitch, bytesPerPixel;
    } cases[] = {{64, 32, pixels.data(), 64 * 4, 4},
                 {-1, 4, set.data(), 4, 1},
                 {4, -3, set.data(), 4, 1},
                 {0, 4, set.data(), 4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const HRGN region = Window_BuildRegionFromPixels(c.width, c.height, c.pixels, c.pitch, c.bytesPerPixel);
        ASSERT_NE(region, nullptr);
        RECT box;
        EXPECT_EQ(GetRgnBox(region, &box), NULLREGION);
        DeleteObject(region);
    }
}

TEST(WindowRegion, BadPixelDescriptionsGiveNoRegion)
{
    const std::vector<uint8_t> pixels(64, 1);
    EXPECT_EQ(Window_BuildRegionFromPixels(4, 4, pixels.data(), 4, 0), nullptr);
    EXPECT_EQ(Window_BuildRegionFromPixels(4, 4, pixels.data(), 16, 5), nullptr);
    EXPECT_EQ(Window_BuildRegionFromPixels(4, 4, pixels.data(), 7, 2), nullptr);  // pitch below 4 x 2
    EXPECT_EQ(Window_BuildRegionFromPixels(4, 4, nullptr, 16, 4), nullptr);
}

TEST(WindowRegion, LargeBitmapOfManyRunsBuildsWhole)
{
    // A checkerboard of 1024 x 1024: half a million runs, far too many to combine one by one.
    const int size = 1024;
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size, 0);
    for (int y = 0; y < size; ++y)
        for (int x = (y & 1); x < size; x += 2) pixels[static_cast<size_t>(y) * size + x] = 1;
    const HRGN region = Window_BuildRegionFromPixels(size, size, pixels.data(), size, 1);
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(PtInRegion(region, 0, 0));
    EXPECT_FALSE(PtInRegion(region, 1, 0));
    EXPECT_TRUE(PtInRegion(region, 1, 1));
    EXPECT_TRUE(PtInRegion(region, size - 1, size - 1));
    RECT box;
    EXPECT_EQ(GetRgnBox(region, &box), COMPLEXREGION);
    EXPECT_EQ(box.right, size);
    EXPECT_EQ(box.bottom, size);
    DeleteObject(region);
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

TEST(WindowLayeredFill, AlphaPicturesArePremultipliedAndKeyedPixelsCleared)
{
    const uint32_t source[4] = {Argb(128, 200, 100, 50), Argb(128, 0x12, 0x34, 0x56), Argb(255, 1, 2, 3),
                                Argb(0, 9, 9, 9)};
    uint32_t out[4] = {};
    Window_FillLayeredPixels(out, 16, source, 16, 4, 1, LAYERED_SOURCE_ARGB8888, 1, 0, 0x123456);
    EXPECT_EQ(out[0], Argb(128, 100, 50, 25));
    EXPECT_EQ(out[1], 0u);  // the key colour
    EXPECT_EQ(out[2], Argb(255, 1, 2, 3));  // opaque: unchanged
    EXPECT_EQ(out[3], 0u);  // transparent
    // Already premultiplied: copied as it is.
    Window_FillLayeredPixels(out, 16, source, 16, 4, 1, LAYERED_SOURCE_ARGB8888, 1, 1, -1);
    EXPECT_EQ(out[0], source[0]);
    EXPECT_EQ(out[1], source[1]);
}

TEST(WindowLayeredFill, WithoutAlphaKeyedPixelsClearAndOthersTurnOpaque)
{
    const uint32_t xrgb[2] = {0x00FF00FFu, 0x00102030u};
    uint32_t out[2] = {};
    Window_FillLayeredPixels(out, 8, xrgb, 8, 2, 1, LAYERED_SOURCE_XRGB8888, 0, 0, 0xFF00FF);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 0xFF102030u);
    // 5-6-5 widens by shifting: pure red is 0xF80000, and the key compares after widening.
    const uint16_t rgb565[2] = {0xF800, 0x07E0};
    Window_FillLayeredPixels(out, 8, rgb565, 4, 2, 1, LAYERED_SOURCE_RGB565, 0, 0, 0x00FC00);
    EXPECT_EQ(out[0], 0xFFF80000u);
    EXPECT_EQ(out[1], 0u);
}

} // namespace
