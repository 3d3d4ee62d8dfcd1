// The PNG, JPEG and TIFF decoders against files their libraries write and decode.
#include <gtest/gtest.h>

#include <random>

#include "ImageBombFiles.h"
#include "ImageFileSupport.h"
#include "TempFolderTest.h"
#include "graphics/image/VqBaseImageInternal.h"
#include "system/VqLog.h"

using namespace ViRez;
using namespace ViRez::ImageFiles;

namespace {

// ---- PNG ---------------------------------------------------------------------------------------

struct PngCase {
    // PNG's own colour type codes: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with alpha.
    // The depth counts the bits of one sample, not of a pixel.
    int colorType, depth;
    // Asks for a tRNS chunk. For a palette picture it is a table of alphas by index, for grey and
    // RGB a single key colour that becomes transparent.
    bool trns;
    int interlace;
};

std::string Name(const PngCase& c)
{
    return "type " + std::to_string(c.colorType) + " depth " + std::to_string(c.depth) + (c.trns ? " tRNS" : "") +
           (c.interlace ? " interlaced" : "");
}

// Writes a PNG of random samples and checks the decode pixel by pixel against what the samples
// mean.
void CheckPng(const PngCase& c)
{
    // At 13 pixels, rows of less than 8 bits a sample end inside a byte: 13 bits take 2 bytes at
    // depth 1, and 52 bits take 7 at depth 4. This exercises the unused bits at the row's end.
    const int width = 13, height = 9;
    const int channels = c.colorType == 0 || c.colorType == 3 ? 1 : c.colorType == 4 ? 2 : c.colorType == 2 ? 3 : 4;
    const int maxValue = (1 << c.depth) - 1;
    // The seed comes from the case itself, so a failing case repeats with the same samples: type
    // 2, depth 8, with tRNS and interlaced gives 200 + 8 + 7 + 13 = 228.
    std::mt19937 random(uint32_t(c.colorType * 100 + c.depth + c.trns * 7 + c.interlace * 13));
    PngSpec s;
    s.Width = width;
    s.Height = height;
    s.ColorType = c.colorType;
    s.Depth = c.depth;
    s.Interlace = c.interlace;
    // Capped at 200 so that a palette of depth 8 stays short of 256 entries; the check of entry
    // 255 near the end relies on that. Lower depths fill their whole range, such as 16 entries at
    // depth 4.
    const int paletteSize = c.colorType == 3 ? std::min(1 << c.depth, 200) : 0;
    for (int i = 0; i < paletteSize; ++i)
        s.Palette.push_back(png_color{uint8_t(random()), uint8_t(random()), uint8_t(random())});
    std::vector<int> values(size_t(width) * height * channels);
    // Indices must stay inside the palette, hence the remainder. Other samples use the whole range
    // of the depth; the mask works because maxValue is all ones.
    for (int& v : values) v = c.colorType == 3 ? int(random() % paletteSize) : int(random() & maxValue);
    // Packed rows, most significant bits first, 16-bit samples big-endian.
    const int rowBytes = PngRowBytes(s);
    // Rows start at zero because samples below 8 bits are merged in with OR.
    s.Rows.assign(size_t(rowBytes) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * channels; ++i) {
            const int v = values[size_t(y) * width * channels + i];
            uint8_t* row = s.Rows.data() + size_t(y) * rowBytes;
            if (c.depth == 16) {
                row[i * 2] = uint8_t(v >> 8);
                row[i * 2 + 1] = uint8_t(v);
            } else if (c.depth == 8) {
                row[i] = uint8_t(v);
            } else {
                // Sample 5 at depth 2 starts at bit 10, which is byte 1, and is shifted left by 8
                // - 2 - 2 = 4, landing in bits 5 and 4 of that byte.
                const int bit = i * c.depth;
                row[bit / 8] |= uint8_t(v << (8 - c.depth - bit % 8));
            }
        }
    if (c.trns && c.colorType == 3) {
        // Only the first half of the palette gets an alpha. The other half must come out opaque,
        // which the expected value below checks.
        for (int i = 0; i < paletteSize / 2; ++i) s.PaletteAlpha.push_back(uint8_t(random()));
    } else if (c.trns) {
        // The key is the first pixel's own colour, so at least one pixel is certain to match it.
        // The flag is set for grey and RGB alike.
        s.GreyKey = true;
        s.Key.gray = uint16_t(values[0]);
        s.Key.red = uint16_t(values[0]);
        if (channels == 3) {
            s.Key.green = uint16_t(values[1]);
            s.Key.blue = uint16_t(values[2]);
        }
    }
    const Bytes file = Png(s);
    ASSERT_FALSE(file.empty()) << Name(c);
    Image image;
    ASSERT_EQ(Decode(file, &image.r), 0) << Name(c);
    ASSERT_EQ(image.r.Width, width);
    // 16-bit samples keep their high byte, and those below 8 bits are stretched to the full range:
    // at depth 2 the values 0 to 3 become 0, 85, 170 and 255.
    auto to8 = [&](int v) { return c.depth == 16 ? v >> 8 : c.depth == 8 ? v : v * 255 / maxValue; };
    const bool hasAlpha = c.colorType == 4 || c.colorType == 6 || c.trns;
    // Any kind of transparency calls for 32-bit pixels, even in a grey or palette picture. Without
    // it RGB stays at 24 bits, and grey and palette pictures both come out with a palette.
    if (hasAlpha) EXPECT_TRUE(IsARGB8(&image.r.Format)) << Name(c);
    else if (c.colorType == 2) EXPECT_TRUE(IsRGB8(&image.r.Format)) << Name(c);
    else EXPECT_EQ(BaseImage_IsPaletteFormat(&image.r.Format), 1) << Name(c);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The expectation starts from the unpacked samples, not from s.Rows, so it does not
            // depend on the packing above.
            const int* v = &values[(size_t(y) * width + x) * channels];
            int r, g, b, a = 255;
            switch (c.colorType) {
            case 0:
                r = g = b = to8(v[0]);
                // The key is compared at the sample's full depth, before the reduction to 8 bits.
                // Of the 16-bit greys 0x1234 and 0x1256, both shown as 0x12, only the one equal to
                // the key turns transparent.
                if (c.trns) a = v[0] == int(s.Key.gray) ? 0 : 255;
                break;
            case 2:
                r = to8(v[0]), g = to8(v[1]), b = to8(v[2]);
                if (c.trns) a = v[0] == s.Key.red && v[1] == s.Key.green && v[2] == s.Key.blue ? 0 : 255;
                break;
            case 3:
                r = s.Palette[size_t(v[0])].red, g = s.Palette[size_t(v[0])].green, b = s.Palette[size_t(v[0])].blue;
                // Indices past the end of the alpha table are opaque.
                if (c.trns) a = size_t(v[0]) < s.PaletteAlpha.size() ? s.PaletteAlpha[size_t(v[0])] : 255;
                break;
            case 4: r = g = b = to8(v[0]), a = to8(v[1]); break;
            default: r = to8(v[0]), g = to8(v[1]), b = to8(v[2]), a = to8(v[3]); break;
            }
            int gr, gg, gb, ga;
            // Reading through BaseImage_ReadPixel gives colours for palette and direct formats
            // alike, so one comparison serves every case.
            ASSERT_EQ(BaseImage_ReadPixel(&image.r, x, y, &gr, &gg, &gb, &ga), 0);
            ASSERT_EQ((gr << 16 | gg << 8 | gb), (r << 16 | g << 8 | b)) << Name(c) << " at " << x << "," << y;
            if (hasAlpha) {
                ASSERT_EQ(ga, a) << Name(c) << " at " << x << "," << y;
            }
        }
    if (c.colorType == 3 && !c.trns) {
        // The file's palette has at most 200 entries, so 255 is past its end and has to be cleared
        // rather than left with stray values.
        EXPECT_EQ(image.r.Format.Palette[255].Red | image.r.Format.Palette[255].Green, 0) << Name(c);
        // One byte a pixel whatever the depth in the file, and no padding: 13 bytes a row, even
        // for 1-bit samples.
        EXPECT_EQ(image.r.Pitch, width);
    }
}

