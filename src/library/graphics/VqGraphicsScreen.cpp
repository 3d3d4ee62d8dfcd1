// Screens, draw targets and the screen-mode change with its fall-back chain; the software screens.
#include "PlatformWin32.h"
#include "font/VqFont.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/VqMask.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqSystemWin.h"
#include "system/VqWindow.h"
#include "system/VqWindowExtras.h"

namespace ViRez {

namespace {

int g_lockActive = 0;

GRAPH_HANDLE_DATA* GraphRecord(int handle, int refuseLoading)
{
    return reinterpret_cast<GRAPH_HANDLE_DATA*>(Handle_GetTypedData(handle, HANDLE_TYPE_GRAPH, refuseLoading));
}

SHADOWMAP_HANDLE_DATA* ShadowMapRecord(int handle, int refuseLoading)
{
    return reinterpret_cast<SHADOWMAP_HANDLE_DATA*>(Handle_GetTypedData(handle, HANDLE_TYPE_SHADOW_MAP, refuseLoading));
}

// Mend: only -2 and -4 are screens; -3 and -5 are refused as draw targets like any unknown value.
// They have no size (GetDrawTargetSize refuses them), so selected they would leave a target of 0 x 0
// with a camera and projection built from it, and SetDrawClipRect, which knows no size for them
// either, would refuse every draw area: the previous target's area would stay and cut every draw.
bool IsScreenCode(int target) { return target == SCREEN_BACK || target == SCREEN_FRONT; }

int ScreenFormatType() { return g_GraphicsSettings.ColorBits == 16 ? 0 : 1; }

}  // namespace

int Graphics_GetDrawTarget() { return g_DrawState.DrawTarget; }
int GetDrawTarget() { return g_DrawState.DrawTarget; }

int GetDrawTargetSize(int target, int* width, int* height)
{
    int w = 0, h = 0;
    if (target == SCREEN_BACK || target == SCREEN_FRONT) {
        w = g_GraphicsSettings.SetWidth;
        h = g_GraphicsSettings.SetHeight;
    } else if (const GRAPH_HANDLE_DATA* graph = GraphRecord(target, 0)) {
        w = graph->Width;
        h = graph->Height;
    } else if (const SHADOWMAP_HANDLE_DATA* map = ShadowMapRecord(target, 1)) {
        w = map->Width;
        h = map->Height;
    } else {
        return -1;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
}

int SelectDrawTarget(int target)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    DRAW_STATE& d = g_DrawState;
    if (g.Initialised == 0) return -1;
    if (Window_IsRunWhileInactive() == 0) Window_WaitWhileInactive();
    // Validation, before anything is presented or stored.
    int width = 0, height = 0;
    GRAPH_HANDLE_DATA* graph = nullptr;
    if (d.ShadowMapDrawRequest != 0) {
        if (ShadowMapRecord(target, 1) == nullptr) return -1;
    } else if (!IsScreenCode(target)) {
        graph = GraphRecord(target, 1);
        if (graph == nullptr || graph->DrawValid == 0) return -1;
        if (g.HardwarePath == 0 && (MemImg_IsValid(&graph->Image) == 0 || graph->Image.Storage->AlphaFlag != 0))
            return -1;
    }
    GetDrawTargetSize(target, &width, &height);
    if (d.DrawTarget == SCREEN_FRONT) {
        if (g.HardwarePath != 0) Graphics_Hardware_SubBackBuffer_Setup(0);
        Graphics_Present();
    }
    if (d.ShadowMapDrawActive != 0) Graphics_EndShadowMapDraw();
    // Masking is off while the target changes; a mask screen grows to cover the new target.
    const int maskSwitch = Mask_IsScreenRequested();
    Mask_EnableScreen(0);
    if (d.ShadowMapDrawRequest == 0 && g_MaskScreen.Created != 0) Mask_CreateScreen(1, width, height);
    const int previous = d.DrawTarget;
    const int previousSurface = d.SurfaceIndex[0];
    const int previousWidth = d.TargetWidth, previousHeight = d.TargetHeight;
    d.DrawTarget = target;
    d.RenderTargets[0] = target;
    d.SurfaceIndex[0] = 0;
    d.TargetWidth = width;
    d.TargetHeight = height;
    Graphics_Hardware_RenderTargets_Apply();
    if (g.HardwarePath != 0) {
        Graphics_Hardware_DrawTarget_Set(target, previousSurface, graph, GraphRecord(previous, 0),
                                         ShadowMapRecord(target, 0), ShadowMapRecord(previous, 0));
    } else {
        g.DrawTargetImage =
            g_MaskScreen.Active != 0 ? &g_MaskScreen.DrawScreen : (graph != nullptr ? &graph->Image : &g.Screen);
    }
    if (d.ShadowMapDrawRequest == 0 && width == previousWidth && height == previousHeight) {
        SetDrawClipRect(d.DrawArea.left, d.DrawArea.top, d.DrawArea.right, d.DrawArea.bottom);
    } else {
        SetDrawClipRect(0, 0, width, height);
    }
    Graphics_SetCameraDefaults(width, height);
    Mask_EnableScreen(maskSwitch);
    if (d.ShadowMapDrawRequest != 0) {
        d.ShadowMapDrawRequest = 0;
        d.ShadowMapDrawActive = 1;
        d.ShadowMapDrawn = target;
    }
    Graphics_Hardware_FrontScreenTimer_Set(target);
    return 0;
}

int BindRenderTarget(int slot, int graph, int surface)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    DRAW_STATE& d = g_DrawState;
    if (slot < 0 || slot >= g.RenderTargetSlots || slot >= 8) return -1;
    if (slot == 0 && surface == 0) return SelectDrawTarget(graph);
    if (g.HardwarePath == 0 || Graphics_Hardware_RenderTarget_SetSlot(slot, graph, surface) < 0) return -1;
    d.RenderTargets[slot] = graph;
    if (slot == 0) d.DrawTarget = graph;
    d.SurfaceIndex[slot] = surface;
    Graphics_Hardware_RenderTargets_Apply();
    return 0;
}

