// The draw state: blend table, setters, draw area, blend graph, matrices, camera, projections,
// derived matrices and frustum, the settings snapshot.
#include "graphics/VqGraphicsDrawState.h"

#include <cmath>
#include <cstdarg>

#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsGraph.h"
#include "graphics/VqMask.h"
#include "graphics/image/VqBaseImageLoad.h"
#include "graphics/image/VqMemImg.h"
#include "model/VqModel.h"
#include "system/VqSystem.h"
#include "system/VqSystemWin.h"
#include "system/VqWindow.h"

namespace ViRez {

// Setters compare against this one state to skip repeated values, then store, mark Changed and
// push to the device when the hardware path is on. Matrices are held in double precision, with
// float copies beside them for the device calls; the derived matrices and the frustum are rebuilt
// from the double ones.
DRAW_STATE g_DrawState;
// Holds what the camera calls last asked for: SetCameraLookAt fills position, target, up and view,
// SetCameraScreenCenter the centre. Graphics_SetViewMatrix called on its own changes the draw
// state's view but not this record.
CAMERA_STATE g_Camera;

// D3DBLEND: 1 ZERO, 2 ONE, 3 SRCCOLOR, 5 SRCALPHA, 6 INVSRCALPHA, 10 INVDESTCOLOR; D3DBLENDOP: 1 ADD,
// 3 REVSUBTRACT.
const BLEND_MODE g_BlendModeTable[BLEND_MODE_COUNT] = {
    {-1, -1, 0, 1, 0, 0, 1}, {6, 5, 0, 1, 1, 1, 1},  {2, 5, 0, 1, 1, 0, 1},   {1, 10, 0, 1, 1, 0, 1},
    {3, 1, 0, 1, 1, 0, 0},   {2, 5, 0, 1, 1, 0, 1},  {-1, -1, 0, 1, 0, 0, 1}, {-1, -1, 0, 1, 0, 0, 1},
    {2, 1, 0, 1, 1, 0, 0},   {1, 10, 0, 1, 1, 0, 0}, {6, 5, 2, 1, 1, 1, 1},   {3, 1, 1, 1, 1, 0, 1},
    {6, 5, 3, 1, 1, 1, 1},   {2, 5, 3, 1, 1, 0, 1},  {1, 2, 0, 1, 1, 0, 0},   {6, 2, 0, 1, 1, 0, 0},
    {2, 5, 0, 3, 1, 0, 1},   {6, 2, 4, 1, 1, 0, 1},  {2, 2, 4, 1, 1, 0, 1},   {2, 2, 4, 3, 1, 0, 1},
    {6, 2, 5, 1, 1, 0, 1},   {6, 2, 6, 1, 1, 0, 1},  {2, 2, 6, 1, 1, 0, 1},
};

namespace {

int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Holds the caller back while the window is inactive, unless the program is set to run while
// inactive.
void WaitInactive()
{
    if (Window_IsRunWhileInactive() == 0) Window_WaitWhileInactive();
}

bool Hardware() { return g_GraphicsSettings.HardwarePath != 0; }

void ToFloat(MAT4F* out, const MAT4D* in)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = static_cast<float>(in->m[r][c]);
}

// Pass null for f where no float copy is to be written.
void Identity(MAT4D* m, MAT4F* f)
{
    Math_MatrixIdentityD(m);
    if (f != nullptr) ToFloat(f, m);
}

VEC3D Sub(const VEC3D& a, const VEC3D& b) { return VEC3D{a.x - b.x, a.y - b.y, a.z - b.z}; }

// The normal is u x v, so swapping the two edges turns the plane round.
// Graphics_IsBoxOutsideFrustum counts the negative side as outside, which makes the edge order at
// each call significant.
void Plane(double out[4], const VEC3D& point, const VEC3D& u, const VEC3D& v)
{
    VEC3D n;
    Math_Vec3CrossD(&n, &u, &v);
    Math_PlaneFromPointNormalD(out, &point, &n);
}

// The size of the current draw target for the draw area: -1 when it has none.
int TargetSize(int* width, int* height) { return GetDrawTargetSize(g_DrawState.DrawTarget, width, height); }

}  // namespace

// Draws already queued must go out under the state they were issued with, so fog, depth and matrix
// setters call this before they store a new value. Calling it after the store would draw the
// queued vertices and models with the new state.
int Graphics_FlushPendingDraws()
{
    Graphics_Hardware_VertexBatch_Flush(0);
    if (Model_IsDrawPending() != 0) Model_FlushPendingDraw();
    return 0;
}