TEST(DecodePng, EveryColourTypeDepthTransparencyAndInterlace)
{
    // The depths the PNG standard allows for each colour type. Together with tRNS and interlacing
    // they make 52 files: 30 without tRNS and 22 with it.
    const std::vector<std::pair<int, std::vector<int>>> types = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (const auto& [type, depths] : types)
        for (int depth : depths)
            for (bool trns : {false, true})
                for (int interlace : {0, 1}) {
                    // PNG forbids a tRNS chunk in the types that already carry an alpha sample.
                    if (trns && (type == 4 || type == 6)) continue;
                    CheckPng(PngCase{type, depth, trns, interlace});
                }
}

TEST(DecodePng, TruncatedSizeOnlyAndSignature)
{
    PngSpec s;
    s.Width = 40;
    s.Height = 30;
    s.Rows.resize(size_t(40) * 3 * 30);
    std::mt19937 random(5);
    // Random samples hardly compress, so half of the file really lacks a good part of the rows.
    for (auto& b : s.Rows) b = uint8_t(random());
    const Bytes file = Png(s, 0);
    RASTER_IMAGE image;
    // Unlike a JPEG cut inside its scan, a PNG cut short is refused as a whole, and no partly
    // filled picture may be left in Pixels.
    EXPECT_EQ(DecodeWith(BaseImage_DecodePNG, Bytes(file.begin(), file.begin() + file.size() / 2), &image), -1);
    EXPECT_EQ(image.Pixels, nullptr);
    // With the last argument 1 the decoder reports the size and pixel format but sets no pixels
    // aside, so Pixels must stay null although the call succeeds.
    ASSERT_EQ(DecodeWith(BaseImage_DecodePNG, file, &image, 1), 0);
    EXPECT_EQ(image.Width, 40);
    EXPECT_EQ(image.Height, 30);
    EXPECT_EQ(image.Pixels, nullptr);
    EXPECT_TRUE(IsRGB8(&image.Format));
    Bytes notPng = file;
    // Byte 1 of the PNG signature is 'P'. The rest of the file stays valid, so the signature alone
    // decides the refusal.
    notPng[1] = 'Q';
    EXPECT_EQ(DecodeWith(BaseImage_DecodePNG, notPng, &image), -1);
}

