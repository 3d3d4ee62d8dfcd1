// The BMP, TGA, DDS and raw BGRA decoders on files packed by hand.
#include <gtest/gtest.h>

#include "ImageFileSupport.h"
#include "ImageTestSupport.h"
#include "graphics/image/VqBaseImageInternal.h"
#include "memory/VqMemory.h"

using namespace ViRez;
using namespace ViRez::ImageFiles;

namespace {

// Sixteen table entries of four bytes, blue, green, red and a zero, where entry i is the grey i *
// 16. Index 15 therefore reads back as 0xF0F0F0, and index 1 as 0x101010.
Bytes Grey4Table()
{
    Bytes t;
    for (int i = 0; i < 16; ++i) t.insert(t.end(), {uint8_t(i * 16), uint8_t(i * 16), uint8_t(i * 16), 0});
    return t;
}

// ---- BMP ---------------------------------------------------------------------------------------

TEST(DecodeBmp, BottomUp24BitComesTopDownWithItsPitch)
{
    // A row of three 24-bit pixels takes 9 bytes and is padded to a multiple of four, which gives
    // the pitch of 12 checked below.
    BmpSpec s;
    s.Width = 3;
    s.Height = 2;
    // Bottom row first: blue pixels, then the top row of red pixels.
    s.Pixels = BmpRows({{255, 0, 0, 255, 0, 0, 255, 0, 0}, {0, 0, 255, 0, 0, 255, 0, 0, 255}});
    Image image;
    ASSERT_EQ(Decode(Bmp(s), &image.r), 0);
    EXPECT_EQ(image.r.Format.ColorBits, 24);
    EXPECT_EQ(image.r.Pitch, 12);
    // The red row is stored second, so finding it at y = 0 shows the rows were turned over. File
    // bytes run blue, green, red, hence 0, 0, 255 reads as 0xFF0000.
    EXPECT_EQ(image.Rgb(0, 0), 0xFF0000u);
    EXPECT_EQ(image.Rgb(2, 1), 0x0000FFu);
}

TEST(DecodeBmp, LayoutsDrawnByGdiComeOutRgb8)
{
    struct Case {
        const char* name;
        BmpSpec spec;
        uint32_t topLeft, topRight;
    };
    BmpSpec oneBit;
    oneBit.Width = 2;
    oneBit.Height = -1;
    oneBit.Bits = 1;
    oneBit.Table = {0, 0, 0, 0, 0x30, 0x20, 0x10, 0};
    // The leftmost pixel is the highest bit: 0x40 is 01 followed by padding, so the pixels are
    // index 0 and index 1. Entry 1 is stored as 0x30, 0x20, 0x10 in blue, green, red order and
    // comes out as 0x102030.
    oneBit.Pixels = BmpRows({{0x40}});
    BmpSpec sixteen;
    sixteen.Width = 2;
    sixteen.Height = -1;
    sixteen.Bits = 16;
    sixteen.Pixels = BmpRows({{0x00, 0x7C, 0x1F, 0x00}});  // 555: red, blue
    BmpSpec fields;
    fields.Width = 2;
    fields.Height = -1;
    fields.Bits = 16;
    fields.Compression = BI_BITFIELDS;
    // With BI_BITFIELDS the three 32-bit channel masks, red, green and blue, stand where a colour
    // table would, 12 bytes in all.
    fields.Table.resize(12);
    Poke32(fields.Table, 0, 0xF800);
    Poke32(fields.Table, 4, 0x07E0);
    Poke32(fields.Table, 8, 0x001F);
    fields.Pixels = BmpRows({{0xE0, 0x07, 0x00, 0xF8}});  // 565: green, red
    for (const Case& c : {Case{"1 bit", oneBit, 0x000000, 0x102030}, Case{"16 bits", sixteen, 0xFF0000, 0x0000FF},
                          Case{"bit fields", fields, 0x00FF00, 0xFF0000}}) {
        Image image;
        ASSERT_EQ(Decode(Bmp(c.spec), &image.r), 0) << c.name;
        EXPECT_TRUE(IsRGB8(&image.r.Format)) << c.name;
        // Five-bit channels can be widened to eight bits in more than one way, so only the top
        // five bits of each channel are compared. Full red passes as 0xF8 or 0xFF alike.
        EXPECT_EQ(image.Rgb(0, 0) & 0xF8F8F8, c.topLeft & 0xF8F8F8) << c.name;
        EXPECT_EQ(image.Rgb(1, 0) & 0xF8F8F8, c.topRight & 0xF8F8F8) << c.name;
        RASTER_IMAGE sized{};
        // A last argument of 1 asks for the size only: the call succeeds and fills in the width,
        // but gives no pixels and a pitch of 0.
        ASSERT_EQ(Decode(Bmp(c.spec), &sized, 1), 0);
        EXPECT_EQ(sized.Pixels, nullptr);
        EXPECT_EQ(sized.Pitch, 0);
        EXPECT_EQ(sized.Width, 2);
    }
}

TEST(DecodeBmp, FourBitUnpackedWithItsTable)
{
    BmpSpec s;
    s.Width = 3;
    s.Height = 1;
    s.Bits = 4;
    s.Table = Grey4Table();
    // The high nibble is the left pixel: 0x1F gives 1 and 15, 0x20 gives 2 and a spare nibble the
    // width of 3 leaves unused. Each index then takes a whole byte in the decoded row.
    s.Pixels = BmpRows({{0x1F, 0x20}});
    Image image;
    ASSERT_EQ(Decode(Bmp(s), &image.r), 0);
    EXPECT_EQ(BaseImage_IsPaletteFormat(&image.r.Format), 1);
    EXPECT_EQ(image.Row(0)[0], 1);
    EXPECT_EQ(image.Row(0)[1], 15);
    EXPECT_EQ(image.Row(0)[2], 2);
    EXPECT_EQ(image.Rgb(1, 0), 0xF0F0F0u);
}

TEST(DecodeBmp, Rle8WithDeltaMidRowAndRle4)
{
    BmpSpec s;
    s.Width = 6;
    s.Height = 3;  // bottom-up: decoding starts at the bottom row
    s.Bits = 8;
    s.Compression = 1;
    // An 8-bit file that leaves this count at 0 means a full table of 256 entries, so the 16
    // entries written here have to be declared.
    s.ClrUsed = 16;
    s.Table = Grey4Table();
    // Row 2 (bottom): 2 x 5, then delta (+2, +1) to x = 4 of the middle row, 2 x 7, end of line,
    // a literal run of three on the top row, then the end.
    s.Pixels = {2, 5, 0, 2, 2, 1, 2, 7, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
    Image image;
    ASSERT_EQ(Decode(Bmp(s), &image.r), 0);
    EXPECT_EQ(image.r.Pitch, 8);
    // Pixels the delta jumps over, and those after an early end of line, read as 0. The delta
    // starts at x = 2, so +2 lands on x = 4, and +1 moves up one row because the file is
    // bottom-up.
    const uint8_t bottom[6] = {5, 5, 0, 0, 0, 0}, middle[6] = {0, 0, 0, 0, 7, 7}, top[6] = {1, 2, 3, 0, 0, 0};
    EXPECT_EQ(std::memcmp(image.Row(2), bottom, 6), 0);
    EXPECT_EQ(std::memcmp(image.Row(1), middle, 6), 0);
    EXPECT_EQ(std::memcmp(image.Row(0), top, 6), 0);

    BmpSpec four = s;
    four.Bits = 4;
    four.Compression = 2;
    four.Height = -1;
    // A run of 5 alternating 1 and 2, a literal of 3 nibbles 3 4 5 (padded), no end code at all.
    four.Pixels = {5, 0x12, 0, 3, 0x34, 0x50};
    Image rle4;
    ASSERT_EQ(Decode(Bmp(four), &rle4.r), 0);
    // The run fills x = 0 to 4, which leaves room for only the first literal nibble, 3; the 4 and
    // 5 are dropped. Running out of data without an end code still counts as success.
    const uint8_t row[6] = {1, 2, 1, 2, 1, 3};
    EXPECT_EQ(std::memcmp(rle4.Row(0), row, 6), 0);
}

TEST(DecodeBmp, RunsPastThePictureAreDropped)
{
    BmpSpec s;
    s.Width = 2;
    s.Height = -2;
    s.Bits = 8;
    s.Compression = 1;
    s.ClrUsed = 1;
    s.Table = {1, 2, 3, 0};
    // In order: a run of 255 on a row of two, a delta of (200, 200) out of the picture, another
    // run of 255 out there, and a literal that announces 255 bytes but has three. Decoding must
    // succeed and write nothing outside the two rows.
    s.Pixels = {255, 9, 0, 2, 200, 200, 255, 4, 0, 255, 1, 2, 3};
    Image image;
    ASSERT_EQ(Decode(Bmp(s), &image.r), 0);
    EXPECT_EQ(image.Row(0)[0], 9);
    // Still 0, so the surplus of the first run is not carried over to the next row.
    EXPECT_EQ(image.Row(1)[1], 0);
}

TEST(DecodeBmp, ThirtyTwoBitsAlphaDecidesTheFormat)
{
    BmpSpec s;
    s.Width = 2;
    s.Height = -1;
    s.Bits = 32;
    // The fourth byte of each pixel is its alpha. With both at 0 the picture is taken as having no
    // alpha at all, not as fully transparent.
    s.Pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    Image zero;
    ASSERT_EQ(Decode(Bmp(s), &zero.r), 0);
    EXPECT_TRUE(IsXRGB8(&zero.r.Format));
    // One nonzero alpha byte in the whole picture is enough to turn the format into ARGB8.
    s.Pixels[7] = 0x80;
    Image alpha;
    ASSERT_EQ(Decode(Bmp(s), &alpha.r), 0);
    EXPECT_TRUE(IsARGB8(&alpha.r.Format));
    EXPECT_EQ(alpha.Row(0)[7], 0x80);
}

TEST(DecodeBmp, V5HeaderTableAfterTheHeaderAndColoursUsed)
{
    BmpSpec s;
    s.Width = 2;
    s.Height = -1;
    s.Bits = 8;
    // The table begins after the header's own stated size, at 14 + 124 = 138, not at the fixed 54
    // of a 40-byte header.
    s.HeaderSize = 124;
    s.ClrUsed = 2;
    s.Table = {10, 20, 30, 0, 40, 50, 60, 0};
    s.Pixels = BmpRows({{0, 1}});
    Image image;
    ASSERT_EQ(Decode(Bmp(s), &image.r), 0);
    EXPECT_EQ(image.Rgb(0, 0), 0x1E140Au);
    EXPECT_EQ(image.Rgb(1, 0), 0x3C3228u);
    EXPECT_EQ(image.r.Format.Palette[2].Red, 0);  // entries past the used ones stay 0
}

TEST(DecodeBmp, BadFilesRefused)
{
    BmpSpec good;
    good.Width = 4;
    good.Height = 4;
    // Four 24-bit pixels make 12 bytes, already a multiple of four, so the rows have no padding
    // and the file is complete before each case spoils one thing.
    good.Pixels = Bytes(12 * 4, 7);
    const Bytes file = Bmp(good);
    std::vector<std::pair<const char*, Bytes>> cases;
    cases.push_back({"truncated rows", Bytes(file.begin(), file.end() - 5)});
    Bytes shortHeader = file;
    // The patched offsets count from the file start, with the 14-byte file header first: 10 is the
    // data offset, 14 the header size, 18 the width, 22 the height and 30 the compression.
    Poke32(shortHeader, 14, 12);
    cases.push_back({"header under 40 bytes", shortHeader});
    Bytes huge = file;
    Poke32(huge, 18, 70000);
    cases.push_back({"width past 65535", huge});
    Bytes past = file;
    Poke32(past, 10, 100000);
    cases.push_back({"data offset past the end", past});
    Bytes minHeight = file;
    // A negative height means top-down rows, and this is the one negative value whose positive
    // counterpart does not fit a 32-bit int.
    Poke32(minHeight, 22, 0x80000000u);
    cases.push_back({"height -2^31", minHeight});
    Bytes rle24 = file;
    Poke32(rle24, 30, 1);
    cases.push_back({"RLE8 with 24 bits", rle24});
    for (const auto& [name, bytes] : cases) {
        RASTER_IMAGE image;
        EXPECT_EQ(DecodeWith(BaseImage_DecodeBMP, bytes, &image), -1) << name;
        // A refusal must also leave no pixel buffer behind, not just return -1.
        EXPECT_EQ(image.Pixels, nullptr) << name;
    }
}

// ---- TGA ---------------------------------------------------------------------------------------

TEST(DecodeTga, FourOrientationsComeOutUpright)
{
    // Stored pixels 1 2 / 3 4 in file order; the upright picture is A B / C D = 1 2 / 3 4 when
    // top-down left to right.
    const Bytes stored = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0};
    struct Case {
        int descriptor;
        uint8_t expected[4];  // upright, left to right, top row first
    };
    // Descriptor bit 0x20 means the top row is stored first, and 0x10 that rows run right to left.
    // With 0x10 alone both directions are turned, so 1 2 / 3 4 becomes 4 3 / 2 1.
    for (const Case& c : {Case{0x20, {1, 2, 3, 4}}, Case{0x00, {3, 4, 1, 2}}, Case{0x30, {2, 1, 4, 3}},
                          Case{0x10, {4, 3, 2, 1}}}) {
        TgaSpec s;
        s.Width = 2;
        s.Height = 2;
        s.Descriptor = c.descriptor;
        s.Data = stored;
        Image image;
        ASSERT_EQ(Decode(Tga(s), &image.r), 0) << c.descriptor;
        // TGA rows are not padded: two 24-bit pixels stay at 6 bytes, where a BMP row would take
        // 8. Byte 3 of a row is thus the first byte of its second pixel.
        EXPECT_EQ(image.r.Pitch, 6);
        EXPECT_EQ(image.Row(0)[0], c.expected[0]) << c.descriptor;
        EXPECT_EQ(image.Row(0)[3], c.expected[1]) << c.descriptor;
        EXPECT_EQ(image.Row(1)[0], c.expected[2]) << c.descriptor;
        EXPECT_EQ(image.Row(1)[3], c.expected[3]) << c.descriptor;
    }
}

TEST(DecodeTga, RefusedHeaders)
{
    TgaSpec wide;
    wide.Width = 8193;
    // All 8193 pixels are supplied, so it is the width that gets refused and not missing data.
    wide.Data = Bytes(8193 * 3);
    TgaSpec grey;
    grey.Type = 3;
    grey.Depth = 8;
    grey.Data = {1};
    TgaSpec origin;
    origin.OriginX = 1;
    origin.Data = {1, 2, 3};
    TgaSpec bigMap;
    bigMap.Type = 1;
    bigMap.Depth = 8;
    // The map would cover indices 200 to 256, one past what an 8-bit index can reach.
    bigMap.MapFirst = 200;
    bigMap.MapLength = 57;
    bigMap.MapBits = 24;
    bigMap.Map = Bytes(57 * 3);
    bigMap.Data = {0};
    TgaSpec wideIndex = bigMap;
    // From 0 the 57 entries fit, which leaves the 16-bit index as the reason to refuse.
    wideIndex.MapFirst = 0;
    wideIndex.Depth = 16;
    wideIndex.Data = {0, 0};
    TgaSpec shortRle;
    shortRle.Type = 10;
    shortRle.Width = 4;
    shortRle.Data = {0x81, 1, 2, 3};  // two of four pixels
    // Without a footer the file really ends after the two pixels, so no trailing bytes can pass
    // for the missing packets.
    shortRle.Footer = false;
    for (const TgaSpec* s : {&wide, &grey, &origin, &bigMap, &wideIndex, &shortRle}) {
        RASTER_IMAGE image;
        EXPECT_EQ(DecodeWith(BaseImage_DecodeTGA, Tga(*s), &image), -1) << s->Width << " " << s->Type;
        EXPECT_EQ(image.Pixels, nullptr);
    }
}

TEST(DecodeTga, ColourMappedRunLengthWithoutFooter)
{
    TgaSpec s;
    s.Type = 9;
    s.Width = 3;
    s.Height = 2;
    s.Depth = 8;
    s.Descriptor = 0x20;
    // Indices count from MapFirst: index 1 is the first stored entry, 10 20 30, and index 2 the
    // second, 40 50 60.
    s.MapFirst = 1;
    s.MapLength = 2;
    s.MapBits = 24;
    s.Map = {10, 20, 30, 40, 50, 60};
    // A packet byte with the top bit set repeats one value, and its low seven bits are the count
    // less one. 0x82, 1 fills the top row with three 1s, and 0x02 announces the three literal
    // indices 2, 1, 2 of the second row.
    s.Data = {0x82, 1, 0x02, 2, 1, 2};
    s.Footer = false;
    Image image;
    ASSERT_EQ(Decode(Tga(s), &image.r), 0);
    EXPECT_TRUE(IsRGB8(&image.r.Format));
    EXPECT_EQ(image.Rgb(0, 0), 0x1E140Au);
    EXPECT_EQ(image.Rgb(2, 0), 0x1E140Au);
    EXPECT_EQ(image.Rgb(0, 1), 0x3C3228u);
    EXPECT_EQ(image.Rgb(1, 1), 0x1E140Au);
    EXPECT_EQ(image.Rgb(2, 1), 0x3C3228u);
}

TEST(DecodeTga, TheEmbeddedWhiteTga)
{
    Bytes file = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 32, 8};
    // One packet per row: 0x87 repeats a single four-byte white pixel eight times.
    for (int i = 0; i < 8; ++i) file.insert(file.end(), {0x87, 0xFF, 0xFF, 0xFF, 0xFF});
    const Bytes footer = Tga(TgaSpec{});
    // The footer is the last 26 bytes of a packed file, so it is borrowed from a default one. The
    // total is 18 header bytes + 8 * 5 packet bytes + 26 = 84.
    file.insert(file.end(), footer.end() - 26, footer.end());
    ASSERT_EQ(file.size(), 84u);
    Image image;
    ASSERT_EQ(Decode(file, &image.r), 0);
    EXPECT_EQ(image.r.Width, 8);
    EXPECT_EQ(image.r.Height, 8);
    EXPECT_TRUE(IsARGB8(&image.r.Format));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(image.Row(y)[x], 0xFF);
}