// An unknown mode is refused with -1 before anything changes. The parameter is stored clamped to
// 0..255, so 300 is kept as 255. The software path is told in either case, the device only on the
// hardware path.
int SetBlendMode(int mode, int parameter)
{
    DRAW_STATE& d = g_DrawState;
    if (mode < 0 || mode >= BLEND_MODE_COUNT) return -1;
    if (d.BlendMode == mode && d.BlendParam == parameter) return 0;
    WaitInactive();
    parameter = Clamp255(parameter);
    // A new parameter under the same mode does not raise Changed; it reaches the device through
    // the draw colour update below.
    if (d.BlendMode != mode) d.Changed = 1;
    d.BlendMode = mode;
    d.BlendParam = parameter;
    MemImg_SetBlendMode(mode, parameter);
    if (Hardware()) Graphics_Hardware_DrawColor_Update(0);
    return 0;
}

namespace {
// Packs the tint as 0xRRGGBB: red 255, green 128, blue 0 gives 0xFF8000. White is 0xFFFFFF.
uint32_t TintWord() { return (g_DrawState.TintRed << 16) | (g_DrawState.TintGreen << 8) | g_DrawState.TintBlue; }
}  // namespace

// Components are clamped to 0..255 before they are stored. The software path receives the packed
// word, the hardware path a draw colour update.
int SetDrawTint(int r, int g, int b)
{
    DRAW_STATE& d = g_DrawState;
    if (d.TintRed == r && d.TintGreen == g && d.TintBlue == b) return 0;
    const bool wasWhite = TintWord() == 0xFFFFFF;
    d.TintRed = static_cast<uint8_t>(Clamp255(r));
    d.TintGreen = static_cast<uint8_t>(Clamp255(g));
    d.TintBlue = static_cast<uint8_t>(Clamp255(b));
    MemImg_SetDrawBrightness(TintWord());
    // Changed is raised only when the tint turns from white to non-white or back. Going from
    // (255,255,255) to (128,255,255) raises it; going on to (64,255,255) does not, and only the
    // draw colour is updated.
    if (wasWhite != (TintWord() == 0xFFFFFF)) d.Changed = 1;
    if (Hardware()) Graphics_Hardware_DrawColor_Update(0);
    return 0;
}

// Takes the tint as 0xRRGGBB and drops the top byte, so 0xFF102030 and 0x00102030 are the same
// tint. Unlike SetDrawTint it raises Changed for every new colour, not just for a move to or from
// white.
void Graphics_SetDrawTintPacked(uint32_t rgb)
{
    rgb &= 0xFFFFFF;
    if (TintWord() == rgb) return;
    g_DrawState.TintRed = static_cast<uint8_t>(rgb >> 16);
    g_DrawState.TintGreen = static_cast<uint8_t>(rgb >> 8);
    g_DrawState.TintBlue = static_cast<uint8_t>(rgb);
    MemImg_SetDrawBrightness(rgb);
    g_DrawState.Changed = 1;
    if (Hardware()) Graphics_Hardware_DrawColor_Update(0);
}

int SetDrawInterpolation(int interpolation)
{
    if (g_DrawState.Interpolation == interpolation) return 0;
    g_DrawState.Interpolation = interpolation;
    g_DrawState.Changed = 1;
    if (Hardware()) Graphics_Hardware_SetDrawInterpolation(interpolation);
    return 0;
}

// The mode is stored as given and only the reference is clamped to 0..255. Graphics_InitDrawState
// starts the mode at -1.
int SetAlphaTestCompare(int mode, int reference)
{
    DRAW_STATE& d = g_DrawState;
    if (d.AlphaTestMode == mode && d.AlphaTestRef == reference) return 0;
    WaitInactive();
    d.AlphaTestMode = mode;
    d.AlphaTestRef = Clamp255(reference);
    d.Changed = 1;
    if (Hardware()) Graphics_Hardware_DrawColor_Update(0);
    return 0;
}

// As in the other fog setters, the order is compare, flush, store, then device: an equal value
// costs no flush, and draws queued before the call keep the old fog.
int EnableFog(int flag)
{
    if (g_DrawState.FogEnable == flag) return 0;
    Graphics_FlushPendingDraws();
    g_DrawState.FogEnable = flag;
    g_DrawState.Changed = 1;
    if (Hardware()) Graphics_Hardware_Fog_SetEnable(flag);
    return 0;
}

int SetFogMode(int mode)
{
    if (g_DrawState.FogMode == mode) return 0;
    Graphics_FlushPendingDraws();
    g_DrawState.FogMode = mode;
    g_DrawState.Changed = 1;
    if (Hardware()) Graphics_Hardware_Fog_SetMode(mode);
    return 0;
}

int SetFogColor(uint32_t color)
{
    if (g_DrawState.FogColor == color) return 0;
    Graphics_FlushPendingDraws();
    g_DrawState.FogColor = color;
    g_DrawState.Changed = 1;
    if (Hardware()) Graphics_Hardware_Fog_SetColor(color);
    return 0;
}

