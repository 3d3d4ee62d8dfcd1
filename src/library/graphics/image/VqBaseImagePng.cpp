// The PNG decoder over libpng: reads through the library's stream, errors that unwind by long
// jump, and every colour type and depth into palette, grey-palette, RGB8 or ARGB8 images.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "graphics/image/VqBaseImageLoad.h"
#include "graphics/image/VqBaseImageStream.h"
#include "memory/VqMemory.h"

namespace ViRez {

namespace {

struct PngReadContext {
    READ_STREAM* Stream;
    int64_t Length;
};

}  // namespace

void BaseImage_PNG_StreamRead(png_structp png, png_bytep buffer, size_t size)
{
    auto* context = static_cast<PngReadContext*>(png_get_io_ptr(png));
    const int64_t remaining = context->Length - Stream_Tell(context->Stream);
    if (remaining < static_cast<int64_t>(size) || !Stream_ReadExact(context->Stream, buffer, size))
        png_error(png, "Read Error");
}

void BaseImage_PNG_SetStreamRead(png_structp png, void* context)
{
    png_set_read_fn(png, context, BaseImage_PNG_StreamRead);
}

int64_t BaseImage_PNG_ImageDataBytes(READ_STREAM* stream, int64_t length)
{
    // The chunk list from the first chunk on: the IDAT bytes the file really holds, up to IEND.
    const int64_t here = Stream_Tell(stream);
    int64_t total = 0, at = 8;
    while (at + 8 <= length) {
        uint8_t header[8];
        if (Stream_Seek(stream, at, 0) != 0 || !Stream_ReadExact(stream, header, 8)) break;
        const int64_t size = static_cast<int64_t>(header[0]) << 24 | header[1] << 16 | header[2] << 8 | header[3];
        if (size > 0x7FFFFFFF) break;
        at += 8;
        if (std::memcmp(header + 4, "IDAT", 4) == 0) total += size < length - at ? size : length - at;
        else if (std::memcmp(header + 4, "IEND", 4) == 0) break;
        at += size + 4;
    }
    Stream_Seek(stream, here, 0);
    return total;
}

int BaseImage_DecodePNG(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t signature[8];
    if (!Stream_ReadExact(stream, signature, 8) || std::memcmp(signature, kSignature, 8) != 0) return -1;
    Stream_Seek(stream, 0, 0);

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return -1;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return -1;
    }
    PngReadContext context{stream, Stream_Length(stream)};
    uint8_t* volatile pixels = nullptr;
    if (setjmp(png_jmpbuf(png)) != 0) {
        if (pixels != nullptr) VQ_FREE(pixels);
        png_destroy_read_struct(&png, &info, nullptr);
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    BaseImage_PNG_SetStreamRead(png, &context);
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);

    png_set_strip_16(png);
    png_set_packing(png);
    png_set_packswap(png);
    bool expanded = false;
    if ((colorType == PNG_COLOR_TYPE_GRAY && depth <= 8) || png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_expand(png);
        expanded = true;
    }
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int64_t rowBytes = static_cast<int64_t>(png_get_rowbytes(png, info));
    const int channels = png_get_channels(png, info);
    // The widest form the pixels take here: the grey-with-alpha rows become four bytes a pixel.
    const int64_t outPitch = rowBytes > static_cast<int64_t>(width) * 4 ? rowBytes : static_cast<int64_t>(width) * 4;
    if (BaseImage_CheckDecodeSize(width, height, outPitch) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    // The file must hold enough compressed data for every pixel of the header's size (the
    // filtered rows are at least the pixels' bits); a tiny file claiming a huge picture is
    // refused before anything is allocated.
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const int fileChannels = colorType >= 0 && colorType < 7 ? kChannels[colorType] : 0;
    const int64_t needed = (static_cast<int64_t>(width) * fileChannels * depth + 7) / 8 * height;
    if (fileChannels == 0 || BaseImage_CheckCompressedSize(BaseImage_PNG_ImageDataBytes(stream, context.Length),
                                                           IMAGE_DEFLATE_RATIO, needed) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    // Two bytes a pixel after the transformations: grey with alpha.
    const bool greyAlpha =
        (colorType == PNG_COLOR_TYPE_GRAY_ALPHA || colorType == PNG_COLOR_TYPE_GRAY) && rowBytes / 2 >= width;
    // Grey-with-alpha rows are read straight into the ARGB8 block, whose rows have room for them.
    const int64_t blockPitch = greyAlpha ? static_cast<int64_t>(width) * 4 : rowBytes;

    if (!sizeOnly) {
        // Row by row into the block (each pass of an interlaced picture over the same rows).
        pixels = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(blockPitch * height)));
        if (pixels == nullptr) png_error(png, "Out of memory");
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels + y * blockPitch, nullptr);
        png_read_end(png, nullptr);
    }

    image->Width = static_cast<int>(width);
    image->Height = static_cast<int>(height);
    image->Pitch = static_cast<int>(rowBytes);
    if (colorType == PNG_COLOR_TYPE_PALETTE && !expanded) {
        BaseImage_SetFormatPalette8(&image->Format);
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &palette, &count) == 0) count = 0;
        if (count > 256) count = 256;
        for (int i = 0; i < 256; ++i)
            image->Format.Palette[i] = i < count ? PALETTE_ENTRY{palette[i].blue, palette[i].green, palette[i].red, 0}
                                                 : PALETTE_ENTRY{0, 0, 0, 0};
    } else if (greyAlpha) {
        BaseImage_SetFormatARGB8(&image->Format);
        image->Pitch = static_cast<int>(width * 4);
        if (!sizeOnly) {
            // In place, from the right end of each row: (grey, alpha) becomes four bytes.
            for (png_uint_32 y = 0; y < height; ++y) {
                uint8_t* row = pixels + static_cast<int64_t>(y) * blockPitch;
                for (int64_t x = static_cast<int64_t>(width) - 1; x >= 0; --x) {
                    const uint8_t grey = row[x * 2], alpha = row[x * 2 + 1];
                    uint8_t* out = row + x * 4;
                    out[0] = out[1] = out[2] = grey;
                    out[3] = alpha;
                }
            }
        }
    } else if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        BaseImage_SetFormatGreyPalette(&image->Format);
    } else if (channels == 4) {
        BaseImage_SetFormatARGB8(&image->Format);
    } else {
        BaseImage_SetFormatRGB8(&image->Format);
    }
    image->Pixels = pixels;
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

}  // namespace ViRez