// ---- JPEG --------------------------------------------------------------------------------------

Bytes Noise(size_t n, uint32_t seed)
{
    // A ramp of step 7 with up to 31 of jitter, wrapped to a byte: at i = 40 with a jitter of 10,
    // 290 becomes 34. The same seed gives the same bytes on each run.
    std::mt19937 random(seed);
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t((i * 7 + (random() & 31)) & 0xFF);
    return out;
}

TEST(DecodeJpeg, EmptyAndLoneMarkerRefused)
{
    RASTER_IMAGE image;
    EXPECT_EQ(DecodeWith(BaseImage_DecodeJPEG, {}, &image), -1);
    // Half a marker: the 0xFF that opens one, without the code that should follow.
    EXPECT_EQ(DecodeWith(BaseImage_DecodeJPEG, {0xFF}, &image), -1);
    EXPECT_EQ(image.Pixels, nullptr);
    // A proper start-of-image marker, but no frame header after it, so there is no size to decode.
    EXPECT_EQ(DecodeWith(BaseImage_DecodeJPEG, {0xFF, 0xD8, 0xFF, 0x01, 0x02}, &image), -1);
    // Two samples a pixel have no colour space the library knows.
    EXPECT_EQ(DecodeWith(BaseImage_DecodeJPEG, Jpeg(8, 8, 2, Bytes(128, 9)), &image), -1);
    EXPECT_EQ(image.Pixels, nullptr);
}

TEST(DecodeJpeg, GreyColourAndCmykEqualLibjpegsOwnDecode)
{
    const int width = 37, height = 21;
    for (int components : {1, 3, 4}) {
        const Bytes file = Jpeg(width, height, components, Noise(size_t(width) * height * components, components));
        int refComponents = 0;
        const Bytes ref = JpegReference(file, &refComponents);
        // The comparisons below step through the reference by this count, so a reference converted
        // to another number of components would be read out of step.
        ASSERT_EQ(refComponents, components);
        Image image;
        ASSERT_EQ(Decode(file, &image.r), 0) << components;
        ASSERT_EQ(image.r.Width, width);
        ASSERT_EQ(image.r.Height, height);
        // Grey becomes an 8-bit palette picture whose entry n is the grey n, so the pixel bytes
        // are the JPEG samples themselves.
        if (components == 1) {
            EXPECT_EQ(BaseImage_IsPaletteFormat(&image.r.Format), 1);
            EXPECT_EQ(image.r.Format.Palette[77].Green, 77);
            EXPECT_EQ(image.r.Pitch, width);
        } else {
            EXPECT_TRUE(IsRGB8(&image.r.Format));
            // Rows are not rounded up to a multiple of 4: 37 pixels take exactly 111 bytes.
            EXPECT_EQ(image.r.Pitch, width * 3);
        }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* in = ref.data() + (size_t(y) * width + x) * components;
                const uint8_t* out = image.Row(y) + x * (components == 1 ? 1 : 3);
                if (components == 1) {
                    ASSERT_EQ(out[0], in[0]);
                } else if (components == 3) {
                    // libjpeg delivers red, green, blue; the picture keeps blue first.
                    ASSERT_EQ(out[0], in[2]);
                    ASSERT_EQ(out[1], in[1]);
                    ASSERT_EQ(out[2], in[0]);
                } else {
                    // The four samples count as inverted ink, 255 meaning none, so each colour is
                    // its own sample scaled by the black one. A cyan sample of 100 with a black
                    // one of 200 gives a red of 200 * 100 / 255 = 78, rounded down.
                    ASSERT_EQ(out[0], in[3] * in[2] / 255);
                    ASSERT_EQ(out[1], in[3] * in[1] / 255);
                    ASSERT_EQ(out[2], in[3] * in[0] / 255);
                }
            }
    }
}

