// Direct3D 11 draw targets: binding the draw target and the render-target slots, the depth target
// that fits, the draw area, copies of a target rectangle into a graph, read-back at the mapped
// pitch, the blend graph, the vertex diffuse colour and the alpha-target flag.
#include <algorithm>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqMask.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Device.h"
#include "graphics/d3d11/VqD3D11Mask.h"
#include "graphics/d3d11/VqD3D11ShadowMap.h"
#include "graphics/d3d11/VqD3D11SimpleTransfer.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11Target.h"
#include "graphics/d3d11/VqD3D11Texture.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"
#include "system/VqLog.h"

namespace ViRez {

// Connects the library's draw-target state to the Direct3D 11 state cache and brings target pixels
// back to the CPU. Calls that bind a target or read one flush queued draws first, so those draws
// still land where they were issued. Binding also unbinds the main texture, then picks a mask
// screen, shadow map, graph piece or the screen source as destination. The matrix and depth
// routines take their values from g_DrawState, which must be up to date before they run. This one
// global holds the currently mapped read-back texture, shared by the lock and unlock calls, so one
// lock exists at a time.
D3D11_READ_BACK g_D3D11ReadBack;

namespace {

D3D11_RENDER_STATE_CACHE& Cache() { return g_D3D11StateCache; }

// Unbinds the main texture before a target change, so a graph is never read and written at once.
void ReleaseDrawTexture()
{
    // A nonzero Force makes the unbind go through even when the cached texture is already null,
    // because the cached value then does not count as proof of what the device has bound.
    if (D3D11API_Device_IsCreated() == 0) return;
    if (Cache().Draw.Texture != nullptr || Cache().Force != 0) Graphics_D3D11_DrawState_SetTexture(nullptr, nullptr);
}

const D3D11_TEXTURE_OBJECTS* FirstPiece(const GRAPH_HANDLE_DATA* graph)
{
    // Null means "no device texture here": no record, no original, a graph without hardware
    // format, or no pieces. Callers use that answer to fall back to the screen source or to
    // refuse. Only piece 0 is looked at, so a graph split over several pieces is represented by
    // its first.
    if (graph == nullptr || graph->Original == nullptr || graph->Original->Format.Hardware == 0 ||
        graph->Original->PieceCount < 1)
        return nullptr;
    return Graphics_D3D11_PieceObjects(&graph->Original->Pieces[0]);
}

ID3D11RenderTargetView* SurfaceView(const D3D11_TEXTURE_OBJECTS* o, int surface)
{
    // Surface indices 0 to 5 are valid, one view each; any other index gives a null view instead
    // of reading past the array.
    if (o == nullptr || surface < 0 || surface > 5) return nullptr;
    return o->RenderTargetViews[surface];
}

}  // namespace

void Graphics_D3D11_Mask_RealTarget(ID3D11Texture2D** texture, ID3D11ShaderResourceView** resourceView,
                                    ID3D11RenderTargetView** targetView)
{
    // A draw target that is not a usable graph, such as the screen, falls through to the screen
    // source. The pointers are handed out without adding a reference here.
    const D3D11_TEXTURE_OBJECTS* o = FirstPiece(Graphics_GetGraphRecord(g_DrawState.DrawTarget, 0));
    if (o != nullptr) {
        *texture = o->Texture;
        *resourceView = o->ShaderResourceView;
        *targetView = SurfaceView(o, g_DrawState.SurfaceIndex[0]);
        return;
    }
    *texture = Graphics_D3D11_ScreenSource_GetTexture();
    *resourceView = Graphics_D3D11_ScreenSource_GetResourceView();
    *targetView = Graphics_D3D11_ScreenSource_GetTargetView();
}

int Graphics_D3D11_DrawTarget_Set(int target, int, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA*,
                                  SHADOWMAP_HANDLE_DATA* shadowMap, SHADOWMAP_HANDLE_DATA*)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // Queued vertices belong to the old target, so they must be drawn before slot 0 changes. After
    // that the main texture is unbound, since Direct3D 11 does not allow one resource to be shader
    // input and render target together.
    Graphics_FlushPendingDraws();
    ReleaseDrawTexture();
    const D3D11_MASK_SURFACES& m = g_D3D11MaskSurfaces;
    // The order of these tests is the priority: an active mask screen takes the drawing even if a
    // shadow map or graph was passed, and the screen source is used when nothing else fits.
    if (g_MaskScreen.Active != 0 && m.ScreenTexture != nullptr) {
        Graphics_D3D11_DeviceState_SetRenderTarget(m.ScreenTexture, m.ScreenTargetView, 0);
    } else if (shadowMap != nullptr && shadowMap->Data != nullptr) {
        const D3D11_SHADOWMAP_OBJECTS* s = Graphics_D3D11_ShadowMapObjects(shadowMap);
        Graphics_D3D11_DeviceState_SetRenderTarget(s->Texture, s->RenderTargetView, 0);
    } else if (const D3D11_TEXTURE_OBJECTS* o = FirstPiece(graph)) {
        Graphics_D3D11_DeviceState_SetRenderTarget(o->Texture, SurfaceView(o, g_DrawState.SurfaceIndex[0]), 0);
    } else {
        (void)target;
        Graphics_D3D11_DeviceState_SetRenderTarget(Graphics_D3D11_ScreenSource_GetTexture(),
                                                   Graphics_D3D11_ScreenSource_GetTargetView(), 0);
    }
    // The depth target follows the colour target because Direct3D 11 needs the two to agree in
    // size and sample count.
    Graphics_ApplyDepthTarget();
    return 0;
}