int SetFogRange(float start, float end)
{
    if (g_DrawState.FogStart == start && g_DrawState.FogEnd == end) return 0;
    Graphics_FlushPendingDraws();
    g_DrawState.FogStart = start;
    g_DrawState.FogEnd = end;
    g_DrawState.Changed = 1;
    if (Hardware()) Graphics_Hardware_Fog_SetRange(start, end);
    return 0;
}

// No device call is made here; raising Changed is the only notice that the depth setting is new.
int EnableDepthBuffer3D(int flag)
{
    if (g_DrawState.Depth3D[0] == flag) return 0;
    Graphics_FlushPendingDraws();
    g_DrawState.Depth3D[0] = flag;
    g_DrawState.Changed = 1;
    return 0;
}

// Corners may come in any order and may lie outside the target: they are sorted, then clamped to
// it. The area drives three things that must stay in step: the software clip, the area viewport
// with its inverse, and the frustum used for culling.
int SetDrawClipRect(int x1, int y1, int x2, int y2)
{
    DRAW_STATE& d = g_DrawState;
    Mask_ClosePendingPass();
    // The request is recorded as given, before sorting and clamping, and it stays recorded even
    // when there is no target and the call returns -1.
    d.RequestedArea[0] = x1;
    d.RequestedArea[1] = y1;
    d.RequestedArea[2] = x2;
    d.RequestedArea[3] = y2;
    int width = 0, height = 0;
    if (TargetSize(&width, &height) != 0) return -1;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    // On a 640 x 480 target, (700, 10, -20, 500) is sorted to x -20..700 and y 10..500, then
    // clamped to left 0, top 10, right 640, bottom 480. Right and bottom may equal the target
    // size, as they are exclusive edges.
    d.DrawArea = RECT{clamp(x1, width), clamp(y1, height), clamp(x2, width), clamp(y2, height)};
    d.FrustumSource[0] = d.DrawArea.left;
    d.FrustumSource[1] = d.DrawArea.top;
    d.FrustumSource[2] = d.DrawArea.right;
    d.FrustumSource[3] = d.DrawArea.bottom;
    MemImg_SetDrawArea(&d.DrawArea);
    const RECT& a = d.DrawArea;
    // An area of no width or height ends here, because a viewport scaled by zero has no inverse. A
    // rectangle wholly off the target arrives this way too: x 700..800 on a width of 640 clamps to
    // 640..640.
    if (a.left == a.right || a.top == a.bottom) {
        d.EmptyArea = 1;
        return 0;
    }
    d.EmptyArea = 0;
    // The viewport is given by its centre and size: left 100 and right 300 give centre 200 and
    // width 200.
    Math_MatrixViewportD(&d.AreaViewport, (a.right - a.left) * 0.5 + a.left, (a.bottom - a.top) * 0.5 + a.top,
                         a.right - a.left, a.bottom - a.top);
    Math_MatrixInverseD(&d.AreaViewportInverse, &d.AreaViewport);
    ToFloat(&d.AreaViewportF, &d.AreaViewport);
    ToFloat(&d.AreaViewportInverseF, &d.AreaViewportInverse);
    // The frustum is cut from the draw area: left as it was, model culling would go on testing
    // against the old area and drop what the new one shows.
    d.DerivedValid = 0;
    Graphics_UpdateDerivedMatrices();
    if (Hardware()) Graphics_Hardware_DrawArea_Apply(a.left, a.top, a.right, a.bottom);
    return 0;
}

// Selects the graph that blending reads, or none when graph is 0 or less, which is stored as -1.
// Kind 0 uses one parameter, kind 1 a border parameter and a range; each is clamped to 0..255 and
// a null parameters pointer counts as zeros. An invalid handle returns -1 with the former
// selection intact.
int Graphics_SelectBlendGraphCore(int graph, int kind, const int* parameters)
{
    DRAW_STATE& d = g_DrawState;
    if (graph > 0) {
        if (Handle_GetTypedData(graph, 1, 1) == nullptr) return -1;
    } else {
        graph = -1;
    }
    d.BlendGraph = graph;
    WaitInactive();
    int values[2] = {0, 0};
    GRAPH_HANDLE_DATA* record =
        graph > 0 ? reinterpret_cast<GRAPH_HANDLE_DATA*>(Handle_GetTypedData(graph, 1, 1)) : nullptr;
    if (graph > 0) {
        if (kind == 0) {
            values[0] = Clamp255(parameters != nullptr ? parameters[0] : 0);
        } else if (kind == 1) {
            d.BlendBorderParam = Clamp255(parameters != nullptr ? parameters[0] : 0);
            d.BlendBorderRange = Clamp255(parameters != nullptr ? parameters[1] : 0);
            values[0] = d.BlendBorderParam;
            values[1] = d.BlendBorderRange;
            if (Hardware()) {
                Graphics_Hardware_BlendGraph_Apply(record, kind, values);
                return 0;
            }
            // Only the software path reaches this line, since the hardware branch above has
            // returned; it needs its table built from the border parameter and range.
            MemImg_BuildBlendGraphTable(values[0], values[1]);
        }
    }
    if (Hardware()) {
        Graphics_Hardware_BlendGraph_Apply(record, kind, values);
    } else {
        // The software path keeps a pointer into the graph's record, not a copy of the image, so
        // the pointer holds only as long as that record does. No graph, or one without an original
        // image, sets it to null.
        g_GraphicsSettings.BlendGraphImage =
            record != nullptr && record->Original != nullptr ? &record->Original->Image : nullptr;
    }
    return 0;
}

