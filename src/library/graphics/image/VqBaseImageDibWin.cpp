// Raster images and device-independent bitmaps: a DIB into an image, an image as a DIB, and a
// DIB section holding a DIB's picture, drawn through GDI.
#include <algorithm>
#include <climits>
#include <cstring>

#include "graphics/image/VqBaseImage.h"
#include "graphics/image/VqBaseImageInternal.h"
#include "memory/VqHelpers.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"

namespace ViRez {

// Moves pictures between Windows DIBs and raster images in both directions, and builds DIB
// sections that own a copy of a picture. Headers passed in as a source go through ValidHeader and
// RowsFit, so later size arithmetic works on bounded values. Layouts that a pixel format can
// describe are shared or copied directly, and other DIBs are drawn by GDI into a SectionDC, whose
// Create must be followed by Finish on success and failure alike. The two settings below steer how
// CreateDIBGraph meets a 16-bit request.
int BaseImage_Dib16As24 = 0;
int BaseImage_DitherMode = 0;

namespace {

// The largest picture handled: rows and sizes stay well inside 32-bit GDI arithmetic.
constexpr int64_t kMaxDibBytes = int64_t{1} << 31;

// Bytes in a row, rounded up to a multiple of four as DIB rows require: 5 pixels of 24 bits are
// 120 bits, (120 + 31) / 32 = 4 double words, so 16 bytes.
int64_t DibPitch(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

// Negating INT_MIN would overflow, so ValidHeader, which refuses that height, has to run first.
int AbsHeight(const BITMAPINFOHEADER& h) { return h.biHeight < 0 ? -h.biHeight : h.biHeight; }

// A header this module can read: sides, bit count and compression that GDI draws.
bool ValidHeader(const BITMAPINFO* info)
{
    if (info == nullptr) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Headers larger than BITMAPINFOHEADER pass, which is why CreateDIBGraph finds the colour
    // table by biSize and not by the size of the struct. A negative height means top-down rows and
    // is valid.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT_MIN) return false;
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32))) return false;
    // A table may not claim more colours than the bit count can index, 16 for 4 bits.
    // CreateDIBGraph relies on this when it copies the table into its room for 256.
    return !(bits <= 8 && h.biClrUsed > (1u << bits));
}

// Rows of this many bits a pixel, for the header's sides, that stay within 32-bit GDI arithmetic:
// the widest rows a call reads or makes decide.
bool RowsFit(const BITMAPINFOHEADER& h, int bits)
{
    const int64_t pitch = DibPitch(h.biWidth, bits);
    // The pitch is tested first: once it is at most 2^31, its 64-bit product with the height
    // cannot overflow.
    return pitch <= kMaxDibBytes && pitch * AbsHeight(h) <= kMaxDibBytes;
}

int ColourCount(const BITMAPINFOHEADER& h)
{
    if (h.biBitCount > 8) return 0;
    // A biClrUsed of 0 stands for the full table, so 8 bits give 256.
    return h.biClrUsed != 0 ? static_cast<int>(h.biClrUsed) : 1 << h.biBitCount;
}

const DWORD* BitfieldMasks(const BITMAPINFO* info)
{
    return reinterpret_cast<const DWORD*>(reinterpret_cast<const uint8_t*>(info) + info->bmiHeader.biSize);
}

// A DC with a new top-down DIB section selected; the section's bits in *bits. Null (logged) on
// failure.
struct SectionDC {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    void* bits = nullptr;

