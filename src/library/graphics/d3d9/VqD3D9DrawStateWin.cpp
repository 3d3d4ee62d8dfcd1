// Direct3D 9 draw-state preparation: the graphics core's draw settings turned into cached device
// state before a draw, the blend-mode table, the choice of stage program or built-in pixel shader,
// alpha test and texture factor from the draw's textures, blend mode and blend graph, and the
// texture-set records of masks, filters, model and user-shader draws.
#include "graphics/d3d9/VqD3D9DrawState.h"

#include <cmath>
#include <cstring>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqGraphicsShader.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9ShaderConst.h"
#include "graphics/d3d9/VqD3D9ShadowMap.h"
#include "graphics/d3d9/VqD3D9Texture.h"

namespace ViRez {

// Indexed by blend mode. The -1 factors in rows 0, 6 and 7 make SendFactor leave the device's
// factors as they are. The third column is the ColorCode that selects the pixel shader or stage
// program. The apply looks a row up with the result of Graphics_EffectiveBlendMode and no range
// test, so that result must stay below D3D9_BLEND_TABLE.
const D3D9_BLEND_ROW g_D3D9BlendTable[D3D9_BLEND_TABLE] = {
    {-1, -1, 0, D3DBLENDOP_ADD, 0, 1},                                   // 0
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_ADD, 1, 1},  // 1
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_ADD, 1, 1},          // 2
    {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, 0, D3DBLENDOP_ADD, 1, 1},     // 3
    {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, 0, D3DBLENDOP_ADD, 1, 0},         // 4
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_ADD, 1, 1},          // 5
    {-1, -1, 0, D3DBLENDOP_ADD, 0, 1},                                   // 6
    {-1, -1, 0, D3DBLENDOP_ADD, 0, 1},                                   // 7
    {D3DBLEND_ONE, D3DBLEND_ZERO, 0, D3DBLENDOP_ADD, 1, 0},              // 8
    {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, 0, D3DBLENDOP_ADD, 1, 0},     // 9
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 2, D3DBLENDOP_ADD, 1, 1},  // 10
    {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, 1, D3DBLENDOP_ADD, 1, 1},         // 11
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 3, D3DBLENDOP_ADD, 1, 1},  // 12
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 3, D3DBLENDOP_ADD, 1, 1},          // 13
    {D3DBLEND_ZERO, D3DBLEND_ONE, 0, D3DBLENDOP_ADD, 1, 0},              // 14
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, 0, D3DBLENDOP_ADD, 1, 0},       // 15
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_REVSUBTRACT, 1, 1},  // 16
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, 4, D3DBLENDOP_ADD, 1, 1},       // 17
    {D3DBLEND_ONE, D3DBLEND_ONE, 4, D3DBLENDOP_ADD, 1, 1},               // 18
    {D3DBLEND_ONE, D3DBLEND_ONE, 4, D3DBLENDOP_REVSUBTRACT, 1, 1},       // 19
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, 5, D3DBLENDOP_ADD, 1, 1},       // 20
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ONE, 6, D3DBLENDOP_ADD, 1, 1},       // 21
    {D3DBLEND_ONE, D3DBLEND_ONE, 6, D3DBLENDOP_ADD, 1, 1},               // 22
};

// Written by the full rebuild in the apply. Kind becomes 0 for a draw without texture, 1 for a
// texture alone and 2 for a texture with a blend graph. SkipDraw becomes 1 only for blend kind 1
// with a border parameter of 255.
D3D9_DRAW_VERTEX_SETUP g_D3D9DrawVertexSetup;

namespace {

D3D9_RENDER_STATE_CACHE& Cache() { return g_D3D9StateCache; }
D3D9_DRAW_STATE_SECTION& Section() { return g_D3D9StateCache.Draw; }
bool HasDevice() { return D3D9API_Device_IsCreated() != 0; }
// While Force is set, the helpers below send a value even when the cache already holds it, which
// brings the device back in line with the cache.
bool Forced() { return Cache().Force != 0; }

// The shader path: the built-in pixel shaders are in use and the caller allows them.
bool ShaderPath(int shaderAllowed) { return g_GraphicsSettings.ProgrammableShaders == 1 && shaderAllowed != 0; }

// Clamps the device's stage count to 0..D3D9_STAGE_COUNT, so loops bounded by it stay inside the
// cache's stage array; a negative count becomes 0 and no stage state is sent.
int DeviceStages()
{
    const int n = g_D3D9DeviceCaps.TextureStageCount;
    return n < 0 ? 0 : n > D3D9_STAGE_COUNT ? D3D9_STAGE_COUNT : n;
}

// The start of a draw-state setter: -1 without a device, 1 when unchanged (and not forced), else
// the pending draws made (unless `noFlushWhileForced` and forced) and 0.
int Begin(bool unchanged, bool noFlushWhileForced = false)
{
    if (!HasDevice()) return -1;
    if (unchanged && !Forced()) return 1;
    // The flush has to come before the caller stores its new value, because queued vertices belong
    // to the state that was current when they were batched. Only the two texture setters ask to
    // skip it while forced.
    if (!(noFlushWhileForced && Forced())) Graphics_FlushPendingDraws();
    return 0;
}

// DrawDirty tells the next draw that preparation is needed. BlendDirty additionally makes the
// apply choose shader, program and blend values again; without it a changed texture is merely
// bound to the stages already in use.
int Done(bool blendDirty)
{
    Cache().DrawDirty = 1;
    if (blendDirty) Section().BlendDirty = 1;
    return 0;
}

// Begin's 1 for an unchanged value is success to the caller, so only a missing device is reported
// as -1.
int Result(int start) { return start < 0 ? -1 : 0; }

// One render state of the blend and alpha-test set: sent when forced or different.
void SendState(int& cached, int value, D3DRENDERSTATETYPE state)
{
    if (cached == value && !Forced()) return;
    D3D9API_Device_SetRenderState(state, static_cast<DWORD>(value));
    cached = value;
}

// A blend factor or operation: -1 leaves the device's value; forced, a cached value above 1 is
// sent again.
void SendFactor(int& cached, int value, D3DRENDERSTATETYPE state)
{
    if (value == -1) {
        if (Forced() && cached > 1) D3D9API_Device_SetRenderState(state, static_cast<DWORD>(cached));
        return;
    }
    SendState(cached, value, state);
}

// Here -1 sends nothing even while forced, unlike SendFactor, which may then repeat the cached
// value.
void StageState(int& cached, int value, int stage, D3DTEXTURESTAGESTATETYPE type)
{
    if (value == -1) return;
    if (cached == value && !Forced()) return;
    D3D9API_Device_SetTextureStageState(static_cast<DWORD>(stage), type, static_cast<DWORD>(value));
    cached = value;
}

// Textures are compared by pointer alone, and a null pointer unbinds the stage.
void StageTexture(int stage, IDirect3DBaseTexture9* texture)
{
    D3D9_STAGE_ENTRY& e = Cache().Stages[stage];
    if (e.Texture == texture && !Forced()) return;
    D3D9API_Device_SetTexture(static_cast<DWORD>(stage), texture);
    e.Texture = texture;
}

// One stage's operations; ResultArg only where the device has the temporary register.
void StageOperations(int stage, const D3D9_TEXTURE_SET_STAGE& s)
{
    D3D9_STAGE_ENTRY& e = Cache().Stages[stage];
    if (g_D3D9DeviceCaps.TempRegister != 0 && s.ResultArg != -1) {
        // The cache holds 0 or 1 here, not the D3DTA constant: 0 stands for D3DTA_CURRENT and 1
        // for D3DTA_TEMP. A ResultArg of 5 is therefore compared and stored as 1, and a comparison
        // with the raw value would send the state again on each call.
        const int value = s.ResultArg == 0 ? 0 : 1;
        if (e.ResultArg != value || Forced()) {
            D3D9API_Device_SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_RESULTARG,
                                                value == 0 ? D3DTA_CURRENT : D3DTA_TEMP);
            e.ResultArg = value;
        }
    }
    StageState(e.AlphaOp, s.AlphaOp, stage, D3DTSS_ALPHAOP);
    StageState(e.AlphaArg1, s.AlphaArg1, stage, D3DTSS_ALPHAARG1);
    StageState(e.AlphaArg2, s.AlphaArg2, stage, D3DTSS_ALPHAARG2);
    StageState(e.ColorOp, s.ColorOp, stage, D3DTSS_COLOROP);
    StageState(e.ColorArg1, s.ColorArg1, stage, D3DTSS_COLORARG1);
    StageState(e.ColorArg2, s.ColorArg2, stage, D3DTSS_COLORARG2);
}

