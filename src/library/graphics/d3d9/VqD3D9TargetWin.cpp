// Direct3D 9 draw targets and depth: binding the draw target and the render-target slots (with
// multisample resolve), the depth surface that fits, the power-of-two Z buffer, the draw area with
// its projection, clears, copies of a target rectangle into a graph, read-back directly or through
// a pooled system-memory surface, the blend graph, the vertex diffuse colour and the alpha-target
// flag.
#include "graphics/d3d9/VqD3D9Target.h"

#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/VqMask.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Mask.h"
#include "graphics/d3d9/VqD3D9ShaderConst.h"
#include "graphics/d3d9/VqD3D9ShadowMap.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "math/VqMath.h"
#include "system/VqLog.h"

namespace ViRez {

// Releasing the Z buffer clears just the surface pointer. The size from the last creation stays
// here, and Graphics_D3D9_DepthTarget_Apply hands that size to the core when it asks which depth
// surface fits.
D3D9_ZBUFFER g_D3D9ZBuffer;
D3D9_SUB_BACK_BUFFER g_D3D9SubBackBuffer;
// One record serves all read-back, so one lock can be open at a time. PoolIndex -1 with two null
// pointers means nothing is locked. Otherwise exactly one of the two surfaces is set, and it tells
// the unlock which way the pixels were obtained.
D3D9_READ_BACK g_D3D9ReadBack = {-1, nullptr, nullptr};

namespace {

D3D9_RENDER_STATE_CACHE& Cache() { return g_D3D9StateCache; }
bool HasDevice() { return D3D9API_Device_IsCreated() != 0; }

// The draw texture is unbound before a target change, so a graph is never read and written at once.
void ReleaseDrawTexture()
{
    // With Force set, a cached null is not taken as proof that the device has no texture bound, so
    // the unbinding is sent in that case too.
    if (Cache().Draw.Texture != nullptr || Cache().Force != 0) Graphics_D3D9_DrawState_SetTexture(nullptr);
}

// Both conditions are needed: the mask may be switched on while its screen surface does not exist,
// and then drawing goes to the ordinary target.
bool MaskActive() { return g_MaskScreen.Active != 0 && g_D3D9MaskSurfaces.ScreenSurface != nullptr; }

// The surface to draw into. A multisampled graph is drawn through its multisample surface whatever
// the index says. For others the index picks level 0 of the texture or a cube face, and an index
// outside 0 to 5 gives null.
IDirect3DSurface9* GraphSurface(const D3D9_TEXTURE_OBJECTS* o, int surface)
{
    if (o == nullptr) return nullptr;
    if (o->MultisampleSurface != nullptr) return o->MultisampleSurface;
    return surface >= 0 && surface <= 5 ? o->Surfaces[surface] : nullptr;
}

// The texture's own surface even when a multisample surface exists. Resolving needs this one as
// its destination, where GraphSurface would give back the source.
IDirect3DSurface9* PlainSurface(const D3D9_TEXTURE_OBJECTS* o, int surface)
{
    return o != nullptr && surface >= 0 && surface <= 5 ? o->Surfaces[surface] : nullptr;
}

D3D9_SHADOWMAP_OBJECTS* ShadowMapObjects(SHADOWMAP_HANDLE_DATA* map)
{
    return map != nullptr && map->Data != nullptr ? Graphics_D3D9_ShadowMapObjects(map) : nullptr;
}

// Smallest power of two not below n: 640 gives 1024, 512 stays 512, and zero or a negative number
// gives 1. The bound at 1 << 30 stops the doubling before it would overflow a signed int.
int NextPow2(int n)
{
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

void Viewport(int x, int y, int w, int h)
{
    const D3DVIEWPORT9 v{
        static_cast<DWORD>(x), static_cast<DWORD>(y), static_cast<DWORD>(w), static_cast<DWORD>(h), 0.0f, 1.0f};
    Graphics_D3D9_DeviceState_SetViewport(&v);
}

}  // namespace

// Stands for the screen wherever no graph surface is found: as draw target, as copy source and as
// read-back source. The sub back buffer takes precedence over the real back buffer while it
// exists.
IDirect3DSurface9* Graphics_D3D9_ScreenSource_GetSurface()
{
    return g_D3D9SubBackBuffer.Surface != nullptr ? g_D3D9SubBackBuffer.Surface : g_D3D9BackBuffer;
}

void Graphics_D3D9_Device_EndSceneForTargets()
{
    // Collected draws are flushed first, because they belong to the target that is still bound and
    // have to be issued inside the scene. Clearing the flag keeps a second call from ending a
    // scene that is no longer open.
    Graphics_FlushPendingDraws();
    if (g_D3D9InScene != 0 && HasDevice()) {
        D3D9API_Device_EndScene();
        g_D3D9InScene = 0;
    }
}

// ---- Targets ----------------------------------------------------------------------------------------

int Graphics_D3D9_DrawTarget_Set(int, int previousSurface, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* previousGraph,
                                 SHADOWMAP_HANDLE_DATA* shadowMap, SHADOWMAP_HANDLE_DATA*)
{
    if (!HasDevice()) return -1;
    // The order matters: pending draws must land in the old target before it is resolved, and the
    // draw texture must be free before the new target is bound.
    Graphics_D3D9_Device_EndSceneForTargets();
    ReleaseDrawTexture();
    // What was drawn into a multisampled graph reaches its texture.
    if (D3D9_TEXTURE_OBJECTS* p = Graphics_D3D9_GraphObjects(previousGraph)) {
        // An index outside 0 to 5 gives null here and skips the resolve. Both surfaces were made
        // with the piece's texture size, so the copy is whole to whole without scaling.
        IDirect3DSurface9* surface = PlainSurface(p, previousSurface);
        if (p->MultisampleSurface != nullptr && surface != nullptr)
            D3D9API_Device_StretchRect(p->MultisampleSurface, nullptr, surface, nullptr, D3DTEXF_NONE);
    }
    // An active mask overrides whatever target was asked for: drawing goes to the mask's screen
    // surface, and the shadow map and graph arguments are not looked at.
    if (MaskActive()) {
        Graphics_D3D9_DeviceState_SetRenderTarget(g_D3D9MaskSurfaces.ScreenSurface, 0);
        Graphics_ApplyDepthTarget();
        return 0;
    }
    // A shadow map is tried first, then the graph. A graph without hardware objects, or with a
    // surface index outside its range, leaves this null, so the screen surface is bound instead of
    // failing.
    IDirect3DSurface9* surface = nullptr;
    if (D3D9_SHADOWMAP_OBJECTS* s = ShadowMapObjects(shadowMap)) surface = s->Surface;
    else if (const D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_GraphObjects(graph))
        surface = GraphSurface(o, g_DrawState.SurfaceIndex[0]);
    if (surface == nullptr) surface = Graphics_D3D9_ScreenSource_GetSurface();
    Graphics_D3D9_DeviceState_SetRenderTarget(surface, 0);
    // Direct3D 9 needs a depth surface at least as large as the colour target and with the same
    // multisampling, so the depth choice is made again after each change of the colour surface.
    Graphics_ApplyDepthTarget();
    return 0;
}

int Graphics_D3D9_RenderTarget_SetSlot(int slot, int graph, int surface)
{
    if (g_GraphicsSettings.ProgrammableShaders == 0 || !HasDevice()) return -1;
    if (slot < 0 || slot >= DEVICE_RENDER_TARGET_SLOTS) return -1;
    Graphics_D3D9_Device_EndSceneForTargets();
    // The texture is unbound before the resolve and before the new binding, since the graph
    // entering the slot may be the one that was last drawn from.
    ReleaseDrawTexture();
    // The graph leaving the slot gets what was drawn into its multisample surface.
    if (D3D9_TEXTURE_OBJECTS* old =
            Graphics_D3D9_GraphObjects(Graphics_GetGraphRecord(g_DrawState.RenderTargets[slot], 0)))
        Graphics_D3D9_Graph_ResolveMultiSample(old, g_DrawState.SurfaceIndex[slot] >= 0 &&
                                                            g_DrawState.SurfaceIndex[slot] <= 5
                                                        ? g_DrawState.SurfaceIndex[slot]
                                                        : 0);
    // A graph number without a valid record is not an error: it empties the slot, which is how a
    // caller takes a target away.
    GRAPH_HANDLE_DATA* record = Graphics_GetGraphRecord(graph, 0);
    if (record != nullptr && record->Original != nullptr) {
        const D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_GraphObjects(record);
        // A refusal here comes after the old graph was resolved but before the device binding is
        // changed, so the slot goes on pointing at its former surface.
        if (record->Original->Format.DrawValid == 0 || o == nullptr || surface < 0 || surface > 5) return -1;
        return Graphics_D3D9_DeviceState_SetRenderTarget(GraphSurface(o, surface), slot) < 0 ? -1 : 0;
    }
    Graphics_ClearRenderTargetSlot(slot);
    Graphics_D3D9_DeviceState_SetRenderTarget(nullptr, slot);
    return 0;
}

int Graphics_D3D9_DepthTarget_Apply()
{
    if (!HasDevice()) return 0;
    // Null at the end means drawing without a depth surface. The candidates are tried in the same
    // order as in Graphics_D3D9_DrawTarget_Set for shadow maps, but here a shadow map also comes
    // before the mask.
    IDirect3DSurface9* depth = nullptr;
    const D3D9_ZBUFFER& z = g_D3D9ZBuffer;
    if (D3D9_SHADOWMAP_OBJECTS* s = ShadowMapObjects(Graphics_GetShadowMapRecord(g_DrawState.DrawTarget, 0))) {
        depth = s->DepthSurface;
    } else if (MaskActive()) {
        depth = z.Surface;
    } else {
        // The core makes the choice without knowing Direct3D objects: it gets the shared Z
        // buffer's size and a callback that tells whether a graph's first piece has a depth
        // surface of its own.
        const GRAPHICS_DEPTH_CHOICE choice =
            Graphics_ChooseDepthTarget(z.Width, z.Height, [](const GRAPH_HANDLE_DATA* graph) {
                const D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_GraphObjects(graph);
                return o != nullptr && o->DepthSurface != nullptr;
            });
        // A chosen graph goes before the shared Z buffer. When the core names neither, depth stays
        // null and the call below unbinds the current depth surface.
        if (choice.Graph != nullptr) depth = Graphics_D3D9_GraphObjects(choice.Graph)->DepthSurface;
        else if (choice.Default) depth = z.Surface;
    }
    D3D9API_Device_SetDepthStencilSurface(depth);
    return 0;
}

int Graphics_D3D9_DepthTarget_Check(int, GRAPH_HANDLE_DATA* record)
{
    // No graph is accepted with 0. A graph must be drawable and own a depth surface. Reading
    // Original without a test is allowed because Graphics_D3D9_GraphObjects returns null when it
    // is missing.
    if (record == nullptr) return 0;
    const D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_GraphObjects(record);
    return o != nullptr && record->Original->Format.DrawValid != 0 && o->DepthSurface != nullptr ? 0 : -1;
}

// ---- Z buffer ----------------------------------------------------------------------------------------

int Graphics_D3D9_ZBuffer_Release()
{
    if (g_D3D9ZBuffer.Surface != nullptr) D3D9API_Object_Release(g_D3D9ZBuffer.Surface);
    g_D3D9ZBuffer.Surface = nullptr;
    return 0;
}

int Graphics_D3D9_ZBuffer_Create()
{
    if (!HasDevice()) return -1;
    D3D9_ZBUFFER& z = g_D3D9ZBuffer;
    // The old surface goes first, so a failure further down leaves no Z buffer at all rather than
    // one of an outdated size.
    Graphics_D3D9_ZBuffer_Release();
    Log_WriteTextUtf16(u"Ｚバッファを作成します.... ");
    // A size set by the caller counts only when both sides are non-zero. Otherwise the screen size
    // is rounded up, so 1280 x 720 gives a 2048 x 1024 buffer that also covers graph targets
    // larger than the screen.
    if (z.SizeSet != 0 && z.SetWidth != 0 && z.SetHeight != 0) {
        z.Width = z.SetWidth;
        z.Height = z.SetHeight;
    } else {
        z.Width = NextPow2(g_GraphicsSettings.EffectiveWidth);
        z.Height = NextPow2(g_GraphicsSettings.EffectiveHeight);
    }
    int index = 0;
    if (z.BitsSet != 0) {
        z.RequestedBits = z.SetBits;
        // The index selects the device's format for 16, 24 or 32 bits. Another set value falls
        // back to entry 0, while RequestedBits still keeps the number that was asked for.
        index = z.SetBits == 24 ? 1 : z.SetBits == 32 ? 2 : 0;
    } else {
        z.RequestedBits = 16;
    }
    // The screen's multisample settings are used because Direct3D 9 requires colour and depth
    // surfaces bound together to have the same multisample type.
    const D3DMULTISAMPLE_TYPE type = static_cast<D3DMULTISAMPLE_TYPE>(g_GraphicsSettings.MultiSampleCount);
    // TRUE is the discard argument: the depth contents may be lost as soon as another depth
    // surface is bound, so they cannot be relied on after a target change.
    if (FAILED(D3D9API_Device_CreateDepthStencilSurface(
            static_cast<UINT>(z.Width), static_cast<UINT>(z.Height), g_D3D9DeviceCaps.DepthFormat[index], type,
            static_cast<DWORD>(g_GraphicsSettings.MultiSampleQuality), TRUE, &z.Surface, nullptr)) ||
        z.Surface == nullptr) {
        z.Surface = nullptr;
        Log_WriteTextUtf16(u"Ｚバッファの作成に失敗しました\n");
        return -1;
    }
    // Clear works on the bound depth surface, so the new one is bound before it is filled with
    // 1.0, the far end of the depth range.
    D3D9API_Device_SetDepthStencilSurface(z.Surface);
    D3D9API_Device_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    Log_WriteTextUtf16(u"成功\n");
    return 0;
}

int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat)
{
    // Two separate questions have to be answered with yes: whether the adapter can make a depth
    // surface of this format at all, and whether it can be used together with the render target
    // format. This needs the Direct3D object but no device.
    if (D3D9API_Direct3D_IsCreated() == 0) return -1;
    if (FAILED(D3D9API_Direct3D_CheckDeviceFormat(adapter, deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                  D3DRTYPE_SURFACE, depthFormat)))
        return -1;
    if (FAILED(D3D9API_Direct3D_CheckDepthStencilMatch(adapter, deviceType, adapterFormat, renderTargetFormat,
                                                       depthFormat)))
        return -1;
    return 0;
}

// ---- Draw area and projection ----------------------------------------------------------------------

int Graphics_D3D9_SetProjectionMatrix(const MAT4F*)
{
    // The unnamed argument is not read. The matrix is ProjectionF times CameraViewportF times
    // AreaViewportInverseF from g_DrawState, so those three have to be up to date before the call.
    MAT4F a, b;
    Math_MatrixMultiplyF(&a, &g_DrawState.ProjectionF, &g_DrawState.CameraViewportF);
    Math_MatrixMultiplyF(&b, &a, &g_DrawState.AreaViewportInverseF);
    if (!HasDevice()) return 0;
    D3DMATRIX m;
    std::memcpy(&m, &b, sizeof m);
    D3D9API_Device_SetTransform(D3DTS_PROJECTION, &m);
    // The fixed pipeline takes the matrix as it is, the shader constants take it transposed: each
    // register holds one column. The element m[3][0], for example, goes to registers[3], the last
    // component of the first register, so a shader can use four dot products.
    float registers[16];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) registers[4 * j + i] = b.m[i][j];
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_VS_FLOAT, 0, 2, registers, 4, 1);
    return 0;
}

