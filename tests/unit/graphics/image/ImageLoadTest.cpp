// The loading core: the decoder runner, post-processing, DIB hand-over, narrow names, alpha
// images, archives and concurrent loads.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "../../file/FileTestSupport.h"
#include "ImageFileSupport.h"
#include "graphics/image/VqBaseImageInternal.h"

using namespace ViRez;
using namespace ViRez::ImageFiles;

namespace {

// A 24-bit top-down BMP of 0x00RRGGBB pixels.
Bytes Bmp24(int width, int height, const std::vector<uint32_t>& pixels)
{
    // The rows go into the file in the order given, and the negative height marks the BMP as
    // top-down, so pixels[0] is the top left pixel of the decoded image.
    BmpSpec s;
    s.Width = width;
    s.Height = -height;
    std::vector<Bytes> rows;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(y) * width + x];
            // BMP stores a 24-bit pixel as blue, green, red, so 0x112233 is written as 33 22 11.
            row.insert(row.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
        }
        rows.push_back(row);
    }
    s.Pixels = BmpRows(rows);
    return Bmp(s);
}

// A PNG of noise in all four channels, alpha included. std::mt19937 gives the same sequence for a
// seed on every platform, so a seed always names the same pixels.
Bytes PngRgba(int width, int height, uint32_t seed)
{
    PngSpec s;
    s.Width = width;
    s.Height = height;
    s.ColorType = PNG_COLOR_TYPE_RGBA;
    s.Rows.resize(size_t(width) * height * 4);
    std::mt19937 random(seed);
    for (auto& b : s.Rows) b = uint8_t(random());
    return Png(s);
}

// Built from iterators, so zero bytes inside binary data are kept and do not end the string.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class ImageLoad : public FileFolderTest {
protected:
    void TearDown() override
    {
        // The load settings are globals that tests here change (user decoders, colour key,
        // premultiply). Without the reset they would leak into the next test of the process.
        BaseImage_ResetLoadSettings();
        FileFolderTest::TearDown();
    }
};

TEST_F(ImageLoad, UnknownDataRefusedAndImageCleared)
{
    RASTER_IMAGE image;
    // Filled with a non-zero pattern first, so that the null Pixels and zero Width below can only
    // come from the loader clearing the image on refusal.
    std::memset(&image, 0x5A, sizeof image);
    const Bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_EQ(Decode(junk, &image), -1);
    EXPECT_EQ(image.Pixels, nullptr);
    EXPECT_EQ(image.Width, 0);
    EXPECT_EQ(Decode({}, &image), -1);
    EXPECT_EQ(BaseImage_LoadFromFileOrMemory("missing.png", nullptr, 0, 0, &image, 0), -1);
}

// Counts the calls of Refusing alone; Accepting does not touch it.
int g_userCalls = 0;
// Reads into the stream and refuses, so that the next decoder must start from 0 again.
int Refusing(READ_STREAM* stream, RASTER_IMAGE* image)
{
    ++g_userCalls;
    // Ten bytes are enough to move the stream past the start of any file used here. A loader that
    // did not rewind would hand the next decoder a BMP without its signature.
    uint8_t buffer[10];
    stream->Ops.Read(buffer, 1, sizeof buffer, stream->Data);
    // A value left behind by a refusing decoder, which must not show in the final image.
    image->Width = 99;
    return -1;
}
// Takes any data without reading it and sets no pixels. Width 7 matches none of the files in the
// test, so it identifies this decoder's result.
int Accepting(READ_STREAM*, RASTER_IMAGE* image)
{
    image->Width = 7;
    image->Height = 1;
    return 0;
}

