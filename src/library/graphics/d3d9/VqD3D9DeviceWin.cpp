// Direct3D 9 device creation: the device with its fall-backs, the caps into the graphics settings,
// the choice of the depth and colour formats (each decision logged) and the back-buffer read
// timing test.
#include "graphics/d3d9/VqD3D9Device.h"

#include <cstdint>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsFormatLog.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/image/VqMemImg.h"
#include "system/VqLog.h"
#include "system/VqSystem.h"
#include "system/VqWindow.h"

namespace ViRez {

// Device creation runs in a fixed order because its steps share this record. CreateDevice gets a
// device and its back buffer, ReadCaps fills the capability fields, and ReadBackBufferFormat
// stores the format that every later support query is asked against. The depth, texture and target
// choosers then fill the format arrays by walking preference lists. The texture chooser can end
// creation with -1, while a missing target format is only logged. The read timing comes last,
// since it needs the back buffer, its format and the final screen size.
D3D9_DEVICE_CAPS g_D3D9DeviceCaps;
// Holds a counted reference obtained from GetBackBuffer, so it has to be released before the
// device is replaced.
IDirect3DSurface9* g_D3D9BackBuffer = nullptr;
int g_D3D9InScene = 0;

namespace {

// The name a format line logs (the draw-target lines name X1R5G5B5 "D3DFMT_R5G5B5").
const char* FormatName(int format)
{
    // Formats outside this list, the DXT ones among them, come out as D3DFMT_UNKNOWN, which is why
    // the DXT log lines carry their own names. The same name is logged for a depth or colour entry
    // that is still 0.
    switch (format) {
    case D3DFMT_R8G8B8: return "D3DFMT_R8G8B8";
    case D3DFMT_A8R8G8B8: return "D3DFMT_A8R8G8B8";
    case D3DFMT_X8R8G8B8: return "D3DFMT_X8R8G8B8";
    case D3DFMT_R5G6B5: return "D3DFMT_R5G6B5";
    case D3DFMT_X1R5G5B5: return "D3DFMT_R5G5B5";
    case D3DFMT_A1R5G5B5: return "D3DFMT_A1R5G5B5";
    case D3DFMT_A4R4G4B4: return "D3DFMT_A4R4G4B4";
    case D3DFMT_A8B8G8R8: return "D3DFMT_A8B8G8R8";
    case D3DFMT_G16R16: return "D3DFMT_G16R16";
    case D3DFMT_A16B16G16R16: return "D3DFMT_A16B16G16R16";
    case D3DFMT_L8: return "D3DFMT_L8";
    case D3DFMT_A8L8: return "D3DFMT_A8L8";
    case D3DFMT_L16: return "D3DFMT_L16";
    case D3DFMT_D16: return "D3DFMT_D16";
    case D3DFMT_D24X8: return "D3DFMT_D24X8";
    case D3DFMT_D32: return "D3DFMT_D32";
    case D3DFMT_R16F: return "D3DFMT_R16F";
    case D3DFMT_G16R16F: return "D3DFMT_G16R16F";
    case D3DFMT_A16B16G16R16F: return "D3DFMT_A16B16G16R16F";
    case D3DFMT_R32F: return "D3DFMT_R32F";
    case D3DFMT_G32R32F: return "D3DFMT_G32R32F";
    case D3DFMT_A32B32G32R32F: return "D3DFMT_A32B32G32R32F";
    default: return "D3DFMT_UNKNOWN";
    }
}

// The name a texture-format line logs.
const char* TextureFormatName(int format) { return format == D3DFMT_X1R5G5B5 ? "D3DFMT_X1R5G5B5" : FormatName(format); }

// Asks about adapter 0 and the HAL device, with the stored back-buffer format as the adapter
// format. ReadBackBufferFormat must therefore have run first, or the answers belong to another
// format.
bool Offered(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)
{
    return SUCCEEDED(
        D3D9API_Direct3D_CheckDeviceFormat(0, D3DDEVTYPE_HAL, g_D3D9DeviceCaps.BackBufferFormat, usage, type, format));
}

// Two tests are needed: the format must exist as a depth surface, and it must also work together
// with a render target of the back buffer's format. Passing the first does not imply the second.
bool DepthOffered(D3DFORMAT format)
{
    const D3DFORMAT back = g_D3D9DeviceCaps.BackBufferFormat;
    return Offered(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format) &&
           SUCCEEDED(D3D9API_Direct3D_CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, back, back, format));
}

// The first format of a list ended by D3DFMT_UNKNOWN that the device offers for the usage and
// resource type; D3DFMT_UNKNOWN when none.
template <int N> D3DFORMAT FirstOffered(const D3DFORMAT (&candidates)[N], DWORD usage, D3DRESOURCETYPE type)
{
    // Candidates are tried in order of preference. Shorter lists are padded with zeros, which
    // equal D3DFMT_UNKNOWN and stop the walk; a list that fills its array has no terminator and
    // ends at the array bound.
    for (D3DFORMAT format : candidates) {
        if (format == D3DFMT_UNKNOWN) break;
        if (Offered(usage, type, format)) return format;
    }
    return D3DFMT_UNKNOWN;
}

// The first depth format of the list the device takes; `keep` when none.
D3DFORMAT FirstDepth(const D3DFORMAT* candidates, int count, D3DFORMAT keep)
{
    // The list has no terminator here, so count must match the array the caller passes.
    for (int i = 0; i < count; ++i)
        if (DepthOffered(candidates[i])) return candidates[i];
    return keep;
}

// One required texture format: the slot of ColorFormat it fills, its candidates in order of
// preference, and the log texts for either outcome. Success is a printf format with one %s for the
// format name; Failure is written as it stands and carries its own line break.
struct TextureChoice {
    int Index;
    // Index 4 uses all three places, so it has no closing 0.
    D3DFORMAT Candidates[3];  // ended by 0
    const char* Success;
    const char* Failure;
};

// Slot 1 is missing because it is derived from slot 0 in ChooseTextureFormats. Slots 3 and 4 must
// be filled by this table before the DXT slots are chosen, as they are the substitutes for those.
// A row with no usable candidate makes device creation fail.
const TextureChoice kTextures[] = {
    {0,
     {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5},
     "16bit カラーフォーマットは %s です",
     "使用できる 16bit カラーフォーマットが見つかりませんでした\n"},
    {2,
     {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8},
     "アルファ付き 16bit カラーフォーマットは %s です",
     "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
    {3,
     {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
     "アルファ付き 32bit カラーフォーマットは %s です",
     "使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n"},
    {4,
     {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
     "アルファテスト用 16bit カラーフォーマットは %s です",
     "使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n"},
    {5,
     {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4},
     "アルファテスト用 32bit カラーフォーマットは %s です",
     "使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n"},
};

// One render-target format. Unlike a texture row, a row without a usable candidate is not fatal:
// its slot is set to D3DFMT_UNKNOWN and the failure text is logged. Success lines come from a
// shared table indexed by Index - 11, so indexes must start at 11 and follow that table's order.
struct TargetChoice {
    int Index;
    // Later candidates may have more channels or another depth than asked for. Index 19, for
    // instance, tries R16F, then G16R16F, then the four-channel float formats, so users must look
    // at the format chosen and not infer it from the index.
    D3DFORMAT Candidates[4];  // ended by 0
    const char16_t* Failure;
};

// Index 11's list is built from the back-buffer format; the others are fixed. Index 21 holds the
// two-channel A8L8, then A8R8G8B8.
const TargetChoice kTargets[] = {
    {11, {}, u"使用できる描画用 16bit カラーフォーマットがありませんでした\n"},
    {12,
     {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5},
     u"使用できる描画用 32bit カラーフォーマットがありませんでした\n"},
    {13,
     {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
     u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n"},
    {14, {D3DFMT_A16B16G16R16}, u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n"},
    {15, {D3DFMT_A16B16G16R16F}, u"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {16,
     {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     u"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {17,
     {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8},
     u"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {18,
     {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16},
     u"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {19,
     {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
     u"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {20,
     {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     u"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {21,
     {D3DFMT_A8L8, D3DFMT_A8R8G8B8},
     u"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {22,
     {D3DFMT_G16R16, D3DFMT_A16B16G16R16},
     u"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {23,
     {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
     u"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {24,
     {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     u"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
};

// The caps into the device record and the graphics settings words.
void ReadCaps()
{
    D3D9_DEVICE_CAPS& caps = g_D3D9DeviceCaps;
    GRAPHICS_SETTINGS& s = g_GraphicsSettings;
    // Filled from the live device, so this needs a successful creation.
    D3D9API_Device_GetDeviceCaps(&caps.Caps);
    const D3DCAPS9& c = caps.Caps;
    // The caps fields are DWORDs; they are narrowed to int for the signed settings words.
    caps.TextureStageCount = static_cast<int>(c.MaxTextureBlendStages);
    caps.TempRegister = (c.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0 ? 1 : 0;
    caps.BlendOp = (c.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0 ? 1 : 0;
    s.SubtractSupported = caps.BlendOp;
    s.SquareTexturesOnly = (c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0 ? 1 : 0;
    // More than eight simultaneous targets are cut to eight.
    s.RenderTargetSlots = c.NumSimultaneousRTs > 8 ? 8 : static_cast<int>(c.NumSimultaneousRTs);
    s.NonPow2Conditional = (c.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0 ? 1 : 0;
    s.Pow2Required = (c.TextureCaps & D3DPTEXTURECAPS_POW2) != 0 ? 1 : 0;
    // A reported size of 0 is replaced by 256, so that the limits below stay usable.
    s.MaxTextureWidth = c.MaxTextureWidth == 0 ? 256 : static_cast<int>(c.MaxTextureWidth);
    s.MaxTextureHeight = c.MaxTextureHeight == 0 ? 256 : static_cast<int>(c.MaxTextureHeight);
    // The smaller side is the largest square that fits: 4096 x 2048 gives 2048.
    s.MaxTextureSize = s.MaxTextureWidth < s.MaxTextureHeight ? s.MaxTextureWidth : s.MaxTextureHeight;
    s.MaxPrimitiveCount = static_cast<int>(c.MaxPrimitiveCount);
    s.MaxVertexIndex = static_cast<int>(c.MaxVertexIndex);
    s.BgraVertexColors = 1;
    s.ExactPixelCenter = 0;
    // Cleared first because the block below is skipped under forced software vertex processing;
    // without this, flags from an earlier device would survive.
    caps.VertexShader20 = caps.PixelShader20 = caps.VertexShader30 = caps.PixelShader30 = 0;
    if (g_D3D9Api.SoftwareVertexProcessing != 1) {
        // The version words carry a shader-type tag in their upper half, so the low half is cut
        // out before comparing: 0xFFFE0300 becomes 0x300, version 3.0.
        const DWORD vs = c.VertexShaderVersion & 0xFFFF, ps = c.PixelShaderVersion & 0xFFFF;
        caps.VertexShader20 = vs >= 0x200 ? 1 : 0;
        caps.PixelShader20 = ps >= 0x200 ? 1 : 0;
        // The two 3.0 flags are set as a pair. Vertex 3.0 with pixel 2.0 gives both 2.0 flags as 1
        // and both 3.0 flags as 0, because Direct3D 9 does not allow a 3.0 shader to be paired
        // with an older one.
        caps.VertexShader30 = caps.PixelShader30 = vs >= 0x300 && ps >= 0x300 ? 1 : 0;
    }
    // A value no setter stores, so that the next setting reaches the device.
    g_D3D9StateCache.UseVertexDiffuse = 255;
    g_D3D9StateCache.UseVertexSpecular = 255;
    // Marks the draw state as out of date, as the new device has none of the old one's settings.
    g_D3D9StateCache.DrawDirty = 1;
}

// The back buffer's format from its surface; false (logged) for a format the back end does not
// take.
void ReadBackBufferFormat()
{
    // Zeroed so that a null back buffer leaves the format at D3DFMT_UNKNOWN, which then takes the
    // unsupported-format log path with an empty name.
    D3DSURFACE_DESC desc{};
    if (g_D3D9BackBuffer != nullptr) D3D9API_Surface_GetDesc(g_D3D9BackBuffer, &desc);
    g_D3D9DeviceCaps.BackBufferFormat = desc.Format;
    if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_R5G6B5 && desc.Format != D3DFMT_X1R5G5B5)
        Log_PrintfNarrow("バックバッファが対応していないフォーマット %d です", static_cast<int>(desc.Format));
    const char* name = desc.Format == D3DFMT_X8R8G8B8   ? "D3DFMT_X8R8G8B8"
                       : desc.Format == D3DFMT_R5G6B5   ? "D3DFMT_R5G6B5"
                       : desc.Format == D3DFMT_X1R5G5B5 ? "D3DFMT_X1R5G5B5"
                                                        : "";
    Log_PrintfNarrow(GRAPHICS_SCREEN_FORMAT_LINE, name);
}

// Fills the depth formats for 16, 24 and 32 bits. Must follow ReadBackBufferFormat, since
// DepthOffered matches each candidate against the back buffer.
void ChooseDepthFormats()
{
    D3DFORMAT* depth = g_D3D9DeviceCaps.DepthFormat;
    // D16 is stored without asking the device.
    depth[0] = D3DFMT_D16;
    Log_PrintfNarrow(GRAPHICS_DEPTH_FORMAT_LINES[0], FormatName(depth[0]));
    // If D24X8 is refused, the deeper D32 is tried before dropping to D16.
    const D3DFORMAT for24[] = {D3DFMT_D24X8, D3DFMT_D32, D3DFMT_D16};
    depth[1] = FirstDepth(for24, 3, D3DFMT_D16);
    Log_PrintfNarrow(GRAPHICS_DEPTH_FORMAT_LINES[1], FormatName(depth[1]));
    const D3DFORMAT for32[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16};
    // With no match the entry keeps the value it already held, unlike the 24-bit entry, which
    // becomes D16.
    depth[2] = FirstDepth(for32, 3, depth[2]);
    Log_PrintfNarrow(GRAPHICS_DEPTH_FORMAT_LINES[2], FormatName(depth[2]));
}

// Texture formats 0-10; false after a missing 16-bit, alpha or alpha-test format's message.
bool ChooseTextureFormats()
{
    D3DFORMAT* formats = g_D3D9DeviceCaps.ColorFormat;
    for (const TextureChoice& choice : kTextures) {
        // Usage 0 asks for an ordinary texture, not a render target.
        const D3DFORMAT chosen = FirstOffered(choice.Candidates, 0, D3DRTYPE_TEXTURE);
        if (chosen == D3DFMT_UNKNOWN) {
            Log_WriteTextCp932(choice.Failure);
            return false;
        }
        formats[choice.Index] = chosen;
        Log_PrintfNarrow(choice.Success, TextureFormatName(chosen));
        if (choice.Index == 0) {
            // Slot 1 has no failure case: without X8R8G8B8 it repeats the 16-bit format already
            // stored in slot 0, so a "32-bit" request may yield a 16-bit texture.
            formats[1] = Offered(0, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8) ? D3DFMT_X8R8G8B8 : formats[0];
            Log_PrintfNarrow("32bit カラーフォーマットは %s です", TextureFormatName(formats[1]));
        }
    }
    // Unlike Direct3D 11's, these lines name the format without a blank before it.
    static const char* const kDxtOffered[5] = {"D3DFMT_DXT1 です", "D3DFMT_DXT2 です", "D3DFMT_DXT3 です",
                                               "D3DFMT_DXT4 です", "D3DFMT_DXT5 です"};
    static const D3DFORMAT kDxt[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    for (int i = 0; i < 5; ++i) {
        const bool offered = Offered(0, D3DRTYPE_TEXTURE, kDxt[i]);
        // A DXT format the device lacks is replaced by an uncompressed one, so slots 6 to 10 are
        // filled either way. DXT1 takes the alpha-test format of slot 4 and DXT2 to DXT5 the alpha
        // format of slot 3. The log still says the DXT format is unavailable.
        formats[6 + i] = offered ? kDxt[i] : formats[i == 0 ? 4 : 3];
        Log_PrintfNarrow(GRAPHICS_DXT_FORMAT_LINES[i], offered ? kDxtOffered[i] : "使えません");
    }
    return true;
}

// Fills slots 11 to 24, then two alias slots that depend on the colour depth. It cannot fail; a
// caller has to test a slot for D3DFMT_UNKNOWN before creating a target with it.
void ChooseTargetFormats()
{
    D3DFORMAT* formats = g_D3D9DeviceCaps.ColorFormat;
    const bool r5g6b5 = g_D3D9DeviceCaps.BackBufferFormat == D3DFMT_R5G6B5;
    for (const TargetChoice& fixed : kTargets) {
        // Works on a copy because the table is constant and row 11 is completed at run time.
        TargetChoice choice = fixed;
        if (choice.Index == 11) {
            // The back buffer's own 16-bit layout goes first. With an R5G6B5 screen the order is
            // R5G6B5, X1R5G5B5, X8R8G8B8; with any other screen format the first two swap. The
            // fourth place stays 0 and ends the list.
            choice.Candidates[0] = r5g6b5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
            choice.Candidates[1] = r5g6b5 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5;
            choice.Candidates[2] = D3DFMT_X8R8G8B8;
        }
        const D3DFORMAT chosen = FirstOffered(choice.Candidates, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE);
        formats[choice.Index] = chosen;
        if (chosen != D3DFMT_UNKNOWN)
            Log_PrintfNarrow(GRAPHICS_TARGET_FORMAT_LINES[choice.Index - 11], FormatName(chosen));
        else Log_WriteTextUtf16(choice.Failure);
    }
    // Read after creation, since a fall-back attempt may have changed the depth to 32.
    const bool bits32 = g_GraphicsSettings.ColorBits == 32;
    // The aliases copy what was chosen, including D3DFMT_UNKNOWN for the screen target. At 32 bits
    // they are slots 12 and 5, otherwise 11 and 4.
    formats[DEVICE_COLOR_FORMAT_SCREEN_TARGET] = formats[bits32 ? 12 : 11];
    formats[DEVICE_COLOR_FORMAT_MASK] = formats[bits32 ? 5 : 4];
}

// Writes the gathered facts to the log and changes nothing. Needs ReadCaps to have run.
void LogDeviceFacts()
{
    const GRAPHICS_SETTINGS& s = g_GraphicsSettings;
    const D3D9_DEVICE_CAPS& caps = g_D3D9DeviceCaps;
    Log_PrintfNarrow("一度に描画できるプリミティブの最大数:%d", s.MaxPrimitiveCount);
    Log_PrintfNarrow("対応している最大頂点インデックス:%d", s.MaxVertexIndex);
    Log_PrintfNarrow(GRAPHICS_TARGET_COUNT_LINE, s.RenderTargetSlots);
    Log_PrintfNarrow(GRAPHICS_TEXTURE_SIZE_LINE, s.MaxTextureWidth, s.MaxTextureHeight);
    Log_PrintfNarrow("テクスチャステージテンポラリレジスタ：%s", caps.TempRegister != 0 ? "使用可" : "使用不可");
    Log_PrintfNarrow("減算合成のハードウェア対応：%s", caps.BlendOp != 0 ? "ネイティブ" : "エミュレート");
    // In software mode the device's caps describe the emulated vertex shaders, so this value is
    // logged as the emulation version and the hardware version comes from the adapter caps saved
    // earlier.
    const unsigned vs = caps.Caps.VertexShaderVersion & 0xFFFF;
    if (caps.VertexProcessing == 1) {
        Log_PrintfNarrow("ハードウェア頂点シェーダーバージョンコード：%x", vs);
        Log_PrintfNarrow("エミュレーション頂点シェーダーバージョンコード：エミュレーション無し");
    } else {
        Log_PrintfNarrow("ハードウェア頂点シェーダーバージョンコード：%x", caps.HardwareVertexShaderVersion & 0xFFFF);
        Log_PrintfNarrow("エミュレーション頂点シェーダーバージョンコード：%x", vs);
    }
    Log_PrintfNarrow("ピクセルシェーダーバージョンコード：%x", caps.Caps.PixelShaderVersion & 0xFFFF);
}

// Meant for the three back-buffer formats: X8R8G8B8 takes 4 bytes and both 16-bit ones 2. Any
// unlisted format counts as 2, so wider formats must not be passed.
int BytesPerPixel(D3DFORMAT format) { return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 ? 4 : 2; }

// Copies an n x n block row by row, because each surface has its own pitch, which can exceed the
// visible row. For n = 256 at 4 bytes, 1024 bytes are copied per row while each pointer advances
// by its own Pitch. Both rectangles must be locked and at least n rows high.
void CopyRows(const D3DLOCKED_RECT& from, const D3DLOCKED_RECT& to, int n, int bytes)
{
    for (int y = 0; y < n; ++y)
        std::memcpy(static_cast<uint8_t*>(to.pBits) + static_cast<ptrdiff_t>(y) * to.Pitch,
                    static_cast<const uint8_t*>(from.pBits) + static_cast<ptrdiff_t>(y) * from.Pitch,
                    static_cast<size_t>(n) * static_cast<size_t>(bytes));
}

// Takes the pointer by reference and clears it, so a second call is harmless and the cleanup paths
// need no null tests.
void Release(IDirect3DSurface9*& surface)
{
    if (surface != nullptr) D3D9API_Object_Release(surface);
    surface = nullptr;
}

// One pass of the timing test: the two times in microseconds, -1 each when the direct read failed.
void TimeOnePass(int n, int64_t* direct, int64_t* copy)
{
    *direct = *copy = -1;
    const D3DFORMAT format = g_D3D9DeviceCaps.BackBufferFormat;
    const int bytes = BytesPerPixel(format);
    const RECT rect{0, 0, n, n};
    // Common destination of both methods, so the two times differ only in how the pixels are
    // fetched. It is created and locked before the clock starts.
    IDirect3DSurface9* system = nullptr;
    D3DLOCKED_RECT systemLock{};
    if (FAILED(D3D9API_Device_CreateOffscreenPlainSurface(static_cast<UINT>(n), static_cast<UINT>(n), format,
                                                          D3DPOOL_SYSTEMMEM, &system, nullptr)) ||
        system == nullptr)
        return;
    if (FAILED(D3D9API_Surface_LockRect(system, &systemLock, &rect, D3DLOCK_READONLY))) {
        Release(system);
        return;
    }
    // The direct time covers lock, copy and unlock of the back buffer.
    uint64_t start = System_GetTimeUs();
    D3DLOCKED_RECT backLock{};
    // Direct3D 9 refuses this lock unless the back buffer was created lockable. Returning here
    // leaves both times at -1, which the caller reads as "cannot be locked".
    if (FAILED(D3D9API_Surface_LockRect(g_D3D9BackBuffer, &backLock, &rect, D3DLOCK_READONLY))) {
        D3D9API_Surface_UnlockRect(system);
        Release(system);
        return;
    }
    CopyRows(backLock, systemLock, n, bytes);
    D3D9API_Surface_UnlockRect(g_D3D9BackBuffer);
    *direct = static_cast<int64_t>(System_GetTimeUs() - start);

    // The copy time also includes creating and releasing the two temporary surfaces.
    start = System_GetTimeUs();
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* second = nullptr;
    bool copied = false;
    // GetRenderTargetData reads from a render target into a system-memory surface of the same size
    // and format, hence the two surfaces and the StretchRect between them. The chain stops at the
    // first failure, leaving copied false and the later pointers null.
    if (SUCCEEDED(D3D9API_Device_CreateRenderTarget(static_cast<UINT>(n), static_cast<UINT>(n), format,
                                                    D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr)) &&
        target != nullptr &&
        SUCCEEDED(D3D9API_Device_CreateOffscreenPlainSurface(static_cast<UINT>(n), static_cast<UINT>(n), format,
                                                             D3DPOOL_SYSTEMMEM, &second, nullptr)) &&
        second != nullptr &&
        SUCCEEDED(D3D9API_Device_StretchRect(g_D3D9BackBuffer, &rect, target, &rect, D3DTEXF_NONE)) &&
        SUCCEEDED(D3D9API_Device_GetRenderTargetData(target, second))) {
        D3DLOCKED_RECT secondLock{};
        if (SUCCEEDED(D3D9API_Surface_LockRect(second, &secondLock, &rect, D3DLOCK_READONLY))) {
            CopyRows(secondLock, systemLock, n, bytes);
            D3D9API_Surface_UnlockRect(second);
            copied = true;
        }
    }
    // Either pointer may still be null here; Release accepts that.
    Release(second);
    Release(target);
    *copy = static_cast<int64_t>(System_GetTimeUs() - start);
    // A copy path that failed counts as slower than the direct read.
    if (!copied && *copy <= *direct) *copy = *direct + 1;
    D3D9API_Surface_UnlockRect(system);
    Release(system);
}

// Whether reading the back buffer by locking it is faster than a copy through a render target:
// three passes, the last one's times counting.
void TimeBackBufferRead()
{
    D3D9_DEVICE_CAPS& caps = g_D3D9DeviceCaps;
    // Cleared first, so every early return leaves the copy path selected, also after a device was
    // made anew.
    caps.BackBufferLock = 0;
    // A multisampled back buffer cannot be locked, so there is nothing to measure.
    if (g_GraphicsSettings.MultiSampleCount != 0) {
        Log_WriteTextUtf16(u"フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n");
        return;
    }
    // The test square starts at 256 and is halved until it fits both screen sides: a 640 x 200
    // screen gives 128.
    int n = 256;
    while (n > g_GraphicsSettings.EffectiveWidth || n > g_GraphicsSettings.EffectiveHeight) n /= 2;
    int64_t direct = -1, copy = -1;
    // Each pass overwrites both times, so the result and the failure test below rest on the third
    // pass alone.
    for (int pass = 0; pass < 3; ++pass) TimeOnePass(n, &direct, &copy);
    if (direct < 0 || copy < 0) {
        Log_WriteTextUtf16(u"バックバッファはロックできません\n");
        return;
    }
    Log_Printf(u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
               static_cast<int>(direct), static_cast<int>(copy));
    // Equal times keep the copy path.
    if (direct < copy) {
        caps.BackBufferLock = 1;
        Log_WriteTextUtf16(u"バックバッファロックを使用します\n");
    } else {
        Log_WriteTextUtf16(u"バックバッファロックを使用しません\n");
    }
}

}  // namespace

// Every step that reads g_D3D9DeviceCaps relies on an earlier one having written it, so the calls
// after creation must keep their order. It may be called again with a device present: the old back
// buffer and device are released first.
int Graphics_D3D9_Device_CreateDevice()
{
    GRAPHICS_SETTINGS& s = g_GraphicsSettings;
    if (D3D9API_Direct3D_IsCreated() == 0) return -1;
    // The surface belongs to the old device, so it is let go before that device.
    if (g_D3D9BackBuffer != nullptr) Release(g_D3D9BackBuffer);
    D3D9API_ReleaseDevice();
    g_D3D9InScene = 0;
    // Antialiasing is turned off before the first attempt, since creation takes the settings as
    // they stand. It also lets the back-buffer timing run later.
    if (Graphics_Hardware_GetShaderModelVersion() < 200) {
        s.MultiSampleCount = 0;
        s.MultiSampleQuality = 0;
    }

    // The set-up makes a plain Direct3D object after a failed extended device and comes back.
    int result = D3D9API_CreateDevice();
    // Tested after the first attempt alone; in the later ones any nonzero result simply leads to
    // the next fall-back.
    if (result == -2) return -2;
    // The fall-backs add up: the attempts at 800 x 600 and 1024 x 768 also run with 32-bit colour.
    // Whatever succeeded stays in the settings, so code after this point must read the size and
    // depth from there and not from what was first requested.
    if (result != 0) {
        s.ColorBits = 32;
        // Changed together with ColorBits, so that memory images follow the new screen depth.
        MemImg_SetDefaultFormatType(1);
        result = D3D9API_CreateDevice();
    }
    if (result != 0) {
        Graphics_SetScreenSize(800, 600);
        result = D3D9API_CreateDevice();
    }
    if (result != 0) {
        Graphics_SetScreenSize(1024, 768);
        result = D3D9API_CreateDevice();
    }
    if (result != 0) return -1;

    DDrawAPI_MeasureVSyncPeriod();
    // Comes before ReadCaps, which writes its own markers into the state cache.
    Graphics_D3D9_DeviceState_ClearBookkeeping();
    // On success this adds a reference that is released on the next creation. On failure the
    // pointer is forced to null, and creation still goes on.
    if (FAILED(D3D9API_Device_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &g_D3D9BackBuffer)))
        g_D3D9BackBuffer = nullptr;
    Log_WriteTextUtf16(u"成功\n");

    // In full screen the monitor rectangle is taken from the chosen display, or from adapter 0
    // when none was set. If the query fails, the earlier rectangle stays.
    if (Window_IsWindowed() == 0) {
        const UINT display = s.UserDisplaySet != 0 ? static_cast<UINT>(s.UserDisplayIndex) : 0;
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfoA(D3D9API_Direct3D_GetAdapterMonitor(display), &info) != 0)
            s.OutputMonitorRect = info.rcMonitor;
    }
    ReadCaps();

    D3DADAPTER_IDENTIFIER9 identifier{};
    D3D9API_Direct3D_GetAdapterIdentifier(0, 0, &identifier);
    Log_PrintfNarrow("Driver:%s  Description:%s", identifier.Driver, identifier.Description);
    // Has to come before the three choosers, whose queries all use the format stored here.
    ReadBackBufferFormat();
    ChooseDepthFormats();
    // On failure the target formats, the fact log and the timing are not reached.
    if (!ChooseTextureFormats()) return -1;
    ChooseTargetFormats();
    LogDeviceFacts();
    TimeBackBufferRead();
    return 0;
}

const PIXEL_FORMAT* Graphics_D3D9_Texture_GetColorFormat(int format)
{
    // Each row describes its format in one of two ways. Packed formats give the total bits and the
    // red, green, blue and alpha masks: R5G6B5 is 16 bits with 0xF800, 0x07E0 and 0x001F, and no
    // alpha. The others leave those at 0 and give channel count, bits per channel and a float
    // flag: G16R16F is 2, 16, 1. A format added to the choice tables needs a row here too.
    static const DEVICE_PIXEL_FORMAT kRecords[] = {
        {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
        {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {D3DFMT_R5G6B5, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
        {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0, 0},
        {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
        {D3DFMT_A4R4G4B4, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
        {D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x03, 0, 0, 0, 0},
        {D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x03, 0xFF00, 0, 0, 0},
        {D3DFMT_X4R4G4B4, 16, 0x0F00, 0x00F0, 0x000F, 0, 0, 0, 0},
        {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
        {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
        {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
        {D3DFMT_G16R16, 0, 0, 0, 0, 0, 2, 16, 0},
        {D3DFMT_A2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
        {D3DFMT_A16B16G16R16, 0, 0, 0, 0, 0, 4, 16, 0},
        {D3DFMT_L8, 0, 0, 0, 0, 0, 1, 8, 0},
        {D3DFMT_A8L8, 0, 0, 0, 0, 0, 2, 8, 0},
        {D3DFMT_V8U8, 0, 0, 0, 0, 0, 2, 8, 0},
        {D3DFMT_L16, 0, 0, 0, 0, 0, 1, 16, 0},
        {D3DFMT_R16F, 0, 0, 0, 0, 0, 1, 16, 1},
        {D3DFMT_G16R16F, 0, 0, 0, 0, 0, 2, 16, 1},
        {D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0, 4, 16, 1},
        {D3DFMT_R32F, 0, 0, 0, 0, 0, 1, 32, 1},
        {D3DFMT_G32R32F, 0, 0, 0, 0, 0, 2, 32, 1},
        {D3DFMT_A32B32G32R32F, 0, 0, 0, 0, 0, 4, 32, 1},
    };
    // Taken from the table, so built grows with it when a row is added.
    constexpr int kCount = static_cast<int>(sizeof(kRecords) / sizeof(kRecords[0]));
    // Static, together with the once flag, so the converted records outlive the call and are
    // shared by later lookups.
    static PIXEL_FORMAT built[kCount];
    static std::once_flag once;
    return Graphics_FindDevicePixelFormat(kRecords, kCount, built, &once, format);
}

}  // namespace ViRez
