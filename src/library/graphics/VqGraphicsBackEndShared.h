// Pieces both device back ends use alike: the library pixel formats behind a back end's device
// formats, built once from a table, the highest-enabled-light bookkeeping of the light tables, the
// effective blend mode and threshold factor of the draw-state preparation, the conversion options,
// edge replication and level sizes of graph transfers, the handle walks and the rebuild sequence of
// a device, and the index strips of a vertex grid.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>

#include "PlatformKernel32.h"
#include "graphics/VqGraphicsDeviceLimits.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/VqMask.h"
#include "graphics/image/VqBaseImage.h"
#include "handle/VqHandle.h"
#include "memory/VqMemory.h"
#include "model/VqModel.h"
#include "movie/VqMovie.h"
#include "system/VqLog.h"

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

// The linear fog words of both back ends' constants: end / (end - start) and -1 / (end - start),
// read by the shaders as the factor word0 + word1 x distance, clamped to 0-1 (1 no fog). Mend: with
// equal start and end the slope is 1e20 instead of infinite, so that the factor is 1 before the
// start and 0 from it on; infinite words make it infinity minus infinity (no number) at every
// distance past 0, and the shaders' fog is then undefined.
inline void Graphics_FogLinearTerms(float start, float end, float* intercept, float* slope)
{
    const float range = end - start;
    if (range != 0.0f) {
        *intercept = end / range;
        *slope = -1.0f / range;
    } else {
        *intercept = end * 1.0e20f;
        *slope = -1.0e20f;
    }
}