int GetMainScreenSize(int* width, int* height)
{
    if (width != nullptr) *width = g_GraphicsSettings.EffectiveWidth;
    if (height != nullptr) *height = g_GraphicsSettings.EffectiveHeight;
    return 0;
}

int GetScreenColorBits() { return g_GraphicsSettings.ColorBits == 0 ? 16 : g_GraphicsSettings.ColorBits; }

int Graphics_GetScreenModeSettings(int* width, int* height, int* bits)
{
    if (width != nullptr) *width = g_GraphicsSettings.SetWidth;
    if (height != nullptr) *height = g_GraphicsSettings.SetHeight;
    if (bits != nullptr) *bits = g_GraphicsSettings.ColorBits;
    return 0;
}

namespace {

void StoreMode(int width, int height, int bits, int refresh)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    Graphics_SetScreenSize(width, height);
    g.RefreshRate = refresh;
    g.ColorBits = bits;
    MemImg_SetDefaultFormatType(bits == 32 ? 1 : 0);
}

// What a screen-mode change keeps of the default font.
struct DEFAULT_FONT_SETTINGS {
    char16_t Face[FONT_FACE_NAME_LENGTH] = {};
    int Size = -1, Thickness = -1, Kind = -1, CharSet = -1, EdgeSize = -1, Italic = 0, Spacing = 0;
};

// One step of the fall-back chain. With exact set, a start that ended at another screen size (a
// device that could not make the size asked for may take one of its own) does not count: it is
// ended again, so that the chain goes on to the previous mode.
bool TryInitialize(int width, int height, int bits, int refresh, bool exact = true)
{
    StoreMode(width, height, bits, refresh);
    if (Graphics_Initialize() != 0) return false;
    const GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (!exact || (g.SetWidth == width && g.SetHeight == height)) return true;
    Graphics_Terminate();
    return false;
}

}  // namespace