// The kind decides how many int arguments are read: one for kind 0, two for kind 1, none
// otherwise. The caller has to pass at least that many, as ints, because va_arg cannot check them.
int Graphics_SelectBlendGraphV(int graph, int kind, ...)
{
    int values[2] = {0, 0};
    const int count = kind == 0 ? 1 : kind == 1 ? 2 : 0;
    va_list arguments;
    va_start(arguments, kind);
    for (int i = 0; i < count; ++i) values[i] = va_arg(arguments, int);
    va_end(arguments);
    return Graphics_SelectBlendGraphCore(graph, kind, values);
}

int SelectBlendGraph(int graph, int borderParam, int borderRange)
{
    const int values[2] = {borderParam, borderRange};
    return Graphics_SelectBlendGraphCore(graph, 1, values);
}

// ---- Matrices ----------------------------------------------------------------------------------

namespace {

// Shared path of the matrix setters. Queued draws are flushed first so they keep the old matrix,
// then the double and float copies are replaced together. DerivedValid has to be cleared before
// the update, which otherwise returns at once and leaves Total and the frustum on the old matrix.
int StoreMatrix(MAT4D* store, MAT4F* storeF, const MAT4D* matrix)
{
    Graphics_FlushPendingDraws();
    *store = *matrix;
    ToFloat(storeF, store);
    g_DrawState.DerivedValid = 0;
    Graphics_UpdateDerivedMatrices();
    g_DrawState.Changed = 1;
    return 0;
}

}  // namespace

int Graphics_SetWorldMatrix(const MAT4D* matrix)
{
    StoreMatrix(&g_DrawState.World, &g_DrawState.WorldF, matrix);
    if (Hardware()) Graphics_Hardware_SetWorldMatrix(&g_DrawState.WorldF);
    return 0;
}

// Widens to double and goes through the double setter, so both entry points keep the same stored
// and derived state.
int Graphics_SetWorldMatrixF(const MAT4F* matrix)
{
    MAT4D m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = matrix->m[r][c];
    return Graphics_SetWorldMatrix(&m);
}

int Graphics_SetViewMatrix(const MAT4D* matrix)
{
    StoreMatrix(&g_DrawState.View, &g_DrawState.ViewF, matrix);
    if (Hardware()) Graphics_Hardware_SetViewMatrix(&g_DrawState.ViewF);
    return 0;
}

int Graphics_SetProjectionMatrix(const MAT4D* matrix)
{
    StoreMatrix(&g_DrawState.Projection, &g_DrawState.ProjectionF, matrix);
    if (Hardware()) Graphics_Hardware_SetProjectionMatrix(&g_DrawState.ProjectionF);
    return 0;
}

int Graphics_SetViewportMatrix(const MAT4D* matrix)
{
    // The back ends' projection upload reads the float copy.
    StoreMatrix(&g_DrawState.CameraViewport, &g_DrawState.CameraViewportF, matrix);
    if (Hardware()) Graphics_Hardware_SetProjectionMatrix(&g_DrawState.ProjectionF);
    return 0;
}

// Mode 2 makes Graphics_UpdateProjection pass SourceProjection on untouched, so later changes of
// field of view, near, far or aspect are not worked into this matrix unless the mode changes.
int Graphics_SetProjectionMatrixUser(const MAT4D* matrix)
{
    g_DrawState.ProjectionMode = 2;
    g_DrawState.SourceProjection = *matrix;
    return Graphics_UpdateProjection();
}

// Goes to the device alone. World in the draw state is not changed, so Total, the frustum and the
// projection helpers go on using the recorded matrix.
int Graphics_SetWorldMatrixDirect(const MAT4F* matrix) { return Graphics_Hardware_DeviceState_SetWorldMatrix(matrix); }