// The forced path of SendStages gives this entry to the stages beyond the used ones, so that no
// operation of an earlier, longer program stays active on them.
const D3D9_TEXTURE_SET_STAGE kDisabledStage = {
    nullptr, 0, 0, 0, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE};

// Sends `count` stages (textures, coordinate sets and, unless keep, operations); stages from
// `count` on lose their textures. On the shader path only textures (and the shader at stage 0).
void SendStages(const D3D9_TEXTURE_SET_STAGE* stages, int count, int keep, bool shaderPath,
                IDirect3DPixelShader9* shader, bool bindShader)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    const int deviceStages = DeviceStages();
    // Direct3D 9 ignores the texture stage operations while a pixel shader is bound, so the fixed
    // path must unbind it first. With keep set the caller owns shader and operations, and neither
    // is touched.
    if (!shaderPath && keep == 0) Graphics_D3D9_DeviceState_ResetPixelShader(0);
    // A forced send walks the whole stage array and not only `count` entries. Stages past the end
    // get a null texture, coordinate set 0 and disabled operations, so nothing on the device
    // depends on what was bound before.
    if (Forced()) {
        for (int i = 0; i < D3D9_STAGE_COUNT; ++i) {
            if (i < count) {
                StageTexture(i, stages[i].Texture);
                if (!shaderPath && i < deviceStages)
                    StageState(c.Stages[i].TexCoordIndex, stages[i].TexCoordIndex, i, D3DTSS_TEXCOORDINDEX);
            } else {
                StageTexture(i, nullptr);
                if (!shaderPath && i < deviceStages) StageState(c.Stages[i].TexCoordIndex, 0, i, D3DTSS_TEXCOORDINDEX);
            }
            if (keep != 0) continue;
            if (shaderPath) {
                if (i == 0 && bindShader) Graphics_D3D9_DeviceState_SetPixelShader(shader, 1);
                continue;
            }
            if (i < deviceStages) StageOperations(i, i < count ? stages[i] : kDisabledStage);
        }
        return;
    }
    int i = 0;
    for (; i < count && i < D3D9_STAGE_COUNT; ++i) {
        // Stages 0 and 1 are handled whenever `count` reaches them; later ones only while the
        // previous stage is still active. With a program whose stage 1 is the terminating one,
        // stages 0 and 1 are sent and the loop ends at i = 2. On the shader path it ends at i = 2
        // too, as the built-in shaders get at most two textures.
        if (keep == 0 && i > 1 && (shaderPath || c.Stages[i - 1].AlphaOp == D3DTOP_DISABLE)) break;
        StageTexture(i, stages[i].Texture);
        // Textures may go to slots above the device's fixed stages, since pixel shaders can sample
        // them, but coordinate sets and operations exist only for the fixed stages.
        if (!shaderPath && i < deviceStages)
            StageState(c.Stages[i].TexCoordIndex, stages[i].TexCoordIndex, i, D3DTSS_TEXCOORDINDEX);
        if (keep != 0 || shaderPath || i >= deviceStages) continue;
        StageOperations(i, stages[i]);
    }
    // Continues from where the loop above stopped, so a break there also unbinds the textures of
    // the stages it did not reach.
    for (; i < D3D9_STAGE_COUNT; ++i)
        if (c.Stages[i].Texture != nullptr) StageTexture(i, nullptr);
    if (shaderPath && bindShader && keep == 0) {
        // An equal pointer is not enough to skip the bind: when PixelShaderOwned is 0 the built-in
        // shader is not the one in force, and it has to be set again.
        if (shader != c.PixelShader || c.PixelShaderOwned == 0) Graphics_D3D9_DeviceState_SetPixelShader(shader, 1);
    }
}

// A table program as stage entries (terminating stage included), with textures attached later.
int ProgramStages(const D3D9_STAGE_PROGRAM& program, D3D9_TEXTURE_SET_STAGE* out)
{
    // One entry more than StageCount is copied because the terminating stage must reach the device
    // to switch off what follows: a program of 2 stages yields 3 entries. A program that fills
    // every stage has no room for it and is cut at D3D9_STAGE_COUNT.
    const int n = program.StageCount + 1 > D3D9_STAGE_COUNT ? D3D9_STAGE_COUNT : program.StageCount + 1;
    for (int i = 0; i < n; ++i) {
        const D3D9_STAGE_PROGRAM_STAGE& s = program.Stages[i];
        out[i] = D3D9_TEXTURE_SET_STAGE{nullptr,     0,         s.TexCoordIndex, s.ResultArg, s.AlphaArg1,
                                        s.AlphaArg2, s.AlphaOp, s.ColorArg1,     s.ColorArg2, s.ColorOp};
    }
    return n;
}