// ---- DDS ---------------------------------------------------------------------------------------

TEST(DecodeDds, CubeWithMipsAndSizeOnly)
{
    DdsSpec s;
    s.Width = s.Height = 8;
    s.Flags |= 0x20000;
    s.MipCount = 4;
    s.FourCC = FourCC("DXT1");
    s.Caps = 0x401008;
    // The cube bit together with the bits of all six faces, which is why six faces of data follow.
    s.Caps2 = 0xFE00;
    // 8x8, 4x4, 2x2, 1x1 levels: 4 + 1 + 1 + 1 blocks of 8 bytes per face.
    s.Data = Bytes(6 * 7 * 8, 0x55);
    Image image;
    ASSERT_EQ(Decode(Dds(s), &image.r), 0);
    EXPECT_EQ(image.r.CubeFaces, 6);
    EXPECT_EQ(image.r.MipCount, 4);
    EXPECT_EQ(image.r.Format.CompressedKind, 1);
    EXPECT_EQ(image.r.Format.ColorBits, 4);
    Bytes missingFace = Dds(s);
    // Faces are stored one after another, each with its levels, so the 8 bytes cut off are the 1x1
    // level of the last face.
    missingFace.resize(missingFace.size() - 8);
    RASTER_IMAGE refused;
    EXPECT_EQ(DecodeWith(BaseImage_DecodeDDS, missingFace, &refused), -1);
    RASTER_IMAGE sized;
    // The same shortened file is accepted when only the size is wanted, as the pixel data is then
    // not required to be complete.
    ASSERT_EQ(DecodeWith(BaseImage_DecodeDDS, missingFace, &sized, 1), 0);
    EXPECT_EQ(sized.Pixels, nullptr);
}

