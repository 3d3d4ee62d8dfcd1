// Direct3D 11 state objects: the wanted descriptions of the render-state cache turned into
// rasterizer, depth-stencil, blend and sampler objects just before a draw, shared through reuse
// tables for the usual descriptions, owned by the cache for the others; the blend table.
#include <cfloat>

#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "system/VqLog.h"

namespace ViRez {

namespace {

// Builds one render-target row whose colour and alpha channels have separate factors and
// operations; every row made here writes all four channels.
constexpr D3D11_RENDER_TARGET_BLEND_DESC Row(BOOL enable, D3D11_BLEND source, D3D11_BLEND destination,
                                             D3D11_BLEND_OP op, D3D11_BLEND sourceAlpha, D3D11_BLEND destinationAlpha,
                                             D3D11_BLEND_OP opAlpha)
{
    return {enable, source, destination, op, sourceAlpha, destinationAlpha, opAlpha, D3D11_COLOR_WRITE_ENABLE_ALL};
}

constexpr D3D11_BLEND kOne = D3D11_BLEND_ONE, kZero = D3D11_BLEND_ZERO, kSrcA = D3D11_BLEND_SRC_ALPHA,
                      kInvSrcA = D3D11_BLEND_INV_SRC_ALPHA;
constexpr D3D11_BLEND_OP kAdd = D3D11_BLEND_OP_ADD, kRevSub = D3D11_BLEND_OP_REV_SUBTRACT;

}  // namespace

// Indexed directly by blend mode, so the row order must follow the mode values. Alpha factors
// can't be colour factors in Direct3D 11, so a row using INV_DEST_COLOR or SRC_COLOR for colour
// carries the matching alpha factor beside it. In a row with kSrcA, kInvSrcA and kAdd, a source
// alpha of 0.25 gives 0.25 * source + 0.75 * destination; with kRevSub the weighted source is
// subtracted from the destination.
const D3D11_BLEND_ROW g_D3D11BlendTable[BLEND_MODE_COUNT] = {
    {0, Row(0, kOne, kZero, kAdd, kOne, kZero, kAdd), 1},
    {0, Row(1, kSrcA, kInvSrcA, kAdd, kSrcA, kInvSrcA, kAdd), 1},
    {0, Row(1, kSrcA, kOne, kAdd, kSrcA, kOne, kAdd), 1},
    {0, Row(1, D3D11_BLEND_INV_DEST_COLOR, kZero, kAdd, D3D11_BLEND_INV_DEST_ALPHA, kZero, kAdd), 1},
    {0, Row(1, kZero, D3D11_BLEND_SRC_COLOR, kAdd, kZero, kSrcA, kAdd), 0},
    {0, Row(1, kSrcA, kOne, kAdd, kSrcA, kOne, kAdd), 1},
    {0, Row(0, kOne, kZero, kAdd, kOne, kZero, kAdd), 1},
    {0, Row(0, kOne, kZero, kAdd, kOne, kZero, kAdd), 1},
    {0, Row(1, kZero, kOne, kAdd, kZero, kOne, kAdd), 0},
    {0, Row(1, D3D11_BLEND_INV_DEST_COLOR, kZero, kAdd, D3D11_BLEND_INV_DEST_ALPHA, kZero, kAdd), 0},
    {2, Row(1, kSrcA, kInvSrcA, kAdd, kSrcA, kInvSrcA, kAdd), 1},
    {1, Row(1, kZero, D3D11_BLEND_SRC_COLOR, kAdd, kZero, kSrcA, kAdd), 1},
    {3, Row(1, kSrcA, kInvSrcA, kAdd, kSrcA, kInvSrcA, kAdd), 1},
    {3, Row(1, kSrcA, kOne, kAdd, kSrcA, kOne, kAdd), 1},
    {0, Row(1, kOne, kZero, kAdd, kOne, kZero, kAdd), 0},
    {0, Row(1, kOne, kInvSrcA, kAdd, kOne, kInvSrcA, kAdd), 0},
    {0, Row(1, kSrcA, kOne, kRevSub, kSrcA, kOne, kRevSub), 1},
    {4, Row(1, kOne, kInvSrcA, kAdd, kOne, kInvSrcA, kAdd), 1},
    {4, Row(1, kOne, kOne, kAdd, kOne, kOne, kAdd), 1},
    {4, Row(1, kOne, kOne, kRevSub, kOne, kOne, kRevSub), 1},
    {5, Row(1, kOne, kInvSrcA, kAdd, kOne, kInvSrcA, kAdd), 1},
    {6, Row(1, kOne, kInvSrcA, kAdd, kOne, kInvSrcA, kAdd), 1},
    {6, Row(1, kOne, kOne, kAdd, kOne, kOne, kAdd), 1},
};

namespace {

D3D11_RENDER_STATE_CACHE& Cache() { return g_D3D11StateCache; }

// Logs which kind of object could not be created and by which path: the number at the end is 2 for
// a shared table entry and 1 for an owned object.
int Failed(const char16_t* kind, int standard)
{
    Log_Printf(u"%s の作成に失敗しました　箇所%s", kind, standard ? u"２" : u"１");
    return -1;
}

// ---- Keys ---------------------------------------------------------------------------------------

int RasterizerKey(const D3D11_RASTERIZER_DESC& d)
{
    // These fields are not part of the key, so each must hold its fixed value; otherwise two
    // different descriptions would share one table entry.
    const bool standard = d.FrontCounterClockwise == 0 && d.DepthBias == 0 && d.DepthBiasClamp == 0.0f &&
                          d.SlopeScaledDepthBias == 0.0f && d.ScissorEnable == 0 && d.AntialiasedLineEnable == 0;
    if (!standard) return -1;
    // Cull mode 3 (back), fill mode 3 (solid), depth clip on and multisample off give ((3 * 4 + 3)
    // * 2 + 1) * 2 + 0 = 62.
    const int key =
        ((static_cast<int>(d.CullMode) * 4 + static_cast<int>(d.FillMode)) * 2 + (d.DepthClipEnable != 0)) * 2 +
        (d.MultisampleEnable != 0);
    return key >= 0 && key < D3D11_RASTERIZER_TABLE ? key : -1;
}

// True when a face leaves the stencil untouched whatever the test results, which is the only face
// setup the shared depth-stencil table accepts.
bool KeepsStencil(const D3D11_DEPTH_STENCILOP_DESC& face)
{
    return face.StencilFailOp == D3D11_STENCIL_OP_KEEP && face.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
           face.StencilPassOp == D3D11_STENCIL_OP_KEEP && face.StencilFunc == D3D11_COMPARISON_ALWAYS;
}

int DepthStencilKey(const D3D11_DEPTH_STENCIL_DESC& d)
{
    const bool standard = d.StencilEnable == 0 && d.StencilReadMask == 0xFF && d.StencilWriteMask == 0xFF &&
                          KeepsStencil(d.FrontFace) && KeepsStencil(d.BackFace);
    // DepthEnable is a BOOL and enters the key as a number, so a value other than 0 or 1 would run
    // into another entry's range; such a description gets an owned object instead.
    if (!standard || d.DepthEnable < 0 || d.DepthEnable > 1) return -1;
    // Comparison functions run from 1 to 8, hence the step of 9. Depth on, writes on and
    // LESS_EQUAL (4) give (1 * 2 + 1) * 9 + 4 = 31.
    const int key = (d.DepthEnable * 2 + (d.DepthWriteMask == 1)) * 9 + static_cast<int>(d.DepthFunc);
    return key >= 0 && key < D3D11_DEPTH_STENCIL_TABLE ? key : -1;
}

// The Direct3D 11 address modes run from 1 to 5, so each one fits a base-6 digit of the sampler
// key.
bool IsAddress(int mode) { return mode >= 1 && mode <= 5; }

int SamplerKey(const D3D11_SAMPLER_DESC& d)
{
    // Anisotropy may be 16 or 1 because the last bit of the key tells the two apart. The other
    // fields tested here are absent from the key and must match exactly.
    const bool standard = d.MipLODBias == 0.0f && (d.MaxAnisotropy == 16 || d.MaxAnisotropy == 1) &&
                          d.ComparisonFunc == D3D11_COMPARISON_ALWAYS && d.BorderColor[0] == 0.0f &&
                          d.BorderColor[1] == 0.0f && d.BorderColor[2] == 0.0f && d.BorderColor[3] == 0.0f &&
                          d.MinLOD == -FLT_MAX && d.MaxLOD == FLT_MAX;
    const int filter = Graphics_D3D11_DeviceState_FilterIndex(static_cast<int>(d.Filter));
    if (!standard || filter < 0 || !IsAddress(d.AddressU) || !IsAddress(d.AddressV) || !IsAddress(d.AddressW))
        return -1;
    // Mixed-radix number: filter index, three base-6 address digits, then the anisotropy bit.
    // Filter index 7 with address mode 1 on all axes and anisotropy 1 gives (((7 * 6 + 1) * 6 + 1)
    // * 6 + 1) * 2 = 3110. The largest result is 17 * 432 + 431 = 7775, and the sampler table must
    // reach that far, since no range check follows.
    return (((filter * 6 + d.AddressU) * 6 + d.AddressV) * 6 + d.AddressW) * 2 + (d.MaxAnisotropy != 1);
}

// ---- One kind -----------------------------------------------------------------------------------

// Object of a description: shared from the table at key, or created and owned (key -1). Null on failure.
template <typename Object, typename Create>
Object* Obtain(Object** table, int key, int& owned, const char16_t* kind, Create create)
{
    Object* object = nullptr;
    if (key >= 0) {
        // Table entries are filled on first use. A failed creation leaves the entry null, so a
        // later request with the same key tries again.
        if (table[key] == nullptr && create(&table[key]) != S_OK) {
            table[key] = nullptr;
            Failed(kind, 1);
            return nullptr;
        }
        // The table keeps this object, so the caller must not release it when it binds another.
        owned = 0;
        return table[key];
    }
    if (create(&object) != S_OK) {
        Failed(kind, 0);
        return nullptr;
    }
    owned = 1;
    return object;
}

// Drops the cache's current object before a replacement is fetched. Only an owned object is
// released; a shared one stays alive in its table for the next description with the same key.
template <typename Object, typename Release> void ReleaseBound(Object*& bound, int& owned, Release release)
{
    if (bound != nullptr && owned != 0) release(bound);
    bound = nullptr;
    owned = 0;
}

// Takes the array by reference so that its length is deduced. Entries are set to null after
// release, which lets Obtain create them anew on demand.
template <typename Object, size_t N, typename Release> void ReleaseTable(Object* (&table)[N], Release release)
{
    for (Object*& entry : table) {
        if (entry != nullptr) release(entry);
        entry = nullptr;
    }
}

}  // namespace

// Turns the sparse filter values into a dense index for SamplerKey: 0x55 gives 8 and 0x80 gives 9.
// A filter not listed gives -1, and its sampler then gets an owned object.
int Graphics_D3D11_DeviceState_FilterIndex(int filter)
{
    static const int kFilters[D3D11_FILTER_INDEX_COUNT] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15, 0x55,
                                                           0x80, 0x81, 0x84, 0x85, 0x90, 0x91, 0x94, 0x95, 0xD5};
    for (int i = 0; i < D3D11_FILTER_INDEX_COUNT; ++i)
        if (kFilters[i] == filter) return i;
    return -1;
}

