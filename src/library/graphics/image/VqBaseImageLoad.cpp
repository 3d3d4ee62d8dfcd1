// The image loading core: settings and their snapshot, the decoder runner, post-processing
// (mirror, premultiplied or colour-keyed alpha), hand-over as an image or a DIB, the narrow-name
// entry points, alpha-image loads and the decoders' size guard.
#include "graphics/image/VqBaseImageLoad.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "graphics/image/VqBaseImageInternal.h"
#include "memory/VqMemory.h"
#include "text/VqChar.h"

namespace ViRez {

// Loads a picture from a named file or a memory block and hands it over as a raster image or a
// DIB. Entry points that take no settings copy the globals below into an IMAGE_LOAD_SETTINGS, and
// BaseImage_LoadCore then opens a stream, lets the decoders try it in turn, post-processes the
// picture and, if asked, makes a DIB of it. The narrow-name functions convert the name and join
// the same path, while the alpha-image functions can run it a second time for the alpha picture.
// The size checks let a decoder refuse a picture before allocating it.
IMAGE_USER_DECODER BaseImage_UserDecoders[IMAGE_USER_DECODER_MAX] = {};
int BaseImage_UserDecoderCount = 0;
// Switches on the whole alpha step in PostProcess: at 0, the default, the colour key does nothing
// there either.
int BaseImage_PremultiplyOnLoad = 0;
// Compared with exactly 1: at other values PostProcess sends an image without alpha to
// BaseImage_PremultiplyAlpha instead of keying it.
int BaseImage_ColorKeyOnLoad = 1;
// Red, green and blue from bit 16 down; ApplyColorKey ignores the top byte.
uint32_t BaseImage_TransparentColor = 0;
int BaseImage_Bmp32AlphaCheck = 1;

// The order matters, as BaseImage_RunDecoders takes the first decoder that accepts the data. The
// null entry ends its loop, so it has to stay last.
const IMAGE_DECODER BaseImage_DecoderTable[8] = {
    BaseImage_DecodeBMP, BaseImage_DecodeJPEG, BaseImage_DecodePNG,     BaseImage_DecodeTGA,
    BaseImage_DecodeDDS, BaseImage_DecodeTIFF, BaseImage_DecodeRawBGRA, nullptr,
};

void BaseImage_ResetLoadSettings()
{
    std::memset(BaseImage_UserDecoders, 0, sizeof BaseImage_UserDecoders);
    BaseImage_UserDecoderCount = 0;
    BaseImage_PremultiplyOnLoad = 0;
    BaseImage_ColorKeyOnLoad = 1;
    BaseImage_TransparentColor = 0;
    BaseImage_Bmp32AlphaCheck = 1;
}

int BaseImage_SetUserDecoders(const IMAGE_USER_DECODER* decoders, int count)
{
    // A null table or a negative count removes the user decoders instead of failing, and a count
    // that is too high is cut to the table's size.
    if (decoders == nullptr || count < 0) count = 0;
    if (count > IMAGE_USER_DECODER_MAX) count = IMAGE_USER_DECODER_MAX;
    std::memset(BaseImage_UserDecoders, 0, sizeof BaseImage_UserDecoders);
    for (int i = 0; i < count; ++i) BaseImage_UserDecoders[i] = decoders[i];
    BaseImage_UserDecoderCount = count;
    return 0;
}

void BaseImage_SnapshotDecoders(IMAGE_LOAD_SETTINGS* settings, int sizeOnly)
{
    std::memcpy(settings->UserDecoders, BaseImage_UserDecoders, sizeof settings->UserDecoders);
    settings->UserDecoderCount = BaseImage_UserDecoderCount;
    settings->SizeOnly = sizeOnly;
}

// The operation tables are copied by value, so a load closes its file through the same table that
// opened it, even if another is set meanwhile.
void BaseImage_SnapshotLoadSettings(IMAGE_LOAD_SETTINGS* settings, int sizeOnly)
{
    BaseImage_SnapshotDecoders(settings, sizeOnly);
    settings->FileOps = *File_GetAccessOps();
    settings->FileStreamOps = *File_GetStreamOps();
    settings->MemoryStreamOps = *File_GetMemoryStreamOps();
    settings->PremultiplyOnLoad = BaseImage_PremultiplyOnLoad;
    settings->ColorKeyOnLoad = BaseImage_ColorKeyOnLoad;
    settings->TransparentColor = BaseImage_TransparentColor;
}

// Returns 0 if the size is acceptable and -1 if not. Sides and pitch must each fit an int because
// decoders store them as int, as the JPEG decoder does right after this check.
int BaseImage_CheckDecodeSize(int64_t width, int64_t height, int64_t pitch)
{
    if (width < 1 || height < 1 || width > INT_MAX || height > INT_MAX) return -1;
    if (pitch < 0 || pitch > INT_MAX) return -1;
    // Both factors are below 2^31: the product cannot overflow.
    return pitch * height <= IMAGE_MAX_BYTES ? 0 : -1;
}

// Judges whether the compressed bytes, growing by at most ratio, could yield the needed ones, with
// some slack for tiny inputs: 100 bytes at ratio 1024 allow 102400 + 4096 = 106496. The division
// finds a product that would overflow before it is formed, and such a length passes.
int BaseImage_CheckCompressedSize(int64_t compressed, int64_t ratio, int64_t needed)
{
    constexpr int64_t kSlack = 4096;
    if (compressed < 0 || ratio < 1 || needed < 0) return -1;
    // Both sides stay far below 2^63: compressed is a file length, needed at most IMAGE_MAX_BYTES.
    if (compressed > (INT64_MAX - kSlack) / ratio) return 0;
    return compressed * ratio + kSlack >= needed ? 0 : -1;
}

// The first 16 MiB of a picture are free, so a small one passes however short its data. A picture
// of 20 MiB has 4194304 bytes left to account for, which takes at least (4194304 - 4096) / 1024 =
// 4092 coded bytes.
int BaseImage_CheckPictureFitsData(int64_t coded, int64_t pictureBytes)
{
    constexpr int64_t kAllowance = int64_t{16} << 20, kRatio = 1024;
    return pictureBytes <= kAllowance ? 0 : BaseImage_CheckCompressedSize(coded, kRatio, pictureBytes - kAllowance);
}

// ---- Decoder runner ----------------------------------------------------------------------------

int BaseImage_RunDecoders(const IMAGE_LOAD_SETTINGS* settings, READ_STREAM* stream, RASTER_IMAGE* image)
{
    std::memset(image, 0, sizeof *image);
    int count = settings->UserDecoderCount;
    if (count > IMAGE_USER_DECODER_MAX) count = IMAGE_USER_DECODER_MAX;
    // User decoders go first, so they can take over a format the table also handles. They are not
    // passed SizeOnly.
    for (int i = 0; i < count; ++i) {
        if (settings->UserDecoders[i] == nullptr) continue;
        stream->Ops.Seek(stream->Data, 0, 0);
        std::memset(image, 0, sizeof *image);
        if (settings->UserDecoders[i](stream, image) == 0) return 0;
    }
    for (const IMAGE_DECODER* decoder = BaseImage_DecoderTable; *decoder != nullptr; ++decoder) {
        // Each try starts at the beginning of the data with an empty image, since a decoder that
        // refused may have read ahead or filled in fields. A refusing decoder has to free its own
        // pixels, because the memset drops the pointer.
        stream->Ops.Seek(stream->Data, 0, 0);
        std::memset(image, 0, sizeof *image);
        if ((*decoder)(stream, image, settings->SizeOnly) == 0) return 0;
    }
    std::memset(image, 0, sizeof *image);
    return -1;
}

// ---- Core ----------------------------------------------------------------------------------------

namespace {

// The colour-key step: an ARGB8 picture whose pixels of the key colour are transparent black and
// all others opaque.
int ApplyColorKey(RASTER_IMAGE* image, uint32_t keyColor)
{
    if (BaseImage_ExpandCompressed(image) != 0) return -1;
    // The loop below compares whole 32-bit values, so other formats are first transferred to a new
    // ARGB8 image. image then takes over its pixel block, which is why converted is not released
    // after that.
    if (!IsARGB8(&image->Format)) {
        RASTER_IMAGE converted{};
        if (BaseImage_CreateARGB8(image->Width, image->Height, &converted) != 0) return -1;
        if (BaseImage_TransferWhole(0, 0, image, &converted) != 0) {
            BaseImage_Release(&converted);
            return -1;
        }
        BaseImage_Release(image);
        *image = converted;
    }
    // The key carries full alpha: 0xFF00FF is compared as 0xFFFF00FF, so a pixel of that colour
    // with lower alpha is left alone.
    const uint32_t key = (keyColor & 0xFFFFFF) | 0xFF000000u;
    for (int y = 0; y < image->Height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(image->Pixels) + static_cast<size_t>(y) * image->Pitch;
        for (int x = 0; x < image->Width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + x * 4, 4);
            if (v == key) std::memset(row + x * 4, 0, 4);
        }
    }
    return 0;
}

int PostProcess(const IMAGE_LOAD_SETTINGS* settings, int mirror, RASTER_IMAGE* image)
{
    if (mirror) {
        // Compressed blocks are expanded before the pixels of a row can be swapped.
        if (BaseImage_ExpandCompressed(image) != 0 || BaseImage_FlipHorizontal(image) != 0) return -1;
    }
    if (settings->PremultiplyOnLoad && image->Pixels != nullptr) {
        // An image with its own alpha is premultiplied and never keyed.
        if (image->Format.AlphaWidth != 0 || settings->ColorKeyOnLoad != 1) {
            if (BaseImage_PremultiplyAlpha(image) != 0) return -1;
        } else if (ApplyColorKey(image, settings->TransparentColor) != 0) {
            return -1;
        }
    }
    return 0;
}

// Hands the image over as a DIB: 0, or -1 with the image released.
int MakeDIB(RASTER_IMAGE* image, BITMAPINFO** info, void** bits)
{
    *info = nullptr;
    *bits = nullptr;
    if (BaseImage_ExpandCompressed(image) != 0) return -1;
    // Room for the header and 256 palette entries of four bytes, which BaseImage_ImageToDIB fills
    // for 8-bit pictures.
    auto* block = static_cast<BITMAPINFO*>(VQ_ALLOC_ZEROED(sizeof(BITMAPINFOHEADER) + 1024 + 4));
    if (block == nullptr) return -1;
    void* dibBits = nullptr;
    // With forceCopy 0 the result tells who owns the pixels: 1 means a new block, so the image can
    // go, and 0 means the image's own block, which must not be released with it.
    const int result = BaseImage_ImageToDIB(image, block, &dibBits, 0, 0);
    if (result < 0) {
        VQ_FREE(block);
        return -1;
    }
    if (result == 1) {
        BaseImage_Release(image);
    } else {
        // The caller now owns the image's pixels.
        std::memset(image, 0, sizeof *image);
    }
    *info = block;
    *bits = dibBits;
    return 0;
}

}  // namespace