TEST(DecodeJpeg, CutMidScanStillDecodes)
{
    const int width = 64, height = 64;
    const Bytes file = Jpeg(width, height, 3, Noise(size_t(width) * height * 3, 9));
    Image image;
    // Two thirds of the file reach well into the scan. Only the size is checked here; the pixels
    // of a cut file are compared in the short stream test below.
    ASSERT_EQ(Decode(Bytes(file.begin(), file.begin() + file.size() * 2 / 3), &image.r), 0);
    EXPECT_EQ(image.r.Width, width);
    EXPECT_EQ(image.r.Height, height);
    RASTER_IMAGE sized{};
    // The size-only call succeeds on the whole file and leaves Pixels null, as for PNG.
    ASSERT_EQ(DecodeWith(BaseImage_DecodeJPEG, file, &sized, 1), 0);
    EXPECT_EQ(sized.Width, width);
    EXPECT_EQ(sized.Pixels, nullptr);
}

// A memory stream that delivers only its first ShortStreamDelivered bytes, while its end (and
// so its length) stays where the whole file ends.
size_t g_shortStreamDelivered = 0;
// Stands in for the memory stream's Read alone. Seek and Tell remain the real ones, so the decoder
// sees the full length and finds out about the shortage only when a read comes back short.
size_t ShortStreamRead(void* buffer, size_t itemSize, size_t count, void* data)
{
    const READ_STREAM_OPS& memory = *File_GetMemoryStreamOps();
    const int64_t at = memory.Tell(data);
    // Zero once the position is at or past the limit, which also keeps the unsigned subtraction
    // from wrapping round.
    const size_t left = at < int64_t(g_shortStreamDelivered) ? g_shortStreamDelivered - size_t(at) : 0;
    // Only whole items are delivered: with 10 bytes left and items of 4 the read is cut to 2. The
    // test for an item size of 0 comes first because the division would fail on it.
    return itemSize == 0 ? 0 : memory.Read(buffer, itemSize, std::min(count, left / itemSize), data);
}

TEST(DecodeJpeg, AStreamThatEndsBeforeItsLengthDecodesWhatItDelivered)
{
    // Larger than the input buffer, so that the end falls after a refill.
    const int width = 512, height = 512;
    const Bytes file = Jpeg(width, height, 3, Noise(size_t(width) * height * 3, 12));
    // With more than two blocks in the file, the cut at 60 percent falls beyond 1.2 blocks, so at
    // least one full block is read before the data runs out.
    ASSERT_GT(file.size(), 2 * size_t(FILE_BUFFERED_STREAM_BLOCK));
    // Has to be set before the decode, since the replaced Read learns its limit from this global
    // alone.
    g_shortStreamDelivered = file.size() * 6 / 10;
    Image cut;
    // The yardstick is the same data truly cut at that byte, with a length that agrees. Both ways
    // of running out must give the same picture.
    ASSERT_EQ(DecodeWith(BaseImage_DecodeJPEG, Bytes(file.begin(), file.begin() + long(g_shortStreamDelivered)), &cut.r), 0);
    READ_STREAM stream{*File_GetMemoryStreamOps(), File_OpenMemoryStream(file.data(), file.size())};
    // Ops is this stream's own copy of the table, so the replacement does not reach other memory
    // streams.
    stream.Ops.Read = ShortStreamRead;
    Image image;
    ASSERT_EQ(BaseImage_DecodeJPEG(&stream, &image.r, 0), 0);
    stream.Ops.Close(stream.Data);
    ASSERT_EQ(image.r.Width, width);
    ASSERT_EQ(image.r.Height, height);
    // Compares the 3 bytes of each pixel row by row, so bytes between rows, if the pitch has them,
    // do not count.
    for (int y = 0; y < height; ++y) ASSERT_EQ(std::memcmp(image.Row(y), cut.Row(y), size_t(width) * 3), 0) << y;
}

// ---- TIFF --------------------------------------------------------------------------------------

TEST(DecodeTiff, TopDownWhateverTheStrips)
{
    const int width = 5, height = 7;
    Bytes rgba = Noise(size_t(width) * height * 4, 3);
    // Opaque alpha makes a multiplication of colour by alpha change nothing, so the samples can be
    // compared directly with the decoded pixels.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    // Against 7 rows, 3 gives strips of 3, 3 and 1 rows, 7 gives one strip that fits exactly, and
    // 100 claims a strip longer than the picture.
    for (int rowsPerStrip : {3, 0, 7, 100}) {
        const Bytes file = Tiff(width, height, rgba, rowsPerStrip);
        ASSERT_FALSE(file.empty());
        Image image;
        ASSERT_EQ(Decode(file, &image.r), 0) << rowsPerStrip;
        EXPECT_TRUE(IsARGB8(&image.r.Format));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* in = rgba.data() + (size_t(y) * width + x) * 4;
                const uint8_t* out = image.Row(y) + x * 4;
                ASSERT_EQ(out[0], in[2]) << rowsPerStrip << " at " << x << "," << y;
                ASSERT_EQ(out[1], in[1]);
                ASSERT_EQ(out[2], in[0]);
                ASSERT_EQ(out[3], 255);
            }
    }
    RASTER_IMAGE image;
    const Bytes file = Tiff(width, height, rgba, 3);
    // 20 bytes hold the 8-byte TIFF header but leave 12 for the directory, too few even for one
    // entry with its count.
    EXPECT_EQ(DecodeWith(BaseImage_DecodeTIFF, Bytes(file.begin(), file.begin() + 20), &image), -1);
    EXPECT_EQ(image.Pixels, nullptr);
    // The byte order mark must be II or MM; this mixes the two.
    EXPECT_EQ(DecodeWith(BaseImage_DecodeTIFF, {'I', 'M', 0, 0}, &image), -1);
}