int Graphics_ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    g.InModeChange = 1;
    if (g.Initialised != 0) Graphics_FlushPendingDraws();
    if (width == -1) width = g.SetWidth;
    if (height == -1) height = g.SetHeight;
    if (colorBits == -1) colorBits = g.ColorBits;
    if (refreshRate == -1) refreshRate = g.RefreshRate;
    if (width == g.SetWidth && height == g.SetHeight && colorBits == g.ColorBits && refreshRate == g.RefreshRate &&
        force == 0) {
        g.InModeChange = 0;
        return 0;
    }
    Log_WriteTextUtf16(u"画面モード変更処理を開始します\n");
    Log_IndentInc();
    // The default font's settings outlive the restart of graphics (and of fonts with them).
    DEFAULT_FONT_SETTINGS font;
    const bool fontSaved = g.Initialised != 0 && Font_IsValidHandle(Font_GetDefaultHandle()) != 0 &&
                           Font_GetSettings(font.Face, &font.Size, &font.Thickness, FONT_DEFAULT_HANDLE, &font.Kind,
                                            &font.CharSet, &font.EdgeSize, &font.Italic) == 0;
    if (fontSaved) font.Spacing = Font_GetCharSpacing(FONT_DEFAULT_HANDLE);
    const int oldWidth = g.SetWidth, oldHeight = g.SetHeight, oldBits = g.ColorBits, oldRefresh = g.RefreshRate;
    if (System_IsInitialising() == 0 && System_IsInitialized() == 0) {
        // Mend: this early end lowers the log indent and clears the in-mode-change flag it raised
        // and set; left set, the flag would keep the window from answering display changes and
        // from taking a new position, and every later log line would stand one step deeper.
        Log_IndentDec();
        g.InModeChange = 0;
        return 0;
    }
    if (g.Initialised != 0) Graphics_Terminate();
    g.EffectiveFullScreenMode = g.RequestedFullScreenMode;
    StoreMode(width, height, colorBits, refreshRate);
    if (fontSaved) {
        Font_SetDefaultSettings(font.Face, font.Size, font.Thickness, font.Kind, font.CharSet, font.EdgeSize,
                                font.Italic);
        Font_SetDefaultCharSpacing(font.Spacing);
    }
    bool done = TryInitialize(width, height, colorBits, refreshRate);
    if (!done && width == 320 && height == 240) {
        done = TryInitialize(640, 480, colorBits, refreshRate);
        if (done && System_IsInitialized() == 0) {
            g.Emulation320x240 = 1;
            SetScreenMode(320, 240, colorBits, refreshRate);
        }
    }
    if (!done) done = TryInitialize(oldWidth, oldHeight, oldBits, oldRefresh);
    if (!done) done = TryInitialize(640, 480, 16, 0, false);
    if (!done) done = TryInitialize(640, 480, 32, 0, false);
    if (!done) {
        g.InModeChange = 0;
        System_FatalError(u"予期せぬ画面モード変更不能現象が起きました2\n");
        return -1;
    }
    if (Window_IsWindowed() != 0) Window_ApplyModeStyle(WINDOW_KEEP_POSITION);
    Log_IndentDec();
    Log_WriteTextUtf16(u"画面モード変更処理は正常に終了しました\n");
    System_ProcessMessages();
    DRAW_STATE& d = g_DrawState;
    if (g.RenderTargetSlots > 0) {
        if (d.SurfaceIndex[0] == 0) {
            SelectDrawTarget(d.DrawTarget);
        } else if (g.HardwarePath != 0 &&
                   Graphics_Hardware_RenderTarget_SetSlot(0, d.DrawTarget, d.SurfaceIndex[0]) >= 0) {
            Graphics_Hardware_RenderTargets_Apply();
        }
        for (int slot = 1; slot < g.RenderTargetSlots && slot < 8; ++slot) {
            if (g.HardwarePath != 0 && Graphics_Hardware_RenderTarget_SetSlot(slot, -1, 0) >= 0) {
                d.RenderTargets[slot] = -1;
                d.SurfaceIndex[slot] = 0;
                Graphics_Hardware_RenderTargets_Apply();
            }
        }
    }
    Window_ApplyDragAcceptFiles();
    g.InModeChange = 0;
    return 0;
}

int SetScreenMode(int width, int height, int colorBits, int refreshRate)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    if (colorBits == 0) colorBits = 16;
    if (g.Emulation320x240 != 0) {
        width = 320;
        height = 240;
    } else if (width <= 0 || height <= 0) {
        return -1;
    }
    if (colorBits != 8 && colorBits != 16 && colorBits != 32) return -1;
    if (System_IsInitialized() == 0) {
        StoreMode(width, height, colorBits, refreshRate);
        return 0;
    }
    const int oldWidth = g.SetWidth, oldHeight = g.SetHeight, oldBits = g.ColorBits, oldRefresh = g.RefreshRate;
    Graphics_ChangeScreenMode(width, height, colorBits, 0, refreshRate);
    const bool windowed = Window_IsWindowed() != 0;
    if (g.SetWidth == width && g.SetHeight == height &&
        (!windowed || (g.ColorBits == colorBits && g.RefreshRate == refreshRate)))
        return 0;
    const bool changed =
        oldWidth != g.SetWidth || oldHeight != g.SetHeight || oldBits != g.ColorBits || oldRefresh != g.RefreshRate;
    if (changed && g.SetWidth == 640 && g.SetHeight == 480 && (!windowed || (g.ColorBits == 16 && g.RefreshRate == 0)))
        return -2;
    return -1;
}

