// Direct3D 9 textures and graph transfer: the device objects of each texture piece, their creation
// and release, the transfer of decoded images into them (managed textures locked directly, the
// others through pooled system-memory textures and surfaces), multisample resolve, the screen
// colour format, the maximum-brightness volume and the restore of handle objects after a rebuild.
#include "graphics/d3d9/VqD3D9Texture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/VqGraphicsLoad.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9ShadowMap.h"
#include "handle/VqHandle.h"
#include "memory/VqMemory.h"
#include "movie/VqMovie.h"
#include "movie/VqMovieTheora.h"
#include "system/VqLog.h"

namespace ViRez {

// Null until the volume has been made completely: a failed creation step releases it again, so a
// non-null pointer stands for a filled volume.
IDirect3DVolumeTexture9* g_D3D9RgbToMaxBrightnessVolume;

namespace {

// The index is the DXT kind. Entry 0 is a filler so that kinds 1 to 5 can be used directly as
// indices.
constexpr D3DFORMAT kFourCC[6] = {D3DFMT_UNKNOWN, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};

// The DXT kind 1-5 of a FOURCC format, 0 for others.
int DxtKind(D3DFORMAT format)
{
    // The search starts at 1, so D3DFMT_UNKNOWN does not match the filler entry and gives 0.
    for (int k = 1; k <= 5; ++k)
        if (kFourCC[k] == format) return k;
    return 0;
}

// The pixel format a transfer writes into a texture of the format: the DXT ones here (their data
// goes in unconverted), the others from the device's format table.
const PIXEL_FORMAT* TransferFormat(D3DFORMAT format)
{
    // Built once on first use and kept for the life of the program, so callers may hold the
    // returned pointers. DXT1 stores 4 bits per pixel (8 bytes for a 4 x 4 block), the other kinds
    // 8 bits (16 bytes).
    static const PIXEL_FORMAT* compressed = [] {
        static PIXEL_FORMAT formats[5];
        for (int k = 1; k <= 5; ++k) {
            formats[k - 1] = PIXEL_FORMAT{};
            formats[k - 1].CompressedKind = static_cast<uint8_t>(k);
            formats[k - 1].ColorBits = static_cast<uint8_t>(k == 1 ? 4 : 8);
        }
        return formats;
    }();
    const int kind = DxtKind(format);
    if (kind != 0) return &compressed[kind - 1];
    return Graphics_D3D9_Texture_GetColorFormat(format);
}

// The graph stores a format code, and the device's table says which Direct3D format it stands for.
// A code outside the table gives D3DFMT_UNKNOWN, which creation rejects.
D3DFORMAT ColorFormatOf(const GRAPH_ORIGINAL* original)
{
    const int index = original->FormatCode;
    if (index < 0 || index >= DEVICE_COLOR_FORMAT_COUNT) return D3DFMT_UNKNOWN;
    return g_D3D9DeviceCaps.ColorFormat[index];
}

// Managed textures (lockable): asked for by the graph, not a render target, not on 9Ex.
bool IsManaged(const GRAPH_ORIGINAL* original)
{
    // This answer decides both the pool at creation and the way of transfer later, so the two
    // agree as long as these fields stay unchanged. Render targets are excluded because Direct3D 9
    // allows them only in the default pool.
    return original->Format.TextureOption != 0 && original->Format.DrawValid == 0 && g_D3D9DeviceCaps.DeviceIsEx == 0;
}

// The slot is taken by reference and set to null, so releasing twice does no harm and creation
// sees the slot as empty.
template <typename T> void ReleaseSlot(T*& slot, int loading)
{
    if (slot == nullptr) return;
    D3D9API_Object_Release_AnyThread(slot, loading);
    slot = nullptr;
}

int ScreenMultiSample() { return g_GraphicsSettings.MultiSampleCount; }

void LogDxtMismatch()
{
    Log_WriteTextUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
}

// Level `level` of a texture or of cube face `face`, locked / unlocked / as a surface.
HRESULT LockLevel(IDirect3DBaseTexture9* texture, bool cube, int face, int level, const RECT* rect, DWORD flags,
                  D3DLOCKED_RECT* locked, int loading)
{
    // The cast is not checked at run time: the cube flag has to match the kind of texture that was
    // really created. The face is ignored for an ordinary texture.
    if (cube)
        return D3D9API_CubeTexture_LockRect_AnyThread(static_cast<IDirect3DCubeTexture9*>(texture),
                                                      static_cast<D3DCUBEMAP_FACES>(face), static_cast<UINT>(level),
                                                      locked, rect, flags, loading);
    return D3D9API_Texture_LockRect_AnyThread(static_cast<IDirect3DTexture9*>(texture), static_cast<UINT>(level),
                                              locked, rect, flags, loading);
}

void UnlockLevel(IDirect3DBaseTexture9* texture, bool cube, int face, int level, int loading)
{
    if (cube)
        D3D9API_CubeTexture_UnlockRect_AnyThread(static_cast<IDirect3DCubeTexture9*>(texture),
                                                 static_cast<D3DCUBEMAP_FACES>(face), static_cast<UINT>(level),
                                                 loading);
    else
        D3D9API_Texture_UnlockRect_AnyThread(static_cast<IDirect3DTexture9*>(texture), static_cast<UINT>(level),
                                             loading);
}

IDirect3DSurface9* LevelSurface(IDirect3DBaseTexture9* texture, bool cube, int face, int level, int loading)
{
    // Direct3D adds a reference to the surface it hands out, so the caller has to release the
    // result. Null reports a failure.
    IDirect3DSurface9* surface = nullptr;
    const HRESULT hr = cube ? D3D9API_CubeTexture_GetCubeMapSurface_AnyThread(
                                  static_cast<IDirect3DCubeTexture9*>(texture), static_cast<D3DCUBEMAP_FACES>(face),
                                  static_cast<UINT>(level), &surface, loading)
                            : D3D9API_Texture_GetSurfaceLevel_AnyThread(static_cast<IDirect3DTexture9*>(texture),
                                                                        static_cast<UINT>(level), &surface, loading);
    return SUCCEEDED(hr) ? surface : nullptr;
}

// Rows of a level in memory: block rows for DXT.
int LevelRows(const PIXEL_FORMAT* f, int height)
{
    // A DXT block covers four pixel rows: a height of 10 needs 3 block rows, and heights of 1 and
    // 2 still need one.
    return f->CompressedKind != 0 ? std::max(1, (height + 3) / 4) : height;
}

// Copies `bytes` of level data whose rows are `rowBytes` long into a locked level row by row with
// its pitch, never past the level's rows; unchanged data.
void CopyRows(const D3DLOCKED_RECT& locked, int lockedRows, const uint8_t* source, int64_t bytes, int rowBytes)
{
    if (rowBytes <= 0) return;
    // Source rows and locked rows may differ in length. The shorter one limits each copy, so a
    // narrow pitch is not overrun.
    const int copyBytes = std::min(rowBytes, static_cast<int>(locked.Pitch));
    auto* destination = static_cast<uint8_t*>(locked.pBits);
    // The loop stops at the last row of the level or at the last complete row of the data. With
    // 200 bytes and 64 per row, three rows are copied and the remaining 8 bytes are left out.
    for (int y = 0; y < lockedRows && static_cast<int64_t>(y + 1) * rowBytes <= bytes; ++y)
        std::memcpy(destination + static_cast<int64_t>(y) * locked.Pitch, source + static_cast<int64_t>(y) * rowBytes,
                    static_cast<size_t>(copyBytes));
}

int RowBytes(const PIXEL_FORMAT* f, int width)
{
    // Width in blocks times bytes per block: a width of 10 is 3 blocks, so 24 bytes for DXT1 and
    // 48 for the other kinds.
    if (f->CompressedKind != 0) return std::max(1, (width + 3) / 4) * (f->CompressedKind == 1 ? 8 : 16);
    return width * Graphics_PixelBytes(f);
}

// The image's level data may go in unconverted: same format, the whole level of a texture the
// image fills exactly, and a graph of one piece.
bool RawAllowed(const GRAPH_ORIGINAL* original, const RASTER_IMAGE* image, const PIXEL_FORMAT* textureFormat,
                bool whole, int textureWidth, int textureHeight)
{
    // The level data describes the full image, so it fits only a texture of the same size that is
    // replaced completely. With several pieces, each texture would need a cut-out of the rows.
    if (!whole || original->PieceCount != 1 || image->Width != textureWidth || image->Height != textureHeight)
        return false;
    // If either side is compressed, the kinds must be equal. A compressed image and a plain
    // texture never match, since one of the kinds is then 0.
    if (image->Format.CompressedKind != 0 || textureFormat->CompressedKind != 0)
        return image->Format.CompressedKind == textureFormat->CompressedKind;
    // Same layout (a palette image is never the texture's format).
    return image->Format.ColorBits > 8 &&
           std::memcmp(&image->Format, textureFormat, offsetof(PIXEL_FORMAT, Palette)) == 0;
}

// A locked destination: a pooled surface (index >= 0) or the texture's level itself.
struct LockedTarget {
    // -1 means that the texture's level itself is locked. UnlockTarget goes by this value and not
    // by the flag that was given to LockTarget.
    int PoolIndex = -1;
    IDirect3DSurface9* PoolSurface = nullptr;
    D3DLOCKED_RECT Locked{};
};

int LockTarget(LockedTarget& t, int useSurfacePool, IDirect3DBaseTexture9* texture, bool cube, int face, int level,
               int levelWidth, int levelHeight, D3DFORMAT format, const RECT* rect, int loading,
               const char16_t* failure)
{
    HRESULT hr;
    if (useSurfacePool != 0) {
        // The pooled surface has the size of the whole level even when a small rectangle is
        // written, so the same coordinates are valid in the staging surface and in the texture.
        t.PoolIndex = Graphics_D3D9_SysMemSurfacePool_AcquireWait(levelWidth, levelHeight, format, loading);
        if (t.PoolIndex < 0) return Log_WriteFormatError(failure);
        t.PoolSurface = g_D3D9SysMemSurfacePool.Entries[t.PoolIndex].Surface;
        hr = D3D9API_Surface_LockRect_AnyThread(t.PoolSurface, &t.Locked, rect, D3DLOCK_DISCARD, loading);
        // The callers leave without UnlockTarget when locking fails, so the entry has to go back
        // to the pool here.
        if (FAILED(hr)) {
            Graphics_D3D9_SysMemSurfacePool_Return(t.PoolIndex, loading);
            t.PoolIndex = -1;
        }
    } else {
        hr = LockLevel(texture, cube, face, level, rect, 0, &t.Locked, loading);
    }
    if (FAILED(hr) || t.Locked.pBits == nullptr) return Log_WriteFormatError(failure);
    return 0;
}

// Unlocks; a pooled surface is copied into the level at the rectangle's corner and returned.
int UnlockTarget(LockedTarget& t, IDirect3DBaseTexture9* texture, bool cube, int face, int level, const RECT* rect,
                 int loading)
{
    if (t.PoolIndex < 0) {
        UnlockLevel(texture, cube, face, level, loading);
        return 0;
    }
    // The staging surface must be unlocked before the device can copy from it.
    D3D9API_Surface_UnlockRect_AnyThread(t.PoolSurface, loading);
    int result = 0;
    if (IDirect3DSurface9* surface = LevelSurface(texture, cube, face, level, loading)) {
        // The pixels go to the same place they had in the staging surface. Without a rectangle the
        // copy starts at 0, 0 and covers the whole level.
        const POINT corner{rect != nullptr ? rect->left : 0, rect != nullptr ? rect->top : 0};
        if (FAILED(D3D9API_Device_UpdateSurface_AnyThread(t.PoolSurface, rect, surface, &corner, loading))) result = -1;
        // Gives up the reference that LevelSurface obtained; the texture itself stays with its
        // piece.
        D3D9API_Object_Release_AnyThread(surface, loading);
    } else {
        result = -1;
    }
    // Reached whether the copy worked or not, so an error does not keep the entry in use.
    Graphics_D3D9_SysMemSurfacePool_Return(t.PoolIndex, loading);
    t.PoolIndex = -1;
    return result;
}

bool RectInside(const RECT& r, int width, int height)
{
    // Right and bottom are exclusive and may equal the size: 0, 0, 256, 256 fits a 256 x 256
    // texture. Empty and reversed rectangles are refused, so later code can rely on a positive
    // width and height.
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right && r.top < r.bottom;
}

}  // namespace

D3D9_TEXTURE_OBJECTS* Graphics_D3D9_GraphObjects(const GRAPH_HANDLE_DATA* graph)
{
    // One null result covers a missing graph, a software graph and a graph without pieces, which
    // lets callers test a single pointer. A graph split over several textures is represented by
    // its first piece.
    if (graph == nullptr || graph->Original == nullptr || graph->Original->Format.Hardware == 0 ||
        graph->Original->PieceCount < 1 || graph->Original->Pieces == nullptr)
        return nullptr;
    return Graphics_D3D9_PieceObjects(&graph->Original->Pieces[0]);
}

IDirect3DBaseTexture9* Graphics_D3D9_WhiteTexture()
{
    // The white graph is made on first use, which needs the graph handles to be up.
    if (g_HandleTypeManagers[HANDLE_TYPE_GRAPH].Initialised == 0) return nullptr;
    const D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_GraphObjects(Graphics_GetGraphRecord(Graphics_GetWhiteGraph(), 0));
    return o != nullptr ? o->Texture : nullptr;
}

// ---- Creation and release ------------------------------------------------------------------------

int Graphics_D3D9_Texture_Create(GRAPH_ORIGINAL* original, void* asyncContext)
{
    // The presence of a context marks a call from a loading thread, and the flag is passed on to
    // the calls that can run on either thread.
    const int loading = asyncContext != nullptr ? 1 : 0;
    // A missing device is an error, while a graph without hardware textures has nothing to create
    // and reports success.
    if (D3D9API_Device_IsCreated() == 0) return -1;
    if (original == nullptr || original->Format.Hardware == 0) return 0;
    const D3DFORMAT format = ColorFormatOf(original);
    if (format == D3DFMT_UNKNOWN) {
        Log_WriteTextUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    // A Direct3D 9Ex device has no managed pool.
    if (g_D3D9DeviceCaps.DeviceIsEx != 0) original->Format.TextureOption = 0;
    // A reference to the graph's own record, so the option cleared above is already seen by
    // IsManaged, now and in later transfers.
    const GRAPH_FORMAT& f = original->Format;
    const bool cube = f.CubeMap != 0;
    const bool managed = IsManaged(original);
    // At least one level is requested, because Direct3D 9 takes a count of 0 as a wish for the
    // full mipmap chain.
    const UINT levels = original->MipLevels > 0 ? static_cast<UINT>(original->MipLevels) : 1;
    const DWORD usage = f.DrawValid != 0 ? D3DUSAGE_RENDERTARGET : 0;
    const D3DPOOL pool = managed ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
    D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONE;
    DWORD quality = 0;
    // Multisampling applies to drawable graphs that are not cube maps. The search may change type
    // and quality to what the device offers, so the code below tests the resulting type and not
    // the count the graph asked for.
    if (f.DrawValid != 0 && !cube && f.MultiSampleCount != 0) {
        type = static_cast<D3DMULTISAMPLE_TYPE>(f.MultiSampleCount);
        quality = f.MultiSampleQuality;
        D3D9API_FindSupportedMultiSample_AnyThread(format, &type, &quality, 0, loading);
    }
    // Textures, their surfaces and multisample surfaces that already exist are kept, so the
    // function can run again on a partly built graph. On failure, what was made so far stays in
    // the piece's slots, where Graphics_D3D9_Texture_Release finds it.
    for (int k = 0; k < original->PieceCount; ++k) {
        GRAPH_TEXTURE_PIECE& piece = original->Pieces[k];
        D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_PieceObjects(&piece);
        const UINT w = static_cast<UINT>(piece.TextureWidth), h = static_cast<UINT>(piece.TextureHeight);
        if (f.DrawValid != 0 && !cube) {
            if (type != D3DMULTISAMPLE_NONE && o->MultisampleSurface == nullptr) {
                if (FAILED(D3D9API_Device_CreateRenderTarget_AnyThread(w, h, format, type, quality, FALSE,
                                                                       &o->MultisampleSurface, nullptr, loading))) {
                    o->MultisampleSurface = nullptr;
                    Log_WriteTextUtf16(u"書き込み専用サーフェスの作成に失敗しました\n");
                    return -1;
                }
            }
            const int screen = ScreenMultiSample();
            // Depth and colour must agree in multisampling. A plain graph beside a multisampled
            // screen, or the reverse, therefore cannot use the screen's Z buffer and gets its own.
            // DepthFlag asks for an own surface regardless.
            const bool ownDepth = (screen != 0 && type == D3DMULTISAMPLE_NONE) ||
                                  (screen == 0 && type != D3DMULTISAMPLE_NONE) || original->DepthFlag != 0;
            // Unlike the other objects, the depth surface is made anew on each call, so a changed
            // depth format or multisample setting takes effect.
            ReleaseSlot(o->DepthSurface, loading);
            if (ownDepth) {
                // The format number is an index into the device's three depth formats, so values
                // outside 0 to 2 are pulled to the nearest end.
                const int depth = std::clamp(original->DepthFormat, 0, 2);
                // Type and quality are the same as for the multisample surface above, as the two
                // are bound together.
                if (FAILED(D3D9API_Device_CreateDepthStencilSurface_AnyThread(w, h, g_D3D9DeviceCaps.DepthFormat[depth],
                                                                              type, quality, FALSE, &o->DepthSurface,
                                                                              nullptr, loading))) {
                    o->DepthSurface = nullptr;
                    Log_WriteTextUtf16(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
                    return -1;
                }
            }
        }
        if (o->Texture == nullptr) {
            if (cube) {
                // Cube faces are square, so the texture width alone gives the edge length.
                IDirect3DCubeTexture9* texture = nullptr;
                if (FAILED(D3D9API_Device_CreateCubeTexture_AnyThread(w, levels, usage, format, pool, &texture, nullptr,
                                                                      loading)) ||
                    texture == nullptr) {
                    Log_WriteTextUtf16(u"キューブマップテクスチャの作成に失敗しました\n");
                    return -1;
                }
                o->Texture = texture;
            } else {
                IDirect3DTexture9* texture = nullptr;
                if (FAILED(D3D9API_Device_CreateTexture_AnyThread(w, h, levels, usage, format, pool, &texture, nullptr,
                                                                  loading)) ||
                    texture == nullptr) {
                    Log_WriteTextUtf16(u"テクスチャの作成に失敗しました\n");
                    return -1;
                }
                o->Texture = texture;
            }
        }
        const int faces = cube ? 6 : 1;
        for (int face = 0; face < faces; ++face) {
            if (o->Surfaces[face] != nullptr) continue;
            // The level 0 surface is fetched once and held with its own reference until release,
            // so target changes and copies need not ask the texture for it. An ordinary texture
            // uses entry 0 and leaves the other five null.
            o->Surfaces[face] = LevelSurface(o->Texture, cube, face, 0, loading);
            if (o->Surfaces[face] == nullptr) {
                Log_WriteTextUtf16(cube ? u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n"
                                        : u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
                return -1;
            }
        }
        // The contents of a new render target are undefined, so its texture surfaces are filled
        // with 0, which is transparent black.
        if (f.DrawValid != 0)
            for (IDirect3DSurface9* surface : o->Surfaces)
                if (surface != nullptr) D3D9API_Device_ColorFill_AnyThread(surface, nullptr, 0, loading);
    }
    return 0;
}

int Graphics_D3D9_Texture_Release(GRAPH_ORIGINAL* original)
{
    if (original == nullptr || original->Format.Hardware == 0 || original->Pieces == nullptr) return 0;
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    for (int k = 0; k < original->PieceCount; ++k) {
        D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_PieceObjects(&original->Pieces[k]);
        if (o == nullptr) continue;
        // Pending vertices that sample the texture are drawn and the cache forgets it, so a new
        // texture at the same address is bound again.
        if (o->Texture != nullptr && D3D9API_Device_IsCreated() != 0) {
            // The binding is removed through the draw state functions and not by overwriting the
            // cache, because those also deal with vertices still waiting to be drawn with this
            // texture.
            if (c.Draw.Texture == o->Texture) Graphics_D3D9_DrawState_SetTexture(nullptr);
            if (c.Draw.BlendTexture == o->Texture) Graphics_D3D9_DrawState_SetBlendTexture(nullptr, 0, 0);
        }
        // The cached pointers are compared by address and must be forgotten before the release
        // below. A new object could get the same address, and the cache would then skip a binding
        // that is needed.
        for (D3D9_STAGE_ENTRY& stage : c.Stages)
            if (stage.Texture != nullptr && stage.Texture == o->Texture) stage.Texture = nullptr;
        for (IDirect3DSurface9*& target : c.RenderTargets)
            for (IDirect3DSurface9* surface : {o->Surfaces[0], o->MultisampleSurface})
                if (target != nullptr && target == surface) target = nullptr;
        // The surfaces and the texture each hold a reference. The texture's memory is given back
        // when the last of them is released, so leaving one out would leak the whole texture.
        for (IDirect3DSurface9*& surface : o->Surfaces) ReleaseSlot(surface, 0);
        ReleaseSlot(o->MultisampleSurface, 0);
        ReleaseSlot(o->DepthSurface, 0);
        ReleaseSlot(o->Texture, 0);
    }
    return 0;
}

int Graphics_D3D9_Texture_CheckDXTConversion(GRAPH_ORIGINAL* original, int colorKind, int* expandColor, int alphaKind,
                                             int* expandAlpha)
{
    const D3DFORMAT format = original != nullptr ? ColorFormatOf(original) : D3DFMT_UNKNOWN;
    const bool hardware = original != nullptr && original->Format.Hardware != 0;
    // Answers 0 when the data can go in as it is and 1 when it must be expanded to plain pixels.
    // Data of kind 5 gives 0 for a graph whose device format is DXT5 and 1 for one in A8R8G8B8.
    // Kinds above 5 are sorted out before the table is indexed.
    const auto needs = [&](int kind) {
        if (kind <= 0) return 0;
        if (kind > 5) return 1;
        if (!hardware) return 1;
        return format == kFourCC[kind] ? 0 : 1;
    };
    // Colour and alpha data are judged separately against the same texture format, and a caller
    // interested in one of them may pass null for the other.
    if (expandColor != nullptr) *expandColor = needs(colorKind);
    if (expandAlpha != nullptr) *expandAlpha = needs(alphaKind);
    return 0;
}

const PIXEL_FORMAT* Graphics_D3D9_GetScreenColorFormat()
{
    return Graphics_D3D9_Texture_GetColorFormat(g_GraphicsSettings.ColorBits == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);
}

// ---- Transfer ------------------------------------------------------------------------------------

int Graphics_D3D9_BltBmpOrBaseImageToGraph3(const RECT* source, int destX, int destY, int graph, RASTER_IMAGE* color,
                                            RASTER_IMAGE* alpha, int blendGraphFlag, int transparentFlag,
                                            int wholeImageFlag, int loadingThreadFlag)
{
    GRAPHICS_TRANSFER t;
    // The shared preparation finds the graph and its transfer format. When it returns false, the
    // transfer is already decided and t.Result is the answer, which need not be an error.
    if (!Graphics_Transfer_Begin(
            D3D9API_Device_IsCreated() != 0, source, graph, color, loadingThreadFlag,
            [](const GRAPH_ORIGINAL* o) { return TransferFormat(ColorFormatOf(o)); }, &t))
        return t.Result;
    GRAPH_ORIGINAL* original = t.Original;
    const PIXEL_FORMAT* format = t.Format;
    const D3DFORMAT d3dFormat = ColorFormatOf(original);
    const int width = t.Width, height = t.Height;
    const bool cube = original->Format.CubeMap != 0;
    const int faces = cube ? 6 : 1;
    // The source rectangle must lie in the image.
    if (source->left < 0 || source->top < 0 || source->right > color->Width || source->bottom > color->Height)
        return -1;

    // Render targets live in the default pool and cannot be locked here. The source rectangle is
    // therefore converted once per face into a system-memory surface, and the pieces are then
    // supplied from it with UpdateSurface.
    if (original->Format.DrawValid != 0) {
        if (format->CompressedKind != 0) return -1;
        // Starts with null pointers, so the clean-up can run at any stage and releases just the
        // faces made so far.
        IDirect3DSurface9* staged[6] = {};
        const auto cleanUp = [&] {
            for (IDirect3DSurface9*& s : staged) ReleaseSlot(s, loadingThreadFlag);
        };
        const CONVERT_OPTIONS options =
            Graphics_TransferOptions(original->TransparentColor, format, alpha, blendGraphFlag, transparentFlag);
        // Faces of a cube image follow each other in memory, so face 2 begins two face sizes after
        // the start. The alpha image is laid out the same way with its own size.
        const int64_t faceBytes = BaseImage_GetDataSize(color);
        const bool withAlpha = alpha != nullptr && alpha->Pixels != nullptr;
        const int64_t alphaFaceBytes = withAlpha ? BaseImage_GetDataSize(alpha) : 0;
        for (int face = 0; face < faces; ++face) {
            if (FAILED(D3D9API_Device_CreateOffscreenPlainSurface_AnyThread(
                    static_cast<UINT>(width), static_cast<UINT>(height), d3dFormat, D3DPOOL_SYSTEMMEM, &staged[face],
                    nullptr, loadingThreadFlag)) ||
                staged[face] == nullptr) {
                staged[face] = nullptr;
                Log_WriteTextUtf16(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
                cleanUp();
                return -1;
            }
            D3DLOCKED_RECT locked{};
            if (FAILED(D3D9API_Surface_LockRect_AnyThread(staged[face], &locked, nullptr, D3DLOCK_DISCARD,
                                                          loadingThreadFlag)) ||
                locked.pBits == nullptr) {
                Log_WriteTextUtf16(u"テクスチャのロックに失敗しました\n");
                cleanUp();
                return -1;
            }
            const auto* pixels = static_cast<const uint8_t*>(color->Pixels) + face * faceBytes;
            const uint8_t* alphaPixels =
                withAlpha ? static_cast<const uint8_t*>(alpha->Pixels) + face * alphaFaceBytes : nullptr;
            // The rectangle is written to the staged surface from 0, 0 on, which is why the piece
            // rectangles below have to be shifted by the source's corner.
            const int converted = BaseImage_ConvertPixelRect(
                locked.pBits, locked.Pitch, format, pixels, color->Pitch, &color->Format, alphaPixels,
                withAlpha ? alpha->Pitch : 0, withAlpha ? &alpha->Format : nullptr, 0, 0, source, options);
            // Unlocked before the result is looked at, so neither the clean-up nor the copy meets
            // a locked surface.
            D3D9API_Surface_UnlockRect_AnyThread(staged[face], loadingThreadFlag);
            if (converted != 0) {
                cleanUp();
                return -1;
            }
        }
        // The callback is given a piece, the part of that piece to fill and the matching part of
        // the source. A graph divided over several textures thus takes several copies from the
        // same staged surfaces.
        const int result = Graphics_WalkTransferPieces(
            t.Record, wholeImageFlag, &t.Origin, width, height, destX, destY,
            [&](GRAPH_TEXTURE_PIECE* piece, RECT pieceRect, RECT sourceRect) {
                D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_PieceObjects(piece);
                // The piece's part of the rectangle, relative to the staged copy.
                const RECT part{sourceRect.left - source->left, sourceRect.top - source->top,
                                sourceRect.right - source->left, sourceRect.bottom - source->top};
                // With a source that starts at x 100, a piece taking columns 164 to 228 reads the
                // staged columns 64 to 128. A part that does not lie in the staged surface is
                // refused before the device sees it.
                if (!RectInside(part, width, height)) return -1;
                const POINT corner{pieceRect.left, pieceRect.top};
                if (wholeImageFlag != 0) {
                    // The whole image record: the copies are not checked, and a multisampled
                    // piece's write-only surface takes face 0's copy too.
                    for (int face = 0; face < faces; ++face)
                        if (o->Surfaces[face] != nullptr)
                            D3D9API_Device_UpdateSurface_AnyThread(staged[face], &part, o->Surfaces[face], &corner,
                                                                   loadingThreadFlag);
                    if (o->MultisampleSurface != nullptr)
                        D3D9API_Device_UpdateSurface_AnyThread(staged[0], &part, o->MultisampleSurface, &corner,
                                                               loadingThreadFlag);
                    return 0;
                }
                // For an ordinary transfer a missing surface or a failed copy ends the walk with
                // an error. Faces copied before that keep their new contents.
                for (int face = 0; face < faces; ++face) {
                    if (o->Surfaces[face] == nullptr ||
                        FAILED(D3D9API_Device_UpdateSurface_AnyThread(staged[face], &part, o->Surfaces[face], &corner,
                                                                      loadingThreadFlag))) {
                        Log_WriteTextUtf16(u"描画可能テクスチャへの画像の転送に失敗しました\n");
                        return -1;
                    }
                }
                return 0;
            });
        // The staged surfaces serve every piece, so they are released only after the walk.
        cleanUp();
        return result;
    }

    // Graphs that are not render targets have no common staging surface: the conversion is done
    // separately for each piece.
    return Graphics_WalkTransferPieces(t.Record, wholeImageFlag, &t.Origin, width, height, destX, destY,
                                       [&](GRAPH_TEXTURE_PIECE* piece, RECT pieceRect, RECT sourceRect) {
                                           return Graphics_D3D9_TransferToPiece(
                                               original, piece, &pieceRect, &sourceRect, color, alpha, blendGraphFlag,
                                               transparentFlag, loadingThreadFlag);
                                       });
}

int Graphics_D3D9_TransferToPiece(GRAPH_ORIGINAL* original, GRAPH_TEXTURE_PIECE* piece, const RECT* pieceRect,
                                  const RECT* sourceRect, RASTER_IMAGE* color, RASTER_IMAGE* alpha, int blendGraphFlag,
                                  int transparentFlag, int loadingThreadFlag)
{
    if (original == nullptr || piece == nullptr || pieceRect == nullptr || sourceRect == nullptr) return -1;
    const D3DFORMAT d3dFormat = ColorFormatOf(original);
    const PIXEL_FORMAT* format = TransferFormat(d3dFormat);
    D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_PieceObjects(piece);
    if (format == nullptr || o == nullptr || o->Texture == nullptr) return -1;
    const int tw = piece->TextureWidth, th = piece->TextureHeight;
    // Checked before any lock, since the workers compute write positions from this rectangle.
    if (!RectInside(*pieceRect, tw, th)) return -1;
    // Whole refers to the complete texture including unused padding. A 200 x 256 picture in a 256
    // x 256 texture is not whole, even if the entire picture is transferred.
    const bool whole = pieceRect->left == 0 && pieceRect->top == 0 && pieceRect->right == tw && pieceRect->bottom == th;
    const bool managed = IsManaged(original);
    // Both ways below share this choice: fewer than two levels go to the simple worker, the rest
    // to the one that fills the mipmaps.
    const auto work = [&](int useSurfacePool, IDirect3DBaseTexture9* texture) {
        return original->MipLevels < 2
                   ? Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
                         original, sourceRect, pieceRect, useSurfacePool, texture, tw, th, piece->UsedWidth,
                         piece->UsedHeight, color, alpha, format, blendGraphFlag, transparentFlag, loadingThreadFlag)
                   : Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(
                         original, sourceRect, pieceRect, useSurfacePool, texture, tw, th, color, alpha, format,
                         blendGraphFlag, transparentFlag, loadingThreadFlag);
    };
    // A managed texture is locked itself. A partial update of another goes through pooled
    // surfaces, because replacing the texture through a staging copy would also overwrite the
    // texels outside the rectangle.
    if (!whole || managed) return work(managed ? 0 : 1, o->Texture);
    // UpdateTexture needs a source that matches the destination in kind, size, levels and format,
    // so all of these are part of the request to the pool.
    const int index = Graphics_D3D9_SysMemTexturePool_AcquireWait(original->Format.CubeMap != 0 ? 1 : 0, tw, th,
                                                                  original->MipLevels > 0 ? original->MipLevels : 1,
                                                                  d3dFormat, loadingThreadFlag);
    if (index < 0) return -1;
    IDirect3DBaseTexture9* staging = g_D3D9SysMemTexturePool.Entries[index].Texture;
    // The staging texture can be locked, so the worker is told to write into it directly, just as
    // it does for a managed texture.
    int result = work(0, staging);
    // The upload is skipped when the worker failed, so incomplete staging data does not reach the
    // graph. The entry is returned in either case.
    if (result == 0 && FAILED(D3D9API_Device_UpdateTexture_AnyThread(staging, o->Texture, loadingThreadFlag)))
        result = -1;
    Graphics_D3D9_SysMemTexturePool_Return(index, loadingThreadFlag);
    return result;
}

int Graphics_D3D9_BltBmpOrBaseImageToGraph3_NoMipMapBlt(GRAPH_ORIGINAL* original, const RECT* sourceRect,
                                                        const RECT* destRect, int useSurfacePool,
                                                        IDirect3DBaseTexture9* texture, int textureWidth,
                                                        int textureHeight, int pieceWidth, int pieceHeight,
                                                        RASTER_IMAGE* image, RASTER_IMAGE* alphaImage,
                                                        const PIXEL_FORMAT* textureFormat, int blendGraphFlag,
                                                        int transparentFlag, int loadingThreadFlag)
{
    if (original == nullptr || sourceRect == nullptr || destRect == nullptr || texture == nullptr || image == nullptr ||
        image->Pixels == nullptr || textureFormat == nullptr)
        return -1;
    if (!RectInside(*destRect, textureWidth, textureHeight)) return -1;
    const bool cube = original->Format.CubeMap != 0;
    const int faces = cube ? 6 : 1;
    const D3DFORMAT d3dFormat = ColorFormatOf(original);
    const bool whole = destRect->left == 0 && destRect->top == 0 && destRect->right == textureWidth &&
                       destRect->bottom == textureHeight;
    // When the picture is narrower than its texture and the rectangle reaches the picture's right
    // edge, one more column is locked for a copy of the edge pixels. Filtering at the border then
    // blends with the same colour instead of unused texels. A picture width of 200 in a 256
    // texture locks up to 201.
    const int extraColumn = pieceWidth < textureWidth && destRect->right == pieceWidth ? 1 : 0;
    const int extraRow = pieceHeight < textureHeight && destRect->bottom == pieceHeight ? 1 : 0;
    // The extra column and row stay inside the texture, because they are added only where the used
    // size is smaller than the texture's.
    const RECT lockRect{destRect->left, destRect->top, destRect->right + extraColumn, destRect->bottom + extraRow};
    // Only compressed data is copied raw here. Plain images go through the conversion even when
    // the layouts match, because the options may change pixels, for example for the transparent
    // colour.
    const bool direct = image->Format.CompressedKind != 0 &&
                        RawAllowed(original, image, textureFormat, whole, textureWidth, textureHeight);
    const CONVERT_OPTIONS options = Graphics_TransferOptions(original->TransparentColor, textureFormat, alphaImage,
                                                             blendGraphFlag, transparentFlag);
    for (int face = 0; face < faces; ++face) {
        LockedTarget t;
        if (LockTarget(t, useSurfacePool, texture, cube, face, 0, textureWidth, textureHeight, d3dFormat, &lockRect,
                       loadingThreadFlag, u"テクスチャのロックに失敗しました\n") != 0)
            return -1;
        int result = 0;
        if (direct) {
            // The size of one level is also the distance between faces, since this worker deals
            // with images of a single level per face.
            const int64_t bytes = Graphics_ImageLevelBytes(&image->Format, image->Width, image->Height);
            CopyRows(t.Locked, LevelRows(textureFormat, textureHeight),
                     static_cast<const uint8_t*>(image->Pixels) + face * bytes, bytes,
                     RowBytes(&image->Format, image->Width));
        } else if (textureFormat->CompressedKind != 0 || image->Format.CompressedKind != 0) {
            LogDxtMismatch();
        } else {
            // The conversion writes from the start of the locked rectangle, so the destination's
            // corner is already contained in the pointer.
            result = Graphics_ConvertTransferFace(t.Locked.pBits, t.Locked.Pitch, textureFormat, image, alphaImage,
                                                  face, sourceRect, options);
            if (result == 0)
                Graphics_ReplicateEdges(static_cast<uint8_t*>(t.Locked.pBits), t.Locked.Pitch,
                                        Graphics_PixelBytes(textureFormat), sourceRect->right - sourceRect->left,
                                        sourceRect->bottom - sourceRect->top, extraColumn, extraRow);
        }
        // Unlocking happens even after a failed conversion, since it also returns the pooled
        // surface. Either error makes the whole transfer fail.
        if (UnlockTarget(t, texture, cube, face, 0, &lockRect, loadingThreadFlag) != 0) result = -1;
        if (result != 0) return -1;
    }
    return 0;
}

int Graphics_D3D9_BltBmpOrBaseImageToGraph3_MipMapBlt(GRAPH_ORIGINAL* original, const RECT* sourceRect,
                                                      const RECT* destRect, int useSurfacePool,
                                                      IDirect3DBaseTexture9* texture, int textureWidth,
                                                      int textureHeight, RASTER_IMAGE* image, RASTER_IMAGE* alphaImage,
                                                      const PIXEL_FORMAT* textureFormat, int blendGraphFlag,
                                                      int transparentFlag, int loadingThreadFlag)
{
    if (original == nullptr || sourceRect == nullptr || destRect == nullptr || texture == nullptr || image == nullptr ||
        image->Pixels == nullptr || textureFormat == nullptr)
        return -1;
    if (!RectInside(*destRect, textureWidth, textureHeight)) return -1;
    const bool cube = original->Format.CubeMap != 0;
    const int faces = cube ? 6 : 1;
    const int levels = original->MipLevels;
    const D3DFORMAT d3dFormat = ColorFormatOf(original);
    const bool whole = destRect->left == 0 && destRect->top == 0 && destRect->right == textureWidth &&
                       destRect->bottom == textureHeight;
    const char16_t* lockFailure = cube ? u"キューブマップミップマップテクスチャのロックに失敗しました\n"
                                       : u"ミップマップテクスチャのロックに失敗しました\n";

    // Unchanged copy: the image holds every level in the texture's own format and fills it.
    if (image->MipCount >= levels && RawAllowed(original, image, textureFormat, whole, textureWidth, textureHeight)) {
        const auto* pixels = static_cast<const uint8_t*>(image->Pixels);
        // Runs through the image data without being reset: all levels of face 0 come first, then
        // those of face 1, and so on.
        int64_t offset = 0;
        for (int face = 0; face < faces; ++face) {
            int w = image->Width, h = image->Height;
            // The loop follows the image's level count, not the texture's. With 9 levels in the
            // image and 5 in the texture, levels 5 to 8 are not copied, but their bytes are still
            // added, so the next face starts at the right place.
            for (int k = 0; k < image->MipCount; ++k) {
                const int64_t bytes = Graphics_ImageLevelBytes(&image->Format, w, h);
                if (k < levels) {
                    LockedTarget t;
                    if (LockTarget(t, useSurfacePool, texture, cube, face, k, w, h, d3dFormat, nullptr,
                                   loadingThreadFlag, lockFailure) != 0)
                        return -1;
                    CopyRows(t.Locked, LevelRows(textureFormat, h), pixels + offset, bytes,
                             RowBytes(&image->Format, w));
                    if (UnlockTarget(t, texture, cube, face, k, nullptr, loadingThreadFlag) != 0) return -1;
                }
                offset += bytes;
                // Sizes are halved rounding down and stop at 1: 5 becomes 2, then 1. A 256 x 64
                // image therefore ends with levels of height 1 while the width is still shrinking.
                w = std::max(1, w / 2);
                h = std::max(1, h / 2);
            }
        }
        return 0;
    }
    if (image->Format.CompressedKind != 0 || textureFormat->CompressedKind != 0) {
        LogDxtMismatch();
        return 0;
    }

    // Conversion: level 0 from the source rectangle, each further level built from the one before.
    const int bpp = Graphics_PixelBytes(textureFormat);
    // The working size is the rectangle rounded up to powers of two, so it can be halved evenly
    // from level to level. A 200 x 100 rectangle is worked on as 256 x 128.
    int W = 1, H = 1;
    while (W < destRect->right - destRect->left) W <<= 1;
    while (H < destRect->bottom - destRect->top) H <<= 1;
    // The products are formed in 64 bits so that large sizes do not overflow an int. At 256 x 128
    // with 4 bytes per pixel, the pitch is 1024 and half is 131072 bytes.
    const int64_t pitch = static_cast<int64_t>(W) * bpp;
    const int64_t half = pitch * H;
    // Two areas of full level size: a level and the one derived from it can be held at the same
    // time.
    auto* buffer = static_cast<uint8_t*>(VQ_ALLOC(static_cast<size_t>(half * 2)));
    if (buffer == nullptr)
        return Log_WriteFormatError(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    const CONVERT_OPTIONS options = Graphics_TransferOptions(original->TransparentColor, textureFormat, alphaImage,
                                                             blendGraphFlag, transparentFlag);
    // The core converts and shrinks the pixels in the buffer. The callback puts each finished
    // level into the texture, so the part that depends on Direct3D is limited to locking and
    // copying.
    const int result = Graphics_ConvertTransferLevels(
        buffer, half, static_cast<int>(pitch), W, H, faces, levels, image, alphaImage, textureFormat, sourceRect,
        options, destRect, [&](int face, int k, const uint8_t* pixels, const RECT& levelRect) {
            // Level sizes come from the texture: a width of 64 at level 7 would shift to 0 and is
            // raised to 1, the smallest size a level can have.
            const int levelWidth = std::max(1, textureWidth >> k), levelHeight = std::max(1, textureHeight >> k);
            RECT rect = levelRect;
            // The rectangle was scaled down along with the level and may reach past it through
            // rounding, so it is cut to the level before the lock.
            rect.right = std::min<LONG>(rect.right, levelWidth);
            rect.bottom = std::min<LONG>(rect.bottom, levelHeight);
            LockedTarget t;
            if (LockTarget(t, useSurfacePool, texture, cube, face, k, levelWidth, levelHeight, d3dFormat, &rect,
                           loadingThreadFlag,
                           useSurfacePool != 0 ? u"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n"
                                               : lockFailure) != 0)
                return -1;
            // The pixels are already in the texture's format, so source and destination formats
            // are equal and the options are empty. What remains is a copy between two pitches;
            // special treatment such as transparency was applied at level 0 and must not be
            // repeated.
            const RECT copy{0, 0, rect.right - rect.left, rect.bottom - rect.top};
            const CONVERT_OPTIONS plain{};
            int done = BaseImage_ConvertPixelRect(t.Locked.pBits, t.Locked.Pitch, textureFormat, pixels,
                                                  static_cast<int>(pitch), textureFormat, nullptr, 0, nullptr, 0, 0,
                                                  &copy, plain) != 0
                           ? -1
                           : 0;
            // Called after a failed copy as well, so the level does not stay locked or the pool
            // entry in use.
            if (UnlockTarget(t, texture, cube, face, k, &rect, loadingThreadFlag) != 0) done = -1;
            return done;
        });
    // The lock failures inside the callback come back through the result, so this is the one place
    // where the buffer is freed.
    VQ_FREE(buffer);
    return result;
}

int Graphics_D3D9_Graph_ResolveMultiSample(D3D9_TEXTURE_OBJECTS* objects, int face)
{
    // Having nothing to resolve is normal, for example for a graph without multisampling, so the
    // answer is 0 and callers need not test beforehand.
    if (objects == nullptr || face < 0 || face > 5 || objects->MultisampleSurface == nullptr ||
        objects->Surfaces[face] == nullptr || D3D9API_Device_IsCreated() == 0)
        return 0;
    // A StretchRect from a multisampled surface to a plain one averages the samples. Until then
    // the texture does not show what was drawn into the multisample surface.
    D3D9API_Device_StretchRect(objects->MultisampleSurface, nullptr, objects->Surfaces[face], nullptr, D3DTEXF_NONE);
    return 0;
}

// ---- Movie frames ------------------------------------------------------------------------------------

int Graphics_D3D9_MovieFrame_Transfer(MOVIE_HANDLE_DATA* movie, GRAPH_HANDLE_DATA* graph)
{
    if (D3D9API_Device_IsCreated() == 0) return -1;
    // Movies of other kinds are not handled here and are not an error, which is why they return 0
    // like a finished transfer.
    if (movie == nullptr || movie->isTheora == 0 || movie->theora == nullptr) return 0;
    auto* frame = static_cast<IDirect3DSurface9*>(Movie_Theora_GetYuvSurface(movie->theora));
    const D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_GraphObjects(graph);
    if (frame == nullptr || o == nullptr || o->Texture == nullptr) return 0;
    const GRAPH_TEXTURE_PIECE& piece = graph->Original->Pieces[0];
    // This fetches an additional reference to level 0, which the release after the copy gives
    // back.
    IDirect3DSurface9* surface = LevelSurface(o->Texture, graph->Original->Format.CubeMap != 0, 0, 0, 0);
    if (surface == nullptr) return 0;
    // The picture's area of the coded frame, as the converted image shows it on the other paths.
    int x = 0, y = 0;
    Movie_Theora_GetPictureOffset(movie->theora, &x, &y);
    // Source and destination have the same size, so the copy converts the decoder's YUV pixels to
    // the texture's format without scaling. With an offset of 16, 8 and a used size of 640 x 480,
    // the source runs from 16, 8 to 656, 488.
    const RECT from{x, y, x + piece.UsedWidth, y + piece.UsedHeight};
    const RECT rect{0, 0, piece.UsedWidth, piece.UsedHeight};
    D3D9API_Device_StretchRect(frame, &from, surface, &rect, D3DTEXF_NONE);
    D3D9API_Object_Release(surface);
    return 0;
}

// ---- The maximum-brightness volume ---------------------------------------------------------------

int Graphics_D3D9_RgbToMaxBrightnessVolume_Release()
{
    // The pointer is cleared along with the release, so the getter returns null afterwards and a
    // repeated call does nothing.
    if (g_D3D9RgbToMaxBrightnessVolume != nullptr) D3D9API_Object_Release(g_D3D9RgbToMaxBrightnessVolume);
    g_D3D9RgbToMaxBrightnessVolume = nullptr;
    return 0;
}

IDirect3DVolumeTexture9* Graphics_D3D9_RgbToMaxBrightnessVolume_Get() { return g_D3D9RgbToMaxBrightnessVolume; }

int Graphics_D3D9_RgbToMaxBrightnessVolume_Create()
{
    if (D3D9API_Device_IsCreated() == 0) return -1;
    // Any earlier volume is dropped first, so the creation can be repeated without leaking.
    Graphics_D3D9_RgbToMaxBrightnessVolume_Release();
    // A8R8G8B8 (21): the texels' fourth byte is an alpha of 255, not an unused one.
    if (FAILED(D3D9API_Device_CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                  &g_D3D9RgbToMaxBrightnessVolume, nullptr))) {
        g_D3D9RgbToMaxBrightnessVolume = nullptr;
        Log_WriteTextUtf16(
            u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
        return -1;
    }
    // A default-pool volume cannot be locked, so the texels are written into a system-memory twin
    // and sent over. At 128 x 128 x 128 with 4 bytes each, that is about 8 MB for each of the two
    // volumes while both exist.
    IDirect3DVolumeTexture9* source = nullptr;
    if (FAILED(D3D9API_Device_CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &source,
                                                  nullptr))) {
        Log_WriteTextUtf16(
            u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
        // Without a source the first volume would stay unfilled, so it is released and the getter
        // reports that there is none.
        Graphics_D3D9_RgbToMaxBrightnessVolume_Release();
        return -1;
    }
    D3DLOCKED_BOX box{};
    if (FAILED(D3D9API_VolumeTexture_LockBox(source, 0, &box, nullptr, 0)) || box.pBits == nullptr) {
        Log_WriteTextUtf16(
            u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
        D3D9API_Object_Release(source);
        Graphics_D3D9_RgbToMaxBrightnessVolume_Release();
        return -1;
    }
    // The texels are written straight into the locked source, row and slice by its own pitches.
    Graphics_FillRgbToMaxBrightnessVolume(static_cast<uint8_t*>(box.pBits), box.RowPitch, box.SlicePitch);
    // The source has to be unlocked before UpdateTexture can read from it.
    D3D9API_VolumeTexture_UnlockBox(source, 0);
    const HRESULT hr = D3D9API_Device_UpdateTexture(source, g_D3D9RgbToMaxBrightnessVolume);
    // Released before the result is tested, as the source is not needed on either path.
    D3D9API_Object_Release(source);
    if (FAILED(hr)) {
        Graphics_D3D9_RgbToMaxBrightnessVolume_Release();
        return -1;
    }
    return 0;
}

// ---- Restore after a rebuild ------------------------------------------------------------------------

namespace {

// A handle buffer's device buffer made again (element size x count bytes, by `create`) and given
// its system copy straight (not copied onto itself); a failure is logged and leaves none.
template <typename Create> void RestoreBuffer(BUFFER_HANDLE_DATA* record, bool vertices, Create create)
{
    if (record->Data == nullptr || record->ElementSize <= 0 || record->ElementCount <= 0) return;
    // A reference into the record's own area: filling it below is what gives the handle its
    // buffer, and a slot that is already filled is left alone.
    IDirect3DResource9*& slot = Graphics_D3D9_BufferSlot(record);
    if (slot != nullptr) return;
    // Multiplied in 64 bits before the limit is applied: 100 million elements of 32 bytes are 3.2
    // billion bytes, which an int could not hold. Such a buffer is left without a device object.
    const int64_t bytes = static_cast<int64_t>(record->ElementSize) * record->ElementCount;
    if (bytes > 0x7FFFFFFF) return;
    IDirect3DResource9* made = nullptr;
    if (create(static_cast<UINT>(bytes), &made) != 0 || made == nullptr) {
        Log_WriteTextUtf16(vertices ? u"頂点バッファの作成に失敗しました\n"
                                    : u"インデックスバッファの作成に失敗しました\n");
        return;
    }
    // Stored before the data is set, because the SetData functions receive the record and not the
    // new buffer.
    slot = made;
    // Without a system copy there is nothing to refill from, so the buffer exists but its contents
    // are undefined until the caller sets them.
    if (record->SystemCopy == nullptr) return;
    if (vertices) Graphics_D3D9_VertexBuffer_SetData(record, 0, record->SystemCopy, record->ElementCount);
    else Graphics_D3D9_IndexBuffer_SetData(record, 0, record->SystemCopy, record->ElementCount);
}

}  // namespace

int Graphics_D3D9_Device_RestoreHandleObjects()
{
    // The pools come first, because transfers into the restored objects may draw on them. Entries
    // that were in use keep their index and get a new object in the same place.
    for (D3D9_SYSMEM_TEXTURE_ENTRY& e : g_D3D9SysMemTexturePool.Entries)
        if (e.Valid != 0) Graphics_D3D9_SysMemTexturePool_CreateEntry(&e);
    for (D3D9_SYSMEM_SURFACE_ENTRY& e : g_D3D9SysMemSurfacePool.Entries)
        if (e.Valid != 0) Graphics_D3D9_SysMemSurfacePool_CreateEntry(&e);
    // Creation keeps objects that still exist, so graphs that did not lose their textures are not
    // built from scratch. The null context marks a call on the main thread.
    Graphics_ForEachRecord<GRAPH_HANDLE_DATA>(HANDLE_TYPE_GRAPH, [](GRAPH_HANDLE_DATA* graph) {
        if (graph->Original != nullptr) Graphics_Hardware_Texture_Create(graph->Original, nullptr);
    });
    Graphics_ForEachRecord<SHADOWMAP_HANDLE_DATA>(
        HANDLE_TYPE_SHADOW_MAP, [](SHADOWMAP_HANDLE_DATA* map) { Graphics_D3D9_ShadowMap_Create(map, 0); });
    // Vertex and index buffer handles are restored only on a device with at least one kind of 2.0
    // shader.
    if (g_D3D9DeviceCaps.VertexShader20 != 0 || g_D3D9DeviceCaps.PixelShader20 != 0) {
        Graphics_ForEachRecord<BUFFER_HANDLE_DATA>(HANDLE_TYPE_VERTEX_BUFFER, [](BUFFER_HANDLE_DATA* b) {
            if (b->Format != 0 && b->Format != 1) return;
            RestoreBuffer(b, true, [](UINT bytes, IDirect3DResource9** made) {
                IDirect3DVertexBuffer9* buffer = nullptr;
                const int result = D3D9API_Device_CreateVertexBuffer_AnyThread(bytes, D3DUSAGE_WRITEONLY, 0x2D2,
                                                                               D3DPOOL_DEFAULT, &buffer, 0);
                *made = buffer;
                return result;
            });
        });
        Graphics_ForEachRecord<BUFFER_HANDLE_DATA>(HANDLE_TYPE_INDEX_BUFFER, [](BUFFER_HANDLE_DATA* b) {
            RestoreBuffer(b, false, [b](UINT bytes, IDirect3DResource9** made) {
                IDirect3DIndexBuffer9* buffer = nullptr;
                // The element width must match the stored indices: format 1 holds 32-bit indices,
                // the others 16-bit ones.
                const int result = D3D9API_Device_CreateIndexBuffer_AnyThread(
                    bytes, D3DUSAGE_WRITEONLY, b->Format == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                    &buffer, 0);
                *made = buffer;
                return result;
            });
        });
    }
    Graphics_ForEachRecord<SHADER_HANDLE_DATA>(HANDLE_TYPE_SHADER, [](SHADER_HANDLE_DATA* shader) {
        // The shader's code has to be kept with the handle for this step; without it the shader
        // cannot be made again and is passed over.
        if (shader->Data == nullptr || shader->Code == nullptr) return;
        D3D9_SHADER_HANDLE_OBJECTS* o = Graphics_D3D9_ShaderObjects(shader);
        // A shader that still has its device object is kept, since overwriting the pointer would
        // leak it.
        if (o->Shader != nullptr) return;
        if (shader->Kind == SHADER_KIND_VERTEX) {
            IDirect3DVertexShader9* vs = nullptr;
            if (SUCCEEDED(D3D9API_Device_CreateVertexShader(static_cast<const DWORD*>(shader->Code), &vs)))
                o->Shader = vs;
        } else {
            IDirect3DPixelShader9* ps = nullptr;
            if (SUCCEEDED(D3D9API_Device_CreatePixelShader(static_cast<const DWORD*>(shader->Code), &ps)))
                o->Shader = ps;
        }
    });
    // Single failures do not stop the restore: the object concerned simply stays empty, the
    // remaining handles are still processed, and the result is 0.
    return 0;
}

}  // namespace ViRez