// On success the caller owns the image's pixels or, with makeDIB, *info and *bits, and the image
// comes back empty. name is ignored for memory loads, and data and size for file loads.
int BaseImage_LoadCore(const IMAGE_LOAD_SETTINGS* settings, const char16_t* name, const void* data, size_t size,
                       int fromMemory, int makeDIB, int mirror, RASTER_IMAGE* image, BITMAPINFO** info, void** bits)
{
    if (image != nullptr) std::memset(image, 0, sizeof *image);
    if (settings == nullptr || image == nullptr || (makeDIB && (info == nullptr || bits == nullptr))) return -1;
    READ_STREAM stream{};
    FILE_STREAM_ID file = 0;
    if (fromMemory) {
        // An empty block may come with a null pointer; a null pointer with a size may not.
        if (data == nullptr && size != 0) return -1;
        MEMORY_STREAM* memory = File_OpenMemoryStream(data, size);
        if (memory == nullptr) return -1;
        stream.Ops = settings->MemoryStreamOps;
        stream.Data = memory;
    } else {
        if (name == nullptr || settings->FileOps.Open == nullptr) return -1;
        file = settings->FileOps.Open(name, 0, 1, 0);
        if (file == 0) return -1;
        stream.Ops = settings->FileStreamOps;
        stream.Data = reinterpret_cast<void*>(file);
        // The decoders read a file in many small pieces (a row, a field): through a read-ahead buffer
        // they cost one read of the file per block. Without one they read the file itself.
        if (BUFFERED_STREAM* buffered = File_OpenBufferedStream(&stream)) {
            stream.Ops = *File_GetBufferedStreamOps();
            stream.Data = buffered;
        }
    }
    // This can run twice, as it does for memory loads, because it clears what it has closed. A
    // buffered stream is closed before the file beneath it. Without a buffer, stream.Data is the
    // file handle itself, and the comparison leaves that to FileOps.Close.
    auto closeSource = [&] {
        // A memory or buffered stream is closed through its operations, a file through the file table.
        if (stream.Data != nullptr && stream.Data != reinterpret_cast<void*>(file)) stream.Ops.Close(stream.Data);
        stream.Data = nullptr;
        if (file != 0) {
            settings->FileOps.Close(file);
            file = 0;
        }
    };
    if (BaseImage_RunDecoders(settings, &stream, image) != 0) {
        closeSource();
        return -1;
    }
    // A memory stream is done with; a file stays open until the end of the load.
    if (fromMemory) closeSource();
    int result = PostProcess(settings, mirror, image);
    if (result == 0 && makeDIB) result = MakeDIB(image, info, bits);
    // PostProcess and MakeDIB leave a failed image to be released here.
    if (result != 0) BaseImage_Release(image);
    closeSource();
    return result;
}

