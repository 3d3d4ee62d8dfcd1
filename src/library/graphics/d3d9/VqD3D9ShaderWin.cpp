// The Direct3D 9 back end's built-in shaders: opening the embedded packages (the base archive of
// named 2D pixel shaders, the RGBA-mix table and the filter archive), the decision whether
// programmable shaders are used, the 2D pixel shaders made by name, the model shaders selected by
// packed variant numbers, the fixed-function index record and the release of every shader.
#include "graphics/d3d9/VqD3D9Shader.h"

#include <cstdio>
#include <cstring>

#include "file/VqArchive_Format.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9ShaderConst.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "memory/VqMemory.h"
#include "system/VqLog.h"

namespace ViRez {

// Opens the embedded shader data, turns it into device objects and picks the shaders for model
// drawing. CreateBaseShaders releases what existed, opens the packages and makes the 2D shaders by
// member name; ProgrammableShaders in the settings holds the outcome, and the model functions do
// nothing while it is 0. UpdateFixedFunctionIndex packs lights, shadow maps and fog into numbers.
// SelectModelShaders splits such numbers into digits and maps them to a group and slot, where
// ModelShader creates the object on first use. ReleaseBaseShaders has to run before
// ShaderPackage_Close, which frees the slot tables but not the shaders in them.
const int g_D3D9ModelShaderGroupSizes[D3D9_MODEL_SHADER_GROUPS] = {48, 32256, 6720, 12, 3, 12,   3840,
                                                                   1,  12,    1,    4,  5, 7680, 1600};
// Decides which kind of shader ModelShader creates, and so which interface an IUnknown slot may be
// cast back to. Both tables follow the order of D3D9_MODEL_SHADER_GROUP.
const int g_D3D9ModelShaderGroupIsVertex[D3D9_MODEL_SHADER_GROUPS] = {1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

D3D9_SHADER_CODE g_D3D9ShaderCode;
D3D9_SHADER_OBJECTS g_D3D9Shaders;
D3D9_FIXED_FUNCTION_INDEX g_D3D9FixedFunctionIndex;

namespace {

// The model slot tables, allocated on first use (they are large and most programs draw no model).
IUnknown** ModelSlots(int group)
{
    IUnknown**& slots = g_D3D9Shaders.Model[group];
    if (slots == nullptr)
        slots = static_cast<IUnknown**>(
            VQ_ALLOC_ZEROED(sizeof(IUnknown*) * static_cast<size_t>(g_D3D9ModelShaderGroupSizes[group])));
    return slots;
}

int Unpack(D3D9_SHADER_PACKAGE& package, int64_t* size)
{
    if (package.Packed == nullptr) return -1;
    // The text form is decoded over itself, so the packed array changes for good. The flag stays
    // set through Close and a later Open, which would otherwise decode data that is already
    // binary.
    if (package.TextUnpacked == 0) {
        package.TextUnpacked = 1;
        Archive_DecodeTextPack(package.Packed, package.Packed);
    }
    *size = Archive_Decompress(package.Packed, nullptr);
    if (*size < 0) return -1;
    // The call with a null target yields just the size, which may be 0; one byte is then requested
    // so that a null block still means a failed allocation.
    void* block = VQ_ALLOC(static_cast<size_t>(*size > 0 ? *size : 1));
    if (block == nullptr) return -1;
    Archive_Decompress(package.Packed, block);
    package.Block = block;
    return 0;
}

void FreeBlock(D3D9_SHADER_PACKAGE& package)
{
    if (package.Block != nullptr) VQ_FREE(package.Block);
    package.Block = nullptr;
}

void BaseFloats()
{
    const float vertexBase[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float pixelBase[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_VS_FLOAT, 0, 0, vertexBase, 1, 1);
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_PS_FLOAT, 0, 0, pixelBase, 1, 1);
}

// Makes the shader of a base-archive member into `slot`: 0, or -1 when the device refuses the code.
// A missing member leaves the slot null: 0 for an optional shader, -1 for a required one.
int CreateNamed(const char* name, IDirect3DPixelShader9** slot, bool required)
{
    D3D9_SHADER_CODE& code = g_D3D9ShaderCode;
    const int missing = required ? -1 : 0;
    int offset = 0, size = 0;
    // A shader stream starts with a 4-byte version token, so a shorter member counts as missing.
    // The offset is relative to the archive's image, which is why the image pointer is fetched
    // next.
    if (Archive_FindMember(&code.BaseArchive, 1252, name, &offset, &size) != 0 || size < 4) return missing;
    const auto* image = static_cast<const uint8_t*>(Archive_WaitImageLoaded(&code.BaseArchive));
    if (image == nullptr) return missing;
    IDirect3DPixelShader9* shader = nullptr;
    if (FAILED(D3D9API_Device_CreatePixelShader(reinterpret_cast<const DWORD*>(image + offset), &shader)) ||
        shader == nullptr)
        return -1;
    *slot = shader;
    return 0;
}

// Takes the lowest digit off a mixed-radix number and leaves the rest in `number`, so calls must
// go from the lowest digit up. With radices 2, 20 and 4, the number 47 gives 1 (rest 23), 3 (rest
// 1) and 1, that is 1 + 2 * 3 + 40 * 1.
int Digit(int& number, int radix)
{
    const int d = number % radix;
    number /= radix;
    return d;
}

// A model shader of a group: made from its code pointer when the slot is empty. Null when there is
// no code or the device refuses it.
IUnknown* ModelShader(int group, int index)
{
    if (index < 0 || index >= g_D3D9ModelShaderGroupSizes[group]) return nullptr;
    const DWORD** code = g_D3D9ShaderCode.ModelCode[group];
    if (code == nullptr || code[index] == nullptr) return nullptr;
    IUnknown** slots = ModelSlots(group);
    if (slots == nullptr) return nullptr;
    // A shader once made stays in its slot until ReleaseBaseShaders, so later requests reuse it.
    // After a refusal the slot stays null and the next request tries again.
    if (slots[index] == nullptr) {
        if (g_D3D9ModelShaderGroupIsVertex[group] != 0) {
            IDirect3DVertexShader9* vs = nullptr;
            if (FAILED(D3D9API_Device_CreateVertexShader(code[index], &vs))) return nullptr;
            slots[index] = vs;
        } else {
            IDirect3DPixelShader9* ps = nullptr;
            if (FAILED(D3D9API_Device_CreatePixelShader(code[index], &ps))) return nullptr;
            slots[index] = ps;
        }
    }
    return slots[index];
}

}  // namespace

int Graphics_D3D9_ShaderPackage_Open()
{
    D3D9_SHADER_CODE& code = g_D3D9ShaderCode;
    if (code.Open.load() != 0) return 1;
    code.BasePackage.Packed = g_D3D9ShaderPackageBase;
    code.RgbaMixPackage.Packed = g_D3D9ShaderPackageRgbaMix;
    code.FilterPackage.Packed = g_D3D9ShaderPackageFilters;
    int64_t baseSize = 0, mixSize = 0, filterSize = 0;
    bool ok = Unpack(code.BasePackage, &baseSize) == 0;
    bool baseOpen = false, filterOpen = false;
    if (ok) {
        Archive_InitRecord(&code.BaseArchive);
        ok = baseOpen = Archive_OpenMemoryImage(&code.BaseArchive, code.BasePackage.Block,
                                                static_cast<uint64_t>(baseSize), 0, 0, nullptr, nullptr) == 0;
    }
    ok = ok && Unpack(code.RgbaMixPackage, &mixSize) == 0 && mixSize >= 2 * D3D9_RGBA_MIX_SHADER_ENTRIES;
    if (ok) {
        // The size table, then the entries in order; sizes that run past the block end the table.
        const auto* block = static_cast<const uint8_t*>(code.RgbaMixPackage.Block);
        int64_t at = 2 * D3D9_RGBA_MIX_SHADER_ENTRIES;
        for (int i = 0; i < D3D9_RGBA_MIX_SHADER_ENTRIES; ++i) {
            // Sizes are 16-bit, low byte first, and take the first 512 bytes; the entries follow
            // without gaps. Sizes 100, 0 and 60 put entry 0 at byte 512 and entry 2 at byte 612,
            // with entry 1 null.
            const uint16_t size = static_cast<uint16_t>(block[2 * i] | block[2 * i + 1] << 8);
            const bool fits = at + size <= mixSize;
            code.RgbaMixSize[i] = fits ? size : 0;
            code.RgbaMix[i] = fits && size != 0 ? block + at : nullptr;
            if (fits) at += size;
        }
    }
    ok = ok && Unpack(code.FilterPackage, &filterSize) == 0;
    if (ok) {
        Archive_InitRecord(&code.FilterArchive);
        ok = filterOpen = Archive_OpenMemoryImage(&code.FilterArchive, code.FilterPackage.Block,
                                                  static_cast<uint64_t>(filterSize), 0, 0, nullptr, nullptr) == 0;
    }
    if (!ok) {
        if (baseOpen) Archive_CloseArchive(&code.BaseArchive);
        if (filterOpen) Archive_CloseArchive(&code.FilterArchive);
        FreeBlock(code.BasePackage);
        FreeBlock(code.RgbaMixPackage);
        FreeBlock(code.FilterPackage);
        return 0;
    }
    code.Open.store(1);
    return 1;
}

int Graphics_D3D9_ShaderPackage_Close()
{
    D3D9_SHADER_CODE& code = g_D3D9ShaderCode;
    if (code.Open.load() != 0) {
        Archive_CloseArchive(&code.BaseArchive);
        Archive_CloseArchive(&code.FilterArchive);
    }
    FreeBlock(code.BasePackage);
    FreeBlock(code.RgbaMixPackage);
    FreeBlock(code.FilterPackage);
    for (int i = 0; i < D3D9_RGBA_MIX_SHADER_ENTRIES; ++i) {
        code.RgbaMix[i] = nullptr;
        code.RgbaMixSize[i] = 0;
    }
    code.Open.store(0);
    for (IUnknown**& slots : g_D3D9Shaders.Model) {
        if (slots != nullptr) VQ_FREE(slots);
        slots = nullptr;
    }
    return 1;
}

int Graphics_D3D9_Shader_CreateBaseShaders()
{
    // Drops the shaders of an earlier call first; CreateNamed would overwrite their slots without
    // releasing them.
    Graphics_D3D9_Shader_ReleaseBaseShaders();
    GRAPHICS_SETTINGS& settings = g_GraphicsSettings;
    settings.ProgrammableShaders = 0;
    const D3D9_DEVICE_CAPS& caps = g_D3D9DeviceCaps;
    const bool model3 = caps.VertexShader30 != 0 && caps.PixelShader30 != 0;
    const bool model2 = caps.VertexShader20 != 0 && caps.PixelShader20 != 0;
    bool used = false;
    if ((model3 || model2) && D3D9API_Device_IsCreated() != 0) {
        settings.ProgrammableShaders = 1;
        if (Graphics_D3D9_ShaderPackage_Open() == 0) {
            Log_WriteTextUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
            settings.ProgrammableShaders = 0;
        } else {
            char name[128];
            bool failed = false;
            for (int type = 0; type < 7 && !failed; ++type)
                for (int ach = 0; ach < 2 && !failed; ++ach) {
                    std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", type, ach);
                    failed = CreateNamed(name, &g_D3D9Shaders.NoTexture[type * 2 + ach], false) != 0;
                }
            // The slot number is built from the digits in the name, blend first, which gives 4 * 7
            // * 2 * 2 * 2 = 224 slots. ps_blend1_type2_igcolor1_igtalpha0_ach1.pso gives 1 * 7 + 2
            // = 9, then 19, 38 and 77. A name the archive lacks leaves a null slot and the loops
            // go on; a refusal by the device ends them.
            for (int blend = 0; blend < 4 && !failed; ++blend)
                for (int type = 0; type < 7 && !failed; ++type)
                    for (int ig = 0; ig < 2 && !failed; ++ig)
                        for (int igt = 0; igt < 2 && !failed; ++igt)
                            for (int ach = 0; ach < 2 && !failed; ++ach) {
                                std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso",
                                              blend, type, ig, igt, ach);
                                failed =
                                    CreateNamed(
                                        name,
                                        &g_D3D9Shaders.Texture[(((blend * 7 + type) * 2 + ig) * 2 + igt) * 2 + ach],
                                        false) != 0;
                            }
            if (failed) {
                Log_WriteTextUtf16(u"基本シェーダーオブジェクトの作成に失敗しました\n");
                settings.ProgrammableShaders = 0;
            } else if (CreateNamed("ps_mask_blend.pso", &g_D3D9Shaders.MaskBlend, true) != 0) {
                Log_WriteTextUtf16(u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
                settings.ProgrammableShaders = 0;
            } else {
                Log_WriteTextUtf16(u"プログラマブルシェーダーを使用します\n");
                used = true;
            }
        }
    }
    if (!used) Log_WriteTextUtf16(u"プログラマブルシェーダーを使用しません\n");
    // Comes after the flag has its final value, because Upload reads it to decide whether the
    // constants go to the device or just to the device copy.
    BaseFloats();
    return 1;
}

int Graphics_D3D9_Shader_ReleaseBaseShaders()
{
    if (D3D9API_Device_IsCreated() == 0) return 0;
    D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    Graphics_D3D9_DeviceState_ResetVertexShader(0);
    // Unbinding comes before the releases, so that the device and the state cache don't refer to a
    // shader whose reference is given back. Force makes the call even when the cache holds null.
    if (c.PixelShader != nullptr || c.Force != 0) D3D9API_Device_SetPixelShader(nullptr);
    c.PixelShader = nullptr;
    c.PixelShaderOwned = 0;
    c.DrawDirty = 1;
    D3D9_SHADER_OBJECTS& s = g_D3D9Shaders;
    const auto release = [](auto*& shader) {
        if (shader != nullptr) D3D9API_Object_Release(shader);
        shader = nullptr;
    };
    for (IDirect3DPixelShader9*& shader : s.NoTexture) release(shader);
    for (IDirect3DPixelShader9*& shader : s.Texture) release(shader);
    release(s.MaskBlend);
    for (int group = 0; group < D3D9_MODEL_SHADER_GROUPS; ++group) {
        if (s.Model[group] == nullptr) continue;
        for (int i = 0; i < g_D3D9ModelShaderGroupSizes[group]; ++i) release(s.Model[group][i]);
    }
    return 0;
}

int Graphics_D3D9_Shader_UpdateFixedFunctionIndex()
{
    if (g_GraphicsSettings.ProgrammableShaders == 0) return 0;
    const D3D9_RENDER_STATE_CACHE& c = g_D3D9StateCache;
    D3D9_FIXED_FUNCTION_INDEX& f = g_D3D9FixedFunctionIndex;
    int t[6] = {0, 0, 0, 0, 0, 0};
    f.SixLight = 0;
    if (c.Lighting != 0) {
        for (int i = 0; i < 6; ++i) {
            t[i] = c.LightEnabled[i] != 0 ? c.Lights[i].Type & 3 : 0;
            if (i >= 3 && c.LightEnabled[i] != 0) f.SixLight = 1;
        }
    }
    const DRAW_STATE& d = g_DrawState;
    int s = 0;
    for (int slot : d.ShadowMapSlots)
        if (slot > 0) s = 1;
    const int m = d.ShadowMapDrawActive != 0 ? 1 : 0;
    const int g = s + 4 * m;
    const int fog = c.FogEnable != 0 ? c.FogMode & 3 : 0;
    // Types 1 and 2 fall into one class and 3 into another, so three lights need 3 * 3 * 3 = 27
    // table entries rather than 64. Types 3, 1 and 0 look up entry 2 * 9 + 1 * 3 = 21 here and 3 *
    // 16 + 1 * 4 = 52 in the vertex table.
    const auto reduced = [](int type) { return type == 3 ? 2 : type == 1 || type == 2 ? 1 : 0; };
    const D3D9_SHADER_CODE& code = g_D3D9ShaderCode;
    // The factors match the radices kA in SelectModelShaders: fog lands in a[2] (unit 40), s in
    // a[5] (unit 960) and m in a[7] (unit 3840). With table value 0, fog 1, s 1 and m 0 the result
    // is 2 * 20 * 25 = 1000. The factors and the radices have to change together.
    f.VertexNumber = 2 * (code.ThreeLightTable[(t[0] * 4 + t[1]) * 4 + t[2]] + 20 * (fog + 24 * g));
    f.PixelNumber = 2 * (code.ReducedLightTable[(reduced(t[0]) * 3 + reduced(t[1])) * 3 + reduced(t[2])] + 9600 * g);
    f.SixLightVertexNumber = fog + 24 * s;
    f.SixLightPixelNumber =
        2 * code.SixLightTable[((((t[0] * 4 + t[1]) * 4 + t[2]) * 4 + t[3]) * 4 + t[4]) * 4 + t[5]] + 80640 * s;
    return 0;
}

int Graphics_D3D9_Shader_SelectModelShaders(int vertexNumber, int sixLightVertexNumber, int pixelNumber,
                                            int sixLightPixelNumber)
{
    if (g_GraphicsSettings.ProgrammableShaders == 0) return 0;
    const bool model3 = g_D3D9DeviceCaps.VertexShader30 != 0 && g_D3D9DeviceCaps.PixelShader30 != 0;
    int a[8] = {}, b[13] = {}, c[11] = {};
    // Radices of the packed numbers, lowest digit first; for vertices their product allows 11520
    // numbers. Changing one shifts the digits above it, so the index formulas below and
    // UpdateFixedFunctionIndex must follow.
    static const int kA[8] = {2, 20, 4, 2, 3, 2, 2, 3};
    static const int kB[13] = {2, 10, 2, 2, 2, 2, 3, 2, 2, 5, 2, 2, 3};
    static const int kC[11] = {2, 84, 2, 2, 2, 2, 3, 2, 5, 2, 2};
    if (vertexNumber >= 0) {
        int n = vertexNumber;
        for (int i = 0; i < 8; ++i) a[i] = Digit(n, kA[i]);
    }
    if (pixelNumber >= 0) {
        int n = pixelNumber;
        for (int i = 0; i < 13; ++i) b[i] = Digit(n, kB[i]);
    }
    if (sixLightPixelNumber >= 0) {
        int n = sixLightPixelNumber;
        for (int i = 0; i < 11; ++i) c[i] = Digit(n, kC[i]);
    }
    // The ordinary pair's slots.
    int vGroup = -1, vIndex = 0;
    if (vertexNumber >= 0) {
        // With shader model 3.0 this digit is taken as 1 whatever the number says, which selects
        // the upper 1920 of the 3840 lit slots. B does the same for pixel shaders.
        const int a6 = model3 ? 1 : a[6];
        if (a[7] == 0 && a[1] != 0) {
            vGroup = D3D9_MODEL_VS_KIND0_LIT;
            vIndex = a[0] + 2 * a[1] + 40 * a[2] + 160 * a[3] + 320 * a[4] + 960 * a[5] + 1920 * a6;
        } else if (a[7] == 0) {
            vGroup = D3D9_MODEL_VS_KIND0_UNLIT;
            vIndex = 4 * a[4] + a[2];
        } else if (a[7] == 1) {
            vGroup = D3D9_MODEL_VS_KIND1;
            vIndex = a[4];
        } else {
            vGroup = D3D9_MODEL_VS_KIND2;
            vIndex = 4 * a[4] + a[2];
        }
    }
    int pGroup = -1, pIndex = 0;
    if (pixelNumber >= 0) {
        const int B = model3 ? 1 : b[11];
        if (b[12] == 0 && b[8] == 0) {
            if (b[1] != 0) {
                pGroup = D3D9_MODEL_PS_KIND0_LIT_FIRST;
                // Leaves out b[4] to b[7], which don't matter to this group, and closes the gap,
                // so b[9] moves from unit 3840 to 80. The number 19206 has b[1] = 3 and b[10] = 1
                // and gives slot 6 + 400 = 406, or 1206 with B = 1.
                pIndex = b[0] + 20 * b[2] + 40 * b[3] + 2 * b[1] + 80 * b[9] + 400 * b[10] + 800 * B;
            } else {
                pGroup = D3D9_MODEL_PS_KIND0_UNLIT_FIRST;
                pIndex = b[9];
            }
        } else if (b[12] == 0) {
            if (b[1] != 0) {
                pGroup = D3D9_MODEL_PS_KIND0_LIT_SECOND;
                pIndex = b[0] + 20 * b[2] + 40 * b[3] + 2 * b[1] + 80 * b[4] + 160 * b[5] + 320 * b[6] + 960 * b[7] +
                         1920 * b[10] + 3840 * B;
            } else {
                pGroup = D3D9_MODEL_PS_KIND0_UNLIT_SECOND;
                pIndex = 2 * b[7] + b[5];
            }
        } else if (b[12] == 1) {
            if (b[8] == 0) {
                pGroup = D3D9_MODEL_PS_KIND1_FIRST;
                pIndex = 0;
            } else {
                pGroup = D3D9_MODEL_PS_KIND1_SECOND;
                pIndex = 2 * b[6] + 6 * b[7] + b[5];
            }
        } else {
            pGroup = D3D9_MODEL_PS_KIND2;
            pIndex = 0;
        }
    }
    // The six-light pair.
    const int sixGroup = c[10] == 0 ? D3D9_MODEL_PS_SIX_LIGHT_0 : D3D9_MODEL_PS_SIX_LIGHT_1;
    // Each group packs the digits it uses without gaps: c[8] counts just when c[10] is 0, and c[4]
    // to c[7] just when it is 1. The highest indexes are 6719 and 32255, the last slots of the two
    // groups.
    const int sixIndex = c[10] == 0 ? c[0] + 2 * c[1] + 168 * c[2] + 336 * c[3] + 672 * c[8] + 3360 * c[9]
                                    : c[0] + 2 * c[1] + 168 * c[2] +
                                          336 * (c[3] + 2 * c[4] + 4 * c[5] + 8 * c[6] + 24 * c[7] + 48 * c[9]);
    const auto hasCode = [](int group, int index) {
        const DWORD** code = g_D3D9ShaderCode.ModelCode[group];
        return index >= 0 && index < g_D3D9ModelShaderGroupSizes[group] && code != nullptr && code[index] != nullptr;
    };
    // Looks for code without creating anything. Both ordinary numbers must name a lit variant of
    // kind 0 (last digit 0, second digit not 0), and the device must offer shader model 3.0.
    const bool sixPossible = model3 && vertexNumber >= 0 && a[7] == 0 && a[1] != 0 && pixelNumber >= 0 && b[12] == 0 &&
                             b[1] != 0 && hasCode(D3D9_MODEL_VS_SIX_LIGHT, sixLightVertexNumber) &&
                             hasCode(sixGroup, sixIndex);
    // The six-light pair goes first when SixLight asks for it and it has code. Otherwise the
    // ordinary pair is tried, and the six-light pair steps in if an ordinary shader can't be had.
    if (!(g_D3D9FixedFunctionIndex.SixLight != 0 && sixPossible)) {
        bool ok = true;
        if (vertexNumber >= 0) {
            IUnknown* vs = ModelShader(vGroup, vIndex);
            if (vs == nullptr) ok = false;
            else Graphics_D3D9_DeviceState_SetVertexShader(static_cast<IDirect3DVertexShader9*>(vs), 0);
        }
        if (ok && pixelNumber < 0) return 1;
        if (ok) {
            IUnknown* ps = ModelShader(pGroup, pIndex);
            if (ps != nullptr) {
                Graphics_D3D9_DeviceState_SetPixelShader(static_cast<IDirect3DPixelShader9*>(ps), 0);
                return 1;
            }
        }
        if (!sixPossible) return 0;
    }
    // Both shaders are fetched before either is bound, so a failed creation here doesn't leave
    // half of this pair bound.
    IUnknown* vs = ModelShader(D3D9_MODEL_VS_SIX_LIGHT, sixLightVertexNumber);
    IUnknown* ps = ModelShader(sixGroup, sixIndex);
    if (vs == nullptr || ps == nullptr) return 0;
    Graphics_D3D9_DeviceState_SetVertexShader(static_cast<IDirect3DVertexShader9*>(vs), 0);
    if (pixelNumber >= 0) Graphics_D3D9_DeviceState_SetPixelShader(static_cast<IDirect3DPixelShader9*>(ps), 0);
    return 1;
}

}  // namespace ViRez