// Binds one surface of a graph to a slot, or empties the slot when the handle yields no graph.
// Refusals return -1 and leave the slot's binding as it was, though from the flush onwards the
// main texture has already been unbound.
int Graphics_D3D11_RenderTarget_SetSlot(int slot, int graph, int surface)
{
    if (g_GraphicsSettings.ProgrammableShaders == 0 || D3D11API_Device_IsCreated() == 0) return -1;
    if (slot < 0 || slot >= DEVICE_RENDER_TARGET_SLOTS) return -1;
    Graphics_FlushPendingDraws();
    ReleaseDrawTexture();
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    if (record != nullptr && record->Original != nullptr) {
        const D3D11_TEXTURE_OBJECTS* o = FirstPiece(record);
        if (record->Original->Format.DrawValid == 0 || o == nullptr) return -1;
        if (surface < 0 || surface > 5) return -1;
        return Graphics_D3D11_DeviceState_SetRenderTarget(o->Texture, o->RenderTargetViews[surface], slot) < 0 ? -1 : 0;
    }
    // An unknown handle is a request to clear, not an error: the shared record of the slot and the
    // device binding are both emptied and 0 is returned.
    Graphics_ClearRenderTargetSlot(slot);
    Graphics_D3D11_DeviceState_SetRenderTarget(nullptr, nullptr, slot);
    return 0;
}

int Graphics_D3D11_DepthTarget_Apply()
{
    if (D3D11API_Device_IsCreated() == 0) return 0;
    // A shadow map used as draw target brings its own depth texture, so it is settled before the
    // general choice is made.
    SHADOWMAP_HANDLE_DATA* shadow = Graphics_GetShadowMapRecord(g_DrawState.DrawTarget, 0);
    if (shadow != nullptr && shadow->Data != nullptr) {
        const D3D11_SHADOWMAP_OBJECTS* s = Graphics_D3D11_ShadowMapObjects(shadow);
        Graphics_D3D11_DeviceState_SetDepthTarget(s->DepthTexture, s->DepthStencilView);
        return 0;
    }
    const D3D11_DEPTH_BUFFER& def = g_D3D11DepthBuffer;
    // The shared chooser gets the default buffer's size and a test for whether a graph owns a
    // depth view. It answers with a graph, the default buffer or neither; in the last case depth
    // is unbound.
    const GRAPHICS_DEPTH_CHOICE choice =
        Graphics_ChooseDepthTarget(def.Width, def.Height, [](const GRAPH_HANDLE_DATA* graph) {
            const D3D11_TEXTURE_OBJECTS* o = FirstPiece(graph);
            return o != nullptr && o->DepthStencilView != nullptr;
        });
    if (choice.Graph != nullptr) {
        const D3D11_TEXTURE_OBJECTS* o = FirstPiece(choice.Graph);
        Graphics_D3D11_DeviceState_SetDepthTarget(o->DepthTexture, o->DepthStencilView);
    } else if (choice.Default) {
        Graphics_D3D11_DeviceState_SetDepthTarget(def.Texture, def.View);
    } else {
        Graphics_D3D11_DeviceState_SetDepthTarget(nullptr, nullptr);
    }
    return 0;
}

