/*
 * Checks the operations on images in memory: expanding compressed blocks, transferring rectangles,
 * premultiplying alpha, building mip levels and scaling. The helpers build a compressed image from
 * hand-packed blocks and read back 32-bit pixels, and the expected values are mostly computed
 * beside the call with truncating integer arithmetic and compared exactly. The SIMD switch is
 * shared by the whole process, so the tests that turn it off turn it on again at their end. Images
 * here are plain structures, and each test releases its own.
 */
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "memory/VqMemory.h"

using namespace ViRez;
using namespace ViRez::ImageTest;

namespace {

// A compressed image owning a copy of the given blocks.
RASTER_IMAGE Compressed(int kind, int width, int height, const std::vector<uint8_t>& blocks, int faces = 0)
{
    RASTER_IMAGE image{};
    // Kinds 1 to 5 are the standard formats 6 to 10, in the same order.
    image.Format = *BaseImage_GetStandardFormat(5 + kind);
    image.Width = width, image.Height = height, image.CubeFaces = faces;
    // The pixels come from VQ_ALLOC because the library takes them over: expanding replaces them
    // and BaseImage_Release ends their life.
    image.Pixels = VQ_ALLOC(blocks.size());
    std::memcpy(image.Pixels, blocks.data(), blocks.size());
    return image;
}

// For images of 4 bytes per pixel only; the caller has to expand or convert first.
uint32_t PixelAt(const RASTER_IMAGE& image, int x, int y)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(image.Pixels) + y * image.Pitch + x * 4, 4);
    return v;
}

// A colour block: c0, c1 and the indices of all 16 texels.
std::vector<uint8_t> ColourBlock(uint16_t c0, uint16_t c1, uint32_t indices)
{
    // All fields are little-endian. Each texel has 2 index bits, texel 0 in the lowest: 0xE4 is 11
    // 10 01 00 in binary, which gives texels 0 to 3 the indices 0, 1, 2, 3 and the other twelve
    // index 0.
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
            uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
}