// Which texture each stage samples (the assignment of the draw's kind and path).
void AssignTextures(D3D9_TEXTURE_SET_STAGE* stages, int count, bool shaderPath)
{
    const D3D9_DRAW_STATE_SECTION& s = Section();
    IDirect3DBaseTexture9* t[3] = {nullptr, nullptr, nullptr};
    if (s.Texture == nullptr) {
        const int mode = s.BlendMode;
        const int code = mode >= 0 && mode < D3D9_BLEND_TABLE ? g_D3D9BlendTable[mode].ColorCode : 0;
        // The stage programs of colour codes 3 and 6, which are table modes 12, 13, 21 and 22, get
        // a white texture at stage 0 when the draw has none. An out-of-range blend mode counts as
        // code 0 and gets no texture.
        if (!shaderPath && (code == 3 || code == 6)) t[0] = Graphics_D3D9_WhiteTexture();
    } else if (s.BlendTexture == nullptr) {
        t[0] = s.Texture;
    } else if (shaderPath) {
        // The shader path has one fixed order for every blend kind, main texture first and blend
        // graph second. The fixed path below varies the order with the kind, so the two must not
        // be mixed up when textures are bound again.
        t[0] = s.Texture;
        t[1] = s.BlendTexture;
    } else if (s.BlendKind == 0) {
        t[0] = s.BlendTexture;
        t[1] = s.Texture;
    } else if (s.BlendKind == 1) {
        t[0] = s.BlendTexture;
        // With alpha blend the main texture moves to stage 2 and stage 1 stays empty.
        // EditForThreshold computes its `main` stage by the same rule, so both places have to
        // change together.
        t[s.AlphaBlend != 0 ? 2 : 1] = s.Texture;
    } else {
        t[0] = s.Texture;
        t[1] = s.BlendTexture;
    }
    for (int i = 0; i < count; ++i) stages[i].Texture = i < 3 ? t[i] : nullptr;
}

// The texture of a record's handle: a loaded Graph's first piece, else a loaded ShadowMap's.
IDirect3DBaseTexture9* HandleTexture(int handle)
{
    if (GRAPH_HANDLE_DATA* graph = Graphics_GetGraphRecord(handle, 0)) {
        const D3D9_TEXTURE_OBJECTS* o = Graphics_D3D9_GraphObjects(graph);
        return o != nullptr ? o->Texture : nullptr;
    }
    if (SHADOWMAP_HANDLE_DATA* map = Graphics_GetShadowMapRecord(handle, 0))
        return map->Data != nullptr ? Graphics_D3D9_ShadowMapObjects(map)->Texture : nullptr;
    return nullptr;
}

// The render-state values of one apply.
struct BlendValues {
    // Both initialisations of this struct in the apply are positional and every member is an int,
    // so a reordered member would move values to the wrong render state without a compile error.
    int AlphaTestEnable, AlphaRef, AlphaFunc, AlphaBlendEnable, SeparateAlphaBlendEnable, TextureFactor;
    // These six go through SendFactor, where -1 means that the device keeps its value; the
    // built-in draws use that for the three alpha entries, as separate alpha blending is off for
    // them.
    int SrcBlend, DestBlend, BlendOp, SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
};

void SendBlendValues(const BlendValues& v, bool shaderPath, bool thresholdShader, float scale, float offset)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    SendState(c.AlphaFunc, v.AlphaFunc, D3DRS_ALPHAFUNC);
    SendState(c.AlphaRef, v.AlphaRef, D3DRS_ALPHAREF);
    SendState(c.AlphaTestEnable, v.AlphaTestEnable, D3DRS_ALPHATESTENABLE);
    SendState(c.AlphaBlendEnable, v.AlphaBlendEnable, D3DRS_ALPHABLENDENABLE);
    // The texture factor is cached only where it is sent: a factor kept on the shader path without
    // reaching the device would later stop the fixed path from sending that very value, and the
    // stage program would blend with whatever factor the device still held.
    if (!shaderPath) SendState(c.TextureFactor, v.TextureFactor, D3DRS_TEXTUREFACTOR);
    // This constant gives pixel shaders what the fixed path reads from the texture factor. In
    // threshold mode it carries scale and offset in the last two components instead of a colour.
    float factor[4];
    if (thresholdShader) {
        factor[0] = factor[1] = 0.0f;
        factor[2] = scale;
        factor[3] = offset;
    } else {
        const auto f = static_cast<uint32_t>(v.TextureFactor);
        // The factor is packed as ARGB, so the lowest byte is blue and lands in component 0, while
        // alpha lands in component 3. 0x80FFFFFF becomes 1, 1, 1 and about 0.502.
        factor[0] = static_cast<float>(f & 0xFF) / 255.0f;
        factor[1] = static_cast<float>((f >> 8) & 0xFF) / 255.0f;
        factor[2] = static_cast<float>((f >> 16) & 0xFF) / 255.0f;
        factor[3] = static_cast<float>((f >> 24) & 0xFF) / 255.0f;
    }
    Graphics_D3D9_ShaderConst_Set(&g_D3D9ShaderConst, D3D9_SHADERCONST_PS_FLOAT, 0, 5, factor, 1, 1);
    SendFactor(c.SrcBlend, v.SrcBlend, D3DRS_SRCBLEND);
    SendFactor(c.DestBlend, v.DestBlend, D3DRS_DESTBLEND);
    SendFactor(c.BlendOp, v.BlendOp, D3DRS_BLENDOP);
    SendState(c.SeparateAlphaBlendEnable, v.SeparateAlphaBlendEnable, D3DRS_SEPARATEALPHABLENDENABLE);
    SendFactor(c.SrcBlendAlpha, v.SrcBlendAlpha, D3DRS_SRCBLENDALPHA);
    SendFactor(c.DestBlendAlpha, v.DestBlendAlpha, D3DRS_DESTBLENDALPHA);
    SendFactor(c.BlendOpAlpha, v.BlendOpAlpha, D3DRS_BLENDOPALPHA);
}

// The program edits of the fixed path (on a copy of the table program).
void EditForIgnoreColor(D3D9_TEXTURE_SET_STAGE* st, int programStages, int kind, bool blend)
{
    // Without a blend graph the texture's colour is replaced by the texture factor, which the
    // apply leaves fully white for this case. The complement bit is kept: D3DTA_TEXTURE with
    // complement becomes D3DTA_TFACTOR with complement, so an inverting program still inverts.
    if (!blend) {
        if ((st[0].ColorArg1 & 0xF) == D3DTA_TEXTURE)
            st[0].ColorArg1 = static_cast<int>(D3DTA_TFACTOR | (st[0].ColorArg1 & D3DTA_COMPLEMENT));
        return;
    }
    // For the cross-fade, stage 0 passes on the vertex colour and the later stages hand the
    // current colour through unchanged. Only colour operations are replaced; the alpha operations
    // still mix the two textures. Stage 2 is edited only in a program of exactly three stages.
    if (kind == 0) {
        st[0].ColorOp = D3DTOP_SELECTARG1;
        st[0].ColorArg1 = D3DTA_DIFFUSE;
        for (int i = 1; i <= 2 && i < programStages; ++i) {
            if (i == 2 && programStages != 3) break;
            st[i].ColorOp = D3DTOP_SELECTARG1;
            st[i].ColorArg1 = D3DTA_CURRENT;
        }
    } else if (kind == 2) {
        st[0].ColorArg1 = D3DTA_DIFFUSE;
    }
}