void Graphics_D3D11_UploadProjection()
{
    MAT4F a, b;
    // The product is built in the order projection, camera viewport, inverse area viewport. As the
    // draw area is part of it, a change of area needs a new upload just as a change of projection
    // does.
    Math_MatrixMultiplyF(&a, &g_DrawState.ProjectionF, &g_DrawState.CameraViewportF);
    Math_MatrixMultiplyF(&b, &a, &g_DrawState.AreaViewportInverseF);
    Graphics_D3D11_DeviceState_SetProjectionMatrix(&b);
}

int Graphics_D3D11_DrawArea_Apply(int left, int top, int right, int bottom)
{
    if (D3D11API_Device_IsCreated() == 0 || right == left || bottom == top) return -1;
    // The viewport takes a corner and a size, not two corners: an area from (100, 50) to (740,
    // 530) becomes left 100, top 50, width 640, height 480. An area of zero width or height has
    // been refused above.
    D3D11_VIEWPORT viewport{static_cast<float>(left),
                            static_cast<float>(top),
                            static_cast<float>(right - left),
                            static_cast<float>(bottom - top),
                            0.0f,
                            1.0f};
    Graphics_D3D11_DeviceState_SetViewport(&viewport);
    Graphics_D3D11_UploadProjection();
    Graphics_D3D11_DeviceState_SetDrawAreaMatrix(&g_DrawState.AreaViewportInverseF);
    return 0;
}

// The matrix argument is ignored; the upload reads g_DrawState, so the new projection must be
// stored there before this call.
int Graphics_D3D11_SetProjectionMatrix(const MAT4F*)
{
    if (D3D11API_Device_IsCreated() == 0) return 0;
    Graphics_D3D11_UploadProjection();
    return 0;
}

int Graphics_D3D11_SetViewMatrix(const MAT4F* matrix)
{
    return Graphics_D3D11_DeviceState_SetViewMatrix(matrix) < 0 ? 0 : 0;
}

int Graphics_D3D11_SetWorldMatrix(const MAT4F* matrix)
{
    return Graphics_D3D11_DeviceState_SetWorldMatrix(matrix) < 0 ? 0 : 0;
}

int Graphics_D3D11_SetDrawInterpolation(int mode) { return Graphics_D3D11_DeviceState_SetSampleFilterMode(mode); }

// ---- Copies and read-back ------------------------------------------------------------------------

int Graphics_D3D11_CopyTargetRectToGraph(GRAPH_HANDLE_DATA* destination, GRAPH_HANDLE_DATA* source, int sourceTarget,
                                         int sourceSurface, int, int, int x1, int y1, int x2, int y2, int destX,
                                         int destY)
{
    if (D3D11API_Device_IsCreated() == 0 || destination == nullptr || destination->Original == nullptr) return -1;
    Graphics_FlushPendingDraws();
    const D3D11_TEXTURE_OBJECTS* dest = FirstPiece(destination);
    // A destination that can be drawn to is filled on the GPU; any other goes through an image in
    // the shared fallback below.
    if (destination->Original->Format.DrawValid != 0 && dest != nullptr) {
        ID3D11Texture2D* texture = Graphics_D3D11_ScreenSource_GetTexture();
        ID3D11ShaderResourceView* view = Graphics_D3D11_ScreenSource_GetResourceView();
        // Without a usable source graph the screen source stays selected.
        if (const D3D11_TEXTURE_OBJECTS* s = FirstPiece(source)) {
            texture = s->Texture;
            view = s->ShaderResourceView;
        }
        const RECT from = Graphics_GraphRectInTexture(source, RECT{x1, y1, x2, y2});
        // The target rectangle keeps the source's size, so nothing is scaled: x1 = 10, x2 = 74 and
        // destX = 200 give a right edge of 264. Both rectangles are then converted from graph to
        // texture coordinates.
        const RECT to = Graphics_GraphRectInTexture(destination, RECT{destX, destY, destX + x2 - x1, destY + y2 - y1});
        return Graphics_D3D11_SimpleTransfer_Draw(texture, view, &from, dest->Texture, dest->RenderTargetViews[0], &to,
                                                  0, 0, nullptr, nullptr, nullptr, nullptr, nullptr) < 0
                   ? -1
                   : 0;
    }
    return Graphics_CopyTargetRectThroughImage(destination, source, sourceTarget, sourceSurface, x1, y1, x2, y2, destX,
                                               destY);
}