// Works in the order the other Apply functions share: leave if nothing changed, drop the old
// object, obtain the new one, record it with its ownership, bind it. Force rebinds even an
// unchanged description.
int Graphics_D3D11_DeviceState_ApplyRasterizerState()
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    if (c.RasterizerDirty == 0 && c.Force == 0) return 0;
    // Cleared before creation, so a description that fails is not tried and logged again on each
    // draw, only once it is marked dirty again or Force is set.
    c.RasterizerDirty = 0;
    ReleaseBound(c.RasterizerObject, c.RasterizerOwned, D3D11API_RasterizerState_Release);
    int owned = 0;
    ID3D11RasterizerState* object =
        Obtain(c.RasterizerTable, RasterizerKey(c.Rasterizer), owned, u"ID3D11RasterizerState",
               [&](ID3D11RasterizerState** out) { return D3D11API_Device_CreateRasterizerState(&c.Rasterizer, out); });
    if (object == nullptr) return -1;
    c.RasterizerObject = object;
    c.RasterizerOwned = owned;
    D3D11API_DeviceContext_RSSetState(object);
    return 0;
}

int Graphics_D3D11_DeviceState_ApplyDepthStencilState()
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    if (c.DepthStencilDirty == 0 && c.Force == 0) return 0;
    c.DepthStencilDirty = 0;
    ReleaseBound(c.DepthStencilObject, c.DepthStencilOwned, D3D11API_DepthStencilState_Release);
    int owned = 0;
    ID3D11DepthStencilState* object = Obtain(
        c.DepthStencilTable, DepthStencilKey(c.DepthStencil), owned, u"ID3D11DepthStencilState",
        [&](ID3D11DepthStencilState** out) { return D3D11API_Device_CreateDepthStencilState(&c.DepthStencil, out); });
    if (object == nullptr) return -1;
    c.DepthStencilObject = object;
    c.DepthStencilOwned = owned;
    // The stencil reference is fixed at 0.
    D3D11API_DeviceContext_OMSetDepthStencilState(object, 0);
    return 0;
}

