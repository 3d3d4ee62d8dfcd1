// Tiny files that claim huge pictures: a JPEG without scan data, a PNG and a TIFF whose data
// cannot fill their 16000 x 16000 pictures fail before the picture is set aside; real pictures
// of that size, a JPEG cut inside its scan and a small one without scan data still load.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ImageBombFiles.h"
#include "ImageFileSupport.h"
#include "memory/VqMemory.h"

using namespace ViRez;
using namespace ViRez::ImageFiles;

namespace {

constexpr uint32_t kSide = kBombSide;
constexpr uint64_t kAllowance = uint64_t{16} << 20;

// Loads the file from memory through the whole decoder table; the result and the most memory
// the load held at once beyond what was held before.
int LoadMeasured(const Bytes& file, uint64_t* setAside)
{
    Memory_ResetAllocPeakSize();
    const int64_t before = Memory_GetAllocPeakSize();
    Image image;
    const int result = Decode(file, &image.r);
    *setAside = static_cast<uint64_t>(Memory_GetAllocPeakSize() - before);
    return result;
}

TEST(ImageBombTest, TinyFilesClaimingHugePicturesFailWithoutSettingThemAside)
{
    const struct {
        const char* kind;
        Bytes file;
    } cases[] = {
        {"JPEG without scan data", JpegBomb(0)},
        {"JPEG with a few bytes of scan", JpegBomb(16)},
        {"PNG", PngBomb()},
        {"TIFF", TiffBomb()},
        {"TIFF listing 3 of its 40000 strips", TiffBombFewStrips()},
        {"run-length BMP", BmpBomb()},
        {"run-length TGA", TgaBomb()},
    };
    for (const auto& c : cases) {
        ASSERT_LT(c.file.size(), 700u) << c.kind;
        uint64_t setAside = 0;
        EXPECT_EQ(LoadMeasured(c.file, &setAside), -1) << c.kind;
        EXPECT_LT(setAside, kAllowance) << c.kind;
    }
}

TEST(ImageBombTest, AJpegCutInsideItsScanStillLoadsWhatItHas)
{
    Bytes samples(64 * 64 * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
    const Bytes whole = Jpeg(64, 64, 3, samples);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 6 / 10));
    Image image;
    ASSERT_EQ(Decode(cut, &image.r), 0);
    EXPECT_EQ(image.r.Width, 64);
    EXPECT_EQ(image.r.Height, 64);
}

TEST(ImageBombTest, ASmallJpegWithoutScanDataDecodesWhatThereIs)
{
    // Nothing of the scan: libjpeg ends it at the end-of-image marker, and the picture is what
    // libjpeg's own decode of the file gives.
    for (uint32_t side : {8u, 64u, 1000u}) {
        SCOPED_TRACE(side);
        const Bytes file = JpegBomb(0, side);
        int components = 0;
        const Bytes reference = JpegReference(file, &components);
        ASSERT_EQ(components, 3);
        Image image;
        ASSERT_EQ(Decode(file, &image.r), 0);
        ASSERT_EQ(image.r.Width, static_cast<int>(side));
        ASSERT_EQ(image.r.Height, static_cast<int>(side));
        ASSERT_NE(image.r.Pixels, nullptr);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const uint8_t* in = reference.data() + (size_t(y) * side + x) * 3;
                const uint8_t* out = image.Row(static_cast<int>(y)) + x * 3;
                ASSERT_TRUE(out[0] == in[2] && out[1] == in[1] && out[2] == in[0]) << x << "," << y;
            }
    }
}

TEST(ImageBombTest, ARealPictureOf16000By16000StillLoads)
{
    // One bit a pixel, a 1 on the diagonal: a few tens of kilobytes that decode to 256 MB.
    PngSpec spec;
    spec.Width = spec.Height = static_cast<int>(kSide);
    spec.ColorType = PNG_COLOR_TYPE_GRAY;
    spec.Depth = 1;
    const size_t rowBytes = kSide / 8;
    spec.Rows.assign(rowBytes * kSide, 0);
    for (uint32_t y = 0; y < kSide; ++y) spec.Rows[y * rowBytes + y / 8] = static_cast<uint8_t>(0x80 >> (y % 8));
    const Bytes file = Png(spec, 9);
    spec.Rows.clear();
    spec.Rows.shrink_to_fit();
    ASSERT_LT(file.size(), 200000u);
    uint64_t setAside = 0;
    {
        Memory_ResetAllocPeakSize();
        const int64_t before = Memory_GetAllocPeakSize();
        Image image;
        ASSERT_EQ(Decode(file, &image.r), 0);
        setAside = static_cast<uint64_t>(Memory_GetAllocPeakSize() - before);
        EXPECT_EQ(image.r.Width, static_cast<int>(kSide));
        EXPECT_EQ(image.r.Height, static_cast<int>(kSide));
        EXPECT_EQ(image.Row(12345)[12345], 255);
        EXPECT_EQ(image.Row(12345)[12346], 0);
    }
    // The picture itself and little more.
    EXPECT_GE(setAside, uint64_t{kSide} * kSide);
    EXPECT_LT(setAside, uint64_t{kSide} * kSide + kAllowance);
}

}  // namespace