TEST(ExpandCompressed, Dxt1ColoursAndTheTransparentAverage)
{
    // c0 (red) <= c1 (white): index 2 the average, index 3 the average with alpha 0.
    RASTER_IMAGE a = Compressed(1, 4, 4, ColourBlock(0xF800, 0xFFFF, 0xE4));  // texels 0..3 use indices 0,1,2,3
    // The expansion works in place: the same structure afterwards describes 32-bit pixels, with a
    // pitch of 4 * 4 = 16 bytes.
    ASSERT_EQ(BaseImage_ExpandCompressed(&a), 0);
    EXPECT_EQ(a.Format.CompressedKind, 0);
    EXPECT_EQ(a.Pitch, 16);
    EXPECT_EQ(a.MipCount, 1);
    EXPECT_EQ(PixelAt(a, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(a, 1, 0), 0xFFFFFFFFu);
    // Green and blue are (0 + 255) / 2 = 127 = 0x7F, rounded down.
    EXPECT_EQ(PixelAt(a, 2, 0), 0xFFFF7F7Fu);
    EXPECT_EQ(PixelAt(a, 3, 0), 0x00FF7F7Fu);
    BaseImage_Release(&a);

    // c0 > c1: thirds.
    RASTER_IMAGE b = Compressed(1, 4, 4, ColourBlock(0xFFFF, 0x0000, 0xE4));
    ASSERT_EQ(BaseImage_ExpandCompressed(&b), 0);
    // Index 2 is (2 * 255 + 0) / 3 = 170 = 0xAA, index 3 is (255 + 2 * 0) / 3 = 85 = 0x55. Both
    // are opaque, unlike index 3 in the other mode.
    EXPECT_EQ(PixelAt(b, 2, 0), 0xFFAAAAAAu);
    EXPECT_EQ(PixelAt(b, 3, 0), 0xFF555555u);
    BaseImage_Release(&b);
}

TEST(ExpandCompressed, AlphaOfDxt3AndBothDxt5Tables)
{
    std::vector<uint8_t> dxt3 = {0x10, 0xF2, 0, 0, 0, 0, 0, 0};  // texels 0..3: 0, 1, 2, 15
    // Both end colours are white, so the colour half has no influence and the alpha can be judged
    // alone.
    auto colour = ColourBlock(0xFFFF, 0xFFFF, 0);
    dxt3.insert(dxt3.end(), colour.begin(), colour.end());
    RASTER_IMAGE a = Compressed(3, 4, 4, dxt3);
    ASSERT_EQ(BaseImage_ExpandCompressed(&a), 0);
    EXPECT_EQ(PixelAt(a, 0, 0) >> 24, 0u);
    // A 4-bit alpha is widened by 17, so that 1 gives 17 and 15 gives exactly 255.
    EXPECT_EQ(PixelAt(a, 1, 0) >> 24, 17u);
    EXPECT_EQ(PixelAt(a, 2, 0) >> 24, 34u);
    EXPECT_EQ(PixelAt(a, 3, 0) >> 24, 255u);
    BaseImage_Release(&a);

    // Texel i uses alpha index i (0..7) in the first 8 texels.
    const uint64_t indices = 0 | 1ull << 3 | 2ull << 6 | 3ull << 9 | 4ull << 12 | 5ull << 15 | 6ull << 18 | 7ull << 21;
    // The order of the two end values selects the table: 200, 100 takes the one with six steps
    // between, 100, 200 the one with four steps and the fixed values 0 and 255.
    for (const auto& [a0, a1] : {std::pair{200, 100}, std::pair{100, 200}}) {
        std::vector<uint8_t> dxt5 = {uint8_t(a0), uint8_t(a1)};
        // The sixteen 3-bit indices fill 48 bits, stored as 6 bytes with the lowest first.
        for (int i = 0; i < 6; ++i) dxt5.push_back(uint8_t(indices >> (8 * i)));
        dxt5.insert(dxt5.end(), colour.begin(), colour.end());
        RASTER_IMAGE b = Compressed(5, 4, 4, dxt5);
        ASSERT_EQ(BaseImage_ExpandCompressed(&b), 0);
        int expected[8] = {a0, a1};
        if (a0 > a1)
            for (int i = 2; i < 8; ++i) expected[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
        else {
            // For 100 and 200, index 2 is (4 * 100 + 200) / 5 = 120 and index 5 is (100 + 4 * 200)
            // / 5 = 180.
            for (int i = 2; i < 6; ++i) expected[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
            expected[6] = 0, expected[7] = 255;
        }
        // Texels run along the rows of the block, so texel 5 is at column 1 of row 1.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(int(PixelAt(b, i % 4, i / 4) >> 24), expected[i]) << a0 << " " << i;
        BaseImage_Release(&b);
    }
}

TEST(ExpandCompressed, PremultipliedKindsBackToStraightAlpha)
{
    // DXT2: alpha 0 gives colour 0, alpha 8 x 17 = 136 divides, colours above alpha clamp to 255.
    std::vector<uint8_t> block = {0x80, 0x0F, 0, 0, 0, 0, 0, 0};  // texels 0, 1, 2: 0, 8, 15 -> 0, 136, 255
    auto colour = ColourBlock(0x4208, 0x4208, 0);  // red and blue 8 of 31, green 16 of 63
    block.insert(block.end(), colour.begin(), colour.end());
    RASTER_IMAGE image = Compressed(2, 4, 4, block);
    ASSERT_EQ(BaseImage_ExpandCompressed(&image), 0);
    // The widened colours are 2040 / 31 = 65 for red and blue and 4080 / 63 = 64 for green.
    const uint32_t rb = 8 * 255 / 31, g = 16 * 255 / 63;
    EXPECT_EQ(PixelAt(image, 0, 0), 0u);
    // Dividing by alpha 136 gives 65 * 255 / 136 = 121 and 64 * 255 / 136 = 120.
    EXPECT_EQ(PixelAt(image, 1, 0), 0x88000000u | (rb * 255 / 136) << 16 | (g * 255 / 136) << 8 | (rb * 255 / 136));
    // With alpha 255 the division changes nothing.
    EXPECT_EQ(PixelAt(image, 2, 0), 0xFF000000u | rb << 16 | g << 8 | rb);
    EXPECT_EQ(PixelAt(image, 3, 0) >> 24, 0u);
    BaseImage_Release(&image);

    std::vector<uint8_t> bright = {0x10, 0, 0, 0, 0, 0, 0, 0};  // texel 1 alpha 17, colour white
    auto white = ColourBlock(0xFFFF, 0xFFFF, 0);
    bright.insert(bright.end(), white.begin(), white.end());
    RASTER_IMAGE b = Compressed(2, 4, 4, bright);
    ASSERT_EQ(BaseImage_ExpandCompressed(&b), 0);
    // White over alpha 17 would be 255 * 255 / 17 = 3825. It must stop at 255 and not spill into
    // the neighbouring channel.
    EXPECT_EQ(PixelAt(b, 1, 0), 0x11FFFFFFu);
    BaseImage_Release(&b);
}

TEST(ExpandCompressed, PartialBlocksAndCubeFacesFillEveryPixel)
{
    struct Case {
        // The sizes cover blocks cut on the right and at the bottom, images smaller than one
        // block, and cubes whose faces are cut as well.
        int width, height, faces;
    } cases[] = {{6, 6, 0}, {2, 2, 0}, {5, 3, 6}, {1, 1, 6}};
    for (const Case& c : cases) {
        // Sizes are rounded up to whole blocks: 5x3 needs 2 * 1 = 2 blocks for a face and 12 for
        // the cube.
        const int blocks = std::max(1, (c.width + 3) / 4) * std::max(1, (c.height + 3) / 4);
        const int faces = c.faces ? 6 : 1;
        std::vector<uint8_t> data;
        for (int f = 0; f < faces; ++f)
            for (int i = 0; i < blocks; ++i) {
                // 0x0841 is red 1, green 2, blue 1, and multiples up to 6 do not carry between the
                // fields, so each face has a colour of its own. With c1 at 0, c0 is the larger and
                // the block is opaque.
                auto b = ColourBlock(uint16_t(0x0841 * (f + 1)), 0, 0);  // every texel colour c0 of its face
                data.insert(data.end(), b.begin(), b.end());
            }
        RASTER_IMAGE image = Compressed(1, c.width, c.height, data, c.faces);
        RASTER_IMAGE target;
        ASSERT_EQ(BaseImage_CreateARGB8(c.width, c.height * faces, &target), 0);
        // Pixels that the transfer leaves out would keep 0xCD, which none of the expected colours
        // equals.
        std::memset(target.Pixels, 0xCD, size_t(target.Pitch) * target.Height);
        ASSERT_EQ(BaseImage_ExpandCompressed(&image), 0);
        // Faces follow one another: the whole expansion seen as one tall image.
        image.Height *= faces;
        ASSERT_EQ(BaseImage_TransferWhole(0, 0, &image, &target), 0);
        for (int f = 0; f < faces; ++f) {
            int r, g, b, a;
            const int q = f + 1;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    ASSERT_EQ(BaseImage_ReadPixel(&target, x, f * c.height + y, &r, &g, &b, &a), 0);
                    // Face 5 has q = 6: red 6 * 255 / 31 = 49 and green 12 * 255 / 63 = 48. A face
                    // read from the wrong offset shows another q.
                    EXPECT_EQ(r, q * 255 / 31) << c.width << " face " << f;
                    EXPECT_EQ(g, 2 * q * 255 / 63);
                    EXPECT_EQ(a, 255);
                }
        }
        BaseImage_Release(&image);
        BaseImage_Release(&target);
    }
}

TEST(ExpandCompressed, RefusesHugeAndUnknownImagesUntouched)
{
    // Sizes whose byte counts do not fit 32 bits. For 0x20000000 the pitch alone, times 4, is 2^31
    // and exceeds a signed int; 70000 * 70000 already exceeds 32 bits as a pixel count.
    const std::pair<int, int> sizes[] = {{0x7FFFFFFF, 0x7FFFFFFF}, {0x20000000, 2}, {70000, 70000}};
    for (const auto& [w, h] : sizes) {
        RASTER_IMAGE image = Compressed(1, 4, 4, ColourBlock(0, 0, 0));
        void* pixels = image.Pixels;
        // Only one 8-byte block is really there, so the refusal has to come from the sizes, before
        // any block is read.
        image.Width = w, image.Height = h;
        EXPECT_EQ(BaseImage_ExpandCompressed(&image), -1) << w;
        // A refused image keeps its pixel pointer and its kind, so the caller still owns it and
        // can release it as usual.
        EXPECT_EQ(image.Pixels, pixels);
        EXPECT_EQ(image.Format.CompressedKind, 1);
        image.Format.CompressedKind = 9;
        EXPECT_EQ(BaseImage_ExpandCompressed(&image), -1);
        int r, g, b, a;
        // Reading a pixel reports failure too when the compressed kind is unknown.
        EXPECT_EQ(BaseImage_ReadPixel(&image, 0, 0, &r, &g, &b, &a), -1);
        BaseImage_Release(&image);
    }
}

TEST(ExpandCompressed, TransfersExpandCompressedSources)
{
    RASTER_IMAGE image = Compressed(1, 4, 4, ColourBlock(0xF800, 0xF800, 0));
    RASTER_IMAGE target;
    ASSERT_EQ(BaseImage_CreateWithFormat(4, 4, BaseImage_GetStandardFormat(0), &target), 0);
    // The transfer expands a compressed source in place. The source is therefore changed by the
    // call, as the kind of 0 below shows, and can't be treated as read-only.
    ASSERT_EQ(BaseImage_TransferWhole(0, 0, &image, &target), 0);
    EXPECT_EQ(image.Format.CompressedKind, 0);
    // Index 5 is the second pixel of the second row. Red 31 widens to 255 and returns to 31 in the
    // 16-bit target.
    EXPECT_EQ(static_cast<uint16_t*>(target.Pixels)[5], 0xF800);
    BaseImage_Release(&image);
    BaseImage_Release(&target);
}

TEST(TransferRect, ClipsBothWays)
{
    RASTER_IMAGE src, dst;
    ASSERT_EQ(BaseImage_CreateXRGB8(4, 4, &src), 0);
    ASSERT_EQ(BaseImage_CreateXRGB8(3, 3, &dst), 0);
    for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(src.Pixels)[i] = 0xFF000000u | uint32_t(i);
    std::memset(dst.Pixels, 0, size_t(dst.Pitch) * 3);
    // The source position comes first and the destination position after the size, so a pixel
    // moves by (0 - -1, -1 - 0) = (1, -1).
    ASSERT_EQ(BaseImage_TransferRect(-1, 0, 4, 4, 0, -1, &src, &dst), 0);
    // Source (0, 1) lands at (1, 0); width 3, height 3 cut to the 3x3 destination.
    const auto* d = static_cast<uint32_t*>(dst.Pixels);
    // Column 0 would come from source column -1. It is skipped and keeps its earlier content.
    EXPECT_EQ(d[0], 0u);
    EXPECT_EQ(d[1], 0xFF000004u);
    EXPECT_EQ(d[2], 0xFF000005u);
    // Column 1 of row 2 comes from source (0, 3), whose number is 3 * 4 = 12.
    EXPECT_EQ(d[3 * 2 + 1], 0xFF00000Cu);
    // A rectangle wholly outside the source is no error: nothing is left to copy and the result is
    // 0.
    EXPECT_EQ(BaseImage_TransferRect(10, 10, 4, 4, 0, 0, &src, &dst), 0);
    // Sizes and offsets at the limits of int: the clipping must not overflow when it adds them.
    EXPECT_EQ(BaseImage_TransferRect(0, 0, 0x7FFFFFFF, 0x7FFFFFFF, -0x7FFFFFFF, 0, &src, &dst), 0);
    BaseImage_Release(&src);
    BaseImage_Release(&dst);
}

TEST(PremultiplyAlpha, MultipliesAndConverts)
{
    // 255 * 255 is the largest product of two channels. At that end (65025 + 1 + 254) >> 8 = 255,
    // and around the first step 254 gives 255 >> 8 = 0 while 255 gives 256 >> 8 = 1.
    for (uint32_t x = 0; x <= 255 * 255; ++x) {
        // The SIMD and scalar rows both rest on this identity.
        ASSERT_EQ((x + 1 + (x >> 8)) >> 8, x / 255) << x;
    }
    RASTER_IMAGE image;
    // A width of 67 is odd, so whatever the vector width, some pixels are left for the code after
    // the last full vector.
    ASSERT_EQ(BaseImage_CreateARGB8(67, 2, &image), 0);
    auto* p = static_cast<uint8_t*>(image.Pixels);
    for (int i = 0; i < 67 * 2 * 4; ++i) p[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> before(p, p + 67 * 2 * 4);
    for (int simd : {1, 0}) {
        // Premultiplying works in place, so the second pass needs the original bytes again.
        std::memcpy(p, before.data(), before.size());
        BaseImage_SetSimdEnabled(simd);
        ASSERT_EQ(BaseImage_PremultiplyAlpha(&image), 0);
        for (int i = 0; i < 67 * 2; ++i) {
            const uint8_t* q = before.data() + 4 * i;
            // The result is the product divided by 255, rounded down, in both modes; alpha itself
            // stays as it was.
            for (int k = 0; k < 3; ++k) ASSERT_EQ(p[4 * i + k], q[k] * q[3] / 255) << simd << " " << i;
            ASSERT_EQ(p[4 * i + 3], q[3]);
        }
    }
    BaseImage_SetSimdEnabled(1);
    BaseImage_Release(&image);

    RASTER_IMAGE small;
    const PIXEL_FORMAT f4444 = ARGB4444();
    ASSERT_EQ(BaseImage_CreateWithFormat(1, 1, &f4444, &small), 0);
    *static_cast<uint16_t*>(small.Pixels) = 0x8F80;  // alpha 8 -> 136, red 255, green 136
    ASSERT_EQ(BaseImage_PremultiplyAlpha(&small), 0);
    EXPECT_EQ(small.Format.BytesPerPixel, 4);
    // Red is 255 * 136 / 255 = 136 = 0x88 and green 136 * 136 / 255 = 72 = 0x48. The image has
    // changed from 2 to 4 bytes per pixel, so pointers and pitch taken before the call are no
    // longer valid.
    EXPECT_EQ(*static_cast<uint32_t*>(small.Pixels), 0x88884800u);
    BaseImage_Release(&small);

    RASTER_IMAGE plain;
    ASSERT_EQ(BaseImage_CreateXRGB8(1, 1, &plain), 0);
    *static_cast<uint32_t*>(plain.Pixels) = 0x12345678u;
    EXPECT_EQ(BaseImage_PremultiplyAlpha(&plain), 0);
    // A format without alpha is left as it is, with success; even the unused top byte 0x12
    // survives.
    EXPECT_EQ(*static_cast<uint32_t*>(plain.Pixels), 0x12345678u);
    BaseImage_Release(&plain);
}

TEST(BuildMipLevel, SizesAndAverages)
{
    const PIXEL_FORMAT argb = ARGB8(), rgb565 = RGB565();
    uint32_t src[4 * 4], dst[4 * 4] = {};
    // All four bytes of a pixel hold i * 13, at most 195, so an average can be checked on the
    // whole word at once.
    for (int i = 0; i < 16; ++i) src[i] = 0x01010101u * uint32_t(i * 13);
    // Refused are an odd side other than 1, an empty side and, below, a 24-bit format.
    EXPECT_EQ(BaseImage_BuildMipLevel(&argb, dst, 16, src, 16, 0, 0, 0, 0, 3, 3), -1);
    EXPECT_EQ(BaseImage_BuildMipLevel(&argb, dst, 16, src, 16, 0, 0, 0, 0, 2, 0), -1);
    const PIXEL_FORMAT rgb = RGB8();
    EXPECT_EQ(BaseImage_BuildMipLevel(&rgb, dst, 16, src, 16, 0, 0, 0, 0, 2, 2), -1);
    ASSERT_EQ(BaseImage_BuildMipLevel(&argb, dst, 16, src, 16, 0, 0, 0, 0, 1, 4), 0);  // 1x4 -> 1x2
    // With a width of 1 only the pairs above one another are averaged: (0 + 52) / 2 = 26, then
    // (104 + 156) / 2 = 130.
    EXPECT_EQ(dst[0], 0x01010101u * ((0 + 4 * 13) / 2));
    EXPECT_EQ(dst[4], 0x01010101u * ((8 * 13 + 12 * 13) / 2));
    // The neighbours of the 1x2 result must not be written.
    EXPECT_EQ(dst[1], 0u);
    EXPECT_EQ(dst[8], 0u);
    // The first offset pair is the destination's, so the level starts at (1, 1), which is index 5
    // at 4 pixels per row.
    ASSERT_EQ(BaseImage_BuildMipLevel(&argb, dst, 16, src, 16, 1, 1, 0, 0, 4, 4), 0);
    EXPECT_EQ(dst[5], 0x01010101u * ((0 + 13 + 52 + 65) / 4));

    // Bits outside the channels are 0 in the level, with the byte rows and without.
    const PIXEL_FORMAT xrgb = XRGB8(), x555 = X1R5G5B5();
    const uint32_t opaque[4] = {0xFF102030u, 0xFF305070u, 0xFF000000u, 0xFF0000FFu};
    uint32_t level[1] = {0x12345678u};
    ASSERT_EQ(BaseImage_BuildMipLevel(&xrgb, level, 4, opaque, 8, 0, 0, 0, 0, 2, 2), 0);
    // Red is 64 / 4 = 16, green 112 / 4 = 28 and blue 415 / 4 = 103. The top byte is 0 although
    // all four sources have 0xFF there.
    EXPECT_EQ(level[0], uint32_t(0x10 + 0x30) / 4 << 16 | uint32_t(0x20 + 0x50) / 4 << 8 | uint32_t(0x30 + 0x70 + 0xFF) / 4);
    const uint16_t s555[2] = {0x801F, 0x8000};
    uint16_t d555[1] = {0xFFFF};
    ASSERT_EQ(BaseImage_BuildMipLevel(&x555, d555, 2, s555, 4, 0, 0, 0, 0, 2, 1), 0);
    // Blue (31 + 0) / 2 = 15. Bit 0x8000 is set in both sources and in the old target, and still
    // ends as 0.
    EXPECT_EQ(d555[0], 0x000Fu);

    uint16_t s16[2] = {0xFFFF, 0x0821};
    uint16_t d16[1] = {};
    ASSERT_EQ(BaseImage_BuildMipLevel(&rgb565, d16, 2, s16, 4, 0, 0, 0, 0, 2, 1), 0);
    // The sums 32, 64 and 32 need one bit more than their fields, so the channels must be added
    // apart from one another.
    EXPECT_EQ(d16[0], uint16_t((32 / 2) << 11 | (64 / 2) << 5 | 32 / 2));

    // The SIMD rows and the scalar rows agree for every width, with an unused byte too.
    for (const PIXEL_FORMAT* f : {&argb, &xrgb})
        for (int w = 2; w <= 134; w += 2) {
            std::vector<uint32_t> in(size_t(w) * 2), a(size_t(w / 2)), b(size_t(w / 2));
            for (size_t i = 0; i < in.size(); ++i) in[i] = uint32_t(i * 2654435761u);
            BaseImage_SetSimdEnabled(1);
            BaseImage_BuildMipLevel(f, a.data(), w * 2, in.data(), w * 4, 0, 0, 0, 0, w, 2);
            BaseImage_SetSimdEnabled(0);
            BaseImage_BuildMipLevel(f, b.data(), w * 2, in.data(), w * 4, 0, 0, 0, 0, w, 2);
            EXPECT_EQ(a, b) << w;
        }
    BaseImage_SetSimdEnabled(1);
}

TEST(ScaleRect, NearestBilinearAndEdges)
{
    RASTER_IMAGE src, dst;
    ASSERT_EQ(BaseImage_CreateARGB8(3, 3, &src), 0);
    ASSERT_EQ(BaseImage_CreateARGB8(8, 8, &dst), 0);
    for (int i = 0; i < 9; ++i) static_cast<uint32_t*>(src.Pixels)[i] = 0xFFFFFFFFu;
    // Bilinear up-scaling touching the picture's right and bottom edges reads inside it only.
    ASSERT_EQ(BaseImage_ScaleRect(0, 0, 3, 3, &src, 0, 0, 8, 8, &dst, 1), 0);
    // A single sample taken from outside the white picture would be likely to darken a pixel along
    // the right or bottom edge.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<uint32_t*>(dst.Pixels)[i], 0xFFFFFFFFu) << i;

    static_cast<uint32_t*>(src.Pixels)[1] = 0xFF000000u;
    // Two columns on four without blending: each source column appears twice.
    ASSERT_EQ(BaseImage_ScaleRect(0, 0, 2, 1, &src, 0, 0, 4, 1, &dst, 0), 0);
    const auto* d = static_cast<uint32_t*>(dst.Pixels);
    EXPECT_EQ(d[0], 0xFFFFFFFFu);
    EXPECT_EQ(d[1], 0xFFFFFFFFu);
    EXPECT_EQ(d[2], 0xFF000000u);
    EXPECT_EQ(d[3], 0xFF000000u);
    ASSERT_EQ(BaseImage_ScaleRect(0, 0, 2, 1, &src, 0, 0, 4, 1, &dst, 1), 0);
    // Target column 1 lies at source position 1 * 2 / 4 = 0.5, so it is (255 + 0) / 2 = 127.
    EXPECT_EQ(d[1] & 0xFF, 127u);  // halfway between white and black

    // Unlike a transfer, scaling does not clip: a source beyond the picture, an empty source and a
    // target starting at -1 are refused.
    EXPECT_EQ(BaseImage_ScaleRect(0, 0, 4, 3, &src, 0, 0, 8, 8, &dst, 0), -1);
    EXPECT_EQ(BaseImage_ScaleRect(1, 0, 1, 3, &src, 0, 0, 8, 8, &dst, 0), -1);
    EXPECT_EQ(BaseImage_ScaleRect(0, 0, 3, 3, &src, -1, 0, 8, 8, &dst, 0), -1);
    EXPECT_EQ(BaseImage_ScaleRect(0, 0, 3, 3, &src, 0, 0, 3, 3, &dst, 0), 0);  // equal sizes: a transfer
    BaseImage_Release(&src);
    BaseImage_Release(&dst);
}

TEST(ScaleRect, BilinearReadsTheNeighboursBeyondTheRectangleUpToThePicturesEdge)
{
    // Columns 0, 85, 170, 255 on every row; rows differ by their alpha (255, 0).
    RASTER_IMAGE src, dst;
    ASSERT_EQ(BaseImage_CreateARGB8(4, 2, &src), 0);
    ASSERT_EQ(BaseImage_CreateARGB8(8, 4, &dst), 0);
    auto* s = static_cast<uint32_t*>(src.Pixels);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) s[y * 4 + x] = (y == 0 ? 0xFF000000u : 0) | uint32_t(x * 85) * 0x010101u;
    const auto blue = [&](int x, int y) { return PixelAt(dst, x, y) & 0xFF; };
    const auto alpha = [&](int x, int y) { return PixelAt(dst, x, y) >> 24; };

    // Columns 1 and 2 of row 0 doubled: the last half-step blends column 2 with column 3, outside
    // the rectangle; the lower neighbour is row 1, outside it too, with a weight of 0.
    ASSERT_EQ(BaseImage_ScaleRect(1, 0, 3, 1, &src, 0, 0, 4, 1, &dst, 1), 0);
    // The source positions are 1, 1.5, 2 and 2.5: 85, (85 + 170) / 2 = 127, 170 and (170 + 255) /
    // 2 = 212. Stopping at the rectangle's edge would give 170 for the last one.
    const uint32_t row[4] = {85, 127, 170, 212};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(blue(x, 0), row[x]) << x;
    // Doubled downwards too: the last half-row blends row 0 with row 1.
    ASSERT_EQ(BaseImage_ScaleRect(0, 0, 1, 1, &src, 0, 0, 2, 2, &dst, 1), 0);
    EXPECT_EQ(alpha(0, 0), 255u);
    // Row 1 lies at source position 0.5, so alpha is (255 + 0) / 2 = 127.
    EXPECT_EQ(alpha(0, 1), 127u);
    EXPECT_EQ(alpha(1, 1), 127u);

    // The whole picture: past its last column and row the neighbours are that column and row.
    ASSERT_EQ(BaseImage_ScaleRect(0, 0, 4, 2, &src, 0, 0, 8, 4, &dst, 1), 0);
    // Column 5 is at position 2.5 and blends 170 with 255; column 7 is at 3.5, where column 3 is
    // blended with itself and stays 255.
    EXPECT_EQ(blue(5, 0), 212u);
    EXPECT_EQ(blue(7, 0), 255u);
    EXPECT_EQ(blue(7, 3), 255u);
    // Row 3 is at position 1.5: row 1 blended with itself keeps alpha 0.
    EXPECT_EQ(alpha(7, 3), 0u);
    BaseImage_Release(&src);
    BaseImage_Release(&dst);
}

} // namespace
