// The PNG decoder over libpng: reads through the library's stream, errors that unwind by long
// jump, and every colour type and depth into palette, grey-palette, RGB8 or ARGB8 images.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "graphics/image/VqBaseImageLoad.h"
#include "graphics/image/VqBaseImageStream.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"

namespace ViRez {

namespace {

struct PngReadContext {
    READ_STREAM* Stream;
    int64_t Length;
};

void LogPngMessage(const char* kind, png_const_charp message)
{
    char text[320];
    std::snprintf(text, sizeof text, "PNG %s: %s\n", kind, message != nullptr ? message : "");
    Log_WriteText(text);
}

[[noreturn]] void PngError(png_structp png, png_const_charp message)
{
    LogPngMessage("error", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message) { LogPngMessage("warning", message); }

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

int BaseImage_DecodePNG(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t signature[8];
    if (!Stream_ReadExact(stream, signature, 8) || std::memcmp(signature, kSignature, 8) != 0) return -1;
    Stream_Seek(stream, 0, 0);

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png == nullptr) return -1;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return -1;
    }
    PngReadContext context{stream, Stream_Length(stream)};
    uint8_t* volatile pixels = nullptr;
    png_bytepp volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png)) != 0) {
        if (rows != nullptr) VQ_FREE(rows);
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
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int64_t rowBytes = static_cast<int64_t>(png_get_rowbytes(png, info));
    const int channels = png_get_channels(png, info);
    // The widest form the pixels take here: the grey-with-alpha rows become four bytes a pixel.
    const int64_t outPitch = rowBytes > static_cast<int64_t>(width) * 4 ? rowBytes : static_cast<int64_t>(width) * 4;
    if (BaseImage_CheckDecodeSize(width, height, outPitch * height) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    // Two bytes a pixel after the transformations: grey with alpha.
    const bool greyAlpha =
        (colorType == PNG_COLOR_TYPE_GRAY_ALPHA || colorType == PNG_COLOR_TYPE_GRAY) && rowBytes / 2 >= width;

    if (!sizeOnly) {
        pixels = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(rowBytes * height)));
        rows = static_cast<png_bytepp>(VQ_ALLOC(sizeof(png_bytep) * height));
        if (pixels == nullptr || rows == nullptr) png_error(png, "Out of memory");
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + y * rowBytes;
        png_read_image(png, rows);
        VQ_FREE(rows);
        rows = nullptr;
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
            auto* argb = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(width) * 4 * height));
            if (argb == nullptr) png_error(png, "Out of memory");
            for (png_uint_32 y = 0; y < height; ++y) {
                const uint8_t* in = pixels + y * rowBytes;
                uint8_t* out = argb + static_cast<int64_t>(y) * width * 4;
                for (png_uint_32 x = 0; x < width; ++x, in += 2, out += 4) {
                    out[0] = out[1] = out[2] = in[0];
                    out[3] = in[1];
                }
            }
            VQ_FREE(pixels);
            pixels = argb;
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