TEST_F(ImageLoad, ApplicationDecodersFirstAndEachFromTheStart)
{
    // Two entries that both refuse: a count of 2 shows that the list is walked to its end, and
    // width 2 instead of 99 shows that the built-in decoder then got a rewound stream and its
    // result was used.
    const IMAGE_USER_DECODER refusing[] = {Refusing, Refusing};
    BaseImage_SetUserDecoders(refusing, 2);
    g_userCalls = 0;
    Image image;
    ASSERT_EQ(Decode(Bmp24(2, 1, {0x112233, 0x445566}), &image.r), 0);
    EXPECT_EQ(g_userCalls, 2);
    EXPECT_EQ(image.r.Width, 2);
    // The mask drops the top byte, which is no part of a 24-bit pixel.
    EXPECT_EQ(image.At32(0, 0) & 0xFFFFFF, 0x112233u);

    // The first entry refuses and the second accepts, so a valid BMP of width 2 comes back with
    // width 7: an accepting user decoder keeps the built-in ones from running.
    const IMAGE_USER_DECODER accepting[] = {Refusing, Accepting};
    BaseImage_SetUserDecoders(accepting, 2);
    RASTER_IMAGE taken{};
    ASSERT_EQ(Decode(Bmp24(2, 1, {0, 0}), &taken), 0);
    EXPECT_EQ(taken.Width, 7);

    // A snapshot taken before a change keeps the old list.
    IMAGE_LOAD_SETTINGS before;
    BaseImage_SnapshotLoadSettings(&before, 0);
    // Empties the global list after the snapshot. The load below is given the snapshot, so
    // Accepting must still answer with width 7.
    BaseImage_SetUserDecoders(nullptr, 0);
    const Bytes file = Bmp24(2, 1, {0, 0});
    ASSERT_EQ(BaseImage_LoadCore(&before, nullptr, file.data(), file.size(), 1, 0, 0, &taken, nullptr, nullptr), 0);
    EXPECT_EQ(taken.Width, 7);
}

TEST_F(ImageLoad, ColourKeyOrPremultiplyOnLoad)
{
    // Both settings are on at once. Which one acts depends on the decoded image: the key for one
    // without alpha, premultiplying for one with alpha.
    BaseImage_PremultiplyOnLoad = 1;
    BaseImage_TransparentColor = 0xFF00FF;
    Image keyed;
    // The third pixel differs from the key by 1 in blue, which shows that the match is exact. The
    // matching pixel becomes 0 in colour as well as alpha; the others get alpha 255.
    ASSERT_EQ(Decode(Bmp24(3, 1, {0xFF00FF, 0x123456, 0xFF00FE}), &keyed.r), 0);
    EXPECT_TRUE(IsARGB8(&keyed.r.Format));
    EXPECT_EQ(keyed.At32(0, 0), 0u);
    EXPECT_EQ(keyed.At32(1, 0), 0xFF123456u);
    EXPECT_EQ(keyed.At32(2, 0), 0xFFFF00FEu);

    // Pixels with alpha are premultiplied instead.
    Image premultiplied;
    // The bytes are blue 200, green 100, red 50, alpha 128. Premultiplied, blue is 200 * 128 / 255
    // = 100 and green 100 * 128 / 255 = 50; the tolerance of 1 leaves the rounding open.
    ASSERT_EQ(Decode(RawBgra(0x08080808, 1, 1, {200, 100, 50, 128}), &premultiplied.r), 0);
    int r, g, b, a;
    BaseImage_ReadPixel(&premultiplied.r, 0, 0, &r, &g, &b, &a);
    EXPECT_EQ(a, 128);
    EXPECT_NEAR(b, 100, 1);
    EXPECT_NEAR(g, 50, 1);

    // With the colour key off, an image without alpha is left alone.
    BaseImage_ColorKeyOnLoad = 0;
    Image plain;
    ASSERT_EQ(Decode(Bmp24(1, 1, {0xFF00FF}), &plain.r), 0);
    EXPECT_TRUE(IsRGB8(&plain.r.Format));
}