// Strips or tiles, interleaved or separate planes, stored top-down, bottom-up or mirrored: each
// comes out as libtiff's own renderer draws it, in blue, green, red, alpha order, from a memory
// block and from a stream read as a file is (through the read-ahead buffer).
struct TiffLayout {
    const char* name;
    bool tiled;
    // The values are libtiff's tag constants. The alpha field tells how the fourth sample is meant
    // and is used only when there are 4 samples.
    uint16_t planar, orientation, samples, alpha;
};

// The picture's file; libtiff's top-down rendering of it into raster (empty when it fails).
Bytes WriteTiff(const TiffLayout& layout, int width, int height, std::vector<uint32_t>* raster)
{
    // The value depends on column, row and sample number, so swapped channels or misplaced tiles
    // and strips show up. At x = 1, y = 2, s = 1 it is 7 + 26 + 61 + 2 = 96; larger sums wrap to a
    // byte.
    const auto sample = [](int x, int y, int s) { return uint8_t(x * 7 + y * 13 + s * 61 + (x * y) % 5); };
    const bool separate = layout.planar == PLANARCONFIG_SEPARATE;
    // Separate planes are written in one pass per sample with 1 byte a pixel, interleaved ones in
    // a single pass with all samples. Either plane or c is therefore 0 below, and plane + c is the
    // sample number.
    const int perPixel = separate ? 1 : layout.samples;
    const int planes = separate ? layout.samples : 1;
    const auto write = [&](TIFF* t) {
        // The tag only declares how the stored rows are to be turned. The samples are still
        // written in stored order, so the reader has to do the flipping.
        TIFFSetField(t, TIFFTAG_ORIENTATION, layout.orientation);
        if (layout.samples == 4) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &layout.alpha);
        if (layout.tiled) {
            const int side = 16;
            TIFFSetField(t, TIFFTAG_TILEWIDTH, side);
            TIFFSetField(t, TIFFTAG_TILELENGTH, side);
            Bytes tile(size_t(side) * side * perPixel);
            for (int plane = 0; plane < planes; ++plane)
                for (int ty = 0; ty < height; ty += side)
                    for (int tx = 0; tx < width; tx += side) {
                        // Tiles are filled whole even where they overhang. At a width of 37 the
                        // tile at 32 has 5 columns in the picture and 11 outside, and these carry
                        // real values rather than zeros, so a decoder that lets them in is caught.
                        for (int y = 0; y < side; ++y)
                            for (int x = 0; x < side; ++x)
                                for (int c = 0; c < perPixel; ++c)
                                    tile[(size_t(y) * side + x) * perPixel + c] = sample(tx + x, ty + y, plane + c);
                        TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(plane));
                    }
        } else {
            // 29 rows make five strips of 5 and a last one of 4.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
            Bytes row(size_t(width) * perPixel);
            for (int plane = 0; plane < planes; ++plane)
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < perPixel; ++c) row[size_t(x) * perPixel + c] = sample(x, y, plane + c);
                    TIFFWriteScanline(t, row.data(), uint32_t(y), uint16_t(plane));
                }
        }
    };
    const auto read = [&](TIFF* t) {
        raster->assign(size_t(width) * height, 0);
        // The last argument makes libtiff stop at the first error instead of going on with a
        // partial picture. The raster is then emptied, which callers recognise by its size.
        if (t == nullptr || TIFFReadRGBAImageOriented(t, uint32_t(width), uint32_t(height), raster->data(),
                                                      ORIENTATION_TOPLEFT, 1) == 0)
            raster->clear();
    };
    return TiffThroughFile(width, height, layout.samples, layout.planar, write, read);
}