// ---- Narrow-name entry points ---------------------------------------------------------------------

namespace {

// A narrow name converted to UTF-16 into a stack buffer, or a heap block when it does not fit.
class WideName {
public:
    // Asks for the converted size first, then converts into the buffer that fits. A null name, or
    // one that converts to nothing, leaves Get() null without counting as a failure; Failed()
    // reports a failed allocation.
    explicit WideName(const char* name)
    {
        if (name == nullptr) return;
        const TEXT_CODE code = Char_GetNarrowCode();
        const int bytes = Char_ConvertString(name, code, nullptr, TEXTCODE_UTF16LE);
        if (bytes <= 0) return;
        char16_t* out = local_;
        // Both buffers keep 16 spare units: bytes / 2 + 16 units are the bytes + 32 allocated
        // below.
        if (bytes / 2 + 16 > IMAGE_NAME_UNITS) {
            heap_ = static_cast<char16_t*>(VQ_ALLOC(static_cast<size_t>(bytes) + 32));
            if (heap_ == nullptr) {
                failed_ = true;
                return;
            }
            out = heap_;
        }
        Char_ConvertString(name, code, out, TEXTCODE_UTF16LE);
        text_ = out;
    }
    ~WideName()
    {
        if (heap_ != nullptr) VQ_FREE(heap_);
    }
    // Copying is ruled out because text_ may point into this object's own local_, and the
    // destructor frees heap_.
    WideName(const WideName&) = delete;
    WideName& operator=(const WideName&) = delete;
    const char16_t* Get() const { return text_; }
    bool Failed() const { return failed_; }

private:
    char16_t local_[IMAGE_NAME_UNITS];
    char16_t* heap_ = nullptr;
    const char16_t* text_ = nullptr;
    bool failed_ = false;
};

}  // namespace

