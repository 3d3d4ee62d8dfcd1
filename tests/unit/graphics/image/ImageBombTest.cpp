// Tiny files that claim huge pictures: a JPEG without scan data, a PNG and a TIFF whose data
// cannot fill their 16000 x 16000 pictures fail before the picture is set aside; real pictures
// of that size, and a JPEG cut inside its scan, still load.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>

#include "ImageFileSupport.h"
#include "memory/VqMemory.h"

using namespace ViRez;
using namespace ViRez::ImageFiles;

namespace {

constexpr uint32_t kSide = 16000;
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

void PutBE32(Bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

void PngChunk(Bytes& file, const char* type, const Bytes& body)
{
    PutBE32(file, static_cast<uint32_t>(body.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    file.insert(file.end(), typed.begin(), typed.end());
    PutBE32(file, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// Signature, IHDR of 16000 x 16000 RGBA, a few bytes of deflate data, IEND.
Bytes PngBomb()
{
    Bytes file{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    PutBE32(header, kSide);
    PutBE32(header, kSide);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PngChunk(file, "IHDR", header);
    PngChunk(file, "IDAT", {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01});
    PngChunk(file, "IEND", {});
    return file;
}

// A small JPEG whose frame header now says 16000 x 16000, cut after its scan header (plus the
// given bytes of scan data) and ended with an end-of-image marker.
Bytes JpegBomb(size_t scanBytes)
{
    Bytes file = Jpeg(8, 8, 3, Bytes(8 * 8 * 3, 0x80));
    for (size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            file[i + 5] = kSide >> 8;
            file[i + 6] = kSide & 0xFF;
            file[i + 7] = kSide >> 8;
            file[i + 8] = kSide & 0xFF;
            break;
        }
    for (size_t i = 2; i + 4 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) {
            const size_t end = i + 2 + (file[i + 2] << 8 | file[i + 3]);
            file.resize(end + scanBytes, 0x55);
            break;
        }
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

// A grey TIFF of 16000 x 16000 in one uncompressed strip of 10 bytes.
Bytes TiffBomb()
{
    Bytes file{'I', 'I', 42, 0};
    Put32(file, 8);
    const struct {
        uint16_t tag, type;
        uint32_t count, value;
    } entries[] = {
        {256, 4, 1, kSide}, {257, 4, 1, kSide}, {258, 3, 1, 8},  {259, 3, 1, 1},
        {262, 3, 1, 1},     {273, 4, 1, 110},   {278, 4, 1, kSide}, {279, 4, 1, 10},
    };
    Put16(file, 8);
    for (const auto& e : entries) {
        Put16(file, e.tag);
        Put16(file, e.type);
        Put32(file, e.count);
        Put32(file, e.value);
    }
    Put32(file, 0);
    file.resize(120, 0x11);
    return file;
}

// A 16000 x 16000 run-length BMP whose codes end the picture at once.
Bytes BmpBomb()
{
    Bytes file{'B', 'M'};
    Put32(file, 14 + 40 + 8 + 2);
    Put32(file, 0);
    Put32(file, 14 + 40 + 8);
    for (uint32_t v : {40u, kSide, kSide}) Put32(file, v);
    Put16(file, 1);
    Put16(file, 8);
    for (uint32_t v : {1u, 2u, 0u, 0u, 2u, 0u}) Put32(file, v);  // RLE8, 2 bytes, 2 colours
    file.insert(file.end(), {0, 0, 0, 0, 255, 255, 255, 0, 0, 1});
    return file;
}

// An 8000 x 8000 run-length TGA of one packet.
Bytes TgaBomb()
{
    Bytes file{0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(file, 8000);
    Put16(file, 8000);
    file.insert(file.end(), {32, 0x28, 0xFF, 1, 2, 3, 4});
    return file;
}

} // namespace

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

// Puts the files above into the image fuzz targets' corpora (whole table and each decoder),
// when VQ_FUZZ_SEEDS names the corpus folder.
TEST(ImageBombTest, WritesTheFilesIntoTheFuzzCorpora)
{
    const char* root = std::getenv("VQ_FUZZ_SEEDS");
    if (root == nullptr) GTEST_SKIP() << "VQ_FUZZ_SEEDS names the corpus folder to write";
    const struct {
        const char* decoder;
        const char* name;
        Bytes file;
    } files[] = {
        {"jpeg", "bomb_no_scan", JpegBomb(0)}, {"jpeg", "bomb_short_scan", JpegBomb(16)}, {"png", "bomb", PngBomb()},
        {"tiff", "bomb", TiffBomb()},          {"bmp", "bomb_rle8", BmpBomb()},            {"tga", "bomb_rle", TgaBomb()},
    };
    for (const auto& f : files)
        for (const std::string folder : {std::string("image_") + f.decoder, std::string("image_load")}) {
            std::ofstream out(std::string(root) + "/" + folder + "/" + f.decoder + "_" + f.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(f.file.data()), static_cast<std::streamsize>(f.file.size()));
        }
}
