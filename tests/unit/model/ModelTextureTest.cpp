// Model texture images: power-of-two sizes within half the largest texture, colour and alpha at
// one size, the white colour of an alpha-only texture, normal maps from height maps, the error
// texts, block-compressed pictures kept compressed; the embedded built-in images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SystemTestSupport.h"
#include "TempFolderTest.h"
#include "graphics/VqGraphics.h"
#include "graphics/image/VqBaseImage.h"
#include "graphics/image/VqBaseImageLoad.h"
#include "model/VqModel.h"
#include "system/VqLog.h"

using namespace ViRez;

namespace {

// An uncompressed 24-bit TGA of the size, every pixel (r, g, b); top-down rows with a red ramp
// when ramp is set.
std::vector<uint8_t> Tga(int width, int height, int r, int g, int b, bool ramp = false)
{
    std::vector<uint8_t> file = {0,
                                 0,
                                 2,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 static_cast<uint8_t>(width),
                                 static_cast<uint8_t>(width >> 8),
                                 static_cast<uint8_t>(height),
                                 static_cast<uint8_t>(height >> 8),
                                 24,
                                 0x20};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            file.push_back(static_cast<uint8_t>(b));
            file.push_back(static_cast<uint8_t>(g));
            file.push_back(static_cast<uint8_t>(ramp ? x * 8 : r));
        }
    return file;
}

// A DXT1 DDS of the size (sides multiples of 4): block (bx, by) is one colour, index
// (bx + by) % 4 of the pair red (0xF800) and blue (0x001F), so that its four colours are red, blue,
// (170, 0, 85) and (85, 0, 170); the blocks row by row after the 128-byte header.
std::vector<uint8_t> Dxt1(int width, int height)
{
    std::vector<uint8_t> file(128, 0);
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 0x20534444u);  // "DDS "
    put(4, 124);
    put(8, 0x1007);
    put(12, static_cast<uint32_t>(height));
    put(16, static_cast<uint32_t>(width));
    put(76, 32);
    put(80, 0x4);
    put(84, 0x31545844u);  // "DXT1"
    put(108, 0x1000);
    static const uint32_t kIndices[4] = {0x00000000u, 0x55555555u, 0xAAAAAAAAu, 0xFFFFFFFFu};
    for (int by = 0; by < height / 4; ++by)
        for (int bx = 0; bx < width / 4; ++bx) {
            const uint32_t words[2] = {0x001FF800u, kIndices[(bx + by) % 4]};
            for (const uint32_t w : words)
                for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
    return file;
}
// The colour of the Dxt1 picture's pixel (x, y) as 0xRRGGBB.
uint32_t Dxt1Colour(int x, int y)
{
    static const uint32_t kColours[4] = {0xFF0000u, 0x0000FFu, 0xAA0055u, 0x5500AAu};
    return kColours[(x / 4 + y / 4) % 4];
}
uint32_t PixelAt(RASTER_IMAGE* image, int x, int y)
{
    int r = -1, g = -1, b = -1;
    if (BaseImage_ReadPixel(image, x, y, &r, &g, &b, nullptr) != 0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

class ModelTextureTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        savedMax_ = g_GraphicsSettings.MaxTextureSize;
        g_GraphicsSettings.MaxTextureSize = 4096;
    }
    void TearDown() override
    {
        g_GraphicsSettings.MaxTextureSize = savedMax_;
        TempFolderTest::TearDown();
    }
    struct Result {
        int Code;
        int ColorWidth, ColorHeight, AlphaWidth, AlphaHeight;
    };
    static Result Make(const std::vector<uint8_t>* color, const std::vector<uint8_t>* alpha, int bump = 0,
                       float scale = 1.0f, RASTER_IMAGE* keepColor = nullptr)
    {
        RASTER_IMAGE c{}, a{};
        Result r{};
        r.Code = ModelCreateTextureColorBaseImage(
            &c, &a, color != nullptr ? color->data() : nullptr, color != nullptr ? static_cast<int>(color->size()) : 0,
            alpha != nullptr ? alpha->data() : nullptr, alpha != nullptr ? static_cast<int>(alpha->size()) : 0, bump,
            scale, 0);
        r.ColorWidth = c.Width;
        r.ColorHeight = c.Height;
        r.AlphaWidth = a.Width;
        r.AlphaHeight = a.Height;
        if (keepColor != nullptr) {
            *keepColor = c;
        } else {
            BaseImage_Release(&c);
        }
        BaseImage_Release(&a);
        return r;
    }
    int savedMax_ = 0;
};

}  // namespace

