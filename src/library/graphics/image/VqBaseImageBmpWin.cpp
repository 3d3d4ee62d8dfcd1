// The BMP decoder: run-length 8- and 4-bit pictures, 4-, 8-, 24- and 32-bit pictures decoded
// here, and every other layout GDI draws (1 bit, 16 bits, bit fields) drawn into a 24-bit DIB
// section.
#include <cstring>

#include "graphics/image/VqBaseImageInternal.h"
#include "graphics/image/VqBaseImageLoad.h"
#include "graphics/image/VqBaseImageStream.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"

namespace ViRez {

namespace {

constexpr uint32_t kRle8 = 1, kRle4 = 2;

// The header the decoder keeps: a 40-byte info header followed by the colour table or the masks,
// in the form GDI reads.
struct BmpInfo {
    BITMAPINFOHEADER Header;
    uint8_t Table[256 * 4];
};

void FillPalette(PIXEL_FORMAT* format, const BmpInfo& info, int entries)
{
    for (int i = 0; i < 256; ++i) {
        PALETTE_ENTRY& e = format->Palette[i];
        if (i < entries) {
            e = PALETTE_ENTRY{info.Table[i * 4], info.Table[i * 4 + 1], info.Table[i * 4 + 2], 0};
        } else {
            e = PALETTE_ENTRY{0, 0, 0, 0};
        }
    }
}

// Run-length pictures into a zero-filled block of one byte per pixel. Writes outside the picture
// are dropped; data that ends without an end code ends the picture.
void DecodeRle(const uint8_t* data, size_t size, bool fourBit, int width, int height, bool topDown, uint8_t* out,
               int pitch)
{
    int64_t x = 0, r = 0;  // r: rows done in decoding order
    auto put = [&](uint8_t value) {
        if (x < width && r < height) {
            const int64_t row = topDown ? r : height - 1 - r;
            out[row * pitch + x] = value;
        }
        ++x;
    };
    size_t i = 0;
    while (i + 2 <= size && r < height) {
        const uint8_t n = data[i], v = data[i + 1];
        i += 2;
        if (n > 0) {
            for (int k = 0; k < n && x < width; ++k) put(fourBit ? ((k & 1) ? v & 0x0F : v >> 4) : v);
            continue;
        }
        if (v == 0) {  // end of line
            x = 0;
            ++r;
        } else if (v == 1) {  // end of picture
            break;
        } else if (v == 2) {  // delta
            if (i + 2 > size) break;
            x += data[i];
            r += data[i + 1];
            i += 2;
        } else {  // literal run
            const size_t bytes = fourBit ? (v + 1u) / 2 : v;
            if (i + bytes > size) break;
            for (int k = 0; k < v; ++k) {
                const uint8_t b = data[i + (fourBit ? k / 2 : k)];
                put(fourBit ? ((k & 1) ? b & 0x0F : b >> 4) : b);
            }
            i += bytes + (bytes & 1);
        }
    }
}

// Draws the file's rows with GDI into a 24-bit top-down section; the rows (pitch rounded up to 4)
// into a new block, or null.
uint8_t* DrawWithGdi(const BmpInfo& info, const uint8_t* data, int width, int height, int* pitchOut)
{
    BITMAPINFO target{};
    target.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    target.bmiHeader.biWidth = width;
    target.bmiHeader.biHeight = -height;
    target.bmiHeader.biPlanes = 1;
    target.bmiHeader.biBitCount = 24;
    target.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    void* sectionBits = nullptr;
    HBITMAP section = dc != nullptr ? CreateDIBSection(dc, &target, DIB_RGB_COLORS, &sectionBits, nullptr, 0) : nullptr;
    if (section == nullptr || sectionBits == nullptr) {
        Log_WriteTextUtf16(u"ＤＩＢの作成に失敗しました3\n");
        if (section != nullptr) DeleteObject(section);
        if (dc != nullptr) DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ previous = SelectObject(dc, section);
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), data, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
    const int pitch = static_cast<int>((static_cast<int64_t>(width) * 3 + 3) & ~int64_t{3});
    auto* out = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(pitch) * height));
    if (out == nullptr) {
        Log_WriteTextUtf16(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    } else {
        std::memcpy(out, sectionBits, static_cast<size_t>(pitch) * height);
    }
    SelectObject(dc, previous);
    DeleteObject(section);
    DeleteDC(dc);
    *pitchOut = pitch;
    return out;
}

}  // namespace