void EditForThreshold(D3D9_TEXTURE_SET_STAGE* st, int programStages, int range, float offset, int ignoreColor,
                      int alphaBlend)
{
    if (programStages < 2) return;
    // A render-state byte cannot be negative, so the caller stores the offset's absolute value in
    // the factor's alpha and the sign is expressed here by choosing subtraction or addition.
    st[0].AlphaOp = offset < 0.0f ? D3DTOP_SUBTRACT : D3DTOP_ADD;
    // A fixed stage can scale only by 1, 2 or 4, so the gain is picked in steps from the range:
    // 200 gives 1, 100 gives 2 and 30 gives 4. A narrower range needs a steeper edge. The shader
    // path takes the scale itself.
    st[1].AlphaOp = range > 128 ? D3DTOP_MODULATE : range > 64 ? D3DTOP_MODULATE2X : D3DTOP_MODULATE4X;
    if (ignoreColor == 0) return;
    const int main = alphaBlend != 0 ? 2 : 1;
    if (main >= programStages) return;
    D3D9_TEXTURE_SET_STAGE& m = st[main];
    // Takes the main texture's colour out of its stage while the alpha operations stay. A plain
    // selection passes on the current colour, with the complement kept if there was one; a
    // modulation drops to its second argument, so the texture no longer contributes.
    if (m.ColorOp == D3DTOP_SELECTARG1 && m.ColorArg1 == D3DTA_TEXTURE) {
        m.ColorArg1 = D3DTA_CURRENT;
    } else if (m.ColorOp == D3DTOP_SELECTARG1 && m.ColorArg1 == (D3DTA_TEXTURE | D3DTA_COMPLEMENT)) {
        m.ColorArg1 = D3DTA_CURRENT | D3DTA_COMPLEMENT;
    } else if ((m.ColorOp == D3DTOP_MODULATE || m.ColorOp == D3DTOP_MODULATE2X || m.ColorOp == D3DTOP_MODULATE4X) &&
               m.ColorArg1 == D3DTA_TEXTURE) {
        m.ColorOp = D3DTOP_SELECTARG2;
    }
}

// Step 8 of the apply: a new number of used stages re-sends the sampler filter and anisotropy so
// that newly used stages get them.
void NoteStagesInUse(int count)
{
    D3D9_RENDER_STATE_CACHE& c = Cache();
    if (c.StagesInUse == count) return;
    c.StagesInUse = count;
    // Force is raised because both setters would otherwise see their cached value unchanged and
    // send nothing. The old value is put back, not 0, since the surrounding apply may itself be
    // running forced.
    const int force = c.Force;
    c.Force = 1;
    Graphics_D3D9_DeviceState_SetSampleFilterMode(c.FilterMode);
    if (c.MaxAnisotropy != -1) Graphics_D3D9_DeviceState_SetMaxAnisotropy(c.MaxAnisotropy, -1);
    c.Force = force;
}

}  // namespace

// ---- Setters ------------------------------------------------------------------------------------

int Graphics_D3D9_DrawState_SetTexture(IDirect3DBaseTexture9* texture)
{
    D3D9_DRAW_STATE_SECTION& s = Section();
    const int start = Begin(s.Texture == texture, true);
    if (start != 0) return Result(start);
    // Only a texture appearing or disappearing changes the choice of program or shader. Replacing
    // one texture by another leaves the blend state clean, and the apply then takes its short
    // route.
    const bool presence = (s.Texture == nullptr) != (texture == nullptr);
    s.Texture = texture;
    s.TextureChanged = 1;
    return Done(presence);
}

int Graphics_D3D9_DrawState_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height)
{
    D3D9_DRAW_STATE_SECTION& s = Section();
    const int start = Begin(s.BlendTexture == texture, true);
    if (start != 0) return Result(start);
    const bool presence = (s.BlendTexture == nullptr) != (texture == nullptr);
    s.BlendTexture = texture;
    // The size belongs to the blend graph, so clearing the graph leaves the last stored size
    // alone.
    if (texture != nullptr) Graphics_DrawSection_SetBlendSize(s, width, height);
    s.TextureChanged = 1;
    return Done(presence);
}

int Graphics_D3D9_DrawState_SetBlendParam(int kind, const int* parameters)
{
    D3D9_DRAW_STATE_SECTION& s = Section();
    const int* p = Graphics_BlendParams(parameters);
    // With no second argument to Begin, a forced call flushes here too, unlike in the two texture
    // setters.
    const int start = Begin(Graphics_DrawSection_BlendParamUnchanged(s, kind, p));
    if (start != 0) return Result(start);
    Graphics_DrawSection_StoreBlendParam(s, kind, p);
    return Done(true);
}

int Graphics_D3D9_DrawState_SetBlendMode(int mode, int colorKey, int alphaBlend)
{
    D3D9_DRAW_STATE_SECTION& s = Section();
    // The three values form one key: a change in any of them flushes once and marks the blend
    // state once, and the apply later combines them in Graphics_EffectiveBlendMode.
    const int start = Begin(s.BlendMode == mode && s.ColorKey == colorKey && s.AlphaBlend == alphaBlend);
    if (start != 0) return Result(start);
    s.BlendMode = mode;
    s.ColorKey = colorKey;
    s.AlphaBlend = alphaBlend;
    return Done(true);
}

int Graphics_D3D9_DrawState_SetAlphaTest(int mode, int reference)
{
    D3D9_DRAW_STATE_SECTION& s = Section();
    // A mode of -1 means no explicit test, and the apply then uses the test that follows from the
    // blend settings; any other mode replaces that test completely.
    const int start = Begin(s.AlphaTestMode == mode && s.AlphaTestRef == reference);
    if (start != 0) return Result(start);
    s.AlphaTestMode = mode;
    s.AlphaTestRef = reference;
    return Done(true);
}

int Graphics_D3D9_DrawState_SetIgnoreColor(int flag)
{
    D3D9_DRAW_STATE_SECTION& s = Section();
    const int start = Begin(s.IgnoreColor == flag);
    if (start != 0) return Result(start);
    // Affects both paths: it is part of the pixel-shader index, and on the fixed path it triggers
    // the edits of the copied stage program.
    s.IgnoreColor = flag;
    return Done(true);
}

