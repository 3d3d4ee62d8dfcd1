// The Direct3D 11 standard shader objects: the 2D set made at device set-up from the base package,
// and the release of every shader object (2D, 3D and model slots).
#include <type_traits>

#include "graphics/VqGraphics.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "system/VqLog.h"

namespace ViRez {

// Creates the standard 2D shader objects from the base package and releases every shader object in
// this one global. Creation first releases what is there, then opens the packages and fills the
// slots in package order, stopping at the first failure; shaders made before it stay in their
// slots until the next release. Release takes the shaders off the context and out of the state
// cache before letting them go. The list functions at the end make runs of shaders in arrays
// supplied by the caller.
D3D11_SHADER_OBJECTS g_D3D11Shaders;

namespace {

// Common failure exit: takes back the support flag that creation set to 1 at its start and yields
// the -1 to return. The number fills the %d of the message; single shaders pass 0.
int CreateFailed(const char16_t* message, int number)
{
    Log_WriteFormat(message, number);
    g_GraphicsSettings.ProgrammableShaders = 0;
    return -1;
}

// Reads the base table directly, so the base package must be open and entry must be below
// D3D11_BASE_SHADER_ENTRIES.
int CreateVertex(int entry, ID3D11VertexShader** shader)
{
    const D3D11_SHADER_CODE_ENTRY& code = g_D3D11ShaderCode.Base[entry];
    return D3D11API_Device_CreateVertexShader(code.Code, static_cast<SIZE_T>(code.Size), nullptr, shader) == S_OK ? 0
                                                                                                                  : -1;
}

int CreatePixel(int entry, ID3D11PixelShader** shader)
{
    const D3D11_SHADER_CODE_ENTRY& code = g_D3D11ShaderCode.Base[entry];
    return D3D11API_Device_CreatePixelShader(code.Code, static_cast<SIZE_T>(code.Size), nullptr, shader) == S_OK ? 0
                                                                                                                 : -1;
}

// The slot type picks the matching release call at compile time. Slots are nulled as they go, so
// running this again releases nothing twice.
template <typename T, size_t N> void ReleaseAll(T* (&slots)[N])
{
    for (T*& slot : slots) {
        if (slot == nullptr) continue;
        if constexpr (std::is_same_v<T, ID3D11VertexShader>) D3D11API_VertexShader_Release(slot);
        else D3D11API_PixelShader_Release(slot);
        slot = nullptr;
    }
}

template <typename T> void ReleaseOne(T*& slot)
{
    T* slots[1] = {slot};
    ReleaseAll(slots);
    // ReleaseAll cleared only the local copy, so the real slot is cleared here.
    slot = nullptr;
}

}  // namespace

int Graphics_D3D11_Shader_ReleaseBaseShaders()
{
    // Without a device nothing is touched, and the slots keep their values.
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // Nothing the cache holds may name a shader about to go.
    D3D11_RENDER_STATE_CACHE& c = g_D3D11StateCache;
    Graphics_D3D11_DeviceState_ResetVertexShader(0);
    // With Force set, the unbind is sent even when the cache records no pixel shader.
    if (c.PixelShader != nullptr || c.Force != 0) {
        D3D11API_DeviceContext_PSSetShader(nullptr, nullptr, 0);
        c.PixelShader = nullptr;
    }
    c.PixelShaderOwned = 0;
    c.DrawDirty = 1;
    D3D11_SHADER_OBJECTS& s = g_D3D11Shaders;
    ReleaseAll(s.Vertex);
    ReleaseAll(s.NoTexture);
    ReleaseAll(s.Texture);
    ReleaseOne(s.Mask);
    ReleaseOne(s.MaskInverse);
    ReleaseOne(s.TransferVertex);
    ReleaseOne(s.TransferPixel);
    ReleaseAll(s.SixLightVertex);
    ReleaseAll(s.SixLightPixel);
    ReleaseOne(s.ShadowMapVertex);
    ReleaseOne(s.UnusedSingleVertex);
    ReleaseAll(s.UnlitVertex);
    ReleaseAll(s.ThreeLightVertex);
    ReleaseAll(s.ShadowMapPixel);
    ReleaseAll(s.UnlitPixel);
    ReleaseAll(s.ThreeLightPixel);
    // The model slots are one flat array, so entry runs on across groups: group 0 covers 0-47,
    // group 1 covers 48-239, and the last group ends at 2455. A change to the group sizes must
    // keep their sum equal to D3D11_MODEL_SHADER_ENTRIES.
    int entry = 0;
    for (int group = 0; group < 16; ++group) {
        for (int i = 0; i < D3D11_MODEL_GROUP_SIZES[group]; ++i, ++entry) {
            IUnknown*& slot = s.Model[entry];
            if (slot == nullptr) continue;
            // The slots hold plain IUnknown pointers, so the group's flag is the only record of
            // the real type, and whoever fills a slot must follow the same table.
            if (D3D11_MODEL_GROUP_IS_VERTEX[group])
                D3D11API_VertexShader_Release(static_cast<ID3D11VertexShader*>(slot));
            else D3D11API_PixelShader_Release(static_cast<ID3D11PixelShader*>(slot));
            slot = nullptr;
        }
    }
    return 0;
}

int Graphics_D3D11_Shader_CreateBaseShaders()
{
    // Empties the slots first; creating over live pointers would lose their references.
    Graphics_D3D11_Shader_ReleaseBaseShaders();
    Log_WriteTextUtf16(u"シェーダーコード関係の初期化.... ");
    g_GraphicsSettings.ProgrammableShaders = 1;
    if (Graphics_D3D11_ShaderPackage_Open() == 0) {
        Log_WriteTextUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
        g_GraphicsSettings.ProgrammableShaders = 0;
        return -1;
    }
    D3D11_SHADER_OBJECTS& s = g_D3D11Shaders;
    // Base entries 0-6 are these vertex shaders, 7-20 the untextured and 21-244 the textured pixel
    // shaders, and 245-248 the four single shaders created last.
    for (int i = 0; i < D3D11_BASE_VERTEX_SHADERS; ++i)
        if (CreateVertex(i, &s.Vertex[i]) != 0)
            return CreateFailed(
                u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n", i);
    for (int i = 0; i < D3D11_BASE_NOTEX_PIXEL_SHADERS; ++i)
        if (CreatePixel(D3D11_BASE_ENTRY_NOTEX + i, &s.NoTexture[i]) != 0)
            return CreateFailed(u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d "
                                u"の作成に失敗しました\n",
                                i);
    for (int i = 0; i < D3D11_BASE_TEX_PIXEL_SHADERS; ++i)
        if (CreatePixel(D3D11_BASE_ENTRY_TEX + i, &s.Texture[i]) != 0)
            return CreateFailed(u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d "
                                u"の作成に失敗しました\n",
                                i);
    if (CreatePixel(D3D11_BASE_ENTRY_MASK, &s.Mask) != 0)
        return CreateFailed(u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n", 0);
    if (CreatePixel(D3D11_BASE_ENTRY_MASK_INVERSE, &s.MaskInverse) != 0)
        return CreateFailed(u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n", 0);
    if (CreateVertex(D3D11_BASE_ENTRY_TRANSFER_VS, &s.TransferVertex) != 0)
        return CreateFailed(u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n", 0);
    if (CreatePixel(D3D11_BASE_ENTRY_TRANSFER_PS, &s.TransferPixel) != 0)
        return CreateFailed(u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n", 0);
    Log_WriteTextUtf16(u"成功\n");
    return 0;
}

namespace {

// The device call is passed in, so both shader kinds share one loop. Slots after a failed one are
// not touched, so a caller that needs them null must clear the array beforehand.
template <typename Shader, typename Create>
int CreateShaderList(const D3D11_SHADER_CODE_ENTRY* entries, Shader** shaders, int count, Create create)
{
    // No entries (a count of 0 or below) make nothing and fail nothing; entries to make need their
    // arrays.
    if (count > 0 && (entries == nullptr || shaders == nullptr)) return -1;
    for (int i = 0; i < count; ++i) {
        shaders[i] = nullptr;
        if (create(entries[i].Code, static_cast<SIZE_T>(entries[i].Size), nullptr, &shaders[i]) != S_OK) {
            shaders[i] = nullptr;
            return -1;  // later entries are not made; an earlier success does not hide the failure
        }
    }
    return 0;
}

}  // namespace

int Graphics_D3D11_Shader_CreatePixelShaderList(const D3D11_SHADER_CODE_ENTRY* entries, ID3D11PixelShader** shaders,
                                                int count)
{
    return CreateShaderList(entries, shaders, count, D3D11API_Device_CreatePixelShader);
}

int Graphics_D3D11_Shader_CreateVertexShaderList(const D3D11_SHADER_CODE_ENTRY* entries, ID3D11VertexShader** shaders,
                                                 int count)
{
    return CreateShaderList(entries, shaders, count, D3D11API_Device_CreateVertexShader);
}

}  // namespace ViRez