TEST_F(ModelTextureTest, SizesBecomePowersOfTwoWithinHalfTheLargestTexture)
{
    const auto odd = Tga(100, 60, 10, 20, 30);
    Result r = Make(&odd, nullptr);
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.ColorWidth, 128);
    EXPECT_EQ(r.ColorHeight, 64);

    g_GraphicsSettings.MaxTextureSize = 128;
    r = Make(&odd, nullptr);
    EXPECT_EQ(r.ColorWidth, 64);
    EXPECT_EQ(r.ColorHeight, 64);
    const auto square = Tga(256, 256, 1, 2, 3);
    r = Make(&square, nullptr);
    EXPECT_EQ(r.ColorWidth, 256);  // already a power of two: left alone
    EXPECT_EQ(r.ColorHeight, 256);
}

TEST_F(ModelTextureTest, ColourAndAlphaEndAtOneSize)
{
    const auto color = Tga(64, 64, 200, 100, 50);
    const auto wideAlpha = Tga(128, 32, 255, 255, 255);
    Result r = Make(&color, &wideAlpha);
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.ColorWidth, 64);
    EXPECT_EQ(r.ColorHeight, 64);
    EXPECT_EQ(r.AlphaWidth, 64);
    EXPECT_EQ(r.AlphaHeight, 64);

    const auto bigAlpha = Tga(128, 128, 255, 255, 255);
    r = Make(&color, &bigAlpha);
    EXPECT_EQ(r.ColorWidth, 128);
    EXPECT_EQ(r.ColorHeight, 128);
    EXPECT_EQ(r.AlphaWidth, 128);

    // Alpha only: a white colour at the alpha's final size.
    const auto oddAlpha = Tga(100, 60, 128, 128, 128);
    RASTER_IMAGE white{};
    r = Make(nullptr, &oddAlpha, 0, 1.0f, &white);
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.AlphaWidth, 128);
    EXPECT_EQ(r.AlphaHeight, 64);
    EXPECT_EQ(white.Width, 128);
    EXPECT_EQ(white.Height, 64);
    int red = 0, green = 0, blue = 0;
    BaseImage_ReadPixel(&white, 127, 63, &red, &green, &blue, nullptr);
    EXPECT_EQ(red + green + blue, 3 * 255);
    BaseImage_Release(&white);
}

TEST_F(ModelTextureTest, AFlatHeightMapGivesTheUpNormalAtAnyScale)
{
    const auto flat = Tga(8, 8, 90, 90, 90);
    for (float scale : {1.0f, 0.01f, 0.0f}) {
        RASTER_IMAGE normal{};
        ASSERT_EQ(Make(&flat, nullptr, 1, scale, &normal).Code, 0);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{7, 7}, std::pair{3, 5}}) {
            int r = 0, g = 0, b = 0;
            BaseImage_ReadPixel(&normal, x, y, &r, &g, &b, nullptr);
            EXPECT_EQ(r, 127) << scale;
            EXPECT_EQ(g, 127) << scale;
            EXPECT_EQ(b, 255) << scale;
        }
        BaseImage_Release(&normal);
    }
    // A slope along x tilts the normal against it.
    const auto slope = Tga(8, 8, 0, 0, 0, true);
    RASTER_IMAGE normal{};
    ASSERT_EQ(Make(&slope, nullptr, 1, 1.0f, &normal).Code, 0);
    int r = 0, g = 0, b = 0;
    BaseImage_ReadPixel(&normal, 2, 2, &r, &g, &b, nullptr);
    EXPECT_LT(r, 127);
    EXPECT_EQ(g, 127);
    EXPECT_GT(b, 200);
    BaseImage_Release(&normal);
}

