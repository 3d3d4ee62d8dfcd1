// Fuzz target for the image decoders: the input is an image file given to one decoder (chosen by
// VQ_FUZZ_DECODER at build time: 0 BMP ... 6 raw BGRA, in the table's order) or, with 7, to the
// whole loading core from memory. The size-only pass runs first; a decoded image is then
// expanded when compressed, converted to ARGB8 and released. Every block is the decoder's own,
// so a read or write past one is caught.
#include <cstdint>
#include <cstring>

#include "file/VqFile.h"
#include "graphics/image/VqBaseImageLoad.h"

#ifndef VQ_FUZZ_DECODER
#define VQ_FUZZ_DECODER 7
#endif

using namespace ViRez;

namespace {

int DecodeOnce(const uint8_t* data, size_t size, RASTER_IMAGE* image, int sizeOnly)
{
    std::memset(image, 0, sizeof *image);
    if (VQ_FUZZ_DECODER >= 7) {
        IMAGE_LOAD_SETTINGS settings;
        BaseImage_SnapshotLoadSettings(&settings, sizeOnly);
        return BaseImage_LoadCore(&settings, nullptr, data, size, 1, 0, 0, image, nullptr, nullptr);
    }
    READ_STREAM stream{*File_GetMemoryStreamOps(), File_OpenMemoryStream(data, size)};
    if (stream.Data == nullptr) return -1;
    const int result = BaseImage_DecoderTable[VQ_FUZZ_DECODER](&stream, image, sizeOnly);
    stream.Ops.Close(stream.Data);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RASTER_IMAGE image;
    if (DecodeOnce(data, size, &image, 1) == 0 && image.Pixels != nullptr) __builtin_trap();
    if (DecodeOnce(data, size, &image, 0) != 0) {
        // A refusal leaves nothing behind.
        if (image.Pixels != nullptr) __builtin_trap();
        return 0;
    }
    if (BaseImage_ExpandCompressed(&image) == 0 && image.Pixels != nullptr && image.Width > 0 && image.Height > 0) {
        RASTER_IMAGE argb;
        if (BaseImage_CreateARGB8(image.Width, image.Height, &argb) == 0) BaseImage_TransferWhole(0, 0, &image, &argb);
        BaseImage_Release(&argb);
    }
    BaseImage_Release(&image);
    return 0;
}
