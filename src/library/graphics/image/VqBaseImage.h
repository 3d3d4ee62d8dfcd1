// Pixel formats and raster images: the format descriptor and its standard table, raster-image
// creation, views, flips, fills and sizes, conversion of pixel rectangles between any two
// formats, compressed-image expansion, mip levels and scaling, colour packing and pixel access,
// half floats, video-frame conversion, and the exchange with device-independent bitmaps.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"

namespace ViRez {

// One palette entry: blue, green, red and a fourth byte (0 in every palette the library builds).
struct PALETTE_ENTRY {
    uint8_t Blue, Green, Red, Reserved;
};

// A pixel-format descriptor, always followed by its 256-entry palette.
//
// Mask formats: a pixel is a little-endian integer of BytesPerPixel bytes; channel c is
// (pixel & mask) >> shift. Channel formats (ChannelCount and ChannelBits non-zero) store
// ChannelCount channels (red, green, blue, alpha in that order) of ChannelBits each, as unsigned
// integers or, with IsFloat, half floats (16) or floats (32); their masks are 0. A palette format
// has one byte per pixel and masks wider than a byte (or none): the masks describe its entries.
// A one-byte format whose masks fit in the byte (R3G3B2) is a mask format.
struct PIXEL_FORMAT {
    uint8_t CompressedKind;  // 0 none, 1 to 5 DXT1 to DXT5
    uint8_t ChannelCount;    // channel formats: 1, 2 or 4; else 0
    uint8_t ChannelBits;     // channel formats: 8, 16 or 32; else 0
    uint8_t IsFloat;
    uint8_t BytesPerPixel;
    uint8_t ColorBits;  // mask formats 8, 16, 24, 32; DXT1 4, DXT2-5 8; channel formats 0
    uint8_t UnusedShift, UnusedWidth;
    uint8_t RedWidth, GreenWidth, BlueWidth, AlphaWidth;
    uint8_t RedShift, GreenShift, BlueShift, AlphaShift;
    uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
    uint32_t UnusedMask;
    PALETTE_ENTRY Palette[256];
};

// A decoded image. Pixels are owned by the image (BaseImage_Release frees them) except in views
// and images that point at a caller's bits. MipCount 0 or 1: one level; n > 1: n levels stored one
// after another. CubeFaces 0, or 6 faces (each with its levels) stored one after another.
struct RASTER_IMAGE {
    PIXEL_FORMAT Format;
    int Width;
    int Height;
    int Pitch;
    void* Pixels;
    int MipCount;
    int CubeFaces;
};

// The largest pixel block an image can have: the allocator's blocks carry 32-bit sizes, so no
// larger one can be had. Images whose rows would not fit it are refused before anything is set
// aside.
constexpr int64_t IMAGE_MAX_BYTES = int64_t{1} << 32;

struct FLOAT_COLOR {
    float Red, Green, Blue, Alpha;
};

// The format bytes of a graph, as graph creation fills them.
struct GRAPH_FORMAT {
    uint8_t Hardware;  // 1 textures, 0 software image
    uint8_t CubeMap;
    uint8_t AlphaChannel;
    uint8_t DrawValid;  // the graph can be a draw target
    uint8_t SoftwarePath;
    uint8_t TextureOption;
    uint8_t CompressedKind;  // 1-5 DXT1-DXT5
    uint8_t MipLevels;
    uint8_t AlphaTest;
    uint8_t FloatChannels;
    uint8_t ColorBits;
    uint8_t ChannelCount;  // 0 ordinary colour format, 1 or 2 channel formats
    uint8_t ChannelBits;
    uint8_t BlendGraph;
    uint8_t Palette;
    uint8_t MultiSampleCount;
    uint8_t MultiSampleQuality;
};

constexpr int STANDARD_PIXEL_FORMAT_COUNT = 25;
enum STANDARD_PIXEL_FORMAT_INDEX {
    STANDARD_FORMAT_RGB565 = 0,
    STANDARD_FORMAT_XRGB8 = 1,
    STANDARD_FORMAT_ARGB4444 = 2,
    STANDARD_FORMAT_ARGB8 = 3,
    STANDARD_FORMAT_ARGB1555 = 4,
    STANDARD_FORMAT_ARGB8_ALPHA_TEST = 5,
    STANDARD_FORMAT_DXT1 = 6,  // to DXT5 = 10
    STANDARD_FORMAT_TARGET_RGB565 = 11,
    STANDARD_FORMAT_TARGET_XRGB8 = 12,
    STANDARD_FORMAT_TARGET_ARGB8 = 13,
    STANDARD_FORMAT_4X16 = 14,
    STANDARD_FORMAT_4X16F = 15,
    STANDARD_FORMAT_4X32F = 16,
    STANDARD_FORMAT_1X8 = 17,
    STANDARD_FORMAT_1X16 = 18,
    STANDARD_FORMAT_1X16F = 19,
    STANDARD_FORMAT_1X32F = 20,
    STANDARD_FORMAT_2X8 = 21,
    STANDARD_FORMAT_2X16 = 22,
    STANDARD_FORMAT_2X16F = 23,
    STANDARD_FORMAT_2X32F = 24,
};

// ---- Formats -----------------------------------------------------------------------------------
// Clears the whole record (palette too), then fills a channel format (channelCount and
// channelBits both non-zero) or a mask format with shifts, widths and the unused mask derived
// from the masks. Returns 0.
int BaseImage_BuildPixelFormat(PIXEL_FORMAT* format, int colorBits, uint32_t redMask, uint32_t greenMask,
                               uint32_t blueMask, uint32_t alphaMask, int channelCount = 0, int channelBits = 0,
                               int isFloat = 0);
// UnusedMask = 0 when the four widths fill ColorBits, else the bits no channel uses.
void BaseImage_DeriveUnusedBits(PIXEL_FORMAT* format);
// Setters of one layout each; the palette (and, unless named, the unused shift and width) stay.
void BaseImage_SetFormatARGB8(PIXEL_FORMAT* format);
void BaseImage_SetFormatXRGB8(PIXEL_FORMAT* format);
void BaseImage_SetFormatRGB8(PIXEL_FORMAT* format);
void BaseImage_SetFormatPalette8(PIXEL_FORMAT* format);
void BaseImage_SetFormatGreyPalette(PIXEL_FORMAT* format);  // entry i = grey i

// 1 for a palette format: one byte per pixel, no channels, masks wider than the byte or none.
int BaseImage_IsPaletteFormat(const PIXEL_FORMAT* format);
// 1 when the format has an alpha channel (a mask, or the fourth of a channel format).
int BaseImage_HasAlpha(const PIXEL_FORMAT* format);

// The standard table (built once, thread-safe); null for an index outside 0-24.
const PIXEL_FORMAT* BaseImage_GetStandardFormat(int index);
int Graphics_GetStandardFormatIndex(const GRAPH_FORMAT* graphFormat);
const PIXEL_FORMAT* Graphics_GetTextureColorFormat(int alpha, int alphaTest, int is32Bit, int drawValid);

FLOAT_COLOR BaseImage_MakeFloatColor(float red, float green, float blue, float alpha);

// ---- Images ------------------------------------------------------------------------------------
// Creation: pitch width x 4 (ARGB8, XRGB8) or width x bytes per pixel rounded up to 4; pixels
// not cleared; mipCount and cubeFaces 0. 0, or -1 (negative sizes, allocation failure; the
// format, size and pitch are then set and the pixel pointer null).
int BaseImage_CreateARGB8(int width, int height, RASTER_IMAGE* image);
int BaseImage_CreateXRGB8(int width, int height, RASTER_IMAGE* image);
int BaseImage_CreateWithFormat(int width, int height, const PIXEL_FORMAT* format, RASTER_IMAGE* image);
// Frees the pixels and clears the record. Returns 0.
int BaseImage_Release(RASTER_IMAGE* image);
// A view sharing the source's pixels (never released). -1 for a rectangle outside the image or
// empty, a compressed source or one with more than one level.
int BaseImage_SubImageView(const RASTER_IMAGE* source, int left, int top, int right, int bottom, RASTER_IMAGE* view);
int BaseImage_Rotate180(RASTER_IMAGE* image);       // -1 for compressed images
int BaseImage_FlipHorizontal(RASTER_IMAGE* image);  // -1 for an empty image
int BaseImage_FlipVertical(RASTER_IMAGE* image);    // -1 for an empty image
int BaseImage_FillColor(RASTER_IMAGE* image, int r, int g, int b, int a);
// -1 when x >= width, y >= height, w <= 0 or h <= 0; the rectangle is clipped to the image.
int BaseImage_FillRectColor(RASTER_IMAGE* image, int x, int y, int w, int h, int r, int g, int b, int a);
int BaseImage_ZeroFillRect(RASTER_IMAGE* image, int x, int y, int w, int h);
// Bytes of one face with all its levels (DXT: max(1, ceil(w / 4)) x max(1, ceil(h / 4)) blocks per
// level, sizes halved per level down to 1); -1 for an unknown compressed kind.
int64_t BaseImage_GetDataSize(const RASTER_IMAGE* image);
// All faces: the data size x 6 for a cube map.
int64_t BaseImage_GetTotalDataSize(const RASTER_IMAGE* image);

// ---- Conversion --------------------------------------------------------------------------------
struct CONVERT_OPTIONS {
    int Mirror;         // rows written right to left
    int KeyToAlpha;     // alpha 0 where the source colour is KeyColor, else full
    uint32_t KeyColor;  // 0x00RRGGBB (same-layout skip: the raw pixel value)
    int DitherMode;     // 0 none, 1 ordered 4 x 4, 2 running error
    int AlphaOnly;      // colour channels written as 0
    int AlphaFromRed;   // destination alpha from the source's red channel
    int SkipKeyed;      // source pixels equal to KeyColor are not written
    int RemapPalette;   // palette to palette with different palettes: nearest colour
};

extern const int BaseImage_DitherMatrix[16];

// Converts the source rectangle into the destination at (dstX, dstY). Nothing is clipped: the
// rectangle must fit both images. alphaPixels / alphaFormat: an optional image whose red channel
// gives the alpha of a source without one (null when none). -1 for an empty rectangle, a
// compressed format, or a palette destination from a non-palette source with Mirror or
// AlphaFromRed; else 0.
int BaseImage_ConvertPixelRect(void* dstPixels, int dstPitch, const PIXEL_FORMAT* dstFormat, const void* srcPixels,
                               int srcPitch, const PIXEL_FORMAT* srcFormat, const void* alphaPixels, int alphaPitch,
                               const PIXEL_FORMAT* alphaFormat, int dstX, int dstY, const RECT* srcRect,
                               const CONVERT_OPTIONS& options);
// The same with the options as separate ints, in their order.
int BaseImage_ConvertPixelRect(void* dstPixels, int dstPitch, const PIXEL_FORMAT* dstFormat, const void* srcPixels,
                               int srcPitch, const PIXEL_FORMAT* srcFormat, const void* alphaPixels, int alphaPitch,
                               const PIXEL_FORMAT* alphaFormat, int dstX, int dstY, const RECT* srcRect, int mirror,
                               int keyToAlpha, uint32_t keyColor, int ditherMode, int alphaOnly, int alphaFromRed,
                               int skipKeyed, int remapPalette);
// Copies a rectangle between two images (compressed ones are expanded first), clipped to both.
// 0 (also when nothing is left), -1 when an expansion fails.
int BaseImage_TransferRect(int srcX, int srcY, int width, int height, int dstX, int dstY, RASTER_IMAGE* source,
                           RASTER_IMAGE* destination);
int BaseImage_TransferWhole(int dstX, int dstY, RASTER_IMAGE* source, RASTER_IMAGE* destination);
// Replaces block-compressed data by an ARGB8 picture of the top level of each face (mipCount
// becomes 1). 0 also for an uncompressed image; -1 (image untouched) for a bad size or kind or
// an allocation failure.
int BaseImage_ExpandCompressed(RASTER_IMAGE* image);
// Converts an image with alpha to ARGB8 and multiplies its colours by its alpha.
int BaseImage_PremultiplyAlpha(RASTER_IMAGE* image);
// The half-size picture of a rectangle of a 16- or 32-bit mask format; -1 when a size is
// neither 1 nor even, or for another format.
int BaseImage_BuildMipLevel(const PIXEL_FORMAT* format, void* dst, int dstPitch, const void* src, int srcPitch,
                            int dstX, int dstY, int srcX, int srcY, int srcWidth, int srcHeight);
// Copies a rectangle into one of another size, nearest or bilinear; -1 unless both rectangles lie
// inside their images and are not empty.
int BaseImage_ScaleRect(int srcLeft, int srcTop, int srcRight, int srcBottom, RASTER_IMAGE* source, int dstLeft,
                        int dstTop, int dstRight, int dstBottom, RASTER_IMAGE* destination, int bilinear);

// ---- Colours and pixels --------------------------------------------------------------------------
// r, g, b, a (each taken as a byte) into a pixel value, narrow channels truncated and channels
// wider than 8 bits widened in proportion, the unused bits set; for a palette format the first
// nearest entry.
uint32_t BaseImage_PackColor(const PIXEL_FORMAT* format, int r, int g, int b, int a);
// Each channel as value x 255 / (2^width - 1), truncated (8-bit channels as they are); alpha 0
// when the format has none, except that a format with three 8-bit colour channels and no alpha
// leaves *a alone. Any output may be null.
void BaseImage_UnpackColor(const PIXEL_FORMAT* format, uint32_t value, int* r, int* g, int* b, int* a);
uint32_t BaseImage_MakeARGB8Color(int r, int g, int b, int a);
// Channels at the top of their bytes: 0xAARRGGBB-like. No bounds check.
uint32_t BaseImage_ReadPixelXRGB(const RASTER_IMAGE* image, int x, int y);
// 0, or -1 outside the image, for an unsupported format or when a compressed image cannot be
// expanded (it is expanded in place first). Channels are 0-255 (value x 255 / (2^width - 1)); a
// channel format writes only the channels it has.
int BaseImage_ReadPixel(RASTER_IMAGE* image, int x, int y, int* r, int* g, int* b, int* a);
int BaseImage_WritePixel(RASTER_IMAGE* image, int x, int y, int r, int g, int b, int a);
// Halves as IEEE halves (denormals, infinities and NaNs included).
float BaseImage_HalfToFloat(uint16_t half);
// A float as a half, the mantissa truncated: 0 for zero and anything below 2^-15 in magnitude,
// infinity beyond the half's range.
uint16_t BaseImage_FloatToHalf(float value);

// The screen's colour format: the device's screen format on a device, else the software image
// format of the screen depth.
const PIXEL_FORMAT* BaseImage_GetScreenColorFormat();
// PackScreenColor and UnpackScreenColor (ViRez.h) pack and unpack through it.

// YUV frames into a 32-bit B, G, R, A image of at least width x height: 0, or -1 for another
// image or bad sizes. A remainder of the chroma grouping is left unwritten.
int BaseImage_DecodeNV11Frame(const void* frame, int width, int height, RASTER_IMAGE* image);
int BaseImage_DecodeNV12Frame(const void* frame, int width, int height, RASTER_IMAGE* image);
int BaseImage_DecodeUYVYFrame(const void* frame, int width, int height, RASTER_IMAGE* image);
int BaseImage_DecodeYUY2Frame(const void* frame, int width, int height, RASTER_IMAGE* image);
int BaseImage_DecodeYV12Frame(const void* frame, int width, int height, RASTER_IMAGE* image);
int BaseImage_DecodeYVYUFrame(const void* frame, int width, int height, RASTER_IMAGE* image);

// ---- Device-independent bitmaps ----------------------------------------------------------------
// 1 when a top-down DIB whose bits become the image's is wanted as a 24-bit DIB instead of 16.
extern int BaseImage_Dib16As24;
// The dither mode of conversions into DIB sections.
extern int BaseImage_DitherMode;

// A DIB into an image: 0 when the image points at the caller's bits (copy 0), 1 when it owns a
// copy, -1 for a bad header or a failure.
int BaseImage_DIBToImage(const BITMAPINFO* info, const void* bits, RASTER_IMAGE* image, int copy);
// An image as a top-down DIB (24-bit, or 8-bit with the palette): 0 when *bits is the image's own
// pixels, 1 when it is a new block (free with VQ_FREE), -1 on failure. info must hold a header and
// 256 colours.
int BaseImage_ImageToDIB(const RASTER_IMAGE* image, BITMAPINFO* info, void** bits, int forceCopy, int force24);
// A DIB section holding the picture of a DIB (mirrored left to right on request), in the wanted
// format when given (wanted may be changed to RGB8); the caller owns it. Null on failure.
HBITMAP CreateDIBGraph(const BITMAPINFO* info, const void* bits, int mirror, PIXEL_FORMAT* wanted);

// ---- Module ------------------------------------------------------------------------------------
int BaseImage_Startup();   // -1 when already up
int BaseImage_Shutdown();  // -1 when not up

}  // namespace ViRez