int Graphics_D3D9_DrawState_SetUseVertexColor(int flag)
{
    D3D9_DRAW_STATE_SECTION& s = Section();
    // This flag and the vertex-alpha one take part only in choosing the fixed path's stage program
    // for textured draws; the pixel-shader index does not contain them.
    const int start = Begin(s.UseVertexColor == flag);
    if (start != 0) return Result(start);
    s.UseVertexColor = flag;
    return Done(true);
}

int Graphics_D3D9_DrawState_SetUseVertexAlpha(int flag)
{
    D3D9_DRAW_STATE_SECTION& s = Section();
    const int start = Begin(s.UseVertexAlpha == flag);
    if (start != 0) return Result(start);
    s.UseVertexAlpha = flag;
    return Done(true);
}

// ---- Texture, blend and stage program or pixel shader --------------------------------------------

int Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(const D3D9_TEXTURE_SET* textureSet, int keepStageStates,
                                                       int texturesAreHandles, int shaderAllowed)
{
    // There are three routes. A given record is sent as it stands, a draw state with a clean blend
    // part at most binds textures again, and everything else is rebuilt from the section. The
    // dirty flags are cleared by the last two only, so a caller that passes a record must mark the
    // section itself.
    if (!HasDevice()) return -1;
    D3D9_RENDER_STATE_CACHE& c = Cache();
    D3D9_DRAW_STATE_SECTION& s = c.Draw;
    const bool shaderPath = ShaderPath(shaderAllowed);
    D3D9_TEXTURE_SET_STAGE stages[D3D9_STAGE_COUNT];

    if (textureSet != nullptr) {
        const int count = textureSet->TextureCount < 0                  ? 0
                          : textureSet->TextureCount > D3D9_STAGE_COUNT ? D3D9_STAGE_COUNT
                                                                        : textureSet->TextureCount;
        for (int i = 0; i < count; ++i) {
            stages[i] = textureSet->Stages[i];
            // Handles are looked up at each apply, so the record may outlive the texture object it
            // led to earlier.
            if (texturesAreHandles != 0) stages[i].Texture = HandleTexture(textureSet->Stages[i].Handle);
        }
        const BlendValues v{textureSet->AlphaTestEnable,
                            textureSet->AlphaRef,
                            textureSet->AlphaFunc,
                            textureSet->AlphaBlendEnable,
                            textureSet->SeparateAlphaBlendEnable,
                            textureSet->TextureFactor,
                            textureSet->SrcBlend,
                            textureSet->DestBlend,
                            textureSet->BlendOp,
                            textureSet->SrcBlendAlpha,
                            textureSet->DestBlendAlpha,
                            textureSet->BlendOpAlpha};
        SendBlendValues(v, shaderPath, false, 1.0f, 0.0f);
        // With bindShader at 0 the record route leaves the choice of pixel shader to its caller on
        // the shader path; on the fixed path SendStages still unbinds it unless keepStageStates is
        // set.
        SendStages(stages, count, keepStageStates, shaderPath, nullptr, false);
        return 0;
    }

    if (!Forced() && s.BlendDirty == 0) {
        if (s.TextureChanged == 0) return 0;
        // Only a texture changed: the same assignment re-bound, the operations untouched.
        for (D3D9_TEXTURE_SET_STAGE& stage : stages)
            stage = D3D9_TEXTURE_SET_STAGE{nullptr, 0, -1, -1, -1, -1, -1, -1, -1, -1};
        const int count = c.StagesInUse > 0 ? c.StagesInUse : 1;
        // The path is taken from PixelShaderOwned, not from shaderAllowed, because the textures
        // must match the shader or program that is bound now. StagesInUse may be 0 after an
        // untextured shader draw, hence the minimum of one stage above.
        AssignTextures(stages, count, c.PixelShaderOwned != 0);
        for (int i = 0; i < count && i < D3D9_STAGE_COUNT; ++i) StageTexture(i, stages[i].Texture);
        c.DrawDirty = 1;
        s.TextureChanged = 0;
        return 0;
    }
    // Vertices batched under the old kind or program are drawn before either changes.
    Graphics_FlushPendingDraws();
    // The flags are cleared only after the flush and before the rebuild, which reads the section
    // afresh.
    s.TextureChanged = 0;
    s.BlendDirty = 0;
    c.DrawDirty = 1;

    const int e = Graphics_EffectiveBlendMode(s.BlendMode, g_DrawState.AlphaTarget, s.Texture != nullptr,
                                              s.BlendTexture != nullptr, s.BlendKind, s.ColorKey, s.AlphaBlend,
                                              g_D3D9DeviceCaps.BlendOp != 0);
    const D3D9_BLEND_ROW& row = g_D3D9BlendTable[e];
    const int code = row.ColorCode;
    BlendValues v{0,
                  0,
                  D3DCMP_GREATER,
                  row.BlendEnable,
                  0,
                  static_cast<int>(0xFFFFFFFFu),
                  row.SrcBlend,
                  row.DestBlend,
                  row.BlendOp,
                  -1,
                  -1,
                  -1};
    bool thresholdShader = false;
    float scale = 1.0f, offset = 0.0f;
    int programStages = 0, count = 0;
    IDirect3DPixelShader9* shader = nullptr;
    D3D9_DRAW_VERTEX_SETUP& batch = g_D3D9DrawVertexSetup;
    // Builds an ARGB factor with white colour and the given alpha, keeping the low 8 bits: 64
    // gives 0x40FFFFFF.
    const auto white = [](int alpha) {
        return static_cast<int>(static_cast<uint32_t>(alpha & 0xFF) << 24 | 0xFFFFFFu);
    };

    if (s.Texture != nullptr) {
        // Selects the program's alpha variant: 0 ignores texture alpha, 1 is for alpha blending, 2
        // for the rest. A plain texture without colour key gets 0 when depth testing is off or a
        // blend graph is present, but 2 when depth testing is on and it is drawn alone. Only
        // variant 0 sets igtalpha.
        const int a = s.AlphaBlend == 0 && s.ColorKey == 0 && (c.ZEnable == 0 || s.BlendTexture != nullptr) ? 0
                      : s.AlphaBlend != 0                                                                   ? 1
                                                                                                            : 2;
        const int igtalpha = a == 0 ? 1 : 0;
        // Level 0 means no blend graph and 1 to 3 stand for blend kinds 0 to 2. A kind outside
        // that range is treated as 0, which keeps the shader and program indices in bounds. From
        // here on `kind` holds the corrected value.
        const int level = s.BlendTexture == nullptr ? 0 : 1 + (s.BlendKind >= 0 && s.BlendKind <= 2 ? s.BlendKind : 0);
        const int kind = level == 0 ? -1 : level - 1;
        batch.SkipDraw = 0;
        batch.Kind = level == 0 ? 1 : 2;
        if (kind == -1) {
            // The comparison is D3DCMP_GREATER, so colour-keyed texels need an alpha above 16 to
            // be drawn. The automatic test for blended modes keeps reference 0 and drops only
            // pixels of alpha 0.
            if (s.ColorKey != 0) {
                v.AlphaTestEnable = 1;
                v.AlphaRef = 16;
            } else if (row.BlendEnable != 0 && row.AutoAlphaTest != 0) {
                v.AlphaTestEnable = 1;
            }
        } else if (kind == 0) {
            if (s.ColorKey != 0 || row.BlendEnable != 0 || s.AlphaBlend != 0) v.AlphaTestEnable = 1;
            // The cross-fade position travels in the factor's alpha: 128 gives 0x80FFFFFF, which
            // the pixel shader receives as about 0.502.
            v.TextureFactor = white(s.CrossFadeParam);
        } else if (kind == 1) {
            const int p1 = s.BorderParam, range = s.BorderRange;
            batch.SkipDraw = p1 == 255 ? 1 : 0;
            // A range of 0 or 1 gives a hard edge by alpha test alone, with blending switched off.
            // Pixels pass when their alpha is at least the border parameter. For parameter 0 with
            // alpha or a colour key the reference is raised to 1, as 0 would let fully transparent
            // pixels through.
            if (range < 2) {
                v.AlphaTestEnable = 1;
                v.AlphaFunc = D3DCMP_GREATEREQUAL;
                v.AlphaRef = p1 == 0 && (s.AlphaBlend != 0 || s.ColorKey != 0) ? 1 : p1;
                v.AlphaBlendEnable = 0;
                v.TextureFactor = white(0);
                thresholdShader = shaderPath;
            } else {
                v.AlphaBlendEnable = 1;
                Graphics_ThresholdFactor(p1, range, &scale, &offset);
                // The fixed path needs the offset's magnitude as a byte, while the shader gets the
                // signed value. An offset of -0.5 gives an alpha of 127, and EditForThreshold then
                // selects subtraction.
                v.TextureFactor = white(static_cast<int>(std::fabs(offset) * 255.0f));
                thresholdShader = shaderPath;
            }
        } else {
            if (row.BlendEnable != 0) v.AlphaTestEnable = 1;
        }
        if (shaderPath) {
            const int block = level;
            // Each level owns 56 entries: 7 colour codes times 2 for IgnoreColor times 2 for
            // igtalpha times 2. The last factor is not varied here, so the index is even. Level 2,
            // code 3, IgnoreColor 1 and igtalpha 0 give 112 + 28 = 140.
            shader = g_D3D9Shaders.Texture[block * 56 + ((code * 2 + (s.IgnoreColor != 0 ? 1 : 0)) * 2 + igtalpha) * 2];
            count = level == 0 ? 1 : 2;
            AssignTextures(stages, count, true);
        } else {
            const D3D9_STAGE_PROGRAM& program = g_D3D9StagePrograms[Graphics_D3D9_StageProgramIndex(
                code, level, s.UseVertexColor != 0 ? 1 : 0, s.UseVertexAlpha != 0 ? 1 : 0, a)];
            programStages = program.StageCount;
            // `count` includes the terminating stage while programStages does not: the edits and
            // NoteStagesInUse need the working stages, SendStages needs the terminator as well.
            count = ProgramStages(program, stages);
            if (s.IgnoreColor != 0 && kind != 1) EditForIgnoreColor(stages, programStages, kind, level != 0);
            if (kind == 1 && s.BorderRange >= 2)
                EditForThreshold(stages, programStages, s.BorderRange, offset, s.IgnoreColor, s.AlphaBlend);
            AssignTextures(stages, count, false);
        }
    } else {
        batch.Kind = 0;
        batch.SkipDraw = 0;
        if (shaderPath) {
            shader = g_D3D9Shaders.NoTexture[code * 2];
            // With a count of 0, SendStages unbinds every texture that is still cached as bound.
            count = 0;
        } else {
            // Mode 3 has colour code 0 in the table like several other modes, so it has to be
            // singled out here to get program 7 of its own when nothing is textured.
            const D3D9_STAGE_PROGRAM& program = g_D3D9UntexturedStagePrograms[e == 3 ? 7 : code];
            programStages = program.StageCount;
            count = ProgramStages(program, stages);
            AssignTextures(stages, count, false);
        }
    }
    NoteStagesInUse(shaderPath ? count : programStages);
    // Has to follow the blend-kind cases above, as it replaces their enable, function and
    // reference, the border threshold's included.
    if (s.AlphaTestMode != -1) {
        v.AlphaTestEnable = 1;
        v.AlphaFunc = s.AlphaTestMode;
        v.AlphaRef = s.AlphaTestRef;
    }
    SendBlendValues(v, shaderPath, thresholdShader, scale, offset);
    SendStages(stages, count, keepStageStates, shaderPath, shader, true);
    return 0;
}

