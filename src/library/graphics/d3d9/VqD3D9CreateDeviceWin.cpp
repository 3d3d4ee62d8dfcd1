// The call layer's device creation: present parameters for window or full-screen mode, the
// multisample search, the vertex-processing behaviour, the extended or plain creation with its
// software-vertex-processing retry, and the first clears and presents of the new back buffer.
#include "graphics/VqGraphics.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/image/VqMemImg.h"
#include "system/VqLog.h"
#include "system/VqSystemWinFunctions.h"
#include "system/VqWindow.h"

namespace ViRez {

namespace {

// Builds the device and leaves it in g_D3D9Api, ready to present. D3D9API_CreateDevice needs the
// Direct3D object first; it drops the old device, fills the present parameters from the settings,
// settles multisampling and vertex processing, and then creates through the extended or the plain
// interface with TwoAttempts. On the way it writes what was really chosen back into
// g_GraphicsSettings and g_D3D9DeviceCaps, so those hold results as well as requests afterwards.
constexpr DWORD kShaderModel20 = 0x200;

// The full-screen back-buffer format for the chosen colour bits, or D3DFMT_UNKNOWN for a depth
// the device is not made with.
D3DFORMAT FullScreenFormat(int bits, UINT adapter)
{
    if (bits == 32) return D3DFMT_X8R8G8B8;
    if (bits != 16) return D3DFMT_UNKNOWN;
    // An adapter that lists no R5G6B5 mode gets the 15-bit colour format instead.
    return g_D3D9Api.Direct3D->GetAdapterModeCount(adapter, D3DFMT_R5G6B5) != 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
}

// Window mode: the desktop's format into the screen's colour bits and the default image format.
void TakeDesktopFormat(D3DFORMAT desktop)
{
    // A desktop format outside these two groups leaves both the colour bits and the image format
    // as they were.
    if (desktop == D3DFMT_X8R8G8B8) {
        g_GraphicsSettings.ColorBits = 32;
        MemImg_SetDefaultFormatType(1);
    } else if (desktop == D3DFMT_R5G6B5 || desktop == D3DFMT_X1R5G5B5 || desktop == D3DFMT_A1R5G5B5) {
        g_GraphicsSettings.ColorBits = 16;
        MemImg_SetDefaultFormatType(0);
    }
}

// The two attempts of one interface: `create` with the behaviour flags. 0, or -1 after both failed
// (the vertex-processing flag then 0).
template <typename Create> int TwoAttempts(Create create, DWORD flags, DWORD extraFlags, bool firstAttempt)
{
    if (firstAttempt) {
        if (create(flags) == D3D_OK) {
            Log_WriteTextUtf16(u"ハードウエア頂点演算を使用します\n");
            return 0;
        }
        // Cleared before the retry, so the capability flag agrees with the software device that
        // may follow.
        g_D3D9DeviceCaps.VertexProcessing = 0;
    }
    // The retry keeps the multithreading and FPU flags and changes only the vertex processing.
    // When software was forced, this is the only attempt.
    if (create(D3DCREATE_SOFTWARE_VERTEXPROCESSING | extraFlags) == D3D_OK) {
        Log_WriteTextUtf16(u"ソフトウエア頂点演算を使用します\n");
        return 0;
    }
    return -1;
}

}  // namespace

int D3D9API_CreateDevice()
{
    D3D9API_STATE& api = g_D3D9Api;
    GRAPHICS_SETTINGS& s = g_GraphicsSettings;
    if (api.Direct3D == nullptr) return -1;
    D3D9API_ReleaseDevice();  // a device left in place would be lost with its pointer

    D3DPRESENT_PARAMETERS pp{};
    D3DDISPLAYMODEEX mode{};
    pp.BackBufferWidth = static_cast<UINT>(s.EffectiveWidth);
    pp.BackBufferHeight = static_cast<UINT>(s.EffectiveHeight);
    const UINT adapter = s.UserDisplaySet != 0 ? static_cast<UINT>(s.UserDisplayIndex) : 0;
    const bool windowed = Window_IsWindowed() == 1;
    if (windowed) {
        D3DDISPLAYMODE desktop{};
        api.Direct3D->GetAdapterDisplayMode(0, &desktop);
        pp.BackBufferFormat = desktop.Format;
        pp.BackBufferCount = 1;
        pp.Windowed = TRUE;
        // Direct3D 9 allows multisampling only with the DISCARD swap effect.
        pp.SwapEffect = s.MultiSampleCount == 0 ? D3DSWAPEFFECT_COPY : D3DSWAPEFFECT_DISCARD;
        TakeDesktopFormat(desktop.Format);
        Window_EnableDwmComposition(s.DesktopCompositionMode == 2 ? 0 : 1);
    } else {
        // Must run before FullScreenMode is read, as the size, colour bits and refresh rate below
        // come from it.
        Graphics_ChooseFullScreenDisplayMode();
        const DISPLAY_MODE& chosen = s.FullScreenMode;
        const D3DFORMAT format = FullScreenFormat(chosen.ColorBits, adapter);
        if (format == D3DFMT_UNKNOWN) {
            Log_WriteTextUtf16(u"非対応のバックバッファービット深度が指定されました\n");
            return -1;
        }
        pp.BackBufferWidth = static_cast<UINT>(chosen.Width);
        pp.BackBufferHeight = static_cast<UINT>(chosen.Height);
        pp.BackBufferFormat = format;
        pp.BackBufferCount = 1;
        pp.Windowed = FALSE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.FullScreen_RefreshRateInHz = static_cast<UINT>(chosen.RefreshRate);
        mode.Size = sizeof(D3DDISPLAYMODEEX);
        mode.Width = pp.BackBufferWidth;
        mode.Height = pp.BackBufferHeight;
        mode.RefreshRate = pp.FullScreen_RefreshRateInHz;
        mode.Format = format;
        mode.ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
        Log_Printf(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", pp.BackBufferWidth,
                   pp.BackBufferHeight, chosen.RefreshRate);
        if (s.DesktopCompositionMode != 1) {
            Window_EnableDwmComposition(0);
            if (g_WinAPI.DwmEnableCompositionFunc != nullptr)
                Log_WriteTextUtf16(u"Desktop Window Manager を無効にしました\n");
        }
    }
    pp.hDeviceWindow = Window_GetOutputWindow();
    pp.EnableAutoDepthStencil = FALSE;
    // A multisampled back buffer cannot be lockable, so the flag is asked for only without
    // multisampling.
    pp.Flags = s.MultiSampleCount == 0 ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    pp.PresentationInterval = s.NoVSync != 0 ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;

    if (s.MultiSampleCount != 0) {
        // Direct3D 9 knows types up to 16 samples.
        const int asked = s.MultiSampleCount < 0 ? 0 : s.MultiSampleCount > 16 ? 16 : s.MultiSampleCount;
        D3DMULTISAMPLE_TYPE type = static_cast<D3DMULTISAMPLE_TYPE>(asked);
        DWORD quality = static_cast<DWORD>(s.MultiSampleQuality);
        // Lowers type and quality in place. If 8 is asked for and 4 is the first type to pass for
        // both formats, 4 goes into the parameters and back into the settings.
        D3D9API_FindSupportedMultiSample(pp.BackBufferFormat, &type, &quality, 0);
        pp.MultiSampleType = type;
        pp.MultiSampleQuality = quality;
        s.MultiSampleCount = static_cast<int>(type);
        s.MultiSampleQuality = static_cast<int>(quality);
    } else {
        s.MultiSampleQuality = 0;
        pp.MultiSampleQuality = 0;
    }

    D3D9_DEVICE_CAPS& caps = g_D3D9DeviceCaps;
    const bool forcedSoftware = api.SoftwareVertexProcessing == 1;
    if (!forcedSoftware) {
        D3DCAPS9 adapterCaps{};
        api.Direct3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &adapterCaps);
        // The low word of a shader version holds major and minor: 3.0 gives 0x300 and passes, 1.1
        // gives 0x101 and does not. Both shader kinds must reach 0x200.
        caps.VertexProcessing = (adapterCaps.VertexShaderVersion & 0xFFFF) >= kShaderModel20 &&
                                        (adapterCaps.PixelShaderVersion & 0xFFFF) >= kShaderModel20
                                    ? 1
                                    : 0;
        caps.HardwareVertexShaderVersion = adapterCaps.VertexShaderVersion;
    } else {
        caps.VertexProcessing = 0;
    }
    DWORD extraFlags = 0;
    if (api.Multithreaded != 0) extraFlags |= D3DCREATE_MULTITHREADED;
    // Without this flag Direct3D 9 may switch the calling thread's FPU to single precision.
    if (g_Window.Settings.FpuPreserve != 0) extraFlags |= D3DCREATE_FPU_PRESERVE;
    const DWORD flags =
        (caps.VertexProcessing == 1 ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING) |
        extraFlags;
    HWND focus = Window_GetMainHandle();

