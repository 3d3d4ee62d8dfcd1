// Direct3D 9 draw-state preparation and texture-stage programs: the blend-mode table in its
// Direct3D 9 form, the constant table of stage programs (fixed-function path), the texture-set
// record through which masks, filters, model and user-shader draws apply their own textures and
// stage settings, and the operations that bring the device in line with the draw settings.
#pragma once

#include <cstdint>

#include "PlatformD3D9.h"
#include "graphics/d3d9/VqD3D9StateCache.h"

namespace ViRez {

// One blend mode on the device (23 rows, modes 0-22). -1 factors leave the device's value.
struct D3D9_BLEND_ROW {
    int DestBlend;      // D3DBLEND or -1
    int SrcBlend;       // D3DBLEND or -1
    int ColorCode;      // colour-operation code 0-6
    int BlendOp;        // D3DBLENDOP
    int BlendEnable;    // ALPHABLENDENABLE
    int AutoAlphaTest;  // textured single draws test alpha > 0 when blending
};
constexpr int D3D9_BLEND_TABLE = 23;
extern const D3D9_BLEND_ROW g_D3D9BlendTable[D3D9_BLEND_TABLE];

// One stage of a stage program (table data). -1 leaves the device's value. ResultArg 0 is
// D3DTA_CURRENT, any other value D3DTA_TEMP.
struct D3D9_STAGE_PROGRAM_STAGE {
    int16_t TexCoordIndex, ResultArg;
    int16_t AlphaArg1, AlphaArg2, AlphaOp;
    int16_t ColorArg1, ColorArg2, ColorOp;
};
// A stage program: StageCount stages, then a terminating stage (COLOROP and ALPHAOP DISABLE).
struct D3D9_STAGE_PROGRAM {
    int StageCount;
    D3D9_STAGE_PROGRAM_STAGE Stages[D3D9_STAGE_COUNT];
};
// (((code x 4 + L) x 2 + useVertexColor) x 2 + useVertexAlpha) x 3 + alphaMode; L = 0 without a
// blend texture, 1 + the blend-graph kind with one.
constexpr int D3D9_STAGE_PROGRAMS = 336;
extern const D3D9_STAGE_PROGRAM g_D3D9StagePrograms[D3D9_STAGE_PROGRAMS];
// The untextured programs: codes 0-6, then the one of effective mode 3.
constexpr int D3D9_UNTEXTURED_STAGE_PROGRAMS = 8;
extern const D3D9_STAGE_PROGRAM g_D3D9UntexturedStagePrograms[D3D9_UNTEXTURED_STAGE_PROGRAMS];
constexpr int Graphics_D3D9_StageProgramIndex(int code, int level, int vertexColor, int vertexAlpha, int alphaMode)
{
    return (((code * 4 + level) * 2 + vertexColor) * 2 + vertexAlpha) * 3 + alphaMode;
}

// One stage of a texture-set record: the texture (or, with the handles flag, a Graph or
// ShadowMap handle in Handle), then the stage's values (-1: leave; ResultArg 0 CURRENT, else TEMP).
struct D3D9_TEXTURE_SET_STAGE {
    IDirect3DBaseTexture9* Texture;
    int Handle;
    int TexCoordIndex;
    int ResultArg;
    int AlphaArg1, AlphaArg2, AlphaOp;
    int ColorArg1, ColorArg2, ColorOp;
};
// The render states and stages a caller applies instead of the draw state's own.
struct D3D9_TEXTURE_SET {
    int AlphaTestEnable, AlphaRef, AlphaFunc;
    int AlphaBlendEnable, SeparateAlphaBlendEnable;
    int TextureFactor;                                // D3DCOLOR (-1 is white)
    int SrcBlend, DestBlend, BlendOp;                 // -1: leave
    int SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;  // -1: leave
    int TextureCount;                                 // 0-16
    D3D9_TEXTURE_SET_STAGE Stages[D3D9_STAGE_COUNT];
};

// What the draw-state preparation decided for the vertex batch: the vertex kind (0 untextured,
// 1 one texture, 2 with a blend texture) and whether the pending draw is to be skipped (threshold
// blend at parameter 255), and the draw colour word. The batch is empty whenever the kind or the
// skip flag changes (the preparation flushes first).
struct D3D9_DRAW_VERTEX_SETUP {
    int Kind;
    int SkipDraw;
    uint32_t DrawColor;  // the diffuse word of batched vertices (D3DCOLOR), from DrawColor_Update
};
extern D3D9_DRAW_VERTEX_SETUP g_D3D9DrawVertexSetup;

// Brings the device in line with the graphics core's draw settings before a batched draw
// (flags: the draw-flags word). Needs a device; does nothing without one.
void Graphics_D3D9_PrepareDrawState(int flags);
// Turns the draw-state section (textureSet null) or the record into blend and alpha-test states,
// the texture factor, the stage textures and either a stage program or a built-in pixel shader.
// keepStageStates: send only textures and texture-coordinate indexes; texturesAreHandles: the
// record's stages name Graph/ShadowMap handles; shaderAllowed: the built-in shader path may be
// used. -1 without a device, else 0.
int Graphics_D3D9_DeviceState_ApplyDrawTextureAndBlend(const D3D9_TEXTURE_SET* textureSet, int keepStageStates,
                                                       int texturesAreHandles, int shaderAllowed);
// Draws what is pending, applies the record, then marks the draw state dirty so that the next
// ordinary draw re-applies its own. 0 (-1 without a device).
int Graphics_D3D9_DeviceState_SetDrawTextures(const D3D9_TEXTURE_SET* textureSet, int keepStageStates,
                                              int texturesAreHandles, int shaderAllowed);
// Prepares a draw with the user's shaders and shader textures: draw state, constant layers
// (0 and 1 with layerFlag, else 0 and 3), the user textures as a texture-set record, vertex input
// (declaration number, or -1 for the FVF of 2D or 3D vertices) and the user pixel shader.
void Graphics_D3D9_PrepareUserShaderDraw(int extraFlags, int declaration, int is2D, int layerFlag);

// The record of a user-shader draw: alpha test and blend of the draw settings, the user shader
// textures of slots 0-15 as handles (count: the highest slot with a handle, plus one).
void Graphics_D3D9_BuildUserShaderTextureSet(D3D9_TEXTURE_SET* set);

// Draw-state setters (setter rule of the render-state cache; each also marks the blend dirty).
int Graphics_D3D9_DrawState_SetTexture(IDirect3DBaseTexture9* texture);
int Graphics_D3D9_DrawState_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height);
int Graphics_D3D9_DrawState_SetBlendParam(int kind, const int* parameters);
int Graphics_D3D9_DrawState_SetBlendMode(int mode, int colorKey, int alphaBlend);
int Graphics_D3D9_DrawState_SetAlphaTest(int mode, int reference);
int Graphics_D3D9_DrawState_SetIgnoreColor(int flag);
int Graphics_D3D9_DrawState_SetUseVertexColor(int flag);
int Graphics_D3D9_DrawState_SetUseVertexAlpha(int flag);

}  // namespace ViRez