int Graphics_D3D9_DrawArea_Apply(int left, int top, int right, int bottom)
{
    // An area without width or height is refused before any device state is touched.
    if (!HasDevice() || right == left || bottom == top) return -1;
    // Edges become a position and size: 100, 50, 740, 530 gives a 640 x 480 viewport at 100, 50.
    // The scissor rectangle below keeps the edges as they are. The projection follows, since it
    // contains the inverse of the draw area's viewport.
    Viewport(left, top, right - left, bottom - top);
    const RECT area{left, top, right, bottom};
    Graphics_D3D9_DeviceState_SetScissorRect(&area);
    return Graphics_D3D9_SetProjectionMatrix(nullptr);
}

int Graphics_D3D9_SetDrawInterpolation(int mode) { return Graphics_D3D9_DeviceState_SetSampleFilterMode(mode); }

// ---- Clear, copy and read-back ------------------------------------------------------------------------

int Graphics_D3D9_ClearDrawTarget(const RECT* rect)
{
    if (!HasDevice()) return 0;
    Graphics_D3D9_Device_EndSceneForTargets();
    // This surface supplies the size for the viewport and is rebound when a mask is active;
    // without a mask the clear acts on what is already bound. The sizes set before are fallbacks
    // for when the surface cannot be described.
    IDirect3DSurface9* surface = nullptr;
    int width = g_DrawState.TargetWidth, height = g_DrawState.TargetHeight;
    if (D3D9_SHADOWMAP_OBJECTS* s = ShadowMapObjects(Graphics_GetShadowMapRecord(g_DrawState.DrawTarget, 0))) {
        surface = s->Surface;
    } else if (GRAPH_HANDLE_DATA* g = Graphics_GetGraphRecord(g_DrawState.DrawTarget, 0)) {
        surface = PlainSurface(Graphics_D3D9_GraphObjects(g), g_DrawState.SurfaceIndex[0]);
        width = g->Width;
        height = g->Height;
    }
    if (surface == nullptr) surface = Graphics_D3D9_ScreenSource_GetSurface();
    if (surface != nullptr) {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(D3D9API_Surface_GetDesc(surface, &desc))) {
            width = static_cast<int>(desc.Width);
            height = static_cast<int>(desc.Height);
        }
    }
    const bool mask = MaskActive();
    // While the mask is active its own surface is bound, so the real target is put in slot 0 for
    // the clear and the mask surface is put back afterwards.
    if (mask && surface != nullptr) Graphics_D3D9_DeviceState_SetRenderTarget(surface, 0);
    // Clear is limited to the viewport, even with a rectangle. Without opening it to the whole
    // target, the parts outside the current draw area would keep their old pixels.
    Viewport(0, 0, width, height);
    D3DRECT area{};
    if (rect != nullptr) area = D3DRECT{rect->left, rect->top, rect->right, rect->bottom};
    const GRAPHICS_SETTINGS& gs = g_GraphicsSettings;
    // The top byte stays 0, so the background is cleared with alpha 0: red 255, green 128, blue 0
    // gives 0x00FF8000.
    const D3DCOLOR color = static_cast<D3DCOLOR>(gs.BackgroundRed << 16 | gs.BackgroundGreen << 8 | gs.BackgroundBlue);
    // Colour and depth are cleared by separate calls because a clear that asks for depth fails
    // when no depth surface is bound, and a combined call would then lose the colour clear as
    // well.
    D3D9API_Device_Clear(rect != nullptr ? 1 : 0, rect != nullptr ? &area : nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
    if (g_D3D9ZBuffer.Surface != nullptr)
        D3D9API_Device_Clear(rect != nullptr ? 1 : 0, rect != nullptr ? &area : nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (mask) Graphics_D3D9_DeviceState_SetRenderTarget(g_D3D9MaskSurfaces.ScreenSurface, 0);
    // The viewport opened above is narrowed to the draw area again, so the next draw is placed as
    // before the clear.
    const RECT& a = g_DrawState.DrawArea;
    Viewport(a.left, a.top, a.right - a.left, a.bottom - a.top);
    return 0;
}

int Graphics_D3D9_CopyTargetRectToGraph(GRAPH_HANDLE_DATA* destination, GRAPH_HANDLE_DATA* source, int sourceTarget,
                                        int sourceSurface, int, int, int x1, int y1, int x2, int y2, int destX,
                                        int destY)
{
    if (!HasDevice() || destination == nullptr || destination->Original == nullptr) return -1;
    Graphics_D3D9_Device_EndSceneForTargets();
    const D3D9_TEXTURE_OBJECTS* dest = Graphics_D3D9_GraphObjects(destination);
    // A drawable destination can take a copy on the device. The other kinds go through an image in
    // system memory at the end, as StretchRect needs a render target to write into.
    if (destination->Original->Format.DrawValid != 0 && dest != nullptr) {
        IDirect3DSurface9* from = Graphics_D3D9_ScreenSource_GetSurface();
        // A source without hardware objects means the screen. GraphSurface prefers the multisample
        // surface, so drawing that has not yet been resolved is part of the copy.
        if (const D3D9_TEXTURE_OBJECTS* s = Graphics_D3D9_GraphObjects(source)) from = GraphSurface(s, sourceSurface);
        if (from == nullptr || dest->Surfaces[0] == nullptr) return -1;
        // Both rectangles are moved from graph coordinates to texture coordinates. The destination
        // keeps the source's size: x1 10, x2 110 and destX 5 give columns 5 to 105, so nothing is
        // scaled.
        const RECT fromRect = Graphics_GraphRectInTexture(source, RECT{x1, y1, x2, y2});
        const RECT toRect =
            Graphics_GraphRectInTexture(destination, RECT{destX, destY, destX + x2 - x1, destY + y2 - y1});
        return FAILED(D3D9API_Device_StretchRect(from, &fromRect, dest->Surfaces[0], &toRect, D3DTEXF_NONE)) ? -1 : 0;
    }
    return Graphics_CopyTargetRectThroughImage(destination, source, sourceTarget, sourceSurface, x1, y1, x2, y2, destX,
                                               destY);
}

int Graphics_D3D9_DrawTarget_UnlockRect()
{
    D3D9_READ_BACK& r = g_D3D9ReadBack;
    // A pooled surface is unlocked and its entry handed back, even if the device is gone. A
    // directly locked surface belongs to the graph or the screen, so it is unlocked but not
    // released.
    if (r.PoolSurface != nullptr) {
        if (HasDevice()) D3D9API_Surface_UnlockRect(r.PoolSurface);
        Graphics_D3D9_SysMemSurfacePool_Return(r.PoolIndex, 0);
    } else if (r.LockedSurface != nullptr) {
        if (HasDevice()) D3D9API_Surface_UnlockRect(r.LockedSurface);
    }
    // Back to the idle state, so a further call finds nothing to undo.
    r = D3D9_READ_BACK{-1, nullptr, nullptr};
    return 0;
}

int Graphics_D3D9_DrawTarget_LockRect(const RECT* rect, RASTER_IMAGE* out, int, GRAPH_HANDLE_DATA* graph, int surface,
                                      int readOnly, int pieceIndex)
{
    if (!HasDevice() || out == nullptr) return -1;
    Graphics_D3D9_Device_EndSceneForTargets();
    // A lock that is still open is closed first. Its record would otherwise be overwritten and its
    // pool entry would stay in use.
    Graphics_D3D9_DrawTarget_UnlockRect();
    IDirect3DSurface9* source = Graphics_D3D9_ScreenSource_GetSurface();
    D3DFORMAT format = g_D3D9DeviceCaps.BackBufferFormat;
    // The screen can be locked directly only when it is the real back buffer and the device allows
    // it; a sub back buffer takes the copy path.
    bool lockable = g_D3D9SubBackBuffer.Surface == nullptr && g_D3D9DeviceCaps.BackBufferLock != 0;
    if (graph != nullptr && graph->Original != nullptr && graph->Original->Format.Hardware != 0) {
        GRAPH_ORIGINAL* original = graph->Original;
        if (pieceIndex < 0 || pieceIndex >= original->PieceCount) pieceIndex = 0;
        const D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_PieceObjects(&original->Pieces[pieceIndex]);
        source = GraphSurface(o, surface);
        const int index = original->FormatCode;
        format = index >= 0 && index < DEVICE_COLOR_FORMAT_COUNT ? g_D3D9DeviceCaps.ColorFormat[index] : D3DFMT_UNKNOWN;
        lockable = false;
    }
    if (source == nullptr) return -1;
    D3DSURFACE_DESC desc{};
    if (FAILED(D3D9API_Surface_GetDesc(source, &desc))) return -1;
    if (g_D3D9SubBackBuffer.Surface != nullptr && source == g_D3D9SubBackBuffer.Surface) format = desc.Format;
    // A plain texture (not a render target) cannot be the source of a device copy; its memory
    // copy is locked directly instead.
    if (graph != nullptr && (desc.Usage & D3DUSAGE_RENDERTARGET) == 0 &&
        (desc.Pool == D3DPOOL_MANAGED || desc.Pool == D3DPOOL_SYSTEMMEM))
        lockable = true;
    // The caller needs the pixel layout to read the memory, so a format without an entry in the
    // table ends the call before anything is locked.
    const PIXEL_FORMAT* pixelFormat = Graphics_D3D9_Texture_GetColorFormat(format);
    if (pixelFormat == nullptr) return -1;
    RECT r;
    if (!Graphics_ReadBackRect(rect, static_cast<int>(desc.Width), static_cast<int>(desc.Height), &r)) return -1;
    const DWORD flags = readOnly != 0 ? D3DLOCK_READONLY : 0;
    D3DLOCKED_RECT locked{};
    D3D9_READ_BACK& state = g_D3D9ReadBack;
    // A failed direct lock is not final: control falls through to the copy path, which works
    // without locking the source.
    if (lockable && SUCCEEDED(D3D9API_Surface_LockRect(source, &locked, &r, flags)) && locked.pBits != nullptr) {
        state.LockedSurface = source;
    } else {
        // GetRenderTargetData wants a source without multisampling and a system-memory surface of
        // equal size and format. So the rectangle is first copied into a temporary render target
        // of exactly w x h, which also resolves a multisampled source, and then fetched from
        // there.
        const int w = r.right - r.left, h = r.bottom - r.top;
        IDirect3DSurface9* target = nullptr;
        if (FAILED(D3D9API_Device_CreateRenderTarget(static_cast<UINT>(w), static_cast<UINT>(h), format,
                                                     D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr)) ||
            target == nullptr)
            return Log_WriteFormatError(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
        const int index = Graphics_D3D9_SysMemSurfacePool_AcquireWait(w, h, format, 0);
        if (index < 0) {
            D3D9API_Object_Release(target);
            return Log_WriteFormatError(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
        }
        IDirect3DSurface9* pooled = g_D3D9SysMemSurfacePool.Entries[index].Surface;
        // Each step is checked: a failure gives the entry back and no pixels.
        locked = D3DLOCKED_RECT{};
        const bool copied = SUCCEEDED(D3D9API_Device_StretchRect(source, &r, target, nullptr, D3DTEXF_NONE)) &&
                            SUCCEEDED(D3D9API_Device_GetRenderTargetData(target, pooled)) &&
                            SUCCEEDED(D3D9API_Surface_LockRect(pooled, &locked, nullptr, flags)) &&
                            locked.pBits != nullptr;
        // The temporary target is finished with either way, since the pixels now sit in the pooled
        // surface.
        D3D9API_Object_Release(target);
        if (!copied) {
            Graphics_D3D9_SysMemSurfacePool_Return(index, 0);
            return Log_WriteFormatError(u"描画対象バッファのロックに失敗しました\n");
        }
        // The entry stays in use until Graphics_D3D9_DrawTarget_UnlockRect returns it.
        state.PoolIndex = index;
        state.PoolSurface = pooled;
    }
    *out = RASTER_IMAGE{};
    // Pixels points into the locked memory at the corner of the rectangle, not of the surface. It
    // is valid until the unlock, and rows must be stepped by Pitch, which can be larger than the
    // width in bytes.
    out->Format = *pixelFormat;
    out->Width = r.right - r.left;
    out->Height = r.bottom - r.top;
    out->Pitch = locked.Pitch;
    out->Pixels = locked.pBits;
    return 0;
}

// ---- Blend graph, diffuse colour, alpha target and front screen ------------------------------------

int Graphics_D3D9_BlendGraph_Apply(GRAPH_HANDLE_DATA* blendGraph, int kind, const int* parameters)
{
    if (!HasDevice()) return -1;
    // The core decides what to bind; the two callbacks carry it out on the device. A null piece
    // means that the blend texture is to be removed.
    return Graphics_ApplyBlendGraph(
        blendGraph, kind, parameters, Cache(),
        [](const GRAPH_TEXTURE_PIECE* piece) {
            if (piece == nullptr) Graphics_D3D9_DrawState_SetBlendTexture(nullptr, 0, 0);
            else
                Graphics_D3D9_DrawState_SetBlendTexture(Graphics_D3D9_PieceObjects(piece)->Texture, piece->TextureWidth,
                                                        piece->TextureHeight);
        },
        Graphics_D3D9_DrawState_SetBlendParam);
}

uint32_t Graphics_D3D9_ComputeDrawColor() { return Graphics_GetDrawDiffuseColor(1); }

int Graphics_D3D9_DrawColor_Update(int)
{
    // The colour is stored for the vertices still to be set up, so it has to be computed again
    // when the state it is derived from changes.
    g_D3D9DrawVertexSetup.DrawColor = Graphics_D3D9_ComputeDrawColor();
    return 0;
}

int Graphics_D3D9_RenderTargets_Apply()
{
    Graphics_UpdateAlphaTargetFlag(&Cache().DrawDirty);
    return 0;
}

int Graphics_D3D9_FrontScreenTimer_Set(int target) { return D3D9API_FrontScreenTimer_Start(target == -4 ? 1 : 0); }

}  // namespace ViRez
