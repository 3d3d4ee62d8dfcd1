// Direct3D 11 textures and graph transfer.
#include "graphics/d3d11/VqD3D11Texture.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"

namespace ViRez {

// Creates, fills and releases the Direct3D 11 objects behind hardware graphs. Creation walks a
// graph's pieces and fills the object slots that are null; release empties those slots, so
// creation can fill them again later. A transfer finds the graph and its pixel format, walks its
// pieces and sends each part through a single-level or a mip-level path, which converts pixels in
// a staging block and uploads them to the texture. On the main thread that block is one shared
// buffer whose contents last until the next transfer, while loading threads allocate their own.
// The maximum-brightness volume lives apart from the graphs and is built once per device set-up.
D3D11_TEXTURE_COMMON_BUFFER g_D3D11TextureCommonBuffer;
D3D11_RGB_TO_MAX_BRIGHTNESS_VOLUME g_D3D11RgbToMaxBrightnessVolume;

namespace {

// The pixel format a transfer writes into a texture of the DXGI format: the block-compressed ones
// here (their data goes in unconverted), the others from the device's format table.
const PIXEL_FORMAT* TransferFormat(int dxgi)
{
    // The table is built on the first call. A function-local static is initialised under the
    // language's own lock, so a loading thread and the main thread can both arrive here first. The
    // inner array is static too, which keeps the returned pointers valid after the lambda ends.
    static const PIXEL_FORMAT* compressed = [] {
        static PIXEL_FORMAT formats[3];
        const int kinds[3] = {1, 3, 5};
        for (int i = 0; i < 3; ++i) {
            formats[i] = PIXEL_FORMAT{};
            formats[i].CompressedKind = static_cast<uint8_t>(kinds[i]);
            // A BC1 block holds 4 x 4 texels in 8 bytes, so 64 bits / 16 texels = 4 bits each; BC2
            // and BC3 blocks take 16 bytes, which gives 8 bits.
            formats[i].ColorBits = static_cast<uint8_t>(kinds[i] == 1 ? 4 : 8);
        }
        return formats;
    }();
    switch (dxgi) {
    case DXGI_FORMAT_BC1_UNORM: return &compressed[0];
    case DXGI_FORMAT_BC2_UNORM: return &compressed[1];
    case DXGI_FORMAT_BC3_UNORM: return &compressed[2];
    default: return Graphics_D3D11_Texture_GetColorFormat(dxgi);
    }
}

// Gives the DXGI format for the graph's format code, or 0 (DXGI_FORMAT_UNKNOWN) when the code lies
// outside the device's table. Creation takes 0 to mean that no texture can be made.
int ColorFormatOf(const GRAPH_ORIGINAL* original)
{
    const int index = original->FormatCode;
    if (index < 0 || index >= DEVICE_COLOR_FORMAT_COUNT) return 0;
    return g_D3D11DeviceCaps.ColorFormat[index];
}

// Nulls the slot after the release, which makes a second release harmless and tells creation that
// the object is missing.
template <typename T> void ReleaseSlot(T*& slot, ULONG (*release)(T*))
{
    if (slot == nullptr) return;
    release(slot);
    slot = nullptr;
}

ULONG ReleaseView(ID3D11RenderTargetView* v) { return D3D11API_RenderTargetView_Release(v); }

// The screen's sample count: that of the main output window's swap chain (0 without one).
int ScreenSampleCount()
{
    const D3D11_OUTPUT_WINDOW& w = g_D3D11OutputWindows.Windows[0];
    return w.SwapChain != nullptr ? static_cast<int>(w.Desc.SampleDesc.Count) : 0;
}

// A view's failure line goes through Log_Printf with its own line feed, so an empty line follows it.
int FailCreate(const char16_t* format, int dxgi, int width, int height)
{
    Log_Printf(format, dxgi, width, height);
    return -1;
}

int BytesPerPixel(const PIXEL_FORMAT* f) { return Graphics_PixelBytes(f); }

// The smallest power of two that is not below n: 300 gives 512, 256 stays 256, and 0 or 1 gives 1.
int NextPow2(int n)
{
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// A private block on a loading thread, the common buffer on the main thread.
void* TakeBuffer(int64_t size, int loadingThreadFlag, const char16_t* failure)
{
    // The flag decides who owns the result. A main-thread caller borrows the common buffer until
    // the next set-up call, which may free it to grow; a loading thread owns its block and has to
    // hand it back.
    if (loadingThreadFlag == 0) {
        if (Graphics_D3D11_Texture_SetupCommonBuffer(size) != 0) return nullptr;
        return g_D3D11TextureCommonBuffer.Pointer;
    }
    void* block = VQ_ALLOC(static_cast<size_t>(size));
    // The given failure line serves the private block alone, since the common buffer's set-up logs
    // its own.
    if (block == nullptr) Log_Printf(failure);
    return block;
}

// Needs the same flag as TakeBuffer got. The common buffer is left allocated here for the next
// transfer to reuse.
void GiveBackBuffer(void* block, int loadingThreadFlag)
{
    if (loadingThreadFlag != 0 && block != nullptr) VQ_FREE(block);
}

}  // namespace

// ---- Creation and release ------------------------------------------------------------------------

int Graphics_D3D11_Texture_Create(GRAPH_ORIGINAL* original, void* asyncContext)
{
    // Nothing is read from the context here: being non-null marks a loading-thread call, and that
    // flag goes on to each AnyThread wrapper.
    const int loading = asyncContext != nullptr ? 1 : 0;
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // A null graph or one without hardware textures has nothing to create and counts as success,
    // but the device check comes first, so without a device even these give -1.
    if (original == nullptr || original->Format.Hardware == 0) return 0;
    const int dxgi = ColorFormatOf(original);
    if (dxgi == 0) {
        Log_WriteTextUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    const GRAPH_FORMAT& f = original->Format;
    const int cube = f.CubeMap != 0 ? 1 : 0;
    const int faces = cube != 0 ? 6 : 1;
    // At least one level is asked for, because Direct3D 11 reads a MipLevels of 0 as a request for
    // the full chain down to 1 x 1.
    const UINT mips = original->MipLevels > 0 ? static_cast<UINT>(original->MipLevels) : 1;
    UINT count = 1, quality = 0;
    // Multisampling is tried for plain textures at feature level 10.0 (0xa000) or above. Cube maps
    // keep one sample whatever the graph asks for.
    if (f.MultiSampleCount != 0 && cube == 0 && g_D3D11DeviceCaps.FeatureLevel >= 0xa000) {
        count = f.MultiSampleCount;
        quality = f.MultiSampleQuality;
        // Count and quality go in by address and may come back changed to what the device
        // supports. The texture, its views and its depth texture below all use the resulting pair,
        // so they agree with one another.
        D3D11API_FindSupportedMultiSample_AnyThread(static_cast<DXGI_FORMAT>(dxgi), &count, &quality, 0, loading);
    }
    const int screenCount = ScreenSampleCount();
    // A failure returns at once and leaves the objects made so far in their slots. Calling again
    // goes on from there, since filled texture and view slots are skipped.
    for (int k = 0; k < original->PieceCount; ++k) {
        GRAPH_TEXTURE_PIECE& piece = original->Pieces[k];
        D3D11_TEXTURE_OBJECTS* o = Graphics_D3D11_PieceObjects(&piece);
        original->Format.TextureOption = 0;  // Direct3D 11 has no managed pool
        const UINT w = static_cast<UINT>(piece.TextureWidth), h = static_cast<UINT>(piece.TextureHeight);
        if (o->Texture == nullptr) {
            D3D11_TEXTURE2D_DESC desc{};
            desc.Width = w;
            desc.Height = h;
            desc.MipLevels = mips;
            desc.ArraySize = static_cast<UINT>(faces);
            desc.Format = static_cast<DXGI_FORMAT>(dxgi);
            desc.SampleDesc.Count = count;
            desc.SampleDesc.Quality = quality;
            desc.Usage = D3D11_USAGE_DEFAULT;
            // The render target flag has to be set when the texture is made; without it the device
            // refuses the render target views created further down.
            desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (f.DrawValid != 0 ? D3D11_BIND_RENDER_TARGET : 0u);
            // A cube view needs this flag together with the six array slices set above.
            desc.MiscFlags = cube != 0 ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0u;
            if (D3D11API_Device_CreateTexture2D_AnyThread(&desc, nullptr, &o->Texture, loading) != S_OK) {
                o->Texture = nullptr;
                Log_WriteTextUtf16(u"テクスチャの作成に失敗しました\n");
                return -1;
            }
        }
        if (f.DrawValid != 0) {
            // A cube map gets one view per face, each covering a single array slice of level 0:
            // face 3 has FirstArraySlice 3 and ArraySize 1. Other graphs use slot 0 alone.
            for (int face = 0; face < faces; ++face) {
                if (o->RenderTargetViews[face] != nullptr) continue;
                D3D11_RENDER_TARGET_VIEW_DESC rtv{};
                rtv.Format = static_cast<DXGI_FORMAT>(dxgi);
                if (cube != 0) {
                    rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
                    rtv.Texture2DArray.MipSlice = 0;
                    rtv.Texture2DArray.FirstArraySlice = static_cast<UINT>(face);
                    rtv.Texture2DArray.ArraySize = 1;
                } else {
                    // The view's dimension must match the texture's sample count, so it follows
                    // the count found above and not the one the graph asked for.
                    rtv.ViewDimension = count > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
                }
                if (D3D11API_Device_CreateRenderTargetView_AnyThread(o->Texture, &rtv, &o->RenderTargetViews[face],
                                                                     loading) != S_OK) {
                    o->RenderTargetViews[face] = nullptr;
                    return FailCreate(
                        u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                        dxgi, static_cast<int>(w), static_cast<int>(h));
                }
            }
            // A render target and a depth buffer bound together must have equal sample counts.
            // With a 4-sample screen, a 1-sample graph needs its own depth, while a 4-sample graph
            // can use the screen's unless DepthFlag asks for one. With no swap chain screenCount
            // is 0, and DepthFlag alone decides.
            const bool ownDepth =
                (screenCount == 1 && count > 1) || (screenCount > 1 && count == 1) || original->DepthFlag != 0;
            // Unlike the texture and its views, the depth pair is dropped and made anew on each
            // call. Whether it is needed depends on the screen's sample count at this moment,
            // which may differ from the one at the last call.
            if (o->DepthStencilView != nullptr) {
                D3D11API_DepthStencilView_Release_AnyThread(o->DepthStencilView, loading);
                o->DepthStencilView = nullptr;
            }
            if (o->DepthTexture != nullptr) {
                D3D11API_Texture2D_Release_AnyThread(o->DepthTexture, loading);
                o->DepthTexture = nullptr;
            }
            if (ownDepth) {
                // The clamp keeps the index within 0 to 2, so a DepthFormat of 5 reads entry 2 and
                // -1 reads entry 0. The same index picks the texture format here and the view
                // format below, which keeps the two a matching pair.
                const int depth = std::clamp(original->DepthFormat, 0, 2);
                D3D11_TEXTURE2D_DESC desc{};
                desc.Width = w;
                desc.Height = h;
                desc.MipLevels = 1;
                desc.ArraySize = 1;
                desc.Format = static_cast<DXGI_FORMAT>(g_D3D11DeviceCaps.DepthTextureFormat[depth]);
                desc.SampleDesc.Count = count;
                desc.SampleDesc.Quality = quality;
                desc.Usage = D3D11_USAGE_DEFAULT;
                desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
                if (D3D11API_Device_CreateTexture2D_AnyThread(&desc, nullptr, &o->DepthTexture, loading) != S_OK) {
                    o->DepthTexture = nullptr;
                    Log_WriteTextUtf16(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
                    return -1;
                }
                D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
                dsv.Format = static_cast<DXGI_FORMAT>(g_D3D11DeviceCaps.DepthViewFormat[depth]);
                dsv.ViewDimension = count > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
                if (D3D11API_Device_CreateDepthStencilView_AnyThread(o->DepthTexture, &dsv, &o->DepthStencilView,
                                                                     loading) != S_OK) {
                    o->DepthStencilView = nullptr;
                    Log_WriteTextUtf16(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
                    return -1;
                }
            }
        }
        if (o->ShaderResourceView == nullptr) {
            D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
            srv.Format = static_cast<DXGI_FORMAT>(dxgi);
            if (cube != 0) {
                srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
                srv.TextureCube.MostDetailedMip = 0;
                srv.TextureCube.MipLevels = 1;
            } else if (count > 1) {
                // A multisampled view has no mip fields to fill in, as such a texture has a single
                // level.
                srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
            } else {
                srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
                srv.Texture2D.MostDetailedMip = 0;
                // The view spans the levels the texture was created with, so sampling can reach
                // the smaller ones that a transfer fills.
                srv.Texture2D.MipLevels = mips;
            }
            if (D3D11API_Device_CreateShaderResourceView_AnyThread(o->Texture, &srv, &o->ShaderResourceView, loading) !=
                S_OK) {
                o->ShaderResourceView = nullptr;
                return FailCreate(
                    u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n", dxgi,
                    static_cast<int>(w), static_cast<int>(h));
            }
        }
        // This runs on each successful pass over the piece, even if its texture already existed. A
        // draw-valid graph therefore comes out of this call with all colour channels 0, and
        // calling it again wipes what was drawn.
        if (f.DrawValid != 0) {
            static const FLOAT zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (ID3D11RenderTargetView* view : o->RenderTargetViews)
                if (view != nullptr) D3D11API_DeviceContext_ClearRenderTargetView_AnyThread(view, zero, loading);
            // The depth is set to 1.0, the far end of the range; the stencil part is not touched.
            if (o->DepthStencilView != nullptr)
                D3D11API_DeviceContext_ClearDepthStencilView_AnyThread(o->DepthStencilView, D3D11_CLEAR_DEPTH, 1.0f, 0,
                                                                       loading);
        }
    }
    return 0;
}

namespace {

// Before a piece's objects go: pending vertices that sample it are drawn and the cache forgets it,
// so a new texture or view that gets the same address is bound again.
void ForgetBindings(const D3D11_TEXTURE_OBJECTS* o)
{
    // Leaving early also matters for the comparisons below: a null texture would equal an empty
    // draw slot and cause a needless state change.
    if (o->Texture == nullptr) return;
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    // The two setters work on a live device. Once it is gone, the remembered shader resource views
    // below are still cleared, as that touches the cache alone.
    if (D3D11API_Device_IsCreated() != 0) {
        if (c.Draw.Texture == o->Texture) Graphics_D3D11_DrawState_SetTexture(nullptr, nullptr);
        if (c.Draw.BlendTexture == o->Texture) Graphics_D3D11_DrawState_SetBlendTexture(nullptr, nullptr, 0, 0);
    }
    for (ID3D11ShaderResourceView*& view : c.ShaderResources)
        if (view != nullptr && view == o->ShaderResourceView) view = nullptr;
}

}  // namespace

int Graphics_D3D11_Texture_Release(GRAPH_ORIGINAL* original)
{
    // Software graphs have no device objects, so they return 0 with nothing done, just as in
    // creation.
    if (original == nullptr || original->Format.Hardware == 0) return 0;
    for (int k = 0; k < original->PieceCount; ++k) {
        D3D11_TEXTURE_OBJECTS* o = Graphics_D3D11_PieceObjects(&original->Pieces[k]);
        if (o == nullptr) continue;
        // Has to come before the slots are released: it finds the bindings by comparing the cache
        // with this piece's texture and view pointers, which are null afterwards.
        ForgetBindings(o);
        for (ID3D11RenderTargetView*& view : o->RenderTargetViews) ReleaseSlot(view, ReleaseView);
        ReleaseSlot(o->ShaderResourceView, D3D11API_ShaderResourceView_Release);
        ReleaseSlot(o->Texture, D3D11API_Texture2D_Release);
        ReleaseSlot(o->DepthStencilView, D3D11API_DepthStencilView_Release);
        ReleaseSlot(o->DepthTexture, D3D11API_Texture2D_Release);
    }
    return 0;
}

// Tells a loader whether the colour and alpha images must be expanded from their compressed form
// before the transfer. The answer is 0 only if there is nothing to expand or the texture stores
// the very same block format: a kind 5 image for a BC3 texture gives 0, a kind 3 image for that
// texture gives 1.
int Graphics_D3D11_Texture_CheckDXTConversion(GRAPH_ORIGINAL* original, int colorKind, int* expandColor, int alphaKind,
                                              int* expandAlpha)
{
    const int dxgi = original != nullptr ? ColorFormatOf(original) : 0;
    const bool hardware = original != nullptr && original->Format.Hardware != 0;
    const auto needs = [&](int kind) {
        if (kind <= 0) return 0;
        // A graph without hardware textures cannot take blocks, so kinds 1 to 5 all need
        // expanding; a null graph is treated the same way.
        if (!hardware) return kind <= 5 ? 1 : 0;
        switch (kind) {
        case 1: return dxgi == DXGI_FORMAT_BC1_UNORM ? 0 : 1;
        case 3: return dxgi == DXGI_FORMAT_BC2_UNORM ? 0 : 1;
        case 5: return dxgi == DXGI_FORMAT_BC3_UNORM ? 0 : 1;
        // The other kinds, 2 and 4 among them, have no texture format here that takes their blocks
        // as they are.
        default: return 1;
        }
    };
    // Either output may be null when the caller has no use for it. Both images are judged against
    // the same texture format.
    if (expandColor != nullptr) *expandColor = needs(colorKind);
    if (expandAlpha != nullptr) *expandAlpha = needs(alphaKind);
    return 0;
}

// ---- Transfer ------------------------------------------------------------------------------------

int Graphics_D3D11_Texture_SetupCommonBuffer(int64_t size)
{
    D3D11_TEXTURE_COMMON_BUFFER& c = g_D3D11TextureCommonBuffer;
    if (size < 0) return -1;
    // A block that is already large enough is kept, so the buffer settles at the largest transfer
    // seen: after a request for 4 MB, one for 1 MB allocates nothing.
    if (c.Pointer != nullptr && c.Size >= size) return 0;
    // The old block goes before the new one is requested, so the two never take up memory
    // together. The old contents are lost and pointers taken earlier become invalid.
    if (c.Pointer != nullptr) VQ_FREE(c.Pointer);
    c.Pointer = nullptr;
    c.Size = 0;
    // A size of 0 still gets one byte, so that success always leaves a non-null pointer for
    // callers that test it.
    c.Pointer = VQ_ALLOC(static_cast<size_t>(size > 0 ? size : 1));
    if (c.Pointer == nullptr)
        return Log_PrintfError(
            u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
    // Recorded after the allocation has succeeded. A failure leaves a null pointer and size 0, and
    // the next call starts afresh.
    c.Size = size;
    return 0;
}

int Graphics_D3D11_Texture_ReleaseCommonBuffer()
{
    D3D11_TEXTURE_COMMON_BUFFER& c = g_D3D11TextureCommonBuffer;
    if (c.Pointer != nullptr) VQ_FREE(c.Pointer);
    // Clearing both fields lets a later set-up allocate again and makes a repeated release
    // harmless.
    c.Pointer = nullptr;
    c.Size = 0;
    return 0;
}

int Graphics_D3D11_BltBmpOrBaseImageToGraph3(const RECT* source, int destX, int destY, int graph, RASTER_IMAGE* color,
                                             RASTER_IMAGE* alpha, int blendGraphFlag, int transparentFlag,
                                             int wholeImageFlag, int loadingThreadFlag)
{
    const auto formatOf = [](const GRAPH_ORIGINAL* o) { return TransferFormat(ColorFormatOf(o)); };
    GRAPHICS_TRANSFER t;
    // Begin resolves the graph, the source rectangle and the pixel format into t. When it stops
    // the transfer, its Result becomes this function's result.
    if (!Graphics_Transfer_Begin(D3D11API_Device_IsCreated() != 0, source, graph, color, loadingThreadFlag, formatOf,
                                 &t))
        return t.Result;
    GRAPH_ORIGINAL* original = t.Original;
    const PIXEL_FORMAT* format = t.Format;
    return Graphics_WalkTransferPieces(
        t.Record, wholeImageFlag, &t.Origin, t.Width, t.Height, destX, destY,
        [&](GRAPH_TEXTURE_PIECE* piece, RECT pieceRect, RECT sourceRect) {
            ID3D11Texture2D* texture = Graphics_D3D11_PieceObjects(piece)->Texture;
            // A piece can lack its texture when creation failed or the graph was released; there
            // is nothing to upload to then.
            if (texture == nullptr) return -1;
            // Level counts of 0 and 1 both take the single-level path, matching creation, which
            // makes one level for either. Only that path is given the piece's used size, which it
            // needs to find the edges to repeat.
            return original->MipLevels < 2
                       ? Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
                             original, &sourceRect, &pieceRect, texture, piece->TextureWidth, piece->TextureHeight,
                             piece->UsedWidth, piece->UsedHeight, color, alpha, format, blendGraphFlag, transparentFlag,
                             loadingThreadFlag)
                       : Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(
                             original, &sourceRect, &pieceRect, texture, piece->TextureWidth, piece->TextureHeight,
                             color, alpha, format, blendGraphFlag, transparentFlag, loadingThreadFlag);
        });
}

namespace {

// The kinds whose blocks can be copied as they are, the same three that have a BC1, BC2 or BC3
// entry in TransferFormat.
bool IsDirectKind(int kind) { return kind == 1 || kind == 3 || kind == 5; }

void LogDxtMismatch()
{
    Log_WriteTextUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
}

int64_t LevelBytes(const PIXEL_FORMAT* f, int w, int h) { return Graphics_ImageLevelBytes(f, w, h); }

// The row pitch of a level as the device reads it: a row of pixels, or of 4 x 4 blocks (8 bytes
// each for DXT1, 16 for the others; four rows of 4 or 8 bits a pixel). A level narrower than a
// block still has a whole block a row: the pitch of four rows of its own width would be shorter
// than the block row and the device would read the rows of blocks overlapping.
UINT DirectPitch(const PIXEL_FORMAT* f, int levelWidth)
{
    if (f->CompressedKind == 0) return static_cast<UINT>(BytesPerPixel(f) * levelWidth);
    // Widths are rounded up to whole blocks: 10 texels of a 16-byte kind make (10 + 3) / 4 = 3
    // blocks, or 48 bytes, and a level 1 texel wide in DXT1 still takes one block of 8 bytes.
    return static_cast<UINT>((f->CompressedKind == 1 ? 8 : 16) * std::max(1, (levelWidth + 3) / 4));
}

}  // namespace

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(GRAPH_ORIGINAL* original, const RECT* sourceRect,
                                                         const RECT* destRect, ID3D11Texture2D* texture,
                                                         int textureWidth, int textureHeight, int pieceWidth,
                                                         int pieceHeight, RASTER_IMAGE* image, RASTER_IMAGE* alphaImage,
                                                         const PIXEL_FORMAT* textureFormat, int blendGraphFlag,
                                                         int transparentFlag, int loadingThreadFlag)
{
    const int faces = original->Format.CubeMap != 0 ? 6 : 1;
    // Measured against the full texture, not the used part of the piece, so a piece smaller than
    // its texture is not whole even when its used area is covered.
    const bool whole = destRect->left == 0 && destRect->top == 0 && destRect->right == textureWidth &&
                       destRect->bottom == textureHeight;
    if (IsDirectKind(image->Format.CompressedKind)) {
        // The faces of a cube image lie one after another in memory at this distance.
        const int64_t faceBytes = LevelBytes(&image->Format, image->Width, image->Height);
        for (int face = 0; face < faces; ++face) {
            // Blocks go in unconverted, so the image has to cover the texture and be of the
            // texture's own kind. A mismatch is logged for each face, and the call still returns
            // 0.
            if (!whole || image->Format.CompressedKind != textureFormat->CompressedKind) {
                LogDxtMismatch();
                continue;
            }
            const D3D11_BOX box{0, 0, 0, static_cast<UINT>(textureWidth), static_cast<UINT>(textureHeight), 1};
            // With a single level, the subresource index (level + face x levels) is simply the
            // face number.
            D3D11API_DeviceContext_UpdateSubresource_AnyThread(
                texture, static_cast<UINT>(face), &box, static_cast<const uint8_t*>(image->Pixels) + face * faceBytes,
                DirectPitch(&image->Format, textureWidth), 0, loadingThreadFlag);
        }
        return 0;
    }
    // What arrives here compressed has no direct copy: either the image is of another compressed
    // kind, or a plain image is meant for a compressed texture.
    if (image->Format.CompressedKind != 0 || textureFormat->CompressedKind != 0) {
        LogDxtMismatch();
        return 0;
    }
    const int bpp = BytesPerPixel(textureFormat);
    // When the piece is narrower than its texture and the destination reaches the piece's right
    // edge, one more column is written as a copy of the last. Filtering at the edge then blends
    // with the same colour and not with stale texels. For a piece 100 wide in a 128 texture, a
    // destination ending at 100 also fills column 100. The extra row works likewise at the bottom.
    const int extraColumn = pieceWidth < textureWidth && destRect->right == pieceWidth ? 1 : 0;
    const int extraRow = pieceHeight < textureHeight && destRect->bottom == pieceHeight ? 1 : 0;
    // The pitch comes from the piece and not from the destination, so the buffer holds any part of
    // the piece: 100 texels plus one extra column at 4 bytes give 404 bytes a row.
    const int pitch = bpp * (pieceWidth + extraColumn);
    // Mend: the buffer is sized in 64 bits. A piece of 16384 x 16384 texels of 16 bytes needs 4 GiB,
    // which a 32-bit size wrapped round to a small block that the conversion then wrote past; now
    // its allocation fails with the failure line.
    const int64_t size = static_cast<int64_t>(pitch) * (pieceHeight + extraRow);
    auto* buffer = static_cast<uint8_t*>(TakeBuffer(size, loadingThreadFlag,
                                                    u"テクスチャに画像を転送するためのメモリの確保に失敗しました["
                                                    u"Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n"));
    if (buffer == nullptr) return -1;
    const CONVERT_OPTIONS options = Graphics_TransferOptions(original->TransparentColor, textureFormat, alphaImage,
                                                             blendGraphFlag, transparentFlag);
    // The converted area takes its size from the source rectangle, the upload box from the
    // destination. This path does no scaling, so the two must be equally large.
    const int columns = sourceRect->right - sourceRect->left, rows = sourceRect->bottom - sourceRect->top;
    int result = 0;
    for (int face = 0; face < faces && result == 0; ++face) {
        // A failed conversion ends the loop and does not return, so that the buffer is still given
        // back below. Faces uploaded before it stay changed.
        if (Graphics_ConvertTransferFace(buffer, pitch, textureFormat, image, alphaImage, face, sourceRect, options) !=
            0) {
            result = -1;
            break;
        }
        // Belongs between conversion and upload, as it copies texels that the conversion has just
        // written.
        Graphics_ReplicateEdges(buffer, pitch, bpp, columns, rows, extraColumn, extraRow);
        const D3D11_BOX box{static_cast<UINT>(destRect->left),
                            static_cast<UINT>(destRect->top),
                            0,
                            static_cast<UINT>(destRect->right + extraColumn),
                            static_cast<UINT>(destRect->bottom + extraRow),
                            1};
        // The next face overwrites the same buffer and a loading thread frees it after the loop,
        // so the upload must have taken its data by the time it returns.
        D3D11API_DeviceContext_UpdateSubresource_AnyThread(texture, static_cast<UINT>(face), &box, buffer,
                                                           static_cast<UINT>(pitch), 0, loadingThreadFlag);
    }
    GiveBackBuffer(buffer, loadingThreadFlag);
    return result;
}

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(GRAPH_ORIGINAL* original, const RECT* sourceRect,
                                                       const RECT* destRect, ID3D11Texture2D* texture, int textureWidth,
                                                       int textureHeight, RASTER_IMAGE* image, RASTER_IMAGE* alphaImage,
                                                       const PIXEL_FORMAT* textureFormat, int blendGraphFlag,
                                                       int transparentFlag, int loadingThreadFlag)
{
    const int faces = original->Format.CubeMap != 0 ? 6 : 1;
    const int levels = original->MipLevels;
    const bool whole = destRect->left == 0 && destRect->top == 0 && destRect->right == textureWidth &&
                       destRect->bottom == textureHeight;
    // An image that covers the texture and brings at least as many levels as it has is sent level
    // by level as it stands, with no pixel conversion and without the alpha image.
    if (whole && image->MipCount >= levels) {
        const auto* pixels = static_cast<const uint8_t*>(image->Pixels);
        int64_t offset = 0;
        for (int face = 0; face < faces; ++face) {
            // Two sizes are followed side by side: the image's gives the byte offsets in its
            // memory, the texture's gives the upload boxes and pitches.
            int iw = image->Width, ih = image->Height, tw = textureWidth, th = textureHeight;
            int64_t levelOffset = offset;
            // The loop visits levels beyond the texture's too, without uploading them, because the
            // offset has to pass the whole chain to find the next face. With 5 image levels and 3
            // texture levels, levels 3 and 4 only move the offset on.
            for (int k = 0; k < image->MipCount; ++k) {
                if (k < levels) {
                    const D3D11_BOX box{0, 0, 0, static_cast<UINT>(tw), static_cast<UINT>(th), 1};
                    // Subresources are numbered level first, then face: level 1 of face 2 in a
                    // texture with 4 levels is 1 + 2 x 4 = 9.
                    D3D11API_DeviceContext_UpdateSubresource_AnyThread(
                        texture, static_cast<UINT>(k + face * levels), &box, pixels + levelOffset,
                        DirectPitch(&image->Format, tw), 0, loadingThreadFlag);
                }
                levelOffset += LevelBytes(&image->Format, iw, ih);
                // Each side halves by itself and stops at 1, so 8 x 2 goes on to 4 x 1, 2 x 1 and
                // 1 x 1.
                iw = std::max(1, iw / 2);
                ih = std::max(1, ih / 2);
                tw = std::max(1, tw / 2);
                th = std::max(1, th / 2);
            }
            offset = levelOffset;  // the next face starts after this face's whole chain
        }
        return 0;
    }
    // From here on levels are computed from pixels, which cannot be done on blocks.
    if (image->Format.CompressedKind != 0 || textureFormat->CompressedKind != 0) {
        LogDxtMismatch();
        return 0;
    }
    const int bpp = BytesPerPixel(textureFormat);
    // The working image has power-of-two sides, which halve evenly down to 1. A destination of 300
    // x 200 works at 512 x 256, so with 4 bytes a texel the pitch is 2048 and each half of the
    // buffer takes 524288 bytes.
    const int W = NextPow2(destRect->right - destRect->left), H = NextPow2(destRect->bottom - destRect->top);
    const int pitch = W * bpp;
    // Mend: the two halves are sized in 64 bits, as the no-mip buffer is (a 32-bit size of 2 x W x H
    // texels wrapped round for the largest textures).
    const int64_t half = static_cast<int64_t>(pitch) * H;
    uint8_t* buffer = nullptr;
    if (loadingThreadFlag == 0) {
        if (Graphics_D3D11_Texture_SetupCommonBuffer(half * 2) != 0) return -1;
        buffer = static_cast<uint8_t*>(g_D3D11TextureCommonBuffer.Pointer);
    } else {
        buffer = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(half) * 2));
        if (buffer == nullptr)
            return Log_WriteFormatError(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    }
    const CONVERT_OPTIONS options = Graphics_TransferOptions(original->TransparentColor, textureFormat, alphaImage,
                                                             blendGraphFlag, transparentFlag);
    // The conversion calls back with the pixels and rectangle of a level to upload. The pitch
    // handed to the device is that of the full working width for each of them, so the rows of
    // smaller levels must lie equally far apart in the buffer.
    const int result = Graphics_ConvertTransferLevels(
        buffer, half, pitch, W, H, faces, levels, image, alphaImage, textureFormat, sourceRect, options, destRect,
        [&](int face, int k, const uint8_t* pixels, const RECT& rect) {
            const D3D11_BOX box{static_cast<UINT>(rect.left),  static_cast<UINT>(rect.top),    0,
                                static_cast<UINT>(rect.right), static_cast<UINT>(rect.bottom), 1};
            D3D11API_DeviceContext_UpdateSubresource_AnyThread(texture, static_cast<UINT>(k + face * levels), &box,
                                                               pixels, static_cast<UINT>(pitch), 0, loadingThreadFlag);
            return 0;
        });
    // Reached after success and failure alike. On the main thread the block belongs to the common
    // buffer and stays.
    if (loadingThreadFlag != 0) VQ_FREE(buffer);
    return result;
}

// ---- The colour rule and its volume --------------------------------------------------------------

int Graphics_D3D11_RgbToMaxBrightnessVolume_Release()
{
    D3D11_RGB_TO_MAX_BRIGHTNESS_VOLUME& v = g_D3D11RgbToMaxBrightnessVolume;
    ReleaseSlot(v.ShaderResourceView, D3D11API_ShaderResourceView_Release);
    ReleaseSlot(v.Texture, D3D11API_Texture3D_Release);
    // Clearing the mark lets the next request for the view try the creation again.
    v.CreateTried = 0;
    return 0;
}

ID3D11ShaderResourceView* Graphics_D3D11_RgbToMaxBrightnessVolume_GetView()
{
    D3D11_RGB_TO_MAX_BRIGHTNESS_VOLUME& v = g_D3D11RgbToMaxBrightnessVolume;
    // After one failed try the mark keeps later requests from repeating the whole creation, so
    // they get null straight away until a release clears it.
    if (v.ShaderResourceView == nullptr && v.CreateTried == 0 && D3D11API_Device_IsCreated() != 0) {
        Graphics_D3D11_RgbToMaxBrightnessVolume_Create();
        // Set after the call, not before, because the creation starts with a release that resets
        // the mark to 0.
        v.CreateTried = 1;
    }
    return v.ShaderResourceView;
}

int Graphics_D3D11_RgbToMaxBrightnessVolume_Create()
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    D3D11_RGB_TO_MAX_BRIGHTNESS_VOLUME& v = g_D3D11RgbToMaxBrightnessVolume;
    // Drops an earlier volume first, so that creating twice does not leak it.
    Graphics_D3D11_RgbToMaxBrightnessVolume_Release();
    D3D11_TEXTURE3D_DESC desc{};
    desc.Width = desc.Height = desc.Depth = 128;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (D3D11API_Device_CreateTexture3D_AnyThread(&desc, nullptr, &v.Texture, 0) != S_OK) {
        v.Texture = nullptr;
        Log_WriteTextUtf16(
            u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
        return -1;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
    srv.Texture3D.MostDetailedMip = 0;
    srv.Texture3D.MipLevels = 1;
    if (D3D11API_Device_CreateShaderResourceView_AnyThread(v.Texture, &srv, &v.ShaderResourceView, 0) != S_OK) {
        v.ShaderResourceView = nullptr;
        Log_WriteTextUtf16(
            u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成"
            u"に失敗しました");
        // Undoes the texture as well, so a failed creation leaves no half-made volume. The same
        // holds for the memory failure below, where a view of unfilled texels would otherwise
        // remain.
        Graphics_D3D11_RgbToMaxBrightnessVolume_Release();
        return -1;
    }
    // 128 x 128 x 128 texels of 4 bytes are 8388608 bytes.
    auto* texels = static_cast<uint8_t*>(VQ_ALLOC(8388608));
    if (texels == nullptr) {
        Log_WriteTextUtf16(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
        Graphics_D3D11_RgbToMaxBrightnessVolume_Release();
        return -1;
    }
    // The two pitches are 128 x 4 = 512 bytes for a row and 512 x 128 = 65536 bytes for a depth
    // slice. The upload below must be given the same pair.
    Graphics_FillRgbToMaxBrightnessVolume(texels, 512, 65536);
    // The box spans all 128 slices, so a single upload fills the volume.
    const D3D11_BOX box{0, 0, 0, 128, 128, 128};
    D3D11API_DeviceContext_UpdateSubresource_AnyThread(v.Texture, 0, &box, texels, 512, 65536, 0);
    VQ_FREE(texels);
    return 0;
}

}  // namespace ViRez