TEST_F(ImageLoad, MirrorAndDibHandOver)
{
    // Pixel values 1 to 6 put the pixel's number into its blue byte, the first of its three bytes,
    // so one byte tells which pixel stands where.
    const Bytes file = Bmp24(3, 2, {1, 2, 3, 4, 5, 6});
    IMAGE_LOAD_SETTINGS settings;
    BaseImage_SnapshotLoadSettings(&settings, 0);
    Image mirrored;
    // The seventh argument, 1 here, asks for the mirrored image.
    ASSERT_EQ(BaseImage_LoadCore(&settings, nullptr, file.data(), file.size(), 1, 0, 1, &mirrored.r, nullptr, nullptr),
              0);
    const auto* row = static_cast<const uint8_t*>(mirrored.r.Pixels);
    // Bytes 0 and 6 are the blue of columns 0 and 2. The top row 1, 2, 3 has become 3, 2, 1.
    EXPECT_EQ(row[0], 3);
    EXPECT_EQ(row[6], 1);

    RASTER_IMAGE unused;
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    // With info and bits given, the result is handed over as two separate blocks that the caller
    // owns and releases with VQ_FREE.
    ASSERT_EQ(BaseImage_LoadEx(nullptr, file.data(), file.size(), 1, 1, 0, &unused, &info, &bits), 0);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(info->bmiHeader.biWidth, 3);
    // The first byte is the blue of pixel 1, so the bits begin with the top row; a bottom-up order
    // would begin with 4.
    EXPECT_EQ(static_cast<const uint8_t*>(bits)[0], 1);
    VQ_FREE(info);
    VQ_FREE(bits);

    HBITMAP bitmap = BaseImage_LoadAsDIBSection(nullptr, file.data(), file.size(), 1, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    // The bitmap is a GDI object, so it goes back through DeleteObject and not VQ_FREE.
    DeleteObject(bitmap);
    EXPECT_EQ(BaseImage_LoadAsDIBSection(nullptr, "junk", 4, 1, 0, nullptr), nullptr);
}

TEST_F(ImageLoad, AlphaImageBesideTheFile)
{
    WriteBytes("photo.jpg", Bmp24(2, 2, {1, 2, 3, 4}));  // the content decides, not the name
    Image image, alpha;
    // A result of 1 means that the image was loaded but no alpha image came with it; 0 means both
    // were loaded, and -1 that the image itself failed.
    EXPECT_EQ(BaseImage_LoadWithAlphaImage("photo.jpg", nullptr, 0, 0, nullptr, 0, 0, &image.r, &alpha.r, 0), 1);
    EXPECT_EQ(image.r.Width, 2);
    EXPECT_EQ(alpha.r.Pixels, nullptr);
    // The same structures are filled again by the next load, so their pixels are released by hand
    // in between.
    BaseImage_Release(&image.r);
    WriteBytes("photo_a.jpg", Bmp24(2, 2, {9, 9, 9, 9}));
    EXPECT_EQ(BaseImage_LoadWithAlphaImage("photo.jpg", nullptr, 0, 0, nullptr, 0, 0, &image.r, &alpha.r, 0), 0);
    EXPECT_EQ(alpha.r.Width, 2);
    BaseImage_Release(&image.r);
    BaseImage_Release(&alpha.r);
    // One pixel wide, while photo_a.jpg on disk is two wide: the width tells which of the two was
    // used. An alpha image passed in memory wins over the file beside the image.
    const Bytes alphaFile = Bmp24(1, 1, {5});
    EXPECT_EQ(BaseImage_LoadWithAlphaImage("photo.jpg", nullptr, 0, 0, alphaFile.data(), alphaFile.size(), 1, &image.r,
                                           &alpha.r, 0),
              0);
    EXPECT_EQ(alpha.r.Width, 1);
    BaseImage_Release(&image.r);
    BaseImage_Release(&alpha.r);
    // The value 2 in the seventh argument turns the search for a neighbouring file off:
    // photo_a.jpg still exists, yet the result is 1.
    EXPECT_EQ(BaseImage_LoadWithAlphaImage("photo.jpg", nullptr, 0, 0, nullptr, 0, 2, &image.r, &alpha.r, 0), 1);
    EXPECT_EQ(alpha.r.Pixels, nullptr);
    // Without a place for the alpha image the load still succeeds and reports 1, although the file
    // is there.
    EXPECT_EQ(BaseImage_LoadWithAlphaImage("photo.jpg", nullptr, 0, 0, nullptr, 0, 0, &image.r, nullptr, 0), 1);
    BaseImage_Release(&image.r);
    EXPECT_EQ(BaseImage_LoadWithAlphaImage("none.jpg", nullptr, 0, 0, nullptr, 0, 0, &image.r, &alpha.r, 0), -1);
    EXPECT_EQ(image.r.Pixels, nullptr);
}

TEST(ImageAlphaName, UnderscoreABeforeTheLastDotOfTheName)
{
    // The last '.' of the whole name, also when it stands in a folder's name.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"img/Player.png", u"img/Player_a.png"}, {u"pic", u"pic_a"},
        {u"dir.old/pic", u"dir_a.old/pic"},       {u"dir.old\\pic.bmp", u"dir.old\\pic_a.bmp"},
        {u"a.b\\c", u"a_a.b\\c"},              {u"x.tar.gz", u"x.tar_a.gz"},
        {u"", u"_a"},                             {u"画像.png", u"画像_a.png"},
        {u"\U0002000B.png", u"\U0002000B_a.png"},
    };
    for (const auto& [in, expected] : cases) {
        // Room for "_a" and the terminator: "pic" needs 6 units. The '#' filling makes a missing
        // terminator visible in the comparison, since the text would then run on.
        std::u16string out(in.size() + 3, u'#');
        BaseImage_MakeAlphaFileName(in.c_str(), out.data());
        EXPECT_EQ(std::u16string(out.c_str()), expected);
    }
}