// Copies a texture into a CPU-readable one and leaves that mapped. On success the caller owns
// *readBack and must unmap and release it; out->Pixels points into it and is valid only until
// then. On failure *readBack is null and *out is untouched.
int Graphics_D3D11_ReadBack_Create(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView, const RECT* rect,
                                   RASTER_IMAGE* out, ID3D11Texture2D** readBack)
{
    Graphics_FlushPendingDraws();
    *readBack = nullptr;
    if (source == nullptr) return -1;
    D3D11_TEXTURE2D_DESC desc{};
    D3D11API_Texture2D_GetDesc(source, &desc);
    const PIXEL_FORMAT* format = Graphics_D3D11_Texture_GetColorFormat(desc.Format);
    if (format == nullptr) return -1;
    RECT r;
    // The rectangle is settled before any resource is created, so this early return has nothing to
    // release.
    if (!Graphics_ReadBackRect(rect, static_cast<int>(desc.Width), static_cast<int>(desc.Height), &r)) return -1;
    ID3D11Texture2D* copyFrom = source;
    ID3D11Texture2D* intermediate = nullptr;
    ID3D11RenderTargetView* intermediateView = nullptr;
    // Captures by reference, so it releases whatever exists at the moment it is called; the view
    // goes before its texture.
    const auto cleanup = [&] {
        if (intermediateView != nullptr) D3D11API_RenderTargetView_Release(intermediateView);
        if (intermediate != nullptr) D3D11API_Texture2D_Release(intermediate);
    };
    // CopyResource needs equal sample counts and mip counts, which a multisampled or mipmapped
    // source cannot offer to the staging texture. Such a source is first drawn into a plain
    // texture with one sample and one level.
    if (desc.SampleDesc.Count != 1 || desc.MipLevels > 1) {
        D3D11_TEXTURE2D_DESC plain{};
        plain.Width = desc.Width;
        plain.Height = desc.Height;
        plain.MipLevels = 1;
        plain.ArraySize = 1;
        plain.Format = desc.Format;
        plain.SampleDesc.Count = 1;
        plain.Usage = D3D11_USAGE_DEFAULT;
        plain.BindFlags = D3D11_BIND_RENDER_TARGET;
        if (D3D11API_Device_CreateTexture2D(&plain, nullptr, &intermediate) != S_OK) {
            intermediate = nullptr;
            Log_WriteTextUtf16(u"テクスチャーマップ用描画可能テクスチャの作成に失敗しました\n");
            return -1;
        }
        D3D11_RENDER_TARGET_VIEW_DESC rtv{};
        rtv.Format = desc.Format;
        rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        if (D3D11API_Device_CreateRenderTargetView(intermediate, &rtv, &intermediateView) != S_OK) {
            intermediateView = nullptr;
            Log_Printf(u"テクスチャーマップ用描画可能テクスチャ用レンダーターゲットビューの作成に失敗しました");
            cleanup();
            return -1;
        }
        Graphics_D3D11_SimpleTransfer_Draw(source, sourceView, nullptr, intermediate, intermediateView, nullptr, 1, 0,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
        copyFrom = intermediate;
    }
    // Only a staging texture can be mapped for reading here. It has the full source size, even for
    // a small rectangle, because CopyResource copies whole resources of equal dimensions.
    D3D11_TEXTURE2D_DESC staging{};
    staging.Width = desc.Width;
    staging.Height = desc.Height;
    staging.MipLevels = 1;
    staging.ArraySize = 1;
    staging.Format = desc.Format;
    staging.SampleDesc.Count = 1;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* texture = nullptr;
    if (D3D11API_Device_CreateTexture2D(&staging, nullptr, &texture) != S_OK) {
        Log_WriteTextUtf16(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
        cleanup();
        return -1;
    }
    D3D11API_DeviceContext_CopyResource(texture, copyFrom);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Mapping without the do-not-wait flag blocks until the GPU has finished the copy, so the
    // pixels are complete on return.
    if (D3D11API_DeviceContext_Map(texture, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
        Log_WriteTextUtf16(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
        D3D11API_Texture2D_Release(texture);
        cleanup();
        return -1;
    }
    // The staging texture now holds its own pixels, so the intermediate is no longer needed.
    cleanup();
    *out = RASTER_IMAGE{};
    out->Format = *format;
    out->Width = r.right - r.left;
    out->Height = r.bottom - r.top;
    // The driver's row pitch may be larger than width times bytes per pixel, so readers must step
    // rows by Pitch.
    out->Pitch = static_cast<int>(mapped.RowPitch);
    // Points at the rectangle's top-left pixel: with 4 bytes per pixel, left 10, top 3 and a pitch
    // of 512, the offset is 40 + 1536 = 1576 bytes. The 64-bit cast keeps the row product from
    // overflowing.
    out->Pixels = static_cast<uint8_t*>(mapped.pData) + format->BytesPerPixel * r.left +
                  static_cast<int64_t>(mapped.RowPitch) * r.top;
    *readBack = texture;
    return 0;
}

int Graphics_D3D11_DrawTarget_LockRect(const RECT* rect, RASTER_IMAGE* out, int, GRAPH_HANDLE_DATA* graph, int, int,
                                       int pieceIndex)
{
    if (D3D11API_Device_IsCreated() == 0 || out == nullptr) return -1;
    Graphics_FlushPendingDraws();
    // Ends an earlier lock first, since its texture pointer would otherwise be overwritten and
    // leak; pixels obtained from that lock become invalid.
    Graphics_D3D11_DrawTarget_UnlockRect();
    ID3D11Texture2D* texture = Graphics_D3D11_ScreenSource_GetTexture();
    ID3D11ShaderResourceView* view = Graphics_D3D11_ScreenSource_GetResourceView();
    if (graph != nullptr && graph->Original != nullptr && graph->Original->Format.Hardware != 0) {
        // An index outside the graph's pieces falls back to piece 0 instead of failing.
        if (pieceIndex < 0 || pieceIndex >= graph->Original->PieceCount) pieceIndex = 0;
        const D3D11_TEXTURE_OBJECTS* o = Graphics_D3D11_PieceObjects(&graph->Original->Pieces[pieceIndex]);
        texture = o->Texture;
        view = o->ShaderResourceView;
    }
    if (Graphics_D3D11_ReadBack_Create(texture, view, rect, out, &g_D3D11ReadBack.Texture) < 0)
        return Log_WriteFormatError(u"描画対象バッファのロックに失敗しました\n");
    return 0;
}

int Graphics_D3D11_DrawTarget_UnlockRect()
{
    // A reference to the global, so setting it to null below ends the lock for later calls;
    // unlocking without a lock simply returns 0.
    ID3D11Texture2D*& texture = g_D3D11ReadBack.Texture;
    if (texture == nullptr) return 0;
    if (D3D11API_Device_IsCreated() != 0) D3D11API_DeviceContext_Unmap(texture, 0);
    D3D11API_Texture2D_Release(texture);
    texture = nullptr;
    return 0;
}

// ---- Blend graph, diffuse colour and alpha target ----------------------------------------------------

int Graphics_D3D11_BlendGraph_Apply(GRAPH_HANDLE_DATA* blendGraph, int kind, const int* parameters)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // The shared routine decides what changes and calls back to bind it. A null piece unbinds the
    // blend texture with size 0 by 0; otherwise the piece's texture size is passed along with its
    // view.
    return Graphics_ApplyBlendGraph(
        blendGraph, kind, parameters, Cache(),
        [](const GRAPH_TEXTURE_PIECE* piece) {
            if (piece == nullptr) {
                Graphics_D3D11_DrawState_SetBlendTexture(nullptr, nullptr, 0, 0);
                return;
            }
            const D3D11_TEXTURE_OBJECTS* o = Graphics_D3D11_PieceObjects(piece);
            Graphics_D3D11_DrawState_SetBlendTexture(o->Texture, o->ShaderResourceView, piece->TextureWidth,
                                                     piece->TextureHeight);
        },
        Graphics_D3D11_DrawState_SetBlendParam);
}

uint32_t Graphics_D3D11_ComputeDrawColor() { return Graphics_GetDrawDiffuseColor(g_GraphicsSettings.BgraVertexColors); }

int Graphics_D3D11_DrawColor_Update(int)
{
    // The colour is stored in the batch, where the draw path reads it while building vertices;
    // vertices already queued keep their old colour.
    g_D3D11VertexBatch.DrawColor = Graphics_D3D11_ComputeDrawColor();
    return 0;
}

int Graphics_D3D11_RenderTargets_Apply()
{
    // Binds nothing itself: the shared routine updates the alpha-target flag and receives this
    // back end's dirty mark by address.
    Graphics_UpdateAlphaTargetFlag(&Cache().DrawDirty);
    return 0;
}

}  // namespace ViRez