    // On failure, whatever was already made stays in dc and bitmap, so the caller has to call
    // Finish(false) on that path too.
    bool Create(const BITMAPINFO* info)
    {
        dc = CreateCompatibleDC(nullptr);
        if (dc == nullptr) {
            Log_WriteTextUtf16(u"ＤＩＢの作成に失敗しました3\n");
            return false;
        }
        bitmap = CreateDIBSection(dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap == nullptr) {
            Log_WriteTextUtf16(u"ＤＩＢの作成に失敗しました3\n");
            return false;
        }
        if (bits == nullptr) {
            Log_WriteTextUtf16(u"ＤＩＢの作成に失敗しました2\n");
            return false;
        }
        previous = SelectObject(dc, bitmap);
        return true;
    }
    // Keeps the bitmap (returned) or deletes it.
    HBITMAP Finish(bool keep)
    {
        // A bitmap must not be deleted or handed out while a DC still has it selected, so the
        // previous one goes back in first.
        if (dc != nullptr && previous != nullptr) SelectObject(dc, previous);
        if (dc != nullptr) DeleteDC(dc);
        if (!keep && bitmap != nullptr) {
            DeleteObject(bitmap);
            bitmap = nullptr;
        }
        dc = nullptr;
        return bitmap;
    }
};

}  // namespace

// Returns 0 when image->Pixels is the caller's own bits, which must then outlive the image, 1 when
// it is a new block to be freed, and -1 on failure. Bottom-up rows and depths of 8 bits or less
// take the GDI path, where copy has no effect and the image comes out as 24-bit.
int BaseImage_DIBToImage(const BITMAPINFO* info, const void* bits, RASTER_IMAGE* image, int copy)
{
    std::memset(image, 0, sizeof(*image));
    // The file's rows, or the 24-bit rows GDI draws them into.
    if (!ValidHeader(info) || bits == nullptr ||
        !RowsFit(info->bmiHeader, std::max<int>(info->bmiHeader.biBitCount, 24)))
        return -1;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int width = h.biWidth, height = AbsHeight(h), bitCount = h.biBitCount;
    image->Width = width;
    image->Height = height;

    // Top-down 16, 24 and 32 bits whose layout a format describes: the bits as they are.
    if (h.biHeight < 0 && (bitCount == 16 || bitCount == 24 || bitCount == 32)) {
        if (h.biCompression == BI_RGB && bitCount == 32) return -1;
        PIXEL_FORMAT& f = image->Format;
        if (h.biCompression == BI_BITFIELDS) {
            const DWORD* masks = BitfieldMasks(info);
            BaseImage_BuildPixelFormat(&f, bitCount, masks[0], masks[1], masks[2], 0);
            BaseImage_DeriveUnusedBits(&f);
        } else if (bitCount == 16) {
            // An uncompressed 16-bit DIB holds five bits a colour with the top bit unused, not
            // 5-6-5.
            BaseImage_BuildPixelFormat(&f, 16, 0x7C00, 0x03E0, 0x001F, 0);
        } else {
            BaseImage_BuildPixelFormat(&f, 24, 0xFF0000, 0xFF00, 0xFF, 0);
        }
        image->Pitch = static_cast<int>(DibPitch(width, bitCount));
        if (!copy) {
            image->Pixels = const_cast<void*>(bits);
            return 0;
        }
        const int64_t size = static_cast<int64_t>(image->Pitch) * height;
        image->Pixels = VQ_ALLOC(static_cast<size_t>(size));
        if (image->Pixels == nullptr) {
            Log_WriteTextUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
            return -1;
        }
        // RowsFit held the size to 2^31 bytes, so the cast to 32 bits loses nothing.
        Memory_Copy(image->Pixels, bits, static_cast<uint32_t>(size));
        return 1;
    }

    // Everything else is drawn by GDI into a 24-bit top-down section.
    BITMAPINFO section{};
    // The negative height makes the section top-down, so its rows can be copied into the image in
    // the order they lie.
    section.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    SectionDC dib;
    if (!dib.Create(&section)) {
        dib.Finish(false);
        return -1;
    }
    const int drawn = SetDIBitsToDevice(dib.dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                                        static_cast<UINT>(height), bits, info, DIB_RGB_COLORS);
    if (drawn <= 0) {
        dib.Finish(false);
        return -1;
    }
    BaseImage_SetFormatRGB8(&image->Format);
    image->Pitch = static_cast<int>(DibPitch(width, 24));
    const int64_t size = static_cast<int64_t>(image->Pitch) * height;
    image->Pixels = VQ_ALLOC(static_cast<size_t>(size));
    if (image->Pixels == nullptr) {
        Log_WriteTextUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        dib.Finish(false);
        return -1;
    }
    // The copy has to come before Finish, which deletes the section and with it the memory behind
    // dib.bits.
    Memory_Copy(image->Pixels, dib.bits, static_cast<uint32_t>(size));
    dib.Finish(false);
    return 1;
}