TEST(DecodeTiff, EveryLayoutAsLibtiffDrawsItInBlueGreenRedAlpha)
{
    const TiffLayout layouts[] = {
        {"strips bottom-up", false, PLANARCONFIG_CONTIG, ORIENTATION_BOTLEFT, 4, EXTRASAMPLE_ASSOCALPHA},
        {"strips unassociated alpha", false, PLANARCONFIG_CONTIG, ORIENTATION_TOPLEFT, 4, EXTRASAMPLE_UNASSALPHA},
        {"strips unspecified fourth sample", false, PLANARCONFIG_CONTIG, ORIENTATION_TOPLEFT, 4,
         EXTRASAMPLE_UNSPECIFIED},
        {"strips mirrored", false, PLANARCONFIG_CONTIG, ORIENTATION_TOPRIGHT, 3, 0},
        {"separate strips", false, PLANARCONFIG_SEPARATE, ORIENTATION_TOPLEFT, 4, EXTRASAMPLE_ASSOCALPHA},
        {"tiles", true, PLANARCONFIG_CONTIG, ORIENTATION_TOPLEFT, 4, EXTRASAMPLE_UNASSALPHA},
        {"tiles bottom-up", true, PLANARCONFIG_CONTIG, ORIENTATION_BOTLEFT, 4, EXTRASAMPLE_ASSOCALPHA},
        {"tiles of three samples mirrored", true, PLANARCONFIG_CONTIG, ORIENTATION_TOPRIGHT, 3, 0},
        {"separate tiles", true, PLANARCONFIG_SEPARATE, ORIENTATION_TOPLEFT, 4, EXTRASAMPLE_UNASSALPHA},
        {"separate tiles of three samples bottom-up", true, PLANARCONFIG_SEPARATE, ORIENTATION_BOTLEFT, 3, 0},
    };
    const int width = 37, height = 29;  // tiles of 16 and strips of 5 overhang both edges
    for (const TiffLayout& layout : layouts) {
        std::vector<uint32_t> expected;
        const Bytes file = WriteTiff(layout, width, height, &expected);
        // Ends the test when libtiff could not render the file, before the loops index into an
        // empty raster.
        ASSERT_EQ(expected.size(), size_t(width) * height) << layout.name;
        for (const bool asFile : {false, true}) {
            Image image;
            // The two routes differ: from memory the file goes through Decode, as a file it is
            // handed straight to the TIFF decoder.
            ASSERT_EQ(asFile ? DecodeAsFile(BaseImage_DecodeTIFF, file, &image.r) : Decode(file, &image.r), 0)
                << layout.name << (asFile ? " as a file" : " from memory");
            ASSERT_TRUE(IsARGB8(&image.r.Format));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint32_t abgr = expected[size_t(y) * width + x];
                    const uint8_t* out = image.Row(y) + x * 4;
                    // libtiff packs red in the lowest byte and alpha in the highest. For
                    // 0xFF102030 the wanted bytes are 10, 20, 30, FF, which is blue, green, red,
                    // alpha.
                    const uint8_t want[4] = {uint8_t(TIFFGetB(abgr)), uint8_t(TIFFGetG(abgr)), uint8_t(TIFFGetR(abgr)),
                                             uint8_t(TIFFGetA(abgr))};
                    ASSERT_EQ(0, std::memcmp(out, want, 4)) << layout.name << " at " << x << "," << y;
                }
        }
    }
}

// A page of A4 at 600 dpi in CCITT group 4, as fax and scanner software writes it: 4960 x 7016
// in a few kilobytes (a white row takes one bit), 139 MB as 32-bit pixels. A black box at
// (2000, 1000) to (2999, 1099) and a black diagonal from the top left to (499, 499).
TEST(DecodeTiff, AGroup4FaxPageOfA4At600DpiLoads)
{
    const int width = 4960, height = 7016;
    const Bytes file = TiffThroughFile(width, height, 1, PLANARCONFIG_CONTIG, [&](TIFF* t) {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        // Makes a 0 bit white, so the cleared rows are blank paper and the bits set below are
        // black.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // The whole page is one strip, so it cannot be decoded in small independent pieces.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 600.0);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 600.0);
        Bytes row(width / 8);
        for (int y = 0; y < height; ++y) {
            std::fill(row.begin(), row.end(), uint8_t{0});
            // The first pixel is the highest bit of its byte. Row 10 of the diagonal sets byte 1
            // to 0x80 >> 2 = 0x20.
            if (y >= 1000 && y < 1100)
                for (int x = 2000; x < 3000; ++x) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            if (y < 500) row[y / 8] |= uint8_t(0x80 >> (y % 8));
            TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
        }
    });
    ASSERT_FALSE(file.empty());
    // 7016 white rows at one bit each are 877 bytes, so the limit leaves room for the drawing
    // while keeping the file tiny beside its picture.
    ASSERT_LT(file.size(), 8192u);
    Image image;
    ASSERT_EQ(Decode(file, &image.r), 0);
    ASSERT_EQ(image.r.Width, width);
    ASSERT_EQ(image.r.Height, height);
    ASSERT_TRUE(IsARGB8(&image.r.Format));
    const uint32_t black = 0xFF000000u, white = 0xFFFFFFFFu;
    const struct {
        int x, y;
        uint32_t colour;
    } spots[] = {{0, 0, black},       {1, 0, white},       {499, 499, black},   {499, 498, white},
                 {500, 500, white},   {2000, 1000, black}, {2999, 1099, black}, {1999, 1000, white},
                 {3000, 1050, white}, {2500, 1100, white}, {4959, 7015, white}, {0, 7015, white}};
    // The spots come in pairs on both sides of an edge: (2999, 1099) is the last pixel of the box,
    // while (3000, 1050) and (2500, 1100) lie just outside. A shift by one pixel or row fails
    // here.
    for (const auto& spot : spots) EXPECT_EQ(image.At32(spot.x, spot.y), spot.colour) << spot.x << "," << spot.y;
}

