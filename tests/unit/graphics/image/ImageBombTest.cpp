// Tiny files that claim huge pictures: a JPEG without scan data, a PNG and a TIFF whose data
// cannot fill their 16000 x 16000 pictures fail before the picture is set aside; real pictures
// of that size, a JPEG cut inside its scan, a small one without scan data and a run-length BMP
// whose codes leave most of the picture out still load. Sides past 65535 load when the file
// holds their data, and are refused like any other claim when not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
        {"group 4 fax TIFF of 8 rows claiming 7016", TiffFaxBomb()},
        {"TIFF listing 3 of its 40000 strips", TiffBombFewStrips()},
        {"run-length BMP of 100000 x 100000, more than any block holds", BmpBomb(100000)},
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

TEST(ImageBombTest, ARunLengthBmpThatLeavesMostOfItsPictureOutLoads)
{
    // 8192 x 8192 from 10 bytes of codes, stored bottom row first: three white pixels at the left
    // of the bottom row, a delta 5 to the right and 10 rows up, two white pixels, the end of the
    // picture. Every pixel the codes leave out is index 0, black.
    const int side = 8192;
    const Bytes file = BmpBomb(side, {3, 1, 0, 2, 5, 10, 2, 1, 0, 1});
    Image image;
    ASSERT_EQ(Decode(file, &image.r), 0);
    ASSERT_EQ(image.r.Width, side);
    ASSERT_EQ(image.r.Height, side);
    const int bottom = side - 1, up10 = side - 11;
    const struct {
        int x, y;
        uint32_t rgb;
    } spots[] = {{0, bottom, 0xFFFFFF}, {2, bottom, 0xFFFFFF}, {3, bottom, 0},  {8, up10, 0xFFFFFF},
                 {9, up10, 0xFFFFFF},   {10, up10, 0},          {7, up10, 0},    {0, 0, 0},
                 {side - 1, 0, 0},      {side - 1, bottom, 0},  {4000, 4000, 0}};
    for (const auto& spot : spots) EXPECT_EQ(image.Rgb(spot.x, spot.y), spot.rgb) << spot.x << "," << spot.y;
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

// Pictures with a side past 65535, as each decoder reads them: pixel x (or y) has red, green,
// blue = x & 0xFF, x >> 8 & 0xFF, x >> 16.
namespace wide {

constexpr uint32_t kLong = 70000;

uint32_t ColourAt(uint32_t i) { return (i & 0xFF) << 16 | (i >> 8 & 0xFF) << 8 | i >> 16; }

// The pixels in the byte order each file keeps: B, G, R (BMP), B, G, R, A (raw, DDS), R, G, B
// (PNG), R, G, B, A (TIFF).
Bytes Samples(uint32_t count, int bytes, bool rgb)
{
    Bytes out;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t r = uint8_t(i), g = uint8_t(i >> 8), b = uint8_t(i >> 16);
        if (rgb) out.insert(out.end(), {r, g, b});
        else out.insert(out.end(), {b, g, r});
        if (bytes == 4) out.push_back(0xFF);
    }
    return out;
}

Bytes BmpOf(uint32_t width, uint32_t height)
{
    BmpSpec s;
    s.Width = int(width);
    s.Height = -int(height);
    const Bytes pixels = Samples(width * height, 3, false);
    const size_t row = width * 3, pitch = (row + 3) & ~size_t{3};
    for (uint32_t y = 0; y < height; ++y) {
        s.Pixels.insert(s.Pixels.end(), pixels.begin() + long(y * row), pixels.begin() + long((y + 1) * row));
        s.Pixels.resize((y + 1) * pitch, 0);
    }
    return Bmp(s);
}

Bytes PngOf(uint32_t width, uint32_t height)
{
    PngSpec s;
    s.Width = int(width);
    s.Height = int(height);
    s.Rows = Samples(width * height, 3, true);
    return Png(s);
}

Bytes DdsOf(uint32_t width, uint32_t height)
{
    DdsSpec s;
    s.Width = int(width);
    s.Height = int(height);
    s.FourCC = 21;  // A8R8G8B8
    s.Data = Samples(width * height, 4, false);
    return Dds(s);
}

Bytes RawOf(uint32_t width, uint32_t height) { return RawBgra(0x08080808, width, height, Samples(width * height, 4, false)); }

Bytes TiffOf(uint32_t width, uint32_t height) { return Tiff(int(width), int(height), Samples(width * height, 4, true), 1); }

}  // namespace wide

TEST(ImageBombTest, SidesPast65535LoadWhenTheFileHoldsTheirData)
{
    using namespace wide;
    const struct {
        const char* kind;
        Bytes (*make)(uint32_t, uint32_t);
    } kinds[] = {{"24-bit BMP", BmpOf}, {"PNG", PngOf}, {"DDS", DdsOf}, {"raw BGRA", RawOf}, {"TIFF", TiffOf}};
    for (const auto& k : kinds)
        for (const bool across : {true, false}) {
            SCOPED_TRACE(std::string(k.kind) + (across ? " 70000 x 1" : " 1 x 70000"));
            const uint32_t width = across ? kLong : 1, height = across ? 1 : kLong;
            const Bytes file = k.make(width, height);
            ASSERT_FALSE(file.empty());
            Image image;
            ASSERT_EQ(Decode(file, &image.r), 0);
            EXPECT_EQ(image.r.Width, int(width));
            EXPECT_EQ(image.r.Height, int(height));
            for (uint32_t i : {0u, 255u, 65535u, 65536u, kLong - 1}) {
                const int x = across ? int(i) : 0, y = across ? 0 : int(i);
                ASSERT_EQ(image.Rgb(x, y), ColourAt(i)) << i;
            }
        }
}

TEST(ImageBombTest, WidePicturesClaimingRowsTheyDoNotHoldFailWithoutSettingThemAside)
{
    // 70000 x 4000 (over a gigabyte as 32-bit pixels) claimed by files holding one row: refused
    // before the picture is set aside, as any file that claims more than it holds.
    using namespace wide;
    constexpr uint32_t kRows = 4000;
    auto withHeight = [](Bytes file, size_t at) {
        Poke32(file, at, kRows);
        return file;
    };
    Bytes oneRow = Samples(kLong, 3, true);
    oneRow.insert(oneRow.begin(), 0);  // filter byte
    uLongf deflatedSize = compressBound(uLong(oneRow.size()));
    Bytes deflated(deflatedSize);
    ASSERT_EQ(compress(deflated.data(), &deflatedSize, oneRow.data(), uLong(oneRow.size())), Z_OK);
    deflated.resize(deflatedSize);
    Bytes bmp = BmpOf(kLong, 1);
    Poke32(bmp, 22, uint32_t(-int32_t(kRows)));
    const struct {
        const char* kind;
        Bytes file;
    } cases[] = {
        {"24-bit BMP", bmp},
        {"PNG", PngBomb(kLong, kRows, 2, deflated)},
        {"DDS", withHeight(DdsOf(kLong, 1), 12)},
        {"raw BGRA", withHeight(RawOf(kLong, 1), 12)},
        {"TIFF", TiffBomb(kLong, kRows, 1, Bytes(kLong, 0x80))},
    };
    for (const auto& c : cases) {
        uint64_t setAside = 0;
        EXPECT_EQ(LoadMeasured(c.file, &setAside), -1) << c.kind;
        EXPECT_LT(setAside, kAllowance) << c.kind;
    }
}

}  // namespace