int Graphics_D3D11_DeviceState_ApplyBlendState()
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    if (c.BlendDirty == 0 && c.Force == 0) return 0;
    c.BlendDirty = 0;
    ReleaseBound(c.BlendObject, c.BlendOwned, D3D11API_BlendState_Release);
    const int mode = c.BlendMode;
    // A mode outside the blend table selects CustomBlend through key -1, so its object is owned by
    // the cache and rebuilt at each change.
    const int key = mode >= 0 && mode < BLEND_MODE_COUNT ? mode : -1;
    int owned = 0;
    ID3D11BlendState* object = Obtain(c.BlendTable, key, owned, u"ID3D11BlendState", [&](ID3D11BlendState** out) {
        if (key < 0) return D3D11API_Device_CreateBlendState(&c.CustomBlend, out);
        D3D11_BLEND_DESC desc{};
        // IndependentBlendEnable stays 0 from the zeroed description, so Direct3D reads target 0
        // for all targets; the others are filled with the same row.
        for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) target = g_D3D11BlendTable[key].Desc;
        return D3D11API_Device_CreateBlendState(&desc, out);
    });
    if (object == nullptr) return -1;
    c.BlendObject = object;
    c.BlendOwned = owned;
    // The blend factor reaches the context only here, so a change of factor alone also needs
    // BlendDirty or Force. The sample mask lets all samples through.
    D3D11API_DeviceContext_OMSetBlendState(object, c.BlendFactor, 0xFFFFFFFFu);
    return 0;
}

