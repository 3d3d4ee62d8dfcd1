// Vectors and matrices. Vectors are rows multiplied from the left (v' = v x M), so the
// translation sits in the last row and a product a x b applies a first, then b. MAT4F/MAT4D are
// row-major (m[r][c]); the compact 3x4 forms hold column i of the 4x4 matrix in their row i
// (compact[i][j] = M[j][i]), column 3 of the 4x4 matrix being (0, 0, 0, 1).
//
// Functions with an output take it first. "Alias-safe" functions read every input before the
// first write, so the output may also be an input.
#pragma once

#include "ViRez.h"  // VEC3F, VEC3D

namespace ViRez {

struct MAT4F {
    float m[4][4];
};
struct MAT4D {
    double m[4][4];
};
struct MAT34F {
    float m[3][4];
};
struct MAT34D {
    double m[3][4];
};

int Math_MatrixIdentityF(MAT4F* out);
int Math_MatrixIdentityD(MAT4D* out);
int Math_MatrixDoubleToFloat(MAT4F* out, const MAT4D* in);
int Math_MatrixFloatToDouble(MAT4D* out, const MAT4F* in);
// out = a x b; alias-safe; a null out writes nothing.
int Math_MatrixMultiplyF(MAT4F* out, const MAT4F* a, const MAT4F* b);
int Math_MatrixMultiplyD(MAT4D* out, const MAT4D* a, const MAT4D* b);
int Math_MatrixTransposeF(MAT4F* out, const MAT4F* in);  // alias-safe
// -1 with out untouched when |determinant| < 1e-7; alias-safe.
int Math_MatrixInverseD(MAT4D* out, const MAT4D* in);
// Left-handed view matrix looking from eye at target.
int Math_MatrixLookAtD(MAT4D* out, const VEC3D* eye, const VEC3D* target, const VEC3D* up);
// Field of view in radians; a negative aspect takes the default aspect. -1 with out untouched
// when far and near (nearly) meet or the half field of view has a sine near 0.
int Math_MatrixPerspectiveD(MAT4D* out, double fieldOfView, double nearZ, double farZ, double aspect);
// size is the height of the view volume, its width size / aspect.
int Math_MatrixOrthoD(MAT4D* out, double size, double nearZ, double farZ, double aspect);
// Maps normalised device coordinates to a viewport centred on (x, y), y growing downward.
int Math_MatrixViewportD(MAT4D* out, double x, double y, double width, double height);
// The default aspect is height / width once both are non-zero, else 0.75.
void Math_SetDefaultAspectSize(int width, int height);
double Math_GetDefaultAspect();
void Math_PlaneFromPointNormalD(double plane[4], const VEC3D* point, const VEC3D* normal);

// (-1, -1, -1) for a squared length below 1e-7.
VEC3F Math_Vec3NormalizeF(VEC3F v);
float Math_Vec3LengthF(VEC3F v);  // 0 for a squared length below 1e-7
float Math_Vec3DotF(const VEC3F* a, const VEC3F* b);
int Math_Vec3NormalizeD(VEC3D* out, const VEC3D* in);
int Math_Vec3CrossD(VEC3D* out, const VEC3D* a, const VEC3D* b);  // alias-safe
int Math_Vec3SubD(VEC3D* out, const VEC3D* a, const VEC3D* b);
// (x, y, z, w) x m; alias-safe.
int Math_Vec4TransformD(VEC3D* out, double* outW, const VEC3D* in, const double* inW, const MAT4D* m);
int Math_Vec3TransformPointF(VEC3F* out, const VEC3F* in, const MAT4F* m);  // w = 1; alias-safe
int Math_Vec3TransformDirF(VEC3F* out, const VEC3F* in, const MAT4F* m);    // w = 0; alias-safe

MAT34F* Math_Mat34DoubleToFloat(MAT34F* out, const MAT34D* in);
void Math_Mat34ToMatrixF(MAT4F* out, const MAT34F* in);
MAT34D* Math_MatrixToMat34D(MAT34D* out, const MAT4D* in);

// Clips a rectangle (RECT: left, top, right, bottom) in place: a reversed one is first made
// empty, then bottom and top are clamped into [clip.top, clip.bottom] and right and left into
// [clip.left, clip.right]. A rectangle wholly outside becomes empty on the clip's edge.
template <class Rect> int Math_ClipRect(Rect* r, const Rect* clip)
{
    if (r->right < r->left) r->right = r->left;
    if (r->bottom < r->top) r->bottom = r->top;
    auto clamp = [](auto& value, auto low, auto high) {
        if (value > high) value = high;
        if (value < low) value = low;
    };
    clamp(r->bottom, clip->top, clip->bottom);
    clamp(r->top, clip->top, clip->bottom);
    clamp(r->right, clip->left, clip->right);
    clamp(r->left, clip->left, clip->right);
    return 0;
}

}  // namespace ViRez
