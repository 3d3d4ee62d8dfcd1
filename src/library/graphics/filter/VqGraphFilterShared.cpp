// What both device back ends' filter passes share: the shader names and slots, the channel-mix
// choice, the work textures, named shaders made on first use, the pass rectangles and the final copy.
#include "graphics/filter/VqGraphFilterShared.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "file/VqArchive_Reader.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDraw.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/VqGraphicsShader.h"
#include "handle/VqHandle.h"
#include "system/VqLog.h"
#include "system/VqSystemWin.h"

namespace ViRez {

int g_GraphFilterWorkTexture[GRAPH_FILTER_WORK_FORMATS * 32] = {
#define VQ_M1x8 -1, -1, -1, -1, -1, -1, -1, -1
#define VQ_M1x64 VQ_M1x8, VQ_M1x8, VQ_M1x8, VQ_M1x8, VQ_M1x8, VQ_M1x8, VQ_M1x8, VQ_M1x8
    VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64,
    VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64,
#undef VQ_M1x64
#undef VQ_M1x8
};

int g_GraphFilterSecondTexture[GRAPH_FILTER_WORK_FORMATS * GRAPH_FILTER_WORK_EXPONENTS] = {
#define VQ_M1x8 -1, -1, -1, -1, -1, -1, -1, -1
#define VQ_M1x64 VQ_M1x8, VQ_M1x8, VQ_M1x8, VQ_M1x8, VQ_M1x8, VQ_M1x8, VQ_M1x8, VQ_M1x8
    VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64, VQ_M1x64,
#undef VQ_M1x64
#undef VQ_M1x8
};

const char* const GRAPH_FILTER_SHADER_NAMES[GRAPH_FILTER_SLOT_NAMED_COUNT] = {
    "Mono.pso",
    "Gauss_08Pixel_PS.pso",
    "Gauss_16Pixel_PS.pso",
    "Gauss_32Pixel_PS.pso",
    "DownScaleX2.pso",
    "DownScaleX4.pso",
    "DownScaleX8.pso",
    "BrightClipLess.pso",
    "BrightClipFillLess.pso",
    "BrightClipGreater.pso",
    "BrightClipFillGreater.pso",
    "Hsb_HSB_BASE.pso",
    "Hsb_HSB_HLOCK.pso",
    "Invert.pso",
    "Level.pso",
    "TwoColor.pso",
    "GradientMap.pso",
    "GradientMapRev.pso",
    "PremultipliedAlpha.pso",
    "InterpolatedAlpha.pso",
    "BasBF_Normal.pso",
    "BasBF_Multiple.pso",
    "BasBF_Difference.pso",
    "BasBF_Add.pso",
    "BasBF_Screen.pso",
    "BasBF_Overlay.pso",
    "BasBF_Dodge.pso",
    "BasBF_Burn.pso",
    "BasBF_Darken.pso",
    "BasBF_Lighten.pso",
    "BasBF_SoftLight.pso",
    "BasBF_HardLight.pso",
    "BasBF_Exclusion.pso",
    "BasBF_Normal_AlphaCh.pso",
    "BasBF_Add_AlphaCh.pso",
    "BasBF_Multiple_AOnly.pso",
    "BasBF_PMA_Multiple_AOnly.pso",
    "RGBAMix_Base.pso",
    "Hsb_RGB_TO_HSB.pso",
    "Hsb_HSB_TO_RGB.pso",
};

namespace {

// The creation settings of a draw-valid graph of a colour-format index (the 8-bit RGBA target for
// every index without a float, wide or one- or two-channel layout of its own).
void WorkSettings(int formatIndex, GRAPH_CREATE_SETTINGS* settings)
{
    Graphics_InitGraphCreateSettings(settings, 32, 1, 0);
    settings->DrawValid = 1;
    settings->DrawValidAlpha = 1;
    settings->MipLevels = 1;
    switch (formatIndex) {
    case 14: settings->ChannelBits = 16; break;
    case 15:
    case 16:
        settings->FloatChannels = 1;
        settings->ChannelBits = formatIndex == 15 ? 16 : 32;
        break;
    case 17:
    case 18:
    case 21:
    case 22:
        settings->ChannelCount = formatIndex <= 18 ? 1 : 2;
        settings->ChannelBits = formatIndex == 17 || formatIndex == 21 ? 8 : 16;
        break;
    case 19:
    case 20:
    case 23:
    case 24:
        settings->ChannelCount = formatIndex <= 20 ? 1 : 2;
        settings->FloatChannels = 1;
        settings->ChannelBits = formatIndex == 19 || formatIndex == 23 ? 16 : 32;
        break;
    default: break;
    }
}

}  // namespace

// The size exponent of a 2^e square work texture for width x height; -1 (logged) past the
// table's sizes or the device's limit.
int Graphics_Filter_WorkExponent(int width, int height)
{
    const int larger = std::max(width, height);
    int e = 0;
    while (e < 31 && (1 << e) < larger) ++e;
    const int size = 1 << std::min(e, 30);
    const int maxSize = g_GraphicsSettings.MaxTextureSize;
    // Mend: an exponent past the table's 16 sizes would index past its entries, and a texture past
    // the device's limit would be made of several pieces, of which a pass draws into the first only.
    if (e >= GRAPH_FILTER_WORK_EXPONENTS || (maxSize > 0 && size > maxSize)) {
        Log_Printf(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", size, size);
        return -1;
    }
    return e;
}

// The live graph of a work-texture table entry, or a new draw-valid 2^e square one of the
// colour-format index registered there; -1 (logged) when it cannot be made.
int Graphics_Filter_WorkTextureAt(int& entry, int formatIndex, int e)
{
    if (entry >= 0 && Graphics_GetGraphRecord(entry, 0) != nullptr) return entry;
    entry = -1;
    GRAPH_CREATE_SETTINGS settings;
    WorkSettings(formatIndex, &settings);
    const int size = 1 << e;
    const int graph = CreateBlankGraph(&settings, size, size, 0, 0, nullptr);
    if (graph < 0) {
        Log_Printf(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", size, size);
        return -1;
    }
    entry = graph;
    Handle_SetDeleteNotify(entry, &entry);
    return entry;
}

int Graphics_Filter_ChooseChannelMix(int red, int green, int blue, int alpha, GRAPH_CHANNEL_MIX_CHOICE* out)
{
    *out = GRAPH_CHANNEL_MIX_CHOICE{};
    out->TableIndex = -1;
    int s[4] = {red, green, blue, alpha};
    for (const int v : s)
        if (static_cast<unsigned>(v) > 7) return -1;
    static const char kLetters[4] = {'R', 'G', 'B', 'A'};
    const bool allSource = s[0] < 4 && s[1] < 4 && s[2] < 4 && s[3] < 4;
    const bool allBlend = s[0] >= 4 && s[1] >= 4 && s[2] >= 4 && s[3] >= 4;
    if (allSource || allBlend) {
        if (allBlend) {
            out->Swap = 1;
            for (int& v : s) v -= 4;
        }
        out->TableIndex = ((s[0] * 4 + s[1]) * 4 + s[2]) * 4 + s[3];
        out->Slot = GRAPH_FILTER_SLOT_RGBA_MIX_TABLE + out->TableIndex;
    } else if (s[0] == s[1] && s[1] == s[2] && s[0] != 3 && s[0] != 7) {
        if (s[0] >= 4) {
            out->Swap = 1;
            for (int i = 0; i < 3; ++i) s[i] -= 4;
            s[3] = s[3] < 4 ? s[3] + 4 : s[3] - 4;
        }
        const int a = s[3] - 4;
        std::snprintf(out->Name, sizeof(out->Name), "RGBAMix_S%cS%cS%cB%c.pso", kLetters[s[0]], kLetters[s[0]],
                      kLetters[s[0]], kLetters[a]);
        out->Slot = GRAPH_FILTER_SLOT_RGBA_MIX_FIXED + s[0] * 4 + a;
    } else if ((s[0] == 0 && s[1] == 1 && s[2] == 2) || (s[0] == 4 && s[1] == 5 && s[2] == 6)) {
        if (s[0] == 4) {
            out->Swap = 1;
            for (int i = 0; i < 3; ++i) s[i] -= 4;
            s[3] = s[3] < 4 ? s[3] + 4 : s[3] - 4;
        }
        const int a = s[3] - 4;
        std::snprintf(out->Name, sizeof(out->Name), "RGBAMix_SRSGSBB%c.pso", kLetters[a]);
        out->Slot = GRAPH_FILTER_SLOT_RGBA_MIX_FIXED + 12 + a;
    } else {
        std::snprintf(out->Name, sizeof(out->Name), "%s", GRAPH_FILTER_SHADER_NAMES[GRAPH_FILTER_SLOT_RGBA_MIX_BASE]);
        out->Slot = GRAPH_FILTER_SLOT_RGBA_MIX_BASE;
    }
    std::memcpy(out->Selectors, s, sizeof(s));
    return 0;
}

int Graphics_Filter_ReleaseShaders()
{
    GRAPH_FILTER_SHADER_HANDLE& table = g_GraphFilterShaderHandle;
    for (int& entry : table.Shaders) {
        const int handle = entry;
        if (handle < 0) continue;
        Handle_SetDeleteNotify(handle, nullptr);
        Handle_Delete(handle);
    }
    if (table.GammaTex >= 0) {
        const int handle = table.GammaTex;
        Handle_SetDeleteNotify(handle, nullptr);
        Handle_Delete(handle);
    }
    return Graphics_Filter_ResetCache();
}

int Graphics_Filter_PackageShader(ARCHIVE* package, const char* name, int option)
{
    int offset = 0, size = 0;
    // An empty member goes to the device as any other code, which refuses it with its own line.
    if (Archive_FindMember(package, 1252, name, &offset, &size) != 0) return -1;
    const uint8_t* image = static_cast<const uint8_t*>(Archive_WaitImageLoaded(package));
    if (image == nullptr) return -1;
    return CreateShaderFromCode(SHADER_KIND_PIXEL, image + offset, size, 0, option, nullptr);
}

void Graphics_Filter_LogShaderFailure(const char16_t* failure, const char* name)
{
    char16_t wide[64] = {};
    for (int i = 0; i < 63 && name[i] != 0; ++i) wide[i] = static_cast<unsigned char>(name[i]);
    Log_Printf(failure, wide);
}

int Graphics_Filter_NamedShader(int slot, int (*create)(const char* name, int option), const char16_t* failure)
{
    if (slot < 0 || slot >= GRAPH_FILTER_SLOT_NAMED_COUNT) return -1;
    int& entry = g_GraphFilterShaderHandle.Shaders[slot];
    if (entry >= 0 && Graphics_GetShaderRecord(entry, 1) != nullptr) return entry;
    entry = -1;
    const char* name = GRAPH_FILTER_SHADER_NAMES[slot];
    const int shader = create(name, 0);
    if (shader < 0) {
        Graphics_Filter_LogShaderFailure(failure, name);
        return -1;
    }
    entry = shader;
    Handle_SetDeleteNotify(entry, &entry);
    return entry;
}

int Graphics_Filter_ChannelMixShader(const GRAPH_CHANNEL_MIX_CHOICE& choice, const void* tableCode, int tableSize,
                                     int (*create)(const char* name, int option))
{
    if (choice.Slot < 0 || choice.Slot >= GRAPH_FILTER_SLOT_COUNT) return -1;
    int& entry = g_GraphFilterShaderHandle.Shaders[choice.Slot];
    if (entry >= 0 && Graphics_GetShaderRecord(entry, 1) != nullptr) return entry;
    entry = -1;
    int shader = -1;
    if (choice.TableIndex >= 0) {
        if (tableCode != nullptr && tableSize > 0)
            shader =
                CreateShaderFromCode(SHADER_KIND_PIXEL, tableCode, tableSize, 0, System_GetAsyncLoadFlag(), nullptr);
        if (shader < 0) {
            Log_Printf(u"RGBAMixS フィルター用シェーダーの作成に失敗しました");
            return -1;
        }
    } else {
        shader = create(choice.Name, 0);
        if (shader < 0) {
            Graphics_Filter_LogShaderFailure(choice.Slot == GRAPH_FILTER_SLOT_RGBA_MIX_BASE
                                                 ? u"フィルター用シェーダーの作成に失敗しました %s"
                                                 : u"RGBAMixS フィルター用シェーダーの作成に失敗しました %s",
                                             choice.Name);
            return -1;
        }
    }
    entry = shader;
    Handle_SetDeleteNotify(entry, &entry);
    return entry;
}

RECT Graphics_Filter_PassSourceRect(const GRAPH_FILTER_CONTEXT* context, int prevOutput)
{
    if (context->Pass > 0 && context->SrcGrHandle == prevOutput) {
        const int w = context->SrcX2 - context->SrcX1, h = context->SrcY2 - context->SrcY1;
        return RECT{context->DestX, context->DestY, context->DestX + w, context->DestY + h};
    }
    return RECT{context->SrcX1, context->SrcY1, context->SrcX2, context->SrcY2};
}

void Graphics_Filter_PassRects(const GRAPH_FILTER_CONTEXT* context, int prevOutput, int divisor,
                               const GRAPH_FILTER_IMAGE& source, const GRAPH_FILTER_IMAGE& dest, RECT* sourceRect,
                               RECT* destRect)
{
    // A shrink spreads the whole source rectangle over the divided size, a side that the divisor
    // does not divide included.
    const RECT from = Graphics_Filter_PassSourceRect(context, prevOutput);
    const int d = divisor > 0 ? divisor : 1;
    const int w = context->SrcX2 - context->SrcX1, h = context->SrcY2 - context->SrcY1;
    const RECT to{context->DestX, context->DestY, context->DestX + w / d, context->DestY + h / d};
    *sourceRect = Graphics_Filter_OffsetRect(from, source.OffsetX, source.OffsetY);
    *destRect = Graphics_Filter_OffsetRect(to, dest.OffsetX, dest.OffsetY);
}

RECT Graphics_Filter_PassPicture(const GRAPH_FILTER_CONTEXT* context, int prevOutput, const GRAPH_FILTER_IMAGE& source)
{
    if (context->Pass > 0 && context->SrcGrHandle == prevOutput) {
        // The earlier pass's result at the destination point, and the rows below it down to the
        // texture's bottom (the blur's edge fill); above it the work texture holds what an earlier
        // run left there.
        const int w = context->SrcX2 - context->SrcX1;
        return RECT{context->DestX, context->DestY, context->DestX + w, source.TextureHeight - source.OffsetY};
    }
    // A graph gathered into a work texture lies at its corner.
    if (context->SrcGraph != nullptr && Graphics_GetGraphRecord(context->SrcGrHandle, 0) != context->SrcGraph)
        return RECT{0, 0, context->SrcGraph->Width, context->SrcGraph->Height};
    return RECT{0, 0, source.Width, source.Height};
}

int Graphics_Filter_SecondHandle(const GRAPH_FILTER_CONTEXT* context, int secondGraph)
{
    return secondGraph >= 0 ? secondGraph : context->IsBlend != 0 ? context->BlendGrHandle : -1;
}

RECT Graphics_Filter_SecondRect(const GRAPH_FILTER_CONTEXT* context, int secondGraph, const GRAPH_FILTER_IMAGE& second)
{
    // The whole image, spread over the drawn rectangle; a blend graph with its position set is read
    // from there at the source rectangle's size instead.
    RECT r{0, 0, second.Width, second.Height};
    if (secondGraph < 0 && context->BlendPosEnable != 0) {
        const int w = context->SrcX2 - context->SrcX1, h = context->SrcY2 - context->SrcY1;
        r = RECT{context->BlendX, context->BlendY, context->BlendX + w, context->BlendY + h};
    }
    return Graphics_Filter_OffsetRect(r, second.OffsetX, second.OffsetY);
}

int Graphics_Filter_FinishCopy(GRAPH_FILTER_CONTEXT* context, int passDest, int kernelResult, bool drawn)
{
    // Mend: a last pass that drew nothing (its shader could not be made) leaves its output as an
    // earlier run left it, and the kernel's result is 0 whatever its pass did: that output is not
    // copied over the destination.
    if (kernelResult < 0 || passDest < 0 || !drawn) return 0;
    if (passDest == context->DestGrHandle &&
        !(context->UseWorkTexture != 0 && context->SrcGrHandle == context->DestGrHandle))
        return 0;
    const int d = context->SrcDivNum > 0 ? context->SrcDivNum : 1;
    const int x = context->DestX, y = context->DestY;
    const int x2 = x + (context->SrcX2 - context->SrcX1) / d, y2 = y + (context->SrcY2 - context->SrcY1) / d;
    if (Graphics_CopyTargetRectToGraph(passDest, 0, x, y, x2, y2, x, y, context->DestGrHandle) != 0) return 0;
    Graphics_Filter_KeepPixels(context->DestGrHandle, passDest, RECT{x, y, x2, y2});
    return 0;
}

namespace {

// The graph's area of its picture as a restore puts it into the graph, written into `picture` (ARGB8)
// with the graph's (0, 0) at (dx, dy), clipped to the picture: the alpha picture applied and the
// transparent colour keyed as the transfer into the graph does it; what the picture does not cover
// is left as it is. A file or encoded picture is decoded as the restore decodes it. 0, or -1 when it
// cannot be decoded or converted.
int PutRestoredPicture(const GRAPH_HANDLE_DATA* record, RASTER_IMAGE* picture, int dx, int dy)
{
    const GRAPH_SOURCE* source = record->Source;
    const RASTER_IMAGE* color = source->Color;
    const RASTER_IMAGE* alpha = source->Alpha;
    RASTER_IMAGE decoded[2]{};
    int held = -1;
    if (color == nullptr) {
        IMAGE_LOAD_SETTINGS loader;
        BaseImage_SnapshotLoadSettings(&loader, 0);
        held = Graphics_DecodeGraphSource(source, &loader, &decoded[0], &decoded[1]);
        if (held < 0) return -1;
        color = &decoded[0];
        alpha = held == 0 ? &decoded[1] : nullptr;
    }
    int result = -1;
    const int x = record->SourceX, y = record->SourceY;
    if (x >= 0 && y >= 0 && color->Format.CompressedKind == 0 &&
        (alpha == nullptr || alpha->Format.CompressedKind == 0)) {
        // The picture's area of the graph, then the part of it that lands inside `picture`.
        int64_t right = std::min<int64_t>(int64_t{x} + record->Width, color->Width);
        int64_t bottom = std::min<int64_t>(int64_t{y} + record->Height, color->Height);
        if (alpha != nullptr) {
            right = std::min<int64_t>(right, alpha->Width);
            bottom = std::min<int64_t>(bottom, alpha->Height);
        }
        right = std::min<int64_t>(right, int64_t{x} + picture->Width - dx);
        bottom = std::min<int64_t>(bottom, int64_t{y} + picture->Height - dy);
        const RECT area{x + std::max(0, -dx), y + std::max(0, -dy), static_cast<int>(right), static_cast<int>(bottom)};
        const CONVERT_OPTIONS options =
            Graphics_TransferOptions(record->Original->TransparentColor, &picture->Format, alpha,
                                     record->Original->Format.BlendGraph, g_GraphCreateDefaults.Load.ColorKeyOff == 0);
        result = 0;
        if (area.right > area.left && area.bottom > area.top &&
            BaseImage_ConvertPixelRect(picture->Pixels, picture->Pitch, &picture->Format, color->Pixels, color->Pitch,
                                       &color->Format, alpha != nullptr ? alpha->Pixels : nullptr,
                                       alpha != nullptr ? alpha->Pitch : 0, alpha != nullptr ? &alpha->Format : nullptr,
                                       dx + area.left - x, dy + area.top - y, &area, options) != 0)
            result = -1;
    }
    if (held >= 0) BaseImage_Release(&decoded[0]);
    if (held == 0) BaseImage_Release(&decoded[1]);
    return result;
}

// What a restore would put into the graph's area of its texture: its own picture, then, in the
// restore's order, the pictures of graphs sharing the texture that were kept after the graph's own
// (a sub-graph filtered after the graph was loaded, a parent filtered after the sub-graph was cut),
// each where it lies. Those are painted over the graph's own picture at a restore, and the
// graph's new picture, kept last, is painted over them. 0, or -1 when the graph's own picture cannot
// be read again or the order cannot be listed; a newer picture that cannot be read is left out, as
// the restore leaves it out.
int PutRestoredTextureArea(const GRAPH_HANDLE_DATA* record, RASTER_IMAGE* picture)
{
    if (PutRestoredPicture(record, picture, 0, 0) != 0) return -1;
    int* order = nullptr;
    const int count = Graphics_GraphReloadOrder(&order);
    if (count < 0) return -1;
    const HANDLE_TYPE_MANAGER& m = g_HandleTypeManagers[HANDLE_TYPE_GRAPH];
    for (int i = 0; i < count; ++i) {
        const auto* other = reinterpret_cast<const GRAPH_HANDLE_DATA*>(m.Slots[order[i]]);
        if (other == record || other->Original != record->Original || other->Source->Kept <= record->Source->Kept)
            continue;
        const int dx = other->X - record->X, dy = other->Y - record->Y;
        if (dx >= record->Width || dy >= record->Height || dx + other->Width <= 0 || dy + other->Height <= 0) continue;
        PutRestoredPicture(other, picture, dx, dy);
    }
    if (order != nullptr) VQ_FREE(order);
    return 0;
}

}  // namespace

void Graphics_Filter_KeepPixels(int graph, int passDest, const RECT& written)
{
    // Mend: the finishing copy writes the device texture only. A graph that a device restore
    // reloads from its picture (a file, encoded bytes, an image) would come back from the restore
    // unfiltered, the filter's result lost, so the pass's pixels, over what the restore puts there,
    // become its picture. Graphs without a picture (render targets, blank graphs) reload nothing.
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    if (record == nullptr || record->Source == nullptr || record->Original == nullptr) return;
    const bool whole =
        written.left == 0 && written.top == 0 && written.right == record->Width && written.bottom == record->Height;
    RASTER_IMAGE picture{};
    if (BaseImage_CreateARGB8(record->Width, record->Height, &picture) != 0) return;
    BaseImage_ZeroFillRect(&picture, 0, 0, picture.Width, picture.Height);
    // Over part of the graph the rest is the texture's area as the restore would put it there.
    if (!whole && PutRestoredTextureArea(record, &picture) != 0) {
        Log_WriteFormat(u"Graph %d: its picture could not be read again, so a device restore will bring it back "
                        u"without the filter's result\n",
                        graph);
        BaseImage_Release(&picture);
        return;
    }
    RASTER_IMAGE pass{};
    if (Graphics_LockGraphRect(written, &pass, passDest, Graphics_GetGraphRecord(passDest, 0), 0) >= 0) {
        BaseImage_TransferRect(0, 0, written.right - written.left, written.bottom - written.top, written.left,
                               written.top, &pass, &picture);
        Graphics_UnlockDrawTarget();
        if (Graphics_RememberGraphSource(0, graph, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, &picture,
                                         nullptr, 0, -1, nullptr) == 0) {
            record->SourceX = 0;
            record->SourceY = 0;
        }
    }
    BaseImage_Release(&picture);
}

int Graphics_Filter_GetWorkTexture(int formatIndex, int width, int height, int slot)
{
    if (formatIndex < 0 || formatIndex >= GRAPH_FILTER_WORK_FORMATS || slot < 0 || slot > 1 || width < 1 || height < 1)
        return -1;
    const int e = Graphics_Filter_WorkExponent(width, height);
    if (e < 0) return -1;
    return Graphics_Filter_WorkTextureAt(g_GraphFilterWorkTexture[formatIndex * 32 + e * 2 + slot], formatIndex, e);
}

bool Graphics_Filter_GraphImage(const GRAPH_HANDLE_DATA* graph, GRAPH_FILTER_IMAGE* out)
{
    *out = GRAPH_FILTER_IMAGE{};
    const GRAPH_ORIGINAL* original = graph != nullptr ? graph->Original : nullptr;
    if (original == nullptr || original->Format.Hardware == 0 || original->PieceCount < 1 || graph->DrawInfoCount < 1)
        return false;
    const GRAPH_TEXTURE_DRAW_INFO& first = graph->DrawInfo[0];
    out->TextureWidth = original->Pieces[0].TextureWidth;
    out->TextureHeight = original->Pieces[0].TextureHeight;
    out->OffsetX = first.TextureX - first.GraphX;
    out->OffsetY = first.TextureY - first.GraphY;
    out->FormatIndex = original->FormatCode;
    out->IsGraph = 1;
    out->DrawValid = original->Format.DrawValid != 0 ? 1 : 0;
    out->Gather = graph->DrawInfoCount > 1 || first.TextureX != 0 || first.TextureY != 0 ? 1 : 0;
    out->Width = graph->Width;
    out->Height = graph->Height;
    return true;
}

void Graphics_Filter_MapImage(const SHADOWMAP_HANDLE_DATA* map, int formatIndex, GRAPH_FILTER_IMAGE* out)
{
    *out = GRAPH_FILTER_IMAGE{};
    out->TextureWidth = out->Width = map->Width;
    out->TextureHeight = out->Height = map->Height;
    out->FormatIndex = formatIndex;
    out->DrawValid = 1;
}

void Graphics_Filter_SurfaceSize(int handle, GRAPH_FILTER_IMAGE* image)
{
    int tw = 0, th = 0;
    if (GetGraphSurfaceSize(handle, &tw, &th) != 0 || tw <= 0 || th <= 0) return;
    image->TextureWidth = tw;
    image->TextureHeight = th;
}

void Graphics_Filter_CentreBounds(const GRAPH_FILTER_IMAGE& s, const RECT& r, float* out)
{
    const float tw = static_cast<float>(s.TextureWidth), th = static_cast<float>(s.TextureHeight);
    out[0] = (static_cast<float>(r.left + s.OffsetX) + 0.5f) / tw;
    out[1] = (static_cast<float>(r.top + s.OffsetY) + 0.5f) / th;
    out[2] = (static_cast<float>(r.right + s.OffsetX) - 0.5f) / tw;
    out[3] = (static_cast<float>(r.bottom + s.OffsetY) - 0.5f) / th;
}

RECT Graphics_Filter_OffsetRect(RECT r, int dx, int dy)
{
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

int Graphics_Filter_SecondWorkTexture(const GRAPH_FILTER_IMAGE& image)
{
    if (image.FormatIndex < 0 || image.FormatIndex >= GRAPH_FILTER_WORK_FORMATS) return -1;
    const int e = Graphics_Filter_WorkExponent(image.Width, image.Height);
    if (e < 0) return -1;
    return Graphics_Filter_WorkTextureAt(
        g_GraphFilterSecondTexture[image.FormatIndex * GRAPH_FILTER_WORK_EXPONENTS + e], image.FormatIndex, e);
}

void Graphics_Filter_PlanPass(const GRAPH_FILTER_CONTEXT* context, int current, const GRAPH_FILTER_IMAGE& source,
                              const GRAPH_FILTER_IMAGE& dest, bool originalIsGraph, GRAPH_FILTER_PASS_PLAN* plan)
{
    *plan = GRAPH_FILTER_PASS_PLAN{};
    // A graph destination is written directly only when it is draw-valid, is not the source and
    // is one texture starting at its own (0, 0).
    bool direct = true;
    if (originalIsGraph &&
        (context->SrcGrHandle == context->DestGrHandle || (dest.IsGraph != 0 && dest.DrawValid == 0)))
        direct = false;
    if (dest.IsGraph != 0 && dest.Gather != 0) direct = false;
    // Of two passes through a work texture the first writes the work texture.
    const bool workByPass = context->UseWorkTexture != 0 && (context->Pass % 2) == (context->PassNum % 2);
    plan->OutputSlot = workByPass ? 0 : 1;
    plan->GatherSlot = workByPass ? 1 : 0;
    int sizeW = source.TextureWidth, sizeH = source.TextureHeight;
    // A pass cannot read the texture it writes: a shadow map filtered in place (written directly)
    // is read from a copy, as a graph of several pieces is read from its pieces drawn together.
    const bool inPlaceMap = source.IsGraph == 0 && current == context->DestGrHandle && !workByPass;
    if ((context->Pass == 0 && source.IsGraph != 0 && source.Gather != 0) || inPlaceMap) {
        plan->Gather = 1;
        sizeW = source.Width;
        sizeH = source.Height;
    }
    if (!direct || workByPass) {
        // Mend: the work texture also covers the result's place at the destination point. Of the
        // source's texture size alone, a result placed beyond it would be drawn outside the work
        // texture and lost, and the next pass or the final copy would read what it held before.
        const int w = context->SrcX2 - context->SrcX1, h = context->SrcY2 - context->SrcY1;
        plan->WorkOutput = 1;
        plan->OutputWidth = std::max(sizeW, context->DestX + w);
        plan->OutputHeight = std::max(sizeH, context->DestY + h);
    }
}

void Graphics_Filter_MonotoneConstants(float cb, float cr, float out[8])
{
    const float c[8] = {0.299f, 0.587f, 0.114f, 0.0f, 1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f};
    std::memcpy(out, c, sizeof(c));
}

void Graphics_Filter_BrightnessClipConstants(float threshold, const FLOAT_COLOR* fillColor, float out[12])
{
    const float c[12] = {threshold, threshold, threshold, threshold, 0.299f, 0.587f, 0.114f, 0.0f};
    std::memcpy(out, c, sizeof(c));
    if (fillColor != nullptr) {
        out[8] = fillColor->Red;
        out[9] = fillColor->Green;
        out[10] = fillColor->Blue;
        out[11] = fillColor->Alpha;
    }
}

void Graphics_Filter_HueSatBrightConstants(float hue6, float saturation, float bright, float out[12])
{
    const float c[12] = {hue6,   saturation > 0.0f ? saturation * 5.0f : saturation,
                         bright, 0.0f,
                         0.5f,   0.5f,
                         0.5f,   0.5f,
                         1.0f,   1.0f,
                         1.0f,   1.0f};
    std::memcpy(out, c, sizeof(c));
}

void Graphics_Filter_LevelsConstants(float min, float max, float afterMin, float afterMax, float out[8])
{
    // The bounds also in whole bytes, as the kernel truncates them.
    const auto byte = [](float v) { return static_cast<float>(static_cast<int>(v * 255.0f)); };
    const float c[8] = {min,
                        max > min ? 1.0f / (max - min) : -1.0f,
                        afterMin,
                        afterMax,
                        byte(min),
                        byte(max) - byte(min),
                        byte(afterMin),
                        byte(afterMax) - byte(afterMin)};
    std::memcpy(out, c, sizeof(c));
}

void Graphics_Filter_TwoColorConstants(float threshold, const FLOAT_COLOR* first, const FLOAT_COLOR* second,
                                       float out[12])
{
    const float c[12] = {0.299f,      0.587f,       0.114f,      threshold / 255.0f, first->Red,   first->Green,
                         first->Blue, first->Alpha, second->Red, second->Green,      second->Blue, second->Alpha};
    std::memcpy(out, c, sizeof(c));
}

void Graphics_Filter_GradientMapConstants(const GRAPH_FILTER_IMAGE& gradient, float out[12])
{
    const float c[12] = {0.299f,
                         0.587f,
                         0.114f,
                         0.0f,
                         static_cast<float>(gradient.OffsetX),
                         static_cast<float>(gradient.OffsetY),
                         static_cast<float>(gradient.Width),
                         0.0f,
                         1.0f / static_cast<float>(gradient.TextureWidth),
                         1.0f / static_cast<float>(gradient.TextureHeight),
                         0.0f,
                         0.0f};
    std::memcpy(out, c, sizeof(c));
}

void Graphics_Filter_GaussOffsets(int pass, int textureWidth, int textureHeight, float* out, int stride)
{
    for (int j = 0; j < 16; ++j) {
        const float o = j == 0 ? 0.0f : 2.0f * static_cast<float>(j) - 0.5f;
        out[j * stride] = pass == 0 ? o / static_cast<float>(textureWidth) : 0.0f;
        out[j * stride + 1] = pass == 0 ? 0.0f : o / static_cast<float>(textureHeight);
    }
}

void Graphics_Filter_ShrinkOffsets(int divisor, int textureWidth, int textureHeight, float* out, int stride)
{
    if (divisor != 4 && divisor != 8) return;
    const int n = divisor == 4 ? 2 : 4;
    const int start = divisor == 4 ? -1 : -3;
    int k = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x, ++k) {
            out[k * stride] = static_cast<float>(start + 2 * x) / static_cast<float>(textureWidth);
            out[k * stride + 1] = static_cast<float>(start + 2 * y) / static_cast<float>(textureHeight);
        }
}

}  // namespace ViRez
