// Models: texture images made from image files held in memory (normal maps from height maps,
// power-of-two sizes, matching colour and alpha sizes), the four built-in textures and the
// restore of every model texture after the device was re-created.
#include <cstdint>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/image/VqBaseImageLoad.h"
#include "math/VqMath.h"
#include "memory/VqHelpers.h"
#include "model/VqModel.h"
#include "model/VqModelInternal.h"
#include "system/VqLog.h"

namespace ViRez {

namespace {

// Run-length encoded true-colour TGA images (type 10), bottom-up, with the TGA 2.0 footer.
#define VQ_TGA_FOOTER \
    0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0
#define VQ_WHITE_RUN 0x87, 255, 255, 255, 255
#define VQ_BLACK_RUN 0x87, 0, 0, 0
#define VQ_TOON_ROW 0xBF, 0x00, 0x00, 0x00, 0xBF, 0x55, 0x55, 0x55, 0xBF, 0xAA, 0xAA, 0xAA, 0xBF, 0xFF, 0xFF, 0xFF
const uint8_t kWhiteTga[] = {
    0,
    0,
    10,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    8,
    0,
    8,
    0,
    32,
    8,
    VQ_WHITE_RUN,
    VQ_WHITE_RUN,
    VQ_WHITE_RUN,
    VQ_WHITE_RUN,
    VQ_WHITE_RUN,
    VQ_WHITE_RUN,
    VQ_WHITE_RUN,
    VQ_WHITE_RUN,
    VQ_TGA_FOOTER,
};
const uint8_t kBlackTga[] = {
    0,
    0,
    10,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    8,
    0,
    8,
    0,
    24,
    0,
    VQ_BLACK_RUN,
    VQ_BLACK_RUN,
    VQ_BLACK_RUN,
    VQ_BLACK_RUN,
    VQ_BLACK_RUN,
    VQ_BLACK_RUN,
    VQ_BLACK_RUN,
    VQ_BLACK_RUN,
    VQ_TGA_FOOTER,
};
const uint8_t kToonRampTga[] = {
    0,           0,           10,
    0,           0,           0,
    0,           0,           0,
    0,           0,           0,
    0,           1,           8,
    0,           24,          0,
    VQ_TOON_ROW, VQ_TOON_ROW, VQ_TOON_ROW,
    VQ_TOON_ROW, VQ_TOON_ROW, VQ_TOON_ROW,
    VQ_TOON_ROW, VQ_TOON_ROW, VQ_TGA_FOOTER,
};
#undef VQ_TGA_FOOTER
#undef VQ_WHITE_RUN
#undef VQ_BLACK_RUN
#undef VQ_TOON_ROW

constexpr int kLoadOption = 1;
constexpr int kGreyRampWidth = 256;
constexpr int kGreyRampHeight = 8;
// Below this squared length a normal cannot be normalised (Math_Vec3NormalizeF's threshold).
constexpr float kShortestNormal = 0.0000001f;

// The request every graph of this file is made with: 32-bit colour with alpha, no colour key
// unless asked for.
void InitRequest(GRAPH_LOAD_REQUEST* request, int colorKeyOff)
{
    Graphics_InitGraphLoadRequest(request);
    Graphics_InitGraphCreateSettings(&request->Setup.Settings, 32, 1, 0);
    request->Setup.Options.ColorKeyOff = colorKeyOff;
    request->Setup.Options.TopLeftTransparent = 0;
}

int NewGraphFromTga(const GRAPH_LOAD_REQUEST& request, int reuse, int graph, const uint8_t* image, int size)
{
    return NewGraphFromImageSourceWithSettings(&request.Setup, reuse, graph, image, size, nullptr, 0, kLoadOption, 0,
                                               0);
}

void Fail(const char16_t* text, RASTER_IMAGE* color, RASTER_IMAGE* alpha)
{
    if (color != nullptr) BaseImage_Release(color);
    if (alpha != nullptr) BaseImage_Release(alpha);
    Log_PrintfWide(text);
}

// Decodes an image file held in memory as it is stored: a block-compressed picture stays
// compressed (and reaches the graph so) unless a later step needs its pixels; reading a pixel and
// scaling expand it themselves.
bool Decode(const void* image, int size, RASTER_IMAGE* out)
{
    return size > 0 && BaseImage_LoadFromFileOrMemory(nullptr, image, static_cast<size_t>(size), 1, out, 0) >= 0;
}

// Turns the raster upside down; -1 when a compressed raster cannot be expanded. Mend: a vertical
// flip leaves a block-compressed raster as it is, so a compressed texture asked to be flipped would
// keep its picture the right way up; it is expanded first.
int FlipVertical(RASTER_IMAGE* image)
{
    if (BaseImage_ExpandCompressed(image) != 0) return -1;
    BaseImage_FlipVertical(image);
    return 0;
}

int NextPowerOfTwo(int value)
{
    int p = 1;
    while (p < value && p < (1 << 30)) p <<= 1;
    return p;
}

// Scales the image into a new one of width x height in its own format and puts it in the image's
// place. -1 when the new image cannot be made.
int ReplaceScaled(RASTER_IMAGE* image, int width, int height)
{
    // Mend: the scale (and the copy at the same size) writes plain pixels and expands a compressed
    // target first. A target made in a block-compressed format holds bytes for its pixels, not for
    // its blocks, so it would be expanded from bytes nobody wrote and, when it is smaller than a
    // block (such as 1 x 1, or 2 x 1 with 16-byte blocks), from past its end. A compressed image is
    // expanded before the target takes its format instead, which gives the same picture.
    if (BaseImage_ExpandCompressed(image) != 0) return -1;
    RASTER_IMAGE scaled{};
    if (BaseImage_CreateWithFormat(width, height, &image->Format, &scaled) < 0) {
        BaseImage_Release(&scaled);
        return -1;
    }
    // Formats the bilinear filter cannot read (palettes) are scaled by nearest pixels.
    if (BaseImage_ScaleRect(0, 0, image->Width, image->Height, image, 0, 0, width, height, &scaled, 1) != 0)
        BaseImage_ScaleRect(0, 0, image->Width, image->Height, image, 0, 0, width, height, &scaled, 0);
    BaseImage_Release(image);
    *image = scaled;
    return 0;
}

// Power-of-two sides, each at most half the device's largest texture when a side must change.
int MakePowerOfTwo(RASTER_IMAGE* image)
{
    int w2 = NextPowerOfTwo(image->Width), h2 = NextPowerOfTwo(image->Height);
    if (w2 == image->Width && h2 == image->Height) return 0;
    const int limit = g_GraphicsSettings.MaxTextureSize / 2;
    if (limit > 0) {
        if (w2 > limit) w2 = limit;
        if (h2 > limit) h2 = limit;
    }
    return ReplaceScaled(image, w2, h2);
}

// The height map's red channel turned into a normal map: n = normalise(-gx, -gy, s), which keeps
// a flat map at (127, 127, 255) for any scale; a vector too short to normalise is the flat normal.
int MakeNormalMap(RASTER_IMAGE* color, float scale)
{
    if (scale < 0.000001f) scale = 0.000001f;
    RASTER_IMAGE work{};
    if (BaseImage_CreateXRGB8(color->Width, color->Height, &work) != 0) {
        BaseImage_Release(&work);
        return -1;
    }
    const int w = color->Width, h = color->Height;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int r0 = 0, r1 = 0, r2 = 0;
            BaseImage_ReadPixel(color, x, y, &r0, nullptr, nullptr, nullptr);
            BaseImage_ReadPixel(color, x + 1 == w ? 0 : x + 1, y, &r1, nullptr, nullptr, nullptr);
            BaseImage_ReadPixel(color, x, y + 1 == h ? 0 : y + 1, &r2, nullptr, nullptr, nullptr);
            const float gx = static_cast<float>(r1 - r0) / 255.0f;
            const float gy = static_cast<float>(r2 - r0) / 255.0f;
            const VEC3F v{-gx, -gy, scale};
            const VEC3F n =
                v.x * v.x + v.y * v.y + v.z * v.z < kShortestNormal ? VEC3F{0.0f, 0.0f, 1.0f} : Math_Vec3NormalizeF(v);
            BaseImage_WritePixel(&work, x, y, Math_FloatToInt((n.x + 1.0f) * 127.5f),
                                 Math_FloatToInt((n.y + 1.0f) * 127.5f), Math_FloatToInt((n.z + 1.0f) * 127.5f), 0);
        }
    }
    BaseImage_Release(color);
    *color = work;
    return 0;
}