TEST_F(ModelTextureTest, ImagesThatDoNotDecodeFailWithTheirTexts)
{
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    const auto good = Tga(4, 4, 1, 2, 3);
    EXPECT_EQ(Make(&junk, nullptr).Code, -1);
    EXPECT_EQ(Make(&good, &junk).Code, -1);
    EXPECT_EQ(Make(nullptr, nullptr).Code, -1);
    Log_CloseFile();
    EnableLogFile(1);
    ASSERT_EQ(Log_OpenFile(), 0);
    Make(&junk, &good);
    Make(&good, &junk);
    Make(nullptr, nullptr);  // no image to size the white colour raster by
    const std::u16string log = SystemTestSupport::LogText();
    EXPECT_NE(log.find(u"ModelCreateTextureColorBaseImage : Error 1"), std::u16string::npos);
    EXPECT_NE(log.find(u"ModelCreateTextureColorBaseImage : Error 2"), std::u16string::npos);
    EXPECT_NE(log.find(u"ModelCreateTextureColorBaseImage : Error 3"), std::u16string::npos);
    Log_CloseFile();
}

TEST(ModelBuiltInTextureTest, TheEmbeddedImagesDecodeToTheirPictures)
{
    struct Case {
        int Index, Size, Width, Height;
    };
    for (const Case c : {Case{0, 84, 8, 8}, Case{1, 76, 8, 8}, Case{2, 172, 256, 8}}) {
        int size = 0;
        const uint8_t* data = Model_GetBuiltInTextureImage(c.Index, &size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(size, c.Size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data) + size - 18, 16), "TRUEVISION-XFILE");
        RASTER_IMAGE image{};
        ASSERT_EQ(BaseImage_LoadFromFileOrMemory(nullptr, data, static_cast<size_t>(size), 1, &image, 0), 0);
        EXPECT_EQ(image.Width, c.Width);
        EXPECT_EQ(image.Height, c.Height);
        for (int y = 0; y < image.Height; ++y) {
            for (int x = 0; x < image.Width; x += 7) {
                int r = -1, g = -1, b = -1, a = -1;
                BaseImage_ReadPixel(&image, x, y, &r, &g, &b, &a);
                const int expected = c.Index == 0 ? 255 : c.Index == 1 ? 0 : (x / 64) * 0x55;
                EXPECT_EQ(r, expected) << c.Index << " " << x << "," << y;
                EXPECT_EQ(g, expected);
                EXPECT_EQ(b, expected);
                if (c.Index == 0) {
                    EXPECT_EQ(a, 255);
                }
            }
        }
        BaseImage_Release(&image);
    }
    int size = 0;
    EXPECT_EQ(Model_GetBuiltInTextureImage(3, &size), nullptr);
}

TEST_F(ModelTextureTest, APaletteImageIsResizedToo)
{
    // A 3 x 3 colour-mapped TGA (type 1) of two palette entries.
    std::vector<uint8_t> file = {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 3, 0, 3, 0, 8, 0x20, 0, 0, 255, 0, 255, 0};
    for (int i = 0; i < 9; ++i) file.push_back(static_cast<uint8_t>(i % 2));
    RASTER_IMAGE color{};
    ASSERT_EQ(Make(&file, nullptr, 0, 1.0f, &color).Code, 0);
    EXPECT_EQ(color.Width, 4);
    EXPECT_EQ(color.Height, 4);
    int r = -1, g = -1, b = -1;
    EXPECT_EQ(BaseImage_ReadPixel(&color, 0, 0, &r, &g, &b, nullptr), 0);
    EXPECT_EQ(r, 255);  // entry 0 is red (blue, green, red bytes)
    EXPECT_EQ(g, 0);
    BaseImage_Release(&color);
}

