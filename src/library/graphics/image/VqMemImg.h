// Software images (MEMIMG): views of reference-counted pixel storage in four format types, with
// palette tables, a premultiplied copy and a run table for the software kernels; transfer of
// decoded images into them, fill and copy; the software draw state and blend tables; and the
// SoftImage handle type.
#pragma once

#include <cstdint>

#include "graphics/image/VqBaseImage.h"
#include "handle/VqHandle.h"

namespace ViRez {

constexpr int MEMIMG_MAGIC = 0x12345678;
// Format types.
enum MEMIMG_FORMAT_TYPE : int {
    MEMIMG_FORMAT_16BIT = 0,         // RGB565 (alpha in bits 16-23 of a 4-byte pixel)
    MEMIMG_FORMAT_32BIT = 1,         // XRGB8 / ARGB8
    MEMIMG_FORMAT_8BIT_CHANNEL = 2,  // one 8-bit channel
    MEMIMG_FORMAT_16BIT_CHANNEL = 3  // one 16-bit channel
};
// Run-table bytes: (length - 1) | class; a row ends with MEMIMG_RUN_ROW_END.
constexpr uint8_t MEMIMG_RUN_TRANSPARENT = 0x00;
constexpr uint8_t MEMIMG_RUN_OPAQUE = 0x40;
constexpr uint8_t MEMIMG_RUN_PARTIAL = 0x80;
constexpr uint8_t MEMIMG_RUN_ROW_END = 0xC0;
constexpr int MEMIMG_RUN_MAX = 64;

// Shared by all views of one image; freed when the last view is released.
struct MEMIMG_STORAGE {
    int RefCount;
    int Width, Height;  // of the whole image
    int Pitch;
    int PitchShift;  // log2(Pitch) when the pitch is a power of two, else -1
    const PIXEL_FORMAT* Format;
    uint32_t TransparentColor;  // raw pixel value or palette index
    int FormatType;
    int PaletteFlag;
    int PaletteColorsUsed;
    int AlphaFlag;
    int PremultipliedValid;
    int RunTableValid;
    int ExternalPixels;   // the pixel block belongs to the caller
    void* PaletteTable;   // 256 entries: uint16_t RGB565 (type 0) or uint32_t 0x00RRGGBB (type 1)
    void* PaletteTable2;  // the second half of the same 2048-byte block
    uint8_t* Pixels;
    uint8_t* Premultiplied;  // with alpha and extra buffers
    uint8_t* RunTable;       // (width + 5) x height, with extra buffers
};

// A view: its top-left pixel in the storage's pixels (and premultiplied copy).
struct MEMIMG {
    int Magic;  // MEMIMG_MAGIC while valid
    int Width;
    int Height;
    uint8_t* Pixels;
    uint8_t* Premultiplied;
    MEMIMG_STORAGE* Storage;
};

// The software draw state the kernels read.
struct MEMIMG_DRAW_STATE {
    RECT DrawArea;
    int BlendMode;
    int BlendParam;
    uint32_t Brightness;  // 0x00RRGGBB
    int DefaultFormatType;
};
extern MEMIMG_DRAW_STATE g_MemImgDrawState;
// The blend-graph weight of each blend-graph value (MemImg_BuildBlendGraphTable); all 0 before the
// first build.
extern uint8_t MemImg_BlendGraphTable[256];

// Blend tables (MemImg_BuildBlendTables): ParamMul[p][i] = i x p / 255; SignedMul[p][d + 255] =
// d x p / 255 for d = -255 .. 255; Lerp6[k][r][j] = (r x k + j x (63 - k)) / 63.
extern int MemImg_ParamMulTable[256][256];
extern int MemImg_SignedMulTable[256][512];
extern uint8_t MemImg_Lerp6Table[64][64][64];

// ---- Images ------------------------------------------------------------------------------------
// Creates a new image in a record without the magic (a record with it is refused). pitch -1:
// bytes per pixel x width rounded up to 16. externalPixels: the caller's block (not freed).
// paletteFlag clears alphaFlag; types 2 and 3 clear both. 0, or -1 for sizes below 1, a pitch
// below one row, an unknown type or an allocation failure, with everything allocated freed and
// the record zeroed.
int MemImg_Create(MEMIMG* img, int width, int height, int pitch, uint32_t transparentColor, int formatType,
                  int paletteFlag, int alphaFlag, int extraBuffers, void* externalPixels);
// Clears the record and creates an image without palette, alpha or extra buffers; formatType -1
// takes the default format type.
int MemImg_CreateSimple(MEMIMG* img, int width, int height, int formatType);
// A view of a rectangle of source sharing its storage. Does nothing (view untouched) for an
// invalid source, negative sizes or a rectangle reaching past the source (a size of 0 is a view).
void MemImg_MakeSubImage(MEMIMG* view, const MEMIMG* source, int x, int y, int width, int height);
// Drops the view; the last view frees the storage. Ignores a record without the magic.
void MemImg_Release(MEMIMG* img);
int MemImg_IsValid(const MEMIMG* img);
int MemImg_BytesPerPixel(const MEMIMG_STORAGE* storage);
// The pixel format of a software image of format type 0 (16-bit), 1 (32-bit), 2 (one 8-bit
// channel) or 3 (one 16-bit channel), with alpha and palette flags (types 0 and 1); built once on
// first use. Null for another type.
const PIXEL_FORMAT* MemImg_GetPixelFormat(int type, int alpha, int palette);

// Converts a rectangle of a decoded image (with an optional alpha image) into the destination at
// (dstX, dstY); a transfer of the whole image also builds the premultiplied copy and the run
// table. Negative for rectangles outside either image or a failed conversion, else 0 or more.
int MemImg_TransferRect(RASTER_IMAGE* color, RASTER_IMAGE* alpha, MEMIMG* destination, int srcX, int srcY, int width,
                        int height, int dstX, int dstY, int colorKey);
// Converts source (the whole, or srcRect clipped to it) into destination at (x, y), clipped to the
// destination. The conversion's result (0), or -1 when nothing is left or a view is invalid.
int MemImg_CopyInto(MEMIMG* destination, const MEMIMG* source, const RECT* srcRect, int x, int y);
// Writes the raw value into the rectangle (null: the whole image) clipped to the image.
void MemImg_FillRect(MEMIMG* img, const RECT* rect, uint32_t value);
// Builds the run table of the whole image from its pixels.
void MemImg_BuildRunTable(MEMIMG_STORAGE* storage);
void MemImg_BuildPremultiplied(MEMIMG_STORAGE* storage);

// ---- Draw state ----------------------------------------------------------------------------------
// 0: 16-bit images, 1: 32-bit images. The setters return 0.
int MemImg_SetDefaultFormatType(int type);
int MemImg_GetDefaultFormatType();
int MemImg_SetDrawArea(const RECT* area);
int MemImg_SetBlendMode(int mode, int parameter);
int MemImg_SetDrawBrightness(uint32_t rgb);
int MemImg_BuildBlendTables();
// The blend-graph weights of the 256 graph values for a border and its range, each clamped to
// 0-255 first.
void MemImg_BuildBlendGraphTable(int border, int range);

// ---- SoftImage handles ---------------------------------------------------------------------------
constexpr int SOFTIMAGE_HANDLE_MAX = 8192;
struct SOFTIMAGE_HANDLE_DATA {
    HANDLE_HEADER Header;
    RASTER_IMAGE Image;
};
int SoftImage_Startup();   // -1 when already started
int SoftImage_Shutdown();  // -1 when not started
int SoftImage_DeleteAll();
int SoftImage_DeleteCallback(HANDLE_HEADER* record);

}  // namespace ViRez