// The matrix is handed on for the given stage and not recorded in TextureMatrix. OwnTextureMatrix
// is cleared whether enable is on or off.
int Graphics_SetTextureTransform(int enable, const MAT4F* matrix, int stage)
{
    Graphics_Hardware_SetTextureTransform(enable, matrix, stage);
    g_DrawState.OwnTextureMatrix = 0;
    return 0;
}

// The given up need not be at right angles to the view direction, but it must not be parallel to
// it, and position and target must differ; otherwise the cross products are zero and give no
// direction.
int SetCameraLookAt(const VEC3D* position, const VEC3D* target, const VEC3D* up)
{
    if (position == nullptr || target == nullptr || up == nullptr) return -1;
    g_Camera.Position = *position;
    g_Camera.Target = *target;
    const VEC3D dir = Sub(*target, *position);
    VEC3D side, newUp;
    // Two cross products remove the part of up that lies along the view. With dir (0,0,1) and up
    // (0,1,1), side is (-1,0,0) and newUp is (0,1,0).
    Math_Vec3CrossD(&side, &dir, up);
    Math_Vec3CrossD(&newUp, &side, &dir);
    Math_Vec3NormalizeD(&g_Camera.Up, &newUp);
    MAT4D view;
    Math_MatrixLookAtD(&view, position, target, &g_Camera.Up);
    Graphics_SetViewMatrix(&view);
    g_Camera.View = view;
    return 0;
}

int SetCameraLookAtF(const VEC3F* position, const VEC3F* target, const VEC3F* up)
{
    if (position == nullptr || target == nullptr || up == nullptr) return -1;
    const VEC3D p{position->x, position->y, position->z}, t{target->x, target->y, target->z}, u{up->x, up->y, up->z};
    return SetCameraLookAt(&p, &t, &u);
}

// Moves the point on screen where the camera's axis falls. The viewport's size comes from the
// whole draw target times ViewportScale, not from the draw area, so clipping does not rescale the
// picture.
int SetCameraScreenCenter(double x, double y)
{
    MAT4D viewport;
    const DRAW_STATE& d = g_DrawState;
    Math_MatrixViewportD(&viewport, x, y, d.TargetWidth * static_cast<double>(d.ViewportScale),
                         d.TargetHeight * static_cast<double>(d.ViewportScale));
    g_Camera.CenterX = x;
    g_Camera.CenterY = y;
    return Graphics_SetViewportMatrix(&viewport);
}

int SetCameraPerspective(double fieldOfView)
{
    g_DrawState.ProjectionMode = 0;
    g_DrawState.FieldOfView = fieldOfView;
    return Graphics_UpdateProjection();
}

// The range is stored in every mode, but it shapes the matrix only in modes 0 and 1, where the
// projection is built from parameters.
int SetCameraNearFar(double nearZ, double farZ)
{
    g_DrawState.Near = nearZ;
    g_DrawState.Far = farZ;
    return Graphics_UpdateProjection();
}

// Rebuilds SourceProjection from the stored parameters and sets it as the projection. Mode 0 is
// perspective, mode 1 orthographic, and mode 2 keeps the caller's matrix. If a build fails, the
// last good SourceProjection is used again.
int Graphics_UpdateProjection()
{
    DRAW_STATE& d = g_DrawState;
    double aspect = 1.0;
    // Mend: a target of no width (none selected yet) keeps the aspect 1 rather than dividing by 0.
    if (d.ProjectionMode != 2 && d.TargetWidth != 0)
        aspect = static_cast<double>(d.TargetHeight) / d.TargetWidth * d.AspectScale;
    MAT4D m;
    if (d.ProjectionMode == 0) {
        if (Math_MatrixPerspectiveD(&m, d.FieldOfView, d.Near, d.Far, aspect) == 0) d.SourceProjection = m;
    } else if (d.ProjectionMode == 1) {
        if (Math_MatrixOrthoD(&m, d.OrthoSize, d.Near, d.Far, aspect) == 0) d.SourceProjection = m;
    }
    const MAT4D source = d.SourceProjection;
    return Graphics_SetProjectionMatrix(&source);
}

