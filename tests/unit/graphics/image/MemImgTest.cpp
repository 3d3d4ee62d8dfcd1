// Software images: creation and its failures, views, release, transfers with run tables and
// premultiplied copies, fill and copy, the blend tables and SoftImage handles.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "ImageTestSupport.h"
#include "graphics/VqGraphicsTestHooks.h"
#include "graphics/image/VqMemImg.h"
#include "memory/VqMemory.h"

using namespace ViRez;

namespace {

// Checks software images against expected bytes and numbers worked out by hand. The tests create
// an image, fill it by transfer, fill or copy, then read its storage record, run table or pixels
// back; failure and release tests compare the process-wide allocation count before and after. Soft
// releases its image when it goes out of scope, so an ASSERT that leaves a test early frees it
// too, while the RASTER_IMAGE sources and the images of the counting tests are released by hand.
// The blend tables and the draw state are global, so what one test sets stays for the next.
struct Soft {
    // Zeroed, because the destructor also runs for an image whose creation was refused.
    MEMIMG m{};
    ~Soft() { MemImg_Release(&m); }
};

// A pitch of -1 asks for a computed one, the row's bytes rounded up to a multiple of 16: 100
// two-byte pixels take 200 bytes, so 208. A pitch that is given and holds the row is kept, such as
// 20 for five 4-byte pixels.
TEST(MemImgCreate, PitchesAndShifts)
{
    struct Case {
        int width, height, type, palette, alpha, pitch, pitchOut, shift;
    };
    // A shift is expected only where the smallest power of two that holds the row's bytes is the
    // pitch itself. Ten palette bytes fit in 16, the pitch, so the shift is 4; three bytes fit in
    // 4, which is not the pitch of 16, so it is -1 although 16 is a power of two.
    for (const Case& c :
         {Case{100, 10, 0, 0, 0, -1, 208, -1}, Case{64, 4, 1, 0, 0, -1, 256, 8}, Case{8, 1, 0, 0, 1, -1, 32, 5},
          Case{10, 2, 1, 1, 1, -1, 16, 4}, Case{3, 3, 2, 0, 0, -1, 16, -1}, Case{4, 2, 3, 0, 0, -1, 16, -1},
          Case{8, 2, 3, 0, 0, -1, 16, 4}, Case{5, 5, 1, 0, 0, 32, 32, 5}, Case{5, 5, 1, 0, 0, 20, 20, -1}}) {
        // A new record for each case, since creating into one already made is refused.
        Soft s;
        ASSERT_EQ(MemImg_Create(&s.m, c.width, c.height, c.pitch, 0, c.type, c.palette, c.alpha, 1, nullptr), 0);
        EXPECT_EQ(s.m.Storage->Pitch, c.pitchOut) << c.width << "x" << c.height << " type " << c.type;
        EXPECT_EQ(s.m.Storage->PitchShift, c.shift) << c.width << "x" << c.height << " type " << c.type;
        EXPECT_EQ(MemImg_IsValid(&s.m), 1);
        // Compared through the stored flags, not the requested ones: the case that asks for both
        // palette and alpha keeps only the palette.
        EXPECT_EQ(s.m.Storage->Format, MemImg_GetPixelFormat(c.type, s.m.Storage->AlphaFlag, s.m.Storage->PaletteFlag));
    }
    Soft palette;
    ASSERT_EQ(MemImg_Create(&palette.m, 4, 4, -1, 0, 1, 1, 1, 1, nullptr), 0);
    EXPECT_EQ(palette.m.Storage->AlphaFlag, 0);  // a palette image has no alpha
    EXPECT_EQ(palette.m.Premultiplied, nullptr);
    EXPECT_EQ(MemImg_Create(&palette.m, 4, 4, -1, 0, 1, 0, 0, 0, nullptr), -1);  // already made
}

// One record serves all the calls, so each refusal has to leave it as empty as it was; the last
// two checks confirm that.
TEST(MemImgCreate, BadArgumentsRefused)
{
    Soft s;
    EXPECT_EQ(MemImg_Create(&s.m, 0, 4, -1, 0, 1, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(MemImg_Create(&s.m, 4, -1, -1, 0, 1, 0, 0, 0, nullptr), -1);
    // Ten 4-byte pixels need 40 bytes, one more than given.
    EXPECT_EQ(MemImg_Create(&s.m, 10, 4, 39, 0, 1, 0, 0, 0, nullptr), -1);  // pitch under a row
    EXPECT_EQ(MemImg_Create(&s.m, 4, 4, -1, 0, 4, 0, 0, 0, nullptr), -1);
    // 70000 x 70000 is 4.9 billion pixels, more than 32 bits can count even before the bytes per
    // pixel.
    EXPECT_EQ(MemImg_Create(&s.m, 70000, 70000, -1, 0, 1, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(MemImg_IsValid(&s.m), 0);
    EXPECT_EQ(s.m.Storage, nullptr);
}

// Makes the allocation numbered by step fail. Both forms make four allocations, so each step hits
// one: the palette form also asks for alpha, but gets a palette table in place of the
// premultiplied copy.
TEST(MemImgCreate, AllocationFailureAtEachStepLeaksNothing)
{
    const int before = Memory_GetAllocCount();
    // Storage, pixels, premultiplied copy, run table; and storage, palette, pixels, run table.
    for (int palette : {0, 1})
        for (int step = 1; step <= 4; ++step) {
            MEMIMG m{};
            MemImg_FailAllocationForTest(step);
            EXPECT_EQ(MemImg_Create(&m, 8, 8, -1, 0, 0, palette, 1, 1, nullptr), -1) << step;
            // Switches the forced failure off, so that the second creation below can go through.
            MemImg_FailAllocationForTest(0);
            EXPECT_EQ(Memory_GetAllocCount(), before) << step;
            EXPECT_EQ(m.Magic, 0);
            EXPECT_EQ(m.Storage, nullptr);
            // The same record is used again, which shows that a failed creation leaves it fit for
            // another try.
            ASSERT_EQ(MemImg_Create(&m, 8, 8, -1, 0, 0, palette, 1, 1, nullptr), 0) << step;
            MemImg_Release(&m);
            EXPECT_EQ(Memory_GetAllocCount(), before) << step;
        }
}

TEST(MemImgViews, SubImagesShareTheStorage)
{
    const int before = Memory_GetAllocCount();
    // Plain records rather than Soft, because the order of the releases is what is tested.
    MEMIMG whole{}, part{}, bad{};
    ASSERT_EQ(MemImg_Create(&whole, 10, 10, -1, 0, 1, 0, 1, 1, nullptr), 0);
    MemImg_MakeSubImage(&part, &whole, 2, 3, 4, 5);
    ASSERT_EQ(MemImg_IsValid(&part), 1);
    // A view points into the shared pixels and steps by the storage's pitch, not by one of its
    // own. Here the pitch is 48 (40 bytes rounded up), so the offset is 8 + 144 = 152.
    EXPECT_EQ(part.Pixels, whole.Pixels + 2 * 4 + 3 * whole.Storage->Pitch);
    EXPECT_EQ(part.Premultiplied, whole.Premultiplied + 2 * 4 + 3 * whole.Storage->Pitch);
    EXPECT_EQ(whole.Storage->RefCount, 2);
    // (x, y, width, height): past the source, before it, or of a negative size: no view.
    for (const RECT& r :
         {RECT{7, 0, 4, 1}, RECT{0, 9, 1, 2}, RECT{-1, 0, 1, 1}, RECT{0, 0, -1, 1}, RECT{3, 3, 1, -2}}) {
        // The RECT only carries four numbers here: right and bottom hold a width and a height. 7 +
        // 4 and 9 + 2 both reach 11 in an image of 10.
        MemImg_MakeSubImage(&bad, &whole, r.left, r.top, r.right, r.bottom);
        EXPECT_EQ(bad.Magic, 0);
        // A refused view must not take a reference, or the storage would outlive its last release.
        EXPECT_EQ(whole.Storage->RefCount, 2);
    }
    // A view of no width or height is one (a graph of no pixels has it), and shares the storage.
    MEMIMG empty{};
    // 2 + 8 ends exactly on the bottom edge, which is still inside.
    MemImg_MakeSubImage(&empty, &whole, 9, 2, 0, 8);
    ASSERT_EQ(MemImg_IsValid(&empty), 1);
    EXPECT_EQ(std::make_pair(empty.Width, empty.Height), std::make_pair(0, 8));
    EXPECT_EQ(whole.Storage->RefCount, 3);
    MemImg_Release(&empty);
    EXPECT_EQ(whole.Storage->RefCount, 2);
    // The first image goes before its view: the storage stays until the last reference is dropped,
    // whichever record holds it.
    MemImg_Release(&whole);
    EXPECT_EQ(whole.Magic, 0);
    EXPECT_EQ(part.Storage->RefCount, 1);
    MemImg_Release(&whole);  // a second release of the dropped view does nothing
    EXPECT_EQ(part.Storage->RefCount, 1);
    MemImg_Release(&part);
    EXPECT_EQ(Memory_GetAllocCount(), before);
}

// A 32-bit image whose pixels are given as 0xAARRGGBB.
RASTER_IMAGE Argb(int width, int height, const std::vector<uint32_t>& pixels)
{
    // The caller owns the result and releases it; pixels must hold width x height values, row
    // after row.
    RASTER_IMAGE image;
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(BaseImage_CreateARGB8(width, height, &image), 0);
    // Row by row, because the image's pitch may be wider than its pixels.
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch, &pixels[size_t(y) * width],
                    size_t(width) * 4);
    return image;
}

// Copies the run table out up to the last row's end mark. The table is read without a stored
// length, so the end is found by counting one mark per row; the size limit in the loop stops the
// walk if marks are missing.
std::vector<uint8_t> Runs(const MEMIMG& m)
{
    const MEMIMG_STORAGE* s = m.Storage;
    std::vector<uint8_t> out;
    for (const uint8_t* p = s->RunTable; out.size() < size_t(s->Width + 5) * s->Height; ++p) {
        out.push_back(*p);
        if (*p == MEMIMG_RUN_ROW_END && std::count(out.begin(), out.end(), MEMIMG_RUN_ROW_END) == s->Height) break;
    }
    return out;
}

// A run byte holds the kind in its top two bits (0 skipped, 1 opaque, 2 blended) and the length
// less one in the low six, so a run covers at most 64 pixels.
TEST(MemImgTransfer, RunTables)
{
    // 70 transparent pixels (the key colour; the unused byte does not count).
    RASTER_IMAGE keyRow = Argb(70, 1, std::vector<uint32_t>(70, 0xFF00FF00));
    Soft wide;
    ASSERT_EQ(MemImg_Create(&wide.m, 70, 1, -1, 0x00FF00, 1, 0, 0, 1, nullptr), 0);
    ASSERT_GE(MemImg_TransferRect(&keyRow, nullptr, &wide.m, 0, 0, 70, 1, 0, 0, 0), 0);
    // 70 skipped pixels split into 64 (0x3F) and 6 (0x05), then the row's end.
    EXPECT_EQ(Runs(wide.m), (std::vector<uint8_t>{0x3F, 0x05, 0xC0}));
    EXPECT_EQ(wide.m.Storage->RunTableValid, 1);

    RASTER_IMAGE mixed = Argb(5, 1, {0xFF123456, 0xFF123456, 0xFF123456, 0x0000FF00, 0xFF00FF00});
    Soft opaque;
    ASSERT_EQ(MemImg_Create(&opaque.m, 5, 1, -1, 0x00FF00, 1, 0, 0, 1, nullptr), 0);
    ASSERT_GE(MemImg_TransferRect(&mixed, nullptr, &opaque.m, 0, 0, 5, 1, 0, 0, 0), 0);
    // Three opaque pixels, then two skipped: both greens match the key although their top bytes
    // differ.
    EXPECT_EQ(Runs(opaque.m), (std::vector<uint8_t>{0x42, 0x01, 0xC0}));

    RASTER_IMAGE alpha = Argb(3, 1, {0x00102030, 0xFF102030, 0x80FF80FF});
    for (int type : {0, 1}) {
        Soft s;
        ASSERT_EQ(MemImg_Create(&s.m, 3, 1, -1, 0, type, 0, 1, 1, nullptr), 0);
        ASSERT_GE(MemImg_TransferRect(&alpha, nullptr, &s.m, 0, 0, 3, 1, 0, 0, 0), 0);
        // Alpha 0, 255 and 0x80 give the three kinds in turn, one pixel each.
        EXPECT_EQ(Runs(s.m), (std::vector<uint8_t>{0x00, 0x40, 0x80, 0xC0})) << type;
        EXPECT_EQ(s.m.Storage->PremultipliedValid, 1);
        uint32_t p;
        // The third pixel is at byte 8 for both types, since a 16-bit image with alpha also has
        // 4-byte pixels.
        std::memcpy(&p, s.m.Premultiplied + 8, 4);
        if (type == 1) {
            EXPECT_EQ(p, 0x807F407Fu);  // 0xFF x 0x80 >> 8 = 0x7F, 0x80 x 0x80 >> 8 = 0x40
        } else {
            // RGB565 of (FF, 80, FF) = F81F, alpha 0x80: red 0x1F -> 0x0F, green 0x20 -> 0x10, blue 0x0F.
            EXPECT_EQ(p, 0x80u << 16 | 0x0F << 11 | 0x10 << 5 | 0x0F);
        }
    }
    BaseImage_Release(&keyRow);
    BaseImage_Release(&mixed);
    BaseImage_Release(&alpha);
}

TEST(MemImgTransfer, PartialTransferClearsTheFlagsAndBadRectanglesAreRefused)
{
    RASTER_IMAGE source = Argb(4, 4, std::vector<uint32_t>(16, 0x80FFFFFF));
    Soft s;
    ASSERT_EQ(MemImg_Create(&s.m, 4, 4, -1, 0, 1, 0, 1, 1, nullptr), 0);
    ASSERT_GE(MemImg_TransferRect(&source, nullptr, &s.m, 0, 0, 4, 4, 0, 0, 0), 0);
    EXPECT_EQ(s.m.Storage->RunTableValid, 1);
    // Run table and premultiplied copy describe the whole image, so a transfer of only a part of
    // it has to mark both as out of date.
    ASSERT_GE(MemImg_TransferRect(&source, nullptr, &s.m, 1, 1, 2, 2, 0, 0, 0), 0);
    EXPECT_EQ(s.m.Storage->RunTableValid, 0);
    EXPECT_EQ(s.m.Storage->PremultipliedValid, 0);
    EXPECT_LT(MemImg_TransferRect(&source, nullptr, &s.m, 2, 2, 4, 4, 0, 0, 0), 0);
    // A 2 x 2 rectangle placed at 3 would reach 5 in an image of 4.
    EXPECT_LT(MemImg_TransferRect(&source, nullptr, &s.m, 0, 0, 2, 2, 3, 3, 0), 0);
    EXPECT_LT(MemImg_TransferRect(&source, nullptr, &s.m, -1, 0, 2, 2, 0, 0, 0), 0);
    EXPECT_LT(MemImg_TransferRect(&source, nullptr, &s.m, 0, 0, 0, 2, 0, 0, 0), 0);
    BaseImage_Release(&source);
}

TEST(MemImgTransfer, PaletteTablesFromTheColourImage)
{
    RASTER_IMAGE source;
    PIXEL_FORMAT format{};
    BaseImage_SetFormatPalette8(&format);
    // The entry's bytes are blue, green, red, as the expected colours below show.
    format.Palette[1] = PALETTE_ENTRY{0x10, 0x20, 0xF8, 0};
    ASSERT_EQ(BaseImage_CreateWithFormat(2, 1, &format, &source), 0);
    static_cast<uint8_t*>(source.Pixels)[0] = 1;
    static_cast<uint8_t*>(source.Pixels)[1] = 0;
    for (int type : {0, 1}) {
        Soft s;
        ASSERT_EQ(MemImg_Create(&s.m, 2, 1, -1, 0, type, 1, 0, 1, nullptr), 0);
        ASSERT_GE(MemImg_TransferRect(&source, nullptr, &s.m, 0, 0, 2, 1, 0, 0, 0), 0);
        EXPECT_EQ(s.m.Pixels[0], 1);
        if (type == 0) {
            // 31, 8 and 2 in the three fields, 0xF902.
            EXPECT_EQ(static_cast<uint16_t*>(s.m.Storage->PaletteTable)[1], (0xF8 >> 3) << 11 | (0x20 >> 2) << 5 | 2);
            EXPECT_EQ(static_cast<uint16_t*>(s.m.Storage->PaletteTable2)[1], (0xF8 >> 3) << 11 | (0x20 >> 2) << 5 | 2);
        } else {
            EXPECT_EQ(static_cast<uint32_t*>(s.m.Storage->PaletteTable)[1], 0xF82010u);
        }
        // The key is compared with the index, not the colour: index 1 is opaque and index 0, the
        // key, is skipped.
        EXPECT_EQ(Runs(s.m), (std::vector<uint8_t>{0x40, 0x00, 0xC0}));
    }
    BaseImage_Release(&source);
}

TEST(MemImgDraw, FillAndCopyClipped)
{
    Soft a, b;
    ASSERT_EQ(MemImg_Create(&a.m, 4, 4, -1, 0, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(MemImg_Create(&b.m, 3, 3, -1, 0, 1, 0, 0, 0, nullptr), 0);
    MemImg_FillRect(&a.m, nullptr, 0);
    // Reaches past the 4 x 4 image, so only columns and rows 2 and 3 are filled.
    const RECT part{2, 2, 10, 10};
    MemImg_FillRect(&a.m, &part, 0xF800);
    uint16_t v;
    // Pixel (3, 3), inside the filled part; the next read takes (3, 1), above it.
    std::memcpy(&v, a.m.Pixels + 3 * a.m.Storage->Pitch + 6, 2);
    EXPECT_EQ(v, 0xF800);
    std::memcpy(&v, a.m.Pixels + 1 * a.m.Storage->Pitch + 6, 2);
    EXPECT_EQ(v, 0);
    const RECT outside{5, 5, 9, 9};
    MemImg_FillRect(&a.m, &outside, 0xFFFF);  // nothing to write
    MemImg_FillRect(&b.m, nullptr, 0x00FF0000);
    // 3 x 3 pixels placed at (2, 2) would reach 5; the copy is cut to the 2 x 2 that fit and still
    // succeeds.
    ASSERT_EQ(MemImg_CopyInto(&a.m, &b.m, nullptr, 2, 2), 0);
    std::memcpy(&v, a.m.Pixels + 3 * a.m.Storage->Pitch + 6, 2);
    EXPECT_EQ(v, 0xF800);
    // Starting at column 4 leaves nothing to copy, which is reported as a failure, unlike a fill
    // that falls outside.
    EXPECT_EQ(MemImg_CopyInto(&a.m, &b.m, nullptr, 4, 0), -1);
}

TEST(MemImgTables, BlendAndThresholdTables)
{
    MemImg_BuildBlendTables();
    EXPECT_EQ(MemImg_ParamMulTable[128][255], 128);
    EXPECT_EQ(MemImg_ParamMulTable[255][100], 100);
    EXPECT_EQ(MemImg_SignedMulTable[255][0], -255);
    // The second index is the difference plus 255. -100 x 128 / 255 is -50.2, cut toward zero to
    // -50.
    EXPECT_EQ(MemImg_SignedMulTable[128][255 - 100], -50);
    // At the full weight of 63 the first colour comes out whatever the second is.
    for (int r = 0; r < 64; r += 7)
        for (int j = 0; j < 64; j += 5) EXPECT_EQ(MemImg_Lerp6Table[63][r][j], r);
    MemImg_BuildBlendGraphTable(0, 255);
    EXPECT_EQ(MemImg_BlendGraphTable[0], 255);
    MemImg_BuildBlendGraphTable(128, 255);  // the identity
    EXPECT_EQ(MemImg_BlendGraphTable[0], 0);
    EXPECT_EQ(MemImg_BlendGraphTable[200], 200);
    MemImg_BuildBlendGraphTable(255, 0);
    EXPECT_EQ(MemImg_BlendGraphTable[254], 0);
    EXPECT_EQ(MemImg_BlendGraphTable[255], 1);
    EXPECT_EQ(MemImg_SetBlendMode(3, 77), 0);
    EXPECT_EQ(g_MemImgDrawState.BlendParam, 77);
    const RECT area{1, 2, 3, 4};
    EXPECT_EQ(MemImg_SetDrawArea(&area), 0);
    EXPECT_EQ(g_MemImgDrawState.DrawArea.bottom, 4);
    EXPECT_EQ(MemImg_SetDrawBrightness(0xFF123456), 0);
    // The top byte is dropped when the brightness is stored.
    EXPECT_EQ(g_MemImgDrawState.Brightness, 0x123456u);
}

TEST(SoftImageHandles, StartCreateDeleteAllEnd)
{
    ASSERT_EQ(SoftImage_Startup(), 0);
    EXPECT_EQ(SoftImage_Startup(), -1);
    // Taken after the start, so that only what the handle and its image allocate is compared.
    const int before = Memory_GetAllocCount();
    const int handle = Handle_Create(HANDLETYPE_SOFTIMAGE, 0, -1);
    ASSERT_GT(handle, 0);
    auto* data = reinterpret_cast<SOFTIMAGE_HANDLE_DATA*>(Handle_GetTypedData(handle, HANDLETYPE_SOFTIMAGE, 1));
    ASSERT_NE(data, nullptr);
    // The image belongs to the handle from here on: deleting the handles has to free its pixels
    // too.
    ASSERT_EQ(BaseImage_CreateARGB8(8, 8, &data->Image), 0);
    EXPECT_EQ(SoftImage_DeleteAll(), 0);
    EXPECT_EQ(Handle_GetData(handle), nullptr);
    EXPECT_EQ(Memory_GetAllocCount(), before);
    EXPECT_EQ(SoftImage_Shutdown(), 0);
    EXPECT_EQ(SoftImage_Shutdown(), -1);
}

}  // namespace
