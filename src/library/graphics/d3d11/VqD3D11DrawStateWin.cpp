// Direct3D 11 draw-state preparation: the graphics core's draw settings turned into cached device
// state before a draw, and the choice of built-in pixel shader, blend row, alpha test and bound
// textures from the draw's texture, blend mode and blend graph.
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsBackEndShared.h"
#include "graphics/VqGraphicsDrawState.h"
#include "graphics/VqGraphicsHardware.h"
#include "graphics/d3d11/VqD3D11Api.h"
#include "graphics/d3d11/VqD3D11Shader.h"
#include "graphics/d3d11/VqD3D11StateCache.h"
#include "graphics/d3d11/VqD3D11VertexBatch.h"

namespace ViRez {

namespace {

// Turns the library's draw settings into Direct3D 11 state just before a draw.
// Graphics_D3D11_PrepareDrawState compares the settings with the cache and calls a device-state
// setter where they differ. The blend setters only record the request and raise BlendDirty or
// TextureChanged; Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend then resolves it into a
// blend row, an alpha test, bound views and a pixel shader. The draw-state setters run through
// Begin and Done, so queued draws go out under the old state before a field changes. All of them
// share g_D3D11StateCache, whose Force makes unchanged values count as changed.
D3D11_RENDER_STATE_CACHE& Cache() { return g_D3D11StateCache; }
D3D11_DRAW_STATE_SECTION& Section() { return g_D3D11StateCache.Draw; }

constexpr int kGreater = 5;       // D3D11_COMPARISON_GREATER
constexpr int kGreaterEqual = 7;  // D3D11_COMPARISON_GREATER_EQUAL

// The start of a draw-state setter: -1 without a device, 1 when unchanged (and not forced), else
// the pending batch and any held-back model draw drawn (unless `noFlushWhileForced` and forced)
// and 0.
int Begin(bool unchanged, bool noFlushWhileForced = false)
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // Force defeats the shortcut, so a value equal to the cached one is still written.
    if (unchanged && Cache().Force == 0) return 1;
    // The flush has to happen here, before the caller overwrites its fields; later the queued
    // vertices would be drawn with the new state.
    if (!(noFlushWhileForced && Cache().Force != 0)) Graphics_FlushPendingDraws();
    return 0;
}

// Common end of a setter that stored something. Callers that got a non-zero start never reach it,
// so an unchanged value does not raise DrawDirty.
int Done()
{
    Cache().DrawDirty = 1;
    return 0;
}

}  // namespace

// ---- Setters ------------------------------------------------------------------------------------

int Graphics_D3D11_DrawState_SetTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view)
{
    D3D11_DRAW_STATE_SECTION& s = Section();
    // Just the texture is compared. A different view passed with the same texture is not stored
    // unless Force is set.
    const int start = Begin(s.Texture == texture, true);
    // Begin's 1 (unchanged) is a success for the caller, so it is returned as 0.
    if (start != 0) return start < 0 ? -1 : 0;
    // The effective blend mode and the vertex kind depend on whether there is a texture, not on
    // which one. Swapping one texture for another therefore raises TextureChanged alone.
    if ((s.Texture == nullptr) != (texture == nullptr)) s.BlendDirty = 1;
    s.Texture = texture;
    s.TextureView = view;
    s.TextureChanged = 1;
    return Done();
}

int Graphics_D3D11_DrawState_SetBlendTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width,
                                             int height)
{
    D3D11_DRAW_STATE_SECTION& s = Section();
    const int start = Begin(s.BlendTexture == texture, true);
    if (start != 0) return start < 0 ? -1 : 0;
    if ((s.BlendTexture == nullptr) != (texture == nullptr)) s.BlendDirty = 1;
    s.BlendTexture = texture;
    s.BlendTextureView = view;
    // The size is stored before any draw uses the new blend texture. Removing the texture leaves
    // the last size in place.
    if (texture != nullptr) Graphics_DrawSection_SetBlendSize(s, width, height);
    s.TextureChanged = 1;
    return Done();
}

int Graphics_D3D11_DrawState_SetBlendParam(int kind, const int* parameters)
{
    D3D11_DRAW_STATE_SECTION& s = Section();
    const int* p = Graphics_BlendParams(parameters);
    // The comparison and the store below use the same p, so a repeated call with equal parameters
    // is recognised as unchanged.
    const int start = Begin(Graphics_DrawSection_BlendParamUnchanged(s, kind, p));
    if (start != 0) return start < 0 ? -1 : 0;
    Graphics_DrawSection_StoreBlendParam(s, kind, p);
    s.BlendDirty = 1;
    return Done();
}