// Does nothing while DerivedValid is set, so whoever changes a source matrix or the draw area must
// clear that flag first. Total chains World, View, Projection and CameraViewport, and so leads
// from untransformed coordinates to screen positions.
int Graphics_UpdateDerivedMatrices()
{
    DRAW_STATE& d = g_DrawState;
    if (d.DerivedValid != 0) return 0;
    MAT4D vp;
    Math_MatrixMultiplyD(&d.WorldView, &d.World, &d.View);
    Math_MatrixMultiplyD(&vp, &d.View, &d.Projection);
    Math_MatrixMultiplyD(&d.ViewProjViewport, &vp, &d.CameraViewport);
    Math_MatrixMultiplyD(&d.Total, &d.World, &d.ViewProjViewport);
    ToFloat(&d.TotalF, &d.Total);
    d.Billboard = MAT4D{};
    // Transposing the view's 3 x 3 part undoes its rotation, which turns a billboard to face the
    // camera; the view's translation is left out.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) d.Billboard.m[r][c] = d.View.m[c][r];
    ToFloat(&d.BillboardF, &d.Billboard);
    // This must come before the frustum corners are unprojected below: they use the inverse of
    // Total, and with the flag still set they would be computed from the previous one.
    d.InverseValid = 0;
    d.DerivedValid = 1;
    // With an empty area all planes become zero. Every corner then gives 0, which is not below 0,
    // so the box test reports nothing as outside.
    if (d.EmptyArea != 0) {
        for (VEC3D& p : d.FrustumPoints) p = VEC3D{};
        for (auto& plane : d.FrustumPlanes)
            for (double& v : plane) v = 0;
        return 0;
    }
    const double l = d.FrustumSource[0], t = d.FrustumSource[1], r = d.FrustumSource[2], b = d.FrustumSource[3];
    const double xy[4][2] = {{l, t}, {r, t}, {l, b}, {r, b}};
    // Points 0 to 3 lie at screen depth 0 and 4 to 7 at depth 1, each four in the order left top,
    // right top, left bottom, right bottom. Point 6, for example, has i % 4 = 2 and i / 4 = 1:
    // left bottom at depth 1.
    for (int i = 0; i < 8; ++i) Graphics_UnprojectScreenToWorld(&d.FrustumPoints[i], xy[i % 4][0], xy[i % 4][1], i / 4);
    const VEC3D* p = d.FrustumPoints;  // p[0] is the first corner
    // The six planes are left, right, bottom, top, near and far. The edges in each call are
    // ordered so that the normal points into the view, giving points inside a positive distance.
    Plane(d.FrustumPlanes[0], p[0], Sub(p[4], p[0]), Sub(p[2], p[0]));
    Plane(d.FrustumPlanes[1], p[1], Sub(p[3], p[1]), Sub(p[5], p[1]));
    Plane(d.FrustumPlanes[2], p[2], Sub(p[6], p[2]), Sub(p[3], p[2]));
    Plane(d.FrustumPlanes[3], p[0], Sub(p[1], p[0]), Sub(p[4], p[0]));
    Plane(d.FrustumPlanes[4], p[0], Sub(p[2], p[0]), Sub(p[1], p[0]));
    Plane(d.FrustumPlanes[5], p[4], Sub(p[5], p[4]), Sub(p[6], p[4]));
    return 0;
}

// Runs the point through Total and divides by w: a result of x 640 with w 2 lands at screen x 320.
// Total is read as it stands, so the derived matrices must be current.
VEC3D* Graphics_ProjectWorldToScreen(VEC3D* out, double x, double y, double z)
{
    const VEC3D in{x, y, z};
    const double one = 1.0;
    double w = 1.0;
    Math_Vec4TransformD(out, &w, &in, &one, &g_DrawState.Total);
    // Mend: a point the matrix takes to w = 0 (in the camera's plane) is left undivided rather than
    // divided by zero; the same below.
    if (w != 0.0) *out = VEC3D{out->x / w, out->y / w, out->z / w};
    return out;
}

// Reverses Graphics_ProjectWorldToScreen; z is the screen depth, with 0 and 1 used for the near
// and far frustum corners. The inverse is computed on the first call after Total changes and then
// reused. Because Total includes World, the result is in coordinates before the world matrix is
// applied.
VEC3D* Graphics_UnprojectScreenToWorld(VEC3D* out, double x, double y, double z)
{
    DRAW_STATE& d = g_DrawState;
    if (d.InverseValid == 0) {
        MAT4D inverse;
        // The inverse goes through a local, so a Total that cannot be inverted leaves the previous
        // TotalInverse in place.
        if (Math_MatrixInverseD(&inverse, &d.Total) == 0) d.TotalInverse = inverse;
        ToFloat(&d.TotalInverseF, &d.TotalInverse);
        d.InverseValid = 1;
    }
    const VEC3D in{x, y, z};
    const double one = 1.0;
    double w = 1.0;
    Math_Vec4TransformD(out, &w, &in, &one, &d.TotalInverse);
    if (w != 0.0) *out = VEC3D{out->x / w, out->y / w, out->z / w};
    return out;
}

// The corners must be in the same coordinates as the frustum planes, that is, before the world
// matrix. A 0 does not prove the box visible: one that lies past a corner of the view without
// being wholly behind any single plane also gives 0.
int Graphics_IsBoxOutsideFrustum(const float corners[8][3])
{
    // Outside when every corner lies behind one and the same plane; plane by plane, a box in view
    // is known after one corner per plane, a box behind a plane after that plane's eight.
    for (int k = 0; k < 6; ++k) {
        const double* pl = g_DrawState.FrustumPlanes[k];
        // A corner exactly on the plane gives 0 and counts as inside, which ends the loop for this
        // plane.
        int i = 0;
        while (i < 8 && pl[0] * corners[i][0] + pl[1] * corners[i][1] + pl[2] * corners[i][2] + pl[3] < 0) ++i;
        if (i == 8) return 1;
    }
    return 0;
}

