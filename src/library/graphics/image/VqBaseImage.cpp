// Pixel formats, the standard format table, raster-image creation, views, flips, fills, sizes,
// and the module's start and end.
#include "graphics/image/VqBaseImage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "graphics/image/VqBaseImageInternal.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"

namespace ViRez {

namespace {

// Guards only the pairing of BaseImage_Startup and BaseImage_Shutdown; no other function here
// reads it, so formats and images can be used while it is 0.
int g_started = 0;

// The shift is the number of zero bits below the mask, the width the run of ones from there.
// 0x07E0 gives shift 5 and, from 0x3F, width 6. A mask with a gap is measured by its lowest run
// alone: 0x0F0F gives width 4.
void DeriveChannel(uint32_t mask, uint8_t* shift, uint8_t* width)
{
    // Must come before the count: a zero mask has 32 trailing zeros, and shifting a 32-bit value
    // by 32 is undefined.
    if (mask == 0) {
        *shift = 0;
        *width = 0;
        return;
    }
    const int low = std::countr_zero(mask);
    *shift = static_cast<uint8_t>(low);
    *width = static_cast<uint8_t>(std::countr_one(mask >> low));
}

// A full 32-bit colour needs its own case because 1u << 32 is undefined. For 16 bits the result is
// 0xFFFF.
uint32_t AllBits(int colorBits) { return colorBits >= 32 ? 0xFFFFFFFFu : (1u << colorBits) - 1u; }

// Turns a format into one described by masks. It leaves the unused-bit fields and the palette as
// they are, so each caller sets UnusedMask itself afterwards.
void SetMasks(PIXEL_FORMAT* f, int colorBits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    f->CompressedKind = 0;
    f->ChannelCount = 0;
    f->ChannelBits = 0;
    f->IsFloat = 0;
    f->ColorBits = static_cast<uint8_t>(colorBits);
    f->BytesPerPixel = static_cast<uint8_t>(colorBits / 8);
    f->RedMask = red;
    f->GreenMask = green;
    f->BlueMask = blue;
    f->AlphaMask = alpha;
    DeriveChannel(red, &f->RedShift, &f->RedWidth);
    DeriveChannel(green, &f->GreenShift, &f->GreenWidth);
    DeriveChannel(blue, &f->BlueShift, &f->BlueWidth);
    DeriveChannel(alpha, &f->AlphaShift, &f->AlphaWidth);
}

// The array positions are the numbers that Graphics_GetStandardFormatIndex returns, so the order
// here and the cases there must change together.
struct StandardTable {
    PIXEL_FORMAT Formats[STANDARD_PIXEL_FORMAT_COUNT];
    StandardTable()
    {
        PIXEL_FORMAT* t = Formats;
        BaseImage_BuildPixelFormat(&t[0], 16, 0xF800, 0x07E0, 0x001F, 0);
        BaseImage_BuildPixelFormat(&t[1], 32, 0xFF0000, 0xFF00, 0xFF, 0);
        BaseImage_BuildPixelFormat(&t[2], 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
        BaseImage_BuildPixelFormat(&t[3], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
        BaseImage_BuildPixelFormat(&t[4], 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
        // The 32-bit alpha-test entry shares the eight alpha bits of entry 3; only the 16-bit one
        // (entry 4) has a format of its own, with a single alpha bit.
        t[5] = t[3];
        // Fills entries 6 to 10. The ARGB masks and BytesPerPixel 4 stay from entry 3 while
        // ColorBits drops to 4 or 8, so a compressed image's size must be counted in blocks, as
        // BaseImage_GetDataSize does, and not from BytesPerPixel.
        for (int kind = 1; kind <= 5; ++kind) {
            t[5 + kind] = t[3];
            t[5 + kind].CompressedKind = static_cast<uint8_t>(kind);
            t[5 + kind].ColorBits = kind == 1 ? 4 : 8;
        }
        // The draw-valid entries: 16 bits, 32 bits, and one 32-bit format with alpha that serves
        // both colour depths.
        t[11] = t[0];
        t[12] = t[1];
        t[13] = t[3];
        // From here on the formats are given by channel count, bits per channel and float flag;
        // the masks stay 0. Four channels of 16 bits make 8 bytes a pixel.
        BaseImage_BuildPixelFormat(&t[14], 0, 0, 0, 0, 0, 4, 16, 0);
        BaseImage_BuildPixelFormat(&t[15], 0, 0, 0, 0, 0, 4, 16, 1);
        BaseImage_BuildPixelFormat(&t[16], 0, 0, 0, 0, 0, 4, 32, 1);
        BaseImage_BuildPixelFormat(&t[17], 0, 0, 0, 0, 0, 1, 8, 0);
        BaseImage_BuildPixelFormat(&t[18], 0, 0, 0, 0, 0, 1, 16, 0);
        BaseImage_BuildPixelFormat(&t[19], 0, 0, 0, 0, 0, 1, 16, 1);
        BaseImage_BuildPixelFormat(&t[20], 0, 0, 0, 0, 0, 1, 32, 1);
        BaseImage_BuildPixelFormat(&t[21], 0, 0, 0, 0, 0, 2, 8, 0);
        BaseImage_BuildPixelFormat(&t[22], 0, 0, 0, 0, 0, 2, 16, 0);
        BaseImage_BuildPixelFormat(&t[23], 0, 0, 0, 0, 0, 2, 16, 1);
        BaseImage_BuildPixelFormat(&t[24], 0, 0, 0, 0, 0, 2, 32, 1);
    }
};

// Rounds a row's bytes up to a multiple of 4, so 15 becomes 16. The sum is made in 64 bits;
// callers check the size first so that the narrowing keeps the value.
int RoundUp4(int64_t value) { return static_cast<int>((value + 3) & ~int64_t{3}); }

// Allocates pitch x height bytes for a freshly set-up image (sizes checked by the caller).
int AllocatePixels(RASTER_IMAGE* image)
{
    image->MipCount = 0;
    image->CubeFaces = 0;
    image->Pixels = nullptr;
    const int64_t size = static_cast<int64_t>(image->Pitch) * image->Height;
    // An image with no rows or columns still asks for one byte, so the null test below judges it
    // like any other. The pixels are not cleared here.
    image->Pixels = VQ_ALLOC(static_cast<size_t>(size > 0 ? size : 1));
    return image->Pixels != nullptr ? 0 : -1;
}

// Zero sizes pass, negative ones do not. The pitch is bounded before it is multiplied by the
// height, which keeps the product within 64 bits.
bool SizesOk(int width, int height, int bytesPerPixel)
{
    if (width < 0 || height < 0 || bytesPerPixel <= 0) return false;
    const int64_t pitch = (static_cast<int64_t>(width) * bytesPerPixel + 3) & ~int64_t{3};
    return pitch <= 0x7FFFFFFF && pitch * height <= IMAGE_MAX_BYTES;
}

int CreateAs(int width, int height, RASTER_IMAGE* image, void (*setter)(PIXEL_FORMAT*))
{
    // Clears the image without freeing pixels it may hold, so a used image must be released first.
    // When the size check fails, the format and sizes remain set but Pixels is null.
    std::memset(image, 0, sizeof(*image));
    setter(&image->Format);
    image->Width = width;
    image->Height = height;
    if (!SizesOk(width, height, 4)) return -1;
    image->Pitch = width * 4;
    return AllocatePixels(image);
}

// Reverses count pixels of size bytes in place.
void ReverseRow(uint8_t* row, int count, int size)
{
    // Holds one pixel of at most 4 bytes; both callers turn larger sizes away before they get
    // here.
    uint8_t tmp[4];
    for (int i = 0, j = count - 1; i < j; ++i, --j) {
        std::memcpy(tmp, row + i * size, size);
        std::memcpy(row + i * size, row + j * size, size);
        std::memcpy(row + j * size, tmp, size);
    }
}

// Writes count pixels of value (size bytes, little-endian).
void FillPixels(uint8_t* row, int count, int size, uint32_t value)
{
    // Lowest byte first, so a 3-byte pixel of 0x112233 is stored as 33 22 11 and the top byte is
    // dropped.
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    if (size == 4) {
        Memory_FillInt32(row, value, static_cast<uint32_t>(count));
        return;
    }
    for (int i = 0; i < count; ++i) std::memcpy(row + i * size, bytes, size);
}

// Clips (x, y, w, h) to the image; false when refused or nothing is left.
bool ClipFill(const RASTER_IMAGE* image, int& x, int& y, int& w, int& h)
{
    // These tests are repeated by the callers to tell a refused rectangle (-1) from one that
    // clipping leaves empty (0).
    if (x >= image->Width || y >= image->Height || w <= 0 || h <= 0) return false;
    // The far edges are taken before x and y move, so what is cut off on the left does not widen
    // the rest: x -3, w 10 on a width of 5 gives right 7, then x 0, w 5. 64 bits keep x + w from
    // overflowing.
    int64_t right = static_cast<int64_t>(x) + w, bottom = static_cast<int64_t>(y) + h;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (right > image->Width) right = image->Width;
    if (bottom > image->Height) bottom = image->Height;
    // Reached by a rectangle wholly left of or above the image: x -10, w 4 gives right -6. By then
    // x is already 0, while w and h are unchanged.
    if (right <= x || bottom <= y) return false;
    w = static_cast<int>(right - x);
    h = static_cast<int>(bottom - y);
    return true;
}

}  // namespace

// ---- Formats ---------------------------------------------------------------------------------------

int BaseImage_BuildPixelFormat(PIXEL_FORMAT* format, int colorBits, uint32_t redMask, uint32_t greenMask,
                               uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelBits, int isFloat)
{
    std::memset(format, 0, sizeof(*format));
    // Count and bits must both be given to choose the channel description; ColorBits and the masks
    // then stay 0. If either is 0, the masks are used.
    if (channelCount != 0 && channelBits != 0) {
        format->ChannelCount = static_cast<uint8_t>(channelCount);
        format->ChannelBits = static_cast<uint8_t>(channelBits);
        format->IsFloat = static_cast<uint8_t>(isFloat);
        format->BytesPerPixel = static_cast<uint8_t>(channelCount * channelBits / 8);
        return 0;
    }
    SetMasks(format, colorBits, redMask, greenMask, blueMask, alphaMask);
    // The bits no channel claims: 32 bits with masks up to 0xFFFFFF leave 0xFF000000, shift 24 and
    // width 8.
    format->UnusedMask = AllBits(colorBits) & ~(redMask | greenMask | blueMask | alphaMask);
    DeriveChannel(format->UnusedMask, &format->UnusedShift, &format->UnusedWidth);
    return 0;
}

// Renews UnusedMask alone; UnusedShift and UnusedWidth keep their earlier values. Channel widths
// that add up to ColorBits leave nothing unused.
void BaseImage_DeriveUnusedBits(PIXEL_FORMAT* f)
{
    const int sum = f->RedWidth + f->GreenWidth + f->BlueWidth + f->AlphaWidth;
    f->UnusedMask =
        sum == f->ColorBits ? 0 : AllBits(f->ColorBits) & ~(f->RedMask | f->GreenMask | f->BlueMask | f->AlphaMask);
}

void BaseImage_SetFormatARGB8(PIXEL_FORMAT* f)
{
    SetMasks(f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    f->UnusedMask = 0;
}

void BaseImage_SetFormatXRGB8(PIXEL_FORMAT* f)
{
    SetMasks(f, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    f->UnusedMask = 0xFF000000u;
    f->UnusedShift = 24;
    f->UnusedWidth = 8;
}

void BaseImage_SetFormatRGB8(PIXEL_FORMAT* f)
{
    SetMasks(f, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    f->UnusedMask = 0;
}

// The masks reach above 0xFF although a pixel is one byte; that is how BaseImage_IsPaletteFormat
// recognises the format. The palette entries are not touched.
void BaseImage_SetFormatPalette8(PIXEL_FORMAT* f)
{
    SetMasks(f, 8, 0xFF0000, 0xFF00, 0xFF, 0);
    f->UnusedMask = 0xFF000000u;
}

void BaseImage_SetFormatGreyPalette(PIXEL_FORMAT* f)
{
    BaseImage_SetFormatPalette8(f);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        f->Palette[i] = PALETTE_ENTRY{v, v, v, 0};
    }
}

int BaseImage_IsPaletteFormat(const PIXEL_FORMAT* f)
{
    if (f->BytesPerPixel != 1 || f->ChannelCount != 0 || f->CompressedKind != 0) return 0;
    const uint32_t masks = f->RedMask | f->GreenMask | f->BlueMask | f->AlphaMask;
    // One-byte pixels whose masks fit in 0xFF, such as 0xE0, 0x1C and 0x03, hold colours directly
    // and are not palette indices.
    return masks == 0 || masks > 0xFF ? 1 : 0;
}

// Channel formats have alpha only from four channels on, and palette formats are refused before
// their masks are looked at. The compressed standard entries answer 1, since they carry the ARGB
// masks.
int BaseImage_HasAlpha(const PIXEL_FORMAT* f)
{
    if (f->ChannelCount != 0) return f->ChannelCount >= 4 ? 1 : 0;
    if (BaseImage_IsPaletteFormat(f)) return 0;
    return f->AlphaWidth != 0 ? 1 : 0;
}

// The pointer leads into the shared table, so callers must not free it; an index outside the table
// gives null.
const PIXEL_FORMAT* BaseImage_GetStandardFormat(int index)
{
    static const StandardTable table;  // built once; the first call from any thread builds it
    if (index < 0 || index >= STANDARD_PIXEL_FORMAT_COUNT) return nullptr;
    return &table.Formats[index];
}

// The order of the tests decides: compression first, then one and two channels, then float, then
// deep integer channels, and last the plain 16- and 32-bit formats. Where ChannelBits is 0 the
// total ColorBits decides: two float channels with ColorBits 32 are below 64 and give 23.
int Graphics_GetStandardFormatIndex(const GRAPH_FORMAT* g)
{
    const int bits = g->ChannelBits, colorBits = g->ColorBits;
    if (g->CompressedKind >= 1 && g->CompressedKind <= 5) return 5 + g->CompressedKind;
    if (g->ChannelCount == 1) {
        if (g->FloatChannels) return (bits != 0 ? bits < 32 : colorBits < 32) ? 19 : 20;
        return (bits != 0 ? bits < 16 : colorBits < 16) ? 17 : 18;
    }
    if (g->ChannelCount == 2) {
        if (g->FloatChannels) return (bits != 0 ? bits < 32 : colorBits < 64) ? 23 : 24;
        return (bits != 0 ? bits < 16 : colorBits < 32) ? 21 : 22;
    }
    if (g->FloatChannels) return (bits != 0 ? bits < 32 : colorBits < 128) ? 15 : 16;
    if (bits >= 9) return 14;
    // Any depth other than 16 counts as 32 bits.
    const int w = colorBits == 16 ? 0 : 1;
    if (g->DrawValid) return g->AlphaChannel == 1 || g->AlphaTest == 1 ? 13 : 11 + w;
    // The alpha channel wins over the alpha test when both are set.
    if (g->AlphaChannel) return 2 + w;
    if (g->AlphaTest) return 4 + w;
    return w;
}

const PIXEL_FORMAT* Graphics_GetTextureColorFormat(int alpha, int alphaTest, int is32Bit, int drawValid)
{
    // The zeroed channel, float and compression fields lead past the earlier tests, so only
    // entries 0 to 5 and 11 to 13 can result. Alpha test alone at 16 bits gives 4.
    GRAPH_FORMAT key{};
    key.ColorBits = is32Bit ? 32 : 16;
    key.AlphaChannel = static_cast<uint8_t>(alpha);
    key.AlphaTest = static_cast<uint8_t>(alphaTest);
    key.DrawValid = static_cast<uint8_t>(drawValid);
    return BaseImage_GetStandardFormat(Graphics_GetStandardFormatIndex(&key));
}

FLOAT_COLOR BaseImage_MakeFloatColor(float red, float green, float blue, float alpha)
{
    return FLOAT_COLOR{red, green, blue, alpha};
}

// ---- Images ----------------------------------------------------------------------------------------

int BaseImage_CreateARGB8(int width, int height, RASTER_IMAGE* image)
{
    return CreateAs(width, height, image, BaseImage_SetFormatARGB8);
}

int BaseImage_CreateXRGB8(int width, int height, RASTER_IMAGE* image)
{
    return CreateAs(width, height, image, BaseImage_SetFormatXRGB8);
}

int BaseImage_CreateWithFormat(int width, int height, const PIXEL_FORMAT* format, RASTER_IMAGE* image)
{
    // The image is cleared before the format is read, so format must not point into this same
    // image.
    std::memset(image, 0, sizeof(*image));
    image->Format = *format;
    image->Width = width;
    image->Height = height;
    if (!SizesOk(width, height, format->BytesPerPixel)) return -1;
    image->Pitch = RoundUp4(static_cast<int64_t>(width) * format->BytesPerPixel);
    return AllocatePixels(image);
}

// Clearing the struct makes a second release do nothing. Only the owner of the pixels may be
// released, not a view from BaseImage_SubImageView.
int BaseImage_Release(RASTER_IMAGE* image)
{
    if (image->Pixels != nullptr) VQ_FREE(image->Pixels);
    std::memset(image, 0, sizeof(*image));
    return 0;
}

// The view owns nothing: it points into the source's pixels, so writes through it change the
// source, and it is usable only as long as they live. The right and bottom edges are exclusive.
int BaseImage_SubImageView(const RASTER_IMAGE* source, int left, int top, int right, int bottom, RASTER_IMAGE* view)
{
    if (left < 0 || top < 0 || left >= right || top >= bottom || right > source->Width || bottom > source->Height)
        return -1;
    // A mipCount of 0 means one level as 1 does: refusing it would refuse every image this module
    // and the decoders make.
    if (source->Format.CompressedKind != 0 || source->MipCount > 1) return -1;
    *view = *source;
    view->Width = right - left;
    view->Height = bottom - top;
    // The view keeps the source's pitch, so its rows step over the pixels beside it. Left 2, top 3
    // with pitch 64 and 4-byte pixels starts at byte 200.
    view->Pixels = static_cast<uint8_t*>(source->Pixels) + static_cast<int64_t>(top) * source->Pitch +
                   static_cast<int64_t>(left) * source->Format.BytesPerPixel;
    return 0;
}

int BaseImage_Rotate180(RASTER_IMAGE* image)
{
    // Compressed images fail here with -1, whereas the two flips below return 0 for them and
    // change nothing.
    if (image->Format.CompressedKind != 0) return -1;
    const int size = image->Format.BytesPerPixel;
    if (size < 1 || size > 4 || image->Pixels == nullptr) return 0;
    auto* pixels = static_cast<uint8_t*>(image->Pixels);
    const int w = image->Width, h = image->Height;
    // Reversing both rows and then exchanging them turns the picture by half. With height 5, rows
    // 0 and 4, then 1 and 3 are paired, and row 2 is left for the step after the loop.
    for (int i = 0; i < h / 2; ++i) {
        uint8_t* a = pixels + static_cast<int64_t>(i) * image->Pitch;
        uint8_t* b = pixels + static_cast<int64_t>(h - 1 - i) * image->Pitch;
        ReverseRow(a, w, size);
        ReverseRow(b, w, size);
        for (int x = 0; x < w * size; ++x) std::swap(a[x], b[x]);
    }
    // The middle row of an odd height is reversed too: left as it was, it would stay unmirrored in
    // a picture turned upside down.
    if (h % 2 == 1) ReverseRow(pixels + static_cast<int64_t>(h / 2) * image->Pitch, w, size);
    return 0;
}

int BaseImage_FlipHorizontal(RASTER_IMAGE* image)
{
    if (image->Width == 0 || image->Height == 0) return -1;
    const int size = image->Format.BytesPerPixel;
    if (size < 1 || size > 4 || image->Pixels == nullptr || image->Format.CompressedKind != 0) return 0;
    auto* pixels = static_cast<uint8_t*>(image->Pixels);
    for (int y = 0; y < image->Height; ++y)
        ReverseRow(pixels + static_cast<int64_t>(y) * image->Pitch, image->Width, size);
    return 0;
}

int BaseImage_FlipVertical(RASTER_IMAGE* image)
{
    if (image->Width == 0 || image->Height == 0) return -1;
    const int size = image->Format.BytesPerPixel;
    // Whole rows are exchanged byte by byte, so pixels wider than 4 bytes work here, unlike in the
    // horizontal flip.
    if (size < 1 || image->Pixels == nullptr || image->Format.CompressedKind != 0) return 0;
    auto* pixels = static_cast<uint8_t*>(image->Pixels);
    // Only the pixels' bytes, not the whole pitch: in a view the rest of the pitch belongs to the
    // source's neighbouring pixels.
    const int64_t rowBytes = static_cast<int64_t>(image->Width) * size;
    for (int top = 0, bottom = image->Height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels + static_cast<int64_t>(top) * image->Pitch;
        uint8_t* b = pixels + static_cast<int64_t>(bottom) * image->Pitch;
        for (int64_t i = 0; i < rowBytes; ++i) std::swap(a[i], b[i]);
    }
    return 0;
}

int BaseImage_FillColor(RASTER_IMAGE* image, int r, int g, int b, int a)
{
    const int size = image->Format.BytesPerPixel;
    // One-byte images, palette ones among them, and pixels over 4 bytes are left unchanged, still
    // with 0 as the result.
    if (size < 2 || size > 4 || image->Pixels == nullptr || image->Format.CompressedKind != 0) return 0;
    const uint32_t value = BaseImage_PackColor(&image->Format, r, g, b, a);
    auto* pixels = static_cast<uint8_t*>(image->Pixels);
    for (int y = 0; y < image->Height; ++y)
        FillPixels(pixels + static_cast<int64_t>(y) * image->Pitch, image->Width, size, value);
    return 0;
}

int BaseImage_FillRectColor(RASTER_IMAGE* image, int x, int y, int w, int h, int r, int g, int b, int a)
{
    // -1 for an empty size or a start past the right or bottom edge; 0 without drawing for a
    // rectangle that ends before the image begins.
    if (!ClipFill(image, x, y, w, h)) return x >= image->Width || y >= image->Height || w <= 0 || h <= 0 ? -1 : 0;
    const int size = image->Format.BytesPerPixel;
    if (size < 2 || size > 4 || image->Pixels == nullptr || image->Format.CompressedKind != 0) return 0;
    const uint32_t value = BaseImage_PackColor(&image->Format, r, g, b, a);
    auto* pixels = static_cast<uint8_t*>(image->Pixels);
    for (int row = y; row < y + h; ++row)
        FillPixels(pixels + static_cast<int64_t>(row) * image->Pitch + static_cast<int64_t>(x) * size, w, size, value);
    return 0;
}

int BaseImage_ZeroFillRect(RASTER_IMAGE* image, int x, int y, int w, int h)
{
    if (!ClipFill(image, x, y, w, h)) return x >= image->Width || y >= image->Height || w <= 0 || h <= 0 ? -1 : 0;
    const int size = image->Format.BytesPerPixel;
    // Zero bytes need no colour packing, so pixels of one byte or of more than 4 are cleared too,
    // unlike in the colour fills.
    if (image->Pixels == nullptr || image->Format.CompressedKind != 0) return 0;
    auto* pixels = static_cast<uint8_t*>(image->Pixels);
    for (int row = y; row < y + h; ++row)
        Memory_Fill(pixels + static_cast<int64_t>(row) * image->Pitch + static_cast<int64_t>(x) * size, 0,
                    static_cast<uint32_t>(w * size));
    return 0;
}

int64_t BaseImage_GetDataSize(const RASTER_IMAGE* image)
{
    const int kind = image->Format.CompressedKind;
    if (kind > 5) return -1;
    // Every level at its real size: a compressed level is at least one block (a quarter of the
    // level above, at least 8 bytes, would be short for DXT2-5 and for sides that are not
    // multiples of 4, so that reads ran past the data), and smaller uncompressed levels have
    // exact rows, as files store them.
    const int levels = image->MipCount >= 2 ? image->MipCount : 1;
    int64_t total = 0;
    int64_t w = image->Width > 0 ? image->Width : 0, h = image->Height > 0 ? image->Height : 0;
    for (int level = 0; level < levels; ++level) {
        if (kind == 0) {
            // The top level has the image's pitch; smaller levels their own exact rows.
            const int64_t pitch = level == 0 ? image->Pitch : w * image->Format.BytesPerPixel;
            total += pitch * h;
        } else {
            // Sides are rounded up to whole 4x4 blocks, so 5x5 takes 4 blocks. An 8x8 image of
            // kind 1 with four levels needs 32 + 8 + 8 + 8 = 56 bytes.
            const int64_t blocks = std::max<int64_t>(1, (w + 3) / 4) * std::max<int64_t>(1, (h + 3) / 4);
            total += blocks * (kind == 1 ? 8 : 16);
        }
        // Sides halve rounding down and stop at 1, so 5 goes to 2, then 1, and stays there.
        w = std::max<int64_t>(1, w / 2);
        h = std::max<int64_t>(1, h / 2);
    }
    return total;
}

int64_t BaseImage_GetTotalDataSize(const RASTER_IMAGE* image)
{
    const int64_t face = BaseImage_GetDataSize(image);
    // CubeFaces 0 marks an ordinary image and counts as one face. The -1 of an unknown compression
    // is passed on before it could be multiplied.
    return face < 0 ? -1 : face * (image->CubeFaces != 0 ? image->CubeFaces : 1);
}

// ---- Module ----------------------------------------------------------------------------------------

int BaseImage_Startup()
{
    if (g_started) return -1;
    g_started = 1;
    // Has the table built now rather than at the first lookup; the returned pointer is not needed.
    BaseImage_GetStandardFormat(0);
    return 0;
}

// Clears only the flag, so Startup can run again. The format table stays, and pointers to its
// entries remain valid.
int BaseImage_Shutdown()
{
    if (!g_started) return -1;
    g_started = 0;
    return 0;
}

}  // namespace ViRez