// Uncompressed YCbCr with 4:2:0 subsampling: each 2 x 2 block of pixels is stored as four luma
// samples, one Cb and one Cr. 256 x 256 holds 98,304 bytes (three full samples a pixel would be
// 196,608); libtiff renders it, and the decode is that picture. Half the data is refused.
TEST(DecodeTiff, UncompressedSubsampledYCbCrLoadsAsLibtiffDrawsIt)
{
    const int side = 256, rowsPerStrip = 16;
    // One strip covers 128 blocks across and 8 down, 1024 blocks of 6 bytes or 6144 bytes. The 16
    // strips add up to the 98,304 checked below.
    const int blockBytes = 6, stripBytes = side / 2 * rowsPerStrip / 2 * blockBytes;
    Bytes samples(size_t(side / 2) * (side / 2) * blockBytes);
    // The first four bytes of each block are luma between 16 and 235, the last two chroma between
    // 64 and 191, all varying with the position.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i % blockBytes < 4 ? 16 + (i * 37) % 220 : 64 + (i * 11) % 128);
    ASSERT_EQ(samples.size(), 98304u);
    std::vector<uint32_t> expected;
    // Returns a writer that gives its last strip the stated number of bytes. That number is
    // captured by value because the parameter is gone when the writer runs. With 16 the strips
    // hold 15 x 6144 + 16 = 92,176 bytes.
    const auto write = [&](size_t lastStripBytes) {
        return [&, lastStripBytes](TIFF* t) {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
            const int strips = side / rowsPerStrip;
            // Raw strips are stored byte for byte, without libtiff encoding or checking the
            // scanlines, which is what lets the subsampled blocks go in as laid out here and the
            // last strip be short.
            for (int strip = 0; strip < strips; ++strip)
                TIFFWriteRawStrip(t, uint32_t(strip), samples.data() + size_t(strip) * stripBytes,
                                  tmsize_t(strip + 1 < strips ? size_t(stripBytes) : lastStripBytes));
        };
    };
    const auto read = [&](TIFF* t) {
        expected.assign(size_t(side) * side, 0);
        if (t == nullptr || TIFFReadRGBAImageOriented(t, side, side, expected.data(), ORIENTATION_TOPLEFT, 1) == 0)
            expected.clear();
    };
    const Bytes file = TiffThroughFile(side, side, 3, PLANARCONFIG_CONTIG, write(stripBytes), read);
    ASSERT_EQ(expected.size(), size_t(side) * side);
    ASSERT_LT(file.size(), 100000u);
    Image image;
    ASSERT_EQ(Decode(file, &image.r), 0);
    ASSERT_EQ(image.r.Width, side);
    ASSERT_EQ(image.r.Height, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const uint32_t abgr = expected[size_t(y) * side + x];
            const uint8_t want[4] = {uint8_t(TIFFGetB(abgr)), uint8_t(TIFFGetG(abgr)), uint8_t(TIFFGetR(abgr)),
                                     uint8_t(TIFFGetA(abgr))};
            ASSERT_EQ(0, std::memcmp(image.Row(y) + x * 4, want, 4)) << x << "," << y;
        }
    // The last strip giving only a few bytes: the file holds barely more than half the samples.
    const Bytes half = TiffThroughFile(side, side, 3, PLANARCONFIG_CONTIG, write(16));
    RASTER_IMAGE refused;
    EXPECT_EQ(DecodeWith(BaseImage_DecodeTIFF, half, &refused), -1);
    EXPECT_EQ(refused.Pixels, nullptr);
}