TEST(DecodeDds, SixBySixDxt1WithMipsNeedsItsPartialBlocks)
{
    DdsSpec s;
    s.Width = s.Height = 6;
    s.Flags |= 0x20000;
    s.MipCount = 3;
    s.FourCC = FourCC("DXT1");
    s.Caps = 0x401008;
    s.Data = Bytes((4 + 1 + 1) * 8, 0);  // 6x6: 2x2 blocks, 3x3: 1, 1x1: 1
    Image image;
    ASSERT_EQ(Decode(Dds(s), &image.r), 0);
    // Six blocks of 8 bytes. Sides are rounded up to whole blocks at each level, so even the 1x1
    // level costs a full block.
    EXPECT_EQ(BaseImage_GetTotalDataSize(&image.r), 48);
    s.Data.resize(40);
    RASTER_IMAGE refused;
    EXPECT_EQ(DecodeWith(BaseImage_DecodeDDS, Dds(s), &refused), -1);
}

TEST(DecodeDds, TableFormatAndRgbMasks)
{
    DdsSpec table;
    table.Width = 2;
    table.Height = 1;
    // Here the field holds a plain format number instead of four letters, and it has to decode as
    // ARGB8.
    table.FourCC = 21;
    table.Data = {1, 2, 3, 4, 5, 6, 7, 8};
    Image argb;
    ASSERT_EQ(Decode(Dds(table), &argb.r), 0);
    EXPECT_TRUE(IsARGB8(&argb.r.Format));
    EXPECT_EQ(argb.r.Pitch, 8);
    EXPECT_EQ(argb.Row(0)[7], 8);

    DdsSpec rgb;
    rgb.Width = 2;
    rgb.Height = 2;
    rgb.FormatFlags = 0x40;
    rgb.BitCount = 16;
    rgb.Masks[0] = 0xF800;
    rgb.Masks[1] = 0x07E0;
    rgb.Masks[2] = 0x001F;
    rgb.Flags |= 0x8;
    // Two 16-bit pixels need only 4 bytes, so 6 leaves two spare per row, and two rows take the 12
    // bytes below.
    rgb.Pitch = 6;  // a padded pitch is kept
    rgb.Data = Bytes(12, 0xFF);
    Image image;
    ASSERT_EQ(Decode(Dds(rgb), &image.r), 0);
    EXPECT_EQ(image.r.Pitch, 6);
    EXPECT_EQ(image.r.Format.RedMask, 0xF800u);

    DdsSpec overlap = rgb;
    overlap.Pitch = 2;  // under one row
    DdsSpec oddBits = rgb;
    oddBits.BitCount = 12;
    DdsSpec bigHeader = rgb;
    bigHeader.HeaderSize = 200;
    DdsSpec otherFourCC = table;
    otherFourCC.FourCC = FourCC("ATI2");
    // 33 levels: more than a picture whose sides fit an int can have (its data is there).
    DdsSpec manyLevels = rgb;
    manyLevels.Flags |= 0x20000;
    manyLevels.Caps |= 0x400008;
    manyLevels.MipCount = 33;
    // 12 bytes for the 2x2 level, then 2 bytes for each of the 32 further levels, all 1x1. The
    // level count is thus the only thing wrong.
    manyLevels.Data = Bytes(12 + 2 * 32, 0xFF);
    for (const DdsSpec* s : {&overlap, &oddBits, &bigHeader, &otherFourCC, &manyLevels}) {
        RASTER_IMAGE refused;
        EXPECT_EQ(DecodeWith(BaseImage_DecodeDDS, Dds(*s), &refused), -1);
    }
}

