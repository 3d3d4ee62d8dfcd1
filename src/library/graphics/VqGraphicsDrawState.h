// The draw state every draw reads: blend mode and table, tint, interpolation, alpha test, fog,
// depth, draw area, blend graph, matrices, camera and frustum; lights; the settings snapshot.
#pragma once

#include <cstdint>

#include "PlatformWin32.h"
#include "math/VqMath.h"

namespace ViRez {

// One row of the blend table: factors in D3DBLEND numbering (-1 no blending), colour-op code 0-6,
// D3DBLENDOP operation, blend-on flag, a flag no code reads, alpha-test flag.
struct BLEND_MODE {
    int DestFactor;
    int SourceFactor;
    int ColorOp;
    int BlendOp;
    int BlendEnable;
    int Unread;
    int AlphaTest;
};
constexpr int BLEND_MODE_COUNT = 23;
extern const BLEND_MODE g_BlendModeTable[BLEND_MODE_COUNT];

// Light parameters in the Direct3D 9 light layout.
struct LIGHT_PARAM {
    int Type;  // 1 point, 2 spot, 3 directional
    float Diffuse[4], Specular[4], Ambient[4];
    float Position[3], Direction[3];
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

struct MATERIAL_PARAM {
    float Diffuse[4], Ambient[4], Specular[4], Emissive[4];
    float Power;
};

struct DRAW_STATE {
    int Depth2D[4];  // test on, write on, compare function, bias
    int Depth3D[4];
    int FillMode, CullMode;
    int AddressMode[16][3];
    int FogEnable, FogMode;
    uint32_t FogColor;
    float FogStart, FogEnd;
    float Depth2DValue;
    int Interpolation, MaxAnisotropy;
    int AlphaTarget;
    int BlendMode, BlendParam, BlendGraph, BlendBorderParam, BlendBorderRange;
    int BlendGraphX, BlendGraphY;  // the blend graph's position under a drawn graph (graph pixels)
    int AlphaTestMode, AlphaTestRef;
    int IgnoreColor;  // textures give only their alpha; the colour is the vertex colour
    int ShadowMapSlots[3], ShadowMapSlotCount, ShadowMapDrawRequest, ShadowMapDrawActive, ShadowMapDrawn;
    uint8_t TintBlue, TintGreen, TintRed;
    int DrawTarget;
    int RenderTargets[8];  // slot 0 mirrors DrawTarget
    int SurfaceIndex[8];
    int DepthTarget;
    int RequestedArea[4];
    RECT DrawArea;
    double FrustumSource[4];
    int EmptyArea;
    int TargetWidth, TargetHeight;
    float ViewportScale;
    MAT4D World, View, Projection;
    MAT4F WorldF, ViewF, ProjectionF;
    int ProjectionMode;  // 0 perspective, 1 orthographic, 2 explicit
    double Near, Far, AspectScale, FieldOfView, OrthoSize;
    MAT4D SourceProjection;
    MAT4D AreaViewport, AreaViewportInverse, CameraViewport;
    MAT4F AreaViewportF, AreaViewportInverseF, CameraViewportF;
    MAT4D Total, TotalInverse, WorldView, ViewProjViewport, Billboard;
    MAT4F TotalF, TotalInverseF, BillboardF;
    int InverseValid, DerivedValid;
    VEC3D FrustumPoints[8];
    double FrustumPlanes[6][4];
    MAT4F TextureMatrix;   // the library's own texture-coordinate transform
    int TextureMatrixUse;  // and whether it is on
    int OwnTextureMatrix;  // the library's own transform is in place on the device
    int ShaderTextures[16], VertexShader, PixelShader;
    int LightingOff;
    int SpecularOff;        // non-zero keeps specular off in lit draws
    int VertexDiffuseOff;   // lit draws take the material's diffuse instead of the vertices'
    int VertexSpecularOff;  // and its specular
    MATERIAL_PARAM Material;
    int MaterialChanged;  // the material is sent again at the next lit draw (a model draw sets it)
    int Changed;
    int DoubleMatrices;  // model frame and bone matrices are held as MAT34D, not MAT34F
};

struct CAMERA_STATE {
    VEC3D Position, Target, Up;
    MAT4D View;
    double CenterX, CenterY;
};

struct DRAW_SETTINGS_SNAPSHOT {
    int HardwareAllowed;
    int Interpolation;
    int VSync;
    int DrawTarget;
    MAT4D View, Projection, CameraViewport, World;
    int ProjectionMode;
    double FieldOfView, OrthoSize, Near, Far, AspectScale;
    MAT4D SourceProjection;
    RECT DrawArea;
};

extern DRAW_STATE g_DrawState;
extern CAMERA_STATE g_Camera;

// Setters: 0; an unchanged value returns at once.
int SetBlendMode(int mode, int parameter);  // a mode outside 0-22: -1, nothing changed
int SetDrawTint(int r, int g, int b);
void Graphics_SetDrawTintPacked(uint32_t rgb);
int SetDrawInterpolation(int interpolation);
int SetAlphaTestCompare(int mode, int reference);
int EnableFog(int flag);
int SetFogMode(int mode);
int SetFogColor(uint32_t color);
int SetFogRange(float start, float end);
int EnableDepthBuffer3D(int flag);
// Orders and clamps to the target; -1 for an unknown draw target.
int SetDrawClipRect(int x1, int y1, int x2, int y2);
int SelectBlendGraph(int graph, int borderParam, int borderRange);
int Graphics_SelectBlendGraphCore(int graph, int kind, const int* parameters);
// The same with the kind's parameters as ints after the kind: one for kind 0, two for kind 1, none
// for the others.
int Graphics_SelectBlendGraphV(int graph, int kind, ...);
int Graphics_FlushPendingDraws();

int Graphics_SetWorldMatrix(const MAT4D* matrix);
int Graphics_SetWorldMatrixF(const MAT4F* matrix);
int Graphics_SetViewMatrix(const MAT4D* matrix);
int Graphics_SetProjectionMatrix(const MAT4D* matrix);
int Graphics_SetViewportMatrix(const MAT4D* matrix);
int Graphics_SetProjectionMatrixUser(const MAT4D* matrix);
int Graphics_SetWorldMatrixDirect(const MAT4F* matrix);
int Graphics_SetTextureTransform(int enable, const MAT4F* matrix, int stage);
int SetCameraLookAt(const VEC3D* position, const VEC3D* target, const VEC3D* up);
int SetCameraLookAtF(const VEC3F* position, const VEC3F* target, const VEC3F* up);  // converted to doubles
int SetCameraScreenCenter(double x, double y);
int SetCameraPerspective(double fieldOfView);
int SetCameraNearFar(double nearZ, double farZ);
int Graphics_UpdateProjection();
int Graphics_UpdateDerivedMatrices();
VEC3D* Graphics_ProjectWorldToScreen(VEC3D* out, double x, double y, double z);
VEC3D* Graphics_UnprojectScreenToWorld(VEC3D* out, double x, double y, double z);
// corners: eight points of three floats each; 1 when the box is outside the view frustum.
int Graphics_IsBoxOutsideFrustum(const float corners[8][3]);
int Graphics_InitDrawState();
int Graphics_SaveDrawSettings(DRAW_SETTINGS_SNAPSHOT* snapshot);
int Graphics_RestoreDrawSettings(const DRAW_SETTINGS_SNAPSHOT* snapshot);
// The camera and projection defaults of a draw target of this size (the z = 0 plane 1:1).
void Graphics_SetCameraDefaults(int width, int height);
// A model frame or bone matrix (MAT34D while DoubleMatrices is set, else MAT34F) as a 4x4 float
// matrix, as Math_Mat34ToMatrixF lays it out.
void Math_Mat34AnyToMatrixF(MAT4F* out, const void* in);

// ---- Lights ----------------------------------------------------------------------------------
constexpr int LIGHT_MAX = 4096;
constexpr int LIGHT_DEVICE_SLOTS = 256;
struct LIGHT_RECORD {
    int Check;
    int Handle;
    LIGHT_PARAM Param;
    int DeviceSlot;  // -1 before the first apply
    int Enabled;
    int Changed;
    int UseShadowMap[3];  // per shadow-map slot: 1 the light is shadowed by that slot's map, 0 it ignores it
};
struct LIGHT_TABLE {
    LIGHT_RECORD* Records[LIGHT_MAX];
    int LiveCount;
    int SlotBound;  // highest used slot + 1
    int NextCheck;  // 0-1022
    int DeviceSlotsUsed;
    int LastDeviceSlot;
    int DeviceSlotMap[LIGHT_DEVICE_SLOTS];
    int Changed;
    int ForceAll;  // set by the back ends after a device rebuild
    int DefaultLight;
};
extern LIGHT_TABLE g_Lights;

// A directional light along (x, y, z) normalised; -1 for a zero vector or a full table.
int CreateDirectionalLight(float x, float y, float z);
int DeleteLight(int light);
int Graphics_DeleteAllLights();  // keeps the default light
int EnableLighting(int flag);
int Graphics_ApplyLights();

}  // namespace ViRez