// Rebuilds the changed slots and binds neighbouring ones with a single call. With slots 2, 3 and 5
// dirty it makes two calls: start 2 with length 2, then start 5 with length 1.
int Graphics_D3D11_DeviceState_ApplySamplerStates()
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    if (c.AnySamplerDirty == 0 && c.Force == 0) return 0;
    c.AnySamplerDirty = 0;
    int runStart = 0, runLength = 0;
    for (int i = 0; i < DEVICE_SAMPLER_COUNT; ++i) {
        // An unchanged slot ends the current run, which is bound before the slot is skipped.
        if (c.SamplerDirty[i] == 0 && c.Force == 0) {
            if (runLength > 0)
                D3D11API_DeviceContext_PSSetSamplers(static_cast<UINT>(runStart), static_cast<UINT>(runLength),
                                                     &c.SamplerObjects[runStart]);
            runLength = 0;
            continue;
        }
        c.SamplerDirty[i] = 0;
        ReleaseBound(c.SamplerObjects[i], c.SamplerOwned[i], D3D11API_SamplerState_Release);
        int owned = 0;
        ID3D11SamplerState* object =
            Obtain(c.SamplerTable, SamplerKey(c.Samplers[i]), owned, u"ID3D11SamplerState",
                   [&](ID3D11SamplerState** out) { return D3D11API_Device_CreateSamplerState(&c.Samplers[i], out); });
        if (object == nullptr) return -1;
        c.SamplerObjects[i] = object;
        c.SamplerOwned[i] = owned;
        if (runLength == 0) runStart = i;
        ++runLength;
    }
    // A run that reaches the last slot meets no unchanged slot to end it, so it is bound here.
    if (runLength > 0)
        D3D11API_DeviceContext_PSSetSamplers(static_cast<UINT>(runStart), static_cast<UINT>(runLength),
                                             &c.SamplerObjects[runStart]);
    return 0;
}

