// Software images: creation, views and release, the pixel formats of the four types, transfer of
// decoded images with the run table and premultiplied copy, fill and copy, the software draw
// state, the blend tables and the SoftImage handle type.
#include "graphics/image/VqMemImg.h"

#include <cstring>

#include "graphics/image/VqBaseImageInternal.h"
#include "math/VqMath.h"
#include "memory/VqMemory.h"

namespace ViRez {

// Pixels live in reference-counted storage, and the records callers hold are views of it:
// MemImg_Create makes the first, MemImg_MakeSubImage adds more, and the release of the last one
// frees the blocks. MemImg_TransferRect converts decoded pixels through a view, then, if the whole
// storage was covered, derives the premultiplied copy and the run table from them. The pixel
// formats are shared constants built on first use. Blend tables hold zeros until their build
// functions run, so those calls must come before any lookup. Draw settings are plain globals, and
// the SoftImage functions need SoftImage_Startup first.
MEMIMG_DRAW_STATE g_MemImgDrawState = {};
uint8_t MemImg_BlendGraphTable[256];
int MemImg_ParamMulTable[256][256];
int MemImg_SignedMulTable[256][512];
uint8_t MemImg_Lerp6Table[64][64][64];

// Allocations of MemImg_Create left before one fails (0: none); set by the test hooks
// (graphics/VqGraphicsTestHooks.h).
int g_MemImgFailAllocationAt = 0;

namespace {

int g_softImageStarted = 0;

// Allocation of MemImg_Create, failing where g_MemImgFailAllocationAt says.
void* Allocate(size_t size, bool zeroed)
{
    // The count drops with each call and the one that reaches 0 fails; later calls succeed again.
    // With 2 set, a paletted MemImg_Create gets its storage record but not its palette table.
    if (g_MemImgFailAllocationAt > 0 && --g_MemImgFailAllocationAt == 0) return nullptr;
    return zeroed ? VQ_ALLOC_ZEROED(size) : VQ_ALLOC(size);
}

// Also cleans up half-built storage: the record is allocated zeroed, so a block not reached yet is
// null and skipped. PaletteTable2 points into the PaletteTable block and must not be freed on its
// own.
void FreeStorage(MEMIMG_STORAGE* s)
{
    if (s->Pixels != nullptr && !s->ExternalPixels) VQ_FREE(s->Pixels);
    if (s->Premultiplied != nullptr) VQ_FREE(s->Premultiplied);
    if (s->RunTable != nullptr) VQ_FREE(s->RunTable);
    if (s->PaletteTable != nullptr) VQ_FREE(s->PaletteTable);
    VQ_FREE(s);
}

}  // namespace

// ---- Pixel formats of the four types --------------------------------------------------------------

namespace {

struct MemImgFormats {
    PIXEL_FORMAT Color[2][2][2];  // [type][alpha][palette]
    PIXEL_FORMAT Channel8, Channel16;
    MemImgFormats()
    {
        static const uint32_t masks[2][3] = {{0xF800, 0x07E0, 0x001F}, {0xFF0000, 0xFF00, 0xFF}};
        // For type 0 the alpha byte sits directly above the 16 colour bits, which is why a 565
        // pixel with alpha takes 32 bits rather than 16.
        static const uint32_t alphaMasks[2] = {0xFF0000, 0xFF000000u};
        for (int type = 0; type < 2; ++type)
            for (int alpha = 0; alpha < 2; ++alpha)
                for (int palette = 0; palette < 2; ++palette) {
                    const int bits = palette ? 8 : (type == 0 && !alpha ? 16 : 32);
                    BaseImage_BuildPixelFormat(&Color[type][alpha][palette], bits, masks[type][0], masks[type][1],
                                               masks[type][2], alpha ? alphaMasks[type] : 0);
                }
        BuildChannel(&Channel8, 8);
        BuildChannel(&Channel16, 16);
    }
    // One channel whose every mask is the whole pixel.
    static void BuildChannel(PIXEL_FORMAT* f, int bits)
    {
        BaseImage_BuildPixelFormat(f, 0, 0, 0, 0, 0, 1, bits, 0);
        const uint32_t mask = bits == 8 ? 0xFF : 0xFFFF;
        // The masks overlap on purpose, so they are written after the general builder has run;
        // each colour and alpha then reads the same 8 or 16 bits.
        f->RedMask = f->GreenMask = f->BlueMask = f->AlphaMask = mask;
        f->RedWidth = f->GreenWidth = f->BlueWidth = f->AlphaWidth = static_cast<uint8_t>(bits);
    }
};

}  // namespace

const PIXEL_FORMAT* MemImg_GetPixelFormat(int type, int alpha, int palette)
{
    static const MemImgFormats formats;  // built on first use, once
    switch (type) {
    case 0:
    // The flags are reduced to 0 or 1 because they index the array. The result points into a
    // static object, so storage can keep it for good and must never free it.
    case 1: return &formats.Color[type][alpha ? 1 : 0][palette ? 1 : 0];
    case 2: return &formats.Channel8;
    case 3: return &formats.Channel16;
    default: return nullptr;
    }
}

// ---- Images ------------------------------------------------------------------------------------------

int MemImg_BytesPerPixel(const MEMIMG_STORAGE* s)
{
    // The palette test comes first because a paletted pixel is a one-byte index whatever the
    // format type; the type then only decides the width of the palette entries.
    if (s->PaletteFlag) return 1;
    switch (s->FormatType) {
    case 0: return s->AlphaFlag ? 4 : 2;
    case 1: return 4;
    case 2: return 1;
    case 3: return 2;
    default: return 0;
    }
}

int MemImg_Create(MEMIMG* img, int width, int height, int pitch, uint32_t transparentColor, int formatType,
                  int paletteFlag, int alphaFlag, int extraBuffers, void* externalPixels)
{
    // Refusing a record that carries the magic keeps a live view from being overwritten and its
    // reference lost. It also means the record must be initialised before the call, since leftover
    // bytes could match.
    if (img == nullptr || img->Magic == MEMIMG_MAGIC) return -1;
    if (width < 1 || height < 1 || formatType < 0 || formatType > 3) return -1;
    // The flags must be settled before anything is sized: pixel width, format and the choice of
    // extra blocks all follow from them.
    if (paletteFlag) alphaFlag = 0;
    if (formatType >= 2) paletteFlag = alphaFlag = 0;
    auto* s = static_cast<MEMIMG_STORAGE*>(Allocate(sizeof(MEMIMG_STORAGE), true));
    if (s == nullptr) {
        std::memset(img, 0, sizeof *img);
        return -1;
    }
    // Used for every failure once the storage record exists. Clearing the caller's record leaves
    // no magic in it, so it reads as invalid and can be passed to MemImg_Create again.
    auto fail = [&] {
        FreeStorage(s);
        std::memset(img, 0, sizeof *img);
        return -1;
    };
    s->RefCount = 1;
    s->Width = width;
    s->Height = height;
    s->TransparentColor = transparentColor;
    s->FormatType = formatType;
    s->PaletteFlag = paletteFlag ? 1 : 0;
    s->AlphaFlag = alphaFlag ? 1 : 0;
    const int64_t rowBytes = static_cast<int64_t>(MemImg_BytesPerPixel(s)) * width;
    // Any negative pitch asks for the automatic one. Nine pixels of 2 bytes need 18 bytes and get
    // a pitch of 32; five need 10 and get 16.
    const int64_t usedPitch = pitch >= 0 ? pitch : (rowBytes + 15) & ~int64_t{15};
    // The arithmetic is 64-bit so that a huge width or height is caught here instead of wrapping.
    // A caller's pitch of 0 fails too, being shorter than a row.
    if (usedPitch < rowBytes || usedPitch > 0x7FFFFFFF || usedPitch * height > (int64_t{1} << 31)) return fail();
    s->Pitch = static_cast<int>(usedPitch);
    const int64_t wanted = pitch >= 0 ? pitch : rowBytes;
    int64_t power = 1;
    int shift = 0;
    while (power < wanted) power <<= 1, ++shift;
    s->PitchShift = power == usedPitch ? shift : -1;
    s->Format = MemImg_GetPixelFormat(formatType, s->AlphaFlag, s->PaletteFlag);
    if (s->PaletteFlag) {
        // One block holds two tables of 1024 bytes, each with room for 256 four-byte entries; type
        // 0 fills only the first 512 bytes of each.
        auto* table = static_cast<uint8_t*>(Allocate(2048, true));
        if (table == nullptr) return fail();
        s->PaletteTable = table;
        s->PaletteTable2 = table + 1024;
    }
    const size_t bytes = static_cast<size_t>(usedPitch) * height;
    if (externalPixels != nullptr) {
        s->Pixels = static_cast<uint8_t*>(externalPixels);
        // Must be set before the allocations below: if one of them fails, FreeStorage relies on
        // this flag to leave the caller's block alone.
        s->ExternalPixels = 1;
    } else if ((s->Pixels = static_cast<uint8_t*>(Allocate(bytes, false))) == nullptr) {
        return fail();
    }
    if (s->AlphaFlag && extraBuffers) {
        if ((s->Premultiplied = static_cast<uint8_t*>(Allocate(bytes, false))) == nullptr) return fail();
    }
    if (formatType != 2 && extraBuffers) {
        // In the worst case no two neighbours share a class, and a row takes one byte per pixel
        // plus the end mark, width + 1 in all, which fits in width + 5.
        const size_t runBytes = static_cast<size_t>(width + 5) * height;
        if ((s->RunTable = static_cast<uint8_t*>(Allocate(runBytes, false))) == nullptr) return fail();
    }
    img->Width = width;
    img->Height = height;
    img->Magic = MEMIMG_MAGIC;
    img->Pixels = s->Pixels;
    img->Premultiplied = s->Premultiplied;
    img->Storage = s;
    return 0;
}

int MemImg_CreateSimple(MEMIMG* img, int width, int height, int formatType)
{
    if (img == nullptr) return -1;
    // The record is cleared without a release, so it must not hold a live view; the clearing also
    // lets MemImg_Create accept a record that was never initialised.
    std::memset(img, 0, sizeof *img);
    if (formatType < 0) formatType = g_MemImgDrawState.DefaultFormatType;
    return MemImg_Create(img, width, height, -1, 0, formatType, 0, 0, 0, nullptr);
}

void MemImg_MakeSubImage(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height)
{
    if (view == nullptr || !MemImg_IsValid(source)) return;
    // A view of no width or height is made (a graph of no pixels has one); a negative size is no
    // view at all.
    if (x < 0 || y < 0 || width < 0 || height < 0 || int64_t{x} + width > source->Width ||
        int64_t{y} + height > source->Height)
        return;
    MEMIMG_STORAGE* s = source->Storage;
    // The offset is relative to the source view, so views of views add up. The premultiplied copy
    // has the same pitch and pixel size, which lets one offset serve both blocks.
    const int64_t offset = static_cast<int64_t>(x) * MemImg_BytesPerPixel(s) + static_cast<int64_t>(y) * s->Pitch;
    view->Magic = MEMIMG_MAGIC;
    view->Width = width;
    view->Height = height;
    view->Pixels = source->Pixels + offset;
    view->Premultiplied = source->Premultiplied != nullptr ? source->Premultiplied + offset : nullptr;
    view->Storage = s;
    // Each view made here needs its own MemImg_Release. The view may outlive its source, because
    // the storage stays until the count reaches 0.
    ++s->RefCount;
}

void MemImg_Release(MEMIMG* img)
{
    if (img == nullptr || img->Magic != MEMIMG_MAGIC) return;
    MEMIMG_STORAGE* s = img->Storage;
    if (s != nullptr && --s->RefCount <= 0) FreeStorage(s);
    // Clearing the magic makes a second release of the same record do nothing, so the count cannot
    // drop twice for one view.
    img->Magic = 0;
    img->Storage = nullptr;
}

int MemImg_IsValid(const MEMIMG* img)
{
    return img != nullptr && img->Magic == MEMIMG_MAGIC && img->Storage != nullptr ? 1 : 0;
}

// ---- Transfer -----------------------------------------------------------------------------------------

namespace {

uint32_t LoadRaw(const uint8_t* p, int bytes)
{
    switch (bytes) {
    case 1: return p[0];
    case 2: return static_cast<uint32_t>(p[0] | p[1] << 8);
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

}  // namespace

// Scales each colour by alpha / 256, rounding down, and keeps alpha itself. It covers the whole
// storage, not one view, and needs 4-byte pixels, which both types have when the alpha flag is
// set.
void MemImg_BuildPremultiplied(MEMIMG_STORAGE* s)
{
    if (s->Premultiplied == nullptr || !s->AlphaFlag) return;
    for (int y = 0; y < s->Height; ++y) {
        const uint8_t* in = s->Pixels + static_cast<size_t>(y) * s->Pitch;
        uint8_t* out = s->Premultiplied + static_cast<size_t>(y) * s->Pitch;
        for (int x = 0; x < s->Width; ++x, in += 4, out += 4) {
            if (s->FormatType == 1) {
                const unsigned a = in[3];
                // Dividing by 256 instead of 255 costs a little at full alpha: 255 x 255 >> 8 is
                // 254, not 255.
                out[0] = static_cast<uint8_t>(in[0] * a >> 8);
                out[1] = static_cast<uint8_t>(in[1] * a >> 8);
                out[2] = static_cast<uint8_t>(in[2] * a >> 8);
                out[3] = static_cast<uint8_t>(a);
            } else {
                uint32_t v;
                std::memcpy(&v, in, 4);
                const uint32_t a = (v >> 16) & 0xFF;
                // Each field is multiplied in place, and the mask, moved up 8 bits, drops the
                // fraction before it can spill into the field below. Full red 0xF800 at alpha 128
                // gives 0x7C0000, masked to 0x780000, then 0x7800: 15 of 31.
                const uint32_t rgb = (((v & 0xF800) * a) & (0xF800u << 8)) | (((v & 0x07E0) * a) & (0x07E0u << 8)) |
                                     (((v & 0x001F) * a) & (0x001Fu << 8));
                v = (rgb >> 8) | (a << 16);
                std::memcpy(out, &v, 4);
            }
        }
    }
}

// Each row becomes a chain of runs of one class. The length less 1 takes the low six bits and the
// class the top two, so 100 opaque pixels are stored as 0x7F (64) and 0x63 (36), followed by 0xC0.
// Rows vary in length, so a reader has to walk the table from the start.
void MemImg_BuildRunTable(MEMIMG_STORAGE* s)
{
    if (s->RunTable == nullptr) return;
    const int bytes = MemImg_BytesPerPixel(s);
    const int alphaShift = s->FormatType == 1 ? 24 : 16;
    // Bits no channel uses (the fourth byte of a 32-bit picture without alpha) do not make a
    // pixel differ from the transparent colour.
    const uint32_t used = s->PaletteFlag ? 0xFFu : ~s->Format->UnusedMask;
    const uint32_t key = s->TransparentColor & used;
    uint8_t* out = s->RunTable;
    for (int y = 0; y < s->Height; ++y) {
        const uint8_t* row = s->Pixels + static_cast<size_t>(y) * s->Pitch;
        int x = 0;
        while (x < s->Width) {
            auto classOf = [&](int at) -> uint8_t {
                const uint32_t v = LoadRaw(row + at * bytes, bytes);
                // Without alpha a pixel is either the transparent colour or opaque; with alpha the
                // transparent colour plays no part and only the alpha byte decides.
                if (!s->AlphaFlag) return (v & used) == key ? MEMIMG_RUN_TRANSPARENT : MEMIMG_RUN_OPAQUE;
                const uint32_t a = (v >> alphaShift) & 0xFF;
                return a == 0 ? MEMIMG_RUN_TRANSPARENT : a == 255 ? MEMIMG_RUN_OPAQUE : MEMIMG_RUN_PARTIAL;
            };
            const uint8_t kind = classOf(x);
            int n = 1;
            while (n < MEMIMG_RUN_MAX && x + n < s->Width && classOf(x + n) == kind) ++n;
            *out++ = static_cast<uint8_t>((n - 1) | kind);
            x += n;
        }
        *out++ = MEMIMG_RUN_ROW_END;
    }
}

int MemImg_TransferRect(RASTER_IMAGE* color, RASTER_IMAGE* alpha, MEMIMG* destination, int srcX, int srcY, int width,
                        int height, int dstX, int dstY, int colorKey)
{
    if (color == nullptr || !MemImg_IsValid(destination)) return -1;
    MEMIMG_STORAGE* s = destination->Storage;
    auto inside = [](int64_t x, int64_t y, int64_t w, int64_t h, int64_t width, int64_t height) {
        return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= width && y + h <= height;
    };
    // The source rectangle is checked against the decoded image and the target against the view,
    // not its storage, so a transfer through a sub-image cannot touch pixels around it. Nothing is
    // clipped: a rectangle that sticks out is refused.
    if (!inside(srcX, srcY, width, height, color->Width, color->Height) ||
        !inside(dstX, dstY, width, height, destination->Width, destination->Height))
        return -1;
    if (alpha != nullptr &&
        (alpha->Pixels == nullptr || !inside(srcX, srcY, width, height, alpha->Width, alpha->Height)))
        return -1;
    const RECT rect{srcX, srcY, srcX + width, srcY + height};
    int result;
    // Single-channel types are converted without the alpha image and without colour keying,
    // whatever the caller passed.
    if (s->FormatType >= 2) {
        result = BaseImage_ConvertPixelRect(destination->Pixels, s->Pitch, s->Format, color->Pixels, color->Pitch,
                                            &color->Format, nullptr, 0, nullptr, dstX, dstY, &rect, CONVERT_OPTIONS{});
    } else {
        CONVERT_OPTIONS options{};
        options.KeyToAlpha = colorKey;
        options.KeyColor = s->TransparentColor;
        result = BaseImage_ConvertPixelRect(destination->Pixels, s->Pitch, s->Format, color->Pixels, color->Pitch,
                                            &color->Format, alpha ? alpha->Pixels : nullptr, alpha ? alpha->Pitch : 0,
                                            alpha ? &alpha->Format : nullptr, dstX, dstY, &rect, options);
        if (result < 0) return result;
    }
    if (s->PaletteFlag) {
        if (alpha == nullptr) s->PaletteColorsUsed = result + 1;
        for (int i = 0; i < 256; ++i) {
            const PALETTE_ENTRY& e = color->Format.Palette[i];
            if (s->FormatType == 0) {
                // Entries are packed to the image's own colour depth: red 255, green 128, blue 0
                // becomes 0xFC00.
                static_cast<uint16_t*>(s->PaletteTable)[i] =
                    static_cast<uint16_t>((e.Red >> 3) << 11 | (e.Green >> 2) << 5 | e.Blue >> 3);
            } else {
                static_cast<uint32_t*>(s->PaletteTable)[i] =
                    static_cast<uint32_t>(e.Red) << 16 | static_cast<uint32_t>(e.Green) << 8 | e.Blue;
            }
        }
        std::memcpy(s->PaletteTable2, s->PaletteTable, 1024);
    }
    // Both derived blocks described the old pixels, so a partial transfer leaves them marked
    // invalid. They are rebuilt only when the size equals that of the storage; given the bounds
    // check above, that also means the target starts at 0, 0.
    s->PremultipliedValid = 0;
    s->RunTableValid = 0;
    if (width == s->Width && height == s->Height && s->FormatType <= 1 && s->RunTable != nullptr) {
        s->RunTableValid = 1;
        if (s->AlphaFlag && s->Premultiplied != nullptr) {
            MemImg_BuildPremultiplied(s);
            s->PremultipliedValid = 1;
        }
        MemImg_BuildRunTable(s);
    }
    // A paletted conversion can return a positive value, used above for the colour count; callers
    // see 0 instead.
    return result < 0 ? result : 0;
}

// Works on the two views, so neither reads nor writes outside its own rectangle. Clipping goes
// first to the source, then to the destination, and the pixels are converted if the formats
// differ.
int MemImg_CopyInto(MEMIMG* destination, const MEMIMG* source, const RECT* srcRect, int x, int y)
{
    if (!MemImg_IsValid(destination) || !MemImg_IsValid(source)) return -1;
    RECT rect = srcRect != nullptr ? *srcRect : RECT{0, 0, source->Width, source->Height};
    const RECT whole{0, 0, source->Width, source->Height};
    Math_ClipRect(&rect, &whole);
    // The part that lands inside the destination.
    if (x < 0) rect.left -= x, x = 0;
    // Rows above the destination are skipped in the source as well: y = -10 with a source of 100
    // rows copies rows 10 to 99 to the top. The tests that follow shorten the far edges, and a
    // position past the edge leaves an empty rectangle.
    if (y < 0) rect.top -= y, y = 0;
    if (rect.right - rect.left > destination->Width - x) rect.right = rect.left + destination->Width - x;
    if (rect.bottom - rect.top > destination->Height - y) rect.bottom = rect.top + destination->Height - y;
    if (rect.right <= rect.left || rect.bottom <= rect.top) return -1;
    // The views' pixels address their own top-left pixel; the rectangle is relative to it.
    return BaseImage_ConvertPixelRect(destination->Pixels, destination->Storage->Pitch, destination->Storage->Format,
                                      source->Pixels, source->Storage->Pitch, source->Storage->Format, nullptr, 0,
                                      nullptr, x, y, &rect, CONVERT_OPTIONS{});
}

// The value is stored as it is, without conversion, so it must already be in the image's pixel
// format, or be an index for a paletted image.
void MemImg_FillRect(MEMIMG* img, const RECT* rect, uint32_t value)
{
    if (!MemImg_IsValid(img)) return;
    RECT r = rect != nullptr ? *rect : RECT{0, 0, img->Width, img->Height};
    const RECT whole{0, 0, img->Width, img->Height};
    Math_ClipRect(&r, &whole);
    if (r.right <= r.left || r.bottom <= r.top) return;
    const int bytes = img->Storage->Format != nullptr ? img->Storage->Format->BytesPerPixel : 0;
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* p = img->Pixels + static_cast<size_t>(y) * img->Storage->Pitch + static_cast<size_t>(r.left) * bytes;
        for (int x = r.left; x < r.right; ++x, p += bytes) StorePixel(p, bytes, value);
    }
}

// ---- Draw state ----------------------------------------------------------------------------------------

int MemImg_SetDefaultFormatType(int type)
{
    g_MemImgDrawState.DefaultFormatType = type;
    return 0;
}
int MemImg_GetDefaultFormatType() { return g_MemImgDrawState.DefaultFormatType; }

int MemImg_SetDrawArea(const RECT* area)
{
    // Null keeps the current area; it does not reset it.
    if (area != nullptr) g_MemImgDrawState.DrawArea = *area;
    return 0;
}

int MemImg_SetBlendMode(int mode, int parameter)
{
    g_MemImgDrawState.BlendMode = mode;
    g_MemImgDrawState.BlendParam = parameter;
    return 0;
}

int MemImg_SetDrawBrightness(uint32_t rgb)
{
    g_MemImgDrawState.Brightness = rgb & 0xFFFFFF;
    return 0;
}

int MemImg_BuildBlendTables()
{
    for (int p = 0; p < 256; ++p) {
        for (int i = 0; i < 256; ++i) MemImg_ParamMulTable[p][i] = i * p / 255;
        // Indexes are shifted by 255 so that negative differences can be looked up. Division
        // truncates toward zero, so both signs mirror each other: with p = 128, a d of 100 gives
        // 50 and -100 gives -50. The last slot, 511, matches no difference and is set to 0.
        for (int d = -255; d <= 255; ++d) MemImg_SignedMulTable[p][d + 255] = d * p / 255;
        MemImg_SignedMulTable[p][511] = 0;
    }
    for (int k = 0; k < 64; ++k)
        for (int r = 0; r < 64; ++r)
            for (int j = 0; j < 64; ++j) MemImg_Lerp6Table[k][r][j] = static_cast<uint8_t>((r * k + j * (63 - k)) / 63);
    return 0;
}

void MemImg_BuildBlendGraphTable(int border, int range)
{
    // Both are clamped to 0-255 as the graphics core clamps them: a range of -1 would divide by
    // zero, and a huge border overflow the product.
    border = border < 0 ? 0 : border > 255 ? 255 : border;
    range = range < 0 ? 0 : range > 255 ? 255 : range;
    const int r = range + 1;
    // The weight climbs from 0 to 255 over about range + 1 graph values, and a higher border moves
    // the climb to higher values. Border 128 with range 63 gives a = 640 and v = 4i - 384: 0 up to
    // i = 96, 128 at i = 128, 255 from i = 160. Border 0 gives 255 everywhere.
    const int a = border * (65536 / r + 256) / 256;
    for (int i = 0; i < 256; ++i) {
        int v = 256 * i / r - a + 256;
        MemImg_BlendGraphTable[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// ---- SoftImage handles ---------------------------------------------------------------------------------

int SoftImage_DeleteCallback(HANDLE_HEADER* record)
{
    // The cast holds only while the header is the first member of SOFTIMAGE_HANDLE_DATA. Only the
    // image is released here, not the record.
    BaseImage_Release(&reinterpret_cast<SOFTIMAGE_HANDLE_DATA*>(record)->Image);
    return 0;
}

int SoftImage_Startup()
{
    if (g_softImageStarted) return -1;
    if (Handle_RegisterType(HANDLETYPE_SOFTIMAGE, sizeof(SOFTIMAGE_HANDLE_DATA), SOFTIMAGE_HANDLE_MAX, nullptr,
                            SoftImage_DeleteCallback, u"SoftImage") != 0)
        return -1;
    // Set only after registration succeeds, so a failed start can be tried again.
    g_softImageStarted = 1;
    return 0;
}

int SoftImage_Shutdown()
{
    if (!g_softImageStarted) return -1;
    Handle_UnregisterType(HANDLETYPE_SOFTIMAGE);
    g_softImageStarted = 0;
    return 0;
}

int SoftImage_DeleteAll()
{
    // Before startup there is no registered type to clear, so this counts as success, unlike
    // SoftImage_Shutdown, which returns -1.
    if (!g_softImageStarted) return 0;
    return Handle_DeleteAll(HANDLETYPE_SOFTIMAGE, nullptr);
}

}  // namespace ViRez