// The module-state field of a built-in texture, made from the request and given the delete
// notify (the field becomes -1 with the graph) and the release-on-device-lost flag.
int Keep(int* field, int graph)
{
    *field = graph;
    if (graph >= 0) {
        Handle_SetDeleteNotify(graph, field);
        SetGraphReleaseOnDeviceLost(graph, 1);
    }
    return graph;
}

// The grey ramp into a new graph (reuse 0) or the given one; the creation's result, or
// kNoImage when the image could not be made.
constexpr int kNoImage = -2;
int MakeGreyRamp(int reuse, int graph)
{
    RASTER_IMAGE ramp{};
    if (BaseImage_CreateXRGB8(kGreyRampWidth, kGreyRampHeight, &ramp) != 0) {
        BaseImage_Release(&ramp);
        return kNoImage;
    }
    for (int y = 0; y < kGreyRampHeight; ++y) {
        auto* row =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(ramp.Pixels) + static_cast<int64_t>(y) * ramp.Pitch);
        for (int x = 0; x < kGreyRampWidth; ++x) row[x] = static_cast<uint32_t>(x) * 0x010101u;
    }
    GRAPH_LOAD_REQUEST request;
    InitRequest(&request, 1);
    const int result =
        NewGraphFromBaseImageWithSettings(&request.Setup, reuse, graph, &ramp, nullptr, kLoadOption, 0, 0, nullptr);
    BaseImage_Release(&ramp);
    return result;
}

}  // namespace