    if (api.Direct3DEx != nullptr) {
        if (!forcedSoftware) Log_WriteTextUtf16(u"IDirect3DDevice9Ex オブジェクトを取得します.... ");
        const auto create = [&](DWORD behaviour) {
            // CreateDeviceEx requires a null display mode for a windowed device and a filled one
            // for full screen.
            return api.Direct3DEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, focus, behaviour, &pp,
                                                  windowed ? nullptr : &mode, &api.DeviceEx);
        };
        if (TwoAttempts(create, flags, extraFlags, !forcedSoftware) != 0) {
            api.DeviceEx = nullptr;
            // With this flag set, the next D3D9API_CreateDirect3D makes a plain object; the -2
            // sets this failure apart from the -1 of the others.
            api.ExtendedCreationFailed = 1;
            Log_WriteTextUtf16(u"Direct3DDevice9Ex の作成に失敗しました\n");
            return -2;
        }
        api.Device = api.DeviceEx;
        // Lets only one frame queue up ahead of the display, which shortens the delay between
        // input and picture.
        api.DeviceEx->SetMaximumFrameLatency(1);
        caps.DeviceIsEx = 1;
    } else {
        if (!forcedSoftware) Log_WriteTextUtf16(u"IDirect3DDevice9 オブジェクトを取得します.... ");
        const auto create = [&](DWORD behaviour) {
            return api.Direct3D->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, behaviour, &pp, &api.Device);
        };
        if (TwoAttempts(create, flags, extraFlags, !forcedSoftware) != 0) {
            api.Device = nullptr;
            Log_WriteTextUtf16(u"Direct3DDevice9 の作成に失敗しました\n");
            return -1;
        }
        caps.DeviceIsEx = 0;
    }

    // Packs the background as 0xRRGGBB: red 255, green 128 and blue 0 give 0xFF8000. Full screen
    // with a nonzero EffectiveFullScreenMode is cleared to black instead.
    const D3DCOLOR clear = !windowed && s.EffectiveFullScreenMode != 0
                               ? 0
                               : static_cast<D3DCOLOR>(s.BackgroundRed) << 16 |
                                     static_cast<D3DCOLOR>(s.BackgroundGreen) << 8 | s.BackgroundBlue;
    // Depth testing starts switched off on a device made without an automatic depth surface.
    api.Device->SetRenderState(D3DRS_ZENABLE, 1);
    api.Device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    // After a Present with DISCARD the back buffer's content is undefined, so each one is followed
    // by a new Clear, and the last leaves a filled buffer for the first frame.
    for (int i = 0; i < 3; ++i) {
        api.Device->Present(nullptr, nullptr, Window_GetOutputWindow(), nullptr);
        api.Device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    }
    // Takes a reference that D3D9API_ReleaseDevice gives back; D3D9API_SwapChain_Present draws on
    // this pointer.
    api.Device->GetSwapChain(0, &api.SwapChain0);
    return 0;
}

}  // namespace ViRez