TEST_F(ImageLoad, LongNames)
{
    // A path of about 300 units, in folders of 50.
    std::string path;
    for (int i = 0; i < 5; ++i) {
        // Each round adds one folder of 49 letters and a slash, and create_directory makes a
        // single level, so the parents must be created first.
        path += std::string(49, char('a' + i)) + "/";
        std::filesystem::create_directory(root_ + "/" + path);
    }
    path += std::string(40, 'f') + ".bmp";
    // The length is 5 * 50 + 44 = 294, beyond the 260 units of the classic Windows MAX_PATH even
    // before the root folder is added.
    ASSERT_GE(path.size(), 285u);
    WriteBytes(path, Bmp24(1, 1, {7}));
    Image image;
    ASSERT_EQ(BaseImage_LoadFromFileOrMemory(path.c_str(), nullptr, 0, 0, &image.r, 0), 0);
    EXPECT_EQ(image.r.Width, 1);
    // Past the stack buffer: a heap copy, and a clean refusal for a name that is not there.
    const std::string longer = path + std::string(700, 'x');
    RASTER_IMAGE none;
    EXPECT_EQ(BaseImage_LoadFromFileOrMemory(longer.c_str(), nullptr, 0, 0, &none, 0), -1);
    // The alpha name is derived from the long path too. No such file exists, hence 1.
    EXPECT_EQ(BaseImage_LoadWithAlphaImage(path.c_str(), nullptr, 0, 0, nullptr, 0, 0, &image.r, &none, 0), 1);
}

TEST_F(ImageLoad, FromAnArchiveAsFromPlainBytes)
{
    const Bytes png = PngRgba(16, 8, 3);
    // The archive's name matches the folder in "img/Player.png" apart from case. The test creates
    // no img folder, so the load below can only be served by the archive.
    WriteBytes("IMG.VQA", PackArchive({{"Player.png", Text(png)}}));
    Image fromArchive, plain;
    ASSERT_EQ(BaseImage_LoadFromFileOrMemory("img/Player.png", nullptr, 0, 0, &fromArchive.r, 0), 0);
    ASSERT_EQ(Decode(png, &plain.r), 0);
    // Asserted before the memcmp, which takes its length from the plain image's pitch.
    ASSERT_EQ(fromArchive.r.Pitch, plain.r.Pitch);
    EXPECT_EQ(std::memcmp(fromArchive.r.Pixels, plain.r.Pixels, size_t(plain.r.Pitch) * plain.r.Height), 0);
    EXPECT_EQ(std::memcmp(&fromArchive.r.Format, &plain.r.Format, sizeof(PIXEL_FORMAT)), 0);
}

TEST_F(ImageLoad, ConcurrentLoadsEqualSerialOnes)
{
    // One file for each of five decoding routes, so that threads run different decoders side by
    // side as well as the same one.
    std::vector<Bytes> files = {PngRgba(40, 30, 1), Bmp24(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
                                Jpeg(24, 16, 3, Bytes(24 * 16 * 3, 0x80)), Tiff(4, 4, Bytes(64, 0xFF), 2),
                                RawBgra(0x08080808, 2, 2, Bytes(16, 3))};
    // The names have no extension, which leaves the content as the means of recognising the type.
    for (size_t i = 0; i < files.size(); ++i) WriteBytes("f" + std::to_string(i), files[i]);
    std::vector<Bytes> serial;
    for (const Bytes& f : files) {
        Image image;
        EXPECT_EQ(Decode(f, &image.r), 0);
        const auto* p = static_cast<const uint8_t*>(image.r.Pixels);
        serial.emplace_back(p, p + size_t(image.r.Pitch) * image.r.Height);
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Eight threads, four rounds and five files make 160 loads.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round)
                for (size_t i = 0; i < files.size(); ++i) {
                    Image image;
                    const std::string name = "f" + std::to_string(i);
                    // The parity of t + round alternates between memory and file, so in every
                    // round four threads take one way and four the other.
                    const int result = (t + round) % 2 ? Decode(files[i], &image.r)
                                                       : BaseImage_LoadFromFileOrMemory(name.c_str(), nullptr, 0, 0,
                                                                                        &image.r, 0);
                    const auto* p = static_cast<const uint8_t*>(image.r.Pixels);
                    // The result is tested first, so the pixels of a failed load are not read.
                    if (result != 0 || Bytes(p, p + size_t(image.r.Pitch) * image.r.Height) != serial[i]) ++mismatches;
                }
        });
    // The threads use files, serial and mismatches by reference, so they must end before the count
    // is read and the locals go.
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