int BaseImage_DecodeBMP(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly)
{
    const int64_t length = Stream_Length(stream);
    uint8_t fileHeader[14];
    if (!Stream_ReadExact(stream, fileHeader, sizeof fileHeader) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return -1;
    const uint32_t dataOffset = LoadLE32(fileHeader + 10);
    uint8_t raw[40];
    if (!Stream_ReadExact(stream, raw, sizeof raw)) return -1;
    const uint32_t headerSize = LoadLE32(raw);
    // Mend: a shorter header is another layout (the 12-byte core header keeps its sides in 16-bit
    // fields), which read as this one would give a picture of made-up sides.
    if (headerSize < 40) return -1;
    BmpInfo info{};
    BITMAPINFOHEADER& h = info.Header;
    h.biSize = 40;
    h.biWidth = static_cast<int32_t>(LoadLE32(raw + 4));
    h.biHeight = static_cast<int32_t>(LoadLE32(raw + 8));
    h.biPlanes = LoadLE16(raw + 12);
    h.biBitCount = LoadLE16(raw + 14);
    h.biCompression = LoadLE32(raw + 16);
    h.biSizeImage = LoadLE32(raw + 20);
    h.biXPelsPerMeter = static_cast<int32_t>(LoadLE32(raw + 24));
    h.biYPelsPerMeter = static_cast<int32_t>(LoadLE32(raw + 28));
    h.biClrUsed = LoadLE32(raw + 32);
    h.biClrImportant = LoadLE32(raw + 36);

    const int bits = h.biBitCount;
    const int64_t width = h.biWidth;
    const bool topDown = h.biHeight < 0;
    const int64_t height = topDown ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    if (BaseImage_CheckDecodeSize(width, height, 0) != 0) return -1;
    const uint32_t compression = h.biCompression;
    enum class Path { Rle8, Rle4, Unpack4, Direct, Gdi } path;
    if (compression == kRle8 && bits == 8) path = Path::Rle8;
    else if (compression == kRle4 && bits == 4) path = Path::Rle4;
    else if (compression == BI_RGB && bits == 4) path = Path::Unpack4;
    else if (compression == BI_RGB && (bits == 8 || bits == 24 || bits == 32)) path = Path::Direct;
    else if ((compression == BI_RGB && (bits == 1 || bits == 16)) ||
             (compression == BI_BITFIELDS && (bits == 16 || bits == 32)))
        path = Path::Gdi;
    // Mend: other combinations GDI does not draw; handed to it they would come back as a black
    // picture reported as loaded.
    else return -1;

    // The colour table starts right after the file's own header; biClrUsed entries when it says
    // how many, else all of them.
    int entries = 0;
    if (bits <= 8) {
        entries = h.biClrUsed >= 1 && h.biClrUsed <= (1u << bits) ? static_cast<int>(h.biClrUsed) : 1 << bits;
        h.biClrUsed = static_cast<DWORD>(entries);
        if (Stream_Seek(stream, 14 + static_cast<int64_t>(headerSize), 0) != 0 ||
            !Stream_ReadExact(stream, info.Table, static_cast<size_t>(entries) * 4))
            return -1;
    } else if (compression == BI_BITFIELDS) {
        // The masks follow a 40-byte header; longer headers hold them at the same place.
        if (Stream_Seek(stream, 14 + 40, 0) != 0 || !Stream_ReadExact(stream, info.Table, 12)) return -1;
    }

    const int64_t filePitch = ((bits * width + 7) / 8 + 3) & ~int64_t{3};
    const int64_t bytePitch = (width + 3) & ~int64_t{3};  // one byte per pixel
    int64_t outPitch = 0;
    switch (path) {
    case Path::Rle8:
    case Path::Rle4:
    case Path::Unpack4: outPitch = bytePitch; break;
    case Path::Direct: outPitch = filePitch; break;
    case Path::Gdi: outPitch = (width * 3 + 3) & ~int64_t{3}; break;
    }
    if (BaseImage_CheckDecodeSize(width, height, outPitch) != 0) return -1;

    image->Width = static_cast<int>(width);
    image->Height = static_cast<int>(height);
    auto setFormat = [&](bool allZeroAlpha) {
        switch (path) {
        case Path::Rle8:
        case Path::Rle4:
        case Path::Unpack4:
            BaseImage_SetFormatPalette8(&image->Format);
            FillPalette(&image->Format, info, entries);
            break;
        case Path::Direct:
            if (bits == 8) {
                BaseImage_SetFormatPalette8(&image->Format);
                FillPalette(&image->Format, info, entries);
            } else if (bits == 24) {
                BaseImage_SetFormatRGB8(&image->Format);
            } else if (allZeroAlpha) {
                BaseImage_SetFormatXRGB8(&image->Format);
            } else {
                BaseImage_SetFormatARGB8(&image->Format);
            }
            break;
        case Path::Gdi: BaseImage_SetFormatRGB8(&image->Format); break;
        }
    };
    if (sizeOnly) {
        setFormat(false);
        image->Pitch = path == Path::Gdi ? 0 : static_cast<int>(outPitch);
        image->Pixels = nullptr;
        return 0;
    }

    if (dataOffset > length || Stream_Seek(stream, dataOffset, 0) != 0) return -1;
    const int64_t available = length - dataOffset;
    const bool compressed = path == Path::Rle8 || path == Path::Rle4;
    const int64_t wanted = compressed ? available : filePitch * height;
    // Rows the file does not hold would be read from past the block. Run-length codes have no
    // such bound: an end-of-line, delta or end-of-picture code leaves any part of a picture of
    // any size at index 0.
    if (wanted > available || wanted > IMAGE_MAX_BYTES) return -1;
    auto* data = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(wanted > 0 ? wanted : 1)));
    if (data == nullptr) return -1;
    bool read = true;
    if (path == Path::Direct && !topDown) {
        // Bottom-up rows land in their top-down places as they are read.
        for (int64_t y = height - 1; y >= 0 && read; --y)
            read = Stream_ReadExact(stream, data + y * filePitch, static_cast<size_t>(filePitch));
    } else {
        read = Stream_ReadExact(stream, data, static_cast<size_t>(wanted));
    }
    if (!read) {
        VQ_FREE(data);
        return -1;
    }

    uint8_t* pixels = nullptr;
    int pitch = static_cast<int>(outPitch);
    bool allZeroAlpha = false;
    switch (path) {
    case Path::Rle8:
    case Path::Rle4:
        pixels = static_cast<uint8_t*>(VQ_ALLOC_ZEROED(static_cast<size_t>(outPitch * height)));
        if (pixels != nullptr)
            DecodeRle(data, static_cast<size_t>(wanted), path == Path::Rle4, static_cast<int>(width),
                      static_cast<int>(height), topDown, pixels, pitch);
        VQ_FREE(data);
        break;
    case Path::Unpack4:
        pixels = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(outPitch * height)));
        if (pixels != nullptr) {
            for (int64_t y = 0; y < height; ++y) {
                const uint8_t* in = data + (topDown ? y : height - 1 - y) * filePitch;
                uint8_t* out = pixels + y * outPitch;
                for (int64_t x = 0; x < width; ++x) out[x] = (x & 1) ? in[x / 2] & 0x0F : in[x / 2] >> 4;
            }
        }
        VQ_FREE(data);
        break;
    case Path::Direct:
        pixels = data;
        if (bits == 32) {
            allZeroAlpha = BaseImage_Bmp32AlphaCheck != 0;
            for (int64_t y = 0; y < height && allZeroAlpha; ++y) {
                const uint8_t* row = pixels + y * filePitch;
                for (int64_t x = 0; x < width; ++x)
                    if (row[x * 4 + 3] != 0) {
                        allZeroAlpha = false;
                        break;
                    }
            }
        }
        break;
    case Path::Gdi:
        pixels = DrawWithGdi(info, data, static_cast<int>(width), static_cast<int>(height), &pitch);
        VQ_FREE(data);
        break;
    }
    if (pixels == nullptr) {
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    setFormat(allZeroAlpha);
    image->Pitch = pitch;
    image->Pixels = pixels;
    return 0;
}

}  // namespace ViRez