int Graphics_D3D9_DeviceState_SetDrawTextures(const D3D9_TEXTURE_SET* textureSet, int keepStageStates,
                                              int texturesAreHandles, int shaderAllowed)
{
    if (!HasDevice()) return -1;
    // The record route of the apply does not flush by itself, so draws batched under the old state
    // must go out first.
    Graphics_FlushPendingDraws();
    Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(textureSet, keepStageStates, texturesAreHandles, shaderAllowed);
    D3D9_RENDER_STATE_CACHE& c = Cache();
    // The record has overwritten textures and blend states behind the section's back. Marking the
    // section dirty makes the next ordinary draw rebuild them in full instead of trusting values
    // that no longer match the device.
    c.Draw.BlendDirty = 1;
    c.Draw.TextureChanged = 1;
    c.DrawDirty = 1;
    return 0;
}

// ---- Preparation --------------------------------------------------------------------------------

void Graphics_D3D9_PrepareDrawState(int flags)
{
    if (!HasDevice()) return;
    D3D9_RENDER_STATE_CACHE& c = Cache();
    D3D9_DRAW_STATE_SECTION& s = c.Draw;
    DRAW_STATE& d = g_DrawState;
    // Cleared before the work, not after it: a setter below that changes something raises
    // DrawDirty again, and that mark survives this call.
    c.DrawDirty = 0;
    d.Changed = 0;
    const bool shaderPath = ShaderPath(1);

    // Draws without flag 0x2000 use no user shaders, so whatever is bound is released.
    // PrepareUserShaderDraw sets the flag to keep its shaders.
    if ((flags & 0x2000) == 0) {
        Graphics_D3D9_DeviceState_ResetVertexShader(1);
        Graphics_D3D9_DeviceState_ResetPixelShader(1);
    }
    // Only the cache forgets the buffers; nothing is sent to the device at this point.
    c.IndexBuffer = nullptr;
    c.VertexBuffer = nullptr;

    Graphics_PrepareLighting<Graphics_D3D9_DeviceState_SetLighting, Graphics_D3D9_DeviceState_SetMaterial,
                             Graphics_D3D9_DeviceState_SetSpecularEnable,
                             Graphics_D3D9_DeviceState_SetUseVertexDiffuseColor,
                             Graphics_D3D9_DeviceState_SetUseVertexSpecularColor>(flags, c);

    if ((flags & 0x800) == 0) {
        // The four entries are depth enable, depth write, comparison and bias, in that order. With
        // depth off, the 2D branch also turns the write flag off, while the 3D branch leaves it
        // alone, as Direct3D 9 writes no depth while testing is disabled.
        const int* depth = d.Depth2D;
        if (depth[0] != 0) {
            if (c.ZEnable != depth[0]) Graphics_D3D9_DeviceState_SetZEnable(depth[0]);
            if (c.ZWrite != depth[1]) Graphics_D3D9_DeviceState_SetZWrite(depth[1]);
            if (c.ZFunc != depth[2]) Graphics_D3D9_DeviceState_SetZFunc(depth[2]);
            if (c.DepthBias != depth[3]) Graphics_D3D9_DeviceState_SetDepthBias(depth[3]);
        } else {
            if (c.ZEnable != 0) Graphics_D3D9_DeviceState_SetZEnable(0);
            if (c.ZWrite != 0) Graphics_D3D9_DeviceState_SetZWrite(0);
        }
    } else {
        const int* depth = d.Depth3D;
        if (depth[0] == 0) {
            if (c.ZEnable != 0) Graphics_D3D9_DeviceState_SetZEnable(0);
        } else {
            if (c.ZEnable != depth[0]) Graphics_D3D9_DeviceState_SetZEnable(depth[0]);
            if (c.ZWrite != depth[1]) Graphics_D3D9_DeviceState_SetZWrite(depth[1]);
            if (c.ZFunc != depth[2]) Graphics_D3D9_DeviceState_SetZFunc(depth[2]);
            if (c.DepthBias != depth[3]) Graphics_D3D9_DeviceState_SetDepthBias(depth[3]);
        }
    }
    // A fill mode of 0 means that the draw state has no wish, so the cached mode stays.
    if (d.FillMode != 0 && c.FillMode != d.FillMode) Graphics_D3D9_DeviceState_SetFillMode(d.FillMode);
    const int fog = (flags & 0x80) != 0 ? d.FogEnable : 0;
    if (fog != c.FogEnable) Graphics_D3D9_DeviceState_SetFogEnable(fog);

    // Read after the lighting preparation, which is handed the specular setter and can change this
    // cached value. A 3D draw with specular is kept off the built-in pixel shaders.
    const bool specularOn = c.SpecularEnable != 0;
    const bool stageProgramFor3D = (flags & 0x800) != 0 && specularOn;
    bool applied = false;
    if ((flags & 0x100) == 0) {
        int alphaBlend = 0, colorKey = 0;
        Graphics_DrawAlphaFlags(flags, &alphaBlend, &colorKey);
        const int tintWhite = d.TintRed == 255 && d.TintGreen == 255 && d.TintBlue == 255;
        // Vertex colour matters when the vertices carry their own or the tint is not white: a tint
        // of 255, 255, 200 sets the flag, as it has to reach the pixels through the vertices.
        const int useColor = (flags & 0x20) != 0 || tintWhite == 0 ? 1 : 0;
        const int useAlpha =
            (flags & 0x40) != 0 || d.BlendMode != 0 || g_GraphicsSettings.BlendParamAsVertexAlpha != 0 ? 1 : 0;
        if (useColor != s.UseVertexColor) Graphics_D3D9_DrawState_SetUseVertexColor(useColor);
        if (useAlpha != s.UseVertexAlpha) Graphics_D3D9_DrawState_SetUseVertexAlpha(useAlpha);
        Graphics_PrepareBlendSetters<Graphics_D3D9_DrawState_SetIgnoreColor, Graphics_D3D9_DrawState_SetBlendMode,
                                     Graphics_D3D9_DrawState_SetAlphaTest>(s, alphaBlend, colorKey);
        // The setters above only record changes and mark the section; this single apply then sends
        // them together.
        if (s.BlendDirty != 0 || s.TextureChanged != 0) {
            Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(nullptr, 0, 1, stageProgramFor3D ? 0 : 1);
            applied = true;
        }
    }
    if (!applied && shaderPath) {
        // The reset above unbound a shader someone else bound: the built-in one goes back; a 3D
        // draw with specular moves to the stage program. The blend state is marked dirty for it, as
        // an apply with a clean blend state and no new texture sends nothing and would leave the
        // draw without its pixel shader (or with the shader where the stage program belongs).
        int allowed = -1;
        if (c.PixelShaderOwned == 0 && !stageProgramFor3D) allowed = 1;
        else if (c.PixelShaderOwned != 0 && stageProgramFor3D) allowed = 0;
        if (allowed >= 0) {
            s.BlendDirty = 1;
            Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(nullptr, 0, 1, allowed);
        }
    }

    Graphics_D3D9_DeviceState_SetShadeMode((flags & 0x8) != 0 ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    if (d.Interpolation != c.FilterMode) Graphics_D3D9_DeviceState_SetSampleFilterMode(d.Interpolation);
    if (d.MaxAnisotropy != c.MaxAnisotropy) Graphics_D3D9_DeviceState_SetMaxAnisotropy(d.MaxAnisotropy, -1);

    // Culling is taken from the draw state only with flag 0x4000; other draws have it switched
    // off, so their winding order does not matter.
    if ((flags & 0x4000) != 0) {
        if (c.CullMode != d.CullMode) Graphics_D3D9_DeviceState_SetCullMode(d.CullMode);
    } else if (c.CullMode != 0) {
        Graphics_D3D9_DeviceState_SetCullMode(0);
    }

    // OwnTextureMatrix at 0 means that the matrix is still to be sent. Setting it to 1 afterwards
    // keeps later preparations from sending it again until it is reset.
    if (d.OwnTextureMatrix == 0) {
        Graphics_D3D9_DeviceState_SetTextureTransform(d.TextureMatrixUse, &d.TextureMatrix, -1);
        d.OwnTextureMatrix = 1;
        c.DrawDirty = 1;
    }

    // With flag 0x1000 the draw state's own address modes apply to eight samplers. Other draws
    // clamp the first four, where one differing axis is enough to set both.
    if ((flags & 0x1000) != 0) {
        for (int i = 0; i < 8; ++i) {
            if (c.Samplers[i].AddressU != d.AddressMode[i][0])
                Graphics_D3D9_DeviceState_SetTextureAddressU(d.AddressMode[i][0], i);
            if (c.Samplers[i].AddressV != d.AddressMode[i][1])
                Graphics_D3D9_DeviceState_SetTextureAddressV(d.AddressMode[i][1], i);
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            if (c.Samplers[i].AddressU != D3DTADDRESS_CLAMP || c.Samplers[i].AddressV != D3DTADDRESS_CLAMP)
                Graphics_D3D9_DeviceState_SetTextureAddress(D3DTADDRESS_CLAMP, i);
        }
    }
    // PrepareUserShaderDraw compares its flags with these, so that a draw with other flags is
    // prepared again even when no state has changed.
    s.LastFlags = flags;
}

// ---- User-shader draws ----------------------------------------------------------------------------

void Graphics_D3D9_BuildUserShaderTextureSet(D3D9_TEXTURE_SET* set)
{
    const DRAW_STATE& d = g_DrawState;
    *set = D3D9_TEXTURE_SET{};
    // The test stays on even without an explicit setting; greater than 0 then drops only pixels of
    // alpha 0.
    set->AlphaTestEnable = 1;
    set->AlphaFunc = d.AlphaTestMode != -1 ? d.AlphaTestMode : D3DCMP_GREATER;
    set->AlphaRef = d.AlphaTestMode != -1 ? d.AlphaTestRef : 0;
    set->AlphaBlendEnable = d.BlendMode != 0 && d.BlendMode != 6 ? 1 : 0;
    set->SeparateAlphaBlendEnable = 0;
    set->TextureFactor = -1;
    const int mode = d.BlendMode >= 0 && d.BlendMode < D3D9_BLEND_TABLE ? d.BlendMode : 0;
    // Where the device has blend operations, mode 3 becomes a real subtraction, destination minus
    // source times alpha, in place of the table's inverted-destination factors.
    if (mode == 3 && g_D3D9DeviceCaps.BlendOp != 0) {
        set->SrcBlend = D3DBLEND_SRCALPHA;
        set->DestBlend = D3DBLEND_ONE;
        set->BlendOp = D3DBLENDOP_REVSUBTRACT;
    } else {
        set->SrcBlend = g_D3D9BlendTable[mode].SrcBlend;
        set->DestBlend = g_D3D9BlendTable[mode].DestBlend;
        set->BlendOp = g_D3D9BlendTable[mode].BlendOp;
    }
    set->SrcBlendAlpha = set->DestBlendAlpha = set->BlendOpAlpha = -1;
    for (int slot = 0; slot < D3D9_STAGE_COUNT; ++slot) {
        set->Stages[slot] = D3D9_TEXTURE_SET_STAGE{nullptr, d.ShaderTextures[slot], slot, 0, 0, 0, 0, 0, 0, 0};
        // The count reaches up to the highest used slot, not the number of textures: slots 0 and 3
        // in use give 4, with the gap sent as well. Handles 0 and -1 count as unused.
        if (d.ShaderTextures[slot] != 0 && d.ShaderTextures[slot] != -1) set->TextureCount = slot + 1;
    }
}

void Graphics_D3D9_PrepareUserShaderDraw(int extraFlags, int declaration, int is2D, int layerFlag)
{
    if (!HasDevice()) return;
    D3D9_RENDER_STATE_CACHE& c = Cache();
    D3D9_DRAW_STATE_SECTION& s = c.Draw;
    DRAW_STATE& d = g_DrawState;
    // The fixed bits include 0x2000 to keep user shaders, 0x1000 to use the draw state's address
    // modes and 0x100 to skip the section's blend preparation, as a record supplies it below. Flag
    // 0x4000 adds the cull mode for 3D draws.
    int flags = extraFlags | 0x3500;
    if (is2D == 0) flags |= 0x4000;
    // The section's texture is dropped because the shader's own slots replace it; the marks make
    // later ordinary draws build their state again.
    if (s.Texture != nullptr) {
        if (!Forced()) Graphics_FlushPendingDraws();
        s.Texture = nullptr;
        s.BlendDirty = 1;
        s.TextureChanged = 1;
        c.DrawDirty = 1;
    }
    if (d.Changed != 0 || c.DrawDirty != 0 || flags != s.LastFlags) Graphics_D3D9_PrepareDrawState(flags);
    Graphics_D3D9_ShaderConst_SetActiveLayers(&g_D3D9ShaderConst, layerFlag != 0 ? 0x3 : 0x9);
    if (c.VertexDeclaration != nullptr || Forced()) {
        D3D9API_Device_SetVertexDeclaration(nullptr);
        c.VertexDeclaration = nullptr;
    }
    // The declaration change means the cached vertex format no longer describes the device.
    c.Fvf = 0;

    D3D9_TEXTURE_SET set;
    Graphics_D3D9_BuildUserShaderTextureSet(&set);
    Graphics_FlushPendingDraws();
    // Keep is 1, so only blend values, textures and, on the fixed path, coordinate sets are sent;
    // shader and stage operations stay as they are. The slots hold handles, hence the third
    // argument.
    Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(&set, 1, 1, 1);
    s.BlendDirty = 1;
    s.TextureChanged = 1;
    c.DrawDirty = 1;
    const int stages = DeviceStages();
    // SendStages omits coordinate sets on the shader path, so each stage is given its own set
    // here, including stages past the record's count.
    for (int i = 0; i < stages; ++i) StageState(c.Stages[i].TexCoordIndex, i, i, D3DTSS_TEXCOORDINDEX);

    if (declaration >= 0 && declaration < D3D9_KIND_DECLARATIONS) {
        IDirect3DVertexDeclaration9* decl = g_D3D9KindDeclarations[declaration];
        if (decl != c.VertexDeclaration || Forced()) {
            D3D9API_Device_SetVertexDeclaration(decl);
            c.VertexDeclaration = decl;
        }
        c.Fvf = 0;
        Graphics_D3D9_DeviceState_SetVertexShaderFromHandle(d.VertexShader);
    } else {
        const int force = c.Force;
        // Forced so that the vertex shader is reset whatever the cache says. Without a valid
        // declaration index the vertices go through the fixed pipeline, which takes their layout
        // from the vertex format set next.
        c.Force = 1;
        Graphics_D3D9_DeviceState_ResetVertexShader(1);
        c.Force = force;
        Graphics_D3D9_DeviceState_SetFVF(is2D != 0 ? 0x2C4 : 0x2D2);
    }
    // Bound last, since the record route above does not bind a pixel shader itself.
    Graphics_D3D9_DeviceState_SetPixelShaderFromHandle(d.PixelShader);
}

}  // namespace ViRez