// Describes the image as a top-down DIB of 8 bits for palette formats, unless force24 is set, and
// of 24 bits otherwise. With forceCopy 0 the result is 0 when *bits is the image's own pixel
// block, so that the two must not both be freed, 1 when it is a new block, and -1 on failure. For
// 8 bits, info needs room for the palette behind its header.
int BaseImage_ImageToDIB(const RASTER_IMAGE* image, BITMAPINFO* info, void** bits, int forceCopy, int force24)
{
    const PIXEL_FORMAT& f = image->Format;
    if (info == nullptr || bits == nullptr || image->Pixels == nullptr || f.CompressedKind != 0 || image->Width <= 0 ||
        image->Height <= 0)
        return -1;
    const int width = image->Width, height = image->Height;
    BITMAPINFOHEADER& h = info->bmiHeader;
    const bool palette = BaseImage_IsPaletteFormat(&f) != 0;
    const int bitCount = palette && !force24 ? 8 : 24;
    h = BITMAPINFOHEADER{
        sizeof(BITMAPINFOHEADER), width, -height, 1, static_cast<WORD>(bitCount), BI_RGB, 0, 0, 0, 0, 0};
    const int64_t pitch = DibPitch(width, bitCount);
    if (pitch > kMaxDibBytes || pitch * height > kMaxDibBytes) return -1;
    const auto* pixels = static_cast<const uint8_t*>(image->Pixels);
    auto copyRows = [&](int rowBytes) -> int {
        auto* out = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(pitch * height)));
        if (out == nullptr) return -1;
        for (int y = 0; y < height; ++y)
            Memory_Copy(out + y * pitch, pixels + static_cast<int64_t>(y) * image->Pitch,
                        static_cast<uint32_t>(rowBytes));
        *bits = out;
        return 1;
    };

    if (bitCount == 24) {
        // Pixels that are not plain RGB8 cannot be shared as 24-bit rows, so they are converted
        // into a new block even when forceCopy is 0.
        if (!IsRGB8(&f) || forceCopy == 1) {
            auto* out = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(pitch * height)));
            if (out == nullptr) return -1;
            PIXEL_FORMAT rgb8{};
            BaseImage_SetFormatRGB8(&rgb8);
            const RECT rect{0, 0, width, height};
            BaseImage_ConvertPixelRect(out, static_cast<int>(pitch), &rgb8, image->Pixels, image->Pitch, &f, nullptr, 0,
                                       nullptr, 0, 0, &rect, CONVERT_OPTIONS{});
            *bits = out;
            return 1;
        }
        // A DIB's pitch follows from its width, so rows of another pitch cannot be shared. Three
        // RGB8 pixels packed into 9 bytes, as the JPEG decoder leaves them, are copied into rows
        // of 12.
        if (image->Pitch != pitch) return copyRows(width * 3);
        *bits = image->Pixels;
        return forceCopy;
    }
    Memory_Copy(info->bmiColors, f.Palette, sizeof(f.Palette));
    if (forceCopy == 1 || image->Pitch != pitch) return copyRows(width);
    *bits = image->Pixels;
    return forceCopy;
}