// Places the camera so that world x and y match pixels at z = 0, looking along +z at the middle of
// the target. Also resets the world matrix and the perspective.
void Graphics_SetCameraDefaults(int width, int height)
{
    DRAW_STATE& d = g_DrawState;
    d.AspectScale = 1.0;
    Graphics_UpdateProjection();
    MAT4D identity;
    Math_MatrixIdentityD(&identity);
    Graphics_SetWorldMatrix(&identity);
    SetCameraScreenCenter(width * 0.5, height * 0.5);
    // 0.57735026 is the tangent of 30 degrees, half of the 60 degree field of view set below. A
    // height of 480 gives 240 / 0.57735026, about 415.7, the distance at which that half angle
    // spans 240 units. The halving is in integers, so 481 also gives 240.
    const float distance = static_cast<float>(height / 2) / 0.57735026f;
    const VEC3D eye{width * 0.5, height * 0.5, -static_cast<double>(distance)};
    const VEC3D target{width * 0.5, height * 0.5, -static_cast<double>(distance) + 1.0};
    const VEC3D up{0.0, 1.0, 0.0};
    SetCameraLookAt(&eye, &target, &up);
    d.ProjectionMode = 0;
    d.FieldOfView = static_cast<double>(static_cast<float>(M_PI / 3.0));
    Graphics_UpdateProjection();
    // Near and far follow the distance: at 415.7 they are about 41.6 and 20415.7, which keeps the
    // z = 0 plane between them.
    d.Near = static_cast<double>(distance * 0.1f);
    Graphics_UpdateProjection();
    d.Far = static_cast<double>(distance + 20000.0f);
    Graphics_UpdateProjection();
}

int Graphics_InitDrawState()
{
    DRAW_STATE& d = g_DrawState;
    // The requested area is carried over the clearing so that it is still there while the front
    // screen is selected; SetDrawClipRect then records the full target in its place.
    int requested[4];
    for (int i = 0; i < 4; ++i) requested[i] = d.RequestedArea[i];
    d = DRAW_STATE{};
    for (int i = 0; i < 4; ++i) d.RequestedArea[i] = requested[i];
    g_Camera = CAMERA_STATE{};
    for (auto& stage : d.AddressMode)
        for (int& mode : stage)
            if (mode == 0) mode = 3;
    d.BlendGraph = -1;
    d.Depth2D[2] = d.Depth3D[2] = 4;
    g_Lights.Changed = 1;
    d.Depth2DValue = 0.2f;
    d.FillMode = 3;
    d.MaxAnisotropy = 1;
    d.AlphaTestMode = -1;
    // The viewport scale and the identity matrices are in place before the front screen is
    // selected below: its camera defaults build the camera viewport from the scale (a scale of 0
    // gives a viewport of no size), and reset afterwards they would leave the derived matrices
    // and the device's matrices out of step with the recorded ones.
    d.ViewportScale = 1.0f;
    // Graphs made and images loaded from now on take the start values again.
    g_GraphCreateDefaults.Settings.ColorBits = 0;
    g_GraphCreateDefaults.Settings.AlphaTest = 1;
    BaseImage_ColorKeyOnLoad = 1;
    // The tint and fog go through their setters from the cleared values, so that every one of them
    // reaches the device (a new device holds its own start values, not the old state's).
    SetDrawTint(255, 255, 255);
    SetFogMode(3);
    SetFogColor(0xFFFFFFFF);
    SetFogRange(0.0f, 1500.0f);
    Identity(&d.World, &d.WorldF);
    Identity(&d.View, &d.ViewF);
    Identity(&d.Projection, &d.ProjectionF);
    Identity(&d.AreaViewport, &d.AreaViewportF);
    Identity(&d.AreaViewportInverse, &d.AreaViewportInverseF);
    Identity(&d.CameraViewport, nullptr);
    Identity(&d.SourceProjection, nullptr);
    Identity(&d.Total, &d.TotalF);
    Identity(&d.TotalInverse, &d.TotalInverseF);
    for (int i = 0; i < 4; ++i) d.TextureMatrix.m[i][i] = 1.0f;
    d.Near = 10.0;
    d.Far = 10000.0;
    d.AspectScale = 1.0;
    d.FieldOfView = static_cast<double>(static_cast<float>(M_PI / 3.0));
    d.OrthoSize = 1.0;
    d.DrawTarget = SCREEN_BACK;
    GetDrawTargetSize(SCREEN_BACK, &d.TargetWidth, &d.TargetHeight);
    SelectDrawTarget(SCREEN_FRONT);
    // Opens the draw area to the whole target, which also builds the area viewport and the
    // frustum.
    SetDrawClipRect(0, 0, d.TargetWidth, d.TargetHeight);
    // The default light is created only when there is none yet, so running this again does not add
    // a second one.
    if (g_Lights.DefaultLight <= 0) g_Lights.DefaultLight = CreateDirectionalLight(1.0f, -1.0f, 1.0f);
    d.LightingOff = 0;
    d.Material = MATERIAL_PARAM{{0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.0f}, {0, 0, 0, 0}, 20.0f};
    d.MaterialChanged = 1;
    g_MaskScreen.UseRequested = 1;
    // Mend: the software path's blend state follows the cleared one. It lives apart from the draw
    // state, and kept across a restart (a screen-mode change), the software kernels would go on
    // blending in the old mode while the draw state says 0; SetBlendMode could not put it right,
    // since it returns at once for the mode the draw state already holds.
    MemImg_SetBlendMode(d.BlendMode, d.BlendParam);
    d.Changed = 1;
    return 0;
}