// ---- Raw BGRA ----------------------------------------------------------------------------------

TEST(DecodeRawBgra, EightAndSixteenBitChannels)
{
    Image eight;
    // Each byte of the first value is the bit width of one channel: 0x08 for eight bits here, 0x10
    // for sixteen below.
    ASSERT_EQ(Decode(RawBgra(0x08080808, 1, 1, {1, 2, 3, 4}), &eight.r), 0);
    EXPECT_TRUE(IsARGB8(&eight.r.Format));
    EXPECT_EQ(eight.Row(0)[3], 4);
    Image wide;
    ASSERT_EQ(Decode(RawBgra(0x10101010, 2, 1, {0x11, 0xA1, 0x22, 0xA2, 0x33, 0xA3, 0x44, 0xA4, 1, 5, 2, 6, 3, 7, 4, 8}),
                     &wide.r),
              0);
    // Sixteen-bit channels are stored low byte first and cut down to their high byte: 0x11, 0xA1
    // becomes 0xA1, and 1, 5 becomes 5.
    const uint8_t expected[8] = {0xA1, 0xA2, 0xA3, 0xA4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(wide.Row(0), expected, 8), 0);
    RASTER_IMAGE refused;
    // Four pixels need 16 bytes here and 32 with wide channels, so both this file and the next are
    // a single byte short.
    EXPECT_EQ(DecodeWith(BaseImage_DecodeRawBGRA, RawBgra(0x08080808, 2, 2, Bytes(15)), &refused), -1);
    EXPECT_EQ(DecodeWith(BaseImage_DecodeRawBGRA, RawBgra(0x10101010, 2, 2, Bytes(31)), &refused), -1);
    EXPECT_EQ(DecodeWith(BaseImage_DecodeRawBGRA, RawBgra(0x08080808, 0x10000, 1, Bytes(4)), &refused), -1);
    // Each side is below 65536, yet the pixels would take 40000 * 40000 * 4 = 6,400,000,000 bytes,
    // more than 32 bits can count. Asking for the size only does not get it through.
    EXPECT_EQ(DecodeWith(BaseImage_DecodeRawBGRA, RawBgra(0x08080808, 40000, 40000, {}), &refused, 1), -1);
    // Both sides have their top bit set and would be negative if read as a signed int.
    EXPECT_EQ(DecodeWith(BaseImage_DecodeRawBGRA, RawBgra(0x08080808, 0xFFFFFFFF, 0x9CDE0000, {}), &refused, 1), -1);
    EXPECT_EQ(DecodeWith(BaseImage_DecodeRawBGRA, RawBgra(0x04040404, 1, 1, Bytes(4)), &refused), -1);
}

TEST(DecodeRawBgra, SizeOnlyOfEveryOwnFormat)
{
    BmpSpec bmp;
    bmp.Width = 5;
    bmp.Height = 3;
    // The same 5x3 picture needs a different amount in each format: BMP pads 15 bytes to 16 a row,
    // TGA takes 45 unpadded, and the two 32-bit formats take 60.
    bmp.Pixels = Bytes(16 * 3);
    TgaSpec tga;
    tga.Width = 5;
    tga.Height = 3;
    tga.Data = Bytes(45);
    DdsSpec dds;
    dds.Width = 5;
    dds.Height = 3;
    dds.FourCC = 21;
    dds.Data = Bytes(60);
    // Decode is not told the format, so each file must also be recognised from its bytes alone.
    for (const Bytes& file : {Bmp(bmp), Tga(tga), Dds(dds), RawBgra(0x08080808, 5, 3, Bytes(60))}) {
        RASTER_IMAGE image;
        ASSERT_EQ(Decode(file, &image, 1), 0);
        EXPECT_EQ(image.Width, 5);
        EXPECT_EQ(image.Height, 3);
        EXPECT_EQ(image.Pixels, nullptr);
        EXPECT_NE(image.Format.ColorBits, 0);
    }
}

}  // namespace