// Returns a section the caller owns, or null. The chain below picks its depth from the source and
// wanted. Where 24-bit rows replace a 16-bit or 32-bit request, *wanted is rewritten to RGB8 so
// that the caller learns what it got.
HBITMAP CreateDIBGraph(const BITMAPINFO* info, const void* bits, int mirror, PIXEL_FORMAT* wanted)
{
    if (!ValidHeader(info) || bits == nullptr) return nullptr;
    const BITMAPINFOHEADER& src = info->bmiHeader;
    const int srcBits = src.biBitCount, width = src.biWidth, height = AbsHeight(src);
    const int wantedBits = wanted != nullptr ? wanted->ColorBits : 0;

    // Header and table: room for three masks or 256 colours.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } * out;
    out = static_cast<decltype(out)>(VQ_ALLOC_ZEROED(sizeof(*out)));
    if (out == nullptr) {
        Log_WriteTextUtf16(u"メモリの確保に失敗しました in CreateDIBGraph \n");
        return nullptr;
    }
    BITMAPINFOHEADER& h = out->header;
    // The starting point is 24-bit and top-down; a null wanted with a source that is not 8-bit
    // keeps it unchanged.
    h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    auto setMasks = [&](const PIXEL_FORMAT* f, int bitCount) {
        h.biBitCount = static_cast<WORD>(bitCount);
        h.biCompression = BI_BITFIELDS;
        // For BI_BITFIELDS, GDI reads the three masks from where the colour table would otherwise
        // stand.
        DWORD masks[3] = {f->RedMask, f->GreenMask, f->BlueMask};
        std::memcpy(out->colors, masks, sizeof(masks));
    };
    auto keepSourcePalette = [&]() {
        h.biBitCount = 8;
        h.biCompression = BI_RGB;
        h.biClrUsed = static_cast<DWORD>(ColourCount(src));
        std::memcpy(out->colors, reinterpret_cast<const uint8_t*>(info) + src.biSize, sizeof(RGBQUAD) * h.biClrUsed);
    };
    if (wanted == nullptr) {
        if (srcBits == 8) keepSourcePalette();
    } else if (wantedBits == 16) {
        if (BaseImage_Dib16As24 == 1 || BaseImage_DitherMode != 0) {
            if (srcBits == 8) {
                keepSourcePalette();
            } else {
                BaseImage_SetFormatRGB8(wanted);
                wanted->UnusedMask = 0;
            }
        } else {
            setMasks(wanted, 16);
        }
    } else if (wantedBits > 24 && srcBits != 24) {
        setMasks(wanted, wantedBits);
    } else if (wantedBits == 32 && srcBits == 24) {
        BaseImage_SetFormatRGB8(wanted);
        wanted->UnusedMask = 0;
    } else if (wantedBits <= 8) {
        // An 8-bit wanted format gets its own palette.
        h.biBitCount = 8;
        h.biClrUsed = 256;
        std::memcpy(out->colors, wanted->Palette, sizeof(wanted->Palette));
    } else {
        // What is left is 24 bits, 9 to 15 bits, which become 16, and, for a 24-bit source, odd
        // depths above 24, which become 32.
        h.biBitCount = static_cast<WORD>(wantedBits == 24 ? 24 : (wantedBits > 24 ? 32 : 16));
        if (h.biBitCount == 16) setMasks(wanted, 16);
    }

    // The source's rows and the section's.
    if (!RowsFit(src, std::max<int>(srcBits, h.biBitCount))) {
        VQ_FREE(out);
        return nullptr;
    }
    SectionDC dib;
    // The header block is needed only while the section is created, so it is freed before the
    // result is looked at.
    const bool created = dib.Create(reinterpret_cast<const BITMAPINFO*>(out));
    VQ_FREE(out);
    if (!created) {
        dib.Finish(false);
        return nullptr;
    }
    int drawn;
    if (mirror) {
        // The negative source width makes GDI draw the columns in reverse, starting from the last
        // one: column 3 at width 4.
        drawn = StretchDIBits(dib.dc, 0, 0, width, height, width - 1, 0, -width, height, bits, info, DIB_RGB_COLORS,
                              SRCCOPY);
    } else {
        drawn = SetDIBitsToDevice(dib.dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                                  static_cast<UINT>(height), bits, info, DIB_RGB_COLORS);
    }
    return dib.Finish(drawn > 0 && drawn != static_cast<int>(GDI_ERROR));
}

}  // namespace ViRez