int BaseImage_LoadEx(const char* name, const void* data, size_t size, int fromMemory, int makeDIB, int mirror,
                     RASTER_IMAGE* image, BITMAPINFO** info, void** bits)
{
    // wide has to live until the load returns, since Get() points into its buffers.
    WideName wide(fromMemory ? nullptr : name);
    if (wide.Failed()) return -1;
    IMAGE_LOAD_SETTINGS settings;
    BaseImage_SnapshotLoadSettings(&settings, 0);
    return BaseImage_LoadCore(&settings, wide.Get(), data, size, fromMemory, makeDIB, mirror, image, info, bits);
}

int BaseImage_LoadFromFileOrMemory(const char* name, const void* data, size_t size, int fromMemory, RASTER_IMAGE* image,
                                   int mirror)
{
    return BaseImage_LoadEx(name, data, size, fromMemory, 0, mirror, image, nullptr, nullptr);
}

HBITMAP BaseImage_LoadAsDIBSection(const char* name, const void* data, size_t size, int fromMemory, int mirror,
                                   PIXEL_FORMAT* wanted)
{
    WideName wide(fromMemory ? nullptr : name);
    if (wide.Failed()) return nullptr;
    IMAGE_LOAD_SETTINGS settings;
    BaseImage_SnapshotLoadSettings(&settings, 0);
    RASTER_IMAGE image{};
    BITMAPINFO* info = nullptr;
    void* bits = nullptr;
    // Mirroring is left to CreateDIBGraph, so 0 is passed here; doing it in both places would turn
    // the picture back.
    if (BaseImage_LoadCore(&settings, wide.Get(), data, size, fromMemory, 1, 0, &image, &info, &bits) != 0)
        return nullptr;
    // The section holds its own copy of the picture, so info and bits are freed whether or not it
    // could be made. On this path the source has 8 or 24 bits, the two depths BaseImage_ImageToDIB
    // produces.
    HBITMAP bitmap = CreateDIBGraph(info, bits, mirror, wanted);
    VQ_FREE(info);
    VQ_FREE(bits);
    return bitmap;
}

HBITMAP BaseImage_LoadFileAsDIBSection(const char* name, int mirror, PIXEL_FORMAT* wanted)
{
    return BaseImage_LoadAsDIBSection(name, nullptr, 0, 0, mirror, wanted);
}