int Graphics_D3D11_DrawState_SetBlendMode(int mode, int colorKey, int alphaBlend)
{
    D3D11_DRAW_STATE_SECTION& s = Section();
    // The three values are compared and stored as one set, so changing several of them costs one
    // flush.
    const int start = Begin(s.BlendMode == mode && s.ColorKey == colorKey && s.AlphaBlend == alphaBlend);
    if (start != 0) return start < 0 ? -1 : 0;
    s.BlendMode = mode;
    s.ColorKey = colorKey;
    s.AlphaBlend = alphaBlend;
    s.BlendDirty = 1;
    return Done();
}

int Graphics_D3D11_DrawState_SetAlphaTest(int mode, int reference)
{
    D3D11_DRAW_STATE_SECTION& s = Section();
    // A mode of -1 asks for the automatic choice, made when the state is applied; other modes are
    // comparison functions taken as they are.
    const int start = Begin(s.AlphaTestMode == mode && s.AlphaTestRef == reference);
    if (start != 0) return start < 0 ? -1 : 0;
    s.AlphaTestMode = mode;
    s.AlphaTestRef = reference;
    s.BlendDirty = 1;
    return Done();
}

// The flag is multiplied by 4 in the shader index below, so it must be 0 or 1; a larger value
// would pick a shader of another colour code.
int Graphics_D3D11_DrawState_SetIgnoreColor(int flag)
{
    D3D11_DRAW_STATE_SECTION& s = Section();
    const int start = Begin(s.IgnoreColor == flag);
    if (start != 0) return start < 0 ? -1 : 0;
    s.IgnoreColor = flag;
    s.BlendDirty = 1;
    return Done();
}

// ---- Texture, blend and pixel shader ------------------------------------------------------------

int Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend()
{
    if (D3D11API_Device_IsCreated() == 0) return -1;
    // Mend: setting the vertex kind below returns the write position to the start of the batch, which
    // would drop vertices still pending (a draw applies between its pieces even when the texture
    // did not change, and nothing flushed then). They are drawn first, under the kind and shader
    // they were made for.
    if (g_D3D11VertexBatch.Count > 0) Graphics_Hardware_VertexBatch_Flush(0);
    D3D11_RENDER_STATE_CACHE& c = Cache();
    D3D11_DRAW_STATE_SECTION& s = c.Draw;
    // Lowered at once, so the next preparation comes back here only for a new change or for a
    // pixel shader that has to be put back.
    s.TextureChanged = 0;
    s.BlendDirty = 0;
    c.DrawDirty = 1;

    int e = Graphics_EffectiveBlendMode(s.BlendMode, g_DrawState.AlphaTarget, s.Texture != nullptr,
                                        s.BlendTexture != nullptr, s.BlendKind, s.ColorKey, s.AlphaBlend, true);
    // Keeps the table index in range: an unknown mode uses row 0.
    if (e < 0 || e >= BLEND_MODE_COUNT) e = 0;
    // The row is bound to the mode as it stands now. The hard threshold edge sets e to 0 later,
    // which changes the blend state sent to the device but not this row or its colour code.
    const D3D11_BLEND_ROW& row = g_D3D11BlendTable[e];
    const int code = row.ColorCode;

    // The defaults describe a test that passes alpha above 0, so a branch that wants just that
    // sets testOn alone. general picks the shader variant for comparisons other than GREATER.
    int testOn = 0, testMode = kGreater, testRef = 0, general = 0;
    bool factor = false;
    float factorColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ID3D11PixelShader* shader = nullptr;
    D3D11_VERTEX_BATCH& batch = g_D3D11VertexBatch;

    if (s.Texture == nullptr) {
        s.SkipDraw = 0;
        // Without a texture the automatic mode means no test at all.
        if (s.AlphaTestMode != -1) {
            testOn = 1;
            testMode = s.AlphaTestMode;
            testRef = s.AlphaTestRef;
            general = s.AlphaTestMode != kGreater ? 1 : 0;
        }
        // The shaders lie in pairs by colour code: code 3 with general 1 is entry 7.
        shader = g_D3D11Shaders.NoTexture[code * 2 + general];
        batch.Kind = 0;
        batch.Count = 0;
        batch.WritePosition = batch.Vertices;
    } else {
        // Selects the shader variants two entries further on. It needs a draw with neither alpha
        // blending nor a colour key, and then either depth testing off or a blend graph present.
        const int igtalpha =
            s.AlphaBlend == 0 && s.ColorKey == 0 && (c.DepthStencil.DepthEnable == 0 || s.BlendTexture != nullptr) ? 1
                                                                                                                   : 0;
        // Block 0 is a draw without a blend graph; kinds 0 to 2 use blocks 1 to 3. Each block has
        // 56 shaders, seven colour codes of eight variants, so a code must stay below 7. Block 2,
        // code 3, no ignored colour, igtalpha 1 and general 1 give 112 + 24 + 0 + 2 + 1 = 139.
        int block = 0;
        if (s.BlendTexture == nullptr) {
            s.SkipDraw = 0;
            batch.Kind = 1;
            ID3D11ShaderResourceView* views[1] = {s.TextureView};
            Graphics_D3D11_DeviceState_SetPSShaderResources(0, 1, views);
            if (s.AlphaTestMode == -1) {
                // A colour key takes precedence over the row's automatic test. Its reference of 16
                // with GREATER rejects 16 and passes 17.
                if (s.ColorKey != 0) {
                    testOn = 1;
                    testRef = 16;
                } else if (row.Desc.BlendEnable != 0 && row.AutoAlphaTest != 0) {
                    testOn = 1;
                }
            } else {
                // An explicit mode replaces the automatic choice entirely, the colour key's
                // reference of 16 included.
                testOn = 1;
                testMode = s.AlphaTestMode;
                testRef = s.AlphaTestRef;
                general = s.AlphaTestMode != kGreater ? 1 : 0;
            }
        } else {
            batch.Kind = 2;
            // The graph goes to slot 0 and the blend graph to slot 1 in one call, so the pair is
            // replaced together.
            ID3D11ShaderResourceView* views[2] = {s.TextureView, s.BlendTextureView};
            Graphics_D3D11_DeviceState_SetPSShaderResources(0, 2, views);
            block = s.BlendKind + 1;
            switch (s.BlendKind) {
            case 0:
                s.SkipDraw = 0;
                if (s.AlphaTestMode == -1) {
                    // Any sign of transparency, be it a colour key, a blending row or alpha
                    // blending, turns on the default test.
                    if (s.ColorKey != 0 || row.Desc.BlendEnable != 0 || s.AlphaBlend != 0) testOn = 1;
                } else {
                    testOn = 1;
                    testMode = s.AlphaTestMode;
                    testRef = s.AlphaTestRef;
                }
                general = testOn != 0 && testMode != kGreater ? 1 : 0;
                factor = true;
                factorColor[0] = factorColor[1] = factorColor[2] = 1.0f;
                // Scales the parameter from 0..255 to 0..1 for the shader: 51 becomes 0.2 and 255
                // becomes 1.
                factorColor[3] = static_cast<float>(s.CrossFadeParam) / 255.0f;
                break;
            case 1: {
                const int p1 = s.BorderParam, range = s.BorderRange;
                // At 255 the draw is marked to be skipped. The flag stays in the section between
                // calls, which is why the other kinds set it back to 0.
                s.SkipDraw = p1 == 255 ? 1 : 0;
                float scale = 1.0f, offset = 0.0f;
                // A range of 0 or 1 leaves no room for a gradient, so the alpha test cuts the edge
                // and blending is off: with p1 at 100, 99 fails and 100 passes. This kind ignores
                // the caller's alpha test mode.
                if (range < 2) {
                    e = 0;
                    testOn = 1;
                    testMode = kGreaterEqual;
                    // With p1 at 0 a GREATER_EQUAL test would pass everything. When the graph has
                    // transparency the reference becomes 1, so alpha 0 is still dropped.
                    testRef = p1 == 0 && (s.AlphaBlend != 0 || s.ColorKey != 0) ? 1 : p1;
                    general = 1;
                } else {
                    // A wider range makes a soft edge: the shader gets a scale and an offset
                    // through the factor colour, and no alpha test is made.
                    Graphics_ThresholdFactor(p1, range, &scale, &offset);
                }
                factor = true;
                factorColor[2] = scale;
                factorColor[3] = offset;
                break;
            }
            case 2:
                s.SkipDraw = 0;
                if (s.AlphaTestMode == -1) {
                    // Here the automatic test follows the blend row alone; unlike kind 0, a colour
                    // key or alpha blending does not turn it on.
                    testOn = row.Desc.BlendEnable != 0 ? 1 : 0;
                } else {
                    testOn = 1;
                    testMode = s.AlphaTestMode;
                    testRef = s.AlphaTestRef;
                    general = s.AlphaTestMode != kGreater ? 1 : 0;
                }
                break;
            // An unknown kind has no shader block, so the shader stays null and that is what gets
            // bound.
            default: block = -1; break;
            }
        }
        // The colour operation is the effective mode's; a hard threshold edge draws without
        // blending (E = 0) but keeps it.
        if (block >= 0)
            shader = g_D3D11Shaders.Texture[block * 56 + code * 8 + s.IgnoreColor * 4 + igtalpha * 2 + general];
        batch.Count = 0;
        batch.WritePosition = batch.Vertices;
    }

    if (testOn == 0) {
        // -1 marks the test as off; GREATER goes with it so the cached mode matches the default
        // used above.
        Graphics_D3D11_DeviceState_SetAlphaTestRef(-1);
        Graphics_D3D11_DeviceState_SetAlphaTestMode(kGreater);
    } else {
        Graphics_D3D11_DeviceState_SetAlphaTestRef(testRef);
        Graphics_D3D11_DeviceState_SetAlphaTestMode(testMode);
    }
    c.AlphaTestEnabled = testOn;
    c.AlphaTestGeneral = general;
    // Sent just for the kinds that set it, so after other draws the device still holds the
    // previous factor.
    if (factor) Graphics_D3D11_DeviceState_SetFactorColor(factorColor);
    Graphics_D3D11_DeviceState_SetBlendMode(e);
    // Compared with the cache, so a run of draws with the same choice does not bind the shader
    // again, unless Force is set.
    if (shader != c.PixelShader || c.Force != 0) Graphics_D3D11_DeviceState_SetPixelShader(shader, 1);
    return 0;
}