const uint8_t* Model_GetBuiltInTextureImage(int index, int* size)
{
    switch (index) {
    case 0: *size = static_cast<int>(sizeof kWhiteTga); return kWhiteTga;
    case 1: *size = static_cast<int>(sizeof kBlackTga); return kBlackTga;
    case 2: *size = static_cast<int>(sizeof kToonRampTga); return kToonRampTga;
    default: *size = 0; return nullptr;
    }
}

int Model_CreateTextureGraph(int reuse, int graph, const void* colorImage, int colorSize, const void* alphaImage,
                             int alphaSize, int bump, float bumpScale)
{
    RASTER_IMAGE color{}, alpha{};
    if (ModelCreateTextureColorBaseImage(&color, &alpha, colorImage, colorSize, alphaImage, alphaSize, bump, bumpScale,
                                         0) != 0)
        return -1;
    GRAPH_LOAD_REQUEST request;
    InitRequest(&request, 1);
    const int result = NewGraphFromBaseImageWithSettings(
        &request.Setup, reuse, graph, &color, alphaImage != nullptr ? &alpha : nullptr, kLoadOption, 0, 0, nullptr);
    BaseImage_Release(&color);
    if (alphaImage != nullptr) BaseImage_Release(&alpha);
    return result;
}

int ModelCreateTextureColorBaseImage(RASTER_IMAGE* color, RASTER_IMAGE* alpha, const void* colorImage, int colorSize,
                                     const void* alphaImage, int alphaSize, int bump, float bumpScale, int flip)
{
    *color = RASTER_IMAGE{};
    if (alpha != nullptr) *alpha = RASTER_IMAGE{};
    // Without a colour image the white colour raster takes the alpha image's size: with neither
    // there is no size to make it at.
    if (colorImage == nullptr && (alphaImage == nullptr || alpha == nullptr)) {
        Log_PrintfWide(u"ModelCreateTextureColorBaseImage : Error 3\n");
        return -1;
    }
    if (colorImage != nullptr && !Decode(colorImage, colorSize, color)) {
        Fail(u"ModelCreateTextureColorBaseImage : Error 1\n", color, nullptr);
        return -1;
    }
    const bool hasAlpha = alphaImage != nullptr && alpha != nullptr;
    if (hasAlpha && !Decode(alphaImage, alphaSize, alpha)) {
        Fail(u"ModelCreateTextureColorBaseImage : Error 2\n", color, alpha);
        return -1;
    }
    if (colorImage != nullptr) {
        if (bump != 0 && MakeNormalMap(color, bumpScale) != 0) {
            Fail(u"ModelCreateTextureColorBaseImage : Error 4\n", color, alpha);
            return -1;
        }
        if (MakePowerOfTwo(color) != 0 || (flip != 0 && FlipVertical(color) != 0)) {
            Fail(u"ModelCreateTextureColorBaseImage : Error 5\n", color, alpha);
            return -1;
        }
    }
    if (hasAlpha) {
        if (MakePowerOfTwo(alpha) != 0 || (flip != 0 && FlipVertical(alpha) != 0)) {
            Fail(u"ModelCreateTextureColorBaseImage : Error 6\n", color, alpha);
            return -1;
        }
    }
    if (colorImage == nullptr) {
        // The white colour of an alpha-only texture is made at the alpha's final size, after its
        // power-of-two step: made at the alpha image's own size it would reach the graph with a
        // size the alpha no longer has, and the graph refuses a colour and an alpha of two sizes,
        // so an alpha-only texture of an odd size could never be made.
        if (BaseImage_CreateXRGB8(alpha->Width, alpha->Height, color) != 0) {
            Fail(u"ModelCreateTextureColorBaseImage : Error 3\n", color, alpha);
            return -1;
        }
        Memory_Fill(color->Pixels, 255, static_cast<uint32_t>(color->Pitch) * static_cast<uint32_t>(color->Height));
        if (bump != 0 && MakeNormalMap(color, bumpScale) != 0) {
            Fail(u"ModelCreateTextureColorBaseImage : Error 4\n", color, alpha);
            return -1;
        }
    } else if (hasAlpha) {
        if (color->Width <= alpha->Width && color->Height <= alpha->Height) {
            if (ReplaceScaled(color, alpha->Width, alpha->Height) != 0) {
                Fail(u"ModelCreateTextureColorBaseImage : Error 8\n", color, alpha);
                return -1;
            }
        } else if (ReplaceScaled(alpha, color->Width, color->Height) != 0) {
            Fail(u"ModelCreateTextureColorBaseImage : Error 7\n", color, alpha);
            return -1;
        }
    }
    return 0;
}