// ---- Alpha images ----------------------------------------------------------------------------------

void BaseImage_MakeAlphaFileName(const char16_t* name, char16_t* out)
{
    // The last '.' of the whole name marks where "_a" goes, wherever it stands, also in a folder's
    // name ("dir.old/pic" -> "dir_a.old/pic"): alpha images are named that way.
    size_t at = 0, dot = SIZE_MAX;
    int bytes = 0;
    for (unsigned c; (c = Char_DecodeChar(name + at, TEXTCODE_UTF16LE, &bytes)) != 0; at += bytes / 2)
        if (c == '.') dot = at;
    const size_t cut = dot == SIZE_MAX ? at : dot;
    std::memcpy(out, name, cut * sizeof(char16_t));
    size_t written = cut;
    written += Char_EncodeChar('_', TEXTCODE_UTF16LE, out + written) / 2;
    written += Char_EncodeChar('a', TEXTCODE_UTF16LE, out + written) / 2;
    std::memcpy(out + written, name + cut, (at - cut + 1) * sizeof(char16_t));
}

// Returns 0 with both images loaded, 1 with the main image alone, and -1 if that one failed. A
// missing alpha image is thus not an error. On 1, alphaImage may not have been written at all, as
// with a null name or an alphaMode other than 0 and 1.
int BaseImage_LoadWithAlphaImageCore(const IMAGE_LOAD_SETTINGS* settings, const char16_t* name, const void* data,
                                     size_t size, int fromMemory, const void* alphaData, size_t alphaSize,
                                     int alphaMode, RASTER_IMAGE* image, RASTER_IMAGE* alphaImage, int mirror)
{
    if (BaseImage_LoadCore(settings, name, data, size, fromMemory, 0, mirror, image, nullptr, nullptr) != 0) return -1;
    if (alphaImage == nullptr) return 1;
    int result = -1;
    if (alphaMode == 0) {
        if (name == nullptr) return 1;
        size_t length = 0;
        while (name[length] != 0) ++length;
        char16_t local[IMAGE_NAME_UNITS];
        char16_t* alphaName = local;
        if (length + 3 > IMAGE_NAME_UNITS) {
            alphaName = static_cast<char16_t*>(VQ_ALLOC((length + 3) * sizeof(char16_t)));
            if (alphaName == nullptr) return 1;
        }
        BaseImage_MakeAlphaFileName(name, alphaName);
        // The alpha file is opened by name even when the main picture came from memory, and it
        // gets the same mirror so that the two still line up.
        result = BaseImage_LoadCore(settings, alphaName, nullptr, 0, 0, 0, mirror, alphaImage, nullptr, nullptr);
        if (alphaName != local) VQ_FREE(alphaName);
    } else if (alphaMode == 1) {
        result =
            BaseImage_LoadCore(settings, nullptr, alphaData, alphaSize, 1, 0, mirror, alphaImage, nullptr, nullptr);
    } else {
        return 1;
    }
    return result == 0 ? 0 : 1;
}

int BaseImage_LoadWithAlphaImageW(const char16_t* name, const void* data, size_t size, int fromMemory,
                                  const void* alphaData, size_t alphaSize, int alphaMode, RASTER_IMAGE* image,
                                  RASTER_IMAGE* alphaImage, int mirror)
{
    IMAGE_LOAD_SETTINGS settings;
    // One snapshot serves both loads, so the picture and its alpha image are handled under the
    // same settings.
    BaseImage_SnapshotLoadSettings(&settings, 0);
    return BaseImage_LoadWithAlphaImageCore(&settings, name, data, size, fromMemory, alphaData, alphaSize, alphaMode,
                                            image, alphaImage, mirror);
}

int BaseImage_LoadWithAlphaImage(const char* name, const void* data, size_t size, int fromMemory, const void* alphaData,
                                 size_t alphaSize, int alphaMode, RASTER_IMAGE* image, RASTER_IMAGE* alphaImage,
                                 int mirror)
{
    // Unlike in BaseImage_LoadEx, the name is converted for memory loads too, because alphaMode 0
    // builds the alpha file's name from it.
    WideName wide(name);
    if (wide.Failed()) return -1;
    return BaseImage_LoadWithAlphaImageW(wide.Get(), data, size, fromMemory, alphaData, alphaSize, alphaMode, image,
                                         alphaImage, mirror);
}

}  // namespace ViRez
