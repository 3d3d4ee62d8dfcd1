// Direct3D 11 device facts: the limits of the feature level and the choice of the depth and colour
// formats, each decision written to the log.
#include "graphics/d3d11/VqD3D11Device.h"

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsFormatLog.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11SwapChain.h"
#include "system/VqLog.h"
#include "system/VqWindow.h"

namespace ViRez {

// Brings up the Direct3D 11 device and records what it can do. Graphics_D3D11_Device_CreateDevice
// drives the path: factory, adapter table, device, swap chain, then the limits of the feature
// level, then the formats. The limits must precede the formats, because the format step also logs
// the target count and texture size the limits left in g_GraphicsSettings. The results stay in the
// two globals here, which the lookup functions further down read without asking the device again.
D3D11_DEVICE_CAPS g_D3D11DeviceCaps;
D3D11_ADAPTER_TABLE g_D3D11Adapters;

namespace {

// The cases are raw DXGI_FORMAT values, the same numbers kTargets and kRecords use, so this list
// is also the key for reading those tables. The block-compressed formats are absent because
// ChooseCompressed is handed their names.
const char* FormatName(int format)
{
    switch (format) {
    case 2: return "DXGI_FORMAT_R32G32B32A32_FLOAT";
    case 10: return "DXGI_FORMAT_R16G16B16A16_FLOAT";
    case 11: return "DXGI_FORMAT_R16G16B16A16_UNORM";
    case 16: return "DXGI_FORMAT_R32G32_FLOAT";
    case 28: return "DXGI_FORMAT_R8G8B8A8_UNORM";
    case 34: return "DXGI_FORMAT_R16G16_FLOAT";
    case 35: return "DXGI_FORMAT_R16G16_UNORM";
    case 40: return "DXGI_FORMAT_D32_FLOAT";
    case 41: return "DXGI_FORMAT_R32_FLOAT";
    case 45: return "DXGI_FORMAT_D24_UNORM_S8_UINT";
    case 49: return "DXGI_FORMAT_R8G8_UNORM";
    case 54: return "DXGI_FORMAT_R16_FLOAT";
    case 55: return "DXGI_FORMAT_D16_UNORM";
    case 56: return "DXGI_FORMAT_R16_UNORM";
    case 61: return "DXGI_FORMAT_R8_UNORM";
    case 85: return "DXGI_FORMAT_B5G6R5_UNORM";
    case 88: return "DXGI_FORMAT_B8G8R8X8_UNORM";
    default: return "DXGI_FORMAT_UNKNOWN";
    }
}

// Two things must hold: the query returns S_OK and all requested bits are present. Asking for
// texture and render target together therefore fails for a format that has just one of them.
bool Supports(int format, UINT bits)
{
    UINT support = 0;
    return D3D11API_Device_CheckFormatSupport(static_cast<DXGI_FORMAT>(format), &support) == S_OK &&
           (support & bits) == bits;
}

// Index is the slot in ColorFormat. Unused candidates are zero-filled by the initialiser; a row
// with four candidates has no closing 0, and there the end of the array stops the search.
struct TargetChoice {
    int Index;
    int Candidates[4];  // ended by 0
    const char* Failure;
};

// Candidates stand in order of preference, the first usable one wins. One-channel 8 bit, for
// example, tries R8 (61), then R8G8 (49), then R8G8B8A8 (28), spending more memory a pixel at each
// step. The indices run from 11 to 24 without a gap, which the log line lookup in
// Graphics_D3D11_Device_ChooseFormats relies on.
const TargetChoice kTargets[] = {
    {11, {85, 88, 28}, "使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {12, {88, 28}, "使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {13, {28}, "使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {14, {11}, "使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {15, {10}, "使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {16, {2, 10}, "使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {17, {61, 49, 28}, "使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {18, {56, 35, 11}, "使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {19, {54, 34, 10, 2}, "使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {20, {41, 16, 2, 10}, "使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {21, {49, 28}, "使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {22, {35, 11}, "使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {23, {34, 10, 2}, "使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {24, {16, 2, 10}, "使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
};

// A compressed format (DXT `dxt` + 1) for index `index`, else the fall-back index's format; logged.
void ChooseCompressed(int index, int format, const char* name, int fallbackIndex, int dxt)
{
    int* formats = g_D3D11DeviceCaps.ColorFormat;
    const bool offered = Supports(format, D3D11_FORMAT_SUPPORT_TEXTURE2D);
    // The fall-back slot is read here, so it must already be filled. If BC1 is not offered, index
    // 6 copies index 4, which holds R8G8B8A8 by then.
    formats[index] = offered ? format : formats[fallbackIndex];
    Graphics_LogCompressedFormat(dxt, name, offered);
}

const char* LevelName(int level)
{
    switch (level) {
    case D3D_FEATURE_LEVEL_9_1: return "D3D_FEATURE_LEVEL_9_1";
    case D3D_FEATURE_LEVEL_9_2: return "D3D_FEATURE_LEVEL_9_2";
    case D3D_FEATURE_LEVEL_9_3: return "D3D_FEATURE_LEVEL_9_3";
    case D3D_FEATURE_LEVEL_10_0: return "D3D_FEATURE_LEVEL_10_0";
    case D3D_FEATURE_LEVEL_10_1: return "D3D_FEATURE_LEVEL_10_1";
    case D3D_FEATURE_LEVEL_11_0: return "D3D_FEATURE_LEVEL_11_0";
    case D3D_FEATURE_LEVEL_11_1: return "D3D_FEATURE_LEVEL_11_1";
    default: return "";
    }
}

}  // namespace

// The table is scanned for the level and the matching row copied. What follows the loop applies to
// every level, an unknown one included, which then works on the sizes and target count already in
// the settings.
int Graphics_D3D11_Device_SetLimits(int featureLevel)
{
    GRAPHICS_SETTINGS& s = g_GraphicsSettings;
    struct Limits {
        int Level, Texture, Targets, Primitives, Bgra, Pow2Known;
    };
    // 2147483647 is the largest int, so from level 10.0 upward the primitive count is bounded by
    // the type of the field.
    static const Limits kLimits[] = {
        {D3D_FEATURE_LEVEL_9_1, 2048, 1, 65535, 0, 0},        {D3D_FEATURE_LEVEL_9_2, 2048, 1, 1048575, 0, 0},
        {D3D_FEATURE_LEVEL_9_3, 4096, 4, 1048575, 0, 0},      {D3D_FEATURE_LEVEL_10_0, 8192, 8, 2147483647, 1, 1},
        {D3D_FEATURE_LEVEL_10_1, 8192, 8, 2147483647, 1, 1},  {D3D_FEATURE_LEVEL_11_0, 16384, 8, 2147483647, 1, 1},
        {D3D_FEATURE_LEVEL_11_1, 16384, 8, 2147483647, 1, 1},
    };
    for (const Limits& l : kLimits) {
        if (l.Level != featureLevel) continue;
        s.MaxTextureWidth = s.MaxTextureHeight = l.Texture;
        s.RenderTargetSlots = l.Targets;
        s.MaxPrimitiveCount = l.Primitives;
        s.BgraVertexColors = l.Bgra;
        s.NonPow2Conditional = 1;
        // Rows with Pow2Known at 0 (the 9.x levels) leave Pow2Required as it was; the others clear
        // it.
        if (l.Pow2Known) s.Pow2Required = 0;
    }
    s.SubtractSupported = 1;
    s.SquareTexturesOnly = 0;
    s.MaxVertexIndex = 65535;
    s.ExactPixelCenter = 1;
    // The single size limit is the smaller side, so a square texture of that size fits both. Level
    // 11.0 gives 16384.
    s.MaxTextureSize = s.MaxTextureWidth < s.MaxTextureHeight ? s.MaxTextureWidth : s.MaxTextureHeight;
    // No row exceeds 8, so this clamp matters just when the level matched no row and an earlier
    // value was kept.
    if (s.RenderTargetSlots > 8) s.RenderTargetSlots = 8;
    g_D3D11StateCache.DrawDirty = 1;
    return 0;
}

// Order matters throughout: each fall-back copies a slot filled by an earlier step. On -1 the
// screen and depth formats are already set, while the colour formats have not been touched.
int Graphics_D3D11_Device_ChooseFormats(int screenBits)
{
    D3D11_DEVICE_CAPS& caps = g_D3D11DeviceCaps;
    caps.ScreenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    Log_PrintfNarrow(GRAPHICS_SCREEN_FORMAT_LINE, FormatName(caps.ScreenFormat));

    caps.DepthTextureFormat[0] = caps.DepthViewFormat[0] = DXGI_FORMAT_D16_UNORM;
    Log_PrintfNarrow(GRAPHICS_DEPTH_FORMAT_LINES[0], FormatName(DXGI_FORMAT_D16_UNORM));
    const bool d24 = Supports(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL);
    // The texture is typeless and the view typed because Direct3D 11 does not let a texture
    // created with a depth format be read by a shader as well; a typeless one can carry both kinds
    // of view.
    caps.DepthTextureFormat[1] = d24 ? static_cast<int>(DXGI_FORMAT_R24G8_TYPELESS) : caps.DepthTextureFormat[0];
    caps.DepthViewFormat[1] = d24 ? static_cast<int>(DXGI_FORMAT_D24_UNORM_S8_UINT) : caps.DepthViewFormat[0];
    Log_PrintfNarrow(GRAPHICS_DEPTH_FORMAT_LINES[1], FormatName(caps.DepthViewFormat[1]));
    const bool d32 = Supports(DXGI_FORMAT_D32_FLOAT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL);
    // Falls back to the 24-bit slot, which may itself have fallen back. With neither D24 nor D32
    // all three slots are D16; with D32 alone they are D16, D16, D32.
    caps.DepthTextureFormat[2] = d32 ? static_cast<int>(DXGI_FORMAT_R32_TYPELESS) : caps.DepthTextureFormat[1];
    caps.DepthViewFormat[2] = d32 ? static_cast<int>(DXGI_FORMAT_D32_FLOAT) : caps.DepthViewFormat[1];
    Log_PrintfNarrow(GRAPHICS_DEPTH_FORMAT_LINES[2], FormatName(caps.DepthViewFormat[2]));

    if (!Supports(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_FORMAT_SUPPORT_TEXTURE2D)) {
        Log_WriteTextCp932("使用できるカラーフォーマットが見つかりませんでした\n");
        return -1;
    }
    // Slots 3 and 4 are the fall-backs of the compressed formats below, so this loop has to run
    // first.
    for (int i = 0; i <= 5; ++i) caps.ColorFormat[i] = DXGI_FORMAT_R8G8B8A8_UNORM;
    Log_PrintfNarrow("カラーフォーマットは %s です", FormatName(DXGI_FORMAT_R8G8B8A8_UNORM));

    ChooseCompressed(6, DXGI_FORMAT_BC1_UNORM, "DXGI_FORMAT_BC1_UNORM", 4, 0);
    // DXGI has no separate format for DXT2, nor for DXT4 at index 9, so both take the uncompressed
    // format and are logged as not offered.
    caps.ColorFormat[7] = caps.ColorFormat[3];
    Graphics_LogCompressedFormat(1, nullptr, false);
    ChooseCompressed(8, DXGI_FORMAT_BC2_UNORM, "DXGI_FORMAT_BC2_UNORM", 3, 2);
    caps.ColorFormat[9] = caps.ColorFormat[3];
    Graphics_LogCompressedFormat(3, nullptr, false);
    ChooseCompressed(10, DXGI_FORMAT_BC3_UNORM, "DXGI_FORMAT_BC3_UNORM", 3, 4);

    // Mend: every draw target needs a texture format that can also be rendered to, the 16- and
    // 32-bit targets (indices 11-13) too. Taking any candidate the check answers with S_OK, or one
    // with either bit, chose a format the device offers as a texture only (B5G6R5 below feature
    // level 10) for them, and every draw target of that kind then failed to be made although a
    // later candidate serves.
    for (const TargetChoice& choice : kTargets) {
        // Stays 0 when no candidate serves. That leaves this one kind of target without a format
        // and logs its message, but does not fail the function.
        int chosen = 0;
        for (int format : choice.Candidates) {
            if (format == 0) break;
            if (Supports(format, D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET)) {
                chosen = format;
                break;
            }
        }
        caps.ColorFormat[choice.Index] = chosen;
        if (chosen != 0) Log_PrintfNarrow(GRAPHICS_TARGET_FORMAT_LINES[choice.Index - 11], FormatName(chosen));
        else Log_WriteTextCp932(choice.Failure);
    }
    // Copies a slot chosen in the loop above, so it must come after it. A value other than 32
    // takes the 16-bit choice.
    caps.ColorFormat[DEVICE_COLOR_FORMAT_SCREEN_TARGET] =
        screenBits == 32 ? caps.ColorFormat[12] : caps.ColorFormat[11];
    caps.ColorFormat[DEVICE_COLOR_FORMAT_MASK] = DXGI_FORMAT_R8_UNORM;

    Log_PrintfNarrow("使用する機能レベル:%s", LevelName(caps.FeatureLevel));
    Log_PrintfNarrow(GRAPHICS_TARGET_COUNT_LINE, g_GraphicsSettings.RenderTargetSlots);
    Log_PrintfNarrow(GRAPHICS_TEXTURE_SIZE_LINE, g_GraphicsSettings.MaxTextureWidth,
                     g_GraphicsSettings.MaxTextureHeight);
    return 0;
}

int Graphics_D3D11_EnumAdapters()
{
    D3D11_ADAPTER_TABLE& table = g_D3D11Adapters;
    // Valid is set at the very end, so a call that failed leaves it 0 and the next call tries
    // again.
    if (table.Valid != 0) return 0;
    // Without a factory this call makes one (and loads the library for it when it is not loaded)
    // and gives back what it made when the list is filled.
    const bool loadDll = D3D11API_DXGIFactory_IsCreated() == 0 && g_D3D11Api.DxgiModule == nullptr;
    // Both flags are worked out before anything is made. Afterwards the factory would exist either
    // way, and the clean-up could not tell its own from the caller's.
    const bool makeFactory = D3D11API_DXGIFactory_IsCreated() == 0;
    if (loadDll && D3D11API_LoadDXGIDLL() != 0) return -1;
    if (makeFactory && D3D11API_CreateDXGIFactory() != 0) {
        if (loadDll) D3D11API_FreeDXGIDLL();
        return -1;
    }
    table.Count = 0;
    for (int i = 0; i < D3D11_ADAPTER_MAX; ++i) {
        IDXGIAdapter* adapter = nullptr;
        if (FAILED(D3D11API_DXGIFactory_EnumAdapters(static_cast<UINT>(i), &adapter)) || adapter == nullptr) break;
        D3D11_ADAPTER_INFO& info = table.Adapters[table.Count++];
        // Clears the entry so that OutputCount starts at 0; the output loop uses it as its write
        // index.
        info = D3D11_ADAPTER_INFO{};
        D3D11API_DXGIAdapter_GetDesc(adapter, &info.Desc);
        for (int j = 0; j < D3D11_ADAPTER_OUTPUT_MAX; ++j) {
            IDXGIOutput* output = nullptr;
            // DXGI reports an error for the first index past the last output, so the first failure
            // ends the list.
            if (FAILED(D3D11API_DXGIAdapter_EnumOutputs(adapter, static_cast<UINT>(j), &output)) || output == nullptr)
                break;
            // The description is copied into the table, so the output can be released at once and
            // the table holds no COM references.
            D3D11API_DXGIOutput_GetDesc(output, &info.Outputs[info.OutputCount++]);
            D3D11API_Object_Release(output);
        }
        D3D11API_Object_Release(adapter);
    }
    // The factory goes before the library, because its code lives in dxgi.dll.
    if (makeFactory) D3D11API_ReleaseDXGIFactory();
    if (loadDll) D3D11API_FreeDXGIDLL();
    table.Valid = 1;
    return 0;
}

// Reads just the stored table, so before Graphics_D3D11_EnumAdapters has filled it the count is 0
// and the answer is false, with the rectangle untouched.
bool Graphics_D3D11_GetOutputRect(int output, RECT* rect)
{
    const D3D11_ADAPTER_TABLE& table = g_D3D11Adapters;
    if (rect == nullptr || table.Count == 0 || table.Adapters[0].OutputCount == 0) return false;
    const D3D11_ADAPTER_INFO& adapter = table.Adapters[0];
    // With two outputs, 1 is kept, while 2 and -1 both become 0.
    if (output < 0 || output >= adapter.OutputCount) output = 0;
    *rect = adapter.Outputs[output].DesktopCoordinates;
    return true;
}

int Graphics_D3D11_Device_CreateDevice()
{
    D3D11API_ReleaseDevice();
    // The factory is made before the enumeration, which then finds it and neither makes nor
    // releases one of its own. The chain stops at the first failure.
    if (D3D11API_CreateDXGIFactory() != 0 || Graphics_D3D11_EnumAdapters() != 0 || D3D11API_CreateDevice() != 0)
        return -1;
    if (Graphics_D3D11_OutputWindow_CreateSwapChain(Window_GetOutputWindow(), 1) < 0) return -1;
    g_D3D11OutputWindows.Current = 0;
    if (Window_IsWindowed() == 0) {
        const int output = g_GraphicsSettings.UserDisplaySet != 0 ? g_GraphicsSettings.UserDisplayIndex : 0;
        // If no output is known the call returns false and OutputMonitorRect keeps its earlier
        // value.
        Graphics_D3D11_GetOutputRect(output, &g_GraphicsSettings.OutputMonitorRect);
    }
    Graphics_D3D11_Device_SetLimits(g_D3D11DeviceCaps.FeatureLevel);
    DXGI_ADAPTER_DESC adapter{};
    D3D11API_DXGIAdapter_GetDesc(g_D3D11Api.Adapter, &adapter);
    Log_Printf(u"Graphics Device:%s", adapter.Description);
    // Anything but 32 counts as 16, a setting of 24 included.
    const int bits = g_GraphicsSettings.ColorBits == 32 ? 32 : 16;
    return Graphics_D3D11_Device_ChooseFormats(bits);
}

const PIXEL_FORMAT* Graphics_D3D11_Texture_GetColorFormat(int format)
{
    // Each record is the format, then the bits per pixel with red, green, blue and alpha masks, or
    // zeros there followed by channel count, bits per channel and a floating-point flag. So 28 has
    // red in the low byte, 88 has blue there, and 10 reads as four channels of 16 bits, floating
    // point.
    static const DEVICE_PIXEL_FORMAT kRecords[] = {
        {85, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
        {28, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, 0, 0},
        {88, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0, 0},
        {11, 0, 0, 0, 0, 0, 4, 16, 0},
        {10, 0, 0, 0, 0, 0, 4, 16, 1},
        {2, 0, 0, 0, 0, 0, 4, 32, 1},
        {61, 0, 0, 0, 0, 0, 1, 8, 0},
        {56, 0, 0, 0, 0, 0, 1, 16, 0},
        {54, 0, 0, 0, 0, 0, 1, 16, 1},
        {41, 0, 0, 0, 0, 0, 1, 32, 1},
        {49, 0, 0, 0, 0, 0, 2, 8, 0},
        {35, 0, 0, 0, 0, 0, 2, 16, 0},
        {34, 0, 0, 0, 0, 0, 2, 16, 1},
        {16, 0, 0, 0, 0, 0, 2, 32, 1},
    };
    constexpr int kCount = static_cast<int>(sizeof(kRecords) / sizeof(kRecords[0]));
    // Static storage keeps the returned pointers valid between calls, and its size follows the
    // record table, so a new record needs no other change.
    static PIXEL_FORMAT built[kCount];
    static std::once_flag once;
    return Graphics_FindDevicePixelFormat(kRecords, kCount, built, &once, format);
}

const PIXEL_FORMAT* Graphics_D3D11_GetScreenColorFormat()
{
    // Colour values are packed at eight bits a channel whatever the screen's depth: the swap chain's
    // picture is never narrower, and a 16-bit value would lose the low bits of every colour.
    return Graphics_D3D11_Texture_GetColorFormat(DXGI_FORMAT_R8G8B8A8_UNORM);
}

// The result is the shader model times 100: 200, 400 or 500. 0 means there is no device or the
// level is unknown.
int Graphics_D3D11_GetShaderModelVersion()
{
    if (D3D11API_Device_IsCreated() == 0) return 0;
    switch (g_D3D11DeviceCaps.FeatureLevel) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3: return 200;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1: return 400;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1: return 500;
    default: return 0;
    }
}

}  // namespace ViRez
