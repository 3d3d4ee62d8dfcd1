// Model texture images: power-of-two sizes within half the largest texture, colour and alpha at
// one size, the white colour of an alpha-only texture, normal maps from height maps, the error
// texts; the embedded built-in images.
#include <gtest/gtest.h>

#include <cstdint>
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