// A block-compressed picture of power-of-two sides reaches the graph as stored: its blocks, not
// its pixels. Where a step needs pixels (a side to widen, a flip) it is expanded, and the flip of a
// compressed picture turns it upside down like any other.
TEST_F(ModelTextureTest, ABlockCompressedPictureStaysCompressedUnlessAStepNeedsItsPixels)
{
    const auto square = Dxt1(8, 8);
    RASTER_IMAGE color{};
    ASSERT_EQ(Make(&square, nullptr, 0, 1.0f, &color).Code, 0);
    EXPECT_EQ(color.Format.CompressedKind, 1);
    EXPECT_EQ(color.Width, 8);
    EXPECT_EQ(color.Height, 8);
    ASSERT_NE(color.Pixels, nullptr);
    EXPECT_EQ(std::memcmp(color.Pixels, square.data() + 128, square.size() - 128), 0);
    BaseImage_Release(&color);

    const auto wide = Dxt1(12, 8);
    ASSERT_EQ(Make(&wide, nullptr, 0, 1.0f, &color).Code, 0);
    EXPECT_EQ(color.Format.CompressedKind, 0);
    EXPECT_EQ(color.Width, 16);
    EXPECT_EQ(color.Height, 8);
    EXPECT_EQ(PixelAt(&color, 0, 0), Dxt1Colour(0, 0));
    BaseImage_Release(&color);

    for (const auto* file : {&square, &wide}) {
        RASTER_IMAGE alpha{};
        ASSERT_EQ(ModelCreateTextureColorBaseImage(&color, &alpha, file->data(), static_cast<int>(file->size()),
                                                   nullptr, 0, 0, 1.0f, 1),
                  0);
        EXPECT_EQ(color.Format.CompressedKind, 0);
        EXPECT_EQ(PixelAt(&color, 0, 0), Dxt1Colour(0, 7));  // the bottom row on top
        EXPECT_EQ(PixelAt(&color, 0, 7), Dxt1Colour(0, 0));
        const int x = file == &square ? 4 : 8;  // the second block's first column (12 wide into 16: 8 reads 6)
        EXPECT_EQ(PixelAt(&color, x, 0), Dxt1Colour(4, 7)) << file->size();
        BaseImage_Release(&color);
    }
}

// A compressed colour brought to its alpha picture's size (scaled, or copied at the same size): a
// 1 x 1 DXT1 or DXT5 (one block: red, opaque) with a 1 x 1 or 2 x 1 alpha. The colour is made from
// its own block only: a target of the alpha's size made in the block format would be 4 or 8 bytes
// that the scale or copy expands as a whole block of 8 or 16.
TEST_F(ModelTextureTest, ACompressedColourBroughtToItsAlphaSizeIsMadeFromItsOwnBlock)
{
    for (const bool dxt5 : {false, true})
        for (const int alphaWidth : {1, 2}) {
            std::vector<uint8_t> file = Dxt1(4, 4);
            file[12] = file[16] = 1;  // 1 x 1
            if (dxt5) {
                file[84 + 3] = '5';                                             // "DXT5"
                file.insert(file.begin() + 128, {255, 255, 0, 0, 0, 0, 0, 0});  // alpha 255 at every index
            }
            const auto alphaImage = Tga(alphaWidth, 1, 200, 200, 200);
            RASTER_IMAGE color{}, alpha{};
            ASSERT_EQ(ModelCreateTextureColorBaseImage(&color, &alpha, file.data(), static_cast<int>(file.size()),
                                                       alphaImage.data(), static_cast<int>(alphaImage.size()), 0, 1.0f,
                                                       0),
                      0);
            EXPECT_EQ(color.Width, alphaWidth);
            EXPECT_EQ(color.Height, 1);
            EXPECT_EQ(color.Format.CompressedKind, 0);
            for (int x = 0; x < alphaWidth; ++x) EXPECT_EQ(PixelAt(&color, x, 0), 0xFF0000u) << dxt5 << " " << x;
            BaseImage_Release(&color);
            BaseImage_Release(&alpha);
        }
}