// Only reads the state. The draw area is saved sorted and clamped, not as requested. Blend mode,
// tint, fog, alpha test and depth settings are not part of the snapshot.
int Graphics_SaveDrawSettings(DRAW_SETTINGS_SNAPSHOT* s)
{
    const DRAW_STATE& d = g_DrawState;
    s->HardwareAllowed = Graphics_IsHardwareAllowed();
    s->Interpolation = d.Interpolation;
    s->VSync = GetVSyncWait();
    s->DrawTarget = d.DrawTarget;
    s->View = d.View;
    s->Projection = d.Projection;
    s->CameraViewport = d.CameraViewport;
    s->World = d.World;
    s->ProjectionMode = d.ProjectionMode;
    s->FieldOfView = d.FieldOfView;
    s->OrthoSize = d.OrthoSize;
    s->Near = d.Near;
    s->Far = d.Far;
    s->AspectScale = d.AspectScale;
    s->SourceProjection = d.SourceProjection;
    s->DrawArea = d.DrawArea;
    return 0;
}

// The order matters: the target is selected first, because the clip rectangle is clamped to its
// size and selecting it can set camera defaults, which the saved matrices must then replace.
int Graphics_RestoreDrawSettings(const DRAW_SETTINGS_SNAPSHOT* s)
{
    DRAW_STATE& d = g_DrawState;
    SetDrawInterpolation(s->Interpolation);
    // The vertical sync and hardware choices are put back only before the system is initialized.
    // Both settings are stored in the negative sense, hence the inversion.
    if (System_IsInitialized() == 0) g_GraphicsSettings.NoVSync = s->VSync == 0 ? 1 : 0;
    SelectDrawTarget(s->DrawTarget);
    if (System_IsInitialized() == 0) g_GraphicsSettings.SoftwareOnly = s->HardwareAllowed == 0 ? 1 : 0;
    SetDrawClipRect(s->DrawArea.left, s->DrawArea.top, s->DrawArea.right, s->DrawArea.bottom);
    Graphics_SetWorldMatrix(&s->World);
    Graphics_SetViewMatrix(&s->View);
    d.ProjectionMode = s->ProjectionMode;
    // Only the value the saved mode uses is restored. The projection is then rebuilt from these
    // parameters, so the snapshot's Projection matrix is not read.
    if (s->ProjectionMode == 0) d.FieldOfView = s->FieldOfView;
    if (s->ProjectionMode == 1) d.OrthoSize = s->OrthoSize;
    if (s->ProjectionMode == 2) d.SourceProjection = s->SourceProjection;
    Graphics_UpdateProjection();
    d.Near = s->Near;
    d.Far = s->Far;
    Graphics_UpdateProjection();
    d.AspectScale = s->AspectScale;
    Graphics_UpdateProjection();
    Graphics_SetViewportMatrix(&s->CameraViewport);
    return 0;
}

// DoubleMatrices alone decides whether the input is read as doubles or floats, so the caller's
// data must match that setting; a mismatch would be read with the wrong element size. Either form
// is brought to float and then expanded to a full 4 x 4 matrix.
void Math_Mat34AnyToMatrixF(MAT4F* out, const void* in)
{
    MAT34F compact;
    if (g_DrawState.DoubleMatrices != 0) Math_Mat34DoubleToFloat(&compact, static_cast<const MAT34D*>(in));
    else compact = *static_cast<const MAT34F*>(in);
    Math_Mat34ToMatrixF(out, &compact);
}

}  // namespace ViRez