// The spot-cone words of a light's constants: cos(phi / 2) and 1 / (cos(theta / 2) - cos(phi / 2)).
// Equal cones give +infinity (the quotient's IEEE value, without dividing by zero): the shaders
// then light a point inside the cone fully and one outside not at all, a hard edge.
inline void Graphics_LightSpotTerms(const LIGHT_PARAM& light, float* cosHalfPhi, float* spotScale)
{
    const float cosPhi = std::cos(light.Phi / 2.0f), cosTheta = std::cos(light.Theta / 2.0f);
    const float span = cosTheta - cosPhi;
    *cosHalfPhi = cosPhi;
    *spotScale = span != 0.0f ? 1.0f / span : std::numeric_limits<float>::infinity();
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

// Face `face` of `image` (and of `alphaImage` when it has pixels), the rectangle `sourceRect`,
// converted to `textureFormat` at `target` (rows of `pitch` bytes). 0, or non-zero on failure.
inline int Graphics_ConvertTransferFace(void* target, int pitch, const PIXEL_FORMAT* textureFormat,
                                        const RASTER_IMAGE* image, const RASTER_IMAGE* alphaImage, int face,
                                        const RECT* sourceRect, const CONVERT_OPTIONS& options)
{
    const bool withAlpha = alphaImage != nullptr && alphaImage->Pixels != nullptr;
    const auto* pixels = static_cast<const uint8_t*>(image->Pixels) + face * BaseImage_GetDataSize(image);
    const uint8_t* alphaPixels =
        withAlpha ? static_cast<const uint8_t*>(alphaImage->Pixels) + face * BaseImage_GetDataSize(alphaImage)
                  : nullptr;
    return BaseImage_ConvertPixelRect(target, pitch, textureFormat, pixels, image->Pitch, &image->Format, alphaPixels,
                                      withAlpha ? alphaImage->Pitch : 0, withAlpha ? &alphaImage->Format : nullptr, 0,
                                      0, sourceRect, options);
}

// The levels of a transfer: for each face, level 0 converted from `sourceRect` of `image` (and
// `alphaImage`) into the first half of `buffer` (halves of `half` bytes, rows of `pitch`, the
// power-of-two size W x H), each further level built from the one before into the other half.
// `upload` (face, level, converted pixels, the destination rectangle shifted down by the level and
// at least one pixel wide and high) sends each; its first non-zero result, or a failed conversion,
// ends the walk with -1. 0 when every level went.
template <typename Upload>
int Graphics_ConvertTransferLevels(uint8_t* buffer, int64_t half, int pitch, int W, int H, int faces, int levels,
                                   const RASTER_IMAGE* image, const RASTER_IMAGE* alphaImage,
                                   const PIXEL_FORMAT* textureFormat, const RECT* sourceRect,
                                   const CONVERT_OPTIONS& options, const RECT* destRect, Upload upload)
{
    for (int face = 0; face < faces; ++face) {
        int w = W, h = H;
        for (int k = 0; k < levels; ++k) {
            uint8_t* target = buffer + (k % 2 == 0 ? 0 : half);
            if (k == 0) {
                // Bytes past the converted rectangle would be averaged into the smaller levels.
                std::memset(buffer, 0, static_cast<size_t>(half * 2));
                if (Graphics_ConvertTransferFace(target, pitch, textureFormat, image, alphaImage, face, sourceRect,
                                                 options) != 0)
                    return -1;
            } else {
                const uint8_t* from = buffer + (k % 2 == 0 ? half : 0);
                BaseImage_BuildMipLevel(textureFormat, target, pitch, from, pitch, 0, 0, 0, 0, w, h);
                w = std::max(1, w / 2);
                h = std::max(1, h / 2);
            }
            RECT rect{destRect->left >> k, destRect->top >> k, destRect->right >> k, destRect->bottom >> k};
            if (rect.right <= rect.left) rect.right = rect.left + 1;
            if (rect.bottom <= rect.top) rect.bottom = rect.top + 1;
            if (upload(face, k, target, rect) != 0) return -1;
        }
    }
    return 0;
}

// 1 when drawing goes to one hardware graph with alpha (no graph in render-target slots 1-7, not a
// screen), the draw state's alpha-target flag. A slot is free holding 0 or -1: a screen-mode change
// and BindRenderTarget(slot, -1, ...) leave -1 there, and counted as bound it would keep the flag 0
// for every target afterwards.
inline int Graphics_AlphaTargetFlag()
{
    for (int i = 1; i < 8; ++i)
        if (g_DrawState.RenderTargets[i] > 0) return 0;
    const int target = g_DrawState.DrawTarget;
    if (target == -2 || target == -3 || target == -4 || target == -5) return 0;
    const GRAPH_HANDLE_DATA* g = Graphics_GetGraphRecord(target, 0);
    if (g == nullptr || g->Original == nullptr) return 0;
    const GRAPH_FORMAT& f = g->Original->Format;
    return f.DrawValid != 0 && f.AlphaChannel != 0 && f.Hardware != 0 ? 1 : 0;
}

// The walk of a transfer over a graph's texture pieces: the source rectangle `width` x `height`
// from `origin` in the image goes to (destX, destY) of the graph, or with `wholeImage` of the
// graph's whole image record (all its pieces, whatever part of them the graph shows); `visit`
// (piece, destination rectangle in the piece, source rectangle in the image) runs for each piece
// it meets. The first negative result of `visit` ends the walk with -1; else 0.
template <typename Visit>
int Graphics_WalkTransferPieces(GRAPH_HANDLE_DATA* record, int wholeImage, const POINT* origin, int width, int height,
                                int destX, int destY, Visit visit)
{
    RECT pieceRect, sourceRect;
    if (wholeImage != 0) {
        GRAPH_ORIGINAL* original = record->Original;
        for (int i = 0; i < original->PieceCount; ++i) {
            GRAPH_TEXTURE_PIECE* piece = &original->Pieces[i];
            if (Graphics_ClipRectToImageArea(piece, origin, width, height, destX, destY, &pieceRect, &sourceRect) < 0)
                continue;
            if (visit(piece, pieceRect, sourceRect) < 0) return -1;
        }
        return 0;
    }
    for (int i = 0; i < record->DrawInfoCount; ++i) {
        const GRAPH_TEXTURE_DRAW_INFO& info = record->DrawInfo[i];
        if (Graphics_ClipRectToTexturePiece(&info, origin, width, height, destX, destY, &pieceRect, &sourceRect) < 0)
            continue;
        if (visit(info.Piece, pieceRect, sourceRect) < 0) return -1;
    }
    return 0;
}

// ---- Mask surfaces -----------------------------------------------------------------------------------

// The start of making a back end's mask surfaces: the device formats of the screen target and of
// the mask (in the device's `colorFormats`) checked, then the texture size for a screen of
// width x height kept in `m`. False without a device or for an empty size.
template <typename Surfaces, typename Format>
bool Graphics_Mask_BeginSurfaces(const Format* colorFormats, bool device, int width, int height, Surfaces& m)
{
    Mask_CheckDeviceFormats(colorFormats[DEVICE_COLOR_FORMAT_SCREEN_TARGET], colorFormats[DEVICE_COLOR_FORMAT_MASK]);
    if (!device || width <= 0 || height <= 0) return false;
    m.TextureWidth = Mask_TextureSize(width);
    m.TextureHeight = Mask_TextureSize(height);
    return true;
}

// A current mask object moved to its old slot (kept while the mask screen is enlarged), what the
// old slot still held released first with `release`.
template <typename Object, typename Release>
void Graphics_Mask_MoveToOld(Object*& old, Object*& current, Release release)
{
    if (old != nullptr) release(old);
    old = current;
    current = nullptr;
}

// ---- Sub back buffer -----------------------------------------------------------------------------

// The sub back buffer made with the back end's `create` in full screen (a window draws to its back
// buffer directly); 0.
int Graphics_SubBackBuffer_SetupWith(int (*create)());

// ---- Device libraries -------------------------------------------------------------------------------

// A device library loaded by a back end freed, its handle cleared and `note` logged; nothing when
// it is not loaded.
void Graphics_FreeDeviceLibrary(HMODULE* module, const char16_t* note);

// ---- Shaders and shadow maps -----------------------------------------------------------------------

// A shader made from compiled code for a Shader handle: `make` (record, the record's objects,
// vertex or not) makes the device object and keeps a copy of the code (0, or -1 with the failure
// logged); empty code goes to `make` too, whose device refuses it with the failure line. -1
// without a record, code or device. The caller's block is freed when `freeCode` asks, whether it
// was taken or not.
template <typename Objects, typename Make>
int Graphics_Shader_CreateWith(int shader, int kind, const void* code, int size, int freeCode, int loadingThreadFlag,
                               bool device, Make make)
{
    int result = -1;
    SHADER_HANDLE_DATA* record = Graphics_GetShaderRecord(shader, loadingThreadFlag);
    // Mend: no code, or a negative size, would have the device read code from nowhere or a block
    // of a huge size.
    if (record != nullptr && record->Data != nullptr && code != nullptr && size >= 0 && device)
        result = make(record, Graphics_BackEndArea<Objects>(record), kind == SHADER_KIND_VERTEX);
    if (freeCode != 0 && code != nullptr) VQ_FREE(const_cast<void*>(code));
    return result;
}

// A made shader kept in its record: the code copy (replacing an older one), the kind, the device
// object and the code size.
template <typename Objects, typename Object>
void Graphics_Shader_Keep(SHADER_HANDLE_DATA* record, Objects* o, void* copy, Object* object, int size, bool vertex)
{
    if (record->Code != nullptr) VQ_FREE(record->Code);
    record->Code = copy;
    record->Kind = vertex ? SHADER_KIND_VERTEX : SHADER_KIND_PIXEL;
    o->Shader = object;
    o->CodeSize = size;
}

// The start of a shadow map's device objects: the record checked (a device, a set size), its
// formats chosen, and the device colour format of the chosen index read from `colorFormats` into
// `format`. The record's objects; null when the record cannot have them or the device has no
// such format (logged).
template <typename Objects, typename Format>
Objects* Graphics_ShadowMap_BeginCreate(SHADOWMAP_HANDLE_DATA* shadowMap, bool device, const Format* colorFormats,
                                        Format* format)
{
    if (shadowMap == nullptr || shadowMap->Data == nullptr || !device) return nullptr;
    if (shadowMap->Width <= 0 || shadowMap->Height <= 0) return nullptr;
    Objects* o = Graphics_BackEndArea<Objects>(shadowMap);
    Graphics_ShadowMap_ChooseFormats(o->FloatFormat, o->BitDepth, &o->ColorFormatIndex, &o->DepthFormatIndex);
    *format = colorFormats[o->ColorFormatIndex];
    if (*format != 0) return o;
    Log_WriteTextUtf16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return nullptr;
}

// ---- Draw-state sections ---------------------------------------------------------------------------
// A back end's draw-state section (its cache's Draw) has the fields these read and write by name.

// The blend texture's size and its inverse (0 for a zero side) kept for the blend coordinates.
template <typename Section> void Graphics_DrawSection_SetBlendSize(Section& s, int width, int height)
{
    s.BlendWidth = static_cast<float>(width);
    s.BlendHeight = static_cast<float>(height);
    s.BlendInvWidth = width != 0 ? 1.0f / static_cast<float>(width) : 0.0f;
    s.BlendInvHeight = height != 0 ? 1.0f / static_cast<float>(height) : 0.0f;
}

// The parameters of a blend kind (cross-fade: P0; threshold: P1 and the range); null reads as
// zeros.
inline const int* Graphics_BlendParams(const int* parameters)
{
    static const int kNone[2] = {0, 0};
    return parameters != nullptr ? parameters : kNone;
}

template <typename Section> bool Graphics_DrawSection_BlendParamUnchanged(const Section& s, int kind, const int* p)
{
    if (s.BlendKind != kind) return false;
    if (kind == 0) return s.CrossFadeParam == p[0];
    if (kind == 1) return s.BorderParam == p[0] && s.BorderRange == p[1];
    return true;
}

template <typename Section> void Graphics_DrawSection_StoreBlendParam(Section& s, int kind, const int* p)
{
    if (kind == 0) s.CrossFadeParam = p[0];
    if (kind == 1) {
        s.BorderParam = p[0];
        s.BorderRange = p[1];
    }
    s.BlendKind = kind;
}

// The lighting step of a draw-state preparation: with 0x200 (and lighting not switched off) the
// changed lights are sent (which switches lighting on), a changed material is sent (its flag
// cleared) and the vertex colour sources follow the core's vertex-colour-off words, else lighting
// goes off; 0x400 asks for specular unless the core keeps it off. The back end's cache setters
// are the template arguments.
template <int (*SetLighting)(int), int (*SetMaterial)(const MATERIAL_PARAM*), int (*SetSpecularEnable)(int),
          int (*SetUseVertexDiffuse)(int), int (*SetUseVertexSpecular)(int), typename Cache>
void Graphics_PrepareLighting(int flags, const Cache& c)
{
    DRAW_STATE& d = g_DrawState;
    if ((flags & 0x200) != 0 && d.LightingOff == 0) {
        if (g_Lights.Changed != 0) Graphics_ApplyLights();
        else if (c.Lighting == 0) SetLighting(1);
        if (d.MaterialChanged != 0) {
            d.MaterialChanged = 0;
            SetMaterial(&d.Material);
        }
        const int diffuse = d.VertexDiffuseOff == 0 ? 1 : 0;
        if (diffuse != c.UseVertexDiffuse) SetUseVertexDiffuse(diffuse);
        const int specular = d.VertexSpecularOff == 0 ? 1 : 0;
        if (specular != c.UseVertexSpecular) SetUseVertexSpecular(specular);
    } else if (c.Lighting == 1) {
        SetLighting(0);
    }
    const int specular = d.SpecularOff == 0 && (flags & 0x400) != 0 ? 1 : 0;
    if (specular != c.SpecularEnable) SetSpecularEnable(specular);
}

// The blend step of a draw-state preparation: ignore-colour, blend mode with the draw's colour-key
// and alpha-blend flags, and alpha test sent where the section differs from the draw state. The
// back end's draw-state setters are the template arguments.
template <int (*SetIgnoreColor)(int), int (*SetBlendMode)(int, int, int), int (*SetAlphaTest)(int, int),
          typename Section>
void Graphics_PrepareBlendSetters(const Section& s, int alphaBlend, int colorKey)
{
    const DRAW_STATE& d = g_DrawState;
    if (d.IgnoreColor != s.IgnoreColor) SetIgnoreColor(d.IgnoreColor);
    if (d.BlendMode != s.BlendMode || colorKey != s.ColorKey || alphaBlend != s.AlphaBlend)
        SetBlendMode(d.BlendMode, colorKey, alphaBlend);
    if (d.AlphaTestMode != s.AlphaTestMode || d.AlphaTestRef != s.AlphaTestRef)
        SetAlphaTest(d.AlphaTestMode, d.AlphaTestRef);
}

// ---- Draw targets ---------------------------------------------------------------------------------

// The alpha-target flag brought up to date after the render targets changed: a new value marks the
// draw state and the back end's preparation (`drawDirty`) changed.
inline void Graphics_UpdateAlphaTargetFlag(int* drawDirty)
{
    const int flag = Graphics_AlphaTargetFlag();
    if (flag == g_DrawState.AlphaTarget) return;
    g_DrawState.AlphaTarget = flag;
    *drawDirty = 1;
    g_DrawState.Changed = 1;
}

// The blend graph set for drawing: a hardware graph's first piece goes to `setTexture` (piece) and
// the kind and parameters to `setParam`; otherwise the draw state forgets the blend graph and a
// bound blend texture (or any, when the cache is forced) is unbound with `setTexture` (null).
template <typename Cache, typename SetTexture, typename SetParam>
int Graphics_ApplyBlendGraph(GRAPH_HANDLE_DATA* blendGraph, int kind, const int* parameters, const Cache& cache,
                             SetTexture setTexture, SetParam setParam)
{
    if (blendGraph != nullptr && blendGraph->Original != nullptr && blendGraph->Original->Format.Hardware != 0 &&
        blendGraph->DrawInfoCount > 0) {
        setTexture(blendGraph->DrawInfo[0].Piece);
        setParam(kind, parameters);
        return 0;
    }
    g_DrawState.BlendGraph = -1;
    if (cache.Draw.BlendTexture != nullptr || cache.Force != 0) setTexture(nullptr);
    return 0;
}

// The depth buffer a draw to the current target uses when no shadow map is the target: the depth
// graph's when it has one (`hasDepth`) at least as large as the target; else the target graph's
// own; else the default one (`defaultWidth` x `defaultHeight`) when it is at least as large, as it
// always is for the screen; else none.
struct GRAPHICS_DEPTH_CHOICE {
    const GRAPH_HANDLE_DATA* Graph;  // the graph whose depth buffer is used, or null
    bool Default;                    // with no graph: the default depth buffer (false: none)
};
template <typename HasDepth>
GRAPHICS_DEPTH_CHOICE Graphics_ChooseDepthTarget(int defaultWidth, int defaultHeight, HasDepth hasDepth)
{
    const GRAPH_HANDLE_DATA* target = Graphics_GetGraphRecord(g_DrawState.DrawTarget, 0);
    const GRAPH_HANDLE_DATA* depth = Graphics_GetGraphRecord(g_DrawState.DepthTarget, 0);
    const int width = target != nullptr ? target->Width : g_DrawState.TargetWidth;
    const int height = target != nullptr ? target->Height : g_DrawState.TargetHeight;
    if (hasDepth(depth) && depth->Width >= width && depth->Height >= height) return {depth, false};
    if (target == nullptr) return {nullptr, true};
    if (hasDepth(target)) return {target, false};
    return {nullptr, width <= defaultWidth && height <= defaultHeight};
}

// A slot emptied: its draw-state entry cleared (slot 0 keeps the draw target's).
inline void Graphics_ClearRenderTargetSlot(int slot)
{
    if (slot <= 0) return;
    g_DrawState.RenderTargets[slot] = 0;
    g_DrawState.SurfaceIndex[slot] = 0;
}

// The rectangle of a read-back from a surface of width x height: `rect`, or the whole surface when
// null. False for a rectangle outside the surface or empty.
// Mend: a lock reads one texture piece of a graph (or the screen), and the rectangle it is given is
// checked against the graph; a draw target wider or taller than one texture is made of several
// pieces, and a rectangle of it that reaches past the piece read would give an image whose rows run
// past the end of that piece's copy. Such a lock is refused, as one outside the graph is.
inline bool Graphics_ReadBackRect(const RECT* rect, int width, int height, RECT* out)
{
    *out = rect != nullptr ? *rect : RECT{0, 0, width, height};
    return out->left >= 0 && out->top >= 0 && out->right <= width && out->bottom <= height && out->right > out->left &&
           out->bottom > out->top;
}

// A rectangle of a graph moved to where the graph lies in its first texture piece: a sub-graph
// starts at its offset in the texture it shares; the rectangle as it is for anything else.
inline RECT Graphics_GraphRectInTexture(const GRAPH_HANDLE_DATA* graph, RECT r)
{
    if (graph == nullptr || graph->DrawInfoCount < 1) return r;
    const int dx = graph->DrawInfo[0].TextureX - graph->DrawInfo[0].GraphX;
    const int dy = graph->DrawInfo[0].TextureY - graph->DrawInfo[0].GraphY;
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The index of the texture piece that rectangle lies in: the piece of the graph's first draw area,
// which a lock of the graph's pixels names (0 for anything but a device graph).
inline int Graphics_GraphFirstPiece(const GRAPH_HANDLE_DATA* graph)
{
    if (graph == nullptr || graph->DrawInfoCount < 1 || graph->Original == nullptr ||
        graph->DrawInfo[0].Piece == nullptr)
        return 0;
    return static_cast<int>(graph->DrawInfo[0].Piece - graph->Original->Pieces);
}

// Locks the rectangle r of a draw target given in its own coordinates, a graph's moved to where the
// graph lies in its texture (`record`: the target's graph record, null for a screen), as
// Graphics_LockDrawTargetRect does; unlocked with Graphics_UnlockDrawTarget.
int Graphics_LockGraphRect(const RECT& r, RASTER_IMAGE* out, int target, const GRAPH_HANDLE_DATA* record, int surface);

// A rectangle of the draw target (x1, y1)-(x2, y2) copied into a graph that cannot be drawn to:
// read back from the target (`source`: its graph record, null for a screen), then transferred to
// (destX, destY) of the graph. 0, or -1.
int Graphics_CopyTargetRectThroughImage(GRAPH_HANDLE_DATA* destination, const GRAPH_HANDLE_DATA* source,
                                        int sourceTarget, int sourceSurface, int x1, int y1, int x2, int y2, int destX,
                                        int destY);

// Keeps the hue and saturation and raises the brightness to full; greys (and black) give white.
void Graphics_RgbToMaxBrightnessRgb(int r, int g, int b, uint8_t* outR, uint8_t* outG, uint8_t* outB);
// The 128 x 128 x 128 lookup volume of that rule, B, G, R, A bytes per texel, rows `rowPitch`
// bytes apart and slices `slicePitch` (the first 8 x 8 x 8 corner white); the bytes between rows
// and slices are left as they are.
void Graphics_FillRgbToMaxBrightnessVolume(uint8_t* texels, int64_t rowPitch, int64_t slicePitch);

// Calls `release` with every live record of the handle type, lowest slot first, each waited for
// (asynchronous loading) first.
template <typename Record, typename Release> void Graphics_ForEachHandleRecord(int type, Release release)
{
    Graphics_ForEachRecord<Record>(type, [&](Record* record) {
        Handle_BlockUntilLoaded(reinterpret_cast<HANDLE_HEADER*>(record)->Handle);
        release(record);
    });
}

// Every live handle's device objects released by the back end's release functions: graph
// textures (the movie of a graph that has one told that its frame surface is lost), shadow maps,
// vertex and index buffers, shaders.
template <auto ReleaseShadowMap, auto ReleaseBuffer, auto ReleaseShader> void Graphics_ReleaseHandleObjects()
{
    Graphics_ForEachHandleRecord<GRAPH_HANDLE_DATA>(HANDLE_TYPE_GRAPH, [](GRAPH_HANDLE_DATA* graph) {
        if (graph->Original != nullptr) Graphics_Hardware_Texture_Release(graph->Original);
        if (graph->Movie > 0) Movie_MarkYuvSurfaceLost(graph->Movie);
    });
    Graphics_ForEachHandleRecord<SHADOWMAP_HANDLE_DATA>(HANDLE_TYPE_SHADOW_MAP, ReleaseShadowMap);
    Graphics_ForEachHandleRecord<BUFFER_HANDLE_DATA>(HANDLE_TYPE_VERTEX_BUFFER, ReleaseBuffer);
    Graphics_ForEachHandleRecord<BUFFER_HANDLE_DATA>(HANDLE_TYPE_INDEX_BUFFER, ReleaseBuffer);
    Graphics_ForEachHandleRecord<SHADER_HANDLE_DATA>(HANDLE_TYPE_SHADER, ReleaseShader);
}

// Forgets the shaders and the vertex and index buffers a render-state cache records as bound (the
// objects belong to their owners).
template <typename Cache> void Graphics_Cache_ForgetShadersAndBuffers(Cache& c)
{
    c.VertexShader = nullptr;
    c.VertexShaderOwned = 0;
    c.PixelShader = nullptr;
    c.PixelShaderOwned = 0;
    c.VertexBuffer = nullptr;
    c.VertexStride = 0;
    c.IndexBuffer = nullptr;
}

// A transfer into a graph as both back ends start it: the graph's record and image, the pixel
// format the texture is written in, and the source rectangle's corner and size.
struct GRAPHICS_TRANSFER {
    GRAPH_HANDLE_DATA* Record;
    GRAPH_ORIGINAL* Original;
    const PIXEL_FORMAT* Format;
    POINT Origin;
    int Width, Height;
    int Result;  // the answer when the transfer does not go on
};

// The start of a transfer into a graph: -1 without a device; the pending batch drawn; 0 for an
// empty source rectangle; -1 unless the graph is a hardware graph, there is a colour image with
// pixels and `formatOf` (the graph's image) names the texture's pixel format. True when the
// transfer goes on, with `t` filled in; false with `t->Result` the answer.
template <typename FormatOf>
bool Graphics_Transfer_Begin(bool device, const RECT* source, int graph, const RASTER_IMAGE* color,
                             int loadingThreadFlag, FormatOf formatOf, GRAPHICS_TRANSFER* t)
{
    *t = GRAPHICS_TRANSFER{};
    t->Result = -1;
    if (!device) return false;
    Graphics_Hardware_VertexBatch_Flush(loadingThreadFlag);
    // A held-back model draw is main-thread state drawn with the main thread's device calls: a
    // loading thread leaves it to the main thread's next state change.
    if (loadingThreadFlag == 0 && Model_IsDrawPending() != 0) Model_FlushPendingDraw();
    t->Result = 0;
    if (source == nullptr || source->right - source->left <= 0 || source->bottom - source->top <= 0) return false;
    t->Result = -1;
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, loadingThreadFlag);
    if (record == nullptr || record->Original == nullptr || color == nullptr || color->Pixels == nullptr ||
        record->Original->Format.Hardware == 0)
        return false;
    t->Format = formatOf(record->Original);
    if (t->Format == nullptr) return false;
    t->Record = record;
    t->Original = record->Original;
    t->Origin = POINT{source->left, source->top};
    t->Width = source->right - source->left;
    t->Height = source->bottom - source->top;
    return true;
}

// Runs `apply` with the cache's force flag set (every value it sets is sent again), then puts the
// flag back.
template <typename Cache, typename Apply> void Graphics_WithCacheForced(Cache& c, Apply apply)
{
    const int force = c.Force;
    c.Force = 1;
    apply();
    c.Force = force;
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
