// Mask screens: the mask buffer and the software mask draw screen, their creation, growth,
// re-creation and release, the switch, the bracket of a masked draw, and the Mask handle type.
#include "graphics/VqMask.h"

#include <algorithm>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsHardware.h"
#include "math/VqMath.h"
#include "memory/VqMemory.h"
#include "system/VqSystem.h"

namespace ViRez {

MASK_SCREEN_STATE g_MaskScreen = {};

namespace {

int MaskInit(HANDLE_HEADER*) { return 0; }

bool Hardware() { return g_GraphicsSettings.HardwarePath != 0; }

// The real target of the software path: the draw target graph's view or the back screen.
MEMIMG* RealTarget()
{
    GRAPH_HANDLE_DATA* graph = Graphics_GetGraphRecord(g_DrawState.DrawTarget, 0);
    return graph != nullptr ? &graph->Image : &g_GraphicsSettings.Screen;
}

RECT ClippedToArea(RECT rect)
{
    Math_ClipRect(&rect, &g_DrawState.DrawArea);
    return rect;
}

void FreeBuffer()
{
    if (g_MaskScreen.Buffer != nullptr) VQ_FREE(g_MaskScreen.Buffer);
    g_MaskScreen.Buffer = nullptr;
}

void ReleaseDrawScreen()
{
    MASK_SCREEN_STATE& m = g_MaskScreen;
    if (m.ImageCreated == 0) return;
    MemImg_Release(&m.DrawScreen);
    std::memset(static_cast<void*>(&m.DrawScreen), 0, sizeof m.DrawScreen);
    m.ImageCreated = 0;
}

// Copies the draw screen's pixels to the real target where the mask lets them through.
void ApplyMask(const RECT& rect)
{
    const MASK_SCREEN_STATE& m = g_MaskScreen;
    MEMIMG* target = RealTarget();
    const MEMIMG& screen = m.DrawScreen;
    if (m.Buffer == nullptr || MemImg_IsValid(target) == 0 || MemImg_IsValid(&screen) == 0) return;
    const int bytes = MemImg_BytesPerPixel(target->Storage);
    if ((bytes != 2 && bytes != 4) || MemImg_BytesPerPixel(screen.Storage) != bytes) return;
    // Mend: within the mask, the draw screen and the target as well as the draw area. A mask screen
    // smaller than the area (made for a smaller target) would be read past its rows, and its draw
    // screen past its pixels.
    RECT r = rect;
    const RECT limit{0, 0, std::min({m.Width, screen.Width, target->Width}),
                     std::min({m.Height, screen.Height, target->Height})};
    Math_ClipRect(&r, &limit);
    const int want = m.Reverse != 0 ? 1 : 0;
    for (int y = r.top; y < r.bottom; ++y) {
        const uint8_t* mask = m.Buffer + static_cast<size_t>(y) * m.Pitch;
        const uint8_t* from = screen.Pixels + static_cast<size_t>(y) * screen.Storage->Pitch;
        uint8_t* to = target->Pixels + static_cast<size_t>(y) * target->Storage->Pitch;
        for (int x = r.left; x < r.right; ++x) {
            if ((mask[x] != 0 ? 1 : 0) != want) continue;
            if (bytes == 2) {
                std::memcpy(to + x * 2, from + x * 2, 2);
            } else {
                std::memcpy(to + x * 4, from + x * 4, 4);
            }
        }
    }
}

}  // namespace

void Mask_CheckDeviceFormats(int screenTargetFormat, int maskFormat)
{
    if (screenTargetFormat == 0)
        System_FatalError(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
    if (maskFormat == 0)
        System_FatalError(
            u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
}

int Mask_Startup()
{
    MASK_SCREEN_STATE& m = g_MaskScreen;
    if (m.Initialised != 0) return -1;
    Handle_RegisterType(MASK_HANDLE_TYPE, static_cast<int>(sizeof(MASK_HANDLE_DATA)), MASK_HANDLE_MAX, &MaskInit,
                        &Mask_DeleteCallback, u"Mask");
    m.Initialised = 1;
    return 0;
}

int Mask_Shutdown()
{
    MASK_SCREEN_STATE& m = g_MaskScreen;
    if (m.Initialised == 0) return -1;
    Mask_ReleaseScreen();
    Handle_DeleteAll(MASK_HANDLE_TYPE, nullptr);
    m.Initialised = 0;
    Handle_UnregisterType(MASK_HANDLE_TYPE);
    return 0;
}

int Mask_DeleteCallback(HANDLE_HEADER* record)
{
    auto* mask = reinterpret_cast<MASK_HANDLE_DATA*>(record);
    if (mask->Pixels != nullptr) VQ_FREE(mask->Pixels);
    mask->Pixels = nullptr;
    return 0;
}

int Mask_CreateScreen(int flag, int width, int height)
{
    MASK_SCREEN_STATE& m = g_MaskScreen;
    if (flag == 0) return 0;
    const bool existed = m.Buffer != nullptr;
    if (existed) {
        width = std::max(width, m.Width);
        height = std::max(height, m.Height);
    } else if (width < 0 || height < 0) {
        // Mend: without a buffer the requested size is the buffer's, and a negative one would give
        // a pitch and a byte count of the wrong sign (two negative sides make a positive count) and
        // a mask screen of negative size. A size of 0 asks for an empty block, which is refused.
        return -1;
    }
    const bool grown = existed && (width > m.Width || height > m.Height);
    // The new buffer first: when it cannot be had, nothing changes.
    uint8_t* buffer = nullptr;
    int pitch = m.Pitch;
    if (!existed || grown) {
        pitch = static_cast<int>((static_cast<unsigned>(width) + 3u) & ~3u);
        const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height);
        buffer = static_cast<uint8_t*>(VQ_ALLOC_ZEROED(bytes));
        if (buffer == nullptr) return -1;
    }
    uint8_t* oldBuffer = nullptr;
    const int oldPitch = m.Pitch, oldWidth = m.Width, oldHeight = m.Height;
    MEMIMG oldScreen{};
    if (grown) {
        oldBuffer = m.Buffer;
        oldScreen = m.DrawScreen;
        std::memset(static_cast<void*>(&m.DrawScreen), 0, sizeof m.DrawScreen);
        Graphics_Hardware_Mask_DetachSurfaces();
    }
    m.Width = width;
    m.Height = height;
    if (buffer != nullptr) {
        m.Buffer = buffer;
        m.Pitch = pitch;
    }
    if (Hardware()) {
        if (Graphics_Hardware_Mask_CreateSurfaces(width, height) < 0) {
            if (oldBuffer != nullptr) VQ_FREE(oldBuffer);
            return -1;
        }
    } else if (MemImg_IsValid(&m.DrawScreen) == 0) {
        if (MemImg_CreateSimple(&m.DrawScreen, width, height, -1) != 0)
            System_FatalError(u"マスク用 MEMIMG の作成に失敗しました");
        m.ImageCreated = 1;
    }
    if (grown) {
        for (int y = 0; y < oldHeight; ++y)
            std::memcpy(m.Buffer + static_cast<size_t>(y) * m.Pitch, oldBuffer + static_cast<size_t>(y) * oldPitch,
                        static_cast<size_t>(oldWidth));
        VQ_FREE(oldBuffer);
        if (Hardware()) {
            if (Graphics_Hardware_Mask_CopyOldSurfaces(oldWidth, oldHeight) < 0) return -1;
        } else if (MemImg_IsValid(&oldScreen) != 0) {
            // A copy, not a draw: the old pixels come over whatever the draw area and blend mode.
            MemImg_CopyInto(&m.DrawScreen, &oldScreen, nullptr, 0, 0);
            MemImg_Release(&oldScreen);
        }
    }
    return 0;
}

int Mask_RecreateScreen()
{
    MASK_SCREEN_STATE& m = g_MaskScreen;
    if (m.Initialised == 0) return -1;
    int width = 0, height = 0;
    GetDrawTargetSize(g_DrawState.DrawTarget, &width, &height);
    Mask_CreateScreen(m.Created, width, height);
    if (m.UseRequested != 0) Mask_EnableScreen(1);
    return 0;
}

int Mask_ReleaseScreen()
{
    MASK_SCREEN_STATE& m = g_MaskScreen;
    if (m.Initialised == 0) return -1;
    if (m.UseRequested != 0) Mask_EnableScreen(0);
    FreeBuffer();
    ReleaseDrawScreen();
    Graphics_Hardware_Mask_ReleaseSurfaces();
    m.Created = 0;
    m.Active = 0;
    return 0;
}

int Mask_FreeScreenSurfaces()
{
    FreeBuffer();
    ReleaseDrawScreen();
    Graphics_Hardware_Mask_ReleaseSurfaces();
    return 0;
}

void Mask_ClosePendingPass()
{
    MASK_SCREEN_STATE& m = g_MaskScreen;
    if (m.Pending == 0) return;
    if (m.Active != 0) Mask_EndMaskedDraw(g_DrawState.DrawArea);
    m.Pending = 0;
}

int Mask_EnableScreen(int flag)
{
    MASK_SCREEN_STATE& m = g_MaskScreen;
    if (m.Initialised == 0 || m.Buffer == nullptr) return -1;
    Mask_ClosePendingPass();
    m.UseRequested = flag;
    m.Active = flag != 0 && m.Created != 0 ? 1 : 0;
    if (Hardware()) {
        Graphics_Hardware_Mask_ApplyTarget();
    } else {
        g_GraphicsSettings.DrawTargetImage = m.Active != 0 ? &m.DrawScreen : RealTarget();
    }
    return 0;
}

int Mask_IsScreenRequested() { return g_MaskScreen.UseRequested; }

int Mask_BeginMaskedDraw(RECT rect)
{
    MASK_SCREEN_STATE& m = g_MaskScreen;
    Mask_ClosePendingPass();
    if (m.Nesting++ != 0) return 0;
    rect = ClippedToArea(rect);
    if (Hardware()) {
        Graphics_Hardware_Mask_BeginDraw(&rect);
    } else if (m.Active != 0 && MemImg_IsValid(&m.DrawScreen) != 0) {
        MemImg_CopyInto(&m.DrawScreen, RealTarget(), &rect, rect.left, rect.top);
    }
    return 0;
}

int Mask_EndMaskedDraw(RECT rect)
{
    MASK_SCREEN_STATE& m = g_MaskScreen;
    // Mend: an end without a begin is ignored, the count never goes below 0. Below 0, every later
    // begin would take the count only back to 0 (copying nothing into the draw screen) and its end
    // below 0 again (putting nothing on the target): every later masked draw would be lost.
    if (m.Nesting <= 0) return 0;
    if (--m.Nesting != 0) return 0;
    rect = ClippedToArea(rect);
    if (rect.left == rect.right || rect.top == rect.bottom) return 0;
    if (Hardware()) {
        Graphics_Hardware_Mask_EndDraw(&rect);
    } else if (m.Active != 0) {
        ApplyMask(rect);
    }
    return 0;
}

}  // namespace ViRez