// Brings the context up to date before a draw. The results of the single steps are not passed on:
// a failure in one does not stop the others, and the return value is always 0.
int Graphics_D3D11_DeviceState_ApplyStateObjects()
{
    Graphics_D3D11_DeviceState_ApplySamplerStates();
    Graphics_D3D11_DeviceState_ApplyRasterizerState();
    Graphics_D3D11_DeviceState_ApplyDepthStencilState();
    Graphics_D3D11_DeviceState_ApplyBlendState();
    // Empty buffer slots are skipped, and only buffers marked dirty are uploaded.
    for (D3D11_CONSTANT_BUFFER* buffer : Cache().BaseBuffers)
        if (buffer != nullptr && buffer->Dirty != 0) Graphics_D3D11_ConstantBuffer_Update(buffer);
    return 0;
}

// Clears both the owned object and the shared table, as an owned object is in no table. With the
// description zeroed and the dirty flag off, the next apply does nothing until a new blend state
// is marked dirty or Force is set.
int Graphics_D3D11_DeviceState_ReleaseBlendStates()
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    c.BlendDirty = 0;
    c.CustomBlend = D3D11_BLEND_DESC{};
    ReleaseBound(c.BlendObject, c.BlendOwned, D3D11API_BlendState_Release);
    ReleaseTable(c.BlendTable, D3D11API_BlendState_Release);
    return 0;
}

int Graphics_D3D11_DeviceState_ReleaseDepthStencilStates()
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    c.DepthStencilDirty = 0;
    c.DepthStencil = D3D11_DEPTH_STENCIL_DESC{};
    ReleaseBound(c.DepthStencilObject, c.DepthStencilOwned, D3D11API_DepthStencilState_Release);
    ReleaseTable(c.DepthStencilTable, D3D11API_DepthStencilState_Release);
    return 0;
}

int Graphics_D3D11_DeviceState_ReleaseRasterizerStates()
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    c.RasterizerDirty = 0;
    c.Rasterizer = D3D11_RASTERIZER_DESC{};
    ReleaseBound(c.RasterizerObject, c.RasterizerOwned, D3D11API_RasterizerState_Release);
    ReleaseTable(c.RasterizerTable, D3D11API_RasterizerState_Release);
    return 0;
}

// Each slot is reset on its own because slots may hold owned objects; the shared table is emptied
// once, after the loop.
int Graphics_D3D11_DeviceState_ReleaseSamplerStates()
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    c.AnySamplerDirty = 0;
    for (int i = 0; i < DEVICE_SAMPLER_COUNT; ++i) {
        c.SamplerDirty[i] = 0;
        c.Samplers[i] = D3D11_SAMPLER_DESC{};
        ReleaseBound(c.SamplerObjects[i], c.SamplerOwned[i], D3D11API_SamplerState_Release);
    }
    ReleaseTable(c.SamplerTable, D3D11API_SamplerState_Release);
    return 0;
}

}  // namespace ViRez