// ---- Preparation --------------------------------------------------------------------------------

void Graphics_D3D11_PrepareDrawState(int flags)
{
    D3D11_RENDER_STATE_CACHE& c = Cache();
    D3D11_DRAW_STATE_SECTION& s = c.Draw;
    DRAW_STATE& d = g_DrawState;
    // Cleared before the work rather than after it, so a flag raised by a setter below survives
    // this call.
    c.DrawDirty = 0;
    d.Changed = 0;

    // Lighting: changed lights are sent (which switches lighting on)
    Graphics_PrepareLighting<Graphics_D3D11_DeviceState_SetLighting, Graphics_D3D11_DeviceState_SetMaterial,
                             Graphics_D3D11_DeviceState_SetSpecularEnable,
                             Graphics_D3D11_DeviceState_SetUseVertexDiffuseColor,
                             Graphics_D3D11_DeviceState_SetUseVertexSpecularColor>(flags, c);

    // Depth
    const int* depth = (flags & 0x800) != 0 ? d.Depth3D : d.Depth2D;
    // The four values are enable, write, comparison and bias. With depth off just the first two
    // are brought into line; comparison and bias keep their old values and are compared again when
    // a draw next uses depth.
    if (depth[0] == 0) {
        if (c.DepthStencil.DepthEnable != 0) Graphics_D3D11_DeviceState_SetZEnable(0);
        if (c.DepthStencil.DepthWriteMask != 0) Graphics_D3D11_DeviceState_SetZWrite(0);
    } else {
        if (c.DepthStencil.DepthEnable != depth[0]) Graphics_D3D11_DeviceState_SetZEnable(depth[0]);
        // Compared as true or false, because the cache holds a write mask constant while the
        // setting counts any non-zero value as on.
        if ((c.DepthStencil.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL) != (depth[1] != 0))
            Graphics_D3D11_DeviceState_SetZWrite(depth[1]);
        if (static_cast<int>(c.DepthStencil.DepthFunc) != depth[2]) Graphics_D3D11_DeviceState_SetZFunc(depth[2]);
        if (c.Rasterizer.DepthBias != depth[3]) Graphics_D3D11_DeviceState_SetDepthBias(depth[3]);
    }
    // 0 means no fill mode was asked for and leaves the device's mode alone; Direct3D's own values
    // are 2 and 3.
    if (d.FillMode != 0 && static_cast<int>(c.Rasterizer.FillMode) != d.FillMode)
        Graphics_D3D11_DeviceState_SetFillMode(d.FillMode);
    // A draw without bit 0x80 has fog switched off whatever the setting says, so the two kinds of
    // draw can alternate freely.
    const int fog = (flags & 0x80) != 0 ? d.FogEnable : 0;
    if (fog != c.FogEnable) Graphics_D3D11_DeviceState_SetFogEnable(fog);

    // Bit 0x100 leaves blend, alpha test, textures and pixel shader exactly as they are.
    if ((flags & 0x100) == 0) {
        int alphaBlend = 0, colorKey = 0;
        Graphics_DrawAlphaFlags(flags, &alphaBlend, &colorKey);
        Graphics_PrepareBlendSetters<Graphics_D3D11_DrawState_SetIgnoreColor, Graphics_D3D11_DrawState_SetBlendMode,
                                     Graphics_D3D11_DrawState_SetAlphaTest>(s, alphaBlend, colorKey);
        // Tested after the setters above, since they are what raises BlendDirty. The last
        // condition puts the built-in pixel shader back even when no setting changed.
        if (s.BlendDirty != 0 || s.TextureChanged != 0 ||
            (g_GraphicsSettings.ProgrammableShaders != 0 && c.PixelShaderOwned == 0))
            Graphics_D3D11_DeviceState_ApplyDrawTextureAndBlend();
    }

    if (d.Interpolation != c.FilterMode) Graphics_D3D11_DeviceState_SetSampleFilterMode(d.Interpolation);
    if (d.MaxAnisotropy != c.MaxAnisotropy) Graphics_D3D11_DeviceState_SetMaxAnisotropy(d.MaxAnisotropy, -1);

    if ((flags & 0x4000) != 0) {
        // The numbering differs from Direct3D's, so the cached mode is translated first: BACK is 3
        // on the device but 1 in the setting, and NONE is 1 there but 0 here.
        const int cached = c.Rasterizer.CullMode == D3D11_CULL_FRONT  ? 2
                           : c.Rasterizer.CullMode == D3D11_CULL_BACK ? 1
                                                                      : 0;
        if (cached != d.CullMode) Graphics_D3D11_DeviceState_SetCullMode(d.CullMode);
    } else if (c.Rasterizer.CullMode != D3D11_CULL_NONE) {
        Graphics_D3D11_DeviceState_SetCullMode(0);
    }

    // The library's own texture transform, once a user's transform has replaced it
    if (d.OwnTextureMatrix == 0) {
        Graphics_D3D11_DeviceState_SetTextureTransform(d.TextureMatrixUse, &d.TextureMatrix);
        // Marks the library's transform as current again, so it is sent once after each
        // replacement and not at every draw.
        d.OwnTextureMatrix = 1;
        c.DrawDirty = 1;
    }

    if ((flags & 0x1000) != 0) {
        for (int i = 0; i < DEVICE_SAMPLER_COUNT; ++i) {
            const int u = d.AddressMode[i][0], v = d.AddressMode[i][1];
            const D3D11_SAMPLER_DESC& sd = c.Samplers[i];
            // Equal modes go out in one call for both axes. Different ones are checked and set one
            // by one, so an axis that already matches costs nothing.
            if (u == v) {
                if (sd.AddressU != u || sd.AddressV != u) Graphics_D3D11_DeviceState_SetTextureAddress(u, i);
            } else {
                if (sd.AddressU != u) Graphics_D3D11_DeviceState_SetTextureAddressU(u, i);
                if (sd.AddressV != v) Graphics_D3D11_DeviceState_SetTextureAddressV(v, i);
            }
        }
    } else {
        // Without bit 0x1000 samplers 0 to 3 are clamped, which undoes the address modes an
        // earlier draw with that bit may have left there.
        for (int i = 0; i < 4; ++i) {
            const D3D11_SAMPLER_DESC& sd = c.Samplers[i];
            if (sd.AddressU != D3D11_TEXTURE_ADDRESS_CLAMP || sd.AddressV != D3D11_TEXTURE_ADDRESS_CLAMP)
                Graphics_D3D11_DeviceState_SetTextureAddress(D3D11_TEXTURE_ADDRESS_CLAMP, i);
        }
    }
    // Stored last, when the state above has been brought into line with these flags.
    s.LastFlags = flags;
}

}  // namespace ViRez
