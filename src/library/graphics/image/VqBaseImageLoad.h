// Image loading: the load settings and their snapshot, the decoder table, the loading core (files
// through the active file-access table, or memory), loads with an alpha image, and the library's
// seven decoders (BMP, JPEG, PNG, TGA, DDS, TIFF, raw BGRA).
#pragma once

#include <cstdint>

#include "file/VqFile.h"
#include "graphics/image/VqBaseImage.h"

namespace ViRez {

constexpr int IMAGE_USER_DECODER_MAX = 10;
// Room of the stack buffer for a converted name, in UTF-16 units.
constexpr int IMAGE_NAME_UNITS = 512;

// A decoder: called with the stream at offset 0 and the image cleared. 0 when it accepted and
// decoded the data (with sizeOnly: width, height and format, no pixels); any other value lets
// the next decoder try, and then nothing may be left allocated in the image.
using IMAGE_DECODER = int (*)(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly);
// An application's decoder: the same protocol without the size-only flag.
using IMAGE_USER_DECODER = int (*)(READ_STREAM* stream, RASTER_IMAGE* image);

// What one load uses, copied when the load is asked for, so that a queued load does not see
// later changes of the settings, of the file-access table or of the application decoders.
struct IMAGE_LOAD_SETTINGS {
    IMAGE_USER_DECODER UserDecoders[IMAGE_USER_DECODER_MAX];
    int UserDecoderCount;
    int SizeOnly;
    FILE_ACCESS_OPS FileOps;
    READ_STREAM_OPS FileStreamOps;
    READ_STREAM_OPS MemoryStreamOps;
    int PremultiplyOnLoad;
    int ColorKeyOnLoad;
    uint32_t TransparentColor;  // 0x00RRGGBB
};

// ---- Settings (process-wide; loads read them only through a snapshot) ----------------------------
extern IMAGE_USER_DECODER BaseImage_UserDecoders[IMAGE_USER_DECODER_MAX];
extern int BaseImage_UserDecoderCount;
extern int BaseImage_PremultiplyOnLoad;  // default 0
extern int BaseImage_ColorKeyOnLoad;     // default 1
extern uint32_t BaseImage_TransparentColor;
// 1: a 32-bit BMP whose fourth bytes are all 0 loads as XRGB8 instead of ARGB8 (default 1).
extern int BaseImage_Bmp32AlphaCheck;

// The library's decoders in the order they are tried, ended by a null entry.
extern const IMAGE_DECODER BaseImage_DecoderTable[8];

// Replaces the application decoder list (at most IMAGE_USER_DECODER_MAX; more are cut). Nothing
// in the library registers one; a host or a test does. Returns 0.
int BaseImage_SetUserDecoders(const IMAGE_USER_DECODER* decoders, int count);

void BaseImage_SnapshotDecoders(IMAGE_LOAD_SETTINGS* settings, int sizeOnly);
void BaseImage_SnapshotLoadSettings(IMAGE_LOAD_SETTINGS* settings, int sizeOnly);

// ---- Loading -------------------------------------------------------------------------------------
// Decodes a file (name, UTF-16, fromMemory 0) or a memory block (data, size, fromMemory 1).
// mirror 1 mirrors left to right. makeDIB 0: the result goes to *image (the caller releases it).
// makeDIB 1: *info receives a block (BITMAPINFO header, 256 colours, free with VQ_FREE) and *bits
// the picture's pixels (free with VQ_FREE). 0, or -1 with the source closed and nothing handed
// back (image cleared).
int BaseImage_LoadCore(const IMAGE_LOAD_SETTINGS* settings, const char16_t* name, const void* data, size_t size,
                       int fromMemory, int makeDIB, int mirror, RASTER_IMAGE* image, BITMAPINFO** info, void** bits);
// Offers the stream to the application decoders, then to the table, each from offset 0 on a
// cleared image. 0 when one accepted, -1 (image cleared) when none did.
int BaseImage_RunDecoders(const IMAGE_LOAD_SETTINGS* settings, READ_STREAM* stream, RASTER_IMAGE* image);
// The core with the name in the narrow code and a snapshot taken now (size-only 0).
int BaseImage_LoadEx(const char* name, const void* data, size_t size, int fromMemory, int makeDIB, int mirror,
                     RASTER_IMAGE* image, BITMAPINFO** info, void** bits);
int BaseImage_LoadFromFileOrMemory(const char* name, const void* data, size_t size, int fromMemory, RASTER_IMAGE* image,
                                   int mirror);
// A DIB section of the picture (in the wanted format when given), owned by the caller; null on
// failure.
HBITMAP BaseImage_LoadAsDIBSection(const char* name, const void* data, size_t size, int fromMemory, int mirror,
                                   PIXEL_FORMAT* wanted);
HBITMAP BaseImage_LoadFileAsDIBSection(const char* name, int mirror, PIXEL_FORMAT* wanted);
// Loads the main image and its alpha image: alphaMode 0 the file named by
// BaseImage_MakeAlphaFileName, 1 the memory block (alphaData, alphaSize). -1 when the main image
// fails (nothing kept), 0 when both loaded, 1 when only the main image did (no alphaImage, another
// mode, or the alpha image failed).
int BaseImage_LoadWithAlphaImageCore(const IMAGE_LOAD_SETTINGS* settings, const char16_t* name, const void* data,
                                     size_t size, int fromMemory, const void* alphaData, size_t alphaSize,
                                     int alphaMode, RASTER_IMAGE* image, RASTER_IMAGE* alphaImage, int mirror);
int BaseImage_LoadWithAlphaImageW(const char16_t* name, const void* data, size_t size, int fromMemory,
                                  const void* alphaData, size_t alphaSize, int alphaMode, RASTER_IMAGE* image,
                                  RASTER_IMAGE* alphaImage, int mirror);
int BaseImage_LoadWithAlphaImage(const char* name, const void* data, size_t size, int fromMemory, const void* alphaData,
                                 size_t alphaSize, int alphaMode, RASTER_IMAGE* image, RASTER_IMAGE* alphaImage,
                                 int mirror);
// The alpha image's name: "_a" before the last '.' of the name, or at the end when it has none
// ("img/Player.png" -> "img/Player_a.png", "pic" -> "pic_a"); the last '.' counts wherever it
// stands, so "dir.old/pic" gives "dir_a.old/pic". out must hold the name plus two units.
void BaseImage_MakeAlphaFileName(const char16_t* name, char16_t* out);

// ---- Decoders ------------------------------------------------------------------------------------
int BaseImage_DecodeBMP(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly);
int BaseImage_DecodeJPEG(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly);
int BaseImage_DecodePNG(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly);
int BaseImage_DecodeTGA(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly);
int BaseImage_DecodeDDS(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly);
int BaseImage_DecodeTIFF(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly);
int BaseImage_DecodeRawBGRA(READ_STREAM* stream, RASTER_IMAGE* image, int sizeOnly);

// The one size check of the decoders: 0 when a picture of these sides with rows of pitch bytes
// can be held at all: sides from 1 and, like the pitch, within the image record's ints, and its
// rows within a block the allocator can give (IMAGE_MAX_BYTES); else -1. No side is refused
// for its own sake: whether the file holds the data for it is each decoder's check.
int BaseImage_CheckDecodeSize(int64_t width, int64_t height, int64_t pitch);
// The guard against files that claim more than they hold: 0 when compressed bytes of a coding
// whose output is at most ratio times its input (plus one block of slack) can give the bytes
// the picture needs, else -1. Deflate's ratio is IMAGE_DEFLATE_RATIO.
constexpr int64_t IMAGE_DEFLATE_RATIO = 1032;
int BaseImage_CheckCompressedSize(int64_t compressed, int64_t ratio, int64_t needed);
// For a JPEG whose scan may be cut short: 0 when a picture block of this size is at most 1024
// times the coded bytes plus 16 MiB, else -1 (a tiny file does not get a huge picture).
int BaseImage_CheckPictureFitsData(int64_t coded, int64_t pictureBytes);

// Rows of the DDS pixel-format table: D3DFORMAT number, bits and masks; ended by Format -1.
struct DDS_FORMAT_ROW {
    int Format;
    int Bits;
    uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
};
extern const DDS_FORMAT_ROW BaseImage_DdsFormatTable[];

// ---- Base-image module ---------------------------------------------------------------------------
// Resets the load settings to their defaults.
void BaseImage_ResetLoadSettings();

}  // namespace ViRez