void Model_CreateDefaultTextures()
{
    MODEL_MODULE_STATE& m = g_ModelState;
    GRAPH_LOAD_REQUEST request;
    InitRequest(&request, 0);
    Keep(&m.WhiteTexture, NewGraphFromTga(request, 0, -1, kWhiteTga, static_cast<int>(sizeof kWhiteTga)));
    Keep(&m.BlackTexture, NewGraphFromTga(request, 0, -1, kBlackTga, static_cast<int>(sizeof kBlackTga)));
}

int Model_GetDefaultToonTexture(int code)
{
    MODEL_MODULE_STATE& m = g_ModelState;
    if (code == -1) {
        if (m.ToonRampTexture >= 0) return m.ToonRampTexture;
        GRAPH_LOAD_REQUEST request;
        InitRequest(&request, 1);
        return Keep(&m.ToonRampTexture,
                    NewGraphFromTga(request, 0, -1, kToonRampTga, static_cast<int>(sizeof kToonRampTga)));
    }
    if (code == -2) {
        if (m.GreyRampTexture >= 0) return m.GreyRampTexture;
        return Keep(&m.GreyRampTexture, Model_CreateGreyRampTexture());
    }
    return -1;
}

int Model_CreateGreyRampTexture()
{
    const int graph = MakeGreyRamp(0, -1);
    return graph >= 0 ? graph : -1;
}

int Model_ReloadGreyRampTexture(int graph) { return MakeGreyRamp(1, graph) == kNoImage ? -1 : graph; }

int Model_RestoreAllTextures()
{
    if (g_HandleTypeManagers[HANDLE_TYPE_MODEL_BASE].Initialised == 0) return -1;
    MODEL_MODULE_STATE& m = g_ModelState;
    GRAPH_LOAD_REQUEST request;
    InitRequest(&request, 1);
    // After a device rebuild these hold -1 (their graphs went with the device); a refill of a
    // handle that is no live graph fails and is ignored.
    NewGraphFromTga(request, 1, m.WhiteTexture, kWhiteTga, static_cast<int>(sizeof kWhiteTga));
    NewGraphFromTga(request, 1, m.BlackTexture, kBlackTga, static_cast<int>(sizeof kBlackTga));
    NewGraphFromTga(request, 1, m.ToonRampTexture, kToonRampTga, static_cast<int>(sizeof kToonRampTga));
    Model_ReloadGreyRampTexture(m.GreyRampTexture);

    Model_ForEachLiveHandle(HANDLE_TYPE_MODEL_BASE, [](HANDLE_HEADER* record) {
        auto* base = reinterpret_cast<MODELBASE_HANDLE_DATA*>(record);
        for (int i = 0; i < base->TextureCount; ++i) {
            const MODELBASE_TEXTURE& t = base->Textures[i];
            Model_CreateTextureGraph(1, t.Graph, t.ColorImage, t.ColorImageSize, t.AlphaImage, t.AlphaImageSize, t.Bump,
                                     t.BumpScale);
        }
    });
    Model_ForEachLiveHandle(HANDLE_TYPE_MODEL, [](HANDLE_HEADER* record) {
        auto* model = reinterpret_cast<MODEL_HANDLE_DATA*>(record);
        if (model->Base == nullptr) return;
        for (int i = 0; i < model->Base->TextureCount; ++i) {
            const MODEL_TEXTURE& t = model->Textures[i];
            if (t.OwnTextureSet == 0) continue;
            Model_CreateTextureGraph(1, t.OwnGraph, t.ColorImage, t.ColorImageSize, t.AlphaImage, t.AlphaImageSize,
                                     t.Bump, t.BumpScale);
        }
    });
    return 0;
}

}  // namespace ViRez