int Graphics_CreateSoftwareScreen()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    const int type = ScreenFormatType();
    if (MemImg_CreateSimple(&g.Screen, g.EffectiveWidth, g.EffectiveHeight, type) != 0) {
        System_FatalError(u"仮画面用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    if (MemImg_CreateSimple(&g.AuxScreen, g.EffectiveWidth, g.EffectiveHeight, type) != 0) {
        System_FatalError(u"補助用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    for (int i = 0; i < 2; ++i) {
        g.StringWork[i] = MEMIMG{};
        MemImg_Create(&g.StringWork[i], g.EffectiveWidth, g.EffectiveHeight, -1, 0, type, 0, i, 0, nullptr);
    }
    const uint32_t background =
        BaseImage_PackColor(g.Screen.Storage->Format, g.BackgroundRed, g.BackgroundGreen, g.BackgroundBlue, 0);
    MemImg_FillRect(&g.Screen, nullptr, background);
    g.DrawTargetImage = &g.Screen;
    return 0;
}

int Graphics_ReleaseSoftwareScreens()
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    MemImg_Release(&g.Screen);
    MemImg_Release(&g.AuxScreen);
    MemImg_Release(&g.StringWork[0]);
    MemImg_Release(&g.StringWork[1]);
    g.DrawTargetImage = nullptr;
    return 0;
}

namespace {

// Whether `rect`, in the texture coordinates of a device graph's piece `piece`, lies within the
// graph's own part of that piece: a sub-graph's pixels sit at its offset in the shared texture.
// Mend: the readers of a device graph's pixels (a filter's work image, a copy of a target into a
// graph that cannot be drawn to) lock them piece by piece in the piece's texture coordinates, and
// a sub-graph's part of its texture lies at its offset there: checked against the graph's own size
// alone, such a rectangle is refused, and no filter or copy could read a sub-graph cut at an
// offset. A rectangle in the graph's own part of the piece is let through as well; what lies
// outside both stays refused.
bool IsOwnPieceArea(const GRAPH_HANDLE_DATA* graph, int piece, const RECT& rect)
{
    if (graph == nullptr || graph->Original == nullptr || graph->Original->Format.Hardware == 0 || piece < 0 ||
        piece >= graph->Original->PieceCount || rect.left >= rect.right || rect.top >= rect.bottom)
        return false;
    for (int i = 0; i < graph->DrawInfoCount; ++i) {
        const GRAPH_TEXTURE_DRAW_INFO& d = graph->DrawInfo[i];
        if (d.Piece != &graph->Original->Pieces[piece]) continue;
        if (rect.left >= d.TextureX && rect.top >= d.TextureY && rect.right <= d.TextureX + d.Width &&
            rect.bottom <= d.TextureY + d.Height)
            return true;
    }
    return false;
}

}  // namespace

int Graphics_LockDrawTargetRect(const RECT* rect, RASTER_IMAGE* out, int target, int surface, int flagA, int flagB)
{
    GRAPHICS_SETTINGS& g = g_GraphicsSettings;
    const DRAW_STATE& d = g_DrawState;
    if (rect == nullptr || out == nullptr || g.Initialised == 0) return -1;
    if (target == -1) {
        target = d.DrawTarget;
        surface = d.SurfaceIndex[0];
    } else if (surface == -1) {
        surface = 0;
    }
    GRAPH_HANDLE_DATA* graph = GraphRecord(target, 1);
    const int width = graph != nullptr ? graph->Width : d.TargetWidth;
    const int height = graph != nullptr ? graph->Height : d.TargetHeight;
    if ((rect->left < 0 || rect->left >= rect->right || rect->right > width || rect->top < 0 ||
         rect->top >= rect->bottom || rect->bottom > height) &&
        !IsOwnPieceArea(graph, flagB, *rect))
        return -1;
    if (g.HardwarePath != 0) {
        if (Graphics_Hardware_DrawTarget_LockRect(rect, out, target, graph, surface, flagA, flagB) < 0) return -1;
    } else {
        const MEMIMG* image = graph != nullptr ? &graph->Image : &g.Screen;
        if (MemImg_IsValid(image) == 0) return -1;
        const MEMIMG_STORAGE* storage = image->Storage;
        *out = RASTER_IMAGE{};
        out->Format = *storage->Format;
        out->Pitch = storage->Pitch;
        out->Pixels = image->Pixels + rect->top * storage->Pitch + rect->left * MemImg_BytesPerPixel(storage);
        out->Width = rect->right - rect->left;
        out->Height = rect->bottom - rect->top;
    }
    g_lockActive = 1;
    return 0;
}

int Graphics_UnlockDrawTarget()
{
    if (g_lockActive != 0 && g_GraphicsSettings.HardwarePath != 0) Graphics_Hardware_DrawTarget_UnlockRect();
    g_lockActive = 0;
    return 0;
}

int Graphics_ApplyDepthTarget() { return Graphics_Hardware_DepthTarget_Apply(); }

}  // namespace ViRez