// One deflated strip whose samples take more than 256 MiB (2048 x 2049 pixels of 64 samples: red,
// green, blue, alpha and 60 more): libtiff sets the strip's block aside whole, and the picture
// loads from its file of under 4 MB. Row y is red y & 0xFF, green 0x20, blue 0x40.
TEST(DecodeTiff, ADeflatedStripOfMoreThan256MiBLoads)
{
    // The height is chosen to pass the mark by a single row: 2048 x 2048 x 64 is exactly 256 MiB,
    // and row 2049 adds 131,072 bytes.
    const int width = 2048, height = 2049, samples = 64;
    const Bytes file = TiffThroughFile(width, height, samples, PLANARCONFIG_CONTIG, [&](TIFF* t) {
        // Every sample past the three colours has to be declared as extra, 61 of them here. The
        // first is marked as alpha, and the others have no stated meaning.
        std::vector<uint16_t> extra(samples - 3, EXTRASAMPLE_UNSPECIFIED);
        extra[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
        // Filling with 0xFF sets the alpha to opaque and the 60 unused samples to a constant that
        // deflates well. The loop below touches only the three colours.
        Bytes row(size_t(width) * samples, 0xFF);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t* pixel = row.data() + size_t(x) * samples;
                pixel[0] = uint8_t(y);
                pixel[1] = 0x20;
                pixel[2] = 0x40;
            }
            TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
        }
    });
    ASSERT_FALSE(file.empty());
    ASSERT_LT(file.size(), 4000000u);
    ASSERT_GT(int64_t{width} * height * samples, int64_t{256} << 20);
    Image image;
    ASSERT_EQ(Decode(file, &image.r), 0);
    ASSERT_EQ(image.r.Width, width);
    ASSERT_EQ(image.r.Height, height);
    // Red wraps every 256 rows: row 1000 is 0xE8 and gives 0xFFE82040, and the last row, 2048, is
    // back at 0. The first and last columns show that the width of a pixel was followed across the
    // row.
    for (int y : {0, 1, 255, 1000, height - 1})
        for (int x : {0, width - 1}) EXPECT_EQ(image.At32(x, y), 0xFF002040u | uint32_t(y & 0xFF) << 16) << x << "," << y;
}

// ---- The log ------------------------------------------------------------------------------------

// The decoders write nothing to the log: libjpeg, libpng and libtiff report through their own
// handlers, and a file refused for its size is refused silently.
class DecoderLogTest : public TempFolderTest {
protected:
    // Remembers whether logging was on before switching it on, then closes whatever log was open
    // so that the one opened here belongs to this test.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        wasEnabled_ = Log_IsEnabled();
        EnableLogFile(1);
        Log_CloseFile();
        ASSERT_EQ(Log_OpenFile(), 0);
    }
    // Undoes SetUp in reverse: the log is closed and its setting restored before the base class
    // cleans up.
    void TearDown() override
    {
        Log_CloseFile();
        EnableLogFile(wasEnabled_);
        TempFolderTest::TearDown();
    }
    int wasEnabled_ = 1;
};

TEST_F(DecoderLogTest, FailingAndBrokenFilesWriteNothingToTheLog)
{
    PngSpec spec;
    spec.Width = spec.Height = 16;
    spec.Rows.assign(size_t(16) * 3 * 16, 0x42);
    const Bytes png = Png(spec, 0);
    const Bytes jpeg = Jpeg(32, 32, 3, Noise(size_t(32) * 32 * 3, 4));
    Bytes rgba(size_t(5) * 7 * 4, 0x77);
    const Bytes tiff = Tiff(5, 7, rgba, 3);
    Bytes tiffCut(tiff.begin(), tiff.end());
    // Loses the last 40 bytes of a file that is otherwise valid, so the start of it still looks
    // like a proper TIFF.
    tiffCut.resize(tiff.size() - 40);
    // Each case names its decoder, which is then called directly. The cut JPEG is the one that
    // must succeed, covering a decode that goes on after missing data.
    const struct {
        const char* name;
        IMAGE_DECODER decoder;
        Bytes file;
        int result;
    } cases[] = {
        {"JPEG of one byte", BaseImage_DecodeJPEG, {0xFF}, -1},
        {"JPEG cut inside its scan", BaseImage_DecodeJPEG, Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)), 0},
        {"JPEG claiming a huge picture", BaseImage_DecodeJPEG, JpegBomb(0), -1},
        {"PNG cut short", BaseImage_DecodePNG, Bytes(png.begin(), png.begin() + long(png.size() / 2)), -1},
        {"PNG claiming a huge picture", BaseImage_DecodePNG, PngBomb(), -1},
        {"TIFF claiming a huge picture", BaseImage_DecodeTIFF, TiffBomb(), -1},
        {"TIFF cut short", BaseImage_DecodeTIFF, tiffCut, -1},
    };
    for (const auto& c : cases) {
        // Cleared at the start of each case, because Release is called on it whether or not the
        // decode succeeded.
        RASTER_IMAGE image{};
        EXPECT_EQ(DecodeWith(c.decoder, c.file, &image), c.result) << c.name;
        BaseImage_Release(&image);
    }
    // The log is still open here and is read by its name in the current folder. If it cannot be
    // opened, the string is empty and the comparison fails, so a missing log does not pass for a
    // silent one.
    std::ifstream in("Log.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // FF FE is the UTF-16 little-endian byte order mark. A log holding just these two bytes has
    // had no message written to it.
    EXPECT_EQ(log, std::string("\xFF\xFE"));
}

}  // namespace
