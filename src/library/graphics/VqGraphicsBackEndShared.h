// Pieces both device back ends use alike: the library pixel formats behind a back end's device
// formats, built once from a table, the highest-enabled-light bookkeeping of the light tables, the
// effective blend mode and threshold factor of the draw-state preparation, the conversion options,
// edge replication and level sizes of graph transfers, the handle walks and the rebuild sequence of
// a device, and the index strips of a vertex grid.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/image/VqBaseImage.h"
#include "handle/VqHandle.h"

namespace ViRez {

// One device format with its library record: colour bits and masks, or channels x bits (float).
struct DEVICE_PIXEL_FORMAT {
    int Format, Bits;
    uint32_t Red, Green, Blue, Alpha;
    int Channels, ChannelBits, Float;
};

// The record of `format` in `table` (its records built into `built` on the first call), null
// for a format the table does not have.
inline const PIXEL_FORMAT* Graphics_FindDevicePixelFormat(const DEVICE_PIXEL_FORMAT* table, int count,
                                                          PIXEL_FORMAT* built, std::once_flag* once, int format)
{
    std::call_once(*once, [&] {
        for (int i = 0; i < count; ++i) {
            const DEVICE_PIXEL_FORMAT& r = table[i];
            BaseImage_BuildPixelFormat(&built[i], r.Bits, r.Red, r.Green, r.Blue, r.Alpha, r.Channels, r.ChannelBits,
                                       r.Float);
        }
    });
    for (int i = 0; i < count; ++i)
        if (table[i].Format == format) return &built[i];
    return nullptr;
}

// The highest enabled light after light `light` (inside the table) got `flag`: a flag of exactly 1
// raises it; clearing the highest searches downward and stops at 0.
inline int Graphics_HighestLightAfter(const int* enabled, int highest, int light, int flag)
{
    if (flag == 1) return light > highest ? light : highest;
    if (light != highest) return highest;
    int next = light - 1;
    while (next > 0 && enabled[next] == 0) --next;
    return next < 0 ? 0 : next;
}

// The triangle strips of a grid of vertices (row r, column c at r x columns + c): each list of at
// most 1000 16-bit indices handed to emit in order, pairs of rows joined by repeated indices.
// 0, or -1 for fewer than 2 or more than 499 columns, fewer than 2 rows, or more vertices than
// 16-bit indices reach.
inline int Graphics_VertexGrid_BuildStrips(int columns, int rows, void (*emit)(const uint16_t*, int, void*),
                                           void* context)
{
    if (columns < 2 || rows < 2 || columns > 499) return -1;
    if (static_cast<int64_t>(columns) * rows > 65536) return -1;  // 16-bit indices
    uint16_t list[1000];
    int length = 0;
    for (int r = 0; r + 1 < rows; ++r) {
        if (length >= 999 - 2 * columns) {
            emit(list, length, context);
            length = 0;
        } else if (length > 0) {
            list[length++] = static_cast<uint16_t>((r + 1) * columns);
        }
        for (int c = 0; c < columns; ++c) {
            list[length++] = static_cast<uint16_t>((r + 1) * columns + c);
            list[length++] = static_cast<uint16_t>(r * columns + c);
        }
        if (r + 2 < rows) {
            list[length] = list[length - 1];
            ++length;
        }
    }
    if (length > 0) emit(list, length, context);
    return 0;
}

// The blend mode a draw really uses: mode 0 becomes 14 on an alpha target, and 1 when a texture
// draw needs blending (alpha without a blend graph, colour key or alpha with a cross-fade or mask
// graph, any threshold graph); mode 3 becomes 16 where the device subtracts (subtractAs16).
inline int Graphics_EffectiveBlendMode(int mode, int alphaTarget, bool texture, bool blendTexture, int blendKind,
                                       int colorKey, int alphaBlend, bool subtractAs16)
{
    if (mode == 0) {
        int e = alphaTarget != 0 ? 14 : 0;
        if (texture) {
            const bool keyOrBlend = colorKey != 0 || alphaBlend != 0;
            if ((!blendTexture && alphaBlend != 0) ||
                (blendTexture && (blendKind == 0 || blendKind == 2) && keyOrBlend) || (blendTexture && blendKind == 1))
                e = 1;
        }
        return e;
    }
    if (mode == 3 && subtractAs16) return 16;
    return mode < 0 || mode >= 23 ? 0 : mode;
}

// The alpha-blend and colour-key flags a draw's flags word asks for: with 0x8000, 0x1 and 0x10000
// or 0x20000, a blend mode other than 0 and 8 blends; else the two flags as given, except that a
// filtered (bilinear, without 0x2) colour-keyed draw blends instead.
inline void Graphics_DrawAlphaFlags(int flags, int* alphaBlend, int* colorKey)
{
    *alphaBlend = 0;
    *colorKey = 0;
    if ((flags & 0x8000) == 0 || (flags & 0x1) == 0 || (flags & 0x30000) == 0) return;
    if (g_DrawState.BlendMode != 0 && g_DrawState.BlendMode != 8) {
        *alphaBlend = 1;
        return;
    }
    *alphaBlend = (flags & 0x10000) != 0 ? 1 : 0;
    *colorKey = (flags & 0x20000) != 0 ? 1 : 0;
    if ((flags & 0x2) == 0 && g_DrawState.Interpolation == 1) {
        *alphaBlend = 1;
        *colorKey = 0;
    }
}

// Calls `visit` with every live record of a handle type, lowest slot to highest.
template <typename Record, typename Visit> void Graphics_ForEachRecord(int type, Visit visit)
{
    HANDLE_TYPE_MANAGER& m = g_HandleTypeManagers[type];
    if (m.Initialised == 0 || m.Slots == nullptr || m.LiveCount == 0) return;
    for (int slot = m.LowestSlot; slot <= m.HighestSlot; ++slot)
        if (HANDLE_HEADER* header = m.Slots[slot]) visit(reinterpret_cast<Record*>(header));
}

// The threshold blend's scale s and offset o for border position p1 and range 2 or more: the drawn
// alpha is clamp(clamp(blend alpha + o) x s) times the main alpha.
inline void Graphics_ThresholdFactor(int p1, int range, float* scale, float* offset)
{
    int split = 256, full = 512, step = 255;
    *scale = 1.0f;
    if (range <= 64) {
        *scale = 4.0f;
        split = 1024;
        full = 1280;
        step = 64;
    } else if (range <= 128) {
        *scale = 2.0f;
        split = 512;
        full = 768;
        step = 128;
    }
    const int t = full - p1 * full / 255;
    if (t < split) *offset = -static_cast<float>(255 - t * 255 / split) / 255.0f;
    else *offset = static_cast<float>((t - split) * step / 256) / 255.0f;
}

// The conversion options of a transfer: colour key when asked, the texture has alpha and no alpha
// image is given; a blend graph takes its alpha from the source's red.
inline CONVERT_OPTIONS Graphics_TransferOptions(int transparentColor, const PIXEL_FORMAT* textureFormat,
                                                const RASTER_IMAGE* alphaImage, int blendGraphFlag, int transparentFlag)
{
    CONVERT_OPTIONS o{};
    o.KeyToAlpha = transparentFlag != 0 && BaseImage_HasAlpha(textureFormat) != 0 &&
                           (alphaImage == nullptr || alphaImage->Pixels == nullptr)
                       ? 1
                       : 0;
    o.KeyColor = static_cast<uint32_t>(transparentColor) & 0xFFFFFFu;
    o.AlphaFromRed = blendGraphFlag != 0 ? 1 : 0;
    return o;
}

inline int Graphics_PixelBytes(const PIXEL_FORMAT* f)
{
    return f->BytesPerPixel != 0 ? f->BytesPerPixel : f->ColorBits / 8;
}

// Bytes of one level of an image of the given size (DXT: 4 x 4 blocks of 8 or 16 bytes).
inline int64_t Graphics_ImageLevelBytes(const PIXEL_FORMAT* f, int w, int h)
{
    if (f->CompressedKind != 0) {
        const int64_t blocks = static_cast<int64_t>(std::max(1, (w + 3) / 4)) * std::max(1, (h + 3) / 4);
        return blocks * (f->CompressedKind == 1 ? 8 : 16);
    }
    return static_cast<int64_t>(w) * h * Graphics_PixelBytes(f);
}

// Copies the last converted column one to the right and the last row one down (and the corner),
// so a piece narrower or lower than its texture filters against its own edge.
inline void Graphics_ReplicateEdges(uint8_t* buffer, int pitch, int bpp, int columns, int rows, int extraColumn,
                                    int extraRow)
{
    if (extraColumn != 0 && columns > 0) {
        for (int y = 0; y < rows; ++y) {
            uint8_t* row = buffer + static_cast<int64_t>(y) * pitch;
            std::memcpy(row + columns * bpp, row + (columns - 1) * bpp, static_cast<size_t>(bpp));
        }
    }
    if (extraRow != 0 && rows > 0) {
        uint8_t* last = buffer + static_cast<int64_t>(rows - 1) * pitch;
        std::memcpy(last + pitch, last, static_cast<size_t>((columns + extraColumn) * bpp));
    }
}

// 1 when drawing goes to one hardware graph with alpha (no extra render-target slots, not a
// screen), the draw state's alpha-target flag.
inline int Graphics_AlphaTargetFlag()
{
    for (int i = 1; i < 8; ++i)
        if (g_DrawState.RenderTargets[i] != 0) return 0;
    const int target = g_DrawState.DrawTarget;
    if (target == -2 || target == -3 || target == -4 || target == -5) return 0;
    const GRAPH_HANDLE_DATA* g = Graphics_GetGraphRecord(target, 0);
    return g != nullptr && g->Original != nullptr && g->Original->Format.AlphaChannel != 0 &&
                   g->Original->Format.Hardware != 0
               ? 1
               : 0;
}

// The walk of a transfer over a graph's texture pieces: the source rectangle `width` x `height`
// from `origin` in the image goes to (destX, destY) of the graph; `visit` (piece, destination
// rectangle in the piece, source rectangle in the image) runs for each piece it meets. The first
// negative result of `visit` ends the walk with -1; else 0.
template <typename Visit>
int Graphics_WalkTransferPieces(GRAPH_HANDLE_DATA* record, const POINT* origin, int width, int height, int destX,
                                int destY, Visit visit)
{
    for (int i = 0; i < record->DrawInfoCount; ++i) {
        const GRAPH_TEXTURE_DRAW_INFO& info = record->DrawInfo[i];
        RECT pieceRect, sourceRect;
        if (Graphics_ClipRectToTexturePiece(&info, origin, width, height, destX, destY, &pieceRect, &sourceRect) < 0)
            continue;
        if (visit(info.Piece, pieceRect, sourceRect) < 0) return -1;
    }
    return 0;
}

// Keeps the hue and saturation and raises the brightness to full; greys (and black) give white.
void Graphics_RgbToMaxBrightnessRgb(int r, int g, int b, uint8_t* outR, uint8_t* outG, uint8_t* outB);
// The 128 x 128 x 128 lookup volume of that rule, B, G, R, A bytes per texel, rows of 512 bytes
// and slices of 65536 (the first 8 x 8 x 8 corner white).
void Graphics_FillRgbToMaxBrightnessVolume(uint8_t* texels);

// Calls `release` with every live record of the handle type, lowest slot first, each waited for
// (asynchronous loading) first.
template <typename Record, typename Release> void Graphics_ForEachHandleRecord(int type, Release release)
{
    Graphics_ForEachRecord<Record>(type, [&](Record* record) {
        Handle_BlockUntilLoaded(reinterpret_cast<HANDLE_HEADER*>(record)->Handle);
        release(record);
    });
}

// A back end's steps of a device rebuild; AfterSetup may be null.
struct DEVICE_REBUILD_STEPS {
    int (*Setup)();                 // the device and its own objects, 0 or -1
    int (*AfterSetup)();            // what the back end drops right after a new device
    int (*RestoreHandleObjects)();  // every live handle's device objects made again
    void (*RestoreDrawSettings)();  // the device state rebuilt from the cache
    int (*RefreshAll)();            // every cached value sent again
};

// The rebuild after a mode change (newMode 1: the new screen size, colour bits and refresh rate)
// or a lost device (newMode 0: input restarted): every device object discarded, the device set up
// again, handles, mask screen, render targets, draw settings, reloaded graphs and model buffers
// restored; after a loss also the clip rectangle and the matrices. 0; -1 when no new device could
// be made (the device path stays chosen, so the next rebuild tries again).
int Graphics_RebuildDevice(const DEVICE_REBUILD_STEPS& steps, int newMode, int width, int height, int bits,
                           int refresh);

}  // namespace ViRez
